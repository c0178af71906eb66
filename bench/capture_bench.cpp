// Capture writing and reading throughput for 200-byte wavelength datagrams, and ".qx2dat" line writing.
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Capture times are in nanoseconds: the loops below add 1000 per datagram, so a million datagrams
// span one second.
constexpr qint64 kT0 = 1700000000000000000LL;

QByteArray wavelengthDatagram()
{
    QByteArray d(200, '\0');
    // The product is cut to its low eight bits, so the content varies but is the same on every
    // run: byte 36 holds 252 and byte 37 wraps from 259 to 3.
    for (int i = 0; i < d.size(); ++i)
        d[i] = char(i * 7);
    d[d.size() - 2] = char(0xFF);
    d[d.size() - 1] = char(0xFF);
    return d;
}

} // namespace

// Into memory: the cost of the capture profile itself.
static void BM_CaptureDatagramsToMemory(benchmark::State& state)
{
    const QByteArray datagram = wavelengthDatagram();
    qint64 written = 0;
    QByteArray sink;
    sink.reserve(64 << 20);
    qx::Qx2Capture cap(
        qx::Json::object(),
        [&](QByteArrayView v) {
            // When the next piece would not fit in the 64 MiB reserved, the length goes back to
            // zero but the memory is kept, so the timing is not disturbed by reallocation. Nothing
            // reads the bytes lost this way, and written still holds the full total.
            if (sink.size() + v.size() > sink.capacity())
                sink.resize(0);
            sink.append(v.data(), v.size());
            written += v.size();
        },
        "bench");
    const quint32 udp = cap.udpInterface(8190);
    qint64 t = kT0;
    for (auto _ : state) {
        cap.datagram(udp, t, QStringLiteral("192.168.1.20"), 4000, datagram);
        t += 1000; // one per microsecond
    }
    cap.close(t);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * datagram.size());
    state.counters["file_MB"] = double(written) / 1048576.0;
}
BENCHMARK(BM_CaptureDatagramsToMemory);

// Into a real file, as the recorder writes it.
static void BM_CaptureDatagramsToFile(benchmark::State& state)
{
    const QByteArray datagram = wavelengthDatagram();
    QTemporaryDir dir;
    QFile file(dir.filePath("bench.pcapng"));
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot open a temporary file");
        return;
    }
    qx::Qx2Capture cap(
        qx::Json::object(),
        [&](QByteArrayView v) {
            // The size is checked before the write, so the file can pass 256 MiB by one piece
            // before it is emptied and refilled from offset zero. This bounds the disk space
            // however many iterations run.
            if (file.size() > (256 << 20))
                file.resize(0), file.seek(0);
            file.write(v.data(), v.size());
        },
        "bench");
    const quint32 udp = cap.udpInterface(8190);
    // Built once, outside the timing, whereas the memory benchmark passes the address as text on
    // every call, so the two results differ by more than the file.
    const QHostAddress sender(QStringLiteral("192.168.1.20"));
    qint64 t = kT0;
    for (auto _ : state) {
        cap.datagram(udp, t, sender, 4000, datagram);
        t += 1000;
    }
    cap.close(t);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * datagram.size());
}
BENCHMARK(BM_CaptureDatagramsToFile);

static void BM_CaptureRead(benchmark::State& state)
{
    const QByteArray datagram = wavelengthDatagram();
    QByteArray bytes;
    {
        qx::Qx2Capture cap(
            qx::Json::object(), [&](QByteArrayView v) { bytes.append(v.data(), v.size()); }, "bench");
        const quint32 udp = cap.udpInterface(8190);
        for (int i = 0; i < 100000; ++i)
            cap.datagram(udp, kT0 + i * 1000LL, QStringLiteral("192.168.1.20"), 4000, datagram);
        cap.close(kT0 + 100000 * 1000LL);
    }
    for (auto _ : state) {
        qx::Qx2Items items = qx::Qx2Items::memory(bytes);
        qint64 n = 0;
        while (auto i = items.next())
            n += std::holds_alternative<qx::Qx2Datagram>(*i);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    // Counts the size of the whole capture, while the two write benchmarks count only the 200
    // payload bytes per datagram, so the byte rates are not directly comparable.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CaptureRead);

static void BM_WlLine(benchmark::State& state)
{
    std::vector<qx::DataWlPeak> peaks;
    for (int c = 1; c <= 16; ++c)
        peaks.push_back({ c, 1530000 + c * 2500 });
    QByteArray out;
    qint64 t = 1700000000000;
    for (auto _ : state) {
        // Keeps the memory for the next line; without the reset each pass would append to a
        // growing buffer.
        out.resize(0);
        qx::appendWlLine(out, t++, peaks);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    // The last line's length stands for all of them, since the peaks never change and t keeps its
    // 13 digits.
    state.SetBytesProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_WlLine);

static void BM_PvLine(benchmark::State& state)
{
    std::vector<qx::DataPvPoint> points(8);
    for (int i = 0; i < 8; ++i) {
        // Channels repeat after four points: i = 5 gives id 6, channel 2, value 61.7283945 and
        // wavelength 1550005.5.
        points[size_t(i)].id = i + 1;
        points[size_t(i)].value = 12.3456789 * i;
        points[size_t(i)].valid = true;
        points[size_t(i)].unit = QStringLiteral("µε");
        points[size_t(i)].channel = i % 4 + 1;
        points[size_t(i)].wavelengthPm = 1550000.5 + i;
    }
    QByteArray out;
    qint64 t = 1700000000000;
    for (auto _ : state) {
        out.resize(0);
        qx::appendPvLine(out, t++, points);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_PvLine);

BENCHMARK_MAIN();
