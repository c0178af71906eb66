#pragma once
// A non-blocking IPv4 UDP socket on the native descriptor, for the options Qt does not give:
// address reuse without port reuse, a large receive buffer, and reads without allocation.
#include "qx_mobile/utils/result.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace qx {

class UdpPort : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool reuseAddress = false;
        bool broadcast = false;
        int receiveBuffer = 0; // bytes asked for; 0 leaves the system's default
        bool multicastTtlOne = false;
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
        quint32 ip = 0;
        quint16 port = 0;
        for (; n < kDrainBatch; ++n) {
            const qsizetype size = receiveOne(ip, port);
            if (size < 0)
                break;
            onDatagram(buffer_.data(), size, ip, port);
        }
        return n;
    }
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
    UdpPort(qintptr fd, quint32 address, quint16 port);
    qsizetype receiveOne(quint32& ip, quint16& port);

    qintptr fd_;
    quint32 address_;
    quint16 port_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<char> buffer_;
    QString lastError_;
};

} // namespace qx
