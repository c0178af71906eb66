/*
 * Compresses a byte stream into an .xz container with one LZMA2 block, fed in pieces and handed to
 * a sink in pieces. Input collects in a sliding window; once a chunk's worth is there, it is
 * either stored as it is, if its 64 KiB block looks incompressible, or coded by a match finder and
 * a range coder, and stored after all if it did not shrink. The finished chunks pass through a
 * staging buffer to the sink. Window, match chains, probability model and the checksum of the
 * input live in one Impl and carry over from chunk to chunk. Calls must be any number of writes
 * followed by one finish, which adds the tail, the index and the footer.
 */
#include "qx_mobile/services/rawdaq/formats/xz_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qx {

namespace {

// ---- CRC-32 for the container (reflected 0xEDB88320) ----

struct CrcTables {
    uint32_t t[4][256];
    CrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        // t[k][i] is the CRC of byte i followed by k zero bytes, which lets four input bytes be
        // folded in with four lookups.
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 4; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

// Built on first use; the language makes initialisation of a local static thread-safe.
const CrcTables& crcTables()
{
    static const CrcTables tables;
    return tables;
}

// Running form: start with 0, feed every piece, the result is the CRC of all of them.
uint32_t crc32Update(uint32_t crc, const uint8_t* p, size_t n)
{
    const auto& t = crcTables().t;
    uint32_t c = ~crc;
    for (; n >= 4; n -= 4, p += 4) {
        // The word is put together byte by byte in little-endian order, so the result does not
        // depend on the host. Its first byte has three more behind it and therefore uses t[3].
        c ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
    }
    for (; n > 0; --n, ++p)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    // The inversion here cancels the one at the start of the next call, which is what makes the
    // running form work.
    return ~c;
}

// ---- output staging ----

class Bytes {
public:
    void addByte(uint8_t b) { data_.push_back(char(b)); }
    void addBytes(const uint8_t* src, size_t len) { data_.insert(data_.end(), src, src + len); }
    void add32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            addByte(uint8_t(v >> (8 * i)));
    }
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02.
    void addVarint(uint64_t v)
    {
        while (v >= 0x80) {
            addByte(uint8_t(v | 0x80));
            v >>= 7;
        }
        addByte(uint8_t(v));
    }
    size_t size() const { return data_.size(); }
    const uint8_t* at(size_t i) const { return reinterpret_cast<const uint8_t*>(data_.data()) + i; }
    // Hands the filled part to the sink and empties the buffer, keeping its capacity.
    void flush(const XzStreamEncoder::Sink& sink, uint64_t& total)
    {
        if (data_.empty())
            return;
        total += data_.size();
        // The view points into this buffer, so the sink must use or copy the bytes before it
        // returns.
        sink(QByteArrayView(data_.data(), qsizetype(data_.size())));
        data_.clear();
    }

private:
    std::vector<char> data_;
};

// Stream header: magic, flags (check CRC32) and their CRC.
void streamHeader(Bytes& s)
{
    static const uint8_t magic[6] = { 0xFD, '7', 'z', 'X', 'Z', 0x00 };
    static const uint8_t flags[2] = { 0x00, 0x01 };
    s.addBytes(magic, 6);
    s.addBytes(flags, 2);
    s.add32(crc32Update(0, flags, 2));
}

// Stream footer for an index of indexLen bytes (without its CRC).
void streamFooter(Bytes& s, size_t indexLen)
{
    uint8_t footer[6] = { 0, 0, 0, 0, 0x00, 0x01 };
    // The field holds the index size in 4-byte units minus one, with the index CRC included. For
    // indexLen 8 that is 12 / 4 - 1 = 2, the same as 8 / 4.
    const uint32_t backward = uint32_t(indexLen / 4);
    for (int i = 0; i < 4; ++i)
        footer[i] = uint8_t(backward >> (8 * i));
    // In the footer the CRC comes before the fields it covers, unlike in the stream header.
    s.add32(crc32Update(0, footer, 6));
    s.addBytes(footer, 6);
    s.addByte('Y');
    s.addByte('Z');
}

// An input of no bytes has no block at all: 12 header bytes, 8 of index and 12 of footer make 32.
void emptyStream(Bytes& s)
{
    streamHeader(s);
    static const uint8_t index[4] = { 0x00, 0x00, 0x00, 0x00 }; // indicator, no records, padding
    s.addBytes(index, 4);
    s.add32(crc32Update(0, index, 4));
    streamFooter(s, 4);
}

// ---- the LZMA model: lc 3, lp 0, pb 2 ----

constexpr int kNumProbs = 8032;
// All probabilities share one array and these are the offsets of its tables; the first 8 * 768 =
// 6144 entries belong to the literals. Tables indexed by position state reserve 16 entries per
// state although pb 2 uses four. Changing one size shifts every offset after it.
constexpr int kIsMatch = 6144;
constexpr int kIsRep = 6336;
constexpr int kIsRepG0 = 6348;
constexpr int kIsRep0Long = 6360;
constexpr int kIsRepG1 = 6552;
constexpr int kIsRepG2 = 6564;
constexpr int kMatchLen = 6576;
constexpr int kRepLen = 7106;
constexpr int kDistSlot = 7636;
constexpr int kSpecial = 7892;
constexpr int kAlign = 8016;
// Start of the reverse tree for distance slots 4 to 13. The trees hold 2, 2, 4, 4, 8, 8, 16, 16,
// 32 and 32 entries, 124 in all, which is the gap up to kAlign.
constexpr int kSpecialAt[10] = { 0, 2, 4, 8, 12, 20, 28, 44, 60, 92 };
// State after a literal, indexed by the state before it. States from 7 up mean that the last
// symbol was a match or a rep.
constexpr uint8_t kLiteralNext[12] = { 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5 };

constexpr int kMaxLen = 273;
constexpr int kNiceLen = 128;
// Chains are keyed by 4 bytes and walked 8 deep: on recorded text, where nearly every 3-byte run
// of digits recurs dozens of times per line, walking 128 deep took nine times as long for 3 % less.
constexpr int kDepth = 8;
constexpr size_t kHashBytes = 4;
// The compressed size field ends at 65536. Stopping 1024 bytes earlier leaves room for the last
// symbol, held-back carry bytes and the five flush bytes.
constexpr size_t kChunkOutLimit = 64512;
// The uncompressed size minus one has 21 bits in an LZMA2 chunk header, hence 2^21.
constexpr size_t kMaxChunkIn = 2097152;
constexpr size_t kStoredMax = 65536;
// (pb * 5 + lp) * 9 + lc = (2 * 5 + 0) * 9 + 3 = 93.
constexpr uint8_t kProps = 0x5D;
constexpr size_t kMaxDict = 8388608;

// Input is judged in aligned blocks of this size before it is coded; a block with a flat byte
// histogram and no repeats inside goes stored without an LZMA attempt.
constexpr size_t kBlock = 65536;
constexpr size_t kMinJudged = 16384;
constexpr double kFlatBits = 7.95;
// Bytes kept past a chunk's end before it is coded, so hashing near the end sees the same bytes
// as it would with the whole input at hand.
constexpr size_t kLookahead = 4;
constexpr size_t kPad = 8;
constexpr size_t kFlushAt = 262144;

enum class Pick { literal, match, rep, shortRep };

struct Choice {
    Pick pick = Pick::literal;
    int len = 1;
};

// What the finders report for one position. mainDist is the distance minus one, so 0 means the
// byte just before; a length of 0 means nothing was found.
struct Found {
    int mainLen = 0;
    uint32_t mainDist = 0;
    int repLen = 0;
    int repIndex = -1;
};

// A rep names its distance in a few bits, so a new match must be clearly longer to replace it.
// With a rep of 5, a match of 7 wins at mainDist 100 but loses at 5000, while a match of 8 wins at
// either.
Choice choose(const Found& f)
{
    const int R = f.repLen;
    const int M = f.mainLen;
    if (R >= 2) {
        if (M >= R + 3 || (M == R + 2 && f.mainDist < 4096))
            return { Pick::match, M };
        return { Pick::rep, R };
    }
    if (R == 1 && f.repIndex == 0 && M == 0)
        return { Pick::shortRep, 1 };
    if (M == 0)
        return { Pick::literal, 1 };
    return { Pick::match, M };
}

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // compared for equality only, so the byte order does not matter
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Common prefix of a and b, at most limit bytes.
inline int matchLen(const uint8_t* a, const uint8_t* b, int limit)
{
    int len = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (len + 8 <= limit) {
            const uint64_t x = load64(a + len) ^ load64(b + len);
            // In little-endian order the lowest set bit lies in the first differing byte: if it is
            // bit 19, then 19 / 8 = 2 bytes are equal.
            if (x != 0)
                return len + std::countr_zero(x) / 8;
            len += 8;
        }
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

} // namespace

struct XzStreamEncoder::Impl {
    explicit Impl(qint64 sizeHint)
    {
        // The dictionary is the smallest power of two that covers the hint, from 64 KiB to 8 MiB;
        // a negative hint means unknown and takes the largest. A hint of 100000 gives 131072
        // bytes, 15 hash bits and a shift of 17. winMask depends on the power of two.
        dictSize = 65536;
        const uint64_t want = sizeHint < 0 ? kMaxDict : uint64_t(sizeHint);
        while (dictSize < want && dictSize < kMaxDict)
            dictSize *= 2;
        winMask = uint32_t(dictSize - 1);
        const int hashBits = std::min(14 + std::countr_zero(dictSize / 65536), 20);
        hashShift = 32 - hashBits;
        head.assign(size_t(1) << hashBits, -1);
        chain.assign(dictSize, -1);
        // Room for two dictionaries plus the largest chunk and its lookahead. When the window is
        // full, fewer than a chunk plus lookahead is uncoded, so pos lies beyond two dictionaries
        // and makeRoom() can slide by at least one.
        fullCap = 2 * dictSize + kMaxChunkIn + kLookahead;
        // A known small input needs no more than itself; the window grows if more comes.
        size_t cap0 = fullCap;
        if (sizeHint >= 0 && uint64_t(sizeHint) + kLookahead < fullCap)
            cap0 = size_t(sizeHint) + kLookahead;
        allocate(cap0);
        out.resize(kChunkOutLimit + 4096);
        for (auto& b : judged)
            b.block = UINT64_MAX;
    }

