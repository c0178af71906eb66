#pragma once
// What the session polls while it is ready: the heartbeat (which drives the link monitor) and, less often,
// the UDP senders, known instruments and broker seen by the instrument; also the instrument's work mode.
#include "qx_mobile/models/diag_records.h"
#include "qx_mobile/models/heartbeat.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace qx {

class DiagApi;
class LinkMonitor;
class SystemApi;

class DiagStore : public QObject {
    Q_OBJECT
public:
    struct Periods {
        std::chrono::milliseconds heartbeat { 2000 };
        std::chrono::milliseconds slow { 10000 };
    };

    // The endpoint objects and the monitor must outlive the store.
    DiagStore(const SystemApi& systemApi, const DiagApi& diagApi, LinkMonitor& link, QObject* parent = nullptr);
    DiagStore(const SystemApi& systemApi, const DiagApi& diagApi, LinkMonitor& link, const Periods& periods,
        QObject* parent = nullptr);

    const std::optional<Heartbeat>& heartbeat() const { return heartbeat_; }
    const std::vector<UdpSource>& udpSources() const { return udpSources_; }
    const std::vector<OnlineDevice>& onlineDevices() const { return onlineDevices_; }
    const std::optional<BrokerStatus>& broker() const { return broker_; }
    // "wl", "os" or none.
    const std::optional<QString>& mode() const { return mode_; }
    bool isRunning() const;

    // (Re)starts both timers and polls both at once; values already held are kept.
    void start();
    // Cancels both timers; polls in flight still complete and update the store.
    void stop();
    // One heartbeat poll, then one slow poll; done once both are complete.
    void refreshOnce(std::function<void()> done = {});
    // Only "wl" and "os" are taken; notifies when the mode changes.
    void setMode(const QString& mode);

signals:
    void changed();

private:
    void pollHeartbeat(std::function<void()> done = {});
    void pollSlow(std::function<void()> done = {});

    const SystemApi& systemApi_;
    const DiagApi& diagApi_;
    LinkMonitor& link_;
    Periods periods_;
    std::optional<Heartbeat> heartbeat_;
    std::vector<UdpSource> udpSources_;
    std::vector<OnlineDevice> onlineDevices_;
    std::optional<BrokerStatus> broker_;
    std::optional<QString> mode_;
    QTimer* heartbeatTimer_;
    QTimer* slowTimer_;
};

} // namespace qx
