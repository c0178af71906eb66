#include "qx_gui/boot.h"

#include "qx_gui/desk_close_dialog.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_gui/system_theme.h"
#include "qx_mobile/platform/plugin_registry.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace qx {

namespace {

// The home until the desktop shell takes its place.
QWidget* placeholderHome()
{
    auto* home = new QWidget;
    auto* layout = new QVBoxLayout(home);
    auto* label = new QLabel(QStringLiteral("QX2"), home);
    label->setProperty("qxRole", QStringLiteral("topBarTitle"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return home;
}

} // namespace

QWidget* boot(const AppHost& host, PrefStore& prefs)
{
    // Follow-the-system asks the program first where it can read the desktop's choice.
    if (host.plugins) {
        if (auto* probe = host.plugins->get<SystemThemeProbe>(QString::fromLatin1(kSystemThemePlugin)))
            QxTheme::setSystemDarkProbe([probe] { return probe->prefersDark(); });
    }
    auto* settings = new SettingsStore(prefs);
    auto* root = new QxGuiApp(settings, placeholderHome());
    settings->setParent(root);
    // The close button of the program's window asks the application through the tray channel.
    if (host.messenger)
        attachDeskTray(*host.messenger, prefs, root);
    return root;
}

QWidget* boot(const AppHost& host)
{
    if (host.prefs)
        return boot(host, *host.prefs);
    // Without a preferences file from the program the settings live for this run.
    static MemoryPrefStore prefs;
    return boot(host, prefs);
}

} // namespace qx
