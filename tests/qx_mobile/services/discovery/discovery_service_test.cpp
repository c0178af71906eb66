// Discovery over real UDP on loopback: both announcement forms, one event per new or changed entry, expiry,
// start and stop (including a stop while the start still waits), ports that cannot be bound, and the lock.
#include "qx_mobile/services/discovery/discovery_service.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/services/discovery/platform/multicast.h"
#include "qx_mobile/services/rawdaq/acquire/udp_port.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace qx;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kLoopback = 0x7f000001;

class DiscoveryTest : public ::testing::Test {
protected:
    UdpDiscoveryService::Options options(std::vector<quint16> ports = { 0, 0 })
    {
        UdpDiscoveryService::Options o;
        o.ports = std::move(ports);
        o.bindAddress = kLoopback;
        o.sweepPeriod = 20ms;
        o.clock = [this] { return now; };
        return o;
    }
    static bool start(UdpDiscoveryService& service)
    {
        std::optional<bool> result;
        service.start([&](bool ok) { result = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
        return result.value_or(false);
    }
    void announce(quint16 port, const QByteArray& payload)
    {
        sender.writeDatagram(payload, QHostAddress(QHostAddress::LocalHost), port);
    }
    static QStringList sns(const std::vector<DiscoveryPacket>& list)
    {
        QStringList out;
        for (const auto& p : list)
            out.append(p.sn.value_or(QStringLiteral("-")));
        return out;
    }

    qint64 now = 1767225600000000;
    QUdpSocket sender;
};

} // namespace

TEST_F(DiscoveryTest, BothFormsOneEventPerChangeAndExpiry)
{
    UdpDiscoveryService service(options());
    QSignalSpy events(&service, &UdpDiscoveryService::announced);
    ASSERT_TRUE(start(service));
    const auto ports = service.boundPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_NE(ports[0], ports[1]);

    announce(ports[0], R"({"sn":"B2","ver":"2.1","ips":["10.9.9.9","127.0.0.7"],"port":8081})");
    announce(ports[1], "sn:A1|ver:1.0|port:8080");
    announce(ports[1], "idn:D7|sn:");
    announce(ports[0], "no announcement");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() == 3; }, 2000));
    // Sorted by serial number; an empty one first.
    const auto found = service.found();
    EXPECT_EQ(sns(found), (QStringList { "", "A1", "B2" }));
    EXPECT_EQ(found[2].bestHost(), QStringLiteral("127.0.0.7")); // the announced address in the sender's /16
    EXPECT_EQ(found[2].address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(found[2].port, 8081);

    // An unchanged announcement refreshes its entry quietly; a new version is an event for the same entry.
    for (int i = 0; i < 3; ++i) {
        now += 6000000;
        announce(ports[1], "sn:A1|ver:1.0|port:8080");
        test::spin(60); // a few sweeps
    }
    EXPECT_EQ(events.count(), 3);
    EXPECT_EQ(sns(service.found()), (QStringList { "A1" })); // the others went silent 18 s ago
    announce(ports[1], "sn:A1|ver:1.1|port:8080");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() == 4; }, 2000));
    EXPECT_EQ(events.last()[0].value<DiscoveryPacket>().ver, QStringLiteral("1.1"));
    EXPECT_EQ(service.found().size(), 1u);

    // Exactly the expiry age is kept; one microsecond more is gone, without an event.
    now += 8000000;
    test::spin(80);
    EXPECT_EQ(service.found().size(), 1u);
    now += 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.found().empty(); }, 2000));
    EXPECT_EQ(events.count(), 4);
}

TEST_F(DiscoveryTest, EveryWaitingDatagramIsRead)
{
    UdpDiscoveryService service(options({ 0 }));
    QSignalSpy events(&service, &UdpDiscoveryService::announced);
    ASSERT_TRUE(start(service));
    const quint16 port = service.boundPorts().at(0);
    for (int i = 0; i < 200; ++i)
        announce(port, "sn:S" + QByteArray::number(1000 + i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() == 200; }, 3000));
    EXPECT_EQ(service.found().size(), 200u);
    EXPECT_EQ(service.found().front().sn, QStringLiteral("S1000"));
}

