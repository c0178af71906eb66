/*
 * Drives the save tab the way a user does, by typing into fields, pressing toggles and importing
 * files, and checks that what the tab shows, the recorder's settings and the stored preference
 * text stay in step. The two SaveLimits tests need no widgets: they feed plain texts and statuses
 * to the raw_save functions that validate a card and word its status line. The SavePage tests run
 * the same rules through real widgets, so a wording or limit changed in one place has to be
 * changed in both. A change goes from the widget to the recorder's settings and then to the stored
 * text, while a refused one must leave the last two untouched. Card updates may arrive after the
 * call that caused them, so the tests spin the event loop or wait before reading a label.
 */
#include "qx_mobile/pages/raw/raw_save_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/pages/raw/save_dir_bar.h"
#include "qx_mobile/pages/raw/save_recorder_view.h"
#include "qx_mobile/platform/channel_names.h"
#include "tests/support/ui/save_page_fixture.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace qx;
using raw_save::LimitField;

namespace {

// These ids select a job in SaveSettings and a card in the tab alike, so one loop over kKinds can
// compare both sides.
const QString kWl = QStringLiteral("wl");
const QString kRaw = QStringLiteral("raw");
const QStringList kKinds { QStringLiteral("wl"), QStringLiteral("pv"), QStringLiteral("os"), QStringLiteral("raw") };

// Fixture with the tab on top of a recorder. Expectations read the recorder through job() and the
// widgets through tab, which keeps the two sides independent.
struct SavePage : test::SavePageFixture {
    RawSaveTab* tab = nullptr;
    // The recorder is made before the tab is built on the same daq. The tab is handed to root as
    // its Qt parent, which owns it, so the raw pointer is never deleted here.
    void SetUp() override
    {
        makeRecorder();
        tab = new RawSaveTab(daq.get(), { &prefs, &messenger }, &root);
        root.show();
    }
    const SaveJob& job(const QString& kind) const { return recorder->settings().byId(kind); }
    // The toggle's painted state, read through its accessible parts.
    bool selected(const QString& kind, const QString& label) const
    {
        return tab->toggle(kind, label)->property("qxSelected").toBool();
    }
    // click() runs the connected slots at once; the spin afterwards gives posted updates a turn,
    // so that selected() and the labels can be read straight after a press.
    void press(const QString& kind, const QString& label)
    {
        tab->toggle(kind, label)->click();
        test::spin(30);
    }
    // The stored text equals the recorder's settings.
    bool storedMatches() const
    {
        return prefs.getString(SaveSettings::kPrefKey) == QString::fromUtf8(recorder->settings().encode());
    }
};

} // namespace

