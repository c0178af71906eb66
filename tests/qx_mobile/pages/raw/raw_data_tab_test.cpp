/*
 * Drives the raw data page through its real widgets against a recorder folder on disk, and checks
 * what the user sees and which files remain. A test usually puts files in the folder first, then
 * opens the page, picks files, presses an action, answers the dialog and reads the message. The
 * page works partly in the background (frame counts, CSV conversion, copying), so checks either
 * poll with a time limit or hold the worker on purpose. Platform calls go through a messenger
 * whose handlers a test may serve, leave out or never answer, which selects the path an export
 * takes.
 */
#include "qx_gui/desk_shell.h"
#include "qx_mobile/pages/raw/raw_data_tab.h"

#include "qx_mobile/pages/raw/raw_save_tab.h"
#include "qx_mobile/pages/raw/save_dir_bar.h"
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/shutdown_hooks.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/saved_file_row.h"
#include "tests/support/ui/save_page_fixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>

using namespace qx;
using Kind = RecorderSink::Kind;
using Action = RawDataTab::Action;

namespace {

// Tests append records such as "1704110400000,1:1550000" straight after this text, so its last
// newline has to stay or the first record would run into the EndOfHeader line.
const QString kHeaderWl = QStringLiteral("QX_DATA_FILE\nVersion: 1.0\nType: wl\nEndOfHeader\n");

// With close false the capture lacks its closing step, which is how a test gets a file the page
// reports as 没收尾. The ASSERT returns from this helper alone, so the calling test runs on after a
// failed open.
void writeHs(const QString& path, int frames, bool close)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    Qx2Capture cap(Json::object(), writeToDevice(f), QStringLiteral("qx_gui"));
    const qint64 t0 = 1'767'225'600'000'000'000;
    // The 2 and the 5000 come back in the page's content text as "5000 Hz · 2 路", so changing them
    // here changes what StatesAndContents must expect.
    const quint32 hs = cap.hsInterface(t0, 1024, 2, 50, 5000, QStringLiteral("hann"));
    for (int i = 0; i < frames; ++i) {
        // Frames are 200000 ns apart, matching 5000 per second. The two values drift in opposite
        // directions: frame 3 carries 1550003 and 1550997.
        const qint64 pm[2] = { 1550000 + i, 1551000 - i };
        cap.hsFrame(hs, t0 + i * 200000LL, quint32(i), pm);
    }
    if (close)
        cap.close(t0 + frames * 200000LL);
}

// The page is built by open() and not in SetUp, so that a test can fill the folder beforehand.
// TearDown deletes tab, so a test that deletes it early must set it to null.
struct DataPage : test::SavePageFixture {
    RawDataTab* tab = nullptr;
    QDir data;

