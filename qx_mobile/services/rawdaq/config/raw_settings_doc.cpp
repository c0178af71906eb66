#include "qx_mobile/services/rawdaq/config/raw_settings_doc.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qx {

namespace {

int clampInt(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

bool isPlotStyle(const QString& s) { return s == QLatin1String("basic") || s == QLatin1String("scope"); }

QString key(const char* k) { return QString::fromUtf8(k); }

[[noreturn]] void fail(const QString& message) { throw RawSettingsFormatException(message); }

const Json* find(const Json& obj, const char* k)
{
    auto it = obj.find(k);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<qint64> integerOf(const Json& v)
{
    if (v.is_number_unsigned())
        return qint64(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

int intAt(const Json& v, const char* k, int lo, int hi)
{
    const auto n = integerOf(v);
    if (!n)
        fail(key(k) + QStringLiteral(" 必须是整数"));
    if (*n < lo || *n > hi)
        fail(key(k) + QStringLiteral(" 必须在 ") + QString::number(lo) + QStringLiteral("–") + QString::number(hi));
    return int(*n);
}

int requiredInt(const Json& obj, const char* k, int lo, int hi)
{
    const Json* v = find(obj, k);
    if (!v)
        fail(QStringLiteral("缺少 ") + key(k));
    return intAt(*v, k, lo, hi);
}

int optionalInt(const Json& obj, const char* k, int lo, int hi, int absent)
{
    const Json* v = find(obj, k);
    return v ? intAt(*v, k, lo, hi) : absent;
}

bool optionalBool(const Json& obj, const char* k, bool absent)
{
    const Json* v = find(obj, k);
    if (!v)
        return absent;
    if (!v->is_boolean())
        fail(key(k) + QStringLiteral(" 必须是布尔值"));
    return v->get<bool>();
}

QString optionalChoice(const Json& obj, const char* k, const QStringList& allowed, const QString& message)
{
    const Json* v = find(obj, k);
    if (!v)
        return allowed.first();
    const QString s = json::toQString(*v);
    if (!v->is_string() || !allowed.contains(s))
        fail(message);
    return s;
}

std::vector<int> pickList(const Json& obj, const char* k)
{
    const Json* v = find(obj, k);
    if (!v)
        return {};
    if (!v->is_array())
        fail(key(k) + QStringLiteral(" 必须是整数数组"));
    if (v->size() > 32)
        fail(key(k) + QStringLiteral(" 最多 32 个"));
    std::vector<int> out;
    out.reserve(v->size());
    for (const Json& e : *v) {
        const auto n = integerOf(e);
        if (!n || *n < 0 || *n > 9999)
            fail(key(k) + QStringLiteral(" 里必须是 0–9999 的整数"));
        out.push_back(int(*n));
    }
    return out;
}

Json intArray(const std::vector<int>& list)
{
    Json a = Json::array();
    for (int v : list)
        a.push_back(v);
    return a;
}

} // namespace

void RawDaqSettingsState::setSampleHz(int hz) { sampleHz_ = clampInt(hz, 0, 1000); }

void RawDaqSettingsState::setRawLimit(int n) { rawLimit_ = clampInt(n, 1, 500); }

void RawDaqSettingsState::setPageFont(
    std::optional<int> wl, std::optional<int> os, std::optional<int> raw, std::optional<int> term)
{
    if (wl)
        wlFont_ = clampInt(*wl, 10, 32);
    if (os)
        osFont_ = clampInt(*os, 10, 32);
    if (raw)
        rawFont_ = clampInt(*raw, 10, 32);
    if (term)
        termFont_ = clampInt(*term, 10, 32);
}

void RawDaqSettingsState::setWlStats(std::optional<int> len, std::optional<int> devYellow, std::optional<int> devRed,
    std::optional<int> rateYellow, std::optional<int> rateRed)
{
    if (len)
        wlStatLen_ = clampInt(*len, 2, 2000);
    if (devYellow)
        wlDevYellow_ = clampInt(*devYellow, 0, 1000000);
    if (devRed)
        wlDevRed_ = clampInt(*devRed, 0, 1000000);
    if (rateYellow)
        wlRateYellow_ = clampInt(*rateYellow, 0, 1000000);
    if (rateRed)
        wlRateRed_ = clampInt(*rateRed, 0, 1000000);
}

void RawDaqSettingsState::setOsRange(int startPm, int endPm)
{
    applyOsWindow({ double(startPm), double(endPm), OsWindowSource::cached });
}

void RawDaqSettingsState::applyOsWindow(const OsWavelengthWindow& window)
{
    if (!window.isValid() || (window.startPm == osWindow_.startPm && window.endPm == osWindow_.endPm))
        return;
    osWindow_ = window;
}

void RawDaqSettingsState::setSpectrumPlot(const QString& style)
{
    if (isPlotStyle(style))
        spectrumPlot_ = style;
}

void RawDaqSettingsState::setTrend(std::optional<bool> autoScale, std::optional<int> count, std::optional<int> height,
    std::optional<int> len, std::optional<int> ratio, std::optional<QString> style)
{
    if (autoScale)
        trendAuto_ = *autoScale;
    if (count)
        trendCount_ = clampInt(*count, 1, 8);
    if (height)
        trendHeight_ = clampInt(*height, 80, 480);
    if (len)
        trendLen_ = clampInt(*len, 10, 2000);
    if (ratio)
        trendRatio_ = clampInt(*ratio, 5, 90);
    if (style && isPlotStyle(*style))
        trendStyle_ = *style;
}

bool RawDaqSettingsState::setListenPort(int port)
{
    if (port < 1 || port > 65535)
        return false;
    listenPort_ = port;
    return true;
}

void RawDaqSettingsState::setPvConfig(const QString& sensors, const QString& alerts)
{
    sensorsJson_ = sensors;
    alertsJson_ = alerts;
}

RawSettingsFormatException::RawSettingsFormatException(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

const char* const RawSettingsDoc::kKind = "qx-mobile-raw-settings";

const std::vector<const char*>& RawSettingsDoc::knownKeys()
{
    static const std::vector<const char*> keys = { "kind", "version", "sampleHz", "rawLimit", "wlFont", "osFont",
        "rawFont", "termFont", "wlStatLen", "wlDevYellow", "wlDevRed", "wlRateYellow", "wlRateRed", "osMinPm",
        "osMaxPm", "spectrumPlot", "style", "syncData", "pvEnabled", "trendLen", "trendCount", "trendHeight",
        "trendAuto", "trendRatio", "trendStyle", "wlPick", "pvPick", "autoConf", "listenPort" };
    return keys;
}

Json RawSettingsDoc::toJson() const
{
    Json j = Json::object();
    j["kind"] = kKind;
    j["version"] = kVersion;
    j["sampleHz"] = sampleHz;
    j["rawLimit"] = rawLimit;
    j["wlFont"] = wlFont;
    j["osFont"] = osFont;
    j["rawFont"] = rawFont;
    j["termFont"] = termFont;
    j["wlStatLen"] = wlStatLen;
    j["wlDevYellow"] = wlDevYellow;
    j["wlDevRed"] = wlDevRed;
    j["wlRateYellow"] = wlRateYellow;
    j["wlRateRed"] = wlRateRed;
    j["osMinPm"] = osMinPm;
    j["osMaxPm"] = osMaxPm;
    j["spectrumPlot"] = spectrumPlot.toStdString();
    j["style"] = style.toStdString();
    j["syncData"] = syncData;
    j["pvEnabled"] = pvEnabled;
    j["trendLen"] = trendLen;
    j["trendCount"] = trendCount;
    j["trendHeight"] = trendHeight;
    j["trendAuto"] = trendAuto;
    j["trendRatio"] = trendRatio;
    j["trendStyle"] = trendStyle.toStdString();
    j["wlPick"] = intArray(wlPick);
    j["pvPick"] = intArray(pvPick);
    j["autoConf"] = autoConf.toJson();
    j["listenPort"] = listenPort;
    return j;
}

QString RawSettingsDoc::encode() const { return json::dumpText(toJson(), 2); }

RawSettingsDoc RawSettingsDoc::decode(const QString& text)
{
    Json doc;
    try {
        doc = json::parseStrict(text.toUtf8());
    } catch (const JsonError&) {
        fail(QStringLiteral("不是合法的 JSON"));
    }
    return decodeValue(doc);
}

RawSettingsDoc RawSettingsDoc::decodeValue(const Json& o)
{
    if (!o.is_object())
        fail(QStringLiteral("JSON 必须是一个对象"));
    QStringList unknown;
    const auto& known = knownKeys();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; });
        if (!ok)
            unknown << QString::fromStdString(it.key());
    }
    if (!unknown.isEmpty())
        fail(QStringLiteral("不能有未识别的字段：") + unknown.join(QStringLiteral("、")));
    const Json* kind = find(o, "kind");
    if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != kKind)
        fail(QStringLiteral("kind 必须是 qx-mobile-raw-settings"));
    const Json* version = find(o, "version");
    if (!version || integerOf(*version) != std::optional<qint64>(kVersion))
        fail(QStringLiteral("version 必须是 2"));

    RawSettingsDoc d;
    d.sampleHz = requiredInt(o, "sampleHz", 0, 1000);
    d.rawLimit = requiredInt(o, "rawLimit", 1, 500);
    d.wlFont = requiredInt(o, "wlFont", 10, 32);
    d.osFont = requiredInt(o, "osFont", 10, 32);
    d.rawFont = requiredInt(o, "rawFont", 10, 32);
    d.termFont = requiredInt(o, "termFont", 10, 32);
    d.wlStatLen = requiredInt(o, "wlStatLen", 2, 2000);
    d.wlDevYellow = requiredInt(o, "wlDevYellow", 0, 1000000);
    d.wlDevRed = requiredInt(o, "wlDevRed", 0, 1000000);
    d.wlRateYellow = requiredInt(o, "wlRateYellow", 0, 1000000);
    d.wlRateRed = requiredInt(o, "wlRateRed", 0, 1000000);
    if (d.wlDevYellow >= d.wlDevRed)
        fail(QStringLiteral("偏差红色阈值必须大于黄色阈值"));
    if (d.wlRateYellow >= d.wlRateRed)
        fail(QStringLiteral("变化率红色阈值必须大于黄色阈值"));
    d.osMinPm = requiredInt(o, "osMinPm", 1400000, 1700000);
    d.osMaxPm = requiredInt(o, "osMaxPm", 1400000, 1700000);
    if (d.osMinPm >= d.osMaxPm)
        fail(QStringLiteral("光谱终点必须大于起点"));
    const QStringList plots = { QStringLiteral("basic"), QStringLiteral("scope") };
    d.spectrumPlot = optionalChoice(o, "spectrumPlot", plots, QStringLiteral("spectrumPlot 必须是 basic 或 scope"));
    d.style
        = optionalChoice(o, "style", { QStringLiteral("basic"), QStringLiteral("industrial"), QStringLiteral("night") },
            QStringLiteral("style 必须是 basic、industrial 或 night"));
    d.syncData = optionalBool(o, "syncData", false);
    d.pvEnabled = optionalBool(o, "pvEnabled", false);
    d.trendLen = optionalInt(o, "trendLen", 10, 2000, 120);
    d.trendCount = optionalInt(o, "trendCount", 1, 8, 2);
    d.trendHeight = optionalInt(o, "trendHeight", 80, 480, 140);
    d.trendAuto = optionalBool(o, "trendAuto", true);
    d.trendRatio = optionalInt(o, "trendRatio", 5, 90, 25);
    d.trendStyle = optionalChoice(o, "trendStyle", plots, QStringLiteral("trendStyle 必须是 basic 或 scope"));
    d.wlPick = pickList(o, "wlPick");
    d.pvPick = pickList(o, "pvPick");
    d.listenPort = optionalInt(o, "listenPort", 1, 65535, 8190);
    if (const Json* ac = find(o, "autoConf")) {
        if (!ac->is_object())
            fail(QStringLiteral("autoConf 必须是对象"));
        try {
            d.autoConf = AutoConf::fromJson(*ac);
        } catch (const JsonError& e) {
            fail(e.message());
        }
    }
    return d;
}

RawSettingsDoc RawSettingsDoc::fromDaq(const RawDaqSettings& daq, const QString& style)
{
    RawSettingsDoc d;
    d.sampleHz = daq.sampleHz();
    d.rawLimit = daq.rawLimit();
    d.wlFont = daq.wlFont();
    d.osFont = daq.osFont();
    d.rawFont = daq.rawFont();
    d.termFont = daq.termFont();
    d.wlStatLen = daq.wlStatLen();
    d.wlDevYellow = daq.wlDevYellow();
    d.wlDevRed = daq.wlDevRed();
    d.wlRateYellow = daq.wlRateYellow();
    d.wlRateRed = daq.wlRateRed();
    const OsWavelengthWindow w = daq.osWindow();
    d.osMinPm = int(std::llround(w.startPm));
    d.osMaxPm = int(std::llround(w.endPm));
    if (d.osMaxPm <= d.osMinPm) {
        // A window narrower than a picometre rounds to nothing; widen it so the document reads back.
        if (d.osMaxPm < 1700000)
            d.osMaxPm = d.osMinPm + 1;
        else
            d.osMinPm = d.osMaxPm - 1;
    }
    d.spectrumPlot = daq.spectrumPlot();
    d.style
        = (style == QLatin1String("industrial") || style == QLatin1String("night")) ? style : QStringLiteral("basic");
    d.syncData = daq.syncData();
    d.pvEnabled = daq.pvEnabled();
    d.trendLen = daq.trendLen();
    d.trendCount = daq.trendCount();
    d.trendHeight = daq.trendHeight();
    d.trendAuto = daq.trendAuto();
    d.trendRatio = daq.trendRatio();
    d.trendStyle = daq.trendStyle();
    d.wlPick = daq.wlPick();
    d.pvPick = daq.pvPick();
    d.autoConf = daq.autoConf();
    d.listenPort = daq.listenPort();
    return d;
}

void RawSettingsDoc::apply(RawDaqSettings& daq) const
{
    daq.setSampleHz(sampleHz);
    daq.setRawLimit(rawLimit);
    daq.setPageFont(wlFont, osFont, rawFont, termFont);
    daq.setWlStats(wlStatLen, wlDevYellow, wlDevRed, wlRateYellow, wlRateRed);
    daq.setOsRange(osMinPm, osMaxPm);
    daq.setSpectrumPlot(spectrumPlot);
    daq.setSyncData(syncData);
    daq.setPvEnabled(pvEnabled);
    daq.setTrend(trendAuto, trendCount, trendHeight, trendLen, trendRatio, trendStyle);
    daq.setWlPick(wlPick);
    daq.setPvPick(pvPick);
    daq.setAutoConf(autoConf);
    daq.setListenPort(listenPort);
}

} // namespace qx
