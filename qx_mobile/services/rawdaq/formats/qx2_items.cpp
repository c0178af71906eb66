/*
 * Decodes a pcapng capture back into typed items and condenses them into a short content summary.
 * A reader sits on a file or on bytes in memory; next() pulls one block at a time, take() strips
 * the loopback headers and picks a payload decoder by interface name, and the resulting items wait
 * in a queue, since one block can yield none or many. The decoders are free functions that check
 * lengths before they read and give nothing for a payload that does not fit its layout. The
 * summary functions drain such a reader and count by item type.
 */
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"

#include "qx_mobile/utils/number_text.h"

#include <QHostAddress>
#include <QStringList>
#include <cstring>

namespace qx {

namespace {

inline quint16 le16(const char* p) { return quint16(quint8(p[0]) | (quint8(p[1]) << 8)); }
inline quint32 le32(const char* p)
{
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16)
        | (quint32(quint8(p[3])) << 24);
}
inline quint16 be16(const char* p) { return quint16((quint8(p[0]) << 8) | quint8(p[1])); }

QString addressText(const char* p, bool v6)
{
    if (!v6)
        return QString::number(quint8(p[0])) + QLatin1Char('.') + QString::number(quint8(p[1])) + QLatin1Char('.')
            + QString::number(quint8(p[2])) + QLatin1Char('.') + QString::number(quint8(p[3]));
    Q_IPV6ADDR a;
    std::memcpy(a.c, p, 16);
    return QHostAddress(a).toString();
}

} // namespace

qint64 qx2ItemTime(const Qx2Item& item)
{
    return std::visit([](const auto& i) { return i.timeNs; }, item);
}

// Accepts IPv4 without options (first byte 0x45) carrying UDP (protocol 17), so the payload starts
// at the fixed offset 20 + 8 = 28. The result is a view into the packet, not a copy.
std::optional<QByteArrayView> parseLoopbackUdp(QByteArrayView packet)
{
    const char* p = packet.data();
    if (packet.size() < 28 || quint8(p[0]) != 0x45 || quint8(p[9]) != 17)
        return std::nullopt;
    const qsizetype udpLength = be16(p + 24);
    if (udpLength < 8)
        return std::nullopt;
    // The end is the smallest of UDP length plus 20, the bytes present and the IP total length.
    // With a UDP length of 108, a total of 128 and 150 bytes present it is 128, which leaves 100
    // payload bytes. A total below 28, such as 0, is ignored instead of limiting the end.
    qsizetype end = std::min<qsizetype>(udpLength + 20, packet.size());
    const qsizetype total = be16(p + 2);
    if (total >= 28)
        end = std::min(end, total);
    if (end < 28)
        return QByteArrayView();
    return packet.sliced(28, end - 28);
}

// Layout: an 8-byte head that starts with the record count, then records packed without gaps.
// Record payloads are views into the argument, so the caller must keep its bytes alive.
std::optional<std::vector<Qx2Record>> parseQx2Stream(QByteArrayView payload)
{
    const qsizetype n = payload.size();
    if (n < 8)
        return std::nullopt;
    const char* p = payload.data();
    const quint32 count = le32(p);
    // The smallest record takes 10 + 4 + 2 = 16 bytes. Testing the count against that bound first
    // keeps a damaged count from making reserve() ask for gigabytes.
    if (count > quint64(n / 16))
        return std::nullopt;
    std::vector<Qx2Record> records;
    records.reserve(count);
    qsizetype at = 8;
    const char* lastAddress = nullptr;
    bool lastV6 = false;
    QString lastText;
    for (quint32 i = 0; i < count; ++i) {
        if (n - at < 16)
            return std::nullopt;
        const char* r = p + at;
        Qx2Record rec;
        rec.offsetUs = le32(r);
        rec.kind = quint8(r[4]);
        const bool v6 = (quint8(r[5]) & 0x02) != 0;
        const qsizetype captured = le16(r + 6);
        rec.originalLength = le16(r + 8);
        const qsizetype addrLength = v6 ? 16 : 4;
        // An IPv4 record with 8 captured bytes is 10 + 4 + 2 + 8 = 24 long. The full length is
        // tested before address, port and payload are read, because the test above vouches for
        // just 16 bytes.
        const qsizetype length = 10 + addrLength + 2 + captured;
        if (length > n - at)
            return std::nullopt;
        if (rec.kind == 2 && captured != 8)
            return std::nullopt;
        // Records of one batch mostly share a sender: reuse its text.
        if (!lastAddress || lastV6 != v6 || std::memcmp(lastAddress, r + 10, size_t(addrLength)) != 0) {
            lastText = addressText(r + 10, v6);
            lastAddress = r + 10;
            lastV6 = v6;
        }
        rec.address = lastText;
        rec.port = le16(r + 10 + addrLength);
        rec.payload = QByteArrayView(r + 12 + addrLength, captured);
        records.push_back(std::move(rec));
        at += length;
    }
    // Left-over bytes mean that count and content disagree, so the whole batch is refused.
    if (at != n)
        return std::nullopt;
    return records;
}

