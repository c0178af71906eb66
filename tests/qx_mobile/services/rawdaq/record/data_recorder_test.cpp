#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"
#include "tests/support/spin.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace qx;
using Kind = RecorderSink::Kind;
using qx::testing::saveFile;

namespace {

qint64 noonUs() { return QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0)).toMSecsSinceEpoch() * 1000; }

SaveSettings with(std::initializer_list<std::pair<const char*, SaveJob::Changes>> jobs)
{
    SaveSettings s = SaveSettings::factory();
    for (const auto& [kind, changes] : jobs)
        s = s.replace(SaveSettings::factoryJob(QString::fromUtf8(kind)).copy(changes));
    return s;
}

QString line(int i) { return QStringLiteral("1704110400%1,1:1550000,2:1551000").arg(i, 3, 10, QChar(u'0')); }

// A recorder bound to a temporary folder, on a clock the test moves.
struct Rig {
    QTemporaryDir tmp;
    QDir dir { tmp.path() };
    qint64 clock = noonUs();
    DataRecorder rec { DataRecorder::Options { [this] { return clock; }, nullptr } };

    explicit Rig(bool bound = true)
    {
        if (bound) {
            rec.bind(tmp.path());
            ready();
        }
    }
    // The index of the folder is built in a worker after binding.
    void ready()
    {
        QDeadlineTimer deadline(5000);
        while (!rec.indexReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Files the test placed in the folder itself reach the index by the next listing.
    void relist()
    {
        ready();
        rec.rescanFolder();
        QDeadlineTimer deadline(5000);
        while (rec.rescanning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The jobs started by the last close end before the folder goes.
    ~Rig()
    {
        rec.close();
        DataRecorder::waitForSealing();
    }
    explicit Rig(Messenger* messenger)
        : rec(DataRecorder::Options { [this] { return clock; }, messenger })
    {
        rec.bind(tmp.path());
        ready();
    }
    explicit Rig(DataRecorder::WriteFault fault)
        : rec(DataRecorder::Options { .clockUs = [this] { return clock; }, .writeFault = std::move(fault) })
    {
        rec.bind(tmp.path());
        ready();
    }

    void lines(Kind kind, int n)
    {
        for (int i = 0; i < n; ++i)
            rec.write(kind, line(i));
    }
    void datagrams(int n, const QString& from = QStringLiteral("192.168.1.9"), quint16 port = 5000)
    {
        for (int i = 0; i < n; ++i)
            rec.writeRaw(from, port, QByteArray("\x01\x02payload\xFF\xFF", 11), clock);
    }
    QStringList names() const { return dir.entryList(QDir::Files, QDir::Name); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Lets the sealing jobs end and their results reach the recorder.
void settle(const DataRecorder& rec, const QStringList& paths)
{
    DataRecorder::waitForSealing();
    QDeadlineTimer deadline(5000);
    auto busy
        = [&] { return std::any_of(paths.begin(), paths.end(), [&](const QString& p) { return rec.isSealing(p); }); };
    while (busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lines after the header of a data file, sealed or not.
qint64 framesIn(const QString& path)
{
    const QByteArray text = inflatePcapng(path);
    const qsizetype body = text.indexOf("EndOfHeader\n");
    return body < 0 ? -1 : text.mid(body + 12).count('\n');
}

struct CaptureContent {
    int datagrams = 0;
    std::vector<Qx2EventItem> events;
    std::vector<Qx2Loss> losses;
    QStringList eventNames() const
    {
        QStringList n;
        for (const auto& e : events)
            n << e.name;
        return n;
    }
};

CaptureContent captureAt(const QString& path)
{
    CaptureContent c;
    Qx2Items items = Qx2Items::open(path);
    while (auto item = items.next()) {
        if (std::holds_alternative<Qx2Datagram>(*item))
            ++c.datagrams;
        else if (auto* e = std::get_if<Qx2EventItem>(&*item))
            c.events.push_back(*e);
        else if (auto* l = std::get_if<Qx2Loss>(&*item))
            c.losses.push_back(*l);
    }
    return c;
}

} // namespace

TEST(DataRecorder, TextFilesRotateByFramesAndBySize)
{
    Rig r;
    r.rec.apply(with({ { "wl", { .enable = true, .fileMaxFrame = 100, .compress = false } } }));
    r.lines(Kind::wl, 150);
    // Two commits of 64 reach the limit; the rest waits for the next flush.
    EXPECT_EQ(r.names(), QStringList { "wl_20240101_120000_01.qx2dat" });
    EXPECT_EQ(r.rec.status(Kind::wl), (SaveStatus { "wl_20240101_120000_01.qx2dat", 150, 0, {} }));
    r.rec.flush();
    EXPECT_EQ(r.names(), (QStringList { "wl_20240101_120000_01.qx2dat", "wl_20240101_120000_02.qx2dat" }));
    EXPECT_EQ(framesIn(r.path("wl_20240101_120000_01.qx2dat")), 128);
    EXPECT_EQ(framesIn(r.path("wl_20240101_120000_02.qx2dat")), 22);

    // The next second starts its sequence again.
    r.clock += 1000000;
    r.rec.suspend();
    r.lines(Kind::wl, 64);
    EXPECT_EQ(r.rec.status(Kind::wl).file, "wl_20240101_120001_01.qx2dat");

    // By size: 33 lines of 1000 characters fill one commit; the file closes after the commit passing 1 MiB.
    Rig s;
    s.rec.apply(with({ { "os", { .enable = true, .fileMaxMb = 1, .compress = false } } }));
    const QString wide(999, u'7');
    for (int i = 0; i < 1100; ++i)
        s.rec.write(Kind::os, wide);
    s.rec.suspend();
    const QStringList names = s.names();
    ASSERT_EQ(names.size(), 2);
    const qint64 first = QFileInfo(s.path(names[0])).size();
    EXPECT_GE(first, 1048576);
    EXPECT_LT(first, 1048576 + 33000);
    EXPECT_EQ(framesIn(s.path(names[0])), 32 * 33);
    EXPECT_EQ(framesIn(s.path(names[1])), 1100 - 32 * 33);
}

TEST(DataRecorder, LinesThatAreNotArmedAreDroppedUncounted)
{
    struct Row {
        const char* what;
        std::function<void(Rig&)> setUp;
        bool bound = true;
    };
    const Row rows[] = {
        { "paused",
            [](Rig& r) {
                r.rec.apply(with({ { "wl", { .enable = true, .pause = true } } }));
            } },
        { "disabled",
            [](Rig& r) {
                r.rec.apply(with({ { "wl", { .enable = false } } }));
            } },
        { "no folder",
            [](Rig& r) {
                r.rec.apply(with({ { "wl", { .enable = true } } }));
            },
            false },
        { "folder fault",
            [](Rig& r) {
                r.rec.apply(with({ { "wl", { .enable = true } } }));
                r.rec.noteFault();
            } },
        { "closed",
            [](Rig& r) {
                r.rec.apply(with({ { "wl", { .enable = true } } }));
                r.rec.close();
            } },
        { "bad stored settings",
            [](Rig& r) {
                r.rec.apply(with({ { "wl", { .enable = true } } }));
                r.rec.restore(QStringLiteral("{ not json"));
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig r(row.bound);
        row.setUp(r);
        EXPECT_FALSE(r.rec.armed(Kind::wl));
        r.lines(Kind::wl, 100);
        r.rec.flush();
        EXPECT_EQ(r.rec.status(Kind::wl), SaveStatus {});
        EXPECT_EQ(r.rec.rateOf(Kind::wl), 0.0);
        EXPECT_TRUE(r.names().isEmpty());
    }
}

TEST(DataRecorder, StatusCountsBufferedLinesAndRates)
{
    Rig r;
    r.rec.apply(with({ { "wl", { .enable = true, .compress = false } } }));
    r.lines(Kind::wl, 64);
    r.rec.suspend();
    r.lines(Kind::wl, 10);
    EXPECT_EQ(r.rec.status(Kind::wl), (SaveStatus { "wl_20240101_120000_01.qx2dat", 74, 0, {} }));
    EXPECT_EQ(r.rec.rateOf(Kind::wl), 74.0);
    r.clock += 1001000;
    EXPECT_EQ(r.rec.rateOf(Kind::wl), 0.0);
    EXPECT_EQ(r.rec.status(Kind::pv), SaveStatus {});
}

// A failed write leaves the kind armed: it says why, and a new file is tried at most once a second until one
// can be written; settings that enable the kind clear the fault at once.
TEST(DataRecorder, AWriteFailureIsTriedAgainEverySecondUntilItSucceeds)
{
    Rig r;
    const QString missing = r.tmp.filePath("gone/deeper");
    r.rec.bind(missing); // binding checks nothing; opening the file fails
    r.rec.apply(with({ { "wl", { .enable = true } }, { "raw", { .enable = true } } }));
    QSignalSpy spy(&r.rec, &DataRecorder::changed);
    r.lines(Kind::wl, 64);
    r.datagrams(1);
    for (Kind k : { Kind::wl, Kind::raw }) {
        EXPECT_EQ(r.rec.status(k).fault, "写入失败");
        EXPECT_EQ(r.rec.status(k).reason, QString::fromLocal8Bit(std::strerror(ENOENT))); // the system's text
        EXPECT_TRUE(r.rec.armed(k));
    }
    EXPECT_GE(spy.count(), 2);
    EXPECT_EQ(r.rec.status(Kind::wl).unwritten, 64);
    r.lines(Kind::wl, 10); // within the second: counted, not tried
    EXPECT_EQ(r.rec.status(Kind::wl).unwritten, 74);

    ASSERT_TRUE(QDir().mkpath(missing));
    r.lines(Kind::wl, 64); // still within the second
    EXPECT_EQ(r.rec.status(Kind::wl).unwritten, 138);
    r.clock += 1000000;
    r.lines(Kind::wl, 64);
    r.datagrams(1);
    for (Kind k : { Kind::wl, Kind::raw }) {
        EXPECT_EQ(r.rec.status(k).fault, std::nullopt);
        EXPECT_EQ(r.rec.status(k).reason, std::nullopt);
    }
    EXPECT_EQ(r.rec.status(Kind::wl).frames, 64);
    EXPECT_EQ(r.rec.status(Kind::wl).unwritten, 138);

    // Settings that enable a kind clear its fault without waiting.
    r.rec.suspend();
    r.rec.bind(r.tmp.filePath("gone/again"));
    r.lines(Kind::wl, 64);
    EXPECT_EQ(r.rec.status(Kind::wl).fault, "写入失败");
    ASSERT_TRUE(QDir().mkpath(r.tmp.filePath("gone/again")));
    r.rec.apply(with({ { "raw", { .enable = true } } }));
    EXPECT_EQ(r.rec.status(Kind::wl).fault, "写入失败"); // only settings that enable the kind clear its fault
    r.rec.apply(with({ { "wl", { .enable = true } } }));
    EXPECT_EQ(r.rec.status(Kind::wl).fault, std::nullopt);
    r.lines(Kind::wl, 64);
    EXPECT_EQ(r.rec.status(Kind::wl).frames, 64);
}

// A full volume (a write that fails on demand): every frame is either in a file or counted; the datagrams of
// the stretch are one loss record in the next capture and its statistics' "write_drop", the lines are in
// the save status; nothing tried again leaves an empty file behind.
TEST(DataRecorder, WhatAFullVolumeCouldNotTakeIsCountedAndWritingResumes)
{
    int failWith = 0;
    Rig r([&](const QString&, qint64) { return failWith; });
    r.rec.apply(
        with({ { "wl", { .enable = true, .compress = false } }, { "raw", { .enable = true, .compress = false } } }));
    r.lines(Kind::wl, 64);
    r.datagrams(5);
    r.rec.flush();
    const QStringList first = r.names();
    ASSERT_EQ(first.size(), 2);

    failWith = ENOSPC;
    r.lines(Kind::wl, 64); // the commit fails
    r.datagrams(3); // held in the capture's batch
    r.rec.flush(); // the batch cannot be written: 3 datagrams lost with it
    for (Kind k : { Kind::wl, Kind::raw }) {
        EXPECT_EQ(r.rec.status(k).fault, "写入失败");
        EXPECT_EQ(r.rec.status(k).reason, "磁盘已满");
        EXPECT_TRUE(r.rec.armed(k));
    }
    EXPECT_EQ(r.rec.status(Kind::raw).unwritten, 3);
    r.lines(Kind::wl, 10);
    r.datagrams(4);
    r.clock += 1000000; // one try a second, and it fails again
    r.lines(Kind::wl, 64);
    r.datagrams(1);
    r.rec.flush();
    EXPECT_EQ(r.rec.status(Kind::wl).unwritten, 138);
    EXPECT_EQ(r.rec.status(Kind::raw).unwritten, 8);
    EXPECT_EQ(r.names(), first); // no file was left by the tries

    failWith = 0;
    r.clock += 1000000;
    r.lines(Kind::wl, 64);
    r.datagrams(2);
    EXPECT_EQ(r.rec.status(Kind::wl).fault, std::nullopt);
    EXPECT_EQ(r.rec.status(Kind::raw).fault, std::nullopt);
    r.rec.suspend();

    qint64 lines = 0;
    int datagrams = 0;
    qint64 lost = 0;
    QString lastStats;
    for (const QString& n : r.names()) {
        if (n.endsWith(".qx2dat")) {
            lines += framesIn(r.path(n));
            continue;
        }
        const CaptureContent c = captureAt(r.path(n));
        datagrams += c.datagrams;
        for (const Qx2Loss& l : c.losses) {
            EXPECT_EQ(l.stage, Qx2LossStage::ring);
            lost += l.count;
        }
        for (const auto& e : c.events)
            if (e.name == "stats")
                lastStats = e.detail;
    }
    EXPECT_EQ(lines, 64 + 64);
    EXPECT_EQ(lines + r.rec.status(Kind::wl).unwritten, 64 + 64 + 10 + 64 + 64);
    EXPECT_EQ(datagrams, 5 + 2);
    EXPECT_EQ(lost, 8);
    EXPECT_EQ(datagrams + lost, 5 + 3 + 4 + 1 + 2);
    EXPECT_TRUE(lastStats.contains("ring_drop=8")) << lastStats.toStdString();
    EXPECT_TRUE(lastStats.endsWith("write_drop=8")) << lastStats.toStdString();
    EXPECT_EQ(r.rec.status(Kind::raw).drops, 8);
}

TEST(DataRecorder, ClosedFilesOfEveryTypeAreSealedAndVerified)
{
    for (const char* type : { "zip", "gz", "bz2", "xz" }) {
        SCOPED_TRACE(type);
        Rig r;
        r.rec.apply(with({ { "wl", { .enable = true, .compressType = type } },
            { "raw", { .enable = true, .compressType = type } } }));
        r.lines(Kind::wl, 70);
        r.datagrams(30);
        const QString wl = r.rec.openPath(Kind::wl);
        const QString raw = r.rec.openPath(Kind::raw);
        r.rec.suspend();
        // The event loop only starts the jobs; the results come back later.
        EXPECT_TRUE(r.rec.isSealing(wl));
        EXPECT_TRUE(r.rec.isSealing(raw));
        EXPECT_EQ(r.rec.status(Kind::wl).file, QFileInfo(wl).fileName());
        settle(r.rec, { wl, raw });
        const QString suffix = QStringLiteral(".") + QString::fromUtf8(type);
        EXPECT_EQ(r.names(), (QStringList { QFileInfo(raw).fileName() + suffix, QFileInfo(wl).fileName() + suffix }));
        EXPECT_EQ(r.rec.status(Kind::wl), (SaveStatus { QFileInfo(wl).fileName() + suffix, 70, 0, {} }));
        EXPECT_EQ(r.rec.status(Kind::raw).file, QFileInfo(raw).fileName() + suffix);
        EXPECT_EQ(framesIn(wl + suffix), 70);
        EXPECT_EQ(captureAt(raw + suffix).datagrams, 30);
    }
}

TEST(DataRecorder, ALateSealingResultDoesNotHideTheNewerFile)
{
    Rig r;
    r.rec.apply(with({ { "wl", { .enable = true, .compressType = "xz" } } }));
    r.lines(Kind::wl, 40000); // a slow xz job
    const QString slow = r.rec.openPath(Kind::wl);
    r.rec.apply(r.rec.settings().replace(r.rec.settings().byId("wl").copy({ .compressType = "gz" })));
    r.lines(Kind::wl, 64); // a quick gz job, started later
    const QString quick = r.rec.openPath(Kind::wl);
    r.rec.suspend();
    settle(r.rec, { slow, quick });
    EXPECT_EQ(r.rec.status(Kind::wl).file, QFileInfo(quick).fileName() + ".gz");
    EXPECT_EQ(r.names(), (QStringList { QFileInfo(slow).fileName() + ".xz", QFileInfo(quick).fileName() + ".gz" }));
}

TEST(DataRecorder, AFileTooLargeToVerifyStaysPlainAndRecordingGoesOn)
{
    Rig r;
    r.rec.apply(with({ { "wl", { .enable = true, .compressType = "xz" } } }));
    r.lines(Kind::wl, 64);
    const QString path = r.rec.openPath(Kind::wl);
    ASSERT_TRUE(QFile::resize(path, saved::kSealLimit + 1)); // sparse
    r.rec.suspend();
    settle(r.rec, { path });
    EXPECT_EQ(r.names(), QStringList { QFileInfo(path).fileName() });
    EXPECT_EQ(r.rec.status(Kind::wl).fault, "压缩失败");
    EXPECT_TRUE(r.rec.armed(Kind::wl));
    r.lines(Kind::wl, 64);
    EXPECT_NE(r.rec.openPath(Kind::wl), path);
    EXPECT_EQ(r.rec.status(Kind::wl).frames, 64);
}

TEST(DataRecorder, DeletingFilesThatAreOpenOrBeingSealedLeavesNothingAndKeepsRecording)
{
    // A closed file whose sealing is still running.
    {
        Rig r;
        r.rec.apply(with({ { "wl", { .enable = true, .compressType = "xz" } } }));
        r.lines(Kind::wl, 64);
        const QString path = r.rec.openPath(Kind::wl);
        r.rec.suspend();
        ASSERT_TRUE(r.rec.isSealing(path));
        QSignalSpy spy(&r.rec, &DataRecorder::changed);
        EXPECT_TRUE(r.rec.deleteFiles({ path }));
        EXPECT_EQ(spy.count(), 1);
        settle(r.rec, { path });
        EXPECT_TRUE(r.names().isEmpty());
        EXPECT_EQ(r.rec.status(Kind::wl).fault, std::nullopt);
        EXPECT_TRUE(r.rec.armed(Kind::wl));
    }
    // The open file: closed, sealed, and both forms gone; the next frame opens a new file.
    {
        Rig r;
        r.rec.apply(with({ { "wl", { .enable = true, .compressType = "zip" } } }));
        r.lines(Kind::wl, 64);
        const QString path = r.rec.openPath(Kind::wl);
        EXPECT_TRUE(r.rec.deleteFiles({ path }));
        EXPECT_TRUE(r.rec.openPath(Kind::wl).isEmpty());
        settle(r.rec, { path });
        EXPECT_TRUE(r.names().isEmpty());
        r.lines(Kind::wl, 64);
        EXPECT_EQ(r.rec.status(Kind::wl).file, "wl_20240101_120000_01.qx2dat");
        EXPECT_EQ(r.names(), QStringList { "wl_20240101_120000_01.qx2dat" });
    }
    // Clearing: every data file goes, the open ones after they were closed; other files stay.
    {
        Rig r;
        r.rec.apply(with({ { "wl", { .enable = true, .compressType = "gz" } }, { "raw", { .enable = true } } }));
        saveFile(r.dir, "wl_20231231_000000_01.qx2dat.gz", "old");
        saveFile(r.dir, "notes.txt", "keep");
        r.lines(Kind::wl, 64);
        r.datagrams(3);
        const QStringList open { r.rec.openPath(Kind::wl), r.rec.openPath(Kind::raw) };
        r.rec.clearFiles();
        settle(r.rec, open);
        EXPECT_EQ(r.names(), QStringList { "notes.txt" });
        EXPECT_EQ(r.rec.status(Kind::wl).fault, std::nullopt);
        EXPECT_EQ(r.rec.status(Kind::raw).fault, std::nullopt);
    }
}

TEST(DataRecorder, NothingOutsideTheDataFolderIsDeleted)
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    root.mkpath("data/sub");
    const QString outside = saveFile(root, "wl_1.qx2dat", "x");
    const QString inside = saveFile(QDir(root.filePath("data")), "wl_2.qx2dat", "x");
    QFile::link(root.path(), root.filePath("data/up"));
    DataRecorder unbound;
    EXPECT_FALSE(unbound.deleteFiles({ inside }));
    DataRecorder rec;
    rec.bind(root.filePath("data"));
    EXPECT_FALSE(rec.deleteFiles({ outside, root.filePath("data/../wl_1.qx2dat"),
        root.filePath("data/sub/../../wl_1.qx2dat"), root.filePath("data/up/wl_1.qx2dat") }));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(inside));
    EXPECT_TRUE(rec.deleteFiles({ root.filePath("data/sub/../wl_2.qx2dat") }));
    EXPECT_FALSE(QFileInfo::exists(inside));
}

TEST(DataRecorder, RetentionByCountAndVolumeKeepsTheOpenFile)
{
    Rig r;
    for (int i = 1; i <= 5; ++i) {
        QFile f(saveFile(r.dir, QStringLiteral("wl_2023123%1_000000_01.qx2dat.gz").arg(i), "x"));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime(QDate(2023, 12, 30), QTime(0, i)), QFileDevice::FileModificationTime);
    }
    saveFile(r.dir, "wlx_20231231_000000_01.qx2dat", "x");
    r.relist();
    r.rec.apply(with({ { "wl", { .enable = true, .fileMaxCount = 3 } } }));
    EXPECT_EQ(r.names().size(), 4); // applying prunes: three of wl, one of wlx
    r.lines(Kind::wl, 64); // opening prunes again, keeping the new file
    EXPECT_EQ(r.names(),
        (QStringList { "wl_20231234_000000_01.qx2dat.gz", "wl_20231235_000000_01.qx2dat.gz",
            "wl_20240101_120000_01.qx2dat", "wlx_20231231_000000_01.qx2dat" }));

    // By volume: a 2 MiB file stays while it is the open one, and goes once it is not.
    Rig v;
    v.rec.apply(with({ { "os", { .enable = true, .fileMaxMb = 20, .volumeMaxMb = 1, .compress = false } } }));
    const QString wide(1023, u'5');
    for (int i = 0; i < 2100; ++i)
        v.rec.write(Kind::os, wide);
    v.rec.flush();
    ASSERT_EQ(v.names().size(), 1);
    EXPECT_GT(QFileInfo(v.rec.openPath(Kind::os)).size(), 2 * 1048576);
    v.rec.suspend();
    v.rec.flush(); // retention after each flush, now with nothing to keep
    EXPECT_TRUE(v.names().isEmpty());
}

TEST(DataRecorder, DiskShareDeletesAllButTheOpenFileOnlyWhenTheChannelAnswers)
{
    struct Row {
        const char* what;
        std::optional<QVariant> answer; // none: the channel is not served
        std::optional<int> share;
        int left;
    };
    const Row rows[] = {
        { "unserved", std::nullopt, std::nullopt, 3 },
        { "below the limit", QVariant(79), 79, 3 },
        { "real answer truncated", QVariant(90.9), 90, 1 },
        { "text answer", QVariant(QStringLiteral("99")), std::nullopt, 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        InProcessMessenger messenger;
        if (row.answer)
            messenger.setHandler("qx_mobile/disk", [&](const QString& method, const QVariant& args, ReplyFn reply) {
                EXPECT_EQ(method, "usage");
                EXPECT_FALSE(args.toMap().value("path").toString().isEmpty());
                reply(MethodReply::success(*row.answer));
            });
        Rig r(&messenger);
        saveFile(r.dir, "wl_20231230_000000_01.qx2dat", "x");
        saveFile(r.dir, "wl_20231231_000000_01.qx2dat", "x");
        r.relist();
        r.rec.apply(with({ { "wl", { .enable = true, .diskLimit = 80 } } }));
        r.lines(Kind::wl, 64);
        r.rec.flush();
        qx::test::spin(30);
        EXPECT_EQ(r.rec.diskUsedPercent(), row.share);
        EXPECT_EQ(r.names().size(), row.left);
        EXPECT_TRUE(QFileInfo::exists(r.rec.openPath(Kind::wl)));
    }
}

// A volume of 1 000 000 bytes holding 400 000 bytes of other data and the folder: the share is asked again
// after each deletion, so only the oldest files whose sizes bring it under the limit go, never the open one.
TEST(DataRecorder, DiskShareDeletesOnlyTheOldestFilesItTakesToGetBelowTheLimit)
{
    const qint64 sizes[10] = { 50000, 30000, 70000, 20000, 90000, 40000, 60000, 80000, 10000, 50000 };
    struct Row {
        int limit;
        int deleted; // the oldest this many
    };
    // 900 000 used (90 %); the share is rounded up, as df shows it.
    const Row rows[] = { { 95, 0 }, { 90, 1 }, { 75, 4 }, { 60, 7 }, { 10, 10 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        InProcessMessenger messenger;
        int asked = 0;
        QString folder;
        messenger.setHandler("qx_mobile/disk", [&](const QString&, const QVariant&, ReplyFn reply) {
            if (folder.isEmpty()) { // asked while the rig binds, before the folder is filled
                reply(MethodReply::success(0));
                return;
            }
            ++asked;
            qint64 used = 400000;
            for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
                used += f.size();
            reply(MethodReply::success(int((used * 100 + 999999) / 1000000)));
        });
        Rig r(&messenger);
        folder = r.tmp.path();
        QStringList names;
        for (int i = 0; i < 10; ++i) {
            names << QStringLiteral("wl_20231230_0000%1_01.qx2dat").arg(i, 2, 10, QChar(u'0'));
            QFile f(saveFile(r.dir, names.last(), QByteArray(sizes[i], 'x')));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime(QDate(2023, 12, 30), QTime(0, 0, i)), QFileDevice::FileModificationTime);
        }
        r.relist();
        r.rec.apply(with({ { "wl", { .enable = true, .diskLimit = row.limit, .compress = false } } }));
        r.lines(Kind::wl, 1); // a file of a few hundred bytes, buffered until the flush
        r.rec.flush();
        const QString open = r.rec.openPath(Kind::wl);
        ASSERT_FALSE(open.isEmpty());
        qx::test::spin(100);
        r.rec.flush(); // a later answer finds the share below the limit and deletes nothing more
        qx::test::spin(50);
        QStringList left = names.mid(row.deleted);
        left << QFileInfo(open).fileName();
        left.sort();
        EXPECT_EQ(r.names(), left);
        EXPECT_GE(asked, row.deleted + 1);
    }
}

TEST(DataRecorder, CaptureHoldsSourcesLossesEventsAndReloads)
{
    Rig r;
    r.rec.setListenPort(9000);
    r.rec.setListening(true);
    r.rec.setCounters([] { return QMap<QString, qint64> { { "parse_err", 2 }, { "frag_drop", 1 } }; });
    r.rec.apply(with({ { "raw", { .enable = true, .compress = false } } }));

    r.rec.rawEvent("early", "no file yet");
    r.rec.noteRawDrop(RecorderSink::LossStage::paused, 9);
    EXPECT_TRUE(r.names().isEmpty());

    r.datagrams(2);
    r.datagrams(1, "10.0.0.2", 6000);
    r.datagrams(1); // a known sender is not announced again
    r.rec.noteRawDrop(RecorderSink::LossStage::filter, 3);
    r.rec.noteRawDrop(RecorderSink::LossStage::filter, 2);
    r.rec.noteRawDrop(RecorderSink::LossStage::filter, 0);
    r.rec.noteRawDrop(RecorderSink::LossStage::paused, 4);
    const QString path = r.rec.openPath(Kind::raw);
    r.rec.apply(r.rec.settings().replace(r.rec.settings().byId("raw").copy({ .fileMaxFrame = 5000 })));
    EXPECT_EQ(r.rec.openPath(Kind::raw), path); // a limit change keeps the capture open
    r.rec.setListenPort(9001);
    r.datagrams(1);
    r.rec.rawEvent("rate", "hz=1000", std::nullopt, RecorderSink::Severity::notice);
    EXPECT_EQ(r.rec.status(Kind::raw), (SaveStatus { QFileInfo(path).fileName(), 5, 9, {} }));
    r.rec.suspend();

    const CaptureContent c = captureAt(path);
    EXPECT_EQ(c.datagrams, 5);
    EXPECT_EQ(c.eventNames(),
        (QStringList { "listen_start", "source", "source", "config_reload", "listen_start", "rate", "stats", "stats",
            "stats", "stats", "writer_stop" }));
    EXPECT_EQ(c.events[0].detail, "port=9000 addr=0.0.0.0");
    EXPECT_EQ(c.events[3].detail, "keys=FileMaxFrame");
    EXPECT_EQ(c.events[5].severity, Qx2Severity::notice);
    EXPECT_TRUE(c.events[6].detail.contains("frag_drop=1 parse_err=2"));
    ASSERT_EQ(c.losses.size(), 2u);
    EXPECT_EQ(c.losses[0].stage, Qx2LossStage::paused); // written at once
    EXPECT_EQ(c.losses[0].count, 4u);
    EXPECT_EQ(c.losses[1].stage, Qx2LossStage::filter); // summed, written before the next record
    EXPECT_EQ(c.losses[1].count, 5u);
}

TEST(DataRecorder, KernelLossIsTheCapturesKernelStage)
{
    Rig r;
    r.rec.apply(with({ { "raw", { .enable = true, .compress = false } } }));
    r.datagrams(3);
    r.rec.noteRawDrop(RecorderSink::LossStage::kernel, 1200);
    r.datagrams(1);
    const QString path = r.rec.openPath(Kind::raw);
    r.rec.suspend();

    const CaptureContent c = captureAt(path);
    ASSERT_EQ(c.losses.size(), 1u);
    EXPECT_EQ(c.losses[0].stage, Qx2LossStage::kernel);
    EXPECT_EQ(c.losses[0].count, 1200u);
    ASSERT_FALSE(c.events.empty());
    const auto stats
        = std::find_if(c.events.rbegin(), c.events.rend(), [](const Qx2EventItem& e) { return e.name == "stats"; });
    ASSERT_NE(stats, c.events.rend());
    EXPECT_TRUE(stats->detail.contains("recv=1204 kernel_drop=1200 ")) << stats->detail.toStdString();
}

TEST(DataRecorder, CaptureRotatesByFramesAndWritesStatisticsByActivity)
{
    Rig r;
    r.rec.apply(with({ { "raw", { .enable = true, .fileMaxFrame = 10, .compress = false } } }));
    r.datagrams(25);
    const QStringList names = r.names();
    ASSERT_EQ(names.size(), 3);
    const CaptureContent first = captureAt(r.path(names[0]));
    EXPECT_EQ(first.datagrams, 10);
    const QStringList events = first.eventNames();
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.last(), "writer_stop");
    const qsizetype rotate = events.indexOf("rotate");
    ASSERT_GE(rotate, 0);
    EXPECT_EQ(first.events[size_t(rotate)].detail, "next=" + names[1]);

    auto statsIn = [&](const QString& path) { return captureAt(path).eventNames().count("stats"); };
    // A busy capture gets statistics at every flush, an idle one every 30 seconds.
    const QString open = r.rec.openPath(Kind::raw);
    r.rec.flush(); // datagrams since the last block
    r.clock += 1000000;
    r.rec.flush(); // idle for a second: nothing
    r.clock += 28000000;
    r.rec.flush(); // 29 s idle: nothing
    EXPECT_EQ(statsIn(open), 1);
    r.clock += 1000000;
    r.rec.flush(); // 30 s idle
    EXPECT_EQ(statsIn(open), 2);
    r.datagrams(1);
    r.clock += 1000000;
    r.rec.flush();
    EXPECT_EQ(statsIn(open), 3);

    // Paused: datagrams are not written, events are.
    r.rec.apply(r.rec.settings().replace(r.rec.settings().byId("raw").copy({ .pause = true })));
    r.datagrams(4);
    r.rec.rawEvent("note", "while paused");
    r.rec.suspend();
    const CaptureContent last = captureAt(open);
    EXPECT_EQ(last.datagrams, 6);
    EXPECT_TRUE(last.eventNames().contains("note"));
}

TEST(DataRecorder, RestoreTakesGoodTextAndFallsBackOnBadText)
{
    Rig r;
    QSignalSpy spy(&r.rec, &DataRecorder::changed);
    r.rec.restore(std::nullopt);
    r.rec.restore(QStringLiteral("  \n "));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(r.rec.notice(), std::nullopt);

    const SaveSettings good = with({ { "wl", { .enable = true, .filePre = "site1" } } });
    r.rec.restore(QString::fromUtf8(good.encode()));
    EXPECT_EQ(r.rec.settings(), good);
    EXPECT_EQ(spy.count(), 1);

    for (const char* bad : { "{", "[1,2]", "\xff\xfe", "{\"SaveJob\": 5}" }) {
        SCOPED_TRACE(bad);
        r.rec.apply(good);
        r.rec.restore(QString::fromUtf8(bad));
        EXPECT_EQ(r.rec.settings(), SaveSettings::factory());
        EXPECT_EQ(r.rec.notice(), "已保存的保存配置无效，使用出厂值");
        r.rec.apply(good);
        EXPECT_EQ(r.rec.notice(), std::nullopt); // new settings clear the fallback's notice
    }
    r.rec.noteFault();
    r.rec.apply(good);
    EXPECT_EQ(r.rec.notice(), "无法建立保存目录"); // only the fallback's notice is cleared by new settings
    r.rec.restore(QString::fromUtf8(good.encode()));
    EXPECT_EQ(r.rec.notice(), std::nullopt);
}

TEST(DataRecorder, RetargetChecksTheFolderAndCloseStopsEverything)
{
    Rig r;
    const QString file = saveFile(r.dir, "plain.txt", "x");
    struct Row {
        QString path;
        const char* error;
    };
    const Row rows[] = {
        { "   ", "请填写目录" },
        { file, "这是文件，不是目录" },
        { file + "/below", "目录不可写" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.rec.retarget(row.path), QString::fromUtf8(row.error)) << row.path.toStdString();
    EXPECT_EQ(r.rec.directory(), r.tmp.path());

    r.rec.apply(with({ { "wl", { .enable = true, .compressType = "gz" } } }));
    r.lines(Kind::wl, 64);
    const QString first = r.rec.openPath(Kind::wl);
    EXPECT_EQ(r.rec.retarget(" " + r.tmp.path() + " "), std::nullopt); // the same folder: files close and seal
    EXPECT_TRUE(r.rec.openPath(Kind::wl).isEmpty());
    settle(r.rec, { first });
    EXPECT_EQ(r.rec.status(Kind::wl).file, QFileInfo(first).fileName() + ".gz");

    const QString other = r.tmp.filePath("other/place");
    EXPECT_EQ(r.rec.retarget(other), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(QDir(other).filePath(".qx2-write-test")));
    r.lines(Kind::wl, 64);
    EXPECT_TRUE(r.rec.openPath(Kind::wl).startsWith(other + "/"));

    r.rec.suspend();
    r.rec.close();
    EXPECT_TRUE(r.rec.isClosed());
    EXPECT_FALSE(r.rec.armed(Kind::wl));
    r.lines(Kind::wl, 100);
    r.rec.flush();
    EXPECT_TRUE(r.rec.openPath(Kind::wl).isEmpty());
    r.rec.bind(other); // binding revives it
    EXPECT_TRUE(r.rec.armed(Kind::wl));
}

// Closing (as at quitting) writes out what is still buffered before the files are closed.
TEST(DataRecorder, CloseKeepsTheBufferedLinesAndDatagrams)
{
    Rig r;
    r.rec.apply(
        with({ { "wl", { .enable = true, .compress = false } }, { "raw", { .enable = true, .compress = false } } }));
    r.lines(Kind::wl, 64); // opens the file
    const QString wl = r.rec.openPath(Kind::wl);
    r.lines(Kind::wl, 7);
    r.datagrams(5);
    const QString raw = r.rec.openPath(Kind::raw);
    ASSERT_FALSE(wl.isEmpty());
    r.rec.close();
    EXPECT_EQ(framesIn(wl), 71);
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_EQ(captureAt(raw).datagrams, 5);
}

// Retention deletes only old files, also while files vanish during the folder's listing (sealing removes
// the plain file meanwhile) and while new files are sealed in the workers.
TEST(DataRecorder, RetentionNeverDeletesANewFileWhileFilesVanishDuringTheListing)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    QStringList old;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("wl_20231201_%1_01.qx2dat.gz").arg(100000 + i);
        QFile f(saveFile(dir, name, "x"));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime(QDate(2023, 12, 1), QTime(10, i)), QFileDevice::FileModificationTime);
        old << name;
    }
    // Sealed just as the listing reaches it: the plain file goes, its sealed form comes.
    const QString justSealed = QStringLiteral("wl_20240101_115959_01.qx2dat");
    saveFile(dir, justSealed, "fresh");
    const QString vanished = old.takeAt(5);
    auto race = [&](const QString& name) {
        if (name == justSealed) {
            saveFile(dir, justSealed + ".gz", "fresh sealed");
            QFile::remove(dir.filePath(justSealed));
        } else if (name == vanished) {
            QFile::remove(dir.filePath(vanished));
        }
    };
    qint64 clock = noonUs();
    DataRecorder rec(DataRecorder::Options { [&] { return clock; }, nullptr, QStringLiteral("qx_gui"), race });
    rec.apply(with({ { "wl", { .enable = true, .fileMaxFrame = 64, .fileMaxCount = 12, .compressType = "gz" } } }));
    rec.bind(tmp.path());
    QDeadlineTimer ready(5000);
    while (!rec.indexReady() && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(rec.indexReady());
    EXPECT_FALSE(rec.indexedNames().contains(justSealed));
    EXPECT_FALSE(rec.indexedNames().contains(vanished));

    QStringList recorded;
    for (int file = 0; file < 10; ++file) {
        for (int i = 0; i < 64; ++i)
            rec.write(Kind::wl, line(i));
        recorded << rec.status(Kind::wl).file.value_or(QString());
        rec.flush();
        QCoreApplication::processEvents();
    }
    rec.close();
    settle(rec, {});
    QCoreApplication::processEvents();
    const QStringList left = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : recorded)
        EXPECT_TRUE(left.contains(name + ".gz")) << name.toStdString();
    EXPECT_TRUE(left.contains(justSealed + ".gz"));
    // What went is the oldest of the old files.
    for (const QString& name : left) {
        if (old.contains(name)) {
            EXPECT_GE(old.indexOf(name), 10) << name.toStdString();
        }
    }
    EXPECT_LE(left.size(), 12 + 1); // the count, and the sealed file the listing could not see yet
}

TEST(DataRecorder, TheIndexFollowsCreateSealDeleteAndOutsideChanges)
{
    Rig r;
    r.rec.apply(with({ { "wl", { .enable = true, .compressType = "gz" } } }));
    r.lines(Kind::wl, 64);
    const QString plain = QStringLiteral("wl_20240101_120000_01.qx2dat");
    EXPECT_TRUE(r.rec.indexedNames().contains(plain));
    r.rec.suspend();
    settle(r.rec, { r.path(plain) });
    EXPECT_EQ(r.rec.indexedNames(), QStringList { plain + ".gz" });

    EXPECT_TRUE(r.rec.deleteFiles({ r.path(plain + ".gz") }));
    EXPECT_TRUE(r.rec.indexedNames().isEmpty());

    // From outside: a copied-in file is found by the next listing, and so is its deletion.
    saveFile(r.dir, "wl_20231231_000000_01.qx2dat", "x");
    saveFile(r.dir, "notes.txt", "not a data file");
    r.relist();
    EXPECT_EQ(r.rec.indexedNames(), QStringList { "wl_20231231_000000_01.qx2dat" });
    QFile::remove(r.path("wl_20231231_000000_01.qx2dat"));
    r.relist();
    EXPECT_TRUE(r.rec.indexedNames().isEmpty());
    // Names never repeat one the folder holds, sealed or not, also before a listing found it.
    saveFile(r.dir, "wl_20240101_120000_01.qx2dat.xz", "x");
    r.lines(Kind::wl, 64);
    EXPECT_EQ(r.rec.status(Kind::wl).file, "wl_20240101_120000_02.qx2dat");
}

// Quitting closes the files being written; there is time to seal a small one before the program goes.
TEST(DataRecorder, QuittingStillSealsWhatFitsInTheWait)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    qint64 clock = noonUs();
    DataRecorder rec(DataRecorder::Options { [&] { return clock; }, nullptr });
    rec.bind(tmp.path());
    rec.apply(with({ { "wl", { .enable = true, .compressType = "zip" } } }));
    for (int i = 0; i < 128; ++i)
        rec.write(Kind::wl, line(i));
    rec.close();
    EXPECT_TRUE(stopSealing(kSealingQuitWaitMs));
    settle(rec, { dir.filePath("wl_20240101_120000_01.qx2dat") });
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name), QStringList { "wl_20240101_120000_01.qx2dat.zip" });
    EXPECT_EQ(framesIn(dir.filePath("wl_20240101_120000_01.qx2dat.zip")), 128);
}

// A quit (or a crash) leaves closed files unsealed; the next bind of that folder seals those and only those.
TEST(DataRecorder, OnlyRecordedLeftoversAreSealedAtTheNextBind)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    saveFile(dir, "wl_20231231_000000_01.qx2dat", "Type: wl\nEndOfHeader\n1,1:1\n"); // never due
    qint64 clock = noonUs();
    {
        DataRecorder rec(DataRecorder::Options { [&] { return clock; }, nullptr });
        rec.bind(tmp.path());
        rec.apply(with({ { "wl", { .enable = true, .fileMaxFrame = 64, .compressType = "xz" } },
            { "os", { .enable = true, .compress = false } } }));
        requestSealingStop(); // the program is quitting
        for (int i = 0; i < 128; ++i)
            rec.write(Kind::wl, line(i));
        rec.write(Kind::os, QStringLiteral("1704110400000,2,1,7"));
        rec.suspend();
        rec.close();
        settle(rec, { dir.filePath("wl_20240101_120000_01.qx2dat"), dir.filePath("wl_20240101_120000_02.qx2dat") });
        resumeSealing();
    }
    const QStringList plain { "os_20240101_120000_01.qx2dat", "wl_20231231_000000_01.qx2dat",
        "wl_20240101_120000_01.qx2dat", "wl_20240101_120000_02.qx2dat" };
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name), plain);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(DataRecorder::unsealedRecordName())));

    DataRecorder next(DataRecorder::Options { [&] { return clock; }, nullptr });
    next.bind(tmp.path());
    settle(next, { dir.filePath("wl_20240101_120000_01.qx2dat"), dir.filePath("wl_20240101_120000_02.qx2dat") });
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { "os_20240101_120000_01.qx2dat", "wl_20231231_000000_01.qx2dat",
            "wl_20240101_120000_01.qx2dat.xz", "wl_20240101_120000_02.qx2dat.xz" }));
    EXPECT_EQ(framesIn(dir.filePath("wl_20240101_120000_02.qx2dat.xz")), 64);
    next.close();
}

