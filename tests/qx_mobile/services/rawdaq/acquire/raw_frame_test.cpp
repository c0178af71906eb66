/*
 * Checks how a raw byte stream becomes typed measurements, using hand-written hex frames. A
 * RawFrameParser cuts datagrams at FF FF markers and keeps unfinished bytes between feed calls, so
 * its results depend on call order. The raw_frame functions are handed complete buffers, so their
 * cases can hold byte patterns that the parser would split. SpectrumFragmentAssembler is driven by
 * a fake clock, and what it completes goes on to parseFragAsOs. The last tests cover the choice
 * between text and hex for display.
 */
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

// fromHex skips characters that are not hex digits, so the spaces in the literals only group
// fields and add no bytes.
QByteArray hex(const char* h) { return QByteArray::fromHex(QByteArray(h)); }

QByteArray repeat(char c, int n) { return QByteArray(n, c); }

// Feeds each datagram in turn and returns all frames, as hex, in order.
QStringList splitAll(const QList<QByteArray>& datagrams)
{
    // One parser serves the whole list, so a frame or half a marker left by one datagram is still
    // there for the next.
    RawFrameParser p;
    QStringList out;
    for (const auto& d : datagrams)
        for (const auto& f : p.feed(d))
            out << QString::fromLatin1(f.toHex(' '));
    return out;
}

} // namespace

TEST(RawFrameParser, SplitsAtMarkers)
{
    // A frame keeps its leading marker but not the one that closes it, since that one already
    // opens the next frame. An expected list therefore leaves out whatever is still open after the
    // last datagram.
    const struct {
        const char* name;
        QList<QByteArray> in;
        QStringList frames;
    } cases[] = {
        { "a frame completes only at the next marker", { hex("FFFF0000020101102720 4E"), hex("FFFF") },
            { "ff ff 00 00 02 01 01 10 27 20 4e" } },
        { "bytes before the first marker are discarded", { hex("0102FF03 FFFF 0A0B FFFF") }, { "ff ff 0a 0b" } },
        { "four FF give a marker then an empty frame", { hex("FFFFFFFF") }, { "ff ff" } },
        { "three FF: marker, then a run of one", { hex("FFFFFF01 FFFF") }, { "ff ff ff 01" } },
        { "a frame spans datagrams", { hex("FFFF0102"), hex("0304"), hex("05FF"), hex("FF") },
            { "ff ff 01 02 03 04 05" } },
        { "a marker split between datagrams", { hex("FFFF01FF"), hex("FF02FFFF") }, { "ff ff 01", "ff ff 02" } },
        { "a single FF inside a frame stays", { hex("FFFF01FF02 FFFF") }, { "ff ff 01 ff 02" } },
        { "several frames in one datagram", { hex("FFFF01FFFF02FFFF03FFFF") }, { "ff ff 01", "ff ff 02", "ff ff 03" } },
        { "no marker, no frame", { hex("00010203"), hex("FF00FF") }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitAll(c.in), c.frames) << c.name;
}

TEST(RawFrameParser, ResetDropsPendingAndKeepsWorking)
{
    RawFrameParser p;
    // Leaves both kinds of state behind: an open frame (FF FF 01 02) and a final FF that could be
    // the first half of a marker.
    EXPECT_TRUE(p.feed(hex("FFFF0102FF")).isEmpty());
    p.reset();
    // The dangling FF is forgotten: one FF after the reset is not a marker.
    EXPECT_TRUE(p.feed(hex("FF0304")).isEmpty());
    EXPECT_EQ(p.feed(hex("FFFF05FFFF")), QList<QByteArray> { hex("FFFF05") });
}

TEST(RawFrameParser, PendingFrameIsBounded)
{
    RawFrameParser p;
    // A wavelength frame near the largest legal size still passes whole (counts of 254: no FF FF inside).
    QByteArray big = hex("FFFF0100") + hex("00000000") + char(63) + repeat(char(254), 63);
    // Two bytes per value: 2 * 63 * 254 = 32004, plus 9 + 63 bytes in front, gives the 32076
    // checked next.
    big += repeat('\x01', 2 * 63 * 254);
    ASSERT_EQ(big.size(), 32076);
    p.feed(big);
    // This marker closes the big frame and opens a new one, which the marker-less traffic below
    // then fills.
    const auto frames = p.feed(hex("FFFF"));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0], big);
    EXPECT_EQ(p.overflows(), 0u);

    // Marker-less traffic after a marker: memory stays bounded, one overflow counted.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(p.feed(repeat('\x01', 8000)).isEmpty());
    // 800000 bytes arrive in 100 calls but count once: after the overflow no frame is open, so the
    // rest is discarded like bytes before a first marker.
    EXPECT_EQ(p.overflows(), 1u);
    EXPECT_LE(p.capacity(), RawFrameParser::kMaxPending);
    EXPECT_EQ(p.pendingBytes(), 0);
    // The next marker starts over as usual.
    EXPECT_TRUE(p.feed(hex("FFFF0A")).isEmpty());
    EXPECT_EQ(p.feed(hex("FFFF")), QList<QByteArray> { hex("FFFF0A") });
}

