#pragma once
// Turns the peaks of one wavelength frame into physical quantities: matching peaks to sensors,
// formulas with cross references, virtual sensors, alarm levels, history and trend lists.
#include "qx_mobile/services/pv/auto_conf.h"
#include "qx_mobile/services/pv/formula_eval.h"
#include "qx_mobile/services/pv/pv_history.h"
#include "qx_mobile/services/pv/pv_records.h"
#include "qx_mobile/utils/series_stat.h"

#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qx {

struct PvPoint {
    const PvSensor* sensor = nullptr; // kept alive by the snapshot's sensor list
    std::optional<double> wl;
    std::optional<double> value;
    bool valid = false;
    int level = 0; // 0 normal, 1 warning, 2 alarm
    QString unit;
};

// One computed set of physical quantities; never changed once handed out.
struct PvSnapshot {
    qint64 timeUs = 0; // the time given to the computation, microseconds since the epoch
    std::vector<PvPoint> points;
    std::shared_ptr<const std::vector<PvSensor>> sensors;

    // The shared empty snapshot: time 0, no points.
    static const std::shared_ptr<const PvSnapshot>& empty();
};
using PvSnapshotPtr = std::shared_ptr<const PvSnapshot>;

class PvEngine {
public:
    PvEngine();
    ~PvEngine();
    PvEngine(const PvEngine&) = delete;
    PvEngine& operator=(const PvEngine&) = delete;

    // One computation over decoded lists. Throws PvTypeError when a strict sensor field is not a number;
    // history and trends are then untouched.
    PvSnapshotPtr compute(const std::vector<PvSensor>& sensors, const std::vector<PvAlert>& alerts,
        std::span<const PvPeak> peaks, qint64 timeUs);

    // The acquisition path: the documents as text (decoded only when the text changes; the alarm
    // text is taken as PvAlert::effective does), one frame's peaks and its time. Never throws:
    // any failure gives PvSnapshot::empty() and leaves history and trends alone.
    PvSnapshotPtr feed(
        const QString& sensorsJson, const QString& alertsJson, std::span<const PvPeak> peaks, qint64 timeUs);
    // The same for any frame point type with `channel` and `pm` members.
    template <class Range>
    PvSnapshotPtr feedPoints(const QString& sensorsJson, const QString& alertsJson, const Range& points, qint64 timeUs)
    {
        peakBuf_.clear();
        for (const auto& p : points)
            peakBuf_.push_back(PvPeak { int(p.channel), qint64(p.pm) });
        return feed(sensorsJson, alertsJson, peakBuf_, timeUs);
    }

    // Empties the history and the trend lists.
    void clear();
    // Deviation and rate over the newest `count` samples of the id (count below 1 counts as 1).
    NumStat statFor(qint64 id, int count) const;
    // The same through a buffer the caller keeps, so a screen can ask every frame without allocating.
    NumStat statFor(qint64 id, int count, std::vector<NumSample>& scratch) const;
    std::vector<PvSensor> autoFromPeaks(
        const std::vector<PvSensor>& existing, const std::vector<PvPeak>& peaks, const AutoConf& conf) const
    {
        return qx::autoFromPeaks(existing, peaks, conf);
    }

    // Writes every referenced value into the formula text and parses that text at each evaluation,
    // the slow literal form the parsed-form cache must agree with. Off by default.
    void setWrittenFormulas(bool on)
    {
        writtenFormulas_ = on;
        planValid_ = false;
    }

    const PvHistory& history() const { return history_; }
    // The id's trend values, oldest first.
    std::vector<double> trend(qint64 id) const;
    // The id's trend list itself, or none; valid until the next computation or clear().
    const RingBuffer<double>* trendRing(qint64 id) const;
    int trendLength() const { return trendLength_; }
    // Cuts every trend list to its newest `length` values.
    void setTrendLength(int length);

    struct Plan;
    struct Work;

private:
    PvSnapshotPtr run_(const std::shared_ptr<Plan>& plan, std::span<const PvPeak> peaks, qint64 timeUs);
    // Grades every computed value against its history, then appends it to its history and trend.
    void gradeAndRecord_(Plan& plan, qint64 timeMs);
    std::shared_ptr<PvSnapshot> freshSnapshot_();
    RingBuffer<double>& trendRing_(qint64 id);

    PvHistory history_;
    std::unordered_map<qint64, std::unique_ptr<RingBuffer<double>>> trends_;
    int trendLength_ = 120;
    quint64 trendGen_ = 0; // steps on clear(): cached trend pointers are stale
    FormulaCache formulas_;
    std::unique_ptr<Work> work_;

    // The decoded documents of the last feed, keyed by their texts.
    QString planSensors_, planAlerts_;
    bool planValid_ = false;
    bool writtenFormulas_ = false;
    std::shared_ptr<Plan> plan_; // null when the documents do not decode
    std::vector<std::shared_ptr<PvSnapshot>> pool_;
    std::vector<PvPeak> peakBuf_;
};

} // namespace qx
