#include "qx_mobile/services/rawdaq/replay/replay_player.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/acquire/udp_port.h"
#include "qx_mobile/services/rawdaq/replay/replay_packets.h"
#include "qx_mobile/utils/log.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <cmath>
#include <cstring>

namespace qx {

namespace {
const QString kTag = QStringLiteral("replay");
const QString kSending = QStringLiteral("正在发送");
} // namespace

ReplayPlayer::ReplayPlayer(RawDaqController* controller, QObject* parent)
    : ReplayPlayer(controller, Options {}, parent)
{ }

ReplayPlayer::ReplayPlayer(RawDaqController* controller, Options options, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , options_(std::move(options))
    , status_(QStringLiteral("选择演示或已保存的文件"))
{
    steady_.start();
    clock_ = options_.clock ? options_.clock : Clock([this] { return steady_.elapsed(); });
    if (!options_.localIpv4)
        options_.localIpv4 = &local_ip::localIpv4;
    if (options_.ownTimer) {
        timer_ = new QTimer(this);
        timer_->setInterval(kTickMs);
        timer_->setTimerType(Qt::PreciseTimer); // the rate rests on the tick count
        connect(timer_, &QTimer::timeout, this, &ReplayPlayer::tick);
    }
}

ReplayPlayer::~ReplayPlayer() { release(); }

bool ReplayPlayer::failStart(ReplaySources& sources, const QString& message)
{
    closeReplaySources(sources);
    error_ = message;
    emit changed();
    return false;
}

bool ReplayPlayer::play(ReplaySources& sources, const ReplaySendTarget& target)
{
    // A listener of the controller may call back while this start is under way.
    if (playing_ || starting_ || disposed_)
        return false;
    const QScopedValueRollback<bool> guard(starting_, true);
    std::erase(sources, nullptr);
    if (sources.empty())
        return failStart(sources, QStringLiteral("先勾选演示或文件"));

    QString text = target.broadcast ? QStringLiteral("255.255.255.255") : target.address;
    if (!target.broadcast && text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        text = QStringLiteral("127.0.0.1");
    const auto ip = UdpPort::parseIpv4(text);
    if (!ip)
        return failStart(sources, QStringLiteral("地址不对"));
    target_ = target;
    const QString address = UdpPort::ipv4Text(*ip);

    bool self = false;
    if (!target.broadcast && controller_ && target.port == controller_->settings().listenPort) {
        QStringList own = controller_->sourceFilter().ownIps();
        if (own.isEmpty())
            own = options_.localIpv4();
        self = address == QLatin1String("127.0.0.1") || own.contains(address);
    }
    if (self && !controller_->counters().listening && !controller_->start(controller_->settings().listenPort))
        return failStart(sources,
            QStringLiteral("发给自己，可是监听不了 UDP :%1（端口被占用？）").arg(controller_->settings().listenPort));

    UdpPort::Options o;
    o.broadcast = true;
    auto bound = UdpPort::bind(0, 0, o);
    if (bound.isErr()) {
        Log::w(kTag, QStringLiteral("send socket: ") + bound.error().userMessage());
        return failStart(sources, QStringLiteral("发不出去"));
    }
    if (!controller_ && self) // the controller went away while it started
        return failStart(sources, QStringLiteral("发不出去"));
    socket_ = std::move(bound.value());
    socket_->setReadEnabled(false);
    playlist_ = std::make_unique<ReplayPlaylist>(std::move(sources), loop_);
    sources.clear();
    targetIp_ = *ip;
    targetPort_ = quint16(target.port);
    held_ = false;
    if (self) {
        selfAddress_ = address;
        controller_->sourceFilter().beginSelfReplay(address);
    }
    sent_ = 0;
    owed_ = 0;
    windowCount_ = 0;
    windowStart_ = now();
    playing_ = true;
    paused_ = false;
    measuredHz_ = 0;
    error_.clear();
    status_ = kSending;
    if (timer_)
        timer_->start();
    emit changed();
    return true;
}

void ReplayPlayer::tick()
{
    if (!playing_ || paused_ || !playlist_ || !socket_ || !targetIp_)
        return;
    const ReplaySource* current = playlist_->current();
    const double rate = replayRateHz(current ? current->nativeHz() : 1.0, speed_);
    owed_ = std::min(owed_ + rate * kTickMs / 1000.0, double(kMaxPerTick));
    // The slack keeps sums of tenths from falling just short of a whole datagram.
    const int n = int(std::min(std::floor(owed_ + 1e-9), double(kMaxPerTick)));
    owed_ = std::max(0.0, owed_ - n);
    for (int i = 0; i < n; ++i) {
        if (!held_) {
            std::optional<QByteArray> payload;
            try {
                payload = playlist_->next();
            } catch (const std::exception& e) {
                failSend(QString::fromUtf8(e.what()));
                return;
            }
            if (!payload) {
                stop(QStringLiteral("已播完"));
                return;
            }
            // One buffer serves every datagram: resizing keeps its capacity.
            const qsizetype size = payload->size();
            datagram_.resize(size + 2);
            std::memcpy(datagram_.data(), payload->constData(), size_t(size));
            datagram_[size] = char(0xFF);
            datagram_[size + 1] = char(0xFF);
            held_ = true;
        }
        const qint64 r = socket_->sendTo(datagram_, *targetIp_, targetPort_);
        if (r == 0) {
            // The send buffer is full: what is left of this tick is owed to the next one.
            owed_ = std::min(owed_ + double(n - i), double(kMaxPerTick));
            break;
        }
        if (r < 0) {
            failSend(socket_->lastError());
            return;
        }
        held_ = false;
        ++sent_;
    }
    const qint64 t = now();
    if (t - windowStart_ >= kWindowMs) {
        measuredHz_ = double(sent_ - windowCount_) * 1000.0 / double(t - windowStart_);
        windowStart_ = t;
        windowCount_ = sent_;
        if (!playlist_->currentName().isEmpty())
            status_ = playlist_->currentName();
        emit changed();
    }
}

void ReplayPlayer::failSend(const QString& why)
{
    Log::w(kTag, QStringLiteral("send failed: ") + why);
    release();
    error_ = QStringLiteral("UDP 发不出去");
    emit changed();
}

void ReplayPlayer::release()
{
    if (timer_)
        timer_->stop();
    if (playlist_) {
        playlist_->close();
        playlist_.reset();
    }
    socket_.reset();
    targetIp_.reset();
    targetPort_ = 0;
    held_ = false;
    playing_ = false;
    paused_ = false;
    measuredHz_ = 0;
    if (selfAddress_) {
        selfAddress_.reset();
        if (controller_)
            controller_->sourceFilter().endSelfReplay();
    }
}

void ReplayPlayer::stop(const std::optional<QString>& status)
{
    const bool was = playing_;
    release();
    if (status)
        status_ = *status;
    if (was || status)
        emit changed();
}

void ReplayPlayer::togglePause()
{
    if (!playing_)
        return;
    paused_ = !paused_;
    status_ = paused_ ? QStringLiteral("已暂停") : kSending;
    windowStart_ = now();
    windowCount_ = sent_;
    emit changed();
}

void ReplayPlayer::setSpeed(double x)
{
    const double v = clampReplaySpeed(x);
    if (v == speed_)
        return;
    speed_ = v;
    emit changed();
}

void ReplayPlayer::setLoop(bool on)
{
    loop_ = on;
    if (playlist_)
        playlist_->setLoop(on);
    emit changed();
}

std::optional<double> ReplayPlayer::hz() const
{
    if (!playing_ || !playlist_ || !playlist_->current())
        return std::nullopt;
    return replayRateHz(playlist_->current()->nativeHz(), speed_);
}

void ReplayPlayer::dispose()
{
    if (disposed_)
        return;
    stop();
    disposed_ = true;
    disconnect(this, nullptr, nullptr, nullptr);
}

} // namespace qx
