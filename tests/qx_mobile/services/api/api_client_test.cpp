/*
 * Tests the instrument's HTTP client against a local test server, from address checks and text
 * decoding up to token renewal, reply limits and closing. A request carries the token that the
 * getter returns; on a 401 the client asks its renewal callback for a new one and repeats the
 * request once. Results reach a capture object through the event loop. The fixture holds the token
 * and counts renewals while the server records requests, so the tests can compare what the caller
 * was told with what was sent. Canned replies and delays have to be set before the request they
 * are meant for.
 */
#include "qx_mobile/services/api/api_client.h"
#include "qx_mobile/services/api/device_endpoints.h"
#include "tests/support/async_capture.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/test_instrument.h"

#include <QStringEncoder>
#include <gtest/gtest.h>
#include <memory>

using namespace qx;
using qx::test::CannedReply;
using qx::test::Capture;
using qx::test::TestInstrument;

namespace {

// A client as a session wires it: the token getter reads the held token, the renewal asks the
// instrument with it and keeps (or drops) what comes back.
class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server starts first, because the client's address comes from it.
        ASSERT_TRUE(inst.start());
        api = makeClient(inst.transport());
    }

    // Builds a client for the given address that shares the fixture's token. Its renewal goes out
    // through api, whichever client asked for it, so api has to be set by the time a renewal runs.
    std::unique_ptr<ApiClient> makeClient(const DirectTransport& transport)
    {
        auto client = std::make_unique<ApiClient>(
            transport, [this] { return token; },
            [this](ApiClient::TokenCallback done) {
                // Counts a renewal as soon as it is asked for, even when no token is held and no
                // request follows.
                ++renewals;
                if (!token) {
                    done(std::nullopt);
                    return;
                }
                // The callback keeps its own copy of done, since the reply comes after this
                // function has returned.
                AuthApi(*api).refresh(*token, nullptr, [this, done](const Result<QString>& r) {
                    // A refused renewal drops the held token, so later requests go out as logged
                    // out.
                    token = r.isOk() ? std::optional<QString>(r.value()) : std::nullopt;
                    done(token);
                });
            });
        return client;
    }

    // These members come before the client and so outlive it. Its callbacks read the token and
    // count renewals, and its requests go to this server.
    TestInstrument inst;
    // Empty while logged out; requests then carry no authorization header.
    std::optional<QString> token;
    int renewals = 0;
    std::unique_ptr<ApiClient> api;
};

// Gives a default error when no result has arrived, so that a missing reply fails the comparisons
// instead of reading an absent element.
ApiError errorOf(const Capture<Json>& c) { return c.results.empty() ? ApiError {} : c.error(); }

} // namespace

TEST(DirectTransport, AddressesAndHostCheck)
{
    const DirectTransport t(QStringLiteral("192.168.1.10"), 8080);
    EXPECT_EQ(t.label(), QStringLiteral("192.168.1.10:8080"));
    EXPECT_EQ(t.baseUri().toString(), QStringLiteral("http://192.168.1.10:8080"));
    EXPECT_EQ(t.wsUri().toString(), QStringLiteral("ws://192.168.1.10:8080/ws/data"));

    struct Case {
        const char* host;
        int port;
        bool ok;
    };
    // Accepted hosts are plain names or IPv4 addresses, with ports from 1 to 65535; 0 and 65536
    // lie just outside. Characters that could change how a URL is split are refused: a space,
    // slash, at sign, bracket, question mark, hash or colon. A non-ASCII name is refused too.
    const Case cases[] = {
        { "192.168.1.10", 8080, true },
        { "qx-2000.local", 80, true },
        { "QX2000", 65535, true },
        { "", 8080, false },
        { "a b", 8080, false },
        { "host/x", 8080, false },
        { "user@host", 8080, false },
        { "[::1]", 8080, false },
        { "h?x=1", 8080, false },
        { "h#f", 8080, false },
        { "解调仪", 8080, false },
        { "host:81", 8080, false },
        { "192.168.1.10", 0, false },
        { "192.168.1.10", 65536, false },
    };
    for (const Case& c : cases) {
        const DirectTransport tr(QString::fromUtf8(c.host), c.port);
        EXPECT_EQ(!tr.check().has_value(), c.ok) << c.host << ":" << c.port;
        // A refused address counts as a network error and gives empty URIs, so no half-built
        // address can be used.
        if (!c.ok) {
            EXPECT_EQ(tr.check()->kind, ApiErrorKind::network) << c.host;
            EXPECT_TRUE(tr.baseUri().isEmpty()) << c.host;
            EXPECT_TRUE(tr.wsUri().isEmpty()) << c.host;
        }
    }
}

