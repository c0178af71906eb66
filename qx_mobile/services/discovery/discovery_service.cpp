#include "qx_mobile/services/discovery/discovery_service.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/services/discovery/platform/multicast.h"
#include "qx_mobile/services/rawdaq/acquire/udp_port.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace qx {

namespace {
const QString kTag = QStringLiteral("discovery");
} // namespace

UdpDiscoveryService::UdpDiscoveryService(QObject* parent)
    : UdpDiscoveryService(Options {}, parent)
{ }

UdpDiscoveryService::UdpDiscoveryService(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , expiryTimer_(new QTimer(this))
{
    connect(expiryTimer_, &QTimer::timeout, this, &UdpDiscoveryService::expire);
}

UdpDiscoveryService::~UdpDiscoveryService()
{
    for (auto& s : sockets_)
        s->close();
}

qint64 UdpDiscoveryService::now() const { return options_.clock ? options_.clock() : nowEpochMicros(); }

void UdpDiscoveryService::start(std::function<void(bool)> done)
{
    if (running_) {
        if (done)
            QTimer::singleShot(0, this, [done] { done(true); });
        return;
    }
    running_ = true;
    const quint64 generation = ++generation_;
    QPointer<UdpDiscoveryService> self(this);
    MulticastPlatform::acquire(options_.messenger, [self, generation, done] {
        if (!self)
            return;
        // A stop (and perhaps a new start) came while the lock was asked for: this start is over.
        if (!self->running_ || generation != self->generation_) {
            if (!self->running_)
                MulticastPlatform::release(self->options_.messenger);
            if (done)
                done(false);
            return;
        }
        self->bind();
        if (done)
            done(!self->sockets_.empty());
    });
}

void UdpDiscoveryService::bind()
{
    UdpPort::Options o;
    o.reuseAddress = true;
    o.broadcast = true;
    o.multicastTtlOne = true;
    for (const quint16 port : options_.ports) {
        auto r = UdpPort::bind(options_.bindAddress, port, o);
        if (r.isErr()) {
            Log::d(kTag,
                QStringLiteral("bind :") + QString::number(port) + QStringLiteral(" failed: ")
                    + r.error().message.value_or(r.error().userMessage()));
            continue;
        }
        UdpPort* socket = r.value().get();
        connect(socket, &UdpPort::readable, this, [this, socket] { drain(socket); });
        Log::i(kTag, QStringLiteral("listening UDP :") + QString::number(socket->port()));
        sockets_.push_back(std::move(r.value()));
    }
    expiryTimer_->start(options_.sweepPeriod);
}

void UdpDiscoveryService::stop()
{
    running_ = false;
    expiryTimer_->stop();
    for (auto& s : sockets_)
        UdpPort::retire(s);
    sockets_.clear();
    MulticastPlatform::release(options_.messenger);
    table_.clear();
    order_.clear();
}

std::vector<quint16> UdpDiscoveryService::boundPorts() const
{
    std::vector<quint16> out;
    for (const auto& s : sockets_)
        out.push_back(s->port());
    return out;
}

void UdpDiscoveryService::drain(UdpPort* socket)
{
    // Every waiting datagram is read, so the socket never stays readable behind one announcement.
    socket->drain([this](const char* data, qsizetype size, quint32 ip, quint16) {
        if (!running_)
            return;
        auto packet = DiscoveryPacket::parse(QByteArray(data, size), UdpPort::ipv4Text(ip), now());
        if (packet)
            accept(std::move(*packet));
    });
}

void UdpDiscoveryService::accept(DiscoveryPacket packet)
{
    const QString key = packet.entryKey();
    const auto it = table_.find(key);
    bool same = false;
    if (it == table_.end()) {
        order_.append(key);
    } else {
        same = it->port == packet.port && it->ver == packet.ver && it->display() == packet.display();
    }
    // Replaced even when only the time changed, so that a regular announcer never expires.
    table_.insert(key, packet);
    if (same)
        return;
    Log::i(kTag,
        QStringLiteral("found ") + packet.sn.value_or(QStringLiteral("null")) + QStringLiteral(" @ ")
            + packet.bestHost() + QLatin1Char(':') + QString::number(packet.port));
    emit announced(packet);
}

void UdpDiscoveryService::expire()
{
    if (!running_)
        return;
    const qint64 limit = now() - qint64(options_.expiry.count()) * 1000;
    QStringList kept;
    for (const QString& key : std::as_const(order_)) {
        const auto it = table_.find(key);
        if (it == table_.end())
            continue;
        if (it->receivedAt < limit)
            table_.erase(it);
        else
            kept.append(key);
    }
    order_ = std::move(kept);
}

std::vector<DiscoveryPacket> UdpDiscoveryService::found() const
{
    std::vector<DiscoveryPacket> out;
    out.reserve(size_t(order_.size()));
    for (const QString& key : order_)
        if (const auto it = table_.constFind(key); it != table_.constEnd())
            out.push_back(*it);
    std::stable_sort(out.begin(), out.end(), [](const DiscoveryPacket& a, const DiscoveryPacket& b) {
        return a.sn.value_or(QString()) < b.sn.value_or(QString());
    });
    return out;
}

} // namespace qx
