/*
 * Drives the dictation switch of a text box, and the wrapper through which several users share one
 * speech engine, without a microphone. The fixture gives the toggle a box to write into, a list
 * for its errors and a scripted engine. A test turns the toggle on, makes the engine emit words or
 * errors by hand, then reads the box, the engine's counters and the toggle's state. Later tests
 * put a second user on the same engine and check that the earlier one goes off. A stop during a
 * live session needs the manual clock, because it waits for last words.
 */
#include <gtest/gtest.h>
#include <memory>
#include "clock_support.h"
#include "features/agent_chat/controller/composer_state.h"
#include "features/home/scripted_lifecycle.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "run_task.h"
#include "scripted_speech_engine.h"
#include "services/speech/dictation_session.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "services/speech/voice_stt.h"

using namespace qh;
using test::runTask;

namespace {

// Both the reading and the writing lambdas capture this, so a Box must stay where it is and
// outlive the targets it hands out.
struct Box {
    QString text;
    // -1 is no position in the text; tests that leave it so begin with an empty box and still get
    // their words typed.
    int cursor = -1;
    std::shared_ptr<DictationTarget> target() {
        return DictationTarget::of([this] { return text; }, [this] { return cursor; },
                                   [this](const QString &t, int c) {
                                       text = t;
                                       cursor = c;
                                   });
    }
};

class Toggle : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    std::shared_ptr<test::ScriptedSpeechEngine> engine = std::make_shared<test::ScriptedSpeechEngine>();
    Box box;
    QStringList errors;
    // Declared last: members are built in order and destroyed in reverse, so the box, the error
    // list and the engine outlive the toggle that uses them.
    DictationToggle toggle{box.target(), [this](const QString &e) { errors << e; }, nullptr, engine};

    // Stops, letting the session's wait for the last words run out on the manual clock.
    void stopAndSettle(DictationToggle &t) { test::runWithClock(clock.clock, t.stop()); }
};

TEST_F(Toggle, SpeechIsTypedIntoTheBoxAndStaysWhenStopped) {
    box.text = QStringLiteral("Hello");
    box.cursor = 5;
    QList<bool> seen;
    QObject::connect(&toggle, &DictationToggle::changed, [&] { seen << toggle.listening(); });

    runTask(toggle.toggle());
    ASSERT_TRUE(toggle.listening());
    ASSERT_TRUE(toggle.startedAt().has_value());
    EXPECT_EQ(engine->locales, QStringList{"en_US"});
    // The cursor stands right after "Hello", so a joining space is put before the first word.
    engine->hear(QStringLiteral("world"));
    EXPECT_EQ(box.text, "Hello world");
    EXPECT_TRUE(seen.contains(true));
    const qsizetype before = seen.size();
    // A new result replaces the partial one before it: "world" followed by "world again" leaves
    // "Hello world again", not "Hello world world again".
    engine->hear(QStringLiteral("world again"), true);
    EXPECT_GT(seen.size(), before) << "every word written notifies";

    clock->advance(std::chrono::seconds(7));
    stopAndSettle(toggle);
    EXPECT_FALSE(toggle.listening());
    EXPECT_FALSE(toggle.startedAt().has_value());
    EXPECT_EQ(engine->stopCalls, 1);
    EXPECT_EQ(box.text, "Hello world again");
    EXPECT_EQ(box.cursor, box.text.size());
    // The slot reads listening() at the time of the signal, so the last signal has to come after
    // the state went off.
    EXPECT_FALSE(seen.back());
}

TEST_F(Toggle, WithoutRecognitionItTurnsOnThenOffAndSaysWhy) {
    engine->available = false;
    QList<bool> seen;
    QObject::connect(&toggle, &DictationToggle::changed, [&] { seen << toggle.listening(); });
    runTask(toggle.start());
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    EXPECT_FALSE(toggle.startedAt().has_value());
    EXPECT_EQ(errors, QStringList{"Speech recognition is not available on this device."});
    // No session is live, so there is no wait for last words and the clock need not move.
    runTask(toggle.stop());
    EXPECT_EQ(seen.size(), 2) << "stop does nothing when off";
}

