/*
 * Drives an engine window over the two ends of a messenger link, with the test playing the
 * application and a fake in place of the tray icon. Calls such as hide and quit go from the
 * application end to the window, and a close by the user comes back as closeRequested. Replies and
 * the first frame arrive through the event loop, so the tests run spin() before they check them.
 */
#include "qx_mobile/platform/messenger_link.h"
#include "runner/engine_window.h"

#include "tests/support/spin.h"
#include "tests/support/ui/fake_tray_icon.h"

#include <QApplication>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using qx::test::spin;

using FakeTray = qx::test::FakeTrayIcon;

// A root widget that notes whether its window was visible when it first painted.
class Root final : public QWidget {
public:
    int paints = 0;
    // Starts as true, so a root that never paints fails the check instead of passing it.
    bool windowVisibleAtFirstPaint = true;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (paints++ == 0)
            windowVisibleAtFirstPaint = window()->isVisible();
    }
};

// The application's side of the link: records the calls it receives.
struct Fixture {
    qx::MessengerLink link;
    FakeTray* tray = new FakeTray;
    // Takes ownership of tray and uses link, so it is declared after both; the raw tray pointer is
    // valid only while the window lives.
    qx::EngineWindow window { link.nativeEnd(), std::unique_ptr<qx::TrayIcon>(tray) };
    Root* root = new Root;
    QStringList appReceived;
    Fixture()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        // Set before the window opens, so that no call from it is missed.
        link.appEnd().setHandler("qx_gui/tray", [this](const QString& m, const QVariant&, qx::ReplyFn reply) {
            appReceived << m;
            reply(qx::MethodReply::success());
        });
        window.setContent(root);
        window.open();
        spin();
    }
    // Sends one call from the application end and runs the event loop; an empty result means that
    // no reply came in that time.
    std::optional<qx::MethodReply> call(const QString& method)
    {
        std::optional<qx::MethodReply> got;
        link.appEnd().invoke("qx_gui/tray", method, {}, [&](const qx::MethodReply& r) { got = r; });
        spin();
        return got;
    }
};

TEST(EngineWindow, OpensHiddenAndShowsAfterTheRootPaintedItsFirstFrame)
{
    qx::MessengerLink link;
    qx::EngineWindow window(link.nativeEnd(), std::make_unique<FakeTray>());
    auto* root = new Root;
    window.setContent(root);
    int shownSignals = 0;
    QObject::connect(&window, &qx::EngineWindow::firstFrameShown, [&] { ++shownSignals; });
    window.open();
    // open() alone shows nothing: the window appears once the event loop has let the root paint.
    EXPECT_FALSE(window.isVisible());
    spin();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shownSignals, 1);
    EXPECT_GE(root->paints, 1);
    EXPECT_FALSE(root->windowVisibleAtFirstPaint);
    EXPECT_EQ(window.windowTitle(), "QX2");
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_EQ(root->size(), window.size());
}

TEST(EngineWindow, EachCloseAsksTheApplicationOnceAndTheWindowStays)
{
    Fixture f;
    f.window.close();
    spin();
    EXPECT_EQ(f.appReceived, QStringList { "closeRequested" });
    // The fixture's handler just acknowledges the question. As it sends neither hide nor quit, the
    // window stays, and the next close has to ask again.
    EXPECT_TRUE(f.window.isVisible());
    f.window.close();
    spin();
    EXPECT_EQ(f.appReceived, (QStringList { "closeRequested", "closeRequested" }));
}

TEST(EngineWindow, HideAddsOneIconAndRestoreRemovesIt)
{
    Fixture f;
    auto r = f.call("hide");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok());
    EXPECT_FALSE(r->value.isValid());
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_TRUE(f.window.trayIconShown());
    // A second hide while the icon is shown adds nothing, so the count stays at 1; after a restore
    // the next hide adds an icon again and makes it 2.
    f.call("hide");
    EXPECT_EQ(f.tray->adds, 1);

    f.tray->onRestore(); // a click on the icon
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_FALSE(f.tray->shown);
    EXPECT_FALSE(f.window.trayIconShown());

    f.call("hide");
    EXPECT_EQ(f.tray->adds, 2);
    EXPECT_TRUE(f.tray->shown);
}

