/*
 * Feeds literal JSON into the builders of the session, heartbeat, wavelength, diagnostics and
 * frame models and checks what comes out. Bad input ends in one of three ways, and the tests keep
 * them apart: a field stays empty or takes a default, the builder returns an empty optional, or
 * JsonError is thrown. Which one applies differs from model to model, so a change to a shared
 * reading helper can break one test and leave its neighbour passing. Where an age is checked, the
 * receive time is passed in and the test never waits. The last test exercises the text and time
 * helpers directly.
 */
#include "qx_mobile/models/auth_session.h"
#include "qx_mobile/models/diag_records.h"
#include "qx_mobile/models/heartbeat.h"
#include "qx_mobile/models/json_read.h"
#include "qx_mobile/models/spectrum_frame.h"
#include "qx_mobile/models/wavelength.h"
#include "qx_mobile/utils/clock.h"
#include "tests/support/gtest_qt.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace qx;

namespace {
// The text must be well-formed JSON, so the bad cases below are wrong types or values inside valid
// documents.
Json parse(const char* text) { return json::parseStrict(QByteArray(text)); }
} // namespace

// A login reply becomes a session only with a non-empty token and a readable expiry. The cases
// cover the nested and the flat layout, then the two kinds of failure.
TEST(AuthSession, LoginEnvelopes)
{
    // Here the token sits under "data" while the role and name come from the "user" object beside
    // it.
    const Json example = parse(R"({"data":{"token":"tk-1","expires_at":"2026-05-01T08:30:00Z"},
                                   "user":{"role":"administrator","username":"ops"}})");
    const auto s = AuthSession::fromLoginEnvelope(example);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->token, QStringLiteral("tk-1"));
    EXPECT_EQ(s->role, Role::administrator);
    EXPECT_EQ(s->username, QStringLiteral("ops"));
    // The expiry is converted to local time, yet the next check still holds in any time zone,
    // because QDateTime equality compares instants and not clock readings.
    EXPECT_EQ(s->expiresAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(s->expiresAt, QDateTime(QDate(2026, 5, 1), QTime(8, 30), QTimeZone::utc()));
    EXPECT_TRUE(s->roles.isEmpty());

    // Everything at the top level, with the roles list and the data's own role and name taking precedence.
    const auto flat = AuthSession::fromLoginEnvelope(parse(
        R"({"token":"tk-2","expires_at":"2026-05-01T08:30:00+08:00","role":"superuser","roles":["superuser",3,null],
            "username":"root","user":{"role":"guest","username":"other"}})"));
    // Both places name a role and a user here, so the result shows which wins: "superuser" and
    // "root" over the "guest" and "other" of the user object.
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->role, Role::superuser);
    EXPECT_EQ(flat->username, QStringLiteral("root"));
    // Three entries give two roles: the number 3 is kept as the text "3" and the null is dropped.
    EXPECT_EQ(flat->roles, (QStringList { QStringLiteral("superuser"), QStringLiteral("3") }));
    // The token inside "data" wins; a missing role is guest; a missing name is "".
    const auto bare = AuthSession::fromLoginEnvelope(
        parse(R"({"token":"outer","data":{"token":"inner","expires_at":"2026-05-01"}})"));
    // The expiry here is a bare date, which is enough for a session.
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->token, QStringLiteral("inner"));
    EXPECT_EQ(bare->role, Role::guest);
    EXPECT_EQ(bare->username, QString());
    // An unknown role name is guest too.
    EXPECT_EQ(AuthSession::fromLoginEnvelope(parse(R"({"token":"t","expires_at":"2026-05-01","role":"Admin"})"))->role,
        Role::guest);

    // A missing or empty token, or an expiry that is missing or is no date, gives no session and
    // no exception.
    const char* none[] = {
        R"({"data":{"expires_at":"2026-05-01T08:30:00Z"}})",
        R"({"data":{"token":"t","expires_at":"tomorrow"}})",
        R"({"data":{"token":"t"}})",
        R"({"data":{"token":"","expires_at":"2026-05-01T08:30:00Z"}})",
        R"({})",
    };
    for (const char* text : none)
        EXPECT_FALSE(AuthSession::fromLoginEnvelope(parse(text)).has_value()) << text;
    // A member of the wrong JSON type throws instead. The expiry shows the difference: the text
    // "tomorrow" above only yields no session, while the number 1777622400 is an error.
    const char* throwing[] = {
        R"({"data":"x","token":"t","expires_at":"2026-05-01"})",
        R"({"token":5,"expires_at":"2026-05-01"})",
        R"({"token":"t","expires_at":1777622400})",
        R"({"token":"t","expires_at":"2026-05-01","user":"admin"})",
        R"({"token":"t","expires_at":"2026-05-01","roles":"admin"})",
        R"({"token":"t","expires_at":"2026-05-01","username":7})",
    };
    for (const char* text : throwing)
        EXPECT_THROW(AuthSession::fromLoginEnvelope(parse(text)), JsonError) << text;
}

