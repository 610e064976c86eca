/*
 * Has a language model write a meditation script, stores it as a document of the person asking,
 * and streams its speech as MP3 while it is still being made. When a render finishes, store merges
 * the measured timing into that document and writes the audio to disk, where replay looks first.
 * The handlers share one State, whose running map, keyed by "uid/id", tells timestamps and replay
 * that a render is under way. The document has to be written before its render starts, because
 * store only adds fields to it.
 */
#include "server/meditation/meditation_endpoints.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcorofuture.h>
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/event_stream.h"
#include "server/journal/journal_analysis.h"
#include "server/meditation/espeak_voice.h"
#include "server/meditation/meditation_render.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;

// Named, not anonymous: the unity build puts several route files in one unit.
namespace meditation_routes {

struct Voice {
    const char *id;
    const char *name;
    const char *description;
    const char *espeak;
};
// The app's voice names, each on an espeak-ng voice and variant.
constexpr Voice kVoices[] = {
    {"nathaniel", "Nathaniel", "Engaging, British and calm — warm male meditation voice", "en-gb+m3"},
    {"allison", "Allison", "Calm, soothing and meditative — soft feminine voice", "en-us+f2"},
    {"clara", "Clara", "Relaxing, calm and gentle — great for deep rest", "en-gb+f3"},
    {"emily", "Emily", "Gentle, soft and meditative", "en-us+f4"},
    {"theodore", "Theodore", "Serene and grounded male voice", "en-us+m1"},
};

// An unknown or empty id gets the first entry, nathaniel, so there is always a voice to speak
// with. The reference points into a constant table and stays valid for the whole run.
const Voice &voiceFor(const QString &id) {
    for (const Voice &v : kVoices)
        if (id == QLatin1String(v.id)) return v;
    return kVoices[0];
}

// espeak's words per minute for the app's speed (0.8 is the app's usual, a slow reading pace).
int wordsPerMinute(double speed) {
    // NaN, infinity, zero and negative speeds are read as 0.8, which gives 160 * 0.8 = 128 words
    // per minute. The result is then held to 80..450: a speed of 0.3 gives 48 and is raised to 80,
    // and a speed of 3 gives 480 and is lowered to 450.
    if (!std::isfinite(speed) || speed <= 0) speed = 0.8;
    return std::clamp(int(std::lround(160 * speed)), 80, 450);
}

// The id becomes part of a document path and of a file name. Neither '/' nor '.' is among the
// accepted characters, so an id cannot add a path level or step up a directory.
bool validId(const QString &id) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return re.match(id).hasMatch();
}

std::string toStd(const QString &s) { return s.toStdString(); }

// What the routes share: the renders still running, by "uid/id", and the speech figures.
struct State {
    // Borrowed, not owned: addRoutes stores the address of its context, which must outlive the
    // routes and any render still running.
    ServerContext *ctx = nullptr;
    // A QPointer turns null when its render is destroyed, so a key can be present without a live
    // render; readers test the pointer, not the key.
    QHash<QString, QPointer<MeditationRender>> running;
    // Both figures are kept in memory and restart from zero with the process. A replay that has to
    // speak its script again counts as a generation too.
    int generations = 0;
    double audioSeconds = 0;

    QString collection(const QString &uid) const { return QStringLiteral("users/%1/meditations").arg(uid); }
    QString audioPath(const QString &uid, const QString &id) const {
        return ctx->dataDirectory + QStringLiteral("/meditations/") + uid + QLatin1Char('/') + id + QStringLiteral(".mp3");
    }
};

// Merging keeps the fields a write does not name; store relies on this to leave the title and
// script in place.
const cloud::SetOptions kMerge{.merge = true};

// Header values cannot hold line breaks or arbitrary Unicode, and a script has both. "é" goes out
// as "%C3%A9" and a line feed as "%0A".
QByteArray headerText(const QString &text) { return QUrl::toPercentEncoding(text); }