    // ---- window ----

    void allocate(size_t newCap)
    {
        std::unique_ptr<uint8_t[]> w(new uint8_t[newCap + kPad]);
        if (end > 0)
            std::memcpy(w.get(), win.get(), end);
        std::memset(w.get() + end, 0, newCap + kPad - end);
        win = std::move(w);
        cap = newCap;
    }

    // Frees room at the end: grows to the full window first, then slides by whole dictionaries,
    // keeping at least one dictionary of history before the coding position.
    void makeRoom()
    {
        if (cap < fullCap) {
            allocate(fullCap);
            return;
        }
        // With a dictionary of 65536 and pos at 200000 the shift is 131072, and pos ends at 68928,
        // still more than one dictionary.
        const size_t shift = pos > dictSize ? (pos - dictSize) / dictSize * dictSize : 0;
        if (shift == 0) // the caller codes whole chunks before the window fills; never spin on a full one
            throw std::logic_error("xz window full");
        std::memmove(win.get(), win.get() + shift, end - shift);
        end -= shift;
        pos -= shift;
        // base + index must stay the same stream position across a slide, since position states
        // and block numbers are derived from it.
        base += shift;
        const int32_t s = int32_t(shift);
        // Entries that slid out become -1, which ends a chain walk.
        for (int32_t& v : head)
            v = v >= s ? v - s : -1;
        // shift is a multiple of the dictionary, so a position keeps its chain slot.
        for (int32_t& v : chain)
            v = v >= s ? v - s : -1;
    }

