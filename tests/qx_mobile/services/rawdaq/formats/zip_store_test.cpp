/*
 * Exercises ZipStore on archives held in memory and checks it against the command line zip and
 * unzip tools. Entries built from short lists go through ZipStore::write, and the resulting bytes
 * are read back, compared field by field with the zip header layout, or patched at known offsets
 * before reading. Successful reads are compared entry by entry and in order, while failures are
 * caught as FormatError and compared by message. The tool tests exchange archives through a
 * temporary folder, so they need both programs installed.
 */
#include "qx_mobile/services/rawdaq/formats/zip_store.h"

#include "qx_mobile/services/rawdaq/formats/codecs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Decodes the names as UTF-8 and adds the entries in list order. That order matters: the tests use
// a position in the list as the index of the central header and of the entry read back.
ZipEntries entriesOf(std::initializer_list<std::pair<const char*, QByteArray>> list)
{
    ZipEntries e;
    for (const auto& [name, bytes] : list)
        e.set(QString::fromUtf8(name), bytes);
    return e;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Random bytes
// hardly shrink under deflate, which the size check in the round trip test relies on.
QByteArray noise(qsizetype n, quint32 seed)
{
    QByteArray out(n, '\0');
    QRandomGenerator rng(seed);
    for (char& c : out)
        c = char(rng.bounded(256));
    return out;
}

// Zip fields are little-endian. The quint8 casts stop a byte of 0x80 or more from being
// sign-extended where char is signed, which would fill the upper bits with ones.
quint32 get16(const QByteArray& a, qsizetype at) { return quint8(a[at]) | quint32(quint8(a[at + 1])) << 8; }
// The shift binds tighter than the OR, so the second half lands in the upper 16 bits: bytes 50 4B
// 03 04 give 0x4B50 and 0x0403, hence 0x04034B50.
quint32 get32(const QByteArray& a, qsizetype at) { return get16(a, at) | get16(a, at + 2) << 16; }

// Overwrites two bytes in place and leaves the length alone, so offsets computed before a patch
// stay valid. For example, 0x0801 is stored as 01 08.
void set16(QByteArray& a, qsizetype at, quint32 v)
{
    a[at] = char(v & 0xFF);
    a[at + 1] = char(v >> 8);
}

void set32(QByteArray& a, qsizetype at, quint32 v)
{
    set16(a, at, v & 0xFFFF);
    set16(a, at + 2, v >> 16);
}

// Offset of the i-th central header of an archive without a comment.
qsizetype centralAt(const QByteArray& zip, int i)
{
    // Without a comment the end record is exactly the last 22 bytes, and the start of the central
    // directory is stored 16 bytes into it.
    qsizetype pos = get32(zip, zip.size() - 22 + 16);
    // A central header is 46 fixed bytes followed by name, extra field and comment, whose lengths
    // sit at 28, 30 and 32. With the one-byte name "a" and nothing else, the next header is 47
    // bytes on. The index must be below the entry count, or the walk runs into the end record.
    for (; i > 0; --i)
        pos += 46 + get16(zip, pos + 28) + get16(zip, pos + 30) + get16(zip, pos + 32);
    return pos;
}

// Turns the outcome of a read into one comparable string: the message of the FormatError, or
// "(read)" on success. An exception of another type is not caught and fails the test.
QString readError(const QByteArray& zip, qint64 maxFile = ZipStore::kDefaultMaxFileBytes,
    qint64 maxTotal = ZipStore::kDefaultMaxTotalBytes)
{
    try {
        ZipStore::read(zip, maxFile, maxTotal);
    } catch (const FormatError& e) {
        return e.message();
    }
    return QStringLiteral("(read)");
}

void expectSame(const ZipEntries& got, const ZipEntries& want)
{
    // A size mismatch leaves this helper at once, which keeps the at(i) calls below in range. It
    // does not stop the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.at(i).first, want.at(i).first);
        EXPECT_EQ(got.at(i).second, want.at(i).second) << got.at(i).first.toStdString();
    }
}

