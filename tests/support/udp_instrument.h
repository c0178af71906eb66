#pragma once
// A loopback peer that plays the instrument: sends frames to a listen port from its own
// 127.0.0.x address and receives the commands sent to it.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTest>
#include <QUdpSocket>
#include <initializer_list>

namespace qx::test {

// A port free on all addresses at the time of asking.
inline quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0);
    return s.localPort();
}

// One wavelength frame (channel 1, values above 1510000 pm) closed by the next marker.
inline QByteArray wlFrame(std::initializer_list<int> values)
{
    QByteArray f("\xFF\xFF\x00\x00", 4);
    f += char(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        f += char(1);
    for (int v : values) {
        f += char(v & 0xFF);
        f += char(v >> 8);
    }
    return f + QByteArray("\xFF\xFF", 2);
}

// One spectrum frame closed by the next marker, so it is handled at once.
inline QByteArray osFrame(int channel, std::initializer_list<int> samples)
{
    QByteArray f("\xFF\xFF\x00\x00", 4);
    f += char(64 + channel - 1);
    f += char(samples.size());
    f += char(0);
    for (int v : samples) {
        f += char(v & 0xFF);
        f += char(v >> 8);
    }
    return f + QByteArray("\xFF\xFF", 2);
}

class UdpInstrument {
public:
    explicit UdpInstrument(const char* address = "127.0.0.2")
    {
        ok_ = socket_.bind(QHostAddress(QString::fromLatin1(address)), 0);
    }
    bool bound() const { return ok_; }
    quint16 port() const { return socket_.localPort(); }

    void sendTo(quint16 listenPort, const QByteArray& datagram)
    {
        socket_.writeDatagram(datagram, QHostAddress::LocalHost, listenPort);
    }
    // The next datagram sent to the peer, or empty after the wait.
    QByteArray receive(int waitMs = 3000)
    {
        if (!QTest::qWaitFor([this] { return socket_.hasPendingDatagrams(); }, waitMs))
            return {};
        QByteArray d(int(socket_.pendingDatagramSize()), '\0');
        socket_.readDatagram(d.data(), d.size());
        return d;
    }

private:
    QUdpSocket socket_;
    bool ok_ = false;
};

} // namespace qx::test
