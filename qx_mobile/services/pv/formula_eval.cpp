/*
 * Parses arithmetic formulas with variables and functions, and either computes them at once or
 * compiles them to stack code for repeated runs. One recursive parser serves both ways:
 * DirectBackend works on numbers, while FormulaCompiler appends operations and folds constants.
 * Both use the same arithmetic helpers, which turn many undefined results into 0, so direct and
 * compiled results agree. A program's variables and holes are reached by slot number, in the order
 * run receives them. FormulaCache keeps recently used programs by text and mode.
 */
#include "qx_mobile/services/pv/formula_eval.h"

#include "qx_mobile/utils/number_text.h"

#include <array>
#include <cmath>

namespace qx {

namespace {

// expression, term, factor and primary each take one level, so a pair of parentheses costs four:
// 15 nested pairs around a number still parse, 16 fail. Each unary sign costs one more.
constexpr int kMaxDepth = 64;
// A name of this many bytes fails the parse, so the longest usable one has 63.
constexpr std::size_t kMaxName = 64;
constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

enum Code : std::uint8_t { opConst, opVar, opHole, opNeg, opAdd, opSub, opMul, opDiv, opFn1, opFn2 };

enum Fn : std::uint8_t {
    fnSin,
    fnCos,
    fnTan,
    fnAsin,
    fnAcos,
    fnAtan,
    fnSinh,
    fnCosh,
    fnTanh,
    fnExp,
    fnLog,
    fnLog10,
    fnLog2,
    fnSqrt,
    fnAbs,
    fnCeil,
    fnFloor,
    fnRound,
    fnAtan2,
    fnPow,
    fnNone
};

struct FnInfo {
    std::string_view name;
    Fn fn;
    int args;
};

constexpr FnInfo kFns[] = {
    { "sin", fnSin, 1 },
    { "cos", fnCos, 1 },
    { "tan", fnTan, 1 },
    { "asin", fnAsin, 1 },
    { "acos", fnAcos, 1 },
    { "atan", fnAtan, 1 },
    { "sinh", fnSinh, 1 },
    { "cosh", fnCosh, 1 },
    { "tanh", fnTanh, 1 },
    { "exp", fnExp, 1 },
    { "log", fnLog, 1 },
    { "log10", fnLog10, 1 },
    { "log2", fnLog2, 1 },
    { "sqrt", fnSqrt, 1 },
    { "abs", fnAbs, 1 },
    { "ceil", fnCeil, 1 },
    { "floor", fnFloor, 1 },
    { "round", fnRound, 1 },
    { "atan2", fnAtan2, 2 },
    { "pow", fnPow, 2 },
};

// The function of that name taking that many arguments, else fnNone.
Fn lookupFn(std::string_view name, int argc)
{
    for (const FnInfo& f : kFns) {
        if (f.name == name)
            return f.args == argc ? f.fn : fnNone;
    }
    return fnNone;
}

// Infinity and NaN become 0, so exp(1000) counts as 0 instead of making the whole formula fail.
inline double safe(double v) { return std::isfinite(v) ? v : 0.0; }

double apply1(std::uint8_t fn, double x)
{
    switch (fn) {
    case fnSin: return safe(std::sin(x));
    case fnCos: return safe(std::cos(x));
    case fnTan: return safe(std::tan(x));
    // NaN fails both comparisons and gives 0, like a value outside the domain.
    case fnAsin: return x >= -1 && x <= 1 ? std::asin(x) : 0.0;
    case fnAcos: return x >= -1 && x <= 1 ? std::acos(x) : 0.0;
    case fnAtan: return safe(std::atan(x));
    case fnSinh: return safe((std::exp(x) - std::exp(-x)) / 2);
    case fnCosh: return safe((std::exp(x) + std::exp(-x)) / 2);
    case fnTanh: {
        const double e2 = std::exp(2 * x);
        // e^2x overflows long before tanh leaves 1; the quotient would be inf/inf.
        if (std::isinf(e2))
            return 1.0;
        return safe((e2 - 1) / (e2 + 1));
    }
    case fnExp: return safe(std::exp(x));
    case fnLog: return x > 0 ? std::log(x) : 0.0;
    case fnLog10: return x > 0 ? std::log(x) / 2.302585092994046 : 0.0;
    case fnLog2: return x > 0 ? std::log(x) / 0.6931471805599453 : 0.0;
    case fnSqrt: return x >= 0 ? std::sqrt(x) : 0.0;
    case fnAbs: return std::fabs(x);
    case fnCeil: return safe(std::ceil(x));
    case fnFloor: return safe(std::floor(x));
    case fnRound: return safe(std::round(x));
    default: return 0.0;
    }
}

double apply2(std::uint8_t fn, double a, double b)
{
    switch (fn) {
    case fnAtan2: return std::atan2(a, b);
    case fnPow: return safe(std::pow(a, b));
    default: return 0.0;
    }
}

inline double addOp(double a, double b) { return safe(a + b); }
inline double subOp(double a, double b) { return safe(a - b); }
// Dividing by zero gives 0, for a zero numerator as well.
inline double divOp(double a, double b) { return b == 0 ? 0.0 : safe(a / b); }

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// One grammar for both evaluating at once and compiling; the backend decides what a value is.
template <class B> struct Parser {
    using V = typename B::V;
    B& b;
    std::string_view s;
    std::size_t pos = 0;
    int depth = 0;
    bool fail = false;

    // Callers must return at once on false, without lowering depth, because nothing was added.
    // Parsing then goes on with a 0, but fail stays set and the whole text is rejected at the end.
    bool enter()
    {
        if (depth < kMaxDepth) {
            ++depth;
            return true;
        }
        fail = true;
        return false;
    }
    void ws()
    {
        while (pos < s.size() && isSpace(s[pos]))
            ++pos;
    }
    // False at the end of the text, so callers can test for a character without checking the
    // length first.
    bool at(char c) const { return pos < s.size() && s[pos] == c; }

    V expression()
    {
        if (!enter())
            return b.number(0);
        V v = term();
        // Looping over the operators groups them from the left: 8-3-2 is (8-3)-2, which is 3.
        for (;;) {
            ws();
            if (!at('+') && !at('-'))
                break;
            const char op = s[pos++];
            // The right operand must be parsed before binary is called, since the compiler expects
            // its code to lie directly after the left one's.
            V r = term();
            v = b.binary(op == '+' ? opAdd : opSub, v, r);
        }
        --depth;
        return v;
    }

    V term()
    {
        if (!enter())
            return b.number(0);
        V v = factor();
        for (;;) {
            ws();
            if (!at('*') && !at('/'))
                break;
            const char op = s[pos++];
            V r = factor();
            v = b.binary(op == '*' ? opMul : opDiv, v, r);
        }
        --depth;
        return v;
    }

    V factor()
    {
        if (!enter())
            return b.number(0);
        ws();
        V v;
        if (at('+')) {
            ++pos;
            // Recursing into factor allows repeated signs, and a sign after an operator: "2*-3"
            // gives -6 and "--2" gives 2.
            v = factor();
        } else if (at('-')) {
            ++pos;
            v = b.negate(factor());
        } else {
            v = primary();
        }
        --depth;
        return v;
    }

    V primary()
    {
        if (!enter())
            return b.number(0);
        V v = primaryBody();
        --depth;
        return v;
    }

    V primaryBody()
    {
        ws();
        // A missing operand at the end counts as 0, so "2+" evaluates to 2.
        if (pos >= s.size())
            return b.number(0);
        const char c = s[pos];
        if (c == '(') {
            ++pos;
            V v = expression();
            ws();
            // The closing parenthesis may be missing: "(1+2" gives 3.
            if (at(')'))
                ++pos;
            return v;
        }
        // A backend without holes lets the marker byte fall through to the last return, where it
        // stays unread and so fails the text.
        if (B::kHoles && c == FormulaProgram::kHole) {
            ++pos;
            return b.hole();
        }
        if (isDigit(c) || c == '.') {
            const std::size_t start = pos;
            int digits = 0, points = 0;
            // Takes digits and points only. In "1e5" the number ends at 1, and the unread "e5"
            // makes the text fail.
            while (pos < s.size() && (isDigit(s[pos]) || s[pos] == '.')) {
                if (s[pos] == '.')
                    ++points;
                else
                    ++digits;
                ++pos;
            }
            // A run such as "1.2.3" is consumed whole and counts as 0; it does not fail the parse.
            if (digits == 0 || points > 1)
                return b.number(0);
            const auto v = num::parseDouble(s.data() + start, s.data() + pos);
            return b.number(v ? *v : 0.0);
        }
        if (isAlpha(c)) {
            const std::size_t start = pos;
            while (pos < s.size() && (isAlpha(s[pos]) || isDigit(s[pos])))
                ++pos;
            const std::string_view name = s.substr(start, pos - start);
            if (name.size() >= kMaxName) {
                fail = true;
                return b.number(0);
            }
            // The two constants are tested before variables, so a table entry named "pi" or "e" is
            // never read by a formula.
            if (name == "pi")
                return b.number(kPi);
            if (name == "e")
                return b.number(kE);
            ws();
            if (at('('))
                return call(name);
            return b.variable(name);
        }
        // pos is left on the unknown character. Nothing further up skips it, so the caller sees
        // unread text and reports failure.
        return b.number(0);
    }

    V call(std::string_view name)
    {
        ++pos; // the "("
        std::array<V, 4> args {};
        int argc = 0;
        for (;;) {
            ws();
            if (pos >= s.size() || at(')'))
                break;
            if (argc > 0) {
                if (!at(','))
                    break;
                ++pos;
            }
            // The array holds four arguments, and the loop stops when it is full. With a fifth,
            // the comma before it stays unread and the text fails.
            args[std::size_t(argc++)] = expression();
            if (argc == 4)
                break;
        }
        ws();
        if (at(')'))
            ++pos;
        return b.call(name, args.data(), argc);
    }
};

struct DirectBackend {
    using V = double;
    static constexpr bool kHoles = false;
    const FormulaEval& table;

