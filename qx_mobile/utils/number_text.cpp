/*
 * Writes doubles as text and reads numbers back. Writing builds on std::to_chars: appendText lays
 * out its shortest digits in plain or exponent form, while appendFixed lets it round everything
 * except exact decimal ties, which are settled in 128-bit integers. The std::string and QString
 * variants wrap these two appenders. Reading trims blanks, takes off the sign and checks the
 * characters before converting, so trailing junk or an overflowing integer gives no value instead
 * of a wrong one.
 */
#include "qx_mobile/utils/number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qx::num {

namespace {

// Holds a 53-bit mantissa times 5^20, just under 2^100; __extension__ stops pedantic warnings
// about the non-standard type.
__extension__ typedef unsigned __int128 u128;

// Needs at least one digit. The exponent is signed but not padded: digits 15 with exp10 21 give
// 1.5e+21.
void appendExponentForm(std::string& out, const char* digits, int nDigits, int exp10)
{
    out.push_back(digits[0]);
    if (nDigits > 1) {
        out.push_back('.');
        out.append(digits + 1, size_t(nDigits - 1));
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, exp10 < 0 ? -exp10 : exp10);
    out.append(buf, r.ptr);
}

bool appendNonFinite(std::string& out, double v)
{
    if (std::isnan(v)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
        return true;
    }
    return false;
}

// Exact tie test for v * 10^d: true when the exact product has a fraction of one half.
// q receives the product's integer part (of |v|) when the answer is true.
bool exactTie(double v, int d, u128& q)
{
    // For v = 1.25 and d = 1, mant is 5 * 2^50 and e is -52, so p becomes 25 * 2^50 and k is 51:
    // the product is 12.5, a tie with q = 12.
    int e2 = 0;
    const double m = std::frexp(std::fabs(v), &e2); // |v| = m * 2^e2, 0.5 <= m < 1
    const auto mant = static_cast<std::uint64_t>(std::ldexp(m, 53));
    int e = e2 - 53; // |v| = mant * 2^e
    if (mant == 0)
        return false;
    // Multiplying by 5^d is enough, because the remaining factor 2^d goes into the exponent
    // through k.
    u128 p = mant;
    for (int i = 0; i < d; ++i)
        p *= 5; // d <= 20 keeps p below 2^100
    const int k = -(e + d); // |v| * 10^d = p / 2^k
    // With k <= 0 the product is whole; from k = 110 up, p is less than half of 2^k. Neither can
    // be a tie, and the bounds keep the shifts below within 128 bits.
    if (k <= 0 || k >= 110)
        return false;
    const u128 one = 1;
    const u128 frac = p & ((one << k) - 1);
    if (frac != (one << (k - 1)))
        return false;
    q = p >> k;
    return true;
}

void appendU128(std::string& out, u128 v, int minDigits)
{
    char buf[48];
    int n = 0;
    do {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    } while (v != 0);
    while (n < minDigits)
        buf[n++] = '0';
    while (n > 0)
        out.push_back(buf[--n]);
}

QString toQ(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

} // namespace

void appendText(std::string& out, double v)
{
    if (appendNonFinite(out, v))
        return;
    if (v == 0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // buf: [-]d[.ddd]e±XX
    const char* p = buf;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[32];
    int nDigits = 0;
    const char* q = p;
    for (; q < r.ptr && *q != 'e'; ++q)
        if (*q != '.')
            digits[nDigits++] = *q;
    int exp10 = 0;
    // std::from_chars accepts a minus but no plus, so the plus written by std::to_chars is stepped
    // over.
    std::from_chars(q + 1 + (q[1] == '+' ? 1 : 0), r.ptr, exp10);
    const double a = std::fabs(v);
    if (a < 1e-6 || a >= 1e21) {
        appendExponentForm(out, digits, nDigits, exp10);
        return;
    }
    if (exp10 < 0) {
        out += "0.";
        out.append(size_t(-exp10 - 1), '0');
        out.append(digits, size_t(nDigits));
        return;
    }
    // 150 has digits 15 and intDigits 3, so one zero completes the whole part: 150.0. 12.5 has
    // digits 125 and intDigits 2, so the point falls inside the digits.
    const int intDigits = exp10 + 1;
    if (nDigits <= intDigits) {
        out.append(digits, size_t(nDigits));
        out.append(size_t(intDigits - nDigits), '0');
        out += ".0";
        return;
    }
    out.append(digits, size_t(intDigits));
    out.push_back('.');
    out.append(digits + intDigits, size_t(nDigits - intDigits));
}

std::string textStd(double v)
{
    std::string s;
    appendText(s, v);
    return s;
}

QString text(double v) { return toQ(textStd(v)); }

void appendFixed(std::string& out, double v, int digits)
{
    digits = std::clamp(digits, 0, 20);
    if (!std::isfinite(v) || std::fabs(v) >= 1e21) {
        appendText(out, v);
        return;
    }
    u128 q = 0;
    // std::to_chars rounds an exact tie to the even digit and would write 1.25 as 1.2, so ties are
    // taken out first. 1.005 only looks like a tie: its double lies slightly below, and two
    // decimals give 1.00.
    if (exactTie(v, digits, q)) {
        q += 1; // away from zero
        std::string body;
        // The extra digit guarantees one before the point: 0.125 with two decimals has q = 13,
        // which becomes 013 and then 0.13.
        appendU128(body, q, digits + 1);
        if (std::signbit(v))
            out.push_back('-');
        out.append(body, 0, body.size() - size_t(digits));
        if (digits > 0) {
            out.push_back('.');
            out.append(body, body.size() - size_t(digits), std::string::npos);
        }
        return;
    }
    char buf[400];
    // The minus stays even when the digits round to zero: -0.01 with one decimal gives -0.0.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    out.append(buf, r.ptr);
}

std::string fixedStd(double v, int digits)
{
    std::string s;
    appendFixed(s, v, digits);
    return s;
}

QString fixed(double v, int digits) { return toQ(fixedStd(v, digits)); }

std::optional<qint64> parseDecimalInt(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QByteArray b = t.toLatin1();
    const char* p = b.constData();
    const char* end = p + b.size();
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    if (p == end)
        return std::nullopt;
    for (const char* c = p; c < end; ++c)
        if (*c < '0' || *c > '9')
            return std::nullopt;
    std::uint64_t mag = 0;
    auto r = std::from_chars(p, end, mag);
    if (r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    const std::uint64_t limit = neg ? std::uint64_t(std::numeric_limits<qint64>::max()) + 1
                                    : std::uint64_t(std::numeric_limits<qint64>::max());
    if (mag > limit)
        return std::nullopt;
    // A magnitude of 2^63 is allowed for negatives only. Negating it as unsigned wraps instead of
    // overflowing and yields the smallest qint64.
    return neg ? qint64(0 - mag) : qint64(mag);
}

// The sign may stand before the prefix, so -0x10 gives -16. Text without a prefix goes on to
// parseDecimalInt with its sign still in place.
std::optional<qint64> parseInt(const QString& s)
{
    const QString t = s.trimmed();
    QString body = t;
    bool neg = false;
    if (body.startsWith(QLatin1Char('+')) || body.startsWith(QLatin1Char('-'))) {
        neg = body.startsWith(QLatin1Char('-'));
        body = body.mid(1);
    }
    if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QByteArray hex = body.mid(2).toLatin1();
        if (hex.isEmpty())
            return std::nullopt;
        for (char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
        std::uint64_t mag = 0;
        auto r = std::from_chars(hex.constData(), hex.constData() + hex.size(), mag, 16);
        if (r.ec != std::errc() || r.ptr != hex.constData() + hex.size())
            return std::nullopt;
        if (mag > std::uint64_t(std::numeric_limits<qint64>::max()) + (neg ? 1 : 0))
            return std::nullopt;
        return neg ? qint64(0 - mag) : qint64(mag);
    }
    return parseDecimalInt(t);
}

std::optional<double> parseDouble(const char* begin, const char* end)
{
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    if (begin == end)
        return std::nullopt;
    const char* p = begin;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    // A sign before NaN is accepted and dropped; both words must match in case.
    const size_t n = size_t(end - p);
    if (n == 3 && std::memcmp(p, "NaN", 3) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (n == 8 && std::memcmp(p, "Infinity", 8) == 0)
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Only plain decimal forms: digits, one point, an optional exponent.
    bool sawDigit = false;
    // std::from_chars would also accept spellings such as inf and nan, which this scan keeps out.
    // Digits may be missing on one side of the point, so .5 and 5. pass but a lone point does not.
    const char* c = p;
    for (; c < end && std::isdigit(static_cast<unsigned char>(*c)); ++c)
        sawDigit = true;
    if (c < end && *c == '.') {
        ++c;
        for (; c < end && std::isdigit(static_cast<unsigned char>(*c)); ++c)
            sawDigit = true;
    }
    if (!sawDigit)
        return std::nullopt;
    if (c < end && (*c == 'e' || *c == 'E')) {
        ++c;
        if (c < end && (*c == '+' || *c == '-'))
            ++c;
        const char* ds = c;
        for (; c < end && std::isdigit(static_cast<unsigned char>(*c)); ++c) { }
        if (c == ds)
            return std::nullopt;
    }
    if (c != end)
        return std::nullopt;
    double v = 0;
    auto r = std::from_chars(p, end, v);
    if (r.ptr != end && r.ec != std::errc::result_out_of_range)
        return std::nullopt;
    // std::from_chars leaves v unchanged when the value is out of range, so strtod supplies the
    // result; the copy provides the terminating zero it needs.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, as a reader of decimal text does.
        v = std::strtod(std::string(p, end).c_str(), nullptr);
    }
    return neg ? -v : v;
}

std::optional<double> parseDouble(const QString& s)
{
    // b must outlive the call below, which reads through pointers into it.
    const QByteArray b = s.toUtf8();
    return parseDouble(b.constData(), b.constData() + b.size());
}

} // namespace qx::num
