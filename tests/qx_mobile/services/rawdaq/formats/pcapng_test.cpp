/*
 * Checks the pcapng writer against bytes laid out by hand, and the reader against written,
 * hand-built, damaged and compressed captures. Builder makes blocks in either byte order;
 * readAll() opens a reader, walks its blocks and gathers the result in a Seen, which can be
 * compared as a whole. Two kinds of bad input are kept apart: a broken section header or invalid
 * text throws FormatError, while damage in a later block ends the walk quietly and sets stopped().
 * Nothing can be read before open(), which takes the byte order from the section header.
 */
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Builds capture bytes by hand in either byte order, for files our writer never makes.
struct Builder {
    bool big = false;
    QByteArray out;

    // Little-endian starts with the lowest byte, big-endian with the highest: 0x01020304 at width
    // 4 uses shifts 24, 16, 8, 0 when big and so gives 01 02 03 04.
    static void put(QByteArray& b, quint64 v, int width, bool big)
    {
        for (int i = 0; i < width; ++i) {
            const int shift = big ? 8 * (width - 1 - i) : 8 * i;
            b.append(char((v >> shift) & 0xFF));
        }
    }
    QByteArray u16(quint16 v) const
    {
        QByteArray b;
        put(b, v, 2, big);
        return b;
    }
    QByteArray u32(quint32 v) const
    {
        QByteArray b;
        put(b, v, 4, big);
        return b;
    }
    // The length field holds the size before padding, so a reader can tell data from fill. A
    // one-byte value takes 8 bytes: 4 of code and length, 1 of data, 3 zeros.
    QByteArray opt(quint16 code, const QByteArray& value) const
    {
        QByteArray b = u16(code) + u16(quint16(value.size())) + value;
        while (b.size() % 4)
            b.append('\0');
        return b;
    }
    QByteArray end() const { return u32(0); }
    // The total counts the type and both copies of the length, 12 bytes besides the body. The body
    // is not padded here, so callers must pass a multiple of 4 if the block is to be valid.
    void block(quint32 type, const QByteArray& body)
    {
        const quint32 total = quint32(body.size() + 12);
        out += u32(type) + u32(total) + body + u32(total);
    }
    // The block type reads the same in both byte orders, so the order shows only in the magic
    // value after the length. The all-ones section length means it is not specified.
    void shb(const QByteArray& options)
    {
        block(0x0A0D0D0A, u32(0x1A2B3C4D) + u16(1) + u16(0) + u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + options);
    }
    // Option 9 with value 9 sets the time unit to 10^-9 s, so the ns arguments of epb() and isb()
    // go in unscaled.
    void idb(const QByteArray& name)
    {
        block(1, u16(101) + u16(0) + u32(0) + opt(2, name) + opt(9, QByteArray(1, 9)) + end());
    }
    // The time is stored as two 32-bit halves, high half first in either byte order:
    // 0x0000000500000007 becomes 5, then 7. Both length fields give the size without padding.
    void epb(quint32 iface, quint64 ns, const QByteArray& data)
    {
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        block(6,
            u32(iface) + u32(quint32(ns >> 32)) + u32(quint32(ns)) + u32(quint32(data.size()))
                + u32(quint32(data.size())) + padded);
    }
    void isb(quint32 iface, quint64 ns) { block(5, u32(iface) + u32(quint32(ns >> 32)) + u32(quint32(ns)) + end()); }
};

// Holds owned copies of what a reader delivered, so it stays valid after the reader is gone. Block
// types other than packets and statistics leave no trace here.
struct Seen {
    std::vector<QString> interfaces;
    std::vector<std::tuple<quint32, quint64, QByteArray>> packets;
    std::vector<std::pair<quint32, quint64>> stats;
    bool stopped = false;
    bool operator==(const Seen&) const = default;
};

// Interfaces are collected after the walk because the reader learns of them as it passes their
// blocks.
Seen readAll(PcapngReader& r)
{
    Seen s;
    r.open();
    while (auto b = r.next()) {
        if (b->type == pcapng::kEnhancedPacket) {
            const PcapngPacket p = r.parsePacket(*b);
            s.packets.emplace_back(p.interfaceId, p.timeNs, p.data.toByteArray());
        } else if (b->type == pcapng::kInterfaceStatistics) {
            const PcapngStats st = r.parseStats(*b);
            s.stats.emplace_back(st.interfaceId, st.timeNs);
        }
    }
    for (const auto& i : r.interfaces())
        s.interfaces.push_back(i.name);
    s.stopped = r.stopped();
    return s;
}