// Heartbeat fields are read leniently: a value that can't be used leaves its own field empty and
// doesn't spoil the others. The second half checks the age limit and the empty object.
TEST(Heartbeat, LenientFieldsAndStaleness)
{
    // Passed in as the receive time, so the staleness checks below count from a fixed moment.
    const QDateTime t0(QDate(2026, 5, 1), QTime(8, 30));
    const Heartbeat h = Heartbeat::fromJson(parse(R"({"counter":7.6,"daq_wl_rate":"12.5 Hz","daq_os_rate":"x",
        "daq_pv_rate":3,"rss_kb":"2048","daq_raw_dropped":true,"cpu_load":0.25,"cpu_count":4,"cpu_temp":"48.5 C",
        "uptime":"3600.5","hostname":null,"qx_version":2.5,"warnings":"disk","errors":[{"code":1},"e2"],"extra":1})"),
        t0);
    EXPECT_EQ(h.receivedAt, t0);
    // The counter is rounded, 7.6 to 8. WlFrame further down cuts its counter instead, 12.9 to 12.
    EXPECT_EQ(h.counter, 8);
    // A number followed by a unit still counts, so "12.5 Hz" gives 12.5, while "x" has no number
    // to read and leaves the next field empty.
    EXPECT_EQ(h.daqWlRate, 12.5);
    EXPECT_FALSE(h.daqOsRate.has_value());
    EXPECT_EQ(h.daqPvRate, 3.0);
    EXPECT_EQ(h.rssKb, 2048);
    // A boolean is not taken as 0 or 1; the field stays empty.
    EXPECT_FALSE(h.daqRawDropped.has_value());
    EXPECT_EQ(h.cpuLoad, 0.25);
    // The core count is held as text, so the JSON number 4 arrives as "4".
    EXPECT_EQ(h.cpuCount, QStringLiteral("4"));
    EXPECT_EQ(h.cpuTemp, QStringLiteral("48.5 C"));
    EXPECT_EQ(h.uptime, 3600.5);
    EXPECT_FALSE(h.hostname.has_value());
    EXPECT_EQ(h.softwareVersion, QStringLiteral("2.5"));
    // Warnings that are not a list become an empty list, so the lone text "disk" is lost. A real
    // list, as in errors, is kept unchanged with its mixed entries.
    EXPECT_TRUE(h.warnings.is_array() && h.warnings.empty());
    EXPECT_EQ(h.errors, parse(R"([{"code":1},"e2"])"));

    // The age must reach 16 full seconds: 15 s and 15.999 s are still fresh, 16 s is stale.
    EXPECT_FALSE(h.isStale(t0.addSecs(15)));
    EXPECT_FALSE(h.isStale(t0.addMSecs(15999)));
    EXPECT_TRUE(h.isStale(t0.addSecs(16)));

    // With no time given the receive time is filled in anyway, so even an empty heartbeat has a
    // valid one.
    const Heartbeat empty = Heartbeat::fromJson(Json::object());
    EXPECT_FALSE(empty.counter || empty.ip || empty.uptime);
    EXPECT_TRUE(empty.receivedAt.isValid());
}

