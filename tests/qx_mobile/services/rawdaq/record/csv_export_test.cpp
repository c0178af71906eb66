/*
 * These tests run saved recordings through the CSV export, from single text helpers up to whole
 * files on disk. The first groups feed strings straight to the formatting, naming and row-building
 * functions and compare exact text. The later ones use a fixture with separate input and output
 * folders, export real, damaged or archived files into it, and check both the result and what
 * remains in the output folder. Expected times are written for one zone, so the process zone is
 * set during static initialisation, before a test body runs. The last tests take files from a live
 * recorder through to an outside CSV parser and cover the export that runs in a worker.
 */
#include "qx_mobile/services/rawdaq/record/csv_export.h"

#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <time.h>

using namespace qx;
using qx::testing::saveFile;
using K = QxExportKind;

namespace {

// Every time text of this file is read in one fixed zone, 8 hours ahead of UTC.
const bool kZone = [] {
    // The zone has to be in the environment before tzset() reads it. Without both calls the
    // expected local times, such as 08:00:00 for instant 0, would depend on the machine running
    // the tests.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    return true;
}();

const QByteArray kHeaderWl = "QX_DATA_FILE\nVersion: 1.0\nType: wl\nExtension: qx2dat\nEndOfHeader\n";

// Builds a file with the shortest header used here: a type line and the end mark, with no version
// or extension lines. The body starts right after the mark, so its first line is the first one the
// row counter sees.
QByteArray withType(const char* type, const QByteArray& body)
{
    return QByteArray("QX_DATA_FILE\nType: ") + type + "\nEndOfHeader\n" + body;
}

// The rows a text gives for a kind, fed in small pieces so lines cross chunk edges.
std::string rowsOf(K kind, const QByteArray& text)
{
    csv_export::FrameWriter writer(kind);
    std::string out;
    // The flush callback does nothing, so all rows pile up in out and can be compared as one
    // string.
    csv_export::LineFeeder feeder(writer, out, [](std::string&) {});
    for (qsizetype i = 0; i < text.size(); i += 7)
        feeder.feed(QByteArrayView(text).sliced(i, std::min<qsizetype>(7, text.size() - i)));
    // Needed for a last line without a newline, such as "6000,1:3" in the cases below: only the
    // end of input shows that it is complete.
    feeder.finish();
    return out;
}

// A file that cannot be opened reads as empty text, so a missing export shows up as a failed
// comparison in the caller.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Rows of the file as Python's csv module reads it with strict=True; -1 when it refuses the file.
int strictCsvRows(const QString& path)
{
    // Opening with newline='' leaves line breaks inside quoted fields to the csv module. The
    // assert rejects blank lines, which the reader returns as empty rows, and the printed count
    // includes a header row if the file has one.
    static const char* script = "import csv,sys\n"
                                "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
                                "    rows = list(csv.reader(f, strict=True))\n"
                                "assert all(r for r in rows)\n"
                                "print(len(rows))\n";
    QProcess p;
    p.start(QStringLiteral("python3"), { QStringLiteral("-c"), QString::fromLatin1(script), path });
    // A timeout, a refused parse and a failed assert all end as -1, which no expected count equals
    // and which also fails the "more than one row" check.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toInt();
}

bool havePython() { return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(); }

} // namespace

// The kinds offered depend on names alone; no file is opened. Mixed selections give the union in
// the fixed order of kExportKinds, so a high-speed capture with a text file gives the three text
// kinds and then highSpeed. A name that matches no pattern offers everything, while an empty
// selection offers nothing.
TEST(ExportKinds, OfferedForTheSelection)
{
    const std::vector<K> text { K::wavelength, K::spectrum, K::physical };
    const std::vector<K> raw { K::packets, K::events, K::stats };
    const std::vector<K> all(kExportKinds.begin(), kExportKinds.end());
    const struct {
        QStringList names;
        std::vector<K> kinds;
    } rows[] = {
        { { "wl_20240101_120000_01.qx2dat", "pv_1.qx2dat.xz" }, text },
        { { "raw_20240101_120000_01.pcapng.gz" }, raw },
        { { "QX2-hs-20240101.pcapng" }, { K::highSpeed } },
        { { "QX2-hs-1.pcapng", "a.qx2dat.zip", "raw_1.pcapng" }, all },
        { { "QX2-hs-1.pcapng", "wl_1.qx2dat" }, { K::wavelength, K::spectrum, K::physical, K::highSpeed } },
        { { "notes.txt" }, all },
        { { "wl_1.QX2DAT" }, all }, // suffixes are case-sensitive
        { {}, {} },
    };
    for (const auto& r : rows)
        EXPECT_EQ(exportKindsFor(r.names), r.kinds) << r.names.join(u' ').toStdString();
    EXPECT_EQ(exportKindLabel(K::packets), QStringLiteral("逐包"));
    EXPECT_EQ(exportKindCode(K::highSpeed), QStringLiteral("frames"));
}

