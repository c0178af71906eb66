#include "qx_mobile/widgets/stale_data_banner.h"

#include "qx_mobile/widgets/fullscreen_pane.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

TEST(IndexFullscreenButton, KeepsItsPlaceWithOrWithoutASlot)
{
    QWidget plainPage;
    IndexFullscreenButton* inside = nullptr;
    auto* slot = new FullscreenSlot(
        QStringLiteral("波长"), FullscreenFit::plain,
        [&](bool) {
            auto* w = new QWidget;
            inside = new IndexFullscreenButton(w);
            return w;
        },
        &plainPage);
    (void)slot;
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(inside->hasAction());
    EXPECT_EQ(inside->size(), QSize(28, 28));

    QWidget bare;
    auto* outside = new IndexFullscreenButton(&bare);
    EXPECT_FALSE(outside->hasAction());
    EXPECT_EQ(outside->size(), QSize(28, 28));
}

TEST(StaleDataBanner, TextAndBand)
{
    StaleDataBanner b(QStringLiteral("波长数据过期（>5s 无新帧）"));
    EXPECT_EQ(b.text(), QStringLiteral("波长数据过期（>5s 无新帧）"));
    EXPECT_EQ(b.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_GE(b.sizeHint().height(), 28);
}
