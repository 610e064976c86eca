/*
 * Serves two POST routes on a person's recordings: one starts a transcription, the other names the
 * speaker of a transcript's turns. transcribe checks the request, marks the segment as processing
 * and answers, while the detached transcribing task decodes the audio, gets the words and writes
 * done or failed. Decoding and offline recognition run on worker threads. Both coroutines share a
 * Jobs object whose open flag drops when the route's handler is destroyed, so after each co_await
 * they must check it before they use the context again.
 */
#include "server/recordings/recording_endpoints.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent>
#include <memory>
#include <qcorofuture.h>

#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/stored_doc.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "platform/media/wav_audio.h"
#include "server/http_types.h"
#include "server/media/media_endpoint.h"
#include "server/media/media_settings.h"
#include "server/media/offline_transcriber.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::CloudArray;
using platform::cloud::detail::Mutation;
using Kind = MediaSettings::Kind;

platform::cloud::detail::DbCore &db(ServerContext &context) { return context.adminDb(); }

QString recordingPath(const QString &uid, const QString &rid) { return QStringLiteral("users/%1/recordings/%2").arg(uid, rid); }
QString segmentPath(const QString &uid, const QString &rid, const QString &sid) {
    return recordingPath(uid, rid) + QStringLiteral("/segments/") + sid;
}

// nullopt means there is no such document, which differs from an empty one. The caller gets its
// own JSON copy, so edits to it store nothing until adminWrite.
std::optional<Json> read(ServerContext &context, const QString &path) {
    const platform::cloud::detail::DocPtr doc = db(context).adminRead(path);
    if (!doc) return std::nullopt;
    return doc->data.toJson();
}

// Transcriptions in flight write back only while the server stands.
struct Jobs {
    // Valid only while open is true: a running job keeps this struct alive and may outlast the
    // context.
    ServerContext *ctx = nullptr;
    bool open = true;
};
// Held by the transcribe route's handler and destroyed with it, which closes the jobs. Copying is
// off because the destructor of a copy would close them while the server still stands.
struct JobsOwner {
    std::shared_ptr<Jobs> jobs;
    explicit JobsOwner(ServerContext *ctx) : jobs(std::make_shared<Jobs>(Jobs{ctx, true})) {}
    JobsOwner(const JobsOwner &) = delete;
    JobsOwner &operator=(const JobsOwner &) = delete;
    ~JobsOwner() { jobs->open = false; }
};

// The local file of the person's stored audio, or empty when the address is not one of their
// own objects here.
QString audioFileOf(ServerContext &context, const QString &uid, const QString &url) {
    if (url.isEmpty()) return {};
    try {
        platform::cloud::CloudStorage &storage = context.cloud->storage();
        const platform::cloud::StorageReference ref = storage.refFromURL(url);
        // The slash after the uid matters: without it, uid "ann" would also match
        // "users/anna/...".
        if (!ref.fullPath().startsWith(QStringLiteral("users/") + uid + u'/')) return {};
        const QString file = storage.objectFile(ref.bucket(), ref.fullPath());
        // A well-formed reference may name an object that has no file yet; the empty result lets
        // the caller try its next address.
        return QFileInfo(file).isFile() ? file : QString();
    } catch (const std::exception &) {
        return {};
    }
}

// Everything a job needs, held by value, because it runs on after the request has been answered.
struct TranscriptJob {
    QString uid, rid, sid, file, language;
    qint64 startMs = 0;
    qint64 endMs = 0;
    MediaSettings settings;
};

// Writes through the context, so call it only after checking jobs->open. A segment left as failed
// can be transcribed again without force.
void failSegment(ServerContext &ctx, const TranscriptJob &job, const QString &why) {
    qDebug().noquote() << "[recordings] transcription failed:" << why;
    db(ctx).adminWrite({Mutation::set(segmentPath(job.uid, job.rid, job.sid),
                                      CloudMap{{QStringLiteral("transcriptStatus"), QStringLiteral("failed")},
                                               {QStringLiteral("transcriptError"), why},
                                               {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}},
                                      true)});
}

