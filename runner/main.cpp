#include "qx_gui/app_entry.h"
#include "qx_mobile/utils/log.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QX2"));
    qx::Log::installPlainHandler();

    const QString modulePath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"));
    QLibrary module(modulePath);
    auto entry = reinterpret_cast<qx::AppEntryFn>(module.resolve(qx::kAppEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "QX2: cannot load %s: %s\n", qUtf8Printable(modulePath), qUtf8Printable(module.errorString()));
        return 1;
    }
    qx::AppHost host;
    const QStringList all = QCoreApplication::arguments();
    host.args = all.mid(1);
    QWidget* root = entry(&host);
    if (!root)
        return 1;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("QX2"));
    window.setCentralWidget(root);
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    const int rc = QApplication::exec();
    delete window.takeCentralWidget();
    return rc;
}
