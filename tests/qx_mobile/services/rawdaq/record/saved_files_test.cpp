/*
 * Exercises the handling of finished recordings on real temporary folders: naming, listing,
 * deleting old files, compressing, packing several into one ZIP and choosing the folder they go
 * to. The helpers create files with chosen sizes and times, and most tests then compare the names
 * left in the folder with the expected ones. Sealing replaces a plain file by its compressed form,
 * so those tests check that exactly one whole form remains and that it decodes to the same bytes.
 * Retention works on a listing taken beforehand and reaches the disk through callbacks, which lets
 * a test simulate a full disk or a failed deletion.
 */
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/platform/shutdown_hooks.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/services/rawdaq/record/data_file_header.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define QX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature check sits in its own nested #if because a compiler without __has_feature could not
// parse the call, not even behind a defined() test in the same condition.
#define QX_TEST_ASAN 1
#endif
#endif
#ifdef QX_TEST_ASAN
// The sanitizer runtime's allocation counters (its header is not always installed).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
}
#endif

using namespace qx;
using qx::testing::saveFile;

namespace {

// Fixed times make the order of files independent of how fast the test writes them.
QDateTime at(int minute) { return QDateTime(QDate(2024, 1, 1), QTime(12, minute, 0)); }

// A file of the given size with the given modification time.
QString aged(const QDir& dir, const QString& name, qint64 size, const QDateTime& modified)
{
    const QString path = saveFile(dir, name, QByteArray(size, 'x'));
    QFile f(path);
    // ReadWrite opens the file without emptying it, whereas WriteOnly alone would truncate it to
    // zero bytes. Setting the time needs an open file.
    f.open(QIODevice::ReadWrite);
    f.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

QStringList namesIn(const QDir& dir) { return dir.entryList(QDir::Files, QDir::Name); }

SaveJob wlJob(SaveJob::Changes c) { return SaveSettings::factoryJob(QStringLiteral("wl")).copy(c); }

// Lists the folder, applies the retention rules and returns the names in the order of deletion.
// Without a disk argument the share counts as unknown, and the disk rule then deletes nothing.
std::vector<QString> prune(const QDir& dir, const SaveJob& job, const QString& keep, std::optional<int> disk = {})
{
    std::vector<SavedFile> listing = listSavedFiles(dir.path());
    std::vector<QString> removed;
    pruneSavedFiles(
        listing, job, keep, [disk] { return disk; },
        [&](const SavedFile& f) {
            removed.push_back(f.name);
            return QFile::remove(f.path);
        });
    return removed;
}

// Wavelength lines as an interrogator sends them: 64 peaks whose values wander like noisy sensors.
QByteArray noisyLines(qint64 bytes, quint32 seed = 1)
{
    QByteArray out = dataFileHeader(SaveSettings::factoryJob(QStringLiteral("wl")));
    // The loop passes the wanted size by at most one line. Such a line has about 709 bytes: 13 for
    // the time, 695 for the 64 peaks and one line break, so the extra 1024 avoid a reallocation.
    out.reserve(bytes + 1024);
    qint64 pm[64];
    for (int c = 0; c < 64; ++c)
        pm[c] = 1527000 + c * 700;
    qint64 t = 1704110400000;
    while (out.size() < bytes) {
        out += QByteArray::number(t++);
        for (int c = 0; c < 64; ++c) {
            // The unsigned arithmetic wraps by definition, so a given seed yields the same bytes
            // on every run. The top three bits give 0 to 7, which moves each peak by -3 to +4.
            seed = seed * 1664525u + 1013904223u;
            pm[c] += qint64(seed >> 29) - 3;
            out += ',' + QByteArray::number(c + 1) + ':' + QByteArray::number(pm[c]);
        }
        out += '\n';
    }
    return out;
}

// The most memory held at once while `work` runs, above what was held before.
qint64 peakBytesDuring(const std::function<void()>& work)
{
#ifdef QX_TEST_ASAN
    // The hooks are plain function pointers that cannot capture anything, so the counter has to be
    // static. It is atomic because allocations on any thread call the hook.
    static std::atomic<qint64> peak { 0 };
    // The static initialiser installs the hooks once per process; later calls reuse them instead
    // of adding another pair.
    static const bool hooked = [] {
        __sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, size_t) {
                const qint64 now = qint64(__sanitizer_get_current_allocated_bytes());
                qint64 seen = peak.load(std::memory_order_relaxed);
                // The peak is only ever raised. When another thread changes it first, the failed
                // exchange reloads seen, and the loop ends once the stored peak is at least as
                // high as now.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
            },
            [](const volatile void*) {});
        return true;
    }();
    Q_UNUSED(hooked);
    const qint64 before = qint64(__sanitizer_get_current_allocated_bytes());
    // Starting from the present amount drops peaks of earlier calls and means that memory held by
    // the caller is not charged to the work.
    peak = before;
    work();
    return peak - before;
#else
    // Without the sanitizer's counters: the resident peak, reset first.
    auto highWater = [] {
        // Linux reports the peak resident size as text in kB after the six characters "VmHWM:". A
        // line with 1234 kB gives 1263616 bytes; without /proc the result is 0.
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(0);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        return qint64(0);
    };
    // Writing 5 to this file makes Linux reset the peak resident size to the current one.
    // Otherwise an earlier, higher peak would hide what the work uses.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // The write is buffered, so the reset reaches the kernel only here, which has to be before the
    // first reading.
    clear.close();
    const qint64 before = highWater();
    work();
    return highWater() - before;
#endif
}

} // namespace

