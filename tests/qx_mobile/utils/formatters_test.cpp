/*
 * Pins how loosely typed device values are read as numbers and turned into display text, how a
 * local address is picked to send from, and which mode a command stands for. Unreadable input is
 * expected back as nullopt from the readers and as a dash from the formatters, not as a zero that
 * looks like a reading. The time formatter takes its clock from the caller, which fixes "today",
 * while the local address list is whatever the machine has.
 */
#include "qx_mobile/utils/formatters.h"
#include "qx_mobile/utils/local_ip.h"
#include "qx_mobile/utils/work_mode.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace qx;

TEST(Formatters, NumberReaders)
{
    // Takes the number at the front and ignores a unit after it. A JSON boolean is refused and not
    // read as 1.
    EXPECT_EQ(formatters::toDouble(QStringLiteral("  12.5 kHz ")), 12.5);
    EXPECT_EQ(formatters::toDouble(QStringLiteral("36.5 C")), 36.5);
    EXPECT_EQ(formatters::toDouble(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(formatters::toDouble(Json(7)), 7.0);
    EXPECT_EQ(formatters::toDouble(Json(true)), std::nullopt);
    EXPECT_EQ(formatters::toDouble(Json()), std::nullopt);

    // Numbers round half away from zero, 2.5 to 3 and -2.5 to -3, but text must already be whole,
    // so "4.2" is refused. NaN has no integer value and gives nullopt.
    EXPECT_EQ(formatters::toInt(Json(2.5)), 3);
    EXPECT_EQ(formatters::toInt(Json(-2.5)), -3);
    EXPECT_EQ(formatters::toInt(Json(" 42 ")), 42);
    EXPECT_EQ(formatters::toInt(Json("4.2")), std::nullopt);
    EXPECT_EQ(formatters::toInt(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(formatters::toInt(Json::array()), std::nullopt);
}

TEST(Formatters, DisplayTexts)
{
    EXPECT_EQ(formatters::pmToNmStr(1550123), QStringLiteral("1550.123"));
    EXPECT_EQ(formatters::pmToNmStr(1550123, 1), QStringLiteral("1550.1"));

    // The switch to "k" looks at the value before rounding: 9999.96 is below 10000, so it prints
    // as 10000.0 and not as 10.0k.
    const struct {
        std::optional<double> v;
        const char* want;
    } rates[] = { { std::nullopt, "—" }, { 10000, "10.0k" }, { 12345, "12.3k" }, { 9999.9, "9999.9" },
        { 9999.96, "10000.0" }, { 42, "42.0" } };
    for (const auto& c : rates)
        EXPECT_EQ(formatters::formatRate(c.v), QString::fromUtf8(c.want));

    EXPECT_EQ(formatters::formatTemp(QStringLiteral("36.5 C")), QStringLiteral("36.5°C"));
    EXPECT_EQ(formatters::formatTemp(QStringLiteral("36.5")), QStringLiteral("36.5"));
    EXPECT_EQ(formatters::formatTemp(QString()), QStringLiteral("—"));
    EXPECT_EQ(formatters::formatTemp(std::nullopt), QStringLiteral("—"));

    // 90061 is 86400 + 3600 + 60 + 1, hence one day and 01:01:01. Fractions of a second are
    // dropped. A negative time wraps within the day, so -1 becomes 86399 s or 23:59:59, and the
    // day part appears only when it is above zero.
    const struct {
        std::optional<double> v;
        const char* want;
    } ups[] = { { std::nullopt, "—" }, { 59, "00:00:59" }, { 86400, "1天 00:00:00" }, { 90061, "1天 01:01:01" },
        { 59.9, "00:00:59" }, { -1, "23:59:59" }, { -86401, "23:59:59" }, { 3 * 86400 + 3599, "3天 00:59:59" } };
    for (const auto& c : ups)
        EXPECT_EQ(formatters::formatUptime(c.v), QString::fromUtf8(c.want)) << c.want;
}

TEST(Formatters, DeviceTimeShowsDateOnlyForOtherDays)
{
    const QDateTime now = QDateTime(QDate(2026, 12, 31), QTime(15, 0, 0));
    const auto clock = [&] { return now; };
    const QDateTime earlier = QDateTime(QDate(2026, 12, 31), QTime(9, 5, 7));
    // Sent as UTC text but expected in local time, so the formatter has to convert before it
    // compares the days.
    EXPECT_EQ(formatters::formatDeviceTime(Json(earlier.toUTC().toString(Qt::ISODate).toStdString()), clock),
        QStringLiteral("09:05:07"));
    const QDateTime otherDay = QDateTime(QDate(2026, 3, 4), QTime(1, 2, 3));
    EXPECT_EQ(formatters::formatDeviceTime(Json(otherDay.toString(Qt::ISODate).toStdString()), clock),
        QStringLiteral("2026-03-04 01:02:03"));
    EXPECT_EQ(formatters::formatDeviceTime(Json(double(earlier.toSecsSinceEpoch()) + 0.25), clock),
        QStringLiteral("09:05:07"));
    EXPECT_EQ(formatters::formatDeviceTime(Json(""), clock), QStringLiteral("—"));
    EXPECT_EQ(formatters::formatDeviceTime(Json("yesterday"), clock), QStringLiteral("—"));
    EXPECT_EQ(formatters::formatDeviceTime(Json(), clock), QStringLiteral("—"));
    // Far beyond what an integer count of seconds can hold; it must be caught before any
    // conversion.
    EXPECT_EQ(formatters::formatDeviceTime(Json(1e300), clock), QStringLiteral("—"));
}

TEST(LocalIp, PickSendIpNeedsASlash24Match)
{
    const QStringList locals { QStringLiteral("10.0.0.5"), QStringLiteral("192.168.3.7"),
        QStringLiteral("192.168.3.9") };
    EXPECT_EQ(local_ip::pickSendIp(QStringLiteral("192.168.3.122"), locals), QStringLiteral("192.168.3.7"));
    EXPECT_EQ(local_ip::pickSendIp(QStringLiteral("192.168.3.122"), { QStringLiteral("192.168.4.7") }), std::nullopt);
    EXPECT_EQ(local_ip::pickSendIp(QStringLiteral("192.168.3.7"), locals), std::nullopt);
    EXPECT_EQ(local_ip::pickSendIp(QString(), locals), std::nullopt);
    EXPECT_EQ(local_ip::commonOctets(QStringLiteral("192.168.1.1"), QStringLiteral("fe80::1")), 0);
    EXPECT_EQ(local_ip::commonOctets(QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.1")), 4);
    // The list may be empty on a machine without a network, and then nothing is checked. Loopback
    // and link-local addresses must not appear.
    for (const QString& a : local_ip::localIpv4()) {
        EXPECT_FALSE(a.startsWith(QLatin1String("127.")));
        EXPECT_FALSE(a.startsWith(QLatin1String("169.254.")));
    }
}

TEST(WorkMode, CommandTokens)
{
    // Outer blanks are trimmed, but case matters and nothing may follow the closing semicolon.
    EXPECT_EQ(work_mode::modeTokenFromCommand(QStringLiteral("  *chs!; ")), QStringLiteral("os"));
    EXPECT_EQ(work_mode::modeTokenFromCommand(QStringLiteral("*chw!;")), QStringLiteral("wl"));
    EXPECT_EQ(work_mode::modeTokenFromCommand(QStringLiteral("*CHS!;")), std::nullopt);
    EXPECT_EQ(work_mode::modeTokenFromCommand(QStringLiteral("*chw!;x")), std::nullopt);
}