// Each row spoils exactly one text of an otherwise good set, so the refusal can only come from
// that field.
TEST(SaveLimits, FirstFailingFieldInOrder)
{
    const SaveJob stored = SaveSettings::factory().byId(QStringLiteral("wl"));
    // Good on purpose in unusual spellings: blanks around the prefix are trimmed, 0x10 is read as
    // 16 and +500 as 500, as checked after the loop.
    const raw_save::LimitTexts good { QStringLiteral(" run_1-a "), QStringLiteral("0x10"), QStringLiteral("+500"),
        QStringLiteral("10"), QStringLiteral("1024"), QStringLiteral("90") };
    // field is a position in LimitTexts, in the order prefix, file size, frames, file count,
    // volume, disk share. An empty refused means the text is accepted. The rows sit on the limits:
    // 32 letters pass and 33 fail, 2048 passes and 2049 fails.
    const struct {
        int field;
        QString text;
        std::optional<LimitField> refused;
        const char* message;
    } rows[] = {
        { 0, QStringLiteral("two words"), LimitField::prefix, "前缀仅限字母、数字、_、-，最长 32" },
        { 0, QString(33, QLatin1Char('a')), LimitField::prefix, "前缀仅限字母、数字、_、-，最长 32" },
        { 0, QStringLiteral("数据"), LimitField::prefix, "前缀仅限字母、数字、_、-，最长 32" },
        { 0, QString(32, QLatin1Char('a')), std::nullopt, "" },
        { 1, QStringLiteral("0"), LimitField::fileMaxMb, "单文件须为 1–2048 MB" },
        { 1, QStringLiteral("2049"), LimitField::fileMaxMb, "单文件须为 1–2048 MB" },
        { 1, QStringLiteral("2048"), std::nullopt, "" },
        { 2, QStringLiteral("1000001"), LimitField::fileMaxFrame, "最大帧数须为 1–1000000" },
        { 2, QStringLiteral("1.5"), LimitField::fileMaxFrame, "最大帧数须为 1–1000000" },
        { 3, QStringLiteral(""), LimitField::fileMaxCount, "最大文件数须为 1–10000" },
        { 3, QStringLiteral("-1"), LimitField::fileMaxCount, "最大文件数须为 1–10000" },
        { 4, QStringLiteral("102401"), LimitField::volumeMaxMb, "最大体积须为 1–102400 MB" },
        { 5, QStringLiteral("100"), LimitField::diskLimit, "磁盘占比须为 1–99" },
        { 5, QStringLiteral("abc"), LimitField::diskLimit, "磁盘占比须为 1–99" },
    };
    for (const auto& r : rows) {
        raw_save::LimitTexts texts = good;
        texts[std::size_t(r.field)] = r.text;
        const raw_save::LimitCheck check = raw_save::checkLimits(stored, texts);
        EXPECT_EQ(check.refused, r.refused) << r.text.toStdString();
        EXPECT_EQ(check.message, QString::fromUtf8(r.message)) << r.text.toStdString();
        // A job comes back exactly when no field is refused, so a caller never gets a half-checked
        // one.
        EXPECT_EQ(check.job.has_value(), !r.refused.has_value());
    }
    const auto ok = raw_save::checkLimits(stored, good);
    ASSERT_TRUE(ok.job);
    EXPECT_EQ(ok.job->filePre, QStringLiteral("run_1-a"));
    EXPECT_EQ(ok.job->fileMaxMb, 16);
    EXPECT_EQ(ok.job->fileMaxFrame, 500);

    // An invalid prefix hides every numeric fault; two numeric faults report the first.
    raw_save::LimitTexts both = good;
    both[0] = QStringLiteral("a b");
    both[1] = QStringLiteral("0");
    EXPECT_EQ(raw_save::checkLimits(stored, both).refused, LimitField::prefix);
    // Position 1 still holds "0" from above. With the prefix now valid, positions 1 and 3 both
    // fail, and the file size is reported because it comes first.
    both[0] = QStringLiteral("ok");
    both[3] = QStringLiteral("0");
    EXPECT_EQ(raw_save::checkLimits(stored, both).refused, LimitField::fileMaxMb);

    // The batch length has its own parser: blanks are trimmed, and a value outside the range gives
    // an empty optional instead of a message.
    EXPECT_EQ(raw_save::parseBatch(QStringLiteral(" 30 ")), 30);
    EXPECT_EQ(raw_save::parseBatch(QStringLiteral("3601")), std::nullopt);
    EXPECT_EQ(raw_save::parseBatch(QStringLiteral("0")), std::nullopt);
}

