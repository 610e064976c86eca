/*
 * Feeds short texts to LyricsParser and checks the lines, words and header values it returns.
 * parseAny chooses between two paths: text with time stamps goes the LRC way and yields timed
 * words, which are then grouped into lines, while other text gets evenly spaced lines and no
 * words. The last test builds LyricsData and its parts directly, to pin their text forms and
 * equality.
 */
#include <gtest/gtest.h>
#include "services/music/lyrics_parser.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {
// Each word is written as "[ms]text", so one list comparison covers time, text and order together.
QStringList lyricWords(const LyricsDataPtr &d) {
    QStringList out;
    for (const LyricsWord &w : d->allWords) out << w.toString();
    return out;
}
} // namespace

TEST(LyricsParser, BlankTextIsTheEmptyValue) {
    // The three functions share one signature, so the loop can hold them as pointers and put them
    // to the same checks.
    for (auto parse : {&LyricsParser::parseAny, &LyricsParser::parsePlainText, &LyricsParser::parseLrc}) {
        const LyricsDataPtr d = parse(" \n \n");
        EXPECT_EQ(d, LyricsData::empty());
        EXPECT_FALSE(d->hasLyrics());
        EXPECT_EQ(d->plainText(), "");
        EXPECT_EQ(d->lrcText(), "");
    }
}

TEST(LyricsParser, PlainLinesAreThreeSecondsApartCountingBlankOnes) {
    // The blank second line is left out of the result but still uses up its three seconds, so
    // "Third" starts at 6 s. The carriage return and the outer spaces are trimmed.
    const LyricsDataPtr d = LyricsParser::parseAny("First line\r\n\n  Third  ");
    ASSERT_EQ(d->lines.size(), 2);
    EXPECT_EQ(d->lines[0].timestamp, 0s);
    EXPECT_EQ(d->lines[1].timestamp, 6s);
    EXPECT_EQ(d->plainText(), "First line\nThird");
    EXPECT_TRUE(d->allWords.isEmpty());
}

TEST(LyricsParser, TimedEntriesBecomeWords) {
    struct Case {
        const char *text;
        QStringList words;
    };
    // Text belongs to the nearest stamp before it, so of two stamps in a row the first gets
    // nothing. The offset tag shifts no times. A stamp with a second colon, as in [01:05:30],
    // yields no word. Text in round brackets is dropped, and quotes and commas are stripped, but
    // apostrophes, "?" and "!" stay. Words come out sorted by time, and 0.0005 s, half a
    // millisecond, rounds up to 1.
    const Case cases[] = {
        {"[0:05]", {}},  // takes the LRC path; nothing timed has text
        {"[0:05]Hi\nuntimed line", {"[5000]Hi"}},
        {"[00:12.00][00:40.00]Chorus", {"[40000]Chorus"}},
        {"[ti:Song][offset:100][0:01]a", {"[1000]a"}},
        {"[1:05]Hey[01:05.]Hey[01:05.5]Hey[01:05:30]Hey", {"[65000]Hey", "[65000]Hey", "[65500]Hey"}},
        {"[0:01](ooh)[0:02]don't[0:03]\u201CHello,\u201D[0:04]what?!", {"[2000]don't", "[3000]Hello", "[4000]what?!"}},
        {"[0:09]late[0:01]early", {"[1000]early", "[9000]late"}},
        {"[0:00.0005]x", {"[1]x"}},
    };
    for (const Case &c : cases) EXPECT_EQ(lyricWords(LyricsParser::parseAny(c.text)), c.words) << c.text;
}

TEST(LyricsParser, HeaderEntriesSetTitleArtistAndAlbum) {
    // Here the headers are timed entries whose text begins with ti:, ar: or al:. A later title
    // replaces an earlier one, spaces around the value are trimmed, and none of them counts as a
    // word, so "go" is the single one left.
    const LyricsDataPtr d = LyricsParser::parseLrc("[0:00]ti: First [0:00]ti:Second[0:00]ar:Ann[0:00]al:Days[0:01]go");
    EXPECT_EQ(d->title, "Second");
    EXPECT_EQ(d->artist, "Ann");
    EXPECT_EQ(d->album, "Days");
    EXPECT_EQ(d->allWords.size(), 1);
    EXPECT_EQ(d->toString(), "LyricsData(lines: 1, words: 1, title: Second, artist: Ann)");
    EXPECT_EQ(LyricsData::empty()->toString(), "LyricsData(lines: 0, words: 0, title: null, artist: null)");
}

TEST(LyricsParser, WordsGroupEightToALine) {
    QString text;
    // The stamps run from 10 s to 26 s. Seventeen words make lines of 8, 8 and 1, and the second
    // line starts with w8 at 10 + 8 = 18 s.
    for (int i = 0; i < 17; ++i) text += QStringLiteral("[0:%1]w%2\n").arg(i + 10).arg(i);
    const LyricsDataPtr d = LyricsParser::parseLrc(text);
    ASSERT_EQ(d->lines.size(), 3);
    EXPECT_EQ(d->lines[0].words.size(), 8);
    EXPECT_EQ(d->lines[2].words.size(), 1);
    EXPECT_EQ(d->lines[1].timestamp, 18s);
    EXPECT_EQ(d->lines[0].text, "w0 w1 w2 w3 w4 w5 w6 w7");
}

// What the song maker here writes: one stamp per sung line.
TEST(LyricsParser, LineTimedLyricsKeepTheirLines) {
    const LyricsDataPtr d = LyricsParser::parseAny(
        "[00:00.00]Rain on the window\n[00:05.00]I stay inside,\n[00:10.00]The kettle is singing\n[00:15.00]Mine");
    ASSERT_EQ(d->lines.size(), 4);
    EXPECT_EQ(d->lines[1].text, "I stay inside");
    EXPECT_EQ(d->lines[1].timestamp, 5s);
    EXPECT_EQ(d->lines[3].text, "Mine");
    // A whole sung phrase counts as one timed entry here, so there are four entries for four lines
    // and not one per written word.
    EXPECT_EQ(d->allWords.size(), 4);
    // Word-timed phrases on one line still group by eight.
    EXPECT_EQ(LyricsParser::parseAny("[0:01]Rain on[0:02]the window\n[0:03]I stay")->lines.size(), 1);
}

TEST(LyricsParser, TextFormsAndEquality) {
    LyricsData d;
    d.lines = {LyricsLine{500ms, "a", {}}, LyricsLine{61250ms, "b", {}}};
    EXPECT_EQ(d.lrcText(), "[0:00.50] a\n[1:01.25] b");
    // The 432 ms are shown as 43 hundredths. Minutes do not roll over into hours: 3725 s is 62 *
    // 60 + 5, hence 62:05 below.
    EXPECT_EQ((LyricsLine{65432ms, "", {}}).formattedTimestamp(), "[1:05.43]");
    EXPECT_EQ((LyricsLine{3725s, "", {}}).formattedTimestamp(), "[62:05.00]");
    const LyricsLine one{1s, "x", {LyricsWord{1s, "x"}}}, other{1s, "x", {}};
    EXPECT_EQ(one, other) << "the word lists are not compared";
    // Equal values must hash alike, so the hash has to leave out the word lists just as the
    // comparison does.
    EXPECT_EQ(qHash(one), qHash(other));
    EXPECT_EQ((LyricsWord{1500ms, "hello"}).toString(), "[1500]hello");
}
