#pragma once
// The instrument's spectrum window and its wavelength readings.
#include "qx_mobile/utils/json_util.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace qx {

struct WavelengthConfig {
    std::optional<qint64> minWavelength; // pm
    std::optional<qint64> maxWavelength; // pm

    // Reads the "config" member when it is an object, else the reply itself; a non-object "config" throws JsonError.
    static WavelengthConfig fromJson(const Json& obj);
};

struct WlPoint {
    int channel = 0;
    double wavelength = 0; // pm
    friend bool operator==(const WlPoint&, const WlPoint&) = default;
};

struct WlFrame {
    QDateTime receivedAt;
    std::optional<qint64> counter;
    std::vector<WlPoint> points; // by channel, then wavelength
    bool error = false;
    bool waiting = false;
    std::optional<QString> message;

    // More than 10 whole seconds since it was received.
    bool isStale(const QDateTime& now = QDateTime::currentDateTime()) const;
};

// One "/api/data/wl" reply; throws JsonError when "timestamp", "counter", "ip" or "message" has the wrong type.
WlFrame parseWlFrame(const Json& obj, const QDateTime& now = {});

} // namespace qx