// Stores the finished audio and the final timing, or the failure.
QCoro::Task<> store(std::shared_ptr<State> state, QString uid, QString id, MeditationRender::Result result) {
    // No co_await stands between this removal and the file's commit. On this thread, replay
    // therefore finds either a render still running or the attempt to save its audio already over.
    state->running.remove(uid + QLatin1Char('/') + id);
    const cloud::DocumentReference ref = state->ctx->cloud->db().doc(state->collection(uid) + QLatin1Char('/') + id);
    if (!result.ok) {
        qDebug().noquote() << "[meditation] render failed:" << result.failure;
        cloud::CloudMap failed = cloud::CloudMap::fromJson(Json{{"failed", toStd(result.failure)}});
        // The failure text marks the document, which stays stored; history leaves out documents
        // whose "failed" text is not empty.
        co_await ref.set(std::move(failed), kMerge);
        co_return;
    }
    const QString path = state->audioPath(uid, id);
    // QSaveFile does not create missing directories, and each person has a directory of their own.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The bytes go to a temporary file that takes the final name at commit, so replay cannot open
    // a half-written MP3.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(result.mp3) != result.mp3.size() || !file.commit())
        qDebug().noquote() << "[meditation] the audio could not be stored at" << path;
    // A failed write was only logged: the audio did reach the stream, so it is counted and its
    // timing stored. A later replay that cannot open the file speaks the script again.
    ++state->generations;
    state->audioSeconds += result.durationSeconds;
    // The measured length replaces the estimate written by generate, and timestamps_complete makes
    // the timestamps route answer from the document alone.
    cloud::CloudMap timed = cloud::CloudMap::fromJson(
        Json{{"word_timestamps", result.wordTimestamps}, {"duration_seconds", result.durationSeconds}, {"timestamps_complete", true}});
    co_await ref.set(std::move(timed), kMerge);
}

// Starts speaking a stored meditation; the MP3 goes to the stream as it is encoded.
void startRender(const std::shared_ptr<State> &state, const QString &uid, const QString &id, const Json &doc,
                 std::shared_ptr<EventStream> stream, int minutes) {
    // The speed is checked for presence and type first because doc is const, and its operator[]
    // needs the key to exist.
    const double speed = json::member(doc, "speed") && doc["speed"].is_number() ? doc["speed"].get<double>() : 0.8;
    MeditationRender::Options options;
    options.wordsPerMinute = wordsPerMinute(speed);
    options.voice = QString::fromLatin1(voiceFor(json::string(doc, "voice")).espeak);
    // The script is cut up according to the speaking rate, so wordsPerMinute has to be set before
    // this line.
    options.pieces = MeditationScript::pieces(json::string(doc, "script"), minutes, options.wordsPerMinute);
    auto *render = new MeditationRender(std::move(options), std::move(stream));
    // The map only observes the render and does not keep it alive. Inserting under an existing key
    // replaces the old entry, so each meditation has one tracked render.
    state->running.insert(uid + QLatin1Char('/') + id, render);
    // There is no receiver object, so the lambda runs in whichever thread emits finished. Its copy
    // of state keeps the shared data alive as long as the connection exists. A signal handler
    // cannot await, which is why store is started and left to run.
    QObject::connect(render, &MeditationRender::finished, [state, uid, id](const MeditationRender::Result &result) {
        platform::fireAndForget(store(state, uid, id, result), QStringLiteral("[meditation] store"));
    });
}

// Always UTC with milliseconds, so the stored texts share one layout and history can order them by
// comparing strings.
QString nowIso() { return platform::Clock::current().now().toDateTime().toUTC().toString(Qt::ISODateWithMs); }

