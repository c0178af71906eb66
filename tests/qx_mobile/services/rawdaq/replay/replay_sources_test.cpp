/*
 * Checks how recorded measurements become the datagrams of a UDP replay. Input is built in memory
 * or saved to a temporary directory, turned into a ReplaySource by openReplayFile or by the
 * function for its format, and emptied through next(). The payloads are then compared as bytes or
 * decoded back into points with raw_frame. Helpers in the unnamed namespaces build records, damage
 * them on purpose, or compute the expected datagrams by a second, simpler route. The playlist
 * tests chain several sources and rely on reset() rewinding one so that it can play again. Tests
 * share no mutable state.
 */
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_packets.h"
#include "qx_mobile/services/rawdaq/replay/replay_sources.h"
#include "qx_mobile/utils/number_text.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <span>

using namespace qx;
using qx::testing::saveFile;

namespace {

// Decodes a payload back into channel and wavelength pairs, so expectations can be written in
// picometres instead of bytes. A payload that doesn't decode is recorded as a failure with its hex
// text, but the test goes on and gets whatever points the decoder left.
std::vector<RawWlPoint> decodedWl(const QByteArray& payload)
{
    std::vector<RawWlPoint> points;
    EXPECT_TRUE(raw_frame::decodeWl(payload, points)) << payload.toHex().constData();
    return points;
}

// Calls next() until it gives nothing or the limit is reached. The limit ends the loop even if a
// source never runs dry, and it also leaves the source standing after that many frames, so a
// caller can change the data underneath and go on reading.
std::vector<QByteArray> drain(ReplaySource& s, int limit = 100000)
{
    std::vector<QByteArray> out;
    while (auto p = s.next()) {
        out.push_back(*p);
        if (int(out.size()) >= limit)
            break;
    }
    return out;
}

// Turns a refusal into a comparable text. Only FormatError is caught, so another exception type
// escapes and fails the test. The marker for "no error" is what the tests compare against when
// they need a refusal but don't fix its wording.
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FormatError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Builds a high-speed record: a 12-byte header, then frames of 4 + 2 * channels bytes,
// little-endian. The count in the header is separate from the frames really written, so the two
// can disagree. Channel index c of frame f holds 50 * f + c; frame 4, index 2 gives 202, read back
// as 1510202. The value has 16 bits, so it wraps from frame 1311 on.
QByteArray hs2(int channels, int rate, quint32 count, int frames, int extraBytes = 0)
{
    QByteArray b;
    auto le = [&b](quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xFF);
    };
    le(0x48533231, 4);
    le(quint32(channels), 2);
    le(quint32(rate), 2);
    le(count, 4);
    for (int f = 0; f < frames; ++f) {
        le(0xDEADBEEF, 4); // not read
        for (int c = 0; c < channels; ++c)
            le(quint32(50 * f + c), 2);
    }
    b += QByteArray(extraBytes, 'x');
    return b;
}

// Start time of the built captures in nanoseconds: datagrams stamped 4000000 apart are expected to
// give 250 Hz, that is 4 ms.
constexpr qint64 kT0 = 1'700'000'000'000'000'000LL;

} // namespace

TEST(ReplayPackets, WavelengthFrameLayoutAndLimits)
{
    // The two lists run in parallel: entry i of the channels belongs to entry i of the
    // wavelengths. Channels come unsorted and repeated, because the frame groups peaks by channel
    // and keeps the input order inside a channel.
    const std::vector<qint64> ch { 2, 1, 2, 0, 64, 1 };
    const std::vector<qint64> pm { 1520000, 1509000, 1600000, 1530000, 1530000, 1511000 };
    const QByteArray f = wlPacket(ch, pm);
    // n = 63 because channel 64 is the largest and is limited; 0 and 64 are dropped.
    ASSERT_EQ(f.size(), 5 + 63 + 2 * 4);
    EXPECT_EQ(f.first(5), QByteArray("\xFF\xFF\x00\x00\x3F", 5));
    EXPECT_EQ(quint8(f[5]), 2); // channel 1
    EXPECT_EQ(quint8(f[6]), 2); // channel 2
    const auto points = decodedWl(f);
    // A peak travels as a 16-bit offset from 1510000. 1509000 lies below that and becomes offset
    // 0, while 1600000 would need 90000 and is held at 65535.
    const std::vector<RawWlPoint> want { { 1, 1510000 }, { 1, 1511000 }, { 2, 1520000 }, { 2, 1510000 + 65535 } };
    EXPECT_EQ(points, want);

    // Empty lists give one empty channel; more than 255 peaks keep the first 255.
    EXPECT_EQ(wlPacket({}, {}), QByteArray("\xFF\xFF\x00\x00\x01\x00", 6));
    // The peak count of a channel is one byte, so 255 is the most it can state. The wavelengths
    // rise by 1 each, which makes the last decoded one, 1510254, prove that the first 255 were
    // kept and not the last.
    const std::vector<qint64> many(300, 1);
    std::vector<qint64> values(300);
    for (int i = 0; i < 300; ++i)
        values[size_t(i)] = 1510000 + i;
    const QByteArray big = wlPacket(many, values);
    EXPECT_EQ(quint8(big[5]), 255);
    EXPECT_EQ(big.size(), 6 + 2 * 255);
    EXPECT_EQ(decodedWl(big).back().pm, 1510000 + 254);
}