TEST(DecodeReplyText, CharsetRules)
{
    const QByteArray chinese = QStringLiteral("采样=光栅").toUtf8();
    // Not every Qt build can encode GBK. Where the encoder isn't valid the byte array stays empty
    // and the GBK check at the end is left out.
    QStringEncoder gbk("GBK");
    const QByteArray gbkBytes = gbk.isValid() ? QByteArray(gbk.encode(QStringLiteral("光栅"))) : QByteArray();
    struct Case {
        QByteArray body;
        QByteArray contentType;
        QString expected;
    };
    // A known charset in the header decides, even against valid UTF-8: C3 A9 marked ISO-8859-1
    // reads as two characters. Without a charset, JSON is read as UTF-8, and plain text as UTF-8
    // if it is valid and ISO-8859-1 if not. A lone E9 is therefore é in text/plain but the
    // replacement character in JSON. The literal with the byte-order mark is split because the
    // letter after it would otherwise be read as part of the hex escape.
    const std::vector<Case> cases = {
        { chinese, "application/json", QStringLiteral("采样=光栅") },
        { chinese, "text/plain", QStringLiteral("采样=光栅") }, // valid UTF-8 without a charset stays UTF-8
        { chinese, "", QStringLiteral("采样=光栅") },
        { "caf\xe9", "text/plain", QStringLiteral("café") }, // not UTF-8: ISO-8859-1
        { "caf\xe9", "application/json", QStringLiteral("caf\uFFFD") },
        { "caf\xc3\xa9", "text/plain; charset=ISO-8859-1", QStringLiteral("caf\u00c3\u00a9") },
        { chinese, "text/plain; charset=\"utf-8\"", QStringLiteral("采样=光栅") },
        { chinese, "text/plain;charset=x-no-such-charset", QStringLiteral("采样=光栅") },
        { "\xef\xbb\xbf"
          "a",
            "text/plain", QStringLiteral("\uFEFFa") }, // a byte-order mark survives
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeReplyText(c.body, c.contentType), c.expected) << c.contentType.constData();
    if (!gbkBytes.isEmpty()) {
        EXPECT_EQ(decodeReplyText(gbkBytes, "text/plain; charset=GBK"), QStringLiteral("光栅"));
    }
}

