/*
 * Turns a song's optional fields into short display lines and picks colours for moods and themes.
 * The functions keep no state; they read the track they are given, and the day labels also use the
 * machine's locale and time zone. Missing and blank fields are mostly treated alike: they drop out
 * of a joined line, and a fallback text steps in when nothing is left. The status lines choose
 * between an error, a stage and the context line in the same way.
 */
#include "features/music/music_track_text.h"

#include <QLocale>
#include <cmath>

namespace qh {

namespace {

QString trimmedText(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

} // namespace

QString MusicTrackText::titleOf(const MusicTrack &track) { return track.title ? *track.title : track.name; }

QString MusicTrackText::contextLine(const MusicTrack &track, bool includePlays) {
    QStringList parts;
    for (const QString &p : {trimmedText(track.artist()), trimmedText(track.style), trimmedText(track.mood)})
        if (!p.isEmpty()) parts << p;
    // A known count of zero still adds "Fresh pick", so with plays asked for, the content type
    // fallback is reached only when the count is missing too.
    if (includePlays && track.playCount) parts << compactPlayCount(track.playCount);
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" • "));
    return track.contentType.value_or(QStringLiteral("Music"));
}

QString MusicTrackText::compactPlayCount(std::optional<qint64> count) {
    const qint64 n = count.value_or(0);
    if (n < 1) return QStringLiteral("Fresh pick");
    if (n < 1000) return QString::number(n) + QStringLiteral(" plays");
    if (n < 10000) return QString::number(double(n) / 1000.0, 'f', 1) + QStringLiteral("K plays");
    if (n < 1000000) return QString::number(std::llround(double(n) / 1000.0)) + QStringLiteral("K plays");
    if (n < 10000000) return QString::number(double(n) / 1000000.0, 'f', 1) + QStringLiteral("M plays");
    return QString::number(std::llround(double(n) / 1000000.0)) + QStringLiteral("M plays");
}

// The fragments are lower-case stems looked for anywhere in the lowered mood, so "energ" finds
// both "Energy" and "energetic". "Calm and happy" takes the first row's colour, as row order
// decides. An empty or unmatched mood gets the last colour.
QColor MusicTrackText::moodColor(const QString &mood) {
    struct Row {
        QStringList fragments;
        QRgb colour;
    };
    // Tested in order: the first row that matches decides.
    static const QList<Row> rows{
        {{"chill", "calm", "peaceful", "relax"}, 0xFF009688},
        {{"energ", "upbeat", "happy", "joy"}, 0xFFFFC107},
        {{"sad", "melan"}, 0xFF2196F3},
        {{"focus", "study"}, 0xFF9C27B0},
        {{"romantic", "love"}, 0xFFE91E63},
        {{"dark", "intense"}, 0xFFF44336},
        {{"epic", "cinematic"}, 0xFFFF9800},
        {{"motivat", "inspir"}, 0xFFFF5722},
    };
    const QString lower = mood.toLower();
    for (const Row &row : rows)
        for (const QString &f : row.fragments)
            if (lower.contains(f)) return QColor::fromRgba(row.colour);
    return QColor::fromRgba(0xFF00BCD4);
}

QString MusicTrackText::dayLabel(const std::optional<platform::Timestamp> &time, const QDate &today) {
    if (!time) return QStringLiteral("Earlier");
    const QDate day = time->toDateTime().toLocalTime().date();
    const qint64 days = day.daysTo(today);
    // A time later than today, as from a clock running ahead, also counts as today.
    if (days < 1) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    // Stops at six days, since seven days back would carry today's weekday name.
    if (days <= 6) return QLocale().toString(day, QStringLiteral("dddd"));
    if (day.year() == today.year()) return QLocale().toString(day, QStringLiteral("d MMM"));
    return QLocale().toString(day, QStringLiteral("d MMM yyyy"));
}

QString MusicTrackText::cardSubtitle(const MusicTrack &track) {
    QStringList parts;
    if (!track.style.value_or(QString()).isEmpty()) parts << *track.style;
    if (!track.mood.value_or(QString()).isEmpty()) parts << *track.mood;
    if (const qint64 ms = track.durationMs.value_or(0); ms > 0) {
        // Part seconds are dropped: 225900 ms gives "3:45", and 3725000 ms gives "62:05".
        const qint64 seconds = ms / 1000;
        parts << QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" • "));
    return track.contentType.value_or(QString());
}

QString MusicTrackText::etaLabel(qint64 seconds) {
    if (seconds <= 60) return QStringLiteral("about a minute");
    // Adding 59 before the whole division rounds up: 61 s gives 2 min, and 120 s also gives 2.
    return QStringLiteral("about ") + QString::number((seconds + 59) / 60) + QStringLiteral(" min");
}

QString MusicTrackText::miniStatusLine(const MusicTrack &track) {
    // The error comes first, so a stage label left on an unfinished song is not shown.
    if (track.isUnfinished()) {
        const QString error = trimmedText(track.errorMessage);
        return error.isEmpty() ? QStringLiteral("Didn't finish.") : error;
    }
    const QString stage = trimmedText(track.stageLabel);
    return stage.isEmpty() ? contextLine(track) : stage;
}

QString MusicTrackText::unfinishedLine(const MusicTrack &track) {
    const QString error = trimmedText(track.errorMessage);
    return error.isEmpty() ? QStringLiteral("This track didn\u2019t finish.") : error;
}

QString MusicTrackText::generatingLine(const MusicTrack &track) {
    const QString stage = trimmedText(track.stageLabel);
    return stage.isEmpty() ? QStringLiteral("Working on your track\u2026") : stage;
}

QColor MusicTrackText::accentFor(int colorTheme) {
    if (colorTheme == 1) return QColor(0xD4, 0x78, 0x9C);
    if (colorTheme == 2) return QColor(0xD4, 0x94, 0x4A);
    // Any other index, negative ones included, gets this colour.
    return QColor(0x4A, 0x9B, 0xD9);
}

} // namespace qh