TEST(ReplayPackets, SpectrumFrameLayoutAndLimits)
{
    // One value below the 16-bit range, one above it, and 258 = 0x0102, whose bytes 02 01 show the
    // low byte goes first. The fifth byte is 0x40 with the channel less one, so channel 2 gives
    // 0x41, and the count 4 follows in two bytes.
    const std::vector<qint64> v { -5, 0, 70000, 258 };
    const QByteArray f = osPacket(2, v);
    EXPECT_EQ(f, QByteArray("\xFF\xFF\x00\x00\x41\x04\x00\x00\x00\x00\x00\xFF\xFF\x02\x01", 15));
    RawOsFrame os;
    ASSERT_TRUE(raw_frame::decodeOs(f, os));
    EXPECT_EQ(os.channel, 2);
    EXPECT_EQ(os.values, (std::vector<quint16> { 0, 0, 65535, 258 }));

    EXPECT_EQ(quint8(osPacket(0, v)[4]), 0x40); // channel limited to 1
    EXPECT_EQ(quint8(osPacket(99, v)[4]), 0x40 | 62); // and to 63
    // At most 5000 values are kept, so 6000 become 7 header bytes and 10000 value bytes.
    const QByteArray longest = osPacket(1, std::vector<qint64>(6000, 7));
    EXPECT_EQ(longest.size(), 7 + 2 * 5000);
}