    void open()
    {
        tab = new RawDataTab(daq.get(), { &prefs, &messenger }, &root);
        root.show();
        settle();
    }
    void SetUp() override
    {
        // The recorder has to exist before its directory can be read, and the data folder is taken
        // from it so that put() writes where the page looks.
        makeRecorder();
        data = QDir(*recorder->directory());
        // The page's temporary export folders are made here, where the test can see them.
        tmpRoot = tmp.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmpRoot);
        // TMPDIR belongs to the whole process, so the old value is kept for TearDown; otherwise
        // later tests would inherit a path inside this test's folder.
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmpRoot.toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("TMPDIR", oldTmp);
        // The page was given pointers to objects of the base fixture, so it goes before that
        // fixture's own teardown. Deleting null is harmless for a test that never opened the page
        // or already deleted it.
        delete tab;
        SavePageFixture::TearDown();
    }
    // A file in the data folder, changed minutesAgo before a fixed noon.
    QString put(const QString& name, const QByteArray& bytes, int minutesAgo = 0)
    {
        QFile f(data.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Buffered bytes written out at close would move the modification time to the present, so
        // they are flushed before the time is set.
        f.flush();
        // A larger minutesAgo means an older file: 10 gives 11:50. The page lists newest first, so
        // these values decide the row order.
        f.setFileTime(
            QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime);
        return f.fileName();
    }
    // Covers the refresh and events that are ready within the short spin. It does not wait for
    // frame counts, so tests that need those poll countsRunning() themselves.
    void settle()
    {
        tab->refreshNow();
        test::spin(30);
    }
    QStringList column(SavedFilesModel::Column c) const
    {
        // Gives one entry per row even if the column is not shown (columnOf is then negative):
        // three rows give three empty strings. Lists taken from different columns can therefore
        // share a row index.
        QStringList out;
        SavedFilesModel* m = tab->model();
        const int col = m->columnOf(c);
        for (int r = 0; r < m->rowCount(); ++r)
            out << (col < 0 ? QString() : m->data(m->index(r, col), Qt::DisplayRole).toString());
        return out;
    }
    void clickRow(int row)
    {
        QTableView* t = tab->table();
        const QRect cell = t->visualRect(tab->model()->index(row, tab->model()->columnOf(SavedFilesModel::name)));
        // visualRect is in viewport coordinates and item views take mouse events in their
        // viewport, so the click goes there and not to the table itself.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
        settle();
    }
    // The page's dialogs do not block the click, so control returns with the dialog open and the
    // test can inspect it or call answer().
    void press(Action action)
    {
        tab->button(action)->click();
        test::spin(20);
    }
    // Clicks the button of the open dialog that carries the text.
    bool answer(const QString& text)
    {
        QDialog* d = tab->dialog();
        if (!d)
            return false;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == text) {
                // The dialog may be gone after the click and the spin, so neither it nor the
                // button is touched again. The return also ends the loop over buttons that may no
                // longer exist.
                b->click();
                test::spin(20);
                return true;
            }
        return false;
    }
    // The message is read before it is dismissed, and dismissed so that the next call cannot pick
    // up the old one. On a timeout the result is an empty string, which fails the caller's
    // comparison instead of hanging.
    QString said(int ms = 5000)
    {
        waitFor([&] { return !shownMessage().isEmpty(); }, ms);
        const QString m = shownMessage();
        dismiss();
        return m;
    }
    // Removal can happen in a worker, so tests usually poll this for emptiness rather than check
    // it once.
    QStringList exportFolders() const
    {
        return QDir(tmpRoot).entryList({ QStringLiteral("qx2-export-*") }, QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QString tmpRoot;
    QByteArray oldTmp;
};

} // namespace

TEST(DataTexts, SizeTimeAndNextFile)
{
    // The unit is chosen from the byte count before rounding: 1048575 is still below 1024 * 1024
    // and reads "1024.0 KB". 1280 / 1024 = 1.25 shows as 1.3, and MB is the largest unit, so 5 *
    // 2^30 reads "5120.0 MB".
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {
        { 0, "0 B" },
        { 1023, "1023 B" },
        { 1024, "1.0 KB" },
        { 1280, "1.3 KB" },
        { 1048575, "1024.0 KB" },
        { 1048576, "1.0 MB" },
        { 1572864, "1.5 MB" },
        { 5LL << 30, "5120.0 MB" },
    };
    for (const auto& s : sizes)
        EXPECT_EQ(saved_file_row::savedFileSizeText(s.bytes), QString::fromUtf8(s.text)) << s.bytes;
    // Seconds are cut, not rounded: 09:05:59 stays 09:05.
    EXPECT_EQ(saved_file_row::savedFileTimeText(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 59))),
        QStringLiteral("2025-03-07 09:05"));

    QTemporaryDir tmp;
    const QDir d(tmp.path());
    auto touch = [&](const QString& name) { QFile(d.filePath(name)).open(QIODevice::WriteOnly); };
    // A free name is returned unchanged; a number is added only on a clash.
    EXPECT_EQ(raw_data_tab::nextFile(tmp.path(), QStringLiteral("a.csv")), d.filePath(QStringLiteral("a.csv")));
    for (const char* name : { "a.csv", "a-2.csv", ".hidden", "plain", "x.tar.gz" })
        touch(QString::fromLatin1(name));
    // Numbering starts at 2 and goes on to the first free name; a.csv and a-2.csv are taken, which
    // leaves a-3.csv.
    EXPECT_EQ(raw_data_tab::nextFile(tmp.path(), QStringLiteral("a.csv")), d.filePath(QStringLiteral("a-3.csv")));
    // A leading dot does not start a suffix, so the number goes at the end. In x.tar.gz below,
    // only the part after the last dot counts as the suffix.
    EXPECT_EQ(raw_data_tab::nextFile(tmp.path(), QStringLiteral(".hidden")), d.filePath(QStringLiteral(".hidden-2")));
    EXPECT_EQ(raw_data_tab::nextFile(tmp.path(), QStringLiteral("plain")), d.filePath(QStringLiteral("plain-2")));
    EXPECT_EQ(raw_data_tab::nextFile(tmp.path(), QStringLiteral("x.tar.gz")), d.filePath(QStringLiteral("x.tar-2.gz")));
}