TEST(CsvText, TimePairsAndFields)
{
    ASSERT_TRUE(kZone);
    // Digits below a microsecond are cut, not rounded: .123456789 becomes .123456. Times before
    // 1970 must borrow from the second: -1000 ns is one microsecond before 08:00:00, so the local
    // text is 07:59:59.999999 while the number is -0.000001.
    const struct {
        qint64 ns;
        const char* pair;
    } times[] = {
        { 0, "1970-01-01 08:00:00.000000,0.000000" },
        { 1704110400123456789, "2024-01-01 20:00:00.123456,1704110400.123456" },
        { 1704124799999999000, "2024-01-01 23:59:59.999999,1704124799.999999" },
        { 1704124800000000000, "2024-01-02 00:00:00.000000,1704124800.000000" },
        { -1000, "1970-01-01 07:59:59.999999,-0.000001" },
        { -1500000000, "1970-01-01 07:59:58.500000,-1.500000" },
    };
    for (const auto& t : times)
        EXPECT_EQ(csv_export::timePair(t.ns), QString::fromUtf8(t.pair)) << t.ns;

    // A field is quoted only when it holds a comma, a quote or a line break, a lone carriage
    // return included, and inner quotes are doubled. Empty text stays empty without quotes.
    const struct {
        const char* in;
        const char* out;
    } fields[] = {
        { "plain text", "plain text" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "cr\r", "\"cr\r\"" },
        { "", "" },
    };
    for (const auto& f : fields)
        EXPECT_EQ(csv_export::csvField(QString::fromUtf8(f.in)), QString::fromUtf8(f.out)) << f.in;
}

// The third column counts body lines, not written rows. In the first case the all-zero line is 2
// and the line with a bad time is 4, while the blank line is not counted, so the line at 4000 gets
// 5. This lets a reader of the CSV see where lines gave no row.
TEST(CsvText, RowsOfTextFiles)
{
    // In the pv case 预警 gives threshold alarm 1 and 报警 gives 2. 未匹配 and 失败 give error code -1 with
    // the physical value set to 0, even where a number was present (sensor 8 had 3). Missing or
    // unreadable channel and wavelength become 0, and a sensor with a bad ID or too few parts is
    // left out. The value 0.0078125 lies exactly between two six-digit results and is expected to
    // go up, to 0.007813.
    const struct {
        const char* what;
        K kind;
        QByteArray text;
        const char* rows;
    } cases[] = {
        { "wl: zero, broken and odd entries left out; an all-zero line still counts", K::wavelength,
            withType("wl",
                "1000,1:1550123,3:1551000.5,07:0012,1234567890:5\n"
                "2000,1:0,2:0.0\n"
                "3000,1,x:5,2:abc,4:+0.0078125,5:1e3,6:NaN\n"
                "nottime,1:5\n"
                "\n"
                "   4000,2:-7   \n"),
            "1970-01-01 08:00:01.000000,1.000000,1,1,1550123.000000,3,1551000.500000,7,12.000000,1234567890,5.000000\n"
            "1970-01-01 08:00:03.000000,3.000000,3,4,0.007813,5,1000.000000\n"
            "1970-01-01 08:00:04.000000,4.000000,5,2,-7.000000\n" },
        { "os: the count is not written, fields that are not integers are", K::spectrum,
            withType("os", "1000,2,3,10,0,65535\r\n2000,2\r\n3000,x,1,5\r\n4000,7,4,1,1.5,z,-3\r\n"),
            "1970-01-01 08:00:01.000000,1.000000,1,2,10,0,65535\n"
            "1970-01-01 08:00:04.000000,4.000000,4,7,1,-3\n" },
        { "pv: header, states, missing parts, several sensors", K::physical,
            withType("pv",
                "1000,7:12.3457:µε x:预警:4:1550000.5000,8:3:m:未匹配:2:1549000\n"
                "2000,9:NaN:m:失败,10:1.5:m:报警:x:y,bad:1:m:正常,11:1:m\n"
                "3000\n"),
            "ISO时间,Unix时间,计数器,ID,通道,错误码,波长,物理值,阈值报警,变化率报警\n"
            "1970-01-01 08:00:01.000000,1.000000,1,7,4,0,1550000.500000,12.345700,1,0,8,2,-1,1549000.000000,0."
            "000000,0,0\n"
            "1970-01-01 08:00:02.000000,2.000000,2,9,0,-1,0.000000,0.000000,0,0,10,0,0,0.000000,1.500000,2,0\n" },
        { "another type gives nothing", K::wavelength, withType("pv", "1000,1:2:m:正常\n"), "" },
        { "EndOfHeader inside the body is data", K::wavelength,
            withType("wl", "EndOfHeader\n5000,1:2\nType: os\n6000,1:3"),
            "1970-01-01 08:00:05.000000,5.000000,2,1,2.000000\n"
            "1970-01-01 08:00:06.000000,6.000000,4,1,3.000000\n" },
    };
    // Every case goes through the 7-byte feed, so header lines, CRLF pairs and multi-byte
    // characters are also split between chunks.
    for (const auto& c : cases)
        EXPECT_EQ(rowsOf(c.kind, c.text), std::string(c.rows)) << c.what;
}