// Runs a tool in dir; gives its exit code (-1 when it could not run) and collects stdout.
int run(const QString& dir, const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // UTF-8 names are shown as they are only in a UTF-8 locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(program, args);
    // This is also false when the program could not be started, so a missing tool and a timeout
    // both give -1.
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    // A crashed process has no meaningful exit code and is reported as -1 too.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The destructor closes the file on return and flushes it, so a tool started afterwards sees
    // the complete contents.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // ASSERT_TRUE is possible only in functions returning void, so a failed open is recorded here
    // and the function goes on to return an empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

} // namespace

TEST(ZipStore, EmptyArchiveIsTheEndRecordAlone)
{
    const QByteArray zip = ZipStore::write(ZipEntries());
    // The record is 22 bytes: the signature, then counts, directory size, directory offset and
    // comment length, all zero.
    EXPECT_EQ(zip, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    EXPECT_TRUE(ZipStore::read(zip).isEmpty());
}

TEST(ZipStore, WriteReadRoundTripStoredAndDeflated)
{
    const ZipEntries want = entriesOf({ { "index.json", QByteArray("{\"version\": 1}\n") },
        { "配置/温度 监测.json", QByteArray("{\"名称\": \"一号\"}") }, { "empty.txt", QByteArray() },
        { "noise.bin", noise(100000, 1) }, { "v1..2.json", QByteArray(300000, 'z') } });
    for (bool deflate : { false, true }) {
        SCOPED_TRACE(deflate ? "deflate" : "stored");
        const QByteArray zip = ZipStore::write(want, deflate);
        expectSame(ZipStore::read(zip, 1 << 20, 1 << 21), want);

        // Every local and central header: version 20, UTF-8 names, the method, zero time and date.
        for (int i = 0; i < want.size(); ++i) {
            const qsizetype c = centralAt(zip, i);
            // The central header stores the offset of its local header at 42, so the pair is
            // matched through the archive itself and not by assuming a layout.
            const qsizetype l = get32(zip, c + 42);
            EXPECT_EQ(get32(zip, l), 0x04034B50u);
            EXPECT_EQ(get16(zip, l + 4), 20u);
            EXPECT_EQ(get16(zip, l + 6), 0x0800u);
            // Method 8 is expected for the empty and the random entry as well: asking for deflate
            // applies it to every entry, even where it saves nothing.
            EXPECT_EQ(get16(zip, l + 8), deflate ? 8u : 0u);
            EXPECT_EQ(get32(zip, l + 10), 0u);
            EXPECT_EQ(get32(zip, l + 14), get32(zip, c + 16)); // same CRC in both headers
            EXPECT_EQ(get32(zip, c + 16), ZipStore::crc32(want.at(i).second));
            EXPECT_EQ(get16(zip, c + 4), 20u);
            EXPECT_EQ(get16(zip, c + 8), 0x0800u);
            EXPECT_EQ(QString::fromUtf8(zip.mid(c + 46, get16(zip, c + 28))), want.at(i).first);
        }
        if (deflate) { // the big repeated entry really was compressed
            // The random entry accounts for about 100000 bytes by itself, so the 300000 repeated
            // bytes and all headers must fit in the remaining 20000.
            EXPECT_LT(zip.size(), 100000 + 20000);
        }
    }
    // 0xCBF43926 is the standard check value of CRC-32 for the digits 1 to 9.
    EXPECT_EQ(ZipStore::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(ZipStore::crc32(QByteArray()), 0u);
}

TEST(ZipStore, StandardToolsReadOurArchives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ZipEntries want
        = entriesOf({ { "wl_20240101_120000_01.qx2dat", QByteArray("#QX2 wl\n1550.123\n").repeated(500) },
            { "波长.txt", QByteArray("中文内容") } });
    for (bool deflate : { false, true }) {
        const QString path = dir.filePath(deflate ? "d.zip" : "s.zip");
        writeFile(path, ZipStore::write(want, deflate));
        // unzip -t decompresses the entries and checks their CRCs without writing files.
        EXPECT_EQ(run(dir.path(), "unzip", { "-tq", path }), 0);
        // Debian's unzip recodes names of archives made on FAT hosts (version made by 20) from
        // the OEM code page even with the UTF-8 flag; zip itself honours the flag.
        QByteArray listed;
        EXPECT_EQ(run(dir.path(), "zip", { "-sf", path }, &listed), 0);
        EXPECT_TRUE(listed.contains("wl_20240101_120000_01.qx2dat")) << listed.constData();
        EXPECT_TRUE(listed.contains("波长.txt") || listed.contains("#U6ce2#U957f.txt")) << listed.constData();
        QByteArray content;
        // With -p only the entry's bytes reach stdout, so they can be compared directly. The ASCII
        // name is used because matching the other one depends on how unzip recodes names.
        EXPECT_EQ(run(dir.path(), "unzip", { "-p", path, want.at(0).first }, &content), 0);
        EXPECT_EQ(content, want.at(0).second);
    }
}

TEST(ZipStore, ReadsArchivesOfTheZipTool)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("in/sub/empty"));
    const QByteArray text = QByteArray("2024-01-01 12:00:00\t1550.1\t1551.2\n").repeated(2000);
    const QByteArray bin = noise(5000, 2);
    writeFile(dir.filePath("in/a.qx2dat"), text);
    writeFile(dir.filePath("in/sub/b.bin"), bin);
    writeFile(dir.filePath("in/sub/数据.txt"), "x");
    const QString in = dir.filePath("in");
    // Running inside the input folder keeps the "in/" prefix out of the names, and writing to the
    // parent keeps the archive from picking up itself. The second call adds -0 to store without
    // compression.
    ASSERT_EQ(run(in, "zip", { "-qr", "-X", "../deflated.zip", "." }), 0);
    ASSERT_EQ(run(in, "zip", { "-qr0", "-X", "../stored.zip", "." }), 0);
    // A comment after the end record must not hide it.
    QProcess commenter;
    commenter.setWorkingDirectory(dir.path());
    // zip -z reads the comment from stdin, which run() cannot supply. Closing the write channel
    // below gives the end of input that lets zip finish.
    commenter.start("zip", { "-qz", "stored.zip" });
    ASSERT_TRUE(commenter.waitForStarted());
    commenter.write(QByteArray(100, 'c'));
    commenter.closeWriteChannel();
    ASSERT_TRUE(commenter.waitForFinished(30000));
    EXPECT_EQ(readFile(dir.filePath("stored.zip")).right(100), QByteArray(100, 'c'));

    for (const char* name : { "deflated.zip", "stored.zip" }) {
        SCOPED_TRACE(name);
        const ZipEntries got = ZipStore::read(readFile(dir.filePath(name)));
        ASSERT_EQ(got.size(), 3); // the folder entries are left out
        // find() gives a null pointer for an absent name, so this must be an ASSERT before the
        // pointer is dereferenced.
        ASSERT_NE(got.find("a.qx2dat"), nullptr);
        EXPECT_EQ(*got.find("a.qx2dat"), text);
        ASSERT_NE(got.find("sub/b.bin"), nullptr);
        EXPECT_EQ(*got.find("sub/b.bin"), bin);
        ASSERT_NE(got.find(QStringLiteral("sub/数据.txt")), nullptr);
    }
}