TEST_F(DataPage, EmptyFolder)
{
    open();
    EXPECT_EQ(tab->emptyLabel()->text(), QStringLiteral("尚无文件"));
    EXPECT_TRUE(tab->emptyLabel()->isVisible());
    EXPECT_FALSE(tab->selectAllBox()->isEnabled());
    EXPECT_EQ(tab->countLabel()->text(), QStringLiteral("0/0"));
    // Clearing concerns the whole folder and not the selection, so with no files it neither asks
    // nor says anything. The other four actions need a selection and say so.
    press(Action::clear);
    EXPECT_EQ(tab->dialog(), nullptr);
    EXPECT_EQ(shownMessage(), QString());
    const std::pair<Action, const char*> buttons[] = { { Action::remove, "删除" }, { Action::pack, "打包" },
        { Action::exportCsv, "导出" }, { Action::forward, "转发" } };
    for (const auto& [action, label] : buttons) {
        EXPECT_EQ(tab->button(action)->text(), QString::fromUtf8(label));
        press(action);
        EXPECT_EQ(said(), QStringLiteral("先选择文件")) << label;
    }
    EXPECT_EQ(tab->button(Action::clear)->text(), QStringLiteral("清空"));
}

TEST_F(DataPage, SearchAndSelection)
{
    // Ages of 5, 10 and 60 minutes put wl in row 0, hs1 in row 1 and hs2 in row 2. The one-byte
    // captures are not valid, yet they are still listed as 高速.
    const QString hs1 = put(QStringLiteral("QX2-hs-20260101_115000.pcapng"), "x", 10);
    const QString hs2 = put(QStringLiteral("QX2-hs-20260101_110000.pcapng"), "x", 60);
    const QString wl = put(QStringLiteral("wl_20260101_115500_01.qx2dat"), kHeaderWl.toUtf8(), 5);
    open();
    EXPECT_EQ(column(SavedFilesModel::name),
        QStringList(
            { "wl_20260101_115500_01.qx2dat", "QX2-hs-20260101_115000.pcapng", "QX2-hs-20260101_110000.pcapng" }));
    EXPECT_EQ(column(SavedFilesModel::kind), QStringList({ "波长", "高速", "高速" }));

    clickRow(0);
    clickRow(1);
    EXPECT_EQ(tab->picked(), QSet<QString>({ wl, hs1 }));
    EXPECT_EQ(tab->countLabel()->text(), QStringLiteral("2/3"));
    EXPECT_FALSE(tab->selectAllBox()->isChecked());

    // Case does not matter; the selection survives the search.
    tab->searchField()->setText(QStringLiteral(" HS "));
    // setText does not emit textEdited, so the signal is sent by hand to act like typing. The
    // blanks around HS must not prevent a match.
    emit tab->searchField()->textEdited(tab->searchField()->text());
    settle();
    EXPECT_EQ(column(SavedFilesModel::name).size(), 2);
    // The first number counts the whole selection, hidden files included, and the second the rows
    // shown. Here wl (hidden) and hs1 are picked, and hs1 and hs2 are shown.
    EXPECT_EQ(tab->countLabel()->text(), QStringLiteral("2/2"));
    tab->setSearch(QStringLiteral("hs-20260101_115"));
    settle();
    EXPECT_EQ(column(SavedFilesModel::name), QStringList({ "QX2-hs-20260101_115000.pcapng" }));
    // The box looks at the shown rows alone: hs1 is the single row and is picked.
    EXPECT_TRUE(tab->selectAllBox()->isChecked());
    // Unticking empties the whole selection, the hidden file included.
    tab->selectAllBox()->click();
    settle();
    EXPECT_TRUE(tab->picked().isEmpty());
    // Ticking picks just the rows the search shows, so wl does not come back into the selection.
    tab->selectAllBox()->click();
    settle();
    EXPECT_EQ(tab->picked(), QSet<QString>({ hs1 }));

    tab->setSearch(QStringLiteral("zzz"));
    settle();
    EXPECT_EQ(tab->emptyLabel()->text(), QStringLiteral("没有匹配的文件"));
    // hs1 is still picked but no row matches, hence 1/0.
    EXPECT_EQ(tab->countLabel()->text(), QStringLiteral("1/0"));
    EXPECT_FALSE(tab->selectAllBox()->isEnabled());

    // A file that went leaves the selection at the next rebuild.
    tab->setSearch({});
    QFile::remove(hs1);
    settle();
    EXPECT_TRUE(tab->picked().isEmpty());
    EXPECT_EQ(column(SavedFilesModel::name).size(), 2);
    Q_UNUSED(hs2);
}

