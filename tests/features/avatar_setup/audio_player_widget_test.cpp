/*
 * Tests the audio player from its pure arithmetic up to loading a recording from the test cloud.
 * Jump targets and time labels are checked as static functions on milliseconds. The loading test
 * stores a file, renders the player with its download address, then gives a bare state object an
 * address that storage does not know and expects a snackbar through the shared navigator.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include "features/avatar_setup/audio_player_widget_state.h"
#include "gallery.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/registry/navigator.h"
#include "qml_harness.h"
#include "run_task.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using JumpPlayer = AudioPlayerWidgetState;

namespace {

TEST(AudioPlayerJumps, TenSecondsEachWayWithinTheRecording) {
    // Targets are held between zero and the duration: 4'000 - 10'000 lands on 0, and 55'000 +
    // 10'000 lands on 60'000. A duration of 0 sets no upper limit, so 20'000 + 10'000 still
    // reaches 30'000, while the lower limit holds.
    struct Case {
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
    // 3'900 seconds are 65 minutes, so an hours field appears and the minutes are padded to two
    // digits.
    EXPECT_EQ(JumpPlayer::timeText(3'900'000), "1:05:00");
}

class AudioPlayerLoading : public SignedInCloudTest {
protected:
    void SetUp() override { signIn("u1"); }
};

TEST_F(AudioPlayerLoading, AStoredRecordingShowsItsControlsAndAnUnknownAddressSaysSo) {
    const auto ref = platform::cloud::CloudProject::instance()->storage().ref("users/u1/journal_audio/entry.m4a");
    // The upload has to finish before the download address is requested, because the address
    // belongs to the stored object.
    runTask(ref.putData(QByteArray("m4a"), platform::cloud::SettableMetadata{"audio/mp4", std::nullopt, {}})->result());
    const QString download = runTask(ref.getDownloadURL());
    renderGalleryBoth(testQmlPage("features/avatar_setup", "AudioPlayerGallery.qml"), "audio-player", {{"audioUrl", download}}, [](QmlHarness &h) {
        ASSERT_TRUE(waitUntil([&] {
            // The item is looked up again on every poll and may still be null while the page is
            // loading.
            auto *panel = h.find<QQuickItem>("audioPlayerPanel");
            return panel && panel->isVisible();
        })) << "the controls come once the address is resolved";
        EXPECT_FALSE(h.find<QQuickItem>("audioPlayerLoading")->isVisible());
        EXPECT_EQ(h.find<QQuickItem>("audioPlayerTotal")->property("text").toString(), "0:00");
    });

    platform::Registry registry;
    platform::Navigator nav(registry);
    // Must be in place before the address is set, since the failure is reported through the
    // current navigator.
    platform::Navigator::setInstance(&nav);
    AudioPlayerWidgetState unknown;
    unknown.setAudioUrl("https://example.com/not-in-storage.m4a");
    EXPECT_TRUE(waitUntil([&] { return !unknown.loading(); }));
    EXPECT_TRUE(unknown.source().isEmpty()) << "nothing to play";
    ASSERT_TRUE(nav.snackbar().showing());
    EXPECT_EQ(nav.snackbar().current().text, "Error loading audio. Please try again later.");
    // The navigator is a local, so the shared pointer is cleared before it goes out of scope.
    platform::Navigator::setInstance(nullptr);
}

} // namespace
