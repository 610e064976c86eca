#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A value of the wrong JSON type in a meditation answer; the strict readers throw it and the
// service drops the whole answer.
class MeditationFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WordTimestamp {
    QString word;
    double start = 0;
    double end = 0;

    Json toJson() const { return {{"word", word.toStdString()}, {"start", start}, {"end", end}}; }
    // Lenient in the word (text form, empty when absent or null), strict in the times
    // (numbers, 0 when absent or null); throws MeditationFormatError otherwise.
    static WordTimestamp fromJson(const Json &json);
    bool operator==(const WordTimestamp &) const = default;
};

// One meditation as the player shows it. Replaced, never edited in place.
struct MeditationSession {
    QString docId;
    QString title;
    std::optional<QString> script;
    std::optional<QString> goal;
    double durationSeconds = 0;
    QStringList chakrasTargeted;
    std::optional<QStringList> chakraColors;
    std::optional<QString> audioPath;
    QList<WordTimestamp> wordTimestamps;
    std::optional<QDateTime> createdAt;
    QString voice;
    double speed = 0;

    Json toJson() const;
    MeditationSession copyWith(std::optional<std::optional<QString>> audioPath = std::nullopt,
                               std::optional<double> durationSeconds = std::nullopt,
                               std::optional<QList<WordTimestamp>> wordTimestamps = std::nullopt) const;
    // The word being spoken at a position, or none without timestamps.
    std::optional<int> getCurrentWordIndex(std::chrono::microseconds position) const;
};

struct MeditationHistoryItem {
    QString docId;
    QString title;
    std::optional<QString> goal;
    QStringList chakrasTargeted;
    QStringList chakraColors;
    std::optional<QDateTime> createdAt;
    std::optional<double> durationSeconds;
    QString voice = QStringLiteral("nathaniel");
    double speed = 0.8;

    // Strict: a value of another type throws MeditationFormatError.
    static MeditationHistoryItem fromJson(const Json &json);
    Json toJson() const;
};

struct VoiceOption {
    QString id;
    QString name;
    QString description;
    bool recommended = false;

    static VoiceOption fromJson(const Json &json);
    Json toJson() const;
    static QList<VoiceOption> defaults();
};

struct TTSStatus {
    bool ready = false;
    int maxConcurrent = 5;
    int currentQueueSize = 0;
    int totalGenerations = 0;
    double totalAudioSeconds = 0;
    int availableVoices = 0;

    // Strict: a present value of another type throws MeditationFormatError.
    static TTSStatus fromJson(const Json &json);
};

namespace meditation {
// ISO-8601 text to a date-time (UTC when the text says so); none when it does not parse.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
// ISO-8601 text of a date-time ("…Z" for UTC, the offset otherwise).
QString isoText(const QDateTime &dateTime);
// Percent-decoding of a URI component: "+" stays "+"; a broken escape or bytes that are not
// UTF-8 give none.
std::optional<QString> decodeUriComponent(const QByteArray &text);
// Word timestamps from JSON text; never fails (an empty list for anything unreadable).
QList<WordTimestamp> parseTimestamps(const QString &text);
// Ids that may name a file or a path segment: [A-Za-z0-9_-]{1,128}.
bool isSafeId(const QString &id);
} // namespace meditation

} // namespace qh
