/*
 * Reads numbers leniently from text or JSON and builds short display strings. The JSON readers
 * hand strings on to their text overloads and give none for kinds they do not take. Formatters
 * with an optional argument show a dash when it is absent. Both device-time overloads convert to
 * local time and end in clockText, which leaves the date out for the current day.
 */
#include "qx_mobile/utils/formatters.h"

#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/utils/rounding.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <climits>
#include <cmath>

namespace qx::formatters {

std::optional<double> toDouble(const QString& text)
{
    // Only the first word reaches the parser, so "12.5 dBm" is read from "12.5".
    QString t = text.trimmed();
    const qsizetype blank = t.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (blank >= 0)
        t = t.left(blank);
    return num::parseDouble(t);
}

std::optional<double> toDouble(const Json& v)
{
    if (v.is_number())
        return v.get<double>();
    if (v.is_string())
        return toDouble(json::toQString(v));
    return std::nullopt;
}

std::optional<qint64> toInt(const QString& text) { return num::parseDecimalInt(text); }

std::optional<qint64> toInt(const Json& v)
{
    // is_number_integer is true for signed and unsigned values alike, so unsigned ones are told
    // apart here. Those above INT64_MAX are held at that maximum; a plain cast would turn them
    // negative.
    if (v.is_number_integer())
        return v.is_number_unsigned() ? qint64(std::min<quint64>(v.get<quint64>(), quint64(INT64_MAX)))
                                      : v.get<qint64>();
    if (v.is_number_float())
        return roundHalfAway(v.get<double>());
    if (v.is_string())
        return toInt(json::toQString(v));
    return std::nullopt;
}

QString pmToNmStr(double pm, int digits) { return num::fixed(pm / 1000.0, digits); }

QString formatRate(std::optional<double> rate)
{
    if (!rate)
        return QStringLiteral("—");
    // The limit is tested before rounding: 12345 becomes 12.3k, while 9999 stays 9999.0. Negative
    // rates never reach it and are not scaled.
    if (*rate >= 10000)
        return num::fixed(*rate / 1000.0, 1) + QLatin1Char('k');
    return num::fixed(*rate, 1);
}

QString formatTemp(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return QStringLiteral("—");
    QString s = *text;
    // "45.2 C" becomes "45.2°C"; text without a blank before the C passes through unchanged.
    s.replace(QStringLiteral(" C"), QStringLiteral("°C"));
    return s;
}

QString formatUptime(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("—");
    const double t = std::trunc(*seconds);
    // Must come before the cast, because converting a double outside the qint64 range is
    // undefined. Up to this limit, which is below 2^53, a double also holds whole seconds exactly.
    if (std::fabs(t) > 9.0e15)
        return QStringLiteral("—");
    const qint64 s = qint64(t);
    // The C++ remainder takes the sign of the dividend; this one stays within 0 to m-1, so mod(-1,
    // 60) is 59 and no clock field gets a minus sign.
    const auto mod = [](qint64 a, qint64 m) { return ((a % m) + m) % m; };
    const qint64 d = s / 86400; // truncating, as the whole part of the division
    const qint64 h = mod(s, 86400) / 3600;
    const qint64 m = mod(s, 3600) / 60;
    const qint64 sec = mod(s, 60);
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(h, 2, 10, QLatin1Char('0'))
                            .arg(m, 2, 10, QLatin1Char('0'))
                            .arg(sec, 2, 10, QLatin1Char('0'));
    // 93784 seconds give "1天 02:03:04"; below one day the prefix is left out.
    if (d < 1)
        return hms;
    return QString::number(d) + QStringLiteral("天 ") + hms;
}

namespace {

QString clockText(const QDateTime& local, const NowFn& now)
{
    const QDateTime n = now ? now() : QDateTime::currentDateTime();
    const QString hms = local.toString(QStringLiteral("HH:mm:ss"));
    // Compares calendar days, not a span of 24 hours: at 00:05, a time from 23:55 already shows
    // its date. The caller must have converted the first argument to local time, or times near
    // midnight could be put on the wrong day.
    if (local.date() == n.toLocalTime().date())
        return hms;
    const QDate d = local.date();
    return QString::number(d.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0'))
        + QLatin1Char('-') + QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0')) + QLatin1Char(' ') + hms;
}

std::optional<QDateTime> parseIso(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // A blank between date and time is accepted as the separator.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

} // namespace

QString formatDeviceTime(const std::optional<QString>& text, const NowFn& now)
{
    if (!text)
        return QStringLiteral("—");
    auto dt = parseIso(*text);
    if (!dt)
        return QStringLiteral("—");
    // Qt takes ISO text without an offset as local time, so this leaves it as it is, while a time
    // ending in Z is shifted to the local zone.
    return clockText(dt->toLocalTime(), now);
}

QString formatDeviceTime(const Json& v, const NowFn& now)
{
    if (v.is_string())
        return formatDeviceTime(std::optional<QString>(json::toQString(v)), now);
    if (v.is_number()) {
        const double secs = v.get<double>();
        // A number counts as seconds since the epoch. The bound keeps the product with 1000 at or
        // below 8.64e15, well inside qint64, so the cast below is defined.
        if (!std::isfinite(secs) || std::fabs(secs) > 8.64e12)
            return QStringLiteral("—");
        const qint64 ms = qint64(std::round(secs * 1000.0));
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        if (!utc.isValid())
            return QStringLiteral("—");
        return clockText(utc.toLocalTime(), now);
    }
    return QStringLiteral("—");
}

} // namespace qx::formatters