TEST(SavedFileNames, BaseAndKindTable)
{
    struct Row {
        const char* name;
        const char* base;
        const char* kind;
    };
    // The zip suffix is cut before gz. "x.gz.zip" loses both and becomes "x", but "x.zip.gz" does
    // not end in zip when that suffix is tried and keeps it. The kind depends on the start or on a
    // "-raw_" part of the name, and falls back to a general label.
    const Row rows[] = {
        { "wl_20240101_120000_01.qx2dat.zip", "wl_20240101_120000_01", "波长" },
        { "A.PCAPNG.gz", "A", "数据" },
        { "x.gz.zip", "x", "数据" },
        { "x.zip.gz", "x.zip", "数据" }, // each suffix is cut once, in its order
        { "QX2-hs-20240101_120000.pcapng", "QX2-hs-20240101_120000", "高速" },
        { "wl_20240101_120000_01.qx2dat.xz", "wl_20240101_120000_01", "波长" },
        { "pv_1.qx2dat.bz2", "pv_1", "物理量" },
        { "os_1.qx2dat", "os_1", "光谱" },
        { "raw_1.pcapng.gz", "raw_1", "原数" },
        { "site-raw_1.pcapng", "site-raw_1", "原数" },
        { "old.hs2", "old", "数据" },
        { "notes.qx2dat", "notes", "数据" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(savedFileBase(QString::fromUtf8(r.name)), QString::fromUtf8(r.base));
        EXPECT_EQ(savedFileKind(QString::fromUtf8(r.name)), QString::fromUtf8(r.kind));
    }
}

TEST(SavedFileNames, DataNamesAndCaptureNames)
{
    for (const char* n : { "a.qx2dat", "a.qx2dat.gz", "a.pcapng.zip", "a.pcapng.xz", "a.pcapng.bz2" })
        EXPECT_TRUE(isSavedDataName(QString::fromUtf8(n))) << n;
    // The data name check is stricter than the base name: it allows one compression suffix at
    // most, minds upper and lower case, and does not accept "hs2", which savedFileBase() does cut.
    for (const char* n : { "a.qx2dat.gz.gz", "a.QX2DAT", "a.txt", "a.pcapng.7z", "a.hs2" })
        EXPECT_FALSE(isSavedDataName(QString::fromUtf8(n))) << n;
    EXPECT_TRUE(isPcapngName(QStringLiteral("r.pcapng.gz")));
    EXPECT_FALSE(isPcapngName(QStringLiteral("r.qx2dat.gz")));
}

// The running number must not collide with a file that has been sealed since, so compressed names
// count as taken too.
TEST(SavedFileNames, UniqueNamesCountSealedFilesPerPrefixAndSecond)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QDateTime noon(QDate(2024, 1, 1), QTime(12, 0, 0));
    EXPECT_EQ(uniqueSavedName(dir.path(), "wl", "qx2dat", noon), "wl_20240101_120000_01.qx2dat");

    for (const char* n :
        { "wl_20240101_120000_01.qx2dat.gz", "wl_20240101_120000_02.qx2dat", "wl_20240101_120000_x7.qx2dat",
            "wl_20240101_120000_09.txt", "wlx_20240101_120000_05.qx2dat", "wl_20240101_120001_04.qx2dat" })
        saveFile(dir, QString::fromUtf8(n), "x");
    dir.mkdir(QStringLiteral("wl_20240101_120000_08.qx2dat")); // a folder is not a file
    // Only the first two files in the list count, which makes 03 the next number. The others have
    // a non-numeric counter, a foreign extension, a longer prefix or another second.
    EXPECT_EQ(uniqueSavedName(dir.path(), "wl", "qx2dat", noon), "wl_20240101_120000_03.qx2dat");
    EXPECT_EQ(uniqueSavedName(dir.path(), "wl", "pcapng", noon), "wl_20240101_120000_01.pcapng");
    EXPECT_EQ(uniqueSavedName(dir.path(), "wl", "qx2dat", noon.addSecs(2)), "wl_20240101_120002_01.qx2dat");
    saveFile(dir, "wl_20240101_120000_99.qx2dat.xz", "x");
    // The next number is one above the highest, not the first gap: 03 is still free, yet 99 leads
    // to 100. Two digits are only the minimum width.
    EXPECT_EQ(uniqueSavedName(dir.path(), "wl", "qx2dat", noon), "wl_20240101_120000_100.qx2dat");
    // A folder that does not exist holds no names, so numbering starts at 01 instead of failing.
    EXPECT_EQ(uniqueSavedName(tmp.filePath("missing"), "wl", "qx2dat", noon), "wl_20240101_120000_01.qx2dat");
}

