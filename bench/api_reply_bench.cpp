// What one oversized reply costs the REST client: the test instrument, in a process of its own so that its
// copy of the body does not count, answers every heartbeat with a 50 MB JSON object, and another path with
// one just under the large limit. Reports the client process's peak resident memory above its level before
// each call (the peak is reset before each call): the heartbeat under its own limit (refused while read), the
// largest reply a spectrum or configuration file may be (read and decoded), and the 50 MB heartbeat under
// the single 64 MiB limit every reply had before (read and decoded).
#include "qx_mobile/services/api/api_client.h"
#include "tests/support/test_instrument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 kHeartbeatBytes = 50'000'000;
const QString kLargePath = QStringLiteral("/api/large");

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Sets the peak back to what is resident now.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// A JSON object of exactly that many bytes.
QByteArray padded(qint64 bytes)
{
    QByteArray body = "{\"counter\":1,\"pad\":\"";
    body += QByteArray(bytes - body.size() - 2, 'x');
    body += "\"}";
    return body;
}

int serve(qint64 bytes)
{
    int argc = 1;
    char name[] = "api_reply_bench";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    qx::test::TestInstrument inst;
    if (!inst.start())
        return 1;
    inst.setReply("GET", QStringLiteral("/api/system/heartbeat"),
        qx::test::CannedReply::text(padded(bytes), QByteArrayLiteral("application/json")));
    inst.setReply("GET", kLargePath,
        qx::test::CannedReply::text(padded(qx::ApiClient::kLargeReplyLimit), QByteArrayLiteral("application/json")));
    std::printf("%u\n", unsigned(inst.port()));
    std::fflush(stdout);
    return app.exec();
}

struct Instrument {
    QProcess process;
    quint16 port = 0;
    Instrument()
    {
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments({ QStringLiteral("--serve"), QString::number(kHeartbeatBytes) });
        process.start();
        if (process.waitForReadyRead(20000))
            port = quint16(process.readLine().trimmed().toUInt());
    }
    ~Instrument()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

void BM_OversizedReply(benchmark::State& state)
{
    static Instrument instrument;
    if (!instrument.port) {
        state.SkipWithError("the instrument process did not start");
        return;
    }
    const qint64 limit = state.range(0) == 0 ? qx::ApiClient::kReplyLimit : state.range(0) * 1024 * 1024;
    const QString path
        = limit == qx::ApiClient::kLargeReplyLimit ? kLargePath : QStringLiteral("/api/system/heartbeat");
    qx::ApiClient api(
        qx::DirectTransport(QStringLiteral("127.0.0.1"), instrument.port), [] { return std::nullopt; },
        [](qx::ApiClient::TokenCallback done) { done(std::nullopt); });
    api.setTimeout(std::chrono::seconds(30));
    double peak = 0;
    int refused = 0;
    for (auto _ : state) {
        const double base = statusMiB("VmRSS");
        resetPeak();
        std::optional<qx::Result<qx::Json>> got;
        api.get(
            path, {}, nullptr, [&](const qx::Result<qx::Json>& r) { got = r; }, limit);
        const QDeadlineTimer deadline(30000);
        while (!got && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (got && got->isErr())
            ++refused;
        got.reset();
        peak = std::max(peak, statusMiB("VmHWM") - base);
    }
    state.counters["peak_over_base_MiB"] = peak;
    state.counters["refused"] = refused;
    state.counters["limit_MiB"] = double(limit) / (1024 * 1024);
}
// 0: the heartbeat under its own limit; 8: a reply as large as the large limit allows; 64: the heartbeat
// under the single limit every reply had before.
BENCHMARK(BM_OversizedReply)->Arg(0)->Arg(8)->Arg(64)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(QByteArray(argv[2]).toLongLong());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
