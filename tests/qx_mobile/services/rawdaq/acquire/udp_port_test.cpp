#include "qx_mobile/services/rawdaq/acquire/udp_port.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {
constexpr quint32 kLoopback = (127u << 24) | 1u;
}

TEST(UdpPort, SharingOnlyWhenBothAskForIt)
{
    UdpPort::Options exclusive;
    UdpPort::Options shared;
    shared.reuseAddress = true;

    auto a = UdpPort::bind(0, 0, exclusive);
    ASSERT_TRUE(a.isOk());
    EXPECT_TRUE(UdpPort::bind(0, a.value()->port(), exclusive).isErr());
    EXPECT_TRUE(UdpPort::bind(0, a.value()->port(), shared).isErr());

    auto b = UdpPort::bind(0, 0, shared);
    ASSERT_TRUE(b.isOk());
    EXPECT_TRUE(UdpPort::bind(0, b.value()->port(), shared).isOk()); // the reply port is shared on purpose

    // Once closed the port is free at once.
    const quint16 port = a.value()->port();
    a.value()->close();
    EXPECT_TRUE(UdpPort::bind(0, port, exclusive).isOk());
}

TEST(UdpPort, SendDrainAndClose)
{
    UdpPort::Options o;
    o.receiveBuffer = 4 * 1024 * 1024;
    auto rx = UdpPort::bind(kLoopback, 0, o);
    auto tx = UdpPort::bind(kLoopback, 0, {});
    ASSERT_TRUE(rx.isOk() && tx.isOk());
    EXPECT_GT(rx.value()->receiveBufferSize(), 0);
    for (const char* d : { "one", "two", "" })
        EXPECT_EQ(tx.value()->sendTo(QByteArrayView(d), kLoopback, rx.value()->port()), qint64(qstrlen(d)));

    QList<QByteArray> got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rx.value()->drain([&](const char* p, qsizetype n, quint32 ip, quint16 from) {
                EXPECT_EQ(ip, kLoopback);
                EXPECT_EQ(from, tx.value()->port());
                got << QByteArray(p, n);
            });
            return got.size() == 3;
        },
        2000));
    EXPECT_EQ(got, (QList<QByteArray> { "one", "two", "" }));

    rx.value()->close();
    EXPECT_EQ(rx.value()->drain([](const char*, qsizetype, quint32, quint16) {}), 0);
    EXPECT_EQ(rx.value()->sendTo("x", kLoopback, 9), -1);
    EXPECT_EQ(UdpPort::parseIpv4(QStringLiteral("10.1.2.3")), (10u << 24) | (1u << 16) | (2u << 8) | 3u);
    EXPECT_FALSE(UdpPort::parseIpv4(QStringLiteral("::1")));
    // Only four dotted decimal parts: shorthand would name another host.
    for (const char* bad : { "1.2.3", "10.1", "167772161", "1.2.3.4.5", "1..2.3", "1.2.3.256", "0x7f.0.0.1", " 1.2.3.4",
             "1.2.3.4 ", "+1.2.3.4", "1.2.3.0004", "" })
        EXPECT_FALSE(UdpPort::parseIpv4(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(UdpPort::parseIpv4(QStringLiteral("010.0.0.1")), (10u << 24) | 1u); // decimal, not octal
    EXPECT_EQ(UdpPort::parseIpv4(QStringLiteral("255.255.255.255")), 0xFFFFFFFFu);
    EXPECT_EQ(UdpPort::ipv4Text(kLoopback), QStringLiteral("127.0.0.1"));
}

#ifdef __linux__
namespace {

// The system's own drop count of a UDP socket bound to 127.0.0.1:port (the last column of /proc/net/udp).
qint64 procDrops(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 2 && cols[1] == local)
            return cols.last().toLongLong();
    }
    return -1;
}

} // namespace

TEST(UdpPort, KernelDropsOnAFullReceiveBufferAreCounted)
{
    // A tiny receive buffer, a burst while nobody reads: on loopback a send either lands in the
    // queue or is dropped on the spot, so sent - received is exactly what the system dropped.
    UdpPort::Options small;
    small.receiveBuffer = 4096;
    small.readBatch = 8;
    auto rx = UdpPort::bind(kLoopback, 0, small);
    auto tx = UdpPort::bind(kLoopback, 0, {});
    ASSERT_TRUE(rx.isOk() && tx.isOk());
    UdpPort& in = *rx.value();
    const QByteArray payload(300, 'd');
    auto burst = [&](int count) {
        int sent = 0;
        for (int i = 0; i < count; ++i)
            sent += tx.value()->sendTo(payload, kLoopback, in.port()) == payload.size() ? 1 : 0;
        return sent;
    };
    auto drainAll = [&] {
        int got = 0;
        while (in.drain([&](const char*, qsizetype n, quint32, quint16) { got += n == payload.size() ? 1 : 0; }) > 0) {
        }
        return got;
    };

    int sent = burst(2000);
    int received = drainAll();
    ASSERT_GT(sent - received, 1000) << "the buffer should have overflowed";
    // What was queued went in before the drops, so it carries none: the counter is read directly.
    in.pollKernelDrops();
    quint64 counted = in.takeKernelDrops();
    EXPECT_EQ(counted, quint64(sent - received));
    EXPECT_EQ(procDrops(in.port()), qint64(sent - received));
    EXPECT_EQ(in.takeKernelDrops(), 0u); // taken once

    // A second overrun, then datagrams that fit: these carry the new count with them, no poll needed.
    const int sent2 = burst(2000);
    const int received2 = drainAll();
    const int sent3 = burst(3);
    const int received3 = drainAll();
    EXPECT_EQ(sent3, received3);
    counted += in.takeKernelDrops();
    sent += sent2 + sent3;
    received += received2 + received3;
    EXPECT_EQ(counted, quint64(sent - received));
    EXPECT_EQ(procDrops(in.port()), qint64(sent - received));
}
#endif