TEST(ReplayPackets, SendRate)
{
    // The limits apply in steps. The recorded rate is raised to at least 1, so -3 at speed 2 gives
    // 2. The speed is held between 0.1 and 100, so 50 at 0.01 gives 5 and 50 at 1000 gives 5000.
    // The product is held at 500000, so 10000 at 100 doesn't reach a million.
    const struct {
        double native, speed, want;
    } cases[] = {
        { 50, 1, 50 },
        { 0, 1, 1 },
        { -3, 2, 2 },
        { 50, 0.01, 5 },
        { 50, 1000, 5000 },
        { 10000, 100, 500000 },
        { 400000, 2, 500000 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(replayRateHz(c.native, c.speed), c.want) << c.native << " x" << c.speed;
}

TEST(ReplayModels, SendTarget)
{
    const auto t = replaySendTarget(false, QStringLiteral("  10.0.0.5 "), 8190);
    EXPECT_EQ(t.address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(t.port, 8190);
    // Broadcast needs no address, so an empty one is accepted here, while the same text without
    // broadcast is refused below.
    EXPECT_TRUE(replaySendTarget(true, QString(), 1).broadcast);

    const struct {
        bool broadcast;
        const char* address;
        int port;
        const char* message;
    } bad[] = {
        { false, "10.0.0.5", 0, "端口要在 1 到 65535" },
        { true, "", 65536, "端口要在 1 到 65535" },
        { false, "", -1, "端口要在 1 到 65535" }, // the port is checked first
        { false, "   ", 8190, "地址不对" },
    };
    for (const auto& b : bad)
        EXPECT_EQ(messageOf([&] { replaySendTarget(b.broadcast, QString::fromUtf8(b.address), b.port); }),
            QString::fromUtf8(b.message))
            << b.address << ":" << b.port;
}

TEST(ReplaySources, WhichFilesCanBeReplayed)
{
    // Whether a file opens depends on the end of its name, whether it keeps raw data on marks in
    // the name as well. A raw mark doesn't help a file that can't be opened, as raw_a.txt shows,
    // and an ending on the directory doesn't count for the file inside it.
    const struct {
        const char* path;
        bool canOpen, keepsRaw;
    } cases[] = {
        { "/data/a.qx2dat", true, false },
        { "C:\\data\\raw_20240101.qx2dat", true, true },
        { "/data/x-raw_1.qx2dat.gz", true, true },
        { "/data/QX2-hs-20240101_1.pcapng", true, true }, // prefix in any case
        { "/data/qx2-HS-a.PCAPNG.ZIP", true, true },
        { "/data/b.pcapng.xz", true, false },
        { "/data/b.pcapng.bz2", true, false },
        { "/data/old.HS2", true, true },
        { "/data/wl_1.qx2dat.zip.gz", false, false }, // only one compression suffix
        { "/data/a.csv", false, false },
        { "/data/raw_a.txt", false, false },
        { "/data/a.qx2dat.7z", false, false },
        { "/data.qx2dat/readme", false, false },
    };
    for (const auto& c : cases) {
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(replayCanOpen(p), c.canOpen) << c.path;
        EXPECT_EQ(replayKeepsRawFile(p), c.keepsRaw) << c.path;
    }
}

TEST(ReplaySources, TextRecordKinds)
{
    // The header uses CR LF and the last line a bare LF, so both endings must work in one record.
    // Of the five data lines that aren't blank, two hold no usable item and send nothing, yet
    // their times still count for the rate.
    const QString wl = QStringLiteral("QX2 data\r\nType: wl\r\nEndOfHeader\r\n"
                                      "1000,1:1530000,2:1540000\r\n"
                                      "1010\r\n" // time only
                                      "1020,a:b,1x2\r\n" // nothing converts
                                      "   \r\n"
                                      "1030,0:1530000,64:1530000,3:1560000:9\r\n"
                                      "1040,2:1509999,2:1600000\n");
    auto s = textReplaySource(QStringLiteral("wl.qx2dat"), wl);
    EXPECT_EQ(s->name(), QStringLiteral("wl.qx2dat"));
    const auto frames = drain(*s);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(decodedWl(frames[0]), (std::vector<RawWlPoint> { { 1, 1530000 }, { 2, 1540000 } }));
    // Channel 0 and 64 are dropped (n is limited to 63); the third part of an item is ignored.
    EXPECT_EQ(decodedWl(frames[1]), (std::vector<RawWlPoint> { { 3, 1560000 } }));
    EXPECT_EQ(decodedWl(frames[2]), (std::vector<RawWlPoint> { { 2, 1510000 }, { 2, 1510000 + 65535 } }));
    // Five times 1000..1040 in the first lines (a blank first field is skipped): 4 intervals over 40 ms.
    EXPECT_DOUBLE_EQ(s->nativeHz(), 100);
    // After reset() the source must repeat the same frames, not carry on from the end.
    s->reset();
    EXPECT_EQ(drain(*s), frames);

    // Only the first line is whole. The others fail in turn on a channel that is no number, no
    // values at all, a value that is no number, one bad value among good ones, and a count of 3
    // with two values. A spectrum is sent complete or not at all.
    auto os = textReplaySource(QStringLiteral("os"),
        QStringLiteral("Type: os\nEndOfHeader\n5,3,2,10,20\n6,x,1,10\n7,2,0\n8,1,1,y\n"
                       "9,3,3,10,x,20\n10,3,3,10,20\n"));
    const auto spectra = drain(*os);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0], osPacket(3, std::vector<qint64> { 10, 20 }));

    // The field after the time is skipped and the hex fields behind it are joined, so ff00 and AB
    // make one datagram of three bytes. An odd number of digits, letters that aren't hex and a
    // missing payload send nothing; blanks around the digits are allowed.
    auto raw = textReplaySource(QStringLiteral("raw"),
        QStringLiteral("Type: raw\nEndOfHeader\n1,10.0.0.1:8190,ff00,AB\n2,x,abc\n3,x,zz\n4,x\n5,x, 01 \n"));
    EXPECT_EQ(drain(*raw), (std::vector<QByteArray> { QByteArray("\xFF\x00\xAB", 3), QByteArray("\x01", 1) }));

    // A kind without a conversion yields nothing.
    auto pv = textReplaySource(QStringLiteral("pv"), QStringLiteral("Type: pv\nEndOfHeader\n1,1:2:3\n"));
    EXPECT_FALSE(pv->next());
}

TEST(ReplaySources, TextRecordHeaderAndRate)
{
    // No end of header: every line is data and the kind still comes from its "Type:" line.
    auto a = textReplaySource(QStringLiteral("a"), QStringLiteral("0,1:1520000\rType: wl\r10,1:1521000\r"));
    EXPECT_EQ(drain(*a).size(), 2u);
    EXPECT_DOUBLE_EQ(a->nativeHz(), 100); // times 0 and 10 ("Type: wl" is skipped but counted)

    // Equal stamps give no time span to divide by, so the rate falls back to the default of 50.
    QString same = QStringLiteral("Type: wl\nEndOfHeader\n");
    for (int i = 0; i < 45; ++i)
        same += QStringLiteral("777,1:1520000\n");
    EXPECT_DOUBLE_EQ(textReplaySource(QStringLiteral("b"), same)->nativeHz(), 50);

    // The lines up to the first whole second count, that one included; the rate is limited to 500 kHz.
    QString fast = QStringLiteral("Type: wl\nEndOfHeader\n");
    for (int i = 0; i < 40; ++i)
        fast += QStringLiteral("%1,1:1520000\n").arg(i < 39 ? 0 : 1);
    fast += QStringLiteral("1000,1:1520000\n");
    fast += QStringLiteral("100000,1:1520000\n");
    EXPECT_DOUBLE_EQ(textReplaySource(QStringLiteral("c"), fast)->nativeHz(), 40);
    QString faster = QStringLiteral("Type: wl\nEndOfHeader\n");
    // 699 intervals in 1 ms would be 699000 Hz, which the limit brings down to 500000.
    for (int i = 0; i < 700; ++i)
        faster += QStringLiteral("%1,1:1520000\n").arg(i < 699 ? 0 : 1);
    EXPECT_DOUBLE_EQ(textReplaySource(QStringLiteral("e"), faster)->nativeHz(), 500000);
    EXPECT_DOUBLE_EQ(
        textReplaySource(QStringLiteral("d"), QStringLiteral("Type: wl\nEndOfHeader\n5\n"))->nativeHz(), 50);
}

TEST(ReplaySources, OpeningTextFiles)
{
    QTemporaryDir dir;
    const QByteArray text = "Type: wl\nEndOfHeader\n1000,1:1530000\n1020,1:1530100\n";
    // The record stands second here and its ending is in capitals, so it must be found by name,
    // whatever its case or place. The notes hold just one data line, so reading them by mistake
    // would break the frame count below.
    ZipEntries two;
    two.set(QStringLiteral("notes.txt"), "Type: wl\nEndOfHeader\n1,1:1\n");
    two.set(QStringLiteral("Data.QX2DAT"), text);
    // With no entry named like a record, the first entry is read whatever it is called.
    ZipEntries other;
    other.set(QStringLiteral("first.bin"), text);
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        { "a.qx2dat", text },
        { "a.QX2DAT.gz", codecs::gzipCompress(text) },
        { "a.qx2dat.bz2", codecs::bzip2Compress(text) },
        { "a.qx2dat.zip", ZipStore::write(two, true) },
        { "b.qx2dat.zip", ZipStore::write(other) },
    };
    for (const auto& f : files) {
        auto s = openReplayFile(saveFile(QDir(dir.path()), QString::fromUtf8(f.name), f.bytes));
        EXPECT_EQ(s->name(), QString::fromUtf8(f.name));
        // One interval of 20 ms gives 50, which is also the default rate. The frame count and the
        // second wavelength below are therefore what shows that the right data was read.
        EXPECT_DOUBLE_EQ(s->nativeHz(), 50) << f.name;
        const auto frames = drain(*s);
        ASSERT_EQ(frames.size(), 2u) << f.name;
        EXPECT_EQ(decodedWl(frames[1]), (std::vector<RawWlPoint> { { 1, 1530100 } }));
    }
    // An empty path means there is no xz file to try, and the case is left out without failing.
    if (const QString xz = qx::testing::saveXz(QDir(dir.path()), QStringLiteral("c.qx2dat.xz"), text); !xz.isEmpty()) {
        EXPECT_EQ(drain(*openReplayFile(xz)).size(), 2u);
    }

    // A compressed record replaces malformed UTF-8; a plain one refuses it.
    const QByteArray bad = text + "\xC3\n1040,1:1530200\n";
    EXPECT_EQ(
        drain(*openReplayFile(saveFile(QDir(dir.path()), "bad.qx2dat.gz", codecs::gzipCompress(bad)))).size(), 3u);
    EXPECT_NE(messageOf([&] { openReplayFile(saveFile(QDir(dir.path()), "bad.qx2dat", bad)); }),
        QStringLiteral("<no error>"));

    // Refusals, each with its own message.
    QFile huge(dir.filePath(QStringLiteral("huge.qx2dat")));
    // resize() sets the length without the test writing any content. One byte over the limit is
    // enough for the refusal.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(replay::kTextLimit + 1));
    huge.close();
    // A single repeated byte packs very tightly, so the file itself stays small and only the
    // unpacked size passes the limit.
    const QByteArray inflatesTooFar = codecs::gzipCompress(QByteArray(replay::kInflatedTextLimit + 1, '\n'));
    const struct {
        QString path;
        const char* message;
    } refused[] = {
        { huge.fileName(), "文本记录超过 32MB，请播放高速记录（.pcapng、.hs2）或较短的文件" },
        { saveFile(QDir(dir.path()), "e.qx2dat.zip", ZipStore::write({})), "压缩包是空的" },
        { saveFile(QDir(dir.path()), "f.qx2dat.gz", inflatesTooFar), "解开后超过 48MB" },
        { saveFile(QDir(dir.path()), "g.csv", text), "这种文件不能按 UDP 回放" },
        { saveFile(QDir(dir.path()), "g.qx2dat.7z", text), "这种文件不能按 UDP 回放" },
    };
    for (const auto& r : refused)
        EXPECT_EQ(messageOf([&] { openReplayFile(r.path); }), QString::fromUtf8(r.message)) << r.path.toStdString();
    // Damaged compressed data and missing files pass their readers' errors on.
    EXPECT_NE(messageOf([&] { openReplayFile(saveFile(QDir(dir.path()), "h.qx2dat.gz", "not gzip")); }),
        QStringLiteral("<no error>"));
    EXPECT_NE(messageOf([&] { openReplayFile(dir.filePath(QStringLiteral("missing.qx2dat"))); }),
        QStringLiteral("<no error>"));
}

