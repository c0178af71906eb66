/*
 * Feeds spectrum frames straight into a controller and checks what the spectrum tab then shows:
 * the counter, the channel chips, the plot and its style. No socket is used: feed() ingests a
 * frame and refreshes the tab at once. Controller and tab share a clock that the test moves by
 * hand, so ageing needs no waiting. The channels really drawn are read from the chart painter's
 * input.
 */
#include "qx_mobile/pages/raw/raw_spectrum_tab.h"

#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/channel_chip.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/spectrum_chart.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "tests/support/udp_instrument.h"
#include "tests/support/ui/memory_save_recorder.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {
constexpr qint64 kSec = 1000000;

struct Tab : ::testing::Test {
    // The time both the controller and the tab read, in the unit of kSec. It stands still unless a
    // test moves it.
    qint64 now = 1700000000LL * kSec;
    QWidget root;
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    test::MemorySaveRecorder saves;
    std::unique_ptr<RawDaqController> daq;
    RawSpectrumTab* tab = nullptr;
    int captured = 0;
    const QxColors& k = QxColors::light();

    void SetUp() override
    {
        RawDaqController::Options o;
        o.clock = [this] { return now; };
        daq = std::make_unique<RawDaqController>(o);
        // Starts with no source locked, so frames from the test's sender are not filtered out.
        daq->sourceFilter().restoreSourceLock(QString(), false);
        daq->setActivePage(QStringLiteral("os"));
        QxTheme::light().apply(&root);
        tab = new RawSpectrumTab(
            daq.get(), &settings, [this] { ++captured; }, { &saves, &prefs }, [this] { return now; }, &root);
        tab->resize(900, 600);
        root.resize(900, 600);
        root.show();
    }
    void TearDown() override
    {
        // The tab goes first because it uses the controller. It cannot be left to root either:
        // root is declared before prefs, settings and daq, so it would be destroyed after them and
        // the tab would outlive what it points to. Deleting a child also removes it from its
        // parent, so root does not delete it again.
        delete tab;
        daq.reset();
    }
    void feed(int channel)
    {
        // The sender address is built as a number: 127 in the top byte and 2 in the lowest make
        // 127.0.0.2.
        daq->ingest(test::osFrame(channel, { 100, 900, 400, 50 }), (127u << 24) | 2u, 5000);
        tab->refreshNow();
    }
    // The page of the chart area now on top, either the empty view or the chart. Null if the area
    // has no stacked layout.
    QWidget* chartBody() const
    {
        auto* stack = tab->chartSlot()->content()->findChild<QStackedLayout*>();
        return stack ? stack->currentWidget() : nullptr;
    }
    // Channels in the order the painter draws them. Later ones are painted over earlier ones, so
    // the order is part of the result.
    std::vector<int> drawn() const
    {
        std::vector<int> out;
        for (const auto& f : *tab->chart()->painter().input().frames)
            out.push_back(f->channel);
        return out;
    }
};
} // namespace

TEST_F(Tab, BeforeTheFirstSpectrum)
{
    EXPECT_EQ(tab->counter()->text(), QStringLiteral("0"));
    EXPECT_EQ(tab->counter()->color(), k.textMuted);
    EXPECT_EQ(tab->shownText()->text(), QStringLiteral("32/32"));
    auto* empty = dynamic_cast<EmptyView*>(chartBody());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->label()->text(), QStringLiteral("暂无光谱帧（点标题栏图标切到光谱）"));
    EXPECT_EQ(tab->chartSlot()->title(), QStringLiteral("光谱"));
    EXPECT_EQ(tab->chartSlot()->fit(), FullscreenFit::fill);
}