// The parameters are taken by value so that the coroutine frame owns them; the handler that
// started the job has usually returned long before it ends.
QCoro::Task<> transcribing(std::shared_ptr<Jobs> jobs, TranscriptJob job) {
    // The worker gets copies of the path and span and nothing of the context, so it may finish
    // after the server has gone.
    auto decoding = QtConcurrent::run([file = job.file, start = job.startMs, end = job.endMs] {
        return RecordingEndpoints::decodeSpan(file, start, end);
    });
    std::optional<QByteArray> pcm = co_await std::move(decoding);
    // The server may have stopped during the wait. The job then ends without a write and the
    // segment stays at processing, which a later request needs force to get past.
    if (!jobs->open) co_return;
    if (!pcm) {
        failSegment(*jobs->ctx, job, QStringLiteral("The audio could not be read."));
        co_return;
    }
    QString words;
    QString engine;
    if (job.settings.usable()) {
        // decodeSpan gives bare samples, so they need a WAV header here; the 16000 must match the
        // rate ffmpeg is asked for.
        auto hearing = MediaEndpoint::transcribe(job.settings, platform::WavAudio::wrap(*pcm, 16000), "audio/wav");
        const MediaEndpoint::Result heard = co_await std::move(hearing);
        if (!jobs->open) co_return;
        if (!heard.ok()) {
            failSegment(*jobs->ctx, job, heard.error);
            co_return;
        }
        words = heard.text.trimmed();
        engine = QStringLiteral("endpoint");
    } else {
        // A sample takes 2 bytes, so the limit is 600 * 16000 * 2 = 19,200,000 bytes. Shorter
        // audio is left as it is, and the endpoint branch above sends the whole span.
        pcm->truncate(qsizetype(RecordingEndpoints::OfflineSecondsLimit) * 16000 * 2);
        auto working = QtConcurrent::run([samples = std::move(*pcm)] { return OfflineTranscriber::transcribe(samples); });
        const std::optional<QString> heard = co_await std::move(working);
        if (!jobs->open) co_return;
        if (!heard) {
            failSegment(*jobs->ctx, job, QStringLiteral("Speech recognition is not available on this computer."));
            co_return;
        }
        words = heard->trimmed();
        engine = QStringLiteral("pocketsphinx");
    }
    // No voice matching here: the whole segment is one turn of one speaker.
    CloudArray turns;
    // Hearing no words is not a failure: the transcript is stored with no turns and the segment
    // still becomes done. Turn times are in seconds, so a job of 1500 to 4000 ms gives start 1.5
    // and end 4.0.
    if (!words.isEmpty())
        turns.push_back(CloudMap{{QStringLiteral("speaker"), 0},
                                 {QStringLiteral("speakerId"), CloudValue()},
                                 {QStringLiteral("label"), QString()},
                                 {QStringLiteral("isAvatar"), false},
                                 {QStringLiteral("start"), double(job.startMs) / 1000.0},
                                 {QStringLiteral("end"), double(job.endMs) / 1000.0},
                                 {QStringLiteral("text"), words}});
    // Id128 gives 32 hex digits without braces or dashes, of which 20 are kept; the result also
    // passes safeId, as tagTurn requires.
    const QString tid = QUuid::createUuid().toString(QUuid::Id128).left(20);
    const QString segment = segmentPath(job.uid, job.rid, job.sid);
    // The new transcript and the segment that points to it through transcriptId go in one call.
    // Deleting transcriptError clears the message an earlier failed run may have left.
    db(*jobs->ctx).adminWrite({
        Mutation::set(segment + QStringLiteral("/transcripts/") + tid,
                      CloudMap{{QStringLiteral("transcript"), words},
                               {QStringLiteral("language"), job.language},
                               {QStringLiteral("engine"), engine},
                               {QStringLiteral("speakerTurns"), std::move(turns)},
                               {QStringLiteral("emotionStatus"), QStringLiteral("none")},
                               {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}},
                      false),
        Mutation::set(segment,
                      CloudMap{{QStringLiteral("transcriptStatus"), QStringLiteral("done")},
                               {QStringLiteral("transcriptId"), tid},
                               {QStringLiteral("transcriptPreview"), words.left(RecordingEndpoints::PreviewLength)},
                               {QStringLiteral("transcriptEngine"), engine},
                               {QStringLiteral("transcriptError"), CloudValue::deleteField()},
                               {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}},
                      true),
    });
}

