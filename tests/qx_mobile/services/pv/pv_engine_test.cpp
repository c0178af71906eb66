#include "qx_mobile/services/pv/pv_engine.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using qx::Json;
using qx::PvAlert;
using qx::PvEngine;
using qx::PvPeak;
using qx::PvSensor;
using qx::PvSnapshotPtr;

namespace {

constexpr double kRef = 1550000; // reference wavelength of the test sensors

// A real sensor whose value is the peak's shift from kRef (with the formula x) on a ±5000 pm window.
Json realS(qint64 id, int channel, const char* fun = "x", double wl0 = kRef, double half = 5000)
{
    return { { "id", id }, { "channel", channel },
        { "pv",
            { { "wl", { { "min", wl0 - half }, { "max", wl0 + half } } }, { "fun", fun },
                { "var", { { { "wl0", wl0 } } } } } } };
}

Json virtS(qint64 id, const char* fun) { return { { "id", id }, { "virtual", true }, { "pv", { { "fun", fun } } } }; }

PvPeak at(int channel, double shift) { return { channel, qint64(kRef + shift) }; }

// Feeds frames through the cached path and checks each against a computation over freshly decoded
// lists that writes referenced values into the formula text.
class Pv : public ::testing::Test {
protected:
    Pv() { fresh.setWrittenFormulas(true); }

    QString sensors = QStringLiteral("[]");
    QString alerts = QStringLiteral("[]");
    PvEngine engine;
    PvEngine fresh;

    void setSensors(const Json& list) { sensors = QString::fromStdString(list.dump()); }
    void setAlerts(const Json& list) { alerts = QString::fromStdString(list.dump()); }

    PvSnapshotPtr frame(const std::vector<PvPeak>& peaks, qint64 timeMs = 1000)
    {
        PvSnapshotPtr a = engine.feed(sensors, alerts, peaks, timeMs * 1000);
        PvSnapshotPtr b;
        try {
            b = fresh.compute(PvSensor::decode(sensors), PvAlert::effective(alerts), peaks, timeMs * 1000);
        } catch (const std::exception&) {
            b = qx::PvSnapshot::empty();
        }
        EXPECT_EQ(a->timeUs, b->timeUs);
        EXPECT_EQ(a->points.size(), b->points.size());
        for (std::size_t i = 0; i < std::min(a->points.size(), b->points.size()); ++i) {
            EXPECT_EQ(a->points[i].value, b->points[i].value) << "point " << i;
            EXPECT_EQ(a->points[i].wl, b->points[i].wl) << "point " << i;
            EXPECT_EQ(a->points[i].level, b->points[i].level) << "point " << i;
        }
        return a;
    }

    static std::optional<double> valueOf(const PvSnapshotPtr& s, std::size_t i)
    {
        return i < s->points.size() ? s->points[i].value : std::optional<double>(-12345.0);
    }
};

} // namespace

TEST_F(Pv, MatchingByChannelWindowAndOrder)
{
    Json list = Json::array({ realS(1, 1), realS(2, 1), realS(3, 2, "x", 0), realS(4, 2), realS(5, 3) });
    list[4]["pv"]["wl"] = { { "min", kRef }, { "max", kRef + 10 } };
    setSensors(list);
    // Two peaks inside both windows of channel 1; sensor 3 (wl0 0) passes its peak to sensor 4;
    // channel 3's window ends are inclusive; channel 9 has no sensor.
    auto s = frame({ at(1, 7), at(1, -3), at(2, 1), at(3, 10), at(9, 0) });
    ASSERT_EQ(s->points.size(), 5u);
    EXPECT_EQ(valueOf(s, 0), 7);
    EXPECT_EQ(valueOf(s, 1), -3);
    EXPECT_EQ(s->points[1].wl, kRef - 3);
    EXPECT_EQ(valueOf(s, 2), std::nullopt);
    EXPECT_FALSE(s->points[2].valid);
    EXPECT_EQ(valueOf(s, 3), 1);
    EXPECT_EQ(valueOf(s, 4), 10);
    EXPECT_EQ(s->points[4].sensor->id(), 5);
    EXPECT_EQ(s->timeUs, 1000000);

    // Two peaks in one window: the first in frame order; a peak just outside: nothing.
    s = frame({ at(3, 0), at(3, 5), at(1, 5001) });
    EXPECT_EQ(valueOf(s, 4), 0);
    EXPECT_EQ(valueOf(s, 0), std::nullopt);
}

