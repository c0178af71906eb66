#include "qx_gui/boot.h"
#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/app_tag.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/page_stack.h"

#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace qx;

TEST(Boot, FirstStartOnEmptyPreferences)
{
    QxTheme::setSystemDarkProbe([] { return std::optional<bool>(false); });
    MemoryPrefStore prefs;
    MessengerLink link;
    QVariantMap keepAwake;
    link.nativeEnd().setHandler(
        QStringLiteral("qx_mobile/keep_awake"), [&](const QString& method, const QVariant& args, ReplyFn reply) {
            keepAwake = args.toMap();
            keepAwake.insert(QStringLiteral("method"), method);
            reply(MethodReply::success());
        });
    AppHost host;
    host.messenger = &link.appEnd();
    std::unique_ptr<QWidget> root(boot(host, prefs));
    auto* app = qobject_cast<QxGuiApp*>(root.get());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("QX2"));
    EXPECT_EQ(appTag(), QStringLiteral("qx_gui"));

    auto* shell = qobject_cast<DeskShell*>(app->pages()->home());
    ASSERT_NE(shell, nullptr);
    SharedObjects* shared = SharedObjects::of(shell);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->settings, nullptr);
    EXPECT_EQ(shared->settings->visualStyle(), QStringLiteral("basic"));
    EXPECT_EQ(shared->settings->themeMode(), ThemeMode::system);
    EXPECT_EQ(QxColors::of(shell).name, QStringLiteral("light"));
    EXPECT_EQ(shell->index(), 0);
    EXPECT_FALSE(shell->daq()->listening());
    // The stored keep-awake choice (on when never chosen) goes to the platform at start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keepAwake.isEmpty(); }, 2000));
    EXPECT_EQ(keepAwake.value(QStringLiteral("method")).toString(), QStringLiteral("set"));
    EXPECT_EQ(keepAwake.value(QStringLiteral("on")), QVariant(true));
    QxTheme::setSystemDarkProbe({});
}

TEST(Boot, StoredIndustrialStyleWinsOverAStoredDarkMode)
{
    MemoryPrefStore prefs;
    prefs.setString(QStringLiteral("qx.raw.style"), QStringLiteral("industrial"));
    prefs.setString(QStringLiteral("qx.theme"), QStringLiteral("dark"));
    std::unique_ptr<QWidget> root(boot(AppHost {}, prefs));
    auto* shell = qobject_cast<DeskShell*>(static_cast<QxGuiApp*>(root.get())->pages()->home());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(QxColors::of(shell).name, QStringLiteral("industrial"));
    // The tag was set once and stays.
    setAppTag(QStringLiteral("other"));
    EXPECT_EQ(appTag(), QStringLiteral("qx_gui"));
}
