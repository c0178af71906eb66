/*
 * Wraps the JSON objects of sensors and alarms in records that keep the whole object and read
 * fields from it on demand, so keys unknown to the code survive decoding and encoding. Text is
 * parsed strictly into a list of records, setters write into the same object, and a hand-written
 * serializer turns the list back into text. Strict sensor numbers such as the id throw PvTypeError
 * on a wrong type, whereas alarm fields fall back to zero or empty. Form input takes a separate
 * path that gives either a filled AlertInput or the first error found.
 */
#include "qx_mobile/services/pv/pv_records.h"

#include "qx_mobile/utils/number_text.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qx {

PvTypeError::PvTypeError(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

namespace pv {

QString textOf(const Json& v)
{
    if (v.is_object() || v.is_array())
        return json::dumpText(v, -1);
    return json::scalarText(v);
}

// A non-object gives null like a missing key, so callers can chain lookups without checking types
// first. A key stored as null still gives a pointer, and callers test is_null() where that
// matters. The pointer leads into obj and holds only while obj is unchanged.
const Json* field(const Json& obj, const char* key)
{
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Saturates instead of wrapping and cuts fractions toward zero: 2.9 gives 2 and -2.9 gives -2. NaN
// and values that are not numbers give 0.
qint64 toInt64(const Json& v)
{
    // The unsigned test has to come first, because is_number_integer() is also true for unsigned
    // values and would let large ones wrap to negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (std::isnan(d))
            return 0;
        // The bound is 2^63, which a double holds exactly although the largest qint64 is one less.
        // The comparison therefore includes equality, since casting 2^63 itself would be
        // undefined.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return 0;
}

} // namespace pv

namespace {

using pv::field;

// The first key when the object holds it (even as null), else the second.
const Json* field2(const Json& obj, const char* first, const char* second)
{
    if (const Json* v = field(obj, first))
        return v;
    return field(obj, second);
}

QString textField(const Json& obj, const char* key, const QString& fallback)
{
    // Null counts as missing here, while a number or a container is turned into text rather than
    // refused.
    const Json* v = field(obj, key);
    if (!v || v->is_null())
        return fallback;
    return pv::textOf(*v);
}

template <class T> std::vector<T> decodeList(const QByteArray& utf8, const char* notArray)
{
    const Json doc = json::parseStrict(utf8);
    if (!doc.is_array())
        throw JsonError(QString::fromUtf8(notArray));
    std::vector<T> out;
    out.reserve(doc.size());
    for (const Json& e : doc) {
        // Elements that are not objects are dropped silently, so the result can be shorter than
        // the array and positions need not match.
        if (e.is_object())
            out.emplace_back(e);
    }
    return out;
}

// The key of a kind and its variant with a capital first letter.
const char* kindKey(PvKind k, bool pascal = false)
{
    // Indexed by the enum value, so the rows must stay in the order of PvKind.
    static const char* const keys[3][2] = { { "normal", "Normal" }, { "warning", "Warning" }, { "alarm", "Alarm" } };
    return keys[int(k)][pascal ? 1 : 0];
}

void appendString(std::string& out, const std::string& s)
{
    // The library's dump supplies the quotes and escapes. With the replace handler, invalid UTF-8
    // becomes a replacement character instead of an exception.
    out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendIndent(std::string& out, int level) { out.append(size_t(level) * 2, ' '); }

// Writes two spaces per level. The opening bracket goes wherever the caller has already placed the
// cursor, so only inner lines and the closing bracket are indented here; this lets a nested object
// start right after its key.
void appendValue(std::string& out, const Json& v, int level)
{
    switch (v.type()) {
    case Json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            appendIndent(out, level + 1);
            appendString(out, it.key());
            out += ": ";
            appendValue(out, it.value(), level + 1);
        }
        out += '\n';
        appendIndent(out, level);
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const Json& e : v) {
            if (!first)
                out += ",\n";
            first = false;
            appendIndent(out, level + 1);
            appendValue(out, e, level + 1);
        }
        out += '\n';
        appendIndent(out, level);
        out += ']';
        return;
    }
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        // A non-finite value has no JSON form; null keeps the document readable.
        if (!std::isfinite(d))
            out += "null";
        else
            num::appendText(out, d);
        return;
    }
    case Json::value_t::string: appendString(out, v.get_ref<const std::string&>()); return;
    // Integers, booleans and null end up here.
    default: out += v.dump(-1, ' ', false, Json::error_handler_t::replace); return;
    }
}

