#include "qx_mobile/services/rawdaq/formats/xz_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qx {

namespace {

// ---- CRC-32 for the container (reflected 0xEDB88320) ----

std::array<uint32_t, 256> buildCrcTable()
{
    std::array<uint32_t, 256> t {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

uint32_t crc32Range(const uint8_t* p, size_t from, size_t to)
{
    static const std::array<uint32_t, 256> table = buildCrcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < to; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// ---- growable byte buffer ----

class Bytes {
public:
    Bytes()
        : data_(256)
    { }
    void addByte(uint8_t b)
    {
        reserve(1);
        data_[fill_++] = b;
    }
    void addBytes(const uint8_t* src, size_t from, size_t to)
    {
        reserve(to - from);
        std::memcpy(data_.data() + fill_, src + from, to - from);
        fill_ += to - from;
    }
    void add32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            addByte(uint8_t(v >> (8 * i)));
    }
    void addVarint(uint64_t v)
    {
        while (v >= 0x80) {
            addByte(uint8_t(v | 0x80));
            v >>= 7;
        }
        addByte(uint8_t(v));
    }
    size_t size() const { return fill_; }
    const uint8_t* data() const { return data_.data(); }
    QByteArray take() const { return QByteArray(reinterpret_cast<const char*>(data_.data()), qsizetype(fill_)); }

private:
    void reserve(size_t more)
    {
        size_t cap = data_.size();
        while (cap - fill_ < more)
            cap *= 2;
        if (cap != data_.size())
            data_.resize(cap);
    }
    std::vector<uint8_t> data_;
    size_t fill_ = 0;
};

// Stream header: magic, flags (check CRC32) and their CRC.
void streamHeader(Bytes& s)
{
    static const uint8_t magic[6] = { 0xFD, '7', 'z', 'X', 'Z', 0x00 };
    static const uint8_t flags[2] = { 0x00, 0x01 };
    s.addBytes(magic, 0, 6);
    s.addBytes(flags, 0, 2);
    s.add32(crc32Range(flags, 0, 2));
}

// Stream footer for an index of indexLen bytes (without its CRC).
void streamFooter(Bytes& s, size_t indexLen)
{
    uint8_t footer[6] = { 0, 0, 0, 0, 0x00, 0x01 };
    const uint32_t backward = uint32_t(indexLen / 4);
    for (int i = 0; i < 4; ++i)
        footer[i] = uint8_t(backward >> (8 * i));
    s.add32(crc32Range(footer, 0, 6));
    s.addBytes(footer, 0, 6);
    s.addByte('Y');
    s.addByte('Z');
}

// ---- the LZMA model: lc 3, lp 0, pb 2 ----

constexpr int kNumProbs = 8032;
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
constexpr int kSpecialAt[10] = { 0, 2, 4, 8, 12, 20, 28, 44, 60, 92 };
constexpr uint8_t kLiteralNext[12] = { 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5 };

constexpr int kMaxLen = 273;
constexpr int kNiceLen = 128;
constexpr int kDepth = 128;
constexpr size_t kChunkOutLimit = 64512;
constexpr size_t kMaxChunkIn = 2097152;
constexpr size_t kStoredMax = 65536;
constexpr uint8_t kProps = 0x5D;

enum class Pick { literal, match, rep, shortRep };

struct Choice {
    Pick pick = Pick::literal;
    int len = 1;
};

// Created for one input and used once.
class XzEncoder {
public:
    explicit XzEncoder(QByteArrayView input)
        : n_(size_t(input.size()))
    {
        buf_.resize(n_ + 4, 0); // 3-byte hashes and 4-byte compares never run past the end
        if (n_ > 0)
            std::memcpy(buf_.data(), input.data(), n_);
        bd_ = buf_.data();
    }

    QByteArray run()
    {
        dictSize_ = 65536;
        while (dictSize_ < n_ && dictSize_ < 8388608)
            dictSize_ *= 2;
        winMask_ = uint32_t(dictSize_ - 1);
        int hashBits = 14 + std::countr_zero(dictSize_ / 65536);
        hashBits = std::min(hashBits, 20);
        hashShift_ = 32 - hashBits;
        head_.assign(size_t(1) << hashBits, -1);
        chain_.assign(dictSize_, -1);
        probs_.fill(1024);
        out_.resize(2162688);
        Bytes lzma2;
        encodeLzma2(lzma2);
        return wrapStream(lzma2);
    }

private:
    // ---- range coder ----

    void rcByte(uint8_t b)
    {
        if (outPos_ == out_.size())
            out_.resize(out_.size() * 2);
        out_[outPos_++] = b;
    }

    void shiftLow()
    {
        if (uint32_t(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t temp = cache_;
            const uint8_t carry = uint8_t(low_ >> 32);
            do {
                rcByte(uint8_t(temp + carry));
                temp = 0xFF;
            } while (--cacheSize_ != 0);
            cache_ = uint8_t(low_ >> 24);
        }
        ++cacheSize_;
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }

    void encodeBit(int at, unsigned bit)
    {
        uint16_t& prob = probs_[size_t(at)];
        const uint32_t bound = (range_ >> 11) * prob;
        if (bit == 0) {
            range_ = bound;
            prob = uint16_t(prob + ((2048 - prob) >> 5));
        } else {
            low_ += bound;
            range_ -= bound;
            prob = uint16_t(prob - (prob >> 5));
        }
        if (range_ < (1u << 24)) {
            range_ <<= 8;
            shiftLow();
        }
    }

    void encodeDirect(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            range_ >>= 1;
            if ((value >> i) & 1)
                low_ += range_;
            if (range_ < (1u << 24)) {
                range_ <<= 8;
                shiftLow();
            }
        }
    }

    void encodeTree(int base, int bits, uint32_t symbol)
    {
        uint32_t m = 1;
        for (int i = bits - 1; i >= 0; --i) {
            const unsigned bit = (symbol >> i) & 1;
            encodeBit(base + int(m), bit);
            m = (m << 1) | bit;
        }
    }

    void encodeTreeReverse(int base, int bits, uint32_t symbol)
    {
        uint32_t m = 1;
        for (int i = 0; i < bits; ++i) {
            const unsigned bit = symbol & 1;
            symbol >>= 1;
            encodeBit(base + int(m), bit);
            m = (m << 1) | bit;
        }
    }

    // ---- LZMA symbols ----

    void encodeLiteral(size_t p)
    {
        const unsigned posState = unsigned(p & 3);
        encodeBit(kIsMatch + state_ * 16 + int(posState), 0);
        const unsigned prev = p > 0 ? bd_[p - 1] : 0;
        const int base = 768 * int(prev >> 5);
        uint32_t symbol = uint32_t(bd_[p]) | 0x100;
        if (state_ >= 7) {
            uint32_t matchByte = bd_[p - reps_[0] - 1];
            uint32_t offs = 0x100;
            do {
                matchByte <<= 1;
                encodeBit(base + int(offs + (matchByte & offs) + (symbol >> 8)), (symbol >> 7) & 1);
                symbol <<= 1;
                offs &= ~(matchByte ^ symbol);
            } while (symbol < 0x10000);
        } else {
            do {
                encodeBit(base + int(symbol >> 8), (symbol >> 7) & 1);
                symbol <<= 1;
            } while (symbol < 0x10000);
        }
        state_ = kLiteralNext[state_];
    }

    void encodeLen(int base, int len, unsigned posState)
    {
        const uint32_t l = uint32_t(len - 2);
        if (l < 8) {
            encodeBit(base, 0);
            encodeTree(base + 2 + int(posState) * 8, 3, l);
        } else if (l < 16) {
            encodeBit(base, 1);
            encodeBit(base + 1, 0);
            encodeTree(base + 130 + int(posState) * 8, 3, l - 8);
        } else {
            encodeBit(base, 1);
            encodeBit(base + 1, 1);
            encodeTree(base + 258, 8, l - 16);
        }
    }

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
        const uint32_t base = (2 | (slot & 1)) << footerBits;
        const uint32_t reduced = dist - base;
        if (slot < 14) {
            encodeTreeReverse(kSpecial + kSpecialAt[slot - 4], footerBits, reduced);
        } else {
            encodeDirect(reduced >> 4, footerBits - 4);
            encodeTreeReverse(kAlign, 4, reduced & 15);
        }
    }

    void encodeMatch(size_t p, int len, uint32_t dist)
    {
        const unsigned posState = unsigned(p & 3);
        encodeBit(kIsMatch + state_ * 16 + int(posState), 1);
        encodeBit(kIsRep + state_, 0);
        encodeLen(kMatchLen, len, posState);
        encodeDist(dist, len);
        reps_[3] = reps_[2];
        reps_[2] = reps_[1];
        reps_[1] = reps_[0];
        reps_[0] = dist;
        state_ = state_ < 7 ? 7 : 10;
    }

    void encodeRep(size_t p, int index, int len, bool shortRep)
    {
        const unsigned posState = unsigned(p & 3);
        encodeBit(kIsMatch + state_ * 16 + int(posState), 1);
        encodeBit(kIsRep + state_, 1);
        if (index == 0) {
            encodeBit(kIsRepG0 + state_, 0);
            encodeBit(kIsRep0Long + state_ * 16 + int(posState), shortRep ? 0 : 1);
            if (shortRep) {
                state_ = state_ < 7 ? 9 : 11;
                return;
            }
        } else {
            encodeBit(kIsRepG0 + state_, 1);
            if (index == 1) {
                encodeBit(kIsRepG1 + state_, 0);
            } else {
                encodeBit(kIsRepG1 + state_, 1);
                encodeBit(kIsRepG2 + state_, index == 3 ? 1 : 0);
            }
            const uint32_t dist = reps_[size_t(index)];
            for (int i = index; i > 0; --i)
                reps_[size_t(i)] = reps_[size_t(i - 1)];
            reps_[0] = dist;
        }
        encodeLen(kRepLen, len, posState);
        state_ = state_ < 7 ? 8 : 11;
    }

    // ---- match finder ----

    uint32_t load32(size_t p) const
    {
        uint32_t v;
        std::memcpy(&v, bd_ + p, 4);
        return v; // compared for equality only, so the byte order does not matter
    }

    uint32_t hash3(size_t p) const
    {
        const uint32_t v = uint32_t(bd_[p]) | uint32_t(bd_[p + 1]) << 8 | uint32_t(bd_[p + 2]) << 16;
        return (v * 0x9E3779B1u) >> hashShift_;
    }

    void insertOne(size_t p)
    {
        if (p + 3 > n_)
            return;
        const uint32_t h = hash3(p);
        chain_[p & winMask_] = head_[h];
        head_[h] = int32_t(p);
    }

    int matchLen(size_t a, size_t b, int limit) const
    {
        int len = 0;
        while (len + 4 <= limit) {
            const uint32_t x = load32(a + size_t(len)) ^ load32(b + size_t(len));
            if (x != 0) {
                if constexpr (std::endian::native == std::endian::little)
                    return len + std::countr_zero(x) / 8;
                break;
            }
            len += 4;
        }
        while (len < limit && bd_[a + size_t(len)] == bd_[b + size_t(len)])
            ++len;
        return len;
    }

    struct Found {
        int mainLen = 0;
        uint32_t mainDist = 0;
        int repLen = 0;
        int repIndex = -1;
    };

    void findMatch(size_t p, size_t end, Found& f) const
    {
        f.mainLen = 0;
        f.mainDist = 0;
        const int limit = int(std::min<size_t>(end - p, kMaxLen));
        if (limit < 3 || p + 3 > n_)
            return;
        int bestLen = 2;
        uint32_t bestDist = 0;
        const int64_t lowest = int64_t(p) - int64_t(dictSize_);
        int64_t c = head_[hash3(p)];
        for (int tries = 0; tries < kDepth && c >= 0 && c >= lowest && bestLen < limit; ++tries) {
            const size_t cand = size_t(c);
            if (bd_[cand + size_t(bestLen)] == bd_[p + size_t(bestLen)]) {
                const int len = matchLen(cand, p, limit);
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = uint32_t(p - cand - 1);
                    if (len >= kNiceLen)
                        break;
                }
            }
            const int64_t next = chain_[cand & winMask_];
            if (next >= c) // the slot was overwritten by a newer position
                break;
            c = next;
        }
        if (bestLen >= 3) {
            f.mainLen = bestLen;
            f.mainDist = bestDist;
        }
    }

    void findReps(size_t p, size_t end, Found& f) const
    {
        f.repLen = 0;
        f.repIndex = -1;
        const int limit = int(std::min<size_t>(end - p, kMaxLen));
        for (int i = 0; i < 4; ++i) {
            const uint32_t r = reps_[size_t(i)];
            if (r >= p || r >= dictSize_)
                continue;
            const size_t from = p - r - 1;
            if (bd_[from] != bd_[p])
                continue;
            const int len = matchLen(from, p, limit);
            if ((i == 0 || len >= 2) && len > f.repLen) {
                f.repLen = len;
                f.repIndex = i;
            }
        }
    }

    static Choice choose(const Found& f)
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

    // ---- chunks ----

    // Codes [start, end) as one LZMA chunk until its output nears the LZMA2 limit; gives the stop position.
    size_t encodeChunk(size_t start, size_t end)
    {
        low_ = 0;
        range_ = 0xFFFFFFFFu;
        cache_ = 0;
        cacheSize_ = 1;
        outPos_ = 0;
        size_t p = start;
        Found here;
        bool haveHere = false;
        while (p < end) {
            if (!haveHere) {
                findReps(p, end, here);
                findMatch(p, end, here);
            }
            haveHere = false;
            const Choice c = choose(here);
            const bool isRep = c.pick == Pick::rep || c.pick == Pick::shortRep;
            if (!isRep && here.mainLen >= 3 && here.mainLen < 64 && p + 1 < end) {
                Found next;
                findReps(p + 1, end, next);
                findMatch(p + 1, end, next);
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
            if (isRep) {
                insertOne(p);
                encodeRep(p, here.repIndex, c.len, c.pick == Pick::shortRep);
                p += size_t(c.len);
            } else {
                insertOne(p);
                if (here.mainLen < 3) {
                    encodeLiteral(p);
                    ++p;
                } else {
                    encodeMatch(p, here.mainLen, here.mainDist);
                    for (size_t q = p + 1; q < p + size_t(here.mainLen); ++q)
                        insertOne(q);
                    p += size_t(here.mainLen);
                }
            }
            if (outPos_ >= kChunkOutLimit)
                break;
        }
        for (int i = 0; i < 5; ++i)
            shiftLow();
        return p;
    }

    void resetLzmaState()
    {
        probs_.fill(1024);
        state_ = 0;
        reps_ = { 0, 0, 0, 0 };
    }

    void saveLzmaState()
    {
        savedProbs_ = probs_;
        savedState_ = state_;
        savedReps_ = reps_;
    }

    void restoreLzmaState()
    {
        probs_ = savedProbs_;
        state_ = savedState_;
        reps_ = savedReps_;
    }

    void encodeLzma2(Bytes& o)
    {
        size_t pos = 0;
        size_t maxChunk = kMaxChunkIn;
        bool first = true;
        bool needProps = false;
        while (pos < n_) {
            if (first || needProps)
                resetLzmaState();
            saveLzmaState();
            const size_t stop = encodeChunk(pos, std::min(n_, pos + maxChunk));
            const size_t u = stop - pos;
            const size_t c = outPos_;
            // The size field holds at most 65536 bytes; a chunk past it goes stored, like one that did not shrink.
            if (c < u && c <= kStoredMax) {
                const unsigned reset = first ? 3 : (needProps ? 2 : 0);
                o.addByte(uint8_t(0x80 | (reset << 5) | ((u - 1) >> 16)));
                o.addByte(uint8_t((u - 1) >> 8));
                o.addByte(uint8_t(u - 1));
                o.addByte(uint8_t((c - 1) >> 8));
                o.addByte(uint8_t(c - 1));
                if (reset >= 2)
                    o.addByte(kProps);
                o.addBytes(out_.data(), 0, c);
                needProps = false;
            } else {
                restoreLzmaState();
                for (size_t at = pos; at < stop; at += kStoredMax) {
                    const size_t len = std::min(kStoredMax, stop - at);
                    o.addByte(first && at == pos ? 1 : 2);
                    o.addByte(uint8_t((len - 1) >> 8));
                    o.addByte(uint8_t(len - 1));
                    o.addBytes(bd_, at, at + len);
                }
                if (first)
                    needProps = true;
                maxChunk = kStoredMax;
            }
            pos = stop;
            first = false;
        }
        o.addByte(0x00);
    }

    uint8_t dictByte() const
    {
        uint8_t d = 0;
        while ((uint64_t(2) << (d / 2 + 11)) < dictSize_)
            d += 2;
        return d;
    }

    QByteArray wrapStream(const Bytes& lzma2) const
    {
        Bytes s;
        streamHeader(s);

        const size_t blockAt = s.size();
        const uint8_t header[12] = { 0x03, 0x00, 0x21, 0x01, dictByte(), 0, 0, 0, 0, 0, 0, 0 };
        s.addBytes(header, 0, 12);
        s.add32(crc32Range(header, 0, 12));
        s.addBytes(lzma2.data(), 0, lzma2.size());
        while ((s.size() - blockAt) % 4 != 0)
            s.addByte(0x00);
        s.add32(crc32Range(bd_, 0, n_));

        const size_t indexAt = s.size();
        s.addByte(0x00);
        s.addVarint(1);
        s.addVarint(16 + lzma2.size() + 4);
        s.addVarint(n_);
        while ((s.size() - indexAt) % 4 != 0)
            s.addByte(0x00);
        const size_t indexLen = s.size() - indexAt;
        s.add32(crc32Range(s.data(), indexAt, s.size()));

        streamFooter(s, indexLen);
        return s.take();
    }

    std::vector<uint8_t> buf_;
    const uint8_t* bd_ = nullptr;
    size_t n_;
    size_t dictSize_ = 0;
    uint32_t winMask_ = 0;
    int hashShift_ = 18;
    std::vector<int32_t> head_;
    std::vector<int32_t> chain_;
    std::array<uint16_t, kNumProbs> probs_ {};
    int state_ = 0;
    std::array<uint32_t, 4> reps_ {};
    std::vector<uint8_t> out_;
    size_t outPos_ = 0;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint8_t cache_ = 0;
    uint64_t cacheSize_ = 1;
    std::array<uint16_t, kNumProbs> savedProbs_ {};
    int savedState_ = 0;
    std::array<uint32_t, 4> savedReps_ {};
};

QByteArray emptyStream()
{
    Bytes s;
    streamHeader(s);
    static const uint8_t index[4] = { 0x00, 0x00, 0x00, 0x00 }; // indicator, no records, padding
    s.addBytes(index, 0, 4);
    s.add32(crc32Range(index, 0, 4));
    streamFooter(s, 4);
    return s.take();
}

} // namespace

QByteArray xzCompress(QByteArrayView data)
{
    if (data.isEmpty())
        return emptyStream();
    return XzEncoder(data).run();
}

} // namespace qx
