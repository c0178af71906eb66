/*
 * Tests the native services that answer the application's calls for files, the browser, an
 * incoming pack, the disk and the screen. A call enters at the application end of a messenger
 * link, the service on the native end does the work, and the test checks the reply and what is
 * left on disk. Fakes can take the place of the dialogs, the browser opener, the disk figure and
 * the screen inhibitor. The tests keep three kinds of reply apart: success, which may carry no
 * value, error, and notImplemented. A service must exist before it is called, and the event loop
 * must run for its reply to arrive.
 */
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "runner/native_services.h"

#include "tests/support/spin.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using qx::test::spin;

// Answers every dialog with the next prepared path (none = the user cancelled) and notes what was asked.
class FakeDialogs final : public qx::FileDialogs {
public:
    void saveFile(const QString& suggestedName, const QString& filter, Done done) override
    {
        asked << QStringLiteral("save ") + suggestedName + QStringLiteral(" | ") + filter;
        answer(std::move(done));
    }
    void openFile(const QString& filter, Done done) override
    {
        asked << QStringLiteral("open ") + filter;
        answer(std::move(done));
    }
    void pickDirectory(const QString& start, Done done) override
    {
        asked << (start.isEmpty() ? QStringLiteral("dir") : QStringLiteral("dir ") + start);
        answer(std::move(done));
    }
    // Used up from the front, one for each dialog; an empty list counts as a cancel.
    QList<std::optional<QString>> answers;
    // Requests of all three kinds share this list in the order they came, told apart by their
    // first word, as in "open JSON (*.json)".
    QStringList asked;

private:
    void answer(Done done)
    {
        auto a = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        // Answers from the event loop and not inside the call, so a service cannot come to rely on
        // an immediate answer. The callback is copied into the lambda because the calling function
        // has returned by then.
        QTimer::singleShot(0, [done, a] { done(a); });
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // An ASSERT in a helper leaves only the helper: the test is marked as failed but runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

struct Fixture {
    QTemporaryDir dir;
    qx::MessengerLink link;
    FakeDialogs dialogs;
    // Built from link and dialogs, so it is declared after both and destroyed before them.
    qx::SettingsFileService files { link.nativeEnd(), dialogs };
    QString path(const QString& name) const { return dir.filePath(name); }
    // Sends one call and waits up to five seconds for the reply; an empty result means that none
    // came.
    std::optional<qx::MethodReply> call(const QString& channel, const QString& method, const QVariant& args = {})
    {
        std::optional<qx::MethodReply> got;
        link.appEnd().invoke(channel, method, args, [&](const qx::MethodReply& r) { got = r; });
        // Copies and writes answer from their worker, later than a dialog does.
        (void)QTest::qWaitFor([&] { return got.has_value(); }, 5000);
        // Runs on after the reply, so that work still queued is done before the test looks at its
        // effects.
        spin();
        return got;
    }
    std::optional<qx::MethodReply> file(const QString& method, const QVariantMap& args = {})
    {
        return call("qx_mobile/settings_file", method, args);
    }
};

TEST(SettingsFileService, ExportThenImportRoundTripsTheBytes)
{
    Fixture f;
    const QByteArray bytes("{\n  \"名\": [1, 2]\n}\n\x00\xff", 20);
    // Both dialogs answer with the same path, so the import reads the file that the export wrote.
    f.dialogs.answers = { f.path("out.json"), f.path("out.json") };
    auto r = f.file("export", { { "name", "../sensors.json" }, { "bytes", bytes }, { "mime", "application/json" } });
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->ok()) << qPrintable(r->errorMessage);
    EXPECT_EQ(r->value, QVariant(true));
    EXPECT_EQ(readAll(f.path("out.json")), bytes);

    r = f.file("import", { { "accept", "json" } });
    ASSERT_TRUE(r && r->ok());
    // The content must come back as raw bytes; a string would mean that it went through a text
    // conversion.
    EXPECT_EQ(r->value.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(r->value.toByteArray(), bytes);
    // The suggested name loses its folder part: "../sensors.json" is offered as "sensors.json".
    // The filters follow from the mime type on export and from the accept value on import.
    EXPECT_EQ(f.dialogs.asked, (QStringList { "save sensors.json | JSON (*.json)", "open JSON (*.json)" }));
}

TEST(SettingsFileService, DialogFiltersFollowTheKindOfFile)
{
    // An empty kind falls back to JSON on import. On export, text/plain has no filter of its own
    // and gets the one for all files.
    const std::pair<QString, QString> imports[]
        = { { "json", "JSON (*.json)" }, { "pack", "QX2 配置包 (*.qx2cfg *.json)" }, { "", "JSON (*.json)" } };
    for (const auto& [accept, filter] : imports)
        EXPECT_EQ(qx::SettingsFileService::importFilter(accept), filter) << qPrintable(accept);
    const std::pair<QString, QString> exports[]
        = { { "application/json", "JSON (*.json)" }, { "application/vnd.velmor.qx2cfg", "QX2 配置包 (*.qx2cfg)" },
              { "application/zip", "ZIP (*.zip)" }, { "text/plain", "所有文件 (*)" } };
    for (const auto& [mime, filter] : exports)
        EXPECT_EQ(qx::SettingsFileService::exportFilter(mime), filter) << qPrintable(mime);
}

TEST(SettingsFileService, CancelAnswersNullAndFailuresAnswerErrors)
{
    Fixture f;
    // Serves as the source for the copy rows and must be unchanged at the end.
    writeFile(f.path("keep.json"), "old");
    struct Row {
        QString method;
        QVariantMap args;
        // Empty means that the user cancels. The rows with wrong arguments leave it empty too: a
        // cancel would answer success, so their error can only come from the arguments.
        std::optional<QString> dialogAnswer;
        qx::MethodReply::Kind kind;
    };
    const Row rows[] = {
        { "export", { { "name", "a.json" }, { "bytes", QByteArray("x") } }, std::nullopt,
            qx::MethodReply::Kind::success },
        { "import", { { "accept", "pack" } }, std::nullopt, qx::MethodReply::Kind::success },
        { "pickDirectory", {}, std::nullopt, qx::MethodReply::Kind::success },
        { "exportCopy", { { "path", f.path("keep.json") }, { "name", "c.json" } }, std::nullopt,
            qx::MethodReply::Kind::success },
        { "share", { { "paths", QStringList { f.path("keep.json") } }, { "root", f.path("") } }, std::nullopt,
            qx::MethodReply::Kind::success },
        // A folder that does not exist cannot take the file; what was there stays.
        { "export", { { "name", "a.json" }, { "bytes", QByteArray("x") } }, f.path("nodir/a.json"),
            qx::MethodReply::Kind::error },
        { "import", {}, f.path("missing.json"), qx::MethodReply::Kind::error },
        { "exportCopy", { { "path", f.path("missing.json") } }, f.path("copy.json"), qx::MethodReply::Kind::error },
        { "export", { { "name", "a.json" }, { "bytes", "text, not bytes" } }, std::nullopt,
            qx::MethodReply::Kind::error },
        { "share", { { "paths", QStringList {} } }, std::nullopt, qx::MethodReply::Kind::error },
        { "format", {}, std::nullopt, qx::MethodReply::Kind::notImplemented },
    };
    for (const Row& row : rows) {
        // Replaces the whole list, so an answer that one row did not use cannot reach the next.
        f.dialogs.answers = { row.dialogAnswer };
        auto r = f.file(row.method, row.args);
        ASSERT_TRUE(r) << qPrintable(row.method);
        EXPECT_EQ(r->kind, row.kind) << qPrintable(row.method);
        if (row.kind == qx::MethodReply::Kind::success) {
            // The successful rows are all cancels, and a cancel is a reply without a value,
            // neither false nor an error.
            EXPECT_FALSE(r->value.isValid()) << qPrintable(row.method);
        }
    }
    EXPECT_EQ(readAll(f.path("keep.json")), "old");
    // A copy whose source is missing must not leave an empty target behind.
    EXPECT_FALSE(QFile::exists(f.path("copy.json")));
}

TEST(SettingsFileService, ImportRefusesAFileTooLargeToBeASettingsFile)
{
    Fixture f;
    QFile big(f.path("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sets the length without writing the content. One byte above the limit is the smallest size
    // that has to be refused.
    ASSERT_TRUE(big.resize(qx::kMaxReadBytes + 1));
    big.close();
    f.dialogs.answers = { f.path("big.json") };
    auto r = f.file("import");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::error);
    // The reason reaches the user, so it says what is wrong in their words.
    EXPECT_EQ(r->errorMessage, QStringLiteral("文件太大（超过 64 MB）"));
    f.dialogs.answers = { f.path("gone.json") };
    r = f.file("import");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->errorMessage, QStringLiteral("文件不存在"));
}

TEST(SettingsFileService, CopiesAndWritesRunInTheExportWorker)
{
    Fixture f;
    writeFile(f.path("result.csv"), "a,b\n");
    const struct {
        const char* method;
        QVariantMap args;
        QString chosen;
        // Where the result must appear. For share the dialog gives a folder, so this differs from
        // chosen: "to" leads to "to/result.csv".
        QString written;
    } rows[] = {
        { "exportCopy", { { "path", f.path("result.csv") }, { "name", "result.csv" } }, f.path("copy.csv"),
            f.path("copy.csv") },
        { "export", { { "name", "p.zip" }, { "bytes", QByteArray("PK") }, { "mime", "application/zip" } },
            f.path("p.zip"), f.path("p.zip") },
        { "share", { { "paths", QStringList { f.path("result.csv") } }, { "root", f.path("") } }, f.path("to"),
            f.path("to/result.csv") },
    };
    QDir(f.path("")).mkdir("to");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        // The worker is held: the event loop runs on and nothing is written until it is let go.
        auto released = std::make_shared<std::atomic<bool>>(false);
        // This holds back the service's work only if the pool runs one job at a time; a free
        // second thread would write the file at once. The flag is shared with the job, which may
        // still read it after this round has ended.
        qx::exportPool().start([released] {
            while (!*released)
                QThread::msleep(5);
        });
        f.dialogs.answers = { row.chosen };
        std::optional<qx::MethodReply> got;
        f.link.appEnd().invoke(
            "qx_mobile/settings_file", row.method, row.args, [&](const qx::MethodReply& r) { got = r; });
        // Long enough for the dialog's answer to arrive and the copy to be queued behind the held
        // job.
        spin(200);
        // Nothing may leave the test between starting the job above and setting the flag below, or
        // the worker would wait forever; that is why these checks are EXPECT and not ASSERT.
        EXPECT_FALSE(got);
        EXPECT_FALSE(QFile::exists(row.written));
        *released = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
        EXPECT_TRUE(got->ok()) << qPrintable(got->errorMessage);
        EXPECT_TRUE(QFile::exists(row.written));
    }
}

TEST(SettingsFileService, CopiesGoWhereTheUserChoseWithoutOverwritingOtherFiles)
{
    Fixture f;
    writeFile(f.path("a.qx2dat"), "AAA");
    writeFile(f.path("b.qx2dat.gz"), "BBB");
    QDir(f.path("")).mkdir("to");
    // Has the name of the first file to be copied but other content, so an overwrite would show.
    writeFile(f.path("to/a.qx2dat"), "already there");

    f.dialogs.answers = { f.path("to") };
    auto r = f.file(
        "share", { { "paths", QStringList { f.path("a.qx2dat"), f.path("b.qx2dat.gz") } }, { "root", f.path("") } });
    ASSERT_TRUE(r && r->ok()) << (r ? qPrintable(r->errorMessage) : "");
    EXPECT_EQ(r->value, QVariant(true));
    EXPECT_EQ(readAll(f.path("to/a.qx2dat")), "already there");
    // The number goes in front of the ending: "a.qx2dat" is taken, so the copy becomes "a
    // (1).qx2dat". The second file meets no such name and keeps its own.
    EXPECT_EQ(readAll(f.path("to/a (1).qx2dat")), "AAA");
    EXPECT_EQ(readAll(f.path("to/b.qx2dat.gz")), "BBB");

    f.dialogs.answers = { f.path("to/chosen.bin") };
    // The name is just a suggestion and loses its folder part, "x/y.qx2dat" becoming "y.qx2dat";
    // the path chosen in the dialog decides where the copy goes, ending included.
    r = f.file("exportCopy", { { "path", f.path("a.qx2dat") }, { "name", "x/y.qx2dat" } });
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(r->value, QVariant(true));
    EXPECT_EQ(readAll(f.path("to/chosen.bin")), "AAA");
    EXPECT_TRUE(f.dialogs.asked.last().startsWith("save y.qx2dat |"));

    f.dialogs.answers = { f.path("to") };
    // The folder "from" was never made. The service passes it on as it is and leaves finding an
    // existing one to the dialogs.
    r = f.file("pickDirectory", { { "start", f.path("from") } });
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(r->value.toString(), QDir::cleanPath(f.path("to")));
    EXPECT_EQ(f.dialogs.asked.last(), "dir " + f.path("from")); // opens where the data goes now
}

TEST(QtFileDialogs, TheFolderDialogOpensAtTheNearestExistingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    const QString data = QDir(dir.path()).filePath("data");
    EXPECT_EQ(qx::QtFileDialogs::startFolder(data), data);
    // Climbs from "data/not/made" past "data/not" to "data", the first folder that exists.
    EXPECT_EQ(qx::QtFileDialogs::startFolder(data + "/not/made"), data);
    EXPECT_FALSE(qx::QtFileDialogs::startFolder({}).isEmpty()); // the documents folder
}

// The dialogs open at the data folder, then where the last choice was made; they wear the look they are
// given and name types and dates in Chinese.
TEST(QtFileDialogs, OpenAtTheDataFolderThenTheLastOneInChinese)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("data/sub") && root.mkpath("other"));
    writeFile(root.filePath("other/a.json"), "{}");
    QWidget window;
    // Never shown: it only carries the style sheet and the palette that the dialogs are to take
    // over.
    QWidget look;
    look.setStyleSheet("QWidget { color: #123456; }");
    QPalette palette = look.palette();
    palette.setColor(QPalette::Window, QColor(0x10, 0x20, 0x30));
    look.setPalette(palette);
    // The data folder is supplied by a function and is the default until a file has been chosen.
    qx::QtFileDialogs dialogs(&window, [&] { return root.filePath("data"); });
    dialogs.setLook(&look);
    EXPECT_EQ(dialogs.defaultFolder(), root.filePath("data"));

    std::optional<QString> got;
    dialogs.openFile("JSON (*.json)", [&](std::optional<QString> p) { got = p; });
    // The dialog is a child of the window and openFile() returns while it is open, so the test can
    // find it and work it.
    auto* d = window.findChild<QFileDialog*>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(QDir(d->directory()).absolutePath(), root.filePath("data"));
    EXPECT_EQ(d->styleSheet(), look.styleSheet());
    EXPECT_EQ(d->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    auto* view = d->findChild<QTreeView*>();
    ASSERT_NE(view, nullptr);
    // Columns are numbered as in Qt's file system model: 0 name, 1 size, 2 type, 3 date of change.
    QAbstractItemModel* m = view->model();
    EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), "修改日期");
    const QModelIndex folder = view->rootIndex();
    // The folder is read in the background, so its row turns up only after the event loop has run
    // for a while.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount(folder) == 1; }, 3000));
    const QModelIndex sub = m->index(0, 0, folder);
    EXPECT_EQ(sub.data().toString(), "sub");
    EXPECT_EQ(sub.siblingAtColumn(2).data().toString(), "文件夹");
    EXPECT_EQ(sub.siblingAtColumn(1).data().toString(), QString()); // a folder has no size
    EXPECT_EQ(sub.siblingAtColumn(3).data().toString(),
        QFileInfo(root.filePath("data/sub")).lastModified().toString("yyyy-MM-dd HH:mm"));

    d->setDirectory(root.filePath("other"));
    // The file list of the folder now shown: the type and size of a file in Chinese.
    const QModelIndex other = view->rootIndex();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount(other) == 1; }, 3000));
    // The file holds "{}", which is two bytes.
    EXPECT_EQ(m->index(0, 1, other).data().toString(), "2 字节");
    EXPECT_EQ(m->index(0, 2, other).data().toString(), "JSON 文件");
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("a.json"); // as the user types it
    static_cast<QDialog*>(d)->accept(); // QFileDialog's own accept is protected
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 3000));
    EXPECT_EQ(QFileInfo(*got).absoluteFilePath(), root.filePath("other/a.json"));
    // The accepted choice moves the default from "data" to the folder of the chosen file.
    EXPECT_EQ(dialogs.defaultFolder(), root.filePath("other"));
    // A folder picked without a start of its own opens there too.
    dialogs.pickDirectory({}, [](std::optional<QString>) {});
    // findChild() returns a single match, so the loop runs first to let a pending deletion of the
    // earlier dialog take place.
    spin();
    auto* picker = window.findChild<QFileDialog*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(QDir(picker->directory()).absolutePath(), root.filePath("other"));
    picker->reject();
    spin();
}

