#pragma once
// Passive discovery: listens for instrument announcements on UDP 7000 and 8192 (IPv4), keeps the latest one
// per instrument and forgets it a few seconds after its announcements stop. It never sends anything.
#include "qx_mobile/models/discovery.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace qx {

class Messenger;
class UdpPort;

class UdpDiscoveryService : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Bound in this order; 0 lets the system choose (tests).
        std::vector<quint16> ports { 7000, 8192 };
        quint32 bindAddress = 0; // IPv4 in host order; 0 is the any-address
        std::chrono::milliseconds expiry { 8000 };
        std::chrono::milliseconds sweepPeriod { 2000 };
        // µs since the epoch; the system clock by default.
        std::function<qint64()> clock;
        // For the multicast lock; null serves nothing.
        Messenger* messenger = nullptr;
    };

    explicit UdpDiscoveryService(QObject* parent = nullptr);
    explicit UdpDiscoveryService(Options options, QObject* parent = nullptr);
    ~UdpDiscoveryService() override;

    // done(true) at once when already running; otherwise once the ports are bound: true when at least one
    // was. A stop before the binding ends that start with false and binds nothing.
    void start(std::function<void(bool)> done = {});
    // Closes the sockets, cancels the expiry, releases the lock and forgets every announcement. No signal.
    void stop();

    bool isRunning() const { return running_; }
    // The ports actually bound, in binding order.
    std::vector<quint16> boundPorts() const;
    // The current announcements sorted by serial number (an absent one counts as empty).
    std::vector<DiscoveryPacket> found() const;

signals:
    // Each new or changed announcement, as it arrives; every connected listener hears it.
    void announced(const qx::DiscoveryPacket& packet);

private:
    void bind();
    void drain(UdpPort* socket);
    void accept(DiscoveryPacket packet);
    void expire();
    qint64 now() const;

    Options options_;
    bool running_ = false;
    quint64 generation_ = 0;
    std::vector<std::unique_ptr<UdpPort>> sockets_;
    QHash<QString, DiscoveryPacket> table_;
    QStringList order_; // keys in the order they were first entered
    QTimer* expiryTimer_;
};

} // namespace qx
