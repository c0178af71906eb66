/*
 * Checks the parts that pages rest on: the stack that pushes and pops them, the guards that tell
 * late callbacks whether their widget is still shown, and the message bar. Closing a page takes it
 * off the stack at once but deletes it later, so a guard has to answer correctly both between
 * those two moments and after the deletion.
 */
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

TEST(PageStack, PushPopAndTheStillShownGuard)
{
    auto* home = new QWidget;
    PageStack stack(home);
    EXPECT_FALSE(stack.pop()); // the home stays
    EXPECT_EQ(PageStack::of(home), &stack);
    QWidget stray;
    EXPECT_EQ(PageStack::of(&stray), nullptr);

    auto* page = new QWidget;
    auto* inner = new QLabel(page);
    stack.push(page);
    EXPECT_EQ(stack.top(), page);
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(page->property("qxRole").toString(), QStringLiteral("page"));
    EXPECT_EQ(PageStack::of(inner), &stack);

    ShownGuard homeGuard(home), innerGuard(inner);
    int ran = 0;
    // The wrapper checks the guard at each call, so the same callback runs now and is dropped once
    // the page is closed.
    auto later = whileShown(inner, [&](int n) { ran += n; });
    later(1);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(homeGuard.stillShown()); // the page below a pushed page is still there

    QPointer<QWidget> gone = page;
    EXPECT_FALSE(stack.pop(home)); // only the top page can be closed
    EXPECT_TRUE(stack.pop(page));
    // Deletion is deferred, but the guard already says no.
    EXPECT_FALSE(gone.isNull());
    EXPECT_FALSE(innerGuard);
    // Dropped although the label still exists: running it would make the count 6.
    later(5);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));
    // The guard outlives its widget and must still answer after the deletion.
    EXPECT_FALSE(innerGuard);
    EXPECT_TRUE(homeGuard);
    EXPECT_EQ(stack.top(), home);
}

TEST(PageStack, EscapeClosesThePageOnTop)
{
    auto* home = new QWidget;
    PageStack stack(home);
    stack.resize(300, 200);
    stack.show();
    QApplication::setActiveWindow(&stack);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack)); // shortcuts only reach the active window
    auto* page = new QWidget;
    stack.push(page);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(stack.depth(), 1);
}

TEST(MessageBar, ShowsAtTheFootOfTheThemedRootAndReplaces)
{
    QWidget window;
    auto* root = new QWidget(&window);
    QxTheme::forStyle(QStringLiteral("industrial")).apply(root);
    // Two levels below the root, so the bar has to search upwards for the themed widget and not
    // just take the parent.
    auto* deep = new QWidget(new QWidget(root));
    window.resize(800, 600);
    root->resize(800, 600);
    window.show();

    EXPECT_EQ(MessageBar::of(deep), nullptr);
    MessageBar* bar = MessageBar::show(deep, QStringLiteral("已保存"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), root);
    EXPECT_TRUE(bar->isShowing());
    EXPECT_EQ(bar->text(), QStringLiteral("已保存"));
    EXPECT_EQ(bar->durationMs(), 4000);
    // QRect::bottom() is the last row inside, one less than top plus height: 600 - 16 - 1 = 583.
    EXPECT_EQ(bar->geometry().bottom(), root->height() - 16 - 1);
    // QRect::center() rounds down: a bar 200 wide in 800 spans 300 to 499, and its centre is 399,
    // which is 400 - 1.
    EXPECT_EQ(bar->geometry().center().x(), root->width() / 2 - 1 + (root->width() - bar->width()) % 2);

    // One bar per root: a second message replaces the first.
    EXPECT_EQ(MessageBar::show(root, QStringLiteral("打不开目录")), bar);
    EXPECT_EQ(bar->text(), QStringLiteral("打不开目录"));
    EXPECT_EQ(root->findChildren<MessageBar*>().size(), 1);

    // It follows the window's size.
    root->resize(500, 400);
    EXPECT_EQ(bar->geometry().bottom(), 400 - 16 - 1);
    // Leaves at least 16 pixels free on either side once the root has shrunk.
    EXPECT_LE(bar->width(), 500 - 32);

    bar->dismiss();
    EXPECT_FALSE(bar->isShowing());
    // A place outside any themed root uses its top-level widget.
    QWidget loose;
    auto* child = new QWidget(&loose);
    EXPECT_EQ(MessageBar::show(child, QStringLiteral("x"))->parentWidget(), &loose);
}
