/*
 * Checks the device API classes against a TestInstrument, which answers their requests and records
 * them. A test makes one call at a time through call(), then compares the parsed Result with the
 * request last() returns or with the instrument's own state. Replies set with queueReply() or
 * setReply() stand in for the instrument's usual answers, so that odd and broken bodies can be
 * tried. The fixture holds one token that the client reads through a lambda. Tests of endpoints
 * that need a session run login() first, which fills that token and empties the request log.
 */
#include "qx_mobile/services/api/device_endpoints.h"
#include "tests/support/async_capture.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/test_instrument.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

using namespace qx;
using qx::test::CannedReply;
using qx::test::Capture;
using qx::test::TestInstrument;

namespace {

// One call, waited for; a call that never answers fails the test and reads as a network error.
template <class T, class F> Result<T> call(F&& start)
{
    // The capture is both the context object and the source of the callback, so it has to stay
    // alive for the whole wait. T cannot be deduced from the lambda, which is why callers name it.
    Capture<T> c;
    start(&c, c.callback());
    if (!c.wait(8000)) {
        // ADD_FAILURE records the failure and carries on. A fatal ASSERT would not compile here,
        // because it returns without a value and this function has to return a Result.
        ADD_FAILURE() << "no reply";
        return Result<T>::err(ApiError { ApiErrorKind::network, {}, {}, {}, QStringLiteral("no reply") });
    }
    return c.result();
}

class EndpointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // instrument that did not start.
        ASSERT_TRUE(inst.start());
        // The lambda captures this and reads the member when it is called, not when the client is
        // built. A later login() or token.reset() therefore takes effect without building a new
        // client.
        api = std::make_unique<ApiClient>(
            inst.transport(), [this] { return token; }, nullptr);
        auth = std::make_unique<AuthApi>(*api);
        system = std::make_unique<SystemApi>(*api);
        data = std::make_unique<DataApi>(*api);
        spectrum = std::make_unique<SpectrumApi>(*api);
        diag = std::make_unique<DiagApi>(*api);
        config = std::make_unique<ConfigApi>(*api);
    }

    // Logs in with whatever account the instrument holds at that moment, so a test that wants
    // another account must call setAccount() first. Clearing the log afterwards leaves only the
    // test's own requests in it.
    void login()
    {
        const auto r = call<AuthSession>(
            [&](QObject* c, auto cb) { auth->login(inst.account().username, inst.account().password, c, cb); });
        ASSERT_TRUE(r.isOk());
        token = r.value().token;
        inst.clearRequests();
    }

    // Needs at least one recorded request, since back() on an empty list is undefined. Use it
    // after an API call, not straight after login(), which has just emptied the log.
    const test::InstrumentRequest& last() const { return inst.requests().back(); }

    // Declaration order matters here, because members are destroyed in reverse. The API objects go
    // before the client they were built on, and the client goes before the token its lambda reads
    // and the instrument that gave it its transport.
    TestInstrument inst;
    // Empty means not logged in. LoginAndRefresh calls auth->login() directly and leaves this
    // empty, while the other tests fill it through login().
    std::optional<QString> token;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthApi> auth;
    std::unique_ptr<SystemApi> system;
    std::unique_ptr<DataApi> data;
    std::unique_ptr<SpectrumApi> spectrum;
    std::unique_ptr<DiagApi> diag;
    std::unique_ptr<ConfigApi> config;
};

} // namespace

