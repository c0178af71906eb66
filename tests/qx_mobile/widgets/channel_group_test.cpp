#include "qx_mobile/widgets/channel_chip.h"
#include "qx_mobile/widgets/channel_group.h"

#include "qx_mobile/theme/qx_theme.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

using namespace qx;
using Column = GroupScroll::Column;

namespace {
constexpr qint64 kSec = 1000000;

GroupScroll wide(double content, double view)
{
    GroupScroll s;
    s.setViewWidth(view);
    s.noteWidth(1, content);
    return s;
}
} // namespace

TEST(FrictionFling, PositionVelocityAndRest)
{
    const FrictionFling f(100, 1000);
    EXPECT_DOUBLE_EQ(f.position(0), 100);
    EXPECT_NEAR(f.velocity(1), 135, 1e-9);
    EXPECT_NEAR(f.position(1), 100 + 1000 * (0.135 - 1) / std::log(0.135), 1e-9);
    // It travels about half its start speed in pixels.
    EXPECT_NEAR(f.finalPosition() - 100, 1000 / -std::log(0.135), 1e-9);
    EXPECT_NEAR(f.finalPosition() - 100, 0.5 * 1000, 1000 * 0.01);
    EXPECT_FALSE(f.done(1));
    EXPECT_TRUE(f.done(10));
}

TEST(GroupScroll, FlingEndPositionsWithAClock)
{
    const struct {
        double start, velocity; // pointer velocity: positive moves the sheet back towards 0
        double content, view;
        double end;
        qint64 stopsBy; // µs after release
    } rows[] = {
        // Runs out inside the content: ends where the friction model says.
        { 1000, -1000, 4000, 500, 1000 + 1000 / -std::log(0.135), 7 * kSec },
        // Hits the right end: stops there at once.
        { 3000, -2000, 4000, 500, 3500, kSec },
        // Hits the left end.
        { 100, 3000, 4000, 500, 0, kSec / 2 },
        // Everything fits: it never moves.
        { 0, -5000, 300, 500, 0, 16000 }, // stops on the first frame that moves
    };
    for (const auto& r : rows) {
        GroupScroll s = wide(r.content, r.view);
        s.setH(r.start);
        s.release(r.velocity, 10 * kSec);
        qint64 t = 10 * kSec;
        int frames = 0;
        while (s.tick(t) && frames < 10000) {
            t += 16000;
            ++frames;
        }
        EXPECT_NEAR(s.offset(), r.end, 0.5) << r.start << " " << r.velocity;
        EXPECT_LE(t - 10 * kSec, r.stopsBy) << r.start << " " << r.velocity;
        EXPECT_FALSE(s.flinging());
    }
}

TEST(GroupScroll, DragClampsAndStopsFling)
{
    GroupScroll s = wide(1000, 400);
    EXPECT_EQ(s.maxOffset(), 600);
    EXPECT_TRUE(s.dragBy(-250)); // pointer left: the sheet moves on
    EXPECT_EQ(s.offset(), 250);
    s.dragBy(-10000);
    EXPECT_EQ(s.offset(), 600); // past the right end
    EXPECT_FALSE(s.dragBy(-0.3));
    EXPECT_FALSE(s.setH(600.4)); // under half a pixel: no move
    s.release(-500, 0);
    EXPECT_TRUE(s.flinging());
    s.dragBy(5);
    EXPECT_FALSE(s.flinging());

    GroupScroll fits = wide(300, 400);
    EXPECT_FALSE(fits.dragBy(-100));
    EXPECT_FALSE(fits.wheel(200, 0));
    EXPECT_EQ(fits.offset(), 0);
}

TEST(GroupScroll, WidthsFollowTheRows)
{
    GroupScroll s;
    s.setViewWidth(400);
    s.noteWidth(1, 1000);
    s.noteWidth(2, 700);
    EXPECT_FALSE(s.noteWidth(2, 700.3));
    EXPECT_EQ(s.contentWidth(), 1000);
    s.setH(600);
    // The widest channel leaves: the next widest takes over and the offset is pulled back.
    const int kept[] = { 2 };
    s.keepChannels(kept);
    EXPECT_EQ(s.contentWidth(), 700);
    EXPECT_EQ(s.offset(), 300);
    s.keepChannels({});
    EXPECT_EQ(s.contentWidth(), 0);
    EXPECT_EQ(s.offset(), 0);
}

