#include "qx_gui/boot.h"

#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"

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

QWidget* boot(const AppHost&, PrefStore& prefs)
{
    auto* settings = new SettingsStore(prefs);
    auto* root = new QxGuiApp(settings, placeholderHome());
    settings->setParent(root);
    return root;
}

QWidget* boot(const AppHost& host)
{
    // No preferences file is handed over by the program yet: the settings live for this run.
    static MemoryPrefStore prefs;
    return boot(host, prefs);
}

} // namespace qx