TEST_F(EndpointsTest, LoginAndRefresh)
{
    test::InstrumentAccount account;
    // Chinese characters, a quote and a space in the credentials exercise both JSON escaping and
    // UTF-8 encoding.
    account.username = QStringLiteral("操作员");
    account.password = QStringLiteral("pa\"ss 密码");
    // The administrator role comes second on purpose of the check below: the session must report
    // administrator as its role while keeping the full list in this order.
    account.roles = QStringList { QStringLiteral("user"), QStringLiteral("administrator") };
    inst.setAccount(account);
    // Taken before the call, so the time the call takes counts towards the difference measured
    // below. The five second tolerance around 86400 seconds, one day, absorbs it.
    const QDateTime before = QDateTime::currentDateTime();
    const auto r
        = call<AuthSession>([&](QObject* c, auto cb) { auth->login(account.username, account.password, c, cb); });
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().token, inst.lastIssuedToken());
    EXPECT_EQ(r.value().username, account.username);
    EXPECT_EQ(r.value().role, Role::administrator);
    EXPECT_EQ(r.value().roles, account.roles);
    // secsTo() compares instants whatever their time zone, so the next check would pass for a UTC
    // value too. The conversion to local time needs this check of its own.
    EXPECT_EQ(r.value().expiresAt.timeSpec(), Qt::LocalTime);
    EXPECT_NEAR(double(before.secsTo(r.value().expiresAt)), 86400.0, 5.0);
    const auto& req = last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, QStringLiteral("/api/auth/login"));
    EXPECT_EQ(req.header("content-type"), "text/plain; charset=utf-8");
    // Compared byte for byte, so spacing, escaping and member order all count. The username comes
    // before the password, which alphabetical order would reverse.
    EXPECT_EQ(req.body, QStringLiteral(R"({"username":"操作员","password":"pa\"ss 密码"})").toUtf8());
    EXPECT_FALSE(req.hasHeader("authorization"));

    const auto wrong
        = call<AuthSession>([&](QObject* c, auto cb) { auth->login(account.username, QStringLiteral("x"), c, cb); });
    ASSERT_TRUE(wrong.isErr());
    EXPECT_EQ(wrong.error().kind, ApiErrorKind::unauthorized);
    EXPECT_EQ(wrong.error().message, QStringLiteral("用户名或密码错误"));

    // The token is present but "soon" is no date, and the login must fail as a whole instead of
    // giving a session without a usable expiry.
    inst.queueReply("POST", QStringLiteral("/api/auth/login"),
        CannedReply::json(Json { { "data", { { "token", "t" }, { "expires_at", "soon" } } } }));
    const auto badExpiry
        = call<AuthSession>([&](QObject* c, auto cb) { auth->login(account.username, account.password, c, cb); });
    EXPECT_EQ(badExpiry.error().kind, ApiErrorKind::parse);

    // refresh() takes the token as an argument and sends it in the body, so the fixture's token
    // plays no part. Once renewed, the old token is no longer valid on the instrument.
    const QString old = r.value().token;
    const auto renewed = call<QString>([&](QObject* c, auto cb) { auth->refresh(old, c, cb); });
    ASSERT_TRUE(renewed.isOk());
    EXPECT_EQ(renewed.value(), inst.lastIssuedToken());
    EXPECT_EQ(last().json(), (Json { { "token", old.toStdString() } }));
    EXPECT_FALSE(inst.isValidToken(old));

    // An expiry alone is not enough: a refresh reply without a token is a parse error.
    inst.queueReply(
        "POST", ApiClient::kRefreshPath, CannedReply::json(Json { { "expires_at", "2026-05-01T08:30:00Z" } }));
    EXPECT_EQ(call<QString>([&](QObject* c, auto cb) { auth->refresh(renewed.value(), c, cb); }).error().kind,
        ApiErrorKind::parse);
    // A numeric token is accepted and turned into text, so 12345 is read as "12345".
    inst.queueReply("POST", ApiClient::kRefreshPath, CannedReply::json(Json { { "token", 12345 } }));
    EXPECT_EQ(call<QString>([&](QObject* c, auto cb) { auth->refresh(renewed.value(), c, cb); }).value(),
        QStringLiteral("12345"));
}

