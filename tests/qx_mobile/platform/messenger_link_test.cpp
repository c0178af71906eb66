/*
 * Exercises two messengers joined back to back, where a call made at one end is served by the
 * handler set at the other. The tests settle which end answers, what an unserved channel replies,
 * that replies come later through the event loop, and that they are dropped with the link. A
 * helper turns the callback into a bounded wait with a nested event loop.
 */
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/messenger_link.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Waits (bounded) for one reply to a call.
std::optional<qx::MethodReply> call(
    qx::Messenger& m, const QString& channel, const QString& method, const QVariant& args = {})
{
    std::optional<qx::MethodReply> got;
    QEventLoop loop;
    // Ends the wait after two seconds without a reply; the result is then empty, which callers
    // check before reading it.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    m.invoke(channel, method, args, [&](const qx::MethodReply& r) {
        got = r;
        // Quitting has an effect only once the loop runs, so this relies on replies not arriving
        // inside invoke. A synchronous one would leave the loop running to its time limit.
        loop.quit();
    });
    loop.exec();
    return got;
}

TEST(MessengerLink, EachEndServesTheOtherEndsCallsOnTheSameChannel)
{
    qx::MessengerLink link;
    QStringList nativeSaw, appSaw;
    link.nativeEnd().setHandler("qx_gui/tray", [&](const QString& m, const QVariant&, qx::ReplyFn reply) {
        nativeSaw << m;
        reply(qx::MethodReply::success(QStringLiteral("native")));
    });
    link.appEnd().setHandler("qx_gui/tray", [&](const QString& m, const QVariant&, qx::ReplyFn reply) {
        appSaw << m;
        reply(qx::MethodReply::success(QStringLiteral("app")));
    });

    auto fromApp = call(link.appEnd(), "qx_gui/tray", "hide");
    auto fromNative = call(link.nativeEnd(), "qx_gui/tray", "closeRequested");
    ASSERT_TRUE(fromApp && fromNative);
    EXPECT_EQ(fromApp->value.toString(), "native");
    EXPECT_EQ(fromNative->value.toString(), "app");
    // Both ends serve the same channel name, yet each handler saw only the call from the far end.
    EXPECT_EQ(nativeSaw, QStringList { "hide" });
    EXPECT_EQ(appSaw, QStringList { "closeRequested" });
}

TEST(MessengerLink, UnservedChannelsRemovedHandlersAndClearAnswerNotImplemented)
{
    qx::MessengerLink link;
    auto r = call(link.appEnd(), "qx_mobile/disk", "free");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::notImplemented);

    // A handler on the caller's own end does not serve its own calls.
    link.appEnd().setHandler(
        "c", [](const QString&, const QVariant&, qx::ReplyFn reply) { reply(qx::MethodReply::success(1)); });
    r = call(link.appEnd(), "c", "m");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::notImplemented);

    link.nativeEnd().setHandler(
        "c", [](const QString&, const QVariant&, qx::ReplyFn reply) { reply(qx::MethodReply::error("E", "bad")); });
    r = call(link.appEnd(), "c", "m");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::error);
    EXPECT_EQ(r->errorCode, "E");

    // Clearing drops the handlers, so a channel that answered a moment ago is unserved again.
    link.clear();
    r = call(link.appEnd(), "c", "m");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::notImplemented);
}

TEST(MessengerLink, ReplyIsNeverSynchronousAndOnlyTheFirstAnswerCounts)
{
    qx::MessengerLink link;
    link.nativeEnd().setHandler("c", [](const QString&, const QVariant& args, qx::ReplyFn reply) {
        reply(qx::MethodReply::success(args));
        reply(qx::MethodReply::success(QStringLiteral("second")));
    });
    int replies = 0;
    QVariant value;
    link.appEnd().invoke("c", "echo", 7, [&](const qx::MethodReply& r) {
        ++replies;
        value = r.value;
    });
    // No event loop has run since invoke, so the handler's answer can't have been delivered yet.
    EXPECT_EQ(replies, 0);
    QEventLoop loop;
    // Runs for a fixed time instead of stopping at the first reply, so a second one would be
    // counted.
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(value.toInt(), 7);
}

TEST(MessengerLink, QueuedRepliesDieWithTheLink)
{
    int replies = 0;
    {
        qx::MessengerLink link;
        link.nativeEnd().setHandler(
            "c", [](const QString&, const QVariant&, qx::ReplyFn reply) { reply(qx::MethodReply::success()); });
        // The link is destroyed right after this call, before an event loop could deliver the
        // reply. The loop below gives a surviving reply the chance to show itself.
        link.appEnd().invoke("c", "m", {}, [&](const qx::MethodReply&) { ++replies; });
    }
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(replies, 0);
}

} // namespace