TEST(SavedFileList, NewestFirstOnlyDataFiles)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    aged(dir, "b.qx2dat", 3, at(1));
    // Has the same time as b.qx2dat, so that only the name can decide between the two.
    aged(dir, "a.qx2dat", 3, at(1));
    aged(dir, "c.pcapng.gz", 5, at(2));
    aged(dir, "notes.txt", 1, at(3));
    dir.mkdir("d.qx2dat");
    const auto files = listSavedFiles(dir.path());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "c.pcapng.gz");
    EXPECT_EQ(files[0].size, 5);
    EXPECT_EQ(files[0].path, dir.filePath("c.pcapng.gz"));
    EXPECT_EQ(files[0].modified, at(2));
    EXPECT_EQ(files[1].name, "b.qx2dat"); // equal times: names descending
    EXPECT_EQ(files[2].name, "a.qx2dat");
    EXPECT_TRUE(listSavedFiles(tmp.filePath("missing")).empty());
    EXPECT_TRUE(listSavedFiles(QString()).empty());
}

// Six files belong to the prefix "wl" and three may stay, so the three oldest go. The capture wl_0
// is kept despite its low number because its time is the newest, and the even older wlx and pv
// files are not considered.
TEST(SavedFileRetention, ByCountOldestFirstOtherPrefixesUntouched)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    for (int i = 1; i <= 5; ++i)
        aged(dir, QStringLiteral("wl_%1.qx2dat").arg(i), 10, at(i));
    aged(dir, "wl_0.pcapng.gz", 10, at(9)); // both extensions count for every kind
    aged(dir, "wlx_0.qx2dat", 10, at(0));
    aged(dir, "pv_0.qx2dat", 10, at(0));
    const auto removed = prune(dir, wlJob({ .fileMaxCount = 3 }), QString());
    EXPECT_EQ(removed, (std::vector<QString> { "wl_1.qx2dat", "wl_2.qx2dat", "wl_3.qx2dat" }));
    EXPECT_EQ(
        namesIn(dir), (QStringList { "pv_0.qx2dat", "wl_0.pcapng.gz", "wl_4.qx2dat", "wl_5.qx2dat", "wlx_0.qx2dat" }));
}

