/*
 * Drives AutoConf's JSON reader and writer, then autoFromPeaks, which builds sensor records from
 * measured peaks. The small builders supply existing sensors with known windows and a
 * configuration with a chosen mode and first id, so each case states just what matters to it.
 * Results are judged by ids first, then by names, windows and finally the whole encoded text. In
 * add mode the existing sensors come back ahead of the new ones, while clear mode returns new ones
 * alone.
 */
#include "qx_mobile/services/pv/auto_conf.h"

#include <gtest/gtest.h>

using qx::AutoConf;
using qx::AutoMode;
using qx::Json;
using qx::JsonError;
using qx::PvPeak;
using qx::PvSensor;

namespace {

// Windows are 2000 wide and centred at 1550000 + id * 10000, so id 1 covers 1559000 to 1561000 and
// id 2 covers 1569000 to 1571000. The gaps between them leave room for peaks that no sensor
// covers.
std::vector<PvSensor> realSensors(const std::vector<qint64>& ids, int channel = 1)
{
    std::vector<PvSensor> out;
    for (qint64 id : ids) {
        Json j = { { "id", id }, { "channel", channel } };
        out.emplace_back(j);
        out.back().setWindow(1549000 + double(id) * 10000, 1551000 + double(id) * 10000);
    }
    return out;
}

std::vector<qint64> idsOf(const std::vector<PvSensor>& list)
{
    std::vector<qint64> ids;
    for (const PvSensor& s : list)
        ids.push_back(s.id());
    return ids;
}

AutoConf confWith(AutoMode mode, qint64 idStart)
{
    AutoConf c;
    c.mode = mode;
    c.idStart = idStart;
    return c;
}

// The marker returned when nothing is thrown matches no expected message, so a document accepted
// by mistake shows up as a failed comparison.
QString errorOf(const char* json)
{
    try {
        AutoConf::fromJson(Json::parse(json));
    } catch (const JsonError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(AutoConf, DefaultsAndJsonRoundTrip)
{
    const AutoConf d = AutoConf::fromJson(Json::object());
    EXPECT_EQ(d, AutoConf());
    const Json j = d.toJson();
    // Comparing text rather than values also fixes the key order and the number form, such as 25.0
    // for a whole double.
    EXPECT_EQ(j.dump(),
        R"({"mode":"clear","idStart":1,"namePre":"n","snPre":10000,"pn":69,"type":0,"alertId":0,)"
        R"("wlMin":1000,"wlMax":1000,"unit":"pm","fun":"x","tc":0.1,"t0":25.0,"k":0.1,"a":0.0,)"
        R"("b":0.0,"c":0.0,"d":0.0,"e":0.0,"f":0.0})");
    AutoConf changed = d.copyWith(AutoMode::add);
    changed.namePre = QStringLiteral("温");
    changed.e = -3.5;
    EXPECT_EQ(AutoConf::fromJson(changed.toJson()), changed);
    // A fraction is neither cut off nor taken to the even neighbour: 2.5 is read as 3.
    EXPECT_EQ(AutoConf::fromJson(Json::parse(R"({"idStart": 2.5, "namePre": "  t  "})")).idStart, 3);
    EXPECT_EQ(AutoConf::fromJson(Json::parse(R"({"namePre": "  t  "})")).namePre, "t");
}

TEST(AutoConf, ReaderMessages)
{
    struct Case {
        const char* json;
        QString message;
    };
    // A missing key takes its default, but a key present with null is an error. Blank text counts
    // as empty after trimming, and 1e300 must be reported as out of range instead of being forced
    // into an integer.
    const Case cases[] = {
        { R"({"mode": "replace"})", QStringLiteral("mode 必须是 clear 或 add") },
        { R"({"mode": null})", QStringLiteral("mode 必须是 clear 或 add") },
        { R"({"mode": 1})", QStringLiteral("mode 必须是 clear 或 add") },
        { R"({"idStart": 0})", QStringLiteral("idStart 超出 1–999999") },
        { R"({"idStart": 999999.6})", QStringLiteral("idStart 超出 1–999999") },
        { R"({"type": 6})", QStringLiteral("type 超出 0–5") },
        { R"({"snPre": 1e300})", QStringLiteral("snPre 超出 0–2000000000") },
        { R"({"wlMax": null})", QStringLiteral("wlMax 必须是数字") },
        { R"({"pn": "69"})", QStringLiteral("pn 必须是数字") },
        { R"({"namePre": "   "})", QStringLiteral("namePre 不能为空") },
        { R"({"unit": 5})", QStringLiteral("unit 不能为空") },
        { R"({"tc": "0.1"})", QStringLiteral("tc 必须是数字") },
        { R"({"f": null})", QStringLiteral("f 必须是数字") },
        // The first failing key in table order wins.
        { R"({"f": null, "idStart": 0})", QStringLiteral("idStart 超出 1–999999") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(errorOf(c.json), c.message);
    }
}

TEST(AutoFromPeaks, NumberingInBothModes)
{
    struct Case {
        const char* what;
        AutoMode mode;
        std::vector<qint64> existing;
        qint64 idStart;
        std::vector<qint64> wantIds;
    };
    // In add mode the first new id is the larger of idStart and the largest existing id plus one:
    // ids 2 and 9 with idStart 3 give 10, while ids 1 to 5 with idStart 100 give 100. Even with
    // idStart 0 or only negative ids, numbering begins at 1.
    const Case cases[] = {
        { "clear drops old sensors", AutoMode::clear, { 1, 2, 3, 4, 5 }, 1, { 1, 2, 3 } },
        { "add continues after the largest", AutoMode::add, { 1, 2, 3, 4, 5 }, 1, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "add starts at idStart above", AutoMode::add, { 1, 2, 3, 4, 5 }, 100, { 1, 2, 3, 4, 5, 100, 101, 102 } },
        { "add largest beats idStart", AutoMode::add, { 2, 9 }, 3, { 2, 9, 10, 11, 12 } },
        { "add into an empty list", AutoMode::add, {}, 0, { 1, 2, 3 } },
        { "negative ids only", AutoMode::add, { -4 }, 1, { -4, 1, 2, 3 } },
    };
    // Peaks far from every existing window.
    const std::vector<PvPeak> peaks = { { 2, 1530000 }, { 2, 1531000 }, { 3, 1530000 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = qx::autoFromPeaks(realSensors(c.existing), peaks, confWith(c.mode, c.idStart));
        EXPECT_EQ(idsOf(out), c.wantIds);
    }
    const auto out = qx::autoFromPeaks(realSensors({ 1, 2, 3, 4, 5 }), peaks, confWith(AutoMode::clear, 1));
    EXPECT_EQ(out[0].name(), "n1");
    // The serial number is snPre plus the id, here 10000 + 3.
    EXPECT_EQ(out[2].sn(), 10003);
}

TEST(AutoFromPeaks, CoverageDuplicatesAndBadPeaks)
{
    std::vector<PvSensor> base = realSensors({ 1 }); // window [1559000, 1561000] on channel 1
    Json v = { { "id", 2 }, { "channel", 1 }, { "virtual", true } };
    base.emplace_back(v);
    base.back().setWindow(1570000, 1572000);
    const std::vector<PvPeak> peaks = {
        { 1, 1560000 }, // covered by sensor 1
        { 1, 1561000 }, // on its upper end: covered
        { 4, 1560000 }, // same wavelength, another channel
        { 1, 1571000 }, // only a virtual sensor's window
        { 4, 1560000 }, // seen already
        { 0, 1550000 }, { 129, 1550000 }, { 5, 0 }, { 5, -3 }, { 6, 1580000 },
        { 6, 1580001 }, // close peaks: two overlapping windows
    };
    const auto out = qx::autoFromPeaks(base, peaks, confWith(AutoMode::add, 1));
    // Of the eleven peaks four become sensors, numbered 3 to 6. Channels 0 and 129 and wavelengths
    // of 0 or below are dropped, as is an exact repeat of channel and wavelength.
    EXPECT_EQ(idsOf(out), (std::vector<qint64> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(out[2].channel(), 4);
    EXPECT_EQ(out[3].channel(), 1);
    // wlMin and wlMax in the configuration are distances from the peak: 1580000 + 1000 here, and
    // 1580001 - 1000 on the next line. A window made in this run does not cover later peaks,
    // otherwise the second sensor would be absent.
    EXPECT_EQ(out[4].wlMax(), 1581000);
    EXPECT_EQ(out[5].wlMin(), 1579001);

    AutoConf zero = confWith(AutoMode::clear, 1);
    // Zero distances are allowed and shrink the window to the peak's own wavelength.
    zero.wlMin = 0;
    zero.wlMax = 0;
    const auto tight = qx::autoFromPeaks({}, { { 1, 1550123 } }, zero);
    ASSERT_EQ(tight.size(), 1u);
    EXPECT_EQ(tight[0].wlMin(), 1550123);
    EXPECT_EQ(tight[0].wlMax(), 1550123);
    EXPECT_TRUE(qx::autoFromPeaks(base, {}, confWith(AutoMode::add, 1)).size() == 2);
}

TEST(AutoFromPeaks, WrittenRecordLayout)
{
    AutoConf c;
    c.pn = 7;
    c.type = 3;
    c.alertId = 1;
    c.fun = QStringLiteral("tc*(x)+t0");
    c.unit = QStringLiteral("℃");
    const auto out = qx::autoFromPeaks({}, { { 3, 1550123 } }, c);
    ASSERT_EQ(out.size(), 1u);
    // The peak's wavelength is stored as wl0 between t0 and k, and var is a list of single-key
    // objects, so the order of coefficients is part of the layout.
    EXPECT_EQ(qx::PvAlert::encode(out), QStringLiteral(R"([
  {
    "id": 1,
    "pn": 7,
    "sn": 10001,
    "name": "n1",
    "enable": true,
    "channel": 3,
    "type": 3,
    "virtual": false,
    "alertId": 1,
    "memo": "",
    "location": "",
    "pv": {
      "wl": {
        "min": 1549123.0,
        "max": 1551123.0
      },
      "fun": "tc*(x)+t0",
      "referExt": false,
      "unit": "℃",
      "var": [
        {
          "tc": 0.1
        },
        {
          "t0": 25.0
        },
        {
          "wl0": 1550123.0
        },
        {
          "k": 0.1
        },
        {
          "a": 0.0
        },
        {
          "b": 0.0
        },
        {
          "c": 0.0
        },
        {
          "d": 0.0
        },
        {
          "e": 0.0
        },
        {
          "f": 0.0
        }
      ]
    }
  }
])"));
}

TEST(AutoFromPeaks, BaseSensorWithTextIdRaises)
{
    std::vector<PvSensor> base { PvSensor(Json::parse(R"({"id": "1"})")) };
    // The text id is accepted when the sensor is built and raises only in add mode, where the
    // largest id is needed. Clear mode discards the old sensors, so the same list passes there.
    EXPECT_THROW(qx::autoFromPeaks(base, { { 1, 1550000 } }, confWith(AutoMode::add, 1)), qx::PvTypeError);
    EXPECT_NO_THROW(qx::autoFromPeaks(base, { { 1, 1550000 } }, confWith(AutoMode::clear, 1)));
    // No qint64 follows this id, so the peak gets no sensor and the list keeps its size of 1
    // instead of wrapping to a negative id.
    std::vector<PvSensor> top { PvSensor(Json::parse(R"({"id": 9223372036854775807})")) };
    EXPECT_EQ(qx::autoFromPeaks(top, { { 1, 1550000 } }, confWith(AutoMode::add, 1)).size(), 1u);
}
