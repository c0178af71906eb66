/*
 * Runs the four codecs over the same data as whole buffers and as streams, and checks what happens
 * when packed bytes are cut, altered, joined or larger than the output cap once unpacked. The
 * encode() helper picks the packer for a codec; its result goes either to decompress() or, in
 * slices, through streamed(), so both decoding paths see the same bytes. StreamEncoder refuses xz,
 * so xz input comes from liblzma itself. Damage is told apart by exact message text, which ties
 * the strings in nameOf() to the messages the codecs produce.
 */
#include "qx_mobile/services/rawdaq/formats/codecs.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <lzma.h>

using namespace qx;
using namespace qx::codecs;

namespace {

// Text-like data with repeats and some noise, so every codec has real work.
QByteArray sampleData(qsizetype n, quint32 seed = 7)
{
    // A fixed seed makes the bytes the same on every run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(n);
    // Each pass adds a whole record, so the loop can overshoot n; the truncate below brings the
    // size back to exactly n.
    while (out.size() < n) {
        out += "wl\t1550.";
        out += QByteArray::number(rng.bounded(1000000));
        out += rng.bounded(4) == 0 ? "\tFF\n" : "\t";
    }
    out.truncate(n);
    return out;
}

QByteArray xzReference(const QByteArray& data)
{
    // The bound is liblzma's worst case for a one-shot encode, so the call cannot run out of room.
    // pos ends as the number of bytes written, and the rest is cut off.
    QByteArray out(qsizetype(lzma_stream_buffer_bound(size_t(data.size()))), '\0');
    size_t pos = 0;
    const lzma_ret rc
        = lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.constData()),
            size_t(data.size()), reinterpret_cast<uint8_t*>(out.data()), &pos, size_t(out.size()));
    EXPECT_EQ(rc, LZMA_OK);
    out.truncate(qsizetype(pos));
    return out;
}

QByteArray encode(Codec c, const QByteArray& data)
{
    switch (c) {
    case Codec::deflate: return deflateRaw(data);
    case Codec::gzip: return gzipCompress(data);
    case Codec::bzip2: return bzip2Compress(data);
    case Codec::xz: return xzReference(data);
    }
    return {};
}

// These names are the prefixes of the expected error texts in DamagedInputIsAFormatError, so bzip2
// has to be "bz2" here.
const char* nameOf(Codec c)
{
    switch (c) {
    case Codec::deflate: return "deflate";
    case Codec::gzip: return "gzip";
    case Codec::xz: return "xz";
    case Codec::bzip2: return "bz2";
    }
    return "";
}

constexpr Codec kAll[] = { Codec::deflate, Codec::gzip, Codec::xz, Codec::bzip2 };

// Only FormatError is caught. Any other exception leaves the helper and fails the test, and the
// fallback text matches no expected message.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FormatError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

QByteArray streamed(Codec c, const QByteArray& packed, qsizetype step, qint64 cap)
{
    StreamDecoder dec(c, cap);
    QByteArray out;
    // The last slice is shortened to what is left, since sliced() must stay inside the view. Empty
    // input skips the loop, and finish() alone has to report the missing data.
    for (qsizetype i = 0; i < packed.size(); i += step)
        out += dec.write(QByteArrayView(packed).sliced(i, std::min(step, packed.size() - i)));
    out += dec.finish();
    EXPECT_EQ(dec.totalOut(), out.size());
    return out;
}

} // namespace

TEST(Codecs, RoundTripsWholeAndStreamed)
{
    const QByteArray inputs[]
        = { QByteArray(), QByteArray("x"), sampleData(70000), sampleData(1 << 20, 3), QByteArray(3 << 20, '\0') };
    for (Codec c : kAll) {
        for (const QByteArray& in : inputs) {
            SCOPED_TRACE(testing::Message() << nameOf(c) << " size " << in.size());
            const QByteArray packed = encode(c, in);
            // The cap equals the true size, so for the empty input it is 0 and decoding must still
            // succeed.
            EXPECT_EQ(decompress(c, packed, in.size()), in);
            EXPECT_EQ(streamed(c, packed, 1 + in.size() / 977, kNoLimit), in);
        }
        // One byte at a time through a small stream.
        const QByteArray small = sampleData(3000);
        EXPECT_EQ(streamed(c, encode(c, small), 1, small.size()), small) << nameOf(c);
    }
}

TEST(Codecs, StreamEncoderMatchesWholeBufferDecoders)
{
    const QByteArray in = sampleData(600000, 11);
    for (Codec c : { Codec::deflate, Codec::gzip, Codec::bzip2 }) {
        StreamEncoder enc(c);
        QByteArray packed;
        // 65537 is one more than 64 KiB, so slice borders drift against power-of-two buffers.
        // 600000 bytes take ten writes, the last of 10167 bytes.
        for (qsizetype i = 0; i < in.size(); i += 65537)
            packed += enc.write(QByteArrayView(in).sliced(i, std::min<qsizetype>(65537, in.size() - i)));
        packed += enc.finish();
        EXPECT_EQ(decompress(c, packed, in.size()), in) << nameOf(c);
    }
    EXPECT_THROW(StreamEncoder(Codec::xz), std::invalid_argument);
}

