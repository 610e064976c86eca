/*
 * Drives a dictation session with a scripted speech engine, an in-memory text field and a clock
 * that moves only when told to. Words enter through engine->hear, the session merges them into the
 * field, and the tests compare the field's text and cursor. Waiting is made visible in steps:
 * advance the clock, drain the events, then look at the state. The DictationText tests cover the
 * static text helpers that the merging can be understood from, and the last two check what the
 * desktop provides.
 */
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

// Stands in for a text box. Tests assign value and at directly to play a person typing, which
// tells the session nothing; it can only notice at its next read. A cursor of -1 lies outside any
// text.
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
    // Declared first, so the manual clock is in place before the session is built and is removed
    // only after the session is gone.
    platform::ScopedManualClock clock;
    std::shared_ptr<test::ScriptedSpeechEngine> engine = std::make_shared<test::ScriptedSpeechEngine>();
    std::shared_ptr<Field> field = std::make_shared<Field>();
    QStringList fatal;
    int updates = 0;
    // The callbacks write to updates and fatal through this. Both are declared above the session
    // and so outlive it; moving them below would let a late callback touch destroyed members.
    DictationSession session{engine, field, [this] { ++updates; }, [this](const QString &m) { fatal << m; }};
};

TEST_F(Dictation, WordsGoInAtTheCursorAndAFinalResultFixesThem) {
    field->value = QStringLiteral("Dear Ann,thanks");
    // Position 9 is just after the comma, which splits the text into "Dear Ann," and "thanks".
    // Neither side has a space there, so the session adds one on each.
    field->at = 9;
    ASSERT_TRUE(runTask(session.start()));
    EXPECT_TRUE(session.isListening());
    // The scripted engine notes a locale for each listen, so the size of this list also counts how
    // often listening began.
    EXPECT_EQ(engine->locales, QStringList{"en_US"});

    engine->hear(QStringLiteral("see you"));
    EXPECT_EQ(field->value, "Dear Ann, see you thanks");
    // A newer result of the same utterance replaces the words shown so far.
    engine->hear(QStringLiteral("see you soon"), true);
    EXPECT_EQ(field->value, "Dear Ann, see you soon thanks");
    // The cursor stops after the spoken words, before the space that separates them from "thanks".
    EXPECT_EQ(field->at, QStringLiteral("Dear Ann, see you soon").size());
    // The next utterance follows the fixed one.
    engine->hear(QStringLiteral("Bob"), true);
    EXPECT_EQ(field->value, "Dear Ann, see you soon Bob thanks");
    EXPECT_GT(updates, 0);
}

TEST_F(Dictation, ACursorOutsideTheTextTypesAtTheEnd) {
    field->value = QStringLiteral("Hello ");
    // 42 is past the six characters of "Hello ", so the position cannot be used and the end is
    // taken.
    field->at = 42;
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("world"), true);
    EXPECT_EQ(field->value, "Hello world");
}

TEST_F(Dictation, StartAnswersFalseWithoutRecognitionAndTrueWhileListening) {
    engine->available = false;
    EXPECT_FALSE(runTask(session.start()));
    EXPECT_FALSE(session.isListening());
    engine->available = true;
    EXPECT_TRUE(runTask(session.start())) << "an engine that became available is asked again";
    EXPECT_EQ(engine->initializeCalls, 2);
    session.discard();
    EXPECT_TRUE(runTask(session.start()));
    EXPECT_EQ(engine->initializeCalls, 2) << "once available, it is not asked again";
    session.discard();

    auto other = std::make_shared<test::ScriptedSpeechEngine>();
    // The engine is available but refuses to listen, which must also make start answer false.
    other->listenStarts = false;
    DictationSession failing(other, field, {}, {});
    EXPECT_FALSE(runTask(failing.start()));

    auto ready = std::make_shared<test::ScriptedSpeechEngine>();
    DictationSession listening(ready, field, {}, {});
    EXPECT_TRUE(runTask(listening.start()));
    EXPECT_TRUE(runTask(listening.start()));
    // The second start found the session listening and answered true without asking the engine to
    // listen again.
    EXPECT_EQ(ready->locales.size(), 1);
}

