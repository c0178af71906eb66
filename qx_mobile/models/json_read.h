#pragma once
// The value readers of the instrument's records: text forms, lenient and optional members, ISO date-times.
#include "qx_mobile/utils/json_util.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace qx::json_read {

// The member, or nullptr when it is absent or null (or obj is no object).
const Json* find(const Json& obj, const char* key);

// Text form: strings as they are, numbers in decimal, true/false, objects and arrays as compact JSON; null gives none.
std::optional<QString> text(const Json& v);
std::optional<QString> text(const Json& obj, const char* key);

// A JSON number truncated toward zero; none for anything else or a value outside the 64-bit range.
std::optional<qint64> truncate(const Json& v);
std::optional<qint64> numberToInt(const Json& obj, const char* key);

// Integer of a JSON number or, failing that, the decimal text form (null reads as "null", hence none).
std::optional<qint64> intOrText(const Json& v);

bool isTrue(const Json& obj, const char* key);

// Optional members: absent or null give none; a present value of another type throws JsonError
// (json::required… insists on the member, json::lenient… takes any type).
std::optional<QString> optionalText(const Json& obj, const char* key);
const Json* optionalNumber(const Json& obj, const char* key);
const Json* optionalArray(const Json& obj, const char* key);
const Json* optionalObject(const Json& obj, const char* key);

// An ISO-8601 date (and time, "T" or a blank between them, optional fraction and zone) as local time.
std::optional<QDateTime> parseIsoDateTime(const QString& text);
// Local time as ISO-8601 without a zone: milliseconds always, microseconds when not zero.
QString isoLocalText(qint64 epochMicros);
QString isoLocalText(const QDateTime& t);

} // namespace qx::json_read