// Both bounds are optional integers, read from an inner "config" object when there is one and from
// the top level otherwise.
TEST(WavelengthConfig, BoundsAndEnvelope)
{
    struct Case {
        const char* json;
        // An empty optional here means that the bound must come out unset, which is not the same
        // as 0.
        std::optional<qint64> min;
        std::optional<qint64> max;
    };
    // Numbers and numeric text are both taken, with spaces around the text ignored. Fractions are
    // cut towards zero, so 1510000.9 gives 1510000 and -1.9 gives -1, where rounding down would
    // give -2. Null, "15x" and true leave the bound unset.
    const Case cases[] = {
        { R"({"min_wavelength":"1510000","max_wavelength":1590000})", 1510000, 1590000 },
        { R"({"min_wavelength":1510000.9,"max_wavelength":-1.9})", 1510000, -1 },
        { R"({"min_wavelength":null,"max_wavelength":"15x"})", {}, {} },
        { R"({"min_wavelength":" 42 ","max_wavelength":true})", 42, {} },
        { R"({"config":{"min_wavelength":1},"min_wavelength":2})", 1, {} },
        { R"({"config":null,"min_wavelength":2})", 2, {} },
        { R"({})", {}, {} },
    };
    for (const Case& c : cases) {
        // With both levels filled, the inner "config" wins, giving 1 and not 2. A null "config"
        // counts as absent, so the top-level 2 is used.
        const WavelengthConfig w = WavelengthConfig::fromJson(parse(c.json));
        EXPECT_EQ(w.minWavelength, c.min) << c.json;
        EXPECT_EQ(w.maxWavelength, c.max) << c.json;
    }
    // A "config" that is neither an object nor null is an error and does not fall back to the top
    // level.
    EXPECT_THROW(WavelengthConfig::fromJson(parse(R"({"config":[1]})")), JsonError);
}

