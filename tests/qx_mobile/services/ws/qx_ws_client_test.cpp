// The live channel: back-off delays, message decoding, and the client against the test instrument's
// "/ws/data" (subscriptions, reconnects, the token in the address, one connection at a time).
#include "qx_mobile/services/ws/qx_ws_client.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/test_instrument.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace qx;
using namespace std::chrono_literals;
using qx::test::TestInstrument;

namespace {

// Keeps what the client hands out in order of arrival, so that tests can compare whole lists.
struct Recorder : QxWsDataListener {
    void onSpectrum(const SpectrumFramePtr& frame) override { spectra.push_back(frame); }
    void onCtrlResp(const QString& text) override { replies.append(text); }
    std::vector<SpectrumFramePtr> spectra;
    QStringList replies;
};

// Short delays let several reconnects fit into one test. The 200 ms ceiling is what the later
// checks on pending delays and quiet periods count on.
QxWsClient::Options fast()
{
    QxWsClient::Options o;
    o.backoffBase = 20ms;
    o.backoffMax = 200ms;
    o.openTimeout = 1500ms;
    return o;
}

// Picks out messages by type and keeps their order, so index 1 is the second of its kind.
// is_object() comes first because value() needs an object to look in.
std::vector<Json> receivedOfType(const TestInstrument& inst, const char* type)
{
    std::vector<Json> out;
    for (const Json& m : inst.wsReceived())
        if (m.is_object() && m.value("type", "") == type)
            out.push_back(m);
    return out;
}

class WsClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inst.start());
        token = inst.issueToken();
        // Token and address are passed as getters, not values, so a test can change the token or
        // restart the instrument and the client picks it up at its next attempt.
        client = std::make_unique<QxWsClient>(
            [this] { return token; }, [this] { return inst.transport().wsUri(); }, fast());
        client->addDataListener(&recorder);
    }
    // True at once if the state already holds, so it does not prove that a change took place.
    bool waitState(WsState s, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return client->state() == s; }, ms);
    }

    TestInstrument inst;
    std::optional<QString> token;
    // Declared after inst and token, which its getters read, so it is destroyed before them.
    std::unique_ptr<QxWsClient> client;
    Recorder recorder;
};

} // namespace

TEST(ExponentialBackoff, DelaysDoubleToTheCeilingWithJitter)
{
    double r = 0.0;
    // Each delay is the step times 0.8 + 0.4 * r. The ceiling is applied to the step before the
    // jitter: the sixth step, 32000, is cut to 30000 and gives 24000, not 25600.
    ExponentialBackoff low(1000ms, 30000ms, [&r] { return r; });
    std::vector<qint64> delays;
    for (int i = 0; i < 8; ++i)
        delays.push_back(low.next().count());
    // r = 0 gives the lower edge, 80 % of each step; the sixth step on is the ceiling's 80 %.
    EXPECT_EQ(delays, (std::vector<qint64> { 800, 1600, 3200, 6400, 12800, 24000, 24000, 24000 }));
    // The count goes on after the delay has reached its ceiling.
    EXPECT_EQ(low.attempt(), 8);

    // Just below 1 the factor is nearly 1.2, and 30000 would become almost 36000, so the result
    // has to be limited a second time after the jitter.
    r = 0.999999;
    ExponentialBackoff high(1000ms, 30000ms, [&r] { return r; });
    for (int i = 0; i < 14; ++i) {
        const qint64 d = high.next().count();
        EXPECT_LE(d, 30000) << "attempt " << i;
        if (i < 5) {
            // The first five steps end at 16000, whose upper edge of about 19200 is below the
            // ceiling, so the exact formula can be checked.
            EXPECT_EQ(d, std::llround((1000 << i) * (0.8 + 0.4 * r)));
        }
    }
    high.reset();
    EXPECT_EQ(high.attempt(), 0);
    // Back at the first step: 1000 times 1.1999996, rounded to 1200.
    EXPECT_EQ(high.next().count(), 1200);

    // A random source out of its range never pushes a delay outside 0..max.
    ExponentialBackoff broken(1000ms, 30000ms, [] { return 7.0; });
    // Used as it is, 7.0 would give a factor of 3.6 and 3600. The expected 1000 is the plain step
    // without jitter.
    EXPECT_EQ(broken.next().count(), 1000);
    ExponentialBackoff real; // the product's base and ceiling, the real random source
    for (int i = 0; i < 10; ++i) {
        const qint64 d = real.next().count();
        // At i = 4 the range is 12800 to 19200. From i = 5 on the lower edge is 80 % of the
        // ceiling, and the upper edge is the ceiling itself.
        EXPECT_GE(d, i < 5 ? (800 << i) : 24000);
        EXPECT_LE(d, i < 5 ? (1200 << i) : 30000);
    }
}