TEST_F(Toggle, AMicrophoneFailureEndsItKeepingTheWords) {
    runTask(toggle.start());
    engine->hear(QStringLiteral("so far"), true);
    engine->fail(QStringLiteral("error_no_match"));
    EXPECT_TRUE(toggle.listening()) << "other engine errors do not end dictation";
    engine->fail(QStringLiteral("audio device lost"));
    // fail() emits on the spot and the toggle goes off inside that call; no event loop turn is
    // needed first.
    EXPECT_FALSE(toggle.listening());
    EXPECT_EQ(errors, QStringList{"Microphone access issue: audio device lost"});
    EXPECT_EQ(box.text, "so far");
}

TEST_F(Toggle, DiscardLeavesAClearedBoxAloneAndDisposeGoesQuiet) {
    runTask(toggle.start());
    engine->hear(QStringLiteral("message"), true);
    // Clearing goes around the target, so the toggle is not told. Discard must therefore not write
    // its old words back.
    box.text.clear();  // the message was sent
    box.cursor = 0;
    toggle.discard();
    EXPECT_FALSE(toggle.listening());
    EXPECT_EQ(engine->cancelCalls, 1);
    engine->hear(QStringLiteral("late words"), true);
    EXPECT_EQ(box.text, "");

    runTask(toggle.start());
    toggle.dispose();
    EXPECT_FALSE(toggle.listening());
    int changes = 0;
    // Connected after dispose(), so a signal sent by dispose() itself would not be counted.
    QObject::connect(&toggle, &DictationToggle::changed, [&] { ++changes; });
    engine->hear(QStringLiteral("after"), true);
    runTask(toggle.start());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(toggle.listening());
}

TEST_F(Toggle, TheBoxThatListenedLastOwnsTheEngine) {
    Box other;
    DictationToggle second{other.target(), {}, nullptr, engine};
    runTask(toggle.start());
    engine->hear(QStringLiteral("first"), true);
    runTask(second.start());
    EXPECT_FALSE(toggle.listening()) << "the first box went off when the second took the engine";
    EXPECT_TRUE(second.listening());
    EXPECT_EQ(engine->cancelCalls, 1);
    engine->hear(QStringLiteral("second"), true);
    EXPECT_EQ(box.text, "first");
    EXPECT_EQ(other.text, "second");
    // The failure ends the second toggle, which has no error callback; the first one's list would
    // fill if it still listened to the engine.
    engine->fail(QStringLiteral("audio gone"));
    EXPECT_TRUE(errors.isEmpty()) << "errors reach only the owner";
    EXPECT_FALSE(second.listening());
}

TEST_F(Toggle, ABoxTakingTheEngineTurnsTheComposersMicOff) {
    auto chat = std::make_shared<SearchAgentController>(std::make_unique<test::ScriptedLifecycle>());
    chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
    // The wrapper is the composer's own, but the engine inside is the one the box uses, and that
    // makes the two rivals.
    chat->setSpeechEngine(std::make_shared<VoiceStt>(engine));
    runTask(chat->toggleRecording());
    ASSERT_TRUE(chat->isRecording());
    runTask(toggle.start());
    EXPECT_TRUE(toggle.listening());
    EXPECT_FALSE(chat->isRecording()) << "the composer's dictation ended when the box took the microphone";
    engine->hear(QStringLiteral("for the box"), true);
    EXPECT_EQ(box.text, "for the box");
    EXPECT_EQ(chat->composer()->composerText(), "");
}

TEST(VoiceStt, OnlyTheOwnerListens) {
    auto engine = std::make_shared<test::ScriptedSpeechEngine>();
    VoiceStt a(engine), b(engine);
    EXPECT_TRUE(runTask(a.initialize()));
    EXPECT_TRUE(runTask(a.initialize()));
    EXPECT_EQ(engine->initializeCalls, 1) << "an initialised wrapper answers at once";
    ASSERT_TRUE(runTask(a.listen(QStringLiteral("en_US"))));
    EXPECT_TRUE(a.isListening());
    EXPECT_FALSE(b.isListening());
    b.cancel();
    EXPECT_EQ(engine->cancelCalls, 0) << "a wrapper that does not own the engine cannot cancel it";
    ASSERT_TRUE(runTask(b.listen(QStringLiteral("en_US"))));
    EXPECT_FALSE(a.isListening());
    EXPECT_TRUE(b.isListening());
    // The engine went to b with its listen(), so a's stop must return without touching it, or it
    // would cut b off.
    runTask(a.stop());
    EXPECT_EQ(engine->stopCalls, 0);
    EXPECT_TRUE(b.isListening());
}

} // namespace
