// CSV export throughput: a gzip'd wavelength ".qx2dat" of 200 MiB of text (16 channels at 1 kHz, noisy
// values), and a raw capture of 1 M datagrams of varying length and content. Sizes can be scaled with
// QX_CSV_BENCH_MB and QX_CSV_BENCH_PACKETS; the files go to TMPDIR (a tmpfs such as /dev/shm keeps the disk
// out of the figures).
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr qint64 kT0Ms = 1767225600000;

qint64 envOr(const char* name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

struct TextFile {
    QString path;
    qint64 plainBytes = 0;
};

// Each line: the time, then 16 channels with a peak near its own centre plus noise and a slow drift.
TextFile makeWlFile(const QDir& dir, qint64 plainTarget)
{
    TextFile t;
    t.path = dir.filePath(QStringLiteral("wl_20260101_120000_01.qx2dat.gz"));
    QFile f(t.path);
    if (!f.open(QIODevice::WriteOnly))
        return t;
    qx::codecs::StreamEncoder gz(qx::Codec::gzip);
    auto sink = [&](QByteArrayView v) { f.write(v.data(), v.size()); };
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 12.0);
    QByteArray chunk = "QX_DATA_FILE\nVersion: 1.0\nType: wl\nExtension: qx2dat\nCreated: 2026-01-01T04:00:00Z\n"
                       "Compression: true\nCompressionType: gz\nMaxSize: 2048 MB\nMaxFrames: 1000000\nEndOfHeader\n";
    for (qint64 line = 0; t.plainBytes < plainTarget; ++line) {
        chunk += QByteArray::number(kT0Ms + line);
        const double drift = 40.0 * std::sin(double(line) / 20000.0);
        for (int c = 1; c <= 16; ++c) {
            chunk += ',';
            chunk += QByteArray::number(c);
            chunk += ':';
            chunk += QByteArray::number(qint64(1530000 + c * 2500 + drift + noise(rng)));
        }
        chunk += '\n';
        if (chunk.size() > (1 << 20)) {
            t.plainBytes += chunk.size();
            gz.write(chunk, sink);
            chunk.clear();
        }
    }
    t.plainBytes += chunk.size();
    gz.write(chunk, sink);
    gz.finish(sink);
    return t;
}

// Instrument frames of 60 to 260 bytes with changing content, from a few senders, with a loss now and then.
QString makeCapture(const QDir& dir, qint64 packets)
{
    const QString path = dir.filePath(QStringLiteral("raw_20260101_120000_01.pcapng"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return path;
    qx::Qx2Capture cap(qx::Json::object(), qx::writeToDevice(f), QStringLiteral("bench"));
    const quint32 udp = cap.udpInterface(8190);
    std::mt19937 rng(11);
    QByteArray payload(260, '\0');
    qint64 t = kT0Ms * 1000000;
    for (qint64 i = 0; i < packets; ++i) {
        const int n = 60 + int(rng() % 201);
        for (int b = 0; b < n; ++b)
            payload[b] = char(rng());
        t += 200000 + qint64(rng() % 100000);
        cap.datagram(udp, t, QStringLiteral("192.168.1.%1").arg(20 + i % 4), 4000 + int(i % 4),
            QByteArrayView(payload.constData(), n));
        if (i % 50000 == 49999)
            cap.noteDrop(t, udp, qx::Qx2LossStage::kernel, qint64(rng() % 5 + 1));
    }
    cap.close(t);
    return path;
}

} // namespace

static void BM_ExportGzipWavelengthFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const TextFile t = makeWlFile(QDir(dir.path()), envOr("QX_CSV_BENCH_MB", 200) * 1048576);
    const QString out = dir.filePath(QStringLiteral("out"));
    qint64 csvBytes = 0;
    for (auto _ : state) {
        const qx::QxCsvExport r
            = qx::exportSavedFilesNow({ { QFileInfo(t.path).fileName(), t.path } }, qx::QxExportKind::wavelength, out);
        csvBytes = QFileInfo(r.path).size();
        QFile::remove(r.path);
    }
    state.SetBytesProcessed(state.iterations() * t.plainBytes);
    state.counters["text_MiB"] = double(t.plainBytes) / 1048576.0;
    state.counters["gz_MiB"] = double(QFileInfo(t.path).size()) / 1048576.0;
    state.counters["csv_MiB"] = double(csvBytes) / 1048576.0;
}
BENCHMARK(BM_ExportGzipWavelengthFile)->Unit(benchmark::kSecond)->Iterations(2);

static void BM_ExportCapturePackets(benchmark::State& state)
{
    QTemporaryDir dir;
    const qint64 packets = envOr("QX_CSV_BENCH_PACKETS", 1000000);
    const QString path = makeCapture(QDir(dir.path()), packets);
    const QString out = dir.filePath(QStringLiteral("out"));
    for (auto _ : state) {
        const qx::QxCsvExport r
            = qx::exportSavedFilesNow({ { QFileInfo(path).fileName(), path } }, qx::QxExportKind::packets, out);
        QFile::remove(r.path);
    }
    state.SetItemsProcessed(state.iterations() * packets);
    state.counters["capture_MiB"] = double(QFileInfo(path).size()) / 1048576.0;
}
BENCHMARK(BM_ExportCapturePackets)->Unit(benchmark::kSecond)->Iterations(2);

BENCHMARK_MAIN();
