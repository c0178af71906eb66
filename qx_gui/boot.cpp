#include "qx_gui/boot.h"

#include "qx_gui/desk_close_dialog.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_gui/system_theme.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/plugin_registry.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/state/app_tag.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"

#include <QWidget>

namespace qx {

QWidget* boot(const AppHost& host, PrefStore& prefs, DeskShell::Options shell)
{
    setAppTag(QStringLiteral("qx_gui"));
    // Follow-the-system asks the program first where it can read the desktop's choice.
    if (host.plugins) {
        if (auto* probe = host.plugins->get<SystemThemeProbe>(QString::fromLatin1(kSystemThemePlugin)))
            QxTheme::setSystemDarkProbe([probe] { return probe->prefersDark(); });
    }
    auto* shared = new SharedObjects;
    shared->prefs = &prefs;
    shared->messenger = host.messenger;
    auto* settings = new SettingsStore(prefs, shared);
    shared->settings = settings;
    // The device profiles, the configuration library (with the text the platform kept across an
    // upgrade) and the application controller join here in this order once they exist; every
    // one of them only reads what it finds, so start-up goes on whatever the stored texts hold.
    PlatformHelpers(host.messenger).setKeepScreenOn(settings->keepAwake());

    auto* home = new DeskShell(shared, std::move(shell));
    auto* root = new QxGuiApp(settings, home);
    shared->setParent(root);
    SharedObjects::provide(root, shared);
    // The close button of the program's window asks the application through the tray channel.
    if (host.messenger)
        attachDeskTray(*host.messenger, prefs, root);
    return root;
}

QWidget* boot(const AppHost& host, PrefStore& prefs) { return boot(host, prefs, DeskShell::Options {}); }

QWidget* boot(const AppHost& host)
{
    if (host.prefs)
        return boot(host, *host.prefs);
    // Without a preferences file from the program the settings live for this run.
    static MemoryPrefStore prefs;
    return boot(host, prefs);
}

} // namespace qx