TEST(ZipStore, FolderEntriesAndRepeatedNames)
{
    EXPECT_TRUE(ZipStore::read(ZipStore::write(entriesOf({ { "only/folder/", QByteArray() } }))).isEmpty());

    // A later entry of the same name replaces the bytes and keeps the first one's place.
    QByteArray zip = ZipStore::write(entriesOf({ { "a", "1" }, { "b", "2" }, { "c", "3" } }));
    // Only the central name changes from "c" to "a"; the local header still says "c". The expected
    // result therefore also shows that names come from the central directory.
    zip[centralAt(zip, 2) + 46] = 'a';
    const ZipEntries got = ZipStore::read(zip);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0), ZipEntries::Entry("a", "3"));
    EXPECT_EQ(got.at(1), ZipEntries::Entry("b", "2"));
}

// The dot cases separate a whole ".." path component, which is refused, from dots inside a longer
// name. The colon cases separate a single leading letter, as in a drive prefix, from a digit or
// several letters.
TEST(ZipStore, UnsafeNamesAreRefused)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = { { "a/../b", false }, { "../x", false }, { "..", false }, { "a/..", false }, { "/etc/passwd", false },
        { "a\\b", false }, { "C:x", false }, { "c:/x", false }, { "v1..2.json", true }, { "a/b..c/...", true },
        { "1:x", true }, { "ab:c", true }, { "./a", true } };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QByteArray zip = ZipStore::write(entriesOf({ { c.name, QByteArray("data") } }));
        EXPECT_EQ(readError(zip), c.safe ? QStringLiteral("(read)") : QStringLiteral("压缩包路径不安全：") + name)
            << c.name;
    }
}