TEST(GroupScroll, VerticalCouplingAndWheel)
{
    GroupScroll s = wide(1000, 400);
    s.setExtent(300);
    s.scrollTo(Column::labels, 120);
    EXPECT_EQ(s.y(Column::rows), 120);
    s.scrollTo(Column::rows, 40);
    EXPECT_EQ(s.y(Column::labels), 40);
    s.scrollTo(Column::rows, 40.4); // below half a pixel: not copied
    EXPECT_EQ(s.y(Column::labels), 40);
    s.scrollTo(Column::rows, 999);
    EXPECT_EQ(s.y(Column::labels), 300);

    // Mostly sideways: the sheet moves, the columns stay.
    EXPECT_TRUE(s.wheel(80, 10));
    EXPECT_EQ(s.offset(), 80);
    EXPECT_EQ(s.y(Column::rows), 300);
    // Mostly vertical: both columns scroll.
    EXPECT_TRUE(s.wheel(10, -100));
    EXPECT_EQ(s.offset(), 80);
    EXPECT_EQ(s.y(Column::rows), 200);
    EXPECT_EQ(s.y(Column::labels), 200);
    s.setExtent(50); // fewer rows
    EXPECT_EQ(s.y(Column::rows), 50);
}

namespace {
struct Board : ::testing::Test {
    QWidget root;
    qint64 now = 100 * kSec;
    ChannelGroupBoard* board = nullptr;
    std::vector<int> picked;

    void SetUp() override
    {
        QxTheme::light().apply(&root);
        board = new ChannelGroupBoard([this] { return now; }, &root);
        board->setOnPick([this](int i) { picked.push_back(i); });
        board->setGeometry(0, 0, 300, 200);
        root.resize(300, 200);
        root.show();
    }

    static std::vector<ChannelGroupRow> rows(int channels, int cells, int firstIndex = 0)
    {
        std::vector<ChannelGroupRow> out;
        int index = firstIndex;
        for (int c = 1; c <= channels; ++c) {
            ChannelGroupRow r { c, {}, {} };
            for (int i = 0; i < cells; ++i)
                r.cells.push_back({ index++, QStringLiteral("1550123") });
            out.push_back(r);
        }
        return out;
    }
};
} // namespace

TEST_F(Board, RowHeightsAndChannelColours)
{
    EXPECT_EQ(ChannelGroupBoard::rowHeight(14), 28);
    EXPECT_EQ(ChannelGroupBoard::rowHeight(24), 34);
    EXPECT_EQ(ChannelGroupBoard::rowHeight(8), 28);
    const QxColors& k = QxColors::light();
    EXPECT_EQ(board->channelColor(0), k.textMuted);
    EXPECT_EQ(board->channelColor(-3), k.textMuted);
    EXPECT_EQ(board->channelColor(1), k.series[0]);
    EXPECT_EQ(board->channelColor(33), k.series[0]);
}

TEST_F(Board, TapPicksTheCellUnderThePointer)
{
    auto r = rows(2, 6, 12); // row 1 holds indices 12..17
    board->setRows(r, { 17 }, 14, QStringLiteral("basic"));
    const QRectF fifth = board->cellRect(0, 5);
    ASSERT_FALSE(fifth.isEmpty());
    // The sheet slid sideways: the tap still reaches the cell drawn under the pointer.
    const QPointF start(200, fifth.center().y());
    QTest::mousePress(board, Qt::LeftButton, {}, start.toPoint());
    QTest::mouseMove(board, (start + QPointF(-100, 0)).toPoint());
    QTest::mouseRelease(board, Qt::LeftButton, {}, (start + QPointF(-100, 0)).toPoint());
    const double offset = board->scroll().offset();
    EXPECT_GT(offset, 0);
    EXPECT_TRUE(picked.empty()); // a drag is not a tap
    const QRectF shifted = board->cellRect(1, 4);
    QTest::mouseClick(board, Qt::LeftButton, {}, shifted.center().toPoint());
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], 22);
    // A tap in the channel column picks nothing.
    QTest::mouseClick(board, Qt::LeftButton, {}, QPoint(10, int(shifted.center().y())));
    EXPECT_EQ(picked.size(), 1u);
}