TEST_F(DataPage, StatesAndContents)
{
    writeHs(data.filePath(QStringLiteral("QX2-hs-20260101_100000.pcapng")), 250, true);
    writeHs(data.filePath(QStringLiteral("QX2-hs-20260101_100100.pcapng")), 40, false);
    for (int i = 0; i < 4; ++i)
        writeHs(data.filePath(QStringLiteral("QX2-hs-20260101_1002%1.pcapng").arg(i)), 10 + i, true);
    put(QStringLiteral("raw_bad.pcapng"), "not a capture", 30);
    put(QStringLiteral("wl_20260101_090000_01.qx2dat"), kHeaderWl.toUtf8(), 180);
    open();
    int peak = 0;
    // The refresh comes before the final test, so counts it starts keep the wait going. The peak
    // is sampled once per round, before that refresh.
    waitFor([&] {
        peak = std::max(peak, tab->countsRunning());
        tab->refreshNow();
        return tab->countsRunning() == 0;
    });
    settle();
    EXPECT_LE(peak, RawDataTab::kMaxCounts);
    const QStringList names = column(SavedFilesModel::name);
    const QStringList content = column(SavedFilesModel::content);
    const QStringList state = column(SavedFilesModel::state);
    // A missing name is recorded as a failure but yields 0, which keeps the list lookups below in
    // range. ASSERT cannot be used here because the lambda returns a value.
    auto of = [&](const char* name) {
        const int i = int(names.indexOf(QString::fromLatin1(name)));
        EXPECT_GE(i, 0) << name << " in " << names.join(u' ').toStdString();
        return std::max(i, 0);
    };
    ASSERT_GE(of("QX2-hs-20260101_100000.pcapng"), 0);
    EXPECT_EQ(content[of("QX2-hs-20260101_100000.pcapng")], QStringLiteral("250 帧 · 5000 Hz · 2 路"));
    EXPECT_EQ(state[of("QX2-hs-20260101_100000.pcapng")], QStringLiteral("关闭"));
    EXPECT_EQ(state[of("QX2-hs-20260101_100100.pcapng")], QStringLiteral("没收尾"));
    // This is the file made with i = 3, so it has 10 + 3 frames.
    EXPECT_EQ(content[of("QX2-hs-20260101_10023.pcapng")], QStringLiteral("13 帧 · 5000 Hz · 2 路"));
    // A capture that cannot be read leaves the content empty but still counts as closed.
    EXPECT_EQ(content[of("raw_bad.pcapng")], QString());
    EXPECT_EQ(state[of("raw_bad.pcapng")], QStringLiteral("关闭"));
    EXPECT_EQ(state[of("wl_20260101_090000_01.qx2dat")], QStringLiteral("关闭"));

    // A file the recorder is writing is neither counted nor closed.
    SaveJob::Changes on;
    on.enable = true;
    recorder->apply(recorder->settings().replace(recorder->settings().byId(QStringLiteral("wl")).copy(on)));
    recorder->write(Kind::wl, QStringLiteral("1000,1:1550000"));
    recorder->flush();
    settle();
    // From here on this local name hides the fixture's open().
    const QString open = QFileInfo(recorder->openPath(Kind::wl)).fileName();
    ASSERT_FALSE(open.isEmpty());
    const int row = int(column(SavedFilesModel::name).indexOf(open));
    ASSERT_GE(row, 0) << open.toStdString();
    EXPECT_EQ(column(SavedFilesModel::state)[row], QStringLiteral("写入中"));
}

