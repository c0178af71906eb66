/*
 * Checks at five monitor settings that a window of 1280 by 720 at 10, 10 is scaled by dpi / 96:
 * 144 dpi is 1.5 times and gives 15, 15, 1920, 1080; a failing row prints its dpi.
 */
#include "runner/win32/dpi_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(DpiScale, TheWindowIsPlacedInPhysicalPixelsOfItsMonitor)
{
    struct Row {
        unsigned dpi;
        qx::win32::PhysicalRect expected;
    };
    const Row rows[] = {
        { 96, { 10, 10, 1280, 720 } },
        { 120, { 12, 12, 1600, 900 } },
        { 144, { 15, 15, 1920, 1080 } },
        { 168, { 17, 17, 2240, 1260 } }, // 17.5 is cut towards zero
        { 192, { 20, 20, 2560, 1440 } },
    };
    for (const Row& row : rows) {
        const auto r = qx::win32::scaleForDpi(10, 10, 1280, 720, row.dpi);
        EXPECT_EQ(r.x, row.expected.x) << row.dpi;
        EXPECT_EQ(r.y, row.expected.y) << row.dpi;
        EXPECT_EQ(r.width, row.expected.width) << row.dpi;
        EXPECT_EQ(r.height, row.expected.height) << row.dpi;
    }
}

} // namespace
