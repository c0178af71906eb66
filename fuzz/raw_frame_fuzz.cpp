// Arbitrary datagram sequences through the splitter, the decoder, the assembler and the text views.
// The splitter is checked against a byte-at-a-time model of the same rules.
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct ModelSplitter {
    std::vector<char> buf;
    bool inFrame = false;
    int ffRun = 0;
    std::vector<QByteArray> feed(QByteArrayView in)
    {
        std::vector<QByteArray> out;
        for (const char c : in) {
            const bool ff = static_cast<unsigned char>(c) == 0xFF;
            if (ff && ffRun == 1) {
                if (inFrame) {
                    buf.pop_back();
                    out.emplace_back(buf.data(), qsizetype(buf.size()));
                }
                buf.assign({ char(0xFF), char(0xFF) });
                inFrame = true;
                ffRun = 0;
                continue;
            }
            if (inFrame) {
                if (qsizetype(buf.size()) == qx::RawFrameParser::kMaxPending) {
                    buf.clear();
                    inFrame = false;
                } else {
                    buf.push_back(c);
                }
            }
            ffRun = ff ? 1 : 0;
        }
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qint64 now = 0;
    qx::RawFrameParser parser(64);
    qx::SpectrumFragmentAssembler frags([&] { return now; });
    ModelSplitter model;
    std::vector<qx::RawWlPoint> points;
    qx::RawOsFrame os;

    // Each datagram is a length byte (times 3, to reach long frames) and that many bytes.
    size_t pos = 0;
    while (pos < size) {
        const size_t len = std::min<size_t>(size_t(data[pos]) * 3, size - pos - 1);
        const QByteArrayView d(reinterpret_cast<const char*>(data + pos + 1), qsizetype(len));
        pos += 1 + len;

        const auto want = model.feed(d);
        size_t i = 0;
        parser.feedEach(d, [&](QByteArrayView f) {
            if (i >= want.size() || want[i] != f)
                std::abort(); // the fast splitter must match the model
            ++i;
            (void)qx::raw_frame::peekFrameKind(f);
            (void)qx::raw_frame::classifyFrame(f);
            (void)qx::raw_frame::decodeWl(f, points);
            (void)qx::raw_frame::decodeOs(f, os);
        });
        if (i != want.size() || parser.capacity() > qx::RawFrameParser::kMaxPending)
            std::abort();

        if (const auto whole = frags.feed(d))
            (void)qx::raw_frame::parseFragAsOs(*whole);
        now += 700000;
        frags.sweep();

        (void)qx::raw_frame::isPrintableString(d);
        (void)qx::raw_frame::formatRawAuto(d);
        (void)qx::raw_frame::extractPrintable(d);
    }
    return 0;
}
