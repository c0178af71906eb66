#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/raw/raw_mode_page.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/state/library_configs.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/page_stack.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

// The shell's 监测配置 entry opens a configuration in its own page; the shell's listener gives the
// port to it while the page is open and takes it back after.
TEST(ShellRawMode, OpeningAConfigurationPushesItsPageWhichBorrowsTheShellsPort)
{
    QTemporaryDir saveDir;
    MemoryPrefStore prefs;
    prefs.setString(QStringLiteral("qx.raw.saveDir"), saveDir.path());
    auto* shared = new SharedObjects;
    shared->prefs = &prefs;
    shared->settings = new SettingsStore(prefs, shared);
    auto* library = new RawConfigLibrary(prefs, shared);
    library->load();
    shared->library = library;
    shared->configs = new LibraryConfigs(library, shared);
    const int port = freeUdpPort();
    DaqSettings d;
    d.listenPort = port;
    const QString id
        = library
              ->merge(
                  { freshConfig(QStringLiteral("一号站")).copyWith({ .settings = RawSettingsDoc(d) }) }, false, true)
              .value_or(QString());

    DeskShell::Options o;
    o.daq.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
    o.daq.replyPort = freeUdpPort();
    auto* shell = new DeskShell(shared, std::move(o));
    auto root = std::make_unique<QxGuiApp>(shared->settings, shell);
    shared->setParent(root.get());
    SharedObjects::provide(root.get(), shared);
    root->resize(1100, 700);
    root->show();
    spin(30);
    ASSERT_EQ(shell->daq()->listenPort(), port);
    ASSERT_TRUE(shell->daq()->start(port));

    shell->press(DeskShell::entryOf(u"config"));
    auto* configs = shell->body()->findChild<RawConfigPage*>();
    ASSERT_NE(configs, nullptr);
    configs->open(id);
    auto* page = qobject_cast<RawModePage*>(root->pages()->top());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return !page->booting(); }));
    EXPECT_EQ(page->title(), QStringLiteral("原始 · 一号站"));
    EXPECT_FALSE(shell->daq()->listening());
    EXPECT_TRUE(page->daq()->listening());
    EXPECT_EQ(page->daq()->listenPort(), port);

    page->backButton()->click();
    spin(30);
    EXPECT_EQ(root->pages()->top(), root->pages()->home());
    EXPECT_TRUE(shell->daq()->listening());
    EXPECT_EQ(shell->daq()->listenPort(), port);
}