QCoro::Task<Reply> transcribe(std::shared_ptr<Jobs> jobs, Request r) {
    // This reference does not keep the context alive: past the co_await below it may be used only
    // once jobs->open has been checked.
    ServerContext &ctx = *jobs->ctx;
    const QString rid = r.params.value(QStringLiteral("rid"));
    const QString sid = r.params.value(QStringLiteral("sid"));
    // The ids are checked before they are joined into document paths.
    if (!RecordingEndpoints::safeId(rid) || !RecordingEndpoints::safeId(sid))
        co_return Reply::detail(400, QStringLiteral("That is not a recording or segment id."));
    // A missing or unreadable body counts as an empty object, since each field read from it has a
    // fallback.
    const Json body = r.jsonObject().value_or(Json::object());
    const bool force = json::isTrue(body, "force");
    const std::optional<Json> recording = read(ctx, recordingPath(r.uid, rid));
    const std::optional<Json> segment = read(ctx, segmentPath(r.uid, rid, sid));
    if (!recording || !segment) co_return Reply::detail(404, QStringLiteral("There is no such recording segment."));
    const QString status = json::string(*segment, "transcriptStatus");
    // force passes both this check and the next, so a finished segment can be redone and one left
    // at processing by a stopped job can be restarted.
    if (!force && status == QLatin1String("processing"))
        co_return Reply::detail(409, QStringLiteral("This segment is already being transcribed."));
    if (!force && status == QLatin1String("done")) co_return Reply::json(Json{{"status", "done"}});

    // The values are matched to TranscriptJob's fields by position, so reordering its strings
    // would mix them up without a compile error. The file and the span are filled in below.
    TranscriptJob job{r.uid, rid, sid, {}, json::string(body, "language"), 0, 0, {}};
    if (job.language.isEmpty()) job.language = json::string(*segment, "language");
    if (job.language.isEmpty()) job.language = QStringLiteral("auto");
    // Start and end fall back separately: a body with only startMs 2000, on a segment of 0 to
    // 5000, gives 2000 to 5000. If neither source has a span, both are 0 and the request is
    // refused as empty.
    job.startMs = json::optInt(json::member(body, "startMs")).value_or(json::optInt(json::member(*segment, "startMs")).value_or(0));
    job.endMs = json::optInt(json::member(body, "endMs")).value_or(json::optInt(json::member(*segment, "endMs")).value_or(0));
    if (job.startMs < 0 || job.endMs <= job.startMs) co_return Reply::detail(400, QStringLiteral("The segment's span is empty."));
    // The segment's own audio, else the recording's; only the person's own objects are read.
    for (const QString &url : {json::string(body, "audioUrl"), json::string(*segment, "audioUrl"), json::string(*recording, "audioUrl")}) {
        // An address that yields no file does not end the search; the next one is tried, from the
        // request's own to the recording's.
        job.file = audioFileOf(ctx, r.uid, url);
        if (!job.file.isEmpty()) break;
    }
    if (job.file.isEmpty()) co_return Reply::detail(404, QStringLiteral("The audio is not uploaded yet."));

    auto loading = MediaSettings::load(ctx.dataDirectory, Kind::Transcription);
    job.settings = co_await std::move(loading);
    if (!jobs->open) co_return Reply::detail(503, QStringLiteral("The server is stopping."));
    // These refusals come before the status is written, so a segment that cannot be transcribed
    // here keeps the status it had.
    if (!job.settings.usable()) {
        if (!RecordingEndpoints::offlineHears(job.language))
            co_return Reply::detail(422, QStringLiteral("Without a transcription endpoint only English is transcribed here. Set %1 to "
                                                        "transcribe other languages.")
                                             .arg(QString::fromLatin1(MediaSettings::TranscribeModelVariable)));
        if (!OfflineTranscriber::available())
            co_return Reply::detail(503, QStringLiteral("Speech recognition is not available: the PocketSphinx model is missing "
                                                        "(install pocketsphinx-en-us), and %1 is not set.")
                                             .arg(QString::fromLatin1(MediaSettings::TranscribeModelVariable)));
    }
    const QString executionId = QStringLiteral("transcribe_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // Must come before the job starts, or processing could overwrite the job's own done or failed.
    // It also reads job.language, which the move below takes away.
    db(ctx).adminWrite({Mutation::set(segmentPath(r.uid, rid, sid),
                                      CloudMap{{QStringLiteral("transcriptStatus"), QStringLiteral("processing")},
                                               {QStringLiteral("language"), job.language},
                                               {QStringLiteral("executionId"), executionId},
                                               {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}},
                                      true)});
    // The job gets its own share of jobs, so the open flag can still be read after the handler and
    // its owner are gone.
    platform::fireAndForget(transcribing(jobs, std::move(job)), QStringLiteral("[recordings] transcribe"));
    co_return Reply::json(202, Json{{"status", "processing"}, {"executionId", executionId.toStdString()}});
}

// Gives a short code inside an object, such as {"detail": {"error": "bad_id"}}, where
// Reply::detail gives a sentence.
Reply tagFailure(int status, const char *error) { return Reply::json(status, Json{{"detail", {{"error", error}}}}); }

QCoro::Task<Reply> tagTurn(ServerContext *ctx, Request r) {
    const QString rid = r.params.value(QStringLiteral("rid"));
    const QString sid = r.params.value(QStringLiteral("sid"));
    const QString tid = r.params.value(QStringLiteral("tid"));
    if (!RecordingEndpoints::safeId(rid) || !RecordingEndpoints::safeId(sid) || !RecordingEndpoints::safeId(tid))
        co_return tagFailure(400, "bad_id");
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return tagFailure(400, "bad_body");
    const QString path = segmentPath(r.uid, rid, sid) + QStringLiteral("/transcripts/") + tid;
    const std::optional<Json> transcript = read(*ctx, path);
    if (!transcript) co_return tagFailure(404, "transcript_not_found");
    const Json *stored = json::member(*transcript, "speakerTurns");
    // Turns that are missing or not an array count as none, so whatever index is sent is then out
    // of range.
    Json turns = stored && stored->is_array() ? *stored : Json::array();
    const std::optional<qint64> index = json::optInt(json::member(*body, "turnIndex"));
    // The order matters: the index must be present and not negative before it is cast to size_t,
    // and in range before the turn is looked at.
    if (!index || *index < 0 || *index >= qint64(turns.size()) || !turns[size_t(*index)].is_object())
        co_return tagFailure(400, "turn_out_of_range");
    const bool self = json::isTrue(*body, "isSelf");
    const QString label = json::string(*body, "label").trimmed();
    // A turn marked as the person's own needs no label; one that is sent is ignored.
    if (!self && label.isEmpty()) co_return tagFailure(400, "label_missing");
    // No voice matching: the label names this turn and every turn of the same speaker.
    const Json speaker = turns[size_t(*index)].value("speaker", Json());
    const std::string name = self ? "Me" : label.left(80).toStdString();
    // The id is built from the lowercased label, so "Anna" and "anna" both become "label:anna"
    // while the shown label keeps its case.
    const std::string speakerId = self ? "self" : "label:" + label.left(80).toLower().toStdString();
    for (size_t i = 0; i < turns.size(); ++i) {
        Json &turn = turns[i];
        if (!turn.is_object()) continue;
        // With speakers 0, 1, 0 and index 2, turns 0 and 2 are renamed. A turn without a speaker
        // is never grouped with others, so then only the chosen one changes.
        if (i != size_t(*index) && (speaker.is_null() || turn.value("speaker", Json()) != speaker)) continue;
        turn["label"] = name;
        turn["speakerId"] = speakerId;
        turn["isAvatar"] = self;
    }
    // The whole array is written back, untouched turns included. No co_await stands between the
    // read and this write, so no other coroutine on this thread runs in between at a suspension.
    db(*ctx).adminWrite({Mutation::set(path,
                                       CloudMap{{QStringLiteral("speakerTurns"), CloudValue::fromJson(turns)},
                                                {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}},
                                       true)});
    co_return Reply::json(Json{{"turns", turns}});
}

} // namespace

