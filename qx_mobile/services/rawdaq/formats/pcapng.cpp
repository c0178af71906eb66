/*
 * Builds pcapng blocks from packets, interfaces and counters, and reads such blocks back from a
 * chunked source or from memory. The writer composes each block in one reused buffer whose first
 * eight bytes wait for the type and length; emitBlock fills them in and hands the block on in one
 * piece. On the reading side open must succeed before next gives anything, because it settles the
 * byte order that the later number reads depend on. Blocks are views into a buffer that is
 * replaced, not altered, when more input is needed. The input class joins a reader to a file on
 * disk or to its decompressed bytes.
 */
#include "qx_mobile/services/rawdaq/formats/pcapng.h"

#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <stdexcept>

namespace qx {

namespace {

// Shifts pick the bytes, so the result is little-endian on any host: 0x0102 is stored as 02 01.
void putU16(QByteArray& b, quint16 v)
{
    const char c[2] = { char(v & 0xFF), char(v >> 8) };
    b.append(c, 2);
}

void putU32(QByteArray& b, quint32 v)
{
    const char c[4] = { char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24) };
    b.append(c, 4);
}

// The low word goes first here, the opposite of putTime, so the two are not interchangeable for
// 64-bit values.
void putU64(QByteArray& b, quint64 v)
{
    putU32(b, quint32(v & 0xFFFFFFFFu));
    putU32(b, quint32(v >> 32));
}

// Timestamps are two 32-bit words, high first, whatever the byte order.
void putTime(QByteArray& b, qint64 ns)
{
    const quint64 u = quint64(ns);
    putU32(b, quint32(u >> 32));
    putU32(b, quint32(u & 0xFFFFFFFFu));
}

// Adds the zeros that bring a field to a multiple of four: length 5 gets 3, while for length 8 the
// outer modulo turns 4 into 0.
void pad4(QByteArray& b, qsizetype length)
{
    static const char zeros[4] = { 0, 0, 0, 0 };
    b.append(zeros, (4 - length % 4) % 4);
}

// The length field holds the size without padding. It has 16 bits, so a value must not exceed
// 65535 bytes; optionText sees to that for text.
void option(QByteArray& b, quint16 code, QByteArrayView value)
{
    putU16(b, code);
    putU16(b, quint16(value.size()));
    b.append(value.data(), value.size());
    pad4(b, value.size());
}

// A text option longer than its 16-bit length field is cut at a character boundary.
QByteArray optionText(const QString& text)
{
    QByteArray u = text.toUtf8();
    if (u.size() > 0xFFFF) {
        qsizetype n = 0xFFFF;
        // Steps back while the first byte to be dropped is a continuation byte. If a three-byte
        // character starts at 65534, n goes from 65535 to 65534 and the whole character is left
        // out.
        while (n > 0 && (quint8(u[n]) & 0xC0) == 0x80)
            --n;
        u.truncate(n);
    }
    return u;
}

// The flag is only ever set here, never cleared, so one variable can run through several calls and
// tell endOptions whether a list was begun.
void textOption(QByteArray& b, quint16 code, const QString& text, bool& any)
{
    if (text.isEmpty())
        return;
    option(b, code, optionText(text));
    any = true;
}

// An option list ends with code 0 and length 0. A block without options gets no list at all, hence
// no end mark either.
void endOptions(QByteArray& b, bool any)
{
    if (!any)
        return;
    putU16(b, 0);
    putU16(b, 0);
}

// Stops without an error at the end mark or at the first option that claims more than the n bytes
// hold; options visited before that still count. The visitor gets the value without its padding.
template <class F> void walkOptions(const char* p, qsizetype n, const F& readU16, const auto& visit)
{
    qsizetype at = 0;
    while (n - at >= 4) {
        const quint16 code = readU16(p + at);
        const quint16 length = readU16(p + at + 2);
        if (code == 0 || at + 4 + length > n)
            return;
        visit(code, QByteArrayView(p + at + 4, length));
        // The value's length is rounded up to four: length 5 moves on by 4 + 8 = 12. Padding that
        // runs past n makes the remainder negative, which ends the loop.
        at += 4 + ((qsizetype(length) + 3) & ~qsizetype(3));
    }
}

[[noreturn]] void badUtf8() { throw FormatError(QStringLiteral("pcapng 里的文本不是有效的 UTF-8")); }

} // namespace

