/*
 * Checks the strict JSON form of the raw settings, their transfer to and from a controller, and
 * the RawConfig that bundles them with sensors, alerts and links. Broken documents are made by
 * altering a copy of a fresh one, so a case differs from a valid document only in the keys it
 * names. The reader's exact message is compared, which also fixes the order of its checks.
 * Transfer is tested as a round trip: apply to a controller, take a document back, compare.
 */
#include "qx_mobile/services/pv/pv_records.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_config.h"
#include "qx_mobile/services/rawdaq/config/raw_settings_doc.h"

#include <gtest/gtest.h>

using qx::Json;
using qx::RawConfig;
using qx::RawSettingsDoc;
using qx::RawSettingsFormatException;

namespace {

Json freshJson() { return RawSettingsDoc().toJson(); }

// The message the strict reader gives for a document, or "" when it reads.
QString decodeError(const QString& text)
{
    // Only the format exception is turned into text; another exception type passes through and
    // fails the calling test.
    try {
        RawSettingsDoc::decode(text);
        return {};
    } catch (const RawSettingsFormatException& e) {
        return e.message();
    }
}

// Goes through text on purpose, so that the parser is exercised too. A value such as 50.0 is
// dumped with its fraction and is read back as a float, not as an integer.
QString decodeError(const Json& doc) { return decodeError(QString::fromStdString(doc.dump())); }

// Takes the document by value, so the caller's copy is untouched and calls can be nested to change
// several keys.
Json with(Json doc, const char* key, Json value)
{
    doc[key] = std::move(value);
    return doc;
}

Json without(Json doc, const char* key)
{
    doc.erase(key);
    return doc;
}

TEST(RawSettingsDoc, FreshDocumentRoundTripsWithKindVersionAndFixedOrder)
{
    const RawSettingsDoc fresh;
    const QString text = fresh.encode();
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("{\n  \"kind\": \"qx-mobile-raw-settings\",\n  \"version\": 2,\n  \"sampleHz\": 0,")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"wlPick\": [],")));
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(RawSettingsDoc::decode(text), fresh);

    std::vector<std::string> keys;
    const Json j = fresh.toJson();
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    // The count includes kind and version. Index 15 is the sixteenth key, so with the last key
    // checked too, an insertion or a move in the middle is noticed.
    ASSERT_EQ(keys.size(), 29u);
    EXPECT_EQ(keys[15], "spectrumPlot");
    EXPECT_EQ(keys.back(), "listenPort");

    RawSettingsDoc changed;
    // The repeated 2 must survive: a pick is an ordered list, not a set.
    changed.wlPick = { 1, 2, 2 };
    changed.style = QStringLiteral("night");
    changed.autoConf.idStart = 7;
    EXPECT_EQ(RawSettingsDoc::decode(changed.encode()), changed);
}

TEST(RawSettingsDoc, AbsentOptionalKeysTakeTheirDefaults)
{
    Json doc = freshJson();
    for (const char* k : { "spectrumPlot", "style", "syncData", "pvEnabled", "trendLen", "trendCount", "trendHeight",
             "trendAuto", "trendRatio", "trendStyle", "wlPick", "pvPick", "autoConf", "listenPort" })
        doc.erase(k);
    // One erased key comes back with a value of its own, which shows that defaults fill just the
    // gaps and do not replace a value that is given.
    doc["trendLen"] = 500;
    RawSettingsDoc expected;
    expected.trendLen = 500;
    EXPECT_EQ(RawSettingsDoc::decode(QString::fromStdString(doc.dump())), expected);
}

