#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>

#include "services/recordings/model/recording_session.h"
#include "platform/json.h"

namespace qh {

// Asks the product server to transcribe one segment; the server writes progress and the
// transcript into the segment's documents. Every problem becomes an outcome.
class RecordingTranscriptionClient {
public:
    RecordingTranscriptionClient() = delete;
    static constexpr std::chrono::seconds Timeout{30};

    static QCoro::Task<TranscribeResponse> requestSegmentTranscription(QString recordingId, QString segmentId,
                                                                       std::optional<QString> audioUrl, qint64 endMs,
                                                                       QString language, qint64 startMs,
                                                                       bool force = false);
    static QString path(const QString &recordingId, const QString &segmentId);
    static Json body(const std::optional<QString> &audioUrl, qint64 endMs, const QString &language, qint64 startMs,
                     bool force);
    static TranscribeResponse outcomeOf(int status, const QByteArray &body);
    // "message", else "detail", else "error" of a JSON object body, as text.
    static std::optional<QString> _extractMessage(const QByteArray &body);
};

// Attaches the person's label (or "this is me") to one turn of a transcript.
class RecordingSpeakerClient {
public:
    RecordingSpeakerClient() = delete;
    static constexpr std::chrono::seconds Timeout{60};

    // The server's answer on 200, {"error": …} on another status, none when the call failed.
    static QCoro::Task<std::optional<Json>> tagTurn(QString recordingId, QString segmentId, QString transcriptId,
                                                    int turnIndex, std::optional<QString> label, bool isSelf);
    static QString path(const QString &recordingId, const QString &segmentId, const QString &transcriptId);
    // Throws on a body that is not JSON or a "detail" that is not an object.
    static std::optional<Json> answerOf(int status, const QByteArray &body);
};

} // namespace qh