TEST_F(EndpointsTest, SystemCalls)
{
    login();
    EXPECT_TRUE(call<SystemInfo>([&](QObject* c, auto cb) { system->info(c, cb); }).isOk());
    EXPECT_EQ(last().path, QStringLiteral("/api/system/info"));
    EXPECT_EQ(last().header("authorization"), "Bearer " + token->toUtf8());

    const auto hb = call<Heartbeat>([&](QObject* c, auto cb) { system->heartbeat(c, cb); });
    ASSERT_TRUE(hb.isOk());
    EXPECT_EQ(last().method, "GET");
    // 12.5 has an exact binary form, so a plain equality check on the floating-point value holds.
    EXPECT_EQ(hb.value().daqWlRate, 12.5);
    EXPECT_EQ(hb.value().cpuCount, QStringLiteral("4"));
    EXPECT_EQ(hb.value().hostname, QStringLiteral("qx-test"));
    EXPECT_TRUE(hb.value().counter.has_value());
    EXPECT_FALSE(hb.value().isStale());

    const auto window = call<WavelengthConfig>([&](QObject* c, auto cb) { system->wavelengthConfig(c, cb); });
    ASSERT_TRUE(window.isOk());
    EXPECT_EQ(last().path, QStringLiteral("/api/spectrum/wavelength/config"));
    EXPECT_EQ(window.value().minWavelength, 1510000);
    EXPECT_EQ(window.value().maxWavelength, 1590000);

    EXPECT_TRUE(
        call<void>([&](QObject* c, auto cb) { system->updateWavelengthRange(1520000, 1580000, c, cb); }).isOk());
    EXPECT_EQ(last().method, "POST");
    // The range travels in the query string of a POST. With no body to describe, the request must
    // carry no content type either.
    EXPECT_EQ(last().target, "/api/spectrum/wavelength/update?min=1520000&max=1580000");
    EXPECT_TRUE(last().body.isEmpty());
    EXPECT_FALSE(last().hasHeader("content-type"));
    EXPECT_EQ(inst.windowMin(), 1520000);
    EXPECT_EQ(inst.windowMax(), 1580000);

    EXPECT_TRUE(call<void>([&](QObject* c, auto cb) { system->sendDaqCmd(QStringLiteral("*chw!;"), c, cb); }).isOk());
    EXPECT_EQ(last().path, QStringLiteral("/api/daq/cmd"));
    EXPECT_EQ(last().body, R"({"data":"*chw!;"})");
    EXPECT_EQ(inst.daqCommands(), QStringList { QStringLiteral("*chw!;") });
    // The instrument took the command, but an empty reply is no JSON object.
    inst.queueReply("POST", QStringLiteral("/api/daq/cmd"), CannedReply::text("", "application/json"));
    EXPECT_EQ(
        call<void>([&](QObject* c, auto cb) { system->sendDaqCmd(QStringLiteral("*chs!;"), c, cb); }).error().kind,
        ApiErrorKind::parse);

    // Accepts three or six fractional digits and no zone suffix: 2026-05-01T08:30:00.123 and
    // 2026-05-01T08:30:00.123456 match, while .1234 or a trailing Z does not.
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?$)"));
    EXPECT_TRUE(call<void>([&](QObject* c, auto cb) { system->setOpticalSpectrumMode(c, cb); }).isOk());
    EXPECT_EQ(last().path, QStringLiteral("/api/system/optical-spectrum-mode"));
    EXPECT_EQ(inst.mode(), QStringLiteral("os"));
    EXPECT_TRUE(call<void>([&](QObject* c, auto cb) { system->setWavelengthMode(c, cb); }).isOk());
    EXPECT_EQ(last().path, QStringLiteral("/api/system/wavelength-mode"));
    EXPECT_EQ(inst.mode(), QStringLiteral("wl"));
    // This is the body of the wavelength-mode request, the last one sent. The assertion that
    // follows guards the member lookups after it.
    const Json body = last().json();
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["message"], "0.0.0.0");
    EXPECT_TRUE(stamp.match(json::toQString(body["timestamp"])).hasMatch()) << body.dump();
    EXPECT_EQ(body.begin().key(), "message");
}