TEST_F(ApiClientTest, RequestShape)
{
    token = QStringLiteral("tk-plain");
    Capture<QString> a, b, c, d;
    api->getText(QStringLiteral("/api/x"), {}, &a, a.callback());
    api->putText(QStringLiteral("/api/y"), QStringLiteral("第一行\r\nline 2"),
        { { QStringLiteral("name"), QStringLiteral("a+b c&d=é") }, { QStringLiteral("k"), QStringLiteral("1,2") } }, &b,
        b.callback());
    api->putText(QStringLiteral("/api/z"), QString(), {}, &c, c.callback());
    Capture<Json> e, f;
    api->post(QStringLiteral("/api/j"), RequestBody::json(Json { { "b", "光" }, { "a", 1 } }), {}, &e, e.callback());
    api->post(
        QStringLiteral("/api/n"), RequestBody(), { { QStringLiteral("min"), QStringLiteral("1") } }, &f, f.callback());
    // The five requests run side by side and may arrive in any order, so they are looked up by
    // path below and not by position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.requests().size() == 5; }, 5000));
    ASSERT_TRUE(a.wait() && b.wait() && c.wait() && e.wait() && f.wait());

    const auto get = inst.requestsTo(QStringLiteral("/api/x")).at(0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/api/x"); // an empty query sends no "?"
    EXPECT_EQ(get.header("authorization"), "Bearer tk-plain");
    EXPECT_FALSE(get.hasHeader("content-type"));

    const auto text = inst.requestsTo(QStringLiteral("/api/y")).at(0);
    // Despite its name, putText sends a POST.
    EXPECT_EQ(text.method, "POST");
    // Reserved characters in values are percent-encoded. A plus becomes %2B, so it can't be read
    // as a space; the space is %20, & and = are %26 and %3D, and é is its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(text.target, "/api/y?name=a%2Bb%20c%26d%3D%C3%A9&k=1%2C2");
    EXPECT_EQ(text.queryValue(QStringLiteral("name")), QStringLiteral("a+b c&d=é"));
    EXPECT_EQ(text.header("content-type"), "text/plain; charset=utf-8");
    // The line break goes through as CR LF, without being normalised.
    EXPECT_EQ(text.body, QStringLiteral("第一行\r\nline 2").toUtf8());

    // An empty text still counts as a body and keeps its content type, unlike the request below
    // that has no body at all.
    const auto empty = inst.requestsTo(QStringLiteral("/api/z")).at(0);
    EXPECT_EQ(empty.method, "POST");
    EXPECT_EQ(empty.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(empty.body.isEmpty());

    const auto json = inst.requestsTo(QStringLiteral("/api/j")).at(0);
    EXPECT_EQ(json.header("content-type"), "text/plain; charset=utf-8");
    // Keys keep the order in which they were given, b before a. The text is compact, and 光 is sent
    // as UTF-8 and not as an escape. JSON, too, is labelled text/plain.
    EXPECT_EQ(json.body, QStringLiteral("{\"b\":\"光\",\"a\":1}").toUtf8());

    const auto none = inst.requestsTo(QStringLiteral("/api/n")).at(0);
    EXPECT_EQ(none.target, "/api/n?min=1");
    EXPECT_FALSE(none.hasHeader("content-type"));
    EXPECT_TRUE(none.body.isEmpty());
}

TEST_F(ApiClientTest, LoggedOutRequestCarriesNoTokenAnd401IsFinal)
{
    Capture<Json> c;
    api->get(QStringLiteral("/api/system/info"), {}, &c, c.callback());
    ASSERT_TRUE(c.wait());
    EXPECT_EQ(c.error().kind, ApiErrorKind::unauthorized);
    EXPECT_EQ(c.error().status, 401);
    EXPECT_EQ(c.error().userMessage(), QStringLiteral("登录已过期，请重新登录"));
    EXPECT_FALSE(inst.requests().at(0).hasHeader("authorization"));
    // With no token held there is nothing to renew, so the 401 stands: the request isn't repeated
    // and the renewal path isn't called.
    EXPECT_EQ(inst.count(QStringLiteral("/api/system/info")), 1);
    EXPECT_EQ(inst.count(ApiClient::kRefreshPath), 0);
}

TEST_F(ApiClientTest, StatusMapping)
{
    struct Case {
        int status;
        QByteArray body;
        ApiErrorKind kind;
        std::optional<QString> code;
        std::optional<QString> message;
        QString userMessage;
    };
    // A numeric code becomes text, 17 turning into "17". When both message and error are present,
    // message wins; error alone takes its place, as in the 404 row. A JSON array or an HTML page
    // leaves code and message empty but doesn't hide the status. For 500 the text for the user
    // leaves out the device's own message, which the error object still keeps.
    const std::vector<Case> cases = {
        { 404, R"({"error":"x"})", ApiErrorKind::http, {}, QStringLiteral("x"), QStringLiteral("请求失败(404)：x") },
        { 400, R"({"code":17,"message":"bad","error":"ignored"})", ApiErrorKind::http, QStringLiteral("17"),
            QStringLiteral("bad"), QStringLiteral("请求失败(400)：bad") },
        { 403, R"({"code":"forbidden"})", ApiErrorKind::forbidden, QStringLiteral("forbidden"), {},
            QStringLiteral("当前账号权限不足（需要 administrator）") },
        { 409, R"(["not","an","object"])", ApiErrorKind::http, {}, {}, QStringLiteral("请求失败(409)") },
        { 500, R"({"message":"db"})", ApiErrorKind::server, {}, QStringLiteral("db"),
            QStringLiteral("设备服务异常(500)，请稍后重试或查看诊断页") },
        { 502, "<html>bad gateway</html>", ApiErrorKind::server, {}, {},
            QStringLiteral("设备服务异常(502)，请稍后重试或查看诊断页") },
    };
    for (const Case& c : cases) {
        CannedReply r = CannedReply::text(c.body, "application/json", c.status);
        // No token is held in this test; a canned reply is served without one.
        inst.setReply("GET", QStringLiteral("/api/s"), r);
        Capture<Json> cap;
        api->get(QStringLiteral("/api/s"), {}, &cap, cap.callback());
        ASSERT_TRUE(cap.wait()) << c.status;
        const ApiError& e = cap.error();
        EXPECT_EQ(e.kind, c.kind) << c.status;
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.code, c.code) << c.status;
        EXPECT_EQ(e.message, c.message) << c.status;
        EXPECT_EQ(e.userMessage(), c.userMessage);
    }
}

TEST_F(ApiClientTest, RedirectIsAnErrorAndNotFollowed)
{
    CannedReply moved = CannedReply::text("", "text/plain", 302);
    // Points back at the test server, so that a redirect that was followed would be counted there
    // under the new path.
    moved.headers.append({ "Location", "http://127.0.0.1:" + QByteArray::number(inst.port()) + "/api/elsewhere" });
    inst.setReply("GET", QStringLiteral("/api/moved"), moved);
    token = QStringLiteral("tk-secret");
    Capture<Json> c;
    api->get(QStringLiteral("/api/moved"), {}, &c, c.callback());
    ASSERT_TRUE(c.wait());
    EXPECT_EQ(c.error().kind, ApiErrorKind::http);
    EXPECT_EQ(c.error().status, 302);
    // A followed redirect would take another round trip; this gives it time to arrive before the
    // count is read.
    QTest::qWait(100);
    EXPECT_EQ(inst.count(QStringLiteral("/api/elsewhere")), 0);
}

TEST_F(ApiClientTest, JsonDecoding)
{
    struct Case {
        QByteArray body;
        bool list;
        bool ok;
    };
    // get accepts only an object and getList only an array, so {} passes one and fails the other.
    // An empty body, a bare number, string or null, and broken text are parse errors as well, not
    // empty results.
    const std::vector<Case> cases = {
        { "{}", false, true },
        { "[]", false, false },
        { "", false, false },
        { "42", false, false },
        { "\"x\"", false, false },
        { "null", false, false },
        { "{bad", false, false },
        { "[]", true, true },
        { "{}", true, false },
        { "[1,2]", true, true },
    };
    for (const Case& c : cases) {
        inst.setReply("GET", QStringLiteral("/api/d"), CannedReply::text(c.body, "application/json"));
        Capture<Json> cap;
        if (c.list)
            api->getList(QStringLiteral("/api/d"), {}, &cap, cap.callback());
        else
            api->get(QStringLiteral("/api/d"), {}, &cap, cap.callback());
        ASSERT_TRUE(cap.wait()) << c.body.constData();
        EXPECT_EQ(cap.result().isOk(), c.ok) << c.body.constData() << (c.list ? " list" : " object");
        if (!c.ok) {
            EXPECT_EQ(cap.error().kind, ApiErrorKind::parse) << c.body.constData();
        }
    }
}

TEST_F(ApiClientTest, ParserOutcomes)
{
    inst.setReply("GET", QStringLiteral("/api/p"), CannedReply::json(Json { { "n", 5 } }));
    // The three captures stand for a parser that gives a value, one that declines the reply and
    // one that throws.
    Capture<int> good, none, thrown;
    api->get<int>(
        QStringLiteral("/api/p"), {}, [](const Json& j) { return std::optional<int>(j["n"].get<int>()); }, &good,
        good.callback());
    api->get<int>(
        QStringLiteral("/api/p"), {}, [](const Json&) { return std::optional<int>(); }, &none, none.callback());
    // The field n holds the number 5, so asking for a string throws. The client turns the
    // exception into a parse error and keeps a cause, while a parser that returns nothing gives
    // the same kind of error without one.
    api->get<int>(
        QStringLiteral("/api/p"), {},
        [](const Json& j) -> std::optional<int> { return int(json::requiredString(j, "n").size()); }, &thrown,
        thrown.callback());
    ASSERT_TRUE(good.wait() && none.wait() && thrown.wait());
    EXPECT_EQ(good.value(), 5);
    EXPECT_EQ(none.error().kind, ApiErrorKind::parse);
    EXPECT_FALSE(none.error().cause.has_value());
    EXPECT_EQ(thrown.error().kind, ApiErrorKind::parse);
    EXPECT_TRUE(thrown.error().cause.has_value());
}

TEST_F(ApiClientTest, ExpiredTokenIsRenewedOnceAndTheRequestRepeated)
{
    token = inst.issueToken();
    // Copied now, because the renewal overwrites the held token and the first request has to be
    // compared with the old one.
    const QString old = *token;
    // An expired token is refused for requests but can still be exchanged for a new one.
    inst.expireTokens();
    Capture<Json> c;
    api->get(QStringLiteral("/api/system/info"), {}, &c, c.callback());
    ASSERT_TRUE(c.wait());
    ASSERT_TRUE(c.result().isOk());
    EXPECT_EQ(renewals, 1);
    const auto calls = inst.requestsTo(QStringLiteral("/api/system/info"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].header("authorization"), "Bearer " + old.toUtf8());
    EXPECT_EQ(calls[1].header("authorization"), "Bearer " + token->toUtf8());
    EXPECT_NE(*token, old);
    const auto refresh = inst.requestsTo(ApiClient::kRefreshPath);
    ASSERT_EQ(refresh.size(), 1u);
    // The renewal itself sends the old token, in its JSON body.
    EXPECT_EQ(refresh[0].json(), (Json { { "token", old.toStdString() } }));
}

TEST_F(ApiClientTest, ConcurrentUnauthorisedRequestsShareOneRenewal)
{
    token = inst.issueToken();
    inst.expireTokens();
    // Holds the renewal back so that the 401 replies of all three requests arrive while it is
    // still running.
    inst.setDelay(ApiClient::kRefreshPath, 800);
    Capture<Json> a, b, c;
    api->get(QStringLiteral("/api/system/info"), {}, &a, a.callback());
    api->get(QStringLiteral("/api/broker/status"), {}, &b, b.callback());
    api->get(QStringLiteral("/api/udp/sources"), {}, &c, c.callback());
    ASSERT_TRUE(a.wait() && b.wait() && c.wait());
    EXPECT_TRUE(a.result().isOk());
    EXPECT_TRUE(b.result().isOk());
    EXPECT_TRUE(c.result().isOk());
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(inst.count(ApiClient::kRefreshPath), 1);
    for (const char* p : { "/api/system/info", "/api/broker/status", "/api/udp/sources" }) {
        const auto calls = inst.requestsTo(QString::fromLatin1(p));
        // Two calls per path: the one that was refused and its repeat, which carries the token
        // that the shared renewal brought.
        ASSERT_EQ(calls.size(), 2u) << p;
        EXPECT_EQ(calls[1].header("authorization"), "Bearer " + token->toUtf8()) << p;
    }
}

TEST_F(ApiClientTest, SecondUnauthorisedReplyIsFinal)
{
    token = inst.issueToken();
    // This path answers 401 whatever the token, while the renewal succeeds. The second 401 ends
    // the request, which keeps a path that is refused for good from looping, and the caller gets
    // the code from its body.
    inst.setReply("GET", QStringLiteral("/api/locked"),
        CannedReply::json(Json { { "code", "denied" }, { "message", "no" } }, 401));
    Capture<Json> c;
    api->get(QStringLiteral("/api/locked"), {}, &c, c.callback());
    ASSERT_TRUE(c.wait());
    EXPECT_EQ(c.error().kind, ApiErrorKind::unauthorized);
    EXPECT_EQ(c.error().code, QStringLiteral("denied"));
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(inst.count(QStringLiteral("/api/locked")), 2);
}

TEST_F(ApiClientTest, RefusedRenewalEndsWithTheFirstReply)
{
    token = inst.issueToken();
    // Unlike an expired token, a revoked one is refused by the renewal as well.
    inst.revokeTokens();
    Capture<Json> c;
    api->get(QStringLiteral("/api/system/info"), {}, &c, c.callback());
    ASSERT_TRUE(c.wait());
    EXPECT_EQ(c.error().kind, ApiErrorKind::unauthorized);
    EXPECT_EQ(inst.count(ApiClient::kRefreshPath), 1); // the renewal's own 401 started nothing
    // Without a new token there is nothing to repeat the request with, so it was sent once and the
    // caller gets its 401.
    EXPECT_EQ(inst.count(QStringLiteral("/api/system/info")), 1);
    EXPECT_FALSE(token.has_value());
}

TEST_F(ApiClientTest, SingleFlightJoinsTheRenewalInFlight)
{
    int started = 0;
    // Keeps the renewal open until the test answers it by hand, so the second caller is sure to
    // find one in flight.
    ApiClient::TokenCallback pending;
    ApiClient client(
        inst.transport(), [] { return std::nullopt; },
        [&](ApiClient::TokenCallback done) {
            ++started;
            pending = done;
        });
    std::vector<std::optional<QString>> got;
    client.refreshSingleFlight(nullptr, [&](const std::optional<QString>& t) { got.push_back(t); });
    client.refreshSingleFlight(nullptr, [&](const std::optional<QString>& t) { got.push_back(t); });
    EXPECT_EQ(started, 1);
    pending(QStringLiteral("tk-new"));
    pending(QStringLiteral("tk-twice")); // a second answer is ignored
    EXPECT_TRUE(got.empty()); // never inside the renewal's own call
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 2000));
    EXPECT_EQ(got[0], QStringLiteral("tk-new"));
    EXPECT_EQ(got[1], QStringLiteral("tk-new"));
    client.refreshSingleFlight(nullptr, [&](const std::optional<QString>& t) { got.push_back(t); });
    EXPECT_EQ(started, 2); // the slot was cleared
    // A failed renewal reaches the caller as an empty token, so it isn't left waiting.
    pending(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 3; }, 2000));
    EXPECT_FALSE(got[2].has_value());
}

