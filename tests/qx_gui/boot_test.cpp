/*
 * Starts the program through boot on in-memory preferences and checks the widget tree and shared
 * objects that result. A MessengerLink plays the platform where a test needs one: handlers on its
 * native end answer the calls made through the app end. With such a link the shell may appear only
 * after events have run, so the test waits for it; without one it exists when boot returns. The
 * root widget is declared after the preferences and link it uses, and so is destroyed before them.
 */
#include "qx_gui/boot.h"
#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/app_tag.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/state/library_configs.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/role_gate.h"
#include "tests/support/test_instrument.h"

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace qx;

TEST(Boot, FirstStartOnEmptyPreferences)
{
    // The default mode follows the system, so the probe is pinned to "not dark" to make the
    // expected light palette independent of the machine.
    QxTheme::setSystemDarkProbe([] { return std::optional<bool>(false); });
    MemoryPrefStore prefs;
    MessengerLink link;
    QVariantMap keepAwake;
    link.nativeEnd().setHandler(
        QStringLiteral("qx_mobile/keep_awake"), [&](const QString& method, const QVariant& args, ReplyFn reply) {
            // The method name joins the arguments in one map, so a non-empty map means that the
            // call has arrived.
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

    // Nothing is shown before the stores are loaded; the platform's kept library is asked first.
    DeskShell* shell = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shell = app->findChild<DeskShell*>()) != nullptr; }, 2000));
    SharedObjects* shared = SharedObjects::of(shell);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->settings, nullptr);
    EXPECT_EQ(shared->settings->visualStyle(), QStringLiteral("basic"));
    EXPECT_EQ(shared->settings->themeMode(), ThemeMode::system);
    ASSERT_NE(shared->devices, nullptr);
    ASSERT_NE(shared->appController, nullptr);
    // Addresses are compared, because the controller and the shared objects must use one and the
    // same repository.
    EXPECT_EQ(&shared->appController->repository(), shared->devices);
    EXPECT_EQ(shared->appController->session(), nullptr);
    EXPECT_TRUE(shared->devices->profiles().empty());
    EXPECT_EQ(QxColors::of(shell).name, QStringLiteral("light"));
    EXPECT_EQ(shell->index(), 0);
    EXPECT_FALSE(shell->daq()->counters().listening);
    // A first start gets the library's default configuration, applied to the controller.
    auto* configs = qobject_cast<LibraryConfigs*>(shared->configs.data());
    ASSERT_NE(configs, nullptr);
    ASSERT_EQ(configs->library()->configs().size(), 1u);
    // Compared with the library's active configuration rather than a fixed number, so the check
    // holds whatever the default port is.
    EXPECT_EQ(shell->daq()->settings().listenPort, configs->library()->active().settings().listenPort);
    EXPECT_TRUE(prefs.contains(RawConfigLibrary::kStoreKey));
    // The stored keep-awake choice (on when never chosen) goes to the platform at start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keepAwake.isEmpty(); }, 2000));
    EXPECT_EQ(keepAwake.value(QStringLiteral("method")).toString(), QStringLiteral("set"));
    EXPECT_EQ(keepAwake.value(QStringLiteral("on")), QVariant(true));
    // The probe is shared by the whole process; it is emptied so that later tests do not inherit
    // it.
    QxTheme::setSystemDarkProbe({});
}

TEST(Boot, StoredIndustrialStyleWinsOverAStoredDarkMode)
{
    MemoryPrefStore prefs;
    prefs.setString(QStringLiteral("qx.raw.style"), QStringLiteral("industrial"));
    prefs.setString(QStringLiteral("qx.theme"), QStringLiteral("dark"));
    std::unique_ptr<QWidget> root(boot(AppHost {}, prefs));
    // Without a platform to ask, the shell is there at once.
    auto* shell = root->findChild<DeskShell*>();
    ASSERT_NE(shell, nullptr);
    // Colours are read from the shell, where the applied theme arrives, not from the preferences.
    EXPECT_EQ(QxColors::of(shell).name, QStringLiteral("industrial"));
    // The tag was set once and stays.
    setAppTag(QStringLiteral("other"));
    EXPECT_EQ(appTag(), QStringLiteral("qx_gui"));
}

