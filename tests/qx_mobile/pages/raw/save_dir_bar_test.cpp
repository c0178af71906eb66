/*
 * Drives the folder bar through its own widgets. A test builds the bar on the fixture's recorder,
 * picks a folder through the folder service, the typed dialog or the default button, and then
 * compares the recorder's directory, the stored preference and the shown message. An accepted
 * folder reaches both recorder and preference, a refused path touches neither, and the default
 * sets the recorder but removes the preference.
 */
#include "qx_mobile/pages/raw/save_dir_bar.h"

#include "tests/support/ui/save_page_fixture.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace qx;

namespace {

struct DirBar : test::SavePageFixture {
    // make() overwrites this pointer without deleting, so a test that builds a second bar deletes
    // the first one itself.
    SaveDirBar* bar = nullptr;
    // A recorder that already exists is reused, so `bound` counts on the first call in a test;
    // later calls rebuild the bar alone.
    void make(bool bound = true, SaveDirBar::Options o = {})
    {
        if (!daq)
            makeRecorder(bound);
        if (!o.prefs)
            o.prefs = &prefs;
        bar = new SaveDirBar(daq.get(), o, &root);
        root.show();
    }
    // Types the text into the dialog that "选择" opened and presses "确定".
    void typeAndConfirm(const QString& text)
    {
        // A fatal assertion leaves just this helper; the calling test carries on with its own
        // expectations.
        ASSERT_TRUE(bar->typedDialog());
        bar->typedField()->setText(text);
        bar->typedDialog()->accept();
        test::spin(10);
    }
};

} // namespace

TEST_F(DirBar, WithoutFolderNothingIsOpenedAndTheTypedFieldIsEmpty)
{
    make(false);
    EXPECT_EQ(bar->caption()->text(), QStringLiteral("数据文件目录"));
    EXPECT_EQ(bar->pathLabel()->text(), QStringLiteral("尚未建立"));
    EXPECT_EQ(bar->settingsButton(), nullptr);

    bar->openButton()->click();
    EXPECT_EQ(shownMessage(), QStringLiteral("还没有目录"));

    // No folder service at all: the bar asks for a typed path.
    bar->chooseButton()->click();
    test::spin(20);
    ASSERT_TRUE(bar->typedDialog());
    EXPECT_EQ(bar->typedDialog()->windowTitle(), QStringLiteral("数据文件目录"));
    EXPECT_EQ(bar->typedField()->text(), QString());
    bar->typedDialog()->reject();
}