std::optional<Qx2HsFramesBody> parseQx2Hs(QByteArrayView payload)
{
    const qsizetype n = payload.size();
    if (n < 8)
        return std::nullopt;
    const char* p = payload.data();
    Qx2HsFramesBody body;
    body.firstSeq = le32(p);
    const qsizetype frames = le16(p + 4);
    body.channels = le16(p + 6);
    // The size must match exactly: two frames of 18 channels need 8 + 2 * (4 + 36) = 88 bytes.
    // With that settled the loops below need no bounds checks of their own.
    if (body.channels == 0 || n != frames * (2 * body.channels + 4) + 8)
        return std::nullopt;
    body.frames.reserve(size_t(frames));
    const char* f = p + 8;
    for (qsizetype i = 0; i < frames; ++i) {
        Qx2HsFrame frame;
        frame.dtNs = le32(f);
        frame.pm.resize(size_t(body.channels));
        // Values are stored in 16 bits relative to the base: a stored 40000 becomes 1550000 pm.
        for (int c = 0; c < body.channels; ++c)
            frame.pm[size_t(c)] = qint64(le16(f + 4 + 2 * c)) + qx2::kHsBasePm;
        body.frames.push_back(std::move(frame));
        f += 4 + 2 * body.channels;
    }
    return body;
}

// Reads text such as "<134>QX2: hs_start channels=18" as priority 134, name "hs_start" and detail
// "channels=18". Without a blank after the name the detail stays empty.
std::optional<Qx2EventItem> parseQx2Event(QByteArrayView payload, qint64 timeNs)
{
    if (payload.isEmpty() || payload[0] != '<')
        return std::nullopt;
    const QString text = QString::fromUtf8(payload).trimmed();
    const qsizetype close = text.indexOf(QLatin1Char('>'));
    const qsizetype mark = text.indexOf(QLatin1String(">QX2: "));
    if (close <= 0 || mark < 0)
        return std::nullopt;
    const std::optional<qint64> priority = num::parseDecimalInt(text.mid(1, mark - 1));
    if (!priority)
        return std::nullopt;
    Qx2EventItem e;
    e.timeNs = timeNs;
    // The low three bits of a syslog priority are the severity: 134 & 7 = 6 gives info. Codes
    // without an enumerator, 0 to 2 and 7, become info too.
    switch (*priority & 7) {
    case 3: e.severity = Qx2Severity::err; break;
    case 4: e.severity = Qx2Severity::warning; break;
    case 5: e.severity = Qx2Severity::notice; break;
    default: e.severity = Qx2Severity::info; break;
    }
    const QString rest = text.mid(mark + 6);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    e.name = blank < 0 ? rest : rest.left(blank);
    e.detail = blank < 0 ? QString() : rest.mid(blank + 1);
    return e;
}

// ---- reader

Qx2Items::Qx2Items(Qx2Items&&) noexcept = default;
// Default moves suffice because the object behind reader_ is reached through input_ or memory_,
// and moving a unique_ptr does not move what it owns.
Qx2Items& Qx2Items::operator=(Qx2Items&&) noexcept = default;
Qx2Items::~Qx2Items() = default;

Qx2Items Qx2Items::open(const QString& path)
{
    Qx2Items items;
    items.input_ = std::make_unique<PcapngInput>(PcapngInput::open(path));
    items.reader_ = &items.input_->reader();
    return items;
}

Qx2Items Qx2Items::memory(QByteArray bytes)
{
    Qx2Items items;
    items.memory_ = std::make_unique<PcapngReader>(PcapngReader::memory(std::move(bytes)));
    items.reader_ = items.memory_.get();
    return items;
}

void Qx2Items::close()
{
    if (input_)
        input_->close();
}