    // ---- range coder ----

    void rcByte(uint8_t b)
    {
        if (outPos == out.size())
            out.resize(out.size() * 2);
        out[outPos++] = b;
    }

    // Moves the top byte of low towards the output. A top byte of 0xFF could still be changed by a
    // carry, so it is just counted in cacheSize. With 0x12 cached and two 0xFF held back, a carry
    // yields 0x13 0x00 0x00; without one the bytes go out unchanged.
    void shiftLow()
    {
        if (uint32_t(low) < 0xFF000000u || (low >> 32) != 0) {
            uint8_t temp = cache;
            const uint8_t carry = uint8_t(low >> 32);
            do {
                rcByte(uint8_t(temp + carry));
                temp = 0xFF;
            } while (--cacheSize != 0);
            cache = uint8_t(low >> 24);
        }
        ++cacheSize;
        low = (low & 0x00FFFFFFu) << 8;
    }

    void encodeBit(int at, unsigned bit)
    {
        uint16_t& prob = probs[size_t(at)];
        // prob is the chance of a 0 bit in 2048ths and moves by about 1/32 of the remaining way:
        // from 1024 a 0 leads to 1056, a 1 to 992. The shift by 5 keeps it between 31 and 2017, so
        // neither part of the range becomes empty.
        const uint32_t bound = (range >> 11) * prob;
        if (bit == 0) {
            range = bound;
            prob = uint16_t(prob + ((2048 - prob) >> 5));
        } else {
            low += bound;
            range -= bound;
            prob = uint16_t(prob - (prob >> 5));
        }
        // One shift by 8 is enough to bring the range back to 2^24 or more, given the limits of
        // prob.
        if (range < (1u << 24)) {
            range <<= 8;
            shiftLow();
        }
    }

    // Bits at even odds, highest first, without touching the model.
    void encodeDirect(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            range >>= 1;
            if ((value >> i) & 1)
                low += range;
            if (range < (1u << 24)) {
                range <<= 8;
                shiftLow();
            }
        }
    }

