#include "qx_mobile/services/rawdaq/acquire/source_filter.h"

#include "qx_mobile/services/rawdaq/acquire/udp_port.h"

#include <algorithm>

namespace qx {

namespace {

constexpr qint64 kSilentSec = 5;

bool isLoopbackText(const QString& ip)
{
    return ip.isEmpty() || ip == QLatin1String("localhost") || ip == QLatin1String("::1")
        || ip.startsWith(QLatin1String("127."));
}

std::optional<quint32> ip4(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return UdpPort::parseIpv4(*text);
}

} // namespace

bool RawSourceStat::active(qint64 nowUs) const { return (nowUs - last) / 1000 <= 1499; }

QString RawSourceStat::age(qint64 nowUs) const
{
    const qint64 ms = (nowUs - last) / 1000;
    if (active(nowUs))
        return QStringLiteral("活跃");
    return QString::number(ms / 1000) + QStringLiteral("s 前");
}

SourceFilter::SourceFilter(Hooks hooks)
    : hooks_(std::move(hooks))
{ }

RawSource& SourceFilter::findOrAdd(quint32 ip)
{
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].ipv4 == ip) {
            lastSource_ = i;
            return sources_[i];
        }
    if (sources_.size() >= kSourceLimit) {
        // A sweep of sender addresses must not grow the list without end: the longest silent goes.
        const auto oldest = std::min_element(sources_.begin(), sources_.end(),
            [](const RawSource& a, const RawSource& b) { return a.stat.last < b.stat.last; });
        sources_.erase(oldest);
    }
    sources_.push_back(RawSource { UdpPort::ipv4Text(ip), ip, {} });
    lastSource_ = sources_.size() - 1;
    return sources_.back();
}

bool SourceFilter::acceptOther(quint32 ip, const QString& address)
{
    if (std::find(ownIp4_.begin(), ownIp4_.end(), ip) != ownIp4_.end())
        return false;
    if (sourceLocked_) {
        if (lockedIp_ && lockedIp4_ != ip)
            return false;
        if (!lockedIp_) {
            lockedIp_ = address;
            lockedIp4_ = ip;
        }
    }
    if (sourceIp4_ != ip) {
        sourceIp_ = address;
        sourceIp4_ = ip;
    }
    return true;
}

void SourceFilter::clearSources()
{
    sources_.clear();
    lastSource_ = 0;
    sourceIp_ = sourceLocked_ ? lockedIp_ : std::nullopt;
    sourceIp4_ = ip4(sourceIp_);
}

void SourceFilter::expire(qint64 t, qint64 silentSec)
{
    std::erase_if(sources_, [&](const RawSource& s) { return (t - s.stat.last) / 1000000 > silentSec; });
    lastSource_ = 0;
}

void SourceFilter::noteSourceFilter()
{
    QString detail;
    if (!sourceLocked_)
        detail = QStringLiteral("lock=none");
    else if (lockedIp_)
        detail = QStringLiteral("lock=") + *lockedIp_;
    else
        detail = QStringLiteral("lock=first");
    hooks_.event(QStringLiteral("source_filter"), detail);
}

void SourceFilter::toggleSourceLock(const QString& address)
{
    if (sourceLocked_ && lockedIp_ == address) {
        sourceLocked_ = false;
    } else {
        sourceLocked_ = true;
        lockedIp_ = sourceIp_ = address;
        lockedIp4_ = sourceIp4_ = UdpPort::parseIpv4(address);
    }
    noteSourceFilter();
    hooks_.notify();
}

void SourceFilter::restoreSourceLock(const QString& ip, bool locked)
{
    sourceLocked_ = locked;
    // A stored lock on this PC's own replay must not block a real instrument later.
    lockedIp_ = isLoopbackText(ip) ? std::nullopt : std::optional<QString>(ip);
    lockedIp4_ = ip4(lockedIp_);
    if (locked && lockedIp_) {
        sourceIp_ = lockedIp_;
        sourceIp4_ = lockedIp4_;
    }
}

bool SourceFilter::lockedSilent() const
{
    if (!sourceLocked_ || !lockedIp_)
        return false;
    const auto it
        = std::find_if(sources_.begin(), sources_.end(), [&](const RawSource& s) { return s.address == *lockedIp_; });
    if (it == sources_.end())
        return true;
    return (hooks_.now() - it->stat.last) / 1000000 > kSilentSec;
}

void SourceFilter::beginSelfReplay(const QString& address)
{
    if (selfReplayIp_ == address)
        return;
    if (!selfReplayIp_)
        lockBeforeReplay_ = std::make_pair(sourceLocked_, lockedIp_);
    selfReplayIp_ = address;
    selfReplayIp4_ = UdpPort::parseIpv4(address);
    sourceLocked_ = true;
    lockedIp_ = address;
    lockedIp4_ = selfReplayIp4_;
    hooks_.event(QStringLiteral("replay"), QStringLiteral("source=%1:%2").arg(address).arg(hooks_.listenPort()));
    noteSourceFilter();
    hooks_.notify();
}

void SourceFilter::endSelfReplay()
{
    if (!selfReplayIp_)
        return;
    endedReplayIp4_ = selfReplayIp4_;
    endedReplayAt_ = hooks_.now();
    selfReplayIp_.reset();
    selfReplayIp4_.reset();
    if (lockBeforeReplay_) {
        sourceLocked_ = lockBeforeReplay_->first;
        lockedIp_ = lockBeforeReplay_->second;
        lockedIp4_ = ip4(lockedIp_);
        lockBeforeReplay_.reset();
    }
    sourceIp_ = sourceLocked_ ? lockedIp_ : std::nullopt;
    sourceIp4_ = ip4(sourceIp_);
    noteSourceFilter();
    hooks_.notify();
}

void SourceFilter::refreshOwnIps()
{
    ownIps_ = hooks_.localIpv4();
    ownIp4_.clear();
    for (const QString& ip : ownIps_)
        if (const auto v = UdpPort::parseIpv4(ip))
            ownIp4_.push_back(*v);
}

} // namespace qx