TEST_F(Dictation, StopWaitsForTheLastWordsAtMostTwoAndAHalfSeconds) {
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("almost"));
    bool stopped = false;
    // The lambda is a coroutine that uses its captures after suspending. They live in the lambda
    // object, so it has to stay a named local for as long as the task runs.
    const auto stopAndNote = [&]() -> QCoro::Task<> {
        auto stopping = session.stop();
        co_await std::move(stopping);
        stopped = true;
    };
    // The task is held instead of run to its end, because the clock has to be moved while the stop
    // is still waiting.
    auto stopping = stopAndNote();
    test::drainEvents();
    EXPECT_TRUE(session.isFinishingStop());
    EXPECT_EQ(engine->stopCalls, 1);
    clock->advance(std::chrono::milliseconds(2400));
    test::drainEvents();
    EXPECT_FALSE(stopped);
    // Words arriving while the stop waits are kept.
    engine->hear(QStringLiteral("almost done"));
    // 2400 + 100 ms reaches the limit of 2500 ms counted from the stop. The partial words heard in
    // between neither ended the wait nor extended it.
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
    // The clock is not advanced in this test, so the final result alone must end the wait.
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
    // The engine can still deliver after a cancel. Even a final result must then leave the field
    // alone.
    engine->hear(QStringLiteral("late words"), true);
    EXPECT_EQ(field->value, "keep");
}

TEST_F(Dictation, OnlyMicrophoneErrorsEndTheDictation) {
    // The error's text decides, in any letter case. A missed match or a network timeout is
    // something a dictation can survive, so neither ends it.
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

TEST_F(Dictation, AnEngineThatBreaksDownEndsTheDictationKeepingItsWords) {
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("half a thought"));
    // No final result was given, so the words shown so far must stay in the field by themselves.
    engine->breakDown();
    EXPECT_FALSE(session.isListening());
    EXPECT_EQ(fatal, QStringList{"Dictation stopped — the speech engine failed."});
    EXPECT_EQ(field->value, "half a thought");
    EXPECT_EQ(engine->locales.size(), 1) << "no restart after a breakdown";
    engine->breakDown();
    EXPECT_EQ(fatal.size(), 1);
}

TEST(DictationText, JoiningLettersAndVisibleLiveWords) {
    EXPECT_EQ(DictationSession::join({"Hello", "world"}), "Hello world");
    // The flag keeps the first piece's own spaces. As "Hello " already ends in one, no second
    // space is added.
    EXPECT_EQ(DictationSession::join({"Hello ", " world "}, true), "Hello world") << "the kept left piece ends in a space";
    // Blank pieces are skipped, so they leave no double space behind.
    EXPECT_EQ(DictationSession::join({"  a", "", "  ", "b"}), "a b");
    EXPECT_EQ(DictationSession::join({"  a", "b"}, true), "  a b");
    // Only letters and digits remain, in lower case. Two versions of a phrase can then be compared
    // whatever their spacing and punctuation.
    EXPECT_EQ(DictationSession::letters(QString::fromUtf8("Ça va, 2 fois!")), QString::fromUtf8("çava2fois"));

    const struct {
        const char *live;
        int skip;
        const char *visible;
    } cases[] = {{"I want to go", 0, "I want to go"}, {"I want to go", 5, "to go"},
                 {"I want to go", 3, "nt to go"},     {"don't stop", 3, "t stop"},
                 {"I want", 5, ""},                   {"I want", 40, ""},
                 {"  spaced   words ", 1, "paced words"}};
    for (const auto &c : cases)
        EXPECT_EQ(DictationSession::visibleLive(c.live, c.skip), c.visible) << c.live << " / " << c.skip;
}

