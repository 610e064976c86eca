/*
 * Checks dictation into the journal by driving a scripted speech engine in place of a microphone.
 * A test gives the controller the engine, toggles recording, and lets the engine hear words or
 * fail; the results are read from the journal text, the snackbar and the usage document in the
 * cloud. Engine, registry and GlobalData are shared, which is how two boxes or two people in a row
 * can get in each other's way.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "features/home/global_data.h"
#include "features/home/home_controller.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/speech/dictation_session.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "services/speech/voice_stt.h"
#include "services/speech/scripted_speech_engine.h"
#include "services/activity/user_activity_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

class HomeDictationTest : public SignedInCloudTest {
protected:
    // The order matters: the avatar request needs its answer and the person must be signed in
    // before the controller starts.
    void SetUp() override {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
    }
    // The day's usage entries by action (the last of each).
    QMap<QString, Json> usage() {
        // Reports may still be on their way, so they are given time to reach the server. A day
        // without a document gives an empty map.
        settle();
        QMap<QString, Json> out;
        const auto doc = admin.read("users/u1/usage/" + UserActivityService::dayKey());
        if (!doc) return out;
        const Json data = platform::cloud::toJson(*doc);
        // Inserting under the same action replaces the earlier entry, which is why the last one
        // remains.
        if (const Json *list = json::array(json::member(data, "activities")))
            for (const Json &e : *list) out.insert(json::string(e, "action"), e);
        return out;
    }
    static const platform::Message &snack() { return platform::Navigator::instance().snackbar().current(); }

    std::shared_ptr<HomeController> home;
    // The test keeps its own hold on the engine, so it can make it speak or fail after handing it
    // to the controller.
    std::shared_ptr<ScriptedSpeechEngine> engine = std::make_shared<ScriptedSpeechEngine>();
};

TEST_F(HomeDictationTest, AnotherBoxTakingTheMicrophoneTurnsTheJournalsMicOff) {
    // The journal and the box below get the same engine, so starting one has to take the
    // microphone from the other.
    home->setSpeechEngine(std::make_shared<VoiceStt>(engine));
    runTask(home->toggleRecording());
    ASSERT_TRUE(home->isRecording());
    QString other;
    // The target reads and writes `other` by reference, so the variable is declared before the box
    // that uses it.
    DictationToggle box(DictationTarget::of([&] { return other; }, [] { return -1; },
                                            [&](const QString &t, int) { other = t; }),
                        {}, nullptr, engine);
    runTask(box.start());
    EXPECT_TRUE(box.listening());
    EXPECT_FALSE(home->isRecording());
    EXPECT_FALSE(home->dictationStartedAt()) << "its use was reported when it went off";
    engine->hear(QStringLiteral("not for the journal"), true);
    EXPECT_EQ(other, "not for the journal");
    box.discard();
}

TEST_F(HomeDictationTest, WithoutASpeechEngineTheMicAnswersRecordingError) {
    // No engine was set, so the start fails. It is reported as an error, and no use of the
    // microphone is counted.
    runTask(home->toggleRecording());
    EXPECT_FALSE(home->isRecording());
    EXPECT_FALSE(home->dictationStartedAt()) << "so no length is reported for it";
    EXPECT_EQ(snack().title, "Recording Error");
    EXPECT_EQ(snack().text, "Failed to start recording. Please try again.");
    EXPECT_EQ(snack().kind, "error");
    const auto used = usage();
    EXPECT_EQ(used["error_encountered"]["context"], "toggleRecording_start");
    EXPECT_EQ(used["error_encountered"]["error_type"], "voice_recording_error");
    EXPECT_FALSE(used.contains("voice_recording_used"));
}

TEST_F(HomeDictationTest, WordsLandInTheJournalAndTheLengthIsReportedInWholeSeconds) {
    home->setSpeechEngine(engine);
    home->setJournalText("Today  went well");
    // Position 6 lies after "Today " and before the second space, so the inserted word ends up
    // with one space on each side.
    home->setJournalCursor(6);
    runTask(home->toggleRecording());
    ASSERT_TRUE(home->isRecording());
    engine->hear("everything", true);
    EXPECT_EQ(home->journalText(), "Today everything went well");

    // The stop waits up to 2.5 s for the last words: 2.4 s of talk plus that wait is 4.9 s.
    advance(2400ms);
    // The stop waits on the test's clock, so that clock has to move while the task runs.
    runWithClock(clock.clock, home->toggleRecording());
    EXPECT_FALSE(home->isRecording());
    const auto used = usage();
    EXPECT_TRUE(used.contains("voice_recording_started"));
    EXPECT_EQ(used["voice_recording_used"]["duration_seconds"], 4) << "4.9 s is truncated";

    runTask(home->settleDictation());  // nothing to wait for
    EXPECT_EQ(home->journalText(), "Today everything went well");
}

TEST_F(HomeDictationTest, AnEngineFailureStopsWithAWarningAndTheNextTapStartsAgain) {
    home->setSpeechEngine(engine);
    runTask(home->toggleRecording());
    // Heard as final words, so they are already in the journal when the engine fails.
    engine->hear("half", true);
    engine->fail("error_audio_error");
    EXPECT_FALSE(home->isRecording());
    EXPECT_EQ(snack().title, "Recording Stopped");
    EXPECT_EQ(snack().kind, "warning");
    EXPECT_EQ(home->journalText(), "half") << "the words so far stay";
    runTask(home->toggleRecording());
    EXPECT_TRUE(home->isRecording());
}

TEST_F(HomeDictationTest, SigningOutStopsDictationSoItNeverTypesIntoTheNextPersonsDraft) {
    home->setSpeechEngine(engine);
    runTask(home->toggleRecording());
    ASSERT_TRUE(home->isRecording());
    engine->hear("private words", true);
    // The fixture's pointer keeps the closed controller alive, so the lines below can still ask it
    // what it did.
    platform::Registry::instance().remove<HomeController>(QString(), true);
    EXPECT_FALSE(home->isRecording());
    EXPECT_GE(engine->cancelCalls + engine->stopCalls, 1) << "the engine was told to stop";

    // Emptied as after a sign-out. Words that arrive late must not fill it again, or the next
    // controller would start with them.
    GlobalData::values().journalDraftText.clear();
    engine->hear("still listening?", true);
    settle();
    EXPECT_EQ(GlobalData::values().journalDraftText, "");
    EXPECT_EQ(home->journalText(), "private words");

    auto next = platform::Registry::instance().put(std::make_shared<HomeController>());
    settle();
    // The new controller never started recording, so words from the shared engine must not reach
    // it either.
    engine->hear("more", true);
    EXPECT_EQ(next->journalText(), "");
}

} // namespace