// A decimal number as the alarm form accepts it: sign, fraction and exponent, finite.
std::optional<double> formNumber(const QString& s)
{
    const QByteArray b = s.toUtf8();
    for (char c : b) {
        // No decimal number contains these capitals, so spellings such as NaN or Infinity are
        // refused before parsing. The finite check below covers any other route to a non-finite
        // result.
        if (c == 'N' || c == 'I')
            return std::nullopt;
    }
    auto v = num::parseDouble(b.constData(), b.constData() + b.size());
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Reads one band per line and returns an error text, or nothing on success. The lines "0, 25" and
// "60 80" give two bands. Bands read before a bad line stay in out, so the caller must discard it
// on error.
std::optional<QString> takeBands(const QString& text, const QString& label, std::vector<PvBand>& out)
{
    static const QRegularExpression sep(QStringLiteral("[\\s,，]+"));
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList pieces = line.split(sep, Qt::SkipEmptyParts);
        std::optional<double> lo, hi;
        if (pieces.size() == 2) {
            lo = formNumber(pieces[0]);
            hi = formNumber(pieces[1]);
        }
        // Equal ends such as "60 60" are refused too, as is a line with one or three numbers.
        if (!lo || !hi || !(*lo < *hi))
            return label + QStringLiteral("无效：须为两数且起点<终点");
        out.push_back({ *lo, *hi });
    }
    // Emptiness stands for "nothing entered", which works only if the caller passes an empty list.
    if (out.empty())
        return label + QStringLiteral("必填");
    return std::nullopt;
}

// Zero is accepted, and out is written only on success.
std::optional<QString> takeSpeed(const QString& label, const QString& text, double& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return label + QStringLiteral("必填");
    const auto v = formNumber(t);
    if (!v || *v < 0)
        return label + QStringLiteral("须≥0");
    out = *v;
    return std::nullopt;
}

Json bandsJson(const std::vector<PvBand>& bands)
{
    Json a = Json::array();
    for (const PvBand& b : bands)
        a.push_back(Json::array({ Json(b.lo), Json(b.hi) }));
    return a;
}

} // namespace

// ---- PvSensor ----

PvSensor::PvSensor(Json object)
    : json_(object.is_object() ? std::move(object) : Json::object())
{ }

std::vector<PvSensor> PvSensor::decode(const QString& text) { return decode(text.toUtf8()); }

std::vector<PvSensor> PvSensor::decode(const QByteArray& utf8)
{
    return decodeList<PvSensor>(utf8, "传感器文件必须是数组");
}

// Missing and null both read as 0, but any other type throws with the key in the message. Even the
// string "12" is refused rather than converted.
qint64 PvSensor::strictInt_(const char* key) const
{
    const Json* v = field(json_, key);
    if (!v || v->is_null())
        return 0;
    if (!v->is_number())
        throw PvTypeError(QString::fromUtf8(key) + QStringLiteral(" 必须是数字"));
    return pv::toInt64(*v);
}

qint64 PvSensor::id() const { return strictInt_("id"); }
qint64 PvSensor::channel() const { return strictInt_("channel"); }
qint64 PvSensor::type() const { return strictInt_("type"); }
qint64 PvSensor::sn() const { return strictInt_("sn"); }
qint64 PvSensor::pn() const { return strictInt_("pn"); }
QString PvSensor::name() const { return textField(json_, "name", {}); }
QString PvSensor::memo() const { return textField(json_, "memo", {}); }
QString PvSensor::location() const { return textField(json_, "location", {}); }

bool PvSensor::enabled() const
{
    const Json* v = field(json_, "enable");
    // Only a literal false switches a sensor off; a missing key, null or the number 0 leaves it
    // on.
    return !(v && v->is_boolean() && !v->get<bool>());
}