TEST(CsvText, FlushesEveryTwoHundredRows)
{
    csv_export::FrameWriter writer(K::wavelength);
    std::string out;
    std::vector<size_t> flushes;
    // The callback owns the emptying of the buffer: it records the line count at which it was
    // called and then clears what was handed over. The writer is declared before the feeder
    // because both the feeder and this lambda refer to it.
    csv_export::LineFeeder feeder(writer, out, [&](std::string& o) {
        flushes.push_back(size_t(writer.lines()));
        o.clear();
    });
    QByteArray text = kHeaderWl;
    for (int i = 1; i <= 450; ++i)
        text += QByteArray::number(i) + (i == 200 ? ",1:0\n" : ",1:5\n");
    feeder.feed(text);
    feeder.finish();
    // Line 200 gave no row, so the first flush waits for the row of line 400.
    EXPECT_EQ(flushes, std::vector<size_t> { 400 });
    EXPECT_TRUE(writer.wrote());
}

TEST(CsvNames, Rules)
{
    // The name is reduced to its last part, with both slash and backslash as separators, and known
    // suffixes come off one after another: "a.gz.zip" becomes "a". An unknown suffix is kept, so
    // "notes.txt" gives "notes.txt.csv", and a name with nothing left becomes "export".
    const struct {
        const char* name;
        const char* csv;
    } csv[] = {
        { "wl_20240101_120000_01.qx2dat", "wl_20240101_120000_01.csv" }, { "wl_1.qx2dat.zip", "wl_1.csv" },
        { "x.qx2dat.bz2", "x.csv" }, { "dir/sub\\a.gz.zip", "a.csv" }, { ".qx2dat", "export.csv" },
        { "notes.txt", "notes.txt.csv" },
        { "a:b\x01?.qx2dat", "a_b__.csv" }, // never a stream or a control character in a file name
    };
    for (const auto& c : csv)
        EXPECT_EQ(csv_export::csvName(QString::fromUtf8(c.name)), QString::fromUtf8(c.csv)) << c.name;
    // A ".." anywhere in the path is refused, even when the last part is a good name, and so is a
    // last part that is empty or a dot. The exception is caught by hand because its message, which
    // must quote the whole original name, is compared too.
    for (const char* bad : { "a/../b.qx2dat", "dir/", "..", "a\\.", "" }) {
        try {
            csv_export::csvName(QString::fromUtf8(bad));
            ADD_FAILURE() << bad;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("压缩包路径不安全：") + QString::fromUtf8(bad));
        }
    }
    // The kind's code goes into the name because one capture can be exported as packets, events
    // and statistics, and these would otherwise share a name.
    EXPECT_EQ(
        csv_export::pcapngCsvName(QStringLiteral("raw_1.pcapng.xz"), K::events), QStringLiteral("raw_1.events.csv"));
    EXPECT_EQ(csv_export::pcapngCsvName(QStringLiteral("in/.pcapng"), K::stats), QStringLiteral("export.stats.csv"));
    EXPECT_EQ(csv_export::pcapngCsvName(QStringLiteral("r|w.pcapng"), K::stats), QStringLiteral("r_w.stats.csv"));

    // The number goes in front and starts at 2; with "a.csv" and "2_a.csv" both taken, the next
    // free one is "3_a.csv".
    const QSet<QString> taken { QStringLiteral("a.csv"), QStringLiteral("2_a.csv") };
    EXPECT_EQ(csv_export::uniqueName(QStringLiteral("b.csv"), taken), QStringLiteral("b.csv"));
    EXPECT_EQ(csv_export::uniqueName(QStringLiteral("a.csv"), taken), QStringLiteral("3_a.csv"));
    EXPECT_EQ(csv_export::zipName(3, QDateTime(QDate(2025, 3, 7), QTime(14, 25, 1))),
        QStringLiteral("exported_3_files_20250307_142501.zip"));
}

