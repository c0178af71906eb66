/*
 * Drives the tray's answer to a close request from both ends of a message link. The tests send
 * closeRequested from the native end, where a fake host records the hide or quit that comes back.
 * In between, the tray follows the stored choice or, where that settles nothing, puts the question
 * to a fake asker that the test answers later. The event loop has to run between a call and the
 * check of its result, hence the spin after each step. The normalizing, saving and loading of the
 * choice are tested on their own first.
 */
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/services/platform/desk_close.h"

#include "tests/support/spin.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the question when told to, as the user would.
class FakeAsker final : public qx::CloseAsker {
public:
    bool canAsk() const override { return canAsk_; }
    void ask(std::function<void(std::optional<QString>)> done) override
    {
        ++asked;
        // Only stored, so the question stays open until answer() is called and a test can act in
        // the meantime.
        pending = std::move(done);
    }
    void answer(std::optional<QString> choice)
    {
        // Taken out and cleared before the call, so that a new question asked from inside the
        // callback is not wiped afterwards. With no question open, nothing happens.
        auto d = std::move(pending);
        pending = {};
        if (d)
            d(std::move(choice));
    }
    bool canAsk_ = true;
    int asked = 0;
    std::function<void(std::optional<QString>)> pending;
};

// The program's side of the tray channel, recording what the application asked for.
struct FakeTrayHost {
    explicit FakeTrayHost(qx::Messenger& native)
    {
        // The handler holds a pointer to this object, so a copied or moved host would go on
        // recording into the old one.
        native.setHandler("qx_gui/tray", [this](const QString& method, const QVariant&, qx::ReplyFn reply) {
            calls << method;
            reply(qx::MethodReply::success());
        });
    }
    QStringList calls;
};

using qx::test::spin;

// Member order matters: the host and the tray need the link, and the tray also takes the
// preferences and the asker. Destruction runs in reverse, so the tray goes while the link still
// exists.
struct Fixture {
    qx::MessengerLink link;
    qx::MemoryPrefStore prefs;
    FakeTrayHost host { link.nativeEnd() };
    // The tray owns the asker; this plain pointer only lets the tests reach it and must not be
    // deleted.
    FakeAsker* asker = new FakeAsker;
    qx::DeskTray tray { link.appEnd(), prefs, std::unique_ptr<qx::CloseAsker>(asker) };
    Fixture() { tray.bind(); }
    void closeRequested()
    {
        link.nativeEnd().invoke("qx_gui/tray", "closeRequested");
        spin();
    }
};

