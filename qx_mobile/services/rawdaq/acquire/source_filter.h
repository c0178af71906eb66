#pragma once
// The senders on the listen port and the one the controller takes data from: per-sender statistics,
// the lock, this PC's own addresses and a replay that this PC sends to itself.
#include "qx_mobile/utils/local_ip.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qx {

struct RawSourceStat {
    qint64 packets = 0;
    qint64 bytes = 0;
    qint64 last = 0; // µs since the epoch; 0 while new

    // Up to 1499 ms after the last datagram.
    bool active(qint64 nowUs) const;
    // "活跃" while active, else the whole seconds and "s 前".
    QString age(qint64 nowUs) const;
};

struct RawSource {
    QString address;
    quint32 ipv4 = 0;
    RawSourceStat stat;
};

class SourceFilter {
public:
    // What the filter reaches of its controller: the recorder's events, the notification, the clock,
    // the listen port (for the replay event) and this PC's addresses.
    struct Hooks {
        std::function<void(const QString& name, const QString& detail)> event;
        std::function<void()> notify;
        std::function<qint64()> now;
        std::function<int()> listenPort;
        local_ip::Lister localIpv4;
    };

    static constexpr std::size_t kSourceLimit = 1024; // distinct senders kept
    // Datagrams of a replay to this PC that arrive this long after it ended still belong to it.
    static constexpr qint64 kSelfReplayTailUs = 1000000;

    explicit SourceFilter(Hooks hooks);

    const std::vector<RawSource>& sources() const { return sources_; }
    bool sourceLocked() const { return sourceLocked_; }
    std::optional<QString> lockedIp() const { return lockedIp_; }
    std::optional<QString> sourceIp() const { return sourceIp_; }
    QStringList ownIps() const { return ownIps_; }
    // The address of a replay to this PC while one runs.
    std::optional<QString> selfReplayIp() const { return selfReplayIp_; }

    void toggleSourceLock(const QString& address);
    void restoreSourceLock(const QString& ip, bool locked);
    bool lockedSilent() const;
    void beginSelfReplay(const QString& address);
    void endSelfReplay();

private:
    friend class RawDaqController;
    friend class CommandLink;

    // Inline: both run for every datagram.
    RawSource& sourceFor(quint32 ip)
    {
        if (lastSource_ < sources_.size() && sources_[lastSource_].ipv4 == ip)
            return sources_[lastSource_];
        return findOrAdd(ip);
    }
    bool acceptSource(quint32 ip, const QString& address, qint64 t)
    {
        if (selfReplayIp4_ && *selfReplayIp4_ == ip)
            return true;
        // What the replay sent before it ended may still be on its way (queued in the system or the
        // ring): it is the replay's too, and must not become the first sender of the lock.
        if (endedReplayIp4_ && *endedReplayIp4_ == ip && t <= endedReplayAt_ + kSelfReplayTailUs)
            return true;
        return acceptOther(ip, address);
    }
    RawSource& findOrAdd(quint32 ip);
    bool acceptOther(quint32 ip, const QString& address);
    void refreshOwnIps();
    // After the displays are cleared: no senders, the source back to the lock's.
    void clearSources();
    void expire(qint64 t, qint64 silentSec);
    void noteSourceFilter();

    Hooks hooks_;
    std::vector<RawSource> sources_;
    std::size_t lastSource_ = 0;
    bool sourceLocked_ = true;
    std::optional<QString> lockedIp_;
    std::optional<quint32> lockedIp4_;
    std::optional<QString> sourceIp_;
    std::optional<quint32> sourceIp4_;
    QStringList ownIps_;
    std::vector<quint32> ownIp4_;
    std::optional<QString> selfReplayIp_;
    std::optional<quint32> selfReplayIp4_;
    std::optional<std::pair<bool, std::optional<QString>>> lockBeforeReplay_;
    std::optional<quint32> endedReplayIp4_; // the last replay to this PC, for its datagrams still on their way
    qint64 endedReplayAt_ = 0;
};

} // namespace qx