// A record cut inside its last line sends no frame made of the cut text.
TEST(ReplaySources, ACutLastLineIsNotSent)
{
    QTemporaryDir dir;
    // Each record has one whole data line and a second one without a line end. The cut spectrum
    // line still states 3 values and holds 3, since 65535 was cut to 6, and 1:15 still reads as a
    // valid item. Only the missing line end shows that the text is incomplete, so a last line has
    // to be ended to be sent.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        { "wl.qx2dat", "Type: wl\nEndOfHeader\n1000,1:1530000\n1020,1:15" },
        { "wl_time.qx2dat", "Type: wl\nEndOfHeader\n1000,1:1530000\n10" },
        { "os.qx2dat", "Type: os\nEndOfHeader\n1000,2,3,10,0,65535\n1020,2,3,10,0,6" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drain(*textReplaySource(c.name, QString::fromUtf8(c.text))).size(), 1u) << c.name;
        const QString plain = saveFile(QDir(dir.path()), QString::fromUtf8(c.name), c.text);
        EXPECT_EQ(drain(*openReplayFile(plain)).size(), 1u) << c.name;
        const QString gz = saveFile(QDir(dir.path()), QString::fromUtf8(c.name) + ".gz", codecs::gzipCompress(c.text));
        EXPECT_EQ(drain(*openReplayFile(gz)).size(), 1u) << c.name;
    }
}

TEST(ReplaySources, OldHighSpeedRecords)
{
    QTemporaryDir dir;
    // A count of 0 means unknown and a larger count than the data is cut to what is there; a
    // smaller one is obeyed. With 3 channels a frame has 10 bytes, so the 7 extra bytes in the
    // first case are no frame. 63 channels is the highest number accepted, as the refusals below
    // show for 64.
    const struct {
        const char* label;
        QByteArray bytes;
        int frames;
        double hz;
    } cases[] = {
        { "count 0 plays every whole frame", hs2(3, 2000, 0, 5, 7), 5, 2000 },
        { "count larger than the data", hs2(3, 2000, 99, 5), 5, 2000 },
        { "count smaller than the data", hs2(3, 2000, 2, 5), 2, 2000 },
        { "rate 0 counts as 1", hs2(1, 0, 0, 600), 600, 1 }, // more than one read of 256 frames
        { "header only", hs2(63, 10, 0, 0), 0, 10 },
    };
    for (const auto& c : cases) {
        auto s = openReplayFile(saveFile(QDir(dir.path()), QStringLiteral("r.hs2"), c.bytes));
        EXPECT_EQ(s->name(), QStringLiteral("r.hs2"));
        EXPECT_DOUBLE_EQ(s->nativeHz(), c.hz) << c.label;
        const auto frames = drain(*s);
        ASSERT_EQ(int(frames.size()), c.frames) << c.label;
        // The last frame is checked because its values depend on its number: frame 599 of one
        // channel reads 1510000 + 29950. A slip at a border between reads would shift it.
        if (c.frames > 0) {
            const auto last = decodedWl(frames.back());
            const int ch = int(last.size());
            for (int k = 0; k < ch; ++k)
                EXPECT_EQ(last[size_t(k)], (RawWlPoint { k + 1, 1510000 + 50 * (c.frames - 1) + k })) << c.label;
            s->reset();
            EXPECT_EQ(s->next(), frames.front()) << c.label;
        }
        // A closed source gives nothing more, also when reset() has just rewound it and frames are
        // left.
        s->close();
        EXPECT_FALSE(s->next());
    }

    QByteArray magic = hs2(2, 100, 0, 1);
    magic[0] = 'X';
    // 11 bytes are one short of the header. The other entries have a full header and differ in one
    // field each, so each one reaches its own check.
    const struct {
        QByteArray bytes;
        const char* message;
    } refused[] = {
        { hs2(2, 100, 0, 1).first(11), "高速记录太短" },
        { magic, "不是高速记录" },
        { hs2(0, 100, 0, 0), "高速记录通道数不对" },
        { hs2(64, 100, 0, 1), "高速记录通道数不对" },
    };
    for (const auto& r : refused)
        EXPECT_EQ(messageOf([&] { openReplayFile(saveFile(QDir(dir.path()), QStringLiteral("bad.hs2"), r.bytes)); }),
            QString::fromUtf8(r.message));

    // A record that shrinks under the reader ends at the last whole frame it can read.
    auto buffer = std::make_unique<QBuffer>();
    // The source takes over the buffer, but the test keeps this pointer to shorten the data later.
    // It is valid only while the source lives.
    QBuffer* raw = buffer.get();
    raw->setData(hs2(2, 100, 0, 300));
    raw->open(QIODevice::ReadOnly);
    auto s = hs2ReplaySource(QStringLiteral("mem"), std::move(buffer));
    // 256 frames are exactly one read, so nothing read earlier is left over and the next call has
    // to go back to the shortened buffer.
    EXPECT_EQ(drain(*s, 256).size(), 256u);
    // Leaves the header, 256 frames of 8 bytes and 5 bytes of the next, too few for a frame.
    raw->buffer().truncate(12 + 8 * 256 + 5);
    EXPECT_FALSE(s->next());
}

