#pragma once
#include <memory>
#include <optional>
#include "services/music/lyrics_line.h"

namespace qh {

// The lyrics of one track. Shared immutable: held by shared_ptr and compared by identity;
// empty() is the one value that stands for "no lyrics" everywhere.
struct LyricsData {
    QList<LyricsLine> lines;
    QList<LyricsWord> allWords;
    std::optional<QString> title, artist, album;

    static std::shared_ptr<const LyricsData> empty() {
        static const auto none = std::make_shared<const LyricsData>();
        return none;
    }
    bool hasLyrics() const { return !lines.isEmpty() || !allWords.isEmpty(); }
    QString plainText() const {
        QStringList texts;
        for (const LyricsLine &l : lines) texts << l.text;
        return texts.join(u'\n');
    }
    QString lrcText() const {
        QStringList texts;
        for (const LyricsLine &l : lines) texts << l.toString();
        return texts.join(u'\n');
    }
    QString toString() const {
        const auto orNull = [](const std::optional<QString> &t) { return t ? *t : QStringLiteral("null"); };
        return QStringLiteral("LyricsData(lines: %1, words: %2, title: %3, artist: %4)")
            .arg(lines.size())
            .arg(allWords.size())
            .arg(orNull(title), orNull(artist));
    }
};

using LyricsDataPtr = std::shared_ptr<const LyricsData>;

} // namespace qh