TEST_F(Board, DragPastTheEndAndFlingWithTheClock)
{
    board->setRows(rows(1, 20), {}, 14, QStringLiteral("basic"));
    const double max = board->scroll().maxOffset();
    ASSERT_GT(max, 0);
    QTest::mousePress(board, Qt::LeftButton, {}, QPoint(290, 20));
    QTest::mouseMove(board, QPoint(280, 20));
    for (int x = 280; x > -3000; x -= 200)
        QTest::mouseMove(board, QPoint(x, 20));
    QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(-3000, 20));
    EXPECT_EQ(board->scroll().offset(), max);

    // Back to the start, then a quick throw to the right end: the fling stops at the edge.
    board->setRows(rows(1, 20, 1), {}, 14, QStringLiteral("basic"));
    QTest::mousePress(board, Qt::LeftButton, {}, QPoint(50, 20));
    for (int x = 60; x <= 2000; x += 200)
        QTest::mouseMove(board, QPoint(x, 20));
    QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(2000, 20));
    EXPECT_EQ(board->scroll().offset(), 0);
    QTest::mousePress(board, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseMove(board, QPoint(190, 20));
    now += 10000;
    QTest::mouseMove(board, QPoint(150, 20)); // 4000 px/s to the left
    QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_TRUE(board->flingRunning());
    for (int i = 0; i < 400 && board->flingRunning(); ++i) {
        now += 16000;
        board->advanceFling();
    }
    EXPECT_FALSE(board->flingRunning());
    EXPECT_EQ(board->scroll().offset(), max);
}

TEST_F(Board, WheelStaysInTheBoard)
{
    QScrollArea area;
    auto* inner = new QWidget;
    inner->setFixedSize(300, 2000);
    auto* b = new ChannelGroupBoard([this] { return now; }, inner);
    b->setGeometry(0, 0, 300, 150);
    area.setWidget(inner);
    area.resize(320, 300);
    area.show();
    b->setRows(rows(12, 20), {}, 14, QStringLiteral("basic"));
    auto wheel = [&](QPoint pixels) {
        QWheelEvent e(QPointF(100, 50), b->mapToGlobal(QPointF(100, 50)), pixels, pixels * 2, Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(b, &e);
    };
    wheel(QPoint(-60, 5)); // sideways
    EXPECT_EQ(b->scroll().offset(), 60);
    EXPECT_EQ(b->scroll().y(Column::rows), 0);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    wheel(QPoint(3, -40)); // mostly down
    EXPECT_EQ(b->scroll().offset(), 60);
    EXPECT_EQ(b->scroll().y(Column::rows), 40);
    EXPECT_EQ(b->scroll().y(Column::labels), 40);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

TEST(GroupMergeButton, IconAndTooltip)
{
    GroupMergeButton b;
    EXPECT_EQ(b.icon(), QxIcon::merge);
    EXPECT_EQ(b.toolTip(), QStringLiteral("按通道分组"));
    b.setGrouped(true);
    EXPECT_EQ(b.icon(), QxIcon::split);
    EXPECT_EQ(b.toolTip(), QStringLiteral("取消分组"));
}

TEST(ChannelChip, ColoursFollowSelection)
{
    QWidget root;
    QxTheme::dark().apply(&root);
    const QxColors& k = QxColors::darkPalette();
    std::vector<bool> asked;
    auto* chip = new ChannelChip(
        3, false, [&](bool on) { asked.push_back(on); }, &root);
    root.show();
    EXPECT_EQ(chip->labelColor(), k.textSecondary);
    EXPECT_EQ(chip->fillColor(), k.surfaceAlt);
    EXPECT_EQ(chip->sideColor(), k.border);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<bool> { true });
    EXPECT_FALSE(chip->isChecked()); // the host decides
    chip->setSelectedState(true);
    EXPECT_EQ(chip->labelColor(), k.series[2]);
    EXPECT_EQ(chip->sideColor(), k.series[2]);
    EXPECT_NEAR(chip->fillColor().alphaF(), 0.12, 0.01);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(asked, (std::vector<bool> { true, false }));
}