// An unstated language is accepted as if it were English. The match is by case and by whole code:
// "en-GB" passes, "eng" and "EN" do not.
bool RecordingEndpoints::offlineHears(const QString &language) {
    return language.isEmpty() || language == QLatin1String("auto") || language == QLatin1String("en") ||
           language.startsWith(QLatin1String("en-"));
}

bool RecordingEndpoints::safeId(const QString &id) {
    // Slashes and dots do not match, so an id cannot add a level to a document path. The pattern
    // is static so that it is built only once.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

std::optional<QByteArray> RecordingEndpoints::decodeSpan(const QString &file, qint64 startMs, qint64 endMs) {
    QProcess ffmpeg;
    // Placed before -i, -ss and -t apply to the input, so ffmpeg seeks to the start instead of
    // decoding up to it. A span of 1500 to 4000 ms becomes "1.500" and "2.500", and yields about
    // 2.5 * 16000 * 2 = 80,000 bytes.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-ss"),
                  QString::number(double(startMs) / 1000.0, 'f', 3), QStringLiteral("-t"),
                  QString::number(double(endMs - startMs) / 1000.0, 'f', 3), QStringLiteral("-i"), file, QStringLiteral("-vn"),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-f"),
                  QStringLiteral("s16le"), QStringLiteral("pipe:1")});
    // Also the way out when ffmpeg is not installed.
    if (!ffmpeg.waitForStarted(10000)) return std::nullopt;
    QByteArray out;
    while (ffmpeg.state() != QProcess::NotRunning) {
        // A failed wait counts as a stall only while the process still runs; after its exit it
        // just means no more output. The 120 seconds limit the gap between pieces of output, not
        // the whole run.
        if (!ffmpeg.waitForReadyRead(120000) && ffmpeg.state() != QProcess::NotRunning) {
            ffmpeg.kill();
            ffmpeg.waitForFinished(2000);
            return std::nullopt;
        }
        out += ffmpeg.readAllStandardOutput();
    }
    // Takes what was still buffered when the process ended.
    out += ffmpeg.readAllStandardOutput();
    // Samples from a run that failed part way are dropped, so a caller never gets a cut-off span
    // as if it were whole.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) return std::nullopt;
    return out;
}

void RecordingEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    // The handler holds the owner but passes on only owner->jobs. If a running job held the owner
    // too, the flag could not drop until that job had ended.
    auto owner = std::make_shared<JobsOwner>(ctx);
    routes.add("POST", QString::fromLatin1(TranscribePattern), Access::Person,
               [owner](Request r) { return transcribe(owner->jobs, std::move(r)); });
    // tagTurn never suspends, so a plain context pointer is enough; a co_await added there would
    // need the Jobs check as well.
    routes.add("POST", QString::fromLatin1(TagTurnPattern), Access::Person, [ctx](Request r) { return tagTurn(ctx, std::move(r)); });
}

} // namespace qh::server
