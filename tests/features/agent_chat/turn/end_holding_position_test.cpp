/*
 * Checks the scroll position that keeps a chat thread at its end while content grows, and the
 * controller that reports whether its view is doing so. A position starts out holding; scrolling
 * by the person, moving above the end or a resized viewport releases it, and later growth then
 * leaves the offset alone.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/steps/end_holding_position.h"

using namespace qh;

namespace {

TEST(EndHoldingPosition, KeepsTheEndWhileTheContentGrows) {
    EndHoldingPosition p;
    // False means that the offset was corrected and layout must run again; the same dimensions
    // then return true.
    EXPECT_FALSE(p.applyContentDimensions(0, 800));  // the first layout moves to the end
    EXPECT_EQ(p.offset(), 800);
    EXPECT_TRUE(p.applyContentDimensions(0, 800));
    EXPECT_FALSE(p.applyContentDimensions(0, 950));
    EXPECT_EQ(p.offset(), 950);
    p.setPixels(950);
    EXPECT_TRUE(p.holdingEnd());
    p.setPixels(900);  // moved above the end
    EXPECT_FALSE(p.holdingEnd());
    EXPECT_TRUE(p.applyContentDimensions(0, 1200));
    EXPECT_EQ(p.offset(), 900);
}

TEST(EndHoldingPosition, TheViewportAndThePersonRelease) {
    EndHoldingPosition resized;
    resized.applyViewportDimension(600);
    // Differences this small are rounding noise and must not count as a resize.
    resized.applyViewportDimension(600.0001);
    EXPECT_TRUE(resized.holdingEnd());
    resized.applyViewportDimension(560);
    EXPECT_FALSE(resized.holdingEnd());

    EndHoldingPosition wheel;
    wheel.applyContentDimensions(0, 500);
    wheel.userScroll();  // whatever the direction
    EXPECT_FALSE(wheel.holdingEnd());

    EndHoldingPosition fresh;
    fresh.absorb(wheel);
    EXPECT_FALSE(fresh.holdingEnd());
    EXPECT_EQ(fresh.offset(), 500);
}

TEST(EndHoldingPosition, OlderMessagesStopAFlingTowardsTheTop) {
    EndHoldingPosition p;
    p.applyContentDimensions(0, 2000);
    p.userScroll();
    p.setPixels(-40);  // overscrolled at the top during a fling
    EXPECT_FALSE(p.applyNewDimensions(true));
    p.applyContentDimensions(-1500, 2000);  // older messages put in above
    // The top moved from 0 to -1500, so -40 is no longer overscrolled and the running fling has to
    // stop.
    EXPECT_TRUE(p.applyNewDimensions(true));
    p.applyContentDimensions(-3000, 2000);
    EXPECT_FALSE(p.applyNewDimensions(false));  // no fling: nothing to stop
}

TEST(ThreadScrollController, HoldsTheEndWithExactlyOneView) {
    ThreadScrollController c;
    EXPECT_FALSE(c.holdingEnd());
    EndHoldingPosition a, b;
    c.attach(&a);
    EXPECT_TRUE(c.holdingEnd());
    c.attach(&b);
    // Both views hold their ends, but with two attached the controller cannot speak for either.
    EXPECT_FALSE(c.holdingEnd());
    c.detach(&a);
    b.userScroll();
    EXPECT_FALSE(c.holdingEnd());
}

} // namespace