Seen readBytes(const QByteArray& bytes)
{
    PcapngReader r = PcapngReader::memory(bytes);
    return readAll(r);
}

// An empty result means that no FormatError was thrown.
QString formatErrorOf(const QByteArray& bytes)
{
    try {
        readBytes(bytes);
    } catch (const FormatError& e) {
        return e.message();
    }
    return {};
}

// The first time needs both 32-bit halves and the second name is not ASCII, so swapped halves or a
// wrong text decoding would show. The damage test relies on the 9-byte packet being the last
// block.
QByteArray sampleFile(bool big)
{
    Builder b { big, {} };
    b.shb(b.opt(1, "comment") + b.opt(3, "linux") + b.end());
    b.idb("if-a");
    b.idb("接口");
    b.epb(0, 0x0000000500000007ULL, "hello");
    b.isb(1, 42);
    b.epb(1, 1700000000123456000ULL, QByteArray(9, 'z'));
    return b.out;
}

// The sink appends to a local buffer declared before the writer, so it outlives the writer. The
// count is checked against what really arrived.
QByteArray written(const std::function<void(PcapngWriter&)>& body)
{
    QByteArray out;
    PcapngWriter w([&out](QByteArrayView v) { out.append(v.data(), v.size()); }, "note", "app 1");
    body(w);
    EXPECT_EQ(w.bytesWritten(), out.size());
    return out;
}

} // namespace

TEST(Pcapng, SectionHeaderLayoutAndOptionOrder)
{
    // Nothing is called on the writer, so every byte here comes from its constructor.
    const QByteArray out = written([](PcapngWriter&) {});
    Builder b;
    // The writer puts the OS first, then the application, then the comment, not in order of option
    // code; hex makes a difference easy to read.
    b.shb(b.opt(3, "windows") + b.opt(4, "app 1") + b.opt(1, "note") + b.end());
    EXPECT_EQ(out.toHex(), b.out.toHex());
}

TEST(Pcapng, WrittenBlocksHaveTheStandardShape)
{
    QByteArray out;
    qint64 shbSize = 0;
    {
        PcapngWriter w([&out](QByteArrayView v) { out.append(v.data(), v.size()); }, {}, {});
        // Taken before any other call, this is the section header alone: 24 fixed bytes, 12 for
        // the OS option ("windows" is 7 bytes padded to 8, plus 4), 4 for the end of options and 4
        // for the trailing length, 44 in all.
        shbSize = out.size();
        // Ids count up from 0 in the order of adding, and packets refer to interfaces by them.
        EXPECT_EQ(w.addInterface("desc", "name"), 0u);
        EXPECT_EQ(w.addInterface("", "second"), 1u);
        const qsizetype idbEnd = out.size();
        w.packet(1, 0x0102030405060708LL, "12345");
        EXPECT_EQ(out.size() - idbEnd, 40); // 32 + 5 data + 3 padding, no options at all
        EXPECT_EQ(out.mid(idbEnd + 28, 8), QByteArray("12345\0\0\0", 8));
        const qsizetype before = out.size();
        w.packet(0, 1, "abcd", 7);
        // The fourth argument costs 16 bytes: an option with an 8-byte value (4 + 8) and the end
        // of options (4), which the packet above went without.
        EXPECT_EQ(out.size() - before, 32 + 4 + 16);
        const qsizetype isbAt = out.size();
        w.interfaceStats(0, 5, std::nullopt, 9, 10, 1, 8, 6);
        // Header 20, end time 12, five counters of 12, end of options 4, trailing length 4.
        EXPECT_EQ(out.size() - isbAt, 20 + 12 + 60 + 4 + 4);
        Builder b;
        QByteArray counters;
        // Four counters were passed, 10, 1, 8 and 6, but five are written: option 7 holds 0, and
        // the 6 goes to option 8.
        for (quint64 v : { 10ULL, 1ULL, 8ULL, 0ULL, 6ULL }) {
            QByteArray x;
            Builder::put(x, v, 8, false);
            counters += x;
        }
        // The end time 9 is stored high half first, like block times, while counters are plain
        // 64-bit little-endian numbers. The missing start time leaves no option 2 at all.
        const QByteArray want = b.opt(3, b.u32(0) + b.u32(9)) + b.opt(4, counters.mid(0, 8))
            + b.opt(5, counters.mid(8, 8)) + b.opt(6, counters.mid(16, 8)) + b.opt(7, counters.mid(24, 8))
            + b.opt(8, counters.mid(32, 8)) + b.end();
        // The options begin 20 bytes in, after type, length, interface id and the 8-byte time.
        EXPECT_EQ(out.mid(isbAt + 20, want.size()).toHex(), want.toHex());
        EXPECT_EQ(w.bytesWritten(), out.size());
    }
    // Empty texts add no option: the section header keeps only the OS option.
    EXPECT_EQ(shbSize, 28 + 12 + 4);

    PcapngReader r = PcapngReader::memory(out);
    const Seen s = readAll(r);
    EXPECT_EQ(s.interfaces, (std::vector<QString> { "name", "second" }));
    ASSERT_EQ(s.packets.size(), 2u);
    EXPECT_EQ(s.packets[0], std::make_tuple(1u, quint64(0x0102030405060708LL), QByteArray("12345")));
    EXPECT_EQ(s.packets[1], std::make_tuple(0u, quint64(1), QByteArray("abcd")));
    // The block's own time, 5, is reported, not the end time 9 from its options.
    EXPECT_EQ(s.stats, (std::vector<std::pair<quint32, quint64>> { { 0, 5 } }));
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(r.endian(), PcapngEndian::little);
    EXPECT_EQ(r.major(), 1);
    EXPECT_EQ(r.minor(), 0);
}

