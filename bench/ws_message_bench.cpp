// Decoding the live channel's messages on the event loop: spectra of a few thousand points, and the small
// command replies between them; and reading a burst of announcements on the discovery ports.
#include "qx_mobile/models/discovery.h"
#include "qx_mobile/services/ws/qx_ws_client.h"

#include <benchmark/benchmark.h>

namespace {
// Times the decoding of three kinds of input: spectrum messages of two lengths, a short command
// reply, and discovery packets in two notations. Inputs are prepared before the timed loops, so
// only decoding and releasing the result are measured.
QString spectrumMessage(int points)
{
    qx::Json wl = qx::Json::array();
    qx::Json in = qx::Json::array();
    for (int i = 0; i < points; ++i) {
        wl.push_back(1510000.0 + 40.0 * i);
        in.push_back(1000.0 * (i % 97) / 97.0);
    }
    const qx::Json m { { "type", "spectrum" },
        { "data", { { "channel", 1 }, { "counter", 7 }, { "wavelength", wl }, { "intensity", in } } } };
    return qx::json::dumpText(m, -1);
}
} // namespace

static void BM_WsSpectrumMessage(benchmark::State& state)
{
    const QString text = spectrumMessage(int(state.range(0)));
    for (auto _ : state) {
        auto m = qx::decodeWsMessage(text, 1);
        benchmark::DoNotOptimize(m);
    }
    // Uses the UTF-8 length, because QString::size() counts UTF-16 units and not bytes.
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_WsSpectrumMessage)->Arg(500)->Arg(4000);

// With so small a payload, the figure shows mostly the fixed cost per message.
static void BM_WsCtrlReply(benchmark::State& state)
{
    const QString text = QStringLiteral(R"({"type":"ctrl_resp","data":{"message":"OK"}})");
    for (auto _ : state) {
        auto m = qx::decodeWsMessage(text, 1);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_WsCtrlReply);

static void BM_DiscoveryPacket(benchmark::State& state)
{
    // Both packets carry the same serial, version, addresses and port, so the two rows differ only
    // in notation: Arg(0) parses the pairs and Arg(1) the JSON.
    const QByteArray json(R"({"sn":"A123","ver":"2.1","ips":["192.168.1.20","10.0.0.5"],"port":8080})");
    const QByteArray pairs("sn:A123|ver:2.1|ips:192.168.1.20,10.0.0.5|port:8080");
    const QString from = QStringLiteral("192.168.1.9");
    for (auto _ : state) {
        auto a = qx::DiscoveryPacket::parse(state.range(0) ? json : pairs, from, 1);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_DiscoveryPacket)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
