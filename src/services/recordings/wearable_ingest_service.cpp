/*
 * Gathers channel messages into one in-memory session per id, joins that session's chunks and
 * hands the result to a journal taker or to the repository. handle() fills _sessions, and
 * finalize() runs once the announced number of chunks is in or a grace or idle timer fires.
 * finalize() moves the id from _sessions to _claimed, which later messages and the recovery scan
 * consult so that one id is not worked on twice. recoverStrandedAudio() builds the same kind of
 * recording from files on disk. The long steps are coroutines, so members can change, or the
 * service can go away, across an await.
 */
#include "services/recordings/wearable_ingest_service.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <map>

#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "base/api/home_controller_port.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "services/media_tools/ffmpeg_wrapper.h"
#include "services/recordings/watch_journal.h"
#include "services/storage/local_media_store.h"

namespace qh {

namespace {

using platform::channels::MethodChannel;
using platform::channels::MethodResult;

const QString kTag = QStringLiteral("WearableIngest: ");
const QString kWatchTitle = QStringLiteral("Watch recording");

void log(const QString &line) { qDebug().noquote() << kTag + line; }

// Message values to the model's JSON, for the heart-rate timeline.
Json jsonOf(const QVariant &value) {
    // Recurses through lists and maps. Signed and unsigned whole numbers both go through
    // toLongLong, and a type not listed here ends up as its text form.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantList: {
        Json list = Json::array();
        for (const QVariant &v : value.toList()) list.push_back(jsonOf(v));
        return list;
    }
    case QMetaType::QVariantMap: {
        Json map = Json::object();
        const QVariantMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) map[it.key().toStdString()] = jsonOf(it.value());
        return map;
    }
    default:
        return value.toString().toStdString();
    }
}

