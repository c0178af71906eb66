#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"

#include "qx_mobile/utils/number_text.h"

#include <cstring>
#include <limits>

namespace qx {

namespace {

// 20 bytes of IPv4 header and 8 of UDP header.
constexpr qsizetype kIpUdpHeader = 28;
constexpr qsizetype kBatchHeader = 8;
constexpr qsizetype kPrefix = kIpUdpHeader + kBatchHeader; // loopback header and batch header ahead of records
// The 8 bytes here are the first sequence number (4), the frame count (2) and the channel count
// (2).
constexpr qsizetype kHsPrefix = kIpUdpHeader + 8;
// The IPv4 length field covers the headers too, which leaves 65535 - 28 = 65507 bytes.
constexpr qsizetype kMaxIpPayload = 65535 - kIpUdpHeader;

inline void le16(char* p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

inline void le32(char* p, quint32 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
}

// The IP and UDP headers are big-endian, unlike the batch contents, which use le16 and le32.
inline void be16(char* p, quint16 v)
{
    p[0] = char(v >> 8);
    p[1] = char(v & 0xFF);
}

} // namespace

QString qx2LossStageLabel(Qx2LossStage stage)
{
    switch (stage) {
    case Qx2LossStage::kernel: return QStringLiteral("内核接收缓冲满");
    case Qx2LossStage::ring: return QStringLiteral("保存缓冲满");
    case Qx2LossStage::filter: return QStringLiteral("被来源过滤拦下");
    case Qx2LossStage::paused: return QStringLiteral("暂停期间");
    }
    return {};
}

// The reverse of the stage byte that noteDrop stores. The range is tested before the cast, so a
// code read from a file cannot become a stage that does not exist.
std::optional<Qx2LossStage> qx2LossStageFromCode(int code)
{
    if (code >= 1 && code <= 4)
        return Qx2LossStage(code);
    return std::nullopt;
}

QString qx2SeverityName(Qx2Severity severity)
{
    switch (severity) {
    case Qx2Severity::err: return QStringLiteral("err");
    case Qx2Severity::warning: return QStringLiteral("warning");
    case Qx2Severity::notice: return QStringLiteral("notice");
    case Qx2Severity::info: return QStringLiteral("info");
    }
    return QStringLiteral("info");
}

struct Qx2Capture::Batch {
    // The packet's timestamp and the base of the record offsets.
    qint64 startNs = 0;
    QByteArray bytes; // kPrefix bytes of headers, then the records
    // Counts every record, loss notes included, whereas `datagrams` leaves those out.
    quint32 count = 0;
    quint32 datagrams = 0;
    // The sum of the lost counts, not the number of loss notes; it becomes the packet's drop
    // count.
    quint64 drops = 0;
};

// Only the first sequence number is stored, so the frames must be consecutive; nextSeq - firstSeq
// is then their number.
struct Qx2Capture::HsBatch {
    qint64 startNs = 0;
    quint32 firstSeq = 0;
    quint32 nextSeq = 0;
    QByteArray bytes; // kHsPrefix bytes of headers, then the frames
};

struct Qx2Capture::Iface {
    QString name;
    quint16 port = 0;
    Qx2Counters counters;
    std::optional<qint64> firstNs;
    std::optional<qint64> lastNs;
    // Empty between a flush and the next record, which opens a new batch.
    std::optional<Batch> batch;
    std::optional<HsBatch> hs;
    // Stays 0 for other interfaces, which makes hsFrame refuse them.
    int hsChannels = 0;
};

Qx2Capture::Qx2Capture(const Json& config, WriteFn write, const QString& appTag, int batchSeconds)
    : writer_(
        std::move(write),
        [&] {
            Json comment = Json::object();
            comment["qx2_profile"] = qx2::kProfile;
            comment["batch_seconds"] = batchSeconds;
            // Keys of the configuration are set last, so one with the same name replaces either
            // value above. A configuration that is not an object adds nothing.
            if (config.is_object())
                for (auto it = config.begin(); it != config.end(); ++it)
                    comment[it.key()] = it.value();
            return json::dumpText(comment, -1);
        }(),
        appTag + QLatin1Char(' ') + QLatin1String(qx2::kWriterVersion))
    , appTag_(appTag)
    , batchSeconds_(batchSeconds)
{
    // Registered first, so it has id 0 and exists before any event can be written.
    events_ = addIface(
        QStringLiteral("QX2 接收端的事件和统计。回环地址 127.0.0.1:514 上的 syslog 报文，不是网上收到的包。"),
        QLatin1String(qx2::kEventsName), qx2::kEventsPort);
}

// Writes nothing: batches still open at this point are dropped, so close must come first.
Qx2Capture::~Qx2Capture() = default;

quint32 Qx2Capture::addIface(const QString& description, const QString& name, quint16 port)
{
    const quint32 id = writer_.addInterface(description, name);
    // Growing the list may move its entries, so no reference to one may be held across this call.
    if (ifaces_.size() <= id)
        ifaces_.resize(id + 1);
    ifaces_[id].name = name;
    ifaces_[id].port = port;
    return id;
}

Qx2Capture::Iface& Qx2Capture::iface(quint32 id)
{
    if (id >= ifaces_.size())
        throw Qx2StateError(QStringLiteral("没有这个接口"));
    return ifaces_[id];
}

// An unknown id gives zero counters here, where iface would throw.
Qx2Counters Qx2Capture::counters(quint32 interfaceId) const
{
    return interfaceId < ifaces_.size() ? ifaces_[interfaceId].counters : Qx2Counters {};
}

// lastNs is the time of the latest call, not the greatest time; it goes back if the clock does.
void Qx2Capture::touch(Iface& f, qint64 timeNs)
{
    if (!f.firstNs)
        f.firstNs = timeNs;
    f.lastNs = timeNs;
}

// Fills the 28 bytes at p, which the caller has reserved ahead of the payload. The payload may be
// at most kMaxIpPayload bytes, or the 16-bit lengths would overflow.
void Qx2Capture::loopbackHeader(char* p, quint16 port, qsizetype payloadLength)
{
    // Version 4 with a header of five 32-bit words.
    p[0] = 0x45;
    p[1] = 0;
    be16(p + 2, quint16(payloadLength + kIpUdpHeader));
    be16(p + 4, ipId_++);
    // The "don't fragment" flag, with fragment offset 0.
    be16(p + 6, 0x4000);
    p[8] = 64;
    p[9] = 17;
    // The checksum field has to be zero while the sum over the header is taken.
    p[10] = p[11] = 0;
    static const char loopback[4] = { 127, 0, 0, 1 };
    std::memcpy(p + 12, loopback, 4);
    std::memcpy(p + 16, loopback, 4);
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += (quint32(quint8(p[i])) << 8) | quint8(p[i + 1]);
    // Folds the carries back into 16 bits: 0x2A0F0 becomes 0xA0F0 + 2 = 0xA0F2, and its complement
    // 0x5F0D is stored.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    be16(p + 10, quint16(~sum));
    be16(p + 20, port);
    be16(p + 22, port);
    be16(p + 24, quint16(payloadLength + 8));
    // A UDP checksum of 0 means "not computed", which IPv4 allows.
    p[26] = p[27] = 0;
}

void Qx2Capture::event(qint64 timeNs, const QString& name, const QString& text, Qx2Severity severity)
{
    // Without this, data that arrived before the event would appear after it in the file.
    flushAll();
    // A syslog priority is facility times 8 plus severity; 128 stands for facility 16 (local0).
    QString line = QLatin1Char('<') + num::intText(128 + int(severity)) + QLatin1String(">QX2: ") + name;
    if (!text.isEmpty())
        line += QLatin1Char(' ') + text;
    line += QLatin1Char('\n');
    QByteArray body = line.toUtf8();
    // An event never needs more than one packet; a longer text is cut where the IPv4 length ends.
    if (body.size() > kMaxIpPayload)
        body.truncate(kMaxIpPayload);
    scratch_.resize(kIpUdpHeader + body.size());
    std::memcpy(scratch_.data() + kIpUdpHeader, body.constData(), size_t(body.size()));
    loopbackHeader(scratch_.data(), qx2::kEventsPort, body.size());
    writer_.packet(events_, timeNs, scratch_);
    touch(ifaces_[events_], timeNs);
}

quint32 Qx2Capture::udpInterface(int port)
{
    // One interface serves each port, so a repeated call returns the same id and writes nothing.
    if (auto it = udpByPort_.find(port); it != udpByPort_.end())
        return it->second;
    const QString p = num::intText(port);
    const QString description = QStringLiteral("QX2 在 0.0.0.0:") + p
        + QStringLiteral(" 上收到的 UDP 数据报。回环地址 127.0.0.1:") + p
        + QStringLiteral(
            " 上的 UDP 报文，一包装一段时间内的数据报；每条记录带到达时间、来源地址、来源端口和原样负载。");
    const quint32 id = addIface(description, QLatin1String(qx2::kUdpPrefix) + p, quint16(port));
    udpByPort_[port] = id;
    return id;
}

// Writes an event only for the first datagram of an address and port pair. That event flushes the
// open batches, but later calls for the same pair cost just the lookup.
void Qx2Capture::source(qint64 timeNs, const QString& address, int port)
{
    const QString key = address + QLatin1Char(':') + num::intText(port);
    if (sources_.contains(key))
        return;
    sources_.insert(key);
    event(timeNs, QStringLiteral("source"),
        QStringLiteral("addr=") + address + QStringLiteral(" port=") + num::intText(port));
}

Qx2Capture::Address Qx2Capture::encode(const QHostAddress& h)
{
    Address a; // anything that is not an address is written as 0.0.0.0
    if (h.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = h.toIPv4Address();
        const char b[4] = { char(v4 >> 24), char((v4 >> 16) & 0xFF), char((v4 >> 8) & 0xFF), char(v4 & 0xFF) };
        std::memcpy(a.bytes, b, 4);
    } else if (h.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = h.toIPv6Address();
        a.family = 2;
        a.length = 16;
        std::memcpy(a.bytes, v6.c, 16);
    }
    return a;
}

void Qx2Capture::datagram(quint32 id, qint64 timeNs, const QString& address, int port, QByteArrayView bytes)
{
    // Called only for its check: an unknown id throws before anything is recorded, and the plain
    // indexing below relies on that.
    iface(id);
    // Parsing an address is costly at high rates; most datagrams come from the last sender.
    if (!haveLastAddress_ || address != lastAddressText_) {
        lastAddress_ = encode(QHostAddress(address));
        lastAddressText_ = address;
        haveLastAddress_ = true;
    }
    record(id, timeNs, 1, lastAddress_, quint16(port), bytes, bytes.size());
    ifaces_[id].counters.saved++;
    // record leaves a batch open that holds the new record, even if it flushed an older one, so
    // the count goes to the right batch.
    ifaces_[id].batch->datagrams++;
}

void Qx2Capture::datagram(quint32 id, qint64 timeNs, const QHostAddress& address, int port, QByteArrayView bytes)
{
    iface(id);
    record(id, timeNs, 1, encode(address), quint16(port), bytes, bytes.size());
    ifaces_[id].counters.saved++;
    ifaces_[id].batch->datagrams++;
}

// Adds the loss to the counters and puts a note among the records, at the place in time where it
// was noticed. Counts of zero or less are ignored.
void Qx2Capture::noteDrop(qint64 timeNs, quint32 id, Qx2LossStage stage, qint64 count)
{
    if (count <= 0)
        return;
    Iface& f = iface(id);
    switch (stage) {
    case Qx2LossStage::kernel: f.counters.kernel += quint64(count); break;
    case Qx2LossStage::ring: f.counters.ring += quint64(count); break;
    case Qx2LossStage::filter: f.counters.filter += quint64(count); break;
    case Qx2LossStage::paused: f.counters.paused += quint64(count); break;
    }
    // One byte of stage, four of count, and three that stay zero.
    char payload[8] = {};
    payload[0] = char(stage);
    // The note holds at most 4294967295; a loss of 5000000000 is stored as that, while the
    // counters and the batch keep the full number.
    le32(payload + 1, quint32(std::min<qint64>(count, std::numeric_limits<quint32>::max())));
    record(id, timeNs, 2, Address {}, 0, QByteArrayView(payload, 8), 8);
    ifaces_[id].batch->drops += quint64(count);
}

void Qx2Capture::record(quint32 id, qint64 timeNs, quint8 kind, const Address& address, quint16 port,
    QByteArrayView payload, qsizetype originalLength)
{
    // A record must fit the 16-bit IPv4 and UDP lengths of its packet: a larger datagram is cut,
    // its original length kept (as far as 16 bits allow).
    const qsizetype headerLength = 12 + address.length;
    // The fixed 12 bytes are offset 4, kind 1, family 1, captured length 2, original length 2 and
    // port 2. With an IPv4 address the header has 16 bytes, so at most 65507 - 8 - 16 = 65483
    // bytes of payload are kept.
    const qsizetype captured = std::min<qsizetype>(payload.size(), kMaxIpPayload - kBatchHeader - headerLength);
    const qsizetype recordLength = headerLength + captured;

    Iface& f = ifaces_[id];
    if (f.batch) {
        const qint64 age = timeNs - f.batch->startNs;
        // A clock that stepped back, or an offset past 32 bits, would give wrong record times.
        const bool stale = age < 0 || age >= qint64(batchSeconds_) * 1000000000LL || age / 1000 > qint64(0xFFFFFFFFu);
        const qsizetype records = f.batch->bytes.size() - kPrefix;
        // The batch header counts towards the limit, and the test includes the new record, so a
        // batch is closed before it would grow too large.
        if (stale || records + kBatchHeader + recordLength > qx2::kBatchBytes)
            flushBatch(id);
    }
    if (!f.batch) {
        f.batch.emplace();
        f.batch->startNs = timeNs;
        // A single record may exceed the batch limit. It then gets a batch of its own, which is
        // why the larger size is reserved.
        f.batch->bytes.reserve(kPrefix + std::max<qsizetype>(qx2::kBatchBytes, recordLength));
        f.batch->bytes.resize(kPrefix);
        openBatches_.push_back(id);
    }
    Batch& b = *f.batch;
    const qsizetype at = b.bytes.size();
    b.bytes.resize(at + recordLength);
    char* p = b.bytes.data() + at;
    // Offsets are whole microseconds, cut down: 1999 ns after the start is stored as 1. The age
    // test above keeps them within 32 bits.
    le32(p, quint32((timeNs - b.startNs) / 1000));
    p[4] = char(kind);
    p[5] = char(address.family);
    le16(p + 6, quint16(captured));
    le16(p + 8, quint16(std::min<qsizetype>(originalLength, 0xFFFF)));
    std::memcpy(p + 10, address.bytes, size_t(address.length));
    le16(p + 10 + address.length, port);
    if (captured > 0)
        std::memcpy(p + headerLength, payload.data(), size_t(captured));
    b.count++;
    touch(f, timeNs);
}

void Qx2Capture::flushBatch(quint32 id)
{
    Iface& f = ifaces_[id];
    if (!f.batch)
        return;
    // The batch is taken out and unlisted before writing, so if the write throws it is not written
    // a second time by a later flush.
    Batch b = std::move(*f.batch);
    f.batch.reset();
    std::erase(openBatches_, id);
    char* p = b.bytes.data();
    // The prefix is filled in only now, because the record count and the packet length were not
    // known earlier.
    le32(p + kIpUdpHeader, b.count);
    le32(p + kIpUdpHeader + 4, 0);
    loopbackHeader(p, f.port, b.bytes.size() - kIpUdpHeader);
    writer_.packet(id, b.startNs, b.bytes, b.drops);
    // The totals grow after the write, so they cover only batches the writer has accepted.
    datagramsWritten_ += b.datagrams;
    dropsWritten_ += b.drops;
}

// Throws if even one frame would not fit a packet: 8 + 4 + 2 * channels may be at most 65507,
// which allows 32747 channels. The interface is registered before the hs_start event that names
// it.
quint32 Qx2Capture::hsInterface(
    qint64 timeNs, int block, int channels, int overlapPercent, int sampleHz, const QString& windowLabel)
{
    // A frame must fit one packet of 16-bit IPv4 length.
    if (channels < 1 || 8 + 4 + 2 * qsizetype(channels) > kMaxIpPayload)
        throw Qx2StateError(QStringLiteral("路数和接口登记的不一致"));
    const QString description = QStringLiteral("QX2 高速采集第 0 路。回环地址 127.0.0.1:") + num::intText(qx2::kHsPort)
        + QStringLiteral(
            " 上的 UDP 报文，一包装一段时间内连续的帧；帧是记录单位：4 字节相对包时间戳的纳秒偏移，然后每路 2 "
            "字节波长（pm 减去 ")
        + num::intText(qx2::kHsBasePm) + QStringLiteral("）。") + num::intText(sampleHz) + QStringLiteral(" Hz，")
        + num::intText(channels) + QStringLiteral(" 路。");
    const QString name = QLatin1String(qx2::kHsPrefix) + QLatin1Char('0');
    const quint32 id = addIface(description, name, qx2::kHsPort);
    ifaces_[id].hsChannels = channels;
    event(timeNs, QStringLiteral("hs_start"),
        QStringLiteral("if=") + name + QStringLiteral(" sample_hz=") + num::intText(sampleHz)
            + QStringLiteral(" channels=") + num::intText(channels) + QStringLiteral(" block=") + num::intText(block)
            + QStringLiteral(" window=") + windowLabel + QStringLiteral(" overlap=") + num::intText(overlapPercent));
    return id;
}

void Qx2Capture::hsFrame(quint32 id, qint64 timeNs, quint32 seq, std::span<const qint64> pm)
{
    Iface& f = iface(id);
    if (f.hsChannels < 1 || qsizetype(pm.size()) != f.hsChannels)
        throw Qx2StateError(QStringLiteral("路数和接口登记的不一致"));
    // A 4-byte offset and two bytes per channel: 16 channels take 36 bytes.
    const qsizetype frameLength = 4 + 2 * qsizetype(pm.size());
    if (f.hs) {
        const qint64 age = timeNs - f.hs->startNs;
        const qsizetype frames = f.hs->bytes.size() - kHsPrefix;
        // A jump in the sequence closes the batch as well: frames carry no number of their own, so
        // those after a gap would be counted wrongly from firstSeq.
        if (age < 0 || age >= qx2::kHsBatchNs || frames + frameLength + 8 > qx2::kBatchBytes || seq != f.hs->nextSeq)
            flushHs(id);
    }
    if (!f.hs) {
        f.hs.emplace();
        f.hs->startNs = timeNs;
        f.hs->firstSeq = seq;
        f.hs->nextSeq = seq;
        f.hs->bytes.reserve(kHsPrefix + qx2::kBatchBytes);
        f.hs->bytes.resize(kHsPrefix);
        openHs_.push_back(id);
    }
    HsBatch& b = *f.hs;
    const qsizetype at = b.bytes.size();
    b.bytes.resize(at + frameLength);
    char* p = b.bytes.data() + at;
    // These offsets are in nanoseconds, unlike those of datagram records. They fit 32 bits only
    // while a batch spans less than about 4.29 s, a limit to respect when changing kHsBatchNs.
    le32(p, quint32(timeNs - b.startNs));
    // Stores the low 16 bits of the distance from the base: 1234 pm above it gives 1234. Only
    // values from the base up to 65535 pm above it can be read back unchanged.
    for (size_t c = 0; c < pm.size(); ++c)
        le16(p + 4 + 2 * c, quint16(quint64(pm[c] - qx2::kHsBasePm) & 0xFFFF));
    b.nextSeq = seq + 1;
    f.counters.saved++;
    touch(f, timeNs);
}

void Qx2Capture::flushHs(quint32 id)
{
    Iface& f = ifaces_[id];
    if (!f.hs)
        return;
    HsBatch b = std::move(*f.hs);
    f.hs.reset();
    std::erase(openHs_, id);
    // Unsigned subtraction stays right when the sequence wraps: from 4294967295 to a next number
    // of 1 makes 2 frames.
    const quint32 frames = b.nextSeq - b.firstSeq;
    if (frames == 0)
        return;
    char* p = b.bytes.data();
    le32(p + kIpUdpHeader, b.firstSeq);
    le16(p + kIpUdpHeader + 4, quint16(frames));
    le16(p + kIpUdpHeader + 6, quint16(f.hsChannels));
    loopbackHeader(p, f.port, b.bytes.size() - kIpUdpHeader);
    writer_.packet(id, b.startNs, b.bytes);
}

// Each flush removes its id from the list, which is what ends the loops. Batches go out in the
// order they were opened, datagrams ahead of high-speed frames, so packet times in the file need
// not rise steadily.
void Qx2Capture::flushAll()
{
    while (!openBatches_.empty())
        flushBatch(openBatches_.front());
    while (!openHs_.empty())
        flushHs(openHs_.front());
}

void Qx2Capture::stats(qint64 timeNs, quint32 id, const std::map<QString, qint64>& extra)
{
    iface(id);
    // Puts the data that the counters describe into the file ahead of the statistics.
    flushAll();
    const Iface& f = ifaces_[id];
    const Qx2Counters& c = f.counters;
    // Each datagram is either saved or lost at one stage, so the sum is what arrived. With 90
    // saved and losses of 4 kernel, 3 ring, 2 filter and 1 paused, 100 were received, 98 passed
    // the filter and 90 were delivered.
    const quint64 received = c.saved + c.kernel + c.ring + c.filter + c.paused;
    writer_.interfaceStats(id, timeNs, f.firstNs, f.lastNs, received, c.kernel, received - c.filter, c.saved);
    // The same numbers as an event, which also names the ring and paused losses that the
    // statistics block does not list separately.
    QString text = QStringLiteral("if=") + f.name + QStringLiteral(" recv=") + QString::number(received)
        + QStringLiteral(" kernel_drop=") + QString::number(c.kernel) + QStringLiteral(" filter_reject=")
        + QString::number(c.filter) + QStringLiteral(" paused_drop=") + QString::number(c.paused)
        + QStringLiteral(" ring_drop=") + QString::number(c.ring) + QStringLiteral(" saved=")
        + QString::number(c.saved);
    for (const auto& [key, value] : extra)
        text += QLatin1Char(' ') + key + QLatin1Char('=') + num::intText(value);
    event(timeNs, QStringLiteral("stats"), text);
}

void Qx2Capture::close(qint64 timeNs)
{
    if (closed_)
        return;
    // Set before writing, so a second call does nothing even if this one throws.
    closed_ = true;
    flushAll();
    event(timeNs, QStringLiteral("writer_stop"), QStringLiteral("writer=") + appTag_);
}

} // namespace qx
