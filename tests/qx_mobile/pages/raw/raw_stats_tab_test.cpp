/*
 * Checks the statistics tab: how amounts and rates are written, what the cards show with no
 * traffic, and how a click on a sender's line locks and unlocks that source. Packets are ingested
 * directly into the controller with a chosen sender address, and refreshNow() brings the tab up to
 * date. A clock moved by the test serves both controller and tab, so a sender can grow old without
 * waiting.
 */
#include "qx_mobile/pages/raw/raw_stats_tab.h"

#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/section_card.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {
constexpr qint64 kSec = 1000000;
constexpr quint32 kA = (127u << 24) | 2u;
constexpr quint32 kB = (127u << 24) | 3u;

struct Tab : ::testing::Test {
    qint64 now = 1700000000LL * kSec;
    QWidget root;
    std::unique_ptr<RawDaqController> daq;
    RawStatsTab* tab = nullptr;
    int lockChanges = 0;

    void SetUp() override
    {
        RawDaqController::Options o;
        o.clock = [this] { return now; };
        daq = std::make_unique<RawDaqController>(o);
        daq->sourceFilter().restoreSourceLock(QString(), false);
        daq->setActivePage(QStringLiteral("stats"));
        QxTheme::light().apply(&root);
        tab = new RawStatsTab(
            daq.get(), {}, [this] { ++lockChanges; }, [this] { return now; }, &root);
        tab->resize(800, 900);
        root.resize(800, 900);
        root.show();
    }
    void TearDown() override
    {
        // Deleted before the controller it points to. Left to root, it would outlive daq, because
        // root is declared earlier and so destroyed later.
        delete tab;
        daq.reset();
    }
    // Each card as label=value, in the order findChildren() returns them, so one list comparison
    // covers texts and order.
    QStringList cardValues() const
    {
        QStringList out;
        for (auto* card : tab->statsSlot()->content()->findChildren<KpiCard*>())
            out.append(card->spec().label + QLatin1Char('=') + card->spec().value);
        return out;
    }
    QStringList titles() const
    {
        QStringList out;
        // Hidden cards are skipped. isVisibleTo(tab) asks whether a card would show if the tab
        // did, so the result does not depend on the window.
        for (auto* card : tab->statsSlot()->content()->findChildren<SectionCard*>())
            if (card->isVisibleTo(tab))
                out.append(card->titleLabel()->text());
        return out;
    }
    QWidget* sourceList() const
    {
        return tab->statsSlot()->content()->findChild<QWidget*>(QStringLiteral("sourceList"));
    }
};
} // namespace

TEST(RawStats, ByteAndRateTexts)
{
    // The unit is chosen before rounding: 1048575 is one byte short of 1 MB, so it stays in KB and
    // reads 1024.0 KB. From 1073741824 on, the unit is GB with two decimals instead of one.
    const std::pair<double, const char*> bytes[]
        = { { 0, "0.0 KB" }, { 1536, "1.5 KB" }, { 1023, "1.0 KB" }, { 1048575, "1024.0 KB" }, { 1048576, "1.0 MB" },
              { 1073741823, "1024.0 MB" }, { 1073741824, "1.00 GB" }, { 5.5 * 1073741824, "5.50 GB" } };
    for (const auto& [x, text] : bytes)
        EXPECT_EQ(raw_stats::fmtBytes(x), QString::fromLatin1(text)) << x;
    // Rates stop at MB/s, so 2 * 1073741824 reads 2048.0 MB/s. The value 3.25 is exact in binary
    // and lies halfway between two results; 3.3 is expected, so a formatter that rounds halves to
    // even would fail with 3.2.
    const std::pair<double, const char*> rates[] = { { 0, "0.0 KB/s" }, { 1023, "1.0 KB/s" }, { 51.2, "0.1 KB/s" },
        { 1048576, "1.0 MB/s" }, { 3.25 * 1048576, "3.3 MB/s" }, { 2.0 * 1073741824, "2048.0 MB/s" } };
    for (const auto& [x, text] : rates)
        EXPECT_EQ(raw_stats::fmtBps(x), QString::fromLatin1(text)) << x;
}

