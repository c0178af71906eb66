/*
 * Checks number formatting and parsing at the edges where implementations tend to differ: exponent
 * thresholds, exact ties, signed zero, infinities and the limits of 64-bit integers. The writers
 * and readers are tested apart and then together, since text written for a double has to read back
 * as the same double. The integer writers share one table, so the buffer, string and append forms
 * must agree.
 */
#include "qx_mobile/utils/number_text.h"

#include <gtest/gtest.h>
#include <limits>

using namespace qx;

TEST(NumberText, ShortestFormWithPointZeroAndExponentThresholds)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Plain notation holds from 1e-6 up to, but not including, 1e21; outside that range an
    // exponent is used. Whole values in plain notation get ".0", and the digits are the fewest
    // that restore the value, which for 0.1 + 0.2 takes 17.
    const struct {
        double v;
        const char* want;
    } cases[] = {
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 1.0, "1.0" },
        { 1550123.0, "1550123.0" },
        { 0.1, "0.1" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { -12.5, "-12.5" },
        { 1e-6, "0.000001" },
        { 1.5e-6, "0.0000015" },
        { 1e-7, "1e-7" },
        { -2.5e-9, "-2.5e-9" },
        { 1e20, "100000000000000000000.0" },
        { 1e21, "1e+21" },
        { 1.5e21, "1.5e+21" },
        { 123456789012345680000.0, "123456789012345680000.0" },
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
        { inf, "Infinity" },
        { -inf, "-Infinity" },
        { 5e-324, "5e-324" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(num::text(c.v).toStdString(), c.want) << c.want;
}

TEST(NumberText, FixedRoundsExactTiesAwayFromZero)
{
    // 1280 / 1024 is exactly 1.25, a true tie, and goes to 1.3 where rounding half to even would
    // give 1.2. From 1e21 on, and for NaN and the infinities, the digit count is ignored.
    const struct {
        double v;
        int digits;
        const char* want;
    } cases[] = {
        { 1280.0 / 1024.0, 1, "1.3" },
        { -1.25, 1, "-1.3" },
        { 0.5, 0, "1" },
        { 2.5, 0, "3" },
        { -0.5, 0, "-1" },
        { 1.005, 2, "1.00" }, // 1.005 is slightly below in binary: not a tie
        { 1550.123, 3, "1550.123" },
        { 1550123.0 / 1000.0, 1, "1550.1" },
        { 42.0, 1, "42.0" },
        { 9999.96, 1, "10000.0" },
        { 0.125, 2, "0.13" },
        { 0.375, 2, "0.38" },
        { 1e21, 4, "1e+21" },
        { std::numeric_limits<double>::quiet_NaN(), 4, "NaN" },
        { -std::numeric_limits<double>::infinity(), 4, "-Infinity" },
        { 123.0, 0, "123" },
        { 0.0, 4, "0.0000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(num::fixed(c.v, c.digits).toStdString(), c.want) << c.v << " digits " << c.digits;
}

TEST(NumberText, IntegerReaderAcceptsDecimalHexAndSign)
{
    // The last three rows mark the range: both limits are read, and one past the maximum is
    // refused, not wrapped. The minimum has no positive counterpart, so a reader cannot parse the
    // digits as a qint64 and negate them afterwards.
    const struct {
        const char* in;
        std::optional<qint64> want;
    } cases[] = {
        { "42", 42 },
        { " -17 ", -17 },
        { "+5", 5 },
        { "0x1F", 31 },
        { "-0x10", -16 },
        { "0x", std::nullopt },
        { "", std::nullopt },
        { "4.2", std::nullopt },
        { "12a", std::nullopt },
        { "9223372036854775807", INT64_MAX },
        { "-9223372036854775808", INT64_MIN },
        { "9223372036854775808", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(num::parseInt(QString::fromLatin1(c.in)), c.want) << c.in;
    EXPECT_EQ(num::parseDecimalInt(QStringLiteral("0x10")), std::nullopt);
}

TEST(NumberText, RealReader)
{
    EXPECT_EQ(num::parseDouble(QStringLiteral(" 12.5 ")), 12.5);
    EXPECT_EQ(num::parseDouble(QStringLiteral("-1e-7")), -1e-7);
    EXPECT_EQ(num::parseDouble(QStringLiteral(".5")), 0.5);
    EXPECT_EQ(num::parseDouble(QStringLiteral("-Infinity")), -std::numeric_limits<double>::infinity());
    // NaN is unequal to itself, so it needs isnan in place of a comparison.
    EXPECT_TRUE(std::isnan(*num::parseDouble(QStringLiteral("NaN"))));
    EXPECT_EQ(num::parseDouble(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(num::parseDouble(QStringLiteral("1e")), std::nullopt);
    EXPECT_EQ(num::parseDouble(QStringLiteral("0x10")), std::nullopt);
    // Too large is not malformed: the text is a valid number and overflows to infinity, while an
    // exponent without digits is refused.
    EXPECT_EQ(num::parseDouble(QStringLiteral("1e999")), std::numeric_limits<double>::infinity());
}

TEST(NumberText, TextReadsBack)
{
    // A third needs many digits, and the last value is the smallest normal double. The comparison
    // is exact, with no tolerance.
    for (double v : { 0.1, 1.0 / 3.0, 1e-7, 6.02214076e23, -1550123.456, 2.2250738585072014e-308 }) {
        const auto back = num::parseDouble(num::text(v));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
}

TEST(NumberText, IntegerTextInEveryForm)
{
    const struct {
        qint64 v;
        const char* want;
    } cases[] = {
        { 0, "0" }, { 7, "7" }, { -1, "-1" }, { 1532000, "1532000" },
        { std::numeric_limits<qint64>::max(), "9223372036854775807" },
        { std::numeric_limits<qint64>::min(), "-9223372036854775808" }, // the one without a positive twin
    };
    for (const auto& c : cases) {
        // The longest text is the minimum: a sign and 19 digits, so 20 characters. The length
        // comes from the returned end pointer, and no terminator is relied on.
        char buf[num::kMaxIntChars];
        char* end = num::putInt(buf, c.v);
        EXPECT_EQ(std::string(buf, std::size_t(end - buf)), c.want) << c.want;
        EXPECT_EQ(num::intText(c.v), QLatin1String(c.want));
        // Starts with a character already in place, to show that the new digits go after it and do
        // not replace it.
        QString text = QStringLiteral("x");
        num::appendInt(text, c.v);
        EXPECT_EQ(text, QStringLiteral("x") + QLatin1String(c.want));
        QByteArray bytes("y");
        num::appendInt(bytes, c.v);
        EXPECT_EQ(bytes, QByteArray("y") + c.want);
    }
}
