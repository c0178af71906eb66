/*
 * Checks how received raw datagrams become list entries, first through the free formatting
 * functions and then through a whole tab fed by a real controller. Datagrams go in with ingest,
 * the controller keeps the newest ones, and refreshNow makes the tab show them in reverse order.
 * Time comes from a variable that the tests move by hand, so a change reaches the expectations
 * only after an explicit refresh.
 */
#include "qx_mobile/pages/raw/raw_stream_tab.h"

#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <gtest/gtest.h>

using namespace qx;

namespace {
constexpr qint64 kSec = 1000000;
// 2023-11-14 22:13:20.250 UTC.
constexpr qint64 kAt = 1700000000LL * kSec + 250000;

QString clockOf(qint64 us)
{
    // The microseconds are first cut to whole milliseconds and then handed over as seconds with a
    // fraction, so kAt goes in as 1700000000.25.
    return formatters::formatDeviceTime(
        Json(double(us / 1000) / 1000.0), [] { return QDateTime::fromMSecsSinceEpoch(kAt / 1000); });
}
} // namespace

TEST(RawStream, EntryOfATextAndOfABinaryDatagram)
{
    const formatters::NowFn today = [] { return QDateTime::fromMSecsSinceEpoch(kAt / 1000); };
    // Braces around anything count as text; carriage returns go.
    const RawSnap text { kAt, QStringLiteral("192.168.1.20"), QByteArray("{\"a\":1,\r\n\"b\":2}") };
    // The size in the header counts the bytes as received, 15 with the carriage return, while the
    // body drops that byte and keeps the line feed.
    const auto t = raw_stream::entryView(text, today);
    EXPECT_TRUE(t.text);
    EXPECT_EQ(t.header, clockOf(kAt) + QStringLiteral("  192.168.1.20  15 B  文本"));
    EXPECT_EQ(t.body, QStringLiteral("{\"a\":1,\n\"b\":2}"));

    QByteArray bytes;
    // The bytes cycle through 80 to 8f, none of them ASCII, so the datagram can't pass as text.
    for (int i = 0; i < 100; ++i)
        bytes += char(0x80 + i % 16);
    const auto b = raw_stream::entryView({ kAt, QStringLiteral("10.0.0.7"), bytes }, today);
    EXPECT_FALSE(b.text);
    EXPECT_TRUE(b.header.endsWith(QStringLiteral("  10.0.0.7  100 B  十六进制"))) << qPrintable(b.header);
    EXPECT_TRUE(b.body.startsWith(QStringLiteral("80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 8e 8f 80")));
    EXPECT_TRUE(b.body.endsWith(QStringLiteral("8f \u2026 100 B")));
    // Only the first 48 of the 100 bytes are written out. They need 47 spaces between them, and
    // the tail with the ellipsis and the total adds 3 more. Since 48 is three full cycles of 16,
    // the last byte shown is 8f.
    EXPECT_EQ(b.body.count(QLatin1Char(' ')), 47 + 3);

    // The header is two steps smaller than the body font in the middle of the range, stays at 10
    // for a font of 11 and stops at 16 for a font of 20.
    const std::pair<int, int> sizes[] = { { 11, 10 }, { 12, 10 }, { 14, 12 }, { 18, 16 }, { 20, 16 } };
    for (const auto& [font, header] : sizes)
        EXPECT_EQ(raw_stream::headerSize(font), header) << font;
}