// Three small diagnostic records with their own ideas of leniency: unknown flags may stay empty or
// fall to false, and address lists come in two shapes.
TEST(DiagRecords, BrokerDevicesSources)
{
    const BrokerStatus b = BrokerStatus::fromJson(parse(R"({"enabled":true,"reachable":"yes","listen":1883})"));
    EXPECT_EQ(b.enabled, true);
    // "yes" is no boolean, so the state is unknown and not false.
    EXPECT_FALSE(b.reachable.has_value());
    EXPECT_EQ(b.listen, QStringLiteral("1883"));

    struct IpCase {
        const char* json;
        QStringList ips;
    };
    // Text is split at commas and trimmed, and an empty piece in the middle is kept: "a,,b" gives
    // three entries. Wholly empty text gives none. In a JSON list the numbers become text and
    // nulls are dropped. A bare number is not decoded into an address.
    const IpCase ipCases[] = {
        { R"({"IPs":"192.168.1.10, 10.0.0.5"})", { QStringLiteral("192.168.1.10"), QStringLiteral("10.0.0.5") } },
        { R"({"IPs":"a,,b"})", { QStringLiteral("a"), QString(), QStringLiteral("b") } },
        { R"({"IPs":["192.168.1.11",7,null]})", { QStringLiteral("192.168.1.11"), QStringLiteral("7") } },
        { R"({"IPs":""})", {} },
        { R"({"IPs":3232235786})", {} },
        { R"({})", {} },
    };
    for (const IpCase& c : ipCases)
        EXPECT_EQ(OnlineDevice::fromJson(parse(c.json)).ips, c.ips) << c.json;

    const OnlineDevice d
        = OnlineDevice::fromJson(parse(R"({"IDN":"QX-2000","SN":42,"VER":null,"LastSeen":"2026-05-01T08:30:00Z"})"));
    EXPECT_EQ(d.idn, QStringLiteral("QX-2000"));
    EXPECT_EQ(d.sn, QStringLiteral("42"));
    EXPECT_FALSE(d.ver.has_value());
    // Must stop the test here, since the next lines dereference the optional.
    ASSERT_TRUE(d.lastSeen.has_value());
    EXPECT_EQ(d.lastSeen->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(*d.lastSeen, QDateTime(QDate(2026, 5, 1), QTime(8, 30), QTimeZone::utc()));
    EXPECT_FALSE(OnlineDevice::fromJson(parse(R"({"LastSeen":"yesterday"})")).lastSeen.has_value());
    // An epoch number is ignored here, whereas the login expiry throws on one.
    EXPECT_FALSE(OnlineDevice::fromJson(parse(R"({"LastSeen":1777622400})")).lastSeen.has_value());

    const UdpSource s
        = UdpSource::fromJson(parse(R"({"ip":"10.0.0.9","age_ms":3500.7,"allowed":"true","filtered_packets":"17"})"));
    EXPECT_EQ(s.ip, QStringLiteral("10.0.0.9"));
    // The age is cut and not rounded, 3500.7 to 3500.
    EXPECT_EQ(s.ageMs, 3500);
    // The permission is a plain bool that needs a real JSON true; the text "true" leaves it false.
    EXPECT_FALSE(s.allowed);
    // Numeric text is refused here, although the heartbeat accepts "2048" for its memory field.
    EXPECT_FALSE(s.filteredPackets.has_value());
    const UdpSource empty = UdpSource::fromJson(Json::object());
    EXPECT_EQ(empty.ip, QString());
    EXPECT_FALSE(empty.allowed || empty.ageMs);
    EXPECT_TRUE(UdpSource::fromJson(parse(R"({"allowed":true})")).allowed);
}

// A bad point is dropped by itself, but a wrong type in a top-level member such as the timestamp
// or counter rejects the whole frame with an exception.
TEST(WlFrame, PointsSortedAndStrictMembers)
{
    const QDateTime t0(QDate(2026, 5, 1), QTime(8, 30));
    const WlFrame f = parseWlFrame(parse(R"({"timestamp":1777622400000,"counter":12.9,"ip":"10.0.0.1",
        "data":[{"channel":2,"wavelength":1550000.5},{"channel":1,"wavelength":1531000},
                {"channel":1,"wavelength":1530000.25},{"channel":3,"wavelength":"1540000"},{"channel":"4","wavelength":1},
                7,{"channel":1.9,"wavelength":1}],
        "error":true,"waiting":"true","message":"ok"})"),
        t0);
    // Seven entries leave four points, ordered by channel and then by wavelength. The text
    // wavelength, the text channel and the bare 7 are dropped, channel 1.9 is cut to 1, and
    // several points on one channel are all kept.
    const std::vector<WlPoint> expected { { 1, 1 }, { 1, 1530000.25 }, { 1, 1531000 }, { 2, 1550000.5 } };
    EXPECT_EQ(f.points, expected);
    EXPECT_EQ(f.counter, 12);
    EXPECT_TRUE(f.error);
    EXPECT_FALSE(f.waiting);
    EXPECT_EQ(f.message, QStringLiteral("ok"));
    // This frame goes stale sooner than the heartbeat: fresh at 10 s, stale at 11 s.
    EXPECT_FALSE(f.isStale(t0.addSecs(10)));
    EXPECT_TRUE(f.isStale(t0.addSecs(11)));

    // An object where the point list should be gives no points and no exception.
    const WlFrame empty = parseWlFrame(parse(R"({"data":{"channel":1}})"));
    EXPECT_TRUE(empty.points.empty());
    EXPECT_FALSE(empty.counter.has_value());

    for (const char* text : { R"({"timestamp":"now"})", R"({"counter":"3"})", R"({"ip":1})", R"({"message":false})" })
        EXPECT_THROW(parseWlFrame(parse(text)), JsonError) << text;
}