TEST_F(Tab, SpectraFillTheChartAndTheCounterFadesWithTime)
{
    feed(3);
    feed(1);
    EXPECT_EQ(tab->counter()->text(), QStringLiteral("2"));
    EXPECT_EQ(tab->counter()->color(), k.ok);
    ASSERT_EQ(dynamic_cast<SpectrumChart*>(chartBody()), tab->chart());
    // Rebuilt by hand, so that drawn() does not depend on the chart's refresh interval.
    tab->chart()->rebuild();
    // Channel 3 arrived first, yet 1 is drawn first: the order comes from the channel selection
    // and not from arrival.
    EXPECT_EQ(drawn(), (std::vector<int> { 1, 3 }));
    now += 6 * kSec;
    // The colour changes with no refresh in between, so it must depend on the clock at the moment
    // it is asked for.
    EXPECT_EQ(tab->counter()->color(), k.textMuted);
    // The plot keeps the last spectra.
    tab->chart()->rebuild();
    EXPECT_EQ(drawn().size(), 2u);
}

TEST_F(Tab, ChipsAndTheSelectAllButtonChooseTheDrawnChannels)
{
    feed(5);
    feed(6);
    // All 32 channels are shown at the start, so the first click clears them and the second brings
    // them back. The icon shows what the next click would do.
    tab->allButton()->click();
    EXPECT_TRUE(tab->shownChannels().empty());
    EXPECT_EQ(tab->shownText()->text(), QStringLiteral("0/32"));
    EXPECT_EQ(tab->allButton()->icon(), QxIcon::selectAll);
    for (int c = 1; c <= 32; ++c)
        EXPECT_FALSE(tab->chip(c)->isChecked()) << c;
    EXPECT_TRUE(drawn().empty());
    tab->allButton()->click();
    EXPECT_EQ(tab->shownText()->text(), QStringLiteral("32/32"));
    EXPECT_EQ(tab->allButton()->icon(), QxIcon::deselect);

    // Channel 5 off and on again moves to the end, so it is drawn last.
    tab->chip(5)->click();
    EXPECT_EQ(tab->shownText()->text(), QStringLiteral("31/32"));
    EXPECT_FALSE(tab->chip(5)->isChecked());
    // There is no rebuild() here, so the click itself has to bring the new selection to the
    // painter.
    EXPECT_EQ(drawn(), (std::vector<int> { 6 }));
    tab->chip(5)->click();
    std::vector<int> want;
    for (int c = 1; c <= 32; ++c)
        if (c != 5)
            want.push_back(c);
    want.push_back(5);
    EXPECT_EQ(tab->shownChannels(), want);
    EXPECT_EQ(tab->shownText()->text(), QStringLiteral("32/32"));
    // All 32 channels are selected, but only 5 and 6 have frames. They follow the selection order,
    // in which 5 is now last.
    EXPECT_EQ(drawn(), (std::vector<int> { 6, 5 }));
    // The tab's chips are fuller than the standard ones.
    EXPECT_EQ(tab->chip(5)->labelColor(), k.seriesColor(5));
    EXPECT_NEAR(tab->chip(5)->fillColor().alphaF(), 0.14, 0.01);
}

TEST_F(Tab, StyleSwitchAndRefreshIntervalReachTheChart)
{
    feed(1);
    // One click must reach four places: the controller's settings, the stored preference, the
    // capture callback, and the switch and painter on screen.
    tab->styleSwitch()->click();
    EXPECT_EQ(daq->settings().spectrumPlot, QStringLiteral("scope"));
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.spectrumPlot")), QStringLiteral("scope"));
    EXPECT_EQ(captured, 1);
    EXPECT_TRUE(tab->styleSwitch()->scope());
    EXPECT_TRUE(tab->chart()->painter().scope());
    tab->styleSwitch()->click();
    EXPECT_EQ(daq->settings().spectrumPlot, QStringLiteral("basic"));

    settings.setSpectrumRefreshMs(1200);
    // Compared with the store and with the plain number, so the test also fails if the store
    // changed 1200 to another value.
    EXPECT_EQ(tab->chart()->refreshMs(), settings.spectrumRefreshMs());
    EXPECT_EQ(tab->chart()->refreshMs(), 1200);
}