TEST(RawSettingsDoc, StrictReaderMessages)
{
    const Json f = freshJson();
    // Both red limits are too low here, yet the deviation message is expected, so that pair is
    // checked before the rate pair.
    Json bothWrong = with(with(f, "wlDevRed", 10), "wlRateRed", 10);
    // Besides two unknown keys the kind is wrong as well. Expecting the unknown-field message
    // shows that this check comes first and that it names both keys at once.
    Json extra = with(with(f, "a", 1), "b", 2);
    extra["kind"] = "wrong";
    // Types are strict: 50.0 and "50" are no integers, 1 is no boolean, and a null is an error,
    // not an absent key. Limits are inclusive, so 501 fails for 1–500 and 33 picks fail for at
    // most 32. Red must be strictly above yellow, so 50 against 50 is refused. An error inside
    // autoConf names the inner key, mode, without its parent.
    const std::pair<Json, const char*> cases[] = {
        { Json::array(), "JSON 必须是一个对象" },
        { extra, "不能有未识别的字段：a、b" },
        { with(f, "kind", "x"), "kind 必须是 qx-mobile-raw-settings" },
        { with(f, "version", 1), "version 必须是 2" },
        { without(f, "wlStatLen"), "缺少 wlStatLen" },
        { with(f, "rawLimit", 50.0), "rawLimit 必须是整数" },
        { with(f, "rawLimit", "50"), "rawLimit 必须是整数" },
        { with(f, "rawLimit", 501), "rawLimit 必须在 1–500" },
        { with(f, "sampleHz", -1), "sampleHz 必须在 0–1000" },
        { with(with(f, "wlDevYellow", 50), "wlDevRed", 50), "偏差红色阈值必须大于黄色阈值" },
        { bothWrong, "偏差红色阈值必须大于黄色阈值" },
        { with(f, "wlRateRed", 10), "变化率红色阈值必须大于黄色阈值" },
        { with(f, "osMaxPm", 1525000), "光谱终点必须大于起点" },
        { with(f, "osMinPm", 1399999), "osMinPm 必须在 1400000–1700000" },
        { with(f, "spectrumPlot", "fancy"), "spectrumPlot 必须是 basic 或 scope" },
        { with(f, "style", "dark"), "style 必须是 basic、industrial 或 night" },
        { with(f, "syncData", nullptr), "syncData 必须是布尔值" },
        { with(f, "pvEnabled", 1), "pvEnabled 必须是布尔值" },
        { with(f, "trendCount", 9), "trendCount 必须在 1–8" },
        { with(f, "trendAuto", "true"), "trendAuto 必须是布尔值" },
        { with(f, "trendStyle", nullptr), "trendStyle 必须是 basic 或 scope" },
        { with(f, "wlPick", Json::object()), "wlPick 必须是整数数组" },
        { with(f, "pvPick", Json(std::vector<int>(33, 1))), "pvPick 最多 32 个" },
        { with(f, "wlPick", Json::array({ 10000 })), "wlPick 里必须是 0–9999 的整数" },
        { with(f, "listenPort", 0), "listenPort 必须在 1–65535" },
        { with(f, "autoConf", Json::array()), "autoConf 必须是对象" },
        { with(f, "autoConf", Json { { "mode", "x" } }), "mode 必须是 clear 或 add" },
    };
    for (const auto& [doc, message] : cases)
        EXPECT_EQ(decodeError(doc), QString::fromUtf8(message)) << doc.dump();
    EXPECT_EQ(decodeError(QStringLiteral("{")), QStringLiteral("不是合法的 JSON"));
    // Three hundred unclosed brackets, a deeply nested text, must end in the ordinary message for
    // bad JSON.
    EXPECT_EQ(decodeError(QString(300, QLatin1Char('['))), QStringLiteral("不是合法的 JSON"));
    EXPECT_EQ(RawSettingsDoc::decode(QString::fromStdString(with(f, "wlPick", Json::array({ 1, 2, 2 })).dump())).wlPick,
        (std::vector<int> { 1, 2, 2 }));
}

TEST(RawSettingsDoc, TakenFromAndPutOntoTheController)
{
    qx::RawDaqController daq;
    EXPECT_EQ(RawSettingsDoc::fromDaq(daq), RawSettingsDoc());
    EXPECT_EQ(RawSettingsDoc::fromDaq(daq, QStringLiteral("night")).style, QStringLiteral("night"));
    // Taking a document is lenient where reading is strict: the unknown style becomes basic here,
    // while decode rejects the same word.
    EXPECT_EQ(RawSettingsDoc::fromDaq(daq, QStringLiteral("dark")).style, QStringLiteral("basic"));

    // The window holds fractions but the document holds whole numbers: 1525000.5 rounds up to
    // 1525001 and 1564999.4 down to 1564999.
    daq.applyOsWindow({ 1525000.5, 1564999.4, qx::OsWindowSource::cached });
    const RawSettingsDoc rounded = RawSettingsDoc::fromDaq(daq);
    EXPECT_EQ(rounded.osMinPm, 1525001);
    EXPECT_EQ(rounded.osMaxPm, 1564999);

    RawSettingsDoc doc;
    doc.sampleHz = 200;
    doc.rawLimit = 7;
    doc.wlFont = 20;
    doc.termFont = 30;
    doc.wlStatLen = 300;
    doc.wlDevYellow = 1;
    doc.wlDevRed = 2;
    doc.osMinPm = 1500000;
    doc.osMaxPm = 1600000;
    doc.spectrumPlot = QStringLiteral("scope");
    doc.style = QStringLiteral("industrial");
    doc.syncData = true;
    doc.pvEnabled = true;
    doc.trendLen = 1000;
    doc.trendCount = 8;
    doc.trendAuto = false;
    doc.trendStyle = QStringLiteral("scope");
    doc.wlPick = { 3, 1 };
    doc.pvPick = { 9 };
    doc.autoConf.namePre = QStringLiteral("s");
    doc.listenPort = 9000;
    doc.apply(daq);
    // The style is passed in again because fromDaq takes it as an argument; without it the
    // comparison would see basic.
    RawSettingsDoc back = RawSettingsDoc::fromDaq(daq, QStringLiteral("industrial"));
    EXPECT_EQ(back, doc);
    // Applying a document with a port only stores the setting; it must not start listening.
    EXPECT_EQ(daq.counters().listening, false);
}

