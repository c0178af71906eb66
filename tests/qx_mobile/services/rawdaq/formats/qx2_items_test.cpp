/*
 * Feeds the reading side with captures and checks the items, event fields and summaries that come
 * out. Input is either made by hand, with udp, record and batch nested to build one packet for a
 * Fixture, or produced by the real writer in captureBytes. Hand-made packets cover malformed data
 * the writer would not be asked for, while written ones are cut, compressed, turned into
 * big-endian order or read in worker threads and must give matching results. The xz and tshark
 * programs must be installed for two of the tests.
 */
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace qx;
using qx::testing::itemsOf;

namespace {

constexpr qint64 kT0 = 1700000000000000000LL;

// A loopback packet around a payload, as standard tools would see it (checksums are not read).
QByteArray udp(const QByteArray& payload)
{
    // 20 bytes of IPv4 and 8 of UDP header; addresses, ports and checksums stay zero. Only the
    // version, the protocol and both lengths are filled in: for a 7-byte payload the IPv4 total is
    // 35 and the UDP length 15.
    QByteArray p(28, '\0');
    p[0] = 0x45;
    p[9] = 17;
    const int total = int(payload.size()) + 28;
    p[2] = char(total >> 8);
    p[3] = char(total & 0xFF);
    p[24] = char((total - 20) >> 8);
    p[25] = char((total - 20) & 0xFF);
    return p + payload;
}

// Writes the low width bytes of v, lowest first; higher bits are dropped, so le(65535, 2) is ff
// ff.
QByteArray le(quint64 v, int width)
{
    QByteArray b;
    for (int i = 0; i < width; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

QByteArray record(quint8 kind, const QByteArray& address, quint16 port, const QByteArray& payload, quint32 offsetUs = 0)
{
    // Offset in microseconds (4 bytes), kind (1), a flag byte that is 2 for a 16-byte address, two
    // lengths (2 each), address, port (2) and payload. Both lengths get the payload size, so these
    // records never look cut. The part before the payload is 16 bytes for IPv4 and 28 for IPv6.
    return le(offsetUs, 4) + char(kind) + char(address.size() == 16 ? 2 : 0) + le(quint64(payload.size()), 2)
        + le(quint64(payload.size()), 2) + address + le(port, 2) + payload;
}

// countDelta makes the stated record count differ from the records that really follow.
QByteArray batch(const std::vector<QByteArray>& records, int countDelta = 0)
{
    QByteArray b = le(quint64(qint64(records.size()) + countDelta), 4) + QByteArray(4, '\0');
    for (const QByteArray& r : records)
        b += r;
    return b;
}

// A capture with hand-made packets on named interfaces.
struct Fixture {
    // Must be declared before writer: members are initialised in this order, and the writer's
    // callback appends here. The callback also holds this, so a Fixture must not be copied or
    // moved.
    QByteArray bytes;
    PcapngWriter writer { [this](QByteArrayView v) { bytes.append(v.data(), v.size()); }, "{}", "test" };
    Fixture()
    {
        // The order fixes the ids used by the tests: 0 for events, 1 for UDP, 2 for high speed.
        writer.addInterface({}, "qx2-events");
        writer.addInterface({}, "qx2-udp-8190");
        writer.addInterface({}, "qx2-hs-0");
    }
    void event(const QByteArray& text, qint64 t = kT0) { writer.packet(0, t, udp(text)); }
};

Qx2Summary summaryOf(const QByteArray& bytes)
{
    Qx2Items items = Qx2Items::memory(bytes);
    return summarizeQx2Items(items);
}

// Datagrams are 1 ms apart, with a mark event after every hundredth, so 250 of them give two
// marks. Three lost datagrams are noted at the end. Only with close does the capture end in the
// writer_stop event.
QByteArray captureBytes(int datagrams, bool close)
{
    QByteArray out;
    Qx2Capture cap(
        Json::object(), [&](QByteArrayView v) { out.append(v.data(), v.size()); }, "qx_gui");
    const quint32 udp = cap.udpInterface(8190);
    for (int i = 0; i < datagrams; ++i) {
        cap.datagram(udp, kT0 + i * 1000000LL, "10.1.1.1", 7, QByteArray(100, char(i)));
        // An event also pushes out the pending batch, so the datagrams up to a mark are in the
        // output whether or not close follows.
        if (i % 100 == 99)
            cap.event(kT0 + i * 1000000LL, "mark", QString::number(i));
    }
    cap.noteDrop(kT0 + datagrams * 1000000LL, udp, Qx2LossStage::ring, 3);
    if (close)
        cap.close(kT0 + (datagrams + 1) * 1000000LL);
    return out;
}

} // namespace

TEST(Qx2Items, BadBatchesAreSkippedOnTheirOwn)
{
    Fixture f;
    // The length is given because the address contains zero bytes, which would end a plain C
    // string.
    const QByteArray v4("\x0a\x00\x00\x01", 4);
    const QByteArray v6 = QByteArray::fromHex("fe800000000000000000000000000001");
    f.writer.packet(1, kT0, udp(batch({ record(1, v4, 1, "before") })));
    // The header claims three records but two follow. The whole batch is dropped, including the
    // two good records.
    f.writer.packet(1, kT0, udp(batch({ record(1, v4, 1, "a"), record(1, v4, 1, "b") }, +1))); // count one too many
    f.writer.packet(1, kT0, udp(batch({ record(1, v4, 1, "a") }) + "x")); // bytes left over
    f.writer.packet(1, kT0, udp(batch({ record(2, v4, 0, "short") }))); // a loss must be 8 bytes
    f.writer.packet(1, kT0, udp("\x01\x00\x00")); // no batch header
    f.writer.packet(1, kT0, QByteArray("not ip at all, not at all........")); // not a loopback packet
    // These share one good batch. Kind 7 is read as a datagram, since only kind 2 means a loss;
    // the loss payload starts with the stage code 9, and the count 4 comes after it.
    f.writer.packet(1, kT0,
        udp(batch({ record(1, v6, 9, "v6", 5), record(7, v4, 2, "odd kind"), // kinds other than 2
            record(2, v4, 0, QByteArray("\x09\x04\x00\x00\x00\x00\x00\x00", 8)) })));
    // No interface 7 was added, yet the packet is still decoded as a datagram batch.
    f.writer.packet(7, kT0, udp(batch({ record(1, v4, 3, "unknown interface") })));
    const auto items = itemsOf(f.bytes);
    // One item from the first packet, three from the mixed batch and one from the unknown
    // interface; the five bad packets in between add none and do not stop the reading.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(std::get<Qx2Datagram>(items[0]).payload.toByteArray(), "before");
    const auto& six = std::get<Qx2Datagram>(items[1]);
    EXPECT_EQ(six.address, "fe80::1");
    EXPECT_EQ(six.port, 9);
    // The 5 microseconds of offset become 5000 ns on top of the packet time.
    EXPECT_EQ(six.timeNs, kT0 + 5000);
    EXPECT_EQ(std::get<Qx2Datagram>(items[2]).payload.toByteArray(), "odd kind");
    const auto& loss = std::get<Qx2Loss>(items[3]);
    EXPECT_FALSE(loss.stage.has_value()); // code 9 is no stage
    EXPECT_EQ(loss.count, 4u);
    EXPECT_EQ(std::get<Qx2Datagram>(items[4]).payload.toByteArray(), "unknown interface");
}

// Rows with read set to false must be refused, and their other columns are not looked at. In the
// rest, the severity is the low three bits of the number: 134 = 16 * 8 + 6 is info and 131 = 16 *
// 8 + 3 is err. A 7, the debug level, is also reported as info. The name ends at the first space
// and the detail is what follows, without the newline. Bytes that are not UTF-8 become replacement
// characters, one each here, and do not cause a refusal.
TEST(Qx2Items, EventsAreReadByTheirMark)
{
    struct Case {
        QByteArray text;
        bool read;
        Qx2Severity severity;
        const char* name;
        const char* detail;
    };
    const Case cases[] = {
        { "<134>QX2: listen_stop reason=user\n", true, Qx2Severity::info, "listen_stop", "reason=user" },
        { "<131>QX2: broken a b", true, Qx2Severity::err, "broken", "a b" },
        { "<132>QX2: w", true, Qx2Severity::warning, "w", "" },
        { "<133>QX2: n x", true, Qx2Severity::notice, "n", "x" },
        { "<7>QX2: seven", true, Qx2Severity::info, "seven", "" },
        { "<134>QX2: \xff\xfe bad", true, Qx2Severity::info, "\xef\xbf\xbd\xef\xbf\xbd", "bad" },
        { "<x>QX2: e", false, {}, "", "" },
        { "<>QX2: e", false, {}, "", "" },
        { "<134> e", false, {}, "", "" },
        { "134>QX2: e", false, {}, "", "" },
        { "", false, {}, "", "" },
    };
    for (const Case& c : cases) {
        const std::optional<Qx2EventItem> e = parseQx2Event(c.text, 5);
        ASSERT_EQ(e.has_value(), c.read) << c.text.toStdString();
        if (!e)
            continue;
        EXPECT_EQ(e->severity, c.severity) << c.text.toStdString();
        EXPECT_EQ(e->name, QString::fromUtf8(c.name));
        EXPECT_EQ(e->detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(e->timeNs, 5);
    }
}

TEST(Qx2Items, LoopbackAndHighSpeedDecodingRules)
{
    QByteArray p = udp("payload");
    EXPECT_EQ(parseLoopbackUdp(p)->toByteArray(), "payload");
    p[25] = 8 + 3; // a UDP length shorter than the packet ends the payload
    EXPECT_EQ(parseLoopbackUdp(p)->toByteArray(), "pay");
    // A UDP length includes its own 8-byte header, so 7 is impossible and the packet is refused.
    p[25] = 7;
    EXPECT_FALSE(parseLoopbackUdp(p));
    QByteArray q = udp("payload");
    // The two lengths are treated differently: a total length that is too small for both headers
    // is ignored, while a UDP length that is too small is fatal.
    q[3] = 30; // an IPv4 total length of 30 keeps two bytes
    EXPECT_EQ(parseLoopbackUdp(q)->toByteArray(), "pa");
    q[3] = 10; // below 28: not used
    EXPECT_EQ(parseLoopbackUdp(q)->toByteArray(), "payload");
    // One byte short of the two headers.
    EXPECT_FALSE(parseLoopbackUdp(udp("x").left(27)));
    QByteArray tcp = udp("x");
    tcp[9] = 6;
    EXPECT_FALSE(parseLoopbackUdp(tcp));

    // First sequence number 41, two frames, one channel; then a 4-byte offset and a 2-byte
    // wavelength for each frame. The stored values 0 and 65535 are the ends of the range and read
    // as 1510000 and 1575535.
    const QByteArray hs = le(41, 4) + le(2, 2) + le(1, 2) + le(0, 4) + le(0, 2) + le(20, 4) + le(65535, 2);
    const auto body = parseQx2Hs(hs);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->firstSeq, 41u);
    ASSERT_EQ(body->frames.size(), 2u);
    EXPECT_EQ(body->frames[0].pm, std::vector<qint64> { 1510000 });
    EXPECT_EQ(body->frames[1].dtNs, 20u);
    EXPECT_EQ(body->frames[1].pm, std::vector<qint64> { 1575535 });
    // The body must have exactly the length its counts call for.
    EXPECT_FALSE(parseQx2Hs(hs + "x"));
    // Zero channels are refused even when there are no frames, but zero frames with three channels
    // are a valid, empty batch.
    EXPECT_FALSE(parseQx2Hs(le(1, 4) + le(0, 2) + le(0, 2)));
    EXPECT_TRUE(parseQx2Hs(le(1, 4) + le(0, 2) + le(3, 2)).has_value());
}

TEST(Qx2Items, SummariesCountWhatWasRead)
{
    const QByteArray closed = captureBytes(250, true);
    const Qx2Summary whole = summaryOf(closed);
    EXPECT_EQ(whole.packets, 250);
    EXPECT_EQ(whole.lost, 3);
    EXPECT_EQ(whole.eventCount, 3); // two marks and writer_stop
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(qx2SummaryText(whole), "250 包 · 丢 3 · 3 条事件");

    // Cut before the last event: everything before the damage still counts.
    const Qx2Summary cut = summaryOf(closed.left(closed.size() - 8));
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.packets, 250);
    EXPECT_EQ(cut.eventCount, 2);
    // Nothing is damaged here; the summary is incomplete just because no writer_stop was written.
    const Qx2Summary open = summaryOf(captureBytes(250, false));
    EXPECT_FALSE(open.complete);

    Fixture empty;
    const Qx2Summary nothing = summaryOf(empty.bytes);
    // A capture with interfaces but no packets gives the default summary, and the text leaves out
    // the loss part when nothing was lost.
    EXPECT_EQ(nothing, Qx2Summary {});
    EXPECT_EQ(qx2SummaryText(nothing), "0 包 · 0 条事件");

    Fixture hs;
    hs.event("<134>QX2: hs_start if=qx2-hs-0 sample_hz=20000 channels=18 block=1024");
    // A frame with one channel takes 4 + 2 = 6 bytes, so 12 zero bytes are two frames; the next
    // packet adds a third.
    hs.writer.packet(2, kT0, udp(le(0, 4) + le(2, 2) + le(1, 2) + QByteArray(12, '\0')));
    hs.writer.packet(2, kT0, udp(le(2, 4) + le(1, 2) + le(1, 2) + QByteArray(6, '\0')));
    hs.event("<134>QX2: writer_stop writer=x");
    const Qx2Summary h = summaryOf(hs.bytes);
    EXPECT_EQ(h.frames, 3);
    EXPECT_EQ(h.channels, 18); // the start event wins over the batches' count
    EXPECT_EQ(h.sampleHz, 20000);
    EXPECT_TRUE(h.complete);
    EXPECT_EQ(qx2SummaryText(h), "3 帧 · 20000 Hz · 18 路");

    struct Case {
        Qx2Summary s;
        const char* text;
    };
    // The values are packets, lost, events, complete, frames, rate and channels. Any datagrams
    // select the packet form, even beside a rate (third row). Without them a known rate is enough
    // for the frame form, even with no frames (second row), and an unset rate or channel count is
    // left out.
    const Case texts[] = {
        { { 1200, 3, 5, true, 0, {}, {} }, "1200 包 · 丢 3 · 5 条事件" },
        { { 0, 0, 2, false, 0, 50, {} }, "0 帧 · 50 Hz" },
        { { 4, 0, 2, false, 0, 50, 3 }, "4 包 · 2 条事件" },
        { { 0, 0, 0, false, 40000, 20000, 18 }, "40000 帧 · 20000 Hz · 18 路" },
        { { 0, 0, 0, false, 7, {}, 2 }, "7 帧 · 2 路" },
    };
    for (const Case& c : texts)
        EXPECT_EQ(qx2SummaryText(c.s), QString::fromUtf8(c.text));

    Fixture badStart;
    // One unreadable value leaves only its own field unset; the channel count beside it is still
    // taken.
    badStart.event("<134>QX2: hs_start sample_hz=fast channels=2");
    const Qx2Summary b = summaryOf(badStart.bytes);
    EXPECT_FALSE(b.sampleHz.has_value());
    EXPECT_EQ(b.channels, 2);
}

TEST(Qx2Items, FilesPlainAndCompressedAndTheirFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray plain = captureBytes(1000, true);
    auto save
        = [&](const QString& name, const QByteArray& bytes) { return qx::testing::saveFile(dir.path(), name, bytes); };
    std::vector<QString> paths = { save("raw.pcapng", plain), save("raw.pcapng.gz", codecs::gzipCompress(plain)),
        save("raw.pcapng.bz2", codecs::bzip2Compress(plain)) };
    // An empty path is reported as a failure, but the other formats are still checked.
    const QString xz = qx::testing::saveXz(dir.path(), "raw.pcapng.xz", plain);
    EXPECT_FALSE(xz.isEmpty()) << "xz tool missing";
    if (!xz.isEmpty())
        paths.push_back(xz);
    ZipEntries zip;
    zip.set("raw.pcapng", plain);
    paths.push_back(save("raw.pcapng.zip", ZipStore::write(zip)));
    const Qx2Summary want = summaryOf(plain);
    EXPECT_EQ(want.packets, 1000);
    for (const QString& p : paths) {
        // Reads each file twice, once through the summary and once item by item, so both ways in
        // must handle each wrapping.
        EXPECT_EQ(summarizeQx2File(p), want) << p.toStdString();
        Qx2Items items = Qx2Items::open(p);
        qint64 grams = 0;
        while (auto i = items.next())
            grams += std::holds_alternative<Qx2Datagram>(*i);
        items.close();
        EXPECT_EQ(grams, 1000) << p.toStdString();
    }

    // Returns an empty string when nothing was thrown, so a non-empty result shows that a
    // FormatError arrived. Another kind of exception is not caught and fails the test.
    auto messageOf = [](const QString& path) {
        try {
            summarizeQx2File(path);
        } catch (const FormatError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(messageOf(save("text.pcapng", "QX_DATA_FILE\nVersion: 1.0\n")), "不是 pcapng 文件");
    // The gzip signature followed by bytes that are no valid stream: the file is recognised, then
    // unpacking fails.
    EXPECT_FALSE(messageOf(save("bad.pcapng.gz", "\x1f\x8b\x08 nope")).isEmpty());
    EXPECT_FALSE(messageOf(dir.filePath("missing.pcapng")).isEmpty());
}

namespace {

// Starts at the last byte and shifts, so the byte at p[0] ends up lowest.
quint64 readLe(const char* p, int width)
{
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

QByteArray be(quint64 v, int width)
{
    QByteArray b;
    for (int i = width - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// Re-encodes a little-endian capture in big-endian order, as a tool on such a machine would write it.
QByteArray toBigEndian(const QByteArray& le)
{
    QByteArray out;
    qsizetype at = 0;
    while (at + 12 <= le.size()) {
        const quint32 type = quint32(readLe(le.constData() + at, 4));
        const quint32 total = quint32(readLe(le.constData() + at + 4, 4));
        const char* body = le.constData() + at + 8;
        // 12 is the type plus the two copies of the total length.
        const qsizetype n = total - 12;
        QByteArray b;
        qsizetype fixed = 0;
        // Swaps a run of fixed fields and moves fixed past them, so that it ends where the packet
        // data or the options begin.
        auto words = [&](std::initializer_list<int> widths) {
            for (int w : widths) {
                b += be(readLe(body + fixed, w), w);
                fixed += w;
            }
        };
        // The type of a section header has the same bytes in both orders. A reader learns the
        // order from the magic number that follows, which is the first field swapped here.
        if (type == 0x0A0D0D0A) {
            words({ 4, 2, 2, 8 });
        } else if (type == 1) {
            words({ 2, 2, 4 });
        } else if (type == 6) {
            words({ 4, 4, 4, 4, 4 });
            // The fourth field is the captured length. The data after it is padded to a multiple
            // of 4, so 13 bytes take up 16.
            const qsizetype data = (qsizetype(readLe(body + 12, 4)) + 3) & ~qsizetype(3);
            b.append(body + fixed, data);
            fixed += data;
        } else if (type == 5) {
            words({ 4, 4, 4 });
        }
        while (fixed + 4 <= n) {
            const quint16 code = quint16(readLe(body + fixed, 2));
            const quint16 length = quint16(readLe(body + fixed + 2, 2));
            const qsizetype padded = (length + 3) & ~3;
            b += be(code, 2) + be(length, 2);
            const char* v = body + fixed + 4;
            // The values that are single 64-bit numbers: the drop count of a packet and the
            // counters of a statistics block.
            const bool numeric = (type == 6 && code == 4) || (type == 5 && code >= 4);
            // The start and end times are two 32-bit halves, high half first in either byte order.
            // Each half is swapped alone; swapping all 8 bytes at once would also exchange the
            // halves.
            const bool time = type == 5 && (code == 2 || code == 3);
            if (numeric && length == 8)
                b += be(readLe(v, 8), 8);
            else if (time && length == 8)
                b += be(readLe(v, 4), 4) + be(readLe(v + 4, 4), 4);
            else
                b.append(v, padded);
            fixed += 4 + padded;
            // Code 0 marks the end of the options.
            if (code == 0)
                break;
        }
        out += be(type, 4) + be(total, 4) + b + be(total, 4);
        at += total;
    }
    return out;
}

size_t packetsIn(const QByteArray& bytes)
{
    PcapngReader r = PcapngReader::memory(bytes);
    r.open();
    size_t n = 0;
    while (auto b = r.next())
        n += b->type == pcapng::kEnhancedPacket;
    return n;
}

// Turns items into lines that can be compared as one list, with a readable difference on failure.
// Frame batches show only their first sequence number and frame count, and statistics only their
// time, so wavelengths and counters are not compared through it.
QStringList describe(const std::vector<Qx2Item>& items)
{
    QStringList out;
    for (const Qx2Item& i : items) {
        QString s = QString::number(qx2ItemTime(i)) + QLatin1Char(' ');
        if (const auto* d = std::get_if<Qx2Datagram>(&i))
            s += d->address + ":" + QString::number(d->port) + " "
                + QString::fromLatin1(d->payload.toByteArray().toHex());
        else if (const auto* l = std::get_if<Qx2Loss>(&i))
            s += "loss " + QString::number(l->count);
        else if (const auto* e = std::get_if<Qx2EventItem>(&i))
            s += e->name + " " + e->detail;
        else if (const auto* h = std::get_if<Qx2HsFrames>(&i))
            s += "hs " + QString::number(h->firstSeq) + " " + QString::number(h->frames.size());
        else
            s += "stats";
        out << s;
    }
    return out;
}

} // namespace

TEST(Qx2Items, BigEndianCaptureReadsLikeItsTwin)
{
    QByteArray little;
    {
        Qx2Capture cap(
            Json::object(), [&](QByteArrayView v) { little.append(v.data(), v.size()); }, "qx_gui");
        const quint32 udp = cap.udpInterface(8190);
        for (int i = 0; i < 300; ++i)
            cap.datagram(udp, kT0 + i * 1000000LL, i % 2 ? "10.1.1.1" : "2001:db8::2", 7, QByteArray(30 + i, char(i)));
        cap.noteDrop(kT0 + 400000000LL, udp, Qx2LossStage::paused, 2);
        cap.stats(kT0 + 500000000LL, udp, { { "parse_err", 1 } });
        const quint32 hs = cap.hsInterface(kT0, 1024, 2, 0, 1000, "rect");
        const qint64 pm[] = { 1550000, 1551000 };
        for (quint32 s = 0; s < 50; ++s)
            cap.hsFrame(hs, kT0 + 600000000LL + s * 1000000LL, s, pm);
        cap.close(kT0 + 700000000LL);
    }
    const QByteArray big = toBigEndian(little);
    // The same length but different bytes: the fields were swapped in place and the comparison is
    // not of a file with itself.
    ASSERT_EQ(big.size(), little.size());
    ASSERT_NE(big, little);
    const QStringList want = describe(itemsOf(little));
    EXPECT_EQ(describe(itemsOf(big)), want);
    EXPECT_EQ(summaryOf(big), summaryOf(little));

    // The fixture is a proper big-endian file: a standard reader sees the same packets.
    QTemporaryDir dir;
    const QString path = qx::testing::saveFile(dir.path(), "big.pcapng", big);
    QProcess tshark;
    tshark.start("tshark", { "-r", path, "-T", "fields", "-e", "udp.payload" });
    ASSERT_TRUE(tshark.waitForFinished(60000));
    EXPECT_EQ(tshark.exitCode(), 0);
    QProcess tsharkLe;
    tsharkLe.start("tshark",
        { "-r", qx::testing::saveFile(dir.path(), "le.pcapng", little), "-T", "fields", "-e", "udp.payload" });
    ASSERT_TRUE(tsharkLe.waitForFinished(60000));
    const QByteArray seen = tshark.readAllStandardOutput();
    // tshark prints one line per packet, so the newlines must match the number of packets in the
    // little-endian capture.
    EXPECT_EQ(seen.count('\n'), qsizetype(packetsIn(little)));
    EXPECT_EQ(seen, tsharkLe.readAllStandardOutput());
}

TEST(Qx2Items, SummariesRunInWorkerThreads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QString> paths;
    // The counts are multiples of 100, so the mark after the last datagram has already pushed out
    // the batch. That is why the unclosed captures, those with odd i, still hold all their
    // datagrams.
    for (int i = 0; i < 4; ++i)
        paths.push_back(qx::testing::saveFile(dir.path(), QString("c%1.pcapng.gz").arg(i),
            codecs::gzipCompress(captureBytes(100 * (i + 1), i % 2 == 0))));
    QThreadPool pool;
    // With two threads for four files, some jobs run at the same time and others have to wait.
    pool.setMaxThreadCount(2);
    std::vector<QFuture<Qx2Summary>> running;
    // The path is copied into the job, so the job does not depend on the loop variable.
    for (const QString& p : paths)
        running.push_back(QtConcurrent::run(&pool, [p] { return summarizeQx2File(p); }));
    for (int i = 0; i < 4; ++i) {
        // Waits for this file's job. Futures are kept in file order, so the order in which jobs
        // finish does not matter.
        const Qx2Summary s = running[size_t(i)].result();
        EXPECT_EQ(s.packets, 100 * (i + 1));
        EXPECT_EQ(s.complete, i % 2 == 0);
    }
}
