/*
 * Builds ZIP archives and reads them back. Two writers share the same header helpers: one
 * assembles a whole archive in memory, the other streams a single deflated entry to a device and
 * returns at the end to fill in its header. Reading goes the other way, from the end record to the
 * central directory and from there to the data of each entry. Sizes, the CRC and the method are
 * taken from the central directory, and an entry is stored in the result after its length and CRC
 * have matched. Errors are thrown as exceptions, so a failed read returns no partial set of
 * entries.
 */
#include "qx_mobile/services/rawdaq/formats/zip_store.h"

#include "qx_mobile/services/rawdaq/formats/codecs.h"

#include <QIODevice>
#include <QStringList>
#include <limits>
#include <stdexcept>
#include <zlib.h>

namespace qx {

namespace {

// Signatures are written low byte first, so this one appears in the archive as the bytes 50 4B 03
// 04, "PK" followed by 3 and 4.
constexpr quint32 kLocalSig = 0x04034B50;
constexpr quint32 kCentralSig = 0x02014B50;
constexpr quint16 kVersion = 20;
// Bit 11 of the flags marks the name as UTF-8, which matches the toUtf8() names both writers
// store.
constexpr quint16 kUtf8Flag = 0x0800;
constexpr qsizetype kEocdSize = 22;
// The end record may be followed by a comment of up to 65535 bytes, so it can start at most 22 +
// 65535 = 65557 bytes before the end; this window covers that.
constexpr qsizetype kEocdScan = 66000;

void put16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The values that the local header and the central record of one entry must agree on. The offset
// counts from the start of the archive to the local header and goes into the central record alone.
struct Record {
    QByteArray name;
    quint16 method;
    quint32 crc;
    quint32 packedSize;
    quint32 size;
    quint32 offset;
};

// Appends 30 fixed bytes and the name. The length depends on nothing but the name, which lets the
// streaming writer overwrite a placeholder header in place later.
void local(QByteArray& out, const Record& r)
{
    put32(out, kLocalSig);
    put16(out, kVersion);
    put16(out, kUtf8Flag);
    put16(out, r.method);
    put16(out, 0); // time
    put16(out, 0); // date
    put32(out, r.crc);
    put32(out, r.packedSize);
    put32(out, r.size);
    put16(out, quint32(r.name.size()));
    put16(out, 0); // extra
    out.append(r.name);
}

// Appends 46 fixed bytes and the name; read() relies on the same field positions, such as the CRC
// at 16 and the local offset at 42.
void central(QByteArray& out, const Record& r)
{
    put32(out, kCentralSig);
    put16(out, kVersion); // made by
    put16(out, kVersion); // needed
    put16(out, kUtf8Flag);
    put16(out, r.method);
    put16(out, 0);
    put16(out, 0);
    put32(out, r.crc);
    put32(out, r.packedSize);
    put32(out, r.size);
    put16(out, quint32(r.name.size()));
    put16(out, 0); // extra
    put16(out, 0); // comment
    put16(out, 0); // disk
    put16(out, 0); // internal attributes
    put32(out, 0); // external attributes
    put32(out, r.offset);
    out.append(r.name);
}

void eocd(QByteArray& out, quint32 count, quint32 centralSize, quint32 centralOffset)
{
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    // The count is stored twice: entries on this disk and entries in total, equal for a
    // single-part archive.
    put16(out, count);
    put16(out, count);
    put32(out, centralSize);
    put32(out, centralOffset);
    put16(out, 0);
}

// Bounds-checked little-endian reads over the whole archive.
struct Reader {
    const uchar* p;
    qint64 n;
    // Comparing len with n - at, rather than at + len with n, keeps the test free of overflow. The
    // two reads below do no checking, so callers establish the range first.
    bool has(qint64 at, qint64 len) const { return at >= 0 && len >= 0 && at <= n && len <= n - at; }
    quint32 u16(qint64 at) const { return quint32(p[at]) | quint32(p[at + 1]) << 8; }
    quint32 u32(qint64 at) const { return u16(at) | u16(at + 2) << 16; }
};

qint64 findEocd(const Reader& r)
{
    // Searches backwards, so the match nearest the end wins. For 100000 bytes it tries positions
    // 99978 down to 34000. The caller must have at least 22 bytes, which also keeps the four
    // signature reads in range.
    const qint64 lowest = r.n > kEocdScan ? r.n - kEocdScan : 0;
    for (qint64 at = r.n - kEocdSize; at >= lowest; --at) {
        if (r.p[at] == 'P' && r.p[at + 1] == 'K' && r.p[at + 2] == 5 && r.p[at + 3] == 6)
            return at;
    }
    return -1;
}

bool unsafeName(const QString& name)
{
    if (name.startsWith(u'/') || name.contains(u'\\'))
        return true;
    // A drive letter ("C:x") would leave the target folder on Windows.
    if (name.size() >= 2 && name[1] == u':' && name[0].unicode() < 128 && name[0].isLetter())
        return true;
    // Whole path parts are compared: "a/../b" is refused, while "a..b" passes.
    const QStringList parts = name.split(u'/');
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return true;
    }
    return false;
}

[[noreturn]] void fail(const char* text, const QString& name = QString())
{
    throw FormatError(QString::fromUtf8(text) + name);
}

// Returns the unpacked bytes of one entry. A stored entry must have equal packed and unpacked
// sizes. A deflated one that comes out shorter than recorded is not noticed here; read() compares
// the length afterwards.
QByteArray decode(quint32 method, QByteArrayView data, quint32 size, const QString& name)
{
    if (method == 0) {
        if (data.size() != qint64(size))
            fail("文件长度不对：", name);
        return data.toByteArray();
    }
    if (method != 8)
        fail("不认识的压缩方式：", name);
    try {
        // Inflating past the recorded size can only end in a wrong length, so it stops there.
        return codecs::inflateRaw(data, size);
    } catch (const OutputLimitError&) {
        fail("文件长度不对：", name);
    } catch (const FormatError&) {
        fail("解不开：", name);
    }
}

} // namespace

