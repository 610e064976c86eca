/*
 * Checks the media grid's state in three parts: the tile arithmetic for a width, the index of the
 * enlarged tile as lists replace one another, and the spoken labels. The open index is the one
 * state carried between calls, so the second test's steps build on each other and must keep their
 * order.
 */
#include <gtest/gtest.h>
#include <limits>

#include "features/requests/review_media_grid_state.h"

using namespace qh;

namespace {

QVariantMap media(const QString &type, const QString &url, const QString &label = {}) {
    return {{"type", type}, {"url", url}, {"label", label}, {"poster", QString()}};
}

TEST(ReviewMediaGridStateTest, ColumnsAndTilesForTheWidth) {
    struct Row {
        double width;
        int columns;
        double side;
    };
    // The finite widths fit a gap of 8 between tiles, rounded down: (420 - 3 * 8) / 4 = 99 and
    // (192 - 8) / 2 = 92. A width of 2000 stops at 8 columns; zero and infinity share one
    // fallback.
    const Row rows[] = {
        {420, 4, 99}, {90, 1, 90}, {91.9, 1, 91}, {192, 2, 92}, {191, 1, 191},
        {2000, 8, 243}, {std::numeric_limits<double>::infinity(), 3, 101}, {0, 3, 101},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(ReviewMediaGridState::columns(r.width), r.columns) << r.width;
        EXPECT_EQ(ReviewMediaGridState::tileSide(r.width), r.side) << r.width;
    }
}

TEST(ReviewMediaGridStateTest, AnOpenTileSurvivesOnlyAnUnchangedList) {
    ReviewMediaGridState grid;
    const QVariantList two{media("image", "u1"), media("video", "u2")};
    grid.setItems(two);
    grid.setOpenIndex(1);
    EXPECT_EQ(grid.openIndex(), 1);

    grid.setItems(QVariantList{media("image", "other"), media("video", "u2")});  // another item elsewhere
    EXPECT_EQ(grid.openIndex(), 1);
    grid.setItems(QVariantList{media("image", "other"), media("video", "u3")});  // this index changed
    EXPECT_EQ(grid.openIndex(), -1);

    grid.setOpenIndex(0);
    // Item 0 is unchanged here, so the new length alone closes the tile.
    grid.setItems(QVariantList{media("image", "other"), media("video", "u3"), media("image", "u4")});  // longer
    EXPECT_EQ(grid.openIndex(), -1);

    grid.setOpenIndex(7);  // outside the list
    EXPECT_EQ(grid.openIndex(), -1);
}

TEST(ReviewMediaGridStateTest, WordsForAssistiveTechnologyAndTheStrip) {
    ReviewMediaGridState grid;
    grid.setItems(QVariantList{media("image", "u1", "Cover"), media("video", "u2"), media("image", "u3")});
    EXPECT_EQ(grid.openLabelAt(0), "Show larger: Cover");
    EXPECT_EQ(grid.openLabelAt(1), "Play clip");
    EXPECT_EQ(grid.openLabelAt(2), "Show larger: picture");
    EXPECT_EQ(grid.closeLabelAt(1), "Show smaller: clip");
    // Four tiles stand for themselves and the label counts the rest: 7 - 4 = 3.
    EXPECT_EQ(ReviewMediaGridState::moreLabel(7), "+3");
    EXPECT_EQ(ReviewMediaGridState::moreLabel(5), "+1");
    EXPECT_EQ(ReviewMediaGridState::moreLabel(4), "");
}

} // namespace
