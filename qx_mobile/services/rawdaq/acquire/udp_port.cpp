/*
 * Opens a non-blocking IPv4 datagram socket with native calls and passes what it reads on through
 * slots allocated once. bind sets the options, binds, reads the port back and hands the descriptor
 * to the constructor, which sizes the buffer, the slots and, on Linux, the message headers that
 * point into them. receive does the reading: it fills slots_ from the front, and drain and
 * readBatch hand those slots out. Drop counts arrive with datagrams or by polling, both pass
 * through noteDropCounter, and they add up until takeKernelDrops. Closing sets fd_ to kClosed,
 * which calls that use the descriptor test first.
 */
#include "qx_mobile/services/rawdaq/acquire/udp_port.h"

#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QStringList>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <ctime>
#include <linux/sock_diag.h>
#include <sys/uio.h>
#endif

namespace qx {

namespace {

#ifdef _WIN32
using Fd = SOCKET;
constexpr Fd kBad = INVALID_SOCKET;
void closeFd(Fd fd) { closesocket(fd); }
QString lastSocketError() { return QStringLiteral("socket error %1").arg(WSAGetLastError()); }
bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool setNonBlocking(Fd fd)
{
    u_long on = 1;
    return ioctlsocket(fd, FIONBIO, &on) == 0;
}
#else
using Fd = int;
constexpr Fd kBad = -1;
void closeFd(Fd fd) { ::close(fd); }
QString lastSocketError() { return QString::fromLocal8Bit(std::strerror(errno)); }
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
bool setNonBlocking(Fd fd)
{
    // The flags already set are read first, so that O_NONBLOCK is added to them and does not
    // replace them.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}
#endif

// The cast to const char* suits both systems: Winsock declares the value that way, and POSIX takes
// any object pointer.
bool setInt(Fd fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// The most an ordinary process may ask for; 0 where the system does not say.
int receiveBufferCap()
{
#ifdef __linux__
    QFile f(QStringLiteral("/proc/sys/net/core/rmem_max"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 v = f.readAll().trimmed().toLongLong(&ok);
    // The limit of 1 << 30 keeps the cast to int from overflowing; text that is no number, or not
    // above zero, counts as an unknown cap.
    return ok && v > 0 ? int(std::min<qint64>(v, 1 << 30)) : 0;
#else
    return 0;
#endif
}

// What is wanted, up to as much as the system lets anyone have without privilege; beyond that cap the
// forced form, only where the process may use it (it fails otherwise). Less than wanted is not an error.
void askReceiveBuffer(Fd fd, int wanted, bool mayForce)
{
    const int cap = receiveBufferCap();
#ifdef SO_RCVBUFFORCE
    // With 4000000 wanted and a cap of 200000 the forced call is tried first; when it is refused,
    // control falls through to the plain request, which then asks for 200000.
    if (mayForce && cap > 0 && wanted > cap && setInt(fd, SOL_SOCKET, SO_RCVBUFFORCE, wanted))
        return;
#else
    (void)mayForce;
#endif
    // With an unknown cap the full wish is passed on, and the system cuts it as it sees fit.
    setInt(fd, SOL_SOCKET, SO_RCVBUF, cap > 0 ? std::min(wanted, cap) : wanted);
}

ApiError bindError(const QString& message)
{
    ApiError e;
    e.kind = ApiErrorKind::network;
    e.message = message;
    return e;
}

} // namespace

Result<std::unique_ptr<UdpPort>> UdpPort::bind(quint32 ipv4, quint16 port, const Options& o)
{
#ifdef _WIN32
    // Winsock must be started before the first socket call, and a static local does so once even
    // when several threads bind. The result needs no test here, because socket() fails and reports
    // it if the start failed.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
#endif
    const Fd fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd == kBad)
        return Result<std::unique_ptr<UdpPort>>::err(bindError(lastSocketError()));
    // Address reuse only: a second listener on a taken port must fail rather than share it silently.
    bool ok = setNonBlocking(fd);
    // Each step runs only while ok still holds, so the error read at the end belongs to the step
    // that failed.
    if (ok && o.reuseAddress)
        ok = setInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
#ifdef _WIN32
    // Without this another program could still take the port over there.
    if (ok && !o.reuseAddress)
        ok = setInt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
#endif
    if (ok && o.broadcast)
        ok = setInt(fd, SOL_SOCKET, SO_BROADCAST, 1);
    if (ok && o.multicastTtlOne)
        ok = setInt(fd, IPPROTO_IP, IP_MULTICAST_TTL, 1);
#ifdef __linux__
    // Every datagram then carries the socket's count of drops on a full receive buffer.
    if (ok)
        ok = setInt(fd, SOL_SOCKET, SO_RXQ_OVFL, 1);
    // The time the datagram reached the system, not when a reader got to it.
    if (ok && o.receiveTimes)
        ok = setInt(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
#endif
    if (ok && o.receiveBuffer > 0)
        askReceiveBuffer(fd, o.receiveBuffer, o.forceReceiveBuffer);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(ipv4);
    if (ok)
        ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    // With port 0 the number is known only after binding, so the bound address is read back into
    // sa and the object stores that port.
    socklen_t len = sizeof sa;
    if (ok)
        ok = ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    if (!ok) {
        // The text is fetched before closing, since closing may overwrite the system's last error.
        const QString message = lastSocketError();
        closeFd(fd);
        return Result<std::unique_ptr<UdpPort>>::err(bindError(message));
    }
    // The constructor is private, so std::make_unique could not call it. From here the object owns
    // the descriptor and closes it.
    return Result<std::unique_ptr<UdpPort>>::ok(
        std::unique_ptr<UdpPort>(new UdpPort(qintptr(fd), ipv4, ntohs(sa.sin_port), o)));
}

#ifdef __linux__
// Entry i of each vector belongs to datagram i and to slots_[i]. The headers hold pointers into
// the other vectors, so none of them may be resized after construction.
struct UdpPort::Batch {
    explicit Batch(size_t n)
        : msgs(n)
        , iov(n)
        , from(n)
        , control(n * kControlWords)
    { }
    // Room for the drop counter's and the receive time's control messages, in 8-byte words for
    // their alignment.
    static constexpr size_t kControlWords = (CMSG_SPACE(sizeof(quint32)) + CMSG_SPACE(sizeof(timespec)) + 7) / 8;
    std::vector<mmsghdr> msgs;
    std::vector<iovec> iov;
    std::vector<sockaddr_in> from;
    // One flat array serves all datagrams. Where the two messages take 24 and 32 bytes, (24 + 32 +
    // 7) / 8 gives 7 words, so datagram 2 uses words 14 to 20.
    std::vector<quint64> control;
};
#else
struct UdpPort::Batch {
    explicit Batch(size_t) { }
};
#endif

UdpPort::UdpPort(qintptr fd, quint32 address, quint16 port, const Options& o)
    : fd_(fd)
    , address_(address)
    , port_(port)
{
#ifdef __linux__
    // The clamp keeps at least one slot even for 0 or a negative readBatch, and bounds the memory:
    // 64 slots take 4 MiB of buffer.
    const size_t n = size_t(std::clamp(o.readBatch, 1, kDrainBatch));
#else
    const size_t n = 1;
#endif
    buffer_.resize(n * kMaxDatagram);
    slots_.resize(n);
    batch_ = std::make_unique<Batch>(n);
#ifdef __linux__
    for (size_t i = 0; i < n; ++i) {
        // Each header is tied to its own 64 KiB piece of buffer_ once, for example datagram 2 to
        // the bytes from 131072 on. buffer_ must therefore keep its size for the object's life.
        batch_->iov[i] = { buffer_.data() + i * kMaxDatagram, size_t(kMaxDatagram) };
        msghdr& h = batch_->msgs[i].msg_hdr;
        h.msg_iov = &batch_->iov[i];
        h.msg_iovlen = 1;
    }
#endif
    // Without event-loop reads notifier_ stays null, which is why close and setReadEnabled test
    // it.
    if (!o.eventLoopReads)
        return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdpPort::readable);
}

// Defined here, where Batch is a complete type, because the unique_ptr member needs that to delete
// it.
UdpPort::~UdpPort()
{
    close();
    delete notifier_;
}

void UdpPort::close()
{
    if (fd_ == kClosed)
        return;
    // The notifier is switched off while the descriptor is still valid; otherwise the event loop
    // would go on watching a number the system may give to another file.
    if (notifier_)
        notifier_->setEnabled(false);
    closeFd(Fd(fd_));
    fd_ = kClosed;
}

void UdpPort::retire(std::unique_ptr<UdpPort>& port)
{
    if (!port)
        return;
    port->close();
    // release() empties the caller's pointer, so the caller cannot use the object again, and the
    // deferred deletion becomes its only owner.
    port.release()->deleteLater();
}

// Reports what the system granted, which may differ from what was asked; Linux doubles the
// requested value for its own bookkeeping and returns the doubled one.
int UdpPort::receiveBufferSize() const
{
    if (fd_ == kClosed)
        return 0;
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(Fd(fd_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&v), &len) != 0)
        return 0;
    return v;
}

int UdpPort::receive(int max)
{
    if (fd_ == kClosed || max <= 0)
        return 0;
#ifdef __linux__
    Batch& b = *batch_;
    const unsigned n = unsigned(std::min<size_t>(size_t(max), b.msgs.size()));
    // The system overwrites these lengths and flags with what it delivered, so they are set afresh
    // before each read. A control length left over from a datagram without messages would leave no
    // room for the next one's.
    for (unsigned i = 0; i < n; ++i) {
        msghdr& h = b.msgs[i].msg_hdr;
        h.msg_name = &b.from[i];
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_control = &b.control[i * Batch::kControlWords];
        h.msg_controllen = Batch::kControlWords * 8;
        h.msg_flags = 0;
    }
    int got = ::recvmmsg(int(fd_), b.msgs.data(), n, MSG_DONTWAIT, nullptr);
    // A refused earlier send comes back as an error on a later read; it is not fatal.
    for (int again = 0; got < 0 && (errno == ECONNREFUSED || errno == EINTR) && again < 8; ++again)
        got = ::recvmmsg(int(fd_), b.msgs.data(), n, MSG_DONTWAIT, nullptr);
    // An empty queue is the normal end and stays quiet. Other errors are signalled, including a
    // refused send that is still reported after eight retries.
    if (got < 0) {
        if (!wouldBlock())
            emit socketError(lastSocketError());
        return 0;
    }
    for (int i = 0; i < got; ++i) {
        msghdr& h = b.msgs[size_t(i)].msg_hdr;
        Datagram& s = slots_[size_t(i)];
        // Slots are reused, so the time is cleared first; a datagram without a stamp would
        // otherwise keep that of an earlier one.
        s.timeUs = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level != SOL_SOCKET)
                continue;
            if (c->cmsg_type == SO_RXQ_OVFL) {
                quint32 counter = 0;
                // The value is copied out because the message data need not be aligned for its
                // type.
                std::memcpy(&counter, CMSG_DATA(c), sizeof counter);
                noteDropCounter(counter);
            } else if (c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts {};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                // Widened to 64 bits before multiplying; 5 s and 1234567 ns become 5001234 µs,
                // with the rest below a microsecond cut off.
                s.timeUs = qint64(ts.tv_sec) * 1000000 + qint64(ts.tv_nsec) / 1000;
            }
        }
        s.data = static_cast<const char*>(b.iov[size_t(i)].iov_base);
        s.size = qsizetype(b.msgs[size_t(i)].msg_len);
        s.ip = ntohl(b.from[size_t(i)].sin_addr.s_addr);
        s.port = ntohs(b.from[size_t(i)].sin_port);
    }
    return got;
#else
    sockaddr_in from {};
    socklen_t len = sizeof from;
    auto n = ::recvfrom(Fd(fd_), buffer_.data(), int(kMaxDatagram), 0, reinterpret_cast<sockaddr*>(&from), &len);
#ifndef _WIN32
    for (int again = 0; n < 0 && (errno == ECONNREFUSED || errno == EINTR) && again < 8; ++again) {
        // The length is both input and output, so it is restored before another try.
        len = sizeof from;
        n = ::recvfrom(fd_, buffer_.data(), size_t(kMaxDatagram), 0, reinterpret_cast<sockaddr*>(&from), &len);
    }
#endif
    // Only a negative result is a failure: an empty datagram gives 0 and is still handed out, with
    // size 0.
    if (n < 0) {
        if (!wouldBlock())
            emit socketError(lastSocketError());
        return 0;
    }
    slots_[0]
        = { buffer_.data(), qsizetype(n), quint32(ntohl(from.sin_addr.s_addr)), quint16(ntohs(from.sin_port)), 0 };
    return 1;
#endif
}

std::span<UdpPort::Datagram> UdpPort::readBatch()
{
    const int got = receive(int(slots_.size()));
    return { slots_.data(), size_t(std::max(got, 0)) };
}

// True is only a hint, as errors on the socket also end the wait and the returned events are not
// looked at. The read that follows must cope with finding nothing. A timeout of 0 only looks, and
// a negative one waits without limit.
bool UdpPort::waitReadable(int timeoutMs) const
{
    if (fd_ == kClosed)
        return false;
#ifdef _WIN32
    WSAPOLLFD p {};
    p.fd = Fd(fd_);
    p.events = POLLRDNORM;
    return WSAPoll(&p, 1, timeoutMs) > 0;
#else
    pollfd p {};
    p.fd = int(fd_);
    p.events = POLLIN;
    return ::poll(&p, 1, timeoutMs) > 0;
#endif
}

// Only the receiving side is shut down; the descriptor stays open, so the waiting thread never
// holds a number already reused, and close() is still needed. A stop flag must be set before this
// call, so that the woken thread sees it.
void UdpPort::wakeWaiter()
{
    if (fd_ == kClosed)
        return;
#ifdef _WIN32
    ::shutdown(Fd(fd_), SD_RECEIVE);
#else
    ::shutdown(int(fd_), SHUT_RD);
#endif
}

void UdpPort::noteDropCounter(quint32 counter)
{
    // The counter only grows; a datagram queued before a later poll carries an older value.
    const quint32 step = counter - dropCounter_;
    // Unsigned subtraction survives the wrap: from 0xFFFFFFFE to 3 is a step of 5. An older value,
    // 7 after 10, gives 0xFFFFFFFD, which lies in the upper half and is ignored.
    if (step == 0 || step >= 0x80000000u)
        return;
    dropCounter_ = counter;
    dropsUntaken_ += step;
}

void UdpPort::pollKernelDrops()
{
#if defined(__linux__) && defined(SO_MEMINFO)
    if (fd_ == kClosed)
        return;
    quint32 info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    // len comes back as the bytes written, so the drop entry is used only if the answer reaches
    // that far. Sharing noteDropCounter with receive keeps a drop from being counted twice.
    if (::getsockopt(int(fd_), SOL_SOCKET, SO_MEMINFO, info, &len) == 0 && len > SK_MEMINFO_DROPS * sizeof(quint32))
        noteDropCounter(info[SK_MEMINFO_DROPS]);
#endif
}

// Reading and clearing are separate steps on a plain member, so this must run on the thread that
// reads, or after that thread has been joined.
quint64 UdpPort::takeKernelDrops()
{
    const quint64 n = dropsUntaken_;
    dropsUntaken_ = 0;
    return n;
}

qint64 UdpPort::sendTo(QByteArrayView bytes, quint32 ipv4, quint16 port)
{
    if (fd_ == kClosed) {
        lastError_ = QStringLiteral("socket closed");
        return -1;
    }
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(ipv4);
    const auto n
        = ::sendto(Fd(fd_), bytes.data(), int(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0) {
        // A full send buffer is no error: lastError_ keeps its old text, which therefore says
        // something only after a result of -1.
        if (wouldBlock())
            return 0;
        lastError_ = lastSocketError();
        return -1;
    }
    return qint64(n);
}

// While this is off, datagrams gather in the system's receive buffer and are dropped once it is
// full.
void UdpPort::setReadEnabled(bool on)
{
    if (fd_ != kClosed && notifier_)
        notifier_->setEnabled(on);
}

QString UdpPort::ipv4Text(quint32 ipv4) { return QHostAddress(ipv4).toString(); }

std::optional<quint32> UdpPort::parseIpv4(const QString& text)
{
    // The system's parser also takes shorthand ("10.1" is 10.0.0.1), which would reach a host the
    // user did not name: without ":" only four dotted decimal parts of 0..255 are an address.
    if (!text.contains(QLatin1Char(':'))) {
        const QStringList parts = text.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return std::nullopt;
        quint32 v = 0;
        for (const QString& p : parts) {
            // An empty part comes from text such as "1..2.3". Three digits at most keep part at
            // 999 or below, so the sum cannot overflow; "010" is read as decimal 10.
            if (p.isEmpty() || p.size() > 3)
                return std::nullopt;
            int part = 0;
            for (const QChar c : p) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return std::nullopt;
                part = part * 10 + (c.unicode() - '0');
            }
            if (part > 255)
                return std::nullopt;
            v = (v << 8) | quint32(part);
        }
        return v;
    }
    bool ok = false;
    const quint32 v = QHostAddress(text).toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace qx
