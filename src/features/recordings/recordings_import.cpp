// RecordingsController: an audio file from this computer becomes a recording and is transcribed.
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include "features/recordings/recordings_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/os/pickers.h"
#include "platform/time/clock.h"
#include "services/media_tools/ffmpeg_wrapper.h"
#include "services/recordings/recording_transcription_client.h"
#include "services/storage/local_media_store.h"

namespace qh {

namespace {

// The suffix is lower-cased before the lookup, so "MP3" and "mp3" both give audio/mpeg. A suffix
// outside the table, or none at all, gets the generic type, so an unfamiliar extension does not
// stop an import.
QString contentTypeOf(const QString &suffix) {
    static const QHash<QString, QString> types{{"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},  {"aac", "audio/aac"},
                                               {"wav", "audio/wav"},  {"ogg", "audio/ogg"},  {"opus", "audio/ogg"},
                                               {"flac", "audio/flac"}, {"webm", "audio/webm"}};
    return types.value(suffix.toLower(), QStringLiteral("application/octet-stream"));
}

// Id128 writes 32 hex digits without braces or hyphens, so the same id serves as a record key and
// as part of a file name.
QString newId() { return QUuid::createUuid().toString(QUuid::Id128); }

} // namespace

// These suffixes are the keys of the table in contentTypeOf(). One added only here could be picked
// but would upload as application/octet-stream.
const QStringList RecordingsController::ImportFilters{
    QStringLiteral("Audio (*.mp3 *.m4a *.aac *.wav *.ogg *.opus *.flac *.webm)")};

void RecordingsController::importAudio() {
    // The lambda captures nothing and takes the pointer as a parameter, because a coroutine copies
    // its parameters into its frame, while captures would vanish with the closure when
    // importAudio() returns.
    auto run = [](QPointer<RecordingsController> self) -> QCoro::Task<QString> {
        platform::FilePickRequest request;
        request.title = QStringLiteral("Import audio");
        request.nameFilters = ImportFilters;
        auto asking = platform::Pickers::current().pickFile(std::move(request));
        const std::optional<QString> chosen = co_await std::move(asking);
        // The controller may be destroyed while the picker is open, so the pointer is tested
        // before it is used. A picker that yields no file ends the same way, with an empty answer.
        if (!self || !chosen) co_return QString();
        co_return co_await self->importAudioFile(*chosen);
    };
    _say(run(QPointer(this)), QStringLiteral("Import audio"));
}

// Reads no member of the controller, and should stay that way: the body resumes after several
// awaits, by which time the controller may be gone. The path is taken by value so that the frame
// owns it throughout.
QCoro::Task<QString> RecordingsController::importAudioFile(QString source) {
    const QFileInfo info(source);
    if (!info.isFile() || !info.isReadable()) co_return QStringLiteral("That file could not be read.");
    auto probing = FFmpegWrapper::probeDurationMs(source);
    const std::optional<qint64> duration = co_await std::move(probing);
    // A zero duration must stop here, since the window loop below would then make no segments at
    // all.
    if (!duration || *duration <= 0) co_return QStringLiteral("That file holds no audio this computer can play.");

    // A copy in the recordings folder: only files there are uploaded, and the person's own file stays as it is.
    RecordingSession recording;
    recording.id = newId();
    // completeBaseName() drops only the last suffix: "talk.part1.mp3" becomes "talk.part1". A
    // blank name falls back to "Recording".
    recording.title = info.completeBaseName().trimmed().isEmpty() ? QStringLiteral("Recording") : info.completeBaseName().trimmed();
    recording.createdAt = platform::now();
    recording.durationMs = *duration;
    recording.source = RecordingSource::web;
    const QString folder = co_await LocalMediaStore::dir(QStringLiteral("recordings"));
    // Naming the copy after the new id keeps two imports of one file apart. QFile::copy() does not
    // overwrite, so a clash of names would fail the import.
    const QString copy = folder + u'/' + recording.id + (info.suffix().isEmpty() ? QString() : u'.' + info.suffix().toLower());
    if (!QFile::copy(source, copy)) co_return QStringLiteral("That file could not be copied into your recordings.");
    recording.storedLocalPath = copy;
    recording.sizeBytes = QFileInfo(copy).size();

    RecordingsRepository repository;  // holds no state, so it may outlive this controller
    // The recording is stored before the upload, so the later patch with the address has a record
    // to change. An exception in any of these steps ends the import before segments exist.
    try {
        co_await repository.upsert(recording);
        auto uploading = repository.uploadAudio(recording.id, copy, contentTypeOf(info.suffix()));
        const QString url = co_await std::move(uploading);
        Json fields = Json::object();
        fields["audioUrl"] = url.toStdString();
        co_await repository.patch(recording.id, fields);
        recording.audioUrl = url;
    } catch (const std::exception &e) {
        co_return QStringLiteral("Could not import “%1”: %2").arg(recording.title, QString::fromUtf8(e.what()));
    }

    // The windows the library makes for a recording of this length, each transcribed.
    QList<RecordingSegment> windows;
    // The windows touch and the last is cut to the duration. With W for WindowMs, a length of 2.5
    // W gives 0–W, W–2 W and 2 W–2.5 W, while exactly 2 W gives two windows and no empty third.
    for (qint64 start = 0, n = 0; start < recording.durationMs; start += RecordingsRepository::WindowMs, ++n) {
        RecordingSegment s;
        s.id = newId();
        s.recordingId = recording.id;
        s.index = n;
        s.startMs = start;
        s.endMs = std::min(start + RecordingsRepository::WindowMs, recording.durationMs);
        // Only when one window covers the whole recording is the full file also that segment's
        // audio. A length equal to WindowMs still counts as one window.
        if (recording.durationMs <= RecordingsRepository::WindowMs) s.audioUrl = recording.audioUrl;
        windows << s;
    }
    std::optional<QString> refusal;
    // Each segment is stored before its transcription is requested, because the request refers to
    // it by id. A refusal does not end the loop, so later windows still get their turn.
    for (const RecordingSegment &s : windows) {
        co_await repository.upsertSegment(s);
        auto asking = RecordingTranscriptionClient::requestSegmentTranscription(recording.id, s.id, recording.audioUrl, s.endMs,
                                                                                s.language, s.startMs);
        const TranscribeResponse answer = co_await std::move(asking);
        // alreadyDone counts as success. Only the first refusal is kept: answers of accepted,
        // refused A, refused B report A.
        if (answer.outcome != TranscribeOutcome::accepted && answer.outcome != TranscribeOutcome::alreadyDone && !refusal)
            refusal = answer.message.value_or(QStringLiteral("Could not start transcription."));
    }
    if (refusal) co_return QStringLiteral("Imported “%1”, but it was not transcribed: %2").arg(recording.title, *refusal);
    co_return QStringLiteral("Imported “%1”. Transcription started — this can take a few minutes.").arg(recording.title);
}

} // namespace qh
