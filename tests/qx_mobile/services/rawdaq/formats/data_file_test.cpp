/*
 * Checks the text format of saved data files from both ends: the header and the wl, os and pv
 * lines as they are written, and the frames that reading them gives back. Lines are compared with
 * literal text first, then written files are read from memory and from disk, plain and compressed.
 * Further tests feed the reader text the writer would not produce, and files cut inside their last
 * line. The line functions add no line feed, so each test appends its own, and that line feed is
 * what makes a line complete for the reader.
 */
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/services/rawdaq/record/data_file_header.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qx;
using namespace std::chrono;

namespace {

// Building the time from sys_days keeps it in UTC, so the expected texts do not depend on the time
// zone of the machine.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return sys_days { year { y } / month { m } / day { d } } + hours { hh } + minutes { mm } + seconds { ss };
}

// Id, channel and wavelength are fixed, so the expected fields made from this start with "7:" and
// end with ":4:1550000.5000"; only value, unit and state vary.
DataPvPoint point(double value, const char* unit, int level)
{
    DataPvPoint p;
    p.id = 7;
    p.value = value;
    p.valid = true;
    p.unit = QString::fromUtf8(unit);
    p.alarmLevel = level;
    p.channel = 4;
    p.wavelengthPm = 1550000.5;
    return p;
}

} // namespace

TEST(DataFile, HeaderRecordsTheJobAndTheUtcCreationTime)
{
    // The job names xz but has compression off, and the header must then say "none" instead of the
    // unused type.
    const SaveJob off
        = SaveSettings::factoryJob("wl").copy({ .compress = false, .compressType = QStringLiteral("xz") });
    EXPECT_EQ(dataFileHeader(off, utc(2026, 3, 1, 1, 7, 2)),
        "QX_DATA_FILE\nVersion: 1.0\nType: wl\nExtension: qx2dat\nCreated: 2026-03-01T01:07:02Z\n"
        "Compression: false\nCompressionType: none\nMaxSize: 20 MB\nMaxFrames: 60000\nEndOfHeader\n");
    const SaveJob xz = SaveSettings::factoryJob("os").copy({ .compressType = QStringLiteral("xz") });
    const QByteArray h = dataFileHeader(xz, utc(2026, 2, 28, 16, 0, 30));
    EXPECT_TRUE(h.contains("\nType: os\n"));
    EXPECT_TRUE(h.contains("\nCompression: true\nCompressionType: xz\nMaxSize: 5 MB\nMaxFrames: 6000\n"));
    // Half a minute after local midnight at UTC+8 is still the previous day in UTC.
    EXPECT_TRUE(h.contains("\nCreated: 2026-02-28T16:00:30Z\n"));
    // Fractions of a second are dropped, not rounded: rounding 23:59:59.999 up would move the date
    // into 2101.
    EXPECT_EQ(dataFileCreatedText(utc(2100, 12, 31, 23, 59, 59) + milliseconds(999)), "2100-12-31T23:59:59Z");
    EXPECT_EQ(dataFileCreatedText(utc(1970, 1, 1, 0, 0, 0)), "1970-01-01T00:00:00Z");
    EXPECT_FALSE(h.contains('\r'));
}