TEST(SavedFileRetention, ByVolumeAndDiskShareKeepTheOpenFile)
{
    struct Row {
        const char* what;
        int volumeMb;
        std::optional<int> disk;
        // The open file may not be deleted even when a limit is still exceeded without it.
        bool keepNewest; // the newest is the open file
        QStringList left;
    };
    // Both files together have 3 MiB. Against a volume of 1 MiB, removing wl_1 leaves 2 MiB, still
    // too much, so wl_2 goes as well unless it is open. The disk rule starts at the limit itself,
    // so 80 deletes and 79 does not, and it spares the newest file even when nothing is open.
    const Row rows[] = {
        { "volume, nothing open", 1, {}, false, {} },
        { "volume, open file kept", 1, {}, true, { "wl_2.qx2dat" } },
        { "disk full, open file kept", 100, 80, true, { "wl_2.qx2dat" } },
        { "disk full, newest kept", 100, 95, false, { "wl_2.qx2dat" } },
        { "disk below its limit", 100, 79, false, { "wl_1.qx2dat", "wl_2.qx2dat" } },
        { "disk share unknown", 100, {}, false, { "wl_1.qx2dat", "wl_2.qx2dat" } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        aged(dir, "wl_1.qx2dat", 1048576, at(1));
        aged(dir, "wl_2.qx2dat", 2 * 1048576, at(2));
        // The reported share is the same after each deletion, so the disk rule can only stop at
        // the file it has to keep.
        prune(dir, wlJob({ .volumeMaxMb = r.volumeMb, .diskLimit = 80 }), r.keepNewest ? "wl_2.qx2dat" : "", r.disk);
        EXPECT_EQ(namesIn(dir), r.left);
    }
}

// The share must be asked again after each deletion. It goes from 100 to 75 and then to 50, which
// is below 60, so two files are deleted and two stay.
TEST(SavedFileRetention, DiskShareDeletesOnlyUntilTheShareIsBelowTheLimit)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    for (int i = 1; i <= 4; ++i)
        aged(dir, QStringLiteral("wl_%1.qx2dat").arg(i), 1048576, at(i));
    // A 4 MiB volume holding nothing but these files: each deletion frees a quarter of it.
    std::vector<SavedFile> listing = listSavedFiles(dir.path());
    qint64 used = 4 * 1048576;
    pruneSavedFiles(
        listing, wlJob({ .diskLimit = 60 }), QString(),
        [&] { return std::optional<int>(int(used * 100 / (4 * 1048576))); },
        [&](const SavedFile& f) {
            // Must happen inside the delete callback, as the next reading of the share is worked
            // out from this value.
            used -= f.size;
            return QFile::remove(f.path);
        });
    EXPECT_EQ(namesIn(dir), QStringList({ "wl_3.qx2dat", "wl_4.qx2dat" }));
}

// A refused deletion has to end the loop, since the count would stay above the limit and the same
// file would come up again.
TEST(SavedFileRetention, AFileThatCannotBeDeletedEndsTheStep)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    for (int i = 1; i <= 4; ++i)
        aged(dir, QStringLiteral("wl_%1.qx2dat").arg(i), 10, at(i));
    std::vector<SavedFile> listing = listSavedFiles(dir.path());
    int calls = 0;
    pruneSavedFiles(listing, wlJob({ .fileMaxCount = 1 }), QString(), {}, [&](const SavedFile&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
    // Entries leave the listing only after a successful deletion, so it still matches the folder.
    EXPECT_EQ(listing.size(), 4u);
}

TEST(SavedFileContainment, OnlyPathsInsideTheFolder)
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    root.mkpath("data/sub");
    root.mkpath("other");
    const QString data = root.filePath("data");
    saveFile(QDir(data), "a.qx2dat", "x");
    saveFile(root, "outside.qx2dat", "x");
    // The link lies inside the folder by name but leads outside, which a comparison of path texts
    // alone would not notice.
    QFile::link(root.filePath("other"), root.filePath("data/link"));
    struct Row {
        QString path;
        bool inside;
    };
    // Dots are resolved before comparing, so "sub/../a.qx2dat" counts as inside. A file need not
    // exist yet. "datax" shares the beginning of the name but is another folder, and the folder
    // itself does not count as being inside.
    const Row rows[] = {
        { data + "/a.qx2dat", true },
        { data + "/sub/../a.qx2dat", true },
        { data + "/./missing.qx2dat", true },
        { data + "/sub/deep.qx2dat", true },
        { data + "/../outside.qx2dat", false },
        { data + "/sub/../../outside.qx2dat", false },
        { root.filePath("datax/a.qx2dat"), false },
        { data + "/link/x.qx2dat", false }, // a link leading out of the folder
        { data, false },
        { root.filePath("outside.qx2dat"), false },
        { QString(), false },
    };
    for (const Row& r : rows)
        EXPECT_EQ(isInsideFolder(data, r.path), r.inside) << r.path.toStdString();
    // A folder that does not exist contains nothing, even for a path written below it.
    EXPECT_FALSE(isInsideFolder(root.filePath("missing"), root.filePath("missing/a.qx2dat")));
}

