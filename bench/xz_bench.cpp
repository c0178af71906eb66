// xzCompress (and XzStreamEncoder fed 1 MiB at a time with the length unknown, as a file is
// sealed) next to liblzma's presets 0, 1 and 6 on three inputs: a realistic wavelength recording,
// random bytes and zeros. Each input is QX_XZ_BENCH_MIB MiB (default 8, so a run stays short;
// set QX_XZ_BENCH_MIB=64 for the full-size figures). The "Compare" rows give, per preset,
// size_vs_pN = our size / its size and speed_vs_pN = its time / our time (above 1: we are faster).
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/xz_encoder.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <lzma.h>
#include <map>
#include <random>

namespace {

// Encodes three kinds of input with five coders and compares the results. Each Encode row leaves
// its time and size in the shared figures map, and the Compare row of the same input reads them
// from there, so the Encode rows must run first. registerAll() sets that order before main starts.
const char* kKinds[] = { "text", "random", "zeros" };
// The position is the coder number used in the benchmark arguments, in the presets table and as
// part of the key in figures; a change of order must be made in all of them.
const char* kCoders[] = { "xzCompress", "preset0", "preset1", "preset6", "xzStream" };

// Falls back to 8 MiB when the variable is unset, not a number, zero or negative. The shift turns
// MiB into bytes: 64 gives 67108864.
qsizetype inputBytes()
{
    const char* env = std::getenv("QX_XZ_BENCH_MIB");
    const long mib = env ? std::strtol(env, nullptr, 10) : 8;
    return qsizetype(mib > 0 ? mib : 8) << 20;
}

// A wavelength recording as the recorder writes it: 16 channels of 4 gratings, each peak drifting
// slowly and noisy by a few hundred pm, now and then one missing; it compresses about 3x at preset 1.
QByteArray makeText(qsizetype n)
{
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 400.0);
    std::normal_distribution<double> step(0.0, 3.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QByteArray out;
    // The loop stops only after a whole line, which can pass n. A line has at most about 720 bytes
    // (64 entries of up to 11, the time stamp and the newline), so 1024 spare bytes avoid a
    // reallocation.
    out.reserve(n + 1024);
    out += "QX_DATA_FILE\nVersion: 1.0\nType: wl\nExtension: qx2dat\nCreated: 2024-01-01T12:00:00Z\n"
           "Compression: true\nCompressionType: xz\nMaxSize: 64 MB\nMaxFrames: 0\nEndOfHeader\n";
    qint64 t = 1704110400000;
    double drift[64];
    for (double& d : drift)
        d = (unit(rng) - 0.5) * 4000.0;
    while (out.size() < n) {
        t += unit(rng) < 0.9 ? 1 : 2;
        out += QByteArray::number(t);
        for (int i = 0; i < 64; ++i) {
            // The drift moves on even when the peak is then left out, so a peak returns where its
            // slow movement has taken it.
            drift[i] += step(rng);
            if (unit(rng) < 0.03)
                continue;
            out += ',';
            out += QByteArray::number(i / 4 + 1);
            out += ':';
            // For i = 5 the entry belongs to channel 2 and its base is 1528000 + 1 * 9000 =
            // 1537000, before drift and noise.
            out += QByteArray::number(1528000 + (i % 4) * 9000 + qint64(drift[i] + noise(rng)));
        }
        out += '\n';
    }
    out.truncate(n);
    return out;
}

// Makes each input once and keeps it, so the coders work on identical bytes. The returned
// reference stays valid, since a std::map does not move its elements when others are added.
const QByteArray& input(int kind)
{
    static std::map<int, QByteArray> cache;
    auto it = cache.find(kind);
    if (it != cache.end())
        return it->second;
    const qsizetype n = inputBytes();
    QByteArray data;
    if (kind == 0) {
        data = makeText(n);
    } else if (kind == 1) {
        data.resize(n);
        std::mt19937_64 rng(7);
        for (qsizetype i = 0; i + 8 <= n; i += 8) {
            const quint64 v = rng();
            memcpy(data.data() + i, &v, 8);
        }
    } else {
        data = QByteArray(n, '\0');
    }
    return cache.emplace(kind, std::move(data)).first->second;
}

QByteArray xzStreamed(const QByteArray& in)
{
    QByteArray out;
    const qx::XzStreamEncoder::Sink sink = [&](QByteArrayView piece) { out.append(piece); };
    qx::XzStreamEncoder enc;
    // The last piece may be shorter than 1 MiB. finish() must follow the last write, as the
    // encoder cannot know earlier that the input has ended.
    for (qsizetype at = 0; at < in.size(); at += 1 << 20)
        enc.write(QByteArrayView(in).sliced(at, std::min<qsizetype>(1 << 20, in.size() - at)), sink);
    enc.finish(sink);
    return out;
}

QByteArray lzmaPreset(const QByteArray& in, uint32_t preset)
{
    // The bound is liblzma's worst case for a single call, so even random bytes that do not shrink
    // fit. The buffer is then cut to the pos bytes written; an error gives an empty array.
    QByteArray out(qsizetype(lzma_stream_buffer_bound(size_t(in.size()))), '\0');
    size_t pos = 0;
    if (lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const uint8_t*>(in.constData()),
            size_t(in.size()), reinterpret_cast<uint8_t*>(out.data()), &pos, size_t(out.size()))
        != LZMA_OK)
        return {};
    out.truncate(qsizetype(pos));
    return out;
}