TEST_F(EndpointsTest, DataAndSpectrumCalls)
{
    login();
    const auto wl = call<WlFrame>([&](QObject* c, auto cb) { data->wl(c, cb); });
    ASSERT_TRUE(wl.isOk());
    EXPECT_EQ(last().path, QStringLiteral("/api/data/wl"));
    // Fatal on purpose of the lines below, which index the first two points and would read out of
    // range on a shorter list.
    ASSERT_EQ(wl.value().points.size(), 4u);
    EXPECT_EQ(wl.value().points.front().channel, 1);
    EXPECT_LT(wl.value().points[0].wavelength, wl.value().points[1].wavelength);
    EXPECT_TRUE(wl.value().counter.has_value());

    const auto stats = call<QString>([&](QObject* c, auto cb) { data->statsDebug(c, cb); });
    ASSERT_TRUE(stats.isOk());
    EXPECT_TRUE(stats.value().contains(QStringLiteral("状态=正常"))) << stats.value().toStdString();
    // An empty body is a valid answer for this plain text call, unlike the JSON calls. Qt treats
    // null and empty strings as equal, so the check accepts either.
    inst.queueReply("GET", QStringLiteral("/api/data/stats-debug"), CannedReply::text("", ""));
    EXPECT_EQ(call<QString>([&](QObject* c, auto cb) { data->statsDebug(c, cb); }).value(), QString());

    inst.setChannels({ 1, 3, 4 });
    const auto channels = call<std::vector<int>>([&](QObject* c, auto cb) { spectrum->channels(c, cb); });
    EXPECT_EQ(channels.value(), (std::vector<int> { 1, 3, 4 }));
    // Entries are converted one by one: 1 stays, "2" becomes 2, "x" and null are dropped, 2.9 is
    // cut to 2 and the second 1 is kept. The result is 1, 2, 2, 1, in reply order and with
    // duplicates.
    inst.queueReply("GET", QStringLiteral("/api/spectrum/channels"),
        CannedReply::json(json::parseStrict(R"({"channels":[1,"2","x",null,2.9,1]})")));
    EXPECT_EQ(call<std::vector<int>>([&](QObject* c, auto cb) { spectrum->channels(c, cb); }).value(),
        (std::vector<int> { 1, 2, 2, 1 }));
    // A channels member of the wrong type is an error, while a missing one, tried next, simply
    // means an empty list.
    inst.queueReply("GET", QStringLiteral("/api/spectrum/channels"), CannedReply::json(Json { { "channels", "1,2" } }));
    EXPECT_EQ(call<std::vector<int>>([&](QObject* c, auto cb) { spectrum->channels(c, cb); }).error().kind,
        ApiErrorKind::parse);
    inst.queueReply("GET", QStringLiteral("/api/spectrum/channels"), CannedReply::json(Json::object()));
    EXPECT_TRUE(call<std::vector<int>>([&](QObject* c, auto cb) { spectrum->channels(c, cb); }).value().empty());

    // The result goes into a variable first because the comma in the map type would split the
    // argument of an EXPECT macro, which only parentheses protect.
    const auto frames = call<std::map<int, SpectrumFrame>>([&](QObject* c, auto cb) {
        spectrum->multiple(std::vector<int> { 1, 3, 4 }, c, cb);
    });
    ASSERT_TRUE(frames.isOk());
    EXPECT_EQ(last().queryValue(QStringLiteral("channels")), QStringLiteral("1,3,4"));
    ASSERT_EQ(frames.value().size(), 3u);
    EXPECT_EQ(frames.value().at(3).channel, 3);
    EXPECT_EQ(frames.value().at(3).wavelengths.size(), 64u);
    EXPECT_EQ(frames.value().at(3).intensities.size(), 64u);

    // Only "7" survives. The name "x" cannot be an int key, "8" has no channel and "9" is an array
    // instead of an object. Such members are skipped without failing the call.
    inst.queueReply("GET", QStringLiteral("/api/spectrum/multiple"),
        CannedReply::json(json::parseStrict(R"({"data":{"7":{"channel":2,"wavelength":[1]},
                        "x":{"channel":1},"8":{"wavelength":[1]},"9":[1]}})")));
    const auto keyed = call<std::map<int, SpectrumFrame>>(
        [&](QObject* c, auto cb) { spectrum->multiple(std::vector<int> { 7 }, c, cb); });
    ASSERT_EQ(keyed.value().size(), 1u);
    EXPECT_EQ(keyed.value().begin()->first, 7); // the member name, not the frame's channel
    EXPECT_EQ(keyed.value().begin()->second.channel, 2);
    const auto one = [&](QObject* c, auto cb) { spectrum->multiple(std::vector<int> { 1 }, c, cb); };
    // A data member that is not an object gives an empty map and no error.
    inst.queueReply("GET", QStringLiteral("/api/spectrum/multiple"), CannedReply::json(Json { { "data", "none" } }));
    const auto notObject = call<std::map<int, SpectrumFrame>>(one);
    EXPECT_TRUE(notObject.isOk() && notObject.value().empty());
    // A frame that has its channel but holds a wavelength that is not a number fails the whole
    // call, unlike the members skipped above.
    inst.queueReply("GET", QStringLiteral("/api/spectrum/multiple"),
        CannedReply::json(json::parseStrict(R"({"data":{"1":{"channel":1,"wavelength":["a"]}}})")));
    const auto strict = call<std::map<int, SpectrumFrame>>(one);
    EXPECT_EQ(strict.error().kind, ApiErrorKind::parse);
}

