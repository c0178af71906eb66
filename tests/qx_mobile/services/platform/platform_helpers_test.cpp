/*
 * Checks the helpers that open a web page and keep the screen on by calling the platform through a
 * messenger channel. A fake channel on the native side records each method with its arguments and
 * sends back a reply the test has chosen. The helpers answer through callbacks, which await turns
 * into a plain value by running an event loop for a limited time. The cases cover which addresses
 * get through, how replies are judged, and what happens with no handler or no messenger.
 */
#include "qx_mobile/services/platform/platform_helpers.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"

#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Records what reached the native side and answers with a fixed reply.
struct FakeChannel {
    QStringList methods;
    QVariantList args;
    // Read at each call, so a test can change the reply without serving the channel again.
    MethodReply answer = MethodReply::success(true);
    void serve(InProcessMessenger& m, const QString& channel)
    {
        m.setHandler(channel, [this](const QString& method, const QVariant& a, ReplyFn reply) {
            methods << method;
            args << a;
            reply(answer);
        });
    }
};

template <class T> std::optional<T> await(const std::function<void(std::function<void(T)>)>& start)
{
    std::optional<T> got;
    QEventLoop loop;
    // A callback that never comes ends as an empty result after two seconds and not as a hanging
    // test.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    start([&](T v) {
        got = v;
        loop.quit();
    });
    // If the callback already ran inside start, its quit() came before exec() and had no effect;
    // entering the loop now would last until the timer fires.
    if (!got)
        loop.exec();
    return got;
}

std::optional<bool> open(const PlatformHelpers& h, const QString& url)
{
    return await<bool>([&](std::function<void(bool)> done) { h.openWebPage(url, std::move(done)); });
}

} // namespace

TEST(PlatformHelpers, OpenWebPageTable)
{
    InProcessMessenger messenger;
    FakeChannel browser;
    browser.serve(messenger, channel::kBrowser);
    PlatformHelpers helpers(&messenger);

    const struct {
        const char* url;
        bool called;
        const char* sent;
    } cases[] = {
        { "https://10.0.0.5:8443/a?b=1#c", true, "https://10.0.0.5:8443/a?b=1#c" },
        { "http://example.org", true, "http://example.org" },
        { "HTTP://Example.org/x y", true, "http://example.org/x%20y" },
        { "ftp://10.0.0.5/file", false, nullptr },
        { "http:///nohost", false, nullptr },
        { "http:relative", false, nullptr },
        { "file:///etc/passwd", false, nullptr },
        { "javascript:alert(1)", false, nullptr },
        { "10.0.0.5:8080", false, nullptr },
        { "", false, nullptr },
        { "http://[::1", false, nullptr },
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that index 0 below is the call of this case.
        browser.methods.clear();
        browser.args.clear();
        const auto r = open(helpers, QString::fromUtf8(c.url));
        ASSERT_TRUE(r.has_value()) << c.url;
        EXPECT_EQ(*r, c.called) << c.url;
        // A refused address must not reach the channel at all. The check is fatal because the
        // lines below read the first entry.
        ASSERT_EQ(browser.methods.size(), c.called ? 1 : 0) << c.url;
        if (c.called) {
            EXPECT_EQ(browser.methods[0], QStringLiteral("open"));
            EXPECT_EQ(browser.args[0].toMap(), (QVariantMap { { QStringLiteral("url"), QString::fromUtf8(c.sent) } }));
        }
    }
}

TEST(PlatformHelpers, OnlyTheValueTrueCountsAsOpened)
{
    InProcessMessenger messenger;
    FakeChannel browser;
    browser.serve(messenger, channel::kBrowser);
    PlatformHelpers helpers(&messenger);
    const QString url = QStringLiteral("https://10.0.0.5:8443/");

    // The text true and the number 1 would both pass QVariant's toBool(), so these rows require a
    // check of the type as well as the value.
    const MethodReply replies[] = { MethodReply::success(false), MethodReply::success(QStringLiteral("true")),
        MethodReply::success(1), MethodReply::success(),
        MethodReply::error(QStringLiteral("E"), QStringLiteral("boom")), MethodReply::notImplemented() };
    for (const auto& r : replies) {
        browser.answer = r;
        // A timeout fails here too, since an empty optional is not equal to false.
        EXPECT_EQ(open(helpers, url), false);
    }
    // No handler at all (the desktop without a browser side), and no messenger.
    messenger.setHandler(channel::kBrowser, {});
    EXPECT_EQ(open(helpers, url), false);
    EXPECT_EQ(open(PlatformHelpers(nullptr), url), false);
}

TEST(PlatformHelpers, KeepScreenOnSendsTheFlagAndSwallowsFailures)
{
    InProcessMessenger messenger;
    FakeChannel awake;
    awake.serve(messenger, channel::kKeepAwake);
    PlatformHelpers helpers(&messenger);
    auto set = [&](const PlatformHelpers& h, bool on) {
        // The helper's callback has no argument, so 1 stands for "it was called" and says nothing
        // about success.
        return await<int>([&](std::function<void(int)> done) { h.setKeepScreenOn(on, [done] { done(1); }); });
    };

    EXPECT_EQ(set(helpers, true), 1);
    awake.answer = MethodReply::error(QStringLiteral("E"));
    // The error reply is not passed on; the caller only learns that the call is over.
    EXPECT_EQ(set(helpers, false), 1);
    EXPECT_EQ(awake.methods, (QStringList { "set", "set" }));
    EXPECT_EQ(awake.args[0].toMap(), (QVariantMap { { QStringLiteral("on"), true } }));
    EXPECT_EQ(awake.args[1].toMap(), (QVariantMap { { QStringLiteral("on"), false } }));

    messenger.setHandler(channel::kKeepAwake, {});
    EXPECT_EQ(set(helpers, true), 1);
    // Without a messenger there is nothing to call, yet the callback must still come, or a caller
    // waiting for it would be stuck.
    EXPECT_EQ(set(PlatformHelpers(nullptr), true), 1);
}

TEST(PlatformHelpers, NeutralAnswersArriveLater)
{
    PlatformHelpers helpers(nullptr);
    bool answered = false;
    helpers.openWebPage(QStringLiteral("ftp://x"), [&](bool) { answered = true; });
    EXPECT_FALSE(answered); // never from inside the call
    // This runs the event loop, so the first answer can also arrive while the flag it writes to
    // still exists.
    EXPECT_EQ(open(helpers, QStringLiteral("ftp://x")), false);
}
