#pragma once
// The instrument's system information and one heartbeat reply.
#include "qx_mobile/utils/json_util.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace qx {

// Any JSON object is accepted; nothing of it is kept.
struct SystemInfo {
    static SystemInfo fromJson(const Json& obj);
};

struct Heartbeat {
    QDateTime receivedAt;
    std::optional<qint64> counter;
    std::optional<QString> hostname;
    std::optional<QString> softwareVersion;
    std::optional<double> daqWlRate;
    std::optional<double> daqOsRate;
    std::optional<double> daqPvRate;
    std::optional<qint64> daqRawDropped;
    std::optional<qint64> daqSensorsTotal;
    std::optional<qint64> daqSensorsActive;
    std::optional<qint64> daqSensorsError;
    std::optional<qint64> daqSensorsAlert;
    std::optional<qint64> daqTotalWavelengths;
    std::optional<qint64> daqCompressOk;
    std::optional<qint64> daqCompressFail;
    std::optional<qint64> rssKb;
    std::optional<double> cpuLoad;
    std::optional<QString> cpuCount;
    std::optional<QString> cpuTemp;
    std::optional<QString> gpuTemp;
    std::optional<QString> memoryTemp;
    std::optional<QString> storageTemp;
    std::optional<double> uptime; // seconds
    std::optional<QString> ip;
    Json warnings = Json::array(); // elements as the instrument sent them
    Json errors = Json::array();

    // receivedAt is now, or the current local time when now is invalid.
    static Heartbeat fromJson(const Json& obj, const QDateTime& now = {});
    // More than 15 whole seconds since it was received.
    bool isStale(const QDateTime& now = QDateTime::currentDateTime()) const;
};

} // namespace qx
