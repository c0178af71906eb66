#pragma once
// What the acquisition controller asks of its neighbours: the recorder, the physical-quantity
// engine and a bound high-speed capture. Each is optional; without one the controller skips its calls.
#include "qx_mobile/services/rawdaq/raw_frame.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qx {

// The recorder of received data, as the controller uses it.
class RecorderSink {
public:
    enum class Kind { wl, os, pv, raw };
    enum class LossStage { filter, paused };
    enum class Severity { info, notice };
    using Counters = std::function<QMap<QString, qint64>()>;

    virtual ~RecorderSink() = default;

    virtual bool armed(Kind kind) const = 0;
    // One data line without its line end; only for wl, os and pv.
    virtual void write(Kind kind, const QString& line) = 0;
    virtual void writeRaw(const QString& address, quint16 port, QByteArrayView bytes, qint64 timeUs) = 0;
    // timeUs none: now.
    virtual void rawEvent(const QString& name, const QString& detail, std::optional<qint64> timeUs, Severity severity)
        = 0;
    virtual void noteRawDrop(LossStage stage, qint64 count, std::optional<qint64> timeUs) = 0;
    virtual void suspend() = 0;
    virtual void close() = 0;

    virtual void setListenPort(int port) = 0;
    virtual void setListening(bool on) = 0;
    // The extra counters the recorder writes with its files ("parse_err", "frag_drop").
    virtual void setCounters(Counters counters) = 0;
};

// One point of a physical-quantity snapshot, as a pv data line shows it.
struct PvLinePoint {
    qint64 id = 0; // the sensor's "id", truncated; 0 when absent
    qint64 channel = 0; // the sensor's "channel", truncated; 0 when absent
    bool isVirtual = false;
    std::optional<double> value;
    std::optional<double> wl; // matched wavelength, pm
    int level = 0; // 0 normal, 1 warning, 2 alarm
    QString unit;
};

// The physical-quantity engine, as the controller feeds it.
class PvFeed {
public:
    virtual ~PvFeed() = default;

    // Decodes the sensor and alarm documents and computes one snapshot from the peaks, which
    // becomes the latest. False when the computation failed; the latest snapshot is then empty.
    // Called once per frame with the same texts until they change, so the decoded lists may be kept.
    virtual bool compute(
        const QString& sensorsJson, const QString& alertsJson, std::span<const RawWlPoint> peaks, qint64 timeUs)
        = 0;
    // The points of the latest snapshot, in snapshot order.
    virtual std::span<const PvLinePoint> linePoints() const = 0;
    // Empties the history and trends, and the latest snapshot.
    virtual void clear() = 0;
    // Drops the latest snapshot only (the shown physical quantities are reset).
    virtual void clearSnapshot() = 0;
    // Sets the trend length and trims every trend list to it.
    virtual void setTrendLength(int length) = 0;
    // A sensor whose "enable" is not false; false for a text that does not decode.
    virtual bool hasEnabledSensor(const QString& sensorsJson) const = 0;
};

// A high-speed capture bound by its page while it records.
class HsFrameSink {
public:
    virtual ~HsFrameSink() = default;

    virtual qint64 samples() const = 0; // rows pushed since the last session reset
    virtual int channels() const = 0;
    virtual std::vector<int> shown() const = 0;
    // The channel part of the capture's configure; false when refused.
    virtual bool configure(int channels, const std::vector<int>& shown) = 0;
    // One row, one pm value per channel.
    virtual void push(qint64 index, std::span<const double> row) = 0;
};

} // namespace qx
