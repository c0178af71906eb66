#pragma once
// A non-blocking IPv4 UDP socket on the native descriptor, for the options Qt does not give:
// address reuse without port reuse, a large receive buffer, batched reads without allocation, the
// system's receive time of each datagram, and the count of datagrams the system dropped because the
// receive buffer was full.
#include "qx_mobile/utils/result.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

class QSocketNotifier;

namespace qx {

class UdpPort : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool reuseAddress = false;
        bool broadcast = false;
        // Bytes wanted; 0 leaves the system's default. An ordinary user gets at most what the system
        // allows (on Linux net.core.rmem_max); more is forced only with forceReceiveBuffer where the
        // process holds the privilege for it.
        int receiveBuffer = 0;
        bool forceReceiveBuffer = true;
        bool multicastTtlOne = false;
        int readBatch = 1; // datagrams taken per system call where the system can (each holds a 64 KiB slot)
        bool receiveTimes = false; // the system stamps each datagram where it can (Linux)
        bool eventLoopReads = true; // false: another thread waits with waitReadable and reads
    };
    // One datagram as read: valid until the next read. timeUs is the system's receive time in µs
    // since the epoch, 0 where the system gave none.
    struct Datagram {
        const char* data = nullptr;
        qsizetype size = 0;
        quint32 ip = 0;
        quint16 port = 0;
        qint64 timeUs = 0;
    };
    // Largest datagram a drain hands out, and most datagrams one drain reads before it yields.
    static constexpr int kMaxDatagram = 65536;
    static constexpr int kDrainBatch = 4096;

    // Closes now and deletes once control is back in the event loop, so a drain in progress stays safe.
    static void retire(std::unique_ptr<UdpPort>& port);

    // ipv4 in host order (0 = any address); port 0 lets the system choose.
    static Result<std::unique_ptr<UdpPort>> bind(quint32 ipv4, quint16 port, const Options& options);
    ~UdpPort() override;

    quint16 port() const { return port_; }
    quint32 address() const { return address_; }
    int receiveBufferSize() const;

    // Reads waiting datagrams, at most kDrainBatch: onDatagram(data, size, fromIpv4, fromPort).
    template <class F> int drain(F&& onDatagram)
    {
        int n = 0;
        while (n < kDrainBatch) {
            const int got = receive(std::min(kDrainBatch - n, int(slots_.size())));
            for (int i = 0; i < got && isOpen(); ++i) {
                const Datagram& d = slots_[size_t(i)];
                onDatagram(d.data, d.size, d.ip, d.port);
            }
            if (got <= 0 || !isOpen())
                break;
            n += got;
        }
        return n;
    }
    // One system call's worth for a reading thread: the datagrams read, at most readBatch.
    std::span<Datagram> readBatch();
    // Waits up to timeoutMs for a datagram; false on time-out or when closed.
    bool waitReadable(int timeoutMs) const;
    // Ends a wait in another thread early where the system can (reads then find nothing).
    void wakeWaiter();

    // Datagrams the system dropped for this socket (its receive buffer was full) and not taken yet.
    // On Linux every datagram read carries the socket's drop counter; pollKernelDrops() reads it
    // directly, for drops after the last datagram. Elsewhere the system gives no count: always 0.
    quint64 takeKernelDrops();
    void pollKernelDrops();
    // Closes the descriptor at once (the port is free again); the object may still be in a drain.
    void close();
    bool isOpen() const { return fd_ != kClosed; }
    // Bytes sent; 0 when the send buffer is full; -1 with the error in lastError().
    qint64 sendTo(QByteArrayView bytes, quint32 ipv4, quint16 port);
    QString lastError() const { return lastError_; }
    void setReadEnabled(bool on);

    static QString ipv4Text(quint32 ipv4);
    static std::optional<quint32> parseIpv4(const QString& text);

signals:
    void readable();
    void socketError(const QString& message);

private:
    static constexpr qintptr kClosed = -1;
    UdpPort(qintptr fd, quint32 address, quint16 port, const Options& options);
    struct Batch; // the system's message headers, where batched reads exist
    // Fills slots_ [0, result); 0 when nothing waits or on an error.
    int receive(int max);
    void noteDropCounter(quint32 counter);

    qintptr fd_;
    quint32 address_;
    quint16 port_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<char> buffer_;
    std::vector<Datagram> slots_;
    std::unique_ptr<Batch> batch_;
    quint32 dropCounter_ = 0; // the system's last drop count, which wraps at 32 bits
    quint64 dropsUntaken_ = 0;
    QString lastError_;
};

} // namespace qx