TEST_F(EndpointsTest, DiagnosticCalls)
{
    login();
    const auto broker = call<BrokerStatus>([&](QObject* c, auto cb) { diag->brokerStatus(c, cb); });
    EXPECT_EQ(last().path, QStringLiteral("/api/broker/status"));
    EXPECT_EQ(broker.value().enabled, true);
    EXPECT_EQ(broker.value().reachable, false);
    EXPECT_EQ(broker.value().listen, QStringLiteral("0.0.0.0:1883"));

    const auto devices = call<std::vector<OnlineDevice>>([&](QObject* c, auto cb) { diag->onlineDevices(c, cb); });
    EXPECT_EQ(last().path, QStringLiteral("/api/online-devices/list"));
    ASSERT_EQ(devices.value().size(), 2u);
    EXPECT_EQ(devices.value()[0].ips, (QStringList { QStringLiteral("192.168.1.10"), QStringLiteral("10.0.0.5") }));
    EXPECT_EQ(devices.value()[1].sn, QStringLiteral("42"));

    const auto sources = call<std::vector<UdpSource>>([&](QObject* c, auto cb) { diag->udpSources(c, cb); });
    EXPECT_EQ(last().path, QStringLiteral("/api/udp/sources"));
    ASSERT_EQ(sources.value().size(), 2u);
    EXPECT_EQ(sources.value()[1].ageMs, 3500);
    EXPECT_FALSE(sources.value()[1].allowed);

    // The same rule as for channels: a missing list reads as empty, a list of the wrong type is a
    // parse error.
    inst.queueReply("GET", QStringLiteral("/api/udp/sources"), CannedReply::json(Json { { "other", 1 } }));
    EXPECT_TRUE(call<std::vector<UdpSource>>([&](QObject* c, auto cb) { diag->udpSources(c, cb); }).value().empty());
    inst.queueReply("GET", QStringLiteral("/api/udp/sources"), CannedReply::json(Json { { "sources", "10.0.0.1" } }));
    EXPECT_EQ(call<std::vector<UdpSource>>([&](QObject* c, auto cb) { diag->udpSources(c, cb); }).error().kind,
        ApiErrorKind::parse);
    // Of the four entries only the object is kept, so the number, the string and the null are
    // dropped and one device remains.
    inst.queueReply("GET", QStringLiteral("/api/online-devices/list"),
        CannedReply::json(json::parseStrict(R"({"devices":[1,{"SN":"a"},"b",null]})")));
    EXPECT_EQ(
        call<std::vector<OnlineDevice>>([&](QObject* c, auto cb) { diag->onlineDevices(c, cb); }).value().size(), 1u);
}

