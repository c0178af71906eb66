#include "qx_mobile/services/rawdaq/formats/xz_encoder.h"

#include "qx_mobile/services/rawdaq/formats/codecs.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace qx;

namespace {

QByteArray noise(qsizetype n, quint32 seed)
{
    QByteArray out(n, '\0');
    QRandomGenerator rng(seed);
    for (qsizetype i = 0; i + 4 <= n; i += 4) {
        const quint32 v = rng.generate();
        memcpy(out.data() + i, &v, 4);
    }
    for (qsizetype i = n & ~qsizetype(3); i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// Lines like a recorded wavelength file: mostly repeated structure with changing digits.
QByteArray textLike(qsizetype n, quint32 seed = 1)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(n + 200);
    qint64 t = 1704110400000;
    while (out.size() < n) {
        out += "wl\t";
        out += QByteArray::number(t += 1 + rng.bounded(3));
        for (int ch = 0; ch < 4; ++ch) {
            out += "\t15";
            out += QByteArray::number(40000 + rng.bounded(20000));
        }
        out += '\n';
    }
    out.truncate(n);
    return out;
}

QByteArray decoded(const QByteArray& xz, qint64 cap) { return codecs::unxz(xz, cap); }

quint32 le32(const QByteArray& a, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(a[at + i]);
    return v;
}

struct Chunk {
    int control;
    qsizetype u; // input covered
    qsizetype c; // bytes stored in the stream
    int props; // -1 when absent
};

// Walks the LZMA2 chunks of a one-block stream; dataLen is the LZMA2 data length with its end marker.
std::vector<Chunk> chunksOf(const QByteArray& xz, qsizetype* dataLen = nullptr)
{
    std::vector<Chunk> out;
    qsizetype at = 12 + 16;
    while (at < xz.size()) {
        const int ctl = quint8(xz[at]);
        if (ctl == 0) {
            ++at;
            break;
        }
        const qsizetype s1 = (quint8(xz[at + 1]) << 8 | quint8(xz[at + 2])) + 1;
        if (ctl == 1 || ctl == 2) {
            out.push_back({ ctl, s1, s1, -1 });
            at += 3 + s1;
            continue;
        }
        const qsizetype u = qsizetype(ctl & 0x1F) << 16 | (s1 - 1);
        const qsizetype c = (quint8(xz[at + 3]) << 8 | quint8(xz[at + 4])) + 1;
        const int props = ctl >= 0xC0 ? quint8(xz[at + 5]) : -1;
        out.push_back({ ctl, u + 1, c, props });
        at += 5 + (ctl >= 0xC0 ? 1 : 0) + c;
    }
    if (dataLen)
        *dataLen = at - 28;
    return out;
}

// The index records: unpadded size and uncompressed size of the single block.
std::pair<quint64, quint64> indexOf(const QByteArray& xz)
{
    const qsizetype footer = xz.size() - 12;
    const qsizetype index = footer - (qsizetype(le32(xz, footer + 4)) + 1) * 4;
    qsizetype at = index + 2; // indicator and the record count (1)
    auto varint = [&] {
        quint64 v = 0;
        for (int shift = 0;; shift += 7) {
            const quint8 b = quint8(xz[at++]);
            v |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
    };
    const quint64 unpadded = varint();
    return { unpadded, varint() };
}

void checkStream(const QByteArray& in, const QByteArray& xz)
{
    ASSERT_EQ(decoded(xz, in.size()), in);
    qsizetype dataLen = 0;
    qsizetype covered = 0;
    for (const Chunk& c : chunksOf(xz, &dataLen)) {
        covered += c.u;
        EXPECT_LE(c.c, 65536);
        EXPECT_LE(c.u, 2097152);
    }
    EXPECT_EQ(covered, in.size());
    const auto [unpadded, size] = indexOf(xz);
    EXPECT_EQ(unpadded, quint64(16 + dataLen + 4));
    EXPECT_EQ(size, quint64(in.size()));
}

int xzTest(const QByteArray& xz)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.xz");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    f.write(xz);
    f.close();
    QProcess p;
    p.start("xz", { "-t", path });
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(XzEncoder, EmptyInputIsTheFixedEmptyStream)
{
    const QByteArray xz = xzCompress(QByteArray());
    ASSERT_EQ(xz.size(), 32);
    EXPECT_EQ(xz.left(8),
        QByteArray("\xFD"
                   "7zXZ\x00\x00\x01",
            8));
    EXPECT_EQ(xz.right(2), QByteArray("YZ"));
    EXPECT_EQ(decoded(xz, 0), QByteArray());
    EXPECT_EQ(xzTest(xz), 0);
}

TEST(XzEncoder, OneByteIsOneStoredChunk)
{
    const QByteArray xz = xzCompress("A");
    // Block header: size byte, flags, LZMA2 filter, one property byte, 64 KiB dictionary.
    EXPECT_EQ(xz.mid(12, 5), QByteArray("\x03\x00\x21\x01\x08", 5));
    EXPECT_EQ(xz.mid(28, 5),
        QByteArray("\x01\x00\x00"
                   "A\x00",
            5));
    checkStream("A", xz);
    EXPECT_EQ(xzTest(xz), 0);
}

TEST(XzEncoder, IncompressibleInputTakesTheStoredPath)
{
    const QByteArray in = noise(200000, 3);
    const QByteArray xz = xzCompress(in);
    checkStream(in, xz);
    const auto chunks = chunksOf(xz);
    ASSERT_GE(chunks.size(), 4u);
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].control, i == 0 ? 1 : 2) << i;
        EXPECT_LE(chunks[i].u, 65536);
    }
    // Stored chunks cost 3 bytes per 64 KiB; the container adds its fixed frame.
    const qsizetype overhead = 3 * ((in.size() + 65535) / 65536 + 1) + 12 + 16 + 1 + 3 + 4 + 12 + 12;
    EXPECT_LE(xz.size(), in.size() + overhead);
}