// Pins which state wins when several apply: off, then paused, then a fault, then waiting for data,
// then the file line. The first three rows share one faulty status and differ only in the job's
// switches.
TEST(SaveLimits, StatusLineTable)
{
    SaveJob wl = SaveSettings::factory().byId(QStringLiteral("wl"));
    SaveJob raw = SaveSettings::factory().byId(QStringLiteral("raw"));
    const SaveStatus none;
    SaveStatus file;
    file.file = QStringLiteral("wl_1.qx2dat");
    file.frames = 12;
    file.drops = 3;
    SaveStatus fault = file;
    fault.fault = QStringLiteral("写入失败");
    SaveStatus full = fault; // a full volume: the reason, and what could not be written meanwhile
    full.reason = QStringLiteral("磁盘已满");
    full.unwritten = 4096;
    SaveStatus resumed = file;
    resumed.unwritten = 4096;
    // The count shown adds both kinds of waiting files, 8 pending + 5 left = 13. The line appears
    // only while sealBehind is set, which queued below proves with the same numbers.
    SaveStatus behind = file;
    behind.sealPending = 8;
    behind.sealLeft = 5;
    behind.sealBehind = true;
    SaveStatus queued = behind; // files queued, but no more than the workers take at once
    queued.sealBehind = false;
    // Changes holds only what is to differ: copy() keeps the job's other values, so wl and raw
    // stay as they are and serve several rows.
    SaveJob::Changes on, paused;
    on.enable = true;
    paused.enable = true;
    paused.pause = true;
    // The same status with 3 drops reads "丢 3" for raw but shows no drops for wl. The backlog goes
    // on a second line and is added even to a job that is off, whereas a fault is hidden then.
    const struct {
        SaveJob job;
        SaveStatus status;
        const char* line;
    } rows[] = {
        { wl, fault, "关闭" }, { wl.copy(paused), fault, "暂停" }, { wl.copy(on), fault, "写入失败" },
        { wl.copy(on), full, "写入失败：磁盘已满  未写入 4096" },
        { raw.copy(on), resumed, "wl_1.qx2dat  12 帧  丢 3  未写入 4096" }, { wl.copy(on), none, "等待数据" },
        { wl.copy(on), file, "wl_1.qx2dat  12 帧" }, { raw.copy(on), file, "wl_1.qx2dat  12 帧  丢 3" },
        { wl.copy(on), queued, "wl_1.qx2dat  12 帧" },
        { wl.copy(on), behind, "wl_1.qx2dat  12 帧\n压缩跟不上，排队 13 个文件" },
        { wl, behind, "关闭\n压缩跟不上，排队 13 个文件" }, // switched off, its files still wait
    };
    for (const auto& r : rows)
        EXPECT_EQ(raw_save::statusLine(r.job, r.status), QString::fromUtf8(r.line));
}

// Before any input, the fields must show the recorder's settings and each job must be off.
TEST_F(SavePage, OneCardPerJobWithItsFields)
{
    for (const QString& kind : kKinds) {
        ASSERT_TRUE(tab->card(kind)) << kind.toStdString();
        EXPECT_EQ(tab->field(kind, LimitField::prefix)->text(), job(kind).filePre);
        EXPECT_EQ(tab->field(kind, LimitField::fileMaxFrame)->text(), QString::number(job(kind).fileMaxFrame));
        EXPECT_EQ(tab->statusLabel(kind)->text(), QStringLiteral("关闭"));
    }
    ASSERT_TRUE(tab->batchField());
    // There is one batch field for the whole tab, and it belongs to the raw job.
    EXPECT_EQ(tab->batchField()->text(), QString::number(job(kRaw).batchSeconds));
    EXPECT_EQ(tab->dirBar()->settingsButton(), nullptr);
    // isVisibleTo(&root) asks whether the label would show inside root, so the answer doesn't
    // depend on the window itself being on screen.
    EXPECT_FALSE(tab->noticeLabel()->isVisibleTo(&root));
}

