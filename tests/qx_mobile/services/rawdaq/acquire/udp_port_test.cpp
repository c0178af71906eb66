#include "qx_mobile/services/rawdaq/acquire/udp_port.h"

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