TEST(XzEncoder, RepetitiveInputUsesBigDictionaryAndFullChunks)
{
    const QByteArray in = textLike(4096).repeated(10 * 256); // 10 MiB
    const QByteArray xz = xzCompress(in);
    EXPECT_EQ(quint8(xz[16]), 22); // 8 MiB dictionary
    checkStream(in, xz);
    const auto chunks = chunksOf(xz);
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].control & 0xE0, 0xE0);
    EXPECT_EQ(chunks[0].props, 0x5D);
    for (const Chunk& c : chunks) {
        EXPECT_EQ(c.u, 2097152);
        EXPECT_LT(c.c, 65536);
    }
    EXPECT_LT(xz.size(), in.size() / 100);
}

TEST(XzEncoder, StoredFirstChunkThenCompressedWithNewProperties)
{
    const QByteArray in = noise(100000, 5) + textLike(1 << 20);
    const QByteArray xz = xzCompress(in);
    checkStream(in, xz);
    const auto chunks = chunksOf(xz);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].control, 1);
    size_t i = 1;
    while (i < chunks.size() && chunks[i].control == 2)
        ++i;
    ASSERT_LT(i, chunks.size());
    EXPECT_EQ(chunks[i].control & 0xE0, 0xC0);
    EXPECT_EQ(chunks[i].props, 0x5D);
    for (++i; i < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].u, 65536); // after a stored first chunk, chunks stay small
        EXPECT_NE(chunks[i].control & 0xE0, 0xE0);
    }
    EXPECT_EQ(xzTest(xz), 0);
}