TEST(DataFile, DataLinesOfEveryKind)
{
    // Each peak is written as channel:pm in the order given, neither sorted by channel nor
    // filtered, so channel 2 stays last with its negative value.
    const DataWlPeak peaks[] = { { 1, 1550123 }, { 3, 1551000 }, { 2, -5 } };
    EXPECT_EQ(wlLine(1000, std::span(peaks, 2)), "1000,1:1550123,3:1551000");
    EXPECT_EQ(wlLine(-3, peaks), "-3,1:1550123,3:1551000,2:-5");
    // Without peaks the line is the bare time, with no comma after it.
    EXPECT_EQ(wlLine(1000, {}), "1000");
    const quint16 values[] = { 10, 0, 65535 };
    // The third field is the number of values that follow. The reader uses it to notice a damaged
    // line, so it is written even when it is 0.
    EXPECT_EQ(osLine(1000, 2, values), "1000,2,3,10,0,65535");
    EXPECT_EQ(osLine(1000, 64, {}), "1000,64,0");

    // An invalid point without a value leaves the value field empty but keeps its unit, channel
    // and wavelength. The state then depends on isVirtual: 未匹配 when false, 失败 when true.
    DataPvPoint unmatched = point(0, "m", 0);
    unmatched.valid = false;
    unmatched.value.reset();
    DataPvPoint failed = unmatched;
    failed.isVirtual = true;
    DataPvPoint bare;
    // The id is cut to a whole number, not rounded: 9.99 is written as 9.
    bare.id = 9.99;
    bare.valid = true;
    struct Case {
        DataPvPoint p;
        const char* field;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Commas separate points and line feeds separate frames, so a comma, \n or \r in a unit
    // becomes a space, while ":" is kept. Values get four decimals (12.3456789 gives 12.3457),
    // except that 1e21 switches to exponent form and NaN and the infinities are spelled out.
    // Levels 0, 1 and 2 give 正常, 预警 and 报警.
    const Case cases[] = {
        { point(12.3456789, "µε,x", 1), "7:12.3457:µε x:预警:4:1550000.5000" },
        { point(-0.00005, "", 2), "7:-0.0001::报警:4:1550000.5000" },
        { point(1.5, "℃", 0), "7:1.5000:℃:正常:4:1550000.5000" },
        { point(std::nan(""), "a", 0), "7:NaN:a:正常:4:1550000.5000" },
        { point(inf, "a", 0), "7:Infinity:a:正常:4:1550000.5000" },
        { point(-inf, "a", 0), "7:-Infinity:a:正常:4:1550000.5000" },
        { point(1e21, "a", 0), "7:1e+21:a:正常:4:1550000.5000" },
        { point(2.0, "m:s\nnext\r", 0), "7:2.0000:m:s next :正常:4:1550000.5000" },
        { unmatched, "7::m:未匹配:4:1550000.5000" },
        { failed, "7::m:失败:4:1550000.5000" },
        { bare, "9:::正常:0:" },
        { DataPvPoint {}, "0:::未匹配:0:" },
    };
    for (const Case& c : cases) {
        const DataPvPoint one[] = { c.p };
        // Comparing as QString makes a failure print readable text instead of escaped UTF-8 bytes.
        EXPECT_EQ(QString::fromUtf8(pvLine(5, one)), QStringLiteral("5,") + QString::fromUtf8(c.field));
    }
    EXPECT_EQ(pvLine(5, {}), "5");
    const DataPvPoint two[] = { cases[0].p, cases[2].p };
    EXPECT_EQ(QString::fromUtf8(pvLine(1, two)),
        QString::fromUtf8("1,7:12.3457:µε x:预警:4:1550000.5000,7:1.5000:℃:正常:4:1550000.5000"));
}

TEST(DataFile, BuildersReplaceTheBufferTheyAreGiven)
{
    // The old text must vanish completely, so one buffer can be reused from line to line; each
    // later call here starts with the previous result still in it.
    QString out = QStringLiteral("left over");
    const DataWlPeak two[] = { { 1, 1520000 }, { 2, 1530000 } };
    buildWlLine(out, 1700000000123, two);
    EXPECT_EQ(out, QStringLiteral("1700000000123,1:1520000,2:1530000"));
    buildWlLine(out, 5, {});
    EXPECT_EQ(out, QStringLiteral("5"));
    const quint16 values[] = { 0, 65535, 12 };
    buildOsLine(out, 7, 64, values);
    EXPECT_EQ(out, QStringLiteral("7,64,3,0,65535,12"));
    const DataPvPoint one[] = { point(1, "µε", 0) };
    buildPvLine(out, 10, one);
    EXPECT_EQ(out, QString::fromUtf8("10,7:1.0000:µε:正常:4:1550000.5000"));
    buildPvLine(out, 10, {});
    EXPECT_EQ(out, QStringLiteral("10"));
    // The byte forms append.
    QByteArray bytes("x\n");
    // Appending leaves the bytes before it alone, so a caller can collect many lines in one buffer
    // and put the line feeds in itself.
    appendPvLine(bytes, 3, one);
    EXPECT_EQ(QString::fromUtf8(bytes), QString::fromUtf8("x\n3,7:1.0000:µε:正常:4:1550000.5000"));
}

TEST(DataFile, WrittenFilesReadBack)
{
    const DataWlPeak peaks[] = { { 1, 1550123 }, { 3, 1551000 } };
    const quint16 values[] = { 10, 0, 65535 };
    // The units carry the two awkward characters: a ":" that the reader has to work around and a
    // line feed that the writer has to replace.
    const DataPvPoint points[] = { point(12.3456789, "µε:x", 1), point(2, "m\ns", 0) };
    QByteArray file = dataFileHeader(SaveSettings::factoryJob("wl"));
    file += wlLine(1000, peaks) + "\n" + wlLine(1001, {}) + "\n";
    QByteArray os = dataFileHeader(SaveSettings::factoryJob("os")) + osLine(2000, 2, values) + "\n";
    QByteArray pv = dataFileHeader(SaveSettings::factoryJob("pv")) + pvLine(3000, points) + "\n";

    const DataFileContent wl = readDataText(file);
    EXPECT_EQ(wl.kind, "wl");
    ASSERT_EQ(wl.frames.size(), 2u);
    // The size checks are ASSERTs because the lines after them index into the vectors.
    ASSERT_EQ(wl.frames[0].peaks.size(), 2u);
    EXPECT_EQ(wl.frames[0].timeMs, 1000);
    EXPECT_EQ(wl.frames[0].peaks[1].channel, 3);
    EXPECT_EQ(wl.frames[0].peaks[1].pm, 1551000);
    EXPECT_TRUE(wl.frames[1].peaks.empty());

    const DataFileContent o = readDataText(os);
    ASSERT_EQ(o.frames.size(), 1u);
    // The spectrum is optional and is dereferenced below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(o.frames[0].spectrum);
    EXPECT_EQ(o.frames[0].spectrum->channel, 2);
    EXPECT_EQ(o.frames[0].spectrum->values, (std::vector<qint64> { 10, 0, 65535 }));

    const DataFileContent p = readDataText(pv);
    ASSERT_EQ(p.frames.size(), 1u);
    ASSERT_EQ(p.frames[0].points.size(), 2u);
    const DataPvEntry& e = p.frames[0].points[0];
    EXPECT_EQ(e.id, 7);
    // Only four decimals are stored, so 12.3456789 does not come back in full.
    EXPECT_DOUBLE_EQ(*e.value, 12.3457);
    EXPECT_EQ(e.unit, QString::fromUtf8("µε:x")); // kept, and the fixed parts still found
    EXPECT_EQ(e.state, "预警");
    EXPECT_EQ(e.channel, 4);
    EXPECT_DOUBLE_EQ(*e.wavelengthPm, 1550000.5);
    EXPECT_EQ(p.frames[0].points[1].unit, "m s"); // the line feed did not split the line
    EXPECT_EQ(p.frames[0].points[1].state, "正常");
}

TEST(DataFile, ReaderToleratesWhatOthersMayWrite)
{
    // "EndOfHeaderX" does not end the header, so the 5 line after it is still header text and
    // gives no frame. After the real end, the empty line, the blank line and the line with time
    // "x" are skipped, which leaves times 10 and 11.
    const QByteArray text = "QX_DATA_FILE\r\nType:  pv \r\nEndOfHeaderX\r\n 5,1:1:u:正常 \r\nEndOfHeader\r\n"
                            "\r\n   \nx,1:2:u:正常\n"
                            "10,1:2:u:正常:3:4.5,short:1:2,7:NaN:a:b:c:报警:4:15.25,8::u:未匹配\n"
                            "11,EndOfHeader\n";
    const DataFileContent c = readDataText(text);
    EXPECT_EQ(c.kind, "pv");
    ASSERT_EQ(c.frames.size(), 2u);
    const auto& f = c.frames[0];
    EXPECT_EQ(f.timeMs, 10);
    // Four entries are on the line, but "short:1:2" has too few fields and is dropped without
    // losing its neighbours.
    ASSERT_EQ(f.points.size(), 3u);
    EXPECT_EQ(f.points[0].channel, 3);
    EXPECT_DOUBLE_EQ(*f.points[0].wavelengthPm, 4.5);
    // A unit holding ":" from another writer: state, channel and wavelength are counted from the back.
    EXPECT_EQ(f.points[1].unit, "a:b:c");
    EXPECT_EQ(f.points[1].state, "报警");
    EXPECT_EQ(f.points[1].channel, 4);
    EXPECT_DOUBLE_EQ(*f.points[1].wavelengthPm, 15.25);
    EXPECT_TRUE(std::isnan(*f.points[1].value));
    // The entry for id 8 has an empty value and ends after its state, so value and channel are
    // both unset instead of 0.
    EXPECT_FALSE(f.points[2].value);
    EXPECT_FALSE(f.points[2].channel);
    EXPECT_EQ(c.frames[1].timeMs, 11); // the word on a data line is data

    struct Case {
        const char* kind;
        const char* line;
        bool frame;
        size_t peaks;
        bool spectrum;
        const char* datagram;
    };
    // A bad time rejects the whole line. Within wl, bad entries are dropped one by one, so five
    // entries give three peaks. An os line stands or falls as a whole, though a count of 0 is a
    // frame without a spectrum. For raw, the second field is skipped and the hex after it is
    // joined across commas; bad hex costs the datagram but not the frame.
    const Case cases[] = {
        { "wl", "100,1:5,bad,2:x,3:7:9, 4 : 8 ", true, 3, false, nullptr },
        { "wl", "1.5,1:5", false, 0, false, nullptr },
        { "os", "100,2,0", true, 0, false, nullptr },
        // A count that disagrees with the values, or a value that is no integer: a cut or damaged line.
        { "os", "100,2,3", false, 0, false, nullptr },
        { "os", "100,x,3,1", false, 0, false, nullptr },
        { "os", "100,2,9,1,x,3", false, 0, false, nullptr },
        { "os", "100,2,3,1,2", false, 0, false, nullptr },
        { "os", "100,2,3,1,x,3", false, 0, false, nullptr },
        { "os", "100,2,3,1,2,3", true, 0, true, nullptr },
        { "raw", "100,skip,0aff,10", true, 0, false, "\x0a\xff\x10" },
        { "raw", "100,skip,0af", true, 0, false, nullptr },
        { "raw", "100,skip,zz", true, 0, false, nullptr },
        { "raw", "100,skip", true, 0, false, nullptr },
        { "other", "100,anything", true, 0, false, nullptr },
    };
    for (const Case& k : cases) {
        const auto f = parseDataLine(k.kind, QString::fromUtf8(k.line));
        ASSERT_EQ(f.has_value(), k.frame) << k.line;
        // No frame was expected here, as the ASSERT above has shown, so there is nothing to look
        // into.
        if (!f)
            continue;
        EXPECT_EQ(f->peaks.size(), k.peaks) << k.line;
        EXPECT_EQ(f->spectrum.has_value(), k.spectrum) << k.line;
        EXPECT_EQ(f->datagram.has_value(), k.datagram != nullptr) << k.line;
        if (k.datagram) {
            // This constructor stops at the first zero byte, so expected datagrams in the table
            // must not contain one.
            EXPECT_EQ(*f->datagram, QByteArray(k.datagram));
        }
    }
    // Values up to 65535 must survive, the largest a quint16 spectrum can hold.
    EXPECT_EQ(parseDataLine("os", u"100,2,3,1,0,65535")->spectrum->values, (std::vector<qint64> { 1, 0, 65535 }));
    EXPECT_EQ(parseDataLine("wl", u"100,4:8")->peaks[0].pm, 8);
    // Data lines count only after an EndOfHeader line, so text without one gives no frames even if
    // a line would parse.
    EXPECT_TRUE(readDataText("no header at all\n1,1:2\n").frames.empty());
    EXPECT_TRUE(readDataText("").frames.empty());
}

TEST(DataFile, CompressedFilesReadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray text = dataFileHeader(SaveSettings::factoryJob("wl"));
    for (int i = 0; i < 2000; ++i) {
        // The wavelength carries the line number, so the last of the 2000 frames must read
        // 1551999.
        const DataWlPeak p[] = { { 1, 1550000 + i } };
        text += wlLine(i, p) + "\n";
    }
    // The upper-case BZ2 suffix checks that the compression is recognised whatever its case.
    std::vector<QString> paths = { qx::testing::saveFile(dir.path(), "wl_1.qx2dat", text),
        qx::testing::saveFile(dir.path(), "wl_1.qx2dat.gz", codecs::gzipCompress(text)),
        qx::testing::saveFile(dir.path(), "wl_1.qx2dat.BZ2", codecs::bzip2Compress(text)) };
    ZipEntries zip;
    zip.set("wl_1.qx2dat", text);
    paths.push_back(qx::testing::saveFile(dir.path(), "wl_1.qx2dat.zip", ZipStore::write(zip, true)));
    const QString xz = qx::testing::saveXz(dir.path(), "wl_1.qx2dat.xz", text);
    EXPECT_FALSE(xz.isEmpty()) << "xz tool missing";
    // A missing xz tool is reported as a failure above, but the other paths are still read.
    if (!xz.isEmpty())
        paths.push_back(xz);
    for (const QString& p : paths) {
        const DataFileContent c = readDataFile(p);
        EXPECT_EQ(c.kind, "wl") << p.toStdString();
        ASSERT_EQ(c.frames.size(), 2000u) << p.toStdString();
        EXPECT_EQ(c.frames[1999].peaks[0].pm, 1551999);
    }
    // A plain file is read in chunks; lines that straddle a chunk border are joined.
    QByteArray large = dataFileHeader(SaveSettings::factoryJob("wl"));
    // Every third line ends in \r\n, so a chunk border may also fall between the two characters.
    // The text comes to well over 2 MB.
    for (int i = 0; i < 150000; ++i) {
        const DataWlPeak p[] = { { i % 64 + 1, 1550000 + i } };
        large += wlLine(i, p) + (i % 3 ? "\n" : "\r\n");
    }
    const DataFileContent big = readDataFile(qx::testing::saveFile(dir.path(), "big.qx2dat", large));
    ASSERT_EQ(big.frames.size(), 150000u);
    // 997 is prime, so the sampled lines cover both line endings and many channels without
    // checking all 150000.
    for (int i = 0; i < 150000; i += 997)
        ASSERT_EQ(big.frames[size_t(i)].peaks.at(0).pm, 1550000 + i) << i;
    // 149999 % 64 is 47, so the last channel is 48.
    EXPECT_EQ(big.frames.back().peaks.at(0).channel, 149999 % 64 + 1);
    EXPECT_THROW(readDataFile(qx::testing::saveFile(dir.path(), "bad.qx2dat.xz", "not xz")), FormatError);
    EXPECT_THROW(readDataFile(dir.filePath("missing.qx2dat")), FormatError);
}

// A file cut inside its last line (a short write, a power cut, a cut copy) must not gain a frame: a cut
// time would read as a frame near 1970, a cut wavelength as a real peak.
TEST(DataFile, ACutLastLineIsNoFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* kind;
        const char* whole; // complete lines
        const char* cut; // what follows, without its line feed
    };
    // The first cut time, 17041104 ms, would be under five hours into 1970. The os cut still has
    // three values for its count of 3, and the pv cut ends inside a value, so neither can be told
    // by its fields alone.
    const Case cases[] = {
        { "wl", "1704110400000,1:1550123,2:1551000\n", "17041104" },
        { "wl", "1704110400000,1:1550123,2:1551000\n", "1704110400010,1:1550123,2:155" },
        { "os", "1704110400000,2,3,10,0,65535\n", "1704110400010,2,3,10,0,6" },
        { "pv", "1704110400000,7:12.3457:u:正常:4:1550000.5000\n", "1704110400010,7:12.3" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SaveJob job = SaveSettings::factoryJob(QString::fromLatin1(c.kind));
        const QByteArray text = dataFileHeader(job) + c.whole + c.cut;
        // The counter keeps names apart, because two cases share the kind wl.
        const QString name = QStringLiteral("%1_cut_%2.qx2dat").arg(QLatin1String(c.kind)).arg(++n);
        const QString plain = qx::testing::saveFile(dir.path(), name, text);
        const QString gz = qx::testing::saveFile(dir.path(), name + ".gz", codecs::gzipCompress(text));
        // The same text goes in from memory, from a plain file read in chunks and from a gzip file
        // read whole; all three must drop the unfinished line.
        for (const DataFileContent& got : { readDataText(text), readDataFile(plain), readDataFile(gz) }) {
            ASSERT_EQ(got.frames.size(), 1u) << c.cut;
            EXPECT_EQ(got.frames[0].timeMs, 1704110400000) << c.cut;
        }
        // Only the missing line feed tells: with it, the cut text reads as a frame (the count of a spectrum
        // cut inside its last value still agrees).
        EXPECT_EQ(readDataText(text + "\n").frames.size(), 2u) << c.cut;
    }
}
