// The live channel's message handler on any text the instrument (or anything posing as it) sends.
#include "qx_mobile/services/ws/qx_ws_client.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {
// Reads the sizes of what it receives, so a delivered frame is really accessed and not just passed
// along; a null frame aborts.
struct Sink : qx::QxWsDataListener {
    void onSpectrum(const qx::SpectrumFramePtr& frame) override
    {
        if (!frame)
            std::abort();
        count += frame->wavelengths.size() + frame->intensities.size();
    }
    void onCtrlResp(const QString& text) override { count += size_t(text.size()); }
    size_t count = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The application keeps references to argc and argv, so these must live as long as it does.
    // Being static, the client also carries its state from one message to the next, and it is
    // destroyed before the sink it points to.
    static int argc = 1;
    static char name[] = "ws_message_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    static Sink sink;
    static qx::QxWsClient client([] { return std::nullopt; }, [] { return QUrl(); });
    // The static initialiser runs once, so the sink is not registered again for each input.
    static const bool added = (client.addDataListener(&sink), true);
    (void)added;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qx::WsMessage m = qx::decodeWsMessage(text, 1);
    if (m.kind == qx::WsMessage::Kind::spectrum && !m.frame)
        std::abort();
    // The quick reading of sample arrays must agree with the reading of the whole document.
    const qx::WsMessage whole = qx::decodeWsMessageByDocument(text, 1);
    // Requiring both frames to be present or absent together also lets the next check dereference
    // whole.frame after testing only m.frame.
    if (m.kind != whole.kind || m.text != whole.text || bool(m.frame) != bool(whole.frame))
        std::abort();
    if (m.frame
        && (m.frame->channel != whole.frame->channel || m.frame->counter != whole.frame->counter
            || m.frame->wavelengths != whole.frame->wavelengths || m.frame->intensities != whole.frame->intensities))
        std::abort();
    client.handleText(text);
    return 0;
}
