/*
 * Checks how a chat reply becomes speech: the cleaning and shortening of its text, and the
 * push-to-talk round that decides which reply is read aloud. The text rules are called as plain
 * functions. For the round, FakeChat stands in for the chat, and the service's hooks for keys,
 * playback and the agent are replaced by recorders. What was spoken is read from the requests that
 * reached the test server, so cleaning and sending are covered together.
 */
#include <gtest/gtest.h>
#include "kit/voice/desktop_voice_service.h"
#include "run_task.h"
#include "services/speech/text_to_speech.h"
#include "platform/json_fields.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;

namespace {

TEST(DesktopVoiceService, RepliesAreCleanedForSpeech) {
    struct Case {
        QString reply;
        QString spoken;
    };
    // An image goes together with its alternative text, while a link keeps its words. Blank lines
    // become a full stop and a space, hence "First.." where the sentence already had one; single
    // line breaks between list items stay.
    const QList<Case> cases{
        {"```\nint x = 1;\n```", "(code omitted)"},
        {"See ![chart](https://x/c.png) and [the docs](https://d.example/a).", "See and the docs."},
        {"Open https://example.com/a?b=1 now", "Open a link now"},
        {"# **Bold** _it_ `code` > quote", "Bold it code quote"},
        {"- one\n  • two\n3. three\n4) four", "one\ntwo\nthree\nfour"},
        {"First.\n\n\nSecond\t\t  words", "First.. Second words"},
    };
    for (const Case &c : cases) EXPECT_EQ(DesktopVoiceService::cleanForSpeech(c.reply), c.spoken) << c.reply.toStdString();
}

TEST(DesktopVoiceService, LongRepliesEndAtASentenceOrAt700) {
    // The last sentence end before 700 is at 650: cut after it.
    QString atSentence = QString(650, u'a') + u'.' + QString(149, u'b');
    // The text has 800 characters with its full stop at index 650, so 651 are kept, the stop
    // included, before the closing sentence.
    EXPECT_EQ(DesktopVoiceService::cleanForSpeech(atSentence), QString(650, u'a') + u'.' + " The rest is on screen.");
    // The only sentence end is at 150: cut at 700 characters.
    QString early = QString(150, u'a') + u'.' + QString(649, u'b');
    // Also 800 characters, but ending at index 150 would drop most of the reply, so the cut falls
    // inside the run of b's.
    EXPECT_EQ(DesktopVoiceService::cleanForSpeech(early), early.left(700) + " The rest is on screen.");
    // Exactly 700 is still within the limit: nothing is cut and no closing sentence is added.
    EXPECT_EQ(DesktopVoiceService::cleanForSpeech(QString(700, u'c')), QString(700, u'c'));
}

TEST(DesktopVoiceService, SpeaksNothingBeforeStartOrWhenNothingIsLeftToSay) {
    DesktopVoiceService voice;
    // Replaced before start(), which registers the keys, so the test takes no real key from the
    // desktop.
    voice.registerHotKey = [](const QString &, unsigned, unsigned, std::function<void()>) { return QString(); };
    int changes = 0;
    // Counting the signal also catches speech that began and ended within the call, which a look
    // at speaking() afterwards would miss.
    QObject::connect(&voice.tts(), &TextToSpeech::speakingChanged, [&] { ++changes; });
    runTask(voice.speak(QStringLiteral("Hello")));
    EXPECT_EQ(changes, 0) << "not started: speech is not ready";
    voice.start();
    EXPECT_TRUE(voice.ttsReady());
    // The image has no alternative text and the asterisks are only markup, so cleaning leaves an
    // empty string.
    runTask(voice.speak(QStringLiteral("![](https://x/y.png)  **")));
    EXPECT_EQ(changes, 0) << "nothing left after cleaning";
    EXPECT_FALSE(voice.speaking());
}

// A chat controller with a composer, a microphone and a turn flag.
struct FakeChat {
    bool recording = false;
    int toggles = 0;
    QString composer;
    int focused = 0;
    QString reply;
    std::function<void(bool)> turn;

    DesktopVoiceService::Chat port() {
        DesktopVoiceService::Chat c;
        // port() builds a new Chat at each call; the address stays the same, so two ports of one
        // chat can be recognised as such.
        c.identity = this;
        c.isRecording = [this] { return recording; };
        c.toggleRecording = [this]() -> QCoro::Task<> {
            ++toggles;
            recording = !recording;
            co_return;
        };
        c.composerText = [this] { return composer; };
        c.focusComposerEnd = [this] { ++focused; };
        c.replyText = [this] { return reply; };
        // Holds one watcher at a time. Ending the subscription empties turn, so a test can tell
        // from it whether the service is watching.
        c.watchTurn = [this](std::function<void(bool)> onChange) {
            turn = std::move(onChange);
            return platform::Subscription([this] { turn = nullptr; });
        };
        return c;
    }
};

class PushToTalkTest : public test::SignedInCloudTest {
protected:
    // Before the service, which lets go of its watch on it when it goes.
    FakeChat chat;
    DesktopVoiceService voice;
    QStringList keys;
    int opens = 0;
    bool openFails = false;
    int agentPages = 0;
    QList<std::function<void()>> handlers;