// A file is named in the record of files to seal from the moment it is opened until its seal is done: a crash
// leaves the open files to the next bind, and a seal that ends while the program quits leaves the record too.
TEST(DataRecorder, TheRecordNamesEachFileFromItsOpeningUntilItsSealIsDone)
{
    QTemporaryDir tmp, crashed;
    const QDir dir(tmp.path()), crashDir(crashed.path());
    qint64 clock = noonUs();
    const QStringList open { "raw_20240101_120000_01.pcapng", "wl_20240101_120000_01.qx2dat" };
    {
        DataRecorder rec(DataRecorder::Options { [&] { return clock; }, nullptr });
        rec.bind(tmp.path());
        rec.apply(with({ { "wl", { .enable = true, .compressType = "gz" } },
            { "raw", { .enable = true, .compressType = "zip" } } }));
        for (int i = 0; i < 64; ++i)
            rec.write(Kind::wl, line(i));
        for (int i = 0; i < 3; ++i)
            rec.writeRaw("192.168.1.9", 5000, QByteArray("payload"), clock);
        rec.flush();
        QFile record(dir.filePath(DataRecorder::unsealedRecordName()));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        QStringList named;
        for (const auto& e : DataRecorder::parseUnsealedRecord(record.readAll()))
            named << e.name;
        named.sort();
        EXPECT_EQ(named, open);
        // A crash now leaves the folder as it is.
        for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::copy(dir.filePath(n), crashDir.filePath(n)));

        // The way out: the files are closed, their seals end within the wait, and the recorder goes without
        // the event loop running again.
        rec.close();
        EXPECT_TRUE(stopSealing(kSealingQuitWaitMs));
    }
    resumeSealing();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { "raw_20240101_120000_01.pcapng.zip", "wl_20240101_120000_01.qx2dat.gz" }));

    DataRecorder next(DataRecorder::Options { [&] { return clock; }, nullptr });
    next.bind(crashed.path());
    settle(next, { crashDir.filePath(open[0]), crashDir.filePath(open[1]) });
    QCoreApplication::processEvents();
    EXPECT_EQ(crashDir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { "raw_20240101_120000_01.pcapng.zip", "wl_20240101_120000_01.qx2dat.gz" }));
    EXPECT_EQ(framesIn(crashDir.filePath("wl_20240101_120000_01.qx2dat.gz")), 64);
    EXPECT_EQ(captureAt(crashDir.filePath("raw_20240101_120000_01.pcapng.zip")).datagrams, 3);
    next.close();
}

