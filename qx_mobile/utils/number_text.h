#pragma once
// The system's one way to write and read numbers as text.
#include <QByteArray>
#include <QString>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qx::num {

// Shortest text that reads back to the same double; whole values keep ".0";
// exponent form below 1e-6 and from 1e21 up ("1e-7", "1.5e+21"); "NaN", "Infinity", "-Infinity".
QString text(double v);
std::string textStd(double v);
// Appends text(v) to out without any other allocation than growth of out.
void appendText(std::string& out, double v);

// Exactly `digits` decimals (0..20), exact ties rounded away from zero (1.25 → "1.3").
// Magnitudes of 1e21 and more, NaN and the infinities are written as text() does.
QString fixed(double v, int digits);
std::string fixedStd(double v, int digits);
void appendFixed(std::string& out, double v, int digits);

// Decimal digits of an integer, '-' before a negative one: at most kMaxIntChars characters.
constexpr std::size_t kMaxIntChars = 20;
// Writes them at out (which has room for kMaxIntChars) and returns the end; allocates nothing.
inline char* putInt(char* out, qint64 v) { return std::to_chars(out, out + kMaxIntChars, v).ptr; }
// Inline: the data lines append several per datagram.
inline void appendInt(QString& out, qint64 v)
{
    char buf[kMaxIntChars];
    out.append(QLatin1StringView(buf, putInt(buf, v) - buf));
}
inline void appendInt(QByteArray& out, qint64 v)
{
    char buf[kMaxIntChars];
    out.append(buf, putInt(buf, v) - buf);
}
inline QString intText(qint64 v)
{
    char buf[kMaxIntChars];
    return QString::fromLatin1(buf, putInt(buf, v) - buf);
}

// Decimal integer of a form field: optional sign, decimal digits, or "0x" hex; blanks around allowed.
std::optional<qint64> parseInt(const QString& s);
// Decimal digits with an optional sign only; blanks around allowed.
std::optional<qint64> parseDecimalInt(const QString& s);
// A real number: decimal with optional exponent, "NaN", "Infinity" (signed); blanks around allowed.
std::optional<double> parseDouble(const QString& s);
std::optional<double> parseDouble(const char* begin, const char* end);

} // namespace qx::num