TEST(ZipStore, DamagedArchivesGiveTheirMessages)
{
    const QByteArray base = ZipStore::write(entriesOf({ { "a.txt", QByteArray("hello zip") } }));
    const QByteArray packed = ZipStore::write(entriesOf({ { "d.txt", QByteArray("deflate me ").repeated(50) } }), true);
    const qsizetype c = centralAt(base, 0);
    const qsizetype cd = centralAt(packed, 0);
    using Patch = std::function<void(QByteArray&)>;
    // Each patch breaks one thing in a sound archive. Counted from the end, size - 6 is the
    // directory offset and size - 12 the total entry count. In a central header 8 is flags, 10
    // method, 20 packed size, 24 unpacked size and 42 the local offset. Entry data starts at 35,
    // after a 30-byte local header and a five-letter name. The packed text is 11 * 50 = 550 bytes,
    // so declaring 100 or 551 puts the size below or just above the truth.
    const struct {
        const char* what;
        const QByteArray& archive;
        Patch patch;
        const char* message;
    } cases[] = {
        { "21 bytes", base, [](QByteArray& z) { z = z.right(21); }, "不是压缩包" },
        { "no end record", base, [](QByteArray& z) { z = QByteArray(100, 'x'); }, "找不到压缩包目录" },
        { "end record out of scan range", base, [](QByteArray& z) { z += QByteArray(66000, ' '); },
            "找不到压缩包目录" },
        { "central offset past the end", base, [](QByteArray& z) { set32(z, z.size() - 6, 1 << 20); },
            "压缩包目录损坏" },
        { "more entries than headers", base, [](QByteArray& z) { set16(z, z.size() - 12, 2); }, "压缩包目录损坏" },
        { "bad central signature", base, [c](QByteArray& z) { z[c] = 'Q'; }, "压缩包目录损坏" },
        { "name past the end", base, [c](QByteArray& z) { set16(z, c + 28, 60000); }, "压缩包目录损坏" },
        { "encrypted", base, [c](QByteArray& z) { set16(z, c + 8, 0x0801); }, "不支持加密：a.txt" },
        { "data descriptor", base, [c](QByteArray& z) { set16(z, c + 8, 0x0808); }, "不支持尾部校验的压缩包：a.txt" },
        { "local offset out of range", base, [c](QByteArray& z) { set32(z, c + 42, 0xFFFFFFF0u); },
            "压缩包内容损坏：a.txt" },
        { "bad local signature", base, [](QByteArray& z) { z[2] = 'x'; }, "压缩包内容损坏：a.txt" },
        { "data cut short", base, [c](QByteArray& z) { set32(z, c + 20, 5000); }, "压缩包内容不完整：a.txt" },
        { "local name runs past the end", base, [](QByteArray& z) { set16(z, 26, 65000); }, "压缩包内容不完整：a.txt" },
        { "unknown method", base, [c](QByteArray& z) { set16(z, c + 10, 12); }, "不认识的压缩方式：a.txt" },
        { "stored length differs", base, [c](QByteArray& z) { set32(z, c + 24, 3); }, "文件长度不对：a.txt" },
        { "bad CRC", base, [](QByteArray& z) { z[30 + 5 + 2] = 'X'; }, "校验失败：a.txt" },
        { "deflate garbage", packed, [](QByteArray& z) { z.replace(30 + 5, 4, "\xff\xff\xff\xff"); }, "解不开：d.txt" },
        { "inflates past its size", packed, [cd](QByteArray& z) { set32(z, cd + 24, 100); }, "文件长度不对：d.txt" },
        { "inflates short of its size", packed, [cd](QByteArray& z) { set32(z, cd + 24, 551); },
            "文件长度不对：d.txt" },
    };
    for (const auto& k : cases) {
        // The patch works on a copy, so later cases start again from the undamaged archive.
        QByteArray zip = k.archive;
        k.patch(zip);
        EXPECT_EQ(readError(zip), QString::fromUtf8(k.message)) << k.what;
    }
}

