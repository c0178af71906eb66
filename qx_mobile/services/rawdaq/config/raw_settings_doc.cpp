/*
 * Moves acquisition settings between a live DaqSettings, the flat RawSettingsDoc value and its
 * JSON text. On the way out, fromDaq copies the settings into a document and encode writes the
 * result of toJson as text. On the way in, decode parses the text, decodeValue checks it rule by
 * rule, and apply lays the document over the controller's current settings through settingsOn. The
 * small readers at the top each handle one key and report a broken rule through fail, which throws
 * and so ends the whole read. A new field has to be added to the constructor, knownKeys, toJson,
 * decodeValue and settingsOn together.
 */
#include "qx_mobile/services/rawdaq/config/raw_settings_doc.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qx {

namespace {

// Whole picometres, because the document stores the window bounds as integers; decodeValue applies
// this one range to both ends.
constexpr IntRange kWindowPm { int(OsWavelengthWindow::kMinPm), int(OsWavelengthWindow::kMaxPm) };

QString key(const char* k) { return QString::fromUtf8(k); }

// Marked as not returning, so callers can use a checked pointer or optional right after the check
// without an else branch.
[[noreturn]] void fail(const QString& message) { throw RawSettingsFormatException(message); }

// A key holding JSON null counts as found, so the callers' type checks refuse it instead of using
// a default. The pointer refers into obj and is valid only while obj stays unchanged.
const Json* find(const Json& obj, const char* k)
{
    auto it = obj.find(k);
    return it == obj.end() ? nullptr : &*it;
}

// Gives none for anything not stored as an integer, so 2.0 and "2" are both refused.
std::optional<qint64> integerOf(const Json& v)
{
    // Unsigned values are capped so they cannot wrap: 18446744073709551615 becomes
    // 9223372036854775807, which still fails the callers' range checks, where a plain cast would
    // give -1.
    if (v.is_number_unsigned())
        return qint64(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

// The comparison is done in 64 bits before narrowing: 4294967297 is held against the range as it
// is, while casting first would turn it into 1. Both bounds are themselves allowed.
int intAt(const Json& v, const char* k, IntRange range)
{
    const int lo = range.lo;
    const int hi = range.hi;
    const auto n = integerOf(v);
    if (!n)
        fail(key(k) + QStringLiteral(" 必须是整数"));
    if (*n < lo || *n > hi)
        fail(key(k) + QStringLiteral(" 必须在 ") + QString::number(lo) + QStringLiteral("–") + QString::number(hi));
    return int(*n);
}

int requiredInt(const Json& obj, const char* k, IntRange range)
{
    const Json* v = find(obj, k);
    if (!v)
        fail(QStringLiteral("缺少 ") + key(k));
    return intAt(*v, k, range);
}

// Only a missing key gives the fallback; a present value of the wrong type or out of range fails
// just as it does for a required key.
int optionalInt(const Json& obj, const char* k, IntRange range, int absent)
{
    const Json* v = find(obj, k);
    return v ? intAt(*v, k, range) : absent;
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

// The first entry of allowed doubles as the value for a missing key, so the order of the caller's
// list matters. Matching is case-sensitive.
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

// A missing key and an empty array both give an empty list. Order and duplicates are kept, so [3,
// 1, 3] comes back unchanged, and one bad element refuses the whole list.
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

// The text is stored as UTF-8 because what() carries bytes; message() decodes it the same way,
// which keeps the Chinese wording intact.
RawSettingsFormatException::RawSettingsFormatException(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

const char* const RawSettingsDoc::kKind = "qx-mobile-raw-settings";

// Must match the names toJson writes: decodeValue refuses a key outside this list, so one written
// there but lacking here would make exported documents unreadable. The list is built on the first
// call and shared afterwards.
const std::vector<const char*>& RawSettingsDoc::knownKeys()
{
    static const std::vector<const char*> keys = { "kind", "version", "sampleHz", "rawLimit", "wlFont", "osFont",
        "rawFont", "termFont", "wlStatLen", "wlDevYellow", "wlDevRed", "wlRateYellow", "wlRateRed", "osMinPm",
        "osMaxPm", "spectrumPlot", "style", "syncData", "pvEnabled", "trendLen", "trendCount", "trendHeight",
        "trendAuto", "trendRatio", "trendStyle", "wlPick", "pvPick", "autoConf", "listenPort" };
    return keys;
}

// Writes the optional keys as well, so a written document does not depend on the defaults in force
// where it is read.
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

// The parser's exception is turned into the reader's own type, with one general message in place
// of the parser's detail.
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

// The order of the checks decides which message the user sees: object, unknown keys, kind,
// version, then the fields. Values go into a local document, so a failure leaves no half-read
// settings behind.
RawSettingsDoc RawSettingsDoc::decodeValue(const Json& o)
{
    if (!o.is_object())
        fail(QStringLiteral("JSON 必须是一个对象"));
    // Unknown names are collected before failing, so one message lists them together. Refusing
    // them keeps a misspelt optional key such as "trendlen" from silently leaving trendLen at its
    // default.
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
    // An empty optional never equals the wanted version, so a missing integer fails here in the
    // same way as 1 or 3.
    if (!version || integerOf(*version) != std::optional<qint64>(kVersion))
        fail(QStringLiteral("version 必须是 2"));

    RawSettingsDoc d; // fresh: an absent optional key keeps its value
    d.sampleHz = requiredInt(o, "sampleHz", DaqSettings::kSampleHz);
    d.rawLimit = requiredInt(o, "rawLimit", DaqSettings::kRawLimit);
    d.wlFont = requiredInt(o, "wlFont", DaqSettings::kFont);
    d.osFont = requiredInt(o, "osFont", DaqSettings::kFont);
    d.rawFont = requiredInt(o, "rawFont", DaqSettings::kFont);
    d.termFont = requiredInt(o, "termFont", DaqSettings::kFont);
    d.wlStatLen = requiredInt(o, "wlStatLen", DaqSettings::kWlStatLen);
    d.wlDevYellow = requiredInt(o, "wlDevYellow", DaqSettings::kThreshold);
    d.wlDevRed = requiredInt(o, "wlDevRed", DaqSettings::kThreshold);
    d.wlRateYellow = requiredInt(o, "wlRateYellow", DaqSettings::kThreshold);
    d.wlRateRed = requiredInt(o, "wlRateRed", DaqSettings::kThreshold);
    // Each value has passed its own range by now; this compares the pair. Equal values fail too:
    // yellow 50 with red 50 is refused, while 50 with 51 gets past this check.
    if (d.wlDevYellow >= d.wlDevRed)
        fail(QStringLiteral("偏差红色阈值必须大于黄色阈值"));
    if (d.wlRateYellow >= d.wlRateRed)
        fail(QStringLiteral("变化率红色阈值必须大于黄色阈值"));
    d.osMinPm = requiredInt(o, "osMinPm", kWindowPm);
    d.osMaxPm = requiredInt(o, "osMaxPm", kWindowPm);
    if (d.osMinPm >= d.osMaxPm)
        fail(QStringLiteral("光谱终点必须大于起点"));
    // Shared by spectrumPlot and trendStyle. "basic" has to stay first here and in the style list,
    // since a missing key takes the first entry and not the value already in d.
    const QStringList plots = { QStringLiteral("basic"), QStringLiteral("scope") };
    d.spectrumPlot = optionalChoice(o, "spectrumPlot", plots, QStringLiteral("spectrumPlot 必须是 basic 或 scope"));
    d.style
        = optionalChoice(o, "style", { QStringLiteral("basic"), QStringLiteral("industrial"), QStringLiteral("night") },
            QStringLiteral("style 必须是 basic、industrial 或 night"));
    d.syncData = optionalBool(o, "syncData", d.syncData);
    d.pvEnabled = optionalBool(o, "pvEnabled", d.pvEnabled);
    d.trendLen = optionalInt(o, "trendLen", DaqSettings::kTrendLen, d.trendLen);
    d.trendCount = optionalInt(o, "trendCount", DaqSettings::kTrendCount, d.trendCount);
    d.trendHeight = optionalInt(o, "trendHeight", DaqSettings::kTrendHeight, d.trendHeight);
    d.trendAuto = optionalBool(o, "trendAuto", d.trendAuto);
    d.trendRatio = optionalInt(o, "trendRatio", DaqSettings::kTrendRatio, d.trendRatio);
    d.trendStyle = optionalChoice(o, "trendStyle", plots, QStringLiteral("trendStyle 必须是 basic 或 scope"));
    // A missing pick list means an empty one, whatever d started with.
    d.wlPick = pickList(o, "wlPick");
    d.pvPick = pickList(o, "pvPick");
    d.listenPort = optionalInt(o, "listenPort", DaqSettings::kListenPort, d.listenPort);
    // Without the key, d keeps the default autoConf. Otherwise AutoConf does its own checking, and
    // its error is raised again as the reader's exception type with the message unchanged.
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

RawSettingsDoc::RawSettingsDoc()
    : RawSettingsDoc(DaqSettings {})
{ }

// Takes the values as given, without the reader's range checks. Only the style and the window
// bounds are adjusted, the bounds being rounded to whole picometres.
RawSettingsDoc::RawSettingsDoc(const DaqSettings& daq, const QString& givenStyle)
    : sampleHz(daq.sampleHz)
    , rawLimit(daq.rawLimit)
    , wlFont(daq.wlFont)
    , osFont(daq.osFont)
    , rawFont(daq.rawFont)
    , termFont(daq.termFont)
    , wlStatLen(daq.wlStatLen)
    , wlDevYellow(daq.wlDevYellow)
    , wlDevRed(daq.wlDevRed)
    , wlRateYellow(daq.wlRateYellow)
    , wlRateRed(daq.wlRateRed)
    , osMinPm(int(std::llround(daq.osWindow.startPm)))
    , osMaxPm(int(std::llround(daq.osWindow.endPm)))
    , spectrumPlot(daq.spectrumPlot)
    , style((givenStyle == QLatin1String("industrial") || givenStyle == QLatin1String("night"))
              ? givenStyle
              : QStringLiteral("basic"))
    , syncData(daq.syncData)
    , pvEnabled(daq.pvEnabled)
    , trendLen(daq.trendLen)
    , trendCount(daq.trendCount)
    , trendHeight(daq.trendHeight)
    , trendAuto(daq.trendAuto)
    , trendRatio(daq.trendRatio)
    , trendStyle(daq.trendStyle)
    , wlPick(daq.wlPick)
    , pvPick(daq.pvPick)
    , autoConf(daq.autoConf)
    , listenPort(daq.listenPort)
{
    // Bounds of 1550000.2 and 1550000.4 both round to 1550000, which decodeValue would refuse, so
    // the end becomes 1550001. With both at 1700000 the start moves down to 1699999 instead.
    if (osMaxPm <= osMinPm) {
        // A window narrower than a picometre rounds to nothing; widen it so the document reads back.
        if (osMaxPm < 1700000)
            osMaxPm = osMinPm + 1;
        else
            osMinPm = osMaxPm - 1;
    }
}

RawSettingsDoc RawSettingsDoc::fromDaq(const DaqSettings& daq, const QString& style)
{
    return RawSettingsDoc(daq, style);
}

RawSettingsDoc RawSettingsDoc::fromDaq(const RawDaqController& daq, const QString& style)
{
    return RawSettingsDoc(daq.settings(), style);
}

// Starts from a copy of base so that settings the document does not carry survive. The style is
// not handed over here. The final clamped call matters because a document made straight from a
// DaqSettings has not been through the reader's range checks.
DaqSettings RawSettingsDoc::settingsOn(const DaqSettings& base) const
{
    DaqSettings s = base;
    s.sampleHz = sampleHz;
    s.rawLimit = rawLimit;
    s.wlFont = wlFont;
    s.osFont = osFont;
    s.rawFont = rawFont;
    s.termFont = termFont;
    s.wlStatLen = wlStatLen;
    s.wlDevYellow = wlDevYellow;
    s.wlDevRed = wlDevRed;
    s.wlRateYellow = wlRateYellow;
    s.wlRateRed = wlRateRed;
    // The same bounds keep the window and its source, as the controller ignores them.
    if (double(osMinPm) != base.osWindow.startPm || double(osMaxPm) != base.osWindow.endPm)
        s.osWindow = { double(osMinPm), double(osMaxPm), OsWindowSource::cached };
    s.spectrumPlot = spectrumPlot;
    s.syncData = syncData;
    s.pvEnabled = pvEnabled;
    s.trendLen = trendLen;
    s.trendCount = trendCount;
    s.trendHeight = trendHeight;
    s.trendAuto = trendAuto;
    s.trendRatio = trendRatio;
    s.trendStyle = trendStyle;
    s.wlPick = wlPick;
    s.pvPick = pvPick;
    s.autoConf = autoConf;
    s.listenPort = listenPort;
    return s.clamped(base);
}

// The controller's settings are read at the moment of the call and serve as the base for
// everything the document leaves out.
void RawSettingsDoc::apply(RawDaqController& daq) const { applySettings(daq, settingsOn(daq.settings())); }

} // namespace qx