    // m is the node number, and its leading 1 marks the depth: the 3-bit symbol 5 is coded at
    // nodes 1, 3 and 6.
    void encodeTree(int base_, int bits, uint32_t symbol)
    {
        uint32_t m = 1;
        for (int i = bits - 1; i >= 0; --i) {
            const unsigned bit = (symbol >> i) & 1;
            encodeBit(base_ + int(m), bit);
            m = (m << 1) | bit;
        }
    }

    // Same tree walk with the lowest bit first, the order LZMA uses for the low bits of distances.
    void encodeTreeReverse(int base_, int bits, uint32_t symbol)
    {
        uint32_t m = 1;
        for (int i = 0; i < bits; ++i) {
            const unsigned bit = symbol & 1;
            symbol >>= 1;
            encodeBit(base_ + int(m), bit);
            m = (m << 1) | bit;
        }
    }

    // ---- LZMA symbols ----

    void encodeLiteral(size_t p)
    {
        const uint64_t at = base + p;
        const unsigned posState = unsigned(at & 3);
        encodeBit(kIsMatch + state * 16 + int(posState), 0);
        const uint8_t* w = win.get();
        const unsigned prev = at > 0 ? w[p - 1] : 0;
        // The three top bits of the previous byte (lc 3) choose one of eight tables: after 0x61
        // the table starts at 3 * 768 = 2304.
        const int lit = 768 * int(prev >> 5);
        uint32_t symbol = uint32_t(w[p]) | 0x100;
        // After a match, the byte at the latest distance serves as extra context. offs drops to 0
        // at the first bit where the two bytes differ, and from there the plain table is used.
        if (state >= 7) {
            uint32_t matchByte = w[p - reps[0] - 1];
            uint32_t offs = 0x100;
            do {
                matchByte <<= 1;
                encodeBit(lit + int(offs + (matchByte & offs) + (symbol >> 8)), (symbol >> 7) & 1);
                symbol <<= 1;
                offs &= ~(matchByte ^ symbol);
            } while (symbol < 0x10000);
        } else {
            do {
                encodeBit(lit + int(symbol >> 8), (symbol >> 7) & 1);
                symbol <<= 1;
            } while (symbol < 0x10000);
        }
        state = kLiteralNext[state];
    }

    // Lengths 2 to 9 and 10 to 17 use short trees kept per position state, 18 to 273 one shared
    // 8-bit tree. Length 12 gives l = 10 and is coded as 2 in the middle tree.
    void encodeLen(int at, int len, unsigned posState)
    {
        const uint32_t l = uint32_t(len - 2);
        if (l < 8) {
            encodeBit(at, 0);
            encodeTree(at + 2 + int(posState) * 8, 3, l);
        } else if (l < 16) {
            encodeBit(at, 1);
            encodeBit(at + 1, 0);
            encodeTree(at + 130 + int(posState) * 8, 3, l - 8);
        } else {
            encodeBit(at, 1);
            encodeBit(at + 1, 1);
            encodeTree(at + 258, 8, l - 16);
        }
    }

    // dist is the distance minus one. The slot holds its top bit position and the bit below: 1000
    // has top bit 9 and the next bit set, so slot 19. That leaves 8 lower bits above a base of
    // 768, here 232, sent as 14 in four direct bits and 8 through the align tree.
    void encodeDist(uint32_t dist, int len)
    {
        const int lenState = std::min(len - 2, 3);
        uint32_t slot = dist;
        if (dist >= 4) {
            const int top = 31 - std::countl_zero(dist);
            slot = uint32_t(top << 1) | ((dist >> (top - 1)) & 1);
        }
        encodeTree(kDistSlot + lenState * 64, 6, slot);
        if (slot < 4)
            return;
        const int footerBits = int(slot >> 1) - 1;
        const uint32_t slotBase = (2 | (slot & 1)) << footerBits;
        const uint32_t reduced = dist - slotBase;
        if (slot < 14) {
            encodeTreeReverse(kSpecial + kSpecialAt[slot - 4], footerBits, reduced);
        } else {
            encodeDirect(reduced >> 4, footerBits - 4);
            encodeTreeReverse(kAlign, 4, reduced & 15);
        }
    }

    void encodeMatch(size_t p, int len, uint32_t dist)
    {
        const unsigned posState = unsigned((base + p) & 3);
        encodeBit(kIsMatch + state * 16 + int(posState), 1);
        encodeBit(kIsRep + state, 0);
        encodeLen(kMatchLen, len, posState);
        encodeDist(dist, len);
        // The newest distance goes to the front and the oldest is dropped. The decoder does the
        // same, so order matters as much as the values.
        reps[3] = reps[2];
        reps[2] = reps[1];
        reps[1] = reps[0];
        reps[0] = dist;
        state = state < 7 ? 7 : 10;
    }