TEST(Boot, APackGivenOnTheCommandLineReachesTheImportFlow)
{
    // The pack is built from a separate store, so its configuration does not come from the
    // preferences that boot reads.
    MemoryPrefStore other;
    RawConfigLibrary source(other);
    source.load();
    ASSERT_FALSE(source.add(QStringLiteral("现场")).has_value());
    const QByteArray pack = buildConfigPack({ source.active() }, source.activeId());

    MemoryPrefStore prefs;
    MessengerLink link;
    bool given = false;
    // The program's side: the pack named on the command line, handed over once.
    link.nativeEnd().setHandler(
        QStringLiteral("qx_mobile/incoming_pack"), [&](const QString& method, const QVariant&, ReplyFn reply) {
            // Other methods are answered as not implemented. The first take gives the pack and
            // later ones succeed without a value, so it is offered once.
            if (method != QLatin1String("take"))
                return reply(MethodReply::notImplemented());
            if (given)
                return reply(MethodReply::success());
            given = true;
            reply(MethodReply::success(QVariantMap {
                { QStringLiteral("name"), QStringLiteral("现场.qx2cfg") }, { QStringLiteral("bytes"), pack } }));
        });
    AppHost host;
    host.messenger = &link.appEnd();
    std::unique_ptr<QWidget> root(boot(host, prefs));
    root->show();
    QDialog* chooser = nullptr;
    // The chooser opens while events run, so the test polls for up to 3000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chooser = raw_config_page::openDialog(root.get())) != nullptr; }, 3000));
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("选择要导入的配置"));
    chooser->reject();
}

TEST(Boot, RoleGatesFollowTheControllerAndItsSession)
{
    MemoryPrefStore prefs;
    std::unique_ptr<QWidget> root(boot(AppHost {}, prefs));
    auto* shell = root->findChild<DeskShell*>();
    ASSERT_NE(shell, nullptr);
    AppController* controller = SharedObjects::of(shell)->appController;
    ASSERT_NE(controller, nullptr);

    // No session: a gate anywhere under the window shows the padlock for a guest.
    auto* gate = new RoleGate(Role::administrator, new QLabel(QStringLiteral("管理")), shell);
    gate->refresh();
    EXPECT_EQ(gate->currentRole(), Role::guest);
    EXPECT_FALSE(gate->showsChild());
    bool namesGuest = false;
    // One label naming the guest role is enough, whatever else the notice says.
    for (const QLabel* l : gate->notice()->findChildren<QLabel*>())
        namesGuest = namesGuest || l->text().contains(QStringLiteral("访客"));
    EXPECT_TRUE(namesGuest);

    RoleScope* scope = RoleScope::of(gate);
    ASSERT_NE(scope, nullptr);
    // One scope serves the whole window: the gate and the root find the same object.
    EXPECT_EQ(scope, RoleScope::of(root.get()));
    QSignalSpy spy(scope, &RoleScope::changed);
    qx::test::TestInstrument inst;
    // QPointer turns null if the session is deleted, which the check before the later emit relies
    // on.
    QPointer<ActiveSession> first = controller->connectNew(inst.host(), inst.port());
    ASSERT_FALSE(first.isNull());
    // At least one, as connecting may report several changes; the emits by hand below must give
    // exactly one each.
    EXPECT_GE(spy.count(), 1);
    // A change within the current session reaches the gates too.
    spy.clear();
    emit first->changed();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(gate->currentRole(), first->role());

    // A new session replaces the watched one: the old one no longer speaks for the window.
    QPointer<ActiveSession> second = controller->connectNew(inst.host(), inst.port());
    ASSERT_FALSE(second.isNull());
    ASSERT_NE(first, second);
    spy.clear();
    // The replaced session may already be deleted; then nothing is emitted and the count stays 0
    // as well.
    if (first)
        emit first->changed();
    EXPECT_EQ(spy.count(), 0);
    // Shows that the new session is watched, and once only: a doubled connection would count 2.
    emit second->changed();
    EXPECT_EQ(spy.count(), 1);
    controller->disconnect();
    // Without a session the role falls back to guest, as at the start.
    EXPECT_EQ(gate->currentRole(), Role::guest);
}