TEST_F(ApiClientTest, TimeLimitCoversTheWholeReply)
{
    EXPECT_EQ(api->timeout(), std::chrono::milliseconds(10000));
    // Shorter than either reply takes: one is held back for 3000 ms, the other comes in small
    // pieces. A limit on silence alone wouldn't catch the second, as data keeps arriving.
    api->setTimeout(std::chrono::milliseconds(400));
    token = inst.issueToken();
    inst.setDelay(QStringLiteral("/api/system/info"), 3000);
    CannedReply trickle = CannedReply::json(Json { { "padding", "0123456789012345678901234567890123456789" } });
    trickle.trickleMs = 50; // every gap is short, the whole reply is not
    inst.setReply("GET", QStringLiteral("/api/slow"), trickle);
    Capture<Json> late, slow;
    api->get(QStringLiteral("/api/system/info"), {}, &late, late.callback());
    api->get(QStringLiteral("/api/slow"), {}, &slow, slow.callback());
    ASSERT_TRUE(late.wait() && slow.wait());
    // A time-out carries neither status nor cause, whether the reply hadn't begun or was partly
    // read.
    for (const Capture<Json>* c : { &late, &slow }) {
        EXPECT_EQ(errorOf(*c).kind, ApiErrorKind::timeout);
        EXPECT_FALSE(errorOf(*c).status.has_value());
        EXPECT_FALSE(errorOf(*c).cause.has_value());
        EXPECT_EQ(errorOf(*c).userMessage(), QStringLiteral("请求超时（弱网或设备忙），请稍后重试"));
    }
}