TEST(Pcapng, BigEndianFileReadsLikeItsLittleEndianTwin)
{
    const Seen little = readBytes(sampleFile(false));
    const Seen big = readBytes(sampleFile(true));
    // Only the decoded content is compared; the bytes of the two files differ.
    EXPECT_EQ(little, big);
    EXPECT_EQ(little.interfaces, (std::vector<QString> { "if-a", "接口" }));
    ASSERT_EQ(big.packets.size(), 2u);
    EXPECT_EQ(std::get<1>(big.packets[0]), 0x0000000500000007ULL);
    EXPECT_EQ(std::get<2>(big.packets[1]), QByteArray(9, 'z'));
    PcapngReader r = PcapngReader::memory(sampleFile(true));
    // The order is unknown until open() has read the section header, so asking early is a caller's
    // mistake and not a format error.
    EXPECT_THROW(r.endian(), std::logic_error);
    r.open();
    EXPECT_EQ(r.endian(), PcapngEndian::big);
}

TEST(Pcapng, DamageStopsQuietlyAfterTheLastWholeBlock)
{
    const QByteArray good = sampleFile(false);
    const Seen whole = readBytes(good);
    ASSERT_EQ(whole.packets.size(), 2u);
    // 28 bytes before the data, 12 of padded data and 4 of trailing length make 44.
    const qsizetype lastEpb = good.size() - 44; // 9 data bytes, padded to 12

    // Overwrites one 32-bit field of the last packet block: offset 4 is its length, 20 the
    // captured length and 40 the trailing length.
    auto withLastEpbField = [&](int offset, quint32 value) {
        QByteArray b = good;
        QByteArray v;
        Builder::put(v, value, 4, false);
        b.replace(lastEpb + offset, 4, v);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        size_t packets;
        bool stopped;
    };
    // Each change breaks a single rule. 268435460 is 256 MiB + 4, still a multiple of 4, so only
    // the cap can reject it; 13 is one more than the 12 bytes of padded data. In the last case a
    // good packet follows the bad block, and it must not be delivered.
    const Case cases[] = {
        { "ends after a block", good, 2, false },
        { "one stray byte", good + QByteArray(1, 'x'), 2, true },
        { "seven stray bytes", good + QByteArray(7, 'x'), 2, true },
        { "cut inside the last block", good.left(good.size() - 10), 1, true },
        { "cut inside its header", good.left(lastEpb + 6), 1, true },
        { "trailing length differs", withLastEpbField(40, 48), 1, true },
        { "length below 12", withLastEpbField(4, 8), 1, true },
        { "length not a multiple of 4", withLastEpbField(4, 45), 1, true },
        { "length above the block cap", withLastEpbField(4, 268435460), 1, true },
        { "captured length beyond the block", withLastEpbField(20, 13), 1, true },
        { "packet block too short for a packet",
            [&] {
                Builder b { false, good.left(lastEpb) };
                b.block(6, QByteArray(16, '\0'));
                return b.out;
            }(),
            1, true },
        { "statistics block too short",
            [&] {
                Builder b { false, good.left(lastEpb) };
                b.block(5, QByteArray(8, '\0'));
                b.epb(0, 1, "later");
                return b.out;
            }(),
            1, true },
    };
    for (const Case& c : cases) {
        const Seen s = readBytes(c.bytes);
        EXPECT_EQ(s.packets.size(), c.packets) << c.what;
        EXPECT_EQ(s.stopped, c.stopped) << c.what;
        // What was read before the damage must match the undamaged file, not just in number.
        for (size_t i = 0; i < s.packets.size(); ++i)
            EXPECT_EQ(s.packets[i], whole.packets[i]) << c.what;
    }
}

