/*
 * Builds the requests for transcribing a segment and for tagging a turn of a transcript, and turns
 * the replies into values the caller can act on. Both coroutines take the same path: the URL path
 * and JSON body are built, ApiClient::post is awaited with the class's own timeout, and status and
 * raw bytes go to a static function that decides the result without any I/O. Standard exceptions
 * raised on the way are logged and end as a failed outcome or an empty optional. No state is kept
 * between calls.
 */
#include "services/recordings/recording_transcription_client.h"

#include <QDebug>
#include <QUrl>
#include <stdexcept>

#include "base/http/api_client.h"

namespace qh {

namespace {

// Percent-encodes an id so that it stays one path segment: "a/b" becomes "a%2Fb" and cannot add a
// level to the URL.
QString seg(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// A string comes out without its JSON quotes; any other kind comes out as its JSON text, so the
// number 12 gives "12".
QString jsonText(const Json &v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

} // namespace

QString RecordingTranscriptionClient::path(const QString &recordingId, const QString &segmentId) {
    return QStringLiteral("/api/v1/recordings/") + seg(recordingId) + QStringLiteral("/segments/") + seg(segmentId) +
           QStringLiteral("/transcribe");
}

Json RecordingTranscriptionClient::body(const std::optional<QString> &audioUrl, qint64 endMs, const QString &language,
                                        qint64 startMs, bool force) {
    Json b = Json::object();
    b["language"] = language.toStdString();
    b["startMs"] = startMs;
    b["endMs"] = endMs;
    // An empty URL counts as none: the key is left out, not sent as "".
    if (audioUrl && !audioUrl->isEmpty()) b["audioUrl"] = audioUrl->toStdString();
    if (force) b["force"] = true;
    return b;
}

std::optional<QString> RecordingTranscriptionClient::_extractMessage(const QByteArray &body) {
    // With exceptions switched off, a body that is not JSON comes back as discarded, so callers
    // fall back to their own sentence instead of failing.
    const Json doc = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    for (const char *key : {"message", "detail", "error"}) {
        // A null value is passed over, so {"message": null, "detail": "x"} gives "x"; an empty
        // string does count as found.
        const auto it = doc.find(key);
        if (it != doc.end() && !it->is_null()) return jsonText(*it);
    }
    return std::nullopt;
}

// The server's own words win for 402, 422 and unlisted statuses, while 404 and 409 have fixed
// sentences. A 500 with an empty body gives failed with "Transcription failed (500)."
TranscribeResponse RecordingTranscriptionClient::outcomeOf(int status, const QByteArray &body) {
    switch (status) {
    case 200: return {TranscribeOutcome::alreadyDone, std::nullopt};
    case 202: return {TranscribeOutcome::accepted, std::nullopt};
    case 402:
        return {TranscribeOutcome::insufficientCredits,
                _extractMessage(body).value_or(QStringLiteral("Not enough credits to transcribe."))};
    case 404: return {TranscribeOutcome::notReady, QStringLiteral("Audio is not ready yet — try again in a moment.")};
    case 409: return {TranscribeOutcome::alreadyProcessing, QStringLiteral("This segment is already being transcribed.")};
    case 422:
        return {TranscribeOutcome::unsupportedLanguage,
                _extractMessage(body).value_or(QStringLiteral("That language is not supported."))};
    default:
        return {TranscribeOutcome::failed,
                _extractMessage(body).value_or(QStringLiteral("Transcription failed (%1).").arg(status))};
    }
}

QCoro::Task<TranscribeResponse> RecordingTranscriptionClient::requestSegmentTranscription(
    QString recordingId, QString segmentId, std::optional<QString> audioUrl, qint64 endMs, QString language,
    qint64 startMs, bool force) {
    // Declared outside the try because a reply that is not ok and a thrown exception share the log
    // line and the failed outcome below.
    QString failure;
    try {
        auto posting = ApiClient::post(path(recordingId, segmentId), body(audioUrl, endMs, language, startMs, force), {},
                                       std::chrono::milliseconds(Timeout));
        const ApiClient::Response r = co_await std::move(posting);
        if (r.ok()) co_return outcomeOf(r.status, r.body);
        failure = QStringLiteral("no answer (status %1)").arg(r.status);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    qWarning().noquote() << "RecordingTranscriptionClient: request failed: " + failure;
    co_return TranscribeResponse{TranscribeOutcome::failed, QStringLiteral("Could not reach the transcription service.")};
}

QString RecordingSpeakerClient::path(const QString &recordingId, const QString &segmentId, const QString &transcriptId) {
    return QStringLiteral("/api/v1/recordings/") + seg(recordingId) + QStringLiteral("/segments/") + seg(segmentId) +
           QStringLiteral("/transcripts/") + seg(transcriptId) + QStringLiteral("/tag-turn");
}

// The body is parsed before the status is looked at, so malformed JSON throws on an error status
// too; tagTurn catches that and answers none.
std::optional<Json> RecordingSpeakerClient::answerOf(int status, const QByteArray &body) {
    const Json doc = Json::parse(body.constData(), body.constData() + body.size());
    if (status == 200) {
        if (!doc.is_object()) return std::nullopt;
        return doc;
    }
    // Stays the answer when "detail" or its "error" is absent or null; {"detail": {"error": "x"}}
    // replaces it with "x".
    QString error = QStringLiteral("tag_failed");
    if (doc.is_object()) {
        const auto detail = doc.find("detail");
        if (detail != doc.end() && !detail->is_null()) {
            if (!detail->is_object()) throw std::runtime_error("the answer's detail is not an object");
            const auto e = detail->find("error");
            if (e != detail->end() && !e->is_null()) error = jsonText(*e);
        }
    }
    Json out = Json::object();
    out["error"] = error.toStdString();
    return out;
}

QCoro::Task<std::optional<Json>> RecordingSpeakerClient::tagTurn(QString recordingId, QString segmentId,
                                                                 QString transcriptId, int turnIndex,
                                                                 std::optional<QString> label, bool isSelf) {
    Json b = Json::object();
    b["turnIndex"] = turnIndex;
    // A missing label is sent as an explicit null, so the key is present in the request either
    // way.
    b["label"] = label ? Json(label->toStdString()) : Json();
    b["isSelf"] = isSelf;
    b["speakerId"] = Json();
    QString failure;
    try {
        auto posting = ApiClient::post(path(recordingId, segmentId, transcriptId), std::move(b), {},
                                       std::chrono::milliseconds(Timeout));
        const ApiClient::Response r = co_await std::move(posting);
        if (!r.ok()) throw std::runtime_error("no answer");
        // Kept inside the try so that what answerOf throws also ends in the log and an empty
        // result.
        co_return answerOf(r.status, r.body);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    qWarning().noquote() << "RecordingSpeakerClient.tagTurn failed: " + failure;
    co_return std::nullopt;
}

} // namespace qh
