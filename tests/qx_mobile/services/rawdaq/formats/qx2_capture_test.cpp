/*
 * Drives the capture writer through its public calls, collects the pcapng bytes it emits in memory
 * or on disk, and reads them back at two levels. itemsOf gives the decoded datagrams, losses,
 * events and frames, while packetsOf gives the raw packets around them, so content and packing can
 * be checked apart. Datagrams wait in a batch until an event, a limit or close pushes them out, so
 * a test must cause one of these before it looks for them. The last test gives a file to tshark
 * and capinfos, which must be installed.
 */
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;
using qx::testing::itemsOf;

namespace {

constexpr qint64 kT0 = 1700000000000000000LL; // a whole second, in ns
constexpr qint64 kSec = 1000000000LL;

struct Sink {
    QByteArray bytes;
    // The callback holds this, so the Sink must stay in place and outlive the capture that writes
    // through it.
    Qx2Capture::WriteFn fn()
    {
        return [this](QByteArrayView v) { bytes.append(v.data(), v.size()); };
    }
};

// Copies out the items that hold a T and keeps their order, so one record kind can be checked by
// index whatever lies between.
template <class T> std::vector<T> only(const std::vector<Qx2Item>& items)
{
    std::vector<T> out;
    for (const Qx2Item& i : items)
        if (const T* t = std::get_if<T>(&i))
            out.push_back(*t);
    return out;
}

struct Epb {
    quint32 iface;
    qint64 timeNs;
    QByteArray data;
    // Size of the whole block body; what goes beyond the 20 fixed bytes and the padded data is
    // options.
    qsizetype bodySize;
};

// The enhanced packet blocks as the block layer sees them, and the ISB bodies.
std::vector<Epb> packetsOf(const QByteArray& bytes, std::vector<QByteArray>* isbs = nullptr)
{
    PcapngReader r = PcapngReader::memory(bytes);
    r.open();
    std::vector<Epb> out;
    while (auto b = r.next()) {
        // Only enhanced packet blocks go through parsePacket. Statistics bodies are kept raw so
        // that their option sizes can be measured.
        if (b->type == pcapng::kEnhancedPacket) {
            const PcapngPacket p = r.parsePacket(*b);
            out.push_back({ p.interfaceId, qint64(p.timeNs), p.data.toByteArray(), b->body.size() });
        } else if (b->type == pcapng::kInterfaceStatistics && isbs) {
            isbs->push_back(b->body.toByteArray());
        }
    }
    return out;
}

// The text starts after 20 bytes of IPv4 header and 8 bytes of UDP header.
QString eventText(const Epb& p) { return QString::fromUtf8(p.data.mid(28)); }

Json recorderConfig()
{
    return Json { { "config", { { "FileMaxFrame", 60000 }, { "FileMaxSize_MB", 20 }, { "CompressedType", "gz" } } } };
}

} // namespace

TEST(Qx2Capture, SectionAndEventsInterfaceAreWrittenAtOnce)
{
    Sink sink;
    Json config = recorderConfig();
    config["batch_seconds"] = 3; // replaces the earlier key in place
    Qx2Capture cap(config, sink.fn(), "qx_gui", 7);
    // Matching the JSON as one string also pins the key order: profile, batch_seconds, then
    // config.
    EXPECT_TRUE(sink.bytes.contains(
        R"({"qx2_profile":"qx2-raw/1.0","batch_seconds":3,"config":{"FileMaxFrame":60000,"FileMaxSize_MB":20,"CompressedType":"gz"}})"));
    EXPECT_TRUE(sink.bytes.contains("windows"));
    EXPECT_TRUE(sink.bytes.contains("qx_gui 1.0.0.18"));
    EXPECT_EQ(cap.events(), 0u);
    ASSERT_EQ(cap.writer().interfaces().size(), 1u);
    EXPECT_EQ(cap.writer().interfaces()[0].name, "qx2-events");
    EXPECT_TRUE(
        sink.bytes.contains("QX2 接收端的事件和统计。回环地址 127.0.0.1:514 上的 syslog 报文，不是网上收到的包。"));
    EXPECT_EQ(cap.bytesWritten(), sink.bytes.size());

    // The opening blocks yield no items, so the one event found further down can only come from
    // close.
    EXPECT_TRUE(itemsOf(sink.bytes).empty());
    const qsizetype open = sink.bytes.size();
    cap.close(kT0);
    // A second close adds nothing: there is still a single writer_stop afterwards.
    cap.close(kT0 + 5);
    const auto events = only<Qx2EventItem>(itemsOf(sink.bytes));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "writer_stop");
    EXPECT_EQ(events[0].detail, "writer=qx_gui");
    EXPECT_GT(sink.bytes.size(), open);
    EXPECT_TRUE(cap.closed());
}