TEST(BrowserService, OpensOnlyWebAddressesWithAHost)
{
    Fixture f;
    QList<QUrl> opened;
    bool openerResult = true;
    // Stands in for the system's browser: notes each address that gets this far and answers with a
    // result the test can change.
    qx::BrowserService browser(f.link.nativeEnd(), [&](const QUrl& u) {
        opened << u;
        return openerResult;
    });
    // The scheme must be http or https, in capitals or not, and a host must follow. A refused
    // address is answered with success and false, not with an error.
    const std::pair<QString, bool> rows[] = {
        { "http://192.168.1.10/qx2/help", true },
        { "HTTPS://example.com:8443/a?b#c", true },
        { "ftp://example.com/", false },
        { "file:///etc/passwd", false },
        { "http://", false },
        { "javascript:alert(1)", false },
        { "", false },
        { "http://exa mple.com/", false },
    };
    for (const auto& [url, expected] : rows) {
        auto r = f.call("qx_mobile/browser", "open", QVariantMap { { "url", url } });
        ASSERT_TRUE(r && r->ok()) << qPrintable(url);
        EXPECT_EQ(r->value, QVariant(expected)) << qPrintable(url);
    }
    // Just the two accepted rows reached the opener; the others were stopped before it.
    EXPECT_EQ(opened.size(), 2);
    // An address that passes the check still gives false when the opener fails.
    openerResult = false;
    auto r = f.call("qx_mobile/browser", "open", QVariantMap { { "url", "https://example.com" } });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, QVariant(false));
    r = f.call("qx_mobile/browser", "close");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::notImplemented);
}