namespace {

// An output folder and a folder of inputs.
struct ExportRig : ::testing::Test {
    // Must stay the first member: in is initialised from its path, and the folder is removed with
    // everything in it when the fixture is destroyed.
    QTemporaryDir tmp;
    QDir in { tmp.path() };
    QString out;
    void SetUp() override
    {
        in.mkpath(QStringLiteral("in"));
        in.cd(QStringLiteral("in"));
        // The output folder is only named here, not created. Listing a folder that does not exist
        // gives an empty list, so the "nothing left" checks hold whether or not a failed export
        // made it.
        out = tmp.filePath(QStringLiteral("out"));
    }
    ExportInput put(const QString& name, const QByteArray& bytes) { return { name, saveFile(in, name, bytes) }; }
    QStringList outNames() const
    {
        // Hidden entries and directories are listed as well, so a leftover working folder fails
        // the comparison just as a leftover file does.
        return QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    // The message of the export's format failure; empty when it succeeded.
    QString failure(const std::vector<ExportInput>& inputs, K kind)
    {
        // Only FormatError is turned into text. Another exception type leaves this function and
        // fails the test, so a wrong kind of error is not mistaken for the expected one.
        try {
            exportSavedFilesNow(inputs, kind, out);
        } catch (const FormatError& e) {
            return e.message();
        }
        return {};
    }
};

// Writes a ZIP local file header by hand, little-endian: 30 fixed bytes and then the name.
// Building it here lets the tests set flags and methods that an ordinary archive writer would not
// produce.
QByteArray localHeader(quint16 flags, quint16 method, quint32 size, const QByteArray& name)
{
    QByteArray h;
    auto put16 = [&](quint16 v) { h.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) { put16(quint16(v)), put16(quint16(v >> 16)); };
    put32(0x04034B50);
    put16(20);
    put16(flags);
    put16(method);
    // These two zero words are the modification time with its date, and the CRC.
    put32(0), put32(0);
    // The compressed and the uncompressed size get the same value, which is right for stored data.
    put32(size), put32(size);
    put16(quint16(name.size()));
    put16(0);
    return h + name;
}

// One entry without a central directory. That is enough for code that walks the local headers from
// the front, and entries can be joined by simply adding the byte arrays.
QByteArray storedEntry(const QByteArray& name, const QByteArray& data, quint16 flags = 0, quint16 method = 0)
{
    return localHeader(flags, method, quint32(data.size()), name) + data;
}

} // namespace

// The same text goes in plain and packed in each supported way, and each CSV must come out the
// same. The entry "3:0" in the text is a zero reading and must not appear in any of them.
TEST_F(ExportRig, EveryCompressedFormGivesTheSameCsv)
{
    const QByteArray text = kHeaderWl + "1000,1:1550000\n2000,2:1551000,3:0\n";
    ZipEntries deflated;
    // The inner name differs from the archive's siblings on purpose: this input keeps "wl_b.csv",
    // while the three files before it all reduce to "wl_a.csv" and have to be numbered.
    deflated.set(QStringLiteral("wl_b.qx2dat"), text);
    const std::vector<ExportInput> inputs {
        put(QStringLiteral("wl_a.qx2dat"), text),
        put(QStringLiteral("wl_a.qx2dat.gz"), codecs::gzipCompress(text)),
        put(QStringLiteral("wl_a.qx2dat.bz2"), codecs::bzip2Compress(text)),
        put(QStringLiteral("wl_b.qx2dat.zip"), ZipStore::write(deflated, true)),
    };
    std::vector<ExportInput> all = inputs;
    // The xz input exists only where the xz tool does, so the archive holds four or five entries;
    // the file count in the zip name and the expected list both follow from that.
    const QString xz = qx::testing::saveXz(in, QStringLiteral("wl_c.qx2dat.xz"), text);
    if (!xz.isEmpty())
        all.push_back({ QStringLiteral("wl_c.qx2dat.xz"), xz });

    // One input with one result is handed back as a plain CSV, not as an archive.
    const QxCsvExport single = exportSavedFilesNow({ inputs[1] }, K::wavelength, out);
    EXPECT_EQ(single.name, QStringLiteral("wl_a.csv"));
    const QString expected = QStringLiteral("1970-01-01 08:00:01.000000,1.000000,1,1,1550000.000000\n"
                                            "1970-01-01 08:00:02.000000,2.000000,2,2,1551000.000000\n");
    EXPECT_EQ(readText(single.path), expected);

    const QxCsvExport zip = exportSavedFilesNow(all, K::wavelength, out);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^exported_%1_files_\\d{8}_\\d{6}\\.zip$").arg(all.size()))
                    .match(zip.name)
                    .hasMatch())
        << zip.name.toStdString();
    QFile f(zip.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const ZipEntries entries = ZipStore::read(f.readAll());
    QStringList names;
    for (const auto& [name, bytes] : entries) {
        names << name;
        EXPECT_EQ(QString::fromUtf8(bytes), expected) << name.toStdString();
    }
    // Numbering inside the archive starts fresh: its first entry is "wl_a.csv" although the output
    // folder already holds a file of that name from the single export.
    QStringList want { "wl_a.csv", "2_wl_a.csv", "3_wl_a.csv", "wl_b.csv" };
    if (!xz.isEmpty())
        want << "wl_c.csv";
    EXPECT_EQ(names, want);
    // An outside tool tests the archive as well, because reading it back with ZipStore alone would
    // not notice a mistake shared by its writer and its reader.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("unzip"), { QStringLiteral("-tqq"), zip.path }), 0);
    }
    // Only the results are left: the working folders went.
    EXPECT_EQ(outNames(), QStringList({ zip.name, single.name }));