TEST_F(ApiClientTest, AReplyOverItsEndpointsLimitIsRefusedWhileItIsRead)
{
    token = inst.issueToken();
    const qint64 small = ApiClient::kReplyLimit;
    // A heartbeat-sized limit by default; spectra and configuration files get the large one.
    const QByteArray justFits = "{\"p\":\"" + QByteArray(small - 8, 'x') + "\"}";
    ASSERT_EQ(justFits.size(), small);
    const QByteArray oneOver = "{\"p\":\"" + QByteArray(small - 7, 'x') + "\"}";
    inst.setReply("GET", QStringLiteral("/api/fits"), CannedReply::text(justFits, "application/json"));
    inst.setReply("GET", QStringLiteral("/api/over"), CannedReply::text(oneOver, "application/json"));
    // Told by its length, and without one: 200 MB streamed, of which the client must stop reading early.
    inst.setReply("GET", QStringLiteral("/api/system/heartbeat"), CannedReply::stream(200'000'000));
    // Four times the default limit, so the configuration file arrives whole only if its read uses
    // the larger one.
    inst.setReply(
        "GET", QStringLiteral("/api/system/config/raw"), CannedReply::text(QByteArray(small * 4, 'a'), "text/plain"));
    Capture<Json> fits, over, streamed;
    Capture<QString> file;
    api->get(QStringLiteral("/api/fits"), {}, &fits, fits.callback());
    api->get(QStringLiteral("/api/over"), {}, &over, over.callback());
    api->get(QStringLiteral("/api/system/heartbeat"), {}, &streamed, streamed.callback());
    ConfigApi(*api).rawRead(QStringLiteral("a.conf"), &file, file.callback());
    ASSERT_TRUE(fits.wait() && over.wait() && streamed.wait() && file.wait());
    EXPECT_TRUE(fits.results.front().isOk());
    EXPECT_EQ(file.results.front().value().size(), small * 4);
    // Both refusals look alike to the caller, although one reply was a single byte too long and
    // the other an endless-looking stream: a parse error with a code of its own.
    for (const Capture<Json>* c : { &over, &streamed }) {
        const ApiError e = errorOf(*c);
        EXPECT_EQ(e.kind, ApiErrorKind::parse);
        EXPECT_EQ(e.code, QStringLiteral("reply_too_large"));
        EXPECT_EQ(e.userMessage(), QStringLiteral("设备响应无法解析，版本可能不匹配：设备的回复超过 1MB，没有读取"));
    }
    // The client hung up after about its limit: only that and what the sockets buffer was ever sent.
    EXPECT_LT(inst.streamedBytes(), 8 * 1024 * 1024);
    // The next heartbeat goes through as usual.
    inst.clearReplies();
    Capture<Json> next;
    api->get(QStringLiteral("/api/system/heartbeat"), {}, &next, next.callback());
    ASSERT_TRUE(next.wait());
    EXPECT_TRUE(next.results.front().isOk());
}