TEST(RawFrame, PeekAndClassify)
{
    using P = RawWlPoint;
    // Values are little-endian, and wavelengths are offsets from 1510000: 10 27 is 0x2710 = 10000,
    // giving 1520000. In a spectrum's kind byte the low 6 bits are the channel minus one, so 42
    // means channel 3. In the fallback case the samples start at byte 7, right after the count in
    // bytes 5-6, so the kind byte 41 is also read as part of the first sample, 0x4100.
    const struct {
        const char* name;
        QByteArray frame;
        std::optional<RawFrameKind> kind;
        // monostate means the frame could not be decoded. The kind can still be known, because
        // peeking does not check the counts or values behind it.
        raw_frame::Decoded want;
    } cases[] = {
        { "two channels, one peak each", hex("FFFF0000 02 0101 1027 204E"), RawFrameKind::wl,
            RawWlFrame { { P { 1, 1520000 }, P { 2, 1530000 } } } },
        { "channel 1 two peaks, channel 2 none, trailing bytes ignored", hex("FFFF0000 02 0200 0000 FFFF 99"),
            RawFrameKind::wl, RawWlFrame { { P { 1, 1510000 }, P { 1, 1575535 } } } },
        { "no channels", hex("FFFF0000 00"), RawFrameKind::wl, RawWlFrame {} },
        { "count larger than the values", hex("FFFF0000 01 02 1027"), RawFrameKind::wl, std::monostate {} },
        { "counts cut short", hex("FFFF0000 03 01"), RawFrameKind::wl, std::monostate {} },
        { "extended header: kind at 8, counts from 9", hex("FFFF0100 00000000 01 01 0100"), RawFrameKind::wl,
            RawWlFrame { { P { 1, 1510001 } } } },
        { "extended header shorter than its kind byte", hex("FFFF0100 0000"), std::nullopt, std::monostate {} },
        { "too short", hex("FFFF0000"), std::nullopt, std::monostate {} },
        { "no marker", hex("FFFE0000 00"), std::nullopt, std::monostate {} },
        { "standard spectrum, channel 3", hex("FFFF0000 42 0200 0100 FFFE"), RawFrameKind::os,
            RawOsFrame { 3, { 1, 0xFEFF } } },
        { "spectrum count 0", hex("FFFF0000 40 0000 0100"), RawFrameKind::os, std::monostate {} },
        { "spectrum count 5001", hex("FFFF0000 40 8913 0100"), RawFrameKind::os, std::monostate {} },
        { "spectrum with fewer samples than announced", hex("FFFF0000 40 0500 0100 0200 03"), RawFrameKind::os,
            RawOsFrame { 1, { 1, 2 } } },
        { "spectrum with no whole sample", hex("FFFF0000 40 0500 01"), RawFrameKind::os, std::monostate {} },
        { "extended spectrum, channel 64", hex("FFFF0100 00000000 7F 0100 3412"), RawFrameKind::os,
            RawOsFrame { 64, { 0x1234 } } },
        { "extended spectrum with count 0 falls back to bytes 5-6", hex("FFFF0100 00 0300 00 41 0000 0900 0A00"),
            RawFrameKind::os, RawOsFrame { 2, { 0x4100, 0x0000, 0x0009 } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raw_frame::peekFrameKind(c.frame), c.kind) << c.name;
        EXPECT_EQ(raw_frame::classifyFrame(c.frame), c.want) << c.name;
    }
}

TEST(RawFrame, StandardSpectrumOfFiveThousandWithOnlyHundredSamples)
{
    // 88 13 is 0x1388 = 5000, the largest count accepted; the table above shows 5001 being
    // refused.
    QByteArray f = hex("FFFF0000 40 8813");
    for (int i = 0; i < 100; ++i)
        f += char(i) + QByteArray(1, '\0');
    const auto d = raw_frame::classifyFrame(f);
    ASSERT_TRUE(std::holds_alternative<RawOsFrame>(d));
    const auto& os = std::get<RawOsFrame>(d);
    // The result is sized by the samples present, not by the 5000 announced.
    ASSERT_EQ(os.values.size(), 100u);
    EXPECT_EQ(os.values[99], 99);
}

TEST(SpectrumFragmentAssembler, CompletesExpiresAndCounts)
{
    qint64 now = 1000000;
    // The lambda captures now by reference, so adding to now moves the assembler's clock without
    // waiting.
    SpectrumFragmentAssembler a([&] { return now; });

    // Short datagrams change nothing.
    EXPECT_FALSE(a.feed(hex("000000000100")));
    EXPECT_EQ(a.dropped(), 0u);

    // A first fragment that holds its whole spectrum completes at once.
    const QByteArray whole = hex("00 000000 01 0300 0100 0200 0300");
    const auto done = a.feed(whole);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, whole);
    EXPECT_EQ(a.done(), 1u);
    EXPECT_EQ(raw_frame::parseFragAsOs(*done), (RawOsFrame { 1, { 1, 2, 3 } }));

    // An incomplete first fragment stays pending; continuations are dropped.
    EXPECT_FALSE(a.feed(hex("00 000000 01 0A00 0100")));
    EXPECT_TRUE(a.hasPending());
    EXPECT_FALSE(a.feed(hex("01 000000 01 0A00 0200")));
    EXPECT_EQ(a.dropped(), 1u);

    now += SpectrumFragmentAssembler::kExpiryUs; // exactly 3 s: kept
    a.sweep();
    EXPECT_TRUE(a.hasPending());
    // Expiry needs an age strictly above the limit, so one more microsecond tips it over.
    now += 1;
    a.sweep();
    EXPECT_FALSE(a.hasPending());
    EXPECT_EQ(a.timedOut(), 1u);

    // Each counter stood at 1 before this, so a sum of 0 shows that reset clears all three.
    a.reset();
    EXPECT_EQ(a.done() + a.dropped() + a.timedOut(), 0u);
}