    double number(double v) { return v; }
    double hole() { return 0; }
    // A name missing from the table reads as 0, so it is not an error.
    double variable(std::string_view name) { return table.var(name); }
    double negate(double v) { return -v; }
    static double binary(std::uint8_t op, double a, double b)
    {
        switch (op) {
        case opAdd: return addOp(a, b);
        case opSub: return subOp(a, b);
        // The product is not passed through safe. An overflow can reach the end of the formula,
        // where the result is refused for not being finite.
        case opMul: return a * b;
        default: return divOp(a, b);
        }
    }
    double call(std::string_view name, const double* args, int argc)
    {
        const Fn fn = lookupFn(name, argc);
        // An unknown function or a wrong argument count gives 0 and the formula goes on:
        // "foo(3)+1" is 1.
        if (fn == fnNone)
            return 0;
        return argc == 1 ? apply1(fn, args[0]) : apply2(fn, args[0], args[1]);
    }
};

} // namespace

double FormulaEval::setVar(std::string_view name, double value)
{
    // A linear search that overwrites an existing name, so each name is held once.
    for (auto& v : vars_) {
        if (v.first == name) {
            v.second = value;
            return value;
        }
    }
    vars_.emplace_back(std::string(name), value);
    return value;
}

double FormulaEval::var(std::string_view name) const
{
    for (const auto& v : vars_) {
        if (v.first == name)
            return v.second;
    }
    return 0;
}

std::optional<double> FormulaEval::evaluate(std::string_view text) const
{
    DirectBackend backend { *this };
    Parser<DirectBackend> p { backend, text };
    const double v = p.expression();
    p.ws();
    // Failure means excessive nesting, an overlong name, unread text or a result that is not
    // finite.
    if (p.fail || p.pos < text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Emits stack code; constant operands fold at once with the same arithmetic a run would use.
struct FormulaCompiler {
    // A value is known only by where its code begins. The code runs up to the start of the next
    // operand, or to the end of the program for the last one; folding depends on operands lying
    // next to each other in this way.
    struct V {
        std::uint32_t start = 0;
    };
    static constexpr bool kHoles = true;
    FormulaProgram& prog;
    bool holesAllowed = false;

    std::vector<FormulaProgram::Op>& code() { return prog.code_; }
    std::uint32_t end() { return std::uint32_t(prog.code_.size()); }
    // True when the operand between i and next is exactly one constant.
    bool isConstAt(std::uint32_t i, std::uint32_t next) { return next == i + 1 && code()[i].code == opConst; }

    V push(std::uint8_t c, std::uint16_t slot = 0, double k = 0)
    {
        V v { end() };
        code().push_back({ c, 0, slot, k });
        return v;
    }
    V number(double v) { return push(opConst, 0, v); }
    V hole()
    {
        if (!holesAllowed) // an outside text holding the marker byte can never be valid
            prog.fails_ = true;
        // Holes are numbered in the order they appear in the text. The mask only fits the number
        // to the slot type; compile rejects a program with more than 0xffff holes.
        return push(opHole, std::uint16_t(prog.holes_++ & 0xffff));
    }
    V variable(std::string_view name)
    {
        // A repeated name shares its slot, so in "x*x" the table is asked for x once per run.
        std::size_t i = 0;
        for (; i < prog.varNames_.size(); ++i) {
            if (prog.varNames_[i] == name)
                break;
        }
        if (i == prog.varNames_.size())
            prog.varNames_.emplace_back(name);
        return push(opVar, std::uint16_t(i));
    }
    V negate(V a)
    {
        if (isConstAt(a.start, end())) {
            code()[a.start].k = -code()[a.start].k;
            return a;
        }
        code().push_back({ opNeg, 0, 0, 0 });
        return a;
    }
    V binary(std::uint8_t op, V a, V b)
    {
        // Folds only when both operands are single constants. "2*3+x" becomes 6, x, add, but
        // "x+2+3" keeps both additions, because its left operand x+2 is not constant.
        if (isConstAt(a.start, b.start) && isConstAt(b.start, end())) {
            const double r = DirectBackend::binary(op, code()[a.start].k, code()[b.start].k);
            code().resize(a.start);
            return number(r);
        }
        code().push_back({ op, 0, 0, 0 });
        // The operator is appended after both operands, so the combined value still starts where a
        // does.
        return a;
    }
    V call(std::string_view name, const V* args, int argc)
    {
        const std::uint32_t start = argc > 0 ? args[0].start : end();
        const Fn fn = lookupFn(name, argc);
        if (fn == fnNone) {
            // Drops the code of the arguments, as the call counts as 0. Their holes and names stay
            // registered, so later holes keep the slot that matches their place in the text.
            code().resize(start);
            return number(0);
        }
        // lookupFn has accepted the count, so argc is 1 or 2 from here on.
        bool allConst = true;
        for (int i = 0; i < argc; ++i) {
            const std::uint32_t next = i + 1 < argc ? args[i + 1].start : end();
            allConst = allConst && isConstAt(args[i].start, next);
        }
        if (allConst) {
            const double r = argc == 1 ? apply1(fn, code()[start].k)
                                       : apply2(fn, code()[start].k, code()[std::size_t(start) + 1].k);
            code().resize(start);
            return number(r);
        }
        code().push_back({ argc == 1 ? opFn1 : opFn2, fn, 0, 0 });
        return V { start };
    }
};

// Never returns null: a text that cannot be compiled gives a program whose every run fails, and
// the cache can keep that result like any other.
std::shared_ptr<const FormulaProgram> FormulaProgram::compile(std::string_view text, bool withHoles)
{
    auto prog = std::make_shared<FormulaProgram>();
    FormulaCompiler c { *prog, withHoles };
    Parser<FormulaCompiler> p { c, text };
    p.expression();
    p.ws();
    if (p.fail || p.pos < text.size() || prog->varNames_.size() > 0xffff || prog->holes_ > 0xffff)
        prog->fails_ = true;
    if (prog->fails_) {
        prog->code_.clear();
        prog->varNames_.clear();
        prog->holes_ = 0;
        return prog;
    }
    // Replays the pushes and pops to find the stack size run needs. For "2+3*x" the depth goes 1,
    // 2, 3, 2, 1, so maxStack_ is 3. Negation and one-argument functions replace the top value and
    // change nothing.
    int sp = 0;
    for (const Op& op : prog->code_) {
        switch (op.code) {
        case opConst:
        case opVar:
        case opHole: ++sp; break;
        case opAdd:
        case opSub:
        case opMul:
        case opDiv:
        case opFn2: --sp; break;
        default: break;
        }
        prog->maxStack_ = std::max(prog->maxStack_, sp);
    }
    prog->code_.shrink_to_fit();
    return prog;
}

// vars must hold one value per entry of varNames_, in that order, and holes one per hole; neither
// length is checked. out is written even when false is returned for a result that is not finite.
bool FormulaProgram::run(const double* vars, const double* holes, double& out) const
{
    if (fails_)
        return false;
    constexpr int kStack = 160;
    std::array<double, kStack> fixed;
    fixed[0] = 0;
    std::vector<double> spill;
    double* st = fixed.data();
    // The vector is sized only for programs deeper than the fixed array, so ordinary runs need no
    // heap memory.
    if (maxStack_ > kStack) {
        spill.resize(std::size_t(maxStack_));
        st = spill.data();
    }
    int sp = 0;
    for (const Op& op : code_) {
        switch (op.code) {
        case opConst: st[sp++] = op.k; break;
        case opVar: st[sp++] = vars[op.slot]; break;
        case opHole: st[sp++] = holes[op.slot]; break;
        case opNeg: st[sp - 1] = -st[sp - 1]; break;
        case opAdd:
            --sp;
            st[sp - 1] = addOp(st[sp - 1], st[sp]);
            break;
        case opSub:
            --sp;
            st[sp - 1] = subOp(st[sp - 1], st[sp]);
            break;
        case opMul:
            --sp;
            st[sp - 1] = st[sp - 1] * st[sp];
            break;
        case opDiv:
            --sp;
            st[sp - 1] = divOp(st[sp - 1], st[sp]);
            break;
        case opFn1: st[sp - 1] = apply1(op.fn, st[sp - 1]); break;
        case opFn2:
            --sp;
            st[sp - 1] = apply2(op.fn, st[sp - 1], st[sp]);
            break;
        default: break;
        }
    }
    out = st[0];
    return std::isfinite(out);
}

std::optional<double> FormulaProgram::run(const FormulaEval& table, const double* holes) const
{
    std::vector<double> vals;
    vals.reserve(varNames_.size());
    for (const std::string& n : varNames_)
        vals.push_back(table.var(n));
    // Without given holes, each one reads as 0.
    std::vector<double> noHoles(std::size_t(holes_), 0.0);
    double out = 0;
    if (!run(vals.data(), holes ? holes : noHoles.data(), out))
        return std::nullopt;
    return out;
}

std::shared_ptr<const FormulaProgram> FormulaCache::get(std::string_view text, bool withHoles)
{
    std::string key;
    key.reserve(text.size() + 1);
    // The mode is part of the key because the same text may compile with holes allowed and fail
    // without.
    key.push_back(withHoles ? 'h' : 'p');
    key.append(text);
    auto it = map_.find(key);
    if (it != map_.end()) {
        // Moves the entry to the front as the most recently used. splice relinks the list node, so
        // the iterator in the map stays valid.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    auto prog = FormulaProgram::compile(text, withHoles);
    lru_.emplace_front(std::move(key), prog);
    // The map's key is a view of the string inside the list node. List nodes do not move, so the
    // view holds until the node is removed.
    map_.emplace(std::string_view(lru_.front().first), lru_.begin());
    while (map_.size() > capacity_) {
        // The map entry must go first, since its key points into the node that pop_back destroys.
        map_.erase(std::string_view(lru_.back().first));
        lru_.pop_back();
    }
    return prog;
}

void FormulaCache::clear()
{
    // The map is emptied first for the same reason. Programs already handed out live on through
    // their shared pointers.
    map_.clear();
    lru_.clear();
}

} // namespace qx