TEST(Codecs, OutputCapIsExact)
{
    const QByteArray in = sampleData(300000, 5);
    for (Codec c : kAll) {
        SCOPED_TRACE(nameOf(c));
        const QByteArray packed = encode(c, in);
        EXPECT_EQ(decompress(c, packed, in.size()).size(), in.size());
        try {
            decompress(c, packed, in.size() - 1);
            ADD_FAILURE() << "cap not enforced";
        } catch (const OutputLimitError& e) {
            EXPECT_EQ(e.limit(), in.size() - 1);
            // 299999 is not a whole number of MiB, so the message counts bytes. Below, 268435456
            // is 256 * 1048576 and is shown as 256MB.
            EXPECT_EQ(e.message(), QStringLiteral("解开后超过 %1 字节").arg(in.size() - 1));
        }
        // The streaming decoder stops at the same point, having emitted no more than the cap.
        StreamDecoder dec(c, 1000);
        qint64 seen = 0;
        // The sink form hands out data before the throw, so seen counts what a caller would
        // already have taken.
        EXPECT_THROW(dec.write(packed, [&](QByteArrayView v) { seen += v.size(); }), OutputLimitError);
        EXPECT_LE(seen, 1000);
    }
    EXPECT_EQ(OutputLimitError(268435456).message(), QStringLiteral("解开后超过 256MB"));
    EXPECT_EQ(OutputLimitError(50331648).message(), QStringLiteral("解开后超过 48MB"));
}

TEST(Codecs, SmallBombStopsAtCap)
{
    // 64 MiB of zeros packs into a few kilobytes; a 1 MiB cap must stop it early.
    const QByteArray zeros(64 << 20, '\0');
    for (Codec c : kAll) {
        const QByteArray packed = encode(c, zeros);
        // Deflate reaches at most about 1032 to 1, which makes 64 MiB at least some 65000 bytes;
        // the bound leaves room for that.
        EXPECT_LT(packed.size(), 200000) << nameOf(c);
        EXPECT_THROW(decompress(c, packed, 1 << 20), OutputLimitError) << nameOf(c);
    }
}

TEST(Codecs, DamagedInputIsAFormatError)
{
    const QByteArray in = sampleData(200000, 9);
    for (Codec c : kAll) {
        SCOPED_TRACE(nameOf(c));
        const QString name = QString::fromUtf8(nameOf(c));
        const QByteArray packed = encode(c, in);
        const QString cut = name + QStringLiteral(" 数据不完整");
        const QString bad = name + QStringLiteral(" 数据损坏");
        // Empty input counts as cut short, not as a valid empty result.
        EXPECT_EQ(errorOf([&] { decompress(c, QByteArray(), 100); }), cut);
        EXPECT_EQ(errorOf([&] { decompress(c, packed.left(packed.size() / 2), in.size()); }), cut);
        // Losing a single byte must be noticed too, even where it belongs to the trailer and all
        // the data has already come out.
        EXPECT_EQ(errorOf([&] { decompress(c, packed.left(packed.size() - 1), in.size()); }), cut);
        EXPECT_EQ(errorOf([&] { streamed(c, packed.left(packed.size() / 3), 4096, kNoLimit); }), cut);

        QByteArray garbage = packed;
        // Starting at byte 20 leaves the leading magic bytes intact, so the damage has to be found
        // further in. XOR with a nonzero value changes each of the 40 bytes.
        for (qsizetype i = 20; i < 60; ++i)
            garbage[i] = char(garbage[i] ^ 0x5A);
        if (c != Codec::deflate) { // raw deflate has no header or check to catch every flip
            EXPECT_EQ(errorOf([&] { decompress(c, garbage, in.size()); }), bad);
            EXPECT_EQ(errorOf([&] { decompress(c, QByteArray("not compressed at all"), 100); }), bad);
        } else {
            // Flipped raw deflate may look either damaged or cut short, so only the exception type
            // is fixed.
            EXPECT_THROW(decompress(c, garbage, in.size()), FormatError);
        }
    }
}

TEST(Codecs, ConcatenatedAndTrailingData)
{
    const QByteArray a = sampleData(5000, 1), b = sampleData(7000, 2);
    for (Codec c : { Codec::gzip, Codec::xz, Codec::bzip2 }) {
        SCOPED_TRACE(nameOf(c));
        const QByteArray both = encode(c, a) + encode(c, b);
        EXPECT_EQ(decompress(c, both, kNoLimit), a + b);
        EXPECT_EQ(streamed(c, both, 333, kNoLimit), a + b);
        // The cap covers the sum of both streams: 5000 + 7000 bytes against 11999. A count
        // restarted for the second stream would let this pass.
        EXPECT_THROW(decompress(c, both, a.size() + b.size() - 1), OutputLimitError);
        // Bytes after a complete stream must start another one; unlike raw deflate below, these
        // formats do not ignore a tail.
        EXPECT_THROW(decompress(c, encode(c, a) + "junk", kNoLimit), FormatError);
    }
    // Raw deflate ends where its last block ends; bytes after it (a ZIP's neighbour) are not data.
    EXPECT_EQ(inflateRaw(deflateRaw(a) + "PK\x03\x04", kNoLimit), a);
    // xz stream padding (multiples of four zero bytes) is part of the format.
    EXPECT_EQ(unxz(xzReference(a) + QByteArray(8, '\0'), kNoLimit), a);
}

TEST(Codecs, NamedWrappersAgreeWithCommandLineFormats)
{
    // gzip members and bzip2 streams decode with the standard tools' framing (magic bytes).
    const QByteArray gz = gzipCompress("abc");
    EXPECT_EQ(quint8(gz[0]), 0x1F);
    EXPECT_EQ(quint8(gz[1]), 0x8B);
    EXPECT_TRUE(bzip2Compress("abc").startsWith("BZh9"));
    EXPECT_EQ(gunzip(gz, 3), QByteArray("abc"));
    EXPECT_EQ(bunzip2(bzip2Compress("abc"), 3), QByteArray("abc"));
    EXPECT_EQ(unxz(xzReference("abc"), 3), QByteArray("abc"));
    EXPECT_EQ(inflateRaw(deflateRaw("abc", 9), 3), QByteArray("abc"));
}
