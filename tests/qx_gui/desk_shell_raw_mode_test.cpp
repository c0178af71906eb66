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
#include "tests/support/ui/test_shell.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// A shell in its window over a library of one configuration on a free port.
struct ShellWithConfig : TestShell {
    RawConfigLibrary* library = nullptr;
    int port = freeUdpPort();
    QString id;

    ShellWithConfig()
    {
        makeShared(false);
        library = new RawConfigLibrary(prefs, shared);
        library->load();
        shared->library = library;
        shared->configs = new LibraryConfigs(library, shared);
        id = add(QStringLiteral("一号站"), port);
        show(loopbackShellOptions());
    }
    QString add(const QString& name, int onPort)
    {
        DaqSettings d;
        d.listenPort = onPort;
        return library->merge({ freshConfig(name).copyWith({ .settings = RawSettingsDoc(d) }) }, false, true)
            .value_or(QString());
    }
    RawModePage* openPage()
    {
        shell->press(DeskShell::entryOf(u"config"));
        auto* configs = shell->body()->findChild<RawConfigPage*>();
        if (!configs)
            return nullptr;
        configs->open(library->activeId());
        auto* page = qobject_cast<RawModePage*>(root->pages()->top());
        if (page && !waitFor([&] { return !page->booting(); }))
            return nullptr;
        return page;
    }
};

} // namespace

// The shell's 监测配置 entry opens a configuration in its own page; the shell's listener gives the
// port to it while the page is open and takes it back after.
TEST(ShellRawMode, OpeningAConfigurationPushesItsPageWhichBorrowsTheShellsPort)
{
    ShellWithConfig w;
    ASSERT_EQ(w.shell->daq()->settings().listenPort, w.port);
    ASSERT_TRUE(w.shell->daq()->start(w.port));

    RawModePage* page = w.openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("原始 · 一号站"));
    EXPECT_FALSE(w.shell->daq()->counters().listening);
    EXPECT_TRUE(page->daq()->counters().listening);
    EXPECT_EQ(page->daq()->settings().listenPort, w.port);

    page->backButton()->click();
    spin(30);
    EXPECT_EQ(w.root->pages()->top(), w.root->pages()->home());
    EXPECT_TRUE(w.shell->daq()->counters().listening);
    EXPECT_EQ(w.shell->daq()->settings().listenPort, w.port);
}

// A configuration activated inside the page moves the shell's port too: after the page closes the
// shell listens where the active configuration says, whether it had given its socket or not, and
// also when the new port is the one the page already held.
TEST(ShellRawMode, AfterThePageClosesTheShellListensOnTheConfiguredPort)
{
    struct Case {
        const char* name;
        bool pageOnShellPort;
        bool nextOnPagePort;
    };
    for (const Case c : {
             Case { "same port", true, false },
             Case { "another port", false, false },
             Case { "another port, then the page's", false, true },
         }) {
        SCOPED_TRACE(c.name);
        ShellWithConfig w;
        const int shellPort = c.pageOnShellPort ? w.port : freeUdpPort();
        ASSERT_TRUE(w.shell->daq()->start(shellPort));
        RawModePage* page = w.openPage();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->daq()->counters().listening);
        EXPECT_EQ(w.shell->daq()->counters().listening, !c.pageOnShellPort);

        const int next = c.nextOnPagePort ? w.port : freeUdpPort();
        w.add(QStringLiteral("二号站"), next);
        spin(20);
        EXPECT_TRUE(page->daq()->counters().listening);
        EXPECT_EQ(page->daq()->settings().listenPort, next);
        EXPECT_FALSE(w.shell->daq()->counters().listening); // one port, one socket
        EXPECT_EQ(w.shell->daq()->settings().listenPort, next);

        page->backButton()->click();
        spin(30);
        EXPECT_TRUE(w.shell->daq()->counters().listening);
        EXPECT_EQ(w.shell->daq()->settings().listenPort, next);
        UdpInstrument instrument;
        instrument.sendTo(quint16(next), wlFrame({ 1540000 }));
        EXPECT_TRUE(waitFor([&] { return !w.shell->daq()->sourceFilter().sources().empty(); }));
    }
}
