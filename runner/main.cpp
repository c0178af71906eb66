/*
 * Prepares the process, gathers the arguments without the program name and returns runProgram's
 * result as the exit code.
 */
#include "qx_mobile/utils/log.h"
#include "runner/program.h"

#include <QApplication>

#ifdef _WIN32
#include "runner/win32/win32_utils.h"
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    qx::win32::AttachConsoleIfUseful();
    // Declared before app, so it is destroyed after it and outlives everything Qt does here.
    const qx::win32::ComApartment com;
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QX2"));
    qx::Log::installPlainHandler();
#ifdef _WIN32
    QStringList args;
    for (const std::string& a : qx::win32::CommandLineArguments())
        args << QString::fromUtf8(a.data(), qsizetype(a.size()));
#else
    const QStringList args = QCoreApplication::arguments().mid(1);
#endif
    return qx::runProgram(args);
}
