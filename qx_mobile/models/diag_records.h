#pragma once
// Diagnostic records of the instrument: message broker, instruments it knows, UDP senders it sees.
#include "qx_mobile/utils/json_util.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace qx {

struct BrokerStatus {
    std::optional<bool> enabled;
    std::optional<bool> reachable;
    std::optional<QString> listen;
    static BrokerStatus fromJson(const Json& obj);
};

struct OnlineDevice {
    std::optional<QString> idn;
    std::optional<QString> sn;
    std::optional<QString> ver;
    QStringList ips;
    std::optional<QDateTime> lastSeen; // local time
    static OnlineDevice fromJson(const Json& obj);
};

struct UdpSource {
    QString ip;
    std::optional<qint64> ageMs;
    bool allowed = false;
    std::optional<qint64> filteredPackets;
    static UdpSource fromJson(const Json& obj);
};

} // namespace qx
