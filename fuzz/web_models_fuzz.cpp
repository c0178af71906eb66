// The web client's record readers and reply decoding on arbitrary bytes.
#include "qx_mobile/models/auth_session.h"
#include "qx_mobile/models/diag_records.h"
#include "qx_mobile/models/heartbeat.h"
#include "qx_mobile/models/json_read.h"
#include "qx_mobile/models/plugin.h"
#include "qx_mobile/models/spectrum_frame.h"
#include "qx_mobile/models/wavelength.h"
#include "qx_mobile/services/api/api_client.h"
#include "qx_mobile/services/api/device_endpoints.h"

#include <cstdint>

namespace {

// Each reader gets a guard of its own, so a JsonError from one does not keep the following ones
// from running. Any other exception passes through and ends the run.
template <class F> void guarded(F&& f)
{
    try {
        f();
    } catch (const qx::JsonError&) { }
}

// Gives the same value to every reader, whatever shape it has. The closing json_read::text call
// has no guard, so there even a JsonError counts as a failure.
void readAll(const qx::Json& j)
{
    using namespace qx;
    // A fixed clock keeps a failing input repeatable. Both values are the same instant, in
    // milliseconds and in microseconds.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1777622400000);
    const qint64 nowUs = 1777622400000000;
    guarded([&] { (void)AuthSession::fromLoginEnvelope(j); });
    guarded([&] { (void)Heartbeat::fromJson(j, now).isStale(now); });
    guarded([&] { (void)WavelengthConfig::fromJson(j); });
    guarded([&] { (void)parseWlFrame(j, now); });
    // An absent frame is replaced by a default one, so the staleness check runs in either case.
    guarded([&] { (void)SpectrumFrame::fromJson(j, nowUs).value_or(SpectrumFrame {}).isStale(nowUs); });
    guarded([&] { (void)BrokerStatus::fromJson(j); });
    guarded([&] { (void)OnlineDevice::fromJson(j); });
    guarded([&] { (void)UdpSource::fromJson(j); });
    guarded([&] { (void)ConfigFileInfo::fromJson(j); });
    guarded([&] { (void)PluginMeta::fromJson(j); });
    guarded([&] { (void)PluginSchema::fromJson(j).needsReboot(); });
    guarded([&] { (void)readChannelList(j); });
    guarded([&] { (void)readSpectrumMap(j, nowUs); });
    guarded([&] { (void)readRecordList<OnlineDevice>(j, "devices"); });
    guarded([&] { (void)readRecordList<UdpSource>(j, "sources"); });
    guarded([&] { (void)readRecordList<PluginMeta>(j, "plugins"); });
    guarded([&] { (void)readRecordList<ConfigFileInfo>(j, "files"); });
    (void)json_read::text(j);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The input's length picks the content type, so the bytes stay free for the body: 12 bytes
    // give 12 % 5 = 2, the ISO-8859-1 entry.
    static const QByteArray types[]
        = { "application/json", "text/plain", "text/plain; charset=ISO-8859-1", "text/plain; charset=\"GBK\"", "" };
    const QString text = qx::decodeReplyText(bytes, types[size % 5]);
    (void)qx::json_read::parseIsoDateTime(text.left(64));

    // The decoded text goes back to UTF-8 first, so the parser gets UTF-8 whatever charset was
    // picked above.
    const auto j = qx::json::parseLenient(text.toUtf8());
    if (!j)
        return 0;
    readAll(*j);
    // Members nested one level down are read too, as the envelopes do.
    if (j->is_object())
        for (const auto& [key, value] : j->items())
            readAll(value);
    return 0;
}
