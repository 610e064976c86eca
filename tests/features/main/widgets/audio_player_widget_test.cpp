/*
 * Checks the two pure helpers behind the audio player: where a jump lands and how a time in
 * milliseconds is written.
 */
#include <gtest/gtest.h>

#include "features/main/widgets/audio_player_widget_state.h"

using namespace qh;
using JumpPlayer = AudioPlayerWidgetState;

namespace {

TEST(AudioPlayerJumps, TenSecondsEachWayWithinTheRecording) {
    struct Case {
        // A landing is held between 0 and the duration, but a duration of 0 sets no upper limit:
        // 20'000 + 10'000 still gives 30'000.
        qint64 position, delta, duration, lands;
    } cases[] = {
        {30'000, -10'000, 60'000, 20'000}, {4'000, -10'000, 60'000, 0},       {55'000, 10'000, 60'000, 60'000},
        {20'000, 10'000, 60'000, 30'000},  {20'000, 10'000, 0, 30'000},       {0, -10'000, 0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(JumpPlayer::jumpTarget(c.position, c.delta, c.duration), c.lands) << c.position << " " << c.delta;
}

TEST(AudioPlayerJumps, TimesReadMinutesThenHours) {
    EXPECT_EQ(JumpPlayer::timeText(0), "0:00");
    EXPECT_EQ(JumpPlayer::timeText(65'400), "1:05");
    EXPECT_EQ(JumpPlayer::timeText(3'900'000), "1:05:00");
}

} // namespace