TEST(XzEncoder, RoundTripsAtChunkAndDictionaryEdges)
{
    const struct {
        qsizetype size;
        int dictByte;
    } sizes[] = { { 2, 8 }, { 3, 8 }, { 65535, 8 }, { 65536, 8 }, { 65537, 10 }, { 2097151, 18 }, { 2097152, 18 },
        { 2097153, 20 }, { 4194305, 22 }, { 8388609, 22 } };
    for (const auto& s : sizes) {
        // Past 2 MiB only the dictionary grows; text is enough to show it.
        for (int kind = 0; kind < (s.size > 2097153 ? 1 : 3); ++kind) {
            // Text, noise, and noise broken by repeats (rep matches, long distances).
            QByteArray in = kind == 0 ? textLike(s.size, quint32(s.size)) : noise(s.size, quint32(s.size));
            if (kind == 2) {
                for (qsizetype at = 1000; at + 2000 < in.size(); at += 40000)
                    memmove(in.data() + at, in.constData() + at / 3, 1500);
            }
            SCOPED_TRACE(testing::Message() << "size " << s.size << " kind " << kind);
            const QByteArray xz = xzCompress(in);
            EXPECT_EQ(quint8(xz[16]), s.dictByte);
            checkStream(in, xz);
        }
    }
}

TEST(XzEncoder, SmallPatternsRoundTrip)
{
    // Short inputs hit rep, short-rep and literal-after-match paths in every combination.
    const QByteArray cases[] = { "aa", "abababababababab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
        "abcabcabcXabcabcabcYabcabc", QByteArray(300, '\0') + "x" + QByteArray(300, '\0'),
        "the quick brown fox jumps over the lazy dog; the quick brown fox" };
    for (const QByteArray& in : cases)
        checkStream(in, xzCompress(in));
    for (const QByteArray& in : { cases[1], cases[3] })
        EXPECT_EQ(xzTest(xzCompress(in.repeated(5000))), 0);
}

TEST(XzEncoder, InputOverSixtyFourMiB)
{
    // Longer than the largest dictionary many times over: the chains wrap and old slots are reused.
    QByteArray in = textLike((64 << 20) + 12345, 77);
    for (qsizetype at = 0; at + 4096 < in.size(); at += 9 << 20)
        in.replace(at, 4096, noise(4096, quint32(at)));
    const QByteArray xz = xzCompress(in);
    checkStream(in, xz);
    EXPECT_EQ(xzTest(xz), 0);
}

namespace {

// Feeds the input in pieces of the given sizes (cycled) and collects what the sink receives.
QByteArray streamed(const QByteArray& in, qint64 sizeHint, std::initializer_list<qsizetype> pieces,
    std::vector<qsizetype>* deliveries = nullptr)
{
    QByteArray out;
    const XzStreamEncoder::Sink sink = [&](QByteArrayView piece) {
        out.append(piece);
        if (deliveries)
            deliveries->push_back(out.size());
    };
    XzStreamEncoder enc(sizeHint);
    const std::vector<qsizetype> sizes(pieces);
    qsizetype at = 0;
    for (size_t i = 0; at < in.size(); ++i) {
        const qsizetype n = std::min(sizes[i % sizes.size()], in.size() - at);
        enc.write(QByteArrayView(in).sliced(at, n), sink);
        at += n;
        if (deliveries)
            deliveries->push_back(-at); // marks how much input had gone in
    }
    enc.finish(sink);
    EXPECT_EQ(enc.bytesIn(), quint64(in.size()));
    EXPECT_EQ(enc.bytesOut(), quint64(out.size()));
    return out;
}

} // namespace

TEST(XzStreamEncoder, PiecesGiveTheSameStreamAsTheWholeInput)
{
    // With the length known up front the stream is the whole-input one, however it is cut.
    const QByteArray mixed = textLike(300000, 9) + noise(150000, 4) + textLike(200000, 10);
    for (const QByteArray& in : { mixed, QByteArray("x"), textLike(65536, 2) }) {
        const QByteArray whole = xzCompress(in);
        EXPECT_EQ(streamed(in, in.size(), { 1, 7, 4096, 65537 }), whole);
        EXPECT_EQ(streamed(in, in.size(), { in.size() }), whole);
    }
    EXPECT_EQ(streamed(QByteArray(), 0, { 1 }), xzCompress(QByteArray()));
    EXPECT_EQ(streamed(QByteArray(), -1, { 1 }).size(), 32);
}