TEST(RawSettingsDoc, NarrowWindowStillReadsBack)
{
    qx::DaqSettings daq;
    // Both ends round to 1525000, and the strict reader refuses an end that is not above its
    // start. fromDaq therefore has to keep them apart, or a saved document could not be read
    // again.
    daq.osWindow = { 1525000.1, 1525000.3, qx::OsWindowSource::cached };
    const RawSettingsDoc d = RawSettingsDoc::fromDaq(daq);
    EXPECT_LT(d.osMinPm, d.osMaxPm);
    EXPECT_NO_THROW(RawSettingsDoc::decode(d.encode()));
}

TEST(RawConfig, FileCopyCountsIdsAndApply)
{
    const RawConfig fresh = qx::freshConfig(QStringLiteral("默认"));
    EXPECT_TRUE(fresh.id().startsWith(QStringLiteral("cfg")));
    EXPECT_EQ(fresh.sensorsJson(), QStringLiteral("[]"));
    EXPECT_EQ(fresh.alertCount(), 1);
    EXPECT_EQ(fresh.settings(), RawSettingsDoc());

    const RawConfig noted(QStringLiteral("c1"), QStringLiteral("A"), QStringLiteral("备注"), RawSettingsDoc(),
        QStringLiteral("[{\"id\":1},{\"id\":2}]"), QStringLiteral("{}"),
        { qx::WebBookmark(QStringLiteral("l1"), QStringLiteral("页"), QStringLiteral("http://h/")) });
    EXPECT_EQ(noted.sensorCount(), 2);
    EXPECT_EQ(noted.alertCount(), 0);
    EXPECT_EQ(noted.copyWith({}), noted);
    const RawConfig renamed = noted.copyWith({ .name = QStringLiteral("B") });
    EXPECT_EQ(renamed.note(), QStringLiteral("备注"));
    EXPECT_EQ(renamed.name(), QStringLiteral("B"));
    EXPECT_EQ(renamed.links(), noted.links());
    // Sensors and alerts are held as text, so a broken one has to surface as JsonError at the
    // latest when the file is encoded.
    EXPECT_THROW(noted.copyWith({ .alertsJson = QStringLiteral("broken") }).encodeFile(), qx::JsonError);

    const Json file = Json::parse(noted.encodeFile().toStdString());
    std::vector<std::string> keys;
    for (auto it = file.begin(); it != file.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "kind", "version", "id", "name", "note", "settings", "sensors", "alerts", "links" }));
    // Indexing works only because the sensors text is embedded as real JSON, not as a quoted
    // string.
    EXPECT_EQ(file["sensors"][1]["id"], 2);
    EXPECT_EQ(file["settings"]["kind"], "qx-mobile-raw-settings");
    EXPECT_EQ(file["links"][0]["url"], "http://h/");

    EXPECT_NE(qx::newConfigId(), qx::newConfigId());

    qx::RawDaqController daq;
    // Only the sensors are replaced, so the alerts reaching the controller must still be the
    // factory text of the fresh config.
    fresh.copyWith({ .sensorsJson = QStringLiteral("[{\"id\":4}]") }).applyTo(daq);
    EXPECT_EQ(daq.pvDocs().sensorsJson, QStringLiteral("[{\"id\":4}]"));
    EXPECT_EQ(daq.pvDocs().alertsJson, qx::PvAlert::factoryText());
}

} // namespace
