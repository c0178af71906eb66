#pragma once
// Sends a playlist of replay sources to a UDP receiver as instrument datagrams, paced by a 20 ms timer at
// the current source's rate times a speed. Sending to this computer's listen port makes the controller
// listen and accept the replay sender as its source until the playback ends.
#include "qx_mobile/services/rawdaq/replay/replay_models.h"
#include "qx_mobile/utils/local_ip.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace qx {

class RawDaqController;
class UdpPort;

class ReplayPlayer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, any fixed origin

    struct Options {
        Clock clock; // a steady clock when empty
        local_ip::Lister localIpv4; // own addresses when the controller knows none; the system's when empty
        // False: no pacing timer runs and the owner calls tick() every 20 ms (tests drive the pacing so).
        bool ownTimer = true;
    };

    static constexpr int kTickMs = 20;
    static constexpr int kMaxPerTick = 10000;
    static constexpr qint64 kWindowMs = 500;

    explicit ReplayPlayer(RawDaqController* controller, QObject* parent = nullptr);
    ReplayPlayer(RawDaqController* controller, Options options, QObject* parent = nullptr);
    // Releases a running playback (the controller's source lock included) without notifying.
    ~ReplayPlayer() override;

    // Starts a playback of the sources, in order, to the target; true when sending has started. The
    // sources are taken (the list is emptied) and, on failure, closed with the reason in error(). While a
    // playback runs or is being started, nothing happens: false, and the sources stay in the list.
    bool play(ReplaySources& sources, const ReplaySendTarget& target);
    // Ends the playback, if any; the status given becomes status().
    void stop(const std::optional<QString>& status = std::nullopt);
    void togglePause();
    void setSpeed(double x); // held to 0.1..100, used from the next tick
    void setLoop(bool on);
    // The nominal send rate while playing; none otherwise.
    std::optional<double> hz() const;
    // stop() without a status, then every listener is dropped; the player is not used again.
    void dispose();

    // One pacing step; the timer calls it every 20 ms.
    void tick();

    RawDaqController* controller() const { return controller_; }
    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    qint64 sent() const { return sent_; }
    double measuredHz() const { return measuredHz_; }
    const QString& status() const { return status_; }
    const QString& error() const { return error_; }
    // Set while the playback goes to this computer's listen port.
    const std::optional<QString>& selfAddress() const { return selfAddress_; }
    // The target of the last start whose address parsed.
    const std::optional<ReplaySendTarget>& target() const { return target_; }
    bool loop() const { return loop_; }
    double speed() const { return speed_; }

signals:
    void changed();

private:
    qint64 now() const { return clock_(); }
    bool failStart(ReplaySources& sources, const QString& message);
    void release();
    void failSend(const QString& why);

    QPointer<RawDaqController> controller_;
    Options options_;
    QElapsedTimer steady_;
    Clock clock_;
    QTimer* timer_ = nullptr;

    bool loop_ = true;
    double speed_ = 1.0;
    bool playing_ = false;
    bool paused_ = false;
    bool starting_ = false;
    bool disposed_ = false;
    qint64 sent_ = 0;
    double measuredHz_ = 0;
    QString status_;
    QString error_;
    std::optional<QString> selfAddress_;
    std::optional<ReplaySendTarget> target_;

    std::unique_ptr<ReplayPlaylist> playlist_;
    std::unique_ptr<UdpPort> socket_;
    std::optional<quint32> targetIp_;
    quint16 targetPort_ = 0;
    double owed_ = 0;
    qint64 windowCount_ = 0;
    qint64 windowStart_ = 0;
    // The datagram being sent; kept across ticks when the socket buffer was full.
    QByteArray datagram_;
    bool held_ = false;
};

} // namespace qx
