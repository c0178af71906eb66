#pragma once
// The block layer of pcapng captures: a forward-only little-endian writer and a tolerant reader
// of either byte order that stops quietly at the first damaged block.
#include "qx_mobile/services/rawdaq/formats/format_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QIODevice;

namespace qx {

// Nanoseconds since 1970-01-01 UTC with the clock's microsecond precision (the unit of every capture time).
qint64 dateTimeToNs(std::chrono::system_clock::time_point t);
qint64 nowNs();

struct PcapngInterface {
    QString name;
};

namespace pcapng {
constexpr quint32 kSectionHeader = 0x0A0D0D0A;
constexpr quint32 kInterfaceDescription = 1;
constexpr quint32 kInterfaceStatistics = 5;
constexpr quint32 kEnhancedPacket = 6;
constexpr qsizetype kBlockLimit = 268435456; // largest block read
constexpr qsizetype kSectionHeaderLimit = 1048576; // largest section header read
constexpr qsizetype kInflateLimit = 268435456; // largest decompressed capture
constexpr qsizetype kChunk = 1048576; // file read size
} // namespace pcapng

class PcapngWriter {
public:
    // Receives each whole block in one call; what it throws reaches the caller of the writing method.
    using WriteFn = std::function<void(QByteArrayView)>;

    // Writes the section header at once.
    PcapngWriter(WriteFn write, const QString& comment, const QString& application);

    // Writes an interface description and gives the new interface's id.
    quint32 addInterface(const QString& description, const QString& name);
    void packet(quint32 interfaceId, qint64 timeNs, QByteArrayView data, quint64 dropCount = 0);
    void interfaceStats(quint32 interfaceId, qint64 timeNs, std::optional<qint64> startNs, std::optional<qint64> endNs,
        quint64 received, quint64 dropped, quint64 filterAccepted, quint64 delivered);

    const std::vector<PcapngInterface>& interfaces() const { return interfaces_; }
    // Total of all block lengths handed to the write function: the file's size.
    qint64 bytesWritten() const { return bytesWritten_; }

private:
    void emitBlock(quint32 type);

    WriteFn write_;
    std::vector<PcapngInterface> interfaces_;
    qint64 bytesWritten_ = 0;
    QByteArray block_; // reused between blocks
};

// A write function over an open device that throws std::runtime_error when the device takes less than
// the whole block (a full disk, a removed drive).
PcapngWriter::WriteFn writeToDevice(QIODevice& device);

enum class PcapngEndian { little, big };

// A view of bytes read from a capture; `keep` holds the buffer the view points into.
struct PcapngBlock {
    quint32 type = 0;
    QByteArrayView body; // the bytes between the two length fields
    QByteArray keep;
};

struct PcapngPacket {
    quint32 interfaceId = 0;
    quint64 timeNs = 0;
    QByteArrayView data;
    QByteArray keep;
};

struct PcapngStats {
    quint32 interfaceId = 0;
    quint64 timeNs = 0;
};

class PcapngReader {
public:
    // Gives the next chunk of the file, or none at its end.
    using Source = std::function<std::optional<QByteArray>()>;

    explicit PcapngReader(Source source);
    static PcapngReader memory(QByteArray bytes);

    // Reads and checks the section header; throws FormatError for a file that is not a usable capture.
    void open();
    // The next block, or none at the end or once reading stopped at damage. Throws FormatError only for
    // an interface name that is not UTF-8.
    std::optional<PcapngBlock> next();

    PcapngPacket parsePacket(const PcapngBlock& block) const;
    PcapngStats parseStats(const PcapngBlock& block) const;

    bool opened() const { return opened_; }
    bool stopped() const { return stopped_; }
    // Why reading stopped before the end, with where: for the user when nothing could be read.
    const std::optional<QString>& damage() const { return damage_; }
    bool exhausted() const { return exhausted_; }
    PcapngEndian endian() const; // throws std::logic_error before open()
    int major() const;
    int minor() const;
    const std::vector<PcapngInterface>& interfaces() const { return interfaces_; }

private:
    bool ensure(qsizetype n);
    quint16 u16(const char* p) const;
    quint32 u32(const char* p) const;
    std::optional<PcapngBlock> stop(const QString& why);

    Source source_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    qint64 consumed_ = 0; // bytes of the file before buffer_
    std::optional<QString> damage_;
    bool exhausted_ = false;
    bool stopped_ = false;
    bool opened_ = false;
    PcapngEndian endian_ = PcapngEndian::little;
    int major_ = 0;
    int minor_ = 0;
    std::vector<PcapngInterface> interfaces_;
};

// A capture opened by path: plain files are read in chunks, compressed ones decompressed whole first.
class PcapngInput {
public:
    // Throws FormatError when the file cannot be opened or decompressed.
    static PcapngInput open(const QString& path);
    PcapngInput(PcapngInput&&) noexcept;
    PcapngInput& operator=(PcapngInput&&) noexcept;
    ~PcapngInput();

    PcapngReader& reader() { return *reader_; }
    void close();

private:
    PcapngInput() = default;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<PcapngReader> reader_;
};

// The whole content of a capture file, decompressed by its lower-cased suffix (".gz", ".xz", ".bz2", the
// first entry of a ".zip"); other files as they are. More than 256 MiB decompressed is refused.
QByteArray inflatePcapng(const QString& path);
// The same for bytes already read, with the suffix given by the name.
QByteArray inflatePcapngBytes(const QByteArray& bytes, const QString& name);
// True for names whose lower-cased suffix asks for decompression.
bool isCompressedName(const QString& name);

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

} // namespace qx
