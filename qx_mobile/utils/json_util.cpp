/*
 * Puts the program's own rules around nlohmann::json. Both parsers check the nesting depth on the
 * raw bytes before a document is built; then one reports failure by throwing JsonError, the other
 * by giving none. Required reads go through member and throw with a message that names the key.
 * Lenient reads go through find, which treats a non-object, an absent key and a null value alike.
 */
#include "qx_mobile/utils/json_util.h"

#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/utils/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qx {

// The base class stores bytes, so the text is kept as UTF-8 and message() decodes it again.
JsonError::JsonError(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

namespace json {

namespace {

// One pass with a counter and no recursion, so the check itself uses constant stack. Working on
// bytes is enough, since multi-byte UTF-8 sequences never contain the ASCII codes for quotes,
// backslashes or brackets. Mismatched brackets are not noticed here; the parser rejects them.
bool depthWithin(const QByteArray& b, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escape = false;
    for (char c : b) {
        // Brackets inside a string do not nest: {"a":"[["} has depth 1. The escape flag skips the
        // character after a backslash, so an escaped quote does not end the string.
        if (inString) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            // With a limit of 256, the 256th open bracket still passes and the 257th is refused.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

} // namespace

QByteArray dump(const Json& j, int indent)
{
    try {
        // The default error handler would throw on invalid UTF-8; replace writes U+FFFD in its
        // place.
        const std::string s = j.dump(indent, ' ', false, Json::error_handler_t::replace);
        return QByteArray(s.data(), qsizetype(s.size()));
    } catch (...) {
        // The fallback is itself valid JSON, so a caller cannot tell it from a null that was
        // dumped normally.
        return QByteArrayLiteral("null");
    }
}

QString dumpText(const Json& j, int indent) { return QString::fromUtf8(dump(j, indent)); }

Json parseStrict(const QByteArray& bytes)
{
    if (!depthWithin(bytes, kMaxDepth))
        throw JsonError(QStringLiteral("JSON 嵌套过深"));
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(QStringLiteral("JSON 格式错误：") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        // Covers failures from outside the JSON library, such as std::bad_alloc, so that they also
        // reach callers as JsonError.
        throw JsonError(QStringLiteral("JSON 格式错误：") + QString::fromUtf8(e.what()));
    }
}

std::optional<Json> parseLenient(const QByteArray& bytes)
{
    if (!depthWithin(bytes, kMaxDepth))
        return std::nullopt;
    // The last argument turns exceptions off, and a syntax error then yields a discarded value.
    // That differs from null: the document "null" is returned as a Json null, not as none.
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

QString toQString(const Json& j)
{
    if (!j.is_string())
        return {};
    // Binding a reference avoids a copy of the string, and passing the size keeps embedded NUL
    // characters.
    const auto& s = j.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Json fromQString(const QString& s) { return Json(s.toStdString()); }

// The result refers into obj, so it is valid only while obj lives and the member stays in place;
// do not keep it from a temporary.
const Json& member(const Json& obj, const char* key)
{
    if (!obj.is_object())
        throw JsonError(QStringLiteral("不是 JSON 对象"));
    auto it = obj.find(key);
    if (it == obj.end())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 缺失"));
    // A member holding null counts as present here; the typed reads then refuse it by their own
    // type test.
    return *it;
}

QString requiredString(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    if (!v.is_string())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为文本"));
    return toQString(v);
}

qint64 requiredInt(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    // Reals are refused even when whole: 5 passes, 5.0 throws. Unsigned values above INT64_MAX are
    // held at that maximum.
    if (v.is_number_integer())
        return v.is_number_unsigned()
            ? qint64(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(INT64_MAX)))
            : v.get<qint64>();
    throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为整数"));
}

double requiredNumber(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    // Integers pass too; beyond 2^53 their conversion to double can lose the last digits.
    if (!v.is_number())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为数字"));
    return v.get<double>();
}

bool requiredBool(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    if (!v.is_boolean())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为布尔值"));
    return v.get<bool>();
}

QString scalarText(const Json& j)
{
    // Integers are printed from their stored type and not through double, so 18446744073709551615
    // keeps all its digits.
    switch (j.type()) {
    case Json::value_t::string: return toQString(j);
    case Json::value_t::boolean: return j.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(j.get<qint64>());
    case Json::value_t::number_unsigned: return QString::number(j.get<quint64>());
    case Json::value_t::number_float: return num::text(j.get<double>());
    default: return {};
    }
}

namespace {
// The pointer refers into obj and must not outlive it.
const Json* find(const Json& obj, const char* key)
{
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}
} // namespace

QString lenientString(const Json& obj, const char* key, const QString& fallback)
{
    const Json* v = find(obj, key);
    // Without this test scalarText would turn an object or array into empty text and the fallback
    // would be lost. A member that is an empty string is returned as such, not replaced.
    if (!v || v->is_object() || v->is_array())
        return fallback;
    return scalarText(*v);
}

std::optional<qint64> lenientInt(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->is_number_unsigned()
            ? qint64(std::min<std::uint64_t>(v->get<std::uint64_t>(), std::uint64_t(INT64_MAX)))
            : v->get<qint64>();
    // Accepted here though requiredInt refuses reals; the value goes through roundHalfAway.
    if (v->is_number_float())
        return roundHalfAway(v->get<double>());
    if (v->is_string())
        return num::parseDecimalInt(toQString(*v));
    return std::nullopt;
}

std::optional<double> lenientNumber(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string())
        return num::parseDouble(toQString(*v));
    return std::nullopt;
}

std::optional<bool> lenientBool(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_string()) {
        // Case and outer blanks do not matter, so " TRUE " is true; "1", "yes" and the number 1
        // give none.
        const QString s = toQString(*v).trimmed().toLower();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

} // namespace json
} // namespace qx