TEST_F(Tab, WithNothingReceived)
{
    EXPECT_EQ(cardValues(),
        (QStringList { "速率=0.0 KB/s", "累计=0.0 KB", "包=0", "解析失败=0", "波长帧=0", "光谱帧=0", "文本=0",
            "分片完成=0", "分片丢弃/超时=0/0" }));
    EXPECT_TRUE(titles().contains(QStringLiteral("链路（UDP :8190）")));
    EXPECT_TRUE(titles().contains(QStringLiteral("数据源 · 未锁定")));
    // The tab may hold several empty views, so the search is for a visible one with the right
    // text.
    bool emptyShown = false;
    for (auto* e : tab->statsSlot()->content()->findChildren<EmptyView*>())
        emptyShown = emptyShown || (e->isVisibleTo(tab) && e->label()->text() == RawStatsTab::kNoSources);
    EXPECT_TRUE(emptyShown);
}

TEST_F(Tab, ATapOnASenderLineLocksAndUnlocksIt)
{
    // Nothing of the packets' content matters here, only sizes and senders. The second sender has
    // 20 + 28 = 48 bytes in 2 packets, and 48 / 1024 is about 0.047, which is why its line reads
    // 0.0 KB.
    daq->ingest(QByteArray(100, 'x'), kA, 5000);
    daq->ingest(QByteArray(20, 'y'), kB, 5000);
    daq->ingest(QByteArray(28, 'y'), kB, 5000);
    tab->refreshNow();
    EXPECT_TRUE(cardValues().contains(QStringLiteral("包=3")));
    // Sources are listed in the order they were first heard, so index 1 is the second sender.
    const auto rowB = raw_stats::sourceRowView(*daq, daq->sourceFilter().sources()[1], now);
    EXPECT_EQ(rowB.address, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(rowB.detail, QStringLiteral("2 包 · 0.0 KB · 活跃 · 点此锁定"));
    EXPECT_TRUE(rowB.active);

    QWidget* list = sourceList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisibleTo(tab));
    // Two senders make two lines of equal height, so one and a half line heights down is the
    // middle of the second line.
    const int rowH = list->height() / 2;
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(40, rowH + rowH / 2)); // the second line
    EXPECT_TRUE(daq->sourceFilter().sourceLocked());
    EXPECT_EQ(daq->sourceFilter().lockedIp(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(lockChanges, 1);
    // The card title changes on a refresh, while sourceRowView() reads the controller directly and
    // needs none.
    tab->refreshNow();
    EXPECT_TRUE(titles().contains(QStringLiteral("数据源 · 已锁定")));
    EXPECT_TRUE(raw_stats::sourceRowView(*daq, daq->sourceFilter().sources()[1], now)
                    .detail.endsWith(QStringLiteral(" · 点此解锁")));
    EXPECT_FALSE(raw_stats::sourceRowView(*daq, daq->sourceFilter().sources()[0], now).locked);

    // Tapping the locked sender again unlocks it.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(40, rowH + rowH / 2));
    EXPECT_FALSE(daq->sourceFilter().sourceLocked());
    tab->refreshNow();
    EXPECT_TRUE(titles().contains(QStringLiteral("数据源 · 未锁定")));
    const auto after = raw_stats::sourceRowView(*daq, daq->sourceFilter().sources()[1], now);
    EXPECT_FALSE(after.locked);
    EXPECT_TRUE(after.detail.endsWith(QStringLiteral(" · 点此锁定")));

    // Six seconds on, the count loses its colour and the sender its activity.
    now += 6 * kSec;
    tab->refreshNow();
    for (auto* card : tab->statsSlot()->content()->findChildren<KpiCard*>()) {
        if (card->spec().label == QStringLiteral("包")) {
            EXPECT_EQ(card->valueColor(), QxColors::light().text);
        }
    }
    EXPECT_FALSE(raw_stats::sourceRowView(*daq, daq->sourceFilter().sources()[1], now).active);
    // The clock stood still while the packets came in, so their age is exactly the six seconds
    // added above. The packet count and size stay; only the activity part of the line changes.
    EXPECT_EQ(raw_stats::sourceRowView(*daq, daq->sourceFilter().sources()[1], now).detail,
        QStringLiteral("2 包 · 0.0 KB · 6s 前 · 点此锁定"));
}
