/*
 * Checks that a burst of pokes leads to one deferred run, that cancel() drops a waiting run, and
 * that later pokes work again.
 */
#include "qx_mobile/widgets/frame_coalescer.h"

#include "tests/support/spin.h"

#include <gtest/gtest.h>

using namespace qx;
using qx::test::spin;

TEST(FrameCoalescer, ManyPokesInAFrameRunOnceAndACancelledRunNever)
{
    QObject owner;
    int runs = 0;
    auto* frame = new FrameCoalescer(&owner, [&] { ++runs; });
    for (int i = 0; i < 1000; ++i)
        frame->poke();
    EXPECT_TRUE(frame->pending());
    EXPECT_EQ(runs, 0); // nothing runs inside the burst
    // Five frame lengths leave room for a late timer and would also reveal an unwanted second run.
    spin(5 * FrameCoalescer::kFrameMs);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(frame->runs(), 1);
    EXPECT_FALSE(frame->pending());

    frame->poke();
    frame->cancel();
    spin(5 * FrameCoalescer::kFrameMs);
    EXPECT_EQ(runs, 1);

    frame->poke(); // a later burst runs again
    spin(5 * FrameCoalescer::kFrameMs);
    EXPECT_EQ(runs, 2);
}
