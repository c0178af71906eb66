/*
 * Pins how sensor and alert records are read from JSON, edited and written back, and how typed
 * form text becomes an alert. Text passes through decode into a list of records, getters read
 * single fields, and PvAlert::encode turns a list of either kind back into text. Several sensor
 * getters throw on a wrong type, whereas the alert getters tested here fall back to zero or an
 * empty list. PvAlert::gap judges a stored record and AlertInput::parse judges form text; both
 * give one message, for the first problem met. The tests share no state, so they can run in any
 * order.
 */
#include "qx_mobile/services/pv/pv_records.h"

#include <gtest/gtest.h>
#include <limits>

using qx::AlertInput;
using qx::Json;
using qx::JsonError;
using qx::PvAlert;
using qx::PvBand;
using qx::PvKind;
using qx::PvSensor;
using qx::PvTypeError;

namespace {

PvSensor sensorOf(const char* json) { return PvSensor(Json::parse(json)); }
PvAlert alertOf(const char* json) { return PvAlert(Json::parse(json)); }

// Returns a marker text when decoding succeeds, so an unexpected success fails the comparison and
// shows up readably in the output. Only JsonError is caught; any other exception leaves the helper
// and fails the calling test.
QString jsonErrorOf(const QString& text, bool sensors)
{
    try {
        if (sensors)
            PvSensor::decode(text);
        else
            PvAlert::decode(text);
    } catch (const JsonError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(PvSensor, ReadsDefaultsAndAlternativeKeys)
{
    PvSensor bare = sensorOf(R"({"id": 4})");
    EXPECT_EQ(bare.unit(), "");
    EXPECT_EQ(bare.fun(), "x");
    EXPECT_EQ(bare.wlMin(), 0);
    EXPECT_EQ(bare.wlMax(), 0);
    EXPECT_TRUE(bare.json().at("pv").is_object());
    // The input had no "pv", yet the written text contains an empty one: a record gains that
    // object by being loaded, and saving it makes the addition permanent.
    EXPECT_EQ(PvAlert::encode({ bare }), "[\n  {\n    \"id\": 4,\n    \"pv\": {}\n  }\n]");

    struct Flag {
        const char* json;
        bool enabled;
        bool isVirtual;
    };
    // Only real JSON booleans count. The number 0, the text "false" and null all leave the
    // defaults in force, which are enabled and not virtual, so {"enable": 0} still gives an
    // enabled sensor.
    const Flag flags[] = {
        { R"({})", true, false },
        { R"({"enable": 0, "virtual": 1})", true, false },
        { R"({"enable": "false", "virtual": "true"})", true, false },
        { R"({"enable": false, "virtual": true})", false, true },
        { R"({"enable": null, "virtual": null})", true, false },
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.json);
        EXPECT_EQ(sensorOf(f.json).enabled(), f.enabled);
        EXPECT_EQ(sensorOf(f.json).isVirtual(), f.isVirtual);
    }

    EXPECT_EQ(sensorOf(R"({"AlertID": 3})").alertId(), 3);
    // Presence decides between the two spellings, not usefulness: with both keys the lower-case
    // one gives 2, and a null under it gives 0 instead of falling through to the 3 under
    // "AlertID".
    EXPECT_EQ(sensorOf(R"({"alertId": 2, "AlertID": 3})").alertId(), 2);
    EXPECT_EQ(sensorOf(R"({"alertId": null, "AlertID": 3})").alertId(), 0);
    // A number in quotes reads as 0 here, while the same mistake in "id" throws, as the next test
    // shows.
    EXPECT_EQ(sensorOf(R"({"alertId": "5"})").alertId(), 0);
    // Fractions are cut toward zero, so 7.9 gives 7 and -2.5 gives -2, where rounding down would
    // give -3.
    EXPECT_EQ(sensorOf(R"({"id": 7.9, "channel": -2.5})").id(), 7);
    EXPECT_EQ(sensorOf(R"({"channel": -2.5})").channel(), -2);
    // A double beyond the 64-bit range must be capped explicitly, because converting it with a
    // plain cast is undefined behaviour in C++.
    EXPECT_EQ(sensorOf(R"({"id": 1e300})").id(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(sensorOf(R"({"id": null})").id(), 0);
    // Text fields take other scalars by their JSON spelling: 12 becomes "12" and true becomes
    // "true", but null becomes empty text, not "null".
    EXPECT_EQ(sensorOf(R"({"name": 12, "memo": true, "location": null})").name(), "12");
    EXPECT_EQ(sensorOf(R"({"name": 12, "memo": true, "location": null})").memo(), "true");
    EXPECT_EQ(sensorOf(R"({"name": 12, "memo": true, "location": null})").location(), "");
    EXPECT_EQ(sensorOf(R"({"pv": {"fun": "x*2", "unit": "℃"}})").unit(), QStringLiteral("℃"));
    EXPECT_EQ(sensorOf(R"({"pv": {"fun": null}})").fun(), "x");
}

TEST(PvSensor, StrictFieldsRaiseTypeErrors)
{
    const char* bad[] = {
        R"({"id": "5"})",
        R"({"channel": "1"})",
        R"({"type": []})",
        R"({"sn": {}})",
        R"({"pn": true})",
    };
    EXPECT_THROW(sensorOf(bad[0]).id(), PvTypeError);
    EXPECT_THROW(sensorOf(bad[1]).channel(), PvTypeError);
    EXPECT_THROW(sensorOf(bad[2]).type(), PvTypeError);
    EXPECT_THROW(sensorOf(bad[3]).sn(), PvTypeError);
    EXPECT_THROW(sensorOf(bad[4]).pn(), PvTypeError);
    // A "wl" that is present with the wrong type is an error, whereas null counts as absent and
    // gives 0 two lines below.
    EXPECT_THROW(sensorOf(R"({"pv": {"wl": 5}})").wlMin(), PvTypeError);
    EXPECT_THROW(sensorOf(R"({"pv": {"wl": {"min": 1, "max": "2"}}})").wlMax(), PvTypeError);
    EXPECT_EQ(sensorOf(R"({"pv": {"wl": null}})").wlMax(), 0);
    EXPECT_EQ(sensorOf(R"({"pv": {"wl": {"min": 1.5}}})").wlMin(), 1.5);
    // A "pv" that is not an object is replaced by an empty one, which later writes land in.
    PvSensor s = sensorOf(R"({"pv": [1, 2]})");
    EXPECT_EQ(s.fun(), "x");
    s.setPv("fun", QStringLiteral("x*3"));
    s.setWindow(10, 20);
    EXPECT_EQ(s.fun(), "x*3");
    EXPECT_EQ(s.wlMax(), 20);
    // Pins two properties of the stored JSON: keys keep the order in which they were added, and
    // window limits are stored as floating-point numbers, so 10 is written as 10.0.
    EXPECT_EQ(s.json().at("pv").dump(), R"({"fun":"x*3","wl":{"min":10.0,"max":20.0}})");
}

TEST(PvSensor, VariablesKeepNumbersOnly)
{
    // The name "k" occurs twice but is listed once, with the later value 0.2. The text member
    // "name" and the bare 7 produce no variable, which leaves two entries: wl0 and k.
    const PvSensor s = sensorOf(R"({"pv": {"var": [{"wl0": 1550000}, {"k": 0.1, "name": "x"}, 7, {"k": 0.2}]}})");
    const auto vars = s.vars();
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0].name, "wl0");
    EXPECT_EQ(vars[0].value, 1550000);
    EXPECT_EQ(vars[1].name, "k");
    EXPECT_EQ(vars[1].value, 0.2);
    EXPECT_EQ(s.wl0(), 1550000);
    // An object in place of the array is not searched, so its wl0 of 5 is ignored and the result
    // is 0.
    EXPECT_EQ(sensorOf(R"({"pv": {"var": {"wl0": 5}}})").wl0(), 0);
}

TEST(PvDocuments, DecodeErrorsAndElements)
{
    EXPECT_EQ(jsonErrorOf("{}", true), QStringLiteral("传感器文件必须是数组"));
    EXPECT_EQ(jsonErrorOf("5", false), QStringLiteral("报警文件必须是数组"));
    // Broken syntax is told apart from a wrong top-level type by the start of the message: syntax
    // errors begin with "JSON", while valid JSON that is not an array gets the document's own
    // text.
    EXPECT_TRUE(jsonErrorOf("[", true).startsWith(QStringLiteral("JSON")));
    EXPECT_TRUE(jsonErrorOf("[{}] x", false).startsWith(QStringLiteral("JSON")));
    // Deep nesting is refused with the reader's normal error rather than a deep recursion.
    const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
    EXPECT_TRUE(jsonErrorOf(deep, true).startsWith(QStringLiteral("JSON")));
    // Elements that are not objects are skipped without an error. Six elements give two records,
    // so positions in the decoded list need not match positions in the text.
    const auto list = PvSensor::decode(QStringLiteral(R"([{"id": 1}, 2, "a", null, [], {"id": 2}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id(), 2);
}

TEST(PvDocuments, EncodeRoundTripKeepsBytesKeysAndTypes)
{
    // Each part of this text guards something a rewrite could lose: the unknown key "extra", the
    // order of keys, an integer 1 beside 2.5, the ".0" of 1549000.0, the exponent forms 1e-7 and
    // 1e+21, escaped quotes and non-ASCII letters. The text is compared whole, so two-space
    // indentation and the absence of a final newline are fixed too.
    const QString text = QStringLiteral("[\n"
                                        "  {\n"
                                        "    \"id\": 3,\n"
                                        "    \"name\": \"温度 \\\"A\\\"\",\n"
                                        "    \"extra\": {\n"
                                        "      \"deep\": [\n"
                                        "        1,\n"
                                        "        2.5,\n"
                                        "        null,\n"
                                        "        true\n"
                                        "      ]\n"
                                        "    },\n"
                                        "    \"pv\": {\n"
                                        "      \"wl\": {\n"
                                        "        \"min\": 1549000.0,\n"
                                        "        \"max\": 1e-7\n"
                                        "      },\n"
                                        "      \"var\": [],\n"
                                        "      \"big\": 1e+21\n"
                                        "    }\n"
                                        "  }\n"
                                        "]");
    const auto sensors = PvSensor::decode(text);
    EXPECT_EQ(PvAlert::encode(sensors), text);
    EXPECT_EQ(PvAlert::encode(PvSensor::decode(PvAlert::encode(sensors))), text);
    EXPECT_EQ(PvAlert::encode(std::vector<PvSensor> {}), "[]");
    const auto alerts = PvAlert::decode(PvAlert::factoryText());
    // The factory text ends with a newline that encode does not write, so it cannot be compared
    // directly. Instead one encoding must be stable: decoding it and encoding again has to give
    // the same text.
    const QString once = PvAlert::encode(alerts);
    EXPECT_EQ(PvAlert::encode(PvAlert::decode(once)), once);
    EXPECT_TRUE(once.contains(QStringLiteral("\"name\": \"常规温度设置\"")));
}

TEST(PvAlert, FactoryBlankAndEffective)
{
    const QString& t = PvAlert::factoryText();
    EXPECT_EQ(t.count(QLatin1Char('\n')), 12);
    EXPECT_TRUE(t.endsWith(QLatin1Char('\n')));
    auto f = PvAlert::factory();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].id(), 1);
    EXPECT_EQ(f[0].name(), QStringLiteral("常规温度设置"));
    // The factory bands meet without gaps: alarm from -200 to 0, warning to 25, normal to 60,
    // warning to 80, alarm to 2000. The extra parentheses keep the preprocessor from splitting the
    // macro argument at the commas inside the braces.
    EXPECT_EQ(f[0].bands(PvKind::normal), (std::vector<PvBand> { { 25, 60 } }));
    EXPECT_EQ(f[0].bands(PvKind::warning), (std::vector<PvBand> { { 0, 25 }, { 60, 80 } }));
    EXPECT_EQ(f[0].bands(PvKind::alarm), (std::vector<PvBand> { { -200, 0 }, { 80, 2000 } }));
    EXPECT_EQ(f[0].speedOf(PvKind::normal), 1);
    EXPECT_EQ(f[0].speedOf(PvKind::warning), 2);
    EXPECT_EQ(f[0].speedOf(PvKind::alarm), 5);
    EXPECT_FALSE(f[0].gap());
    f[0].write(2, QStringLiteral("x"), {}, {}, {}, 0, 0, 0);
    EXPECT_EQ(PvAlert::factory()[0].id(), 1); // a fresh list every time

    struct Blank {
        const char* text;
        bool blank;
    };
    // Blank means empty text, white space or an empty array, however it is spaced. A lone "[" is
    // not blank, which matters for effective: damaged text must raise an error there and not be
    // silently replaced by the factory record.
    const Blank cases[] = { { "", true }, { "  \n ", true }, { "[]", true }, { " [ \n ] ", true }, { "{}", false },
        { "[", false }, { "[1]", false }, { "null", false } };
    for (const Blank& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PvAlert::blank(QString::fromUtf8(c.text)), c.blank);
    }
    EXPECT_EQ(PvAlert::effective(QStringLiteral(" [ ] ")).size(), 1u);
    EXPECT_THROW(PvAlert::effective(QStringLiteral("[")), JsonError);
    EXPECT_EQ(PvAlert::effective(QStringLiteral("[{\"id\": 9}]"))[0].id(), 9);
}

TEST(PvAlert, ReadsUpperCaseKeysAndDropsBadBands)
{
    // Of the three normal bands, [25] is too short and ["a", 60] has a non-number, so both vanish;
    // [1, 2, 3] keeps its first two numbers and becomes 1 to 2. A warning value of 5 is no list
    // and gives no bands, and the speed "2" in quotes reads as 0.
    const PvAlert a = alertOf(
        R"({"ID": 4, "Name": "A", "Threshold": {"Normal": [[25], ["a", 60], [1, 2, 3]], "warning": 5}, "Speed": {"Alarm": 3, "warning": "2"}})");
    EXPECT_EQ(a.id(), 4);
    EXPECT_EQ(a.name(), "A");
    EXPECT_EQ(a.bands(PvKind::normal), (std::vector<PvBand> { { 1, 2 } }));
    EXPECT_TRUE(a.bands(PvKind::warning).empty());
    EXPECT_EQ(a.speedOf(PvKind::alarm), 3);
    EXPECT_EQ(a.speedOf(PvKind::warning), 0);
    // The lower-case key wins even when null.
    EXPECT_EQ(alertOf(R"({"id": null, "ID": 4})").id(), 0);
    EXPECT_EQ(alertOf(R"({"id": "4"})").id(), 0);
}

TEST(PvAlert, GapMessagesInOrder)
{
    // A fragment without outer braces, spliced into the last two cases. It fills all three band
    // lists, so the check can get past them and reach the speeds.
    const char* ok = R"("threshold": {"normal": [[25, 60]], "warning": [[0, 25]], "alarm": [[80, 90]]})";
    struct Case {
        std::string json;
        std::optional<QString> gap;
    };
    // Several records have more than one fault, which proves the order of the checks: ID, name,
    // bands, then speeds. The first has ID 0 and no bands, yet only the ID is reported. In the
    // fourth, both normal bands are malformed and dropped on reading, so the message is "required"
    // and not "invalid". The last shows that 9999 is still allowed and that speeds may be absent.
    const std::vector<Case> cases = {
        { R"({"id": 0, "name": "a"})", QStringLiteral("报警 ID 范围 1–9999") },
        { R"({"id": 10000, "name": "a"})", QStringLiteral("报警 ID 范围 1–9999") },
        { R"({"id": 1, "name": "  "})", QStringLiteral("名称必填") },
        { R"({"id": 1, "name": "a", "threshold": {"normal": [[25], ["a", 60]]}})", QStringLiteral("正常范围必填") },
        { R"({"id": 1, "name": "a", "threshold": {"normal": [[60, 25]]}})",
            QStringLiteral("正常范围无效：起点须小于终点") },
        { R"({"id": 1, "name": "a", "threshold": {"normal": [[1, 2]], "warning": [[1, 2]]}})",
            QStringLiteral("报警范围必填") },
        { std::string(R"({"id": 9999, "name": "a", )") + ok + R"(, "speed": {"warning": -1}})",
            QStringLiteral("预警变化率须≥0") },
        { std::string(R"({"id": 9999, "name": "a", )") + ok + "}", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(PvAlert(Json::parse(c.json)).gap(), c.gap);
    }
}

TEST(AlertInput, FormValidationTable)
{
    struct Case {
        QString id, name, normal, warning, alarm, sn, sw, sa;
        std::optional<QString> error;
    };
    // The three texts cover the accepted separators: a full-width comma, a space, a comma with or
    // without a space after it, one band per line, and an empty line that is skipped.
    const QString n = QStringLiteral("25，60");
    const QString w = QStringLiteral("0 25\n60, 80");
    const QString a = QStringLiteral("-200,0\n\n80 2000");
    // Rows start from valid input and spoil one field. An empty speed is reported as required, but
    // "abc" gets the same message as a negative number. The last two rows have a normal speed of
    // 0, which passes, since the message is about a later field.
    const std::vector<Case> cases = {
        { "0", "a", n, w, a, "1", "2", "5", QStringLiteral("报警 ID 范围 1–9999") },
        { "10000", "a", n, w, a, "1", "2", "5", QStringLiteral("报警 ID 范围 1–9999") },
        { "1.5", "a", n, w, a, "1", "2", "5", QStringLiteral("报警 ID 范围 1–9999") },
        { "7", "a", n, w, a, "1", "2", "5", QStringLiteral("报警 ID 重复") },
        { "9999", " ", n, w, a, "1", "2", "5", QStringLiteral("名称必填") },
        { "1", "a", "60 25", w, a, "1", "2", "5", QStringLiteral("正常范围无效：须为两数且起点<终点") },
        { "1", "a", n, "25 60 80", a, "1", "2", "5", QStringLiteral("预警范围无效：须为两数且起点<终点") },
        { "1", "a", n, w, "\n  \n", "1", "2", "5", QStringLiteral("报警范围必填") },
        { "1", "a", n, w, "1 Infinity", "1", "2", "5", QStringLiteral("报警范围无效：须为两数且起点<终点") },
        { "1", "a", n, w, a, "", "2", "5", QStringLiteral("正常变化率必填") },
        { "1", "a", n, w, a, "0", "-1", "5", QStringLiteral("预警变化率须≥0") },
        { "1", "a", n, w, a, "0", "2", "abc", QStringLiteral("报警变化率须≥0") },
    };
    const QSet<qint64> taken { 7 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.value_or(QString()).toStdString());
        const AlertInput in = AlertInput::parse(c.id, c.name, c.normal, c.warning, c.alarm, c.sn, c.sw, c.sa, taken);
        EXPECT_EQ(in.error, c.error);
        // A failed parse hands back no partial result: even where only the last speed is wrong,
        // the ID and the normal bands parsed before it stay empty.
        EXPECT_EQ(in.id, 0);
        EXPECT_TRUE(in.normal.empty());
    }
    // The accepted extremes: surrounding blanks are trimmed, 9999 is the highest ID, and ".5",
    // "5." and "1e1" are valid numbers. Warning bands keep the typed order, so 10 to 25 stays
    // after 25 to 60, and overlap with the normal band is no error.
    const AlertInput in
        = AlertInput::parse(" 9999 ", " 名 ", n, QStringLiteral("25 , 60\n1e1 2.5e1"), a, "0", ".5", "5.", taken);
    ASSERT_FALSE(in.error);
    EXPECT_EQ(in.id, 9999);
    EXPECT_EQ(in.name, QStringLiteral("名"));
    EXPECT_EQ(in.normal, (std::vector<PvBand> { { 25, 60 } }));
    EXPECT_EQ(in.warning, (std::vector<PvBand> { { 25, 60 }, { 10, 25 } }));
    EXPECT_EQ(in.alarm, (std::vector<PvBand> { { -200, 0 }, { 80, 2000 } }));
    EXPECT_EQ(in.speedWarning, 0.5);
    EXPECT_EQ(in.speedAlarm, 5);
}

TEST(PvAlert, WriteReplacesUpperCaseKeysAndKeepsOthers)
{
    // The record holds both "ID" and "id". After the write only the lower-case keys may remain; a
    // leftover capitalised key would be a second, stale value in the saved file. The unrelated
    // "note" survives and comes first.
    PvAlert a = alertOf(R"({"ID": 3, "Name": "old", "Threshold": {}, "Speed": {}, "note": "keep", "id": 2})");
    a.write(5, QStringLiteral("新"), { { 25, 60 } }, { { 0, 25 } }, { { 80, 2000 } }, 1, 2, 5);
    EXPECT_EQ(a.json().dump(),
        R"({"note":"keep","id":5,"name":"新","threshold":{"normal":[[25.0,60.0]],"warning":[[0.0,25.0]],)"
        R"("alarm":[[80.0,2000.0]]},"speed":{"normal":1.0,"warning":2.0,"alarm":5.0}})");
    EXPECT_FALSE(a.gap());
}