TEST(Qx2Capture, EveryRecordKindRoundTrips)
{
    Sink sink;
    Qx2Capture cap(recorderConfig(), sink.fn(), "qx_gui");
    const quint32 udp = cap.udpInterface(8190);
    // Asking again for the same port returns the known id instead of adding an interface.
    EXPECT_EQ(cap.udpInterface(8190), udp);
    cap.event(kT0, "listen_start", "port=8190 addr=0.0.0.0");
    cap.source(kT0 + 1000, "192.168.1.20", 4000);
    cap.source(kT0 + 2000, "192.168.1.20", 4000); // already announced
    cap.datagram(udp, kT0 + 3000, "192.168.1.20", 4000, "\x01\x02\xff\xff");
    cap.datagram(udp, kT0 + 4000, "2001:db8::7", 5000, "v6");
    cap.datagram(udp, kT0 + 5000, QHostAddress("10.0.0.9"), 6000, "host");
    cap.datagram(udp, kT0 + 6000, "not an address", 1, "");
    cap.noteDrop(kT0 + 7000, udp, Qx2LossStage::paused, 5);
    cap.noteDrop(kT0 + 7500, udp, Qx2LossStage::kernel, 0); // ignored
    // Besides being recorded, this event ends the open UDP batch, so the filter loss after it
    // lands in a second one.
    cap.event(kT0 + 8000, "sample_rate", "hz=100 reason=user", Qx2Severity::notice);
    cap.noteDrop(kT0 + 8500, udp, Qx2LossStage::filter, 2);
    cap.stats(kT0 + 9000, udp, { { "parse_err", 3 }, { "frag_drop", 1 } });
    // After the time come block size, channels, overlap, sample rate and window, as the hs_start
    // detail further down shows.
    const quint32 hs = cap.hsInterface(kT0 + 10000, 1024, 2, 50, 20000, "hann");
    // A wavelength is stored as 16 bits above 1510000, so 1510000 to 1575535 fits. The two arrays
    // include values just outside both ends.
    const qint64 f1[] = { 1550000, 1509990 };
    const qint64 f2[] = { 1575535, 1575536 };
    cap.hsFrame(hs, kT0 + 11000, 7, f1);
    cap.hsFrame(hs, kT0 + 11050, 8, f2);
    cap.hsFrame(hs, kT0 + 11100, 10, f1);
    cap.close(kT0 + 12000);

    const auto items = itemsOf(sink.bytes);
    const auto grams = only<Qx2Datagram>(items);
    ASSERT_EQ(grams.size(), 4u);
    EXPECT_EQ(grams[0].timeNs, kT0 + 3000);
    EXPECT_EQ(grams[0].address, "192.168.1.20");
    EXPECT_EQ(grams[0].port, 4000);
    EXPECT_EQ(grams[0].payload.toByteArray(), QByteArray("\x01\x02\xff\xff"));
    EXPECT_EQ(grams[0].originalLength, 4);
    EXPECT_EQ(grams[1].address, "2001:db8::7");
    EXPECT_EQ(grams[1].payload.toByteArray(), "v6");
    EXPECT_EQ(grams[2].address, "10.0.0.9");
    EXPECT_EQ(grams[3].address, "0.0.0.0");
    EXPECT_TRUE(grams[3].payload.isEmpty());

    const auto losses = only<Qx2Loss>(items);
    ASSERT_EQ(losses.size(), 2u);
    EXPECT_EQ(losses[0].stage, Qx2LossStage::paused);
    EXPECT_EQ(losses[0].count, 5u);
    EXPECT_EQ(losses[0].timeNs, kT0 + 7000);
    EXPECT_EQ(losses[1].stage, Qx2LossStage::filter);

    const auto events = only<Qx2EventItem>(items);
    std::vector<QString> names;
    for (const auto& e : events)
        names.push_back(e.name);
    EXPECT_EQ(
        names, (std::vector<QString> { "listen_start", "source", "sample_rate", "stats", "hs_start", "writer_stop" }));
    EXPECT_EQ(events[1].detail, "addr=192.168.1.20 port=4000");
    EXPECT_EQ(events[2].severity, Qx2Severity::notice);
    EXPECT_EQ(events[0].severity, Qx2Severity::info);
    // recv is not passed in but is the sum of what was saved and what was dropped: 4 saved + 5
    // paused + 2 filtered = 11. The extra counters follow in name order, although parse_err was
    // given first.
    EXPECT_EQ(events[3].detail,
        "if=qx2-udp-8190 recv=11 kernel_drop=0 filter_reject=2 paused_drop=5 ring_drop=0 "
        "saved=4 frag_drop=1 parse_err=3");
    EXPECT_EQ(events[4].detail, "if=qx2-hs-0 sample_hz=20000 channels=2 block=1024 window=hann overlap=50");
    EXPECT_EQ(only<Qx2StatsItem>(items).size(), 1u);

    const auto hsItems = only<Qx2HsFrames>(items);
    ASSERT_EQ(hsItems.size(), 2u); // the gap after 8 starts a new batch
    EXPECT_EQ(hsItems[0].firstSeq, 7u);
    EXPECT_EQ(hsItems[0].channels, 2);
    ASSERT_EQ(hsItems[0].frames.size(), 2u);
    // 1509990 - 1510000 = -10, which is 65526 in 16 bits and reads back as 1575526.
    EXPECT_EQ(hsItems[0].frames[0].pm, (std::vector<qint64> { 1550000, 1575526 })); // 1509990 wraps
    EXPECT_EQ(hsItems[0].frames[1].dtNs, 50u);
    // 1575535 is the largest value that fits (65535). One more wraps to 0 and reads back as
    // 1510000.
    EXPECT_EQ(hsItems[0].frames[1].pm, (std::vector<qint64> { 1575535, 1510000 }));
    EXPECT_EQ(hsItems[1].firstSeq, 10u);
    // A new batch takes the time of its first frame as its base.
    EXPECT_EQ(hsItems[1].timeNs, kT0 + 11100);

    EXPECT_TRUE(
        sink.bytes.contains("QX2 在 0.0.0.0:8190 上收到的 UDP 数据报。回环地址 127.0.0.1:8190 上的 UDP "
                            "报文，一包装一段时间内的数据报；每条记录带到达时间、来源地址、来源端口和原样负载。"));
    EXPECT_TRUE(
        sink.bytes.contains("QX2 高速采集第 0 路。回环地址 127.0.0.1:51920 上的 UDP "
                            "报文，一包装一段时间内连续的帧；帧是记录单位：4 字节相对包时间戳的纳秒偏移，然后每路 2 "
                            "字节波长（pm 减去 1510000）。20000 Hz，2 路。"));
    EXPECT_EQ(cap.writer().interfaces()[hs].name, "qx2-hs-0");
    const Qx2Counters c = cap.counters(udp);
    EXPECT_EQ(c.saved, 4u);
    EXPECT_EQ(c.paused, 5u);
    EXPECT_EQ(c.filter, 2u);
    // On a high-speed interface the saved counter counts frames, not batches, so three frames in
    // two batches give 3.
    EXPECT_EQ(cap.counters(hs).saved, 3u);

    // The batch carries the losses as its drop count.
    const auto packets = packetsOf(sink.bytes);
    // The first UDP packet is the batch ended by sample_rate; it holds the four datagrams and the
    // paused loss.
    const auto batch = std::find_if(packets.begin(), packets.end(), [&](const Epb& p) { return p.iface == udp; });
    ASSERT_NE(batch, packets.end());
    // 20 fixed bytes, the data padded to a multiple of 4, then 16 bytes of options: 4 + 8 for the
    // drop count and 4 for the end mark.
    EXPECT_EQ(batch->bodySize, 20 + ((batch->data.size() + 3) & ~3) + 16);
}

