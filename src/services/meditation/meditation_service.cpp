/*
 * Talks to the meditation server: it streams new meditations, replays old ones, loads history,
 * voices and speech status, and polls for word timestamps. generateMeditationStream publishes a
 * session as soon as the headers are in and hands the open stream to the caller, while
 * replayMeditation reads the whole audio first and caches it. fetchTimestampsAfterStreaming then
 * replaces the words of the current session if its id still matches. Generation and replay share
 * one busy flag, and the code that goes on to use members after a co_await first checks a
 * QPointer, because the service may be destroyed meanwhile.
 */
#include "services/meditation/meditation_service.h"

#include <QDebug>
#include <qcoronetworkreply.h>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>
#include <cmath>
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

using namespace std::chrono_literals;
const QString kTag = QStringLiteral("🧘 MeditationService");
// The longest stretch in which new timestamp polls are begun: 900 seconds, or 15 minutes.
constexpr auto kPollWindow = std::chrono::seconds(900);

QDateTime localNow() { return platform::Clock::current().now().toDateTime().toLocalTime(); }

// Header names are compared without regard to case, and the first match wins. The fallback is for
// an absent header; one that is present but empty returns an empty text.
QString headerText(const platform::net::Response &head, const char *name, const QString &fallback) {
    for (const auto &h : head.headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(h.second);
    return fallback;
}

// Splitting an empty text would give a list with one empty entry, so the empty header is handled
// apart. "a,b" gives a and b; spaces around commas are kept.
QStringList chakrasOf(const QString &header) { return header.isEmpty() ? QStringList() : header.split(u','); }

// The body is put in last, so a sequence like %1 inside it is not taken for a placeholder. A
// result reads "Replay failed: 500 - " followed by the body.
QString statusFailure(const char *what, int status, const QByteArray &body) {
    return QStringLiteral("%1%2 - %3").arg(QLatin1String(what)).arg(status).arg(QString::fromUtf8(body));
}

// Carries a ready message to the catch at the end of the calling method, where it is logged and,
// for generation and replay, also becomes the status text.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Throws on the first malformed entry, unlike meditation::parseTimestamps, so a caller can tell a
// bad answer from an empty one.
QList<WordTimestamp> wordsOf(const Json &array) {
    QList<WordTimestamp> out;
    for (const Json &e : array) out << WordTimestamp::fromJson(e);
    return out;
}

} // namespace

MeditationService::MeditationService() = default;
MeditationService::~MeditationService() = default;

std::shared_ptr<MeditationService> MeditationService::ensureRegistered() {
    auto &registry = platform::Registry::instance();
    std::shared_ptr<MeditationService> service = registry.tryFind<MeditationService>();
    if (!service) service = registry.put(std::make_shared<MeditationService>(), {.permanent = true});
    // Started on each call and not awaited: the caller gets the service at once, possibly before
    // voices and status are loaded. Once initialization has finished, init returns immediately.
    platform::fireAndForget(service->init(), kTag + QStringLiteral(" init"));
    return service;
}

QCoro::Task<> MeditationService::init() {
    if (_isInitialized) co_return;
    // The work holds a QPointer rather than a bare this, so it does nothing if the service is gone
    // by the time it runs.
    QPointer self(this);
    auto work = [self]() -> QCoro::Task<> {
        if (self) co_await self->_performInit();
    };
    co_await _initFuture.run(work);
}

QCoro::Task<> MeditationService::_performInit() {
    // Asked again because the flag may have been set between the check in init and the moment this
    // work starts.
    if (_isInitialized) co_return;
    qDebug().noquote() << kTag << "Initializing MeditationService";
    QPointer self(this);
    // Called for its side effect: it fills _documentsDirectory.
    documentsDirectory();
    // Both fetches catch their own errors, so an unreachable server does not stop initialization;
    // the service then starts with the default voices and counts as initialized.
    co_await fetchAvailableVoices();
    if (!self) co_return;
    co_await fetchTTSStatus();
    if (!self) co_return;
    _isInitialized = true;
}

// Clearing the flag lets a later init load voices and status again.
void MeditationService::onClose() { _isInitialized = false; }

QString MeditationService::documentsDirectory() {
    if (_documentsDirectory.isEmpty()) _documentsDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return _documentsDirectory;
}