TEST(DictationText, SameSpeechNeedsSixTenthsOfTheWords) {
    // Case and punctuation around words do not count. The limit is 0.6: four of five is 0.8 and
    // passes, two of five is 0.4 and fails. Empty text matches nothing.
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {{"hello there", "Hello, there!", true},
                 {"I want to go home", "I want to go now", true},   // 4 of 5
                 {"I want to go home", "I want a car", false},      // 2 of 5
                 {"", "anything", false},
                 {"it's fine", "its fine", false}};                  // the apostrophe is kept
    for (const auto &c : cases) EXPECT_EQ(DictationSession::sameSpeech(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(Dictation, PartialsGrowInPlaceAndTheNextUtteranceFollowsAfterASpace) {
    field->value = QStringLiteral("Hello ");
    field->at = 6;
    ASSERT_TRUE(runTask(session.start()));
    for (const char *partial : {"I", "I want", "I want to"}) {
        engine->hear(partial);
        EXPECT_EQ(field->value, QStringLiteral("Hello ") + partial) << "no second space after Hello";
    }
    engine->hear(QStringLiteral(""), true);
    EXPECT_EQ(field->value, "Hello I want to") << "a final result with no words banks the live words";
    engine->hear(QStringLiteral("go"), true);
    EXPECT_EQ(field->value, "Hello I want to go");
    EXPECT_EQ(field->at, field->value.size());
}

TEST_F(Dictation, WhatThePersonTypesStaysAndTheUtteranceGoesOnAfterIt) {
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("I want"));
    field->value = QStringLiteral("I want, ");  // typed while the utterance is still partial
    field->at = 8;
    engine->hear(QStringLiteral("I want to go"));
    EXPECT_EQ(field->value, "I want, to go") << "only the words beyond the letters already shown are added";
    engine->hear(QStringLiteral("I want to go now"), true);
    EXPECT_EQ(field->value, "I want, to go now");

    // An edit in the middle moves the insertion point there.
    field->value = QStringLiteral("Dear \nbye");
    // Position 5 is right after "Dear ". The rest starts with a line break, which already
    // separates, so no space is added before it.
    field->at = 5;
    engine->hear(QStringLiteral("Ann"), true);
    EXPECT_EQ(field->value, "Dear Ann\nbye");
    field->value = QStringLiteral("Dear Ann\nbye");
    field->value.insert(0, QStringLiteral("Oh "));  // typed before the words: the next go after the cursor
    field->at = 3;
    engine->hear(QStringLiteral("my"), true);
    EXPECT_EQ(field->value, "Oh my Dear Ann\nbye") << "a space is added before a suffix that does not start with one";
}

TEST_F(Dictation, AnEnginePauseRestartsListeningWithoutDoublingTheWords) {
    ASSERT_TRUE(runTask(session.start()));
    engine->hear(QStringLiteral("hello there"));
    // The engine stops listening of its own accord, as after a silence. The session still counts
    // as listening and starts the engine again once RestartPause has passed.
    emit engine->listeningEnded();
    clock->advance(DictationSession::RestartPause);
    test::drainEvents();
    EXPECT_EQ(engine->locales.size(), 2) << "listening again after the pause";
    EXPECT_TRUE(session.isListening());
    EXPECT_EQ(field->value, "hello there");
    // Both words match the ones already banked, so this result replaces them; appended, the phrase
    // would stand there twice.
    engine->hear(QStringLiteral("Hello there!"), true);  // the engine's final version of the banked words
    EXPECT_EQ(field->value, "Hello there!");
    engine->hear(QStringLiteral("again"), true);
    EXPECT_EQ(field->value, "Hello there! again");

    // Now the restart is refused, which ends the session with a message instead of trying on.
    engine->listenStarts = false;
    emit engine->listeningEnded();
    clock->advance(DictationSession::RestartPause);
    test::drainEvents();
    EXPECT_FALSE(session.isListening());
    EXPECT_EQ(fatal, QStringList{"Speech recognition is no longer available."});
    EXPECT_EQ(field->value, "Hello there! again") << "a fatal end keeps the words";
}

TEST_F(Dictation, TwoStopsShareOneAndAStartWaitsForIt) {
    ASSERT_TRUE(runTask(session.start()));
    int ended = 0;
    const auto stopAndCount = [&]() -> QCoro::Task<> {
        auto stopping = session.stop();
        co_await std::move(stopping);
        ++ended;
    };
    auto first = stopAndCount();
    // The second stop joins the one already waiting: the engine is told to stop once, and a single
    // final result completes both tasks.
    auto second = stopAndCount();
    test::drainEvents();
    EXPECT_EQ(engine->stopCalls, 1);
    EXPECT_EQ(ended, 0);
    engine->hear(QStringLiteral("done"), true);
    test::drainEvents();
    EXPECT_EQ(ended, 2);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(field->value, "done");
}

TEST(MicPermission, TheDesktopGrantsItAtOnce) { EXPECT_TRUE(runTask(MicPermission::request())); }

TEST(SpeechToText, ThisDesktopRecordsAndHasTheServerTranscribe) {
    // The engine itself is driven against the local server in recorded_speech_test.
    const auto engine = SpeechToText::platformEngine();
    // Checks only which engine type is chosen; nothing is recorded here.
    EXPECT_NE(dynamic_cast<RecordedSpeechToText *>(engine.get()), nullptr);
}

} // namespace