namespace {

// Each type of sealing with the standard tool that tests its files.
struct SealTool {
    // Serves both as the type passed to the sealing function and as the suffix of the sealed name.
    const char* type;
    const char* tool;
    // Options that make the tool check the file without unpacking it to disk; the path is appended
    // by the caller.
    QStringList args;
};
const SealTool kSealTools[] = {
    { "gz", "gzip", { "-t" } },
    { "bz2", "bzip2", { "-t" } },
    { "xz", "xz", { "-t" } },
    { "zip", "unzip", { "-tq" } },
};

} // namespace

// Checks each type twice, with the project's own reader and with an independent tool, so an error
// shared by writer and reader would still show.
TEST(SavedFileSealing, EveryTypeDecodesBackAndStandardToolsAgree)
{
    QByteArray plain;
    for (int i = 0; i < 20000; ++i)
        plain += "1704110400000,1:1550123,2:1551456\n";
    for (const SealTool& r : kSealTools) {
        SCOPED_TRACE(r.type);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString path = saveFile(dir, "wl_1.qx2dat", plain);
        const auto name = compressFileOffThread(path, r.type, "wl_1.qx2dat");
        const QString sealed = "wl_1.qx2dat." + QString::fromUtf8(r.type);
        ASSERT_EQ(name, sealed);
        // A single name also proves that the plain file is gone and that no temporary file stayed
        // behind.
        EXPECT_EQ(namesIn(dir), QStringList { sealed });
        EXPECT_EQ(inflatePcapng(dir.filePath(sealed)), plain);
        // The call returns the exit code of the tool, or -2 when it cannot be started, so this
        // test needs all four tools installed.
        EXPECT_EQ(QProcess::execute(r.tool, r.args + QStringList { dir.filePath(sealed) }), 0);
    }
    // The ZIP's one entry is named like the plain file.
    const ZipEntries entries = ZipStore::read(compressSaved("abc", "zip", "n.qx2dat"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).first, "n.qx2dat");
    // For data in memory an unknown type returns the input unchanged, whereas sealing a file with
    // such a type is refused.
    EXPECT_EQ(compressSaved("abc", "lz4", "n"), "abc");
}

// An empty file still seals to a whole file of its type (for xz one empty stream) that decodes to nothing.
TEST(SavedFileSealing, AnEmptyFileSealsToAWholeEmptyFile)
{
    for (const SealTool& r : kSealTools) {
        SCOPED_TRACE(r.type);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString path = saveFile(dir, "wl_1.qx2dat", QByteArray());
        const QString sealed = "wl_1.qx2dat." + QString::fromUtf8(r.type);
        // An empty file is not a refusal: it gets the sealed name like any other.
        ASSERT_EQ(compressFileOffThread(path, r.type, "wl_1.qx2dat"), sealed);
        EXPECT_EQ(namesIn(dir), QStringList { sealed });
        EXPECT_EQ(inflatePcapng(dir.filePath(sealed)), QByteArray());
        EXPECT_EQ(QProcess::execute(r.tool, r.args + QStringList { dir.filePath(sealed) }), 0);
    }
}

