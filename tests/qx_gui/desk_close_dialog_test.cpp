/*
 * Checks the question asked before the shell closes, first as a bare dialog and then behind the
 * tray channel. A MessengerLink joins both sides inside the test: its native end sends
 * closeRequested and records the methods that come back once the question is answered. Open
 * dialogs are looked up among the application's top-level widgets, so a dialog left visible by one
 * case would be counted by the next. Requests and clicks are followed by spin() so that queued
 * events run before the result is read.
 */
#include "qx_gui/desk_close_dialog.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/theme/qx_theme.h"

#include "tests/support/spin.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using qx::test::spin;

// A dialog is a window of its own even when it has a parent, so the scan covers top-level widgets
// and not the shell's children. Hidden ones are skipped, because a closed dialog may exist a
// little longer until it is deleted.
QList<qx::DeskCloseDialog*> openDialogs()
{
    QList<qx::DeskCloseDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<qx::DeskCloseDialog*>(w); d && d->isVisible())
            out << d;
    return out;
}

// Matches the label exactly and gives null when no button has it. Callers use the result without a
// check, so their texts must change together with the dialog's.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The application with its shell widget, and the program's side of the tray channel.
struct Fixture {
    // Members are destroyed in reverse order, so the link and the preferences, declared before the
    // shell, outlive the shell they are attached to.
    qx::MessengerLink link;
    qx::MemoryPrefStore prefs;
    QWidget shell;
    QStringList calls;
    Fixture()
    {
        // Plays the program: notes the method name and answers success at once, ignoring the
        // arguments.
        link.nativeEnd().setHandler("qx_gui/tray", [this](const QString& m, const QVariant&, qx::ReplyFn reply) {
            calls << m;
            reply(qx::MethodReply::success());
        });
        shell.show();
        qx::attachDeskTray(link.appEnd(), prefs, &shell);
    }
    void closeRequested()
    {
        link.nativeEnd().invoke("qx_gui/tray", "closeRequested");
        spin();
    }
};

TEST(DeskCloseDialog, ShowsTheQuestionWithItsButtonsInOrder)
{
    qx::MemoryPrefStore prefs;
    qx::DeskCloseDialog d(prefs);
    EXPECT_EQ(d.windowTitle(), "关闭 QX2");
    // The title stands in the dialog as well, over the question.
    const auto labels = d.findChildren<QLabel*>();
    // Guards the indexing below. findChildren() follows child order, so the title has to be
    // created before the question.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), "关闭 QX2");
    EXPECT_EQ(labels[1]->text(), "要退出程序，还是收到系统托盘？");
    const auto boxes = d.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "记住这个选择");
    EXPECT_FALSE(boxes[0]->isChecked());
    QStringList texts;
    for (auto* b : d.findChildren<QPushButton*>())
        texts << b->text();
    // This is the order in which the buttons are met as children; their place on the screen is not
    // measured.
    EXPECT_EQ(texts, (QStringList { "取消", "退出", "放到托盘" }));
    // The default button is the one Enter presses, so a hasty Enter hides the program instead of
    // ending it.
    EXPECT_TRUE(button(&d, "放到托盘")->isDefault());
}

// In a themed window "放到托盘" is the filled button and the other two are outlined.
TEST(DeskCloseDialog, TheTrayButtonIsTheFilledOne)
{
    qx::MemoryPrefStore prefs;
    QWidget root;
    qx::QxTheme::light().apply(&root);
    auto* d = new qx::DeskCloseDialog(prefs, &root);
    d->show();
    spin();
    const QImage shot = d->grab().toImage();
    const auto fill = [&](const QString& text) {
        QPushButton* b = button(d, text);
        // The sample point lies 6 pixels inside the left edge at half height, to hit the fill and
        // not the label. The grabbed image is in device pixels, hence the factor: with a ratio of
        // 2, a button 32 high at (100, 200) is sampled at (106, 216) in the dialog and (212, 432)
        // in the image.
        const QPoint at = b->mapTo(d, QPoint(6, b->height() / 2)) * shot.devicePixelRatio();
        return QColor(shot.pixel(at));
    };
    const QColor primary = qx::QxColors::light().primary;
    EXPECT_EQ(fill("放到托盘"), primary);
    EXPECT_NE(fill("退出"), primary);
    EXPECT_NE(fill("取消"), primary);
    auto* head = d->findChild<QLabel*>("dialogTitle");
    ASSERT_NE(head, nullptr);
    EXPECT_GT(head->font().pixelSize(), d->findChildren<QLabel*>()[1]->font().pixelSize());
    // Deleting the dialog takes it out of root's child list, so root does not delete it a second
    // time.
    delete d;
}