TEST(WsMessage, Decoding)
{
    using K = WsMessage::Kind;
    struct Case {
        const char* text;
        K kind;
        const char* result;
    };
    // A usable "message" inside data becomes the text. Otherwise data itself is written out as
    // JSON: 7 gives "7", missing data gives "null", and an object whose message is null comes back
    // whole with its members in their written order. Ignored messages carry no text, whether they
    // are broken, of another type or spectra without a usable channel or array.
    const Case cases[] = {
        { R"({"type":"ctrl_resp","data":{"message":"OK"}})", K::ctrlResp, "OK" },
        { R"({"type":"ctrl_resp","data":"done"})", K::ctrlResp, "done" },
        { R"({"type":"ctrl_resp","data":7})", K::ctrlResp, "7" },
        { R"({"type":"ctrl_resp"})", K::ctrlResp, "null" },
        { R"({"type":"ctrl_resp","data":{"message":null,"code":1}})", K::ctrlResp, R"({"message":null,"code":1})" },
        { R"({"type":"error","message":"bad"})", K::serverError, "bad" },
        { R"({"type":"error"})", K::serverError, "null" },
        { R"({"type":"spectrum","data":"x"})", K::ignored, "" },
        { R"({"type":"spectrum","data":{"wavelength":[1]}})", K::ignored, "" },
        { R"({"type":"spectrum","data":{"channel":1,"wavelength":["a"]}})", K::ignored, "" },
        { R"({"type":"other","data":{}})", K::ignored, "" },
        { R"({"data":{}})", K::ignored, "" },
        { R"([{"type":"ctrl_resp"}])", K::ignored, "" },
        { R"({"type":"ctrl_resp",)", K::ignored, "" },
        { "", K::ignored, "" },
    };
    for (const Case& c : cases) {
        const WsMessage m = decodeWsMessage(QString::fromUtf8(c.text));
        EXPECT_EQ(m.kind, c.kind) << c.text;
        EXPECT_EQ(m.text, QString::fromUtf8(c.result)) << c.text;
    }
    // Two wavelengths with one intensity still decode as a spectrum: the lengths are not compared
    // here. The 1234 passed in becomes the time of receipt.
    const WsMessage s = decodeWsMessage(
        QStringLiteral(R"({"type":"spectrum","data":{"channel":2,"counter":4,"wavelength":[1,2],"intensity":[3]}})"),
        1234);
    ASSERT_EQ(s.kind, K::spectrum);
    EXPECT_EQ(s.frame->channel, 2);
    EXPECT_EQ(s.frame->counter, 4);
    EXPECT_EQ(s.frame->receivedAt, 1234);
}