// Values are percent-encoded before they enter the query, so "a+b&c" goes in as a%2Bb%26c and
// neither sign can be read as a space or a separator. Keys are added as given and must need no
// encoding. StrictMode takes the finished text as already encoded.
QUrl MeditationService::address(const QString &path, const QList<std::pair<QString, QString>> &query) {
    QUrl url = ApiClient::address(path);
    QUrlQuery q;
    for (const auto &[key, value] : query) q.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    if (!query.isEmpty()) url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

void MeditationService::setGenerating(bool on) {
    // The signal goes out on a real change, so setting the same value twice notifies nobody.
    if (_isGenerating == on) return;
    _isGenerating = on;
    emit isGeneratingChanged();
}

void MeditationService::setStatus(const QString &status) {
    _generationStatus = status;
}

void MeditationService::setGenerationComplete(bool on) {
    if (_generationComplete == on) return;
    _generationComplete = on;
}

// Signals on each call without comparing old and new, because a session is replaced as a whole,
// also when just its words changed.
void MeditationService::setCurrentSession(std::optional<MeditationSession> session) {
    _currentSession = std::move(session);
    emit currentSessionChanged();
}

QCoro::Task<std::optional<TTSStatus>> MeditationService::fetchTTSStatus() {
    QPointer self(this);
    try {
        auto headers = co_await ApiClient::getAuthHeaders();
        const auto response = co_await platform::net::get(address(QStringLiteral("/meditation/tts_status")), 5s, headers);
        if (!self) co_return std::nullopt;
        if (!response.ok()) throw Failure(response.errorString);
        // A status other than 200 is no error here: nothing is logged and _ttsStatus keeps its
        // previous value.
        if (response.status != 200) co_return std::nullopt;
        TTSStatus status = TTSStatus::fromJson(parseJsonOrThrow(response.body));
        // Stored after parsing has succeeded, so a malformed answer cannot leave a half-read
        // status behind.
        _ttsStatus = status;
        co_return status;
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << " Error fetching TTS status: " << e.what();
        co_return std::nullopt;
    }
}

// Returns a list in each case. A status other than 200 returns the defaults and leaves the stored
// voices alone, while a failed request or unreadable body stores the defaults too. A 200 answer
// without a "voices" array stores and returns an empty list.
QCoro::Task<QList<VoiceOption>> MeditationService::fetchAvailableVoices() {
    QPointer self(this);
    try {
        auto headers = co_await ApiClient::getAuthHeaders();
        const auto response = co_await platform::net::get(address(QStringLiteral("/meditation/voices")), 10s, headers);
        if (!self) co_return VoiceOption::defaults();
        if (!response.ok()) throw Failure(response.errorString);
        if (response.status != 200) co_return VoiceOption::defaults();
        const Json body = parseJsonOrThrow(response.body);
        QList<VoiceOption> voices;
        if (const Json *list = json::member(body, "voices"); list && list->is_array())
            for (const Json &v : *list) voices << VoiceOption::fromJson(v);
        _availableVoices = voices;
        co_return voices;
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << " Error fetching voices: " << e.what();
        if (self) _availableVoices = VoiceOption::defaults();
        co_return VoiceOption::defaults();
    }
}

// The arguments are taken by value because the coroutine outlives the call expression; references
// could dangle after the first suspension. A result of none means busy, failed, or service
// destroyed; for a failure the reason is left in the status text.
QCoro::Task<std::optional<MeditationGenerationResult>> MeditationService::generateMeditationStream(std::optional<QString> customPrompt,
                                                                                                    int duration, Json journalData,
                                                                                                    QString uid) {
    // The check and setGenerating(true) run with no co_await between them, so a second call on the
    // same thread cannot slip in. replayMeditation uses the same flag, so the two exclude each
    // other.
    if (_isGenerating) {
        qDebug().noquote() << kTag << "Already generating, please wait";
        co_return std::nullopt;
    }
    setGenerating(true);
    setStatus(QStringLiteral("Analyzing your journal..."));
    QPointer self(this);
    Json body = {{"uid", uid.toStdString()}, {"journal_data", std::move(journalData)}, {"voice", "nathaniel"}, {"speed", 0.8}, {"duration", duration}};
    // The key is left out altogether when there is no prompt, instead of sending an empty text.
    if (customPrompt && !customPrompt->isEmpty()) body["custom_prompt"] = customPrompt->toStdString();
    try {
        qDebug().noquote() << kTag << "Generating for" << uid << "," << duration << "minutes";
        setStatus(QStringLiteral("Creating personalized %1-minute meditation...").arg(duration));
        // Kept to log how long the headers took; no decision depends on it.
        const std::int64_t started = platform::Clock::current().now().micros();
        auto headers = co_await ApiClient::getAuthHeaders();
        if (!self) co_return std::nullopt;
        platform::net::Request request = platform::net::Request::of("POST", address(QStringLiteral("/meditation/generate_stream")), headers,
                                                                    ApiClient::encodeBody(body));
        request.timeout = 180s;
        // The audio is kept only once its end is known: a server on this computer is read by
        // the loopback reader, which sees a chunked body's closing chunk.
        request.loopbackSocket = true;
        // Held by shared_ptr because the caller receives it in the result and reads the audio from
        // it after this coroutine has ended.
        auto response = std::make_shared<platform::net::StreamReply>(co_await platform::net::openStream(std::move(request)));
        if (!self) co_return std::nullopt;
        // Asked before the general error so that a timeout gets its own message.
        if (response->head.error == platform::net::ErrorKind::Timeout) throw Failure(QStringLiteral("Meditation generation timed out"));
        // A failed head that still has a reply goes on to the status check, where the server's own
        // error text can be read and added to the message.
        if (!response->head.ok() && !response->reply) throw Failure(response->head.errorString);
        qDebug().noquote() << kTag << " response headers received (status=" << response->head.status << ") after"
                           << (platform::Clock::current().now().micros() - started) / 1000 << "ms, length"
                           << headerText(response->head, "content-length", QStringLiteral("unknown"));
        if (response->head.status != 200) {
            // Takes what has already arrived, then waits up to 10 seconds for the rest. readAll
            // drains the buffer, so the second read adds new bytes and repeats none.
            QByteArray rest = response->reply ? response->reply->readAll() : QByteArray();
            if (response->reply && !response->reply->isFinished()) {
                co_await qCoro(response->reply.get()).waitForFinished(10s);
                if (!self) co_return std::nullopt;
                rest += response->reply->readAll();
            }
            throw Failure(statusFailure("Generation failed: ", response->head.status, rest));
        }
        setStatus(QStringLiteral("Starting stream..."));
        const auto &head = response->head;
        MeditationSession session;
        session.docId = headerText(head, "x-meditation-id", {});
        // The title arrives percent-encoded in its header. A broken escape fails the whole
        // generation, while an absent header gives "Meditation".
        const std::optional<QString> title = meditation::decodeUriComponent(headerText(head, "x-meditation-title", QStringLiteral("Meditation")).toUtf8());
        if (!title) throw Failure(QStringLiteral("URI malformed"));
        session.title = *title;
        // A missing or empty script header leaves the script unset, which is distinct from one
        // that cannot be decoded: that throws.
        if (const QString script = headerText(head, "x-meditation-script", {}); !script.isEmpty()) {
            session.script = meditation::decodeUriComponent(script.toUtf8());
            if (!session.script) throw Failure(QStringLiteral("URI malformed"));
        }
        bool ok = false;
        const double seconds = headerText(head, "x-meditation-duration", QStringLiteral("0")).toDouble(&ok);
        session.durationSeconds = ok && std::isfinite(seconds) && seconds > 0 ? seconds : 0;
        session.chakrasTargeted = chakrasOf(headerText(head, "x-meditation-chakras", {}));
        // Cannot fail the generation: unreadable timestamps give an empty list, and
        // fetchTimestampsAfterStreaming can fill the words in later.
        session.wordTimestamps = meditation::parseTimestamps(headerText(head, "x-meditation-timestamps", QStringLiteral("[]")));
        if (const QString url = headerText(head, "x-meditation-timestamps-url", {}); !url.isEmpty())
            qDebug().noquote() << kTag << " Timestamps will be available after streaming completes, URL: " << url;
        session.createdAt = localNow();
        session.voice = QStringLiteral("nathaniel");
        session.speed = 0.8;
        qDebug().noquote() << kTag << "Stream started:" << session.title << "," << session.wordTimestamps.size() << "word timestamps";
        // Published while the audio may still be arriving, so listeners see title, script and any
        // early words at once.
        setCurrentSession(session);
        setStatus(QStringLiteral("Ready!"));
        // Has to come before timestamp polling starts for this id, since it clears the completion
        // flag that the polling raises.
        markSessionStarted(session.docId);
        // The busy flag covers the time up to the headers, not the audio itself, so another
        // generation may start while this stream is still being read.
        setGenerating(false);
        co_return MeditationGenerationResult{session, response};
    } catch (const std::exception &e) {
        // The log line touches no member, so it may come before the check that the service still
        // exists.
        qDebug().noquote() << kTag << " Error generating meditation: " << e.what();
        if (!self) co_return std::nullopt;
        setStatus(QStringLiteral("Error: ") + QString::fromStdString(e.what()));
        setGenerating(false);
        co_return std::nullopt;
    }
}

// Starts the records for this id afresh, so a repeated id does not inherit old times or a finished
// download. The start time and download mark are kept per id, whereas the completion flag is a
// single one for the service.
void MeditationService::markSessionStarted(const QString &id) {
    _sessionStartedAt.insert(id, localNow());
    _firstHighlightAt.remove(id);
    setGenerationComplete(false);
    _audioDownloadComplete.remove(id);
}

// The polling loop reads this mark for its log text; it does not end or shorten the polling.
void MeditationService::markAudioDownloadComplete(const QString &id) { _audioDownloadComplete.insert(id, true); }

// Loads up to 20 items for the user, newest first. On failure the caller gets an empty list, but
// _history keeps what it held and historyChanged is not sent.
QCoro::Task<QList<MeditationHistoryItem>> MeditationService::fetchHistory(QString uid) {
    QPointer self(this);
    _isLoadingHistory = true;
    emit isLoadingHistoryChanged();
    QList<MeditationHistoryItem> items;
    // Tells a failed load from a successful one that found nothing; an empty list alone could not.
    bool done = false;
    try {
        const QUrl url = address(QStringLiteral("/meditation/history"), {{QStringLiteral("uid"), uid}, {QStringLiteral("limit"), QStringLiteral("20")}});
        auto headers = co_await ApiClient::getAuthHeaders();
        const auto response = co_await platform::net::get(url, 15s, headers);
        if (!self) co_return {};
        if (!response.ok()) throw Failure(response.errorString);
        if (response.status != 200) throw Failure(QStringLiteral("Failed to fetch history: %1").arg(response.status));
        const Json body = parseJsonOrThrow(response.body);
        const Json *list = json::member(body, "meditations");
        if (!list || !list->is_array()) throw MeditationFormatError("\"meditations\" is not a list");
        // One malformed item throws and the whole answer is dropped, even if earlier items were
        // read.
        for (const Json &e : *list) items << MeditationHistoryItem::fromJson(e);
        // Items without a date are compared as if made at the start of 1970, which puts them after
        // those with later dates. The stable sort keeps the server's order among equal dates.
        const QDateTime epoch = QDateTime(QDate(1970, 1, 1), QTime(0, 0));
        std::stable_sort(items.begin(), items.end(), [&](const MeditationHistoryItem &a, const MeditationHistoryItem &b) {
            return a.createdAt.value_or(epoch) > b.createdAt.value_or(epoch);
        });
        qDebug().noquote() << kTag << "Fetched" << items.size() << "history items";
        done = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << " Error fetching history: " << e.what();
    }
    // Needed again after the catch, because an awaited call may also have ended in an exception
    // after the service was destroyed.
    if (!self) co_return {};
    if (done) {
        // The new list is stored and announced before the loading flag falls, so a listener that
        // reacts to the end of loading already finds it.
        _history = items;
        emit historyChanged();
    }
    _isLoadingHistory = false;
    emit isLoadingHistoryChanged();
    // A failure in the middle of the list leaves the items read so far, and those must not reach
    // the caller as a full answer.
    if (!done) items.clear();
    co_return items;
}

// Returns the stored data of one meditation, or none after any error it logs. It neither changes
// the current session nor touches a member after an await, so it needs no QPointer.
QCoro::Task<std::optional<MeditationSession>> MeditationService::getSessionDetails(QString uid, QString id) {
    try {
        const QUrl url = address(QStringLiteral("/meditation/session/") + QString::fromUtf8(QUrl::toPercentEncoding(id)), {{QStringLiteral("uid"), uid}});
        auto headers = co_await ApiClient::getAuthHeaders();
        const auto response = co_await platform::net::get(url, 10s, headers);
        if (!response.ok()) throw Failure(response.errorString);
        if (response.status != 200) throw Failure(QStringLiteral("Failed to get session: %1").arg(response.status));
        const Json body = parseJsonOrThrow(response.body);
        const Json *m = json::member(body, "meditation");
        if (!m || !m->is_object()) throw MeditationFormatError("\"meditation\" is not an object");
        const Json *docId = json::member(*m, "doc_id");
        const Json *title = json::member(*m, "title");
        // Stricter than the history reader, which would turn a missing id or title into an empty
        // text.
        if (!docId || !docId->is_string() || !title || !title->is_string()) throw MeditationFormatError("\"doc_id\" and \"title\" must be texts");
        // The history reader's rules cover the shared fields.
        Json shared = *m;
        // Voice and speed are read separately further down because their fallbacks differ:
        // af_sarah and 0.9 here, nathaniel and 0.8 in the history reader.
        shared.erase("voice");
        shared.erase("speed");
        const MeditationHistoryItem item = MeditationHistoryItem::fromJson(shared);
        MeditationSession s;
        s.docId = item.docId;
        s.title = item.title;
        s.goal = item.goal;
        const Json *script = json::member(*m, "script");
        if (script && !script->is_null()) {
            if (!script->is_string()) throw MeditationFormatError("\"script\" has the wrong type");
            s.script = QString::fromStdString(script->get<std::string>());
        }
        s.durationSeconds = item.durationSeconds.value_or(0);
        s.chakrasTargeted = item.chakrasTargeted;
        // The history item holds a plain list, so the optional is always set here; absent colors
        // become an empty list, not none.
        s.chakraColors = item.chakraColors;
        s.createdAt = item.createdAt;
        const Json *voice = json::member(*m, "voice");
        if (voice && !voice->is_null() && !voice->is_string()) throw MeditationFormatError("\"voice\" has the wrong type");
        s.voice = voice && voice->is_string() ? QString::fromStdString(voice->get<std::string>()) : QStringLiteral("af_sarah");
        const Json *speed = json::member(*m, "speed");
        if (speed && !speed->is_null() && !speed->is_number()) throw MeditationFormatError("\"speed\" has the wrong type");
        s.speed = speed && speed->is_number() ? speed->get<double>() : 0.9;
        // Goes back through text to reuse the lenient parser: a malformed word list costs the
        // words but not the session. A missing key becomes "[]" and a null becomes "null", and the
        // parser takes both as no timestamps.
        s.wordTimestamps = meditation::parseTimestamps(QString::fromUtf8(dumpJson(m->value("word_timestamps", Json::array()))));
        co_return s;
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << " Error getting session details: " << e.what();
        co_return std::nullopt;
    }
}

// Cached audio is used if the server also supplies the session details. When either is missing,
// the server regenerates the audio, which is read completely, checked, cached and then published
// as the current session. The shared busy flag is released on each path that ends with the service
// alive.
QCoro::Task<std::optional<MeditationSession>> MeditationService::replayMeditation(QString id, QString uid) {
    if (_isGenerating) {
        qDebug().noquote() << kTag << "Already generating, please wait";
        co_return std::nullopt;
    }
    setGenerating(true);
    setStatus(QStringLiteral("Loading meditation..."));
    QPointer self(this);
    qDebug().noquote() << kTag << "Replaying" << id << "for" << uid;
    try {
        if (const std::optional<QString> cached = getCachedAudioPath(id)) {
            std::optional<MeditationSession> details = co_await getSessionDetails(uid, id);
            if (!self) co_return std::nullopt;
            // Without details the cached file is not enough, since title, words and duration come
            // from them; control falls through to the replay request.
            if (details) {
                qDebug().noquote() << kTag << " Using cached audio: " << *cached;
                // The path is the one thing changed; duration and words stay as the server gave
                // them.
                MeditationSession session = details->copyWith(std::optional<QString>(*cached));
                setCurrentSession(session);
                setStatus(QStringLiteral("Ready!"));
                setGenerating(false);
                co_return session;
            }
        }
        setStatus(QStringLiteral("Regenerating audio..."));
        const QUrl url = address(QStringLiteral("/meditation/replay/") + QString::fromUtf8(QUrl::toPercentEncoding(id)), {{QStringLiteral("uid"), uid}});
        auto headers = co_await ApiClient::getAuthHeaders();
        if (!self) co_return std::nullopt;
        platform::net::Request request = platform::net::Request::of("GET", url, headers);
        request.timeout = 120s;
        request.loopbackSocket = true;  // as for a generation: the audio's end must be known
        platform::net::StreamReply response = co_await platform::net::openStream(std::move(request));
        if (!self) co_return std::nullopt;
        if (response.head.error == platform::net::ErrorKind::Timeout) throw Failure(QStringLiteral("Replay timed out"));
        if (!response.reply) throw Failure(response.head.errorString);
        // The whole MP3 comes before the session is handed over.
        QNetworkReply *reply = response.reply.get();
        // Running out of time does not throw. The coroutine simply goes on, and the checks that
        // follow decide whether the bytes may be used.
        if (!reply->isFinished()) co_await qCoro(reply).waitForFinished(std::chrono::hours(1));
        if (!self) co_return std::nullopt;
        const QByteArray bytes = reply->readAll();
        // The status is checked before the reply's error because Qt also reports an HTTP failure
        // such as 404 as an error; this order keeps the server's body in the message.
        if (response.head.status != 200) throw Failure(statusFailure("Replay failed: ", response.head.status, bytes));
        if (reply->error() != QNetworkReply::NoError) throw Failure(reply->errorString());
        // An audio file cut short must not reach the cache: getCachedAudioPath looks only at
        // whether the file exists, so later replays would keep using the short file.
        if (!platform::net::bodyKnownWhole(*reply, bytes.size())) throw Failure(QStringLiteral("The audio's end could not be confirmed"));
        const auto &head = response.head;
        MeditationSession session;
        // Takes the id the caller asked for, not a header, so the session, the cache file and
        // later timestamp polls agree on it.
        session.docId = id;
        session.title = headerText(head, "x-meditation-title", QStringLiteral("Meditation"));
        bool ok = false;
        const double seconds = headerText(head, "x-meditation-duration", {}).toDouble(&ok);
        session.durationSeconds = ok && std::isfinite(seconds) ? seconds : 0;
        session.chakrasTargeted = chakrasOf(headerText(head, "x-meditation-chakras", {}));
        session.wordTimestamps = meditation::parseTimestamps(headerText(head, "x-meditation-timestamps", QStringLiteral("[]")));
        setStatus(QStringLiteral("Downloading audio..."));
        // Gives none when the id cannot be part of a file name, and the session then has no path.
        // A failed write throws instead and ends the replay with an error status.
        session.audioPath = _saveAudioToCache(id, bytes);
        session.createdAt = localNow();
        session.voice = QStringLiteral("af_heart");
        session.speed = 0.8;
        qDebug().noquote() << kTag << "Replay ready:" << session.title << "," << session.durationSeconds << "s";
        setCurrentSession(session);
        setStatus(QStringLiteral("Ready!"));
        setGenerating(false);
        co_return session;
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << " Error replaying meditation: " << e.what();
        if (!self) co_return std::nullopt;
        setStatus(QStringLiteral("Error: ") + QString::fromStdString(e.what()));
        setGenerating(false);
        co_return std::nullopt;
    }
}

QString MeditationService::audioCachePath(const QString &id) {
    // An empty path means the id must not become part of a file name; both callers test for it
    // before touching the disk.
    if (!meditation::isSafeId(id)) return {};
    return QDir(documentsDirectory()).filePath(QStringLiteral("meditation_") + id + QStringLiteral(".mp3"));
}

// Existence is the whole test; the content is not looked at. That is enough for files written by
// _saveAudioToCache, which puts a file under its final name after a complete write.
std::optional<QString> MeditationService::getCachedAudioPath(const QString &id) {
    const QString path = audioCachePath(id);
    if (path.isEmpty() || !QFile::exists(path)) return std::nullopt;
    return path;
}

std::optional<QString> MeditationService::_saveAudioToCache(const QString &id, const QByteArray &bytes) {
    const QString path = audioCachePath(id);
    if (path.isEmpty()) return std::nullopt;  // played from memory only: the id cannot name a file
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit. If opening, writing or
    // committing fails, an earlier file of that name stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure(QStringLiteral("The audio could not be saved"));
    qDebug().noquote() << kTag << " Cached audio: " << path << bytes.size() << "bytes";
    return path;
}

// ---- word timestamps

std::chrono::milliseconds MeditationService::pollDelay(int attempt) {
    // The wait before an attempt, growing as polling goes on. Attempt 1 starts at once, 2 to 5
    // wait a second each and 6 to 20 two seconds each, so 4 + 30 = 34 seconds of waiting lie
    // before attempt 20. Later ones wait five.
    if (attempt <= 1) return 0ms;
    if (attempt <= 5) return 1000ms;
    if (attempt <= 20) return 2000ms;
    return 5000ms;
}

// Shows cached words first, then polls until the server reports a complete, non-empty list or the
// window closes. Partial lists are applied on the way, so the highlighting can grow during
// playback.
QCoro::Task<> MeditationService::fetchTimestampsAfterStreaming(QString uid, QString id, bool forceServerFetch) {
    // One poll loop per id; a second call for the same id returns at once, while other ids may be
    // polled alongside.
    if (_pollingInFlight.contains(id)) {
        qDebug().noquote() << kTag << " Polling already in flight for " << id << ", skipping duplicate";
        co_return;
    }
    _pollingInFlight.insert(id);
    QPointer self(this);
    // Takes the id out of the set on each way out, including the early co_returns and an
    // exception. Without it the id would stay marked and could never be polled again by this
    // service. The QPointer covers a service destroyed before the coroutine ends.
    struct Release {
        QPointer<MeditationService> service;
        QString id;
        ~Release() {
            if (service) service->_pollingInFlight.remove(id);
        }
    } release{self, id};

    // The flag only skips showing cached words. The server is polled either way, since cached
    // words may be a partial list saved at an earlier deadline.
    if (!forceServerFetch) {
        const QList<WordTimestamp> cached = _loadTimestampsFromCache(id);
        if (!cached.isEmpty()) {
            qDebug().noquote() << kTag << "Applying" << cached.size() << "cached timestamps";
            _applyTimestampsToCurrentSession(id, cached);
        }
    }
    const QUrl url = address(QStringLiteral("/meditation/timestamps/") + QString::fromUtf8(QUrl::toPercentEncoding(id)), {{QStringLiteral("uid"), uid}});
    const std::int64_t start = platform::Clock::current().now().micros();
    auto elapsedMs = [start] { return (platform::Clock::current().now().micros() - start) / 1000; };
    int attempt = 1;
    int lastCount = 0;
    bool gotAny = false;
    // The deadline is tested before an attempt begins, so the last one may run past it by its wait
    // and its request.
    while (elapsedMs() < std::chrono::milliseconds(kPollWindow).count()) {
        if (const auto wait = pollDelay(attempt); wait.count() > 0) {
            co_await platform::sleepFor(wait);
            if (!self) co_return;
        }
        try {
            const FetchResult result = co_await _fetchFullTimestampsWithSource(url);
            if (!self) co_return;
            // An empty answer never clears words that are already shown.
            if (!result.wordTimestamps.isEmpty()) {
                if (!gotAny)
                    qDebug().noquote() << kTag << " 🎯 FIRST real timestamps received after " << elapsedMs() << "ms:" << result.wordTimestamps.size()
                                       << "words, attempt" << attempt;
                _applyTimestampsToCurrentSession(id, result.wordTimestamps);
                lastCount = int(result.wordTimestamps.size());
                gotAny = true;
            }
            // Complete but empty does not end the polling: without words there is nothing to keep,
            // so the loop asks again.
            if (result.isComplete && !result.wordTimestamps.isEmpty()) {
                // The words are saved before completion is announced. A failed save throws to the
                // catch below, which leaves the flag down and lets the loop try again.
                if (!_saveTimestampsToCache(id, result.wordTimestamps)) throw Failure(QStringLiteral("the timestamps could not be cached"));
                setGenerationComplete(true);
                qDebug().noquote() << kTag << " ✅ Server signaled generation_complete at " << elapsedMs() << "ms," << lastCount << "words, attempt" << attempt;
                co_return;
            }
            qDebug().noquote() << kTag
                               << QStringLiteral(" poll #%1 at %2ms — have %3 words (%4, %5, source=%6)")
                                      .arg(attempt)
                                      .arg(elapsedMs())
                                      .arg(result.wordTimestamps.size())
                                      .arg(result.isComplete ? QStringLiteral("server-done") : QStringLiteral("server-generating"),
                                           _audioDownloadComplete.value(id) ? QStringLiteral("dl-done") : QStringLiteral("dl-active"),
                                           result.sttSource);
        } catch (const std::exception &e) {
            // Errors end the attempt, not the polling. The service must be checked here too, as
            // the exception may have come out of an await during which it was destroyed.
            if (!self) co_return;
            qDebug().noquote() << kTag << " Attempt " << attempt << " failed: " << e.what() << ", retrying...";
        }
        // Counts failed and incomplete attempts alike, so errors also move the loop towards the
        // longer waits.
        ++attempt;
    }
    qDebug().noquote() << kTag << "Poll loop exited at the deadline after" << attempt - 1 << "attempts," << elapsedMs() / 1000
                       << "s, generationComplete=" << _generationComplete << ", last count" << lastCount;
    // At the deadline the best partial list is kept for next time, but just when this run received
    // words, the cache has none to offer, and the current session still belongs to this id. The
    // result of the save is not needed: polling ends regardless.
    if (lastCount > 0 && _loadTimestampsFromCache(id).isEmpty() && _currentSession && _currentSession->docId == id &&
        !_currentSession->wordTimestamps.isEmpty())
        _saveTimestampsToCache(id, _currentSession->wordTimestamps);
    qDebug().noquote() << "🧘 MeditationService STT did not arrive within polling window; keeping best-available timestamps";
}

// Makes one request and sorts the outcome: words with their source and completion flag, a pending
// result, or an exception that the polling loop treats as a failed attempt.
QCoro::Task<MeditationService::FetchResult> MeditationService::_fetchFullTimestampsWithSource(QUrl url) {
    auto headers = co_await ApiClient::getAuthHeaders();
    const auto response = co_await platform::net::get(url, 10s, headers);
    if (!response.ok()) throw Failure(response.errorString);
    // A 404 means the timestamps do not exist yet, so it is an ordinary empty, incomplete result
    // and not a failure.
    if (response.status == 404) co_return FetchResult{{}, QStringLiteral("pending"), false};
    if (response.status != 200) throw Failure(QStringLiteral("Failed to fetch timestamps: %1").arg(response.status));
    const Json body = parseJsonOrThrow(response.body);
    FetchResult result;
    const Json *words = json::member(body, "word_timestamps");
    // Absent or null words leave the list empty; any other value that is not an array rejects the
    // answer.
    if (words && !words->is_null()) {
        if (!words->is_array()) throw MeditationFormatError("\"word_timestamps\" is not a list");
        result.wordTimestamps = wordsOf(*words);
    }
    const Json *source = json::member(body, "stt_source");
    result.sttSource = source && !source->is_null() ? json::scalarText(source) : QStringLiteral("estimated");
    // A source that is present but has no plain text form is shown as its JSON, so the log still
    // says what came.
    if (source && !source->is_null() && result.sttSource.isEmpty()) result.sttSource = QString::fromUtf8(dumpJson(*source));
    result.isComplete = json::isTrue(body, "complete");
    co_return result;
}

void MeditationService::_applyTimestampsToCurrentSession(const QString &id, const QList<WordTimestamp> &words) {
    // The current session may have changed while a request was under way; words for another id are
    // dropped here, and so is an empty list.
    if (!_currentSession || _currentSession->docId != id || words.isEmpty()) return;
    const qsizetype before = _currentSession->wordTimestamps.size();
    // The new list replaces the old one whole, with no merging, so each answer has to contain the
    // earlier words too.
    MeditationSession next = _currentSession->copyWith(std::nullopt, std::nullopt, words);
    // The end of the last word becomes the duration: with 600 seconds from the headers and a last
    // end of 587.4, the session now says 587.4. An end of 0 carries no timing and leaves the
    // duration alone.
    if (words.last().end > 0) next = next.copyWith(std::nullopt, words.last().end);
    setCurrentSession(next);
    // The earlier count separates the first words from an extension. A list of equal or smaller
    // size is applied as well, but not logged.
    if (before == 0) {
        _firstHighlightAt.insert(id, localNow());
        // The log shows -1 when markSessionStarted recorded no start for this id.
        const qint64 since = _sessionStartedAt.contains(id) ? _sessionStartedAt.value(id).msecsTo(localNow()) : -1;
        qDebug().noquote() << kTag << QStringLiteral(" 🎯 FIRST HIGHLIGHT — %1 words, %2ms after start, last end %3s")
                                          .arg(words.size())
                                          .arg(since)
                                          .arg(words.last().end, 0, 'f', 2);
    } else if (before < words.size()) {
        qDebug().noquote() << kTag << QStringLiteral(" ➕ Highlight extended: %1 → %2 words, last end %3s")
                                          .arg(before)
                                          .arg(words.size())
                                          .arg(words.last().end, 0, 'f', 2);
    }
}

// Reports failure by returning false instead of throwing, so the polling loop can retry on it and
// the deadline path can ignore it.
bool MeditationService::_saveTimestampsToCache(const QString &id, const QList<WordTimestamp> &words) {
    if (!meditation::isSafeId(id)) return false;
    Json array = Json::array();
    // Uses the same word, start and end keys as the server's answer, so wordsOf reads both the
    // cache and the response.
    for (const WordTimestamp &w : words) array.push_back(w.toJson());
    QDir().mkpath(documentsDirectory());
    QSaveFile file(QDir(documentsDirectory()).filePath(QStringLiteral("meditation_%1_timestamps.json").arg(id)));
    const QByteArray bytes = dumpJson(array);
    // A short write counts as a failure. Leaving without commit discards the temporary file and
    // keeps an earlier cache intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return false;
    qDebug().noquote() << kTag << " 💾 Cached " << words.size() << " timestamps locally for " << id;
    return true;
}

// An empty list stands for an unusable id, no file, an unreadable file and a stored empty list
// alike; callers treat them all as nothing cached.
QList<WordTimestamp> MeditationService::_loadTimestampsFromCache(const QString &id) {
    if (!meditation::isSafeId(id)) return {};
    QFile file(QDir(documentsDirectory()).filePath(QStringLiteral("meditation_%1_timestamps.json").arg(id)));
    if (!file.exists()) {
        qDebug().noquote() << kTag << " 📂 No cached timestamps found for " << id;
        return {};
    }
    try {
        if (!file.open(QIODevice::ReadOnly)) throw Failure(file.errorString());
        const Json array = parseJsonOrThrow(file.readAll());
        if (!array.is_array()) throw MeditationFormatError("not a list");
        // One malformed entry throws, so a damaged cache is ignored as a whole and the words come
        // from the server again.
        const QList<WordTimestamp> words = wordsOf(array);
        qDebug().noquote() << kTag << " 📂 Loaded " << words.size() << " timestamps from local cache for " << id;
        return words;
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << "Cached timestamps unreadable for" << id << ":" << e.what();
        return {};
    }
}

QList<WordTimestamp> MeditationService::getCachedTimestamps(const QString &id) { return _loadTimestampsFromCache(id); }

} // namespace qh
