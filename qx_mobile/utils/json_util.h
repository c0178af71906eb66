#pragma once
// JSON documents: ordered keys, integers kept apart from reals, required and lenient member reads.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace qx {

using Json = nlohmann::ordered_json;

// A document or member that does not have the required shape; what() is a message for the user.
class JsonError : public std::runtime_error {
public:
    explicit JsonError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

namespace json {

// Deepest nesting a document may have; deeper input is refused before it is built.
constexpr int kMaxDepth = 256;

// Two-space indent when indent is 2 (-1: compact), non-ASCII kept, invalid UTF-8 replaced; never throws.
QByteArray dump(const Json& j, int indent = 2);
QString dumpText(const Json& j, int indent = 2);

// Parses a whole document; throws JsonError on any failure (syntax, depth, trailing bytes).
Json parseStrict(const QByteArray& bytes);
// The same, giving none instead of throwing.
std::optional<Json> parseLenient(const QByteArray& bytes);

QString toQString(const Json& j); // a string member's text; empty for anything else
Json fromQString(const QString& s);

// Required member reads: the member must exist with the named type, else JsonError("<key> ...").
const Json& member(const Json& obj, const char* key);
QString requiredString(const Json& obj, const char* key);
qint64 requiredInt(const Json& obj, const char* key);
double requiredNumber(const Json& obj, const char* key);
bool requiredBool(const Json& obj, const char* key);

// Lenient member reads: absent, null or of another kind gives the fallback (texts of numbers are read).
QString lenientString(const Json& obj, const char* key, const QString& fallback = {});
std::optional<qint64> lenientInt(const Json& obj, const char* key);
std::optional<double> lenientNumber(const Json& obj, const char* key);
std::optional<bool> lenientBool(const Json& obj, const char* key);

// The text form of a scalar as the instrument's readers take it ("" for null, objects and arrays).
QString scalarText(const Json& j);

} // namespace json
} // namespace qx
