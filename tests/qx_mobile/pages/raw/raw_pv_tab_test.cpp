/*
 * Checks the helpers that choose the tab's texts and colours as plain functions, and the tab
 * itself against a controller fed with wavelength frames. Controller and tab read one settable
 * clock, so data is aged by assigning a time instead of waiting. A live test usually feeds peaks,
 * configures sensors from them, feeds shifted peaks and calls refreshNow() before it reads what
 * the tab shows. The dialog tests follow when automatic configuration is offered and when it is
 * held back.
 */
#include "qx_mobile/pages/raw/raw_pv_tab.h"

#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "tests/support/ui/pv_tab_fixture.h"

using namespace qx;
using namespace qx::pv_tab;

namespace {

// Clock units in one second: times in these tests are microseconds.
constexpr qint64 kSec = 1000000;

struct PvTab : test::PvTabFixture {
    qint64 now = 1700000000LL * kSec;
    RawPvTab* tab = nullptr;
    // Counts calls of the callback handed to the tab, which runs when the user changes the picked
    // sensors.
    int picks = 0;

    // Replaces the fixture's controller with one on the test clock. The lambda reads now at each
    // call, so assigning to it moves time for the controller. The source filter starts unlocked
    // and without an address.
    void SetUp() override
    {
        daq->dispose();
        RawDaqController::Options o;
        o.clock = [this] { return now; };
        daq = std::make_unique<RawDaqController>(o);
        daq->sourceFilter().restoreSourceLock(QString(), false);
    }
    // The active page is set before the tab is built because the offer of automatic configuration
    // depends on it. The tab gets the same clock as the controller; with two clocks the age of a
    // result would be meaningless.
    void make(const QString& page = QStringLiteral("pv"))
    {
        daq->setActivePage(page);
        tab = new RawPvTab(
            daq.get(), [this] { ++picks; }, persist(), {}, [this] { return now; }, &root);
        tab->resize(900, 700);
        root.show();
        test::spin(30);
    }
    // Three sensors on channels 1, 1 and 2 at 1530000, 1540000 and 1550000 pm with the factory
    // alarm record: x is the shift from the reference in pm.
    void threeSensors()
    {
        // One inner list per channel, with peaks in picometres. The feed comes first because the
        // sensors are configured from the peaks the controller holds at that moment, and these
        // peaks become the references.
        feed({ { 1530000, 1540000 }, { 1550000 } });
        AutoConf c;
        c.alertId = 1;
        daq->pageView().setAutoConf(c);
        ASSERT_FALSE(pv_pages::configureFromWavelengths(*daq).error);
    }
    // Needs a computed result, so a feed with sensors configured must come before it. Call it
    // again after a feed instead of keeping the reference.
    const std::vector<PvPoint>& points() const { return daq->liveData().pv->points; }
};

// Validity follows from the value, while the level is free, so a point without a value can still
// carry level 0.
PvPoint point(std::optional<double> value, int level)
{
    PvPoint p;
    p.value = value;
    p.valid = value.has_value();
    p.level = level;
    return p;
}

} // namespace

