/*
 * Adds one more take to a song whose card already stands in a chat. startTake checks that the song
 * is the caller's and that the named chat holds its card, then gathers the request from the body,
 * the card and the stored process, and replies while makeTake works on. makeTake writes, plays and
 * stores a single tune, then updates the card, the library and the ledger in that order, because
 * the grown card gives the take its number. isCardOf and withTake work on plain JSON without the
 * database and hold the rules for recognising and extending a card.
 */
#include "server/music/song_takes.h"

#include <QDateTime>
#include <QDebug>
#include <QUuid>

#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/media/media_endpoints.h"
#include "server/model/model_settings.h"
#include "server/music/song_writer.h"
#include "server/music/tune_renderer.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

QString messagesPath(const QString &uid, const QString &conversationId) {
    return QStringLiteral("users/%1/conversations/%2/messages").arg(uid, conversationId);
}

// The stored message that holds the song's card, and the card's block.
struct Card {
    QString path;
    // A copy from the time of the search. startTake reads the song's details from it, while
    // appendToCard uses just the path and reads the message afresh.
    Json block;
};

std::optional<Card> findCard(ServerContext &context, const QString &uid, const QString &conversationId,
                             const QString &executionId) {
    // Goes through the chat's messages until one holds the card, so the cost grows with the length
    // of the chat. Messages without a blocks array are passed over.
    for (const auto &doc : context.adminDb().adminDump(messagesPath(uid, conversationId))) {
        const Json data = doc->data.toJson();
        const Json *blocks = json::array(json::member(data, "blocks"));
        if (!blocks) continue;
        for (const Json &block : *blocks)
            if (SongTakes::isCardOf(block, executionId)) return Card{doc->path, block};
    }
    return std::nullopt;
}

struct TakeJob {
    QString uid;
    QString executionId;
    QString conversationId;
    int voice = 0;    // which of the two instruments plays this take
    // What the writer is asked for. The person's own words are in its description as well as in
    // lyrics below.
    SongRequest request;
    QString lyrics;   // the person's words for this take, when they gave any
    // Stays empty when the person gave no title; the library row and the file's tags then use the
    // draft's.
    QString title;
};

// Appends the take to the card in one step (no wait between the read and the write), so two
// takes asked for at once both land.
bool appendToCard(ServerContext &context, const TakeJob &job, const SongTakes::Take &take, int *takeNumber) {
    // Returns false without writing when the card is gone or the take is refused. takeNumber is
    // set only on success and counts the new take, so a card with two takes gives 3.
    auto &db = context.adminDb();
    // The card is searched for again because the chat may have changed while the take was being
    // made.
    const std::optional<Card> card = findCard(context, job.uid, job.conversationId, job.executionId);
    if (!card) return false;
    const auto stored = db.adminRead(card->path);
    if (!stored) return false;
    Json blocks = stored->data.toJson().value("blocks", Json::array());
    for (Json &block : blocks) {
        if (!SongTakes::isCardOf(block, job.executionId)) continue;
        std::optional<Json> grown = SongTakes::withTake(block.value("context", Json::object()), take);
        if (!grown) return false;
        *takeNumber = int((*grown)["takes"].size());
        block["context"] = std::move(*grown);
        // The whole blocks array goes back with one block changed, so it has to come from the read
        // just above and not from the older copy in card.
        db.adminWrite({Mutation::update(card->path, CloudMap{{QStringLiteral("blocks"), CloudValue::fromJson(blocks)}})});
        return true;
    }
    return false;
}