TEST_F(DiscoveryTest, StartStopAndRestart)
{
    UdpDiscoveryService service(options());
    QSignalSpy events(&service, &UdpDiscoveryService::announced);
    ASSERT_TRUE(start(service));
    const auto ports = service.boundPorts();
    ASSERT_TRUE(start(service)); // already running: true at once, nothing bound again
    EXPECT_EQ(service.boundPorts(), ports);
    announce(ports[0], "sn:A1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() == 1; }, 2000));

    service.stop();
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.found().empty());
    EXPECT_TRUE(service.boundPorts().empty());
    announce(ports[0], "sn:A2");
    test::spin(100);
    EXPECT_EQ(events.count(), 1);

    // A fresh table after the next start; listeners from before hear the new events.
    ASSERT_TRUE(start(service));
    announce(service.boundPorts()[0], "sn:A1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() == 2; }, 2000));
    EXPECT_EQ(service.found().size(), 1u);
    service.stop();

    // A stop while the start still waits for the lock: that start binds nothing and gives false.
    std::optional<bool> first;
    service.start([&](bool ok) { first = ok; });
    service.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 2000));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(service.boundPorts().empty());
    // …and with a new start behind it, only the new one binds.
    first.reset();
    std::optional<bool> second;
    service.start([&](bool ok) { first = ok; });
    service.stop();
    service.start([&](bool ok) { second = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 2000));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(service.boundPorts().size(), 2u);
}

TEST_F(DiscoveryTest, PortsThatCannotBeBound)
{
    // Held by a socket without address reuse, a port cannot be shared.
    auto holder = UdpPort::bind(kLoopback, 0, UdpPort::Options {});
    ASSERT_TRUE(holder.isOk());
    const quint16 taken = holder.value()->port();
    UdpDiscoveryService one(options({ taken, 0 }));
    EXPECT_TRUE(start(one));
    ASSERT_EQ(one.boundPorts().size(), 1u);
    EXPECT_NE(one.boundPorts()[0], taken);

    UdpDiscoveryService none(options({ taken }));
    EXPECT_FALSE(start(none));
    EXPECT_TRUE(none.isRunning()); // only stop clears it
    none.stop();
    EXPECT_FALSE(none.isRunning());
}

TEST_F(DiscoveryTest, MulticastLock)
{
    InProcessMessenger messenger;
    QStringList calls;
    bool answer = true;
    messenger.setHandler(channel::kMulticast, [&](const QString& method, const QVariant&, ReplyFn reply) {
        calls.append(method);
        reply(answer ? MethodReply::success() : MethodReply::error(QStringLiteral("denied")));
    });
    const auto settle = [] { test::spin(30); };
    MulticastPlatform::acquire(&messenger);
    settle();
    MulticastPlatform::acquire(&messenger); // held: no second call
    settle();
    EXPECT_TRUE(MulticastPlatform::held());
    MulticastPlatform::release(&messenger);
    MulticastPlatform::release(&messenger);
    settle();
    EXPECT_FALSE(MulticastPlatform::held());
    EXPECT_EQ(calls, (QStringList { "acquire", "release" }));

    // Refused: the flag stays off and release does not call.
    answer = false;
    MulticastPlatform::acquire(&messenger);
    settle();
    MulticastPlatform::release(&messenger);
    settle();
    EXPECT_EQ(calls.size(), 3);
    EXPECT_FALSE(MulticastPlatform::held());

    // Unserved (the desktop): discovery works without the lock.
    answer = true;
    calls.clear();
    auto o = options({ 0 });
    o.messenger = &messenger;
    UdpDiscoveryService service(o);
    ASSERT_TRUE(start(service));
    EXPECT_TRUE(MulticastPlatform::held());
    // A stop while the lock is being asked for gives back the lock that arrives afterwards.
    service.stop();
    settle();
    EXPECT_FALSE(MulticastPlatform::held());
    service.start();
    service.stop();
    settle();
    EXPECT_FALSE(MulticastPlatform::held());
    EXPECT_EQ(calls, (QStringList { "acquire", "release", "acquire", "release" }));

    UdpDiscoveryService unserved(options({ 0 }));
    EXPECT_TRUE(start(unserved));
    EXPECT_FALSE(MulticastPlatform::held());
}
