/*
 * Turns one datagram into a DiscoveryPacket and picks the name, host and key to show for it. parse
 * stamps time and sender first, then hands the packet on to parseJson when the text starts with a
 * brace and to parsePairs otherwise; each fills in the rest or answers none. Both want an
 * identification or a serial number, and both fall back to the default port when the announced one
 * is unusable. bestHost relies on the sender address set in parse, and entryKey is built on
 * bestHost.
 */
#include "qx_mobile/models/discovery.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/json_util.h"
#include "qx_mobile/utils/number_text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>

namespace qx {

namespace {

namespace jr = json_read;

QStringList splitAddresses(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList out;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString t = piece.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

bool validPort(qint64 n) { return n >= 1 && n <= 65535; }

std::optional<int> portOfText(const QString& text)
{
    QString t = text.trimmed();
    // A leading colon goes, so ":9000" reads as 9000.
    if (t.startsWith(QLatin1Char(':')))
        t = t.mid(1).trimmed();
    const auto n = num::parseInt(t);
    if (!n || !validPort(*n))
        return std::nullopt;
    return int(*n);
}

std::optional<int> portOf(const Json& v)
{
    if (v.is_number()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        const double n = std::round(d);
        // The clamp comes before the cast because converting a double outside the qint64 range is
        // undefined. It keeps bad values bad: 1e30 becomes 65536 and fails validPort. 8080.0
        // passes; 8080.5 is 0.5 away from its rounded value and does not.
        if (std::fabs(d - n) > 1e-9 || !validPort(qint64(std::clamp(n, -1.0, 65536.0))))
            return std::nullopt;
        return int(n);
    }
    if (v.is_string())
        return portOfText(json::toQString(v));
    return std::nullopt;
}

// The text form of a value; none for a missing or null value, and an empty text counts as none.
std::optional<QString> textForm(const Json* v)
{
    if (!v)
        return std::nullopt;
    auto t = jr::text(*v);
    if (t && t->isEmpty())
        return std::nullopt;
    return t;
}

std::optional<DiscoveryPacket> parseJson(const QString& text, DiscoveryPacket p)
{
    // The Latin-1 characters are encoded as UTF-8 here, so a byte above 127 reaches the parser as
    // a valid sequence.
    const auto doc = json::parseLenient(text.toUtf8());
    if (!doc || !doc->is_object())
        return std::nullopt;
    // Keys are matched without regard to case; of two that differ only in case the later one wins.
    QHash<QString, const Json*> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it)
        keys.insert(QString::fromStdString(it.key()).toLower(), &*it);
    // The keys were lowered above, so names asked for here must be lower case. The pointers lead
    // into doc and hold only while it lives.
    const auto get = [&keys](const char* key) -> const Json* {
        const Json* v = keys.value(QString::fromLatin1(key), nullptr);
        return v && !v->is_null() ? v : nullptr;
    };
    p.idn = textForm(get("idn"));
    p.sn = textForm(get("sn"));
    if (const Json* ips = get("ips")) {
        if (ips->is_array()) {
            for (const Json& e : *ips)
                if (const auto t = jr::text(e))
                    p.ips += splitAddresses(*t);
        } else if (ips->is_string()) {
            p.ips = splitAddresses(json::toQString(*ips));
        }
    }
    if (!p.idn && !p.sn)
        return std::nullopt;
    p.ver = textForm(get("ver"));
    std::optional<int> port;
    if (const Json* v = get("port"))
        port = portOf(*v);
    // With "port": 0 and "ports": [70000, 9000], 0 and 70000 are out of range and 9000 is taken;
    // the loop ends at the first usable entry.
    if (!port)
        if (const Json* ports = get("ports"); ports && ports->is_array())
            for (const Json& e : *ports)
                if ((port = portOf(e)))
                    break;
    p.port = port.value_or(DiscoveryPacket::kDefaultPort);
    return p;
}

std::optional<DiscoveryPacket> parsePairs(const QString& text, DiscoveryPacket p)
{
    QHash<QString, QString> values;
    for (const QString& piece : text.split(QLatin1Char('|'))) {
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        // No colon gives -1 and an empty key gives 0; both pieces are dropped.
        if (colon <= 0)
            continue;
        // Only the first colon splits, so "port::9000" has the value ":9000". A repeated key
        // overwrites the earlier value.
        values.insert(piece.left(colon).trimmed().toLower(), piece.mid(colon + 1).trimmed());
    }
    const auto value = [&values](const char* key) -> std::optional<QString> {
        const auto it = values.constFind(QString::fromLatin1(key));
        return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    p.idn = value("idn");
    p.sn = value("sn");
    if (!(p.idn && !p.idn->isEmpty()) && !(p.sn && !p.sn->isEmpty()))
        return std::nullopt;
    p.ver = value("ver");
    if (const auto ips = value("ips"))
        p.ips = splitAddresses(*ips);
    const auto port = value("port");
    p.port = (port ? portOfText(*port) : std::nullopt).value_or(DiscoveryPacket::kDefaultPort);
    return p;
}

} // namespace

std::optional<DiscoveryPacket> DiscoveryPacket::parse(
    const QByteArray& payload, const QString& address, std::optional<qint64> nowUs)
{
    try {
        // One byte per character: the announcement is not UTF-8 decoded.
        const QString text = QString::fromLatin1(payload).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        DiscoveryPacket p;
        // An explicit nowUs of 0 is used as given; only an absent one asks the clock.
        p.receivedAt = nowUs ? *nowUs : nowEpochMicros();
        p.address = address;
        return text.startsWith(QLatin1Char('{')) ? parseJson(text, std::move(p)) : parsePairs(text, std::move(p));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString DiscoveryPacket::display() const
{
    QString s = sn ? *sn : idn ? *idn : QStringLiteral("未知设备");
    if (ver && !ver->isEmpty())
        s += QStringLiteral(" · ") + *ver;
    return s;
}

QString DiscoveryPacket::bestHost() const
{
    if (ips.isEmpty())
        return address;
    const QStringList own = address.split(QLatin1Char('.'));
    // For a sender in 192.168 and announced addresses starting 10.0 and 192.168, in that order,
    // the second wins. The parts are compared as text.
    if (own.size() == 4)
        for (const QString& ip : ips) {
            const QStringList parts = ip.split(QLatin1Char('.'));
            if (parts.size() == 4 && parts[0] == own[0] && parts[1] == own[1])
                return ip;
        }
    return ips.first();
}

QString DiscoveryPacket::entryKey() const
{
    // The host is part of the key, so one serial number heard with two best hosts makes two keys.
    return (sn ? *sn : idn ? *idn : QStringLiteral("?")) + QLatin1Char('|') + bestHost();
}

} // namespace qx
