/*
 * Reads three kinds of diagnostic record from JSON, member by member. None of the fromJson
 * functions can answer none, so a partial reply still gives a record, with gaps where members are
 * absent.
 */
#include "qx_mobile/models/diag_records.h"

#include "qx_mobile/models/json_read.h"

namespace qx {

namespace {
std::optional<bool> boolOnly(const Json& obj, const char* key)
{
    const Json* v = json_read::find(obj, key);
    // A 1 or "true" counts as unknown, not as a yes, and unknown stays distinct from a plain
    // false.
    if (v && v->is_boolean())
        return v->get<bool>();
    return std::nullopt;
}
} // namespace

BrokerStatus BrokerStatus::fromJson(const Json& obj)
{
    // Filled by position: enabled and reachable share a type, so a swap would compile unnoticed.
    return { boolOnly(obj, "enabled"), boolOnly(obj, "reachable"), json_read::text(obj, "listen") };
}

OnlineDevice OnlineDevice::fromJson(const Json& obj)
{
    namespace jr = json_read;
    OnlineDevice d;
    d.idn = jr::text(obj, "IDN");
    d.sn = jr::text(obj, "SN");
    d.ver = jr::text(obj, "VER");
    if (const Json* ips = jr::find(obj, "IPs")) {
        if (ips->is_array()) {
            for (const Json& e : *ips)
                if (const auto t = jr::text(e))
                    d.ips.append(*t);
        } else if (ips->is_string()) {
            const QString all = json::toQString(*ips);
            // split on an empty text gives one empty piece, which would become an address.
            if (!all.isEmpty())
                for (const QString& part : all.split(QLatin1Char(',')))
                    d.ips.append(part.trimmed());
        }
    }
    if (const Json* seen = jr::find(obj, "LastSeen"); seen && seen->is_string())
        d.lastSeen = jr::parseIsoDateTime(json::toQString(*seen));
    return d;
}

UdpSource UdpSource::fromJson(const Json& obj)
{
    namespace jr = json_read;
    UdpSource s;
    s.ip = jr::text(obj, "ip").value_or(QString());
    s.ageMs = jr::numberToInt(obj, "age_ms");
    s.allowed = jr::isTrue(obj, "allowed");
    s.filteredPackets = jr::numberToInt(obj, "filtered_packets");
    return s;
}

} // namespace qx