    // A second export of the same file does not overwrite the first.
    EXPECT_EQ(exportSavedFilesNow({ inputs[0] }, K::wavelength, out).name, QStringLiteral("2_wl_a.csv"));
}

TEST_F(ExportRig, TextArchiveWalk)
{
    const QByteArray body = kHeaderWl + "1000,1:5\n";
    // Each row passes the checks before the one it targets. 29 bytes are one short of a local
    // header and count as empty, while 40 bytes are long enough and fail on the signature. Flag
    // bit 0 marks encryption, and bit 3 puts the sizes behind the data, where a front-to-back
    // reader cannot use them. Chopping one byte leaves a header that promises more than is there.
    // A null message means only that some text must be given.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } rows[] = {
        { "empty file", QByteArray(), "压缩包是空的" },
        { "short file", QByteArray(29, 'P'), "压缩包是空的" },
        { "no local header", QByteArray(40, 'x'), "不是压缩包" },
        { "encrypted", storedEntry("a.qx2dat", body, 1), "不支持加密的压缩包" },
        { "data descriptor", storedEntry("a.qx2dat", body, 8), "压缩包把长度写在文件尾，没法按帧读" },
        { "cut data", storedEntry("a.qx2dat", body).chopped(1), "压缩包内容不完整" },
        { "unsafe name", storedEntry("x/../a.qx2dat", body), "压缩包路径不安全：x/../a.qx2dat" },
        { "unknown method", storedEntry("a.qx2dat", body, 0, 12), "不认识的压缩方式" },
        { "broken deflate", storedEntry("a.qx2dat", "\xff\xff\xff\xff", 0, 8), nullptr },
        { "directory only", storedEntry("dir/", {}), "所选文件不是波长数据" },
        { "a later bad entry fails the file", storedEntry("a.qx2dat", body) + storedEntry("b.qx2dat", body, 1),
            "不支持加密的压缩包" },
    };
    for (const auto& r : rows) {
        const QString message = failure({ put(QStringLiteral("t.qx2dat.zip"), r.bytes) }, K::wavelength);
        if (r.message)
            EXPECT_EQ(message, QString::fromUtf8(r.message)) << r.what;
        else
            EXPECT_FALSE(message.isEmpty()) << r.what;
        // Checked after each row, so a leftover is reported under the input that caused it. The
        // last row matters most here: its first entry is good and its second one fails.
        EXPECT_TRUE(outNames().isEmpty()) << r.what << " left " << outNames().join(u' ').toStdString();
    }

    // A directory entry is skipped; the walk ends at the central directory of a real archive.
    ZipEntries two;
    two.set(QStringLiteral("dir/wl_x.qx2dat"), body);
    two.set(QStringLiteral("wl_y.qx2dat"), body);
    // The directory entry is put in front of a finished archive and is not named in its central
    // directory, so only a walk over the local headers meets it.
    const QByteArray archive = storedEntry("dir/", {}) + ZipStore::write(two);
    const QxCsvExport r = exportSavedFilesNow({ put(QStringLiteral("t.qx2dat.zip"), archive) }, K::wavelength, out);
    QFile f(r.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList names;
    for (const auto& e : ZipStore::read(f.readAll()))
        names << e.first;
    EXPECT_EQ(names, QStringList({ "wl_x.csv", "wl_y.csv" }));
}