// The program's way out: the recorder goes with the shell while its files are open, and only then does the
// program wait for the seals; those that end in the wait still leave the record.
TEST(DataRecorder, SealsEndingAfterTheRecorderWentLeaveTheRecord)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    qint64 clock = noonUs();
    {
        DataRecorder rec(DataRecorder::Options { [&] { return clock; }, nullptr });
        rec.bind(tmp.path());
        rec.apply(with({ { "wl", { .enable = true, .compressType = "xz" } },
            { "raw", { .enable = true, .compressType = "gz" } } }));
        for (int i = 0; i < 20000; ++i)
            rec.write(Kind::wl, line(i));
        for (int i = 0; i < 3; ++i)
            rec.writeRaw("192.168.1.9", 5000, QByteArray("payload"), clock);
        rec.flush();
        ASSERT_TRUE(QFileInfo::exists(dir.filePath(DataRecorder::unsealedRecordName())));
    }
    EXPECT_TRUE(stopSealing(kSealingQuitWaitMs));
    resumeSealing();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { "raw_20240101_120000_01.pcapng.gz", "wl_20240101_120000_01.qx2dat.xz" }));
}

// The record is outside input (a crash may cut it, anyone may edit it): only bare plain names of the
// line's kind are taken, each once, and they never reach beyond the data folder.
TEST(DataRecorder, TheRecordOfFilesToSealNamesOnlyPlainFilesOfTheFolder)
{
    const struct {
        const char* line;
        bool taken;
    } cases[] = {
        { "wl\txz\twl_20240101_120000_01.qx2dat", true }, { "raw\tgz\traw_20240101_120000_01.pcapng", true },
        { "os\tzip\tos_1.qx2dat", true }, { "wl\txz\t../wl_20240101_120000_01.qx2dat", false },
        { "wl\txz\t/tmp/wl_20240101_120000_01.qx2dat", false }, { "wl\txz\tsub\\wl_20240101_120000_01.qx2dat", false },
        { "wl\txz\tC:wl_20240101_120000_01.qx2dat", false }, { "wl\txz\t.hidden.qx2dat", false },
        { "raw\tgz\twl_20240101_120000_01.qx2dat", false }, // a name of another kind
        { "wl\tgz\twl_20240101_120000_01.qx2dat.gz", false }, // already sealed
        { "wl\tnone\twl_20240101_120000_01.qx2dat", false }, { "hs\tgz\ths_1.qx2dat", false },
        { "wl\tgz\twl_1.qx2dat\textra", false }, { "wl\tgz", false },
        { "wl\tgz\twl_20240101_1200", false }, // cut by a crash
    };
    for (const auto& c : cases) {
        const auto got = DataRecorder::parseUnsealedRecord(QByteArray(c.line));
        EXPECT_EQ(got.size(), c.taken ? 1u : 0u) << c.line;
    }
    const QByteArray twice = "wl\txz\twl_1.qx2dat\nwl\tgz\twl_1.qx2dat\n";
    const auto once = DataRecorder::parseUnsealedRecord(twice);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].type, "xz");
    EXPECT_EQ(DataRecorder::parseUnsealedRecord(DataRecorder::unsealedRecordText(once)), once);

    // At the bind, a listed link to a file elsewhere is left alone, and so is the file it points to.
    QTemporaryDir outside;
    const QString target = QDir(outside.path()).filePath("wl_20240101_120000_09.qx2dat");
    saveFile(QDir(outside.path()), "wl_20240101_120000_09.qx2dat", "Type: wl\nEndOfHeader\n1,1:1\n");
    Rig r(false);
    ASSERT_TRUE(QFile::link(target, r.path("wl_20240101_120000_09.qx2dat")));
    saveFile(r.dir, "wl_20240101_120000_01.qx2dat", "Type: wl\nEndOfHeader\n1,1:1\n");
    saveFile(r.dir, DataRecorder::unsealedRecordName(),
        QByteArray("wl\tgz\twl_20240101_120000_09.qx2dat\nwl\tgz\t../wl_20240101_120000_09.qx2dat\n"
                   "wl\tgz\twl_20240101_120000_01.qx2dat\n"));
    r.rec.bind(r.tmp.path());
    r.ready();
    settle(r.rec, { r.path("wl_20240101_120000_01.qx2dat") });
    EXPECT_EQ(r.names(), (QStringList { "wl_20240101_120000_01.qx2dat.gz", "wl_20240101_120000_09.qx2dat" }));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList { "wl_20240101_120000_09.qx2dat" });
    EXPECT_FALSE(QFileInfo::exists(r.path(DataRecorder::unsealedRecordName())));
}