bool PvSensor::isVirtual() const
{
    const Json* v = field(json_, "virtual");
    // The opposite default to enabled(): only a literal true counts.
    return v && v->is_boolean() && v->get<bool>();
}

// Lenient, unlike the strict fields: a wrong type reads as 0 instead of throwing.
qint64 PvSensor::alertId() const
{
    const Json* v = field2(json_, "alertId", "AlertID");
    return v && v->is_number() ? pv::toInt64(*v) : 0;
}

// Makes sure "pv" is an object, replacing any other value. This happens in const getters too:
// reading unit() on a record without "pv" adds an empty object, which then shows up when the
// record is encoded.
Json& PvSensor::pv_() const
{
    Json& p = json_["pv"];
    if (!p.is_object())
        p = Json::object();
    return p;
}

QString PvSensor::unit() const { return textField(pv_(), "unit", {}); }
// The default applies to a missing or null formula; an empty string is returned as it is.
QString PvSensor::fun() const { return textField(pv_(), "fun", QStringLiteral("x")); }

// A missing or null window reads as 0 to 0, and so does each missing bound on its own. Wrong types
// throw PvTypeError.
std::pair<double, double> PvSensor::window_() const
{
    const Json* wl = field(pv_(), "wl");
    if (!wl || wl->is_null())
        return { 0, 0 };
    if (!wl->is_object())
        throw PvTypeError(QStringLiteral("wl 必须是对象"));
    auto read = [&](const char* key) {
        const Json* v = field(*wl, key);
        if (!v || v->is_null())
            return 0.0;
        if (!v->is_number())
            throw PvTypeError(QString::fromUtf8(key) + QStringLiteral(" 必须是数字"));
        return v->get<double>();
    };
    // Read before max, so when both bounds are bad the message names min.
    const double lo = read("min");
    return { lo, read("max") };
}

double PvSensor::wlMin() const { return window_().first; }
double PvSensor::wlMax() const { return window_().second; }

// Flattens a list of objects, each of which may hold several names. A repeated name keeps its
// first position but takes the last value: a=1, b=2, a=3 gives a=3, b=2. Values that are not
// numbers are skipped.
std::vector<PvVar> PvSensor::vars() const
{
    std::vector<PvVar> out;
    const Json* list = field(pv_(), "var");
    if (!list || !list->is_array())
        return out;
    for (const Json& e : *list) {
        if (!e.is_object())
            continue;
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!it.value().is_number())
                continue;
            const double v = it.value().get<double>();
            bool replaced = false;
            for (PvVar& have : out) {
                if (have.name == it.key()) {
                    have.value = v;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                out.push_back({ it.key(), v });
        }
    }
    return out;
}

// Goes through vars(), so the last "wl0" in the document wins; without one the result is 0.
double PvSensor::wl0() const
{
    for (const PvVar& v : vars()) {
        if (v.name == "wl0")
            return v.value;
    }
    return 0;
}

// The returned reference points into the record and should not be kept across later changes to it.
const Json& PvSensor::setField(const std::string& key, Json value)
{
    Json& slot = json_[key];
    slot = std::move(value);
    return slot;
}

void PvSensor::setPv(const std::string& key, const QString& text) { pv_()[key] = text.toStdString(); }

// Replaces the whole "wl" object, so other keys inside it are lost.
void PvSensor::setWindow(double min, double max)
{
    Json w = Json::object();
    w["min"] = min;
    w["max"] = max;
    pv_()["wl"] = std::move(w);
}

// ---- PvAlert ----

PvAlert::PvAlert(Json object)
    : json_(object.is_object() ? std::move(object) : Json::object())
{ }

std::vector<PvAlert> PvAlert::decode(const QString& text) { return decode(text.toUtf8()); }

std::vector<PvAlert> PvAlert::decode(const QByteArray& utf8) { return decodeList<PvAlert>(utf8, "报警文件必须是数组"); }