QCoro::Task<Reply> generate(std::shared_ptr<State> state, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON body."));
    // The uid in the body is optional and serves only as a cross-check; everything below stores
    // under r.uid.
    if (const QString uid = json::string(*body, "uid"); !uid.isEmpty() && uid != r.uid)
        co_return Reply::detail(403, QStringLiteral("That is another person's journal."));
    // A missing duration means 10 minutes, 0 becomes 1 and 500 becomes 60. Clamping happens in 64
    // bits before the cast, so a huge number cannot wrap around into the range.
    const int minutes = int(std::clamp<qint64>(json::optInt(json::member(*body, "duration")).value_or(10), 1, 60));
    const Json journalData = json::valueOf(*body, "journal_data");
    const QString focus = json::string(*body, "custom_prompt");
    const Voice &voice = voiceFor(json::string(*body, "voice"));
    const Json *speedValue = json::member(*body, "speed");
    const double speed = speedValue && speedValue->is_number() ? speedValue->get<double>() : 0.8;
    // Asked before the model is called, so no script is written that could not be spoken.
    if (EspeakVoice::sampleRate() == 0) co_return Reply::detail(503, QStringLiteral("Speech is not available: espeak-ng could not start."));

    const ModelSettings settings = co_await ModelSettings::load(state->ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    MeditationScript::Checked checked;
    // An answer that check rejects is asked for once more with the same messages. A failed call is
    // not repeated but ends the request with 502 at once. After two rejected answers, the problem
    // of the second is reported.
    for (int attempt = 0; attempt < 2 && !checked.script; ++attempt) {
        const JournalAnalysis::ModelText answer =
            co_await JournalAnalysis::askModel(settings, MeditationScript::messages(journalData, minutes, focus), 0.7);
        if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
        checked = MeditationScript::check(answer.text);
    }
    if (!checked.script)
        co_return Reply::detail(502, QStringLiteral("The model's answer could not be read as a meditation (%1).").arg(checked.problem));
    const MeditationScript &script = *checked.script;

    // The reference already has its id although nothing is stored yet; the id is needed now
    // because it also goes into the document as doc_id.
    const cloud::DocumentReference ref = state->ctx->cloud->db().collection(state->collection(r.uid)).doc();
    const QString id = ref.id();
    const int wpm = wordsPerMinute(speed);
    // Uses the same minutes and rate that startRender will derive from the document, so the
    // estimate is made from the same pieces that will be spoken.
    const double estimate = std::round(MeditationScript::estimatedSeconds(MeditationScript::pieces(script.script, minutes, wpm), wpm));
    Json chakras = Json::array();
    for (const QString &c : script.chakras) chakras.push_back(toStd(c));
    // The voice is stored as the id of the table entry chosen, so an unknown name in the request
    // is saved as the fallback. The speed is stored as requested, and startRender turns it into a
    // rate again on each render.
    const Json doc{{"doc_id", toStd(id)},          {"title", toStd(script.title)},   {"goal", toStd(script.goal)},
                   {"script", toStd(script.script)}, {"chakras_targeted", chakras},   {"chakra_colors", Json::array()},
                   {"created_at", toStd(nowIso())},  {"duration_seconds", estimate}, {"minutes", minutes},
                   {"voice", voice.id},              {"speed", speed},               {"word_timestamps", Json::array()},
                   {"timestamps_complete", false}};
    cloud::CloudMap stored = cloud::CloudMap::fromJson(doc);
    // Awaited before the render starts: store merges into this document, and the timestamps route
    // must find it while the audio is still playing.
    co_await ref.set(std::move(stored));

    auto stream = EventStream::create();
    startRender(state, r.uid, id, doc, stream, minutes);
    Reply reply = Reply::streamed(stream, "audio/mpeg");
    // The headers leave before the audio is finished, so they carry the estimated length and an
    // empty list of timings. The last one tells the app where to ask for the words as they become
    // timed.
    reply.withHeader("x-meditation-id", id.toUtf8())
        .withHeader("x-meditation-title", headerText(script.title))
        .withHeader("x-meditation-script", headerText(script.script))
        .withHeader("x-meditation-duration", QByteArray::number(estimate))
        .withHeader("x-meditation-chakras", script.chakras.join(u',').toUtf8())
        .withHeader("x-meditation-timestamps", "[]")
        .withHeader("x-meditation-timestamps-url",
                    QStringLiteral("/meditation/timestamps/%1?uid=%2").arg(id, QString::fromUtf8(QUrl::toPercentEncoding(r.uid))).toUtf8());
    co_return reply;
}

// The stored meditation of a path's {id}, or null (a refusal is put into `refusal`).
QCoro::Task<Json> storedMeditation(std::shared_ptr<State> state, const Request &r, Reply &refusal) {
    // Both r and refusal refer to variables of the calling coroutine. That holds because each
    // caller awaits this task at once and stays suspended until it ends.
    const QString id = r.params.value(QStringLiteral("id"));
    const QString uid = r.query.queryItemValue(QStringLiteral("uid"), QUrl::FullyDecoded);
    if (!uid.isEmpty() && uid != r.uid) {
        refusal = Reply::detail(403, QStringLiteral("That is another person's meditation."));
        co_return Json();
    }
    // Checked before the id is put into a path. A malformed id gets the same 404 as an unknown
    // one.
    if (!validId(id)) {
        refusal = Reply::detail(404, QStringLiteral("No such meditation."));
        co_return Json();
    }
    // The path is built from r.uid, so an id belonging to somebody else simply does not exist
    // here.
    const QString path = state->collection(r.uid) + QLatin1Char('/') + id;
    const cloud::DocumentSnapshot snap = co_await state->ctx->cloud->db().doc(path).get();
    if (!snap.exists()) {
        refusal = Reply::detail(404, QStringLiteral("No such meditation."));
        co_return Json();
    }
    co_return cloud::toJson(snap.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
}

// The short form, used for lists and as the base of session's answer. The script and word timings
// are left out because they can be long; absent chakra fields become empty arrays.
Json historyItem(const Json &doc) {
    return {{"doc_id", json::valueOf(doc, "doc_id")},
            {"title", json::valueOf(doc, "title")},
            {"goal", json::valueOf(doc, "goal")},
            {"chakras_targeted", doc.value("chakras_targeted", Json::array())},
            {"chakra_colors", doc.value("chakra_colors", Json::array())},
            {"created_at", json::valueOf(doc, "created_at")},
            {"duration_seconds", json::valueOf(doc, "duration_seconds")},
            {"voice", json::valueOf(doc, "voice")},
            {"speed", json::valueOf(doc, "speed")}};
}

QCoro::Task<Reply> history(std::shared_ptr<State> state, Request r) {
    if (const QString uid = r.query.queryItemValue(QStringLiteral("uid"), QUrl::FullyDecoded); !uid.isEmpty() && uid != r.uid)
        co_return Reply::detail(403, QStringLiteral("That is another person's history."));
    bool ok = false;
    int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    // A limit that is missing, not a number, zero or negative becomes 20, and the next line lowers
    // 500 to 100.
    if (!ok || limit <= 0) limit = 20;
    limit = std::min(limit, 100);
    // The whole collection is read, and the limit is applied only after filtering and sorting, so
    // failed meditations do not use up places in the answer.
    const auto all = co_await state->ctx->cloud->db().collection(state->collection(r.uid)).get();
    QList<Json> docs;
    for (const cloud::DocumentSnapshot &d : all.docs()) {
        Json doc = cloud::toJson(d.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
        if (!json::string(doc, "failed").isEmpty()) continue;
        docs << std::move(doc);
    }
    // ISO-8601 texts in UTC sort by time.
    std::sort(docs.begin(), docs.end(),
              [](const Json &a, const Json &b) { return json::string(a, "created_at") > json::string(b, "created_at"); });
    Json out = Json::array();
    for (const Json &doc : docs) {
        if (int(out.size()) == limit) break;
        out.push_back(historyItem(doc));
    }
    co_return Reply::json(Json{{"meditations", out}});
}

QCoro::Task<Reply> session(std::shared_ptr<State> state, Request r) {
    Reply refusal;
    const Json doc = co_await storedMeditation(state, r, refusal);
    if (doc.is_null()) co_return refusal;
    Json meditation = historyItem(doc);
    meditation["script"] = json::valueOf(doc, "script");
    meditation["word_timestamps"] = doc.value("word_timestamps", Json::array());
    co_return Reply::json(Json{{"meditation", meditation}});
}

QCoro::Task<Reply> timestamps(std::shared_ptr<State> state, Request r) {
    Reply refusal;
    const Json doc = co_await storedMeditation(state, r, refusal);
    if (doc.is_null()) co_return refusal;
    const QString key = r.uid + QLatin1Char('/') + r.params.value(QStringLiteral("id"));
    Json words = doc.value("word_timestamps", Json::array());
    bool complete = json::isTrue(doc, "timestamps_complete");
    // Until the render ends, the document holds only the empty list written by generate, so the
    // words timed so far come from the render itself. If a finished meditation is being spoken
    // again, its complete stored timing is preferred.
    if (const QPointer<MeditationRender> live = state->running.value(key); live && !complete) words = live->wordTimestamps();
    // An empty list is answered with 404, which lets the app ask again later.
    if (!words.is_array() || words.empty()) co_return Reply::detail(404, QStringLiteral("The words are not timed yet."));
    co_return Reply::json(Json{{"word_timestamps", words}, {"stt_source", "espeak-ng"}, {"complete", complete}});
}

QCoro::Task<Reply> replay(std::shared_ptr<State> state, Request r) {
    Reply refusal;
    const Json doc = co_await storedMeditation(state, r, refusal);
    if (doc.is_null()) co_return refusal;
    const QString id = r.params.value(QStringLiteral("id"));
    // The audio file appears only once store has run. Without this check, a replay during the
    // first render would find no file and start a second render of the same meditation.
    if (state->running.value(r.uid + QLatin1Char('/') + id))
        co_return Reply::detail(409, QStringLiteral("This meditation is still being made."));
    const QString title = json::string(doc, "title");
    QStringList chakras;
    if (const Json *c = json::member(doc, "chakras_targeted"); c && c->is_array())
        for (const Json &name : *c)
            if (name.is_string()) chakras << QString::fromStdString(name.get<std::string>());
    const Json words = doc.value("word_timestamps", Json::array());
    QByteArray timed = dumpJson(words);
    // Within what an HTTP client takes in one header; the app asks for the words otherwise.
    if (timed.size() > 90 * 1024) timed = "[]";
    // The replay's title goes out as written; only a title outside printable ASCII is encoded.
    const bool plain = std::all_of(title.begin(), title.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    // Gives the stored and the newly spoken reply the same headers. A title such as "Deep Rest"
    // goes out as it is and "Café" as "Caf%C3%A9", whereas generate encodes both, giving
    // "Deep%20Rest".
    auto withHeaders = [&](Reply reply) {
        reply.withHeader("x-meditation-id", id.toUtf8())
            .withHeader("x-meditation-title", plain ? title.toLatin1() : headerText(title))
            .withHeader("x-meditation-duration", QByteArray::number(json::valueOf(doc, "duration_seconds").is_number() ? doc["duration_seconds"].get<double>() : 0))
            .withHeader("x-meditation-chakras", chakras.join(u',').toUtf8())
            .withHeader("x-meditation-timestamps", timed);
        return reply;
    };
    QFile file(state->audioPath(r.uid, id));
    if (file.open(QIODevice::ReadOnly)) {
        Reply reply;
        reply.contentType = "audio/mpeg";
        // The whole file is read into memory and sent as one body, unlike the streamed reply
        // further down.
        reply.body = file.readAll();
        co_return withHeaders(std::move(reply));
    }
    // The audio is gone from this computer: speak the stored script again.
    if (json::string(doc, "script").trimmed().isEmpty()) co_return Reply::detail(404, QStringLiteral("This meditation has no script to speak."));
    auto stream = EventStream::create();
    // The voice and speed come from the document, and the length is 10 minutes if none was stored.
    // This render is tracked and stored like the first, so once its file is saved the next replay
    // reads it from disk.
    startRender(state, r.uid, id, doc, stream, int(json::optInt(json::member(doc, "minutes")).value_or(10)));
    co_return withHeaders(Reply::streamed(stream, "audio/mpeg"));
}

Json voicesJson() {
    Json voices = Json::array();
    for (const Voice &v : kVoices) voices.push_back({{"id", v.id}, {"name", v.name}, {"description", v.description}, {"recommended", true}});
    return voices;
}

// The app asks at every start; the first answer opens and starts the speech library (≈10 ms),
// which a worker does while this thread serves the start's other requests.
QCoro::Task<Reply> ttsStatus(std::shared_ptr<State> state) {
    // co_await binds tighter than the comparison, so it is the awaited rate that is tested; 0
    // means the library could not start.
    const bool ready = co_await QtConcurrent::run(&EspeakVoice::sampleRate) > 0;
    co_return Reply::json(Json{{"ready", ready},
                               {"max_concurrent", 2},
                               {"current_queue_size", int(std::count_if(state->running.begin(), state->running.end(),
                                                                        [](const QPointer<MeditationRender> &p) { return !p.isNull(); }))},
                               {"total_generations", state->generations},
                               {"total_audio_seconds", state->audioSeconds},
                               {"available_voices", int(std::size(kVoices))}});
}

} // namespace meditation_routes

// One State is created here and shared by the handlers through copies of the pointer. It lives
// until the last route, render or unfinished request lets go of it.
void MeditationEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace meditation_routes;
    auto state = std::make_shared<meditation_routes::State>();
    state->ctx = &context;
    // The lambda is not a coroutine itself: it passes state and the request by value into
    // generate, whose frame then owns them across every wait. Captures used directly inside a
    // coroutine lambda would last only as long as the lambda object.
    routes.add("POST", "/meditation/generate_stream", Access::Person, [state](Request r) { return generate(state, std::move(r)); }).jsonBody = true;
    routes.add("GET", "/meditation/history", Access::Person, [state](Request r) { return history(state, std::move(r)); });
    routes.add("GET", "/meditation/session/{id}", Access::Person, [state](Request r) { return session(state, std::move(r)); });
    routes.add("GET", "/meditation/timestamps/{id}", Access::Person, [state](Request r) { return timestamps(state, std::move(r)); });
    routes.add("GET", "/meditation/replay/{id}", Access::Person, [state](Request r) { return replay(state, std::move(r)); });
    routes.add("GET", "/meditation/voices", Access::Person, [](Request) -> QCoro::Task<Reply> { co_return Reply::json(Json{{"voices", voicesJson()}}); });
    routes.add("GET", "/meditation/tts_status", Access::Person, [state](Request) { return ttsStatus(state); });
}

} // namespace qh::server