void ZipEntries::set(const QString& name, QByteArray bytes)
{
    const auto it = index_.constFind(name);
    if (it != index_.constEnd()) {
        // A repeated name replaces the bytes but keeps its original place in the order. The index
        // holds positions, not pointers, so it stays valid as items_ grows.
        items_[size_t(*it)].second = std::move(bytes);
        return;
    }
    index_.insert(name, qsizetype(items_.size()));
    items_.emplace_back(name, std::move(bytes));
}

const QByteArray* ZipEntries::find(const QString& name) const
{
    const auto it = index_.constFind(name);
    return it == index_.constEnd() ? nullptr : &items_[size_t(*it)].second;
}

// Passing the result of one call as previous to the next gives the CRC of the joined pieces; empty
// input returns previous unchanged.
quint32 ZipStore::crc32(QByteArrayView bytes, quint32 previous)
{
    // zlib's table-driven CRC gives the same value as the bit-by-bit definition, much faster.
    uLong crc = previous;
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    qsizetype left = bytes.size();
    while (left > 0) {
        // zlib takes the length as a uInt, so longer input is fed in slices of 1 GiB.
        const uInt slice = uInt(std::min<qsizetype>(left, qsizetype(1) << 30));
        crc = ::crc32(crc, p, slice);
        p += slice;
        left -= slice;
    }
    return quint32(crc);
}

QByteArray ZipStore::write(const ZipEntries& entries, bool deflate)
{
    // This is 4294967295, the largest 32-bit value. It is itself refused, since ZIP64 reserves it
    // as a marker in these fields.
    constexpr qint64 k4G = qint64(std::numeric_limits<quint32>::max());
    if (entries.size() > 0xFFFF)
        throw std::length_error("ZIP archive: more than 65535 entries");
    QByteArray localPart;
    QByteArray centralPart;
    for (const auto& [name, bytes] : entries) {
        Record r;
        r.name = name.toUtf8();
        if (r.name.size() > 0xFFFF)
            throw std::length_error("ZIP archive: entry name longer than 65535 bytes");
        const QByteArray packed = deflate ? codecs::deflateRaw(bytes, 6) : QByteArray();
        const QByteArray& data = deflate ? packed : bytes;
        // Checked before the casts below, so the sizes and the next offset fit in 32 bits. A
        // stored 10-byte "a.txt" takes 30 + 5 + 10 = 45 bytes, so the next entry starts at 45.
        if (bytes.size() >= k4G || localPart.size() + 30 + r.name.size() + data.size() >= k4G)
            throw std::length_error("ZIP archive: 4 GiB or more");
        r.method = deflate ? 8 : 0;
        r.crc = crc32(bytes);
        r.packedSize = quint32(data.size());
        r.size = quint32(bytes.size());
        r.offset = quint32(localPart.size());
        local(localPart, r);
        localPart.append(data);
        central(centralPart, r);
    }
    if (localPart.size() + centralPart.size() >= k4G)
        throw std::length_error("ZIP archive: 4 GiB or more");
    QByteArray out = localPart;
    out.append(centralPart);
    eocd(out, quint32(entries.size()), quint32(centralPart.size()), quint32(localPart.size()));
    return out;
}

ZipStreamWriter::ZipStreamWriter(QIODevice& device, const QString& entryName)
    : device_(device)
    , name_(entryName.toUtf8())
    , deflate_(std::make_unique<codecs::StreamEncoder>(Codec::deflate, 6))
{
    if (name_.size() > 0xFFFF)
        throw std::length_error("ZIP archive: entry name longer than 65535 bytes");
    // Offsets in the archive are relative to this position, so the device need not be at 0. It
    // must be able to seek, because finish() comes back here.
    start_ = device_.pos();
    QByteArray header;
    local(header, Record { name_, 8, 0, 0, 0, 0 }); // filled in by finish()
    put(header);
}

ZipStreamWriter::~ZipStreamWriter() = default;

