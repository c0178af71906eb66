/*
 * Takes one configuration from stored text through a library onto an acquisition controller and
 * back, checking that the automatic-configuration values survive each step. LibraryConfigs works
 * between the library and the controller, and a second library on the same preferences shows what
 * was really saved.
 */
#include "qx_mobile/state/library_configs.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"

#include <gtest/gtest.h>

namespace {

// The automatic-configuration parameters travel with the rest of the settings: applied onto the
// controller, changed there, and captured back into the active configuration.
TEST(LibraryConfigs, ApplyThenCaptureKeepsAutoConf)
{
    qx::RawSettingsDoc settings;
    settings.autoConf.namePre = QStringLiteral("t");
    settings.autoConf.idStart = 7;
    const qx::RawConfig stored = qx::freshConfig(QStringLiteral("A")).copyWith({ .settings = settings });
    qx::MemoryPrefStore prefs;
    // Must be written before load, with the stored id named as the active one, so that
    // applyActiveTo picks this configuration.
    prefs.setString(QStringLiteral("qx.raw.configPack"), qx::encodeLibraryText({ stored }, stored.id()));
    qx::RawConfigLibrary library(prefs);
    library.load();
    qx::LibraryConfigs configs(&library);

    qx::RawDaqController daq;
    configs.applyActiveTo(daq);
    EXPECT_EQ(daq.settings().autoConf, settings.autoConf);

    bool done = false;
    configs.capture(daq, QStringLiteral("basic"), [&] { done = true; });
    // Checked without waiting: capture calls back before it returns.
    EXPECT_TRUE(done);
    EXPECT_EQ(library.active().settings().autoConf, settings.autoConf);

    qx::AutoConf edited = daq.settings().autoConf;
    edited.namePre = QStringLiteral("u");
    daq.pageView().setAutoConf(edited);
    // An empty callback is accepted.
    configs.capture(daq, QStringLiteral("basic"), {});
    EXPECT_EQ(library.active().settings().autoConf.namePre, QStringLiteral("u"));
    // The field that was not edited keeps its value.
    EXPECT_EQ(library.active().settings().autoConf.idStart, 7);

    qx::RawConfigLibrary reloaded(prefs);
    reloaded.load();
    EXPECT_EQ(reloaded.active().settings().autoConf, edited);
}

} // namespace