// A worker seals files of any size up to the limit in a few MiB: it never holds a file or its compressed
// form whole.
TEST(SavedFileSealing, AWorkersMemoryStaysBoundedForALargeFile)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    constexpr qint64 kLarge = 250000000;
    // The plain file and its sealed form are on disk at once.
    if (QStorageInfo(tmp.path()).bytesAvailable() < 2 * kLarge)
        GTEST_SKIP() << "not enough free disk space for a 250 MB file";
    // Built once before any measurement, so this block of about 8 MiB is part of the starting
    // amount and not of the measured peak.
    const QByteArray block = noisyLines(8 << 20);
    struct Row {
        const char* type;
        qint64 size;
    };
    // xz is sealed over a smaller file here (it is the slowest coder); still several streams of 2 MiB.
    const Row rows[] = { { "zip", kLarge }, { "gz", kLarge }, { "xz", 13 << 20 } };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const QString path = dir.filePath("wl_20240101_120000_01.qx2dat");
        {
            // The inner scope closes the file, which writes out its buffer before sealing reads
            // it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The last write is cut to what is left: 250000000 bytes take 29 full blocks and part
            // of a thirtieth.
            for (qint64 left = r.size; left > 0; left -= block.size())
                ASSERT_EQ(f.write(block.constData(), std::min<qint64>(left, block.size())),
                    std::min<qint64>(left, block.size()));
        }
        SealResult result;
        const qint64 peak = peakBytesDuring([&] { result = sealFile(path, r.type, "wl_20240101_120000_01.qx2dat"); });
        ASSERT_EQ(result.outcome, SealResult::sealed);
        EXPECT_EQ(namesIn(dir), QStringList { result.name });
        EXPECT_EQ(result.size, QFileInfo(dir.filePath(result.name)).size());
        RecordProperty(std::string("peak_bytes_") + r.type, std::to_string(peak));
        // The bound is 25165824 bytes, about a tenth of the large file, so holding that file whole
        // would fail here.
        EXPECT_LT(peak, 24 << 20) << "peak " << peak;
        if (QString::fromUtf8(r.type) == "xz") {
            // Concatenated streams: the standard tool and our readers take them as one file.
            EXPECT_EQ(QProcess::execute("xz", { "-t", dir.filePath(result.name) }), 0);
            // 13 MiB in streams of 2 MiB make seven streams. A reader that stopped after the first
            // would return only a part of the size.
            EXPECT_EQ(inflatePcapng(dir.filePath(result.name)).size(), r.size);
        }
        // Frees the disk space for the next row, and lets its check for a single name in the
        // folder hold.
        QFile::remove(dir.filePath(result.name));
    }
}