TEST_F(ApiClientTest, NetworkFailures)
{
    inst.setReply("GET", QStringLiteral("/api/drop"), CannedReply::drop());
    // Nothing listens on this port, so the connection itself fails; the canned reply above drops a
    // connection that was made.
    auto refused = makeClient(DirectTransport(QStringLiteral("127.0.0.1"), TestInstrument::unusedPort()));
    // Pasted into a URL, this host would turn the port and path after it into a query. The
    // transport's check refuses it for its slash and question mark.
    auto badHost = makeClient(DirectTransport(QStringLiteral("127.0.0.1/api/x?"), inst.port()));
    Capture<Json> a, b, c;
    refused->get(QStringLiteral("/api/system/heartbeat"), {}, &a, a.callback());
    api->get(QStringLiteral("/api/drop"), {}, &b, b.callback());
    badHost->get(QStringLiteral("/api/system/heartbeat"), {}, &c, c.callback());
    ASSERT_TRUE(a.wait() && b.wait() && c.wait());
    for (const Capture<Json>* cap : { &a, &b, &c }) {
        EXPECT_EQ(errorOf(*cap).kind, ApiErrorKind::network);
        EXPECT_TRUE(errorOf(*cap).cause.has_value());
        EXPECT_EQ(errorOf(*cap).userMessage(), QStringLiteral("无法连接设备，请检查手机是否已连接解调仪网络"));
    }
    // Neither heartbeat request reached this server: one went to another port and the other was
    // refused for its host.
    EXPECT_EQ(inst.count(QStringLiteral("/api/system/heartbeat")), 0);
}

