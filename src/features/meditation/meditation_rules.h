#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include "platform/json.h"

namespace qh {

// The meditation screens' decisions that are worth a table: the dial, the names of lengths,
// dates and times as the screens write them, the end of playback, and the credited hours.
class MeditationRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static constexpr int MinMinutes = 4;
    static constexpr int MaxMinutes = 15;
    static constexpr int InitialMinutes = 10;

    // Minutes for a point of the dial's square (side `side`): a full turn is 15 minutes,
    // from 12 o'clock clockwise, rounded half away from zero and held to 4..15.
    Q_INVOKABLE static int dialMinutes(double x, double y, double side);
    // "Quick Reset", "Balanced Session", "Deep Practice" or "Immersive Journey".
    Q_INVOKABLE static QString lengthName(int minutes);
    // The focus text as sent: trimmed, none (empty) when only blanks.
    Q_INVOKABLE static QString focusOf(const QString &typed) { return typed.trimmed(); }

    // A history card's date line, against `now` (local calendar days).
    static QString formatDate(const std::optional<QDateTime> &date, const QDateTime &now);
    // "mm:ss" with the minutes not wrapped at an hour.
    Q_INVOKABLE static QString formatDuration(qint64 milliseconds);
    // A word the transcript shows as a blank line.
    Q_INVOKABLE static bool isPauseMarker(const QString &word) { return word.startsWith(QLatin1String("[pause:")) && word.endsWith(u']'); }

    enum class Completion { Real, DuringSwap, DownloadIncomplete, Spurious };
    // What a completion report of the player means.
    static Completion classifyCompletion(bool swapping, bool hasSource, bool downloadComplete,
                                         std::optional<std::chrono::milliseconds> duration, std::chrono::milliseconds position);
    // Hours credited for a listened time: whole seconds / 3600; 0 below a second.
    static double creditedHours(std::chrono::milliseconds listened);

    // The journal data a generation sends: at most 20 usable entries, newest first (an entry
    // without a date counts as dated `now`), the avatar's seven keys, and the fixed preferences.
    static Json journalData(const std::optional<Json> &avatar, const QList<Json> &rawEntries, const QDateTime &now);
};

} // namespace qh
