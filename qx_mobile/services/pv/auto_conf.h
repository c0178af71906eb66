#pragma once
// Parameters that turn the peaks of one frame into sensor records, and that conversion.
#include "qx_mobile/services/pv/pv_records.h"

#include <QString>
#include <vector>

namespace qx {

enum class AutoMode { clear, add };

namespace auto_mode {
// "clear" or "add"; anything else throws JsonError("mode 必须是 clear 或 add").
AutoMode parse(const Json& value);
QString text(AutoMode mode);
} // namespace auto_mode

// Immutable; a change makes a new one.
class AutoConf {
public:
    AutoMode mode = AutoMode::clear;
    qint64 idStart = 1;
    QString namePre = QStringLiteral("n");
    qint64 snPre = 10000;
    qint64 pn = 69;
    qint64 type = 0;
    qint64 alertId = 0;
    qint64 wlMin = 1000;
    qint64 wlMax = 1000;
    QString unit = QStringLiteral("pm");
    QString fun = QStringLiteral("x");
    double tc = 0.1, t0 = 25, k = 0.1, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;

    // Throws JsonError with the message of the first field that fails.
    static AutoConf fromJson(const Json& object);
    Json toJson() const;
    AutoConf copyWith(AutoMode newMode) const;

    bool operator==(const AutoConf&) const = default;
};

// The base list (empty in clear mode, the existing sensors in add mode) followed by one new sensor
// per qualifying peak. May throw PvTypeError when a base sensor's id or channel is not a number.
std::vector<PvSensor> autoFromPeaks(
    const std::vector<PvSensor>& existing, const std::vector<PvPeak>& peaks, const AutoConf& conf);

} // namespace qx
