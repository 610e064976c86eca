/*
 * Checks the short texts around a turn: the words and marker for a stopped turn, the reading of a
 * typed message as a plain stop, the gap between two pieces of reply text, and the names shown for
 * steps. The stop words are looked up in a contract that the whole process shares, so a test that
 * changes it goes through ScopedContract. The remaining tests are tables of input and expected
 * text.
 */
#include <gtest/gtest.h>
#include "services/agent/loop/step_words.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/agent/loop/turn_text.h"
#include "services/agent/runs/typed_stop.h"

using namespace qh;

namespace {

// Installs contract texts for one test and puts back the contract that was there before.
struct ScopedContract {
    // The initializer saves the current contract before the body replaces it; the other way round,
    // the destructor would restore the test's own texts. A key missing from a map gives an empty
    // string, which stands for a blank entry.
    explicit ScopedContract(QHash<QString, QString> words, QHash<QString, QString> statuses = {},
                            QStringList namedSpends = {})
        : _previous(TurnStopped::contract()) {
        // The lambdas capture their maps by value, because the installed contract is used long
        // after the constructor's arguments are gone.
        TurnStopped::setContract({[words](const QString &k) { return words.value(k); },
                                  [statuses](const QString &k) { return statuses.value(k); },
                                  [namedSpends](const QString &t) { return namedSpends.contains(t); }});
    }
    // Scopes may be nested: they end in reverse order, so an inner one puts back the outer one's
    // texts.
    ~ScopedContract() { TurnStopped::setContract(_previous); }

private:
    TurnStopped::Contract _previous;
};

TEST(TurnStopped, BuiltInContractWords) {
    EXPECT_EQ(TurnStopped::word(), "Stopped");
    EXPECT_EQ(TurnStopped::stoppingWord(), "Stopping…");
    EXPECT_EQ(TurnStopped::releasedStepWords(), "Stopped · It may still finish on its own.");
    // The first two tools leave nothing that could still arrive, so the third decides the answer.
    // Its name is matched despite the spaces around it, and the music after it is not reached.
    const auto what = TurnStopped::stillArrivingOf({{"web_search", std::nullopt},
                                                    {"publish", std::nullopt},
                                                    {" video_generation ", std::nullopt},
                                                    {"music_generation", std::nullopt}});
    EXPECT_EQ(what, QString("video"));
    EXPECT_EQ(TurnStopped::marker(what), "_Stopped. The video already being made will still arrive in your Library._");
    EXPECT_TRUE(TurnStopped::endsWithMarker("Working on it.\n\n_Stopped. The music already being made will still arrive in your Library._"));
    EXPECT_FALSE(TurnStopped::stillArrivingOf({{"web_search", std::nullopt}, {"publish", std::nullopt}}));
}

TEST(TurnStopped, WordsFallBackWhenTheContractIsBlank) {
    // This scope stays open to the end of the test, so the contracts below are installed on top of
    // a blank one.
    ScopedContract blank({});
    EXPECT_EQ(TurnStopped::word(), "Stopped");
    EXPECT_EQ(TurnStopped::stoppingWord(), "Stopping…");
    EXPECT_EQ(TurnStopped::stopFailedWord(), "Couldn't stop it. Check your connection and try again.");
    EXPECT_EQ(TurnStopped::releasedStepWords(), "Stopped · It may still finish on its own.");
    EXPECT_EQ(TurnStopped::marker(), "_Stopped._");
    {
        // A turnStopped of only spaces counts as missing, so word() moves on to the "stopped"
        // status and trims it to "Halted".
        ScopedContract contract({{"turnStopped", "  "}}, {{"stopped", " Halted "}, {"stopping", "Halting"}});
        EXPECT_EQ(TurnStopped::word(), "Halted");
        EXPECT_EQ(TurnStopped::stoppingWord(), "Halting");
        EXPECT_EQ(TurnStopped::releasedStepWords(), "Halted · It may still finish on its own.");
    }
    ScopedContract contract({{"turnStopped", " Ended "}, {"mayStillFinish", "Might finish."}});
    EXPECT_EQ(TurnStopped::word(), "Ended");
    // The step words take their first half from the "stopped" status and not from turnStopped. No
    // status is set here, so the built-in "Stopped" stands beside the contract's "Might finish."
    EXPECT_EQ(TurnStopped::releasedStepWords(), "Stopped · Might finish.");
}

TEST(TurnStopped, MarkerAndItsRecognition) {
    ScopedContract contract({{"turnStopped", "Ended"}, {"stoppedStillArriving", "Stopped — your {what} may still arrive"}});
    EXPECT_EQ(TurnStopped::marker(QString(" video ")), "_Stopped — your video may still arrive_");
    // An empty thing is treated like none, which gives the plain marker instead of a sentence with
    // a hole in it.
    EXPECT_EQ(TurnStopped::marker(QString("")), "_Ended._");
    EXPECT_TRUE(TurnStopped::endsWithMarker("Some reply\n\n_Ended._"));
    // The built-in marker is still recognised while the contract says "Ended", and blank lines
    // after it do not matter.
    EXPECT_TRUE(TurnStopped::endsWithMarker("Some reply\n\n_Stopped._\n\n  "));
    // The contract's sentence matches with any thing in place of {what}, here music. The marker
    // must stand last and keep its underscores, as the cases below show.
    EXPECT_TRUE(TurnStopped::endsWithMarker("Text\n  _Stopped — your music may still arrive_  "));
    EXPECT_FALSE(TurnStopped::endsWithMarker("_Stopped — your music may still arrive_ and more"));
    EXPECT_FALSE(TurnStopped::endsWithMarker("   "));
    EXPECT_FALSE(TurnStopped::endsWithMarker("Stopped."));
}

TEST(TurnStopped, MadeThingAndStillArriving) {
    EXPECT_EQ(TurnStopped::madeThing("image_generation", std::nullopt), "picture");
    EXPECT_EQ(TurnStopped::madeThing("generate", Json{{"kind", "lipsync"}}), "video");
    EXPECT_EQ(TurnStopped::madeThing("web_search", Json::object()), "work");
    // The tool name says nothing here, so the kind comes from the input, whatever its letter case.
    // Where neither helps, the answer is "work".
    EXPECT_EQ(TurnStopped::madeThing("make", Json{{"mediaType", "Song"}}), "music");
    EXPECT_EQ(TurnStopped::madeThing("img_tool", std::nullopt), "picture");
    // Video is looked for before music.
    EXPECT_EQ(TurnStopped::madeThing("music_video", std::nullopt), "video");

    {
        TurnStopped::Contract none;
        // Installs nothing the test needs; it is there so that the contract set directly on the
        // next line is undone when the block ends.
        ScopedContract keep({});
        TurnStopped::setContract(none);
        EXPECT_FALSE(TurnStopped::stillArrivingOf({{"music_generation", std::nullopt}}));
    }
    // Only tools named in the third list count, which skips web_search. Between the two that are
    // named, the order of the calls decides, so music wins although madeThing looks for video
    // first.
    ScopedContract contract({}, {}, {"music_generation", "video_render"});
    EXPECT_EQ(TurnStopped::stillArrivingOf({{"web_search", std::nullopt},
                                            {"music_generation", std::nullopt},
                                            {"video_render", std::nullopt}}),
              QString("music"));
}

TEST(PlainStop, Table) {
    // A stop may come with polite or filler words, loose punctuation and a plain object such as
    // "the video". It fails when more instructions follow, when no stop word is there, or when the
    // word is only part of another, as in "unstoppable".
    const struct {
        const char *text;
        bool stop;
    } rows[] = {
        {"stop", true},
        {"okay, stop it now please.", true},
        {"Please STOP!", true},
        {"no no wait, cancel the video", true},
        {"don\u2019t carry on", true},
        {"dont keep going!!", true},
        {"that's enough", true},
        {"  hey   halt   right now  ", true},
        {"stop the music and play jazz", false},
        {"stop making it blue", false},
        {"", false},
        {"please", false},
        {"unstoppable", false},
    };
    for (const auto &row : rows) EXPECT_EQ(isPlainStop(QString::fromUtf8(row.text)), row.stop) << row.text;

    // Stop words up to 60 characters still count; 61 are too long.
    const QString sixty = QStringLiteral("stop") + QStringLiteral(" now").repeated(12) + QStringLiteral(" here it");
    // "stop" and twelve times " now" make 52 characters; " here it" adds 8 for 60, and " this all"
    // adds 9 for 61. The asserts guard these sums, since an edit to the text would silently move
    // the limit being tested.
    const QString sixtyOne = QStringLiteral("stop") + QStringLiteral(" now").repeated(12) + QStringLiteral(" this all");
    ASSERT_EQ(sixty.size(), 60);
    ASSERT_EQ(sixtyOne.size(), 61);
    EXPECT_TRUE(isPlainStop(sixty));
    EXPECT_FALSE(isPlainStop(sixtyOne));
    // A JSON value is read as a stop only through its text, so null is none.
    EXPECT_FALSE(isPlainStop(Json()));
    EXPECT_TRUE(isPlainStop(Json("Stop.")));
}

TEST(TypedStop, ReasonQuotesTheFirstSixtyCharacters) {
    EXPECT_EQ(typedStopReason("  stop\n now "), "The person typed \"stop now\" while it was being made.");
    const QString hundred = QString(60, QLatin1Char('a')) + QString(40, QLatin1Char('b'));
    // The quote is cut at 60 characters with no ellipsis.
    EXPECT_EQ(typedStopReason(hundred), "The person typed \"" + QString(60, QLatin1Char('a')) + "\" while it was being made.");
}

TEST(TurnTextSeam, Table) {
    // A blank line goes in after a sentence end or a closing backtick, and before a capital,
    // digit, list item or heading. Two lower-case words get one space. Nothing is added before a
    // comma or closing bracket, beside existing whitespace, or when one side is empty.
    const struct {
        const char *previous, *next, *seam;
    } rows[] = {
        {"Done.", "Next", "\n\n"},
        {"word", "more", " "},
        {"word", ", then", ""},
        {"word", ") x", ""},
        {"", "Next", ""},
        {"   ", "Next", ""},
        {"end ", "Next", ""},
        {"end", " next", ""},
        {"Really?", "yes", "\n\n"},
        {"code`", "x", "\n\n"},
        {"list", "- item", "\n\n"},
        {"count", "3 things", "\n\n"},
        {"see", "# Title", "\n\n"},
        {"word", "Capital", "\n\n"},
        {"word", "", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(turnTextSeam(row.previous, row.next), row.seam) << row.previous << "|" << row.next;
}

TEST(StepWords, TableAndSpelledOutNames) {
    EXPECT_EQ(toolWords("web_search"), "Searching the web");
    EXPECT_EQ(toolWords("video_render"), "Putting it together");
    EXPECT_EQ(toolWords("record_app_demo"), "Recording the app");
    // A name without words of its own is spelled out: underscores become spaces and the first
    // letter a capital. When nothing is left after that, as with "___", "Working" is used.
    EXPECT_EQ(toolWords("make_quick_notes"), "Make quick notes");
    EXPECT_EQ(toolWords(""), "Working");
    EXPECT_EQ(toolWords("___"), "Working");
    EXPECT_EQ(stepWords("  analyze_video "), "Analysing video");
    // Text that already contains spaces is kept as it is apart from trimming. Blank text stays
    // empty here and does not become "Working".
    EXPECT_EQ(stepWords("Draft the Intro"), "Draft the Intro");
    EXPECT_EQ(stepWords(" two words "), "two words");
    EXPECT_EQ(stepWords("   "), "");
}

} // namespace
