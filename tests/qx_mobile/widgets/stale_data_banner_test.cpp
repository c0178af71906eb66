/*
 * Checks that the banner keeps its text, expands sideways and asks for at least 28 pixels of
 * height.
 */
#include "qx_mobile/widgets/stale_data_banner.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(StaleDataBanner, TextAndBand)
{
    StaleDataBanner b(QStringLiteral("波长数据过期（>5s 无新帧）"));
    EXPECT_EQ(b.text(), QStringLiteral("波长数据过期（>5s 无新帧）"));
    EXPECT_EQ(b.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_GE(b.sizeHint().height(), 28);
}