TEST_F(ExportRig, FailuresLeaveNothingBehind)
{
    // An empty selection is refused with its own message before there is a file to look at.
    EXPECT_EQ(failure({}, K::wavelength), QStringLiteral("先选择文件"));
    const ExportInput good = put(QStringLiteral("wl_1.qx2dat"), kHeaderWl + "1000,1:5\n");
    // Cuts the last 4 bytes, which belong to the gzip trailer, so the packed data itself is whole
    // and only the end shows the damage. The good file stands first in the list: its result must
    // not survive the failure of the second.
    const ExportInput badGz = put(QStringLiteral("wl_2.qx2dat.gz"), codecs::gzipCompress(kHeaderWl).chopped(4));
    EXPECT_FALSE(failure({ good, badGz }, K::wavelength).isEmpty());
    EXPECT_EQ(failure({ good }, K::spectrum), QStringLiteral("所选文件不是光谱数据"));
    // A file of the right type but without data lines gives the same message as a file of another
    // type, since neither yields a row.
    EXPECT_EQ(failure({ put(QStringLiteral("wl_3.qx2dat"), kHeaderWl) }, K::wavelength),
        QStringLiteral("所选文件不是波长数据"));
    EXPECT_EQ(failure({ { QStringLiteral("gone.qx2dat"), in.filePath(QStringLiteral("gone.qx2dat")) } }, K::wavelength),
        QStringLiteral("解不开"));
    EXPECT_EQ(failure({ put(QStringLiteral("raw_1.pcapng"), "not a capture") }, K::packets).isEmpty(), false);
    EXPECT_TRUE(outNames().isEmpty()) << outNames().join(u' ').toStdString();
}

namespace {

constexpr qint64 kT0 = 1704110400000000000; // 2024-01-01 20:00:00 in the test's zone

QByteArray rawCapture()
{
    QByteArray out;
    Qx2Capture cap(
        Json::object(), [&](QByteArrayView v) { out.append(v.data(), v.size()); }, "qx_gui");
    const quint32 udp = cap.udpInterface(8190);
    cap.datagram(udp, kT0, "10.1.1.1", 7, QByteArray("\x0a\xff\x00", 3));
    // The payload is longer than a UDP length field can express; the packets export marks this row
    // as truncated and gives 65535 as the original length.
    cap.datagram(udp, kT0 + 1000, "10.1.1.1", 7, QByteArray(70000, 'a'));
    // These 15 lost datagrams and the two written above explain the statistics row expected later:
    // recv 17, ring_drop 15, saved 2.
    cap.noteDrop(kT0 + 2000, udp, Qx2LossStage::ring, 15);
    cap.event(kT0 + 3000, "note", "a, \"b\"", Qx2Severity::warning);
    cap.stats(kT0 + 4000, udp, { { QStringLiteral("frag_drop"), 1 }, { QStringLiteral("parse_err"), 2 } });
    cap.close(kT0 + 5000);
    return out;
}

QByteArray hsCapture()
{
    QByteArray out;
    Qx2Capture cap(
        Json::object(), [&](QByteArrayView v) { out.append(v.data(), v.size()); }, "qx_gui");
    const quint32 hs = cap.hsInterface(kT0, 1024, 2, 0, 1000, "rect");
    for (quint32 s = 0; s < 3; ++s) {
        // The two channels move in opposite directions, so swapped or repeated columns would show.
        // Frame counters start at 40 to tell them apart from row numbers.
        const qint64 pm[2] = { 1550000 + s, 1551000 - s };
        cap.hsFrame(hs, kT0 + s * 1000000LL, 40 + s, pm);
    }
    cap.close(kT0 + 5000000);
    return out;
}

} // namespace