// Leaving a field checks its whole card. Only the first refused field goes back to its stored
// text; other wrong texts stay for the user to correct.
TEST_F(SavePage, EachRefusedFieldIsResetAloneWithItsMessage)
{
    const struct {
        LimitField field;
        QString text;
        const char* message;
    } rows[] = {
        { LimitField::prefix, QStringLiteral("two words"), "前缀仅限字母、数字、_、-，最长 32" },
        { LimitField::fileMaxMb, QStringLiteral("2049"), "单文件须为 1–2048 MB" },
        { LimitField::fileMaxFrame, QStringLiteral("0"), "最大帧数须为 1–1000000" },
        { LimitField::fileMaxCount, QStringLiteral("10001"), "最大文件数须为 1–10000" },
        { LimitField::volumeMaxMb, QStringLiteral("x"), "最大体积须为 1–102400 MB" },
        { LimitField::diskLimit, QStringLiteral("99.5"), "磁盘占比须为 1–99" },
    };
    // A copy taken before the loop, so the comparison at the end covers all six refusals together.
    const SaveSettings before = recorder->settings();
    for (const auto& r : rows) {
        // Clears the previous row's message, which could otherwise satisfy the next expectation.
        dismiss();
        QLineEdit* f = tab->field(kWl, r.field);
        const QString storedText = f->text();
        f->setText(r.text);
        // A later field that is also wrong is not examined.
        if (r.field != LimitField::diskLimit)
            tab->field(kWl, LimitField::diskLimit)->setText(QStringLiteral("0"));
        leave(f);
        EXPECT_EQ(shownMessage(), QString::fromUtf8(r.message));
        EXPECT_EQ(f->text(), storedText);
        // The disk field was spoiled but not examined, so it must still read "0". It is then put
        // back by hand: otherwise the last row would take "0" as its stored text, and the
        // unchanged leave after the loop would be refused.
        if (r.field != LimitField::diskLimit) {
            EXPECT_EQ(tab->field(kWl, LimitField::diskLimit)->text(), QStringLiteral("0"));
            tab->field(kWl, LimitField::diskLimit)->setText(QString::number(job(kWl).diskLimit));
        }
    }
    EXPECT_EQ(recorder->settings(), before);
    EXPECT_FALSE(prefs.contains(SaveSettings::kPrefKey));

    // Leaving without a change writes nothing.
    leave(tab->field(kWl, LimitField::fileMaxMb));
    EXPECT_FALSE(prefs.contains(SaveSettings::kPrefKey));
}

// Three fields are typed but only the last is left, and all three arrive: a card commits as a
// whole. 0x400 is stored as 1024.
TEST_F(SavePage, CommittedLimitsReachTheRecorderAndTheStoredText)
{
    tab->field(kWl, LimitField::prefix)->setText(QStringLiteral("  lab_A  "));
    tab->field(kWl, LimitField::fileMaxMb)->setText(QStringLiteral("64"));
    tab->field(kWl, LimitField::volumeMaxMb)->setText(QStringLiteral("0x400"));
    leave(tab->field(kWl, LimitField::volumeMaxMb));
    EXPECT_EQ(job(kWl).filePre, QStringLiteral("lab_A"));
    EXPECT_EQ(job(kWl).fileMaxMb, 64);
    EXPECT_EQ(job(kWl).volumeMaxMb, 1024);
    EXPECT_EQ(prefs.getString(SaveSettings::kPrefKey), QString::fromUtf8(recorder->settings().encode()));
    // The field keeps what was typed.
    EXPECT_EQ(tab->field(kWl, LimitField::prefix)->text(), QStringLiteral("  lab_A  "));

    // The batch seconds commit alone, blanks around allowed.
    tab->batchField()->setText(QStringLiteral(" 30 "));
    leave(tab->batchField());
    EXPECT_EQ(job(kRaw).batchSeconds, 30);
    EXPECT_TRUE(storedMatches());
    tab->batchField()->setText(QStringLiteral("3601"));
    leave(tab->batchField());
    // 3601 is one past the upper limit, so the earlier 30 survives in the recorder.
    EXPECT_EQ(shownMessage(), raw_save::kBatchMessage);
    // The reset writes the stored number, so the field reads "30" without the blanks typed before.
    // An accepted text, like the prefix above, is left as typed.
    EXPECT_EQ(tab->batchField()->text(), QStringLiteral("30"));
    EXPECT_EQ(job(kRaw).batchSeconds, 30);
}

