// The trim window of a song chosen for a music video.
#include <gtest/gtest.h>
#include "features/main/view/music/music_trim_state.h"

namespace qh {
namespace {

// Joins both edges as clock text, so a window of 150000 to 180000 ms reads "2:30-3:00". Checks
// that need the exact milliseconds use selectedMs() instead.
QString windowOf(const MusicTrimState &t) {
    return MusicTrimState::formatDuration(t.startMs()) + "-" + MusicTrimState::formatDuration(t.endMs());
}

TEST(MusicTrim, OpensOnTheFirstThirtySecondsOrTheWholeShortSong) {
    MusicTrimState t;
    EXPECT_FALSE(t.canGenerate()) << "not loaded: too short";
    t.setPreset(30);
    EXPECT_EQ(t.selectedMs(), 0) << "no length known: presets do nothing";

    t.load(180000);
    EXPECT_EQ(windowOf(t), "0:00-0:30");
    EXPECT_TRUE(t.presetHighlighted(30));
    EXPECT_FALSE(t.presetHighlighted(-1));

    // A new load replaces the old window. The song is shorter than the 30 second default, so the
    // end sits at fraction 1.0, and the ten second minimum is 10 / 20 = 0.5 of the song.
    t.load(20000);
    EXPECT_EQ(t.endFraction(), 1.0);
    EXPECT_DOUBLE_EQ(t.minRatio(), 0.5);
}

TEST(MusicTrim, PresetsKeepTheStartOrEndAtTheSongsEnd) {
    MusicTrimState t;
    t.load(180000);
    t.dragWindow(1000, 180);  // the band as far right as it goes
    EXPECT_EQ(windowOf(t), "2:30-3:00");
    t.setPreset(10);
    EXPECT_EQ(windowOf(t), "2:30-2:40");
    // The old end, 2:40, would lie before the new start of 170 s, so the end is pushed ten seconds
    // past the start, to 3:00.
    t.updateStart(170.0 / 180.0);
    EXPECT_EQ(windowOf(t), "2:50-3:00");
    // Sixty seconds from 2:50 would run to 3:50. The window is set against the song's end instead,
    // which moves the start back to 2:00.
    t.setPreset(60);
    EXPECT_EQ(windowOf(t), "2:00-3:00");
    t.setPreset(-1);
    EXPECT_EQ(windowOf(t), "0:00-3:00");

    t.load(60000);
    t.setPreset(-1);
    EXPECT_TRUE(t.presetHighlighted(-1));
    EXPECT_TRUE(t.presetHighlighted(60)) << "several chips may light at once";

    t.load(45000);
    t.setPreset(60);
    EXPECT_EQ(windowOf(t), "0:00-0:45");
    // The start moves to 30 s while the end stays at 45 s; the ten second preset then keeps that
    // start.
    t.updateStart(30.0 / 45.0);
    t.setPreset(t.minPresetSeconds());
    EXPECT_EQ(windowOf(t), "0:30-0:40");
    EXPECT_EQ(t.minPresetLabel(), "Min (10s)");
}

TEST(MusicTrim, DragsStopAtTenSecondsAndAtTheEdges) {
    MusicTrimState t;
    t.load(180000);
    // On a track 180 wide one unit is one second. The start stops ten seconds before the end at 30
    // s, hence 20000.
    t.dragStart(500, 180);
    EXPECT_EQ(t.selectedMs(), 10000);
    EXPECT_EQ(t.startMs(), 20000);
    t.updateStart(0);
    t.setPreset(60);
    t.dragEnd(-500, 180);
    EXPECT_EQ(t.selectedMs(), 10000);
    EXPECT_EQ(t.startMs(), 0);

    t.setPreset(30);
    t.dragWindow(-50, 180);
    EXPECT_EQ(windowOf(t), "0:00-0:30") << "past the start: the length stays";
    t.dragWindow(400, 180);
    EXPECT_EQ(windowOf(t), "2:30-3:00") << "past the end: the length stays";
}

TEST(MusicTrim, ASongShorterThanTheMinimumStaysWholeAndTooShort) {
    MusicTrimState t;
    t.load(8000);
    for (int preset : {10, 15, 30, 60, -1}) {
        t.setPreset(preset);
        EXPECT_EQ(windowOf(t), "0:00-0:08") << preset;
    }
    t.dragStart(50, 100);
    t.dragEnd(-50, 100);
    t.dragWindow(30, 100);
    EXPECT_EQ(windowOf(t), "0:00-0:08");
    EXPECT_FALSE(t.canGenerate());
}

TEST(MusicTrim, TheButtonNeedsTenFullSeconds) {
    MusicTrimState t;
    t.load(100000);
    // 0.1 of 100 s is exactly 10000 ms, and the minimum itself is enough; the 9999 ms song misses
    // it by one.
    t.updateEnd(0.1);
    EXPECT_EQ(t.selectedMs(), 10000);
    EXPECT_TRUE(t.canGenerate());
    t.load(9999);
    EXPECT_EQ(t.selectedMs(), 9999);
    EXPECT_FALSE(t.canGenerate());
}

TEST(MusicTrim, PlaybackJumpsStayWithinTheSongAndTheWindowLoops) {
    MusicTrimState t;
    t.load(180000);
    // Jumps are ten seconds long: 175 s would pass the end of the song and 4 s would go below
    // zero, so both are held at the song's edges.
    EXPECT_EQ(t.forwardTarget(175000), 180000);
    EXPECT_EQ(t.backTarget(4000), 0);
    EXPECT_EQ(t.backTarget(60000), 50000) << "not bounded by the window";
    // -1 means no seek is needed. The window is 0 to 30000, and reaching its end already sends
    // playback back to the start.
    EXPECT_EQ(t.loopSeek(29999), -1);
    EXPECT_EQ(t.loopSeek(30000), 0);
}

TEST(MusicTrim, TimesAndTheHandedOnResult) {
    for (auto [ms, text] : {std::pair{5000LL, "0:05"}, {187000LL, "3:07"}, {3599000LL, "59:59"}, {3723000LL, "1:02:03"}})
        EXPECT_EQ(MusicTrimState::formatDuration(ms), text);

    MusicTrimState t;
    t.load(180000);
    // Half of the song is 90 s, beyond the window's end at 30 s, so the end follows to 100 s.
    t.updateStart(0.5);
    const QVariantMap r = t.result("   ");
    EXPECT_EQ(r.value("start_ms").toLongLong(), 90000);
    EXPECT_EQ(r.value("end_ms").toLongLong(), 100000);
    EXPECT_EQ(r.value("duration_ms").toLongLong(), 10000);
    EXPECT_EQ(r.value("creative_brief").toString(), "");
    EXPECT_EQ(t.result(QString(600, 'a')).value("creative_brief").toString().size(), MusicTrimState::kBriefLimit);
}

} // namespace
} // namespace qh
