#include "runner/program.h"

#include "qx_mobile/platform/app_host.h"
#include "qx_mobile/platform/ini_pref_store.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/plugin_registry.h"
#include "qx_mobile/platform/shutdown_hooks.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"
#include "qx_mobile/utils/log.h"
#include "runner/app_module_loader.h"
#include "runner/engine_window.h"
#include "runner/keychain_secure_store.h"
#include "runner/native_services.h"
#include "runner/quit_signals.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTranslator>
#include <cstdio>
#include <vector>

namespace qx {

namespace {
const QString kTag = QStringLiteral("runner");

class ProgramShutdownHooks final : public ShutdownHooks {
public:
    void add(std::function<void()> drain) override
    {
        if (drain)
            drains_.push_back(std::move(drain));
    }
    void runAll()
    {
        while (!drains_.empty()) {
            auto d = std::move(drains_.back());
            drains_.pop_back();
            d();
        }
    }

private:
    std::vector<std::function<void()>> drains_;
};

// Everything the application may hold a pointer or a callback into; it all goes before the module.
struct Services {
    explicit Services(const QStringList& args)
        : prefs(IniPrefStore::defaultPath())
        , window(link.nativeEnd(), std::make_unique<SystemTrayIcon>())
        , dialogs(&window, [this] { return resolveSaveDirectory(prefs).value_or(QString()); })
        , files(link.nativeEnd(), dialogs)
        , browser(link.nativeEnd(), [](const QUrl& url) { return QDesktopServices::openUrl(url); })
        , pack(link.nativeEnd(), IncomingPackService::packFromArguments(args))
        , disk(link.nativeEnd())
        , keepAwake(link.nativeEnd(), systemScreenInhibitor())
    {
        plugins.add(QString::fromLatin1(kSecureStorePlugin), static_cast<SecureStore*>(&secure));
    }
    MessengerLink link;
    IniPrefStore prefs;
    KeychainSecureStore secure;
    PluginRegistry plugins;
    ProgramShutdownHooks hooks;
    EngineWindow window;
    QtFileDialogs dialogs;
    SettingsFileService files;
    BrowserService browser;
    IncomingPackService pack;
    DiskService disk;
    KeepAwakeService keepAwake;
    QuitSignals signals_;
};

void fail(const QString& message)
{
    std::fprintf(stderr, "QX2: %s\n", qUtf8Printable(message));
    Log::w(kTag, message);
}
} // namespace

bool installQtTranslations()
{
    // The program speaks Chinese whatever the system's language, so its standard dialogs do too.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(
            QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        Log::w(kTag, QStringLiteral("no Chinese Qt texts in ") + folder);
        return false;
    }
    QCoreApplication::installTranslator(translator.release());
    return true;
}

int runProgram(const QStringList& args)
{
    installQtTranslations();
    // The window hides to the tray; only the way out ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString modulePath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"));
    AppModuleLoader module;
    QString error;
    if (!module.load(modulePath, &error)) {
        fail(QStringLiteral("cannot load ") + modulePath + QStringLiteral(": ") + error);
        return 1;
    }

    auto services = std::make_unique<Services>(args);
    AppHost host;
    host.args = args;
    host.messenger = &services->link.appEnd();
    host.plugins = &services->plugins;
    host.prefs = &services->prefs;
    host.shutdown = &services->hooks;
    QWidget* root = module.start(host);
    if (!root) {
        fail(modulePath + QStringLiteral(" gave no root widget"));
        services->link.clear();
        services.reset();
        module.unload();
        return 1;
    }

    EngineWindow& window = services->window;
    window.setContent(root);
    // The application's root carries its theme; the file dialogs wear it too.
    services->dialogs.setLook(root);
    QObject::connect(&window, &EngineWindow::firstFrameShown, &window, [s = services.get()] {
        Log::i(kTag, QStringLiteral("window shown"));
        s->pack.announce();
    });
    QObject::connect(&window, &EngineWindow::closed, qApp, [] { QCoreApplication::exit(0); });
    // When the session ends, closing must not wait for a question.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window, &EngineWindow::markQuitting);
    QObject::connect(&services->signals_, &QuitSignals::quitRequested, &window, &EngineWindow::quitNow);
    // The way out, in order: the root widget first (the shell disposes its player, then its controller,
    // and the recorder hands its open files to sealing), then running sealing work, then the module.
    // It runs on aboutToQuit because at the end of a Windows session the process is killed right after.
    bool finished = false;
    auto finishApplication = [&] {
        if (finished)
            return;
        finished = true;
        window.hide();
        delete window.takeContent();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A copy the program still makes may read from a folder the application removes at quit.
        exportPool().waitForDone();
        services->hooks.runAll();
        QThreadPool::globalInstance()->waitForDone();
        services->link.clear();
    };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &window, finishApplication);
    window.open();

    QApplication::exec();

    finishApplication();
    services.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    module.unload();
    Log::i(kTag, QStringLiteral("exit"));
    return 0;
}

} // namespace qx