TEST(Pcapng, UnknownBlocksPassAndOptionOverrunsEndTheWalk)
{
    Builder b;
    b.shb(b.opt(1, "c") + b.end());
    b.block(0x0BAD, QByteArray(4, 'q'));
    // The name option claims 200 bytes: the walk ends and the interface has no name.
    b.block(1, b.u16(101) + b.u16(0) + b.u32(0) + b.u16(2) + b.u16(200) + QByteArray("abcd"));
    b.block(1, QByteArray(4, '\0')); // too short to describe anything: ignored
    b.shb(b.end()); // a second section keeps the interface list
    b.idb("late");
    // The ignored block took no id, so "late" is interface 1.
    b.epb(1, 3, "x");
    PcapngReader r = PcapngReader::memory(b.out);
    r.open();
    std::vector<quint32> types;
    while (auto blk = r.next())
        types.push_back(blk->type);
    // open() consumes the first section header, so the list starts after it. The second one and
    // the too short interface block are both handed out.
    EXPECT_EQ(types, (std::vector<quint32> { 0x0BAD, 1, 1, 0x0A0D0D0A, 1, 6 }));
    ASSERT_EQ(r.interfaces().size(), 2u);
    EXPECT_EQ(r.interfaces()[0].name, "");
    EXPECT_EQ(r.interfaces()[1].name, "late");
    EXPECT_FALSE(r.stopped());
}