TEST(RawFrame, ParseFragAsOs)
{
    // The layout is a channel byte, four bytes that do not affect these results, the count, then
    // samples. 7F keeps its low 6 bits, 63, giving channel 64. A short buffer yields the whole
    // samples it has, but none at all is a failure, as are counts of 0 and 5001.
    const struct {
        QByteArray in;
        std::optional<RawOsFrame> want;
    } cases[] = {
        { hex("05 000000 01 0200 0100 0200"), RawOsFrame { 6, { 1, 2 } } },
        { hex("7F 000000 01 0300 0100"), RawOsFrame { 64, { 1 } } }, // low 6 bits, short buffer
        { hex("00 000000 01 0000 0100"), std::nullopt },
        { hex("00 000000 01 8913 0100"), std::nullopt },
        { hex("00 000000 01 0100 01"), std::nullopt },
        { hex("00 000000 01"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_frame::parseFragAsOs(c.in), c.want) << c.in.toHex().constData();
}

TEST(RawFrame, TextTest)
{
    // The pair straddles the threshold: 95 printable bytes out of 100 pass, 94 do not.
    QByteArray ninetyFive = repeat('a', 95) + repeat('\x01', 5);
    QByteArray ninetyFour = repeat('a', 94) + repeat('\x01', 6);
    // Literals with an embedded 0 pass their length explicitly, as QByteArray would otherwise stop
    // at that byte. Without both braces, a 0 byte rules text out.
    const struct {
        QByteArray in;
        bool text;
    } cases[] = {
        { QByteArray(), false },
        { QByteArray("{\0}", 3), true }, // braces win over a 0 byte
        { QByteArray("AB\0", 3), false },
        { QByteArray("{\0", 2), false },
        { QByteArray("{"), true },
        { QByteArray("OK\r\n\t"), true },
        { ninetyFive, true },
        { ninetyFour, false },
        { repeat('\x80', 3), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_frame::isPrintableString(c.in), c.text) << c.in.toHex().constData();
}

TEST(RawFrame, DisplayTextAndRuns)
{
    EXPECT_EQ(raw_frame::formatRawAuto({}), QString());
    EXPECT_EQ(raw_frame::formatRawAuto("ab\r\ncd"), QStringLiteral("ab\ncd"));
    EXPECT_EQ(raw_frame::formatRawAuto(repeat('x', 180)), QString(180, QLatin1Char('x')));
    // Text is cut after 180 characters and the ellipsis comes on top, making 181.
    EXPECT_EQ(raw_frame::formatRawAuto(repeat('x', 181)), QString(180, QLatin1Char('x')) + QChar(0x2026));
    EXPECT_EQ(raw_frame::formatRawAuto(hex("00FF10")), QStringLiteral("00 ff 10"));

    QByteArray hundred;
    // Values 0 to 7 are all unprintable, which forces the hex form, and each prints as a 0 and one
    // digit, which keeps the expected string simple.
    for (int i = 0; i < 100; ++i)
        hundred += char(i % 8);
    QStringList pairs;
    for (int i = 0; i < 48; ++i)
        pairs << QStringLiteral("0") + QString::number(i % 8);
    // Hex output stops after 48 bytes and then states the full size.
    EXPECT_EQ(raw_frame::formatRawAuto(hundred), pairs.join(QLatin1Char(' ')) + QStringLiteral(" … 100 B"));

    // A run needs at least two characters, so the lone x between the 0 bytes is left out. CR LF
    // becomes a single LF here too.
    EXPECT_EQ(raw_frame::extractPrintable(QByteArray("OK\0x\0ready\r\n", 12)),
        (QStringList { QStringLiteral("OK"), QStringLiteral("ready\n") }));
    EXPECT_EQ(raw_frame::extractPrintable(QByteArray("\x01\x02z")), QStringList {});
    // Bytes above 7F end a run, which isolates the t and drops it. The space counts as printable
    // and is not trimmed.
    EXPECT_EQ(raw_frame::extractPrintable(QByteArray("\xE9t\xE9 ab")), QStringList { QStringLiteral(" ab") });
}