namespace {

// Drops every block that mentions the text, as a capture written without that event would be.
QByteArray withoutBlocksHolding(const QByteArray& capture, const QByteArray& text)
{
    QByteArray out;
    qsizetype at = 0;
    // A capture is a chain of blocks, each starting with a 4-byte type and a 4-byte little-endian
    // length that covers the whole block. The 8 bytes must be there before the length is read. The
    // walk trusts that length to reach the next block, so it suits only well-formed captures such
    // as those just written by Qx2Capture.
    while (at + 8 <= capture.size()) {
        const quint32 len = quint8(capture[at + 4]) | quint8(capture[at + 5]) << 8 | quint8(capture[at + 6]) << 16
            | quint32(quint8(capture[at + 7])) << 24;
        const QByteArray block = capture.mid(at, len);
        if (!block.contains(text))
            out += block;
        at += len;
    }
    return out;
}

// Writes a capture of two channels in which the first rises and the second falls by 1 for each
// frame. A payload therefore tells its own frame number: frame 999 holds 1520999 and 1529001.
QByteArray hsCapture(int sampleHz, int frames)
{
    QByteArray out;
    Qx2Capture cap(
        Json::object(), [&](QByteArrayView v) { out.append(v.data(), v.size()); }, "qx_gui");
    const quint32 hs = cap.hsInterface(kT0, 1024, 2, 0, sampleHz, QStringLiteral("rect"));
    // Whole-number division: 20000 Hz gives 50000 ns exactly. A rate that doesn't divide a
    // thousand million evenly would get stamps slightly too close together.
    const qint64 stepNs = 1000000000LL / sampleHz;
    for (int s = 0; s < frames; ++s) {
        const qint64 pm[2] = { 1520000 + s, 1530000 - s };
        cap.hsFrame(hs, kT0 + s * stepNs, quint32(s), pm);
    }
    cap.close(kT0 + frames * stepNs);
    return out;
}

} // namespace

