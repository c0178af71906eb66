#include "qx_gui/boot.h"

#include "qx_gui/desk_close_dialog.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_gui/system_theme.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/plugin_registry.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/platform/shutdown_hooks.h"
#include "qx_mobile/services/platform/config_keep.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/app_tag.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/state/library_configs.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/role_gate.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace qx {

namespace {

// The gates under the window follow the login: the role changes with the session and within it.
void provideRole(QWidget* root, AppController* controller)
{
    // The controller is a child of the window too and may go first while the window is torn down.
    auto* scope = RoleScope::provide(root, [controller = QPointer<AppController>(controller)] {
        const ActiveSession* s = controller ? controller->session() : nullptr;
        return s ? s->role() : Role::guest;
    });
    auto watched = std::make_shared<QPointer<ActiveSession>>();
    auto link = std::make_shared<QMetaObject::Connection>();
    QObject::connect(controller, &AppController::changed, scope, [scope, controller, watched, link] {
        if (controller->session() != watched->data()) {
            QObject::disconnect(*link);
            *watched = controller->session();
            if (*watched)
                *link = QObject::connect(watched->data(), &ActiveSession::changed, scope, &RoleScope::notifyChanged);
        }
        scope->notifyChanged();
    });
}

} // namespace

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
    auto* devices = new DeviceRepository(prefs, shared);
    devices->load();
    shared->devices = devices;
    auto* library = new RawConfigLibrary(prefs, shared);

    // The window stays empty until every store is loaded: no screen sees a half-loaded one.
    auto* home = new QWidget;
    home->setObjectName(QStringLiteral("startHome"));
    auto* box = new QVBoxLayout(home);
    box->setContentsMargins(0, 0, 0, 0);
    auto* root = new QxGuiApp(settings, home);
    shared->setParent(root);
    SharedObjects::provide(root, shared);
    // Sealing that still runs when the window goes must end before the module is unloaded.
    if (host.shutdown) {
        registerSealingWait(host.shutdown);
        // An export's temporary folder, such as one whose save dialog is still open, goes at quit too.
        export_temp::registerCleanup(host.shutdown);
    }

    // Logins are kept by the program's secure store; without one they last for this run.
    SecureStore* secure
        = host.plugins ? host.plugins->get<SecureStore>(QString::fromLatin1(kSecureStorePlugin)) : nullptr;
    if (!secure) {
        static MemorySecureStore runOnly;
        secure = &runOnly;
    }
    auto finish = [shared, devices, settings, secure, library, box, home, root, shell = std::move(shell),
                      messenger = host.messenger](std::optional<QString> kept) mutable {
        library->load(kept);
        shared->library = library;
        shared->configs = new LibraryConfigs(library, shared);
        if (!shell.packImport)
            shell.packImport
                = [](QWidget* context, const QByteArray& bytes, const QString& name, std::function<void()> done) {
                      raw_config_page::showPackImport(context, bytes, name, std::move(done));
                  };
        AppController::Options options;
        options.messenger = messenger;
        auto* controller = new AppController(*devices, *settings, *secure, options, shared);
        shared->appController = controller;
        controller->applyKeepAwake();
        provideRole(root, controller);
        box->addWidget(new DeskShell(shared, std::move(shell), home));
    };
    if (host.messenger) {
        // The library text the platform may have kept across an upgrade comes first.
        ConfigKeep(*host.messenger)
            .read([guard = QPointer<QWidget>(home), finish = std::move(finish)](std::optional<QString> kept) mutable {
                if (guard)
                    finish(std::move(kept));
            });
    } else {
        finish(std::nullopt);
    }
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
