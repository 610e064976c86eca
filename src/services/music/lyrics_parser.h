#pragma once
#include "services/music/lyrics_data.h"

namespace qh {

// Lyrics text to LyricsData: word-timed LRC (each word or phrase after its own
// "[m:ss.xx]") grouped eight words to a line, or plain text one line per text line, 3 s apart.
// Line-timed LRC (one stamp per text line, lines of several words) keeps its lines: grouped
// by eight, a song's lines would run together into one paragraph.
// Never fails: an entry that cannot be read is skipped.
class LyricsParser {
public:
    LyricsParser() = delete;

    static LyricsDataPtr parseAny(const QString &text);
    static LyricsDataPtr parsePlainText(const QString &text);
    static LyricsDataPtr parseLrc(const QString &text);

    static constexpr int WordsPerLine = 8;
    static constexpr std::chrono::seconds PlainLineGap{3};

    // The entry's text as a word: empty when it holds brackets or parentheses.
    static QString cleanWordText(const QString &text);
    static QList<LyricsLine> groupWordsIntoLines(const QList<LyricsWord> &words);
    // Ordinary LRC times whole lines, one stamp per line holding a phrase. Grouped eight words
    // to a line as word-timed lyrics are, eight sung lines would show as one and light up
    // together; so text whose every stamp opens a line of its own, with phrases in it, keeps
    // each entry as its own line.
    static bool isLineTimed(const QString &text, const QList<LyricsWord> &words);
    static QList<LyricsLine> oneLinePerEntry(const QList<LyricsWord> &words);
};

} // namespace qh