TEST_F(EndpointsTest, ConfigCalls)
{
    login();
    const auto plugins = call<std::vector<PluginMeta>>([&](QObject* c, auto cb) { config->plugins(c, cb); });
    EXPECT_EQ(last().path, QStringLiteral("/api/system/config/plugins"));
    ASSERT_EQ(plugins.value().size(), 2u);
    EXPECT_EQ(plugins.value()[0].name, QStringLiteral("采集"));
    EXPECT_EQ(plugins.value()[1].name, QStringLiteral("net"));
    EXPECT_FALSE(plugins.value()[1].enabled);

    const auto daq = call<PluginSchema>([&](QObject* c, auto cb) { config->plugin(QStringLiteral("daq"), c, cb); });
    EXPECT_EQ(last().target, "/api/system/config/plugin?id=daq");
    ASSERT_TRUE(daq.isOk());
    ASSERT_EQ(daq.value().groups.size(), 2u);
    EXPECT_TRUE(daq.value().needsReboot());
    EXPECT_EQ(daq.value().values["rate"], 1000);
    const auto net = call<PluginSchema>([&](QObject* c, auto cb) { config->plugin(QStringLiteral("net"), c, cb); });
    ASSERT_EQ(net.value().groups.size(), 1u);
    EXPECT_FALSE(net.value().groups[0].parameters[1].min.has_value());
    EXPECT_FALSE(net.value().needsReboot());
    const auto missing
        = call<PluginSchema>([&](QObject* c, auto cb) { config->plugin(QStringLiteral("nope"), c, cb); });
    // A 404 gets the general http kind, and the user message joins the status with the text the
    // instrument sent.
    EXPECT_EQ(missing.error().kind, ApiErrorKind::http);
    EXPECT_EQ(missing.error().userMessage(), QStringLiteral("请求失败(404)：plugin not found"));
    inst.queueReply("GET", QStringLiteral("/api/system/config/plugin"), CannedReply::json(Json { { "values", 1 } }));
    EXPECT_EQ(
        call<PluginSchema>([&](QObject* c, auto cb) { config->plugin(QStringLiteral("daq"), c, cb); }).error().kind,
        ApiErrorKind::parse);

    // The values are wrapped together with the plugin id, and the reply comes back as plain JSON.
    // The rate was 1000 when read above, so finding 2000 on the instrument proves the save.
    const auto saved = call<Json>([&](QObject* c, auto cb) {
        config->savePlugin(QStringLiteral("daq"), Json { { "rate", 2000 } }, c, cb);
    });
    ASSERT_TRUE(saved.isOk());
    EXPECT_EQ(saved.value(), (Json { { "ok", true }, { "restart_required", true } }));
    EXPECT_EQ(last().body, R"({"id":"daq","values":{"rate":2000}})");
    EXPECT_EQ(inst.pluginValues(QStringLiteral("daq"))["rate"], 2000);

    const auto files = call<std::vector<ConfigFileInfo>>([&](QObject* c, auto cb) { config->files(c, cb); });
    EXPECT_EQ(last().path, QStringLiteral("/api/system/config/files"));
    ASSERT_EQ(files.value().size(), 2u);
    EXPECT_EQ(files.value()[1].id, QStringLiteral("readme.txt"));
    EXPECT_TRUE(files.value()[1].readOnly);

    const auto validOk = call<QString>(
        [&](QObject* c, auto cb) { config->rawValidate(QStringLiteral("daq.ini"), QStringLiteral("rate=1"), c, cb); });
    EXPECT_EQ(validOk.value(), QStringLiteral("OK"));
    EXPECT_EQ(last().target, "/api/system/config/raw/validate?name=daq.ini");
    EXPECT_EQ(last().header("content-type"), "text/plain; charset=utf-8");
    // The verdict on the text is the value of the result, not an error. A caller has to read the
    // string to learn that the content was refused.
    EXPECT_EQ(call<QString>([&](QObject* c, auto cb) {
        config->rawValidate(QStringLiteral("daq.ini"), QString(), c, cb);
    }).value(),
        QStringLiteral("ERROR: empty"));
}

