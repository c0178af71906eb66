/*
 * Times three operations on a library of 40 configurations: building a pack, opening one, and
 * loading the library from a preference store. The same generator feeds all three, and the input
 * is prepared before each timed loop, so only the operation itself is measured.
 */
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"

#include <benchmark/benchmark.h>

namespace {

// A full library: 40 configurations with 64 sensors and 40 bookmarks each.
std::vector<qx::RawConfig> fullLibrary()
{
    QString sensors = QStringLiteral("[");
    // The comma goes before every sensor but the first, which keeps the array valid JSON. Channels
    // wrap after 32, so sensor 33 is on channel 1 again.
    for (int i = 1; i <= 64; ++i)
        sensors += QStringLiteral("%1{\"id\":%2,\"channel\":%3,\"name\":\"n%2\",\"pv\":{\"fun\":\"(x-1550000)*0.1\"}}")
                       .arg(i > 1 ? "," : "")
                       .arg(i)
                       .arg((i - 1) % 32 + 1);
    sensors += QLatin1Char(']');
    std::vector<qx::WebBookmark> links;
    for (int i = 0; i < 40; ++i)
        links.emplace_back(qx::newLinkId(), QStringLiteral("页"), QStringLiteral("http://10.0.0.%1:8080/").arg(i + 1));
    std::vector<qx::RawConfig> out;
    for (int i = 0; i < 40; ++i)
        out.push_back(
            qx::freshConfig(QStringLiteral("配置 %1").arg(i)).copyWith({ .sensorsJson = sensors, .links = links }));
    return out;
}

void BM_BuildPack40(benchmark::State& state)
{
    const auto configs = fullLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(qx::buildConfigPack(configs, {}).size());
    // Built once more after the timing, because the loop keeps no pack whose size could be
    // reported.
    state.counters["bytes"] = double(qx::buildConfigPack(configs, {}).size());
}
BENCHMARK(BM_BuildPack40)->Unit(benchmark::kMillisecond);

void BM_OpenPack40(benchmark::State& state)
{
    const QByteArray pack = qx::buildConfigPack(fullLibrary(), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(qx::openPack(pack).configs.size());
    state.SetBytesProcessed(qint64(state.iterations()) * pack.size());
}
BENCHMARK(BM_OpenPack40)->Unit(benchmark::kMillisecond);

void BM_LoadLibrary40(benchmark::State& state)
{
    qx::MemoryPrefStore prefs;
    prefs.setString(qx::RawConfigLibrary::kStoreKey, qx::encodeLibraryText(fullLibrary(), {}));
    for (auto _ : state) {
        // A new object each pass, so load() never runs on a library already filled; its
        // construction and destruction are timed too.
        qx::RawConfigLibrary lib(prefs);
        lib.load();
        benchmark::DoNotOptimize(lib.configs().size());
    }
}
BENCHMARK(BM_LoadLibrary40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
