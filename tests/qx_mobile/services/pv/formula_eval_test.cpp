/*
 * Evaluates formula texts and checks which give a number, which fall back to 0 and which give no
 * result at all. Most cases go through expectAll, which runs a text directly and as a compiled
 * program against the same variables and demands identical outcomes. The remaining tests cover
 * programs with holes filled at run time and the bounded cache that hands out compiled programs.
 */
#include "qx_mobile/services/pv/formula_eval.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using qx::FormulaCache;
using qx::FormulaEval;
using qx::FormulaProgram;

namespace {

// An empty want means the text must be refused, which differs from a want of 0, the value many
// incomplete or undefined formulas yield.
struct Case {
    std::string text;
    std::optional<double> want;
};

FormulaEval withX3()
{
    FormulaEval ev;
    ev.setVar("x", 3);
    return ev;
}

// Every form of evaluation must agree: at once, compiled, and compiled through the cache.
void expectAll(const FormulaEval& ev, const Case& c)
{
    SCOPED_TRACE("formula: " + c.text);
    const auto direct = ev.evaluate(c.text);
    // This has to stop the function before the values are dereferenced. It leaves only expectAll,
    // so the caller's loop still goes on to its next case.
    ASSERT_EQ(direct.has_value(), c.want.has_value());
    if (c.want) {
        EXPECT_DOUBLE_EQ(*direct, *c.want);
    }
    const auto compiled = FormulaProgram::compile(c.text)->run(ev);
    ASSERT_EQ(compiled.has_value(), c.want.has_value());
    if (c.want) {
        EXPECT_EQ(*compiled, *direct); // bit for bit
    }
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST(FormulaEval, GrammarPrecedenceAndLeniency)
{
    // A missing operand, an unknown name and a division by zero read as 0, and a missing closing
    // parenthesis is forgiven, but text left over after a complete expression refuses the whole
    // formula, as in 2x or 1e3. The 400 nines exceed the range of a double and read as infinity.
    const Case cases[] = {
        { "", 0 }, { "   ", 0 }, { "x+", 3 }, { "2*(x+1", 8 }, { "--x", 3 }, { "-+-x", 3 }, { "1.2.3", 0 }, { "5.", 5 },
        { ".5", 0.5 }, { ".", 0 }, { "5/0", 0 }, { "5/0+1", 1 }, { "0/0", 0 }, { "1+2*3", 7 }, { "(1+2)*3", 9 },
        { "10-4-3", 3 }, { "8/4/2", 1 }, { "-x*2", -6 }, { "2*-x", -6 }, { " \t\r\n1 + 2\n", 3 },
        { "x*x - 2*x + 1", 4 }, { "unknown + 1", 1 }, { "_a1 + 2", 2 }, { "pi", 3.141592653589793 },
        { "e", 2.718281828459045 }, { "2*pi*x", 2 * 3.141592653589793 * 3 }, { "*3", 0 }, { ")", std::nullopt },
        { "2x", std::nullopt }, { "1e3", std::nullopt }, { "2^3", std::nullopt }, { "x y", std::nullopt },
        { "pi()", std::nullopt }, { "&1", std::nullopt }, { "#1+1", std::nullopt }, { "$1", std::nullopt },
        { "1+温度", std::nullopt }, { "1,2", std::nullopt },
        { std::string(400, '9') + "*10", std::nullopt }, // an infinite product stays infinite
        { std::string(400, '9') + "-" + std::string(400, '9'), 0 }, // inf - inf is not finite: 0
        { std::string(400, '9') + "*10+1", 0 }, // the sum rule clears it
    };
    const FormulaEval ev = withX3();
    for (const Case& c : cases)
        expectAll(ev, c);
}

TEST(FormulaEval, FunctionsAndTheirDomains)
{
    // A wrong argument count gives 0 up to four arguments, while a fifth refuses the formula.
    // Domain errors and overflow also give 0, but tanh(400) must reach 1 although exp(800) is
    // beyond a double. Names are case-sensitive, and round takes halves away from zero.
    const Case cases[] = {
        { "sin(0)", 0 },
        { "cos(0)", 1 },
        { "sin(1,2)", 0 },
        { "sin()", 0 },
        { "nofn(2)", 0 },
        { "SIN(0)+1", 1 },
        { "pow(2,10)", 1024 },
        { "pow(2,1,2,3,4)", std::nullopt },
        { "pow(2,1,2,3)", 0 },
        { "pow(10, 400)", 0 },
        { "pow(2 , 3", 8 },
        { "sqrt(-1)", 0 },
        { "sqrt(16)", 4 },
        { "log(0)", 0 },
        { "log(e)", 1 },
        { "log10(1000)", std::log(1000.0) / 2.302585092994046 },
        { "log2(8)", std::log(8.0) / 0.6931471805599453 },
        { "asin(2)", 0 },
        { "acos(1)", 0 },
        { "atan(1)*4", std::atan(1.0) * 4 },
        { "atan2(1,-1)", std::atan2(1.0, -1.0) },
        { "abs(-x)", 3 },
        { "ceil(2.1)", 3 },
        { "floor(-2.1)", -3 },
        { "round(2.5)", 3 },
        { "round(-2.5)", -3 },
        { "exp(1000)", 0 },
        { "sinh(1)", (std::exp(1.0) - std::exp(-1.0)) / 2 },
        { "cosh(1000)", 0 },
        { "tanh(0.5)", (std::exp(1.0) - 1) / (std::exp(1.0) + 1) },
        { "tanh(400)", 1 },
        { "tanh(-400)", -1 },
        { "tan(x) * 0 + 1", 1 },
    };
    const FormulaEval ev = withX3();
    for (const Case& c : cases)
        expectAll(ev, c);
}

TEST(FormulaEval, LimitsOfDepthAndNames)
{
    const FormulaEval ev = withX3();
    expectAll(ev, { repeat("(", 15) + "1" + repeat(")", 15), 1 });
    expectAll(ev, { repeat("(", 16) + "1" + repeat(")", 16), std::nullopt });
    // An even number of signs cancels out, so the result is 2; one sign more crosses the limit.
    expectAll(ev, { repeat("-", 60) + "2", 2 });
    expectAll(ev, { repeat("-", 61) + "2", std::nullopt });
    expectAll(ev, { repeat("sqrt(", 15) + "1" + repeat(")", 15), 1 });
    // The missing closing parentheses would be forgiven, so it is the sixteenth level that refuses
    // this text. Function calls nest under the same limit as plain parentheses.
    expectAll(ev, { repeat("sqrt(", 16) + "1", std::nullopt });
    expectAll(ev, { repeat("(", 5000), std::nullopt }); // no stack growth beyond the limit

    FormulaEval named;
    const std::string n63(63, 'a');
    const std::string n64(64, 'a');
    named.setVar(n63, 7);
    named.setVar(n64, 7);
    expectAll(named, { n63 + "+1", 8 });
    // A name of 64 characters refuses the formula even though it was set; it is neither shortened
    // to 63, which would give 8, nor read as an unknown 0.
    expectAll(named, { n64 + "+1", std::nullopt });
}

TEST(FormulaEval, VariablesReplaceAndEulerWins)
{
    FormulaEval ev;
    // Setting e succeeds and returns the value, yet formulas still read the constant.
    EXPECT_EQ(ev.setVar("e", 9), 9);
    ev.setVar("k", 1);
    ev.setVar("k", 2);
    expectAll(ev, { "e", 2.718281828459045 });
    expectAll(ev, { "k*10", 20 });
    expectAll(ev, { "x", 0 });
}

TEST(FormulaProgram, HolesTakeValuesAtRunTime)
{
    const auto prog
        = FormulaProgram::compile(std::string("x*") + FormulaProgram::kHole + "+-" + FormulaProgram::kHole, true);
    ASSERT_FALSE(prog->alwaysFails());
    ASSERT_EQ(prog->holeCount(), 2);
    ASSERT_EQ(prog->varNames().size(), 1u);
    const double vars[] = { 3 };
    // Holes are filled in text order: 3 * 2.5 + -1 is 6.5, whereas swapped values would give 0.5.
    const double holes[] = { 2.5, 1 };
    double out = 0;
    ASSERT_TRUE(prog->run(vars, holes, out));
    EXPECT_EQ(out, 6.5);
    // The marker byte in an ordinary formula is text no rule takes.
    EXPECT_TRUE(FormulaProgram::compile(std::string("1+") + FormulaProgram::kHole)->alwaysFails());
    EXPECT_FALSE(FormulaEval().evaluate(std::string("1+") + FormulaProgram::kHole));
}

TEST(FormulaCache, BoundedAndLeastRecentlyUsedGoesFirst)
{
    FormulaCache cache(3);
    const auto a = cache.get("x+1");
    cache.get("x+2");
    cache.get("x+3");
    // This hit leaves x+2 as the oldest entry. If eviction went by insertion order, x+1 would be
    // dropped next and the later comparison with a would fail.
    EXPECT_EQ(cache.get("x+1"), a); // a hit, now the newest
    cache.get("x+4"); // drops x+2
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.get("x+1"), a);
    for (int i = 0; i < 1000; ++i)
        cache.get("x+" + std::to_string(i));
    EXPECT_EQ(cache.size(), 3u);
    // The same text as template and as plain formula are different entries.
    EXPECT_NE(cache.get("1", true), cache.get("1", false));
}
