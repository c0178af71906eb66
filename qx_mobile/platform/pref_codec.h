#pragma once
// How a typed preference is kept as text in the preferences file: a type tag, a colon and the value.
// INI files keep only text, so without the tag an integer and a string of digits would read back alike.
#include <QString>
#include <QVariant>
#include <optional>

namespace qx::prefcodec {

// value must hold a QString, qint64, bool, double or QStringList.
QString encode(const QVariant& value);
// The typed value of a stored text: QString, qint64, bool, double or QStringList; none when it is malformed.
// A text without a known tag (edited by hand) reads as a string.
std::optional<QVariant> decode(const QString& stored);

// Keys are written so that each is exactly one entry of the file ("/" and "\" would start groups).
QString encodeKey(const QString& key);
QString decodeKey(const QString& stored);

} // namespace qx::prefcodec