TEST(IncomingPackService, APackOnTheCommandLineIsAnnouncedOnceAndTakenOnce)
{
    Fixture f;
    writeFile(f.path("site.QX2CFG"), "PACK");
    writeFile(f.path("notes.txt"), "x");
    // Three arguments have the pack's ending, but only "site.QX2CFG" exists, and it is the one
    // returned, as an absolute path. Its capitals show that the case of the ending does not
    // matter.
    const QString pack = qx::IncomingPackService::packFromArguments(
        { "--verbose", f.path("notes.txt"), f.path("site.QX2CFG"), f.path("missing.qx2cfg"), f.path("x.qx2cfg") });
    EXPECT_EQ(pack, QFileInfo(f.path("site.QX2CFG")).absoluteFilePath());
    EXPECT_TRUE(qx::IncomingPackService::packFromArguments({ "a", "b.json" }).isEmpty());

    int opened = 0;
    f.link.appEnd().setHandler("qx_mobile/incoming_pack", [&](const QString& m, const QVariant&, qx::ReplyFn reply) {
        // The comparison adds 1 for "opened" and 0 for another method.
        opened += m == "opened";
        reply(qx::MethodReply::success());
    });
    qx::IncomingPackService service(f.link.nativeEnd(), pack);
    service.announce();
    service.announce();
    spin();
    EXPECT_EQ(opened, 1);

    auto r = f.call("qx_mobile/incoming_pack", "take");
    ASSERT_TRUE(r && r->ok());
    const QVariantMap m = r->value.toMap();
    EXPECT_EQ(m.value("name").toString(), "site.QX2CFG");
    EXPECT_EQ(m.value("bytes").toByteArray(), "PACK");
    // The first take used the pack up, so the second is a success without a value.
    r = f.call("qx_mobile/incoming_pack", "take");
    ASSERT_TRUE(r && r->ok());
    EXPECT_FALSE(r->value.isValid());
    r = f.call("qx_mobile/incoming_pack", "list");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::notImplemented);
}