// The take in today's bucket of the person's music library, beside the song's first takes.
void fileInLibrary(ServerContext &context, const TakeJob &job, const SongDraft &draft, const SongTakes::Take &take,
                   int takeNumber) {
    auto &db = context.adminDb();
    // The date is taken when the take is finished, so a take made on a later day is filed in that
    // day's bucket, although it shares the execution id of the first ones.
    const QString day = QDateTime::fromMSecsSinceEpoch(platform::now().millis()).date().toString(Qt::ISODate);
    const QString path = QStringLiteral("users/%1/music/%2").arg(job.uid, day);
    CloudArray songs;
    if (const auto stored = db.adminRead(path))
        if (const CloudValue *list = stored->data.find(QStringLiteral("songs")); list && list->isArray()) songs = list->toArray();
    const QString artist = job.request.avatarName.isEmpty() ? QStringLiteral("Quarnhold") : job.request.avatarName;
    // takeNumber counts from one: the third take gets "_track_3" and track_index 2. These ids
    // continue those that musicIdOf in song_maker.cpp gives the first two.
    CloudMap row{{QStringLiteral("music_id"), job.executionId + QStringLiteral("_track_") + QString::number(takeNumber)},
                 {QStringLiteral("execution_id"), job.executionId},
                 {QStringLiteral("track_index"), takeNumber - 1},
                 {QStringLiteral("creator_id"), job.uid},
                 {QStringLiteral("created_at"), platform::now()},
                 {QStringLiteral("updated_at"), platform::now()},
                 {QStringLiteral("status"), QStringLiteral("completed")},
                 {QStringLiteral("type"), QStringLiteral("music")},
                 {QStringLiteral("music_url"), take.url},
                 {QStringLiteral("title"), job.title.isEmpty() ? draft.title : job.title},
                 {QStringLiteral("artist"), artist},
                 {QStringLiteral("style"), take.style},
                 {QStringLiteral("style_tags"), take.style},
                 {QStringLiteral("mood"), draft.mood},
                 {QStringLiteral("prompt"), job.request.description.left(2000)},
                 {QStringLiteral("duration"), qint64(std::lround(take.seconds))},
                 {QStringLiteral("has_lyrics"), !take.lyrics.isEmpty()}};
    if (!job.request.avatarId.isEmpty()) row.insert(QStringLiteral("avatar_id"), job.request.avatarId);
    if (!job.request.avatarName.isEmpty()) row.insert(QStringLiteral("avatar_name"), job.request.avatarName);
    if (!take.lyrics.isEmpty()) {
        row.insert(QStringLiteral("lyrics_plain"), take.lyrics);
        row.insert(QStringLiteral("lyrics_lrc"), SongWriter::lrcOf(take.lyrics, take.seconds));
    }
    songs.push_back(CloudValue(std::move(row)));
    db.adminWrite({Mutation::set(path, CloudMap{{QStringLiteral("songs"), CloudValue(std::move(songs))},
                                                {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}},
                                 true)});
}

// The ledger lists every take of the song, so that a chat settling the song from it later
// shows this one too.
void addToLedger(ServerContext &context, const TakeJob &job, const SongTakes::Take &take) {
    auto &db = context.adminDb();
    const QString path = QStringLiteral("users/%1/generated_media/%2").arg(job.uid, job.executionId);
    const auto stored = db.adminRead(path);
    // Without an entry there is nothing to extend, and writing anyway would create one with
    // variants but no url, title or status.
    if (!stored) return;
    CloudArray variants;
    if (const CloudValue *list = stored->data.find(QStringLiteral("variant_urls")); list && list->isArray()) variants = list->toArray();
    // The entry's url stays the first take. A song that began with two takes has one variant, and
    // this makes it two.
    variants.push_back(CloudValue(take.url));
    db.adminWrite({Mutation::set(path, CloudMap{{QStringLiteral("variant_urls"), CloudValue(std::move(variants))},
                                                {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}},
                                 true)});
}

// Writes and plays the take; a tune that would not play is written again once. A take that
// fails leaves the card as it was: the card stops waiting on its own and says so.
QCoro::Task<> makeTake(std::shared_ptr<Drawings> open, TakeJob job, ModelSettings settings) {
    // What went wrong on the first attempt, passed to the writer for the second and logged if that
    // fails too.
    QString again;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!open->open) co_return;
        auto writing = SongWriter::write(settings, job.request, again);
        const SongWriter::Written written = co_await std::move(writing);
        if (!open->open) co_return;
        // A failure ends the job, while a missing draft uses up one attempt. The person has had
        // the reply by now, so the reason goes only to the log.
        if (!written.failure.isEmpty()) {
            qDebug().noquote() << "[music] take of" << job.executionId << "failed:" << written.failure;
            co_return;
        }
        const std::optional<SongDraft> &draft = written.draft;
        if (!draft) {
            again = written.problem;
            continue;
        }
        SongTakes::Take take;
        take.executionId = job.executionId;
        // The person's style and words go before the draft's, and the same values are used for the
        // tags, the card and the library.
        take.style = job.request.style.isEmpty() ? draft->style : job.request.style;
        take.lyrics = job.lyrics.isEmpty() ? draft->lyrics : job.lyrics;
        // The card gets only a title the person chose, while the tags below fall back to the
        // draft's.
        take.title = job.title;
        const QString title = job.title.isEmpty() ? draft->title : job.title;
        const QString artist = job.request.avatarName.isEmpty() ? QStringLiteral("Quarnhold") : job.request.avatarName;
        // Just the first tune of the draft is used, and value(0) gives a default tune instead of
        // reading past the end when there is none. The instrument comes from the voice chosen in
        // startTake.
        auto rendering = TuneRenderer::render(SongWriter::withInstrument(draft->tunes.value(0), job.voice, take.style),
                                              TuneRenderer::Tags{title, artist, take.style, take.lyrics});
        const TuneRenderer::Rendered played = co_await std::move(rendering);
        if (!open->open) co_return;
        if (!played.ok()) {
            again = played.failure;
            continue;
        }
        take.seconds = played.seconds;
        try {
            // The take's number is not known until the card has grown, so a random part of 12 hex
            // digits keeps the files of takes made at the same time apart.
            const QString file = QStringLiteral("users/%1/music/%2_take_%3.mp3")
                                     .arg(job.uid, job.executionId, QUuid::createUuid().toString(QUuid::Id128).left(12));
            auto storing = MediaEndpoints::store(*open->ctx, file, played.mp3, QStringLiteral("audio/mpeg"));
            take.url = co_await std::move(storing);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[music] take of" << job.executionId << "could not be saved:" << e.what();
            co_return;
        }
        if (!open->open) co_return;
        int number = 0;
        // The card comes first, since it supplies the number the library row needs. If it is gone,
        // neither the library nor the ledger is told of the take.
        if (!appendToCard(*open->ctx, job, take, &number)) {
            qDebug().noquote() << "[music] take of" << job.executionId << "has no card to land on";
            co_return;
        }
        fileInLibrary(*open->ctx, job, *draft, take, number);
        addToLedger(*open->ctx, job, take);
        co_return;
    }
    qDebug().noquote() << "[music] take of" << job.executionId << "failed: the tune could not be played after two tries:" << again;
}