TEST_F(Pv, EnableNegativeIdsSharedIdsAndEmptyLists)
{
    Json list = Json::array({ realS(1, 1), realS(2, 1), realS(-3, 1), realS(2, 2) });
    list[0]["enable"] = false;
    setSensors(list);
    auto s = frame({ at(1, 1), at(1, 2), at(2, 9) });
    ASSERT_EQ(s->points.size(), 3u); // the disabled sensor is absent
    EXPECT_EQ(s->points[1].sensor->id(), -3);
    EXPECT_FALSE(s->points[1].valid);
    // Both sensors with id 2 show the value stored last, and the id got two samples.
    EXPECT_EQ(valueOf(s, 0), 9);
    EXPECT_EQ(valueOf(s, 2), 9);
    EXPECT_EQ(engine.history().size(2), 2u);

    setSensors(Json::array({ Json { { "id", 1 }, { "enable", false } } }));
    s = frame({ at(1, 1) }, 5);
    EXPECT_EQ(s->timeUs, 5000);
    EXPECT_TRUE(s->points.empty());
}

TEST_F(Pv, CrossReferencesAndTheirNumberText)
{
    struct Case {
        const char* what;
        const char* fun;
        double shift2; // sensor 2's value
        std::optional<double> want;
    };
    const Case cases[] = {
        { "matched later, resolved by the cross pass", "x*&2", 4, 12 },
        { "wavelength", "#2-1550000", 4, 4 },
        { "shift", "$2*2", 4, 8 },
        { "written text merges with a digit before", "1&2", 5, 15 },
        { "negative text becomes a minus", "1&2", -5, -4 },
        { "negative after an operator", "x*&2", -2, -6 },
        { "points in a row read as 0", "&2.5+1", 5, 1 },
        { "a reference not followed by a digit", "&x", 5, std::nullopt },
        { "out of range", "&99", 5, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSensors(Json::array({ realS(1, 1, c.fun), realS(2, 3) }));
        const auto s = frame({ at(1, 3), at(3, c.shift2) });
        EXPECT_EQ(valueOf(s, 0), c.want);
    }
    // A tiny referenced value is written in exponent form, which no formula reads.
    setSensors(Json::array({ realS(1, 1, "x+&2"), realS(2, 3, "x/10000000") }));
    EXPECT_EQ(valueOf(frame({ at(1, 3), at(3, 1) }), 0), std::nullopt);
    EXPECT_EQ(valueOf(frame({ at(1, 3), at(3, 10) }), 0), 3.000001);
    // A referenced sensor without value, and a virtual one, give no value.
    setSensors(Json::array({ realS(1, 1, "x+&2"), realS(2, 3) }));
    EXPECT_EQ(valueOf(frame({ at(1, 3) }), 0), std::nullopt);
    setSensors(Json::array({ realS(1, 1, "x+&5"), virtS(5, "7") }));
    EXPECT_EQ(valueOf(frame({ at(1, 3) }), 0), std::nullopt);
    EXPECT_EQ(valueOf(frame({ at(1, 3) }), 1), 7);
    // A chain listed against its order settles one link per pass.
    setSensors(Json::array({ realS(1, 1, "&2+1"), realS(2, 2, "&3+1"), realS(3, 3, "x") }));
    const auto s = frame({ at(1, 0), at(2, 0), at(3, 10) });
    EXPECT_EQ(valueOf(s, 0), 12);
    EXPECT_EQ(valueOf(s, 1), 11);
}

TEST_F(Pv, VirtualStatisticsOverCurrentValues)
{
    struct Case {
        const char* fun;
        std::optional<double> want;
    };
    // Sensors 1 and 2 on channel 1 (9 and 11), sensor 3 on channel 2 (-1), sensor 4 without value.
    const Case cases[] = {
        { "RELSTD&(1,2)", 0.1 },
        { "RELSTD&(1)", std::nullopt },
        { "RELSTD&(1,x)", std::nullopt },
        { "RELSTD&(1,2", std::nullopt },
        { "RELSTD&(1,4)", std::nullopt },
        { "AVGS&(1,2,3)", 19.0 / 3 },
        { "AVGS&(1,4)", std::nullopt },
        { "AVGS#(1,3)", (kRef + 9 + kRef - 1) / 2 },
        { "  AVGS&(1, 2)  ", 10 },
        { "AVGC&(1)", 10 },
        { "AVGC&(1,1)", 10 },
        { "AVGC&(1,2)", 19.0 / 3 },
        { "AVGC&(5)", 0 },
        { "AVGC#(2)", kRef - 1 },
        { "&1*2+wl0", 18 },
        { "x+1", 1 },
        { "&4+1", std::nullopt },
        { "#3-wl0", kRef - 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fun);
        setSensors(Json::array({ realS(1, 1), realS(2, 1), realS(3, 2), realS(4, 4), virtS(9, c.fun) }));
        const auto s = frame({ at(1, 9), at(1, 11), at(2, -1) });
        EXPECT_EQ(s->points[4].wl, std::nullopt);
        if (c.want && std::isfinite(*c.want) && valueOf(s, 4)) {
            EXPECT_NEAR(*valueOf(s, 4), *c.want, 1e-9);
        } else {
            EXPECT_EQ(valueOf(s, 4), c.want);
        }
    }
    setSensors(Json::array({ realS(1, 1), realS(2, 1), virtS(9, "RELSTD&(1,2)") }));
    EXPECT_EQ(valueOf(frame({ at(1, -1), at(1, 1) }), 2), 1);
    EXPECT_EQ(valueOf(frame({ at(1, 10), at(1, 10) }), 2), 0);
}

TEST_F(Pv, WindowStatisticsOverHistory)
{
    auto run = [&](const char* fun, const std::vector<double>& history) {
        setSensors(Json::array({ realS(3, 1), virtS(9, fun) }));
        engine.clear();
        fresh.clear();
        PvSnapshotPtr s;
        qint64 t = 1000;
        for (double v : history)
            s = frame({ at(1, v) }, t += 10);
        return valueOf(frame({ at(1, 99) }, t + 10), 1); // the current frame is not in the window
    };
    EXPECT_EQ(run("MEAN_STD(3,5)", { 10, 10, 10, 10, 50 }), 18);
    EXPECT_EQ(run("MEAN(3,10)", { 1, 2, 3 }), 2);
    EXPECT_EQ(run("MEAN(3,2)", { 1, 2, 3 }), 2.5);
    EXPECT_EQ(run("SUM(3,2)", { 1, 2, 3 }), 5);
    EXPECT_EQ(run("MEAN (3,10)", { 4 }), 4);
    EXPECT_EQ(run("MEAN(3,10)", {}), 99); // no history: the current value
    EXPECT_EQ(run("SUM(3,10)", {}), 0);
    EXPECT_EQ(run("MEAN(3,0)", { 1 }), std::nullopt);
    EXPECT_EQ(run("MEAN(3)", { 1 }), std::nullopt);
    EXPECT_EQ(run("MEANX(3,10)", { 1 }), std::nullopt);
    EXPECT_EQ(run("MEAN(7,10)", { 1 }), std::nullopt); // beyond the largest id
    EXPECT_EQ(run("FFT(3,64)", { 1, 2, 3 }), 0);

    // Window sums that overflow read as 0 rather than an infinite value.
    const std::string huge = "x*1" + std::string(306, '0');
    setSensors(Json::array({ realS(3, 1, huge.c_str()), virtS(9, "SUM(3,2)"), virtS(10, "FFT_AMP(3,4)") }));
    engine.clear();
    fresh.clear();
    for (double v : { -170, 170, -170, 170, 170 })
        frame({ at(1, v) }, qint64(300 + v));
    const auto big = frame({ at(1, 170) }, 200);
    EXPECT_EQ(valueOf(big, 1), 0);
    EXPECT_EQ(valueOf(big, 2), 0);

    std::vector<double> sine;
    for (int j = 0; j < 8; ++j)
        sine.push_back(std::round(1000 * std::sin(std::numbers::pi / 2 * j)));
    EXPECT_NEAR(*run("FFT(3,8)", sine), 25, 1e-9); // k = 2, fs = 100 per second
    EXPECT_NEAR(*run("FFT_AMP(3,8)", sine), 1000, 1e-9);
    EXPECT_EQ(run("FFT_AMP(3,8)", std::vector<double>(8, 7)), 0);
    EXPECT_NEAR(*run("FFT(3,8)", std::vector<double>(8, 7)), 100.0 / 8, 1e-9);
    // An odd window has no half-rate bin: the strongest bin k = 2 of 5 is scaled by 2/m.
    const std::vector<double> five = { 0, 1000, 0, -1000, 0 };
    double re = 0, im = 0;
    for (int j = 0; j < 5; ++j) {
        re += (five[std::size_t(j)]) * std::cos(-2 * std::numbers::pi * 2 * j / 5);
        im += (five[std::size_t(j)]) * std::sin(-2 * std::numbers::pi * 2 * j / 5);
    }
    double re1 = 0, im1 = 0;
    for (int j = 0; j < 5; ++j) {
        re1 += (five[std::size_t(j)]) * std::cos(-2 * std::numbers::pi * j / 5);
        im1 += (five[std::size_t(j)]) * std::sin(-2 * std::numbers::pi * j / 5);
    }
    const double best = std::max(std::hypot(re, im), std::hypot(re1, im1));
    EXPECT_NEAR(*run("FFT_AMP(3,5)", five), best * 2 / 5, 1e-9);
}

TEST_F(Pv, VirtualDependencyOrderAndCycles)
{
    setSensors(Json::array({ virtS(5, "AVGS&(7,8)"), virtS(6, "&7+&7+1"), virtS(7, "&8*2"), virtS(8, "3"),
        virtS(10, "&11"), virtS(11, "&10"), virtS(12, "&10+1"), virtS(13, "&13") }));
    const auto s = frame({});
    EXPECT_EQ(valueOf(s, 0), std::nullopt); // listed first, computed first
    EXPECT_EQ(valueOf(s, 1), 13);
    EXPECT_EQ(valueOf(s, 2), 6);
    EXPECT_EQ(valueOf(s, 3), 3);
    EXPECT_EQ(valueOf(s, 4), std::nullopt);
    EXPECT_EQ(valueOf(s, 5), std::nullopt);
    EXPECT_EQ(valueOf(s, 6), std::nullopt);
    EXPECT_EQ(valueOf(s, 7), std::nullopt); // its own value is not there yet
}

TEST_F(Pv, AlarmBandsAndRates)
{
    // Factory record 1: warning [0, 25] and [60, 80], alarm [-200, 0] and [80, 2000], speeds 2 and 5.
    Json sensor = realS(1, 1, "x/100", kRef, 2e6);
    sensor["alertId"] = 1;
    setSensors(Json::array({ sensor }));
    auto levelAfter = [&](std::optional<double> before, double dtMs, double v) {
        engine.clear();
        fresh.clear();
        PvSnapshotPtr s;
        if (before)
            frame({ at(1, *before * 100) }, 100000);
        s = frame({ at(1, v * 100) }, qint64(100000 + dtMs));
        return s->points[0].level;
    };
    struct Case {
        std::optional<double> before;
        double dtMs;
        double v;
        int level;
    };
    const Case cases[] = {
        { std::nullopt, 0, 30, 0 },
        { std::nullopt, 0, 25, 1 },
        { std::nullopt, 0, 80, 2 },
        { std::nullopt, 0, 0, 2 },
        { std::nullopt, 0, -300, 0 },
        { 30, 1000, 33, 1 },
        { 30, 1000, 36, 2 },
        { 30, 1000, 32, 0 },
        { 30, 1000, 30, 0 },
        { 50, 1000, 30, 2 },
        { -10000, 3600000, 11600, 2 },
        { -10000, 3601000, 11600, 0 },
        { 50, 0, 30, 0 },
        { 50, -1000, 30, 0 },
        { -10000, 3600000, -2800, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.before.value_or(-1) << " dt " << c.dtMs << " v " << c.v);
        EXPECT_EQ(levelAfter(c.before, c.dtMs, c.v), c.level);
    }
}

TEST_F(Pv, AlarmRecordChoice)
{
    Json a4 = PvAlert::factory()[0].json();
    a4["id"] = 4;
    Json other = a4;
    other["threshold"]["alarm"] = Json::array({ Json::array({ -1000, 1000 }) });
    Json noSpeed = a4;
    noSpeed["id"] = 5;
    noSpeed.erase("speed");
    setAlerts(Json::array({ a4, other, noSpeed }));
    Json list = Json::array({ realS(1, 1), realS(2, 2), realS(3, 3) });
    list[0]["alertId"] = 4;
    list[1]["alertId"] = 6;
    list[2]["AlertID"] = 5;
    setSensors(list);
    auto s = frame({ at(1, 30), at(2, 80), at(3, 30) }, 1000);
    EXPECT_EQ(s->points[0].level, 0); // the first record with id 4 applies
    EXPECT_EQ(s->points[1].level, 0); // no record 6
    EXPECT_EQ(s->points[2].level, 0);
    s = frame({ at(1, 30), at(2, 80), at(3, 30.001) }, 2000);
    EXPECT_EQ(s->points[2].level, 0); // picometres are whole: still 30
    s = frame({ at(1, 30), at(2, 80), at(3, 31) }, 3000);
    EXPECT_EQ(s->points[2].level, 2); // no speed: any change alarms
    engine.clear();
    fresh.clear();
    s = frame({ at(1, 30), at(2, 80), at(3, 40) }, 4000);
    EXPECT_EQ(s->points[2].level, 0); // no earlier sample after clear
}

TEST_F(Pv, HistoryTrendsAndStatistics)
{
    setSensors(Json::array({ realS(1, 1) }));
    for (int i = 0; i < 2001; ++i)
        engine.feed(sensors, alerts, std::vector<PvPeak> { at(1, i) }, qint64(i) * 1000000);
    EXPECT_EQ(engine.history().size(1), 2000u);
    EXPECT_EQ(engine.history().last(1, 1)[0].value, 2000);
    EXPECT_EQ(engine.history().last(1, 5000).front().value, 1);
    EXPECT_EQ(engine.trend(1).size(), 120u);
    EXPECT_EQ(engine.trend(1).back(), 2000);
    engine.setTrendLength(10);
    EXPECT_EQ(engine.trend(1), (std::vector<double> { 1991, 1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999, 2000 }));

    // Samples 10 apart, 2 s apart: deviation 5 from the mean, rate 5 per second.
    EXPECT_EQ(engine.statFor(1, 3), (qx::NumStat { 1, 1 }));
    EXPECT_EQ(engine.statFor(1, 0), (qx::NumStat { 0, std::nullopt }));
    EXPECT_EQ(engine.statFor(2, 10), qx::NumStat {});
    engine.clear();
    EXPECT_EQ(engine.history().size(1), 0u);
    EXPECT_TRUE(engine.trend(1).empty());
    engine.feed(sensors, alerts, std::vector<PvPeak> { at(1, 0) }, 0);
    engine.feed(sensors, alerts, std::vector<PvPeak> { at(1, 10) }, 2000000);
    EXPECT_EQ(engine.statFor(1, 10), (qx::NumStat { 5, 5 }));
    EXPECT_EQ(engine.trend(1).size(), 2u);
}

TEST_F(Pv, BadDocumentsAndFieldsGiveTheEmptySnapshot)
{
    setSensors(Json::array({ realS(1, 1) }));
    frame({ at(1, 1) });
    // A text id fails every computation; history stays as it was.
    setSensors(Json::array({ realS(1, 1), Json { { "id", "2" } } }));
    EXPECT_THROW(fresh.compute(PvSensor::decode(sensors), {}, std::vector<PvPeak> {}, 0), qx::PvTypeError);
    EXPECT_EQ(frame({ at(1, 2) }), qx::PvSnapshot::empty());
    EXPECT_EQ(engine.history().size(1), 1u);
    // A text channel only matters when there are peaks to match.
    setSensors(Json::array({ realS(1, 1), Json { { "id", 2 }, { "channel", "1" } } }));
    EXPECT_EQ(frame({})->points.size(), 2u);
    EXPECT_EQ(frame({ at(1, 2) }), qx::PvSnapshot::empty());
    // A broken window throws only when a peak reaches that sensor.
    Json list = Json::array({ realS(1, 1), realS(2, 1) });
    list[1]["pv"]["wl"] = "wide";
    setSensors(list);
    EXPECT_EQ(valueOf(frame({ at(1, 2) }), 0), 2);
    EXPECT_EQ(frame({ at(1, 2), at(1, 3) }), qx::PvSnapshot::empty());
    // Without peaks a text channel is read once its sensor has a value (here through a shared id).
    setSensors(Json::array({ Json { { "id", 3 }, { "channel", "x" } }, virtS(3, "5"), virtS(9, "AVGC&(0)") }));
    EXPECT_EQ(frame({}), qx::PvSnapshot::empty());
    // Documents that do not decode.
    sensors = QStringLiteral("[{");
    EXPECT_EQ(engine.feed(sensors, alerts, std::vector<PvPeak> { at(1, 1) }, 0), qx::PvSnapshot::empty());
    sensors = QStringLiteral("{}");
    EXPECT_EQ(engine.feed(sensors, alerts, std::vector<PvPeak> { at(1, 1) }, 0), qx::PvSnapshot::empty());
    setSensors(Json::array({ realS(1, 1) }));
    alerts = QStringLiteral("{");
    EXPECT_EQ(engine.feed(sensors, alerts, std::vector<PvPeak> { at(1, 1) }, 0), qx::PvSnapshot::empty());
    alerts = QStringLiteral("[]");
    // A huge id needs no table of that size.
    setSensors(Json::array({ realS(9000000000000000000LL, 1), virtS(1, "&9000000000000000000+1") }));
    const auto s = frame({ at(1, 4) });
    EXPECT_EQ(valueOf(s, 0), 4);
    EXPECT_EQ(valueOf(s, 1), 5);
}

TEST_F(Pv, SnapshotsStayAsHandedOut)
{
    setSensors(Json::array({ realS(1, 1) }));
    struct Point {
        int channel;
        int pm;
    };
    const std::vector<Point> points = { { 1, int(kRef) + 3 } };
    const PvSnapshotPtr first = engine.feedPoints(sensors, alerts, points, 1000);
    for (int i = 0; i < 10; ++i)
        engine.feed(sensors, alerts, std::vector<PvPeak> { at(1, i + 10) }, 2000 + i);
    EXPECT_EQ(valueOf(first, 0), 3);
    EXPECT_EQ(first->timeUs, 1000);
    EXPECT_EQ(first->points[0].sensor->id(), 1);
    // The sensor records outlive a change of documents for whoever holds the snapshot.
    setSensors(Json::array({ realS(2, 1) }));
    engine.feed(sensors, alerts, std::vector<PvPeak> {}, 0);
    EXPECT_EQ(first->points[0].sensor->id(), 1);
    EXPECT_EQ(first->points[0].unit, "");
}