TEST_F(DataPage, DeleteAndClearAsk)
{
    const QString a = put(QStringLiteral("wl_a.qx2dat"), "a", 1);
    put(QStringLiteral("wl_b.qx2dat"), "b", 2);
    put(QStringLiteral("wl_c.qx2dat"), "c", 3);
    open();
    tab->setPicked(a, true);
    press(Action::remove);
    auto* box = qobject_cast<QMessageBox*>(tab->dialog());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("删除"));
    EXPECT_EQ(box->text(), QStringLiteral("删除所选 1 个文件"));
    // Cancelling keeps the selection as well as the file: the next press asks again without a new
    // pick.
    ASSERT_TRUE(answer(QStringLiteral("取消")));
    EXPECT_TRUE(QFile::exists(a));
    press(Action::remove);
    ASSERT_TRUE(answer(QStringLiteral("确定")));
    EXPECT_FALSE(QFile::exists(a));
    settle();
    EXPECT_EQ(tab->countLabel()->text(), QStringLiteral("0/2"));

    tab->setSearch(QStringLiteral("b")); // the search does not narrow what is cleared
    press(Action::clear);
    // Each press brings a new dialog, so the pointer is fetched again; the earlier one must not be
    // used after its answer.
    box = qobject_cast<QMessageBox*>(tab->dialog());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("删除全部 2 个数据文件"));
    ASSERT_TRUE(answer(QStringLiteral("确定")));
    EXPECT_TRUE(recorder->files().empty());
}

TEST_F(DataPage, ExportOfRecordedFiles)
{
    SaveJob::Changes on;
    on.enable = true;
    recorder->apply(recorder->settings().replace(recorder->settings().byId(QStringLiteral("wl")).copy(on)));
    for (int i = 0; i < 50; ++i)
        recorder->write(Kind::wl, QStringLiteral("%1,1:%2,2:1551000").arg(1704110400000 + i).arg(1550000 + i));
    recorder->flush();
    open();
    ASSERT_EQ(recorder->files().size(), 1u);
    const SavedFile file = recorder->files().front();
    tab->setPicked(file.path, true);

    press(Action::exportCsv);
    ASSERT_TRUE(tab->dialog());
    EXPECT_EQ(tab->dialog()->windowTitle(), QStringLiteral("导出"));
    QStringList offered;
    for (QPushButton* b : tab->dialog()->findChildren<QPushButton*>())
        offered << b->text();
    EXPECT_EQ(offered, QStringList({ "导出波长", "导出光谱", "导出物理量" }));
    ASSERT_TRUE(answer(QStringLiteral("导出波长")));
    const QString csvName = savedFileBase(file.name) + QStringLiteral(".csv");
    // This test has served no exportCopy handler yet, so the page puts the CSV into the data
    // folder itself.
    EXPECT_EQ(said(), QStringLiteral("已写到 ") + QDir::toNativeSeparators(data.filePath(csvName)));
    EXPECT_FALSE(tab->exporting());
    QFile csv(data.filePath(csvName));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), 50);
    EXPECT_TRUE(waitFor([&] { return exportFolders().isEmpty(); })); // removed in the export worker

    // A second export lands next to the first; a platform that saves copies is used when it answers.
    press(Action::exportCsv);
    answer(QStringLiteral("导出波长"));
    EXPECT_EQ(said(),
        QStringLiteral("已写到 ")
            + QDir::toNativeSeparators(data.filePath(savedFileBase(file.name) + QStringLiteral("-2.csv"))));
    QByteArray copied;
    // The file is read inside the handler because the temporary folder is removed once the export
    // is over. Replying true means the platform saved the copy, so the message carries the plain
    // name without "-2" and nothing more goes to the data folder.
    serve(QStringLiteral("exportCopy"), [&](const QVariant& args) {
        QFile f(args.toMap().value(QStringLiteral("path")).toString());
        if (f.open(QIODevice::ReadOnly))
            copied = f.readAll();
        return MethodReply::success(true);
    });
    press(Action::exportCsv);
    answer(QStringLiteral("导出波长"));
    EXPECT_EQ(said(), QStringLiteral("已导出 ") + csvName);
    EXPECT_EQ(copied.count('\n'), 50);

    // The kind mismatch is reported only after a form has been chosen, and a refused export must
    // leave no temporary folder either.
    press(Action::exportCsv);
    answer(QStringLiteral("导出光谱"));
    EXPECT_EQ(said(), QStringLiteral("所选文件不是光谱数据"));
    EXPECT_TRUE(waitFor([&] { return exportFolders().isEmpty(); })); // removed in the export worker
}