// Reads the ZIP header byte by byte, because a reader that relies on the central directory would
// not notice wrong sizes in the local header.
TEST(SavedFileSealing, ASealedZipKeepsItsSizesInTheLocalHeaderAndReadsBack)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QByteArray plain = noisyLines(3 << 20, 7);
    const QString path = saveFile(dir, "wl_20240101_120000_01.qx2dat", plain);
    ASSERT_EQ(compressFileOffThread(path, "zip", "wl_20240101_120000_01.qx2dat"), "wl_20240101_120000_01.qx2dat.zip");
    QFile f(dir.filePath("wl_20240101_120000_01.qx2dat.zip"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray zip = f.readAll();
    // ZIP numbers are stored low byte first. The cast to quint8 comes first because char may be
    // signed, and a byte of 0x80 or more would otherwise spread ones into the upper bits.
    auto u16 = [&](int at) { return quint32(quint8(zip[at])) | quint32(quint8(zip[at + 1])) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(u32(0), 0x04034B50u);
    EXPECT_EQ(u16(6) & 0x8, 0u); // no data descriptor
    EXPECT_EQ(u16(8), 8u); // deflated
    EXPECT_EQ(u32(14), ZipStore::crc32(plain));
    EXPECT_EQ(qint64(u32(22)), plain.size());
    // What remains after the fixed parts must be the compressed data: 30 bytes of local header, 46
    // of directory entry, 22 of end record and the name twice. With this name of 28 characters
    // that is 154 bytes, which also leaves no room for extra fields.
    EXPECT_EQ(qint64(u32(18)), zip.size() - 30 - u16(26) - (46 + u16(26)) - 22);
    EXPECT_EQ(
        ZipStore::read(zip, plain.size(), plain.size()).find("wl_20240101_120000_01.qx2dat")->size(), plain.size());
    // The frame reader takes it like the plain file.
    const DataFileContent back = readDataFile(f.fileName());
    const DataFileContent want = readDataText(plain);
    ASSERT_EQ(back.frames.size(), want.frames.size());
    EXPECT_EQ(back.frames.back().peaks.size(), 64u);
    EXPECT_EQ(back.frames.back().peaks[63].pm, want.frames.back().peaks[63].pm);
    // A result of -2 means that unzip could not be started; the check is then left out instead of
    // failing.
    if (QProcess::execute("unzip", { "-tq", f.fileName() }) != -2) {
        EXPECT_EQ(QProcess::execute("unzip", { "-tq", f.fileName() }), 0);
    }
}

// Covers a file over the limit, an unknown type and a missing file. Each gives no name, and the
// folder must look just as before, without a half-written target.
TEST(SavedFileSealing, RefusalsLeaveThePlainFileAndNoTarget)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // Sparse: too large to verify, yet cheap to make.
    const QString big = saveFile(dir, "raw_big.pcapng", "x");
    // One byte over the limit is enough for the refusal. Growing the file this way writes no data,
    // so no large amount of disk space is needed.
    ASSERT_TRUE(QFile::resize(big, saved::kSealLimit + 1));
    EXPECT_EQ(compressFileOffThread(big, "xz", "raw_big.pcapng"), std::nullopt);
    const QString small = saveFile(dir, "wl_1.qx2dat", "abc");
    EXPECT_EQ(compressFileOffThread(small, "lz4", "wl_1.qx2dat"), std::nullopt);
    EXPECT_EQ(compressFileOffThread(dir.filePath("gone.qx2dat"), "gz", "gone.qx2dat"), std::nullopt);
    EXPECT_EQ(namesIn(dir), (QStringList { "raw_big.pcapng", "wl_1.qx2dat" }));
    EXPECT_EQ(QFileInfo(big).size(), saved::kSealLimit + 1);
}

TEST(SavedFileSealing, TheWayOutStopsRunningJobsAndLeavesThePlainFile)
{
    struct Hooks : ShutdownHooks {
        std::vector<std::function<void()>> drains;
        // Only collects the callbacks, so that the test can run the way out itself at the moment
        // it wants.
        void add(std::function<void()> drain) override { drains.push_back(std::move(drain)); }
    } hooks;
    // A null pointer has to be accepted. The single callback counted below comes from the second
    // call.
    registerSealingWait(nullptr);
    registerSealingWait(&hooks);
    ASSERT_EQ(hooks.drains.size(), 1u);

    QTemporaryDir tmp;
    QByteArray plain;
    for (int i = 0; i < 50000; ++i)
        plain += "1704110400000,1:1550123\n";
    const QString path = saveFile(QDir(tmp.path()), "wl_1.qx2dat", plain);
    // The job must run in the sealing pool, since that is the pool whose work the registered
    // callback stops and waits for.
    QFuture<std::optional<QString>> job
        = QtConcurrent::run(&sealingPool(), &compressFileOffThread, path, "xz", "wl_1.qx2dat");
    // Has to return only after the job has ended, which the next line checks without waiting
    // itself.
    hooks.drains[0]();
    EXPECT_TRUE(job.isFinished());
    // Stopped between chunks, or done before the stop came: either way one whole form is left.
    const QStringList left = namesIn(tmp.path());
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    // A name means that the job finished before the stop, so only the sealed file may be left.
    // Without one the plain file must still have its full length.
    if (job.result()) {
        EXPECT_EQ(left, QStringList { "wl_1.qx2dat.xz" });
        EXPECT_EQ(inflatePcapng(QDir(tmp.path()).filePath(left[0])), plain);
    } else {
        EXPECT_EQ(left, QStringList { "wl_1.qx2dat" });
        EXPECT_EQ(QFileInfo(path).size(), plain.size());
    }
    // Sealing works again afterwards.
    if (QFileInfo::exists(path)) {
        // The stop applies to the jobs of that moment only; a later call must seal normally
        // instead of finding the stop still set.
        EXPECT_EQ(compressFileOffThread(path, "gz", "wl_1.qx2dat"), "wl_1.qx2dat.gz");
    }
}

TEST(SavedFilePack, NamesLimitsAndErrors)
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    root.mkpath("a");
    root.mkpath("b");
    const QString p1 = saveFile(QDir(root.filePath("a")), "a.pcapng", "one");
    const QString p2 = saveFile(QDir(root.filePath("b")), "a.pcapng", "two");
    const QString p3 = saveFile(root, "a.pcapng", "three");
    const ZipEntries e = ZipStore::read(
        packSavedFiles({ { "a.pcapng", p1, 3, {} }, { "a.pcapng", p2, 3, {} }, { "a.pcapng", p3, 5, {} } }));
    ASSERT_EQ(e.size(), 3);
    EXPECT_EQ(e.at(0), ZipEntries::Entry("a.pcapng", "one"));
    // Equal names would overwrite each other when unpacked, so from the second file on the name
    // gets a number in front. The entries keep the order of the selection.
    EXPECT_EQ(e.at(1), ZipEntries::Entry("2_a.pcapng", "two"));
    EXPECT_EQ(e.at(2), ZipEntries::Entry("3_a.pcapng", "three"));

    // Returns the message of the error, or an empty text when packing succeeds, so an unexpected
    // success shows up as a mismatch.
    auto failure = [](const std::vector<SavedFile>& files) -> QString {
        try {
            packSavedFiles(files);
        } catch (const FormatError& e) {
            return e.message();
        }
        return {};
    };
    EXPECT_EQ(failure({}), "没有选择文件");
    EXPECT_EQ(failure({ { "x.qx2dat", root.filePath("x.qx2dat"), 0, {} } }), "打不开文件：x.qx2dat");

    // Grown without writing data to half of the limit. Packing it twice adds up to exactly 48 MiB,
    // so the limit itself is still accepted.
    const QString half = saveFile(root, "h.qx2dat", "");
    ASSERT_TRUE(QFile::resize(half, saved::kPackLimit / 2));
    const SavedFile h { "h.qx2dat", half, saved::kPackLimit / 2, {} };
    EXPECT_NO_THROW(packSavedFiles({ h, h })); // exactly 48 MiB is allowed
    // The three bytes of the small file push the sum past the limit.
    EXPECT_EQ(failure({ h, h, { "a.pcapng", p1, 3, {} } }), "所选文件合计超过 48MB");
}