// Spectra are read with their sample arrays taken straight from the text; every message must still read
// exactly as the whole document does, broken ones included.
TEST(WsMessage, SampleArraysReadAsTheDocumentReads)
{
    // Each text could mislead a reader that looks for the arrays directly. There are integers
    // beyond 64 bits and a double that overflows, numbers that JSON forbids such as 01 and "1.",
    // and repeated keys. The key also appears inside a nested object, inside a string and spelled
    // with an escape, and some texts are cut short or followed by more.
    const char* cases[] = {
        R"({"type":"spectrum","data":{"channel":3,"counter":9,"wavelength":[1510000,1510040.5,-0,1e3],"intensity":[0.25,null,17]}})",
        R"({"data":{"intensity":[ 1 , 2 ,3 ],"wavelength":[],"channel":1},"type":"spectrum"})",
        R"( { "type" : "spectrum" , "data" : { "channel" : 1 , "wavelength" : [ 1.5E+2 , 2e-3 ] } } )",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[18446744073709551615,9223372036854775808,-9223372036854775809]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[123456789012345678901234567890]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1e400]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[01]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1.]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1,]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1,"2"]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[[1]]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1],"wavelength":[2]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1]},"data":{"channel":2}})",
        R"({"type":"spectrum","data":{"channel":"1","wavelength":[1]}})",
        R"({"type":"spectrum","data":{"wavelength":[1,2]}})",
        R"({"type":"spectrum","data":{"channel":1,"meta":{"wavelength":[5]},"wavelength":[1]}})",
        R"({"type":"spectrum","data":{"channel":1,"note":"\"wavelength\":[9]","wavelength":[1]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavel\u0065ngth":[1,2]}})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1,2]}} trailing)",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1,2]})",
        R"({"type":"spectrum","data":{"channel":1,"wavelength":[1,2)",
        R"({"type":"ctrl_resp","data":{"wavelength":[1,2],"message":null}})",
        R"({"type":"ctrl_resp","data":{"wavelength":[1,2]}})",
        R"([{"type":"spectrum","data":{"channel":1,"wavelength":[1]}}])",
        R"({"x":{"data":{"wavelength":[1]}},"type":"spectrum","data":{"channel":4,"intensity":[2]}})",
    };
    for (const char* text : cases) {
        const QString t = QString::fromUtf8(text);
        const WsMessage quick = decodeWsMessage(t, 5);
        // The reference is the decoder that reads the whole document, so no expected values need
        // to be written per case. Both get the same time of receipt, 5, to stay comparable.
        const WsMessage whole = decodeWsMessageByDocument(t, 5);
        EXPECT_EQ(quick.kind, whole.kind) << text;
        EXPECT_EQ(quick.text, whole.text) << text;
        // Fatal, because the comparisons below read through both pointers.
        ASSERT_EQ(bool(quick.frame), bool(whole.frame)) << text;
        if (!quick.frame)
            continue;
        EXPECT_EQ(quick.frame->channel, whole.frame->channel) << text;
        EXPECT_EQ(quick.frame->counter, whole.frame->counter) << text;
        EXPECT_EQ(quick.frame->receivedAt, whole.frame->receivedAt) << text;
        EXPECT_EQ(quick.frame->wavelengths, whole.frame->wavelengths) << text;
        EXPECT_EQ(quick.frame->intensities, whole.frame->intensities) << text;
    }
    // Agreement alone would also hold if both decoders were wrong in the same way, so the first
    // case is checked against fixed values too. The null intensity is dropped, leaving two values
    // for four wavelengths; -0 compares equal to 0, and 1e3 is 1000.
    const WsMessage m = decodeWsMessage(QString::fromUtf8(cases[0]), 5);
    ASSERT_EQ(m.kind, WsMessage::Kind::spectrum);
    EXPECT_EQ(m.frame->wavelengths, (std::vector<double> { 1510000, 1510040.5, 0, 1000 }));
    EXPECT_EQ(m.frame->intensities, (std::vector<double> { 0.25, 17 }));
}

TEST(WsClientAddress, TokenQuery)
{
    // Both variables are captured by reference, so each address() call below sees their current
    // values.
    std::optional<QString> token;
    QUrl base(QStringLiteral("ws://127.0.0.1:8080/ws/data"));
    QxWsClient client([&] { return token; }, [&] { return base; });
    EXPECT_EQ(client.address().toString(QUrl::FullyEncoded), QStringLiteral("ws://127.0.0.1:8080/ws/data"));
    // Without a token there is no query at all, not an empty token parameter.
    EXPECT_FALSE(client.address().hasQuery());

    // These characters have a meaning of their own in an address: a bare & or # would end the
    // value early, and form decoding reads a bare + as a space. The é becomes its two UTF-8 bytes,
    // %C3%A9.
    token = QStringLiteral("a b&c=d+é/#");
    const QUrl withToken = client.address();
    EXPECT_EQ(withToken.path(), QStringLiteral("/ws/data"));
    EXPECT_EQ(withToken.query(QUrl::FullyEncoded), QStringLiteral("token=a%20b%26c%3Dd%2B%C3%A9%2F%23"));
    EXPECT_EQ(QUrlQuery(withToken).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), *token);

    // A query already in the base address is kept, and the token is added after it.
    base.setQuery(QStringLiteral("v=2"));
    EXPECT_EQ(client.address().query(QUrl::FullyEncoded), QStringLiteral("v=2&token=a%20b%26c%3Dd%2B%C3%A9%2F%23"));
}

