// Arbitrary datagram sequences through the splitter, the decoder, the assembler and the text views.
// The splitter is checked against a byte-at-a-time model of the same rules, also when it hands on the
// frame it holds as if its end marker had come (the end of a stream).
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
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
    // The held frame, when whole: handed on, and the model waits in a new frame as after a marker.
    std::optional<QByteArray> takeWhole()
    {
        const qsizetype n = qsizetype(buf.size()) - (ffRun == 1 ? 1 : 0);
        if (!inFrame || n <= 2 || !qx::raw_frame::isWhole(QByteArrayView(buf.data(), n)))
            return std::nullopt;
        QByteArray f(buf.data(), n);
        buf.assign({ char(0xFF), char(0xFF) });
        ffRun = 0;
        return f;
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

        // Now and then the stream ends here.
        if (len > 0 && (data[pos - 1] & 3) == 0) {
            const auto want = model.takeWhole();
            std::optional<QByteArray> got;
            parser.takeWhole(qx::raw_frame::isWhole, [&](QByteArrayView f) { got = f.toByteArray(); });
            if (got != want || (got && !qx::raw_frame::decodeWl(*got, points) && !qx::raw_frame::decodeOs(*got, os)))
                std::abort();
        }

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
