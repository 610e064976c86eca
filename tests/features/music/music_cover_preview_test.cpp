// The new cover's preview: what it reads from the job's process document and how it ends.
#include <gtest/gtest.h>
#include "clock_support.h"
#include "features/music/music_cover_preview_state.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using platform::cloud::CloudMap;

TEST(MusicCoverPreview, ReadsTheProcessAndItsFirstPictureAddress) {
    // The flag tells whether the document exists: a missing one is "not_found", one without a
    // status is "unknown".
    EXPECT_EQ(MusicCoverPreviewState::normalize(false, {}).value("status"), "not_found");
    EXPECT_EQ(MusicCoverPreviewState::normalize(true, {}).value("status"), "unknown");
    const QVariantMap done = MusicCoverPreviewState::normalize(
        true, CloudMap{{QStringLiteral("status"), QStringLiteral("completed")}, {QStringLiteral("image_url"), QString()}, {QStringLiteral("result_url"), QStringLiteral("https://p/r.png")}});
    EXPECT_EQ(done.value("temp_image_url"), "https://p/r.png") << "the first address that is not empty";
    // music_id fills in for the track only when track_id is absent; with both present, track_id
    // wins.
    EXPECT_EQ(MusicCoverPreviewState::normalize(true, CloudMap{{QStringLiteral("music_id"), QStringLiteral("m1")}}).value("track_id"), "m1");
    EXPECT_EQ(MusicCoverPreviewState::normalize(true, CloudMap{{QStringLiteral("track_id"), QStringLiteral("t1")}, {QStringLiteral("music_id"), QStringLiteral("m1")}})
                  .value("track_id"),
              "t1");

    // The state is never started here, so apply alone drives it and no timer interferes.
    MusicCoverPreviewState p(nullptr, MusicTrack(), "music_cover_1");
    EXPECT_EQ(p.title(), "Creating Cover...");
    EXPECT_EQ(p.statusLine(), "This may take up to 2 minutes...");
    p.apply({{"status", "processing"}});
    EXPECT_EQ(p.statusLine(), "Processing...");
    p.apply({{"status", "not_found"}});
    EXPECT_EQ(p.status(), "processing") << "a missing document changes nothing";
    p.apply({{"status", "completed"}});
    EXPECT_EQ(p.title(), "Preview Ready");
    EXPECT_EQ(p.imageUrl(), "") << "ready, but no picture yet: the dialog offers Cancel";
    // The same status comes again, now with an address: a picture may follow the completion and
    // must still be taken.
    p.apply(done);
    EXPECT_EQ(p.imageUrl(), "https://p/r.png");
    EXPECT_EQ(p.statusLine(), "Do you want to use this cover art for your track?");
    p.apply({{"status", "failed"}});
    EXPECT_EQ(p.title(), "Generation Failed");
    EXPECT_EQ(p.statusLine(), "Failed to generate cover. Please try again.");
}

TEST(MusicCoverPreview, GivesUpAfterFiveMinutesWithoutAnOutcome) {
    // The manual clock has to be in place before start, so that the timers run on it and the test
    // can skip the wait.
    platform::ScopedManualClock clock;
    MusicCoverPreviewState p(nullptr, MusicTrack(), "music_cover_2");
    p.start();
    // One second before the limit nothing has changed; two more seconds pass it by one.
    clock.clock.advance(MusicCoverPreviewState::GiveUpAfter - 1s);
    EXPECT_EQ(p.status(), "generating");
    clock.clock.advance(2s);
    EXPECT_EQ(p.status(), "failed");
    EXPECT_TRUE(p.statusLine().startsWith("This is taking longer than expected.")) << p.statusLine().toStdString();

    MusicCoverPreviewState done(nullptr, MusicTrack(), "music_cover_3");
    done.start();
    done.apply({{"status", "completed"}, {"temp_image_url", "https://p/x.png"}});
    // If the timer were still armed, going past the limit would turn "completed" into "failed".
    clock.clock.advance(MusicCoverPreviewState::GiveUpAfter + 1s);
    EXPECT_EQ(done.status(), "completed") << "an outcome stops the timers";
}

} // namespace
} // namespace qh