TEST(ReplaySources, CapturesOfDatagramsAndHighSpeedFrames)
{
    QByteArray out;
    {
        Qx2Capture cap(
            Json::object(), [&](QByteArrayView v) { out.append(v.data(), v.size()); }, "qx_gui");
        const quint32 udp = cap.udpInterface(8190);
        cap.event(kT0, QStringLiteral("listen_start"), QStringLiteral("port=8190"));
        // Lengths 3 to 7 and fill bytes 0xFF down to 0xFB make the payloads all different, so a
        // wrong order or a cut shows. They aren't valid frames either: recorded datagrams are
        // passed on byte for byte.
        for (int i = 0; i < 5; ++i)
            cap.datagram(udp, kT0 + i * 4000000LL, "10.1.1.1", 7, QByteArray(3 + i, char(0xFF - i)));
        cap.close(kT0 + 30000000LL);
    }
    auto s = captureReplaySource(QStringLiteral("c"), out);
    EXPECT_DOUBLE_EQ(s->nativeHz(), 250); // the first two datagrams, 4 ms apart
    const auto payloads = drain(*s);
    ASSERT_EQ(payloads.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(payloads[size_t(i)], QByteArray(3 + i, char(0xFF - i)));
    s->reset();
    EXPECT_EQ(drain(*s), payloads);

    // High-speed frames: the rate comes from the capture's start event and every frame is a wavelength frame.
    const QByteArray hs = hsCapture(20000, 1000);
    auto h = captureReplaySource(QStringLiteral("h"), hs);
    EXPECT_DOUBLE_EQ(h->nativeHz(), 20000);
    const auto frames = drain(*h);
    ASSERT_EQ(frames.size(), 1000u);
    EXPECT_EQ(decodedWl(frames[999]), (std::vector<RawWlPoint> { { 1, 1520999 }, { 2, 1529001 } }));

    // Without that event the estimate counts the frames of the first batches, not the batches.
    auto noStart = captureReplaySource(QStringLiteral("n"), withoutBlocksHolding(hs, "hs_start"));
    // A small tolerance, because this rate is computed from time stamps and not read from the
    // start event.
    EXPECT_NEAR(noStart->nativeHz(), 20000, 1);
    EXPECT_EQ(drain(*noStart).size(), 1000u);

    // Only events: nothing to send, the default rate.
    QByteArray events;
    {
        Qx2Capture cap(
            Json::object(), [&](QByteArrayView v) { events.append(v.data(), v.size()); }, "qx_gui");
        cap.event(kT0, QStringLiteral("note"), QStringLiteral("x"));
        cap.close(kT0 + 1);
    }
    auto e = captureReplaySource(QStringLiteral("e"), events);
    EXPECT_DOUBLE_EQ(e->nativeHz(), 50);
    EXPECT_FALSE(e->next());

    // Bytes that are no capture are refused when the source is made, not at the first next().
    EXPECT_NE(messageOf([] { captureReplaySource(QStringLiteral("x"), QByteArray("not a capture")); }),
        QStringLiteral("<no error>"));
}

TEST(ReplaySources, CaptureFilesPlainAndPacked)
{
    QTemporaryDir dir;
    const QByteArray hs = hsCapture(5000, 300);
    // Both files carry the same bytes, so the rate, the frames and the rewinding must not depend
    // on the packing.
    for (const auto& [name, bytes] :
        { std::pair { "QX2-hs-1.pcapng", hs }, std::pair { "QX2-hs-1.pcapng.gz", codecs::gzipCompress(hs) } }) {
        auto s = openReplayFile(saveFile(QDir(dir.path()), QString::fromLatin1(name), bytes));
        EXPECT_EQ(s->name(), QString::fromLatin1(name));
        EXPECT_DOUBLE_EQ(s->nativeHz(), 5000);
        const auto frames = drain(*s);
        EXPECT_EQ(frames.size(), 300u) << name;
        s->reset();
        EXPECT_EQ(s->next(), frames.front());
        s->close();
    }
}

namespace {

// Every block after the section header states a length past its end, as a capture whose lengths lie.
QByteArray withLyingLengths(QByteArray capture, quint32 extra)
{
    const auto lengthAt = [&](qsizetype at) {
        return quint32(quint8(capture[at + 4])) | quint32(quint8(capture[at + 5])) << 8
            | quint32(quint8(capture[at + 6])) << 16 | quint32(quint8(capture[at + 7])) << 24;
    };
    // Starts behind the section header, which stays correct so that the reader accepts the file
    // and fails only at a later block.
    qsizetype at = lengthAt(0);
    while (at + 8 <= capture.size()) {
        // The true length is read before it is overwritten, and the walk goes on by it. Stepping
        // by the changed length would miss the following blocks.
        const quint32 len = lengthAt(at);
        const quint32 lie = len + extra;
        for (int b = 0; b < 4; ++b)
            capture[at + 4 + b] = char((lie >> (8 * b)) & 0xFF);
        at += len;
    }
    return capture;
}

} // namespace

TEST(ReplaySources, ACaptureWithNothingReadableSaysSoWithTheReadersReason)
{
    QTemporaryDir dir;
    // Kept short on purpose: with many more frames, 1024 extra bytes could still end inside the
    // file, and the second case would no longer fail for the reason it names.
    const QByteArray hs = hsCapture(5000, 50);
    // A length that is no multiple of 4, and one past the end of the file.
    const struct {
        // Block lengths in this format are multiples of 4. Adding 2 breaks that rule, while adding
        // 1024 keeps it, so the second case gets past the first check and meets the one for the
        // remaining size.
        quint32 extra;
        const char* why;
    } lies[] = { { 2, "的块长度不对" }, { 1024, "的块比文件剩下的还长" } };
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.why);
        const QByteArray damaged = withLyingLengths(hs, lie.extra);
        const QString inMemory = messageOf([&] { captureReplaySource(QStringLiteral("d"), damaged); });
        // The message joins a fixed opening, the number of the block and the reader's own reason.
        // The two ends are checked and the number is left open.
        EXPECT_TRUE(inMemory.startsWith(QStringLiteral("录制文件已损坏，读不出可播放的数据：第 ")))
            << qPrintable(inMemory);
        EXPECT_TRUE(inMemory.endsWith(QString::fromUtf8(lie.why))) << qPrintable(inMemory);
        // Plain and packed files say the same.
        const QString plain = messageOf(
            [&] { openReplayFile(saveFile(QDir(dir.path()), QStringLiteral("QX2-hs-d.pcapng"), damaged)); });
        const QString packed = messageOf([&] {
            openReplayFile(
                saveFile(QDir(dir.path()), QStringLiteral("QX2-hs-d.pcapng.gz"), codecs::gzipCompress(damaged)));
        });
        EXPECT_EQ(plain, inMemory);
        EXPECT_EQ(packed, inMemory);
    }
    // Damage after readable records still plays what comes before it, as a capture cut by a power loss does.
    QByteArray cut = hs;
    // Takes the end off the last block only. Damage is an error just when no playable data comes
    // before it.
    cut.chop(9);
    auto s = captureReplaySource(QStringLiteral("cut"), cut);
    EXPECT_FALSE(drain(*s).empty());
}

TEST(ReplayPlaylist, OrderLoopAndEmptySources)
{
    // Builds a text source with the given number of lines, each sending one frame, so the names
    // collected below show how many frames came from which source.
    auto text = [](const char* name, int lines) {
        QString t = QStringLiteral("Type: wl\nEndOfHeader\n");
        for (int i = 0; i < lines; ++i)
            t += QStringLiteral("%1,1:%2\n").arg(i).arg(1520000 + i);
        return textReplaySource(QString::fromLatin1(name), t);
    };
    ReplaySources sources;
    sources.push_back(text("a", 2));
    // A source that never yields a frame, placed between two that do. The playlist has to pass
    // over it without ending, and its name must not turn up.
    sources.push_back(textReplaySource(QStringLiteral("pv"), QStringLiteral("Type: pv\nEndOfHeader\n1,1:2\n")));
    sources.push_back(text("b", 1));
    ReplayPlaylist list(std::move(sources), false);
    EXPECT_EQ(list.currentName(), QString());
    std::vector<QString> names;
    while (list.next())
        names.push_back(list.currentName());
    EXPECT_EQ(names, (std::vector<QString> { "a", "a", "b" }));
    EXPECT_EQ(list.index(), 2u); // stays on the last source, which was reset

    // Looping: the sources start again; a list that yields nothing ends instead of spinning.
    list.setLoop(true);
    names.clear();
    // Five calls cover the rest of the old round, one full round of a, a, b and the start of the
    // next, with the empty source passed over each time.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(list.next());
        names.push_back(list.currentName());
    }
    EXPECT_EQ(names, (std::vector<QString> { "b", "a", "a", "b", "a" })); // it had stopped on the last one

    ReplaySources empty;
    // With looping on, a full round without a frame has to end the list, or next() would never
    // return.
    empty.push_back(textReplaySource(QStringLiteral("pv"), QStringLiteral("Type: pv\n")));
    ReplayPlaylist nothing(std::move(empty), true);
    EXPECT_FALSE(nothing.next());
    EXPECT_FALSE(ReplayPlaylist({}, true).next());

    // A demonstration with loop starts again at frame 0.
    ReplaySources demo;
    demo.push_back(std::make_unique<DemoSource>(ReplayDemo::fbgSlow));
    ReplayPlaylist looped(std::move(demo), true);
    // The loop takes 999 more frames after this one, so the last call is the 1001st and has to
    // repeat the first.
    const auto first = looped.next();
    for (int i = 1; i < 1000; ++i)
        ASSERT_TRUE(looped.next());
    EXPECT_EQ(looped.next(), first);
}