void Qx2Items::take(const PcapngBlock& block)
{
    if (block.type == pcapng::kInterfaceStatistics) {
        pending_.push_back(Qx2StatsItem { qint64(reader_->parseStats(block).timeNs) });
        return;
    }
    if (block.type != pcapng::kEnhancedPacket)
        return;
    const PcapngPacket packet = reader_->parsePacket(block);
    const auto& ifaces = reader_->interfaces();
    // An id outside the interface table yields an empty name, which matches neither test below, so
    // the packet is tried as a datagram batch.
    const QString name = packet.interfaceId < ifaces.size() ? ifaces[packet.interfaceId].name : QString();
    const std::optional<QByteArrayView> udp = parseLoopbackUdp(packet.data);
    if (!udp)
        return;
    const qint64 t = qint64(packet.timeNs);
    if (name == QLatin1String(qx2::kEventsName)) {
        if (auto e = parseQx2Event(*udp, t))
            pending_.push_back(std::move(*e));
        return;
    }
    if (name.startsWith(QLatin1String(qx2::kHsPrefix))) {
        if (auto hs = parseQx2Hs(*udp))
            pending_.push_back(Qx2HsFrames { t, hs->firstSeq, hs->channels, std::move(hs->frames) });
        return;
    }
    const std::optional<std::vector<Qx2Record>> records = parseQx2Stream(*udp);
    if (!records)
        return;
    for (const Qx2Record& r : *records) {
        // Widened before multiplying: an offset of 10 s is 10000000 us, and its 10000000000 ns
        // would not fit in 32 bits.
        const qint64 rt = t + qint64(r.offsetUs) * 1000;
        if (r.kind == 2) {
            Qx2Loss loss { rt, std::nullopt, 0 };
            // Byte 0 holds the stage, bytes 1 to 4 the little-endian count.
            if (r.payload.size() == 8) {
                loss.stage = qx2LossStageFromCode(quint8(r.payload[0]));
                loss.count = le32(r.payload.data() + 1);
            }
            pending_.push_back(loss);
        } else {
            // The payload is a view, so the item carries packet.keep along to hold the bytes it
            // points into.
            pending_.push_back(Qx2Datagram { rt, r.address, r.port, r.payload, r.originalLength, packet.keep });
        }
    }
}

std::optional<Qx2Item> Qx2Items::next()
{
    // The flag is set after open() returns, so a rejected header leaves opened() false.
    if (!opened_) {
        reader_->open();
        opened_ = true;
    }
    // A block may queue nothing (another block type, a packet that does not decode), so reading
    // goes on until an item is there or the reader ends.
    while (nextPending_ >= pending_.size()) {
        pending_.clear();
        nextPending_ = 0;
        const std::optional<PcapngBlock> block = reader_->next();
        if (!block)
            return std::nullopt;
        take(*block);
    }
    return std::move(pending_[nextPending_++]);
}

// ---- summaries

Qx2Summary summarizeQx2Items(Qx2Items& items)
{
    Qx2Summary s;
    QString lastEvent;
    bool anyEvent = false;
    while (std::optional<Qx2Item> item = items.next()) {
        if (std::holds_alternative<Qx2Datagram>(*item)) {
            s.packets++;
        } else if (const auto* l = std::get_if<Qx2Loss>(&*item)) {
            s.lost += l->count;
        } else if (const auto* h = std::get_if<Qx2HsFrames>(&*item)) {
            s.frames += qint64(h->frames.size());
            // The count from the first frame batch is a fallback; a channels token of "hs_start"
            // overwrites it.
            if (!s.channels)
                s.channels = h->channels;
        } else if (const auto* e = std::get_if<Qx2EventItem>(&*item)) {
            s.eventCount++;
            anyEvent = true;
            lastEvent = e->name;
            if (e->name == QLatin1String("hs_start")) {
                const QStringList tokens = e->detail.split(QLatin1Char(' '));
                for (const QString& token : tokens) {
                    if (token.startsWith(QLatin1String("sample_hz=")))
                        s.sampleHz = num::parseDecimalInt(token.mid(10));
                    else if (token.startsWith(QLatin1String("channels=")))
                        s.channels = num::parseDecimalInt(token.mid(9));
                }
            }
        }
    }
    // Just events move lastEvent, so losses, frames or statistics after the final event do not
    // affect completeness.
    s.complete = anyEvent && lastEvent == QLatin1String("writer_stop");
    return s;
}

Qx2Summary summarizeQx2File(const QString& path)
{
    Qx2Items items = Qx2Items::open(path);
    try {
        Qx2Summary s = summarizeQx2Items(items);
        items.close();
        return s;
    } catch (...) {
        items.close();
        throw;
    }
}

QString qx2SummaryText(const Qx2Summary& s)
{
    QStringList parts;
    // Frames take precedence over packets. With neither, a known rate or channel count still
    // selects the high-speed form, such as "0 帧 · 20000 Hz"; otherwise the text reads like "0 包 ·
    // 2 条事件".
    if (s.frames < 1 && (s.packets != 0 || (!s.sampleHz && !s.channels))) {
        parts << QString::number(s.packets) + QStringLiteral(" 包");
        if (s.lost > 0)
            parts << QStringLiteral("丢 ") + QString::number(s.lost);
        parts << QString::number(s.eventCount) + QStringLiteral(" 条事件");
    } else {
        parts << QString::number(s.frames) + QStringLiteral(" 帧");
        if (s.sampleHz)
            parts << QString::number(*s.sampleHz) + QStringLiteral(" Hz");
        if (s.channels)
            parts << QString::number(*s.channels) + QStringLiteral(" 路");
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace qx