TEST_F(EndpointsTest, DeviceFileWithChineseSurvivesReadEditWrite)
{
    login();
    // Taken before any write, so the bytes after the edit can be compared with the original plus
    // the added line. Any change of encoding or line endings on the way would show up.
    const QByteArray original = inst.rawFile(QStringLiteral("daq.ini"));
    const auto read = call<QString>([&](QObject* c, auto cb) { config->rawRead(QStringLiteral("daq.ini"), c, cb); });
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(last().target, "/api/system/config/raw?name=daq.ini");
    EXPECT_EQ(read.value().toUtf8(), original); // served as text/plain without a charset
    const QString edited = read.value() + QStringLiteral("备注=已修改\n");
    const auto written
        = call<QString>([&](QObject* c, auto cb) { config->rawWrite(QStringLiteral("daq.ini"), edited, c, cb); });
    EXPECT_EQ(written.value(), QStringLiteral("OK"));
    EXPECT_EQ(last().path, QStringLiteral("/api/system/config/raw/update"));
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(inst.rawFile(QStringLiteral("daq.ini")), original + QStringLiteral("备注=已修改\n").toUtf8());

    // Writing an empty text is a real write that empties the file. It still sends a content type,
    // unlike the wavelength update, which has no body at all.
    EXPECT_TRUE(call<QString>([&](QObject* c, auto cb) {
        config->rawWrite(QStringLiteral("daq.ini"), QString(), c, cb);
    }).isOk());
    EXPECT_EQ(last().header("content-type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(last().body.isEmpty());
    EXPECT_TRUE(inst.rawFile(QStringLiteral("daq.ini")).isEmpty());

    // The same session has just written daq.ini, so the refusal here comes from the file and not
    // from the account.
    const auto readOnly = call<QString>(
        [&](QObject* c, auto cb) { config->rawWrite(QStringLiteral("readme.txt"), QStringLiteral("x"), c, cb); });
    EXPECT_EQ(readOnly.error().kind, ApiErrorKind::forbidden);
}

TEST_F(EndpointsTest, RoleAndStatusFailures)
{
    // The account must be replaced before login(), which takes its credentials from the
    // instrument.
    test::InstrumentAccount viewer;
    viewer.role = QStringLiteral("user");
    inst.setAccount(viewer);
    login();
    const auto denied = call<Json>([&](QObject* c, auto cb) {
        config->savePlugin(QStringLiteral("daq"), Json { { "rate", 1 } }, c, cb);
    });
    EXPECT_EQ(denied.error().kind, ApiErrorKind::forbidden);
    EXPECT_EQ(denied.error().status, 403);
    EXPECT_EQ(denied.error().userMessage(), QStringLiteral("当前账号权限不足（需要 administrator）"));
    // Still the starting value, which shows that the refused save changed nothing on the
    // instrument.
    EXPECT_EQ(inst.pluginValues(QStringLiteral("daq"))["rate"], 1000);

    // A 500 maps to the server kind, and the message is taken from the error member of the body.
    inst.setReply("GET", QStringLiteral("/api/system/heartbeat"), CannedReply::json(Json { { "error", "boom" } }, 500));
    const auto hb = call<Heartbeat>([&](QObject* c, auto cb) { system->heartbeat(c, cb); });
    EXPECT_EQ(hb.error().kind, ApiErrorKind::server);
    EXPECT_EQ(hb.error().message, QStringLiteral("boom"));
    // Cut-off JSON and, in the next case, valid JSON without a data member both end as parse
    // errors. A missing member is not read as an empty frame here, as it is for the channel and
    // source lists.
    inst.setReply("GET", QStringLiteral("/api/data/wl"), CannedReply::text("{\"data\": [", "application/json"));
    EXPECT_EQ(call<WlFrame>([&](QObject* c, auto cb) { data->wl(c, cb); }).error().kind, ApiErrorKind::parse);
    inst.setReply("GET", QStringLiteral("/api/data/wl"), CannedReply::json(Json { { "timestamp", "now" } }));
    EXPECT_EQ(call<WlFrame>([&](QObject* c, auto cb) { data->wl(c, cb); }).error().kind, ApiErrorKind::parse);

    // Emptying the fixture's token is enough to end the session for the client, which asks for it
    // again through its lambda.
    token.reset();
    EXPECT_EQ(call<BrokerStatus>([&](QObject* c, auto cb) { diag->brokerStatus(c, cb); }).error().kind,
        ApiErrorKind::unauthorized);
}
