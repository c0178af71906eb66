#pragma once
// The one writer of captures: received datagrams, losses, receiver events, statistics and high-speed
// frames, each packet a loopback IPv4/UDP packet so that standard capture tools can show them.
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/utils/json_util.h"

#include <QHostAddress>
#include <QSet>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace qx {

enum class Qx2LossStage : quint8 { kernel = 1, ring = 2, filter = 3, paused = 4 };
QString qx2LossStageLabel(Qx2LossStage stage); // "内核接收缓冲满", ...
std::optional<Qx2LossStage> qx2LossStageFromCode(int code);

enum class Qx2Severity : quint8 { err = 3, warning = 4, notice = 5, info = 6 };
QString qx2SeverityName(Qx2Severity severity); // "err", "warning", "notice", "info"

namespace qx2 {
constexpr quint16 kEventsPort = 514;
constexpr quint16 kHsPort = 51920;
constexpr qint64 kHsBasePm = 1510000; // high-speed values are stored as pm minus this, in 16 bits
constexpr qsizetype kBatchBytes = 60000; // largest batch payload unless one record is larger
constexpr qint64 kHsBatchNs = 20000000; // high-speed frames are gathered per 20 ms
inline const char* const kProfile = "qx2-raw/1.0";
inline const char* const kWriterVersion = "1.0.0.18";
inline const char* const kEventsName = "qx2-events";
inline const char* const kUdpPrefix = "qx2-udp-";
inline const char* const kHsPrefix = "qx2-hs-";
} // namespace qx2

// A frame whose channel count differs from the registered one, or a call on the wrong interface.
class Qx2StateError : public std::logic_error {
public:
    explicit Qx2StateError(const QString& message)
        : std::logic_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};

// Cumulative counts of one interface since the capture began.
struct Qx2Counters {
    quint64 saved = 0; // datagrams or frames written
    quint64 kernel = 0;
    quint64 ring = 0;
    quint64 filter = 0;
    quint64 paused = 0;
};

class Qx2Capture {
public:
    using WriteFn = PcapngWriter::WriteFn;

    // Writes the section header (its comment holds the profile, the batch span and the owner's config
    // entries) and registers the events interface as id 0.
    Qx2Capture(const Json& config, WriteFn write, const QString& appTag, int batchSeconds = 10);
    ~Qx2Capture();
    Qx2Capture(const Qx2Capture&) = delete;
    Qx2Capture& operator=(const Qx2Capture&) = delete;

    // Flushes all open batches, then writes the event.
    void event(qint64 timeNs, const QString& name, const QString& text, Qx2Severity severity = Qx2Severity::info);
    // The datagram interface of a listen port; registered on the first call for that port.
    quint32 udpInterface(int port);
    // Writes the "source" event the first time an address and port pair is seen.
    void source(qint64 timeNs, const QString& address, int port);
    void datagram(quint32 interfaceId, qint64 timeNs, const QString& address, int port, QByteArrayView bytes);
    void datagram(quint32 interfaceId, qint64 timeNs, const QHostAddress& address, int port, QByteArrayView bytes);
    void noteDrop(qint64 timeNs, quint32 interfaceId, Qx2LossStage stage, qint64 count);
    // Registers "qx2-hs-0" and writes "hs_start". Throws Qx2StateError for fewer than one channel.
    quint32 hsInterface(
        qint64 timeNs, int block, int channels, int overlapPercent, int sampleHz, const QString& windowLabel);
    // One wavelength (pm) per channel; throws Qx2StateError when the count is not the registered one.
    void hsFrame(quint32 interfaceId, qint64 timeNs, quint32 seq, std::span<const qint64> pm);
    // Interface statistics and the "stats" event; extra counters follow in ascending key order.
    void stats(qint64 timeNs, quint32 interfaceId, const std::map<QString, qint64>& extra = {});
    // The first call flushes everything and writes "writer_stop"; later calls do nothing.
    void close(qint64 timeNs);

    bool closed() const { return closed_; }
    quint32 events() const { return events_; }
    const PcapngWriter& writer() const { return writer_; }
    qint64 bytesWritten() const { return writer_.bytesWritten(); }
    Qx2Counters counters(quint32 interfaceId) const;
    // Datagram records and loss counts that reached the write function; the rest is still in open
    // batches (or was lost with a write that failed).
    quint64 datagramsWritten() const { return datagramsWritten_; }
    quint64 dropsWritten() const { return dropsWritten_; }

private:
    struct Batch;
    struct HsBatch;
    struct Iface;
    struct Address {
        quint8 family = 0; // 0 IPv4, 2 IPv6
        int length = 4;
        char bytes[16] = {};
    };

    static Address encode(const QHostAddress& address);
    Iface& iface(quint32 id);
    void record(quint32 id, qint64 timeNs, quint8 kind, const Address& address, quint16 port, QByteArrayView payload,
        qsizetype originalLength);
    void touch(Iface& f, qint64 timeNs);
    void flushBatch(quint32 id);
    void flushHs(quint32 id);
    void flushAll();
    // Fills the loopback header in front of a payload that starts at offset 28 of `packet`.
    void loopbackHeader(char* packet, quint16 port, qsizetype payloadLength);
    quint32 addIface(const QString& description, const QString& name, quint16 port);

    PcapngWriter writer_;
    QString appTag_;
    int batchSeconds_;
    quint32 events_ = 0;
    std::vector<Iface> ifaces_;
    std::vector<quint32> openBatches_; // in the order they were started
    std::vector<quint32> openHs_;
    std::map<int, quint32> udpByPort_;
    QSet<QString> sources_;
    quint16 ipId_ = 0;
    bool closed_ = false;
    bool haveLastAddress_ = false;
    QString lastAddressText_;
    Address lastAddress_;
    QByteArray scratch_;
    quint64 datagramsWritten_ = 0;
    quint64 dropsWritten_ = 0;
};

} // namespace qx
