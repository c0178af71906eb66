// Frames split and decoded per second for a realistic wavelength datagram and a 5000-sample spectrum.
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"

#include <benchmark/benchmark.h>

namespace {

// Layout: four header bytes, the channel count, one peak count per channel, then two bytes per
// peak, low byte first. 4 channels of 16 peaks take 4 + 1 + 4 + 128 = 137 bytes.
QByteArray wlDatagram(int channels, int peaks)
{
    QByteArray d("\xFF\xFF\x00\x00", 4);
    d += char(channels);
    for (int c = 0; c < channels; ++c)
        d += char(peaks);
    for (int i = 0; i < channels * peaks; ++i) {
        const int v = 30000 + 613 * i; // about 1540 to 1580 nm
        d += char(v & 0xFF);
        d += char(v >> 8);
    }
    return d;
}

// The sample count follows the five header bytes, low byte first: 5000 is 0x1388, sent as 88 13.
// It must fit 16 bits.
QByteArray osDatagram(int samples)
{
    QByteArray d("\xFF\xFF\x00\x00\x40", 5);
    d += char(samples & 0xFF);
    d += char(samples >> 8);
    for (int i = 0; i < samples; ++i) {
        const int v = (i * 7919) % 0x7F00; // high bytes stay below 0x80: no FF FF inside
        d += char(v & 0xFF);
        d += char(v >> 8);
    }
    return d;
}

// Items are the frames feedEach reports, bytes the datagram lengths fed, so the two rates are
// counted independently.
template <class Decode> void run(benchmark::State& state, const QByteArray& d, Decode decode)
{
    qx::RawFrameParser parser;
    // One untimed feed puts a datagram ahead of the first timed one; its frames are not counted.
    parser.feed(d);
    qint64 frames = 0;
    for (auto _ : state)
        frames += parser.feedEach(d, decode);
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(state.iterations() * d.size());
}

} // namespace

static void BM_WlSplitDecode(benchmark::State& state)
{
    // One vector is passed for every frame, whereas the classify run takes a new result each time.
    std::vector<qx::RawWlPoint> points;
    run(state, wlDatagram(4, 16), [&](QByteArrayView f) {
        qx::raw_frame::decodeWl(f, points);
        benchmark::DoNotOptimize(points.data());
    });
}
BENCHMARK(BM_WlSplitDecode);

static void BM_WlSplitClassify(benchmark::State& state)
{
    run(state, wlDatagram(4, 16), [&](QByteArrayView f) {
        auto d = qx::raw_frame::classifyFrame(f);
        benchmark::DoNotOptimize(&d);
    });
}
BENCHMARK(BM_WlSplitClassify);

static void BM_OsSplitDecode(benchmark::State& state)
{
    qx::RawOsFrame os;
    run(state, osDatagram(5000), [&](QByteArrayView f) {
        qx::raw_frame::decodeOs(f, os);
        benchmark::DoNotOptimize(os.values.data());
    });
}
BENCHMARK(BM_OsSplitDecode);

BENCHMARK_MAIN();