TEST(XzStreamEncoder, WindowSlidesOverLongInput)
{
    // A 64 KiB dictionary over 6 MiB slides the window dozens of times; an unknown length
    // (8 MiB dictionary) over 20 MiB slides it twice. Repeats at long and short distances
    // check that matches across a slide still point at the right bytes.
    struct Case {
        qint64 hint;
        qsizetype size;
    };
    for (const Case c : { Case { 65536, 6 << 20 }, Case { -1, 20 << 20 } }) {
        SCOPED_TRACE(testing::Message() << "hint " << c.hint);
        QByteArray in = textLike(c.size, 21);
        for (qsizetype at = 70000; at + 5000 < in.size(); at += 1 << 20)
            in.replace(at, 3000, noise(3000, quint32(at)));
        for (qsizetype at = 200000; at + 9000 < in.size(); at += 700000)
            memmove(in.data() + at, in.constData() + at - 60000, 9000);
        const QByteArray xz = streamed(in, c.hint, { 100000, 3, 1 << 20 });
        EXPECT_EQ(quint8(xz[16]), c.hint < 0 ? 22 : 8);
        checkStream(in, xz);
        if (c.hint > 0) {
            EXPECT_EQ(xzTest(xz), 0);
        }
    }
}

TEST(XzStreamEncoder, OutputFlowsBeforeFinishAndMoreThanTheHintIsFine)
{
    const QByteArray in = textLike(12 << 20, 5);
    std::vector<qsizetype> log;
    const QByteArray xz = streamed(in, 1 << 20, { 1 << 20 }, &log);
    checkStream(in, xz);
    // Before the last megabyte went in, most of the stream had already reached the sink.
    qsizetype deliveredEarly = 0;
    for (qsizetype v : log) {
        if (v == -in.size())
            break;
        if (v > 0)
            deliveredEarly = v;
    }
    EXPECT_GT(deliveredEarly, xz.size() / 2);
}

TEST(XzStreamEncoder, FinishedEncoderRefusesMore)
{
    XzStreamEncoder enc;
    QByteArray out;
    const XzStreamEncoder::Sink sink = [&](QByteArrayView piece) { out.append(piece); };
    enc.write("abc", sink);
    enc.finish(sink);
    EXPECT_THROW(enc.write("d", sink), std::logic_error);
    EXPECT_THROW(enc.finish(sink), std::logic_error);
    EXPECT_EQ(decoded(out, 3), QByteArray("abc"));
}

TEST(XzStreamEncoder, IncompressibleBlocksBetweenTextAreStoredAndTextStaysCompressed)
{
    // Text, a megabyte of noise, text: the noise goes out as stored chunks of 64 KiB and the text
    // on both sides is LZMA-coded.
    const QByteArray in = textLike(1 << 20, 30) + noise(1 << 20, 31) + textLike(1 << 20, 32);
    const QByteArray xz = xzCompress(in);
    checkStream(in, xz);
    qsizetype stored = 0;
    qsizetype at = 0;
    for (const Chunk& c : chunksOf(xz)) {
        if (c.control == 1 || c.control == 2) {
            stored += c.u;
        } else {
            EXPECT_TRUE(at + c.u <= (1 << 20) + 65536 || at >= (2 << 20) - 65536) << "LZMA chunk at " << at;
        }
        at += c.u;
    }
    EXPECT_GE(stored, (1 << 20) - 2 * 65536);
    EXPECT_LE(stored, (1 << 20) + 2 * 65536);
    EXPECT_LT(xz.size(), (1 << 20) + 800000); // the 2 MiB of text take about 600 000 bytes
}