QCoro::Task<Reply> startTake(std::shared_ptr<Drawings> open, Request r) {
    ServerContext &context = *open->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    const QString executionId = json::text(*body, "executionId").trimmed();
    const QString conversationId = json::text(*body, "conversationId").trimmed();
    using platform::cloud::detail::ResourcePath;
    // checkId answers with a complaint, so an empty result means the id is acceptable. Both ids
    // become parts of database paths below, which is why they are checked before any read.
    if (!executionId.startsWith(QLatin1String("agent_music_")) || !ResourcePath::checkId(executionId).isEmpty())
        co_return Reply::detail(400, QStringLiteral("Only a song the agent made in a chat can get another take."));
    if (conversationId.isEmpty() || !ResourcePath::checkId(conversationId).isEmpty())
        co_return Reply::detail(400, QStringLiteral("Say which chat holds the song."));

    // Only the person's own song, from its generation record.
    const auto process = context.adminDb().adminRead(QStringLiteral("generation_processes/") + executionId);
    // A missing song and another person's get the same reply, so it does not reveal which ids
    // exist.
    if (!process || process->data.value(QStringLiteral("userId")).toString() != r.uid)
        co_return Reply::detail(404, QStringLiteral("That song was not found."));
    // Looking for the card now turns a wrong chat away before the model and the renderer are put
    // to work.
    const std::optional<Card> card = findCard(context, r.uid, conversationId, executionId);
    if (!card) co_return Reply::detail(404, QStringLiteral("That song's card is not in this chat."));

    // This computer serves takes; until its player tools or a model endpoint are set up it cannot
    // make one yet.
    if (const QString gone = TuneRenderer::missing(); !gone.isEmpty())
        co_return Reply::detail(503, QStringLiteral("Songs are played on this computer, which lacks ") + gone +
                                         QStringLiteral(": run scripts/bootstrap to install it."));
    auto loading = ModelSettings::load(context.dataDirectory);
    const ModelSettings settings = co_await std::move(loading);
    // Loading the settings is a wait, during which the server may have begun to stop.
    if (!open->open) co_return Reply::detail(503, QStringLiteral("The server is stopping."));
    if (!settings.usable())
        co_return Reply::detail(503, QStringLiteral("Songs are written by your model endpoint: ") + settings.problem);

    const Json cardContext = card->block.value("context", Json::object());
    // startSong stored the metadata as a string of JSON, so it has to be parsed before its fields
    // can be read.
    const Json metadata = parseJson(process->data.value(QStringLiteral("metadata")).toString().toUtf8());
    TakeJob job;
    job.uid = r.uid;
    job.executionId = executionId;
    job.conversationId = conversationId;
    // Every other take on the second instrument, so that takes differ in sound too.
    const Json *takes = json::array(json::member(cardContext, "takes"));
    // The count of takes so far is the index of the new one: with two takes the third gets voice
    // 0, with three the fourth gets voice 1. A card without a list counts as one take.
    job.voice = int((takes ? takes->size() : 1) % 2);
    job.title = json::text(*body, "title").trimmed();
    // The words are cut to the limit here, before they are copied into the description, so both
    // places hold the same text.
    job.lyrics = json::text(*body, "lyrics").trimmed().left(SongWriter::LyricsLimit);
    SongRequest &request = job.request;
    // The writer is told the card's title when the person gave none, but job.title stays empty so
    // that the card does not record it as chosen.
    request.title = job.title.isEmpty() ? json::text(card->block, "title").trimmed() : job.title;
    request.style = json::text(*body, "style").trimmed();
    // The style is the first one found in the body, on the card, or in the genre the song was
    // first asked for with.
    if (request.style.isEmpty()) request.style = json::text(cardContext, "style").trimmed();
    if (request.style.isEmpty()) request.style = json::text(metadata, "genre").trimmed();
    request.description = json::text(cardContext, "brief").trimmed();
    // The description falls back to the title and then to a fixed phrase, so the writer always has
    // something to work from.
    if (request.description.isEmpty()) request.description = request.title;
    if (request.description.isEmpty()) request.description = QStringLiteral("another take of this song");
    if (!job.lyrics.isEmpty()) request.description += QStringLiteral("\nIts words are:\n") + job.lyrics;
    // Words given for this take make it a song with lyrics, even if the first takes were
    // instrumental.
    request.instrumental = job.lyrics.isEmpty() && json::isTrue(metadata, "instrumental");
    request.avatarName = json::text(metadata, "avatar_name").trimmed();

    // The job is moved away here, so the reply below uses the local executionId.
    platform::fireAndForget(makeTake(open, std::move(job), settings), QStringLiteral("[music] take"));
    co_return Reply::json(Json{{"success", true}, {"execution_id", executionId.toStdString()}, {"status", "processing"}});
}

} // namespace

