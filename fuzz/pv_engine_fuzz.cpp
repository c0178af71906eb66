/*
 * Runs two engines side by side on the same frames. One receives the document texts through feed;
 * the other gets lists decoded anew for each frame through compute, with written formulas switched
 * on. After each frame the two snapshots are compared point by point. Both engines live through
 * all frames of an input, so they must see the same times in the same order and be cleared
 * together.
 */
#include "qx_mobile/services/pv/pv_engine.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

// Builds a sensor and alarm document from the input bytes and feeds random frames through the
// engine. The cached path must match a computation over freshly decoded lists, and no value that
// is not finite may reach a snapshot. With the first byte odd, the rest is taken as raw document text.
namespace {

// Gives 0 once the input is used up. Both bounds of range are included: range(-3, 3) with byte 9
// gives -3 + 9 % 7 = -1.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t take() { return n ? (--n, *p++) : 0; }
    int range(int lo, int hi) { return lo + take() % (hi - lo + 1); }
};

const char* const kPieces[] = { "x", "&1", "&2", "#1", "$2", "&3", "*", "+", "-", "/", "(", ")", "2", "0.5", "sqrt(",
    "pow(", ",", "tanh(", "AVGS&(1,2)", "RELSTD&(1,2,3)", "AVGC#(1)", "MEAN(1,4)", "MEAN_STD(2,3)", "SUM(3,2)",
    "FFT(1,5)", "FFT_AMP(2,4)", "e", "wl0", "k", ".", "&", "1e", " " };

void check(const qx::PvSnapshotPtr& a, const qx::PvSnapshotPtr& b)
{
    if (a->points.size() != b->points.size())
        std::abort();
    for (size_t i = 0; i < a->points.size(); ++i) {
        const qx::PvPoint& x = a->points[i];
        const qx::PvPoint& y = b->points[i];
        // Exact comparison is intended, with no tolerance; two NaN values would also count as a
        // difference.
        if (x.value != y.value || x.wl != y.wl || x.level != y.level || x.valid != y.valid)
            std::abort();
        if (x.value && !std::isfinite(*x.value))
            std::abort();
        if (x.level < 0 || x.level > 2)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in { data, size };
    const uint8_t modeByte = in.take();
    QString sensors, alerts = QStringLiteral("[]");
    if (modeByte & 1) {
        sensors = QString::fromUtf8(reinterpret_cast<const char*>(in.p), qsizetype(in.n));
        // The sensor text has already been copied in full. The pointer has not moved, so the
        // frames below are driven by the first 64 bytes of that same text.
        in.n = std::min<size_t>(in.n, 64);
    } else {
        qx::Json list = qx::Json::array();
        const int count = in.range(0, 8);
        for (int i = 0; i < count; ++i) {
            qx::Json s = qx::Json::object();
            // Up to eight sensors share six possible ids, so duplicates, references to absent
            // sensors and sensors referring to each other all come up.
            s["id"] = in.range(-1, 4);
            s["channel"] = in.range(0, 3);
            const uint8_t flags = in.take();
            if (flags & 1)
                s["virtual"] = true;
            if (flags & 2)
                s["enable"] = false;
            if (flags & 4)
                s["alertId"] = in.range(0, 2);
            std::string fun;
            for (int k = in.range(0, 5); k > 0; --k)
                fun += kPieces[in.take() % (sizeof kPieces / sizeof kPieces[0])];
            const double wl0 = flags & 8 ? 0.0 : 1550000.0 + in.range(-3, 3) * 100;
            // The window may shrink to a single point. Around a wl0 of 0 it reaches at most from
            // -400 to 400, far from the peaks made below, which lie between 1549360 and 1550635.
            s["pv"] = { { "wl", { { "min", wl0 - in.range(0, 4) * 100 }, { "max", wl0 + in.range(0, 4) * 100 } } },
                { "fun", fun }, { "var", { { { "wl0", wl0 } }, { { "k", in.range(-2, 2) * 0.5 } } } } };
            list.push_back(std::move(s));
        }
        sensors = QString::fromStdString(list.dump());
        if (in.take() & 1) {
            qx::Json a = qx::PvAlert::factory()[0].json();
            a["id"] = 2;
            a["speed"]["alarm"] = in.range(0, 3);
            alerts = QString::fromStdString(qx::Json::array({ a }).dump());
        }
    }

    qx::PvEngine cached, fresh;
    fresh.setWrittenFormulas(true);
    cached.setTrendLength(in.range(0, 5));
    qint64 timeUs = 0;
    for (int frame = in.range(1, 12); frame > 0; --frame) {
        std::vector<qx::PvPeak> peaks;
        for (int k = in.range(0, 6); k > 0; --k)
            peaks.push_back({ in.range(0, 3), qint64(1550000 + in.range(-128, 127) * 5) });
        // Steps run from -1 to 30 ms, so repeated and backward times are fed as well.
        timeUs += qint64(in.range(-1, 30)) * 1000;
        const auto a = cached.feed(sensors, alerts, peaks, timeUs);
        qx::PvSnapshotPtr b;
        try {
            // Decoding or computing may throw here, and the empty snapshot then stands for the
            // result. The feed call above is outside the try, so it has to cope with the same
            // document without throwing.
            b = fresh.compute(qx::PvSensor::decode(sensors), qx::PvAlert::effective(alerts), peaks, timeUs);
        } catch (const std::exception&) {
            b = qx::PvSnapshot::empty();
        }
        check(a, b);
        // Exhausted input reads as 0, so only a real 0xff byte clears the engines.
        if (in.take() == 0xff) {
            cached.clear();
            fresh.clear();
        }
    }
    (void)cached.statFor(1, in.range(0, 10));
    return 0;
}
