#include "qx_mobile/pages/raw/raw_wl_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/channel_group.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "tests/support/ui/memory_save_recorder.h"

#include <QAbstractScrollArea>
#include <QStackedLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {
constexpr qint64 kSec = 1000000;
constexpr qint64 kBase = 1510000; // pm carried as the value minus this

// One wavelength frame: peaks per channel, values in pm.
QByteArray wlFrame(const std::vector<std::vector<qint64>>& channels)
{
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end.
    QByteArray f("\xFF\xFF\x00\x00", 4);
    f += char(channels.size());
    // All peak counts come before the first value, so an empty channel takes a count byte of 0 and
    // no value bytes. The counts {2, 0, 1} are followed by three values.
    for (const auto& c : channels)
        f += char(c.size());
    for (const auto& c : channels)
        for (qint64 pm : c) {
            // Two bytes, low one first, so a peak must lie between 1510000 and 1575535 pm to fit.
            // For example 1550000 gives 40000, hex 9C40, sent as 40 9C.
            const int v = int(pm - kBase);
            f += char(v & 0xFF);
            f += char(v >> 8);
        }
    return f;
}

struct Tab : ::testing::Test {
    qint64 now = 1700000000LL * kSec;
    QWidget root;
    PageStack* stack = nullptr;
    std::unique_ptr<RawDaqController> daq;
    test::MemorySaveRecorder saves;
    MemoryPrefStore prefs;
    RawWlTab* tab = nullptr;
    // Count the calls of the two callbacks given to the tab, which tells a changed pick apart from
    // a changed display setting.
    int picksRun = 0, persistRun = 0;
    const QxColors& k = QxColors::light();

    void SetUp() override
    {
        RawDaqController::Options o;
        o.clock = [this] { return now; };
        daq = std::make_unique<RawDaqController>(o);
        daq->sourceFilter().restoreSourceLock(QString(), false);
        QxTheme::light().apply(&root);
        tab = new RawWlTab(
            daq.get(), [this] { ++picksRun; }, [this] { ++persistRun; }, { &saves, &prefs }, [this] { return now; });
        stack = new PageStack(tab, &root);
        root.resize(900, 700);
        stack->resize(900, 700);
        root.show();
    }
    void TearDown() override
    {
        // The stack goes first because the tab was given a bare pointer to the controller, which
        // the reset destroys. Deleting it here also takes it out of root's children, so root won't
        // delete it again.
        delete stack;
        daq.reset();
    }

    // A frame is complete when the next marker arrives; the lone marker that follows closes it.
    void feed(const std::vector<std::vector<qint64>>& channels, qint64 t)
    {
        // The clock moves before the bytes arrive, so the frame is stamped with t. Callers that
        // pass now plus something therefore count from the previous feed.
        now = t;
        daq->ingest(wlFrame(channels), (127u << 24) | 2u, 5000);
        daq->ingest(QByteArray("\xFF\xFF", 2), (127u << 24) | 2u, 5000);
        tab->refreshNow();
    }
    QWidget* listBody() const
    {
        // The list area switches between its empty, flat and grouped forms in a stacked layout. A
        // null result makes the dynamic_cast in the tests yield null too, so they fail cleanly
        // instead of crashing.
        auto* stackLayout = tab->listSlot()->content()->findChild<QStackedLayout*>();
        return stackLayout ? stackLayout->currentWidget() : nullptr;
    }
    QxTrendChart* chart() const { return tab->trendSlot()->content(); }
};
} // namespace

TEST(RawModePage, StatColourTable)
{
    // The thresholds are 10 for warning and 50 for alarm. Both are inclusive and apply to the
    // magnitude: -10 already warns, 49 still warns and -50 is an alarm, while 9 keeps the plain
    // text colour. A missing value is muted, unlike a 0.
    const QxColors& k = QxColors::light();
    const struct {
        std::optional<qint64> v;
        QColor c;
    } rows[] = { { std::nullopt, k.textMuted }, { -10, k.warn }, { 49, k.warn }, { -50, k.alarm }, { 9, k.text },
        { 0, k.text }, { 50, k.alarm }, { 1000, k.alarm } };
    for (const auto& r : rows)
        EXPECT_EQ(raw_mode_page::statColor(k, r.v, 10, 50), r.c) << (r.v ? *r.v : -999);
    // Alarm wins when the alarm threshold lies below the warning one.
    EXPECT_EQ(raw_mode_page::statColor(k, 20, 30, 15), k.alarm);
    const qint64 t = 1700000000LL * kSec;
    // An age of 5 s still counts as live, 6 s does not.
    EXPECT_EQ(raw_mode_page::counterColor(k, t, t + 5 * kSec), k.ok);
    EXPECT_EQ(raw_mode_page::counterColor(k, t, t + 6 * kSec), k.textMuted);
    EXPECT_EQ(raw_mode_page::counterColor(k, 0, t), k.textMuted);
}