TEST_F(ExportRig, CaptureRows)
{
    const ExportInput raw = put(QStringLiteral("raw_20240101_200000_01.pcapng"), rawCapture());
    const QString packets = readText(exportSavedFilesNow({ raw }, K::packets, out).path);
    const QStringList lines = packets.split(u'\n');
    // Five parts are the header, two datagrams, the loss and the empty text after the final
    // newline. A loss gets its own row in time order, with address, port, size and payload left
    // empty and the text in the last column.
    ASSERT_EQ(lines.size(), 5) << packets.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ISO时间,Unix时间,来源地址,来源端口,字节数,负载十六进制,备注"));
    EXPECT_EQ(lines[1], QStringLiteral("2024-01-01 20:00:00.000000,1704110400.000000,10.1.1.1,7,3,0aff00,"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",截断，原有 65535 字节"))) << lines[2].left(80).toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("2024-01-01 20:00:00.000002,1704110400.000002,,,,,丢失 15 个（保存缓冲满）"));

    const QString events = readText(exportSavedFilesNow({ raw }, K::events, out).path);
    EXPECT_TRUE(events.startsWith(QStringLiteral("ISO时间,Unix时间,级别,事件,内容\n")));
    EXPECT_TRUE(
        events.contains(QStringLiteral("2024-01-01 20:00:00.000003,1704110400.000003,warning,note,\"a, \"\"b\"\"\"\n")))
        << events.toStdString();
    // Statistics blocks are stored among the capture's events but have an export of their own, so
    // they must not show up in this one.
    EXPECT_FALSE(events.contains(QStringLiteral(",stats,")));

    const QString stats = readText(exportSavedFilesNow({ raw }, K::stats, out).path);
    EXPECT_EQ(stats,
        QStringLiteral("ISO时间,Unix时间,接口,recv,kernel_drop,filter_reject,paused_drop,ring_drop,saved,frag_drop,"
                       "parse_err\n"
                       "2024-01-01 20:00:00.000004,1704110400.000004,qx2-udp-8190,17,0,0,0,15,2,1,2\n"));

    const ExportInput hs = put(QStringLiteral("QX2-hs-20240101_200000.pcapng"), hsCapture());
    EXPECT_EQ(readText(exportSavedFilesNow({ hs }, K::highSpeed, out).path),
        QStringLiteral("ISO时间,Unix时间,帧序号,通道1,通道2\n"
                       "2024-01-01 20:00:00.000000,1704110400.000000,40,1550000,1551000\n"
                       "2024-01-01 20:00:00.001000,1704110400.001000,41,1550001,1550999\n"
                       "2024-01-01 20:00:00.002000,1704110400.002000,42,1550002,1550998\n"));
    // A readable capture without records of the wanted kind is an error that names the kind, not
    // an empty CSV.
    EXPECT_EQ(failure({ hs }, K::packets), QStringLiteral("所选文件不是逐包数据"));

    // A capture archive: each entry its own CSV, named after the entry.
    ZipEntries pack;
    pack.set(QStringLiteral("raw_a.pcapng"), rawCapture());
    pack.set(QStringLiteral("sub/raw_b.pcapng"), rawCapture());
    const QxCsvExport zip = exportSavedFilesNow(
        { put(QStringLiteral("raw_pack.pcapng.zip"), ZipStore::write(pack, true)) }, K::events, out);
    QFile f(zip.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList names;
    for (const auto& e : ZipStore::read(f.readAll()))
        names << e.first;
    EXPECT_EQ(names, QStringList({ "raw_a.events.csv", "raw_b.events.csv" }));
    // An archive without entries consists of just its 22-byte end record, shorter than a local
    // header, so it is reported as empty like the short files of the text walk.
    EXPECT_EQ(failure({ put(QStringLiteral("raw_empty.pcapng.zip"), ZipStore::write({})) }, K::events),
        QStringLiteral("压缩包是空的"));
}