    PushToTalkTest() {
        signIn("ada");
        server.on("POST", TextToSpeech::SpeechPath).reply(200, "RIFF", {{"Content-Type", "audio/wav"}});
        // Reports success at once without playing a sound, so a spoken reply ends as soon as its
        // audio has arrived.
        voice.tts().play = [](QByteArray, QByteArray) -> QCoro::Task<bool> { co_return true; };
        voice.removeHotKeys = [this] { keys.clear(); };
        voice.registerHotKey = [this](const QString &id, unsigned keysym, unsigned mods, std::function<void()> onPress) {
            // Records the modifier number and the key's character, as in "5+m". The handlers are
            // kept in the same order, so index 1 is the summon key.
            keys << QStringLiteral("%1+%2").arg(mods).arg(QChar(keysym));
            handlers << onPress;
            EXPECT_EQ(id.size(), 36) << "a UUID";
            return QString();
        };
        voice.openAgent = [this]() -> QCoro::Task<> {
            ++opens;
            if (openFails) throw std::runtime_error("no dock");
            co_return;
        };
        voice.showAgentPage = [this] { ++agentPages; };
        voice.chat = [this] { return std::optional(chat.port()); };
    }
    QStringList spoken() const {
        QStringList out;
        for (const auto &r : server.requestsTo("POST", TextToSpeech::SpeechPath)) out << json::string(r.json(), "text");
        return out;
    }
};

TEST_F(PushToTalkTest, StartRegistersBothKeysOnce) {
    voice.start();
    voice.start();
    EXPECT_EQ(keys, (QStringList{"5+m", "5+a"})) << "Control+Shift+M, then Control+Shift+A";
    // removeHotKeys empties keys but not handlers, so this count would show 4 if the second
    // start() had removed and registered them again.
    ASSERT_EQ(handlers.size(), 2);
    handlers[1]();
    settle();
    EXPECT_EQ(opens, 1) << "the summon key opens the agent";
}

TEST_F(PushToTalkTest, DictatedMessageGetsItsReplyReadAloudOnce) {
    voice.start();
    runTask(voice.togglePushToTalk());
    EXPECT_TRUE(voice.dictating());
    EXPECT_TRUE(chat.recording);
    // The surrounding spaces do not matter: there is text left, so the second press arms the
    // reading of the next reply.
    chat.composer = "  what's on today  ";
    runTask(voice.togglePushToTalk());
    EXPECT_FALSE(chat.recording);
    EXPECT_TRUE(voice.speakNextReply());
    EXPECT_EQ(chat.focused, 1);

    // Set before the turn ends, so the text is there whenever the service asks for it; its markup
    // must be gone from what is sent.
    chat.reply = "**Two** meetings.";
    ASSERT_TRUE(chat.turn);
    chat.turn(false);  // a turn that never started while watched is not spoken
    chat.turn(true);
    chat.turn(false);
    ASSERT_TRUE(test::waitUntil([&] { return spoken().size() == 1; }));
    EXPECT_EQ(spoken(), QStringList{"Two meetings."});
    EXPECT_FALSE(voice.speakNextReply());
    // The watch is still in place after the reply, so this turn does reach the service and is
    // ignored only because nothing is armed any more.
    chat.turn(true);
    chat.turn(false);
    // Gives a wrongly sent second request time to arrive before the count is checked.
    settle();
    EXPECT_EQ(spoken().size(), 1) << "only the next reply";
}

TEST_F(PushToTalkTest, EmptyComposerArmsNothingAndAMicAlreadyOnIsKept) {
    voice.start();
    chat.recording = true;  // started with the composer's microphone button
    runTask(voice.togglePushToTalk());
    EXPECT_EQ(chat.toggles, 0) << "the first press only takes over";
    EXPECT_TRUE(voice.dictating());
    runTask(voice.togglePushToTalk());
    // The single toggle is the one that switched the microphone off at the second press.
    EXPECT_EQ(chat.toggles, 1);
    EXPECT_FALSE(voice.speakNextReply()) << "nothing was dictated";
    EXPECT_EQ(chat.focused, 0);

    openFails = true;
    // A third press starts a new dictation. The exception from openAgent must be caught inside the
    // service, since runTask would otherwise pass it on to the test.
    runTask(voice.togglePushToTalk());
    EXPECT_EQ(agentPages, 1) << "the shell's agent page stands in for the dock";
}

} // namespace
