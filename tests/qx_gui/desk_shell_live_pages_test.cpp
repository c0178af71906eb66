// The spectrum, raw-stream and statistics entries of the shell fed over loopback.
#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/raw/raw_spectrum_tab.h"
#include "qx_mobile/pages/raw/raw_stats_tab.h"
#include "qx_mobile/pages/raw/raw_stream_tab.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_packets.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/spectrum_chart.h"
#include "tests/support/desk_fakes.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"
#include "tests/support/ui/test_shell.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// Runs the shell on real datagrams over loopback. Arrival is asynchronous, so the tests wait up to
// 3 seconds on counters and page contents instead of checking right after a send.
class LivePages : public ::testing::Test, protected TestShell {
protected:
    void SetUp() override
    {
        // Written before the shared objects and the shell exist, so that whatever reads the
        // preferences while they are built finds this value.
        prefs.setString(QStringLiteral("qx.spectrumRefreshMs"), QStringLiteral("100"));
        makeShared();
        auto* library = new FakeLibrary;
        // The shared objects own the library from here on, so the fixture has nothing to delete.
        library->setParent(shared);
        shared->configs = library;
        DeskShell::Options o = loopbackShellOptions();
        o.daq.commandPort = freeUdpPort();
        show(std::move(o));
    }
    void TearDown() override
    {
        // The sender stops before the listener it feeds, and both stop before the widget tree is
        // destroyed.
        shell->replay()->stop();
        shell->daq()->stop();
        root.reset();
    }
    // Presses the entry of the given route and returns the page now shown, or null when it is of
    // another type. The press itself changes the shell, so a call can also serve just to switch
    // pages.
    template <class T> T* page(const char* route)
    {
        shell->press(DeskShell::entryOf(QString::fromLatin1(route)));
        return qobject_cast<T*>(shell->body());
    }

    UdpInstrument instrument;
};

} // namespace

TEST_F(LivePages, SpectrumFramesOverLoopbackFillTheSpectrumEntryLive)
{
    RawDaqController* d = shell->daq();
    // The source lock is on in a fresh shell; it is lifted here with no address set, so the
    // instrument's packets are not refused for their sender.
    d->sourceFilter().restoreSourceLock(QString(), false);
    ASSERT_TRUE(d->start(int(freeUdpPort())));
    auto* tab = page<RawSpectrumTab>("os");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->chart(), nullptr) << "the empty text first";
    std::vector<qint64> samples;
    // A bell curve on a base of 2000: sample 200 is the peak at 3500, sample 220 is 2395, and the
    // ends fall back to 2000.
    for (int i = 0; i < 400; ++i)
        samples.push_back(2000 + qint64(1500 * std::exp(-((i - 200) * (i - 200)) / 300.0)));
    // Two channels, each frame closed by the next marker.
    for (int round = 0; round < 3; ++round)
        for (int ch : { 1, 4 })
            instrument.sendTo(quint16(d->settings().listenPort), osPacket(ch, samples) + QByteArray("\xFF\xFF", 2));
    // Three rounds of two channels give six spectra. The marker appended to each packet lets the
    // last one be counted without another packet behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->counters().osCount >= 6; }, 3000)) << d->counters().osCount;
    // The chart does not exist before the first spectrum, so it is tested before use. It holds the
    // newest spectrum per channel, hence two frames after six arrivals.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tab->chart() && tab->chart()->painter().input().frames->size() == 2; }, 3000));
    EXPECT_EQ(tab->counter()->text(), QString::number(d->counters().osCount));
    const auto& frames = *tab->chart()->painter().input().frames;
    EXPECT_EQ(frames[0]->channel, 1);
    EXPECT_EQ(frames[1]->channel, 4);
    EXPECT_EQ(frames[0]->intensities.size(), samples.size());
    // Another entry stops the spectrum count; coming back shows the kept spectra at once.
    const qint64 shown = d->counters().osCount;
    page<RawStreamTab>("raw");
    instrument.sendTo(quint16(d->settings().listenPort), osPacket(1, samples) + QByteArray("\xFF\xFF", 2));
    // Waits until the seventh packet has verifiably arrived. Without this, the next check could
    // pass just because the packet was still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->counters().rawCount > 0 || d->counters().linkPackets > 6; }, 3000));
    EXPECT_EQ(d->counters().osCount, shown);
}

TEST_F(LivePages, RawStreamAndStatisticsFollowAWavelengthDemonstration)
{
    RawDaqController* d = shell->daq();
    d->setListenPort(int(freeUdpPort()));
    ReplaySources sources;
    sources.push_back(std::make_unique<DemoSource>(ReplayDemo::fbgMid));
    ReplayPlayer* player = shell->replay();
    // The player is driven directly here and not through the replay page, so the test has to start
    // the listener itself.
    ASSERT_TRUE(d->start(d->settings().listenPort));
    // The target is the shell's own listening port, so the replay takes the same road as data from
    // an instrument.
    player->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.1"), d->settings().listenPort));
    ASSERT_TRUE(player->playing()) << qPrintable(player->error());

    auto* stream = page<RawStreamTab>("raw");
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->shownEntries().size() >= 5; }, 3000));
    const auto entries = stream->shownEntries();
    EXPECT_TRUE(entries.front().header.endsWith(QStringLiteral("十六进制")));
    EXPECT_TRUE(entries.front().header.contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(stream->counter()->text().startsWith(QStringLiteral("累计 ")));

    auto* stats = page<RawStatsTab>("stats");
    ASSERT_NE(stats, nullptr);
    // Finds a card by its label. A missing card gives an empty string, which toLongLong() turns
    // into 0, so the waits below go on instead of failing at once.
    const auto value = [&](const QString& label) {
        for (auto* card : stats->statsSlot()->content()->findChildren<KpiCard*>())
            if (card->spec().label == label)
                return card->spec().value;
        return QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return value(QStringLiteral("波长帧")).toLongLong() > 20; }, 3000));
    const qint64 packets = value(QStringLiteral("包")).toLongLong();
    // The count must rise above a value read earlier, which shows that the cards are refreshed and
    // not filled once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return value(QStringLiteral("包")).toLongLong() > packets; }, 3000));
    // The unit depends on how much has arrived by now, so both are accepted.
    EXPECT_TRUE(value(QStringLiteral("累计")).endsWith(QStringLiteral(" KB"))
        || value(QStringLiteral("累计")).endsWith(QStringLiteral(" MB")));
    // All replayed packets come from one sender and must not be listed as several sources.
    EXPECT_EQ(d->sourceFilter().sources().size(), 1u);
}
