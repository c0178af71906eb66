/*
 * Turns a frame of wavelength peaks into a value, a wavelength and an alarm level per enabled
 * sensor. The sensor and alert records are first compiled into a Plan, which feed keeps while both
 * JSON texts stay the same and compute builds anew on each call. run_ then takes a frame through
 * fixed stages: peaks are matched to real sensors, formulas that read other sensors are settled,
 * virtual sensors are computed in dependency order, and the results are graded, recorded and
 * copied into a snapshot. The stages share one Work, whose arrays are indexed by value slot, and a
 * later stage relies on what the earlier ones left there. History and trends outlive the plan, so
 * window statistics carry on when the documents change.
 */
#include "qx_mobile/services/pv/pv_engine.h"

#include "qx_mobile/utils/number_text.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

namespace qx {

namespace {

// How a referenced value's number text reads inside a formula.
enum Cls : std::uint8_t {
    clsPlain, // digits with one point: a number operand
    clsNegative, // "-" then a plain number
    clsZero, // a value that is not finite is written "0"
    clsExponent, // "1e-7": the formula can never give a value
};

// Selects the rules of prepareFormula, bindVars and evalFormula. A real sensor's formula gets x
// and w from its peak and may refer to real sensors alone; a virtual one has no peak, and its "&N"
// may also read another virtual sensor.
enum class Mode { real, virt };

// What virtualOne computes. The prepare functions fall back to never when the arguments cannot
// give a value in any frame, so the frame code needs no argument checks.
enum class VKind { formula, relstd, avgsValue, avgsWl, avgcValue, avgcWl, meanStd, mean, sum, fftAmp, fft, never };

// One "&N", "$N" or "#N" of a formula: & reads the sensor's value, # its wavelength, and $ its
// wavelength minus the target's wl0. The slot finds this frame's numbers, the target finds the
// record that wl0 comes from.
struct Ref {
    char kind = '&';
    qint64 id = 0;
    int slot = -1; // value table slot of the id, -1 when no enabled sensor has it
    int target = -1; // first enabled sensor with the id
};

// A formula cut at its references. Whenever staticFail is false, pieces has one element more than
// refs, and refs[i] stands between pieces[i] and pieces[i + 1].
struct Formula {
    bool staticFail = false; // the expansion fails whatever the values
    bool fused = false; // a number text would merge with its neighbours: evaluate the written text
    std::vector<std::string> pieces;
    std::vector<Ref> refs;
    std::shared_ptr<const FormulaProgram> prog;
    std::vector<double> base; // one value per program variable; x and w filled per evaluation
    int xSlot = -1, wSlot = -1;
    std::vector<std::uint8_t> sig; // hole classes prog was made for
    bool haveSig = false;
    FormulaEval written; // variables for the fused path
    bool ownX = false, ownW = false;
};

// Bands and rate limits copied out of the alert record when the plan is built, so that grading a
// frame does no lookup by alert id.
struct AlertData {
    std::vector<PvBand> warning, alarm;
    double speedWarning = 0, speedAlarm = 0;
};

// One enabled sensor, prepared for the frames. rec points into the list that Plan::sensors owns.
// ring and trend are cached pointers, good only while the generation stored beside them matches
// the engine's; the starting generation is the largest quint64, so that the first use looks them
// up.
struct Entry {
    const PvSensor* rec = nullptr;
    qint64 id = 0;
    int slot = -1;
    bool isVirtual = false;
    qint64 channel = 0;
    bool windowBad = false;
    QString windowError;
    bool channelBad = false;
    QString channelError;
    double wlMin = 0, wlMax = 0, wl0 = 0;
    QString unit;
    std::vector<PvVar> vars;
    Formula f;
    bool hasRefs = false;
    int alert = -1;
    VKind vkind = VKind::formula;
    std::vector<qint64> vids;
    std::vector<int> vslots, vtargets;
    std::vector<int> avgcMembers;
    qint64 wid = 0;
    qint64 wcount = 0;
    PvHistory::Ring* ring = nullptr;
    quint64 ringGen = ~quint64(0);
    RingBuffer<double>* trend = nullptr;
    quint64 trendGen = ~quint64(0);
};

// The cast is needed because isalnum is undefined for a negative char, which a UTF-8 byte can be.
// The point counts as a name character so that "2." before a reference is seen to run into the
// number written after it.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool isDigitC(char c) { return c >= '0' && c <= '9'; }
bool isRefMark(char c) { return c == '&' || c == '$' || c == '#'; }

// Splits a formula at "&N", "$N" and "#N"; ids too long for 64 bits come back as none.
void splitRefs(
    const std::string& s, std::vector<std::string>& pieces, std::vector<std::pair<char, std::optional<qint64>>>& refs)
{
    // Starts with one empty piece and adds one per reference, so pieces is always one longer than
    // refs. "2*&12+1" gives the pieces "2*" and "+1" and the reference ('&', 12). A mark with no
    // digit after it stays ordinary text.
    pieces.assign(1, std::string());
    refs.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        if (isRefMark(s[i]) && i + 1 < s.size() && isDigitC(s[i + 1])) {
            std::size_t j = i + 1;
            qint64 v = 0;
            bool overflow = false;
            while (j < s.size() && isDigitC(s[j])) {
                // Once the id has overflowed the remaining digits are still consumed, so that they
                // do not leak into the next piece.
                if (!overflow
                    && (__builtin_mul_overflow(v, qint64(10), &v) || __builtin_add_overflow(v, qint64(s[j] - '0'), &v)))
                    overflow = true;
                ++j;
            }
            refs.emplace_back(s[i], overflow ? std::nullopt : std::optional<qint64>(v));
            pieces.emplace_back();
            i = j;
        } else {
            pieces.back().push_back(s[i++]);
        }
    }
}

// One piece that does not read as an integer rejects the whole list; a partial list is never
// returned.
std::optional<std::vector<qint64>> intList(const QString& inner)
{
    std::vector<qint64> out;
    for (const QString& piece : inner.split(QLatin1Char(','))) {
        const auto v = num::parseDecimalInt(piece.trimmed());
        if (!v)
            return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// Takes what lies between the first "(" and the last ")", so text before or after the brackets is
// ignored: "AVGS&(1,2)" gives 1 and 2.
std::optional<std::vector<qint64>> parenIds(const QString& text)
{
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    return intList(text.mid(open + 1, close - open - 1));
}

// Stricter than parenIds: after the prefix only spaces may come before the bracket, and the
// closing bracket must end the text. "MEAN (5,10)" with a prefix length of 4 gives id 5 and a
// window of 10 frames; a count below 1 gives none.
std::optional<std::pair<qint64, qint64>> idWindow(const QString& text, qsizetype prefixLen)
{
    QString rest = text.mid(prefixLen);
    qsizetype k = 0;
    while (k < rest.size() && rest[k].isSpace())
        ++k;
    rest = rest.mid(k);
    if (rest.size() < 2 || rest.front() != QLatin1Char('(') || rest.back() != QLatin1Char(')'))
        return std::nullopt;
    const auto list = intList(rest.mid(1, rest.size() - 2));
    if (!list || list->size() != 2 || (*list)[1] < 1)
        return std::nullopt;
    return std::make_pair((*list)[0], (*list)[1]);
}

inline double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

// Leaves the number's text in scratch, which the fused path of evalFormula then writes into the
// formula. For a value that is not finite it returns before touching scratch, which still holds
// older text, so the caller has to write the "0" itself.
Cls classify(double v, std::string& scratch)
{
    if (!std::isfinite(v))
        return clsZero;
    scratch.clear();
    num::appendText(scratch, v);
    if (scratch.find('e') != std::string::npos)
        return clsExponent;
    return scratch[0] == '-' ? clsNegative : clsPlain;
}

} // namespace

// Everything that can be worked out before a frame arrives. The entries are not constant during
// frames: they also carry the current formula template and the cached ring pointers.
struct PvEngine::Plan {
    std::shared_ptr<const std::vector<PvSensor>> sensors;
    std::optional<QString> throwAlways;
    std::optional<QString> throwIfPeaks;
    qint64 maxId = 0; // ids in [0, maxId] have table entries
    int slotCount = 0;
    std::vector<Entry> e;
    // Entry indexes in the order of the sensor list. matchPeaks tries them in this order, so an
    // earlier sensor has first claim on a peak.
    std::unordered_map<qint64, std::vector<int>> candidates; // by channel
    std::vector<int> cross;
    std::vector<int> virtualOrder;
    std::vector<AlertData> alerts;
    bool uniqueIds = true; // no two enabled sensors share an id

    bool inRange(qint64 id) const { return id >= 0 && id <= maxId; }
};

// Buffers kept from frame to frame to reuse their memory. value, wl, missing and level are indexed
// by slot, while taken is indexed by entry, since several entries may share a slot.
struct PvEngine::Work {
    std::vector<double> value, wl;
    std::vector<std::uint8_t> missing;
    std::vector<int> level;
    std::vector<std::uint8_t> taken;
    std::vector<double> vars, holes;
    std::vector<std::uint8_t> sig;
    std::string scratch, text;
    std::vector<qint64> chans;
    std::vector<std::vector<int>> groups;
    // Direct lookup of the peak group for channels 0 to 255, with -1 for no group yet. Other
    // channels are found by searching chans.
    std::array<int, 256> groupOfChan;
    std::vector<double> win;
    std::unordered_map<qint64, std::vector<double>> twiddles;

    Work() { groupOfChan.fill(-1); }
};

namespace {

using Plan = PvEngine::Plan;
using Work = PvEngine::Work;

// Fills base with one value per program variable, in the order of varNames, which is the order
// FormulaProgram::run expects. It must run again whenever prog is replaced, because another
// program may number its variables differently.
void bindVars(Formula& f, const Entry& s, Mode mode)
{
    f.base.clear();
    f.xSlot = f.wSlot = -1;
    for (const std::string& name : f.prog->varNames()) {
        double k = 0;
        const PvVar* own = nullptr;
        for (const PvVar& v : s.vars) {
            // There is no break, so the last of several variables with the same name wins.
            if (v.name == name)
                own = &v;
        }
        if (mode == Mode::virt) {
            if (name == "wl0")
                k = s.wl0;
            else if (own)
                k = own->value;
        } else if (own && name != "wl0") {
            // In a real formula the sensor's own variable hides x or w, whose slot then stays -1
            // and is not overwritten by the peak. wl0 cannot be hidden this way.
            k = own->value;
        } else if (name == "x") {
            f.xSlot = int(f.base.size());
        } else if (name == "w") {
            f.wSlot = int(f.base.size());
        } else if (name == "wl0") {
            k = s.wl0;
        }
        // A name that nothing defines still gets an entry, with value 0; leaving it out would
        // shift the variables after it.
        f.base.push_back(k);
    }
}

// Sensor id → a position in the plan; -1 where the id has none.
using IdIndex = std::unordered_map<qint64, int>;

int indexIn(const IdIndex& index, qint64 id)
{
    auto it = index.find(id);
    return it == index.end() ? -1 : it->second;
}

// Does the checks that no frame can change, so that a formula which cannot succeed is marked
// staticFail once and costs nothing later. The isVirtual flag of every entry must be set already,
// because a reference can point at a sensor further down the list.
void prepareFormula(Entry& s, const QString& fun, Mode mode, const Plan& plan, const IdIndex& idSlot,
    const IdIndex& firstEnabled, FormulaCache& cache, bool written)
{
    Formula& f = s.f;
    f.fused = written;
    const std::string text = fun.toStdString();
    std::vector<std::pair<char, std::optional<qint64>>> raw;
    splitRefs(text, f.pieces, raw);
    s.hasRefs = !raw.empty();
    // The hole character marks a supplied number in a compiled template, so a formula that
    // contains it itself could not be told from one and is refused.
    if (text.find(FormulaProgram::kHole) != std::string::npos) {
        f.staticFail = true;
        return;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        Ref r;
        r.kind = raw[i].first;
        if (!raw[i].second || !plan.inRange(*raw[i].second)) {
            f.staticFail = true;
            return;
        }
        r.id = *raw[i].second;
        r.slot = indexIn(idSlot, r.id);
        r.target = indexIn(firstEnabled, r.id);
        const bool targetVirtual = r.target >= 0 && plan.e[std::size_t(r.target)].isVirtual;
        // A real formula may refer only to an enabled real sensor, because virtual values are
        // computed after the real ones have settled.
        if (mode == Mode::real && (r.target < 0 || targetVirtual)) {
            f.staticFail = true;
            return;
        }
        // In a virtual formula "&N" may name any enabled sensor, but "#N" and "$N" need a
        // wavelength, which a virtual sensor does not have.
        if (mode == Mode::virt && (r.slot < 0 || (r.kind != '&' && (r.target < 0 || targetVirtual)))) {
            f.staticFail = true;
            return;
        }
        // The number text merges with a name or number before it, or with a point or digit after it.
        const std::string& before = f.pieces[i];
        const std::string& after = f.pieces[i + 1];
        // An empty piece between two references means their numbers would touch. In "2&3" a value
        // of 1.5 would be written as "21.5", a single number that a hole after the 2 could not
        // reproduce.
        if ((i > 0 && before.empty()) || (!before.empty() && isNameChar(before.back())))
            f.fused = true;
        if ((i + 1 < raw.size() && after.empty()) || (!after.empty() && (isDigitC(after[0]) || after[0] == '.')))
            f.fused = true;
        f.refs.push_back(r);
    }
    // With no references the program cannot change between frames, so it is compiled and bound
    // here and evalFormula goes straight to runPlain.
    if (f.refs.empty() && !f.fused) {
        f.prog = cache.get(text);
        bindVars(f, s, mode);
        return;
    }
    if (f.fused) {
        if (mode == Mode::real) {
            // x and w are entered first, so that a variable of the sensor with the same name
            // replaces them. ownX and ownW record that, and evalFormula then leaves the sensor's
            // value alone.
            f.written.setVar("x", 0);
            f.written.setVar("w", 0);
            f.written.setVar("wl0", s.wl0);
            for (const PvVar& v : s.vars) {
                if (v.name == "wl0")
                    continue;
                f.written.setVar(v.name, v.value);
                f.ownX = f.ownX || v.name == "x";
                f.ownW = f.ownW || v.name == "w";
            }
        } else {
            for (const PvVar& v : s.vars)
                f.written.setVar(v.name, v.value);
            // wl0 is set last so that the sensor's reference wavelength wins over a variable of
            // that name, the same precedence bindVars gives it.
            f.written.setVar("wl0", s.wl0);
        }
    }
}

// A formula without references: the parsed form straight away.
inline std::optional<double> runPlain(const Formula& f, double x, double w, Work& wk)
{
    // Up to 16 variables fit on the stack; a larger set borrows the work buffer. This runs for
    // each candidate sensor of each peak, so it avoids touching the heap in the usual case.
    double vars[16];
    const std::size_t nb = f.base.size();
    double* v = nb <= 16 ? vars : (wk.vars.resize(nb), wk.vars.data());
    for (std::size_t i = 0; i < nb; ++i)
        v[i] = f.base[i];
    if (f.xSlot >= 0)
        v[f.xSlot] = x;
    if (f.wSlot >= 0)
        v[f.wSlot] = w;
    double out = 0;
    if (!f.prog->run(v, nullptr, out))
        return std::nullopt;
    return out;
}

// The referenced values written into the formula, evaluated. Strict: every referenced id needs a value.
std::optional<double> evalFormula(
    Entry& s, Mode mode, bool strict, double x, double w, const Plan& plan, Work& wk, FormulaCache& cache)
{
    Formula& f = s.f;
    // There are three ways on from here: no references runs the ready program, a fused formula is
    // written out as text and parsed in each frame, and the rest run a template with the
    // referenced numbers passed through holes.
    if (f.staticFail)
        return std::nullopt;
    if (f.refs.empty() && !f.fused)
        return runPlain(f, x, w, wk);
    wk.holes.clear();
    wk.sig.clear();
    bool exponent = false;
    if (f.fused)
        wk.text = f.pieces[0];
    for (std::size_t i = 0; i < f.refs.size(); ++i) {
        const Ref& r = f.refs[i];
        const bool has = r.slot >= 0 && !wk.missing[std::size_t(r.slot)];
        // Without strict, a missing sensor reads as the zeros resetWork put in its slot.
        // matchPeaks needs that, as a referenced sensor may not have met its peak yet;
        // settleCrossReferences later asks again strictly.
        if (strict && !has)
            return std::nullopt;
        double v = 0;
        if (r.slot >= 0) {
            const std::size_t slot = std::size_t(r.slot);
            const double tWl0 = r.target >= 0 ? plan.e[std::size_t(r.target)].wl0 : 0.0;
            switch (r.kind) {
            case '&': v = wk.value[slot]; break;
            // In a virtual formula a wavelength of 0 is replaced by the target's wl0. The default
            // case below is "$": a wavelength of 1550200 with a wl0 of 1550000 reads as 200.
            case '#': v = mode == Mode::virt && wk.wl[slot] == 0 ? tWl0 : wk.wl[slot]; break;
            default: v = wk.wl[slot] - tWl0; break;
            }
        }
        const Cls c = classify(v, wk.scratch);
        if (f.fused) {
            wk.text += c == clsZero ? std::string_view("0") : std::string_view(wk.scratch);
            wk.text += f.pieces[i + 1];
            continue;
        }
        exponent = exponent || c == clsExponent;
        // The signature is the list of classes. It decides the shape of the template, while the
        // numbers themselves go into holes and can change without a new parse.
        wk.sig.push_back(c);
        // A hole takes a non-negative number, so the magnitude goes in and the minus sign is put
        // in the template. A value of class clsZero gets no hole, because its "0" is part of the
        // template text.
        if (c == clsPlain || c == clsNegative)
            wk.holes.push_back(std::fabs(v));
    }
    if (f.fused) {
        if (mode == Mode::real) {
            // Refreshes the peak's variables in the persistent table; the other variables were
            // entered by prepareFormula and stay as they are.
            if (!f.ownX)
                f.written.setVar("x", x);
            if (!f.ownW)
                f.written.setVar("w", w);
        }
        return f.written.evaluate(std::string_view(wk.text));
    }
    // A number written with an exponent gives no value, so the template is neither built nor run.
    if (exponent)
        return std::nullopt;
    // A new template is fetched only when a class differs from the last run. For "&1-&2" with 3.5
    // and -2.25 the key is hole, "-", "-", hole and the holes are 3.5 and 2.25. Keeping the sign
    // in the text makes the program parse the same tokens as the written formula.
    if (!f.refs.empty() && (!f.haveSig || f.sig != wk.sig)) {
        std::string key = f.pieces[0];
        for (std::size_t i = 0; i < wk.sig.size(); ++i) {
            switch (wk.sig[i]) {
            case clsPlain: key += FormulaProgram::kHole; break;
            case clsNegative:
                key += '-';
                key += FormulaProgram::kHole;
                break;
            default: key += '0'; break;
            }
            key += f.pieces[i + 1];
        }
        f.prog = cache.get(key, true);
        bindVars(f, s, mode);
        f.sig = wk.sig;
        f.haveSig = true;
    }
    // Starts from a fresh copy of base, since x and w are overwritten below and base has to serve
    // the next run.
    wk.vars.assign(f.base.begin(), f.base.end());
    if (f.xSlot >= 0)
        wk.vars[std::size_t(f.xSlot)] = x;
    if (f.wSlot >= 0)
        wk.vars[std::size_t(f.wSlot)] = w;
    double out = 0;
    if (!f.prog->run(wk.vars.data(), wk.holes.data(), out))
        return std::nullopt;
    return out;
}

// The value of a real sensor for a peak at w. The formula's x is the shift from the reference:
// with a wl0 of 1550000 and w of 1550200, x is 200. A wl0 of 0 leaves no reference to measure
// from, so there is no value.
std::optional<double> realPv(Entry& s, double w, bool strict, const Plan& plan, Work& wk, FormulaCache& cache)
{
    if (s.wl0 == 0)
        return std::nullopt;
    return evalFormula(s, Mode::real, strict, w - s.wl0, w, plan, wk, cache);
}

struct VirtualPrefix {
    const char* text;
    VKind kind;
};

// The statistic a virtual sensor's function names by its prefix; none for a plain formula.
const VirtualPrefix* virtualPrefix(const QString& t)
{
    // Longer prefixes first where one starts another ("MEAN_STD" before "MEAN", "FFT_AMP" before "FFT").
    static const VirtualPrefix prefixes[] = {
        { "RELSTD&", VKind::relstd },
        { "AVGS&", VKind::avgsValue },
        { "AVGS#", VKind::avgsWl },
        { "AVGC&", VKind::avgcValue },
        { "AVGC#", VKind::avgcWl },
        { "MEAN_STD", VKind::meanStd },
        { "MEAN", VKind::mean },
        { "SUM", VKind::sum },
        { "FFT_AMP", VKind::fftAmp },
        { "FFT", VKind::fft },
    };
    for (const VirtualPrefix& p : prefixes)
        if (t.startsWith(QLatin1String(p.text)))
            return &p;
    return nullptr;
}

// RELSTD&, AVGS& and AVGS#: the listed sensors' slots, and for AVGS# the sensors whose wavelength counts.
void prepareIdList(Entry& s, const QString& t, const Plan& plan, const IdIndex& idSlot, const IdIndex& firstEnabled)
{
    const auto ids = parenIds(t);
    // A relative deviation needs at least two sensors, so "RELSTD&(4)" never gives a value.
    if (!ids || ids->empty() || (s.vkind == VKind::relstd && ids->size() < 2)) {
        s.vkind = VKind::never;
        return;
    }
    for (qint64 id : *ids) {
        const int slot = plan.inRange(id) ? indexIn(idSlot, id) : -1;
        const int target = indexIn(firstEnabled, id);
        // Out of range, or never a value: no value whatever the frame.
        if (slot < 0 || (s.vkind == VKind::avgsWl && (target < 0 || plan.e[std::size_t(target)].isVirtual))) {
            s.vkind = VKind::never;
            return;
        }
        // vslots and vtargets are filled together and stay parallel; virtualOne uses one index for
        // both. An id listed twice is entered twice and so weighs double in an average.
        s.vslots.push_back(slot);
        s.vtargets.push_back(target);
    }
}

// AVGC& and AVGC#: the real sensors on the listed channels (and those whose channel does not read).
void prepareChannelMembers(Entry& s, const QString& t, const Plan& plan)
{
    const auto chans = parenIds(t);
    if (!chans || chans->empty()) {
        s.vkind = VKind::never;
        return;
    }
    // A set, so unlike an id in prepareIdList a channel listed twice counts once.
    const std::unordered_set<qint64> wanted(chans->begin(), chans->end());
    for (std::size_t i = 0; i < plan.e.size(); ++i) {
        const Entry& o = plan.e[i];
        // Stores entry indexes and not slots, because virtualOne also needs the member's wl0 and
        // channel error.
        if (!o.isVirtual && plan.inRange(o.id) && (o.channelBad || wanted.count(o.channel)))
            s.avgcMembers.push_back(int(i));
    }
}

// MEAN_STD, MEAN, SUM, FFT_AMP and FFT: one sensor over a window of frames.
void prepareWindow(Entry& s, const QString& t, const VirtualPrefix& prefix, const Plan& plan, const IdIndex& idSlot)
{
    const auto win = idWindow(t, qsizetype(std::strlen(prefix.text)));
    // The two FFT kinds read nothing but the history, where an unknown id simply has no samples
    // and reads as 0, so their id is not checked against the plan's range. The others also keep a
    // slot, for the current value they fall back to when the history is empty.
    const bool history = prefix.kind == VKind::fft || prefix.kind == VKind::fftAmp;
    if (!win || (!history && !plan.inRange(win->first))) {
        s.vkind = VKind::never;
        return;
    }
    s.wid = win->first;
    s.wcount = win->second;
    if (!history)
        s.vslots.push_back(indexIn(idSlot, win->first));
}

void prepareVirtual(Entry& s, const QString& fun, const Plan& plan, const IdIndex& idSlot, const IdIndex& firstEnabled,
    FormulaCache& cache, bool written)
{
    const QString t = fun.trimmed();
    const VirtualPrefix* hit = virtualPrefix(t);
    if (!hit) {
        // A plain formula is passed on untrimmed; the trimmed copy serves only to recognise a
        // prefix and read its arguments.
        prepareFormula(s, fun, Mode::virt, plan, idSlot, firstEnabled, cache, written);
        return;
    }
    s.vkind = hit->kind;
    switch (hit->kind) {
    case VKind::relstd:
    case VKind::avgsValue:
    case VKind::avgsWl: prepareIdList(s, t, plan, idSlot, firstEnabled); return;
    case VKind::avgcValue:
    case VKind::avgcWl: prepareChannelMembers(s, t, plan); return;
    default: prepareWindow(s, t, *hit, plan, idSlot); return;
    }
}

// The enabled sensors; false (and the plan throws always) when an id does not read.
bool collectEnabled(Plan& p)
{
    for (const PvSensor& s : *p.sensors) {
        if (!s.enabled())
            continue;
        Entry e;
        // Points into the list held by Plan::sensors, which is never changed afterwards, so the
        // pointer stays good as long as the plan does.
        e.rec = &s;
        try {
            e.id = s.id();
        } catch (const PvTypeError& err) {
            // One unreadable id stops the whole plan. The message is kept instead of thrown, and
            // run_ throws it on each frame.
            p.throwAlways = err.message();
            return false;
        }
        p.maxId = std::max(p.maxId, e.id);
        p.e.push_back(std::move(e));
    }
    return true;
}

// One value slot per id, the fields of each record, and the real sensors by channel.
void assignSlots(Plan& p, IdIndex& idSlot, IdIndex& firstEnabled)
{
    for (std::size_t i = 0; i < p.e.size(); ++i) {
        Entry& e = p.e[i];
        // A negative id gets no slot, so such a sensor stays in the snapshot without a value.
        // Sensors sharing an id share one slot, and emplace keeps the first of them as the target
        // for wl0.
        if (e.id >= 0) {
            auto [it, fresh] = idSlot.emplace(e.id, p.slotCount);
            if (fresh)
                ++p.slotCount;
            else
                p.uniqueIds = false;
            e.slot = it->second;
            firstEnabled.emplace(e.id, int(i));
        }
        e.isVirtual = e.rec->isVirtual();
        e.wl0 = e.rec->wl0();
        e.vars = e.rec->vars();
        e.unit = e.rec->unit();
        if (!e.isVirtual) {
            try {
                e.channel = e.rec->channel();
            } catch (const PvTypeError& err) {
                // The first channel error in list order is the one reported when a frame with
                // peaks arrives.
                if (!p.throwIfPeaks)
                    p.throwIfPeaks = err.message();
                e.channelBad = true;
                e.channelError = err.message();
                // Without a channel the sensor cannot be a candidate, so its window is not read at
                // all.
                continue;
            }
            try {
                e.wlMin = e.rec->wlMin();
                e.wlMax = e.rec->wlMax();
            } catch (const PvTypeError& err) {
                e.windowBad = true;
                e.windowError = err.message();
            }
            // A sensor with a bad window is still entered, since matchPeaks throws its error when
            // a peak gets that far. One with a negative id is left out because matchPeaks uses the
            // slot without checking it.
            if (e.id >= 0)
                p.candidates[e.channel].push_back(int(i));
        }
    }
}

// Formulas and alarm records of every sensor; the indexes of the virtual ones.
std::vector<int> prepareSensors(Plan& p, const std::vector<PvAlert>& alerts, const IdIndex& idSlot,
    const IdIndex& firstEnabled, FormulaCache& cache, bool written)
{
    std::vector<int> virtuals;
    for (std::size_t i = 0; i < p.e.size(); ++i) {
        Entry& e = p.e[i];
        const QString fun = e.rec->fun();
        if (e.isVirtual) {
            prepareVirtual(e, fun, p, idSlot, firstEnabled, cache, written);
            virtuals.push_back(int(i));
        } else {
            prepareFormula(e, fun, Mode::real, p, idSlot, firstEnabled, cache, written);
            // These are the sensors settleCrossReferences recomputes. The range check keeps out
            // negative ids, which have no slot.
            if (e.hasRefs && p.inRange(e.id))
                p.cross.push_back(int(i));
        }
        const qint64 aid = e.rec->alertId();
        if (aid > 0) {
            // The first alert with the id is used. If none matches, alert stays -1 and the
            // sensor's level is 0.
            for (const PvAlert& a : alerts) {
                if (a.id() == aid) {
                    e.alert = int(p.alerts.size());
                    p.alerts.push_back({ a.bands(PvKind::warning), a.bands(PvKind::alarm), a.speedOf(PvKind::warning),
                        a.speedOf(PvKind::alarm) });
                    break;
                }
            }
        }
    }
    return virtuals;
}

// Virtual sensors in dependency order; members of a cycle, and what depends on one, are never taken.
void orderVirtuals(Plan& p, const std::vector<int>& virtuals)
{
    // A topological sort by counting: pending[k] is the number of virtual sensors k still waits
    // for. With sensor 1 as "&2", 2 as "&3" and 3 a constant, the counts are 1, 1 and 0, and the
    // order comes out as 3, 2, 1.
    std::unordered_map<qint64, int> posOfId;
    for (std::size_t k = 0; k < virtuals.size(); ++k)
        posOfId[p.e[std::size_t(virtuals[k])].id] = int(k);
    std::vector<std::vector<int>> dependents(virtuals.size());
    std::vector<int> pending(virtuals.size(), 0);
    for (std::size_t k = 0; k < virtuals.size(); ++k) {
        const std::string fun = p.e[std::size_t(virtuals[k])].rec->fun().toStdString();
        std::vector<std::string> pieces;
        std::vector<std::pair<char, std::optional<qint64>>> refs;
        splitRefs(fun, pieces, refs);
        // A set, so that "&5+&5" counts one dependency. The queue below lowers the count once per
        // distinct sensor, and a double count would never reach 0.
        std::unordered_set<int> deps;
        for (const auto& [kind, id] : refs) {
            if (kind != '&' || !id)
                continue;
            auto it = posOfId.find(*id);
            // A reference to itself adds no dependency, so the sensor is still ordered. When it is
            // evaluated its own slot is missing, unless another sensor shares its id, and the
            // strict read gives no value.
            if (it != posOfId.end() && it->second != int(k))
                deps.insert(it->second);
        }
        pending[k] = int(deps.size());
        for (int d : deps)
            dependents[std::size_t(d)].push_back(int(k));
    }
    std::deque<int> queue;
    for (std::size_t k = 0; k < virtuals.size(); ++k) {
        if (pending[k] == 0)
            queue.push_back(int(k));
    }
    while (!queue.empty()) {
        const int k = queue.front();
        queue.pop_front();
        p.virtualOrder.push_back(virtuals[std::size_t(k)]);
        for (int d : dependents[std::size_t(k)]) {
            if (--pending[std::size_t(d)] == 0)
                queue.push_back(d);
        }
    }
}

// The steps depend on each other: slots and flags must exist for all sensors before any formula is
// prepared. When an id does not read, the plan is returned with little more than its throwAlways
// message.
std::shared_ptr<Plan> buildPlan(std::shared_ptr<const std::vector<PvSensor>> sensors,
    const std::vector<PvAlert>& alerts, FormulaCache& cache, bool written)
{
    auto plan = std::make_shared<Plan>();
    plan->sensors = std::move(sensors);
    Plan& p = *plan;
    if (!collectEnabled(p))
        return plan;
    // These maps are needed only while building; the entries keep the positions found through
    // them, so no frame looks up a sensor by id.
    IdIndex idSlot, firstEnabled;
    assignSlots(p, idSlot, firstEnabled);
    orderVirtuals(p, prepareSensors(p, alerts, idSlot, firstEnabled, cache, written));
    return plan;
}

// Cosine and sine of -2*pi*r/m for r below m, stored in pairs and cached by window length. A
// history that is filling up asks for a new length each frame, so the cache is emptied at 16
// tables. That destroys the earlier ones, so a returned reference must not be held across another
// call.
const std::vector<double>& twiddles(Work& wk, std::size_t m)
{
    auto it = wk.twiddles.find(qint64(m));
    if (it != wk.twiddles.end())
        return it->second;
    if (wk.twiddles.size() >= 16)
        wk.twiddles.clear();
    std::vector<double> t(2 * m);
    for (std::size_t r = 0; r < m; ++r) {
        const double ang = -2 * std::numbers::pi * double(r) / double(m);
        t[2 * r] = std::cos(ang);
        t[2 * r + 1] = std::sin(ang);
    }
    return wk.twiddles.emplace(qint64(m), std::move(t)).first->second;
}

// Finds the strongest frequency in the newest samples with a direct transform, whose cost grows
// with the square of the window. It returns that bin's amplitude or its frequency. Fewer than four
// samples, or no ring, read as 0, so the result is never empty and virtualOne may dereference it.
std::optional<double> fftOf(const PvHistory::Ring* ring, qint64 count, bool amplitude, Work& wk)
{
    const std::size_t have = ring ? ring->size() : 0;
    const std::size_t m = std::size_t(std::min<qint64>(count, qint64(have)));
    if (m < 4)
        return 0.0;
    const std::size_t first = have - m;
    wk.win.resize(m);
    double sum = 0;
    for (std::size_t j = 0; j < m; ++j) {
        wk.win[j] = (*ring)[first + j].value;
        sum += wk.win[j];
    }
    const double mean = sum / double(m);
    // In exact arithmetic a constant adds nothing to bins 1 and up; taking it out keeps the
    // rounding errors of a large offset from showing up there.
    for (double& v : wk.win)
        v -= mean;
    const std::vector<double>& tw = twiddles(wk, m);
    double bestMag = 0;
    std::size_t bestK = 1;
    for (std::size_t k = 1; k <= m / 2; ++k) {
        double re = 0, im = 0;
        std::size_t idx = 0;
        for (std::size_t j = 0; j < m; ++j) {
            re += wk.win[j] * tw[2 * idx];
            im += wk.win[j] * tw[2 * idx + 1];
            // idx is j*k modulo m, kept in range by one subtraction because k is at most m / 2.
            // This lets one table of m angles serve all the bins.
            idx += k;
            if (idx >= m)
                idx -= m;
        }
        const double mag = std::sqrt(re * re + im * im);
        // The strict comparison keeps the lowest frequency on a tie. A flat signal leaves the
        // start values, so it has amplitude 0 and the frequency of bin 1.
        if (mag > bestMag) {
            bestMag = mag;
            bestK = k;
        }
    }
    if (amplitude) {
        // Only an even window has a bin at half the sampling rate, whose amplitude is not doubled.
        const bool nyquist = m % 2 == 0 && bestK == m / 2;
        // A sine of amplitude A that fits the window exactly has magnitude A*m/2 in its bin, hence
        // the factor 2/m.
        return bestMag * (nyquist ? 1.0 / double(m) : 2.0 / double(m));
    }
    const double span = double((*ring)[have - 1].timeMs - (*ring)[first].timeMs);
    // The sampling rate comes from the time stamps: 8 samples spanning 700 ms give 7 * 1000 / 700
    // = 10 per second, and bin 2 then means 2 * 10 / 8 = 2.5 Hz. If the time did not advance, the
    // rate is taken as 1.
    const double fs = span > 0 ? double(m - 1) * 1000.0 / span : 1.0;
    return double(bestK) * fs / double(m);
}

// The sum of the window's values, and the mean of those within two deviations of their mean. Never
// inlined: inside the frame's large body the compiler kept the running totals in memory, and each
// step of the loop waited on the last store (twice the time of the whole virtual sensor).
[[gnu::noinline]] double windowSum(const PvHistory::Ring& ring, std::size_t first, std::size_t m)
{
    double sum = 0;
    for (std::size_t j = 0; j < m; ++j)
        sum += ring[first + j].value;
    return sum;
}

[[gnu::noinline]] double trimmedMean(const PvHistory::Ring& ring, std::size_t first, std::size_t m)
{
    // Mean and squared deviations are updated sample by sample, which avoids subtracting two large
    // sums. Nine values of 1 and one of 11 give a mean of 2 and a deviation of 3, so the limit is
    // 6; the 11 is 9 away and is dropped, and the result is 1.
    double mean = 0, m2 = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double v = ring[first + j].value;
        const double d = v - mean;
        mean += d / double(j + 1);
        m2 += d * (v - mean);
    }
    const double limit = 2 * std::sqrt(m2 / double(m));
    double kept = 0;
    std::size_t keptN = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double v = ring[first + j].value;
        if (std::fabs(v - mean) <= limit) {
            kept += v;
            ++keptN;
        }
    }
    // Nothing is kept when an overflow has turned the limit into NaN, since each comparison is
    // then false. The plain mean goes back, and virtualOne turns a value that is not finite into
    // 0.
    return keptN ? kept / double(keptN) : mean;
}

std::optional<double> windowStat(const Entry& s, const PvHistory& history, const Work& wk)
{
    const PvHistory::Ring* ring = history.find(s.wid);
    const std::size_t have = ring ? ring->size() : 0;
    const std::size_t m = std::size_t(std::min<qint64>(s.wcount, qint64(have)));
    // The history ends with the previous frame, because recording happens after the virtual
    // sensors. When it is empty, SUM reads 0 while the means use the sensor's value from this
    // frame, if it has one. Once there are samples the current value plays no part.
    if (m == 0) {
        const int slot = s.vslots.empty() ? -1 : s.vslots[0];
        const bool hasNow = slot >= 0 && !wk.missing[std::size_t(slot)];
        if (s.vkind == VKind::sum)
            return 0.0;
        if (hasNow)
            return wk.value[std::size_t(slot)];
        return std::nullopt;
    }
    const std::size_t first = have - m;
    if (s.vkind == VKind::sum)
        return windowSum(*ring, first, m);
    if (s.vkind == VKind::mean)
        return windowSum(*ring, first, m) / double(m);
    return trimmedMean(*ring, first, m);
}

// Computes one virtual sensor from the slots as they stand, so whatever it reads must have been
// computed before it. Except for plain formulas, a result that is not finite becomes 0 and is not
// treated as missing.
std::optional<double> virtualOne(Entry& s, const Plan& plan, Work& wk, const PvHistory& history, FormulaCache& cache)
{
    auto has = [&](int slot) { return slot >= 0 && !wk.missing[std::size_t(slot)]; };
    switch (s.vkind) {
    case VKind::never: return std::nullopt;
    case VKind::formula: return evalFormula(s, Mode::virt, true, 0, 0, plan, wk, cache);
    case VKind::relstd: {
        double sum = 0, mag = 0;
        for (int slot : s.vslots) {
            if (!has(slot))
                return std::nullopt;
            sum += wk.value[std::size_t(slot)];
            mag += std::fabs(wk.value[std::size_t(slot)]);
        }
        const double m = double(s.vslots.size());
        const double mean = sum / m;
        // Divides by the mean magnitude, not the mean, so values of opposite sign do not cancel.
        // For 9 and 11 the deviation is 1 and the mean magnitude 10, giving 0.1. The floor of
        // 1e-12 makes a set of zeros read 0 instead of dividing by zero.
        const double a = std::max(mag / m, 1e-12);
        double sq = 0;
        for (int slot : s.vslots) {
            const double d = wk.value[std::size_t(slot)] - mean;
            sq += d * d;
        }
        return finiteOr0(std::sqrt(sq / m) / a);
    }
    case VKind::avgsValue:
    case VKind::avgsWl: {
        double sum = 0;
        for (std::size_t i = 0; i < s.vslots.size(); ++i) {
            const int slot = s.vslots[i];
            // One missing sensor takes the value away from the whole average. The channel averages
            // below differ: they skip missing members and read 0 when none is left.
            if (!has(slot))
                return std::nullopt;
            if (s.vkind == VKind::avgsValue) {
                sum += wk.value[std::size_t(slot)];
            } else {
                const double w = wk.wl[std::size_t(slot)];
                sum += w != 0 ? w : plan.e[std::size_t(s.vtargets[i])].wl0;
            }
        }
        return finiteOr0(sum / double(s.vslots.size()));
    }
    case VKind::avgcValue:
    case VKind::avgcWl: {
        double sum = 0;
        std::size_t n = 0;
        for (int i : s.avgcMembers) {
            const Entry& o = plan.e[std::size_t(i)];
            if (!has(o.slot))
                continue;
            // matchPeaks never fills such a sensor, and run_ has already thrown if the frame has
            // peaks. Its slot can hold a value here only through a virtual sensor with the same
            // id.
            if (o.channelBad) // its channel is read only now that it has a value
                throw PvTypeError(o.channelError);
            if (s.vkind == VKind::avgcValue) {
                sum += wk.value[std::size_t(o.slot)];
            } else {
                const double w = wk.wl[std::size_t(o.slot)];
                sum += w != 0 ? w : o.wl0;
            }
            ++n;
        }
        return n == 0 ? 0.0 : finiteOr0(sum / double(n));
    }
    // Sums over a long window of huge values can overflow; like the averages, that reads as 0.
    case VKind::fft:
    case VKind::fftAmp: return finiteOr0(*fftOf(history.find(s.wid), s.wcount, s.vkind == VKind::fftAmp, wk));
    default: {
        const auto v = windowStat(s, history, wk);
        return v ? std::optional<double>(finiteOr0(*v)) : std::nullopt;
    }
    }
}

// Alarm bands are tried before warning bands, so a value inside both gets level 2. Both ends of a
// band belong to it.
int bandLevel(const AlertData& a, double v)
{
    for (const PvBand& b : a.alarm) {
        if (b.lo <= v && v <= b.hi)
            return 2;
    }
    for (const PvBand& b : a.warning) {
        if (b.lo <= v && v <= b.hi)
            return 1;
    }
    return 0;
}

// Integer division in C++ rounds towards zero; this rounds down, so times before zero get
// millisecond steps of equal length. -1500 / 1000 is -1, and the result here is -2.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

const std::shared_ptr<const PvSnapshot>& PvSnapshot::empty()
{
    static const std::shared_ptr<const PvSnapshot> e = std::make_shared<const PvSnapshot>();
    return e;
}

PvEngine::PvEngine()
    : work_(std::make_unique<Work>())
{ }
PvEngine::~PvEngine() = default;

// Builds a new plan on each call and lets errors reach the caller, unlike feed. The list is copied
// because the snapshot returned points at its records and may outlive the caller's vector. Results
// still go into the engine's history.
PvSnapshotPtr PvEngine::compute(const std::vector<PvSensor>& sensors, const std::vector<PvAlert>& alerts,
    std::span<const PvPeak> peaks, qint64 timeUs)
{
    auto list = std::make_shared<const std::vector<PvSensor>>(sensors);
    return run_(buildPlan(std::move(list), alerts, formulas_, writtenFormulas_), peaks, timeUs);
}

PvSnapshotPtr PvEngine::feed(
    const QString& sensorsJson, const QString& alertsJson, std::span<const PvPeak> peaks, qint64 timeUs)
{
    auto same = [](const QString& a, const QString& b) {
        // QString copies share their buffer, so passing the same string again is settled by
        // comparing pointers, without reading the text.
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    };
    if (!planValid_ || !same(sensorsJson, planSensors_) || !same(alertsJson, planAlerts_)) {
        planSensors_ = sensorsJson;
        planAlerts_ = alertsJson;
        // Set before the documents are read, so that a text which fails to decode is not tried
        // again each frame. plan_ stays null, and the empty snapshot is returned until one of the
        // texts changes.
        planValid_ = true;
        try {
            auto list = std::make_shared<const std::vector<PvSensor>>(PvSensor::decode(sensorsJson));
            plan_ = buildPlan(std::move(list), PvAlert::effective(alertsJson), formulas_, writtenFormulas_);
        } catch (...) {
            plan_.reset();
        }
    }
    if (!plan_)
        return PvSnapshot::empty();
    try {
        return run_(plan_, peaks, timeUs);
    } catch (...) {
        // An error in a frame gives the empty snapshot but leaves the plan in place, so the next
        // frame can succeed.
        return PvSnapshot::empty();
    }
}

std::shared_ptr<PvSnapshot> PvEngine::freshSnapshot_()
{
    for (auto& s : pool_) {
        // A count of 1 means that the pool is the last holder, so no reader can see the snapshot
        // being rewritten. If all are in use a new one is made, and it joins the pool while that
        // has fewer than four.
        if (s.use_count() == 1)
            return s;
    }
    auto s = std::make_shared<PvSnapshot>();
    if (pool_.size() < 4)
        pool_.push_back(s);
    return s;
}

RingBuffer<double>& PvEngine::trendRing_(qint64 id)
{
    auto& slot = trends_[id];
    if (!slot)
        slot = std::make_unique<RingBuffer<double>>(std::size_t(trendLength_));
    return *slot;
}

namespace {

// All slots start as missing with zeros behind them. The non-strict reads during matching and the
// wl of virtual sensors depend on those zeros.
void resetWork(const PvEngine::Plan& plan, PvEngine::Work& wk)
{
    const std::size_t slotCount = std::size_t(plan.slotCount);
    wk.value.assign(slotCount, 0.0);
    wk.wl.assign(slotCount, 0.0);
    wk.missing.assign(slotCount, 1);
    wk.level.assign(slotCount, 0);
    wk.taken.assign(plan.e.size(), 0);
}

// Peaks by channel, channels in the order of their first peak.
void groupByChannel(std::span<const PvPeak> peaks, PvEngine::Work& wk)
{
    // Resets only the table entries used by the previous frame instead of all 256. It has to
    // happen before chans is cleared, since chans is the record of which those are.
    for (qint64 c : wk.chans) {
        if (c >= 0 && c < qint64(wk.groupOfChan.size()))
            wk.groupOfChan[std::size_t(c)] = -1;
    }
    wk.chans.clear();
    // The inner vectors are emptied but kept, so groups can be longer than chans; the first
    // chans.size() of them are in use. Peaks on channels 3, 1, 3 give chans {3, 1} and groups {0,
    // 2} and {1}.
    for (auto& g : wk.groups)
        g.clear();
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const qint64 c = peaks[i].channel;
        int g = -1;
        if (c >= 0 && c < qint64(wk.groupOfChan.size())) {
            g = wk.groupOfChan[std::size_t(c)];
        } else {
            for (std::size_t k = 0; k < wk.chans.size(); ++k) {
                if (wk.chans[k] == c)
                    g = int(k);
            }
        }
        if (g < 0) {
            g = int(wk.chans.size());
            wk.chans.push_back(c);
            if (wk.groups.size() < wk.chans.size())
                wk.groups.emplace_back();
            if (c >= 0 && c < qint64(wk.groupOfChan.size()))
                wk.groupOfChan[std::size_t(c)] = g;
        }
        wk.groups[std::size_t(g)].push_back(int(i));
    }
}

// Each peak goes to the first free real sensor of its channel whose window holds it.
void matchPeaks(PvEngine::Plan& plan, PvEngine::Work& wk, std::span<const PvPeak> peaks, FormulaCache& formulas)
{
    for (std::size_t g = 0; g < wk.chans.size(); ++g) {
        auto it = plan.candidates.find(wk.chans[g]);
        if (it == plan.candidates.end())
            continue;
        for (int pi : wk.groups[g]) {
            const double w = double(peaks[std::size_t(pi)].pm);
            for (int ci : it->second) {
                // Tracked per entry, so two sensors with one id can each take a peak; the later
                // match then overwrites the slot they share.
                if (wk.taken[std::size_t(ci)])
                    continue;
                Entry& s = plan.e[std::size_t(ci)];
                // The error is raised only when a peak reaches this sensor while it is still free,
                // so a bad window goes unnoticed on a channel without peaks.
                if (s.windowBad)
                    throw PvTypeError(s.windowError);
                if (w < s.wlMin || w > s.wlMax)
                    continue;
                const Formula& f = s.f;
                // The common case of a formula without references skips evalFormula; the test of
                // wl0 repeats the one in realPv, which is bypassed here.
                const auto v = f.refs.empty() && !f.fused && !f.staticFail
                    ? (s.wl0 == 0 ? std::nullopt : runPlain(f, w - s.wl0, w, wk))
                    : realPv(s, w, false, plan, wk, formulas);
                // A formula without a value does not use up the peak; the next candidate on the
                // channel may still take it.
                if (!v)
                    continue;
                const std::size_t slot = std::size_t(s.slot);
                wk.value[slot] = *v;
                wk.wl[slot] = w;
                wk.missing[slot] = 0;
                wk.taken[std::size_t(ci)] = 1;
                break;
            }
        }
    }
}

// Real sensors that read other sensors, recomputed until their values settle (at most 8 passes).
void settleCrossReferences(PvEngine::Plan& plan, PvEngine::Work& wk, FormulaCache& formulas)
{
    // Results are written back at once, so later sensors in the same pass see them. Let sensor 1
    // be "&2+1", sensor 2 "&3+1" and sensor 3 worth 4, matched in that order as 1, 1 and 4. The
    // first pass gives 2 and 5, the second 6 and 5, and the third finds no change. The pass limit
    // is for sensors that refer to each other in a circle and may never settle.
    for (int pass = 0; pass < 8 && !plan.cross.empty(); ++pass) {
        bool changed = false;
        for (int ci : plan.cross) {
            Entry& s = plan.e[std::size_t(ci)];
            const std::size_t slot = std::size_t(s.slot);
            if (wk.missing[slot])
                continue;
            const auto v = realPv(s, wk.wl[slot], true, plan, wk, formulas);
            if (!v) {
                // A sensor that loses its value stays missing, because later passes skip it.
                // Setting changed gives sensors that read it another pass in which to lose theirs.
                wk.missing[slot] = 1;
                wk.value[slot] = 0;
                changed = true;
            } else {
                if (*v != wk.value[slot])
                    changed = true;
                wk.value[slot] = *v;
            }
        }
        if (!changed)
            break;
    }
}

void computeVirtual(PvEngine::Plan& plan, PvEngine::Work& wk, const PvHistory& history, FormulaCache& formulas)
{
    for (int vi : plan.virtualOrder) {
        Entry& s = plan.e[std::size_t(vi)];
        if (s.id < 0)
            continue;
        const auto v = virtualOne(s, plan, wk, history, formulas);
        const std::size_t slot = std::size_t(s.slot);
        // Written before the next sensor is computed, which is how a virtual sensor sees those it
        // depends on. Virtual sensors left out of virtualOrder keep the missing flag from
        // resetWork, unless another sensor fills their slot.
        wk.missing[slot] = v ? 0 : 1;
        wk.value[slot] = v ? *v : 0.0;
    }
}

// The alarm level of a sensor's new value: its bands, then its rate against the previous sample.
int gradeOf(const Entry& s, const PvEngine::Plan& plan, double v, qint64 timeMs)
{
    if (s.alert < 0)
        return 0;
    const AlertData& a = plan.alerts[std::size_t(s.alert)];
    int level = bandLevel(a, v);
    // The ring must not yet contain this frame, or the value would be compared with itself. s.ring
    // is set by the caller just before.
    if (!s.ring->empty()) {
        const PvSample& prev = s.ring->back();
        const double dt = double(timeMs - prev.timeMs) / 1000.0;
        // A rate needs time to have moved forward, and after a gap of more than an hour the last
        // sample is not used. From 10 to 13 in two seconds the rate is 1.5 per second.
        if (dt > 0 && dt <= 3600) {
            const double rate = std::fabs(v - prev.value) / dt;
            // A rate over the alarm limit overrides any band result, while one over the warning
            // limit only lifts level 0 to 1.
            if (rate > a.speedAlarm)
                level = 2;
            else if (rate > a.speedWarning && level == 0)
                level = 1;
        }
    }
    return level;
}

void fillSnapshot(const PvEngine::Plan& plan, const PvEngine::Work& wk, PvSnapshot& snap, qint64 timeUs)
{
    snap.timeUs = timeUs;
    // A recycled snapshot of the same documents already holds the records and units.
    const bool samePlan = snap.sensors == plan.sensors && snap.points.size() == plan.e.size();
    if (!samePlan) {
        // Taking a share of the list keeps the raw sensor pointers in the points good for as long
        // as the snapshot lives, even after the plan is gone.
        snap.sensors = plan.sensors;
        snap.points.assign(plan.e.size(), PvPoint());
    }
    for (std::size_t i = 0; i < plan.e.size(); ++i) {
        const Entry& s = plan.e[i];
        PvPoint& p = snap.points[i];
        if (!samePlan) {
            p.sensor = s.rec;
            p.unit = s.unit;
        }
        const bool valid = s.slot >= 0 && !wk.missing[std::size_t(s.slot)];
        p.valid = valid;
        p.value = valid ? std::optional<double>(wk.value[std::size_t(s.slot)]) : std::nullopt;
        // The wavelength is left empty for virtual sensors, whose slot would otherwise show the 0
        // from resetWork.
        p.wl = valid && !s.isVirtual ? std::optional<double>(wk.wl[std::size_t(s.slot)]) : std::nullopt;
        p.level = valid ? wk.level[std::size_t(s.slot)] : 0;
    }
}

} // namespace