    void encodeRep(size_t p, int index, int len, bool shortRep)
    {
        const unsigned posState = unsigned((base + p) & 3);
        encodeBit(kIsMatch + state * 16 + int(posState), 1);
        encodeBit(kIsRep + state, 1);
        if (index == 0) {
            encodeBit(kIsRepG0 + state, 0);
            encodeBit(kIsRep0Long + state * 16 + int(posState), shortRep ? 0 : 1);
            // A short rep repeats one byte at reps[0]; it has no length field and leaves the
            // distances as they are.
            if (shortRep) {
                state = state < 7 ? 9 : 11;
                return;
            }
        } else {
            encodeBit(kIsRepG0 + state, 1);
            if (index == 1) {
                encodeBit(kIsRepG1 + state, 0);
            } else {
                encodeBit(kIsRepG1 + state, 1);
                encodeBit(kIsRepG2 + state, index == 3 ? 1 : 0);
            }
            const uint32_t dist = reps[size_t(index)];
            // Moves the used distance to the front: with index 2, a b c d becomes c a b d.
            for (int i = index; i > 0; --i)
                reps[size_t(i)] = reps[size_t(i - 1)];
            reps[0] = dist;
        }
        encodeLen(kRepLen, len, posState);
        state = state < 7 ? 8 : 11;
    }

    // ---- match finder (positions are window indexes) ----

    uint32_t hash4(size_t p) const
    {
        const uint8_t* w = win.get() + p;
        const uint32_t v = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        return (v * 0x9E3779B1u) >> hashShift;
    }

    // Positions must go in by ascending index, so that links point backwards; findMatch() takes a
    // link that does not as the end of the chain. The last three positions of the window lack a
    // full word and are left out.
    void insertOne(size_t p)
    {
        if (p + kHashBytes > end)
            return;
        const uint32_t h = hash4(p);
        chain[p & winMask] = head[h];
        head[h] = int32_t(p);
    }

