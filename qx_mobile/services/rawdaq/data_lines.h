#pragma once
// The wl, os and pv data lines that the controller hands to the recorder (no line end).
#include "qx_mobile/services/rawdaq/raw_daq_ports.h"
#include "qx_mobile/services/rawdaq/raw_frame.h"

#include <QString>
#include <span>

namespace qx::data_lines {

// Each builder replaces the contents of `out`, so one buffer serves every frame.
void wl(QString& out, qint64 ms, std::span<const RawWlPoint> points);
void os(QString& out, qint64 ms, const RawOsFrame& frame);
void pv(QString& out, qint64 ms, std::span<const PvLinePoint> points);

} // namespace qx::data_lines
