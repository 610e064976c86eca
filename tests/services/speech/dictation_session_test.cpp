#include <gtest/gtest.h>
#include <memory>
#include "clock_support.h"
#include "run_task.h"
#include "scripted_speech_engine.h"
#include "services/speech/dictation_session.h"
#include "services/speech/dictation_target.h"
#include "services/speech/mic_permission.h"
#include "services/speech/recorded_speech_to_text.h"

using namespace qh;
using test::runTask;

namespace {

struct Field final : DictationTarget {
    QString value;
    int at = -1;
    QString text() const override { return value; }
    int cursor() const override { return at; }
    void setText(const QString &t, int c) override {
        value = t;
        at = c;
    }
};

class Dictation : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    std::shared_ptr<test::ScriptedSpeechEngine> engine = std::make_shared<test::ScriptedSpeechEngine>();
    std::shared_ptr<Field> field = std::make_shared<Field>();
    QStringList fatal;
    int updates = 0;
    DictationSession session{engine, field, [this] { ++updates; }, [this](const QString &m) { fatal << m; }};
};

TEST_F(Dictation, WordsGoInAtTheCursorAndAFinalResultFixesThem) {
    field->value = QStringLiteral("Dear Ann,thanks");
    field->at = 9;
    ASSERT_TRUE(runTask(session.start()));
    EXPECT_TRUE(session.isListening());
    EXPECT_EQ(engine->locales, QStringList{"en_US"});

    engine->hear(QStringLiteral("see you"));
    EXPECT_EQ(field->value, "Dear Ann, see you thanks");
    // A newer result of the same utterance replaces the words shown so far.
    engine->hear(QStringLiteral("see you soon"), true);
    EXPECT_EQ(field->value, "Dear Ann, see you soon thanks");
    EXPECT_EQ(field->at, QStringLiteral("Dear Ann, see you soon").size());
    // The next utterance follows the fixed one.
    engine->hear(QStringLiteral("Bob"), true);
    EXPECT_EQ(field->value, "Dear Ann, see you soon Bob thanks");
    EXPECT_GT(updates, 0);
}

TEST_F(Dictation, ACursorOutsideTheTextTypesAtTheEnd) {
    field->value = QStringLiteral("Hello ");
    field->at = 42;
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("world"), true);
    EXPECT_EQ(field->value, "Hello world");
}

TEST_F(Dictation, StartAnswersFalseWithoutRecognitionAndTrueWhileListening) {
    engine->available = false;
    EXPECT_FALSE(runTask(session.start()));
    EXPECT_FALSE(session.isListening());
    EXPECT_FALSE(runTask(session.start()));
    EXPECT_EQ(engine->initializeCalls, 1);  // availability is asked once

    auto other = std::make_shared<test::ScriptedSpeechEngine>();
    other->listenStarts = false;
    DictationSession failing(other, field, {}, {});
    EXPECT_FALSE(runTask(failing.start()));

    auto ready = std::make_shared<test::ScriptedSpeechEngine>();
    DictationSession listening(ready, field, {}, {});
    EXPECT_TRUE(runTask(listening.start()));
    EXPECT_TRUE(runTask(listening.start()));
    EXPECT_EQ(ready->locales.size(), 1);
}

TEST_F(Dictation, StopWaitsForTheLastWordsAtMostTwoAndAHalfSeconds) {
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("almost"));
    bool stopped = false;
    const auto stopAndNote = [&]() -> QCoro::Task<> {
        auto stopping = session.stop();
        co_await std::move(stopping);
        stopped = true;
    };
    auto stopping = stopAndNote();
    test::drainEvents();
    EXPECT_TRUE(session.isFinishingStop());
    EXPECT_EQ(engine->stopCalls, 1);
    clock->advance(std::chrono::milliseconds(2400));
    test::drainEvents();
    EXPECT_FALSE(stopped);
    // Words arriving while the stop waits are kept.
    engine->hear(QStringLiteral("almost done"));
    clock->advance(std::chrono::milliseconds(100));
    test::drainEvents();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(session.isListening());
    EXPECT_FALSE(session.isFinishingStop());
    EXPECT_EQ(field->value, "almost done");
    runTask(std::move(stopping));
}

TEST_F(Dictation, AFinalResultEndsTheStopAtOnce) {
    ASSERT_TRUE(runTask(session.start()));
    bool stopped = false;
    const auto stopAndNote = [&]() -> QCoro::Task<> {
        auto stopping = session.stop();
        co_await std::move(stopping);
        stopped = true;
    };
    auto stopping = stopAndNote();
    test::drainEvents();
    engine->hear(QStringLiteral("the end"), true);
    test::drainEvents();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(field->value, "the end");
    runTask(std::move(stopping));
}

TEST_F(Dictation, DiscardStopsAtOnceAndDropsLaterWords) {
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("keep"), true);
    session.discard();
    EXPECT_FALSE(session.isListening());
    EXPECT_EQ(engine->cancelCalls, 1);
    engine->hear(QStringLiteral("late words"), true);
    EXPECT_EQ(field->value, "keep");
}

TEST_F(Dictation, OnlyMicrophoneErrorsEndTheDictation) {
    const std::pair<const char *, bool> cases[] = {
        {"error_permission", true}, {"Audio device busy", true}, {"error_no_match", false}, {"network timeout", false}};
    for (const auto &[error, isFatal] : cases) EXPECT_EQ(DictationSession::isMicrophoneError(error), isFatal) << error;

    ASSERT_TRUE(runTask(session.start()));
    engine->fail(QStringLiteral("error_no_match"));
    EXPECT_TRUE(session.isListening());
    EXPECT_TRUE(fatal.isEmpty());
    engine->fail(QStringLiteral("error_audio"));
    EXPECT_FALSE(session.isListening());
    EXPECT_EQ(fatal, QStringList{"Microphone access issue: error_audio"});
    // Not listening: later errors are not reported.
    engine->fail(QStringLiteral("error_audio"));
    EXPECT_EQ(fatal.size(), 1);
}

TEST(MicPermission, TheDesktopGrantsItAtOnce) { EXPECT_TRUE(runTask(MicPermission::request())); }

TEST(SpeechToText, ThisDesktopRecordsAndHasTheServerTranscribe) {
    // The engine itself is driven against the local server in recorded_speech_test.
    const auto engine = SpeechToText::platformEngine();
    EXPECT_NE(dynamic_cast<RecordedSpeechToText *>(engine.get()), nullptr);
}

} // namespace