TEST(PvTabTexts, EmptyTextPrecedence)
{
    const SensorDoc none = SensorDoc::of(QStringLiteral("[]"));
    const SensorDoc on = SensorDoc::of(QStringLiteral(R"([{"id": 1}])"));
    const SensorDoc off = SensorDoc::of(QStringLiteral(R"([{"id": 1, "enable": false}])"));
    // An object where a list is expected: it counts as one entry and is marked unreadable, which
    // keeps it apart from an empty list.
    const SensorDoc bad = SensorDoc::of(QStringLiteral(R"({"id": 1})"));
    EXPECT_EQ(bad.count, 1);
    EXPECT_TRUE(bad.unreadable);
    // The rows fix which text wins when several conditions hold. In the second row the calculation
    // is off too, yet the text about disabled sensors comes first; in the fifth an unreadable
    // document also wins over the calculation being off. For an empty list the waiting flag
    // chooses between the two wordings.
    const struct {
        bool pvOn, hasEnabled;
        SensorDoc doc;
        bool waiting;
        const char* text;
    } rows[] = {
        { false, true, on, true, "物理量计算未开。到设置里打开。" },
        { false, false, off, false, "传感器都停用了。到传感器页启用。" },
        { true, true, on, false, "等待波长…" },
        { true, false, bad, true, "传感器配置无法读取。" },
        { false, false, bad, false, "传感器配置无法读取。" },
        { true, false, none, true, "还没有传感器。到传感器页导入或自动配置。" },
        { true, false, none, false, "无传感器。可自动配置或导入 sensors.json" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(emptyText(r.pvOn, r.hasEnabled, r.doc, r.waiting), QString::fromUtf8(r.text)) << r.text;
}

TEST(PvTabTexts, FreshnessNumbersAndColours)
{
    const qint64 t = 1700000000LL * kSec;
    // Data is fresh for less than six seconds: an age of 5.999999 s passes and exactly 6 s does
    // not. A time of 0 means that nothing was computed, so it is not fresh even at clock 0.
    EXPECT_TRUE(fresh(t, t + 5 * kSec + 999999));
    EXPECT_FALSE(fresh(t, t + 6 * kSec));
    EXPECT_FALSE(fresh(0, 0));

    // 1.125 and -0.125 are exact in binary, so they are true ties, and both round away from zero.
    EXPECT_EQ(valueText(1.125), QStringLiteral("1.13"));
    EXPECT_EQ(valueText(1.005), QStringLiteral("1.00")); // just below the tie in binary
    EXPECT_EQ(valueText(-0.125), QStringLiteral("-0.13"));
    EXPECT_EQ(valueText(25), QStringLiteral("25.00"));
    EXPECT_EQ(valueText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(wlText(1550123.5), QStringLiteral("1550124"));
    EXPECT_EQ(wlText(std::nullopt), QStringLiteral("—"));

    const QxColors& k = QxColors::light();
    EXPECT_EQ(channelColor(k, 0), k.textMuted);
    EXPECT_EQ(channelColor(k, 1), k.series[0]);
    // Channels start at 1 and the palette repeats: channel 33 is 32 steps after channel 1 and
    // lands on the same colour.
    EXPECT_EQ(channelColor(k, 33), k.series[0]);
    EXPECT_EQ(channelColor(k, 2), k.series[1]);

    const std::vector<PvPoint> pts { point(1, 0), point(1, 1), point(1, 2), point(std::nullopt, 0) };
    EXPECT_EQ(rowColor(k, pts[0]), k.surface);
    EXPECT_EQ(rowColor(k, pts[1]), k.warnSoft);
    EXPECT_EQ(rowColor(k, pts[2]), k.alarmSoft);
    EXPECT_EQ(rowColor(k, pts[3]), k.alarmSoft); // no value counts as alarm
    // The numbers are indexes into pts, not levels, though the first three points have a level
    // equal to their index. The worst member decides: { 1, 2, 0 } contains the alarm point, and {
    // 0, 3 } is an alarm because point 3 has no value.
    const struct {
        std::vector<int> group;
        QColor want;
    } groups[] = {
        { { 0 }, k.surface },
        { { 0, 1 }, k.warnSoft },
        { { 1, 2, 0 }, k.alarmSoft },
        { { 0, 3 }, k.alarmSoft },
    };
    for (const auto& g : groups)
        EXPECT_EQ(groupColor(k, pts, g.group), g.want);
}

TEST_F(PvTab, LiveValuesCarryTheirAlarmLevels)
{
    make();
    threeSensors();
    // Shifts of 30 (normal), 10 (warning) and 100 pm (alarm) under the factory bands.
    feed({ { 1530030, 1540010 }, { 1550100 } });
    tab->refreshNow();
    ASSERT_EQ(points().size(), 3u);
    const QxColors& k = QxColors::light();
    // The peak at 1530030 less its reference of 1530000 gives 30.
    EXPECT_EQ(valueText(points()[0].value), QStringLiteral("30.00"));
    EXPECT_EQ(rowColor(k, points()[0]), k.surface);
    EXPECT_EQ(rowColor(k, points()[1]), k.warnSoft);
    EXPECT_EQ(rowColor(k, points()[2]), k.alarmSoft);
    EXPECT_TRUE(tab->emptyShown().isEmpty());
    // A forced repaint runs the row painting inside the test instead of leaving it to a later
    // paint event.
    tab->listSlot()->content()->repaint();

    // A peak gone: its point has no value.
    feed({ { 1530030 }, { 1550100 } });
    // The lost peak does not shorten the list, so positions keep matching the sensors.
    ASSERT_EQ(points().size(), 3u);
    EXPECT_FALSE(points()[1].value);
    EXPECT_EQ(wlText(points()[1].wl), QStringLiteral("—"));

    // Grouping folds channels; the toggle persists.
    const int before = persisted;
    tab->toggleGrouped();
    EXPECT_TRUE(daq->pageView().pvGrouped());
    // The wavelength tab has its own grouping flag, which this toggle must leave alone.
    EXPECT_FALSE(daq->pageView().wlGrouped());
    EXPECT_EQ(persisted, before + 1);
    tab->refreshNow();
}

TEST_F(PvTab, TrendSeriesFollowThePicks)
{
    make();
    threeSensors();
    for (int i = 0; i < 5; ++i) {
        // Steps of 0.1 s give the five frames distinct times.
        now += 100000;
        feed({ { 1530000 + i, 1540000 }, { 1550000 } });
    }
    daq->setTrend({ .count = 3 });
    tab->pick(2);
    EXPECT_EQ(picks, 1);
    tab->refreshNow();
    const auto active = tab->activePicks();
    ASSERT_FALSE(active.empty());
    ASSERT_EQ(tab->series().size(), active.size());
    // Series are matched to picks by position, and the trend itself is looked up by the sensor id
    // of the picked point.
    for (std::size_t j = 0; j < active.size(); ++j)
        EXPECT_EQ(tab->series()[j], daq->pvEngine().trend(idOf(points()[std::size_t(active[j])])));
    // A trend count of 3 does not cut the series to three samples: the five frames fed above are
    // still there.
    EXPECT_GE(tab->series()[0].size(), 5u);

    // A pick whose sensor has no trend list keeps its place with an empty series.
    std::vector<PvPoint> pts = points();
    Json orphan = Json::object();
    orphan["id"] = 99;
    const PvSensor ghost(orphan);
    // The copied point now refers to a sensor the engine does not know. The point holds a bare
    // pointer, so ghost must live as long as pts is used.
    pts[1].sensor = &ghost;
    // The output starts with one old series, so the call has to bring it to one entry per pick.
    std::vector<std::vector<double>> out { { 7.0 } };
    const std::vector<int> picked { 0, 1, 2 };
    trendSeries(*daq, pts, picked, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FALSE(out[0].empty());
    EXPECT_TRUE(out[1].empty());
    EXPECT_FALSE(out[2].empty());
}

TEST_F(PvTab, OfferedOnceWhileNoSensorExists)
{
    make();
    feed({ { 1530000 } });
    tab->refreshNow();
    auto* run = dialog<pv_pages::AutoRunDialog>();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(tab->offered());
    press(run, QStringLiteral("取消"));
    // Cancelling leaves the offer marked as made, so further frames and refreshes must not bring
    // the dialog back.
    for (int i = 0; i < 3; ++i) {
        feed({ { 1530000 } });
        tab->refreshNow();
    }
    test::spin(30);
    EXPECT_EQ(pv_pages::PvDialog::top(&root), nullptr);
    EXPECT_EQ(tab->emptyShown(), QStringLiteral("无传感器。可自动配置或导入 sensors.json"));

    // Sensors exist, then are removed: the offer may come again.
    daq->installSensors(QStringLiteral(R"([{"id": 1, "channel": 1}])"));
    // This refresh is needed: the tab clears its mark when it sees that sensors exist. Removing
    // them again without a refresh in between would go unnoticed.
    tab->refreshNow();
    EXPECT_FALSE(tab->offered());
    daq->setPvConfig(QStringLiteral("[]"), daq->pvDocs().alertsJson);
    feed({ { 1530000 } });
    tab->refreshNow();
    run = dialog<pv_pages::AutoRunDialog>();
    ASSERT_NE(run, nullptr);
    press(run, QStringLiteral("配置"));
    // One peak is present, so accepting the offer creates one sensor.
    EXPECT_EQ(PvSensor::decode(daq->pvDocs().sensorsJson).size(), 1u);
    EXPECT_EQ(shownMessage(), QStringLiteral("已清空并按当前 1 个峰重新配置"));
}

TEST_F(PvTab, NoOfferWhileAnotherPageIsActiveOrTheDocumentIsUnreadable)
{
    // With another page active the offer is held back and not used up, so offered() stays false.
    make(QStringLiteral("wl"));
    feed({ { 1530000 } });
    tab->refreshNow();
    test::spin(30);
    EXPECT_FALSE(tab->offered());
    EXPECT_EQ(pv_pages::PvDialog::top(&root), nullptr);

    daq->setActivePage(QStringLiteral("pv"));
    // An object instead of a list is unreadable, which must not be taken for having no sensors:
    // the tab reports it and offers nothing.
    daq->setPvConfig(QStringLiteral("{}"), daq->pvDocs().alertsJson);
    tab->refreshNow();
    test::spin(30);
    EXPECT_FALSE(tab->offered());
    EXPECT_EQ(tab->emptyShown(), QStringLiteral("传感器配置无法读取。"));
}

TEST_F(PvTab, StaleBannerAfterSixSecondsOfNoComputation)
{
    make();
    threeSensors();
    feed({ { 1530030, 1540010 }, { 1550100 } });
    tab->refreshNow();
    // The banner needs an earlier computation, so this makes sure there is one to grow old.
    ASSERT_GT(daq->counters().pvCount, 0);
    // isVisibleTo() asks whether the banner would show if the tab did, so the result does not
    // depend on the window being visible.
    EXPECT_FALSE(tab->staleBanner()->isVisibleTo(tab));
    // Time moves on without a new frame and reaches the limit at which fresh() turns false.
    now += 6 * kSec;
    tab->refreshNow();
    EXPECT_TRUE(tab->staleBanner()->isVisibleTo(tab));
    // After clearing there is no result left to be stale, so the banner goes although the clock
    // has not moved back.
    daq->clearDisplays();
    tab->refreshNow();
    EXPECT_FALSE(tab->staleBanner()->isVisibleTo(tab));
}
