#pragma once
#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include "platform/time/timestamp.h"
#include "services/music/music_track.h"

namespace qh {

// The small texts and colours the phone-layout library's rows, cards and chips share.
class MusicTrackText {
public:
    MusicTrackText() = delete;

    // `title`, else `name` (an empty title stays empty).
    static QString titleOf(const MusicTrack &track);
    // Artist, style and mood joined by " • " (with the compact play count when asked), else the
    // content type, else "Music".
    static QString contextLine(const MusicTrack &track, bool includePlays = false);
    // "Fresh pick", "12 plays", "1.5K plays", "12K plays", "1.2M plays".
    static QString compactPlayCount(std::optional<qint64> count);
    static QColor moodColor(const QString &mood);
    // "Today", "Yesterday", a weekday, "3 Mar", "3 Mar 2024"; "Earlier" without a time. Counts
    // local calendar days, so a summer-time change never moves a play to another day.
    static QString dayLabel(const std::optional<platform::Timestamp> &time, const QDate &today);
    // A ready song's card line: style, mood and m:ss (minutes unfolded), else the content type.
    static QString cardSubtitle(const MusicTrack &track);
    // "about a minute" up to 60 s, else "about N min" with the minutes rounded up.
    static QString etaLabel(qint64 seconds);
    // The creating-now card's status line.
    static QString miniStatusLine(const MusicTrack &track);
    // The card's line for an unfinished or generating song.
    static QString unfinishedLine(const MusicTrack &track);
    static QString generatingLine(const MusicTrack &track);
    // The phone screens' accent for a colour theme (AppColorTheme's index).
    static QColor accentFor(int colorTheme);
    // Columns of three, the last one perhaps shorter.
    template <class T>
    static QList<QList<T>> columnsOfThree(const QList<T> &list) {
        QList<QList<T>> out;
        for (qsizetype i = 0; i < list.size(); i += 3) out << list.mid(i, 3);
        return out;
    }
};

} // namespace qh
