#pragma once
// ZIP archives held wholly in memory: stored or deflated entries, no ZIP64, encryption,
// data descriptors or comments. Seals data files, packs saved files and carries configuration packs.
#include "qx_mobile/services/rawdaq/formats/format_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class QIODevice;

namespace qx {

// Entry name → bytes, in insertion order; setting a present name replaces its bytes in place.
class ZipEntries {
public:
    using Entry = std::pair<QString, QByteArray>;

    void set(const QString& name, QByteArray bytes);
    const QByteArray* find(const QString& name) const; // nullptr when absent
    bool contains(const QString& name) const { return index_.contains(name); }

    qsizetype size() const { return qsizetype(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    const Entry& at(qsizetype i) const { return items_[size_t(i)]; }
    std::vector<Entry>::const_iterator begin() const { return items_.begin(); }
    std::vector<Entry>::const_iterator end() const { return items_.end(); }

private:
    std::vector<Entry> items_;
    QHash<QString, qsizetype> index_;
};

namespace codecs {
class StreamEncoder;
}

// One deflated entry written to a random-access device as its data comes, so a large file is never held
// whole. The local header goes first and gets its CRC and sizes by seeking back once the data is complete,
// never as a data descriptor: readers walk archives by their local headers. Write failures raise
// std::runtime_error; past 4 GiB std::length_error.
class ZipStreamWriter {
public:
    ZipStreamWriter(QIODevice& device, const QString& entryName);
    ~ZipStreamWriter();
    ZipStreamWriter(const ZipStreamWriter&) = delete;
    ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

    void write(QByteArrayView data);
    // Ends the data, writes the central directory and the end record, then fills in the local header.
    void finish();

private:
    void put(QByteArrayView bytes);

    QIODevice& device_;
    QByteArray name_;
    qint64 start_ = 0;
    qint64 packed_ = 0;
    qint64 size_ = 0;
    quint32 crc_ = 0;
    std::unique_ptr<codecs::StreamEncoder> deflate_;
};

// Raised by the reader when an archive passes its limits: one entry larger than maxFileBytes, or all of
// them together larger than maxTotalBytes. The message is the one every other refusal gives too.
class ZipLimitError : public FormatError {
public:
    enum class Limit { entry, total };
    ZipLimitError(Limit limit, const QString& message)
        : FormatError(message)
        , limit_(limit)
    { }
    Limit limit() const { return limit_; }

private:
    Limit limit_;
};

class ZipStore {
public:
    static constexpr qint64 kDefaultMaxFileBytes = 2097152;
    static constexpr qint64 kDefaultMaxTotalBytes = 8388608;

    // The archive: local headers with data in entry order, the central directory, the end record.
    // With deflate every entry is raw-deflated at level 6 (method 8), else stored (method 0).
    // Raises std::length_error only past the format's own limits (65535 entries, 4 GiB, 64 KiB names).
    static QByteArray write(const ZipEntries& entries, bool deflate = false);

    // The entries in central directory order, folders left out. Raises FormatError with a Chinese
    // message for anything damaged, unsafe, unsupported or beyond the limits; nothing is returned then.
    static ZipEntries read(
        QByteArrayView bytes, qint64 maxFileBytes = kDefaultMaxFileBytes, qint64 maxTotalBytes = kDefaultMaxTotalBytes);

    // The standard ZIP CRC-32 (reflected polynomial 0xEDB88320).
    static quint32 crc32(QByteArrayView bytes, quint32 crc = 0); // crc: the CRC of the bytes before these
};

} // namespace qx