const QString& PvAlert::factoryText()
{
    // Neighbouring bands share their edges: 25 ends a warning band and starts the normal one.
    // Together the three kinds cover -200 to 2000 without a gap.
    static const QString text = QStringLiteral("[\n"
                                               "  {\n"
                                               "    \"id\": 1,\n"
                                               "    \"name\": \"常规温度设置\",\n"
                                               "    \"threshold\": {\n"
                                               "      \"normal\": [[25, 60]],\n"
                                               "      \"warning\": [[0, 25], [60, 80]],\n"
                                               "      \"alarm\": [[-200, 0], [80, 2000]]\n"
                                               "    },\n"
                                               "    \"speed\": {\"normal\": 1, \"warning\": 2, \"alarm\": 5}\n"
                                               "  }\n"
                                               "]\n");
    return text;
}

std::vector<PvAlert> PvAlert::factory() { return decode(factoryText()); }

bool PvAlert::blank(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("[]"))
        return true;
    // Catches empty arrays with inner spaces, such as "[ ]". Text that does not parse is not
    // blank, so effective() hands it to the strict decoder instead of quietly putting the factory
    // levels in its place.
    const auto doc = json::parseLenient(t.toUtf8());
    return doc && doc->is_array() && doc->empty();
}

std::vector<PvAlert> PvAlert::effective(const QString& text) { return blank(text) ? factory() : decode(text); }