    void findMatch(size_t p, size_t stop, Found& f) const
    {
        f.mainLen = 0;
        f.mainDist = 0;
        // Bounding by stop keeps a match from crossing the chunk end.
        const int limit = int(std::min<size_t>(stop - p, kMaxLen));
        if (limit < 3 || p + kHashBytes > end)
            return;
        const uint8_t* w = win.get();
        const uint8_t* cur = w + p;
        const int32_t* links = chain.data();
        int bestLen = 2;
        uint32_t bestDist = 0;
        // The farthest position the decoder's dictionary can still reach.
        const int64_t lowest = int64_t(p) - int64_t(dictSize);
        int64_t c = head[hash4(p)];
        // The word ending at the best length must match for a candidate to beat it; that one test
        // turns most candidates away before their match is measured.
        uint32_t tail = uint32_t(cur[0]) | uint32_t(cur[1]) << 8;
        for (int tries = 0; tries < kDepth && c >= 0 && c >= lowest; ++tries) {
            const uint8_t* cand = w + c;
            const bool maybe = bestLen < 3 ? (uint32_t(cand[0]) | uint32_t(cand[1]) << 8) == tail && cand[2] == cur[2]
                                           : load32(cand + bestLen - 3) == tail && cand[0] == cur[0];
            if (maybe) {
                const int len = matchLen(cand, cur, limit);
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = uint32_t(int64_t(p) - c - 1);
                    if (len >= kNiceLen || len >= limit)
                        break;
                    tail = load32(cur + bestLen - 3);
                }
            }
            const int64_t next = links[size_t(c) & winMask];
            if (next >= c) // the slot was overwritten by a newer position
                break;
            c = next;
        }
        if (bestLen >= 3) {
            f.mainLen = bestLen;
            f.mainDist = bestDist;
        }
    }

    // Looks for repeats at the four latest distances. A single byte counts just for index 0, since
    // only that has a short form, and on equal length the lower index stays, being cheaper to
    // code.
    void findReps(size_t p, size_t stop, Found& f) const
    {
        f.repLen = 0;
        f.repIndex = -1;
        const int limit = int(std::min<size_t>(stop - p, kMaxLen));
        const uint64_t at = base + p;
        const uint8_t* w = win.get();
        for (int i = 0; i < 4; ++i) {
            const uint32_t r = reps[size_t(i)];
            // The distance must not reach before the start of the stream or beyond the dictionary;
            // this also keeps the read below inside the window.
            if (r >= at || r >= dictSize)
                continue;
            const uint8_t* from = w + p - r - 1;
            if (from[0] != w[p])
                continue;
            const int len = matchLen(from, w + p, limit);
            if ((i == 0 || len >= 2) && len > f.repLen) {
                f.repLen = len;
                f.repIndex = i;
            }
        }
    }

    // ---- chunks ----

    // Codes [start, stop) as one LZMA chunk until its output nears the LZMA2 limit; gives the stop position.
    size_t encodeChunk(size_t start, size_t stop)
    {
        // Every chunk has a range coder of its own, while probabilities, state and distances run
        // on from the chunk before.
        low = 0;
        range = 0xFFFFFFFFu;
        cache = 0;
        cacheSize = 1;
        outPos = 0;
        size_t p = start;
        Found here;
        bool haveHere = false;
        while (p < stop) {
            if (!haveHere) {
                findReps(p, stop, here);
                findMatch(p, stop, here);
            }
            haveHere = false;
            const Choice c = choose(here);
            const bool isRep = c.pick == Pick::rep || c.pick == Pick::shortRep;
            // Before a match shorter than 64 is taken, the next position is tried as well. If it
            // offers more, say 6 instead of 5, this byte goes out as a literal and the longer one
            // is used in the next round.
            if (!isRep && here.mainLen >= 3 && here.mainLen < 64 && p + 1 < stop) {
                Found next;
                findReps(p + 1, stop, next);
                findMatch(p + 1, stop, next);
                if (choose(next).len > here.mainLen) {
                    // p is not inserted, and a literal leaves the reps alone, so the search
                    // at p + 1 stays valid for the next round.
                    encodeLiteral(p);
                    ++p;
                    here = next;
                    haveHere = true;
                    continue;
                }
            }
            // Inserted after the search, so a position never finds itself.
            insertOne(p);
            if (isRep) {
                encodeRep(p, here.repIndex, c.len, c.pick == Pick::shortRep);
                p += size_t(c.len);
            } else if (here.mainLen < 3) {
                encodeLiteral(p);
                ++p;
            } else {
                encodeMatch(p, here.mainLen, here.mainDist);
                // The positions inside a match are inserted too, so later data can refer to them.
                for (size_t q = p + 1; q < p + size_t(here.mainLen); ++q)
                    insertOne(q);
                p += size_t(here.mainLen);
            }
            if (outPos >= kChunkOutLimit)
                break;
        }
        // Five shifts push out the cached byte and the four bytes of low.
        for (int i = 0; i < 5; ++i)
            shiftLow();
        return p;
    }

    void resetLzmaState()
    {
        // 1024 of 2048 is even odds, the starting point the decoder assumes after a state reset.
        probs.fill(1024);
        state = 0;
        reps = { 0, 0, 0, 0 };
    }

    void saveLzmaState()
    {
        savedProbs = probs;
        savedState = state;
        savedReps = reps;
    }

    void restoreLzmaState()
    {
        probs = savedProbs;
        state = savedState;
        reps = savedReps;
    }

    // A flat histogram and no 4-byte repeat inside: LZMA would not make the block smaller.
    bool judgeFlat(size_t from, size_t to)
    {
        const uint8_t* w = win.get();
        uint32_t hist[256] = {};
        for (size_t i = from; i < to; ++i)
            ++hist[w[i]];
        const double n = double(to - from);
        double sum = 0;
        for (uint32_t c : hist)
            if (c > 1)
                sum += double(c) * std::log2(double(c));
        // Shannon entropy in bits per byte. A 65536-byte block with each value 256 times gives 16
        // - 8 = 8, above the threshold; counts of 0 and 1 add nothing to the sum.
        if (std::log2(n) - sum / n < kFlatBits)
            return false;
        seen.fill(UINT32_MAX);
        size_t hits = 0;
        for (size_t i = from; i + 4 <= to; ++i) {
            const uint32_t v = load32(w + i);
            // A table of 4096 slots remembers the latest position for each hash, so an overwritten
            // slot can hide a repeat.
            uint32_t& slot = seen[(v * 0x9E3779B1u) >> 20];
            if (slot != UINT32_MAX && load32(w + slot) == v)
                ++hits;
            slot = uint32_t(i);
        }
        // A few repeats are tolerated: in a block of 65536 bytes up to 255.
        return hits * 256 < to - from;
    }

    // Whether the aligned block k (absolute) is judged incompressible; whole blocks are judged once.
    bool incompressible(uint64_t k)
    {
        // 64 entries span 4 MiB of blocks, more than a chunk can, so the blocks of one chunk do
        // not push each other out.
        Judged& slot = judged[k % judged.size()];
        if (slot.block == k)
            return slot.flat;
        const size_t from = size_t(k * kBlock - base);
        const size_t to = std::min(from + kBlock, end);
        if (to <= from || to - from < kMinJudged)
            return false;
        const bool flat = judgeFlat(from, to);
        // A verdict on a block that is still filling up is not kept, because more bytes may change
        // it.
        if (to - from == kBlock)
            slot = { k, flat };
        return flat;
    }

    // Runs when the first chunk is coded, so an empty input gets no block header.
    void startStream()
    {
        if (started)
            return;
        started = true;
        streamHeader(pending);
        uint8_t dict = 0;
        // Even codes stand for powers of two: code 8 is 2 << 15 = 64 KiB, code 22 is 8 MiB.
        while ((uint64_t(2) << (dict / 2 + 11)) < dictSize)
            dict += 2;
        // The first byte gives the header size as (3 + 1) * 4 = 16 with the CRC. After it come
        // flags for a single filter without size fields, the LZMA2 filter id, one property byte
        // and padding.
        const uint8_t header[12] = { 0x03, 0x00, 0x21, 0x01, dict, 0, 0, 0, 0, 0, 0, 0 };
        pending.addBytes(header, 12);
        pending.add32(crc32Update(0, header, 12));
    }

    void writeStored(size_t from, size_t to)
    {
        for (size_t at = from; at < to; at += kStoredMax) {
            const size_t len = std::min(kStoredMax, to - at);
            // Control 1 also resets the dictionary and may open just the first chunk of the block;
            // 2 keeps the dictionary. The length minus one follows, high byte first.
            const uint8_t h[3] = { uint8_t(first && at == from ? 1 : 2), uint8_t((len - 1) >> 8), uint8_t(len - 1) };
            pending.addBytes(h, 3);
            pending.addBytes(win.get() + at, len);
            lzma2Len += 3 + len;
        }
        // The decoder has seen no LZMA properties yet, so the next LZMA chunk must bring them
        // along with a state reset.
        if (first)
            needProps = true;
        // From here on chunks take at most 65536 input bytes, which also lowers the amount write()
        // waits for.
        maxChunk = kStoredMax;
    }

    // Codes the next LZMA2 chunk from pos; at the end of input it may take everything left.
    void encodeNext(bool final)
    {
        startStream();
        // Unless this is the end of input, the last four bytes are held back as lookahead.
        size_t stop = std::min(final ? end : end - kLookahead, pos + maxChunk);
        const uint64_t k0 = (base + pos) / kBlock;
        if (incompressible(k0)) {
            const size_t runEnd = std::min(stop, size_t((k0 + 1) * kBlock - base));
            // The decoder holds stored bytes in its dictionary too: keep them as match sources.
            for (size_t q = pos; q < runEnd; ++q)
                insertOne(q);
            writeStored(pos, runEnd);
            pos = runEnd;
            first = false;
            return;
        }
        // An LZMA chunk ends where the next incompressible block begins, so that block can be
        // stored by the following call.
        for (uint64_t k = k0 + 1; k * kBlock - base < stop; ++k) {
            if (incompressible(k)) {
                stop = size_t(k * kBlock - base);
                break;
            }
        }
        if (first || needProps)
            resetLzmaState();
        // Kept in case the chunk does not shrink: a stored chunk leaves the decoder's model
        // untouched, so the encoder's must go back too.
        saveLzmaState();
        const size_t done = encodeChunk(pos, stop);
        const size_t u = done - pos;
        const size_t c = outPos;
        // The size field holds at most 65536 bytes; a chunk past it goes stored, like one that did not shrink.
        if (c < u && c <= kStoredMax) {
            // 3 resets dictionary, state and properties, 2 state and properties, 0 nothing. A
            // first chunk of u = 100000 starts with 0xE1 0x86 0x9F, since u - 1 is 0x1869F and its
            // top bits share the control byte.
            const unsigned reset = first ? 3 : (needProps ? 2 : 0);
            const uint8_t h[6] = { uint8_t(0x80 | (reset << 5) | ((u - 1) >> 16)), uint8_t((u - 1) >> 8),
                uint8_t(u - 1), uint8_t((c - 1) >> 8), uint8_t(c - 1), kProps };
            const size_t headerLen = reset >= 2 ? 6 : 5;
            pending.addBytes(h, headerLen);
            pending.addBytes(out.data(), c);
            lzma2Len += headerLen + c;
            needProps = false;
        } else {
            restoreLzmaState();
            writeStored(pos, done);
        }
        pos = done;
        first = false;
    }

    void write(QByteArrayView in, const Sink& sink)
    {
        if (finished)
            throw std::logic_error("xz stream already finished");
        const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
        size_t left = size_t(in.size());
        while (left > 0) {
            if (end == cap)
                makeRoom();
            const size_t take = std::min(left, cap - end);
            std::memcpy(win.get() + end, src, take);
            crc = crc32Update(crc, src, take);
            end += take;
            src += take;
            left -= take;
            total += take;
            // Coding waits for a full chunk plus lookahead, so chunk limits do not depend on how
            // the caller splits its input.
            while (end - pos >= maxChunk + kLookahead)
                encodeNext(false);
            if (pending.size() >= kFlushAt)
                pending.flush(sink, written);
        }
    }

    void finish(const Sink& sink)
    {
        if (finished)
            throw std::logic_error("xz stream already finished");
        // Set before any output, so a sink that throws does not allow a second attempt.
        finished = true;
        if (total == 0) {
            emptyStream(pending);
            pending.flush(sink, written);
            return;
        }
        while (pos < end) {
            encodeNext(true);
            if (pending.size() >= kFlushAt)
                pending.flush(sink, written);
        }
        // A zero control byte ends the LZMA2 data and counts as part of it.
        pending.addByte(0x00);
        lzma2Len += 1;
        // The block is padded to a multiple of 4: with lzma2Len 101, 16 + 101 = 117 takes three
        // zero bytes. The index below records the size without them but with the 4-byte check,
        // 121.
        for (uint64_t blockLen = 16 + lzma2Len; blockLen % 4 != 0; ++blockLen)
            pending.addByte(0x00);
        pending.add32(crc);

        const size_t indexAt = pending.size();
        pending.addByte(0x00);
        pending.addVarint(1);
        pending.addVarint(16 + lzma2Len + 4);
        pending.addVarint(total);
        while ((pending.size() - indexAt) % 4 != 0)
            pending.addByte(0x00);
        const size_t indexLen = pending.size() - indexAt;
        pending.add32(crc32Update(0, pending.at(indexAt), indexLen));
        streamFooter(pending, indexLen);
        pending.flush(sink, written);
    }

    struct Judged {
        uint64_t block = UINT64_MAX;
        bool flat = false;
    };

    size_t dictSize = 0;
    uint32_t winMask = 0;
    int hashShift = 18;
    // Newest window index for each hash, -1 for none; chain leads from there to older ones, one
    // slot per dictionary position.
    std::vector<int32_t> head;
    std::vector<int32_t> chain;

    std::unique_ptr<uint8_t[]> win; // input not yet slid out, then kPad zero bytes
    size_t cap = 0; // usable window bytes
    size_t fullCap = 0;
    uint64_t base = 0; // stream position of win[0]
    size_t pos = 0; // next window index to code
    size_t end = 0; // window bytes held

    std::array<uint16_t, kNumProbs> probs {};
    int state = 0;
    // The four latest distances, each minus one, newest first.
    std::array<uint32_t, 4> reps {};
    std::array<uint16_t, kNumProbs> savedProbs {};
    int savedState = 0;
    std::array<uint32_t, 4> savedReps {};

    std::vector<uint8_t> out;
    size_t outPos = 0;
    // Needs more than 32 bits: bit 32 is the carry that shiftLow() adds to the cached byte.
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint8_t cache = 0;
    uint64_t cacheSize = 1;

    std::array<Judged, 64> judged {};
    std::array<uint32_t, 4096> seen {};
    size_t maxChunk = kMaxChunkIn;
    bool first = true;
    bool needProps = false;
    bool started = false;
    bool finished = false;
    uint64_t lzma2Len = 0;
    uint32_t crc = 0;
    uint64_t total = 0;
    uint64_t written = 0;
    Bytes pending;
};

XzStreamEncoder::XzStreamEncoder(qint64 sizeHint)
    : d_(std::make_unique<Impl>(sizeHint))
{ }

XzStreamEncoder::~XzStreamEncoder() = default;

void XzStreamEncoder::write(QByteArrayView in, const Sink& out) { d_->write(in, out); }

void XzStreamEncoder::finish(const Sink& out) { d_->finish(out); }

quint64 XzStreamEncoder::bytesIn() const { return d_->total; }

// Counts what has gone to the sink; bytes still staged are missing until the next flush.
quint64 XzStreamEncoder::bytesOut() const { return d_->written; }

QByteArray xzCompress(QByteArrayView data)
{
    QByteArray result;
    const auto append = [&result](QByteArrayView piece) { result.append(piece); };
    if (data.isEmpty()) {
        XzStreamEncoder(0).finish(append);
        return result;
    }
    // Half the input is just a guess to save reallocations; append() grows the result if needed.
    result.reserve(data.size() / 2 + 64);
    XzStreamEncoder encoder(data.size());
    encoder.write(data, append);
    encoder.finish(append);
    return result;
}

} // namespace qx