TEST(DeskCloseDialog, AnswersAndWhatIsRemembered)
{
    // One way to answer: the box, the button, the methods the program must receive and the stored
    // choice, where nullopt means that nothing was stored.
    struct Row {
        bool remember;
        QString press;
        QStringList calls;
        std::optional<QString> stored;
    };
    // Cancelling sends and stores nothing even with the box ticked. The other two buttons send
    // their method in any case but store only with the box ticked. The stored word for the tray is
    // "tray", while the method sent is "hide".
    const Row rows[] = {
        { true, "取消", {}, std::nullopt },
        { false, "取消", {}, std::nullopt },
        { true, "退出", { "quit" }, QString("quit") },
        { false, "放到托盘", { "hide" }, std::nullopt },
        { true, "放到托盘", { "hide" }, QString("tray") },
    };
    for (const Row& row : rows) {
        // Each row gets empty preferences; otherwise the quit remembered in the third row would
        // suppress the question in the fourth.
        Fixture f;
        f.closeRequested();
        f.closeRequested(); // a second quick request shows no second dialog
        auto dialogs = openDialogs();
        ASSERT_EQ(dialogs.size(), 1) << qPrintable(row.press);
        dialogs[0]->findChild<QCheckBox*>()->setChecked(row.remember);
        button(dialogs[0], row.press)->click();
        spin();
        EXPECT_TRUE(openDialogs().isEmpty());
        EXPECT_EQ(f.calls, row.calls) << qPrintable(row.press);
        EXPECT_EQ(f.prefs.getString("qx.gui.closeAction"), row.stored) << qPrintable(row.press);
    }
}

TEST(DeskCloseDialog, ARememberedQuitSkipsTheQuestionNextTime)
{
    Fixture f;
    f.closeRequested();
    auto dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1);
    dialogs[0]->findChild<QCheckBox*>()->setChecked(true);
    button(dialogs[0], "退出")->click();
    spin();
    // With "quit" stored, this request is answered without a dialog, which accounts for the second
    // "quit" in the list.
    f.closeRequested();
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_EQ(f.calls, (QStringList { "quit", "quit" }));
    // The choice is also published through a static listenable, which must follow what the dialog
    // stored.
    EXPECT_EQ(qx::DeskCloseChoice::listenable().value(), "quit");
}

TEST(DeskCloseDialog, AnOpenQuestionEndsWithItsShellAndSendsNothing)
{
    qx::MessengerLink link;
    qx::MemoryPrefStore prefs;
    QStringList calls;
    link.nativeEnd().setHandler("qx_gui/tray", [&](const QString& m, const QVariant&, qx::ReplyFn reply) {
        calls << m;
        reply(qx::MethodReply::success());
    });
    // On the heap, so that it can be deleted in mid-test while the link and the preferences live
    // on.
    auto* shell = new QWidget;
    shell->show();
    qx::attachDeskTray(link.appEnd(), prefs, shell);
    link.nativeEnd().invoke("qx_gui/tray", "closeRequested");
    spin();
    ASSERT_EQ(openDialogs().size(), 1);
    delete shell;
    spin();
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_TRUE(calls.isEmpty());
    // The handler went with the shell.
    std::optional<qx::MethodReply> reply;
    // An empty call list alone would not show that the handler is gone, so the request is repeated
    // with a reply callback: a channel without a handler answers notImplemented.
    link.nativeEnd().invoke("qx_gui/tray", "closeRequested", {}, [&](const qx::MethodReply& r) { reply = r; });
    spin();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, qx::MethodReply::Kind::notImplemented);
}

} // namespace
