#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// A recording or segment document holds a value of the wrong type: the whole parse fails.
class RecordingParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TranscriptStatus { none, processing, done, failed };
enum class CaptureStatus { recording, complete };
enum class RecordingSource { phone, appleWatch, wearOs, web };
enum class TranscribeOutcome { accepted, alreadyDone, alreadyProcessing, unsupportedLanguage, insufficientCredits, notReady, failed };

// Wire names (exactly as spelt) and the log forms ("TranscribeOutcome.failed").
QString wireName(TranscriptStatus v);
QString wireName(CaptureStatus v);
QString wireName(RecordingSource v);
QString logName(TranscribeOutcome v);
TranscriptStatus transcriptStatusFromWire(const std::optional<QString> &text);
CaptureStatus captureStatusFromWire(const std::optional<QString> &text);
RecordingSource recordingSourceFromWire(const std::optional<QString> &text);

struct TranscribeResponse {
    TranscribeOutcome outcome = TranscribeOutcome::failed;
    std::optional<QString> message;
};

// The heart-rate summary a watch recording carries.
struct BiometricSummary {
    std::optional<double> avgHeartRate;
    std::optional<double> minHeartRate;
    std::optional<double> maxHeartRate;
    std::optional<double> activeEnergyKcal;
    qint64 sampleCount = 0;
    std::vector<std::pair<qint64, qint64>> hrTimeline;

    // None when the value is not a map.
    static std::optional<BiometricSummary> fromMap(const Json &value);
    Json toMap() const;
    // Flat [t, hr, t, hr, …] or nested [[t, hr], …]; anything else is no points.
    static std::vector<std::pair<qint64, qint64>> parseHrTimeline(const Json &value);
    bool hasTimeline() const { return hrTimeline.size() >= 2; }
    bool operator==(const BiometricSummary &) const = default;
};

// One recording: users/{uid}/recordings/{id}.
struct RecordingSession {
    QString id;
    QString title = QStringLiteral("Recording");
    platform::Timestamp createdAt;
    qint64 durationMs = 0;
    RecordingSource source = RecordingSource::phone;
    std::optional<QString> storedLocalPath;
    std::optional<QString> audioUrl;
    qint64 sizeBytes = 0;
    CaptureStatus captureStatus = CaptureStatus::complete;
    TranscriptStatus transcriptStatus = TranscriptStatus::none;
    std::optional<QString> transcriptId;
    std::optional<QString> transcriptPreview;
    std::optional<BiometricSummary> biometrics;
    bool hidden = false;

    // Throws RecordingParseError on a wrongly typed value.
    static RecordingSession fromFirestore(const QString &documentId, const Json &data);
    // All fourteen keys, absent values as nulls, createdAt as a database timestamp.
    Json toFirestore() const;
    RecordingSession copyWith(std::optional<QString> newAudioUrl) const;
    // The stored path re-rooted into this computer's recordings folder once it is known.
    std::optional<QString> localPath() const;
    bool isPlayable() const;
};

// One transcription window: users/{uid}/recordings/{recordingId}/segments/{id}.
struct RecordingSegment {
    QString id;
    QString recordingId;
    qint64 index = 0;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString language = QStringLiteral("auto");
    std::optional<QString> audioUrl;
    TranscriptStatus transcriptStatus = TranscriptStatus::none;
    std::optional<QString> transcriptId;
    std::optional<QString> transcriptPreview;
    std::optional<QString> executionId;
    // Which recogniser wrote the transcript: "endpoint", or "pocketsphinx" for the offline one.
    std::optional<QString> transcriptEngine;

    static RecordingSegment fromFirestore(const QString &documentId, const Json &data);
    // The eleven keys, absent values as nulls, and "updatedAt" as the server's timestamp.
    Json toFirestore() const;
};

struct RecordingLanguage {
    const char *code;
    const char *label;
    const char *model;
};

// The 36 languages offered for transcription, in their order.
const std::vector<RecordingLanguage> &recordingLanguages();
// The row of the code, else the "auto" row.
const RecordingLanguage &recordingLanguageForCode(const QString &code);

} // namespace qh
