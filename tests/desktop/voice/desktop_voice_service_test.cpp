/*
 * Checks how a written reply becomes speech: markup is stripped, long text is cut with a closing
 * notice, and speak stays silent when it has nothing to say or has not been started. The cleaning
 * is a static function tested on plain strings; only the last test builds a service.
 */
#include <gtest/gtest.h>
#include "desktop/voice/desktop_voice_service.h"
#include "run_task.h"
#include "services/speech/text_to_speech.h"

using namespace qh;
using test::runTask;

namespace {

TEST(DesktopVoiceService, RepliesAreCleanedForSpeech) {
    struct Case {
        QString reply;
        QString spoken;
    };
    // Images vanish while links keep their label, and a bare address becomes "a link". A run of
    // blank lines turns into a full stop and a space, hence the double stop after "First.".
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
    EXPECT_EQ(DesktopVoiceService::cleanForSpeech(atSentence), QString(650, u'a') + u'.' + " The rest is on screen.");
    // The only sentence end is at 150: cut at 700 characters.
    QString early = QString(150, u'a') + u'.' + QString(649, u'b');
    // The stop at 150 would throw away too much, so this 800-character text is cut mid-run
    // instead.
    EXPECT_EQ(DesktopVoiceService::cleanForSpeech(early), early.left(700) + " The rest is on screen.");
    // Exactly 700 characters is still within the limit: no cut and no notice.
    EXPECT_EQ(DesktopVoiceService::cleanForSpeech(QString(700, u'c')), QString(700, u'c'));
}

TEST(DesktopVoiceService, SpeaksNothingBeforeStartOrWhenNothingIsLeftToSay) {
    DesktopVoiceService voice;
    int changes = 0;
    QObject::connect(&voice.tts(), &TextToSpeech::speakingChanged, [&] { ++changes; });
    runTask(voice.speak(QStringLiteral("Hello")));
    EXPECT_EQ(changes, 0) << "not started: speech is not ready";
    voice.start();
    EXPECT_TRUE(voice.ttsReady());
    // The image has no label and the asterisks are markup, so cleaning leaves an empty string.
    runTask(voice.speak(QStringLiteral("![](https://x/y.png)  **")));
    EXPECT_EQ(changes, 0) << "nothing left after cleaning";
    EXPECT_FALSE(voice.speaking());
}

} // namespace