void ZipStreamWriter::put(QByteArrayView bytes)
{
    if (device_.write(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error("ZIP archive: write failed: " + device_.errorString().toStdString());
}

void ZipStreamWriter::write(QByteArrayView data)
{
    constexpr qint64 k4G = qint64(std::numeric_limits<quint32>::max());
    size_ += data.size();
    if (size_ >= k4G)
        throw std::length_error("ZIP archive: 4 GiB or more");
    // The CRC covers the uncompressed bytes, while packed_ counts what the encoder hands to the
    // sink, which may come later than the matching input.
    crc_ = ZipStore::crc32(data, crc_);
    deflate_->write(data, [this](QByteArrayView out) {
        packed_ += out.size();
        put(out);
    });
}

void ZipStreamWriter::finish()
{
    constexpr qint64 k4G = qint64(std::numeric_limits<quint32>::max());
    // Flushing comes first: packed_ and the position of the directory are final only after the
    // encoder has emitted its last bytes.
    deflate_->finish([this](QByteArrayView out) {
        packed_ += out.size();
        put(out);
    });
    const qint64 centralAt = device_.pos() - start_;
    if (centralAt >= k4G)
        throw std::length_error("ZIP archive: 4 GiB or more");
    const Record r { name_, 8, crc_, quint32(packed_), quint32(size_), 0 };
    QByteArray tail;
    central(tail, r);
    // Taken before the end record joins the same buffer, or the directory size would be 22 bytes
    // too large.
    const qint64 centralSize = tail.size();
    eocd(tail, 1, quint32(centralSize), quint32(centralAt));
    put(tail);
    const qint64 end = device_.pos();
    QByteArray header;
    // Same name, same length: this replaces the placeholder exactly and leaves the compressed data
    // after it untouched.
    local(header, r);
    if (!device_.seek(start_))
        throw std::runtime_error("ZIP archive: cannot seek back to the local header");
    put(header);
    // Leaves the device just past the archive rather than in the middle of it.
    if (!device_.seek(end))
        throw std::runtime_error("ZIP archive: cannot seek to the end");
}

ZipEntries ZipStore::read(QByteArrayView bytes, qint64 maxFileBytes, qint64 maxTotalBytes)
{
    const Reader r { reinterpret_cast<const uchar*>(bytes.data()), bytes.size() };
    if (r.n < kEocdSize)
        fail("不是压缩包");
    const qint64 end = findEocd(r);
    if (end < 0)
        fail("找不到压缩包目录");
    const quint32 count = r.u16(end + 10);
    qint64 pos = r.u32(end + 16);

    ZipEntries out;
    qint64 total = 0;
    for (quint32 i = 0; i < count; ++i) {
        if (!r.has(pos, 46) || r.u32(pos) != kCentralSig)
            fail("压缩包目录损坏");
        const quint32 flags = r.u16(pos + 8);
        const quint32 method = r.u16(pos + 10);
        const quint32 crc = r.u32(pos + 16);
        const qint64 packedSize = r.u32(pos + 20);
        const quint32 size = r.u32(pos + 24);
        const qint64 nameLen = r.u16(pos + 28);
        const qint64 extraLen = r.u16(pos + 30);
        const qint64 commentLen = r.u16(pos + 32);
        const qint64 localAt = r.u32(pos + 42);
        if (!r.has(pos + 46, nameLen))
            fail("压缩包目录损坏");
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(r.p + pos + 46), nameLen);
        // Advances before the checks below, so that skipping a folder entry still moves on to the
        // next record.
        pos += 46 + nameLen + extraLen + commentLen;

        if (name.endsWith(u'/'))
            continue;
        if (unsafeName(name))
            fail("压缩包路径不安全：", name);
        if (flags & 0x1)
            fail("不支持加密：", name);
        // With bit 3 set, the CRC and sizes follow the data instead of standing in the local
        // header; such archives are refused.
        if (flags & 0x8)
            fail("不支持尾部校验的压缩包：", name);
        // Tested on the recorded size before unpacking, and decode() then holds the output to that
        // size.
        if (qint64(size) > maxFileBytes)
            throw ZipLimitError(ZipLimitError::Limit::entry, QStringLiteral("单个文件过大：") + name);
        if (!r.has(localAt, 30) || r.u32(localAt) != kLocalSig)
            fail("压缩包内容损坏：", name);
        // The name and extra lengths are read again from the local header, because its extra field
        // may differ in length from the central one.
        const qint64 dataAt = localAt + 30 + r.u16(localAt + 26) + r.u16(localAt + 28);
        if (!r.has(dataAt, packedSize))
            fail("压缩包内容不完整：", name);
        const QByteArray data
            = decode(method, QByteArrayView(bytes.data() + dataAt, qsizetype(packedSize)), size, name);
        if (data.size() != qint64(size))
            fail("文件长度不对：", name);
        if (crc32(data) != crc)
            fail("校验失败：", name);
        total += data.size();
        if (total > maxTotalBytes)
            throw ZipLimitError(ZipLimitError::Limit::total, QStringLiteral("解压后超过上限"));
        out.set(name, data);
    }
    return out;
}

} // namespace qx
