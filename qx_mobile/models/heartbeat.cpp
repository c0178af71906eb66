/*
 * Turns a heartbeat reply into a Heartbeat in which an absent or null member becomes an empty
 * optional instead of an error. Counts and rates go through the formatters' lenient conversions,
 * while names, address and temperatures keep their text form. The time of receipt is stamped
 * during reading, and isStale later measures the age from it.
 */
#include "qx_mobile/models/heartbeat.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/formatters.h"

namespace qx {

SystemInfo SystemInfo::fromJson(const Json&) { return {}; }

namespace {

// Only an absent or null member is settled here; any other value goes to the formatter whatever
// its JSON type, so a count is not rejected for its type at this point.
std::optional<qint64> lenientInt(const Json& obj, const char* key)
{
    const Json* v = json_read::find(obj, key);
    return v ? formatters::toInt(*v) : std::nullopt;
}

std::optional<double> lenientReal(const Json& obj, const char* key)
{
    const Json* v = json_read::find(obj, key);
    return v ? formatters::toDouble(*v) : std::nullopt;
}

// Anything but an array gives an empty array, so a caller can loop over the result without a type
// check. A warning sent as one plain text is therefore dropped, not wrapped.
Json arrayOrEmpty(const Json& obj, const char* key)
{
    const Json* v = json_read::find(obj, key);
    return v && v->is_array() ? *v : Json::array();
}

} // namespace

Heartbeat Heartbeat::fromJson(const Json& obj, const QDateTime& now)
{
    namespace jr = json_read;
    Heartbeat h;
    h.receivedAt = now.isValid() ? now : QDateTime::currentDateTime();
    h.counter = lenientInt(obj, "counter");
    h.hostname = jr::text(obj, "hostname");
    h.softwareVersion = jr::text(obj, "qx_version");
    h.daqWlRate = lenientReal(obj, "daq_wl_rate");
    h.daqOsRate = lenientReal(obj, "daq_os_rate");
    h.daqPvRate = lenientReal(obj, "daq_pv_rate");
    h.daqRawDropped = lenientInt(obj, "daq_raw_dropped");
    h.daqSensorsTotal = lenientInt(obj, "daq_sensors_total");
    h.daqSensorsActive = lenientInt(obj, "daq_sensors_active");
    h.daqSensorsError = lenientInt(obj, "daq_sensors_error");
    h.daqSensorsAlert = lenientInt(obj, "daq_sensors_alert");
    h.daqTotalWavelengths = lenientInt(obj, "daq_total_wavelengths");
    h.daqCompressOk = lenientInt(obj, "daq_compress_ok");
    h.daqCompressFail = lenientInt(obj, "daq_compress_fail");
    h.rssKb = lenientInt(obj, "rss_kb");
    // A number stays the number it is; a text goes through the lenient real.
    h.cpuLoad = lenientReal(obj, "cpu_load");
    h.cpuCount = jr::text(obj, "cpu_count");
    h.cpuTemp = jr::text(obj, "cpu_temp");
    h.gpuTemp = jr::text(obj, "gpu_temp");
    h.memoryTemp = jr::text(obj, "memory_temp");
    h.storageTemp = jr::text(obj, "storage_temp");
    h.uptime = lenientReal(obj, "uptime");
    h.ip = jr::text(obj, "ip");
    h.warnings = arrayOrEmpty(obj, "warnings");
    h.errors = arrayOrEmpty(obj, "errors");
    return h;
}

// secsTo counts whole seconds: 15.9 s gives 15 and is still fresh, 16 s is stale. With an invalid
// receivedAt it gives 0, so such a heartbeat does not go stale.
bool Heartbeat::isStale(const QDateTime& now) const { return receivedAt.secsTo(now) > 15; }

} // namespace qx