TEST(Pcapng, BadSectionHeadersAndTextsAreFormatErrors)
{
    // The body has 20 bytes, so the true total is 32. Passing another total makes both length
    // fields lie, and keep cuts the file to that many bytes.
    auto shbWith = [](quint32 magic, quint16 major, quint32 total, qsizetype keep = -1) {
        Builder b;
        QByteArray body = b.u32(magic) + b.u16(major) + b.u16(7) + QByteArray(8, '\xff') + b.end();
        b.out = b.u32(0x0A0D0D0A) + b.u32(total) + body + b.u32(total);
        return keep < 0 ? b.out : b.out.left(keep);
    };
    Builder utf;
    // C0 AF is an overlong form of "/" and, further down, ED A0 80 encodes a surrogate; neither is
    // valid UTF-8, though both have the shape of a sequence.
    utf.shb(utf.opt(4, "\xc0\xaf") + utf.end());
    Builder badName;
    badName.shb(badName.end());
    badName.idb("\xed\xa0\x80");
    struct Case {
        QByteArray bytes;
        const char* message;
    };
    // 30 is not a multiple of 4, 24 leaves too little room, and 1048580 is 1 MiB + 4. With 28 of
    // the 32 bytes kept, the header itself is fine but incomplete, which has its own message.
    const Case cases[] = {
        { "", "不是 pcapng 文件" },
        { QByteArray(23, '\n'), "不是 pcapng 文件" },
        { "\x0a\x0d\x0d\x0b" + QByteArray(40, '\0'), "不是 pcapng 文件" },
        { shbWith(0x11223344, 1, 32), "字节顺序标记不对" },
        { shbWith(0x1A2B3C4D, 2, 32), "不认识的 pcapng 版本，或节头块长度不对" },
        { shbWith(0x1A2B3C4D, 1, 24), "不认识的 pcapng 版本，或节头块长度不对" },
        { shbWith(0x1A2B3C4D, 1, 30), "不认识的 pcapng 版本，或节头块长度不对" },
        { shbWith(0x1A2B3C4D, 1, 1048580), "不认识的 pcapng 版本，或节头块长度不对" },
        { shbWith(0x1A2B3C4D, 1, 32, 28), "节头块没写完" },
        { utf.out, "pcapng 里的文本不是有效的 UTF-8" },
        { badName.out, "pcapng 里的文本不是有效的 UTF-8" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatErrorOf(c.bytes), QString::fromUtf8(c.message)) << c.bytes.toHex().left(40).toStdString();

    // The minor version and section length are not checked.
    PcapngReader ok = PcapngReader::memory(shbWith(0x1A2B3C4D, 1, 32));
    ok.open();
    EXPECT_EQ(ok.minor(), 7);
    // A section header with nothing after it is a complete file, so the walk ends without being
    // marked as stopped.
    EXPECT_FALSE(ok.next());
    EXPECT_FALSE(ok.stopped());

    PcapngReader r = PcapngReader::memory(sampleFile(false));
    r.open();
    // In a walk next() stops at such blocks before they can be parsed, so they are made by hand
    // here. The fixed part of a packet body is 20 bytes and this one has 19.
    const PcapngBlock shortBody { 6, QByteArrayView("0123456789abcdefghi", 19), {} };
    // The captured length says 5, but only 4 bytes follow the 20 fixed ones. The size has to be
    // given because the text contains zero bytes.
    const PcapngBlock shortData { 6, QByteArrayView("\0\0\0\0\0\0\0\0\0\0\0\0\x05\0\0\0\0\0\0\0abcd", 24), {} };
    // Interface id and time need 12 bytes; this body has 11.
    const PcapngBlock shortStats { 5, QByteArrayView("0123456789a", 11), {} };
    auto messageOf = [](const auto& f) {
        try {
            f();
        } catch (const FormatError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(messageOf([&] { r.parsePacket(shortBody); }), "增强包块太短");
    EXPECT_EQ(messageOf([&] { r.parsePacket(shortData); }), "包的数据不够长");
    EXPECT_EQ(messageOf([&] { r.parseStats(shortStats); }), "接口统计块太短");
}

TEST(Pcapng, ChunkedSourceGivesTheSameBlocksAndViewsOutliveRefills)
{
    QByteArray file = written([](PcapngWriter& w) {
        w.addInterface("d", "n");
        for (int i = 0; i < 50; ++i)
            w.packet(0, i, QByteArray(i * 7 + 1, char('a' + i % 26)));
    });
    // With chunks of 1 or 3 bytes even a single length field spans several refills, while 4096
    // holds many blocks at once.
    for (int chunk : { 1, 3, 64, 4096 }) {
        qsizetype at = 0;
        PcapngReader r([&]() -> std::optional<QByteArray> {
            // An empty optional tells the reader that the source has ended.
            if (at >= file.size())
                return std::nullopt;
            QByteArray c = file.mid(at, chunk);
            at += c.size();
            return c;
        });
        r.open();
        // The packets hold views, not copies, and are looked at only after the walk. This fails if
        // a refill moves or reuses bytes that were already handed out.
        std::vector<PcapngPacket> held;
        while (auto b = r.next())
            if (b->type == pcapng::kEnhancedPacket)
                held.push_back(r.parsePacket(*b));
        // Packet i has 7 * i + 1 bytes, 1 to 344 in all, so blocks begin at ever new places within
        // a chunk.
        ASSERT_EQ(held.size(), 50u) << chunk;
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(held[size_t(i)].data.toByteArray(), QByteArray(i * 7 + 1, char('a' + i % 26))) << chunk;
        EXPECT_TRUE(r.exhausted());
        EXPECT_FALSE(r.stopped());
    }
}

TEST(Pcapng, CompressedFilesAreReadWholeByTheirSuffix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray plain = sampleFile(false);
    const Seen want = readBytes(plain);
    auto save
        = [&](const QString& name, const QByteArray& bytes) { return qx::testing::saveFile(dir.path(), name, bytes); };
    std::vector<QString> paths = { save("a.pcapng", plain), save("a.pcapng.gz", codecs::gzipCompress(plain)),
        save("a.PCAPNG.GZ", codecs::gzipCompress(plain)), save("a.pcapng.bz2", codecs::bzip2Compress(plain)) };
    const QString xz = qx::testing::saveXz(dir.path(), "a.pcapng.xz", plain);
    EXPECT_FALSE(xz.isEmpty()) << "xz tool missing";
    if (!xz.isEmpty())
        paths.push_back(xz);
    ZipEntries two;
    // The directory entry has to be passed over and the first file taken. The second is not a
    // capture, so picking it would fail.
    two.set("dir/", {});
    two.set("first.pcapng", plain);
    two.set("second.pcapng", "not a capture");
    paths.push_back(save("a.pcapng.zip", ZipStore::write(two, true)));
    for (const QString& p : paths) {
        // The reader belongs to the input, so everything is read before close().
        PcapngInput in = PcapngInput::open(p);
        EXPECT_EQ(readAll(in.reader()), want) << p.toStdString();
        in.close();
        EXPECT_EQ(inflatePcapng(p), plain) << p.toStdString();
    }
    try {
        PcapngInput::open(save("empty.pcapng.zip", ZipStore::write(ZipEntries {})));
        ADD_FAILURE() << "empty archive accepted";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "压缩包是空的");
    }
    const QString broken = save("b.pcapng.gz", QByteArray("\x1f\x8b garbage"));
    // Compressed files are unpacked inside open(), so the damage shows there and not at the first
    // block.
    EXPECT_THROW(PcapngInput::open(broken), FormatError);
    EXPECT_THROW(PcapngInput::open(dir.filePath("missing.pcapng")), FormatError);
    // An unknown suffix is not an error: the bytes come back unchanged.
    EXPECT_EQ(inflatePcapngBytes("as is", "x.txt"), "as is");
}

TEST(Pcapng, DecompressedSizeIsCappedAt256MiB)
{
    // One byte over the limit is the smallest size that must be refused.
    QByteArray big(pcapng::kInflateLimit + 1, '\0');
    const QByteArray packed = codecs::gzipCompress(big);
    // Frees the 256 MiB of zeros before the unpacking builds its own buffer.
    big.clear();
    try {
        inflatePcapngBytes(packed, "big.pcapng.gz");
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "解开后超过 256MB");
    }
}

TEST(Pcapng, ArchiveEntriesPastTheCapGiveTheSameMessage)
{
    ZipEntries one;
    one.set("big.pcapng", "tiny");
    QByteArray zip = ZipStore::write(one);
    // Claim 300 MiB unpacked in the local header and the central directory.
    QByteArray size;
    // 300 MiB is 314572800 bytes, written little-endian as ZIP requires.
    Builder::put(size, 300u << 20, 4, false);
    // Offset 22 of the local header and offset 24 of the central entry hold the unpacked size.
    // Both are changed so that they agree; the content is still 4 bytes, so only the claimed size
    // can trigger the cap.
    zip.replace(22, 4, size);
    const qsizetype central = zip.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    zip.replace(central + 24, 4, size);
    try {
        inflatePcapngBytes(zip, "big.pcapng.zip");
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "解开后超过 256MB");
    }
}

TEST(Pcapng, DeviceWritesFailLoudly)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("c.pcapng"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
        PcapngWriter w(writeToDevice(file), "c", "a");
        w.addInterface("d", "n");
        // The count includes the section header, which the constructor has already written.
        EXPECT_EQ(file.size(), w.bytesWritten());
    }
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The constructor writes at once, so a device that takes no data fails there and not at the
    // first packet.
    EXPECT_THROW(PcapngWriter(writeToDevice(file), "c", "a"), std::runtime_error);
}

TEST(Pcapng, TimestampsComeFromTheClockInMicroseconds)
{
    using namespace std::chrono;
    const system_clock::time_point t { microseconds(1700000000123456LL) + nanoseconds(0) };
    // The result is in nanoseconds, so the microsecond count gains three zeros.
    EXPECT_EQ(dateTimeToNs(t), 1700000000123456000LL);
    // The clock value is a whole number of microseconds, so the last three digits are 0.
    EXPECT_EQ(nowNs() % 1000, 0);
}