TEST(Qx2Capture, BatchesCloseBySpanSizeAndEvents)
{
    Sink sink;
    // With an empty config the batch span is 10 s, as the next datagrams show.
    Qx2Capture cap(Json::object(), sink.fn(), "t");
    const quint32 udp = cap.udpInterface(8190);
    cap.datagram(udp, kT0, "1.2.3.4", 1, "a");
    cap.datagram(udp, kT0 + 9999 * 1000000LL, "1.2.3.4", 1, "b"); // 9.999 s: same batch
    cap.datagram(udp, kT0 + 10 * kSec, "1.2.3.4", 1, "c"); // 10.000 s: a new one
    // With the 8-byte batch header and 16 bytes of record header each, "c" and this one would make
    // 8 + 17 + 60006 = 60031 bytes. That would still fit a UDP payload (65507), so the split shows
    // that batches are held to a lower limit.
    cap.datagram(udp, kT0 + 10 * kSec + 1000, "1.2.3.4", 1, QByteArray(59990, 'x'));
    cap.datagram(udp, kT0 + 10 * kSec + 2000, "1.2.3.4", 1, "d");
    // An event first writes out the pending batch, which keeps the file in the order of the calls.
    cap.event(kT0 + 11 * kSec, "pause", "scope=all");
    cap.datagram(udp, kT0 + 12 * kSec, "1.2.3.4", 1, "e");
    cap.close(kT0 + 13 * kSec);

    std::vector<std::pair<quint32, int>> shape; // (interface, records or -1 for an event)
    for (const Epb& p : packetsOf(sink.bytes)) {
        const QByteArray payload = p.data.mid(28);
        // The payload opens with the record count, low byte first, so its first byte is the whole
        // count as long as a batch has fewer than 256 records.
        shape.emplace_back(p.iface, p.iface == udp ? int(quint8(payload[0])) : -1);
    }
    const std::vector<std::pair<quint32, int>> want
        = { { udp, 2 }, { udp, 1 }, { udp, 1 }, { udp, 1 }, { 0, -1 }, { udp, 1 }, { 0, -1 } };
    EXPECT_EQ(shape, want);

    const auto grams = only<Qx2Datagram>(itemsOf(sink.bytes));
    ASSERT_EQ(grams.size(), 6u);
    EXPECT_EQ(grams[1].timeNs, kT0 + 9999 * 1000000LL);
    EXPECT_EQ(grams[3].payload.size(), 59990);
}