TEST_F(Tab, BeforeTheFirstFrame)
{
    EXPECT_TRUE(tab->countRow()->line().spans.empty());
    EXPECT_EQ(tab->countRow()->line().waiting, RawWlTab::kWaiting);
    auto* empty = dynamic_cast<EmptyView*>(listBody());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->label()->text(), QStringLiteral("暂无波长帧"));
    EXPECT_TRUE(tab->staleBanner()->isHidden());
    EXPECT_TRUE(tab->showTrend());
    ASSERT_NE(chart(), nullptr);
    EXPECT_TRUE(chart()->curves().empty()); // no rows, no default picks
}

TEST_F(Tab, RowsOfAKnownFrame)
{
    // Two frames 2 s apart: channel 1 with two peaks, channel 3 with one.
    feed({ { 1550000, 1560000 }, {}, { 1530000 } }, now);
    feed({ { 1550010, 1560100 }, {}, { 1529900 } }, now + 2 * kSec);
    ASSERT_EQ(daq->liveData().wlPoints.size(), 3u);
    // Picks are row indexes from 0, whereas the number shown in a row starts at 1.
    const auto picks = tab->activePicks();
    EXPECT_EQ(picks, (std::vector<int> { 0, 1 })); // trendCount 2, nothing picked
    // The deviation is taken from the mean of the two frames and the rate is the change per
    // second. Row 1 goes from 1550000 to 1550010: the mean is 1550005, so the deviation is 5, and
    // 10 pm in 2 s give a rate of 5. Row 3 falls by 100 pm, hence -50 for both, and it belongs to
    // channel 3 because channel 2 is empty.
    const struct {
        int number, channel;
        bool picked;
        const char *pm, *dev, *rate;
        QColor devColor, rateColor;
    } rows[] = {
        { 1, 1, true, "1550010", "5", "5", k.text, k.text },
        { 2, 1, true, "1560100", "50", "50", k.alarm, k.alarm },
        { 3, 3, false, "1529900", "-50", "-50", k.alarm, k.alarm },
    };
    for (int i = 0; i < 3; ++i) {
        const WlRowView v = wlRowView(*daq, k, picks, i);
        const auto& r = rows[i];
        EXPECT_EQ(v.number, r.number);
        EXPECT_EQ(v.channel, r.channel);
        EXPECT_EQ(v.channelColor, k.series[std::size_t(r.channel - 1)]);
        EXPECT_EQ(v.picked, r.picked);
        // The mark is coloured by row and the channel by channel number, so row 3 would share both
        // only because it happens to lie in channel 3.
        EXPECT_EQ(v.mark, k.series[std::size_t(i)]);
        EXPECT_EQ(v.pm, QString::fromLatin1(r.pm));
        EXPECT_EQ(v.dev, QString::fromLatin1(r.dev));
        EXPECT_EQ(v.rate, QString::fromLatin1(r.rate));
        EXPECT_EQ(v.devColor, r.devColor) << i;
        EXPECT_EQ(v.rateColor, r.rateColor) << i;
    }
    // A single frame: deviation 0, no rate yet.
    daq->clearDisplays();
    // With one value the mean is the value itself, and a rate needs a second frame to compare
    // with.
    feed({ { 1550000 } }, now + kSec);
    const WlRowView one = wlRowView(*daq, k, picks, 0);
    EXPECT_EQ(one.dev, QStringLiteral("0"));
    EXPECT_EQ(one.rate, QStringLiteral("—"));
    EXPECT_EQ(one.rateColor, k.textMuted);
    EXPECT_NE(dynamic_cast<QAbstractScrollArea*>(listBody()), nullptr);
}

