/*
 * Sends text commands as UDP datagrams and logs them together with the replies. sendCommand
 * settles the source and a local address, writeCmd queues the datagram on the event loop with one
 * retry, and finishSend or failSend records the outcome. Replies come in on a separate socket that
 * openCmdSock binds, and onCmdReadable logs those from the last target or the current source. The
 * send socket is kept between commands and bound anew after a failure or a change of local
 * address.
 */
#include "qx_mobile/services/rawdaq/acquire/command_link.h"

#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/acquire/source_filter.h"
#include "qx_mobile/services/rawdaq/acquire/udp_port.h"
#include "qx_mobile/utils/local_ip.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/work_mode.h"

#include <QDateTime>
#include <QTimer>

namespace qx {

namespace {

const QString kTag = QStringLiteral("rawdaq");

QByteArray commandBytes(const QString& text)
{
    // One byte per UTF-16 unit, keeping the low eight bits: Latin-1 text passes unchanged, while
    // U+4E2D would go out as 0x2D.
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(text[i].unicode() & 0xFF);
    return out;
}

} // namespace

QString CmdNote::clock() const
{
    // The note's time is in microseconds and Qt wants milliseconds.
    return QDateTime::fromMSecsSinceEpoch(time / 1000).toString(QStringLiteral("HH:mm:ss"));
}

CommandLink::CommandLink(SourceFilter& filter, quint16 commandPort, quint16 replyPort, Hooks hooks)
    : filter_(filter)
    , commandPort_(commandPort)
    , replyPort_(replyPort)
    , hooks_(std::move(hooks))
{ }

CommandLink::~CommandLink()
{
    UdpPort::retire(cmdSock_);
    UdpPort::retire(sendSock_);
}

void CommandLink::addNote(CmdNote note)
{
    cmdLog_.push_back(std::move(note));
    while (cmdLog_.size() > std::size_t(kCmdLogLimit))
        cmdLog_.pop_front();
}

void CommandLink::clearCmdLog()
{
    if (cmdLog_.empty())
        return;
    cmdLog_.clear();
    hooks_.notify();
}

void CommandLink::restoreIssuedMode(const QString& mode)
{
    // Only these two tokens are stored; any other leaves the mode as it was, and listeners hear
    // only of a real change.
    if (mode != QLatin1String("wl") && mode != QLatin1String("os"))
        return;
    if (issuedMode_ == mode)
        return;
    issuedMode_ = mode;
    hooks_.notify();
}

void CommandLink::closeSockets()
{
    UdpPort::retire(cmdSock_);
    dropSendSocket();
}

void CommandLink::dropSendSocket()
{
    UdpPort::retire(sendSock_);
    sendSockIp_ = 0;
}

UdpPort* CommandLink::socketOn(quint32 local)
{
    // The bound socket is reused while the local address stays the same; otherwise the old one
    // goes before a new one is bound to a port the system picks.
    if (sendSock_ && sendSockIp_ == local)
        return sendSock_.get();
    dropSendSocket();
    auto bound = UdpPort::bind(local, 0, {});
    if (bound.isErr())
        return nullptr;
    sendSock_ = std::move(bound.value());
    sendSockIp_ = local;
    UdpPort* s = sendSock_.get();
    // Incoming data is read and thrown away here, since replies are logged from the reply socket
    // only.
    connect(s, &UdpPort::readable, s, [s] { s->drain([](const char*, qsizetype, quint32, quint16) {}); });
    connect(
        s, &UdpPort::socketError, this, [](const QString& e) { Log::w(kTag, QStringLiteral("send socket: ") + e); });
    return s;
}

void CommandLink::sendCommand(const QString& text, std::function<void(bool)> done)
{
    // Shared, because the callback outlives this call inside the timer lambdas; it may be empty.
    // Refusals in this function run it before returning, whereas after writeCmd it runs in a later
    // turn of the event loop.
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto give = [finish](bool ok) {
        if (*finish)
            (*finish)(ok);
    };
    const std::optional<QString> sourceIp = filter_.sourceIp();
    if (!sourceIp) {
        addNote(CmdNote { hooks_.now(), true, text, std::nullopt, QStringLiteral("无数据源"), true });
        hooks_.notify();
        give(false);
        return;
    }
    const QString source = *sourceIp;
    filter_.refreshOwnIps();
    const QStringList& own = filter_.ownIps_;
    const auto local = local_ip::pickSendIp(source, own);
    if (!local) {
        sendIp_.reset();
        // Two reasons for having no local address are told apart: the source is this machine
        // itself, or no own address shares its subnet.
        const QString message = own.contains(source)
            ? QStringLiteral("数据来源 ") + source + QStringLiteral(" 是本机地址")
            : QStringLiteral("本机没有和 ") + source + QStringLiteral(" 同一网段的地址");
        addNote(CmdNote { hooks_.now(), true, text, source, message });
        hooks_.notify();
        give(false);
        return;
    }
    const auto local4 = UdpPort::parseIpv4(*local);
    const auto target4 = UdpPort::parseIpv4(source);
    QString error;
    // socketOn is reached only when both addresses parsed, so the dereferences below are valid.
    if (!local4 || !target4)
        error = QStringLiteral("不是 IPv4 地址：") + (!local4 ? *local : source);
    else if (!socketOn(*local4))
        error = QStringLiteral("无法绑定 ") + *local;
    if (!error.isEmpty()) {
        Log::w(kTag, QStringLiteral("send cmd failed: ") + error);
        failSend(text, source, error);
        give(false);
        return;
    }
    // Set before the datagram leaves, so that its reply is accepted even if the filter has moved
    // to another source by then.
    lastCmdTarget_ = *target4;
    writeCmd(commandBytes(text), *local4, *target4, text, finish);
}

void CommandLink::writeCmd(const QByteArray& bytes, quint32 local, quint32 target, const QString& text,
    std::shared_ptr<std::function<void(bool)>> done)
{
    // Yield once first, as a burst of commands would otherwise hold the loop.
    QTimer::singleShot(0, this, [=, this] {
        // Looked up again instead of captured: another command or closeSockets may have replaced
        // or dropped the socket since this was queued.
        UdpPort* s = socketOn(local);
        if (!s) {
            finishSend(0, local, target, text, done);
            return;
        }
        // A negative result is an error and fails at once, a positive one is success, and zero
        // gets a single second try after 50 ms.
        const qint64 sent = s->sendTo(bytes, target, commandPort_);
        if (sent < 0) {
            Log::w(kTag, QStringLiteral("send: ") + s->lastError());
            finishSend(0, local, target, text, done);
            return;
        }
        if (sent > 0) {
            finishSend(sent, local, target, text, done);
            return;
        }
        QTimer::singleShot(50, this, [=, this] {
            UdpPort* again = socketOn(local);
            qint64 n = 0;
            if (again) {
                n = again->sendTo(bytes, target, commandPort_);
                if (n < 0) {
                    Log::w(kTag, QStringLiteral("send retry: ") + again->lastError());
                    n = 0;
                }
            }
            finishSend(n, local, target, text, done);
        });
    });
}

void CommandLink::finishSend(qint64 sent, quint32 local, quint32 target, const QString& text,
    const std::shared_ptr<std::function<void(bool)>>& done)
{
    const QString address = UdpPort::ipv4Text(target);
    const auto give = [&](bool ok) {
        if (*done)
            (*done)(ok);
    };
    // Zero or less counts as failure, which is why writeCmd passes 0 when it has no socket.
    if (sent <= 0) {
        failSend(text, address, QStringLiteral("发送失败"));
        give(false);
        return;
    }
    const QString localText = UdpPort::ipv4Text(local);
    sendIp_ = localText;
    addNote(CmdNote { hooks_.now(), true, text, address, std::nullopt });
    Log::i(kTag, QStringLiteral("cmd \"%1\" → %2:%3 via %4").arg(text, address).arg(commandPort_).arg(localText));
    // The mode follows a command only once it has been sent, so a failed mode command leaves
    // issuedMode_ alone.
    if (const auto mode = work_mode::modeTokenFromCommand(text))
        restoreIssuedMode(*mode);
    hooks_.notify();
    give(true);
}

void CommandLink::failSend(const QString& text, const std::optional<QString>& address, const QString& message)
{
    // Without the old socket the next command has to bind a fresh one, even on the same local
    // address.
    dropSendSocket();
    hooks_.rearmReceive();
    addNote(CmdNote { hooks_.now(), true, text, address, message });
    hooks_.notify();
}

void CommandLink::openCmdSock()
{
    // Repeated calls are harmless, and after a failed bind cmdSock_ stays empty, so a later call
    // tries again.
    if (cmdSock_)
        return;
    UdpPort::Options o;
    o.reuseAddress = true; // both controllers of the program take replies here
    o.broadcast = true;
    auto bound = UdpPort::bind(0, replyPort_, o);
    if (bound.isErr()) {
        Log::w(
            kTag, QStringLiteral("bind :%1 failed: %2").arg(replyPort_).arg(bound.error().message.value_or(QString())));
        return;
    }
    cmdSock_ = std::move(bound.value());
    connect(cmdSock_.get(), &UdpPort::readable, this, &CommandLink::onCmdReadable);
    Log::i(kTag, QStringLiteral("listening UDP :%1").arg(cmdSock_->port()));
}

void CommandLink::onCmdReadable()
{
    if (!cmdSock_)
        return;
    bool added = false;
    // One time is taken for the whole drain, so all notes from it carry the same stamp.
    const qint64 t = hooks_.now();
    cmdSock_->drain([&](const char* data, qsizetype size, quint32 ip, quint16) {
        // Replies count only from the instrument the commands go to.
        if (!(lastCmdTarget_ == ip || filter_.sourceIp4_ == ip)) {
            if (ignoredReplyFrom_ != ip) // once per stranger in a row, so a flood cannot flood the log
                Log::i(kTag, QStringLiteral("reply from %1 ignored").arg(UdpPort::ipv4Text(ip)));
            ignoredReplyFrom_ = ip;
            return;
        }
        const QString address = UdpPort::ipv4Text(ip);
        // A datagram can hold several printable runs; each becomes its own note unless trimming
        // leaves it empty.
        for (const QString& run : raw_frame::extractPrintable(QByteArrayView(data, size))) {
            const QString text = run.trimmed();
            if (text.isEmpty())
                continue;
            addNote(CmdNote { t, false, text, address, std::nullopt });
            added = true;
        }
    });
    // One notification covers the whole batch, and none is sent if nothing was logged.
    if (added)
        hooks_.notify();
}

} // namespace qx