// Inlined into the frame: called out of line it cost a sixth more per frame of two sensors.
[[gnu::always_inline]] inline void PvEngine::gradeAndRecord_(Plan& plan, qint64 timeMs)
{
    Work& wk = *work_;
    const quint64 gen = history_.generation();
    auto grade = [&](Entry& s) {
        // The lookup by id is repeated only when the history reports a new generation; otherwise
        // the pointer from an earlier frame is used.
        if (s.ringGen != gen) {
            s.ring = &history_.ring(s.id);
            s.ringGen = gen;
        }
        wk.level[std::size_t(s.slot)] = gradeOf(s, plan, wk.value[std::size_t(s.slot)], timeMs);
    };
    auto append = [&](Entry& s) {
        const double v = wk.value[std::size_t(s.slot)];
        // Relies on grade having set s.ring earlier in this call, so append must not run for a
        // sensor that was not graded.
        s.ring->push({ timeMs, v });
        if (s.trendGen != trendGen_) {
            s.trend = &trendRing_(s.id);
            s.trendGen = trendGen_;
        }
        s.trend->push(v);
    };
    // Levels see the history before this frame; with unique ids one pass keeps that order.
    if (plan.uniqueIds) {
        for (Entry& s : plan.e) {
            if (s.slot < 0 || wk.missing[std::size_t(s.slot)])
                continue;
            grade(s);
            append(s);
        }
    } else {
        // Entries with the same id share a ring. Grading them all before anything is appended
        // keeps the second from being measured against the first one's value of this very frame.
        for (Entry& s : plan.e) {
            if (s.slot >= 0 && !wk.missing[std::size_t(s.slot)])
                grade(s);
        }
        for (Entry& s : plan.e) {
            if (s.slot >= 0 && !wk.missing[std::size_t(s.slot)])
                append(s);
        }
    }
}