TEST_F(WsClientTest, SubscribesOnceOnOpenAndHandsMessagesToListeners)
{
    // Listens from before the connect, so the count at the end covers the whole test: connecting
    // and open.
    QSignalSpy states(client.get(), &QxWsClient::stateChanged);
    client->subscribe(QStringLiteral("spectrum"));
    client->subscribe(QStringLiteral("ctrl_resp"));
    EXPECT_EQ(client->state(), WsState::idle); // nothing sent before the socket is open
    client->connect();
    EXPECT_EQ(client->state(), WsState::connecting);
    ASSERT_TRUE(waitState(WsState::open));
    EXPECT_EQ(inst.wsTokens(), QStringList { *token });
    // An open socket on the client's side does not mean that the message has reached the
    // instrument, so its arrival needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inst.wsReceived().empty(); }, 3000));
    // One subscribe message with the whole set, in insertion order.
    ASSERT_EQ(inst.wsReceived().size(), 1u);
    EXPECT_EQ(inst.wsReceived()[0], (Json { { "type", "subscribe" }, { "channels", { "spectrum", "ctrl_resp" } } }));

    // Twice while open: two messages, one entry.
    client->subscribe(QStringLiteral("spectrum"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsReceived().size() == 2; }, 3000));
    EXPECT_EQ(client->channels(), (QStringList { QStringLiteral("spectrum"), QStringLiteral("ctrl_resp") }));

    inst.wsPushSpectra();
    inst.wsSendCtrlResp(Json { { "message", "OK" } });
    inst.wsSendCtrlResp("plain");
    // This text would be a valid reply, but it comes as a binary message and must not reach the
    // listeners. Neither must the unreadable text and the server error after it.
    inst.wsSendBinary(QByteArrayLiteral("{\"type\":\"ctrl_resp\",\"data\":\"binary\"}"));
    inst.wsSendText(QByteArrayLiteral("not json"));
    inst.wsSendError(QStringLiteral("overload"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.replies.size() == 2 && recorder.spectra.size() == 2; }, 3000));
    // Gives an unwanted extra reply time to show up before the lists are compared.
    test::spin(100);
    EXPECT_EQ(recorder.replies, (QStringList { QStringLiteral("OK"), QStringLiteral("plain") }));
    EXPECT_EQ(recorder.spectra[0]->channel, 1);
    EXPECT_EQ(recorder.spectra[1]->channel, 2);

    client->unsubscribe(QStringLiteral("spectrum"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsSubscriptions() == QStringList { "ctrl_resp" }; }, 3000));
    // Notified on each change of state only.
    ASSERT_EQ(states.count(), 2);
    EXPECT_EQ(states[1][0].value<WsState>(), WsState::open);
}

TEST_F(WsClientTest, ReconnectsWithBackoffAndResubscribes)
{
    client->subscribe(QStringLiteral("spectrum"));
    client->connect();
    ASSERT_TRUE(waitState(WsState::open));
    // Waits until the first subscribe message has arrived, so that the one after the reconnect can
    // be told from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receivedOfType(inst, "subscribe").size() == 1; }, 3000));

    // The server drops the socket: reconnecting, then open again with a fresh back-off and the set resent.
    inst.wsCloseAll();
    ASSERT_TRUE(waitState(WsState::reconnecting));
    // The failure has taken one delay from the back-off; reaching open sets the count to zero
    // again.
    EXPECT_EQ(client->backoff().attempt(), 1);
    ASSERT_TRUE(waitState(WsState::open));
    EXPECT_EQ(client->backoff().attempt(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receivedOfType(inst, "subscribe").size() == 2; }, 3000));
    EXPECT_EQ(receivedOfType(inst, "subscribe")[1]["channels"], Json::array({ "spectrum" }));

    // A refused token and a stopped instrument are failures like any other: the attempts count up.
    inst.revokeTokens();
    // The tokens are revoked before the sockets are closed; the other way round, a quick reconnect
    // could still get in with the old token.
    inst.wsCloseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->backoff().attempt() >= 3; }, 5000));
    EXPECT_EQ(client->state(), WsState::reconnecting);
    // There is no pending delay while an attempt is running, hence the fallback to zero. 200 ms is
    // the ceiling set in fast().
    EXPECT_LE(client->pendingDelay().value_or(0ms), 200ms);
    // With the token current at that moment.
    token = inst.issueToken();
    // No call to connect() is needed: the next retry asks the getter and gets the new token.
    ASSERT_TRUE(waitState(WsState::open));
    EXPECT_EQ(inst.wsTokens().back(), *token);
    EXPECT_EQ(inst.wsClientCount(), 1);
}

