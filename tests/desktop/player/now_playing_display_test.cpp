/*
 * Checks the pure text and number helpers that turn a MusicTrack and millisecond positions into
 * what the player displays.
 */
#include <gtest/gtest.h>
#include "desktop/player/now_playing_display.h"

namespace qh {
namespace {

TEST(NowPlayingDisplay, LinesFallBackInTheirOrder) {
    MusicTrack t;
    t.name = "file name";
    // An empty title counts as missing, so the file name is shown.
    t.title = "";
    EXPECT_EQ(NowPlayingDisplay::titleLine(t), "file name");
    t.title = "Rain";
    EXPECT_EQ(NowPlayingDisplay::titleLine(t), "Rain");
    EXPECT_EQ(NowPlayingDisplay::artistLine(t), "Quarnhold");
    t.rawAvatarName = "Mira";
    EXPECT_EQ(NowPlayingDisplay::artistLine(t), "Mira");
    t.rawArtist = "Band";
    EXPECT_EQ(NowPlayingDisplay::artistLine(t), "Band");
}

TEST(NowPlayingDisplay, TimesAndProgress) {
    EXPECT_EQ(NowPlayingDisplay::timeText(187'000), "3:07");
    // 3,725 seconds is 1 hour, 2 minutes and 5 seconds; minutes are padded only once hours appear.
    EXPECT_EQ(NowPlayingDisplay::timeText(3'725'000), "1:02:05");
    EXPECT_EQ(NowPlayingDisplay::timeText(std::nullopt), "0:00");
    // An unknown or zero duration gives 0 rather than a division.
    EXPECT_EQ(NowPlayingDisplay::progress(5000, std::nullopt), 0);
    EXPECT_EQ(NowPlayingDisplay::progress(5000, 0), 0);
    EXPECT_DOUBLE_EQ(NowPlayingDisplay::progress(30'000, 120'000), 0.25);
}

} // namespace
} // namespace qh