PvSnapshotPtr PvEngine::run_(const std::shared_ptr<Plan>& planPtr, std::span<const PvPeak> peaks, qint64 timeUs)
{
    Plan& plan = *planPtr;
    Work& wk = *work_;
    if (plan.throwAlways)
        throw PvTypeError(*plan.throwAlways);
    // Without peaks no channel has to be matched, so the frame goes on and virtual sensors can
    // still be computed from history.
    if (!peaks.empty() && plan.throwIfPeaks)
        throw PvTypeError(*plan.throwIfPeaks);
    resetWork(plan, wk);
    groupByChannel(peaks, wk);
    matchPeaks(plan, wk, peaks, formulas_);
    settleCrossReferences(plan, wk, formulas_);
    computeVirtual(plan, wk, history_, formulas_);
    // The type errors are thrown by the stages above this one, so a frame that fails with one
    // leaves no partial samples in history or trends. Time is stored in milliseconds, rounded
    // down.
    gradeAndRecord_(plan, floorDiv(timeUs, 1000));
    std::shared_ptr<PvSnapshot> snap = freshSnapshot_();
    fillSnapshot(plan, wk, *snap, timeUs);
    return snap;
}

void PvEngine::clear()
{
    history_.clear();
    trends_.clear();
    // The entries of a plan still point at the rings just destroyed; the new generation makes them
    // look theirs up again before the next push. The history pointers are guarded by the history's
    // own generation.
    ++trendGen_;
}