TEST(ReplaySources, RatesOfRecordingsWithEvenAndBatchedStamps)
{
    // Pairs of a rate and a batch length in ms, where 0 means no batches. In a batch many samples
    // share a stamp: 2000 Hz in batches of 100 ms puts 200 on one. An estimate from the first few
    // records would see no time pass there, so enough distinct stamps have to be taken in.
    const qx::testing::RecordedRate cases[] = { { 50, 0 }, { 1000, 0 }, { 2000, 0 }, { 10000, 0 }, { 50000, 0 },
        { 50, 100 }, { 2000, 20 }, { 2000, 100 }, { 50000, 8 } };
    for (const qx::testing::RecordedRate& r : cases) {
        const double text = textReplaySource(QStringLiteral("t"), qx::testing::recordedText(r))->nativeHz();
        EXPECT_NEAR(text, r.hz, r.hz * 0.01) << r.hz << " Hz in batches of " << r.batchMs << " ms, text";
        const double capture = captureReplaySource(QStringLiteral("c"), qx::testing::recordedCapture(r))->nativeHz();
        EXPECT_NEAR(capture, r.hz, r.hz * 0.01) << r.hz << " Hz in batches of " << r.batchMs << " ms, capture";
    }
}

namespace {

// The line conversions written plainly, with whole strings split at commas and colons and numbers read
// by the common parser: the text source must send exactly these datagrams.
std::optional<QByteArray> plainWl(const QString& line)
{
    const QStringList fields = line.trimmed().split(u',');
    if (fields.size() < 2)
        return std::nullopt;
    std::vector<qint64> ch, pm;
    // Starts at 1 because field 0 is the time. It is never parsed, so a line with a broken time is
    // still sent.
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QStringList parts = fields[i].split(u':');
        // An item without a colon is skipped alone and the rest of the line still counts. Parts
        // after the second are ignored, which is how a unit behind the wavelength gets through.
        if (parts.size() < 2)
            continue;
        const auto c = num::parseDecimalInt(parts[0]);
        const auto w = num::parseDecimalInt(parts[1]);
        if (c && w) {
            ch.push_back(*c);
            pm.push_back(*w);
        }
    }
    // Needed because wlPacket turns empty lists into a frame with one empty channel, and a line
    // without a usable item must send nothing. Channel limits are left to wlPacket, so a line
    // holding only channel 0 still makes a datagram.
    if (ch.empty())
        return std::nullopt;
    return wlPacket(ch, pm);
}

std::optional<QByteArray> plainOs(const QString& line)
{
    const QStringList fields = line.trimmed().split(u',');
    if (fields.size() < 4)
        return std::nullopt;
    const auto channel = num::parseDecimalInt(fields[1]);
    const auto count = num::parseDecimalInt(fields[2]);
    // The stated count must match the values present, after the time, channel and count fields:
    // 5,3,2,10,20 has 5 fields and 5 - 3 = 2. Unlike a wavelength line, one bad value below
    // rejects the whole line.
    if (!channel || !count || *count != fields.size() - 3)
        return std::nullopt;
    std::vector<qint64> values;
    for (qsizetype i = 3; i < fields.size(); ++i) {
        const auto v = num::parseDecimalInt(fields[i]);
        if (!v)
            return std::nullopt;
        values.push_back(*v);
    }
    return osPacket(*channel, values);
}

// Puts a header for the kind before the lines and returns what the source sends. The body has to
// end its last line, or that line is held back as cut.
std::vector<QByteArray> sentFor(const QString& kind, const QString& body)
{
    auto s = textReplaySource(
        QStringLiteral("t"), QStringLiteral("Type: ") + kind + QStringLiteral("\nEndOfHeader\n") + body);
    return drain(*s);
}

// Each line alone in a record of the kind: the source sends the plain conversion's datagram, or nothing.
void expectPlainConversion(
    const QString& kind, std::span<const QString> lines, std::optional<QByteArray> (*plain)(const QString&))
{
    // One record for each line, so that a difference points at the line that caused it. When the
    // plain conversion gives nothing, the expected list is empty and the source must send nothing
    // at all.
    for (const QString& line : lines) {
        std::vector<QByteArray> want;
        if (const auto p = plain(line))
            want.push_back(*p);
        EXPECT_EQ(sentFor(kind, line + u'\n'), want) << line.toStdString();
    }
}

} // namespace

