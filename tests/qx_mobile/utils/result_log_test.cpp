/*
 * Checks the log line format and levels, the dispatch of Result to one of its handlers, and JSON
 * writing and reading. Log lines are caught by exchanging Qt's message handler, which is global to
 * the process, while a LogCapture lives. The handler finds its target through a global pointer, so
 * captures must not be nested or overlap.
 */
#include "qx_mobile/utils/json_util.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/result.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qx;

namespace {
struct Captured {
    QtMsgType type;
    QString text;
};
// Qt takes a plain function as handler, which cannot carry an object with it, hence the global.
std::vector<Captured>* g_captured = nullptr;
void capture(QtMsgType type, const QMessageLogContext&, const QString& msg) { g_captured->push_back({ type, msg }); }

class LogCapture {
public:
    LogCapture()
    {
        // The pointer is set before the handler goes in, because a message can arrive at once and
        // the handler dereferences it unchecked. The destructor undoes the two in reverse for the
        // same reason.
        g_captured = &lines;
        previous_ = qInstallMessageHandler(capture);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        g_captured = nullptr;
    }
    std::vector<Captured> lines;

private:
    QtMessageHandler previous_;
};
} // namespace

TEST(Log, LinesAreExactlyTheTaggedText)
{
    LogCapture cap;
    Log::d(QStringLiteral("api"), QStringLiteral("dropped"));
    Log::w(QStringLiteral("rawdaq"), QString());
    Log::i(QStringLiteral("ws"), QStringLiteral("打开 ws://x"));
    // Three calls but two lines: the debug one leaves no trace. The assertion also guards the
    // indexing below.
    ASSERT_EQ(cap.lines.size(), 2u);
    // An empty message still writes the tags and the blank after them.
    EXPECT_EQ(cap.lines[0].text, QStringLiteral("[qx_mobile][rawdaq] "));
    EXPECT_EQ(Log::numericLevel(cap.lines[0].type), 200);
    EXPECT_EQ(cap.lines[1].text, QStringLiteral("[qx_mobile][ws] 打开 ws://x"));
    EXPECT_EQ(Log::numericLevel(cap.lines[1].type), 100);
}

TEST(Result, WhenRunsExactlyOneHandlerAndErrPassesTheSameFailureOn)
{
    int okCalls = 0;
    int errCalls = 0;
    Result<void>::ok().when([&] { ++okCalls; }, [&](const ApiErrorPtr&) { ++errCalls; });
    EXPECT_EQ(okCalls, 1);
    EXPECT_EQ(errCalls, 0);

    const auto text = Result<QString>::err(ApiError { ApiErrorKind::http, 404, std::nullopt, QStringLiteral("x"), {} });
    const Result<void> passed = text.when(
        [](const QString&) { return Result<void>::ok(); }, [](const ApiErrorPtr& e) { return Result<void>::err(e); });
    ASSERT_TRUE(passed.isErr());
    // Compares pointers: the failure is shared along the chain and not copied into each new
    // Result.
    EXPECT_EQ(passed.errorPtr().get(), text.errorPtr().get());
    EXPECT_EQ(passed.error().userMessage(), QStringLiteral("请求失败(404)：x"));
    EXPECT_EQ(
        passed.error().toString(), QStringLiteral("ApiError(ApiErrorKind.http, status=404, code=null, message=x)"));
    // No status was given, so the message shows a question mark in its place.
    EXPECT_EQ(
        ApiError { ApiErrorKind::server }.userMessage(), QStringLiteral("设备服务异常(?)，请稍后重试或查看诊断页"));

    const auto v = Result<int>::ok(5);
    // The value of when is that of the handler that ran, so both handlers return the same type.
    EXPECT_EQ(v.when([](int x) { return x * 2; }, [](const ApiErrorPtr&) { return -1; }), 10);
}

TEST(Json, DumpKeepsOrderIntegersAndNonAsciiAndReplacesBadUtf8)
{
    Json j;
    j["z"] = 1;
    j["a"] = 1.0;
    j["名"] = "温度";
    // The literal is split because a hex escape takes every hex digit that follows; in one piece,
    // the "b" would become part of the escape.
    j["bad"] = std::string("a\xff"
                           "b");
    // Keys keep the order of insertion, 1 and 1.0 stay distinct, and the invalid byte becomes
    // U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(json::dump(j),
        QByteArray("{\n  \"z\": 1,\n  \"a\": 1.0,\n  \"名\": \"温度\",\n  \"bad\": \"a\xef\xbf\xbd"
                   "b\"\n}"));
    EXPECT_EQ(json::dump(Json::array(), -1), QByteArray("[]"));
}

TEST(Json, StrictAndLenientReaders)
{
    EXPECT_THROW(json::parseStrict("{"), JsonError);
    EXPECT_THROW(json::parseStrict("{} x"), JsonError);
    // Nesting this deep must end in a JsonError and not exhaust the stack of a recursive parser.
    EXPECT_THROW(json::parseStrict(QByteArray(100000, '[')), JsonError);
    EXPECT_EQ(json::parseLenient(QByteArray(100000, '[')), std::nullopt);
    EXPECT_EQ(json::parseLenient("nul"), std::nullopt);

    const Json o = json::parseStrict(R"({"s":"t","i":3,"f":2.5,"b":true,"n":null,"si":"12","sf":"1.5","o":{}})");
    EXPECT_EQ(json::requiredString(o, "s"), QStringLiteral("t"));
    EXPECT_EQ(json::requiredInt(o, "i"), 3);
    // The strict reader refuses 2.5 as an integer, whereas the lenient one further down rounds it
    // to 3.
    EXPECT_THROW(json::requiredInt(o, "f"), JsonError);
    EXPECT_THROW(json::requiredString(o, "missing"), JsonError);
    EXPECT_THROW(json::requiredBool(o, "s"), JsonError);
    EXPECT_EQ(json::requiredNumber(o, "i"), 3.0);

    EXPECT_EQ(json::lenientString(o, "i"), QStringLiteral("3"));
    EXPECT_EQ(json::lenientString(o, "f"), QStringLiteral("2.5"));
    // Null and objects have no text form here, so the caller's default is returned.
    EXPECT_EQ(json::lenientString(o, "n", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(json::lenientString(o, "o", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(json::lenientInt(o, "si"), 12);
    EXPECT_EQ(json::lenientInt(o, "f"), 3);
    EXPECT_EQ(json::lenientNumber(o, "sf"), 1.5);
    EXPECT_EQ(json::lenientNumber(o, "b"), std::nullopt);
    EXPECT_EQ(json::lenientBool(o, "b"), true);
    // A value that is not an object counts as one without the key, and nothing is thrown.
    EXPECT_EQ(json::lenientInt(Json::array(), "x"), std::nullopt);
}
