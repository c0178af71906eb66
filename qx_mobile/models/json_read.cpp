/*
 * Reads single members out of JSON records with differing strictness, and converts date-times
 * between ISO text and local time. The keyed readers go through find, so an absent member, a null
 * one and a record that is no object look alike to them. On top of that the lenient readers answer
 * a wrong type with none or false, while the optional ones throw JsonError naming the key.
 */
#include "qx_mobile/models/json_read.h"

#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/formatters.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdint>

namespace qx::json_read {

const Json* find(const Json& obj, const char* key)
{
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    // The end check must come first, because the end iterator may not be dereferenced. Treating
    // null as absent here spares the callers a null check of their own.
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> text(const Json& v)
{
    if (v.is_null() || v.is_discarded())
        return std::nullopt;
    if (v.is_object() || v.is_array())
        return json::dumpText(v, -1);
    return json::scalarText(v);
}

std::optional<QString> text(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    return v ? text(*v) : std::nullopt;
}

std::optional<qint64> truncate(const Json& v)
{
    // Unsigned values are tested first because is_number_integer is also true for them, and
    // reading one above INT64_MAX as signed would wrap to a negative number.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        // The fraction goes before the range check: -2.9 becomes -2. NaN and infinity pass through
        // trunc unchanged and are refused by the isfinite test.
        const double d = std::trunc(v.get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    return std::nullopt;
}

std::optional<qint64> numberToInt(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    return v ? truncate(*v) : std::nullopt;
}

std::optional<qint64> intOrText(const Json& v)
{
    // A number outside the 64-bit range ends here with none; it does not get a second try through
    // its text form.
    if (v.is_number())
        return truncate(v);
    if (v.is_null())
        return std::nullopt; // its text "null" is no number
    const auto t = text(v);
    return t ? formatters::toInt(*t) : std::nullopt;
}

bool isTrue(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<QString> optionalText(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为文本"));
    return json::toQString(*v);
}

// The pointer refers into obj, so it is valid only as long as obj lives and is not changed.
const Json* optionalNumber(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    if (v && !v->is_number())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为数字"));
    return v;
}

const Json* optionalArray(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    if (v && !v->is_array())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为数组"));
    return v;
}

const Json* optionalObject(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    if (v && !v->is_object())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为对象"));
    return v;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text)
{
    // The zone belongs to the time group: "2024-05-01T08:30Z" matches, "2024-05-01Z" does not. The
    // pattern checks digits only, so month 13 passes here and is refused by isValid below.
    static const QRegularExpression shape(QStringLiteral(
        "^[+-]?\\d{4,6}-\\d{2}-\\d{2}([T ]\\d{2}:\\d{2}(:\\d{2}([.,]\\d+)?)?(Z|[+-]\\d{2}(:?\\d{2})?)?)?$"));
    const QString t = text.trimmed();
    if (!shape.match(t).hasMatch())
        return std::nullopt;
    QString iso = t;
    // With a four-digit year the date fills positions 0 to 9, so the separator is at 10.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    iso.replace(QLatin1Char(','), QLatin1Char('.'));
    const QDateTime d = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!d.isValid())
        return std::nullopt;
    return d.toLocalTime();
}

namespace {
QString pad(qint64 v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }
} // namespace

QString isoLocalText(qint64 epochMicros)
{
    qint64 ms = epochMicros / 1000;
    qint64 us = epochMicros % 1000;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 µs gives ms 0 and us -1,
    // which becomes ms -1 and us 999, the text ending in ".999999".
    if (us < 0) {
        us += 1000;
        --ms;
    }
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QDate d = t.date();
    const QTime c = t.time();
    const int year = d.year();
    // Years outside four digits get a sign and six digits: 12345 is written "+012345".
    QString s = (year >= 0 && year <= 9999)
        ? pad(year, 4)
        : (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::abs(year), 6);
    s += QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2) + QLatin1Char('T') + pad(c.hour(), 2)
        + QLatin1Char(':') + pad(c.minute(), 2) + QLatin1Char(':') + pad(c.second(), 2) + QLatin1Char('.')
        + pad(c.msec(), 3);
    if (us != 0)
        s += pad(us, 3);
    return s;
}

// QDateTime holds milliseconds, so the microsecond part is zero here and the text ends after three
// decimals.
QString isoLocalText(const QDateTime& t) { return isoLocalText(t.toMSecsSinceEpoch() * 1000); }

} // namespace qx::json_read