TEST_F(SavePage, SwitchesAndCompression)
{
    // A disabled job's pause does nothing.
    press(kWl, QStringLiteral("暂停"));
    EXPECT_FALSE(job(kWl).pause);
    EXPECT_FALSE(prefs.contains(SaveSettings::kPrefKey));

    // Compression is switched off directly in the recorder, so that pressing gz has to switch it
    // on as well as choose the type. Had it been on already, the first check below would prove
    // nothing.
    SaveJob::Changes off;
    off.compress = false;
    recorder->apply(recorder->settings().replace(job(kWl).copy(off)));
    press(kWl, QStringLiteral("gz"));
    EXPECT_TRUE(job(kWl).compress);
    EXPECT_EQ(job(kWl).compressType, QStringLiteral("gz"));
    EXPECT_TRUE(selected(kWl, QStringLiteral("gz")));
    press(kWl, QStringLiteral("压缩"));
    // Switching compression off keeps gz as the type for the next time, yet no type may look
    // selected while it is off.
    EXPECT_FALSE(job(kWl).compress);
    EXPECT_EQ(job(kWl).compressType, QStringLiteral("gz"));
    for (const char* type : { "zip", "gz", "xz", "bz2" })
        EXPECT_FALSE(selected(kWl, QLatin1String(type))) << type;
    EXPECT_TRUE(storedMatches());
}

// Takes each job through off, writing, paused and resumed, pausing from the card and resuming
// through save_controls, to show that both routes act on the same settings.
TEST_F(SavePage, PauseAndResumePerKind)
{
    // Asking twice for the same recorder must give the same view, so controls on different pages
    // share one.
    SaveRecorderView* view = SaveRecorderView::of(recorder);
    ASSERT_EQ(view, SaveRecorderView::of(recorder));
    for (const QString& kind : kKinds) {
        // The presses of the previous kind stored a text. Without removing it, the check that a
        // disabled job writes nothing would fail from the second kind on.
        prefs.remove(SaveSettings::kPrefKey);
        // Disabled: setSavePaused changes and writes nothing.
        save_controls::setSavePaused(*view, kind, true, &prefs);
        EXPECT_FALSE(job(kind).pause) << kind.toStdString();
        EXPECT_FALSE(prefs.contains(SaveSettings::kPrefKey));
        EXPECT_EQ(save_controls::saveStateLabel(*view, kind), QStringLiteral("关闭"));

        // Enabling has to come first, because a pause is ignored while the job is off.
        press(kind, QStringLiteral("启用"));
        EXPECT_TRUE(job(kind).enable);
        EXPECT_TRUE(selected(kind, QStringLiteral("启用")));
        EXPECT_EQ(save_controls::saveStateLabel(*view, kind), QStringLiteral("写入"));

        press(kind, QStringLiteral("暂停"));
        EXPECT_TRUE(job(kind).pause);
        EXPECT_TRUE(selected(kind, QStringLiteral("暂停")));
        EXPECT_EQ(tab->statusLabel(kind)->text(), QStringLiteral("暂停"));
        EXPECT_EQ(save_controls::saveStateLabel(*view, kind), QStringLiteral("暂停"));

        // Resumed from elsewhere: the card follows, the stored text too.
        save_controls::setSavePaused(*view, kind, false, &prefs);
        test::spin(30);
        EXPECT_FALSE(job(kind).pause);
        EXPECT_FALSE(selected(kind, QStringLiteral("暂停")));
        EXPECT_TRUE(storedMatches());
    }
    // Other kinds were not touched by one kind's pause.
    press(kWl, QStringLiteral("暂停"));
    // The loop left all four jobs enabled and running, so exactly one may be paused now.
    for (const QString& kind : kKinds)
        EXPECT_EQ(job(kind).pause, kind == kWl) << kind.toStdString();
}