// Walks through the choices for the folder by changing environment variables and the stored
// preference, and puts the variables back before the last check.
TEST(SaveRoot, AppDataThenStoredFolder)
{
    QTemporaryDir tmp;
    // The old value is kept because the environment belongs to the whole process and other tests
    // read it too. A null value means unset, which is not the same as empty, and decides below
    // between unsetting and restoring.
    const QByteArray before = qgetenv("APPDATA");
    qputenv("APPDATA", tmp.path().toUtf8());
    EXPECT_EQ(platformSaveRoot(), QDir::cleanPath(tmp.filePath("QX2/qx2data")));
    // Asking for the root also creates it, with its parent folders.
    EXPECT_TRUE(QFileInfo(tmp.filePath("QX2/qx2data")).isDir());

    MemoryPrefStore prefs;
    EXPECT_EQ(resolveSaveDirectory(prefs), platformSaveRoot());
    // The blanks around the stored path must be trimmed, and the missing folders are created on
    // the way.
    prefs.setString("qx.raw.saveDir", "  " + tmp.filePath("mine/deeper") + " ");
    EXPECT_EQ(resolveSaveDirectory(prefs), tmp.filePath("mine/deeper"));
    EXPECT_TRUE(QFileInfo(tmp.filePath("mine/deeper")).isDir());
    // The stored path now names an ordinary file, which cannot become a folder, so the platform
    // root is used instead.
    prefs.setString("qx.raw.saveDir", saveFile(QDir(tmp.path()), "a-file", "x"));
    EXPECT_EQ(resolveSaveDirectory(prefs), platformSaveRoot());

    // APPDATA naming something that cannot hold a folder: the per-user data folder instead.
    qputenv("APPDATA", tmp.filePath("a-file").toUtf8());
    const QByteArray xdgBefore = qgetenv("XDG_DATA_HOME");
    // Keeps the fallback inside the temporary folder; otherwise the test would create folders
    // among the user's own data.
    qputenv("XDG_DATA_HOME", tmp.filePath("xdg").toUtf8());
    const auto fallback = platformSaveRoot();
    ASSERT_TRUE(fallback);
    // Only the beginning and the end are compared, so the folders in between may differ.
    EXPECT_TRUE(fallback->startsWith(tmp.filePath("xdg/")));
    EXPECT_TRUE(fallback->endsWith("/qx2data"));
    if (xdgBefore.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdgBefore);
    if (before.isNull())
        qunsetenv("APPDATA");
    else
        qputenv("APPDATA", before);

    const auto fallbackRoot = defaultSaveRoot();
    ASSERT_TRUE(fallbackRoot);
    // The default root lies under the system's temporary folder and depends on neither of the two
    // variables changed above.
    EXPECT_EQ(*fallbackRoot, QDir::cleanPath(QDir(QDir::tempPath()).filePath("qx2data")));
}
