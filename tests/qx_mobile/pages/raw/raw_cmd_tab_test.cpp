/*
 * Checks the command tab, the layout of its log lines and the source lock bar. Buttons and the
 * input line hand their text to the callback given to RawCmdTab, and the fixture collects it in
 * sent. The log is filled on another path, by the controller's command link. Both the log and the
 * bar follow the controller, and the tests spin the event loop before they read a change.
 */
#include "qx_mobile/pages/raw/raw_cmd_tab.h"
#include "qx_mobile/pages/raw/source_lock_bar.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "tests/support/spin.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

class CmdTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        tab = std::make_unique<RawCmdTab>(&daq, [this](const QString& c) { sent.append(c); });
        tab->resize(800, 600);
        tab->show();
    }
    RawDaqController daq;
    QStringList sent;
    // Declared last and so destroyed first, while daq and the list its callback writes to still
    // exist.
    std::unique_ptr<RawCmdTab> tab;
};

} // namespace

TEST_F(CmdTab, TargetLineWithoutSourceOrCommand)
{
    EXPECT_EQ(tab->targetText(), QStringLiteral("目标 未知:8193，从 未选"));
    EXPECT_FALSE(tab->emptyText()->isHidden());
    EXPECT_EQ(tab->emptyText()->text(), QStringLiteral("无返回文本"));
}

TEST_F(CmdTab, BuiltInButtonsSendTheirCommands)
{
    QStringList labels;
    // Each label ends with the command its button sends, so the two lists expected below have to
    // stay in step.
    for (QPushButton* b : tab->commandButtons()) {
        labels.append(b->text());
        b->click();
    }
    EXPECT_EQ(labels,
        (QStringList { QStringLiteral("切波长 *chw!;"), QStringLiteral("切光谱 *chs!;"), QStringLiteral("复位 *rst!;"),
            QStringLiteral("暂停 *pau!;"), QStringLiteral("网络 *net?;") }));
    EXPECT_EQ(sent,
        (QStringList { QStringLiteral("*chw!;"), QStringLiteral("*chs!;"), QStringLiteral("*rst!;"),
            QStringLiteral("*pau!;"), QStringLiteral("*net?;") }));
}

TEST_F(CmdTab, OwnCommandIsSentTrimmedAndBlanksSendNothing)
{
    tab->input()->setText(QStringLiteral("   "));
    tab->sendButton()->click();
    EXPECT_TRUE(sent.isEmpty());
    // Blank input is left standing; the line is emptied when something was sent.
    EXPECT_EQ(tab->input()->text(), QStringLiteral("   "));

    tab->input()->setText(QStringLiteral("  *net?; "));
    // The Return key must do the same as the send button.
    QTest::keyClick(tab->input(), Qt::Key_Return);
    EXPECT_EQ(sent, QStringList { QStringLiteral("*net?;") });
    EXPECT_TRUE(tab->input()->text().isEmpty());
}

TEST(CmdTabLines, LogLineLayout)
{
    // The note's time is in microseconds, hence the factor 1000. It is built from local time, so
    // the expected 09:05:07 holds in any time zone.
    const qint64 t = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7)).toMSecsSinceEpoch() * 1000;
    // The parts come as time, direction, address, text and error. An absent address or error
    // leaves out its space as well.
    const struct {
        CmdNote note;
        const char* want;
    } rows[] = {
        { { t, true, QStringLiteral("*chw!;"), std::nullopt, std::nullopt }, "09:05:07 发 *chw!;" },
        { { t, false, QStringLiteral("OK"), QStringLiteral("10.0.0.2"), std::nullopt }, "09:05:07 收 10.0.0.2 OK" },
        { { t, true, QStringLiteral("*rst!;"), QStringLiteral("10.0.0.2"), QStringLiteral("发送失败") },
            "09:05:07 发 10.0.0.2 *rst!; 发送失败" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(RawCmdTab::logLine(r.note), QString::fromUtf8(r.want));
}

TEST_F(CmdTab, LogFollowsTheControllerAndClearEmptiesIt)
{
    daq.commandLink().sendCommand(QStringLiteral("*chw!;")); // no data source: logged with its error
    daq.commandLink().sendCommand(QStringLiteral("*chs!;"));
    spin(40);
    QListView* log = tab->logView();
    ASSERT_FALSE(log->isHidden());
    ASSERT_EQ(log->model()->rowCount(), 2);
    // Row 1 is the second command: the log runs from oldest to newest.
    EXPECT_TRUE(log->model()->index(1, 0).data().toString().endsWith(QStringLiteral(" 发 *chs!; 无数据源")));
    EXPECT_TRUE(tab->emptyText()->isHidden());
    tab->clearButton()->click();
    spin(40);
    // Clearing empties the controller's own log, not just the view of it.
    EXPECT_TRUE(daq.commandLink().cmdLog().empty());
    EXPECT_EQ(log->model()->rowCount(), 0);
    EXPECT_FALSE(tab->emptyText()->isHidden());
}

TEST(SourceLockBarTest, TakesNoSpaceWithoutLockAndTapsRunTheStep)
{
    RawDaqController daq;
    int taps = 0;
    QWidget host;
    // The layout gives the bar to host, which is declared after daq and taps and therefore
    // destroyed before them.
    auto* bar = new SourceLockBar(&daq, [&] { ++taps; });
    (new QVBoxLayout(&host))->addWidget(bar);
    host.show();
    // A new controller is locked before any source is chosen, which is why the bar shows its
    // waiting text.
    ASSERT_TRUE(daq.sourceFilter().sourceLocked());
    EXPECT_EQ(bar->text(), QStringLiteral("等待数据源"));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->sizeHint().height(), 32);
    QTest::mouseClick(bar, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // Locked to an address never seen: silent.
    daq.sourceFilter().toggleSourceLock(QStringLiteral("10.0.0.7"));
    spin(40);
    EXPECT_EQ(bar->text(), QStringLiteral("10.0.0.7  无数据"));
    EXPECT_TRUE(bar->silent());
    // The same address again switches the lock off: no space taken.
    daq.sourceFilter().toggleSourceLock(QStringLiteral("10.0.0.7"));
    spin(40);
    EXPECT_TRUE(bar->isHidden());
}