// Sealing that cannot keep up holds a bounded number of files; the rest stay plain, are said in the
// status, and are sealed at the next bind.
TEST(DataRecorder, SealingThatFallsBehindIsBoundedAndSaid)
{
    Rig r;
    r.rec.apply(with({ { "wl", { .enable = true, .fileMaxFrame = 64, .fileMaxCount = 1000, .compressType = "gz" } } }));
    requestSealingStop(); // holds the workers' results back like a slow disk would
    constexpr int kFiles = 120;
    for (int i = 0; i < kFiles * 64; ++i)
        r.rec.write(Kind::wl, line(i % 64));
    const SaveStatus s = r.rec.status(Kind::wl);
    EXPECT_TRUE(s.sealBehind);
    EXPECT_GT(s.sealPending, 0);
    EXPECT_LT(s.sealPending, kFiles);
    settle(r.rec, {});
    resumeSealing();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.names().filter(".gz").size(), 0);
    EXPECT_EQ(r.names().size(), kFiles);
    // All of them were due, so the next bind seals all of them.
    r.rec.bind(r.tmp.path());
    QStringList paths;
    for (const QString& n : r.names())
        paths << r.path(n);
    settle(r.rec, paths);
    EXPECT_EQ(r.names().filter(".gz").size(), kFiles);
    EXPECT_FALSE(r.rec.status(Kind::wl).sealBehind);
}

// A short write (a full disk) leaves the file at its last whole line, and the counts say what it holds.
TEST(DataRecorder, AShortWriteIsCutBackToTheLastWholeLine)
{
    Rig r;
    r.rec.apply(with({ { "wl", { .enable = true, .compress = false } } }));
    r.lines(Kind::wl, 64);
    const QString path = r.rec.openPath(Kind::wl);
    const qint64 whole = QFileInfo(path).size();
    auto* before = std::signal(SIGXFSZ, SIG_IGN);
    rlimit was {};
    getrlimit(RLIMIT_FSIZE, &was);
    rlimit small = was;
    small.rlim_cur = rlim_t(whole + 1000); // the next commit of 64 lines fits only partly
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    r.lines(Kind::wl, 64);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, before);

    EXPECT_EQ(r.rec.status(Kind::wl).fault, "写入失败");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_EQ(text.size(), whole);
    EXPECT_TRUE(text.endsWith('\n'));
    EXPECT_EQ(framesIn(path), 64);
    EXPECT_EQ(r.rec.status(Kind::wl).frames, 64);
    EXPECT_EQ(readDataFile(path).frames.size(), 64u);
}