// Spectrum frames measure time in microseconds and need a numeric channel; the other members may
// be absent but must have the right type when present.
TEST(SpectrumFrame, FromJson)
{
    // Milliseconds times 1000, plus 250, so that a receive time rounded to milliseconds anywhere
    // would fail the equality check below.
    const qint64 t0 = QDateTime(QDate(2026, 5, 1), QTime(8, 30)).toMSecsSinceEpoch() * 1000 + 250;
    const auto f = SpectrumFrame::fromJson(
        parse(R"({"channel":3.7,"timestamp":"ignored","counter":9,"wavelength":[1.5,null,2],"intensity":[10]})"), t0);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->channel, 3);
    EXPECT_EQ(f->receivedAt, t0);
    // The null is dropped and the rest closes up, giving two wavelengths against one intensity.
    // The builder does not force the two lists to one length.
    EXPECT_EQ(f->wavelengths, (std::vector<double> { 1.5, 2 }));
    EXPECT_EQ(f->intensities, (std::vector<double> { 10 }));
    EXPECT_EQ(f->counter, 9);
    // The limit is 11 s, or 11000000 microseconds; one microsecond less is still fresh.
    EXPECT_FALSE(f->isStale(t0 + 10999999));
    EXPECT_TRUE(f->isStale(t0 + 11000000));

    // Must be read before the frame is built, so that it is a lower bound for the frame's own
    // time.
    const qint64 before = nowEpochMicros();
    const auto bare = SpectrumFrame::fromJson(parse(R"({"channel":1})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_GE(bare->receivedAt, before); // the system clock's microseconds without a given time
    EXPECT_TRUE(bare->wavelengths.empty() && bare->intensities.empty());
    EXPECT_FALSE(bare->counter.has_value());

    // Without a usable channel there is no frame. 1e300 is a JSON number but fits no integer type,
    // so it is refused like a missing one.
    for (const char* text : { R"({})", R"({"channel":"1"})", R"({"channel":null})", R"({"channel":1e300})" })
        EXPECT_FALSE(SpectrumFrame::fromJson(parse(text)).has_value()) << text;
    // With a good channel, wrong types elsewhere throw. Null is skipped inside a list, as above,
    // but the text "2" is not.
    for (const char* text : { R"({"channel":1,"wavelength":[1,"2"]})", R"({"channel":1,"intensity":{"a":1}})",
             R"({"channel":1,"counter":"5"})" })
        EXPECT_THROW(SpectrumFrame::fromJson(parse(text)), JsonError) << text;
}

TEST(JsonRead, TextFormsAndTimes)
{
    struct Case {
        const char* json;
        std::optional<QString> text;
    };
    // Strings come without their quotes, floats keep their fraction so "2.0" does not shrink to
    // "2", lists are written compactly, and null gives no text at all.
    const Case cases[] = {
        { R"("x")", QStringLiteral("x") },
        { "12", QStringLiteral("12") },
        { "1.5", QStringLiteral("1.5") },
        { "2.0", QStringLiteral("2.0") },
        { "true", QStringLiteral("true") },
        { "null", std::nullopt },
        { R"([1,"a"])", QStringLiteral("[1,\"a\"]") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_read::text(parse(c.json)), c.text) << c.json;

    // Built in local time, so the expected texts below hold whatever zone the machine is in.
    const QDateTime local(QDate(2026, 5, 1), QTime(8, 30, 0), Qt::LocalTime);
    const qint64 us = local.toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(json_read::isoLocalText(us), QStringLiteral("2026-05-01T08:30:00.000"));
    // Whole milliseconds are written with three digits and anything finer with six: an extra
    // 123000 gives .123, and an extra 7 gives .000007.
    EXPECT_EQ(json_read::isoLocalText(us + 123000), QStringLiteral("2026-05-01T08:30:00.123"));
    EXPECT_EQ(json_read::isoLocalText(us + 123456), QStringLiteral("2026-05-01T08:30:00.123456"));
    EXPECT_EQ(json_read::isoLocalText(us + 7), QStringLiteral("2026-05-01T08:30:00.000007"));

    // The zone, the seconds and even the whole time may be left out, a space may replace the T,
    // and a comma may start the fraction.
    const char* valid[] = { "2026-05-01T08:30:00Z", "2026-05-01T08:30:00.123456+08:00", "2026-05-01 08:30:00",
        "2026-05-01T08:30", "2026-05-01", "2026-05-01T08:30:00,5" };
    for (const char* t : valid) {
        const auto d = json_read::parseIsoDateTime(QString::fromLatin1(t));
        ASSERT_TRUE(d.has_value()) << t;
        EXPECT_EQ(d->timeSpec(), Qt::LocalTime) << t;
    }
    // Text without a zone is read as local time.
    EXPECT_EQ(*json_read::parseIsoDateTime(QStringLiteral("2026-05-01T08:30:00")), local);
    // Month 13 and hour 25 are refused and not carried over into the next year or day. Plain
    // digits are not taken as an epoch, and text after the zone spoils the whole value.
    for (const char* t :
        { "", "tomorrow", "2026-13-01T08:30:00", "2026-05-01T25:00:00", "1777622400", "2026-05-01T08:30Zjunk" })
        EXPECT_FALSE(json_read::parseIsoDateTime(QString::fromLatin1(t)).has_value()) << t;
}