TEST(IncomingPackService, AMissingOrUnreadablePackIsHandedOverWithItsNameAndWhy)
{
    Fixture f;
    // The one pack named here does not exist, yet its path is returned, so that take can report
    // the failure instead of the argument being dropped silently.
    const QString missing = qx::IncomingPackService::packFromArguments({ "--x", f.path("gone.qx2cfg") });
    EXPECT_EQ(missing, QFileInfo(f.path("gone.qx2cfg")).absoluteFilePath());
    QFile big(f.path("big.qx2cfg"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qx::kMaxReadBytes + 1));
    big.close();
    const struct {
        QString path;
        const char* name;
        const char* error;
    } cases[] = {
        { missing, "gone.qx2cfg", "文件不存在" },
        { f.path("big.qx2cfg"), "big.qx2cfg", "文件太大（超过 64 MB）" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a service of its own, because a pack can be taken just once.
        qx::IncomingPackService service(f.link.nativeEnd(), c.path);
        const auto r = f.call("qx_mobile/incoming_pack", "take");
        // A pack that cannot be read is still a success reply: the reason is in the map under
        // "error", next to the name, and "bytes" is left out.
        ASSERT_TRUE(r && r->ok());
        const QVariantMap m = r->value.toMap();
        EXPECT_EQ(m.value("name").toString(), QString::fromUtf8(c.name));
        EXPECT_EQ(m.value("error").toString(), QString::fromUtf8(c.error));
        EXPECT_FALSE(m.contains("bytes"));
    }
}

TEST(IncomingPackService, WithoutAPackNothingIsAnnouncedAndTakeGivesNull)
{
    Fixture f;
    int calls = 0;
    f.link.appEnd().setHandler("qx_mobile/incoming_pack", [&](const QString&, const QVariant&, qx::ReplyFn reply) {
        ++calls;
        reply(qx::MethodReply::success());
    });
    // An empty path means that there is no pack.
    qx::IncomingPackService service(f.link.nativeEnd(), QString());
    service.announce();
    auto r = f.call("qx_mobile/incoming_pack", "take");
    ASSERT_TRUE(r && r->ok());
    EXPECT_FALSE(r->value.isValid());
    // Counts messages of any name, so this covers more than "opened".
    EXPECT_EQ(calls, 0);
}

} // namespace

