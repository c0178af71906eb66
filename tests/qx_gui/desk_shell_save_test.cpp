/*
 * Checks that the save page works on the shell's own recorder and that its settings survive a
 * restart. A restart is played by destroying one shell and building another on the same
 * MemoryPrefStore, so the second can know just what the first wrote there. Damaged stored settings
 * must lead to factory values and a notice, not to a failed start.
 */
#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/raw/raw_save_tab.h"
#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/pages/raw/save_dir_bar.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/state/settings_store.h"
#include "tests/support/spin.h"
#include "tests/support/ui/test_shell.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// One start of the program on the same preferences: the shell as start-up makes it.
struct Start {
    // Holds the widget tree with the shell in it; the plain pointer below is valid as long as this
    // is.
    std::unique_ptr<QxGuiApp> root;
    DeskShell* shell = nullptr;
    // The store stays the caller's and must outlive this object, which is how two starts can share
    // it.
    explicit Start(MemoryPrefStore& prefs)
    {
        auto* shared = new SharedObjects;
        shared->prefs = &prefs;
        shared->settings = new SettingsStore(prefs, shared);
        shell = new DeskShell(shared);
        root = test::showInRoot(shared, shell);
    }
};

} // namespace

TEST(ShellSave, TheSaveEntryWorksOnTheShellsRecorderAndTheNextStartKeepsItsSettings)
{
    QTemporaryDir dir;
    MemoryPrefStore prefs;
    prefs.setString(SaveDirBar::kDirKey, dir.path());
    {
        // The inner scope ends the first run completely before the second begins.
        Start first(prefs);
        // Entry 8 is the save page and entry 0, used below, the wavelength page.
        first.shell->select(8);
        auto* tab = qobject_cast<RawSaveTab*>(first.shell->body());
        ASSERT_TRUE(tab);
        ASSERT_TRUE(first.shell->recorder());
        // The page must hold the same object and not one of its own; otherwise the toggle below
        // would not reach the running recorder.
        EXPECT_EQ(tab->recorder(), first.shell->recorder());
        EXPECT_EQ(tab->dirBar()->recorder()->directory(), dir.path());
        tab->toggle(QStringLiteral("wl"), QStringLiteral("启用"))->click();
        EXPECT_TRUE(first.shell->recorder()->settings().byId(QStringLiteral("wl")).enable);

        // The wavelength tab's save control now shows the enabled job.
        first.shell->select(0);
        test::spin(30);
        auto* control = first.shell->body()->findChild<SaveRunControl*>();
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->shown());
    }
    Start second(prefs);
    ASSERT_TRUE(second.shell->recorder());
    // The toggle was never saved explicitly, so the click itself must have written the setting to
    // the preferences.
    EXPECT_TRUE(second.shell->recorder()->settings().byId(QStringLiteral("wl")).enable);
    EXPECT_EQ(second.shell->recorder()->directory(), dir.path());
}

TEST(ShellSave, DamagedStoredSettingsGiveFactoryValuesAndANotice)
{
    QTemporaryDir dir;
    MemoryPrefStore prefs;
    prefs.setString(SaveDirBar::kDirKey, dir.path());
    // Not valid JSON, so the settings cannot be read at all.
    prefs.setString(SaveSettings::kPrefKey, QStringLiteral("{broken"));
    Start start(prefs);
    ASSERT_TRUE(start.shell->recorder());
    EXPECT_EQ(start.shell->recorder()->settings(), SaveSettings::factory());
    EXPECT_TRUE(start.shell->recorder()->notice().has_value());
    start.shell->select(8);
    auto* tab = qobject_cast<RawSaveTab*>(start.shell->body());
    ASSERT_TRUE(tab);
    test::spin(30);
    // The page repeats the recorder's notice word for word, so the user learns why the settings
    // were reset.
    EXPECT_EQ(tab->noticeLabel()->text(), *start.shell->recorder()->notice());
}
