// Drives the high-speed capture with arbitrary parameters and sample rows and checks that it keeps its shape.
#include "qx_mobile/services/rawdaq/hs/hs_capture.h"
#include "qx_mobile/services/rawdaq/hs/hs_spectrum.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Cursor over the input that never reads past its end: once n is 0 every read gives 0. A loop that
// waits for particular bytes would therefore not stop by itself; it has to test empty() or count
// its own rounds.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t u8()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // Little-endian bytes as a value of T; missing bytes read as 0.
    template <class T> T raw()
    {
        uint8_t bytes[sizeof(T)];
        for (uint8_t& b : bytes)
            b = u8();
        // Copied through a byte array because p may not be aligned for T, so reading a T straight
        // from it would be undefined.
        T out;
        std::memcpy(&out, bytes, sizeof out);
        return out;
    }
    uint16_t u16() { return raw<uint16_t>(); }
    int32_t i32() { return raw<int32_t>(); }
    double f64() { return raw<double>(); }
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Half of the time a value from the allowed set, otherwise whatever the bytes say.
int pick(Reader& in, std::initializer_list<int> allowed)
{
    const uint8_t sel = in.u8();
    if (sel & 1)
        return in.i32();
    // The low bit has already chosen this branch, so the index comes from the seven bits above it:
    // sel 6 with { 0, 50, 67, 75 } gives 3 % 4 = 3, hence 75.
    return allowed.begin()[(sel >> 1) % allowed.size()];
}

// Each flag bit fills one field of the Config and the rest stay as constructed, so partial changes
// are tried as well as full ones.
void configure(Reader& in, qx::HsCapture& cap)
{
    const uint8_t flags = in.u8();
    qx::HsCapture::Config c;
    if (flags & 0x01)
        c.sampleHz = pick(in, { 1, 1000, 20000, 50000 });
    if (flags & 0x02)
        c.channels = pick(in, { 1, 2, 8, 18, 36 });
    if (flags & 0x04) {
        std::vector<int> shown;
        // Up to 39 entries read as signed bytes, so negative, repeated and too large channel
        // numbers all occur; 0xFF becomes -1.
        for (int k = in.u8() % 40; k > 0; --k)
            shown.push_back(int(int8_t(in.u8())));
        c.shown = shown;
    }
    if (flags & 0x08)
        c.block = pick(in, { 1024, 2048, 4096, 8192, 16384 });
    if (flags & 0x10)
        c.window = qx::HsWindow(in.u8() % 4);
    if (flags & 0x20)
        c.overlapPercent = pick(in, { 0, 50, 67, 75 });
    if (flags & 0x40)
        c.db = in.u8() & 1;
    if (flags & 0x80)
        c.displayKeep = pick(in, { 2, 3, 100, 5000 });

    // Taken before the call, because a refused configuration must leave these settings untouched.
    // The window, overlap and db settings are not part of the comparison.
    const int hz = cap.sampleHz(), ch = cap.channels(), blk = cap.block(), keep = cap.displayKeep();
    const std::vector<int> shown = cap.shown();
    if (!cap.configure(c)) {
        check(cap.sampleHz() == hz && cap.channels() == ch && cap.block() == blk && cap.displayKeep() == keep
            && cap.shown() == shown);
    }
}

// Pushes up to 4096 rows. The budget is passed by reference and shared by all calls for one input;
// once it is spent, further calls push nothing. Synthetic rows use up no input, so a few bytes can
// fill whole blocks, while the other rows take four bytes for each value and stop when the input
// ends.
void pushRows(Reader& in, qx::HsCapture& cap, long& budget)
{
    const int rows = 1 + in.u16() % 4096;
    const bool synthetic = in.u8() & 1;
    const int32_t base = 1520000 + in.u16() - 32768;
    const int32_t step = int8_t(in.u8());
    std::vector<int> row;
    for (int r = 0; r < rows && budget > 0; ++r, --budget) {
        // Now and then a row of the wrong length: it must be refused without a trace.
        const bool wrong = !synthetic && (in.u8() % 64) == 0;
        const size_t len = wrong ? size_t(in.u8() % 40) : size_t(cap.channels());
        row.resize(len);
        // The synthetic pattern repeats after 97 steps and stays within 96 * 128 = 12288 of base,
        // so it cannot overflow. With step 2, row 14 and k 0 the factor is 98 % 97 = 1, giving
        // base + 2.
        for (size_t k = 0; k < len; ++k)
            row[k] = synthetic ? int(base + step * ((r * 7 + int(k)) % 97)) : in.i32();
        const qint64 before = cap.samples();
        try {
            cap.push(before, row);
            // Compares len and not the wrong flag, because a length drawn at random can happen to
            // equal the channel count, and such a row must be accepted. An accepted row counts as
            // exactly one sample, a refused one as none.
            check(len == size_t(cap.channels()) && cap.samples() == before + 1);
        } catch (const qx::HsFault&) {
            check(len != size_t(cap.channels()) && cap.samples() == before);
        }
        // Tested after the push, so the row in which the input ran out still goes in, with zeros
        // for its missing bytes.
        if (!synthetic && in.empty())
            break;
    }
}