namespace {

struct Hold final : qx::ScreenInhibitor {
    // Belongs to the test and must outlive the service that owns this object.
    std::vector<bool>* calls;
    explicit Hold(std::vector<bool>* c)
        : calls(c)
    { }
    void hold(bool on) override { calls->push_back(on); }
};

// Makes a small file whose modification time lies ageDays in the past, so that files can be put in
// order of age without waiting.
void oldFile(const QString& path, int ageDays)
{
    writeFile(path, "x");
    QFile f(path);
    // Qt sets file times on an open file only; ReadWrite keeps the content that WriteOnly would
    // cut off.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime));
}

} // namespace

TEST(DiskService, UsageAnswersTheShareOfTheVolumeAndRefusesWhatItCannotRead)
{
    Fixture f;
    // The probe below reads this by reference, so the test can change the figure between calls;
    // empty stands for a volume that cannot be read.
    std::optional<int> share = 42;
    QStringList asked;
    qx::DiskService disk(f.link.nativeEnd(), [&](const QString& path) {
        asked << path;
        return share;
    });
    auto r = f.call("qx_mobile/disk", "usage", QVariantMap { { "path", f.dir.path() } });
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(r->value, QVariant(42));
    EXPECT_EQ(asked, QStringList { f.dir.path() });
    share.reset();
    r = f.call("qx_mobile/disk", "usage", QVariantMap { { "path", f.dir.path() } });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::error);
    // A call without a path is refused as bad_args, a different case from a path whose volume
    // gives no figure.
    r = f.call("qx_mobile/disk", "usage", QVariantMap {});
    EXPECT_EQ(r->errorCode, "bad_args");
    r = f.call("qx_mobile/disk", "free", QVariantMap { { "path", f.dir.path() } });
    EXPECT_EQ(r->kind, qx::MethodReply::Kind::notImplemented);

    // The real figure of the test's own volume, also for a folder not made yet.
    const auto real = qx::DiskService::usedPercent(f.dir.path());
    ASSERT_TRUE(real);
    EXPECT_GE(*real, 0);
    EXPECT_LE(*real, 100);
    // A folder that does not exist yet gets the same figure as the existing folder above it.
    EXPECT_EQ(qx::DiskService::usedPercent(f.dir.filePath("not/yet/made")), real);
}