struct Figure {
    double seconds = 0;
    qsizetype size = 0;
};
std::map<std::pair<int, int>, Figure> figures;

void BM_Encode(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const int coder = int(state.range(1));
    const QByteArray& in = input(kind);
    // Indexed by coder, so entry 0 is only a filler: coder 3 gives preset 6, while coders 0 and 4
    // do not use the table.
    static const uint32_t presets[] = { 0, 0, 1, 6 };
    Figure f;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QByteArray out
            = coder == 0 ? qx::xzCompress(in) : (coder == 4 ? xzStreamed(in) : lzmaPreset(in, presets[coder]));
        const auto t1 = std::chrono::steady_clock::now();
        // This clock covers the encoding alone. The decoding check below falls outside it, though
        // the benchmark library's own row time includes it.
        f.seconds = std::chrono::duration<double>(t1 - t0).count();
        f.size = out.size();
        if ((coder == 0 || coder == 4) && qx::codecs::unxz(out, in.size()) != in)
            state.SkipWithError("our output does not decode to its input");
    }
    figures[{ kind, coder }] = f;
    state.SetBytesProcessed(state.iterations() * in.size());
    state.counters["out_bytes"] = double(f.size);
    state.counters["ratio"] = double(f.size) / double(in.size());
    state.SetLabel(std::string(kKinds[kind]) + " " + kCoders[coder]);
}

void BM_Compare(benchmark::State& state)
{
    const int kind = int(state.range(0));
    // The library expects the state loop to run; there is nothing to time here.
    for (auto _ : state) { }
    const auto ours = figures.find({ kind, 0 });
    if (ours == figures.end()) {
        state.SkipWithError("run the Encode rows of this input first");
        return;
    }
    std::printf("%s, %lld bytes: xzCompress %lld bytes, %.1f MB/s\n", kKinds[kind], (long long)input(kind).size(),
        (long long)ours->second.size, double(input(kind).size()) / 1e6 / ours->second.seconds);
    const auto streamed = figures.find({ kind, 4 });
    if (streamed != figures.end())
        std::printf("  xzStream (1 MiB pieces, 8 MiB dictionary): %lld bytes, %.1f MB/s\n",
            (long long)streamed->second.size, double(input(kind).size()) / 1e6 / streamed->second.seconds);
    for (int coder = 1; coder <= 3; ++coder) {
        const auto other = figures.find({ kind, coder });
        // A preset whose Encode row was not run, for instance because of a filter, is left out;
        // only the xzCompress figure is required.
        if (other == figures.end())
            continue;
        // With 3 MB against their 4 MB the size ratio is 0.75; with 1 s against their 2 s the
        // speed ratio is 2.
        const double sizeRatio = double(ours->second.size) / double(other->second.size);
        const double speedRatio = other->second.seconds / ours->second.seconds;
        // Picks the preset's digit from the string: coder 3 takes '6', which gives "size_vs_p6".
        state.counters[std::string("size_vs_p") + "016"[coder - 1]] = sizeRatio;
        state.counters[std::string("speed_vs_p") + "016"[coder - 1]] = speedRatio;
        std::printf("  vs %s: %lld bytes, size ratio %.3f, speed ratio %.2f\n", kCoders[coder],
            (long long)other->second.size, sizeRatio, speedRatio);
    }
    state.SetLabel(kKinds[kind]);
}

void registerAll()
{
    for (int kind = 0; kind < 3; ++kind) {
        for (int coder = 0; coder < 5; ++coder) {
            benchmark::RegisterBenchmark("Encode", BM_Encode)
                ->Args({ kind, coder })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
        // Registered after the five Encode rows of its input, since rows run in the order of
        // registration by default.
        benchmark::RegisterBenchmark("Compare", BM_Compare)->Args({ kind })->Iterations(1);
    }
}

// Initialising this constant runs the registration before main, so BENCHMARK_MAIN already finds
// the rows.
const bool registered = (registerAll(), true);

} // namespace

BENCHMARK_MAIN();