// A missing key and a null value both read as empty text, so callers need a single isEmpty() test
// for "not sent".
QString textOf(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

bool isNumber(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A missing file counts as 0 bytes, so the callers' size <= 0 test covers both "not written" and
// "written but empty".
qint64 fileSize(const QString &path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace

WearableIngestService::Folders WearableIngestService::Folders::ofThisApp() {
    return {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QDir::tempPath()};
}

WearableIngestService::WearableIngestService(platform::channels::Messenger &messenger, Folders folders, QObject *parent)
    : QObject(parent), _messenger(&messenger), _folders(std::move(folders)) {}

WearableIngestService::~WearableIngestService() {
    // Running timers are cancelled first, since their callbacks lead back into this object. The
    // channel handler is cleared only if start() installed it and the messenger still exists.
    for (const SessionPtr &s : std::as_const(_sessions)) {
        s->graceTimer.cancel();
        s->idleTimer.cancel();
    }
    if (_started && _messenger) MethodChannel(ChannelName, *_messenger).setMethodCallHandler({});
}

WearableIngestService &WearableIngestService::instance() {
    // The service is created on first use and is not deleted, so it lives until the process ends.
    // The initialiser of a function-local static runs once, even with several threads calling.
    static WearableIngestService *service = [] {
        auto *made = new WearableIngestService(platform::channels::Messenger::instance(), Folders::ofThisApp());
        // The home controller is looked up per entry: it comes and goes with the signed-in session.
        auto journal = std::make_shared<WatchJournal>(
            platform::channels::Messenger::instance(), platform::prefs::Prefs::instance(),
            [](QString text) -> QCoro::Task<bool> {
                platform::Registry &registry = platform::Registry::instance();
                // The shared pointer is held across the await below, so the controller stays alive
                // until the entry is created even if the registry lets go of it meanwhile.
                std::shared_ptr<HomeControllerPort> home =
                    registry.isRegistered<HomeControllerPort>() ? registry.tryFind<HomeControllerPort>() : nullptr;
                if (!home) co_return false;
                const bool stored = co_await home->createJournalEntryFromText(text);
                co_return stored;
            });
        // The lambda owns a share of the journal, which ties the journal's lifetime to the taker
        // stored in the service.
        made->setJournalTaker([journal](QString id, QString path, qint64 durationMs) {
            return journal->journalFromAudio(std::move(id), std::move(path), durationMs);
        });
        return made;
    }();
    return *service;
}

// ---- readers

qint64 WearableIngestService::toInt(const QVariant &value) {
    // Reads leniently and falls back to 0: 2.9 gives 2, -2.9 gives -2, the text " 42 " gives 42,
    // while "4.5", "abc", null and a missing value give 0. A caller cannot tell a sent 0 from an
    // unreadable value.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return static_cast<qint64>(value.toDouble()); // towards zero
    default: {
        bool ok = false;
        const qint64 n = (value.isNull() ? QString() : value.toString()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    }
}

// Unlike toInt(), this keeps "no value" apart from 0: missing, null and unparsable input give
// nullopt, while the text " 61.5 " gives 61.5.
std::optional<double> WearableIngestService::toDouble(const QVariant &value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (isNumber(value)) return value.toDouble();
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

std::optional<BiometricSummary> WearableIngestService::parseBiometrics(const QVariantMap &m) {
    const std::optional<double> avg = toDouble(m.value(QStringLiteral("avgHeartRate")));
    const qint64 count = toInt(m.value(QStringLiteral("hrSampleCount")));
    std::vector<std::pair<qint64, qint64>> timeline;
    // A malformed timeline costs just the timeline. The vector stays empty and the other readings
    // in the message are still used.
    try {
        timeline = BiometricSummary::parseHrTimeline(jsonOf(m.value(QStringLiteral("hrTimeline"))));
    } catch (const std::exception &e) {
        log(QStringLiteral("unreadable heart-rate timeline: ") + QString::fromUtf8(e.what()));
    }
    // Average, sample count and timeline decide whether there is a summary at all. A message
    // carrying nothing but minHeartRate 60 yields nullopt, whereas hrSampleCount 5 alone yields a
    // summary with no average.
    if (!avg && count == 0 && timeline.empty()) return std::nullopt;
    BiometricSummary b;
    b.avgHeartRate = avg;
    b.minHeartRate = toDouble(m.value(QStringLiteral("minHeartRate")));
    b.maxHeartRate = toDouble(m.value(QStringLiteral("maxHeartRate")));
    b.activeEnergyKcal = toDouble(m.value(QStringLiteral("activeEnergyKcal")));
    b.sampleCount = count;
    b.hrTimeline = std::move(timeline);
    return b;
}

QString WearableIngestService::concatListLine(const QString &path) {
    QString escaped = path;
    // Inside single quotes the list format has no escape, so the quote is closed, an escaped one
    // is written and the quote is opened again: /tmp/it's.m4a becomes file '/tmp/it'\''s.m4a'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("file '") + escaped + QStringLiteral("'\n");
}

// ---- start and the channel

QCoro::Task<> WearableIngestService::start() {
    // The flag is set before the first await, so a second call made while the first is still
    // draining returns at once.
    if (_started || !_messenger) co_return;
    _started = true;
    const MethodChannel channel(ChannelName, *_messenger);
    QPointer<WearableIngestService> self(this);
    // The handler is in place before the pending items are requested, so a chunk reported during
    // that wait is not missed. One that arrives both ways is dropped by the seq check in handle().
    // The guarded pointer lets the call still be answered after the service is gone.
    channel.setMethodCallHandler([self](const QString &method, const QVariant &arguments, MethodResult result) {
        if (self) self->onCall(method, arguments);
        result.success();
    });
    try {
        const QVariant pending = co_await channel.invokeMethod(QStringLiteral("getPendingIngests"));
        if (!self) co_return;
        if (pending.typeId() == QMetaType::QVariantList) {
            const QVariantList items = pending.toList();
            for (const QVariant &item : items) {
                // An entry that is not a map is skipped on its own; the rest of the queue is still
                // handled.
                if (item.typeId() != QMetaType::QVariantMap) continue;
                handle(item.toMap());
            }
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("drain failed: ") + QString::fromUtf8(e.what()));
    }
    // Recovery follows the drain even when the drain failed. Sessions completed by the drain have
    // claimed their ids by then, because a QCoro task runs at once up to its first suspension, so
    // the scan passes over them.
    if (!self) co_return;
    platform::fireAndForget(recoverStrandedAudio(), QStringLiteral("WearableIngest: recovery"));
}

void WearableIngestService::onCall(const QString &method, const QVariant &arguments) {
    if (method != u"onSegment" || arguments.typeId() != QMetaType::QVariantMap) return;
    handle(arguments.toMap());
}

void WearableIngestService::handle(const QVariantMap &m) {
    const QString kindText = textOf(m, "kind");
    // A message without a kind is treated as an audio chunk.
    const QString kind = kindText.isEmpty() ? QStringLiteral("audio") : kindText;
    const QString type = textOf(m, "type");
    if (kind == u"control" && (type == u"breathing_complete" || type == u"start_meditation")) {
        handleWellnessControl(type, m);
        return;
    }
    const QString id = textOf(m, "sessionId");
    // Messages for a claimed id are dropped, so a late chunk cannot open a second session for
    // audio that is already being finalised or recovered.
    if (id.isEmpty() || _claimed.contains(id)) return;

    // Chunks and the closing message may come in either order; whichever is first creates the
    // session.
    SessionPtr session = _sessions.value(id);
    if (!session) {
        session = std::make_shared<WatchSession>();
        session->sessionId = id;
        _sessions.insert(id, session);
    }
    const QString intent = textOf(m, "intent");
    if (!intent.isEmpty()) session->intent = intent;
    // The session is finished when the timer fires, unless the service or the session is gone.
    const auto finalizeAfter = [this, weak = std::weak_ptr<WatchSession>(session)](platform::TimerHandle &timer,
                                                                                  std::chrono::seconds delay) {
        timer = platform::Clock::current().singleShot(delay, [self = QPointer<WearableIngestService>(this), weak] {
            if (const SessionPtr s = weak.lock(); s && self) self->scheduleFinalize(s);
        });
    };

    if (kind == u"audio") {
        const QString path = textOf(m, "localPath");
        const qint64 seq = toInt(m.value(QStringLiteral("seq")));
        // The same chunk can be reported twice, for example live and in the drain. Chunks are told
        // apart by seq, and the first path received for a seq is the one kept.
        const bool known = std::any_of(session->segs.cbegin(), session->segs.cend(),
                                       [seq](const Seg &s) { return s.seq == seq; });
        if (!path.isEmpty() && !known) session->segs.append(Seg{seq, path});
        const QVariant start = m.value(QStringLiteral("startTime"));
        // The first chunk that carries a start time settles it; later values are ignored.
        if (!session->startTime && start.isValid() && !start.isNull()) session->startTime = toInt(start);
        // Each chunk pushes the idle deadline back by IdleAfter: chunks at 0 s and 20 s move it
        // from 30 s to 50 s. After the closing message the grace timer governs, so the idle timer
        // is not started again.
        if (!session->complete) {
            session->idleTimer.cancel();
            finalizeAfter(session->idleTimer, IdleAfter);
        }
        maybeFinalize(session);
    } else if (kind == u"control" && type == u"session_complete") {
        session->durationMs = toInt(m.value(QStringLiteral("durationMs")));
        session->totalSegments = toInt(m.value(QStringLiteral("totalSegments")));
        session->biometrics = parseBiometrics(m);
        // The counts are stored before the flag is used by maybeFinalize(). With totalSegments 3
        // and two chunks present, the session waits up to GraceAfter for the third and is finished
        // with two if it does not come. Without a closing message the idle timer finishes the
        // session, with durationMs still 0 and no biometrics.
        session->complete = true;
        session->idleTimer.cancel();
        session->graceTimer.cancel();
        finalizeAfter(session->graceTimer, GraceAfter);
        maybeFinalize(session);
    }
}

void WearableIngestService::handleWellnessControl(const QString &type, const QVariantMap &m) {
    if (type == u"breathing_complete") {
        log(QStringLiteral("breathing_complete breaths=") + QString::number(toInt(m.value(QStringLiteral("breaths")))) +
            QStringLiteral(" hr ") + textOf(m, "startHr") + QStringLiteral("->") + textOf(m, "endHr"));
    } else {
        log(QStringLiteral("start_meditation requested (origin=") + textOf(m, "origin") + QStringLiteral(")"));
    }
}

void WearableIngestService::maybeFinalize(const SessionPtr &session) {
    // A total of 0, which is also what a missing or unreadable one reads as, means there is no
    // number to wait for, so the closing message finishes the session at once.
    if (session->complete && (session->totalSegments <= 0 || session->segs.size() >= session->totalSegments))
        scheduleFinalize(session);
}

// May be reached from a timer and from maybeFinalize() for the same session; finalize() turns the
// second run away through its finalizing flag.
void WearableIngestService::scheduleFinalize(const SessionPtr &session) {
    platform::fireAndForget(finalize(session), QStringLiteral("WearableIngest: finalize"));
}

// ---- finalising

QCoro::Task<QString> WearableIngestService::recordingsDir() {
    QString dir = co_await LocalMediaStore::dir(QStringLiteral("recordings"));
    co_return dir;
}

void WearableIngestService::deleteFiles(const QStringList &paths) {
    for (const QString &p : paths)
        if (QFileInfo::exists(p)) QFile::remove(p);
}

// The arguments are taken by value because the coroutine outlives the caller's expression. The row
// is written before the upload, so a failed upload still leaves a recording that points at its
// local file; the address is then patched in as a single field.
QCoro::Task<> WearableIngestService::store(RecordingSession recording, QString file) {
    co_await _repo.upsert(recording);
    const QString url = co_await _repo.uploadAudio(recording.id, file, QStringLiteral("audio/mp4"));
    Json fields = Json::object();
    fields["audioUrl"] = url.toStdString();
    co_await _repo.patch(recording.id, fields);
    // The default segment is made from a copy that already carries the uploaded address, which the
    // recording passed in does not have.
    const RecordingSession withAudio = recording.copyWith(url);
    co_await _repo.ensureDefaultSegment(withAudio);
}

// Takes the shared pointer by value: the session leaves _sessions a few lines down, and this copy
// keeps it alive through the awaits.
QCoro::Task<> WearableIngestService::finalize(SessionPtr session) {
    if (session->finalizing) co_return;
    session->finalizing = true;
    session->graceTimer.cancel();
    session->idleTimer.cancel();
    const QString id = session->sessionId;
    // The entry is removed only if it is still this session, so another one registered under the
    // same id would stay.
    if (_sessions.value(id) == session) _sessions.remove(id);
    // A session with no chunks ends before its id is claimed, so audio that arrives later can
    // still open a new session.
    if (session->segs.isEmpty()) co_return;

    QStringList chunkPaths;
    for (const Seg &s : std::as_const(session->segs)) chunkPaths << s.localPath;
    if (_claimed.contains(id)) {
        deleteFiles(chunkPaths);
        co_return;
    }
    // The claim comes before the first await. During that wait handle() and recoverSession()
    // already see the id as taken.
    _claimed.insert(id);
    QPointer<WearableIngestService> self(this);

    try {
        const bool exists = co_await _repo.recordingExists(id);
        if (!self) co_return;
        // The repository remembers ids across runs, which _claimed does not, so chunks of a
        // session stored earlier are recognised here and removed.
        if (exists) {
            deleteFiles(chunkPaths);
            log(QStringLiteral("dropped late duplicate for ") + id + QStringLiteral(" (already ingested)"));
            co_return;
        }
        QList<Seg> segs = session->segs;
        // Chunks are held in order of arrival, so 2, 0, 1 has to become 0, 1, 2 before joining or
        // the audio would play out of order.
        std::stable_sort(segs.begin(), segs.end(), [](const Seg &a, const Seg &b) { return a.seq < b.seq; });
        QStringList ordered;
        for (const Seg &s : std::as_const(segs)) ordered << s.localPath;

        const QString dir = co_await recordingsDir();
        // The recovery scan finds this file again by its name, so the prefix and extension must
        // stay in step with the pattern in recoverStrandedAudio().
        const QString joined = dir + QStringLiteral("/watch_") + id + QStringLiteral(".m4a");
        const bool ok = co_await concat(ordered, joined);
        if (!self) co_return;
        const qint64 size = fileSize(joined);
        if (!ok || size <= 0) {
            // Giving up the claim lets later messages or a recovery scan work on this id again,
            // and the chunks are left on disk for that.
            _claimed.remove(id);
            log(QStringLiteral("concat failed for ") + id + QStringLiteral(" — keeping chunks to retry"));
            co_return;
        }
        // Chunks go only once a non-empty joined file exists. From here on that file is this
        // session's audio.
        deleteFiles(ordered);
        const std::optional<qint64> probed = co_await FFmpegWrapper::probeDurationMs(joined);
        if (!self) co_return;
        // The measured length wins when it is at least 1 ms; otherwise the length the watch
        // reported is used. A probe of 61250 against a reported 61000 stores 61250, and a probe of
        // 0 stores 61000.
        const qint64 duration = probed && *probed >= 1 ? *probed : session->durationMs;

        const bool journal = session->intent == u"journal";
        if (journal && _journalTaker) {
            const bool taken = co_await _journalTaker(id, joined, duration);
            if (!self) co_return;
            // When the taker accepts, the work ends with no recording row and no upload from here.
            // A refusal, or no taker, carries on to the normal recording below.
            if (taken) co_return;
        }

        RecordingSession r;
        r.id = id;
        // A journal nobody could take is kept, visibly, so the spoken words are not lost.
        r.title = journal ? JournalKeptTitle : kWatchTitle;
        r.createdAt = session->startTime ? platform::Timestamp::fromMillis(*session->startTime) : platform::now();
        r.durationMs = duration;
        r.source = RecordingSource::appleWatch;
        r.storedLocalPath = joined;
        r.sizeBytes = size;
        r.captureStatus = CaptureStatus::complete;
        r.transcriptStatus = TranscriptStatus::none;
        r.biometrics = session->biometrics;
        r.hidden = false;
        co_await store(r, joined);
        log(QStringLiteral("ingested watch recording ") + id + QStringLiteral(" (") + QString::number(segs.size()) +
            QStringLiteral(" segs)"));
    } catch (const std::exception &e) {
        // Nothing is deleted here and the claim stays, so this run ignores further messages for
        // the id. What is on disk is left for the scan of a later start.
        log(QStringLiteral("finalize deferred (recording preserved): ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> WearableIngestService::concat(QStringList chunks, QString output) {
    // One chunk needs no list file; it is copied straight into the output container. The -y option
    // lets a leftover output from an earlier attempt be overwritten instead of making ffmpeg ask.
    if (chunks.size() == 1) {
        const QStringList args{QStringLiteral("-y"), QStringLiteral("-i"), chunks.front(), QStringLiteral("-c"),
                               QStringLiteral("copy"), output};
        const FFmpegResult result = co_await FFmpegWrapper::execute(args);
        co_return result.success;
    }
    const bool available = co_await FFmpegWrapper::ensureInitialized();
    if (!available) co_return false;
    const QString listPath = _folders.temp + QStringLiteral("/watch_concat_") +
                             QString::number(platform::now().millis()) + QStringLiteral(".txt");
    {
        // The inner scope closes the file, and so flushes it, before ffmpeg opens it.
        QFile list(listPath);
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return false;
        QByteArray text;
        for (const QString &c : std::as_const(chunks)) text += concatListLine(c).toUtf8();
        list.write(text);
    }
    // The list holds absolute paths, which the concat demuxer refuses unless -safe is 0. Stream
    // copy joins the chunks without encoding them again.
    const QStringList args{QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("concat"),
                           QStringLiteral("-safe"), QStringLiteral("0"), QStringLiteral("-i"),
                           listPath, QStringLiteral("-c"), QStringLiteral("copy"), output};
    bool success = false;
    try {
        const FFmpegResult result = co_await FFmpegWrapper::execute(args);
        success = result.success;
    } catch (...) {
        // The list file is removed on the failing path as well, and the exception then goes on to
        // the caller.
        QFile::remove(listPath);
        throw;
    }
    QFile::remove(listPath);
    co_return success;
}

// ---- recovery

QCoro::Task<> WearableIngestService::recoverStrandedAudio() {
    QPointer<WearableIngestService> self(this);
    try {
        const QString dir = co_await recordingsDir();
        if (!self) co_return;
        static const QRegularExpression stitched(QStringLiteral("^watch_([0-9A-Fa-f-]{36})\\.m4a$"));
        const QFileInfoList joinedFiles = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
        // Joined files come before chunks. If a session has both, a usable joined file claims the
        // id and its chunks are passed over, while an empty one releases the claim so the chunks
        // get their turn below. Sessions are awaited one at a time.
        for (const QFileInfo &f : joinedFiles) {
            const QRegularExpressionMatch match = stitched.match(f.fileName());
            if (!match.hasMatch()) continue;
            const QString id = match.captured(1);
            const QStringList noChunks;
            const QString joinedPath = f.filePath();
            co_await recoverSession(id, noChunks, joinedPath);
            if (!self) co_return;
        }

        const QDir inbox(_folders.documents + QStringLiteral("/watch_inbox"));
        if (!inbox.exists()) co_return;
        // There is no anchor at the start, so a file name may carry a prefix before the id. The
        // digits after the last underscore are the chunk number.
        static const QRegularExpression chunkName(QStringLiteral(
            "([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})_(\\d+)\\.m4a$"));
        // Keeps the ids in the order they were first seen, because a QHash has no defined
        // iteration order.
        QStringList order;
        QHash<QString, QList<Seg>> groups;
        const QFileInfoList inboxFiles = inbox.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &f : inboxFiles) {
            const QRegularExpressionMatch match = chunkName.match(f.fileName());
            if (!match.hasMatch()) continue;
            const QString id = match.captured(1);
            bool ok = false;
            const qint64 seq = match.captured(2).toLongLong(&ok);
            if (!groups.contains(id)) order << id;
            // Digits too large for 64 bits fail to convert, and such a chunk is filed under 0
            // instead of being left out.
            groups[id].append(Seg{ok ? seq : 0, f.filePath()});
        }
        for (const QString &id : std::as_const(order)) {
            QList<Seg> segs = groups.value(id);
            // The directory listing is sorted by name, which puts _10 before _2; sorting by number
            // restores the recorded order.
            std::stable_sort(segs.begin(), segs.end(), [](const Seg &a, const Seg &b) { return a.seq < b.seq; });
            QStringList paths;
            for (const Seg &s : std::as_const(segs)) paths << s.localPath;
            const QString noJoinedFile;
            co_await recoverSession(id, paths, noJoinedFile);
            if (!self) co_return;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("recovery scan failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> WearableIngestService::recoverSession(QString id, QStringList chunks, QString stitchedPath) {
    if (id.isEmpty() || _claimed.contains(id)) co_return;
    QPointer<WearableIngestService> self(this);
    try {
        const bool exists = co_await _repo.recordingExists(id);
        if (!self) co_return;
        if (exists) {
            // A joined file of an existing recording is that recording's local file: kept.
            deleteFiles(chunks);
            co_return;
        }
        if (stitchedPath.isEmpty() && chunks.isEmpty()) co_return;
        // Asked again because the live path may have claimed the id while the repository was being
        // queried.
        if (_claimed.contains(id)) co_return;
        _claimed.insert(id);

        const QString first = !stitchedPath.isEmpty() ? stitchedPath : chunks.front();
        const QFileInfo firstInfo(first);
        // The time is read from the source file before joining, since a freshly joined file would
        // carry the current time. For chunks it is the modification time of the one with the
        // lowest number.
        const platform::Timestamp created = firstInfo.exists()
                                                ? platform::Timestamp::fromDateTime(firstInfo.lastModified())
                                                : platform::now();
        QString output = stitchedPath;
        if (output.isEmpty()) {
            const QString dir = co_await recordingsDir();
            output = dir + QStringLiteral("/watch_") + id + QStringLiteral(".m4a");
            const bool ok = co_await concat(chunks, output);
            if (!self) co_return;
            if (!ok) {
                // As in finalize(), a failed join frees the id and leaves the chunks where they
                // are.
                _claimed.remove(id);
                co_return;
            }
        }
        const qint64 size = fileSize(output);
        if (size <= 0) {
            _claimed.remove(id);
            co_return;
        }
        const std::optional<qint64> probed = co_await FFmpegWrapper::probeDurationMs(output);
        if (!self) co_return;

        RecordingSession r;
        r.id = id;
        // File names do not tell a session's intent, so a recovered journal session also gets the
        // plain title and does not go to the journal taker.
        r.title = kWatchTitle;
        r.createdAt = created;
        // No reported length is available on this path, so a failed probe stores 0.
        r.durationMs = probed.value_or(0);
        r.source = RecordingSource::appleWatch;
        r.storedLocalPath = output;
        r.sizeBytes = size;
        r.captureStatus = CaptureStatus::complete;
        r.transcriptStatus = TranscriptStatus::none;
        r.hidden = false;
        co_await store(r, output);
        // Chunks are removed after store() has returned. If it throws, they stay on disk.
        deleteFiles(chunks);
        log(QStringLiteral("recovered ") + id + QStringLiteral(" (") +
            (stitchedPath.isEmpty() ? QString::number(chunks.size()) + QStringLiteral(" segs") : QStringLiteral("stitched")) +
            QStringLiteral(")"));
    } catch (const std::exception &e) {
        log(QStringLiteral("recover ") + id + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qh
