#include "qx_mobile/services/rawdaq/acquire/datagram_ring.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

using namespace qx;

namespace {

// A datagram of n bytes whose content tells its number.
QByteArray numbered(quint32 seq, qsizetype n)
{
    QByteArray b(std::max<qsizetype>(n, 4), char(seq * 7));
    std::memcpy(b.data(), &seq, 4);
    return b;
}

quint32 seqOf(const DatagramRing::Datagram& d)
{
    quint32 seq = 0;
    std::memcpy(&seq, d.data, 4);
    return seq;
}

} // namespace

// Pushes and drains of mixed sizes, so that entries wrap at every kind of boundary: every datagram comes
// out whole, with its sender and time, in order.
TEST(DatagramRing, MixedSizesWrapAndKeepOrderAndContent)
{
    DatagramRing ring(70000);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> size(4, 20000);
    quint32 next = 0, expected = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + int(rng() % 4);
        std::vector<QByteArray> bytes;
        std::vector<DatagramRing::Datagram> batch;
        for (int i = 0; i < n; ++i)
            bytes.push_back(numbered(next + quint32(i), size(rng)));
        for (int i = 0; i < n; ++i)
            batch.push_back({ bytes[size_t(i)].constData(), bytes[size_t(i)].size(), 0x7F000002u, quint16(5000 + i),
                qint64(next + quint32(i)) * 10 });
        const int kept = ring.push(batch);
        ASSERT_EQ(kept + int(ring.takeDropped()), n);
        next += quint32(n);
        ring.drain(int(rng() % 3) + (round % 5 == 0 ? 100 : 1), [&](const DatagramRing::Datagram& d) {
            EXPECT_GE(seqOf(d), expected);
            expected = seqOf(d) + 1;
            EXPECT_EQ(d.ip, 0x7F000002u);
            EXPECT_EQ(d.timeUs, qint64(seqOf(d)) * 10);
            EXPECT_EQ(numbered(seqOf(d), d.size), QByteArray(d.data, d.size));
            return true;
        });
        if (round % 5 == 0) {
            EXPECT_TRUE(ring.empty());
        }
    }
}

TEST(DatagramRing, AFullRingDropsTheNewestAndTakesAgainOnceDrained)
{
    DatagramRing ring(70000);
    const QByteArray d(1000, 'x');
    std::vector<DatagramRing::Datagram> batch(100, { d.constData(), d.size(), 1, 2, 3 });
    const int kept = ring.push(batch);
    EXPECT_EQ(kept, int(ring.capacity() / 1024)); // 24 bytes of header, rounded to 8
    EXPECT_EQ(ring.takeDropped(), quint64(100 - kept));
    EXPECT_EQ(ring.takeDropped(), 0u);
    EXPECT_EQ(ring.drain(1000, [](const auto&) { return true; }), kept);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.push(batch), kept);

    // The reader may stop early; the rest stays for the next drain.
    EXPECT_EQ(ring.drain(1000, [](const auto&) { return false; }), 1);
    EXPECT_EQ(ring.drain(1000, [](const auto&) { return true; }), kept - 1);
}

// One thread writes as fast as it can while this one drains: nothing is handed out twice or out of
// order, and every datagram is either handed out or counted as dropped.
TEST(DatagramRing, AWriterAndAReaderOnTwoThreads)
{
    DatagramRing ring(200000);
    constexpr quint32 kCount = 200000;
    std::atomic<bool> done { false };
    std::thread writer([&] {
        std::vector<QByteArray> bytes;
        std::vector<DatagramRing::Datagram> batch;
        for (quint32 seq = 0; seq < kCount; seq += 16) {
            bytes.clear();
            batch.clear();
            for (quint32 i = 0; i < 16; ++i)
                bytes.push_back(numbered(seq + i, 40 + qsizetype((seq + i) % 300)));
            for (const QByteArray& b : bytes)
                batch.push_back({ b.constData(), b.size(), 0, 0, 0 });
            ring.push(batch);
        }
        done = true;
    });
    quint64 taken = 0;
    qint64 last = -1;
    bool ordered = true;
    const auto take = [&] {
        taken += quint64(ring.drain(1000, [&](const DatagramRing::Datagram& d) {
            ordered = ordered && qint64(seqOf(d)) > last && numbered(seqOf(d), d.size) == QByteArray(d.data, d.size);
            last = seqOf(d);
            return true;
        }));
    };
    while (!done)
        take();
    writer.join();
    take();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(taken + ring.takeDropped(), kCount);
}