TEST_F(ApiClientTest, CallersAreNeverCalledInsideTheCallOrAfterTheyAreGone)
{
    inst.setDelay(QStringLiteral("/api/system/heartbeat"), 200);
    int calls = 0;
    {
        // Stands for a caller that goes away. It is destroyed at the end of this block, before the
        // reply that is held back for 200 ms, so its callback must not run.
        QObject gone;
        api->get(QStringLiteral("/api/system/heartbeat"), {}, &gone, [&](const Result<Json>&) { ++calls; });
    }
    // A later request to the same path with the same delay. Once it is answered, and after a short
    // pause, the reply to the first would have come as well.
    Capture<Json> alive;
    api->get(QStringLiteral("/api/system/heartbeat"), {}, &alive, alive.callback());
    ASSERT_TRUE(alive.wait());
    QTest::qWait(100);
    EXPECT_EQ(calls, 0);

    // Refused at once (bad address) is still reported later, not from inside the call.
    auto bad = makeClient(DirectTransport(QString(), 1));
    Capture<Json> early;
    bad->get(QStringLiteral("/api/x"), {}, &early, early.callback());
    // No event loop has run since the call, so an empty capture shows that the failure wasn't
    // reported from inside it.
    EXPECT_TRUE(early.results.empty());
    ASSERT_TRUE(early.wait());

    // Closing drops what is outstanding; later calls fail with kind network.
    Capture<Json> pending, after;
    api->get(QStringLiteral("/api/system/heartbeat"), {}, &pending, pending.callback());
    // Lets the request get under way, so that closing meets one that is outstanding.
    QTest::qWait(50);
    api->close();
    api->get(QStringLiteral("/api/system/heartbeat"), {}, &after, after.callback());
    ASSERT_TRUE(after.wait());
    EXPECT_EQ(after.error().kind, ApiErrorKind::network);
    // Twice the delay of the reply, so it would have arrived by now. Callers that were waiting
    // when the client closed hear nothing at all, not even an error.
    QTest::qWait(400);
    EXPECT_TRUE(pending.results.empty());
}

