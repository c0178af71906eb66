// Arbitrary datagrams from a few senders through the controller's whole receive pipeline,
// with every page and every recording kind switched on in turn, real sensors and a bound capture.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

struct ArmedSink : qx::RecorderSink {
    qint64 lines = 0;
    bool armed(Kind) const override { return true; }
    void write(Kind, const QString& line) override { lines += line.size() > 0; }
    void writeRaw(const QString&, quint16, QByteArrayView, qint64) override { }
    void rawEvent(const QString&, const QString&, std::optional<qint64>, Severity) override { }
    void noteRawDrop(LossStage, qint64, std::optional<qint64>) override { }
    void suspend() override { }
    void close() override { }
    void setListenPort(int) override { }
    void setListening(bool) override { }
    void setCounters(Counters) override { }
};

const char* const kPages[] = { "wl", "os", "raw", "stats", "pv", "hs" };

// Two real sensors on the first two channels, one referring to the other, and a virtual window statistic.
const char kSensors[] = R"json([
  {"id":1,"channel":1,"alertId":1,"pv":{"wl":{"min":1510000,"max":1575535},"fun":"x/100","var":[{"wl0":1520000}]}},
  {"id":2,"channel":2,"pv":{"wl":{"min":1510000,"max":1575535},"fun":"x+&1","var":[{"wl0":1530000}]}},
  {"id":3,"virtual":true,"pv":{"fun":"MEAN_STD(1,10)"}}
])json";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);

    if (size < 1)
        return 0;
    qint64 now = 1'000'000;
    qx::RawDaqController::Options o;
    o.clock = [&] { return now; };
    o.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
    qx::RawDaqController c(o);
    c.setRecorder(std::make_unique<ArmedSink>());
    c.setActivePage(QString::fromLatin1(kPages[data[0] % 6]));
    c.setSyncData(data[0] & 0x80);
    c.setSampleHz(data[0] & 0x40 ? 100 : 0);
    c.sourceFilter().restoreSourceLock(QString(), data[0] & 0x20);
    c.setPvConfig(QString::fromLatin1(kSensors), QString());
    c.setPvEnabled(data[0] & 0x10);
    qx::HsCapture hs;
    qint64 hsRows = 0;
    c.hs().setHsCapture(&hs);
    c.hs().setOnHsFrame([&](qint64, std::span<const int> pm, qint64) { hsRows += pm.empty() ? 0 : 1; });

    // Each datagram: a byte with the sender (low 2 bits) and a length (times 4), then the bytes.
    size_t pos = 1;
    while (pos < size) {
        const quint32 sender = (127u << 24) | (1u + (data[pos] & 3));
        const size_t len = std::min<size_t>(size_t(data[pos] >> 2) * 4, size - pos - 1);
        c.ingest(QByteArrayView(reinterpret_cast<const char*>(data + pos + 1), qsizetype(len)), sender, 9);
        pos += 1 + len;
        now += 3000;
    }
    if (c.liveData().rawSnaps.size() > std::size_t(c.settings().rawLimit) || c.liveData().textNotes.size() > 200
        || c.commandLink().cmdLog().size() > 200)
        std::abort(); // the bounded lists must stay bounded
    if (hsRows != hs.samples())
        std::abort(); // every pushed row was announced
    return 0;
}