// Takes pointers so that records are not copied; they must stay valid during the call. Each
// element sits one level deep, and no newline follows the closing bracket.
QString PvAlert::encodeObjects(const std::vector<const Json*>& objects)
{
    std::string out;
    if (objects.empty())
        return QStringLiteral("[]");
    out += "[\n";
    bool first = true;
    for (const Json* o : objects) {
        if (!first)
            out += ",\n";
        first = false;
        appendIndent(out, 1);
        appendValue(out, *o, 1);
    }
    out += "\n]";
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

QString PvAlert::encode(const std::vector<PvAlert>& records)
{
    std::vector<const Json*> objs;
    objs.reserve(records.size());
    for (const PvAlert& r : records)
        objs.push_back(&r.json());
    return encodeObjects(objs);
}

QString PvAlert::encode(const std::vector<PvSensor>& records)
{
    std::vector<const Json*> objs;
    objs.reserve(records.size());
    for (const PvSensor& r : records)
        objs.push_back(&r.json());
    return encodeObjects(objs);
}

qint64 PvAlert::id() const
{
    const Json* v = field2(json_, "id", "ID");
    return v && v->is_number() ? pv::toInt64(*v) : 0;
}

QString PvAlert::name() const
{
    const Json* v = field2(json_, "name", "Name");
    return v && !v->is_null() ? pv::textOf(*v) : QString();
}

// Accepts the capitalized spelling at both levels. An entry needs numbers in its first two places:
// [25] is skipped and further elements are ignored. The order of the ends is not checked here but
// in gap().
std::vector<PvBand> PvAlert::bands(PvKind kind) const
{
    std::vector<PvBand> out;
    const Json* th = field2(json_, "threshold", "Threshold");
    if (!th)
        return out;
    const Json* list = field2(*th, kindKey(kind), kindKey(kind, true));
    if (!list || !list->is_array())
        return out;
    for (const Json& e : *list) {
        if (e.is_array() && e.size() >= 2 && e[0].is_number() && e[1].is_number())
            out.push_back({ e[0].get<double>(), e[1].get<double>() });
    }
    return out;
}

// Zero stands for both a stored 0 and a missing or non-numeric rate, so callers cannot tell them
// apart.
double PvAlert::speedOf(PvKind kind) const
{
    const Json* sp = field2(json_, "speed", "Speed");
    if (!sp)
        return 0;
    const Json* v = field2(*sp, kindKey(kind), kindKey(kind, true));
    return v && v->is_number() ? v->get<double>() : 0;
}

// Returns the first problem found, or nothing when the record is complete. All bands are checked
// before the rates. Since bands() drops malformed entries, a list holding nothing else is reported
// as missing, and an absent rate passes as 0.
std::optional<QString> PvAlert::gap() const
{
    const qint64 i = id();
    if (i < 1 || i > 9999)
        return QStringLiteral("报警 ID 范围 1–9999");
    if (name().trimmed().isEmpty())
        return QStringLiteral("名称必填");
    static const PvKind kinds[] = { PvKind::normal, PvKind::warning, PvKind::alarm };
    static const char* const bandLabels[] = { "正常范围", "预警范围", "报警范围" };
    static const char* const speedLabels[] = { "正常变化率", "预警变化率", "报警变化率" };
    for (int k = 0; k < 3; ++k) {
        const auto list = bands(kinds[k]);
        const QString label = QString::fromUtf8(bandLabels[k]);
        if (list.empty())
            return label + QStringLiteral("必填");
        for (const PvBand& b : list) {
            // Written as a negation so that a NaN end would fail as well.
            if (!(b.lo < b.hi))
                return label + QStringLiteral("无效：起点须小于终点");
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (speedOf(kinds[k]) < 0)
            return QString::fromUtf8(speedLabels[k]) + QStringLiteral("须≥0");
    }
    return std::nullopt;
}

void PvAlert::write(qint64 id, const QString& name, const std::vector<PvBand>& normal,
    const std::vector<PvBand>& warning, const std::vector<PvBand>& alarm, double speedNormal, double speedWarning,
    double speedAlarm)
{
    json_["id"] = id;
    json_["name"] = name.toStdString();
    // The getters prefer the lower-case keys, so capitalized ones left behind would be ignored yet
    // still saved with outdated values. Other unknown keys stay in the object.
    for (const char* k : { "ID", "Name", "Threshold", "Speed" })
        json_.erase(k);
    Json th = Json::object();
    th["normal"] = bandsJson(normal);
    th["warning"] = bandsJson(warning);
    th["alarm"] = bandsJson(alarm);
    // Threshold and speed are replaced whole, not merged, so extra keys inside them disappear.
    json_["threshold"] = std::move(th);
    Json sp = Json::object();
    sp["normal"] = speedNormal;
    sp["warning"] = speedWarning;
    sp["alarm"] = speedAlarm;
    json_["speed"] = std::move(sp);
}

// ---- AlertInput ----

AlertInput AlertInput::parse(const QString& idText, const QString& nameText, const QString& normalText,
    const QString& warningText, const QString& alarmText, const QString& speedNormalText,
    const QString& speedWarningText, const QString& speedAlarmText, const QSet<qint64>& idsTaken)
{
    // Builds a fresh result holding only the message, so values read before the failure never
    // reach the caller.
    auto failed = [](QString message) {
        AlertInput f;
        f.error = std::move(message);
        return f;
    };
    AlertInput in;
    const auto id = num::parseDecimalInt(idText.trimmed());
    // The same range as in gap(): 1 and 9999 pass, 0 and 10000 do not.
    if (!id || *id <= 0 || *id >= 10000)
        return failed(QStringLiteral("报警 ID 范围 1–9999"));
    // When an existing record is edited, its own id must be left out of idsTaken, or keeping the
    // id would count as a duplicate.
    if (idsTaken.contains(*id))
        return failed(QStringLiteral("报警 ID 重复"));
    in.id = *id;
    in.name = nameText.trimmed();
    if (in.name.isEmpty())
        return failed(QStringLiteral("名称必填"));
    // The fields are checked in parameter order and the first failure ends the parse, so one
    // message is reported at a time.
    if (auto e = takeBands(normalText, QStringLiteral("正常范围"), in.normal))
        return failed(*e);
    if (auto e = takeBands(warningText, QStringLiteral("预警范围"), in.warning))
        return failed(*e);
    if (auto e = takeBands(alarmText, QStringLiteral("报警范围"), in.alarm))
        return failed(*e);
    if (auto e = takeSpeed(QStringLiteral("正常变化率"), speedNormalText, in.speedNormal))
        return failed(*e);
    if (auto e = takeSpeed(QStringLiteral("预警变化率"), speedWarningText, in.speedWarning))
        return failed(*e);
    if (auto e = takeSpeed(QStringLiteral("报警变化率"), speedAlarmText, in.speedAlarm))
        return failed(*e);
    return in;
}

} // namespace qx