TEST(DiskService, AShareJustUnderTheLimitDoesNotReadAsTheLimit)
{
    // The percentage is cut, not rounded: 8999999 of 10000000 is 89.99999 and gives 89, where
    // rounding would give 90 and reach a limit of 90 too early.
    const struct {
        // These need 64 bits: in the last row used is 199229440, and a hundred times that no
        // longer fits in 32.
        qint64 used, room;
        int percent;
    } rows[] = { { 0, 1000, 0 }, { 899, 1000, 89 }, { 8999999, 10000000, 89 }, { 900, 1000, 90 }, { 1000, 1000, 100 },
        { 190LL << 20, 200LL << 20, 95 } };
    for (const auto& r : rows)
        EXPECT_EQ(qx::DiskService::wholePercent(r.used, r.room), r.percent) << r.used << " of " << r.room;
}

TEST(DiskService, AFullVolumeMakesTheRecorderDropTheOldestFiles)
{
    Fixture f;
    int share = 50;
    qx::DiskService disk(f.link.nativeEnd(), [&](const QString&) { return std::optional<int>(share); });
    const QStringList names { "wl_20240101_000000_01.qx2dat", "wl_20240102_000000_01.qx2dat.gz",
        "wl_20240103_000000_01.qx2dat", "other_20240101_000000_01.qx2dat" };
    // The files become 10, 9, 8 and 7 days old in list order, so the wl files age as their names
    // say, while the "other" file is the youngest by time in spite of its name.
    for (int i = 0; i < names.size(); ++i)
        oldFile(f.path(names[i]), 10 - i);

    // The recorder gets the application end of the link, so its question about the volume is
    // answered by the DiskService above.
    qx::DataRecorder rec(qx::DataRecorder::Options { {}, &f.link.appEnd() });
    qx::SaveSettings s = qx::SaveSettings::factory();
    // Copies the "wl" entry with a limit of 90 percent and puts it back in place of the old one;
    // the result has to be assigned, as replace() returns new settings.
    s = s.replace(s.byId("wl").copy({ .diskLimit = 90 }));
    rec.apply(s);
    rec.bind(f.dir.path());
    spin();
    EXPECT_EQ(rec.diskUsedPercent(), 50);
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files).size(), 4); // below the limit: all kept

    // The figure stays at 95 however many files are deleted, so the recorder never gets below the
    // limit and goes as far as it may: two of the three wl files.
    share = 95;
    rec.bind(f.dir.path()); // asks again at once, as its every-second poll would
    spin();
    EXPECT_EQ(rec.diskUsedPercent(), 95);
    // Only the newest of the kind stays; another prefix is never touched.
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files, QDir::Name),
        (QStringList { "other_20240101_000000_01.qx2dat", "wl_20240103_000000_01.qx2dat" }));
}