TEST(RawStream, TheTabListsTheKeptDatagramsNewestFirst)
{
    // Declared before everything else because the clock lambdas hold it by reference and may be
    // called as long as the controller and the tab live.
    qint64 now = kAt;
    QWidget root;
    QxTheme::light().apply(&root);
    RawDaqController::Options o;
    o.clock = [&] { return now; };
    RawDaqController daq(o);
    daq.sourceFilter().restoreSourceLock(QString(), false);
    daq.setActivePage(QStringLiteral("raw"));
    auto* tab = new RawStreamTab(
        &daq, {}, [&] { return now; }, &root);
    root.resize(700, 500);
    tab->resize(700, 500);
    root.show();
    EXPECT_EQ(tab->counter()->text(), QStringLiteral("累计 0 包"));
    EXPECT_EQ(tab->counter()->color(), QxColors::light().textMuted);
    auto* stack = tab->listSlot()->content()->findChild<QStackedLayout*>();
    ASSERT_NE(stack, nullptr);
    auto* empty = dynamic_cast<EmptyView*>(stack->currentWidget());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->label()->text(), RawStreamTab::kEmpty);
    EXPECT_TRUE(tab->shownEntries().empty());

    for (int i = 0; i < 3; ++i) {
        now += kSec;
        daq.ingest(QByteArray("hello ") + QByteArray::number(i), (127u << 24) | 2u, 5000);
    }
    tab->refreshNow();
    EXPECT_EQ(tab->counter()->text(), QStringLiteral("累计 3 包"));
    EXPECT_EQ(tab->counter()->color(), QxColors::light().ok);
    const auto shown = tab->shownEntries();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].body, QStringLiteral("hello 2"));
    EXPECT_EQ(shown[2].body, QStringLiteral("hello 0"));
    // Cleared displays give the empty form again.
    daq.clearDisplays();
    tab->refreshNow();
    EXPECT_TRUE(tab->shownEntries().empty());
    EXPECT_EQ(tab->counter()->text(), QStringLiteral("累计 0 包"));
}

TEST(RawStream, TheListFollowsTheKeptDatagramsAsTheyComeAndGo)
{
    qint64 now = kAt;
    QWidget root;
    QxTheme::light().apply(&root);
    RawDaqController::Options o;
    o.clock = [&] { return now; };
    RawDaqController daq(o);
    daq.sourceFilter().restoreSourceLock(QString(), false);
    daq.setActivePage(QStringLiteral("raw"));
    daq.setRawLimit(6);
    auto* tab = new RawStreamTab(
        &daq, {}, [&] { return now; }, &root);
    root.resize(500, 300); // a few entries in view, the rest below it
    tab->resize(500, 300);
    root.show();
    int sent = 0;
    const auto send = [&](int n) {
        for (int i = 0; i < n; ++i, ++sent) {
            now += 1000;
            // Every third datagram is short text, the others repeat one byte 60 times, which is
            // more than the 48 bytes a hex body shows. The running number is part of each, so
            // neighbouring entries differ and a shifted list is noticed.
            QByteArray d = sent % 3 == 0 ? QByteArray("reply ") + QByteArray::number(sent) : QByteArray(60, char(sent));
            daq.ingest(d, (127u << 24) | 2u, 5000);
        }
    };
    // Whatever happened before, the list is the kept datagrams newest first, as each is shown.
    const auto expectShown = [&](const char* step) {
        tab->refreshNow();
        const auto& snaps = daq.liveData().rawSnaps;
        const auto shown = tab->shownEntries();
        // Also guards the indexing below. A failure here leaves only the lambda, so the later
        // steps of the test still run.
        ASSERT_EQ(shown.size(), snaps.size()) << step;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // The controller keeps the oldest first, so with 6 kept, entry 0 is compared with
            // snaps[5] and entry 5 with snaps[0].
            const auto want = raw_stream::entryView(snaps[snaps.size() - 1 - i]);
            EXPECT_EQ(shown[i].header, want.header) << step << " " << i;
            EXPECT_EQ(shown[i].body, want.body) << step << " " << i;
            EXPECT_EQ(shown[i].text, want.text) << step << " " << i;
        }
    };
    send(3);
    expectShown("first three");
    send(2);
    expectShown("two more");
    // Nine have been sent by now against a limit of 6, so the first three fall out while three
    // shown entries stay and move down.
    send(4);
    expectShown("the oldest dropped");
    send(20);
    expectShown("all replaced");
    daq.setRawLimit(2);
    expectShown("fewer kept");
    // Entries scrolled into view after their datagrams went wait for the refresh that is due.
    daq.setRawLimit(6);
    send(6);
    tab->refreshNow();
    send(6);
    auto* list = tab->findChild<QAbstractScrollArea*>();
    ASSERT_NE(list, nullptr);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    // Grabbing paints at once, which makes the list draw the entries at its end although the six
    // datagrams it last showed have been replaced by the second six.
    list->grab();
    expectShown("scrolled before the refresh");
    daq.clearDisplays();
    send(1);
    expectShown("cleared, then one");
}