TEST(Qx2Capture, TimesStayRightWhenTheClockStepsBack)
{
    Sink sink;
    Qx2Capture cap(Json::object(), sink.fn(), "t");
    const quint32 udp = cap.udpInterface(9000);
    const quint32 hs = cap.hsInterface(kT0, 1024, 1, 0, 1000, "rect");
    const qint64 pm[] = { 1550000 };
    // The clock goes back 3 s, forward 1000 ns, then back 2 s. A record keeps only an unsigned
    // offset from its packet time, so a time before that base cannot join the open batch.
    const std::vector<qint64> times = { kT0 + 5 * kSec, kT0 + 2 * kSec, kT0 + 2 * kSec + 1000, kT0 };
    for (size_t i = 0; i < times.size(); ++i) {
        cap.datagram(udp, times[i], "1.1.1.1", 2, "x");
        cap.hsFrame(hs, times[i], quint32(i), pm);
    }
    cap.close(kT0 + 6 * kSec);
    const auto items = itemsOf(sink.bytes);
    std::vector<qint64> gramTimes;
    for (const auto& d : only<Qx2Datagram>(items))
        gramTimes.push_back(d.timeNs);
    // The order is that of the calls, not of the times; nothing is sorted on the way.
    EXPECT_EQ(gramTimes, times);
    std::vector<qint64> frameTimes;
    for (const auto& b : only<Qx2HsFrames>(items))
        for (const auto& f : b.frames)
            frameTimes.push_back(b.timeNs + f.dtNs);
    // A frame's absolute time is the batch time plus its own offset in nanoseconds.
    EXPECT_EQ(frameTimes, times);
}