TEST(ReplaySources, TextLinesGiveThePlainConversionsDatagrams)
{
    // 300 items over channels 1 to 70, with wavelengths from 1509000 to 1583750. One long line
    // thus passes the highest channel and both ends of the 16-bit offset.
    QString many = QStringLiteral("5");
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral(",%1:%2").arg(1 + i % 70).arg(1509000 + 250 * i);
    // The table doesn't say which items are accepted, as the expected result comes from the plain
    // conversion. The long numbers sit at the borders of 64 bits: 9223372036854775807 fits and the
    // next one doesn't, and 18446744073709551616 would wrap round to 0 in a parser that missed the
    // overflow.
    const QString lines[] = {
        QStringLiteral("1000,1:1530000"),
        QStringLiteral("1000,1:1530000:pm,2:1540000:pm"), // a unit after the wavelength
        QStringLiteral("1000,1:1530000::x,2::1540000,3:"), // empty parts
        QStringLiteral("1000,-1:1530000,2:-1530000,+3:+1530000,004:0001530000"),
        QStringLiteral("1000,1:9223372036854775807,2:9223372036854775808,3:-9223372036854775808"),
        QStringLiteral("1000,1:-9223372036854775809,4:18446744073709551616,5:99999999999999999999"),
        QStringLiteral("1000, 1 : 1530000 ,\t2:1540000\t,3 :1550000"),
        QStringLiteral("1000,\u00A01:1530000\u3000,2:\u2003"
                       "1540000"), // blanks beyond ASCII
        QStringLiteral("1000,\uFF11:1530000,2:1\uFF15\uFF13\uFF10000,3:15300\u00B2"), // digits that are not ASCII
        QStringLiteral("1000,1: -5,2:- 5,3:+,4:-,5:1 5,6:1530000"),
        QStringLiteral("1000,,1:1530000,,"),
        QStringLiteral("1000,0:1530000,64:1530000,63:1600000"),
        QStringLiteral("1000,63:1510001"),
        QStringLiteral("1000"),
        QStringLiteral("1000,1530000"),
        QStringLiteral(","),
        QStringLiteral(":,:"),
        QStringLiteral("x,1:1530000"), // a time that is no number does not matter
        many,
    };
    expectPlainConversion(QStringLiteral("wl"), lines, plainWl);
    EXPECT_EQ(quint8(plainWl(many)->at(4)), 63);
    // The lowest 64-bit wavelength is sent as offset 0, the highest as 65535.
    EXPECT_EQ(
        decodedWl(
            sentFor(QStringLiteral("wl"), QStringLiteral("1,1:-9223372036854775808,1:9223372036854775807\n")).at(0)),
        (std::vector<RawWlPoint> { { 1, 1510000 }, { 1, 1510000 + 65535 } }));

    // Signs, blanks and leading zeros are tried in the channel, the count and the values. The
    // count 02 must still equal two values, and -10 and 70000 are sent as 0 and 65535.
    const QString spectra[] = {
        QStringLiteral("5,3,2,10,20"),
        QStringLiteral("5,-3,3,-10,+20,70000"),
        QStringLiteral("5, 3 ,2, 10 ,\u00A020"),
        QStringLiteral("5,3,2,10,9223372036854775808"),
        QStringLiteral("5,3,02,10,20"),
        QStringLiteral("5,\uFF13,2,10,20"),
    };
    expectPlainConversion(QStringLiteral("os"), spectra, plainOs);
}

TEST(ReplaySources, ScrambledTextLinesGiveThePlainConversionsDatagrams)
{
    // Lines of the characters that matter to the conversions, ended by LF, CR LF or CR, in one record.
    const QString alphabet = QStringLiteral("0123456789::,,+- \t\u00A0\uFF11");
    const char16_t* const ends[] = { u"\n", u"\r\n", u"\r" };
    // A fixed seed gives the same lines on every run, so a failure can be repeated.
    quint32 seed = 12345;
    auto random = [&seed](quint32 below) {
        // Unsigned arithmetic wraps by rule, which the generator needs. The low bits of such a
        // generator repeat after a short cycle, so they are shifted out before the remainder is
        // taken.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    // Zero to seven characters from the alphabet. Commas and colons can be among them, so junk may
    // split into more fields or parts than the loop below asked for.
    auto junk = [&] {
        QString f;
        for (int i = int(random(8)); i > 0; --i)
            f += alphabet[qsizetype(random(quint32(alphabet.size())))];
        return f;
    };
    QString wlBody, osBody;
    std::vector<QByteArray> wlWant, osWant;
    // Each line begins with its number, so it is never blank, and a line ended by CR is never
    // followed directly by an LF that would turn the two into one ending.
    for (int n = 0; n < 3000; ++n) {
        const QString end = QString::fromUtf16(ends[random(3)]);
        const int fields = int(random(12));
        QString wl = QString::number(n);
        // About a third of the items are junk. The others use channels 0 to 69 and wavelengths
        // 1500000 to 1579999, which go past the limits on both sides.
        for (int f = 0; f < fields; ++f)
            wl += u','
                + (random(3) == 0 ? junk() : QStringLiteral("%1:%2").arg(random(70)).arg(1500000 + random(80000)));
        wlBody += wl + end;
        if (const auto p = plainWl(wl))
            wlWant.push_back(*p);

        // The stated count is right or one too low with equal chance, so many lines are refused
        // for the count alone. Junk is rarer here, since a single bad value already loses the
        // whole line.
        QString os = QStringLiteral("%1,%2,%3").arg(n).arg(random(70)).arg(fields - int(random(2)));
        for (int f = 0; f < fields; ++f)
            os += u',' + (random(20) == 0 ? junk() : QString::number(qint64(random(140000)) - 70000));
        osBody += os + end;
        if (const auto p = plainOs(os))
            osWant.push_back(*p);
    }
    // Compares whole lists, so a frame that is missing, added or out of order shows as well as a
    // wrong byte.
    EXPECT_EQ(sentFor(QStringLiteral("wl"), wlBody), wlWant);
    EXPECT_EQ(sentFor(QStringLiteral("os"), osBody), osWant);
    // Two nearly empty lists would also be equal. These lower bounds make sure that enough lines
    // really were converted.
    EXPECT_GT(wlWant.size(), 2000u);
    EXPECT_GT(osWant.size(), 500u);
}