TEST(EngineWindow, WithoutAnIconHideMinimisesSoTheWindowStaysReachable)
{
    // Without a tray no icon is tried (0 adds); with a tray whose add fails, one is tried (1 add).
    // Both end minimised, and Qt still counts a minimised window as visible.
    for (bool trayAvailable : { false, true }) {
        Fixture f;
        f.tray->available_ = trayAvailable;
        f.tray->addWorks = false;
        auto r = f.call("hide");
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->ok());
        EXPECT_TRUE(f.window.isVisible()) << trayAvailable;
        EXPECT_TRUE(f.window.isMinimized()) << trayAvailable;
        EXPECT_FALSE(f.window.trayIconShown());
        EXPECT_EQ(f.tray->adds, trayAvailable ? 1 : 0);
    }
}

TEST(EngineWindow, QuitIsAnsweredBeforeTheWindowCloses)
{
    Fixture f;
    // Quitting starts from the tray, so it must also remove the icon and close a window that is
    // not on screen.
    f.call("hide");
    bool answered = false;
    bool answeredBeforeClose = false;
    int closed = 0;
    QObject::connect(&f.window, &qx::EngineWindow::closed, [&] {
        ++closed;
        // Copies the flag at the moment of closing; reading it after spin() could not tell which
        // came first.
        answeredBeforeClose = answered;
    });
    f.link.appEnd().invoke("qx_gui/tray", "quit", {}, [&](const qx::MethodReply& r) { answered = r.ok(); });
    spin();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(answeredBeforeClose);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(f.window.quitting());
    EXPECT_FALSE(f.tray->shown);
    EXPECT_TRUE(f.appReceived.isEmpty()); // no question while quitting

    // "hide" while quitting does nothing but answer.
    auto r = f.call("hide");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok());
    EXPECT_EQ(f.tray->adds, 1);
}

TEST(EngineWindow, TrayQuitClosesWithoutAskingTheApplication)
{
    Fixture f;
    f.call("hide");
    int closed = 0;
    QObject::connect(&f.window, &qx::EngineWindow::closed, [&] { ++closed; });
    f.tray->onQuit(); // "退出" in the icon's menu
    spin();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(f.appReceived.isEmpty());
    EXPECT_FALSE(f.tray->shown);
    EXPECT_FALSE(f.window.isVisible());
}

TEST(EngineWindow, OtherMethodsAreNotImplementedAndChangeNothing)
{
    Fixture f;
    // Method names match exactly, so a capital letter or a trailing space is enough to be refused.
    // "restore" is refused too: in these tests it comes from the icon, not over the channel.
    for (const char* m : { "restore", "Hide", "", "quit " }) {
        auto r = f.call(m);
        ASSERT_TRUE(r) << m;
        EXPECT_EQ(r->kind, qx::MethodReply::Kind::notImplemented) << m;
    }
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_FALSE(f.window.quitting());
    EXPECT_EQ(f.tray->adds, 0);
}

TEST(EngineWindow, TheChannelGoesWithTheWindow)
{
    qx::MessengerLink link;
    {
        qx::EngineWindow window(link.nativeEnd(), std::make_unique<FakeTray>());
        window.open();
    }
    // The link outlives the window, whose handler must be gone by now: the call gets
    // notImplemented and does not reach a destroyed object or stay unanswered.
    std::optional<qx::MethodReply> got;
    link.appEnd().invoke("qx_gui/tray", "hide", {}, [&](const qx::MethodReply& r) { got = r; });
    spin();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, qx::MethodReply::Kind::notImplemented);
}

TEST(EngineWindow, AfterTheSessionEndsACloseClosesWithoutAsking)
{
    Fixture f;
    int closed = 0;
    QObject::connect(&f.window, &qx::EngineWindow::closed, [&] { ++closed; });
    // Sets the quitting state without closing; the close() that follows then goes through with no
    // closeRequested.
    f.window.markQuitting();
    f.window.close();
    spin();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(f.appReceived.isEmpty());
}

TEST(EngineWindow, AWindowSentToTheTrayBeforeItsFirstFrameStaysThere)
{
    qx::MessengerLink link;
    auto* tray = new FakeTray;
    qx::EngineWindow window(link.nativeEnd(), std::unique_ptr<qx::TrayIcon>(tray));
    int shown = 0;
    QObject::connect(&window, &qx::EngineWindow::firstFrameShown, [&] { ++shown; });
    // Queued ahead of the first frame, served once the window has opened its channel.
    link.appEnd().invoke("qx_gui/tray", "hide");
    window.open();
    spin();
    // The signal still comes once, but the first frame must not bring a window back that hide has
    // already sent to the tray.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.trayIconShown());
}

} // namespace