bool SongTakes::isCardOf(const Json &block, const QString &executionId) {
    if (!block.is_object() || json::string(block, "type") != QLatin1String("media")) return false;
    const Json *context = json::object(json::member(block, "context"));
    if (!context || json::string(*context, "cardKind") != QLatin1String("music")) return false;
    // A card can name its song in a single executionId or in the per-take list below; either is
    // enough.
    if (json::string(*context, "executionId") == executionId) return true;
    if (const Json *ids = json::array(json::member(*context, "executionIds")))
        for (const Json &id : *ids)
            if (id.is_string() && QString::fromStdString(id.get<std::string>()) == executionId) return true;
    return false;
}

std::optional<Json> SongTakes::withTake(const Json &context, const Take &take) {
    // A take without an address cannot be played, so the card is not extended with it.
    if (!context.is_object() || take.url.isEmpty()) return std::nullopt;
    // Reads go to context and changes to next, so the old lengths stay the same while the lists
    // grow, and the caller's card is untouched.
    Json next = context;
    const Json *oldTakes = json::array(json::member(context, "takes"));
    Json takes = oldTakes ? *oldTakes : Json::array();
    const size_t before = takes.size();
    // Each per-take list lines up with the takes: a take written before a list existed has a gap.
    const auto aligned = [&](const char *key, Json value) {
        // With three takes and a list of one, two nulls are added and the new value lands at index
        // 3. A list longer than the takes is cut back first, for the same reason.
        const Json *old = json::array(json::member(context, key));
        Json list = old ? *old : Json::array();
        while (list.size() < before) list.push_back(nullptr);
        while (list.size() > before) list.erase(list.end() - 1);
        list.push_back(std::move(value));
        next[key] = std::move(list);
    };
    const int number = int(before) + 1;
    aligned("executionIds", toStd(take.executionId));
    aligned("musicIds", toStd(take.executionId + QStringLiteral("_track_") + QString::number(number)));
    // An optional list is started only when this take has something to put in it; earlier takes
    // then get nulls. Once the list exists, every new take must add an entry, even an unknown
    // length as null, or the indexes would drift apart.
    if (context.contains("durations") || take.seconds > 0)
        aligned("durations", take.seconds > 0 ? Json(std::lround(take.seconds)) : Json(nullptr));
    if (context.contains("styles") || !take.style.isEmpty()) aligned("styles", toStd(take.style));
    if (context.contains("prompts") || !take.lyrics.isEmpty()) aligned("prompts", toStd(take.lyrics));
    if (context.contains("titles") || !take.title.isEmpty()) aligned("titles", take.title.isEmpty() ? Json(nullptr) : Json(toStd(take.title)));
    // The take has no cover of its own: the card shows the song's.
    if (context.contains("covers")) aligned("covers", nullptr);
    takes.push_back(toStd(take.url));
    next["takes"] = std::move(takes);
    next["takeCount"] = number;
    // The index counts from zero and points at the take just added: a third take sets takeCount to
    // 3 and takeIndex to 2.
    next["takeIndex"] = number - 1;
    next["cardKind"] = "music";
    return next;
}

void SongTakes::addRoutes(RouteTable &routes, ServerContext &context) {
    // Made in place: a copied owner would close the jobs when the copy goes.
    auto owner = std::make_shared<DrawingsOwner>(&context);
    // The handler holds the owner, so the Drawings its jobs share stays open for as long as the
    // route is kept.
    routes.add("POST", QString::fromLatin1(Path), Access::Person, [owner](Request r) { return startTake(owner->drawings, std::move(r)); });
}

} // namespace qh::server