TEST_F(DataPage, ClosingThePageDuringAnExportIsQuiet)
{
    QByteArray text = kHeaderWl.toUtf8();
    for (int i = 0; i < 20000; ++i)
        text += QByteArray::number(1704110400000 + i) + ",1:1550000,2:1551000,3:1552000\n";
    const QString path = put(QStringLiteral("wl_big.qx2dat"), text);
    open();
    tab->setPicked(path, true);
    press(Action::exportCsv);
    // Clicked without letting events run: the export has started in its worker and cannot have
    // reported back when the page goes, however fast the machine.
    QDialog* d = tab->dialog();
    ASSERT_NE(d, nullptr);
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("导出波长"))
            b->click();
    // No events have run since the click, so the folder must already exist when the click returns.
    EXPECT_EQ(exportFolders().size(), 1);
    delete tab;
    tab = nullptr;
    // With the page gone the worker still has to finish and remove its folder, and no message may
    // appear for a page that no longer exists.
    EXPECT_TRUE(waitFor([&] { return exportFolders().isEmpty(); }, 20000));
    EXPECT_EQ(shownMessage(), QString());
}

namespace {

// Keeps the export worker busy until released, so that work queued behind it visibly waits.
class WorkerBlock {
public:
    void hold()
    {
        // The task holds its own share of the flag, since the destructor sets it without waiting
        // and the task may read it up to one sleep later, after this object is gone.
        exportPool().start([flag = released_] {
            while (!*flag)
                QThread::msleep(5);
        });
    }
    void release() { *released_ = true; }
    // Also frees the worker when a failed ASSERT leaves the test early; otherwise the task would
    // loop forever. The flag is never reset, so a hold() after release() blocks nothing.
    ~WorkerBlock() { release(); }

private:
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

struct Drains : ShutdownHooks {
    void add(std::function<void()> drain) override { drains.push_back(std::move(drain)); }
    void runAll()
    {
        // Runs the last one added first. Each function is taken off the list before it is called,
        // so one that adds another during the run does not upset the loop, and the new one runs
        // too.
        while (!drains.empty()) {
            auto d = std::move(drains.back());
            drains.pop_back();
            d();
        }
    }
    std::vector<std::function<void()>> drains;
};

} // namespace

TEST_F(DataPage, TheCopyIntoTheDataFolderRunsInTheExportWorker)
{
    const QString path
        = put(QStringLiteral("wl_a.qx2dat"), kHeaderWl.toUtf8() + "1704110400000,1:1550000\n1704110400020,1:1550001\n");
    open();
    tab->setPicked(path, true);
    WorkerBlock block;
    // The platform declines to save a copy only once the conversion is done; the worker is then held.
    serve(QStringLiteral("exportCopy"), [&](const QVariant&) {
        // Holding any earlier would block the conversion itself, and the platform would never be
        // asked. The empty success() below, unlike success(true), sends the page on to its own
        // copy into the data folder.
        block.hold();
        return MethodReply::success();
    });
    press(Action::exportCsv);
    ASSERT_TRUE(answer(QStringLiteral("导出波长")));
    const QString target = data.filePath(QStringLiteral("wl_a.csv"));
    // The event loop runs on while the copy waits for its worker.
    test::spin(300);
    // Had the copy run in the event loop, the target would exist by now. The temporary folder is
    // still there because it holds the source of the waiting copy.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_EQ(exportFolders().size(), 1);
    block.release();
    EXPECT_EQ(said(), QStringLiteral("已写到 ") + QDir::toNativeSeparators(target));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(waitFor([&] { return exportFolders().isEmpty(); })); // removed in the export worker
    EXPECT_TRUE(export_temp::held().isEmpty());
}

TEST_F(DataPage, QuittingWhileTheSaveDialogIsOpenRemovesTheTemporaryFolder)
{
    const QString path = put(QStringLiteral("wl_b.qx2dat"), kHeaderWl.toUtf8() + "1704110400000,1:1550000\n");
    open();
    tab->setPicked(path, true);
    bool asked = false;
    // The save dialog stays open: the platform never answers.
    messenger.setHandler(channel::kSettingsFile, [&](const QString&, const QVariant&, ReplyFn) { asked = true; });
    press(Action::exportCsv);
    ASSERT_TRUE(answer(QStringLiteral("导出波长")));
    ASSERT_TRUE(waitFor([&] { return asked; }, 10000));
    ASSERT_EQ(exportFolders().size(), 1);
    // The way out: the screens go first, then the shutdown work.
    Drains hooks;
    export_temp::registerCleanup(&hooks);
    delete tab;
    tab = nullptr;
    // The shutdown work runs in this call, so the folder must be gone on return and is checked
    // without polling.
    hooks.runAll();
    EXPECT_TRUE(exportFolders().isEmpty());
    EXPECT_TRUE(export_temp::held().isEmpty());
}

TEST_F(DataPage, PackAndForward)
{
    const QString a = put(QStringLiteral("wl_a.qx2dat"), "alpha", 1);
    const QString b = put(QStringLiteral("QX2-hs-b.pcapng"), "beta", 2);
    open();
    tab->setPicked(a, true);
    tab->setPicked(b, true);
    // With no handler for "export" yet, both actions report failure. The selection survives, since
    // the later pack still finds both files without a new pick.
    press(Action::pack);
    EXPECT_EQ(said(), QStringLiteral("未打包"));
    press(Action::forward);
    EXPECT_EQ(said(), QStringLiteral("无法转发"));

    QVariantMap sent;
    serve(QStringLiteral("export"), [&](const QVariant& args) {
        sent = args.toMap();
        return MethodReply::success(true);
    });
    press(Action::pack);
    const QString m = said();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^已打包 qx2data_\\d{8}_\\d{6}\\.zip$")).match(m).hasMatch())
        << m.toStdString();
    EXPECT_EQ(sent.value(QStringLiteral("mime")).toString(), QStringLiteral("application/zip"));
    const ZipEntries entries = ZipStore::read(sent.value(QStringLiteral("bytes")).toByteArray());
    ASSERT_EQ(entries.size(), 2);
    // wl_a is a minute newer than the capture, so it comes first in the page's list and is
    // expected first in the archive as well.
    EXPECT_EQ(entries.at(0).first, QStringLiteral("wl_a.qx2dat"));

    QFile big(data.filePath(QStringLiteral("wl_big.qx2dat")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // resize sets the length without writing that many bytes. This file alone is exactly at the
    // limit; "alpha" and "beta", still picked, add 5 + 4 bytes and take the total over it.
    ASSERT_TRUE(big.resize(saved::kPackLimit));
    big.close();
    settle();
    tab->setPicked(big.fileName(), true);
    press(Action::pack);
    EXPECT_EQ(said(), QStringLiteral("所选文件合计超过 48MB"));
}

TEST_F(DataPage, SettingsOpenTheSavePageInADialog)
{
    open();
    ASSERT_TRUE(tab->dirBar()->settingsButton());
    tab->dirBar()->settingsButton()->click();
    test::spin(20);
    QDialog* d = tab->dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), QSize(640, 560));
    ASSERT_TRUE(d->findChild<RawSaveTab*>());
    auto* close = d->findChild<IconButton*>();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
    close->click();
    test::spin(20);
    // Closing may destroy the dialog or merely hide it; both are accepted.
    EXPECT_TRUE(!tab->dialog() || !tab->dialog()->isVisible());
}

// In the shell's narrowest window the columns fit the table, the content column included: nothing scrolls
// sideways and the state column is in sight. Only a narrower page scrolls.
TEST_F(DataPage, ColumnsFitTheNarrowestShell)
{
    writeHs(data.filePath(QStringLiteral("QX2-hs-20260101_100000.pcapng")), 20, true);
    put(QStringLiteral("wl_20260101_090000_01.qx2dat"), kHeaderWl.toUtf8(), 180);
    open();
    waitFor([&] {
        tab->refreshNow();
        return tab->countsRunning() == 0;
    });
    settle();
    // Without the content column the fit would be checked on too few columns and prove little, so
    // the test stops here if it is absent.
    ASSERT_TRUE(tab->model()->withContent());
    QTableView* t = tab->table();
    const int state = tab->model()->columnOf(SavedFilesModel::state);
    tab->resize(DeskShell::kMinWidth - DeskShell::kSidebarWidth - 1, 600);
    test::spin(30);
    EXPECT_EQ(t->horizontalScrollBar()->maximum(), 0);
    // Position plus width is the right edge of the state column, which must lie within the visible
    // part of the table.
    EXPECT_LE(t->horizontalHeader()->sectionViewportPosition(state) + t->horizontalHeader()->sectionSize(state),
        t->viewport()->width());
    EXPECT_GE(t->horizontalHeader()->sectionSize(tab->model()->columnOf(SavedFilesModel::name)), 200);
    tab->resize(500, 600);
    test::spin(30);
    // At 500 wide the columns keep their minimum widths and the table scrolls instead of squeezing
    // them further.
    EXPECT_GT(t->horizontalScrollBar()->maximum(), 0);
}