NumStat PvEngine::statFor(qint64 id, int count) const
{
    std::vector<NumSample> series;
    return statFor(id, count, series);
}

// The caller's vector is emptied and refilled with the newest samples, so it can be reused between
// calls. A count below 1 is treated as 1 and a count beyond the history takes all of it. For an id
// without history the statistic is taken of an empty series.
NumStat PvEngine::statFor(qint64 id, int count, std::vector<NumSample>& series) const
{
    series.clear();
    const PvHistory::Ring* r = history_.find(id);
    if (r) {
        const std::size_t n = std::min(r->size(), std::size_t(std::max(count, 1)));
        for (std::size_t i = r->size() - n; i < r->size(); ++i) {
            const PvSample& s = (*r)[i];
            // Back to microseconds; the part below a millisecond was dropped when the sample was
            // recorded.
            series.push_back({ s.value, s.timeMs * 1000 });
        }
    }
    return numSeriesStat(series);
}

// Null for an id that has recorded nothing since the last clear. The ring belongs to the engine
// and is destroyed by clear, so the pointer must not be kept past it; trend returns a copy
// instead.
const RingBuffer<double>* PvEngine::trendRing(qint64 id) const
{
    auto it = trends_.find(id);
    return it == trends_.end() ? nullptr : it->second.get();
}

std::vector<double> PvEngine::trend(qint64 id) const
{
    auto it = trends_.find(id);
    return it == trends_.end() ? std::vector<double> {} : it->second->toVector();
}

void PvEngine::setTrendLength(int length)
{
    // A negative length counts as 0. Existing rings are resized in place and not replaced, so the
    // pointers cached in the plan stay good and trendGen_ need not change.
    trendLength_ = std::max(length, 0);
    for (auto& [id, ring] : trends_)
        ring->setCapacity(std::size_t(trendLength_));
}

} // namespace qx
