#pragma once
// The one reader of captures: their records in file order, read lazily and tolerantly (a damaged block
// ends the file, a packet that does not decode is skipped), and the content summary of a capture.
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace qx {

// Payload views point into `keep`, so they stay valid for as long as the item is held.
struct Qx2Datagram {
    qint64 timeNs = 0;
    QString address;
    int port = 0;
    QByteArrayView payload;
    int originalLength = 0;
    QByteArray keep;
};

struct Qx2Loss {
    qint64 timeNs = 0;
    std::optional<Qx2LossStage> stage;
    quint32 count = 0;
};

struct Qx2EventItem {
    qint64 timeNs = 0;
    Qx2Severity severity = Qx2Severity::info;
    QString name;
    QString detail;
};

struct Qx2StatsItem {
    qint64 timeNs = 0;
};

struct Qx2HsFrame {
    quint32 dtNs = 0;
    std::vector<qint64> pm;
};

struct Qx2HsFrames {
    qint64 timeNs = 0;
    quint32 firstSeq = 0;
    int channels = 0;
    std::vector<Qx2HsFrame> frames;
};

using Qx2Item = std::variant<Qx2Datagram, Qx2Loss, Qx2EventItem, Qx2StatsItem, Qx2HsFrames>;
qint64 qx2ItemTime(const Qx2Item& item);

// One record of a datagram batch.
struct Qx2Record {
    quint32 offsetUs = 0;
    quint8 kind = 0;
    int originalLength = 0;
    QString address;
    int port = 0;
    QByteArrayView payload;
};

struct Qx2HsFramesBody {
    quint32 firstSeq = 0;
    int channels = 0;
    std::vector<Qx2HsFrame> frames;
};

// The decoders of the capture's packet payloads; none (or empty) for a payload that does not decode.
std::optional<QByteArrayView> parseLoopbackUdp(QByteArrayView packet);
std::optional<std::vector<Qx2Record>> parseQx2Stream(QByteArrayView payload); // all or nothing
std::optional<Qx2HsFramesBody> parseQx2Hs(QByteArrayView payload); // all or nothing
std::optional<Qx2EventItem> parseQx2Event(QByteArrayView payload, qint64 timeNs = 0);

class Qx2Items {
public:
    // Throws FormatError when the file cannot be opened or decompressed.
    static Qx2Items open(const QString& path);
    static Qx2Items memory(QByteArray bytes);
    Qx2Items(Qx2Items&&) noexcept;
    Qx2Items& operator=(Qx2Items&&) noexcept;
    ~Qx2Items();

    // The next record, or none at the end (or at damage). The first call reads the section header and
    // throws its FormatError for a file that is not a capture.
    std::optional<Qx2Item> next();
    void close();
    bool opened() const { return opened_; }
    // Why the records ended early (a damaged block, and where), none at a clean end.
    std::optional<QString> damage() const { return reader_ ? reader_->damage() : std::nullopt; }

private:
    Qx2Items() = default;
    void take(const PcapngBlock& block);

    std::unique_ptr<PcapngInput> input_;
    std::unique_ptr<PcapngReader> memory_;
    PcapngReader* reader_ = nullptr;
    bool opened_ = false;
    std::vector<Qx2Item> pending_;
    size_t nextPending_ = 0;
};

struct Qx2Summary {
    qint64 packets = 0;
    qint64 lost = 0;
    qint64 eventCount = 0;
    bool complete = false; // the last event is "writer_stop"
    qint64 frames = 0;
    std::optional<qint64> sampleHz;
    std::optional<qint64> channels;
    bool operator==(const Qx2Summary&) const = default;
};

Qx2Summary summarizeQx2Items(Qx2Items& items);
// Opens, summarises and closes (also on failure, whose FormatError is passed on). Touches no shared
// state, so it may run in a worker thread.
Qx2Summary summarizeQx2File(const QString& path);
// "1200 包 · 丢 3 · 5 条事件" or "40000 帧 · 20000 Hz · 18 路".
QString qx2SummaryText(const Qx2Summary& summary);

} // namespace qx