TEST_F(ExportRig, RecordedFilesOpenInAStrictCsvReader)
{
    if (!havePython())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir data;
    qint64 clock = 1704110400000000;
    {
        DataRecorder rec(DataRecorder::Options { [&] { return clock; }, nullptr });
        rec.bind(data.path());
        SaveSettings s = SaveSettings::factory();
        for (const char* kind : { "wl", "pv", "os", "raw" }) {
            SaveJob::Changes c;
            c.enable = true;
            // Spectrum files stay plain while the others are sealed, so one run covers an open
            // text file, gzip, a zipped text file and a zipped capture.
            c.compress = QByteArrayView(kind) != "os";
            c.compressType = QByteArrayView(kind) == "wl" ? QStringLiteral("gz") : QStringLiteral("zip");
            s = s.replace(SaveSettings::factoryJob(QString::fromLatin1(kind)).copy(c));
        }
        rec.apply(s);
        rec.setCounters([] { return QMap<QString, qint64> { { QStringLiteral("parse_err"), 4 } }; });
        // Each round writes one line or datagram per kind and moves the clock by 1 ms. The quotes
        // and the comma in the event text, and the unit with a space in the pv line, are there to
        // strain the quoting.
        for (int i = 0; i < 300; ++i) {
            const QString t = QString::number(1704110400000 + i);
            rec.write(RecorderSink::Kind::wl, t + QStringLiteral(",1:%1,2:%2").arg(1550000 + i).arg(1551000 - i));
            rec.write(RecorderSink::Kind::pv,
                t + QStringLiteral(",1:%1.2500:µε x:正常:1:1550000.0000,2::m:未匹配:2:").arg(i));
            rec.write(RecorderSink::Kind::os, t + QStringLiteral(",1,3,%1,0,65535").arg(i));
            rec.writeRaw(QStringLiteral("10.0.0.%1").arg(i % 200), 5000, QByteArray(20, char(i)), clock + i);
            rec.rawEvent(QStringLiteral("note"), QStringLiteral("with, comma \"%1\"").arg(i));
            clock += 1000;
        }
        rec.flush();
        rec.close();
        // Sealing runs in workers after close(); without this wait the listing below could still
        // find plain files or miss sealed ones.
        DataRecorder::waitForSealing();
    }
    const std::vector<SavedFile> files = listSavedFiles(data.path());
    ASSERT_EQ(files.size(), 4u);
    std::vector<ExportInput> inputs;
    QStringList endings;
    for (const SavedFile& f : files) {
        inputs.push_back({ f.name, f.path });
        // Takes everything after the first dot, so "pcapng.zip" stays in one piece.
        endings << f.name.section(u'.', 1);
    }
    endings.sort();
    // Sealed text files are read through their decoders, the sealed capture as an archive.
    EXPECT_EQ(endings, QStringList({ "pcapng.zip", "qx2dat", "qx2dat.gz", "qx2dat.zip" }));
    // 301 is 300 records plus a header row; the wavelength and spectrum exports have no header.
    // Events and statistics also include records the recorder adds by itself, so -1 asks only for
    // a header and at least one row.
    const struct {
        K kind;
        int rows;
    } kinds[] = {
        { K::wavelength, 300 },
        { K::physical, 301 },
        { K::spectrum, 300 },
        { K::packets, 301 },
        { K::events, -1 },
        { K::stats, -1 },
    };
    for (const auto& k : kinds) {
        // All four files are passed for each kind, and those of other kinds are passed over
        // without an error. As only one file matches, the result is a plain CSV that the Python
        // reader can open directly.
        const QxCsvExport r = exportSavedFilesNow(inputs, k.kind, out);
        const int rows = strictCsvRows(r.path);
        if (k.rows >= 0)
            EXPECT_EQ(rows, k.rows) << exportKindCode(k.kind).toStdString();
        else
            EXPECT_GT(rows, 1) << exportKindCode(k.kind).toStdString();
    }
}

TEST_F(ExportRig, WorkerHandsBackAValue)
{
    const ExportInput good = put(QStringLiteral("wl_1.qx2dat.xz"), "not xz");
    // A failure in the worker must arrive as an outcome with a message and no file. If the
    // exception travelled through the future instead, result() would throw it here.
    QFuture<CsvExportOutcome> f = exportSavedFiles({ good }, K::wavelength, out);
    f.waitForFinished();
    EXPECT_FALSE(f.result().file);
    ASSERT_TRUE(f.result().message);
    EXPECT_FALSE(f.result().message->isEmpty());

    QFuture<CsvExportOutcome> ok
        = exportSavedFiles({ put(QStringLiteral("wl_2.qx2dat"), kHeaderWl + "1,1:1\n") }, K::wavelength, out);
    ok.waitForFinished();
    ASSERT_TRUE(ok.result().file);
    EXPECT_EQ(ok.result().file->name, QStringLiteral("wl_2.csv"));
    EXPECT_TRUE(QFile::exists(ok.result().file->path));
}