TEST_F(ApiClientTest, SecretsStayOutOfLogsAndErrorTexts)
{
    // Static because the message handler is a plain function pointer, whose lambda can't capture a
    // local. Cleared in case the test runs more than once in a process.
    static QStringList lines;
    lines.clear();
    // From here until the old handler is put back, Qt's log lines are collected: over a refused
    // login, an accepted one and a reply that can't be parsed.
    const auto previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines.append(m); });
    AuthApi auth(*api);
    Capture<AuthSession> wrong, right;
    auth.login(QStringLiteral("admin"), QStringLiteral("wrong-pass-123"), &wrong, wrong.callback());
    ASSERT_TRUE(wrong.wait());
    auth.login(inst.account().username, inst.account().password, &right, right.callback());
    ASSERT_TRUE(right.wait());
    ASSERT_TRUE(right.result().isOk());
    token = right.value().token;
    inst.expireTokens();
    // The broken reply contains the held token itself, so a parse error that quoted the reply
    // would give it away.
    inst.setReply("GET", QStringLiteral("/api/system/info"), CannedReply::text("{broken " + token->toUtf8()));
    Capture<Json> broken;
    api->get(QStringLiteral("/api/system/info"), {}, &broken, broken.callback());
    ASSERT_TRUE(broken.wait());
    // Put back so that the tests after this one log as usual.
    qInstallMessageHandler(previous);

    const QStringList secrets { QStringLiteral("wrong-pass-123"), inst.account().password, right.value().token,
        *token };
    QStringList texts = lines;
    // An error can be shown or logged by its user text, its full text or its cause, so all three
    // are searched along with the log lines.
    for (const ApiError& e : { wrong.error(), broken.error() }) {
        texts << e.userMessage() << e.toString() << e.cause.value_or(QString());
    }
    for (const QString& t : texts)
        for (const QString& s : secrets)
            EXPECT_FALSE(t.contains(s)) << t.toStdString();
}