TEST(ZipStore, SizeLimits)
{
    // Exactly 2 MiB, the default limit for one entry: this size must pass and 2097153 bytes must
    // not. Deflate keeps the archives tiny, which shows that the limits apply to unpacked sizes.
    const QByteArray limit(2097152, 'a');
    EXPECT_EQ(readError(ZipStore::write(entriesOf({ { "big", limit } }), true)), "(read)");
    EXPECT_EQ(
        readError(ZipStore::write(entriesOf({ { "big", limit + "a" } }), true)), QStringLiteral("单个文件过大：big"));

    // Four entries of 2 MiB are exactly the default total; a fifth byte anywhere passes it.
    ZipEntries four = entriesOf({ { "1", limit }, { "2", limit }, { "3", limit }, { "4", limit } });
    EXPECT_EQ(readError(ZipStore::write(four, true)), "(read)");
    // Brings the total to 4 * 2097152 + 1 = 8388609 bytes while each single entry stays within its
    // own limit, so only the total can be the reason for refusal.
    four.set("5", "x");
    EXPECT_EQ(readError(ZipStore::write(four, true)), QStringLiteral("解压后超过上限"));
    // Callers pass larger limits.
    EXPECT_EQ(ZipStore::read(ZipStore::write(four, true), 48 << 20, 48 << 20).size(), 5);

    // The two limits are told apart by kind, so callers never read the message; other faults are no limit.
    const auto limitOf = [](const QByteArray& zip) -> std::optional<ZipLimitError::Limit> {
        try {
            ZipStore::read(zip);
        } catch (const ZipLimitError& e) {
            // ZipLimitError has to be caught before FormatError: readError receives limit failures
            // as FormatError, so the general handler would take them first and the kind would be
            // lost.
            return e.limit();
        } catch (const FormatError&) { }
        return std::nullopt;
    };
    EXPECT_EQ(limitOf(ZipStore::write(entriesOf({ { "big", limit + "a" } }), true)), ZipLimitError::Limit::entry);
    EXPECT_EQ(limitOf(ZipStore::write(four, true)), ZipLimitError::Limit::total);
    EXPECT_EQ(limitOf("not a zip"), std::nullopt);

    // A failure after good entries returns nothing of them.
    QByteArray zip = ZipStore::write(entriesOf({ { "ok", "fine" }, { "bad", "data" } }));
    // Changes the method of the second entry only, so the first is still sound when the read
    // fails.
    zip[centralAt(zip, 1) + 10] = 9;
    EXPECT_EQ(readError(zip), QStringLiteral("不认识的压缩方式：bad"));
}

TEST(ZipStore, MalformedUtf8NamesAreReplacedNotRefused)
{
    QByteArray zip = ZipStore::write(entriesOf({ { "ab.txt", "x" } }));
    // Swaps the "b" for a byte that can never occur in UTF-8. The name keeps its length, so the
    // rest of the header stays aligned, and the reader must give U+FFFD in that place.
    zip[centralAt(zip, 0) + 46 + 1] = char(0xFF);
    const ZipEntries got = ZipStore::read(zip);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.at(0).first, QStringLiteral("a\uFFFD.txt"));
}
