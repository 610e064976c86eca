/*
 * Checks how text is turned into speech, which repeats are dropped, and that messages shown
 * through the navigator reach its announcer. The static spoken() is checked on plain strings, both
 * for what it strips and for where it cuts. The other tests gather emissions of said through
 * listen() and compare the whole list, so an extra, missing or reordered announcement fails as
 * well.
 */
#include <gtest/gtest.h>

#include "platform/time/clock.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"

using namespace qh::platform;
using namespace std::chrono_literals;

namespace {

// Everything `announcer` says while it lives.
void listen(Announcer &announcer, QStringList &into) {
    // The list is captured by reference, so it must still exist whenever said is emitted.
    QObject::connect(&announcer, &Announcer::said, &announcer, [&into](const QString &words) { into << words; });
}

TEST(Announcer, SpeaksWordsWithoutMarkupAndCutsALongReplyAtASentence) {
    struct Case {
        const char *what;
        QString text;
        QString spoken;
    };
    const QString sentence = QStringLiteral("This sentence is here to make the reply long. ");
    QString longReply;
    while (longReply.size() < Announcer::Limit + 100) longReply += sentence;
    // There is no sentence end anywhere in this text, so the cut has to fall back to a gap between
    // words.
    QString wordy;
    while (wordy.size() < Announcer::Limit + 100) wordy += QStringLiteral("word ");
    const Case cases[] = {
        {"spaces and lines", "  Saved\n\n to your   journal ", "Saved to your journal"},
        {"markdown marks", "## Done\n- **Deleted** `old notes.txt`\n- see [the Trash](file:///t)", "Done Deleted old notes.txt see the Trash"},
        {"an image keeps its words", "![a rainy window](https://x/y.png) and more", "a rainy window and more"},
        {"only marks", "**  **", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(Announcer::spoken(c.text), c.spoken) << c.what;

    const QString cut = Announcer::spoken(longReply);
    // The two extra characters are the space and the ellipsis that follow the last whole sentence
    // kept.
    EXPECT_LE(cut.size(), Announcer::Limit + 2);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("long. …"))) << cut.toStdString();
    const QString cutWords = Announcer::spoken(wordy);
    EXPECT_TRUE(cutWords.endsWith(QStringLiteral("word…"))) << "cut inside a word: " << cutWords.right(12).toStdString();
}

TEST(Announcer, SaysAKeyedThingOnceAndNothingEmpty) {
    Announcer announcer;
    QStringList words;
    listen(announcer, words);
    announcer.say(QStringLiteral("   "));
    announcer.sayOnce(QStringLiteral("ask:1"), QString());  // an empty text does not use the key up
    announcer.sayOnce(QStringLiteral("ask:1"), QStringLiteral("Waiting on you: Delete a file"));
    announcer.sayOnce(QStringLiteral("ask:1"), QStringLiteral("Waiting on you: Delete a file"));
    announcer.sayOnce(QStringLiteral("ask:2"), QStringLiteral("Waiting on you: Send a message"));
    announcer.say(QStringLiteral("Copied"));
    announcer.say(QStringLiteral("Copied"));  // a second toast of the same words is news again
    EXPECT_EQ(words, (QStringList{"Waiting on you: Delete a file", "Waiting on you: Send a message", "Copied", "Copied"}));
    EXPECT_EQ(announcer.last(), "Copied");
}

// Every toast and snackbar, in either slot, is said as its title and text.
TEST(Announcer, EveryMessageOfTheNavigatorIsSaid) {
    ScopedManualClock clock;
    Registry registry;
    Navigator navigator(registry);
    QStringList words;
    listen(navigator.announcer(), words);
    navigator.snackbar().show(Message{.kind = "error", .title = "Couldn't save", .text = "The disk is full."});
    navigator.messenger().show(Message{.kind = "snackbar", .text = "Link copied"});
    // This title already ends in punctuation, so only a space joins it to its text, while
    // "Couldn't save" above gets a full stop too.
    navigator.snackbar().show(Message{.kind = "info", .title = "Heads up:", .text = "two steps left"});
    // Dismissing must add no announcement, so the list below still has three entries.
    navigator.snackbar().dismiss();
    EXPECT_EQ(words, (QStringList{"Couldn't save. The disk is full.", "Link copied", "Heads up: two steps left"}));
}

} // namespace
