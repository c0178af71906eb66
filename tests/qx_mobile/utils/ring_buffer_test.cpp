/*
 * Checks that a buffer of limited capacity keeps its newest entries in order, from oldest to
 * newest, through wrapping, resizing, clearing and the reuse of slots.
 */
#include "qx_mobile/utils/ring_buffer.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(RingBuffer, KeepsNewestAndTrims)
{
    RingBuffer<int> r(3);
    for (int i = 1; i <= 5; ++i)
        r.push(i);
    EXPECT_EQ(r.toVector(), (std::vector<int> { 3, 4, 5 }));
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(r.back(), 5);
    r.setCapacity(2);
    EXPECT_EQ(r.toVector(), (std::vector<int> { 4, 5 }));
    // Growing keeps 4 and 5; then 6 and 7 fill the new room, and 8 pushes out the 4.
    r.setCapacity(4);
    r.push(6);
    r.push(7);
    r.push(8);
    EXPECT_EQ(r.toVector(), (std::vector<int> { 5, 6, 7, 8 }));
    // Wrapped, then grown: the order survives and the new room fills before anything is dropped.
    r.push(9);
    r.setCapacity(6);
    r.push(10);
    r.push(11);
    EXPECT_EQ(r.toVector(), (std::vector<int> { 6, 7, 8, 9, 10, 11 }));
    r.push(12);
    EXPECT_EQ(r.toVector(), (std::vector<int> { 7, 8, 9, 10, 11, 12 }));
    r.clear();
    EXPECT_TRUE(r.empty());
    r.push(1);
    EXPECT_EQ(r.toVector(), (std::vector<int> { 1 }));
}

TEST(RingBuffer, APushSlotIsTheOldestEntryOnceFull)
{
    RingBuffer<std::vector<int>> r(2);
    r.pushSlot()->assign(8, 1);
    r.pushSlot()->assign(8, 2);
    // Remembers the address of the oldest entry's heap block. Meeting it again in the returned
    // slot proves that the storage is reused without a new allocation.
    const int* oldest = r.front().data();
    std::vector<int>* slot = r.pushSlot();
    EXPECT_EQ(slot->data(), oldest) << "what the oldest held, to be overwritten";
    slot->assign(3, 3);
    EXPECT_EQ(r.front(), std::vector<int>(8, 2));
    EXPECT_EQ(r.back(), std::vector<int>(3, 3));
    // A default-made buffer has capacity zero and no slot to give, so callers must check for null.
    EXPECT_EQ(RingBuffer<int>().pushSlot(), nullptr);
}

TEST(RingBuffer, CapacityZeroHoldsNothing)
{
    RingBuffer<int> r;
    r.push(1);
    EXPECT_TRUE(r.empty());
    r.setCapacity(2);
    r.push(1);
    r.push(2);
    // Shrinking to zero drops what is held, and later pushes are ignored without an error.
    r.setCapacity(0);
    EXPECT_TRUE(r.empty());
    r.push(3);
    EXPECT_TRUE(r.empty());
}