TEST(DeskCloseChoice, NormalizeKeepsQuitAndTrayOnly)
{
    // The match is exact, including case: Quit becomes ask just as an unknown word or a missing
    // value does.
    const std::pair<std::optional<QString>, QString> rows[] = {
        { QString("quit"), "quit" },
        { QString("tray"), "tray" },
        { QString("ask"), "ask" },
        { QString("minimize"), "ask" },
        { QString("Quit"), "ask" },
        { QString(""), "ask" },
        { std::nullopt, "ask" },
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(qx::DeskCloseChoice::normalize(in), out) << qPrintable(in.value_or("<none>"));
}

TEST(DeskCloseChoice, LoadAndSaveKeepTheListenableEqualToTheStoredChoice)
{
    qx::MemoryPrefStore prefs;
    // The value is shared by the whole process and not tied to this store, so it may already hold
    // something from an earlier test.
    auto& value = qx::DeskCloseChoice::listenable();
    QSignalSpy changed(&value, &qx::CloseChoiceValue::changed);
    EXPECT_TRUE(qx::DeskCloseChoice::save(prefs, "tray"));
    EXPECT_EQ(prefs.getString("qx.gui.closeAction"), QString("tray"));
    EXPECT_EQ(value.value(), "tray");
    // An unknown choice is not a failure: it is saved as ask and the result is still true.
    EXPECT_TRUE(qx::DeskCloseChoice::save(prefs, "bogus"));
    EXPECT_EQ(prefs.getString("qx.gui.closeAction"), QString("ask"));
    prefs.setInt("qx.gui.closeAction", 1); // another type reads as absent
    EXPECT_EQ(qx::DeskCloseChoice::load(prefs), "ask");
    prefs.setString("qx.gui.closeAction", "quit");
    EXPECT_EQ(qx::DeskCloseChoice::load(prefs), "quit");
    EXPECT_EQ(value.value(), "quit");
    // The three changes are tray, ask and quit. Loading over the integer gave ask again, which is
    // no change and sends no signal.
    EXPECT_EQ(changed.count(), 3);
}

TEST(DeskTray, CloseRequestFollowsTheStoredChoiceOrTheAnswer)
{
    struct Row {
        std::optional<QString> stored;
        bool canAsk;
        std::optional<QString> answer; // used when asked
        int asked;
        QStringList calls;
    };
    // The stored or answered tray reaches the host as hide. In the fifth row minimize counts as
    // ask and the question is dismissed, so nothing is called; in the last one nobody can be asked
    // and the request has no effect.
    const Row rows[] = {
        { QString("tray"), true, std::nullopt, 0, { "hide" } },
        { QString("quit"), true, std::nullopt, 0, { "quit" } },
        { std::nullopt, true, QString("quit"), 1, { "quit" } },
        { QString("ask"), true, QString("tray"), 1, { "hide" } },
        { QString("minimize"), true, std::nullopt, 1, {} },
        { QString("ask"), false, QString("quit"), 0, {} },
    };
    for (const Row& row : rows) {
        Fixture f;
        if (row.stored)
            f.prefs.setString("qx.gui.closeAction", *row.stored);
        // Set after the tray was bound, and still in time because the tray looks at it when a
        // request comes in.
        f.asker->canAsk_ = row.canAsk;
        f.closeRequested();
        EXPECT_EQ(f.asker->asked, row.asked) << qPrintable(row.stored.value_or("<none>"));
        if (f.asker->asked) {
            EXPECT_TRUE(f.tray.asking());
            f.asker->answer(row.answer);
            spin();
        }
        EXPECT_FALSE(f.tray.asking());
        EXPECT_EQ(f.host.calls, row.calls) << qPrintable(row.stored.value_or("<none>"));
    }
}

TEST(DeskTray, RequestsWhileAskingAreDroppedAndTheChoiceIsReadAfresh)
{
    Fixture f;
    f.closeRequested();
    f.closeRequested();
    EXPECT_EQ(f.asker->asked, 1);
    // Dismissed without a choice. The second request was dropped and not queued, so no new
    // question follows.
    f.asker->answer(std::nullopt);
    spin();
    EXPECT_TRUE(f.host.calls.isEmpty());

    f.prefs.setString("qx.gui.closeAction", "tray");
    f.closeRequested();
    // Changed between two requests without telling the tray, which must read the store each time:
    // first hide, then quit.
    f.prefs.setString("qx.gui.closeAction", "quit");
    f.closeRequested();
    EXPECT_EQ(f.asker->asked, 1);
    EXPECT_EQ(f.host.calls, (QStringList { "hide", "quit" }));
}

TEST(DeskTray, CloseRequestIsAnsweredAfterTheDecisionAndOtherCallsDoNothing)
{
    Fixture f;
    std::optional<qx::MethodReply> reply;
    f.link.nativeEnd().invoke("qx_gui/tray", "closeRequested", {}, [&](const qx::MethodReply& r) { reply = r; });
    spin();
    EXPECT_FALSE(reply); // the question is still open
    f.asker->answer(QString("tray"));
    spin();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok());
    EXPECT_EQ(f.host.calls, QStringList { "hide" });

    std::optional<qx::MethodReply> other;
    f.link.nativeEnd().invoke("qx_gui/tray", "restore", {}, [&](const qx::MethodReply& r) { other = r; });
    spin();
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->ok());
    // A method the tray does not act on still gets a success, without a value, unlike the
    // notImplemented of a channel with no handler.
    EXPECT_FALSE(other->value.isValid());
    EXPECT_EQ(f.asker->asked, 1);
}

TEST(DeskTray, DestroyingTheTrayRemovesItsHandler)
{
    qx::MessengerLink link;
    qx::MemoryPrefStore prefs;
    {
        // Built without the fixture because the tray has to go while the link lives on.
        qx::DeskTray tray(link.appEnd(), prefs, std::make_unique<FakeAsker>());
        tray.bind();
    }
    std::optional<qx::MethodReply> reply;
    link.nativeEnd().invoke("qx_gui/tray", "closeRequested", {}, [&](const qx::MethodReply& r) { reply = r; });
    spin();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, qx::MethodReply::Kind::notImplemented);
}

} // namespace