TEST_F(DirBar, TypedPathsThatCannotBeTakenKeepTheFolder)
{
    // Options in order: preferences, messenger, settings callback, file manager program.
    make(true, { &prefs, &messenger, {}, {} });
    const QString before = *recorder->directory();
    // Opening for writing creates the file, which both rows below need on disk.
    QFile file(tmp.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct {
        QString path;
        const char* message;
    } rows[] = {
        { file.fileName(), "这是文件，不是目录" },
        // A folder below a plain file can never be made.
        { file.fileName() + QStringLiteral("/sub/dir"), "目录不可写" },
    };
    for (const auto& r : rows) {
        dismiss();
        // The channel is unserved, so choosing falls back to the typed dialog, prefilled.
        bar->choose();
        test::spin(20);
        ASSERT_TRUE(bar->typedDialog()) << r.message;
        // The prefill also shows that the row before left the folder alone.
        EXPECT_EQ(bar->typedField()->text(), before);
        typeAndConfirm(r.path);
        EXPECT_EQ(shownMessage(), QString::fromUtf8(r.message));
        EXPECT_EQ(recorder->directory(), before);
        EXPECT_FALSE(prefs.contains(SaveDirBar::kDirKey));
    }

    // Blanks only: nothing happens.
    dismiss();
    bar->choose();
    test::spin(20);
    // Three blanks trim to an empty path, which counts as no choice rather than as an error, hence
    // no message.
    typeAndConfirm(QStringLiteral("   "));
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_EQ(recorder->directory(), before);
}

TEST_F(DirBar, AcceptedFolderIsRememberedAndNewFilesGoThere)
{
    make();
    // filePath() just builds the string, so neither "new" nor "new/place" exists when the path is
    // typed.
    const QString next = tmp.filePath(QStringLiteral("new/place"));
    bar->choose();
    test::spin(20);
    typeAndConfirm(QStringLiteral("  ") + next + QStringLiteral("  "));
    EXPECT_EQ(shownMessage(), QStringLiteral("之后写入这个目录"));
    EXPECT_EQ(recorder->directory(), next);
    EXPECT_EQ(prefs.getString(SaveDirBar::kDirKey), next);
    // Native separators are for the label; recorder and preference keep the path with its slashes.
    EXPECT_EQ(bar->pathLabel()->text(), QDir::toNativeSeparators(next));

    // Recording goes into the new folder.
    SaveJob::Changes on;
    on.enable = true;
    recorder->apply(recorder->settings().replace(recorder->settings().byId(QStringLiteral("wl")).copy(on)));
    recorder->write(RecorderSink::Kind::wl, QStringLiteral("1\t1550000"));
    recorder->flush();
    EXPECT_TRUE(recorder->openPath(RecorderSink::Kind::wl).startsWith(next));
}

TEST_F(DirBar, FolderServiceAnswers)
{
    make(true, { &prefs, &messenger, {}, {} });
    const QString picked = tmp.filePath(QStringLiteral("picked"));
    const QString before = recorder->directory().value_or(QString());
    QVariant asked;
    serve(QStringLiteral("pickDirectory"), [&](const QVariant& args) {
        asked = args;
        return MethodReply::success(picked);
    });
    bar->chooseButton()->click();
    test::spin(20);
    EXPECT_FALSE(bar->typedDialog());
    EXPECT_EQ(recorder->directory(), picked);
    EXPECT_EQ(shownMessage(), QStringLiteral("之后写入这个目录"));
    // Guards the next comparison: a missing "start" reads as an empty string and would equal an
    // empty `before`.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(asked.toMap().value(QStringLiteral("start")).toString(), before); // opens at the current folder

    // Cancelled: nothing changes and nothing is said.
    dismiss();
    serve(QStringLiteral("pickDirectory"), [](const QVariant&) { return MethodReply::success(); });
    bar->choose();
    test::spin(20);
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_EQ(recorder->directory(), picked);

    // Another failure than a missing service.
    serve(QStringLiteral("pickDirectory"), [](const QVariant&) { return MethodReply::error(QStringLiteral("busy")); });
    bar->choose();
    test::spin(20);
    // Typing replaces a missing service, not a failing one: an error reply such as "busy" ends in
    // a message.
    EXPECT_FALSE(bar->typedDialog());
    EXPECT_EQ(shownMessage(), QStringLiteral("无法选择目录"));
}

TEST_F(DirBar, DefaultForgetsTheChoiceAndWritesIntoTheProgramFolder)
{
    const QByteArray appData = qgetenv("APPDATA");
    // The expected default folder lies below APPDATA, so the variable is redirected into the
    // temporary folder before the button is pressed.
    qputenv("APPDATA", tmp.filePath(QStringLiteral("appdata")).toUtf8());
    make();
    prefs.setString(SaveDirBar::kDirKey, *recorder->directory());
    bar->defaultButton()->click();
    const QString root = QDir(tmp.filePath(QStringLiteral("appdata"))).filePath(QStringLiteral("QX2/qx2data"));
    EXPECT_EQ(recorder->directory(), root);
    EXPECT_FALSE(prefs.contains(SaveDirBar::kDirKey));
    EXPECT_EQ(shownMessage(), QStringLiteral("之后写入这个目录"));
    // Null is taken as "was not set". A fatal assertion added above would return early and leave
    // the changed variable to later tests.
    if (appData.isNull())
        qunsetenv("APPDATA");
    else
        qputenv("APPDATA", appData);
}

TEST_F(DirBar, OpenReportsAFileManagerThatFailsAndSettingsRuns)
{
    int settings = 0;
    // The program `false` exits with a failure status and must bring the message; `true` exits
    // with zero and must stay silent.
    for (const auto& [program, message] : { std::pair { "false", "打不开目录" }, std::pair { "true", "" } }) {
        dismiss();
        // Null on the first pass, where delete does nothing.
        delete bar;
        make(true, { &prefs, nullptr, [&] { ++settings; }, QString::fromLatin1(program) });
        bar->openButton()->click();
        // The file manager runs as a real process; its answer arrives later.
        const QString expected = QString::fromUtf8(message);
        // Silence is no event to wait for, so the good case spins a fixed time and then looks.
        if (!expected.isEmpty())
            EXPECT_TRUE(waitFor([&] { return shownMessage() == expected; }, 5000)) << program;
        else
            test::spin(300);
        EXPECT_EQ(shownMessage(), expected);
    }
    ASSERT_TRUE(bar->settingsButton());
    EXPECT_EQ(bar->settingsButton()->text(), QStringLiteral("设置"));
    bar->settingsButton()->click();
    EXPECT_EQ(settings, 1);
}