TEST_F(Tab, TrendPicksAndCurves)
{
    // Since feed moves now, the steps add up: the frames lie at 0, 100, 300, 600 and 1000 ms. The
    // second peak rises by 2 pm a frame and ends at 1551000 + 8.
    for (int i = 0; i < 5; ++i)
        feed({ { 1550000 + i, 1551000 + 2 * i, 1552000, 1553000, 1554000 } }, now + i * 100000);
    ASSERT_NE(chart(), nullptr);
    EXPECT_EQ(chart()->labels(), (std::vector<int> { 1, 2 }));
    ASSERT_EQ(chart()->curves().size(), 2u);
    EXPECT_EQ(chart()->curves()[1].back(), 1551008);
    // A stored pick beyond the frame is ignored: the default rows stand in.
    daq->pageView().setWlPick({ 7 });
    tab->refreshNow();
    EXPECT_EQ(chart()->labels(), (std::vector<int> { 1, 2 }));
    // Tapping row 4 adds it and drops the oldest default.
    daq->pageView().setWlPick({});
    // The index 3 is the row numbered 4. The defaults 0 and 1 are taken as the current picks, 3
    // joins them, and as only two are allowed the 0 goes, leaving 1 and 3.
    tab->pick(3);
    EXPECT_EQ(daq->settings().wlPick, (std::vector<int> { 1, 3 }));
    EXPECT_EQ(picksRun, 1);
    tab->refreshNow();
    EXPECT_EQ(chart()->labels(), (std::vector<int> { 2, 4 }));
    // A picked row without a trend list draws an empty curve that still takes its colour.
    daq->setTrend({ .count = 3 });
    daq->pageView().setWlPick({ 1, 3, 4 });
    // Seven peaks instead of five, so that index 6 picked below is a row of the frame and shows up
    // as label 7.
    feed({ { 1550000, 1551000, 1552000, 1553000, 1554000, 1555000, 1556000 } }, now + kSec);
    daq->pageView().setWlPick({ 1, 3, 6 });
    tab->refreshNow();
    EXPECT_EQ(chart()->labels(), (std::vector<int> { 2, 4, 7 }));
    EXPECT_FALSE(chart()->curves()[2].empty());
    daq->setTrend({ .len = 10 });
}

TEST_F(Tab, StaleBannerAfterFiveWholeSeconds)
{
    feed({ { 1550000 } }, now);
    EXPECT_TRUE(tab->staleBanner()->isHidden());
    ASSERT_EQ(tab->countRow()->line().spans.size(), 4u);
    EXPECT_EQ(tab->countRow()->line().spans[2].tone, CountSpan::Tone::ok);
    const qint64 at = daq->counters().wlAt;
    // One microsecond short of 6 s still counts as 5 whole seconds, so the banner stays away.
    now = at + 5 * kSec + 999999;
    tab->refreshNow();
    EXPECT_TRUE(tab->staleBanner()->isHidden());
    now = at + 6 * kSec;
    // The hand-moved clock stands still meanwhile; the wait gives the tab real time to look at it
    // again, without any refreshNow from the test.
    QTest::qWait(1100); // the banner comes with time alone
    EXPECT_FALSE(tab->staleBanner()->isHidden());
    EXPECT_EQ(tab->staleBanner()->text(), RawWlTab::kStale);
    EXPECT_EQ(tab->countRow()->line().spans[2].tone, CountSpan::Tone::muted);
    feed({ { 1550001 } }, now);
    EXPECT_TRUE(tab->staleBanner()->isHidden());
}

