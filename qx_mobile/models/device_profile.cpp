/*
 * Turns a remembered instrument into its stored JSON object and back, and makes its subtitle. The
 * time of the last connection is in microseconds in memory and in whole milliseconds in the store,
 * so toJson and fromJson must keep dividing and multiplying by the same 1000. Only id and host are
 * required on reading.
 */
#include "qx_mobile/models/device_profile.h"

#include "qx_mobile/models/json_read.h"

#include <climits>

namespace qx {

namespace jr = json_read;

namespace link_type {
QString name(LinkType type)
{
    switch (type) {
    case LinkType::hotspot: return QStringLiteral("hotspot");
    case LinkType::lan: break;
    case LinkType::remote: return QStringLiteral("remote");
    }
    // Also the answer for a value outside the enum.
    return QStringLiteral("lan");
}

std::optional<LinkType> parse(const QString& text)
{
    // Compares with name(), so the spellings live in one place; case counts, and "LAN" gives none.
    for (const LinkType t : { LinkType::hotspot, LinkType::lan, LinkType::remote })
        if (name(t) == text)
            return t;
    return std::nullopt;
}
} // namespace link_type

namespace {

Json textOrNull(const std::optional<QString>& v) { return v ? json::fromQString(*v) : Json(nullptr); }

// Rounds down, where plain division rounds toward zero: -1500 / 1000 is -1 with a remainder of
// -500, the signs differ, so the result is -2; 1500 gives 1.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

QString DeviceProfile::displaySubtitle() const
{
    QString s = host + QLatin1Char(':') + QString::number(port);
    if (sn && !sn->isEmpty())
        s += QStringLiteral(" · SN ") + *sn;
    return s;
}

Json DeviceProfile::toJson() const
{
    Json o = Json::object();
    o["id"] = json::fromQString(id);
    o["name"] = json::fromQString(name);
    o["host"] = json::fromQString(host);
    o["port"] = port;
    o["sn"] = textOrNull(sn);
    o["idn"] = textOrNull(idn);
    o["ver"] = textOrNull(ver);
    o["linkType"] = json::fromQString(link_type::name(linkType));
    o["username"] = json::fromQString(username);
    // 1234567 µs is stored as 1234 and read back as 1234000; the part below a millisecond is lost.
    o["lastConnectedAt"] = lastConnectedAt ? Json(floorDiv(*lastConnectedAt, 1000)) : Json(nullptr);
    return o;
}

std::optional<DeviceProfile> DeviceProfile::fromJson(const Json& obj)
{
    if (!obj.is_object())
        return std::nullopt;
    const auto id = jr::optionalText(obj, "id");
    const auto host = jr::optionalText(obj, "host");
    if (!id || !host)
        return std::nullopt;
    DeviceProfile p;
    p.id = *id;
    p.host = *host;
    p.name = jr::optionalText(obj, "name").value_or(*host);
    if (const Json* port = jr::optionalNumber(obj, "port")) {
        const auto n = jr::truncate(*port);
        // Checked before the cast, so int(*n) keeps the value.
        if (!n || *n < INT_MIN || *n > INT_MAX)
            throw JsonError(QStringLiteral("port 超出范围"));
        p.port = int(*n);
    }
    p.sn = jr::optionalText(obj, "sn");
    p.idn = jr::optionalText(obj, "idn");
    p.ver = jr::optionalText(obj, "ver");
    // Unlike port, a link type of the wrong kind or name does not throw; it falls back to lan.
    if (const Json* t = jr::find(obj, "linkType"); t && t->is_string())
        p.linkType = link_type::parse(json::toQString(*t)).value_or(LinkType::lan);
    p.username = jr::optionalText(obj, "username").value_or(kDefaultUsername);
    if (const Json* at = jr::find(obj, "lastConnectedAt")) {
        // Whole milliseconds only; the range keeps the microseconds representable.
        if (!at->is_number_integer())
            throw JsonError(QStringLiteral("lastConnectedAt 应为整数"));
        const auto ms = jr::truncate(*at);
        if (!ms || *ms > LLONG_MAX / 1000 || *ms < LLONG_MIN / 1000)
            throw JsonError(QStringLiteral("lastConnectedAt 超出范围"));
        p.lastConnectedAt = *ms * 1000;
    }
    return p;
}

} // namespace qx