TEST_F(WsClientTest, DisconnectStopsReconnectsAndDisposeForgetsListeners)
{
    client->connect();
    ASSERT_TRUE(waitState(WsState::open));
    inst.stop();
    // A pending delay shows that a retry is scheduled, which is the moment at which disconnect()
    // has something to cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->pendingDelay().has_value(); }, 3000));
    // The number of connection attempts the instrument has seen. It must be the same after the
    // restart, when a retry would find a server again.
    const auto attempts = inst.wsTokens().size();
    client->disconnect();
    EXPECT_EQ(client->state(), WsState::closed);
    EXPECT_FALSE(client->pendingDelay().has_value());
    ASSERT_TRUE(inst.start(QHostAddress::LocalHost, 0));
    test::spin(400); // well past the longest delay: nothing fires
    EXPECT_EQ(client->state(), WsState::closed);
    EXPECT_EQ(inst.wsTokens().size(), attempts);
    EXPECT_EQ(inst.wsClientCount(), 0);

    // connect after disconnect opens afresh (the address getter follows the restarted instrument).
    client->connect();
    ASSERT_TRUE(waitState(WsState::open));
    client->dispose();
    EXPECT_EQ(client->state(), WsState::open); // dispose leaves the state
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsClientCount() == 0; }, 3000));
    // Hands over a message as if it had still arrived after dispose(): no listener is left to
    // receive it.
    client->handleText(QStringLiteral(R"({"type":"ctrl_resp","data":"late"})"));
    EXPECT_TRUE(recorder.replies.isEmpty());
}

TEST_F(WsClientTest, OneConnectionAtATime)
{
    // connect while a connection is still opening gives the first one up: no second socket is left behind.
    inst.setWsTokenRequired(false);
    // The event loop does not run between these calls, so each one after the first meets an
    // attempt that is still opening.
    for (int i = 0; i < 5; ++i)
        client->connect();
    ASSERT_TRUE(waitState(WsState::open));
    // An abandoned socket that opened late would be counted by now.
    test::spin(200);
    EXPECT_EQ(inst.wsClientCount(), 1);
    // And while open: the old connection goes, the new one stays.
    client->connect();
    ASSERT_TRUE(waitState(WsState::open));
    // The instrument may still hold the old socket when the new one opens, so the count is waited
    // for and then checked again after a pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsClientCount() == 1; }, 3000));
    test::spin(200);
    EXPECT_EQ(inst.wsClientCount(), 1);
}

TEST(WsClientListeners, AddRemoveWhileCalled)
{
    // This client never connects: handleText() feeds it messages directly, so an empty token and
    // address will do.
    QxWsClient client([] { return std::nullopt; }, [] { return QUrl(); });
    Recorder a;
    Recorder c;
    // Changes the listener list from inside a callback, while the client is still going through
    // it.
    struct Remover : QxWsDataListener {
        QxWsClient* client = nullptr;
        QxWsDataListener* victim = nullptr;
        QxWsDataListener* added = nullptr;
        void onSpectrum(const SpectrumFramePtr&) override { }
        void onCtrlResp(const QString&) override
        {
            // The victim was added after this listener, so its turn is still to come and it must
            // be skipped for the message being delivered.
            client->removeDataListener(victim);
            client->addDataListener(added);
        }
    } b;
    b.client = &client;
    b.victim = &c;
    b.added = &a; // already there: stays once
    client.addDataListener(&a);
    client.addDataListener(&b);
    client.addDataListener(&c);
    // Adding the same listener twice has no effect: a gets "x" once.
    client.addDataListener(&a);
    client.handleText(QStringLiteral(R"({"type":"ctrl_resp","data":"x"})"));
    EXPECT_EQ(a.replies, QStringList { "x" });
    EXPECT_TRUE(c.replies.isEmpty()); // removed before its turn
    client.handleText(QStringLiteral(R"({"type":"ctrl_resp","data":"y"})"));
    // In the second round b removes a listener that is already gone and adds one that is already
    // there, and neither changes anything for a.
    EXPECT_EQ(a.replies, (QStringList { "x", "y" }));
}
