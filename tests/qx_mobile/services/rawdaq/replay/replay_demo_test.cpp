#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace qx;

namespace {

std::vector<RawWlPoint> decode(const QByteArray& payload)
{
    std::vector<RawWlPoint> points;
    EXPECT_TRUE(raw_frame::decodeWl(payload, points));
    return points;
}

struct Expect {
    ReplayDemo demo;
    double hz;
    qint64 frames;
    int channels;
    qint64 base, step; // the centre of channel c is base + step × (c − 1)
    qint64 bound; // no value leaves its centre by more
};

// Channel centres and the largest deviation the formulas allow.
const Expect kDemos[] = {
    { ReplayDemo::fbgSlow, 50, 1000, 4, 1532000, 3500, 480 },
    { ReplayDemo::fbgMid, 1000, 8000, 8, 1532000, 3500, 260 },
    { ReplayDemo::fan, 2000, 12000, 3, 1532000, 1200, 150 },
    { ReplayDemo::engine, 5000, 20000, 3, 1532000, 1200, 130 },
    { ReplayDemo::pipe, 5000, 20000, 3, 1532000, 1200, 250 },
    { ReplayDemo::fpFast, 5000, 20000, 18, 1528000, 1000, 120 },
    { ReplayDemo::spring, 8000, 25600, 2, 1528000, 1000, 900 },
    { ReplayDemo::bearing, 10000, 40000, 3, 1532000, 1200, 410 },
};

} // namespace

TEST(ReplayDemo, EachSendsItsFramesWithinItsRange)
{
    ASSERT_EQ(replayDemos().size(), std::size(kDemos));
    for (std::size_t k = 0; k < std::size(kDemos); ++k) {
        const Expect& e = kDemos[k];
        const auto& info = replayDemoInfo(e.demo);
        SCOPED_TRACE(info.key);
        EXPECT_EQ(replayDemos()[k], e.demo); // enumeration order
        EXPECT_EQ(replayDemoFromKey(QString::fromLatin1(info.key)), e.demo);
        EXPECT_DOUBLE_EQ(info.hz, e.hz);
        EXPECT_EQ(info.frames, e.frames);
        EXPECT_FALSE(info.description.isEmpty());

        DemoSource s(e.demo);
        EXPECT_EQ(s.name(), info.label);
        EXPECT_DOUBLE_EQ(s.nativeHz(), e.hz);
        std::vector<qint64> peak(size_t(e.channels), 0);
        qint64 n = 0;
        QByteArray first;
        while (auto p = s.next()) {
            if (n == 0)
                first = *p;
            const auto points = decode(*p);
            ASSERT_EQ(int(points.size()), e.channels) << "frame " << n;
            for (const auto& pt : points) {
                const qint64 dev = pt.pm - (e.base + e.step * (pt.channel - 1));
                ASSERT_LE(std::abs(dev), e.bound) << "frame " << n << " channel " << pt.channel;
                peak[size_t(pt.channel - 1)] = std::max(peak[size_t(pt.channel - 1)], std::abs(dev));
            }
            ++n;
        }
        EXPECT_EQ(n, e.frames);
        // Every channel moves: the signal is not stuck at its centre.
        for (qint64 p : peak)
            EXPECT_GT(p, e.bound / 20);
        // Deterministic: a reset pass and a fresh computation give the same frames.
        s.reset();
        EXPECT_EQ(s.next(), first);
        EXPECT_EQ(demoFrame(e.demo, e.frames / 3), demoFrame(e.demo, e.frames / 3));
    }
    EXPECT_EQ(replayDemoFromKey(QStringLiteral("FBGSLOW")), std::nullopt);
}

TEST(ReplayDemo, KnownValues)
{
    // At frame 0 the drift and channel 1's wave are 0; channel i + 1 carries nearest(A × sin(i)).
    for (const auto& [demo, a, count] :
        { std::tuple { ReplayDemo::fbgSlow, 400.0, 4 }, std::tuple { ReplayDemo::fbgMid, 180.0, 8 } }) {
        const auto points = decode(demoFrame(demo, 0));
        ASSERT_EQ(int(points.size()), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(points[size_t(i)].pm, 1532000 + 3500 * i + std::llround(a * std::sin(double(i))));
    }

    // The spring's two sensors move in opposite directions and rest from 0.55 s after each impact.
    EXPECT_EQ(decode(demoFrame(ReplayDemo::spring, 0)), (std::vector<RawWlPoint> { { 1, 1528900 }, { 2, 1528100 } }));
    for (qint64 n : { 4500, 6399, 4500 + 6400 * 3 })
        EXPECT_EQ(
            decode(demoFrame(ReplayDemo::spring, n)), (std::vector<RawWlPoint> { { 1, 1528000 }, { 2, 1529000 } }))
            << n;
    EXPECT_EQ(decode(demoFrame(ReplayDemo::spring, 6400)), decode(demoFrame(ReplayDemo::spring, 0))); // next impact

    EXPECT_EQ(bearingEvents(ReplayDemo::bearing), 378);
}