qint64 dateTimeToNs(std::chrono::system_clock::time_point t)
{
    // The cast cuts to whole microseconds before scaling, so the last three digits of the result
    // are zero: 1.2345678 s gives 1234567000.
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() * 1000;
}

qint64 nowNs() { return dateTimeToNs(std::chrono::system_clock::now()); }

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const quint8 c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        quint32 cp;
        // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The character needs its lead byte and `extra` more, so a sequence cut off by the end of
        // the input fails before anything past the end is read.
        if (n - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The bit pattern alone does not rule out everything: E0 80 80 decodes to 0 (overlong), ED
        // A0 80 to 0xD800 (a surrogate) and F4 90 80 80 to 0x110000 (past the last code point).
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// ---- writer

PcapngWriter::PcapngWriter(WriteFn write, const QString& comment, const QString& application)
    : write_(std::move(write))
{
    block_.reserve(65536 + 64);
    // Room for the type and length, which are known only once the body is complete.
    block_.resize(8);
    // The byte-order mark, stored as 4D 3C 2B 1A; open recognises little-endian captures by its
    // first two bytes.
    putU32(block_, 0x1A2B3C4D);
    putU16(block_, 1);
    putU16(block_, 0);
    // All ones means that the section length is not given. The writer only appends and could not
    // come back to fill it in.
    putU64(block_, ~quint64(0));
    bool any = false;
    textOption(block_, 3, QStringLiteral("windows"), any);
    textOption(block_, 4, application, any);
    textOption(block_, 1, comment, any);
    endOptions(block_, any);
    emitBlock(pcapng::kSectionHeader);
}

// Expects eight spare bytes followed by a body padded to four. The total includes the closing
// length: a 5-byte packet without options has 8 + 20 + 5 + 3 bytes in the buffer, so 40 is written
// at both ends.
void PcapngWriter::emitBlock(quint32 type)
{
    const quint32 total = quint32(block_.size() + 4);
    putU32(block_, total);
    char head[8];
    const quint32 words[2] = { type, total };
    for (int w = 0; w < 2; ++w)
        for (int k = 0; k < 4; ++k)
            head[w * 4 + k] = char((words[w] >> (8 * k)) & 0xFF);
    std::memcpy(block_.data(), head, 8);
    write_(QByteArrayView(block_));
    // Counted after the write, so a block whose write throws does not add to the size.
    bytesWritten_ += total;
    block_.resize(8);
}

quint32 PcapngWriter::addInterface(const QString& description, const QString& name)
{
    // Needed although emitBlock also resets the buffer: a throwing write skips that reset and
    // leaves the old block in place.
    block_.resize(8);
    putU16(block_, 101); // raw IPv4/IPv6, no link header
    putU16(block_, 0);
    // A snap length of 0 means that packets have no length limit.
    putU32(block_, 0);
    bool any = false;
    textOption(block_, 2, name, any);
    textOption(block_, 3, description, any);
    option(block_, 9, QByteArrayView("\x09", 1)); // nanosecond timestamps
    // The timestamp option above is written in any case, so the list needs its end mark even
    // without a name or description.
    endOptions(block_, true);
    emitBlock(pcapng::kInterfaceDescription);
    // The id is the position in this list, which has to follow the order of the description blocks
    // in the file.
    interfaces_.push_back({ name });
    return quint32(interfaces_.size() - 1);
}

void PcapngWriter::packet(quint32 interfaceId, qint64 timeNs, QByteArrayView data, quint64 dropCount)
{
    block_.resize(8);
    putU32(block_, interfaceId);
    putTime(block_, timeNs);
    // Captured length, then original length. They are equal because the writer never shortens a
    // packet; a caller that cuts data has to record this itself.
    putU32(block_, quint32(data.size()));
    putU32(block_, quint32(data.size()));
    block_.append(data.data(), data.size());
    pad4(block_, data.size());
    if (dropCount > 0) {
        QByteArray v;
        putU64(v, dropCount);
        option(block_, 4, v);
        endOptions(block_, true);
    }
    emitBlock(pcapng::kEnhancedPacket);
}

void PcapngWriter::interfaceStats(quint32 interfaceId, qint64 timeNs, std::optional<qint64> startNs,
    std::optional<qint64> endNs, quint64 received, quint64 dropped, quint64 filterAccepted, quint64 delivered)
{
    block_.resize(8);
    putU32(block_, interfaceId);
    putTime(block_, timeNs);
    // Times inside options keep the high word first, whereas the counts below are plain
    // little-endian 64-bit numbers.
    auto timeOption = [&](quint16 code, qint64 ns) {
        QByteArray v;
        putTime(v, ns);
        option(block_, code, v);
    };
    auto countOption = [&](quint16 code, quint64 n) {
        QByteArray v;
        putU64(v, n);
        option(block_, code, v);
    };
    // An interface that has seen no traffic has no first or last time, and the options are then
    // left out instead of written as zero.
    if (startNs)
        timeOption(2, *startNs);
    if (endNs)
        timeOption(3, *endNs);
    countOption(4, received);
    countOption(5, dropped);
    countOption(6, filterAccepted);
    countOption(7, 0);
    countOption(8, delivered);
    endOptions(block_, true);
    emitBlock(pcapng::kInterfaceStatistics);
}

// The function keeps a reference, so the device must outlive it and the writer that holds it.
PcapngWriter::WriteFn writeToDevice(QIODevice& device)
{
    return [&device](QByteArrayView block) {
        if (device.write(block.data(), block.size()) != block.size())
            throw std::runtime_error("capture write failed: " + device.errorString().toStdString());
    };
}

// ---- reader

PcapngReader::PcapngReader(Source source)
    : source_(std::move(source))
{ }

// With an empty source ensure can fetch nothing more, so the end of these bytes is the end of the
// capture.
PcapngReader PcapngReader::memory(QByteArray bytes)
{
    PcapngReader r(Source {});
    r.buffer_ = std::move(bytes);
    return r;
}

// Works byte by byte, so p needs no alignment. The result depends on endian_, which open sets
// before its first use.
quint16 PcapngReader::u16(const char* p) const
{
    const auto* b = reinterpret_cast<const quint8*>(p);
    return endian_ == PcapngEndian::little ? quint16(b[0] | (b[1] << 8)) : quint16((b[0] << 8) | b[1]);
}

quint32 PcapngReader::u32(const char* p) const
{
    const auto* b = reinterpret_cast<const quint8*>(p);
    if (endian_ == PcapngEndian::little)
        return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// Makes n unread bytes available at position_. When the input ends sooner it gives false but keeps
// what is left, which lets next tell a proper end from a partial block. A call may replace the
// buffer, so pointers into it must be taken again afterwards.
bool PcapngReader::ensure(qsizetype n)
{
    if (buffer_.size() - position_ >= n)
        return true;
    if (exhausted_ || !source_) {
        exhausted_ = true;
        return false;
    }
    // A new buffer each time: views handed out earlier keep the old one alive and unchanged.
    QByteArray next;
    next.reserve(n);
    next.append(buffer_.constData() + position_, buffer_.size() - position_);
    // Keeps consumed_ + position_ equal to the offset in the file while position_ goes back to 0.
    consumed_ += position_;
    while (next.size() < n) {
        std::optional<QByteArray> chunk = source_();
        if (!chunk || chunk->isEmpty()) {
            exhausted_ = true;
            break;
        }
        next.append(*chunk);
    }
    buffer_ = std::move(next);
    position_ = 0;
    return buffer_.size() >= n;
}

void PcapngReader::open()
{
    if (opened_)
        return;
    // The block type reads the same in both byte orders, so it can be tested before the order is
    // known. The 24 bytes are type, length, byte-order mark, version and section length.
    if (!ensure(24) || std::memcmp(buffer_.constData() + position_, "\x0A\x0D\x0D\x0A", 4) != 0)
        throw FormatError(QStringLiteral("不是 pcapng 文件"));
    const char* p = buffer_.constData() + position_;
    if (quint8(p[8]) == 0x4D && quint8(p[9]) == 0x3C)
        endian_ = PcapngEndian::little;
    else if (quint8(p[8]) == 0x1A && quint8(p[9]) == 0x2B)
        endian_ = PcapngEndian::big;
    else
        throw FormatError(QStringLiteral("字节顺序标记不对"));
    const int maj = u16(p + 12);
    const int min = u16(p + 14);
    const quint32 total = u32(p + 4);
    // The least total is the 24 fixed bytes plus the closing length. The upper limit is tested
    // before ensure, so a damaged length cannot ask for a huge buffer.
    if (maj != 1 || total < 28 || total % 4 != 0 || total > quint32(pcapng::kSectionHeaderLimit))
        throw FormatError(QStringLiteral("不认识的 pcapng 版本，或节头块长度不对"));
    if (!ensure(total))
        throw FormatError(QStringLiteral("节头块没写完"));
    p = buffer_.constData() + position_;
    walkOptions(
        p + 24, qsizetype(total) - 28, [this](const char* q) { return u16(q); },
        [](quint16 code, QByteArrayView v) {
            if (code >= 1 && code <= 4 && !isValidUtf8(v))
                badUtf8();
        });
    // State changes only after all checks have passed; after a throw opened_ is still false and
    // next gives nothing.
    position_ += total;
    major_ = maj;
    minor_ = min;
    opened_ = true;
}

// The offset named is the start of the block, since position_ has not moved past it. The empty
// result lets next return this call directly.
std::optional<PcapngBlock> PcapngReader::stop(const QString& why)
{
    stopped_ = true;
    damage_ = QStringLiteral("第 ") + QString::number(consumed_ + position_) + QStringLiteral(" 字节处") + why;
    return std::nullopt;
}

std::optional<PcapngBlock> PcapngReader::next()
{
    if (stopped_ || !opened_)
        return std::nullopt;
    if (!ensure(8)) {
        // An end exactly between two blocks is normal; one to seven bytes left over are reported
        // as damage.
        if (buffer_.size() - position_ == 0)
            return std::nullopt;
        return stop(QStringLiteral("的块只剩半截"));
    }
    const char* p = buffer_.constData() + position_;
    const quint32 type = u32(p);
    const quint32 total = u32(p + 4);
    // A block without a body has 12 bytes: its type and two lengths.
    if (total < 12 || total % 4 != 0 || total > quint32(pcapng::kBlockLimit))
        return stop(QStringLiteral("的块长度不对"));
    if (!ensure(total))
        return stop(QStringLiteral("的块比文件剩下的还长"));
    p = buffer_.constData() + position_;
    if (u32(p + total - 4) != total)
        return stop(QStringLiteral("的块首尾长度不一致"));
    // 32 is the 12 bytes of framing plus 20 of fixed packet fields. The size test must come first,
    // or the unsigned subtraction would wrap for a shorter block. Offset 20 holds the captured
    // length.
    if (type == pcapng::kEnhancedPacket && (total < 32 || total - 32 < u32(p + 20)))
        return stop(QStringLiteral("的包长度不对"));
    if (type == pcapng::kInterfaceStatistics && total < 24)
        return stop(QStringLiteral("的接口统计块太短"));

    // Copying buffer_ shares its data, so the view stays valid after the reader has moved on, as
    // long as the block or a copy of `keep` lives.
    PcapngBlock block { type, QByteArrayView(p + 8, total - 12), buffer_ };
    if (type == pcapng::kInterfaceDescription) {
        PcapngInterface iface;
        if (block.body.size() >= 8) {
            walkOptions(
                block.body.data() + 8, block.body.size() - 8, [this](const char* q) { return u16(q); },
                [&iface](quint16 code, QByteArrayView v) {
                    // Name (2) and description (3) must both be valid text, though only the name
                    // is kept.
                    if (code != 2 && code != 3)
                        return;
                    if (!isValidUtf8(v))
                        badUtf8();
                    if (code == 2)
                        iface.name = QString::fromUtf8(v);
                });
            // An interface without a name is added too, with an empty one, so that those after it
            // keep their index.
            interfaces_.push_back(std::move(iface));
        }
    }
    position_ += total;
    return block;
}

// Body offsets: 0 interface id, 4 and 8 time, 12 captured length, 16 original length, 20 data. The
// block's type is not checked, so pass enhanced packet blocks only.
PcapngPacket PcapngReader::parsePacket(const PcapngBlock& block) const
{
    const QByteArrayView b = block.body;
    if (b.size() < 20)
        throw FormatError(QStringLiteral("增强包块太短"));
    const quint32 captured = u32(b.data() + 12);
    if (captured > quint64(b.size() - 20))
        throw FormatError(QStringLiteral("包的数据不够长"));
    PcapngPacket packet;
    packet.interfaceId = u32(b.data());
    packet.timeNs = (quint64(u32(b.data() + 4)) << 32) | u32(b.data() + 8);
    packet.data = QByteArrayView(b.data() + 20, captured);
    packet.keep = block.keep;
    return packet;
}

// Reads just the interface id and time; the counters that follow as options are not decoded.
PcapngStats PcapngReader::parseStats(const PcapngBlock& block) const
{
    const QByteArrayView b = block.body;
    if (b.size() < 12)
        throw FormatError(QStringLiteral("接口统计块太短"));
    return { u32(b.data()), (quint64(u32(b.data() + 4)) << 32) | u32(b.data() + 8) };
}

PcapngEndian PcapngReader::endian() const
{
    // Before open the field still has its default, which would pass for a real answer.
    if (!opened_)
        throw std::logic_error("pcapng reader not opened");
    return endian_;
}

int PcapngReader::major() const
{
    if (!opened_)
        throw std::logic_error("pcapng reader not opened");
    return major_;
}

int PcapngReader::minor() const
{
    if (!opened_)
        throw std::logic_error("pcapng reader not opened");
    return minor_;
}

// ---- input

PcapngInput::PcapngInput(PcapngInput&&) noexcept = default;
PcapngInput& PcapngInput::operator=(PcapngInput&&) noexcept = default;
// Defined here, where QFile is a complete type, as the unique_ptr to it requires.
PcapngInput::~PcapngInput() = default;

PcapngInput PcapngInput::open(const QString& path)
{
    PcapngInput in;
    if (isCompressedName(path)) {
        in.reader_ = std::make_unique<PcapngReader>(PcapngReader::memory(inflatePcapng(path)));
        return in;
    }
    in.file_ = std::make_unique<QFile>(path);
    if (!in.file_->open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("打不开文件：") + QFileInfo(path).fileName());
    // The source captures the address of the heap object, which stays the same when the
    // PcapngInput is moved.
    QFile* file = in.file_.get();
    in.reader_ = std::make_unique<PcapngReader>([file]() -> std::optional<QByteArray> {
        // After close the source reports the end of the input, so the reader can still give blocks
        // already in its buffer.
        if (!file->isOpen())
            return std::nullopt;
        QByteArray chunk = file->read(pcapng::kChunk);
        if (chunk.isEmpty())
            return std::nullopt;
        return chunk;
    });
    return in;
}

void PcapngInput::close()
{
    if (file_)
        file_->close();
}

// The suffixes must match those handled in inflatePcapngBytes; one missing here would be read as a
// plain capture.
bool isCompressedName(const QString& name)
{
    const QString n = name.toLower();
    return n.endsWith(QLatin1String(".gz")) || n.endsWith(QLatin1String(".xz")) || n.endsWith(QLatin1String(".bz2"))
        || n.endsWith(QLatin1String(".zip"));
}

QByteArray inflatePcapng(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("打不开文件：") + QFileInfo(path).fileName());
    return inflatePcapngBytes(file.readAll(), path);
}

namespace {

[[noreturn]] void tooLarge() { throw FormatError(QStringLiteral("解开后超过 256MB")); }

// The decoders raise their own cap error; the capture's message is the one the pages show.
QByteArray capped(Codec codec, const QByteArray& bytes)
{
    try {
        // Only the size error is translated; other errors of the decoder pass through as they are.
        return codecs::decompress(codec, bytes, pcapng::kInflateLimit);
    } catch (const OutputLimitError&) {
        tooLarge();
    }
}

QByteArray firstZipEntry(const QByteArray& bytes)
{
    // One byte over the cap passes the archive reader, so that the size is refused with the capture's message.
    ZipEntries entries;
    try {
        entries = ZipStore::read(bytes, pcapng::kInflateLimit + 1, pcapng::kInflateLimit + 1);
    } catch (const ZipLimitError& e) {
        // An entry past the cap is refused with the same words as the other compressed forms.
        if (e.limit() == ZipLimitError::Limit::entry)
            tooLarge();
        throw;
    }
    if (entries.isEmpty())
        throw FormatError(QStringLiteral("压缩包是空的"));
    return entries.at(0).second;
}

} // namespace

QByteArray inflatePcapngBytes(const QByteArray& bytes, const QString& name)
{
    const QString n = name.toLower();
    QByteArray out;
    if (n.endsWith(QLatin1String(".gz")))
        out = capped(Codec::gzip, bytes);
    else if (n.endsWith(QLatin1String(".xz")))
        out = capped(Codec::xz, bytes);
    else if (n.endsWith(QLatin1String(".bz2")))
        out = capped(Codec::bzip2, bytes);
    else if (n.endsWith(QLatin1String(".zip")))
        out = firstZipEntry(bytes);
    else
        out = bytes;
    // Catches what the branches let through: the one extra byte allowed for a zip entry, and
    // uncompressed input of any size.
    if (out.size() > pcapng::kInflateLimit)
        tooLarge();
    return out;
}

} // namespace qx
