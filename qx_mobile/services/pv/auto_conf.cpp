/*
 * Reads and checks the settings for making sensors out of peaks, writes them back as JSON, and
 * does the making. fromJson lays the given fields over the defaults and throws at the first bad
 * one. autoFromPeaks then picks a starting id above those in the base list, drops peaks that are
 * out of range, repeated or already covered, and builds one sensor document for each remaining
 * peak. Ids and serial numbers are added with saturation, so they cannot wrap round.
 */
#include "qx_mobile/services/pv/auto_conf.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>

namespace qx {

namespace auto_mode {

AutoMode parse(const Json& value)
{
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s == "add")
            return AutoMode::add;
        if (s == "clear")
            return AutoMode::clear;
    }
    throw JsonError(QStringLiteral("mode 必须是 clear 或 add"));
}

QString text(AutoMode mode) { return mode == AutoMode::add ? QStringLiteral("add") : QStringLiteral("clear"); }

} // namespace auto_mode

namespace {

using pv::field;

// Rounds before checking the range: for idStart, 0.6 becomes 1 and is accepted, while 0.4 becomes
// 0 and is refused. A key that field does not find gives the fallback, which is not checked.
qint64 readInt(const Json& obj, const char* key, qint64 fallback, qint64 low, qint64 high)
{
    const Json* v = field(obj, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 必须是数字"));
    const double r = std::round(v->get<double>());
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too. It also has to come before the cast, which is undefined for a double outside
    // the range of qint64.
    if (!(r >= double(low) && r <= double(high)))
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 超出 ") + QString::number(low) + QStringLiteral("–")
            + QString::number(high));
    return qint64(r);
}

QString readText(const Json& obj, const char* key, const QString& fallback)
{
    const Json* v = field(obj, key);
    if (!v)
        return fallback;
    // A value that is not a string is turned into empty text here, so it ends in the same error as
    // a blank one.
    const QString t = v->is_string() ? json::toQString(*v).trimmed() : QString();
    if (t.isEmpty())
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 不能为空"));
    return t;
}

double readDouble(const Json& obj, const char* key, double fallback)
{
    const Json* v = field(obj, key);
    if (!v)
        return fallback;
    if (!v->is_number() || !std::isfinite(v->get<double>()))
        throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 必须是数字"));
    return v->get<double>();
}

qint64 satAdd(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

} // namespace

AutoConf AutoConf::fromJson(const Json& o)
{
    // Starting from a default object lets an absent key keep its default. The reads below run in
    // order, so with several bad fields the error names the first of them.
    AutoConf c;
    if (const Json* m = field(o, "mode"))
        c.mode = auto_mode::parse(*m);
    c.idStart = readInt(o, "idStart", c.idStart, 1, 999999);
    c.namePre = readText(o, "namePre", c.namePre);
    c.snPre = readInt(o, "snPre", c.snPre, 0, 2000000000);
    c.pn = readInt(o, "pn", c.pn, 0, 2000000000);
    c.type = readInt(o, "type", c.type, 0, 5);
    c.alertId = readInt(o, "alertId", c.alertId, 0, 999999);
    c.wlMin = readInt(o, "wlMin", c.wlMin, 0, 1000000);
    c.wlMax = readInt(o, "wlMax", c.wlMax, 0, 1000000);
    c.unit = readText(o, "unit", c.unit);
    c.fun = readText(o, "fun", c.fun);
    c.tc = readDouble(o, "tc", c.tc);
    c.t0 = readDouble(o, "t0", c.t0);
    c.k = readDouble(o, "k", c.k);
    c.a = readDouble(o, "a", c.a);
    c.b = readDouble(o, "b", c.b);
    c.c = readDouble(o, "c", c.c);
    c.d = readDouble(o, "d", c.d);
    c.e = readDouble(o, "e", c.e);
    c.f = readDouble(o, "f", c.f);
    return c;
}

// Writes every field under the key that fromJson reads, defaults included.
Json AutoConf::toJson() const
{
    Json j = Json::object();
    j["mode"] = auto_mode::text(mode).toStdString();
    j["idStart"] = idStart;
    j["namePre"] = namePre.toStdString();
    j["snPre"] = snPre;
    j["pn"] = pn;
    j["type"] = type;
    j["alertId"] = alertId;
    j["wlMin"] = wlMin;
    j["wlMax"] = wlMax;
    j["unit"] = unit.toStdString();
    j["fun"] = fun.toStdString();
    j["tc"] = tc;
    j["t0"] = t0;
    j["k"] = k;
    j["a"] = a;
    j["b"] = b;
    j["c"] = c;
    j["d"] = d;
    j["e"] = e;
    j["f"] = f;
    return j;
}

AutoConf AutoConf::copyWith(AutoMode newMode) const
{
    AutoConf c = *this;
    c.mode = newMode;
    return c;
}

namespace {

// The first id to try: idStart, or one above the largest id already taken (each of which is noted).
qint64 firstId(const std::vector<PvSensor>& kept, const AutoConf& conf, std::unordered_set<qint64>& taken)
{
    // The fields are public, so a configuration not built by fromJson may hold an idStart below 1.
    qint64 next = std::max<qint64>(conf.idStart, 1);
    if (!kept.empty()) {
        qint64 largest = 0;
        for (const PvSensor& s : kept) {
            const qint64 id = s.id();
            taken.insert(id);
            largest = std::max(largest, id);
        }
        // With idStart 5 and kept ids 2 and 9 the first id is 10; with kept ids 2 and 3 it stays
        // 5.
        if (largest >= next)
            next = satAdd(largest, 1);
    }
    return next;
}

// A kept real sensor of the peak's channel whose range holds the peak.
bool covered(const std::vector<PvSensor>& kept, const PvPeak& p)
{
    // Both ends of the range count as inside, and virtual sensors never cover a peak.
    const double w = double(p.pm);
    for (const PvSensor& s : kept)
        if (!s.isVirtual() && s.channel() == p.channel && s.wlMin() <= w && w <= s.wlMax())
            return true;
    return false;
}

// The new sensor's document: the configured fields around the peak's wavelength. fun and unit are the
// configuration's, converted once for every sensor.
Json sensorJson(qint64 id, const PvPeak& p, const AutoConf& conf, const std::string& fun, const std::string& unit)
{
    const double w = double(p.pm);
    Json s = Json::object();
    s["id"] = id;
    s["pn"] = conf.pn;
    // With the default snPre of 10000, id 7 gets the serial number 10007.
    s["sn"] = satAdd(conf.snPre, id);
    s["name"] = (conf.namePre + QString::number(id)).toStdString();
    s["enable"] = true;
    s["channel"] = p.channel;
    s["type"] = conf.type;
    s["virtual"] = false;
    s["alertId"] = conf.alertId;
    s["memo"] = "";
    s["location"] = "";
    Json pv = Json::object();
    Json wl = Json::object();
    // The limits are distances from the peak, not absolute values: a peak at 1550000 with both set
    // to 1000 gives the range 1549000 to 1551000.
    wl["min"] = w - double(conf.wlMin);
    wl["max"] = w + double(conf.wlMax);
    pv["wl"] = std::move(wl);
    pv["fun"] = fun;
    pv["referExt"] = false;
    pv["unit"] = unit;
    Json vars = Json::array();
    // Each entry becomes an object of its own with a single key, in this order. wl0 is the peak's
    // own wavelength; the others are the same for all new sensors.
    const std::pair<const char*, double> entries[]
        = { { "tc", conf.tc }, { "t0", conf.t0 }, { "wl0", w }, { "k", conf.k }, { "a", conf.a }, { "b", conf.b },
              { "c", conf.c }, { "d", conf.d }, { "e", conf.e }, { "f", conf.f } };
    for (const auto& [name, value] : entries) {
        Json one = Json::object();
        one[name] = value;
        vars.push_back(std::move(one));
    }
    pv["var"] = std::move(vars);
    s["pv"] = std::move(pv);
    return s;
}

} // namespace

std::vector<PvSensor> autoFromPeaks(
    const std::vector<PvSensor>& existing, const std::vector<PvPeak>& peaks, const AutoConf& conf)
{
    const bool add = conf.mode == AutoMode::add;
    const std::vector<PvSensor> none;
    // Both choices are const lvalues of one type, so this binds without a copy; none must
    // therefore live as long as kept.
    const std::vector<PvSensor>& kept = add ? existing : none;
    std::vector<PvSensor> out = kept;
    std::unordered_set<qint64> taken;
    qint64 next = firstId(kept, conf, taken);
    std::set<std::pair<int, qint64>> seen;
    const std::string fun = conf.fun.toStdString();
    const std::string unit = conf.unit.toStdString();
    for (const PvPeak& p : peaks) {
        if (p.channel < 1 || p.channel > 128 || p.pm < 1)
            continue;
        if (seen.count({ p.channel, p.pm }))
            continue;
        // Tested against the base list, not against out, so new sensors do not block one another.
        // Peaks at 1550000 and 1550400 on one channel both get a sensor, although their default
        // ranges overlap.
        if (covered(kept, p))
            continue;
        qint64 id = next;
        while (taken.count(id) && id < std::numeric_limits<qint64>::max())
            ++id;
        // Once the largest qint64 is in use, satAdd returns that same value again. The remaining
        // peaks are then left out, and the sensors made so far are still returned.
        if (taken.count(id))
            break; // no id left above the largest one
        next = satAdd(id, 1);
        taken.insert(id);
        // Only peaks that became sensors are noted, so a later peak with the same channel and
        // wavelength is dropped.
        seen.insert({ p.channel, p.pm });
        out.emplace_back(sensorJson(id, p, conf, fun, unit));
    }
    return out;
}

} // namespace qx
