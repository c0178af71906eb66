// The test instrument's live channel: the handshake with the token query, subscriptions and the
// messages that the web client's live channel reads.
#include "qx_mobile/models/spectrum_frame.h"
#include "qx_mobile/services/api/device_endpoints.h"
#include "tests/support/async_capture.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/test_instrument.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebSocket>
#include <gtest/gtest.h>

using namespace qx;
using qx::test::Capture;
using qx::test::TestInstrument;

namespace {

// Incoming messages are stored only while the event loop runs, so the tests wait with qWaitFor or
// qWait before they look at them.
class LiveClient : public QObject {
public:
    explicit LiveClient(const QUrl& url)
    {
        // Connected before the socket opens, so the first message cannot be missed. Text that does
        // not parse is kept as a default Json, which ofType passes over because it is not an
        // object.
        connect(&socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& t) { messages.push_back(json::parseLenient(t.toUtf8()).value_or(Json())); });
        socket.open(url);
    }
    bool waitOpen()
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const Json& j) { socket.sendTextMessage(json::dumpText(j, -1)); }
    std::vector<Json> ofType(const char* type) const
    {
        std::vector<Json> out;
        // The object check comes first because value() throws on anything else; an object without
        // a type compares as an empty string.
        for (const Json& m : messages)
            if (m.is_object() && m.value("type", "") == type)
                out.push_back(m);
        return out;
    }
    QWebSocket socket;
    std::vector<Json> messages;
};

QUrl withToken(QUrl url, const QString& token)
{
    QUrlQuery q;
    // Encoded by hand because QUrlQuery leaves a plus sign as it is, and a reader may take that
    // for a space: a token a+b goes out as a%2Bb.
    q.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setQuery(q);
    return url;
}

} // namespace

TEST(TestInstrumentLive, SubscriptionsAndMessages)
{
    TestInstrument inst;
    ASSERT_TRUE(inst.start());
    const QString token = inst.issueToken();
    LiveClient client(withToken(inst.transport().wsUri(), token));
    ASSERT_TRUE(client.waitOpen());
    EXPECT_EQ(inst.wsTokens(), QStringList { token });
    // The client can see the connection as open before the instrument has counted it, hence a
    // second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsClientCount() == 1; }, 2000));

    client.send(Json { { "type", "subscribe" }, { "channels", Json::array({ "spectrum", "ctrl_resp" }) } });
    // Waiting for both channels to be registered matters: a push sent earlier could find no
    // subscriber.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsSubscriptions().size() == 2; }, 2000));
    EXPECT_EQ(inst.wsReceived().back()["type"], "subscribe");

    inst.wsPushSpectra();
    // One push gives two spectrum messages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ofType("spectrum").size() == 2; }, 2000));
    for (const Json& m : client.ofType("spectrum")) {
        const auto frame = SpectrumFrame::fromJson(m["data"]);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->wavelengths.size(), frame->intensities.size());
        EXPECT_TRUE(frame->counter.has_value());
    }

    // A hardware command through REST answers on the live channel as well.
    ApiClient api(
        inst.transport(), [&] { return std::optional<QString>(token); }, nullptr);
    Capture<void> sent;
    SystemApi(api).sendDaqCmd(QStringLiteral("*chw!;"), &sent, sent.callback());
    ASSERT_TRUE(sent.wait());
    // The REST answer and the live message travel over different connections, so the end of one
    // says nothing about the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ofType("ctrl_resp").size() == 1; }, 2000));
    EXPECT_EQ(client.ofType("ctrl_resp")[0]["data"], (Json { { "message", "OK" } }));
    inst.wsSendCtrlResp("plain text");
    inst.wsSendError(QStringLiteral("设备忙"));
    // The error was sent last on the same socket, so once it is here the plain text before it has
    // arrived too, and back() is that text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.ofType("error").empty(); }, 2000));
    EXPECT_EQ(client.ofType("ctrl_resp").back()["data"], "plain text");
    // An error carries its text under message, where the other types use data.
    EXPECT_EQ(client.ofType("error")[0]["message"], "设备忙");

    client.send(Json { { "type", "unsubscribe" }, { "channels", Json::array({ "spectrum" }) } });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return inst.wsSubscriptions() == QStringList { QStringLiteral("ctrl_resp") }; }, 2000));
    const std::size_t before = client.ofType("spectrum").size();
    inst.wsPushSpectra();
    // A message that must not come cannot be waited for, so a fixed pause gives a wrong one time
    // to arrive.
    QTest::qWait(100);
    EXPECT_EQ(client.ofType("spectrum").size(), before);

    client.send(Json { { "type", "subscribe" }, { "channels", Json::array({ "spectrum" }) } });
    inst.setSpectrumPushInterval(20);
    // At two messages a push, six more take three pushes, about 60 ms at this interval, so a
    // single push would not be enough.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ofType("spectrum").size() >= before + 6; }, 3000));
    inst.setSpectrumPushInterval(0);

    QSignalSpy closed(&client.socket, &QWebSocket::disconnected);
    inst.wsCloseAll();
    ASSERT_TRUE(closed.wait(3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsClientCount() == 0; }, 2000));
}

TEST(TestInstrumentLive, HandshakeNeedsAValidToken)
{
    TestInstrument inst;
    ASSERT_TRUE(inst.start());
    const QString stale = inst.issueToken();
    // The token was issued and then expired, so the refusal concerns one that the instrument once
    // knew.
    inst.expireTokens();
    LiveClient refused(withToken(inst.transport().wsUri(), stale));
    LiveClient bare(inst.transport().wsUri());
    QTest::qWait(300);
    EXPECT_NE(refused.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_NE(bare.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(inst.wsClientCount(), 0);
    // Refused handshakes are recorded as well, the one without a token as an empty string. Either
    // socket may arrive first, so the order is left unchecked.
    EXPECT_EQ(inst.wsTokens().size(), 2);
    EXPECT_TRUE(inst.wsTokens().contains(stale));
    EXPECT_TRUE(inst.wsTokens().contains(QString()));

    inst.setWsTokenRequired(false);
    // The same bare address that was refused above now connects, so only the token stood in the
    // way.
    LiveClient open(inst.transport().wsUri());
    ASSERT_TRUE(open.waitOpen());

    // HTTP keeps working on the same port.
    ApiClient api(
        inst.transport(), [] { return std::nullopt; }, nullptr);
    Capture<Heartbeat> hb;
    SystemApi(api).heartbeat(&hb, hb.callback());
    ASSERT_TRUE(hb.wait());
    EXPECT_TRUE(hb.result().isOk());
}
