/*
 * Loads the built application module from disk, starts it against a messenger link, preferences
 * and a plugin registry that the test owns, and drives the window that holds its root widget. The
 * host's pointers refer to locals of an inner block, which ends before the module is unloaded.
 * Further tests cover paths that hold no module and the symbols that the module exports.
 */
#include "qx_gui/app_entry.h"
#include "qx_mobile/platform/app_host.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/plugin_registry.h"
#include "qx_mobile/platform/pref_store.h"
#include "runner/app_module_loader.h"
#include "runner/engine_window.h"

#include "tests/support/spin.h"
#include "tests/support/ui/fake_tray_icon.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qx::test::spin;

// The real application module, loaded as the program loads it: its own copy of the core library
// reaches the program only through the host's interfaces.
TEST(AppModuleLoader, TheModulesRootAnswersTheCloseButtonWithTheRememberedChoice)
{
    QApplication::setQuitOnLastWindowClosed(false);
    qx::AppModuleLoader module;
    QString error;
    ASSERT_TRUE(module.load(QStringLiteral(QX_APP_MODULE_PATH), &error)) << qPrintable(error);
    {
        qx::MessengerLink link;
        qx::MemoryPrefStore prefs;
        prefs.setString("qx.gui.closeAction", "tray");
        qx::PluginRegistry plugins;
        qx::AppHost host;
        host.args = { "a", "ü" };
        host.messenger = &link.appEnd();
        host.plugins = &plugins;
        host.prefs = &prefs;
        QWidget* root = module.start(host);
        ASSERT_NE(root, nullptr);

        auto* tray = new qx::test::FakeTrayIcon;
        qx::EngineWindow window(link.nativeEnd(), std::unique_ptr<qx::TrayIcon>(tray));
        window.setContent(root);
        window.open();
        spin();
        ASSERT_TRUE(window.isVisible());
        window.close();
        spin(200);
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(window.trayIconShown());
        EXPECT_EQ(tray->adds, 1);

        // The store changes while the module runs, so the second close must follow the new value
        // and not the one present at start.
        prefs.setString("qx.gui.closeAction", "quit");
        int closed = 0;
        QObject::connect(&window, &qx::EngineWindow::closed, [&] { ++closed; });
        window.restore();
        window.close();
        spin(200);
        EXPECT_EQ(closed, 1);
        // The root was made by the module, so it is taken out of the window and deleted before
        // unload() below.
        delete window.takeContent();
        link.clear();
    }
    module.unload();
}

TEST(AppModuleLoader, RefusesWhatIsNoApplicationModule)
{
    QTemporaryDir dir;
    qx::AppModuleLoader module;
    QString error;
    EXPECT_FALSE(module.load(dir.filePath("app.so"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(module.load(dir.path(), &error));
    // After a failed load there is no root to give, so start() answers null.
    EXPECT_EQ(module.start(qx::AppHost {}), nullptr);
}

// Anything else the module exported could bind to the program's own copy of the core library.
TEST(AppModuleLoader, TheModuleExportsOnlyItsEntry)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), { "-D", "--defined-only", QStringLiteral(QX_APP_MODULE_PATH) });
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList names;
    // A line of nm reads "address type name", so the part after the last space is the symbol; the
    // empty piece after the final newline is skipped.
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            names << QString::fromLatin1(line.split(' ').last());
    EXPECT_EQ(names, QStringList { QString::fromLatin1(qx::kAppEntrySymbol) });
}

} // namespace