TEST_F(Tab, GroupingStyleAndTrendSwitches)
{
    feed({ { 1550000, 1551000 }, { 1552000 } }, now);
    feed({ { 1550000, 1551000 }, { 1552000 } }, now + kSec);
    tab->toggleGrouped();
    EXPECT_TRUE(daq->pageView().wlGrouped());
    EXPECT_EQ(persistRun, 1);
    tab->refreshNow();
    auto* board = dynamic_cast<ChannelGroupBoard*>(listBody());
    ASSERT_NE(board, nullptr);
    ASSERT_EQ(board->rows().size(), 2u);
    EXPECT_EQ(board->rows()[0].channel, 1);
    EXPECT_EQ(board->rows()[0].cells.size(), 2u);
    // The index runs through the whole frame and not within the channel: channel 1 holds 0 and 1,
    // so the first point of channel 2 is 2.
    EXPECT_EQ(board->rows()[1].cells[0].index, 2);
    EXPECT_EQ(board->rows()[1].cells[0].text, QStringLiteral("1552000"));
    // The deviation and rate captions are gone in the grouped form.
    int captions = 0;
    // The captions are recognised by their width of 72 pixels, so a different caption width has to
    // be changed here as well, or the count would be 0 for the wrong reason.
    for (auto* w : tab->listSlot()->content()->findChildren<QWidget*>())
        captions += w->isVisible() && w->width() == 72;
    EXPECT_EQ(captions, 0);
    // A tap on the grouped point of row 3 picks the same row as the flat list would.
    const QRectF cell = board->cellRect(1, 0);
    QTest::mouseClick(board, Qt::LeftButton, {}, cell.center().toPoint());
    // Index 2 joins the defaults 0 and 1 and pushes out the 0, just as a direct pick does.
    EXPECT_EQ(daq->settings().wlPick, (std::vector<int> { 1, 2 }));

    tab->toggleStyle();
    EXPECT_EQ(daq->settings().trendStyle, QStringLiteral("scope"));
    EXPECT_EQ(persistRun, 2);
    tab->refreshNow();
    EXPECT_TRUE(tab->styleSwitch()->scope());
    EXPECT_TRUE(chart()->scope());

    tab->toggleTrend();
    EXPECT_FALSE(tab->showTrend());
    EXPECT_TRUE(tab->trendSlot()->isHidden());
    // Hiding the trend lasts only for this tab and must not call the persist callback, unlike the
    // grouping and the style.
    EXPECT_EQ(persistRun, 2); // nothing stored
    tab->toggleTrend();
    EXPECT_FALSE(tab->trendSlot()->isHidden());

    tab->toggleGrouped();
    tab->refreshNow();
    EXPECT_NE(dynamic_cast<QAbstractScrollArea*>(listBody()), nullptr);
}

TEST_F(Tab, FullscreenTrendFillsThePage)
{
    feed({ { 1550000, 1551000 } }, now);
    ASSERT_NE(chart(), nullptr);
    // On the page the chart is capped at a height worked out from the window's height.
    EXPECT_EQ(chart()->maximumHeight(), int(std::lround(daq->settings().trendPlotHeight(root.window()->height()))));
    tab->trendSlot()->openFullscreen();
    FullscreenPage* page = tab->trendSlot()->fullscreenPage();
    ASSERT_NE(page, nullptr);
    QxTrendChart* big = tab->trendSlot()->fullscreenContent();
    ASSERT_NE(big, nullptr);
    // Qt's largest widget size means no cap, so together with the expanding policy the chart can
    // take all the height there is.
    EXPECT_EQ(big->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(big->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(Tab, IndexButtonOpensTheListPage)
{
    feed({ { 1550000, 1551000 } }, now);
    auto* index = tab->listSlot()->content()->findChild<IndexFullscreenButton*>();
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->hasAction());
    auto* button = index->findChild<FullscreenButton*>();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    FullscreenPage* page = tab->listSlot()->fullscreenPage();
    ASSERT_NE(page, nullptr);
    // The full-screen copy follows the controller too.
    feed({ { 1550000, 1551000, 1552000 } }, now + kSec);
    // feed refreshes the tab itself only; the copy on the page gets some event loop time to catch
    // up.
    QTest::qWait(50);
    auto* rows = page->content()->findChild<QAbstractScrollArea*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(page->content()->findChild<QStackedLayout*>()->currentWidget(), rows);
}

TEST_F(Tab, SaveControlInTheCountLine)
{
    auto* control = tab->countRow()->findChild<SaveRunControl*>();
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->shown());
    // No refreshNow here: the control has to react to the recorder's change on its own.
    saves.set(QStringLiteral("wl"), true, false);
    EXPECT_TRUE(control->shown());
}
