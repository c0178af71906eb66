/*
 * Starts the built program as a child process and judges it by its exit code and what it writes to
 * standard error. One test gives a copy of the program four unusable modules in turn and expects
 * exit code 1; the next runs the built program until its window is up, ends it and expects code 0.
 * The last test runs in the test process itself and checks translated dialog texts.
 */
#include "runner/program.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs a copy of the program (or the built one) with its preferences in a throwaway folder.
struct ProgramRun {
    // Declared before process, so it is destroyed after it: the child has been ended before its
    // preferences folder is removed.
    QTemporaryDir home;
    QProcess process;
    explicit ProgramRun(const QString& program, const QStringList& args = {})
    {
        // The offscreen platform lets Qt run without a display, and detect_leaks=0 keeps a leak
        // report from changing the exit code under test.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.path());
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        process.setProcessEnvironment(env);
        process.start(program, args);
    }
};

QString copyProgramInto(const QTemporaryDir& dir)
{
    const QString target = dir.filePath("QX2");
    EXPECT_TRUE(QFile::copy(QStringLiteral(QX_PROGRAM_PATH), target));
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
    QDir(dir.path()).mkdir("data");
    return target;
}

TEST(Program, ExitsWithOneWhenTheApplicationModuleCannotBeUsed)
{
    struct Row {
        const char* what;
        std::function<void(const QString& moduleFile)> prepare;
        const char* message;
    };
    const Row rows[] = {
        { "missing", [](const QString&) {}, "cannot load" },
        { "not a module",
            [](const QString& file) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                // The literal is split because E is a hex digit: in one piece the escape would be
                // read as \x7fE.
                f.write("\x7f"
                        "ELF but not really");
            },
            "cannot load" },
        { "a module without the entry",
            [](const QString& file) {
                // libz is a real shared library that lacks the entry; the first path that can be
                // copied wins.
                for (const char* lib : { "/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1" })
                    if (QFile::copy(lib, file))
                        return;
                FAIL() << "no libz to stand in for a foreign module";
            },
            "cannot load" },
        { "an entry that gives no root widget",
            [](const QString& file) { ASSERT_TRUE(QFile::copy(QStringLiteral(QX_NULL_MODULE_PATH), file)); },
            "gave no root widget" },
    };
    for (const Row& row : rows) {
        QTemporaryDir dir;
        const QString program = copyProgramInto(dir);
        row.prepare(dir.filePath("data/app.so"));
        ProgramRun run(program);
        ASSERT_TRUE(run.process.waitForFinished(60000)) << row.what;
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << row.what;
        EXPECT_EQ(run.process.exitCode(), 1) << row.what;
        EXPECT_TRUE(run.process.readAllStandardError().contains(row.message)) << row.what;
    }
}

TEST(Program, LoadsTheModuleShowsTheWindowAndEndsInOrderWithTheSession)
{
    ProgramRun run(QStringLiteral(QX_PROGRAM_PATH), { "first", "zweite", "третий" });
    ASSERT_TRUE(run.process.waitForStarted(30000));
    QByteArray err;
    QDeadlineTimer deadline(60000);
    // The text may arrive in pieces, so output is gathered until it holds the words, the program
    // ends or 60 seconds pass.
    while (!err.contains("window shown") && run.process.state() == QProcess::Running && !deadline.hasExpired()) {
        run.process.waitForReadyRead(1000);
        err += run.process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("window shown")) << err.constData();
    run.process.terminate(); // as at the end of the session
    ASSERT_TRUE(run.process.waitForFinished(60000));
    err += run.process.readAllStandardError();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(run.process.exitCode(), 0) << err.constData();
    EXPECT_TRUE(err.contains("[qx_mobile][runner] exit")) << err.constData();
}

} // namespace

TEST(Program, StandardDialogsSpeakChinese)
{
    // translate() looks in the installed translators, so the installation has to come first.
    ASSERT_TRUE(qx::installQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
}
