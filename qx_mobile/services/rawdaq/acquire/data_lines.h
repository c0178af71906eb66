#pragma once
// The wl, os and pv data lines that the controller hands to the recorder (no line end).
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"

#include <QString>
#include <optional>
#include <span>

namespace qx {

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

} // namespace qx

namespace qx::data_lines {

// Each builder replaces the contents of `out`, so one buffer serves every frame.
void wl(QString& out, qint64 ms, std::span<const RawWlPoint> points);
void os(QString& out, qint64 ms, const RawOsFrame& frame);
void pv(QString& out, qint64 ms, std::span<const PvLinePoint> points);

} // namespace qx::data_lines
