/*
 * Checks the text lines written for wavelengths, spectra and physical quantities: a time, then
 * comma-separated entries. Each writer fills a string supplied by the caller.
 */
#include "qx_mobile/services/rawdaq/acquire/data_lines.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qx;

TEST(DataLines, WavelengthAndSpectrum)
{
    // The old content must disappear: a writer replaces the text, so one string can serve for line
    // after line.
    QString out = QStringLiteral("left over");
    const std::vector<RawWlPoint> two { { 1, 1520000 }, { 2, 1530000 } };
    data_lines::wl(out, 1700000000123, two);
    EXPECT_EQ(out, QStringLiteral("1700000000123,1:1520000,2:1530000"));
    data_lines::wl(out, 5, {});
    EXPECT_EQ(out, QStringLiteral("5"));

    data_lines::os(out, 7, RawOsFrame { 64, { 0, 65535, 12 } });
    EXPECT_EQ(out, QStringLiteral("7,64,3,0,65535,12"));
}

TEST(DataLines, PhysicalQuantities)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 12.03125 is an exact tie and must round up to 12.0313. The comma in "a,b" becomes a space,
    // as commas separate points. A missing value overrides the level: point 5 reads 失败 despite
    // level 2, while point 6, with its flag false, reads 未匹配.
    const struct {
        PvLinePoint p;
        const char* want;
    } cases[] = {
        { { 1, 2, false, 12.03125, 1550123.0, 0, QStringLiteral("με") }, "1:12.0313:με:正常:2:1550123.0000" },
        { { 3, 1, false, -0.5, 1.0, 1, QStringLiteral("a,b") }, "3:-0.5000:a b:预警:1:1.0000" },
        { { 4, 1, false, 2.0, std::nullopt, 2, QString() }, "4:2.0000::报警:1:" },
        { { 5, 0, true, std::nullopt, std::nullopt, 2, QStringLiteral("℃") }, "5::℃:失败:0:" },
        { { 6, 3, false, std::nullopt, std::nullopt, 0, QString() }, "6:::未匹配:3:" },
        { { 7, 3, true, nan, std::nullopt, 0, QString() }, "7:NaN::正常:3:" },
        { { 8, 3, true, 1e21, std::nullopt, 0, QString() }, "8:1e+21::正常:3:" },
        { { 9, 3, true, -inf, std::nullopt, 0, QString() }, "9:-Infinity::正常:3:" },
    };
    for (const auto& c : cases) {
        QString out;
        const PvLinePoint pts[] = { c.p };
        data_lines::pv(out, 10, pts);
        EXPECT_EQ(out, QStringLiteral("10,") + QString::fromUtf8(c.want)) << out.toStdString();
    }
    QString out;
    // Without points the time still stands alone, with no trailing comma.
    data_lines::pv(out, 10, {});
    EXPECT_EQ(out, QStringLiteral("10"));
}