TEST(Qx2Capture, LoopbackHeadersAreValidIpv4Udp)
{
    Sink sink;
    Qx2Capture cap(Json::object(), sink.fn(), "t");
    // One event more than a 16-bit IPv4 identification can number, so the last packet must start
    // again at 0. Events are written at once, so no close is needed.
    for (int i = 0; i < 65537; ++i)
        cap.event(kT0 + i * 1000, "e", {});
    const auto packets = packetsOf(sink.bytes);
    ASSERT_EQ(packets.size(), 65537u);
    auto id = [](const Epb& p) { return (quint8(p.data[4]) << 8) | quint8(p.data[5]); };
    EXPECT_EQ(id(packets[0]), 0);
    EXPECT_EQ(id(packets[1]), 1);
    EXPECT_EQ(id(packets[65536]), 0);
    const QByteArray& h = packets[3].data;
    EXPECT_EQ(eventText(packets[3]), "<134>QX2: e\n");
    // IPv4 with a 20-byte header and type of service 0.
    EXPECT_EQ(h.left(2).toHex(), "4500");
    EXPECT_EQ((quint8(h[2]) << 8) | quint8(h[3]), h.size());
    // The don't-fragment flag with offset 0, a time to live of 64 (0x40) and protocol 17, UDP
    // (0x11).
    EXPECT_EQ(h.mid(6, 4).toHex(), "40004011");
    EXPECT_EQ(h.mid(12, 8).toHex(), "7f0000017f000001");
    EXPECT_EQ(h.mid(20, 4).toHex(), "02020202"); // 514 both ways
    EXPECT_EQ((quint8(h[24]) << 8) | quint8(h[25]), h.size() - 20);
    // Over IPv4 a UDP checksum of zero means that none was computed.
    EXPECT_EQ(h.mid(26, 2).toHex(), "0000");
    // Adds the header as 16-bit big-endian words and folds the carries back in. This packet is 28
    // + 12 = 40 bytes long with id 3, so the other words fold to 0xC33F, and the checksum 0x3CC0
    // brings that to 0xFFFF.
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += (quint8(h[i]) << 8) | quint8(h[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu); // a header with a right checksum sums to all ones
}

TEST(Qx2Capture, StatisticsOmitTimesOfAnIdleInterface)
{
    Sink sink;
    Qx2Capture cap(Json::object(), sink.fn(), "t");
    const quint32 idle = cap.udpInterface(1);
    const quint32 busy = cap.udpInterface(2);
    cap.datagram(busy, kT0 + 1000, "1.1.1.1", 1, "x");
    cap.datagram(busy, kT0 + 2000, "1.1.1.1", 1, "y");
    cap.stats(kT0 + 3000, idle);
    cap.stats(kT0 + 4000, busy, { { "rate_hz", 20 } });
    std::vector<QByteArray> isbs;
    const auto packets = packetsOf(sink.bytes, &isbs);
    ASSERT_EQ(isbs.size(), 2u);
    // 12 fixed bytes, five counters of 4 + 8 bytes each and a 4-byte end mark make 76.
    EXPECT_EQ(isbs[0].size(), 12 + 5 * 12 + 4);
    // An interface that carried data has two more 12-byte options, its start and end times, which
    // makes 100.
    EXPECT_EQ(isbs[1].size(), 12 + 2 * 12 + 5 * 12 + 4);
    EXPECT_EQ(isbs[1].mid(12, 4).toHex(), "02000800"); // isb_starttime
    EXPECT_EQ(eventText(packets.back()).trimmed(),
        "<134>QX2: stats if=qx2-udp-2 recv=2 kernel_drop=0 filter_reject=0 paused_drop=0 ring_drop=0 saved=2 "
        "rate_hz=20");
}

TEST(Qx2Capture, MisuseIsRefusedBeforeAnythingIsWritten)
{
    Sink sink;
    Qx2Capture cap(Json::object(), sink.fn(), "t");
    const quint32 hs = cap.hsInterface(kT0, 1024, 3, 0, 1000, "rect");
    // Measured after hsInterface, which itself writes an interface block and the hs_start event.
    const qsizetype before = sink.bytes.size();
    const qint64 two[] = { 1, 2 };
    try {
        cap.hsFrame(hs, kT0, 0, two);
        ADD_FAILURE() << "accepted";
    } catch (const Qx2StateError& e) {
        EXPECT_EQ(e.message(), "路数和接口登记的不一致");
    }
    // The events interface exists but was not registered for frames, so its id is refused just
    // like the unknown id 99.
    EXPECT_THROW(cap.hsFrame(cap.events(), kT0, 0, two), Qx2StateError);
    EXPECT_THROW(cap.datagram(99, kT0, "1.1.1.1", 1, "x"), Qx2StateError);
    EXPECT_THROW(cap.hsInterface(kT0, 1024, 0, 0, 1000, "rect"), Qx2StateError);
    EXPECT_EQ(sink.bytes.size(), before);
}

TEST(Qx2Capture, AWriteFailureReachesTheCaller)
{
    bool fail = false;
    Qx2Capture cap(
        Json::object(),
        [&](QByteArrayView) {
            if (fail)
                throw std::runtime_error("disk full");
        },
        "t");
    const quint32 udp = cap.udpInterface(1);
    // The callback is not reached here, so the failure shows up only in the later call that
    // empties the batch.
    cap.datagram(udp, kT0, "1.1.1.1", 1, "x"); // only batched
    fail = true;
    EXPECT_THROW(cap.event(kT0, "x", {}), std::runtime_error);
}

TEST(Qx2Capture, OversizedDatagramsAreCutToFitTheirPacket)
{
    Sink sink;
    Qx2Capture cap(Json::object(), sink.fn(), "t");
    const quint32 udp = cap.udpInterface(1);
    // 65507 bytes is the largest payload UDP over IPv4 can carry, but here it must share a packet
    // with the batch and record headers.
    cap.datagram(udp, kT0, "1.1.1.1", 1, QByteArray(65507, 'a'));
    cap.datagram(udp, kT0 + 1000, "::1", 1, QByteArray(70000, 'b'));
    cap.datagram(udp, kT0 + 2000, "1.1.1.1", 1, "after");
    cap.close(kT0 + 3000);
    const auto grams = only<Qx2Datagram>(itemsOf(sink.bytes));
    ASSERT_EQ(grams.size(), 3u);
    // Of the 65535 bytes of an IPv4 packet, 28 go to its headers, 8 to the batch header and 16 to
    // the record header, leaving 65483.
    EXPECT_EQ(grams[0].payload.size(), 65535 - 28 - 8 - 16);
    EXPECT_EQ(grams[0].originalLength, 65507);
    EXPECT_EQ(grams[0].payload.toByteArray(), QByteArray(grams[0].payload.size(), 'a'));
    // An IPv6 address takes 12 bytes more, so the record header is 28 and 65471 bytes are left.
    EXPECT_EQ(grams[1].payload.size(), 65535 - 28 - 8 - 28);
    // The original length is a 16-bit field, so 70000 is stored as its maximum.
    EXPECT_EQ(grams[1].originalLength, 65535);
    EXPECT_EQ(grams[2].payload.toByteArray(), "after");
}

TEST(Qx2Capture, StandardToolsReadEveryPacketIntact)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("raw.pcapng");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
        Qx2Capture cap(
            recorderConfig(), [&](QByteArrayView v) { file.write(v.data(), v.size()); }, "qx_gui");
        const quint32 udp = cap.udpInterface(8190);
        // The integer division cuts each time to whole microseconds, the unit of a datagram's
        // offset: 37000123 ns becomes 37000000. The 500 datagrams cover about 18.5 s, so they pass
        // the 10 s batch span.
        for (int i = 0; i < 500; ++i)
            cap.datagram(udp, kT0 + qint64(i) * 37000123LL / 1000 * 1000, "192.168.0.7", 4000 + i % 3,
                QByteArray(200 + i % 17, char(i)));
        cap.noteDrop(kT0 + 20 * kSec, udp, Qx2LossStage::paused, 4);
        cap.stats(kT0 + 21 * kSec, udp, { { "parse_err", 0 } });
        const quint32 hs = cap.hsInterface(kT0 + 22 * kSec, 1024, 4, 50, 20000, "hann");
        const qint64 pm[] = { 1550000, 1551000, 1552000, 1553000 };
        // Steps of 50000 ns match the registered 20000 Hz.
        for (quint32 s = 0; s < 3000; ++s)
            cap.hsFrame(hs, kT0 + 22 * kSec + qint64(s) * 50000, s, pm);
        cap.close(kT0 + 23 * kSec);
    }
    // Closing flushes the file before it is opened again and before the outside tools read it.
    file.close();
    const auto packets = packetsOf([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());

    QProcess tshark;
    // tshark does not verify IPv4 checksums by default, so the preference turns it on; without it
    // the status field could not report a good one.
    tshark.start("tshark",
        { "-r", path, "-o", "ip.check_checksum:TRUE", "-T", "fields", "-E", "separator=|", "-e", "frame.time_epoch",
            "-e", "frame.cap_len", "-e", "ip.checksum.status", "-e", "udp.dstport", "-e", "udp.payload" });
    ASSERT_TRUE(tshark.waitForFinished(60000));
    ASSERT_EQ(tshark.exitCode(), 0) << tshark.readAllStandardError().toStdString();
    // Trimming removes the last newline, which would otherwise add an empty line and upset the
    // count.
    const QList<QByteArray> lines = tshark.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(size_t(lines.size()), packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        const QList<QByteArray> f = lines[qsizetype(i)].split('|');
        ASSERT_EQ(f.size(), 5) << lines[qsizetype(i)].toStdString();
        // Epoch seconds with nine decimals: compare as text to keep every microsecond.
        QByteArray want = QByteArray::number(packets[i].timeNs / kSec) + "."
            + QByteArray::number(packets[i].timeNs % kSec).rightJustified(9, '0');
        EXPECT_EQ(f[0], want) << i;
        EXPECT_EQ(f[1].toLongLong(), packets[i].data.size()) << i;
        EXPECT_EQ(f[2], "1") << i; // checksum good
        EXPECT_EQ(QByteArray::fromHex(f[4]), packets[i].data.mid(28)) << i;
    }
    QProcess capinfos;
    // -M prints plain numbers, so the packet count can be found as digits.
    capinfos.start("capinfos", { "-c", "-M", path });
    ASSERT_TRUE(capinfos.waitForFinished(60000));
    EXPECT_EQ(capinfos.exitCode(), 0);
    EXPECT_TRUE(capinfos.readAllStandardOutput().contains(QByteArray::number(qsizetype(packets.size()))));
}