TEST(KeepAwakeService, SetHoldsAndReleasesTheScreenAndAlwaysAnswersNull)
{
    Fixture f;
    std::vector<bool> calls;
    qx::KeepAwakeService keep(f.link.nativeEnd(), std::make_unique<Hold>(&calls));
    // Each value must reach the inhibitor once and in this order, which the list checks
    // afterwards.
    for (const bool on : { true, false }) {
        const auto r = f.call("qx_mobile/keep_awake", "set", QVariantMap { { "on", on } });
        ASSERT_TRUE(r && r->ok());
        EXPECT_FALSE(r->value.isValid());
    }
    EXPECT_EQ(calls, (std::vector<bool> { true, false }));
    // A string is not taken for a bool: the call is refused and, like the unknown method after it,
    // leaves the list at two entries.
    EXPECT_EQ(f.call("qx_mobile/keep_awake", "set", QVariantMap { { "on", "yes" } })->errorCode, "bad_args");
    EXPECT_EQ(f.call("qx_mobile/keep_awake", "get")->kind, qx::MethodReply::Kind::notImplemented);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(KeepAwakeService, TheSystemInhibitorWithoutADesktopIsNeutral)
{
    // No session bus here (or one without a screen saver): the call still answers, nothing breaks.
    Fixture f;
    qx::KeepAwakeService keep(f.link.nativeEnd(), qx::systemScreenInhibitor());
    // The second true asks for a hold that was already requested, and the single false follows it;
    // each of the three must still be answered with success.
    for (const bool on : { true, true, false }) {
        const auto r = f.call("qx_mobile/keep_awake", "set", QVariantMap { { "on", on } });
        ASSERT_TRUE(r && r->ok());
    }
}