void inspect(Reader& in, const qx::HsCapture& cap)
{
    const auto series = cap.series();
    check(series.size() == cap.shown().size());
    for (const auto& s : series)
        check(s.size() <= size_t(cap.displayKeep()));
    // A null spectrum is skipped; one that is present has half as many values as the block, 512
    // for a block of 1024.
    if (const auto* amps = cap.spectrum())
        check(amps->size() == size_t(cap.block() / 2));
    // Strictly below the block size: a block that has just been filled may not be left waiting
    // between calls.
    check(cap.fill() >= 0 && cap.fill() < cap.block());
    check(cap.trigHistory().size() <= 8);
    // Read as signed, so that zero and negative bucket counts reach hsEnvelope too.
    const int buckets = int(int16_t(in.u16()));
    for (const auto& s : series) {
        try {
            const auto env = qx::hs_spectrum::hsEnvelope(s, buckets);
            check(buckets >= 1 && env.minima.size() == size_t(buckets) && env.maxima.size() == size_t(buckets));
            // Written as a negated "greater than" so that a NaN pair passes; "minima <= maxima"
            // would be false for NaN and abort.
            for (int i = 0; i < buckets; ++i)
                check(!(env.minima[size_t(i)] > env.maxima[size_t(i)]));
        } catch (const qx::HsFault&) {
            check(s.empty() || buckets < 1);
        }
    }
}

void numeric(Reader& in)
{
    const int block = pick(in, { 1024, 2048 });
    const int overlap = pick(in, { 0, 50, 67, 75 });
    try {
        const int hop = qx::hs_spectrum::hsHop(block, overlap);
        check(hop >= 1 && hop <= block);
    } catch (const qx::HsFault&) {
        check(!qx::hs_spectrum::isAllowedBlock(block) || !qx::hs_spectrum::isAllowedOverlap(overlap));
    }
    (void)qx::hs_spectrum::hsWindow(qx::HsWindow(in.u8() % 4), in.i32(), in.i32());
    // Arbitrary doubles (NaN, infinities, huge values) through one block of the transform.
    std::vector<double> x(size_t(in.u8() & 1 ? 1024 : 1000 + in.u8()));
    // The length is 1024 or anything from 1000 to 1255, and the second choice can also land on
    // 1024. That is why the catch below looks at x.size() and not at how the length was chosen.
    for (double& v : x)
        v = in.empty() ? 0.0 : in.f64();
    try {
        const auto amp = qx::hs_spectrum::hsAmplitude(in.u8() & 1, x, qx::HsWindow(in.u8() % 4));
        check(amp.size() == x.size() / 2);
    } catch (const qx::HsFault&) {
        check(x.size() != 1024);
    }
}

} // namespace

// Treats the input as a small program: one byte selects an operation, which then reads its own
// parameters. One capture lives through the whole input, so settings change, freeze and reset in
// the middle of filled blocks. Each round uses up at least the selecting byte, which ends the
// loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in { data, size };
    qx::HsCapture cap;
    long budget = 300000; // rows per input, so that one input stays well inside the time limit
    while (!in.empty()) {
        switch (in.u8() % 7) {
        case 0: configure(in, cap); break;
        case 1:
        case 2: pushRows(in, cap, budget); break;
        case 3: cap.resetSession(); break;
        case 4: cap.setFrozen(in.u8() & 1); break;
        case 5: inspect(in, cap); break;
        case 6: numeric(in); break;
        }
    }
    return 0;
}