// Follows real records from the recorder into the cards: five wl lines become "5 帧", and two noted
// raw drops become "丢 2".
TEST_F(SavePage, RecordedFilesShowInTheCard)
{
    press(kWl, QStringLiteral("启用"));
    press(kRaw, QStringLiteral("启用"));
    // Enabled but with no file open yet, so the card says it is waiting.
    EXPECT_EQ(tab->statusLabel(kWl)->text(), QStringLiteral("等待数据"));
    for (int i = 0; i < 5; ++i)
        recorder->write(RecorderSink::Kind::wl, QStringLiteral("1\t155000%1").arg(i));
    recorder->writeRaw(QStringLiteral("127.0.0.1"), 8190, QByteArray("abc\xFF\xFF", 5), 1'700'000'000'000'000);
    recorder->noteRawDrop(RecorderSink::LossStage::filter, 2, 1'700'000'000'000'000);
    // The lines are flushed before the status is read, as the checks below need an open file.
    recorder->flush();
    test::spin(60);
    const SaveStatus s = recorder->status(RecorderSink::Kind::wl);
    // Must be an ASSERT, since the file name is an optional and is dereferenced right after.
    ASSERT_TRUE(s.file);
    // The card may trail the recorder's status, so the text is awaited, and the last text is
    // printed if it never matches.
    EXPECT_TRUE(waitFor([&] { return tab->statusLabel(kWl)->text() == *s.file + QStringLiteral("  5 帧"); }))
        << tab->statusLabel(kWl)->text().toStdString();
    EXPECT_TRUE(QFile::exists(recorder->openPath(RecorderSink::Kind::wl)));
    EXPECT_TRUE(recorder->openPath(RecorderSink::Kind::wl).endsWith(QStringLiteral(".qx2dat")));
    const SaveStatus raw = recorder->status(RecorderSink::Kind::raw);
    ASSERT_TRUE(raw.file);
    EXPECT_TRUE(raw.file->endsWith(QStringLiteral(".pcapng")));
    EXPECT_EQ(raw.drops, 2);
    EXPECT_TRUE(waitFor([&] { return tab->statusLabel(kRaw)->text().endsWith(QStringLiteral("  丢 2")); }))
        << tab->statusLabel(kRaw)->text().toStdString();
}

// Sealing held back while files keep closing: the card says so and counts every file still to seal,
// also those left plain; once sealing catches up the line goes.
TEST_F(SavePage, SealingThatFallsBehindShowsInTheCard)
{
    SaveSettings s = recorder->settings();
    // A file closes after 64 frames, so 60 × 64 = 3840 lines fill 60 files. The limit of 1000
    // files lies far above that, so it is not reached during the run.
    s = s.replace(job(kWl).copy({ .enable = true, .fileMaxFrame = 64, .fileMaxCount = 1000, .compressType = "gz" }));
    recorder->apply(s);
    requestSealingStop(); // the workers hand their files back unsealed, like a disk that cannot keep up
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles * 64; ++i)
        recorder->write(RecorderSink::Kind::wl, QStringLiteral("1704110400%1\t1550000").arg(i));
    const QString behind = QStringLiteral("压缩跟不上，排队 %1 个文件").arg(kFiles);
    // An EXPECT rather than an ASSERT: a failure here must not skip resumeSealing() below, or
    // sealing would stay stopped for whatever runs next.
    EXPECT_TRUE(waitFor([&] { return tab->statusLabel(kWl)->text().endsWith(behind); }))
        << tab->statusLabel(kWl)->text().toStdString();
    // The backlog belongs to wl alone, so the raw card must not mention it.
    EXPECT_FALSE(tab->statusLabel(kRaw)->text().contains(QStringLiteral("压缩")));

    // Resume before binding again; with the stop still in force, the files would be handed back
    // unsealed once more.
    resumeSealing();
    recorder->bind(recorder->directory().value()); // the next bind seals what was left
    // The long limit leaves time to compress all sixty files.
    EXPECT_TRUE(waitFor([&] { return !tab->statusLabel(kWl)->text().contains(QStringLiteral("压缩")); }, 20000))
        << tab->statusLabel(kWl)->text().toStdString();
    EXPECT_EQ(recorder->status(RecorderSink::Kind::wl).sealLeft, 0);
}

// A document is taken whole or not at all: each bad one shows its own message and leaves settings
// and stored text as they were.
TEST_F(SavePage, ImportTakesAGoodDocumentAndRefusesBadOnes)
{
    const SaveSettings before = recorder->settings();
    // One row for each way to fail: 0xC3 opens a two-byte UTF-8 character but 0x28 cannot continue
    // it, an array where an object is needed, a job name that is not known, and text that breaks
    // off.
    const struct {
        QByteArray bytes;
        const char* message;
    } bad[] = {
        { QByteArray("{\"Configures\":[\xC3\x28]}"), "文件不是有效的 UTF-8 文本" },
        { QByteArray("[1,2]"), "保存配置须为对象" },
        { QByteArray("{\"Configures\":[{\"name\":\"nope\"}]}"), "没有可识别的保存项" },
        { QByteArray("{"), "保存配置无法解析" },
    };
    for (const auto& r : bad) {
        dismiss();
        // The handler holds the row by reference, which is fine because the import finishes within
        // this pass of the loop.
        serve(QStringLiteral("import"), [&](const QVariant&) { return MethodReply::success(r.bytes); });
        tab->importButton()->click();
        test::spin(30);
        EXPECT_EQ(shownMessage(), QString::fromUtf8(r.message)) << r.bytes.toStdString();
        EXPECT_EQ(recorder->settings(), before);
        EXPECT_FALSE(prefs.contains(SaveSettings::kPrefKey));
    }

    // No file chosen: nothing at all.
    dismiss();
    serve(QStringLiteral("import"), [](const QVariant&) { return MethodReply::success(); });
    tab->importSettings();
    test::spin(30);
    EXPECT_EQ(shownMessage(), QString());

    SaveJob::Changes c;
    c.enable = true;
    c.filePre = QStringLiteral("imported");
    c.fileMaxMb = 7;
    const SaveSettings next = before.replace(before.byId(kWl).copy(c));
    // Typed but never left, so not committed. The import must overwrite it, and the field ends at
    // 7, not 99.
    tab->field(kWl, LimitField::fileMaxMb)->setText(QStringLiteral("99"));
    serve(QStringLiteral("import"), [&](const QVariant&) { return MethodReply::success(next.encode()); });
    tab->importSettings();
    test::spin(30);
    EXPECT_EQ(shownMessage(), QStringLiteral("已导入保存配置"));
    EXPECT_EQ(recorder->settings(), next);
    EXPECT_EQ(prefs.getString(SaveSettings::kPrefKey), QString::fromUtf8(next.encode()));
    EXPECT_EQ(tab->field(kWl, LimitField::prefix)->text(), QStringLiteral("imported"));
    EXPECT_EQ(tab->field(kWl, LimitField::fileMaxMb)->text(), QStringLiteral("7"));
}

// The bytes handed over must equal the recorder's encoded settings, the same form the import test
// feeds back in.
TEST_F(SavePage, ExportHandsTheDocumentToThePlatform)
{
    QVariantMap seen;
    // The handler only notes its arguments and reports success; seen is declared outside so that
    // it can be inspected after the call.
    serve(QStringLiteral("export"), [&](const QVariant& args) {
        seen = args.toMap();
        return MethodReply::success(true);
    });
    tab->exportButton()->click();
    test::spin(30);
    EXPECT_EQ(shownMessage(), QStringLiteral("已导出保存配置"));
    EXPECT_EQ(seen.value(QStringLiteral("name")).toString(), QStringLiteral("save.json"));
    EXPECT_EQ(seen.value(QStringLiteral("bytes")).toByteArray(), recorder->settings().encode());

    // Without a file service, as on the desktop.
    messenger.setHandler(channel::kSettingsFile, {});
    // Removes the success message of the first export, so that the text read next can only come
    // from the second.
    dismiss();
    tab->exportSettings();
    test::spin(30);
    EXPECT_EQ(shownMessage(), QStringLiteral("未导出"));
}

// Text that cannot be parsed makes the recorder raise a notice. The label, hidden at the start as
// checked above, must appear with exactly that wording.
TEST_F(SavePage, NoticeOfTheRecorderIsShown)
{
    recorder->restore(QStringLiteral("not json"));
    test::spin(60);
    EXPECT_TRUE(tab->noticeLabel()->isVisibleTo(&root));
    EXPECT_EQ(tab->noticeLabel()->text(), *recorder->notice());
}
