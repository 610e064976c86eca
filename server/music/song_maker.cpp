/*
 * Answers two POST routes that ask for a song, then writes, plays and stores it in a detached
 * coroutine while the database shows how far it has come. startSong checks the request, fills in
 * the avatar, records the process and the "generating" rows, and replies without waiting for the
 * song. makeSong runs the writer, the renderer and the media store for up to two attempts and
 * finishes through completeJob or failJob, unless the server stops first. The steps share one Job,
 * whose execution id and day find its rows again, so neither may change while it runs. The shared
 * Drawings carries the server context and the open flag that tells a resumed job whether it may go
 * on.
 */
#include "server/music/song_maker.h"

#include <QDate>
#include <QDebug>
#include <QUuid>

#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/media/media_endpoints.h"
#include "server/model/model_settings.h"
#include "server/music/tune_renderer.h"
#include "server/notifications/notification_endpoints.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

platform::cloud::detail::DbCore &songDb(ServerContext &context) { return context.adminDb(); }

QString processPath(const QString &executionId) { return QStringLiteral("generation_processes/") + executionId; }
QString bucketPath(const QString &uid, const QString &day) { return QStringLiteral("users/%1/music/%2").arg(uid, day); }
// Takes count from zero in the code and from one in ids: take 0 becomes "<execution id>_track_1".
// Rows are found again by this id, and song_takes.cpp continues the same numbering for later
// takes, so the form must stay equal in both places.
QString musicIdOf(const QString &executionId, int take) { return executionId + QStringLiteral("_track_") + QString::number(take + 1); }

// The finished song's notification plays it from its button, on the desktop and in the history.
Json playItEnvelope() {
    return Json{{"version", 1},
                {"intent", "inform"},
                {"actions", Json::array({Json{{"id", "open_music"}, {"label", "Play it"}, {"type", "deeplink"}, {"route", "music"}}})}};
}

// One job's fixed facts, shared by its steps.
struct Job {
    QString uid;
    QString executionId;
    // Worked out once in startSong, so a job that runs past midnight keeps changing the rows it
    // started with instead of opening new ones in the next day's bucket.
    QString day;  // the bucket: the local day the request came in
    SongRequest request;
};

// Changes the job's rows in the bucket in one step: the read and the write are not split by a
// wait, so a song another writer filed in between is never lost. Other entries, their order and
// keys this writer does not know stay as they are.
void editRows(ServerContext &context, const Job &job, const std::function<void(int take, CloudMap &row)> &change) {
    auto &db = songDb(context);
    const QString path = bucketPath(job.uid, job.day);
    const auto stored = db.adminRead(path);
    // A bucket that does not exist yet, or one without a songs array, starts from an empty list.
    CloudArray songs;
    if (stored)
        if (const CloudValue *list = stored->data.find(QStringLiteral("songs")); list && list->isArray()) songs = list->toArray();
    for (int take = 0; take < SongMaker::Takes; ++take) {
        const QString id = musicIdOf(job.executionId, take);
        // The lookup goes by music id and not by position, because other songs share the array and
        // can shift these rows.
        auto it = std::find_if(songs.begin(), songs.end(), [&](const CloudValue &v) {
            return v.isMap() && v.toMap().value(QStringLiteral("music_id")).toString() == id;
        });
        // The first call of a job creates its rows and later calls find them. A row that was
        // removed in the meantime is made again from these identity fields and then holds only
        // what this change adds.
        if (it == songs.end()) {
            CloudMap fresh{{QStringLiteral("music_id"), id},
                           {QStringLiteral("execution_id"), job.executionId},
                           {QStringLiteral("track_index"), take},
                           {QStringLiteral("creator_id"), job.uid},
                           {QStringLiteral("created_at"), platform::now()}};
            songs.push_back(CloudValue(std::move(fresh)));
            // Adding to the array can move its storage and invalidate the old iterator, so it is
            // taken again from the new end.
            it = songs.end() - 1;
        }
        // The change works on the row inside songs itself, so the single write below carries both
        // takes.
        change(take, it->mutableMap());
    }
    // The songs array is replaced whole, so it must contain every entry read above. The final true
    // makes the write a merge, which leaves the bucket's other fields alone.
    db.adminWrite({Mutation::set(path, CloudMap{{QStringLiteral("songs"), CloudValue(std::move(songs))},
                                                {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}},
                                 true)});
}

// The person's ledger of made media outlives the process record: the chat settles a song from
// it when it missed the process (a retry, a restart, a dropped listener).
void writeLedger(ServerContext &context, const Job &job, CloudMap fields) {
    // These are added after the caller's fields, so a completed and a failed entry both carry them
    // and the caller need not remember them.
    fields.insert(QStringLiteral("execution_id"), job.executionId);
    fields.insert(QStringLiteral("type"), QStringLiteral("music"));
    fields.insert(QStringLiteral("updated_at"), CloudValue::serverTimestamp());
    songDb(context).adminWrite(
        {Mutation::set(QStringLiteral("users/%1/generated_media/%2").arg(job.uid, job.executionId), std::move(fields), true)});
}

void writeProcess(ServerContext &context, const Job &job, CloudMap fields) {
    // The process record spells this field updatedAt, while rows and ledger use updated_at. The
    // write merges, so a later status leaves the userId and metadata from startSong in place, and
    // song_takes.cpp reads both back.
    fields.insert(QStringLiteral("updatedAt"), CloudValue::serverTimestamp());
    songDb(context).adminWrite({Mutation::set(processPath(job.executionId), std::move(fields), true)});
}

// Both takes show the same stage. The eta is a fixed figure from the caller, 60 seconds for
// writing and 30 for playing. A second attempt sets the writing stage again, so a song can go back
// from rendering to writing.
void setStage(ServerContext &context, const Job &job, const QString &stage, const QString &label, int eta) {
    editRows(context, job, [&](int, CloudMap &row) {
        row.insert(QStringLiteral("stage"), stage);
        row.insert(QStringLiteral("stage_label"), label);
        row.insert(QStringLiteral("eta_seconds"), eta);
    });
}

// Both rows fail together, even when the first take was already stored, because a song is
// delivered only with all its takes. The one message goes to the rows, the process and the ledger,
// so whichever of them is read gives the same reason.
void failJob(ServerContext &context, const Job &job, const QString &message) {
    qDebug().noquote() << "[music] song" << job.executionId << "failed:" << message;
    editRows(context, job, [&](int, CloudMap &row) {
        row.insert(QStringLiteral("status"), QStringLiteral("failed"));
        row.insert(QStringLiteral("error_message"), message);
        row.insert(QStringLiteral("updated_at"), platform::now());
    });
    writeProcess(context, job, CloudMap{{QStringLiteral("status"), QStringLiteral("failed")}, {QStringLiteral("error_message"), message}});
    writeLedger(context, job, CloudMap{{QStringLiteral("status"), QStringLiteral("failed")}, {QStringLiteral("error_message"), message}});
}

// One take that has been both played and stored: the address the media store returned and the
// length the renderer reported.
struct Take {
    QString url;
    double seconds = 0;
};

// Needs one entry in takes for each of SongMaker::Takes, since editRows asks for every one of them
// by index; makeSong checks the count before it calls. The rows are written before the
// notification goes out, so the music library already holds the song when the person opens it from
// there.
void completeJob(ServerContext &context, const Job &job, const SongDraft &draft, const QList<Take> &takes) {
    const QString artist = job.request.avatarName.trimmed().isEmpty() ? QStringLiteral("Quarnhold") : job.request.avatarName.trimmed();
    editRows(context, job, [&](int take, CloudMap &row) {
        const Take &t = takes[take];
        row.insert(QStringLiteral("status"), QStringLiteral("completed"));
        row.insert(QStringLiteral("music_url"), t.url);
        // The suffix is a fixed text that fits two takes; with a larger Takes, the third would get
        // the same title as the second.
        row.insert(QStringLiteral("title"), take == 0 ? draft.title : draft.title + QStringLiteral(" (Ver. 2)"));
        row.insert(QStringLiteral("artist"), artist);
        row.insert(QStringLiteral("style"), draft.style);
        row.insert(QStringLiteral("style_tags"), draft.style);
        row.insert(QStringLiteral("mood"), draft.mood);
        // Only the stored copy is cut to 2000 characters; the request itself keeps the whole
        // description.
        row.insert(QStringLiteral("prompt"), job.request.description.left(2000));
        // Rows hold whole seconds, so 92.6 is stored as 93, while the ledger below keeps the
        // unrounded length.
        row.insert(QStringLiteral("duration"), qint64(std::lround(t.seconds)));
        row.insert(QStringLiteral("type"), QStringLiteral("music"));
        if (!job.request.avatarId.isEmpty()) row.insert(QStringLiteral("avatar_id"), job.request.avatarId);
        if (!job.request.avatarName.isEmpty()) row.insert(QStringLiteral("avatar_name"), job.request.avatarName);
        // The words are shown beside the music; nothing sings them.
        row.insert(QStringLiteral("has_lyrics"), !draft.lyrics.isEmpty());
        // The timed lyrics are worked out from this take's own length, so two takes can share
        // their plain words and still differ here.
        if (!draft.lyrics.isEmpty()) {
            row.insert(QStringLiteral("lyrics_plain"), draft.lyrics);
            row.insert(QStringLiteral("lyrics_lrc"), SongWriter::lrcOf(draft.lyrics, t.seconds));
        }
        // The progress fields were set by setStage and mean nothing once the row is completed.
        row.remove(QStringLiteral("stage"));
        row.remove(QStringLiteral("stage_label"));
        row.remove(QStringLiteral("eta_seconds"));
        row.insert(QStringLiteral("updated_at"), platform::now());
    });
    Json outputs = Json::array();
    for (int take = 0; take < takes.size(); ++take)
        outputs.push_back({{"id", musicIdOf(job.executionId, take).toStdString()},
                           {"url", takes[take].url.toStdString()},
                           {"title", (take == 0 ? draft.title : draft.title + QStringLiteral(" (Ver. 2)")).toStdString()},
                           {"duration", std::lround(takes[take].seconds)},
                           {"image_url", ""}});
    const Json tasks = {{"music", {{"status", "completed"}, {"outputs", std::move(outputs)}}}};
    // The person may have left the chat or the form: the song tells them itself.
    NotificationEndpoints::notify(context, job.uid, QStringLiteral("Your song is ready"),
                                  QStringLiteral("\u201C%1\u201D is in your music library.").arg(draft.title),
                                  Json{{"type", "music_ready"}, {"route", "music"}, {"musicId", toStd(musicIdOf(job.executionId, 0))},
                                       {"trackTitle", toStd(draft.title)}, {"trackUrl", toStd(takes.front().url)},
                                       {"interactive", playItEnvelope().dump()}});
    // Here tasks is a string of JSON that a reader has to parse, while final_output is a real
    // nested map. Only the first take goes into final_output; both are listed in tasks.
    writeProcess(context, job,
                 CloudMap{{QStringLiteral("status"), QStringLiteral("completed")},
                          {QStringLiteral("tasks"), QString::fromUtf8(dumpJson(tasks))},
                          {QStringLiteral("final_output"),
                           CloudMap{{QStringLiteral("music_url"), takes.front().url},
                                    {QStringLiteral("title"), draft.title},
                                    {QStringLiteral("image_url"), QString()}}}});
    // The first take is the ledger's url, so the variants start at take 1 and a fresh song has one
    // of them. Later takes from song_takes.cpp are added to this same list.
    CloudArray variants;
    for (int take = 1; take < takes.size(); ++take) variants.push_back(CloudValue(takes[take].url));
    writeLedger(context, job,
                CloudMap{{QStringLiteral("status"), QStringLiteral("completed")},
                         {QStringLiteral("url"), takes.front().url},
                         {QStringLiteral("variant_urls"), CloudValue(std::move(variants))},
                         {QStringLiteral("duration_seconds"), takes.front().seconds},
                         {QStringLiteral("title"), draft.title},
                         {QStringLiteral("music_id"), musicIdOf(job.executionId, 0)},
                         {QStringLiteral("prompt"), job.request.description.left(2000)},
                         {QStringLiteral("style"), draft.style},
                         {QStringLiteral("style_tags"), draft.style},
                         {QStringLiteral("suno_prompt"), draft.lyrics},
                         {QStringLiteral("created_at"), platform::now()}});
}

// The name depends only on the person, the execution id and the take, so a second attempt asks for
// the same file names as the first.
QString takeFileName(const Job &job, int take) {
    return QStringLiteral("users/%1/music/%2_%3.mp3").arg(job.uid, job.executionId).arg(take + 1);
}

// Writes the song and plays its tunes; a tune that would not play is written again once.
QCoro::Task<> makeSong(std::shared_ptr<Drawings> open, Job job, ModelSettings settings) {
    // Why the last attempt fell through, either a problem with the draft or a tune that would not
    // play. The writer gets it on the next attempt, and the final failure message quotes it when
    // both are used up.
    QString again;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // When the server is stopping the job ends quietly and the rows stay as they last stood.
        // The flag is looked at again after waits, because it can change while the coroutine is
        // suspended.
        if (!open->open) co_return;
        setStage(*open->ctx, job, QStringLiteral("writing"), QStringLiteral("Writing the song"), 60);
        auto writing = SongWriter::write(settings, job.request, again);
        const SongWriter::Written written = co_await std::move(writing);
        if (!open->open) co_return;
        // The writer can fall short in two ways: a failure ends the job at once, while a missing
        // draft comes with a problem that is worth one more attempt.
        if (!written.failure.isEmpty()) {
            failJob(*open->ctx, job, written.failure);
            co_return;
        }
        const std::optional<SongDraft> &draft = written.draft;
        if (!draft) {
            again = written.problem;
            continue;
        }
        setStage(*open->ctx, job, QStringLiteral("rendering"), QStringLiteral("Playing the takes"), 30);
        // Starts empty on each attempt, so takes from a failed draft are never mixed with those of
        // the next one.
        QList<Take> takes;
        for (int take = 0; take < SongMaker::Takes; ++take) {
            TuneRenderer::Tags tags{take == 0 ? draft->title : draft->title + QStringLiteral(" (Ver. 2)"),
                                    job.request.avatarName.isEmpty() ? QStringLiteral("Quarnhold") : job.request.avatarName,
                                    draft->style, draft->lyrics};
            // The draft must bring a tune for each take, as tunes is indexed directly. The take
            // number also picks the instrument, so the two takes differ in sound as well as in
            // tune.
            auto rendering = TuneRenderer::render(SongWriter::withInstrument(draft->tunes[take], take, draft->style), tags);
            const TuneRenderer::Rendered played = co_await std::move(rendering);
            if (!open->open) co_return;
            if (!played.ok()) {
                again = played.failure;
                // Leaves only the loop over takes. The count below is then short, so the next
                // attempt begins with a new draft.
                break;
            }
            // A storing error ends the job instead of using the second attempt, since writing
            // another tune would not mend it.
            try {
                auto storing = MediaEndpoints::store(*open->ctx, takeFileName(job, take), played.mp3, QStringLiteral("audio/mpeg"));
                const QString url = co_await std::move(storing);
                if (!open->open) co_return;
                takes.append({url, played.seconds});
            } catch (const std::exception &e) {
                failJob(*open->ctx, job, QStringLiteral("The song was made but could not be saved: ") + QString::fromUtf8(e.what()));
                co_return;
            }
        }
        // If take 0 played and take 1 did not, the list holds one entry, the test fails, and both
        // takes are made again from a new draft.
        if (takes.size() == SongMaker::Takes) {
            completeJob(*open->ctx, job, *draft, takes);
            co_return;
        }
    }
    failJob(*open->ctx, job, QStringLiteral("The song's tune could not be played after two tries: ") + again + u'.');
}

// Id128 gives 32 hex digits without braces or dashes, of which 20 are kept, so the result can
// serve as a document name and a file name. The prefix has a meaning too: song_takes.cpp makes
// further takes only for ids that start with "agent_music_".
QString newExecutionId(const char *prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(20);
}

// The avatar's name, from the shared avatar documents.
QString avatarNameOf(ServerContext &context, const QString &avatarId) {
    // A slash in the id would turn avatars/<id> into a deeper path, so such an id simply has no
    // name.
    if (avatarId.isEmpty() || avatarId.contains(u'/')) return {};
    const auto doc = songDb(context).adminRead(QStringLiteral("avatars/") + avatarId);
    return doc ? doc->data.value(QStringLiteral("name")).toString().trimmed() : QString();
}

// Everything that can refuse the request comes before the first write, so a refused call leaves no
// rows or process behind. The handle and the request are taken by value because the coroutine
// still needs them after it has been suspended.
QCoro::Task<Reply> startSong(std::shared_ptr<Drawings> open, Request r, bool fromJournal) {
    ServerContext &context = *open->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    // Only the journal form names a person in its body, and it has to be the one who is signed in.
    if (fromJournal && json::string(*body, "user_id") != r.uid)
        co_return Reply::detail(403, QStringLiteral("That is another person's journal."));
    const Json *journal = json::object(json::member(*body, "journal_data"));
    // Missing journal data is read as an empty object, which yields neither description nor title
    // and is turned away by the next check.
    SongRequest request = fromJournal ? SongMaker::fromJournal(journal ? *journal : Json::object()) : SongMaker::fromToolCall(*body);
    if (request.description.trimmed().isEmpty() && request.title.trimmed().isEmpty())
        co_return Reply::detail(400, QStringLiteral("Say what the song is about."));
    // A song asked for without naming an avatar is the person's current avatar's.
    if (request.avatarId.isEmpty()) {
        if (const auto person = songDb(context).adminRead(QStringLiteral("users/") + r.uid)) {
            const CloudMap current = person->data.value(QStringLiteral("currentAvatar")).toMap();
            request.avatarId = current.value(QStringLiteral("id")).toString().trimmed();
            if (request.avatarName.isEmpty()) request.avatarName = current.value(QStringLiteral("name")).toString().trimmed();
        }
    }
    // This serves a tool call that names an avatar by id alone, since fromToolCall never sets a
    // name.
    if (request.avatarName.isEmpty()) request.avatarName = avatarNameOf(context, request.avatarId);
    if (const QString gone = TuneRenderer::missing(); !gone.isEmpty())
        co_return Reply::detail(501, QStringLiteral("Songs are played on this computer, which lacks ") + gone +
                                         QStringLiteral(": run scripts/bootstrap to install it."));
    auto loading = ModelSettings::load(context.dataDirectory);
    const ModelSettings settings = co_await std::move(loading);
    if (!open->open) co_return Reply::detail(503, QStringLiteral("The server is stopping."));
    if (!settings.usable())
        co_return Reply::detail(501, QStringLiteral("Songs are written by your model endpoint: ") + settings.problem);

    // The day is the local date of the computer the server runs on, in the form yyyy-MM-dd, so
    // that it can name a bucket.
    Job job{r.uid, newExecutionId(fromJournal ? "journal_music_" : "agent_music_"),
            QDateTime::fromMSecsSinceEpoch(platform::now().millis()).date().toString(Qt::ISODate), request};
    // These values are read again when someone asks for another take: genre, instrumental and
    // avatar_name fill in what the card does not say.
    Json metadata = {{"title", request.title.toStdString()},
                     {"genre", request.style.toStdString()},
                     {"instrumental", request.instrumental},
                     {"avatar_name", request.avatarName.toStdString()}};
    // The process and the rows exist before the job starts and before the reply goes out, so a
    // client that looks up the id straight away finds them.
    writeProcess(context, job,
                 CloudMap{{QStringLiteral("execution_id"), job.executionId},
                          {QStringLiteral("userId"), job.uid},
                          {QStringLiteral("type"), QStringLiteral("music")},
                          {QStringLiteral("kind"), fromJournal ? QStringLiteral("journal_music") : QStringLiteral("music_generation")},
                          {QStringLiteral("status"), QStringLiteral("processing")},
                          {QStringLiteral("metadata"), QString::fromUtf8(dumpJson(metadata))},
                          {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}});
    // Fields the request left open are not written at all; completeJob fills in title and style
    // once there is a draft.
    editRows(context, job, [&](int take, CloudMap &row) {
        row.insert(QStringLiteral("status"), QStringLiteral("generating"));
        row.insert(QStringLiteral("type"), QStringLiteral("music"));
        if (!request.title.isEmpty())
            row.insert(QStringLiteral("title"), take == 0 ? request.title : request.title + QStringLiteral(" (Ver. 2)"));
        if (!request.style.isEmpty()) row.insert(QStringLiteral("style"), request.style);
        if (!request.avatarId.isEmpty()) row.insert(QStringLiteral("avatar_id"), request.avatarId);
        if (!request.avatarName.isEmpty()) row.insert(QStringLiteral("avatar_name"), request.avatarName);
        row.insert(QStringLiteral("prompt"), request.description.left(2000));
    });
    // The job and the settings are copied, because this frame ends with the reply while the song
    // is still being made. The Drawings is shared instead, so the job notices when the server
    // closes it.
    platform::fireAndForget(makeSong(open, job, settings), QStringLiteral("[music] song"));
    co_return Reply::json(Json{{"success", true},
                               {"execution_id", job.executionId.toStdString()},
                               {"status", "processing"},
                               {"message", "Composing the song: two takes land in the music card in a minute or two."}});
}

} // namespace

SongRequest SongMaker::fromToolCall(const Json &body) {
    const Json *arguments = json::object(json::member(body, "arguments"));
    // One branch is a temporary, so the conditional yields a copy, and binding it to a const
    // reference keeps it alive to the end of the function.
    const Json &a = arguments ? *arguments : Json::object();
    SongRequest request;
    request.description = json::text(a, "description").trimmed();
    if (request.description.isEmpty()) request.description = json::text(a, "prompt").trimmed();
    request.title = json::text(a, "title").trimmed();
    request.style = json::firstText(a, {"style", "music_style", "genre"}).trimmed();
    request.mood = json::text(a, "mood").trimmed();
    request.instrumental = json::isTrue(a, "instrumental");
    // The avatar id stands beside the arguments in the body, not among them.
    request.avatarId = json::text(body, "avatar_id").trimmed();
    return request;
}

SongRequest SongMaker::fromJournal(const Json &data) {
    SongRequest request;
    request.description = json::text(data, "custom_context").trimmed();
    request.title = json::text(data, "title").trimmed();
    request.style = json::text(data, "music_style").trimmed();
    request.mood = json::text(data, "mood").trimmed();
    request.instrumental = json::isTrue(data, "instrumental");
    if (const Json *avatar = json::object(json::member(data, "avatar_data"))) {
        request.avatarId = json::text(*avatar, "id").trimmed();
        request.avatarName = json::text(*avatar, "name").trimmed();
    }
    if (const Json *entries = json::array(json::member(data, "journal_entries")))
        for (const Json &e : *entries) {
            // An entry may be an object with its text under one of three keys, or just the text.
            const QString text = e.is_object() ? json::firstText(e, {"content", "entry", "text"}).trimmed() : json::text(&e).trimmed();
            // Blank entries do not count towards the five: of seven entries with the first two
            // blank, the third to the seventh are kept.
            if (!text.isEmpty() && request.journal.size() < 5) request.journal << text;
        }
    // A song from the journal alone is about the days written down.
    if (request.description.isEmpty() && !request.journal.isEmpty()) request.description = QStringLiteral("the days in my journal");
    return request;
}

void SongMaker::addRoutes(RouteTable &routes, ServerContext &context) {
    // Made in place: a copied owner would close the jobs when the copy goes.
    auto owner = std::make_shared<DrawingsOwner>(&context);
    // Both handlers hold the same owner, so it lives as long as either of them, and all jobs see
    // the same Drawings. The last argument alone tells a tool call from the journal form.
    routes.add("POST", QString::fromLatin1(ToolPath), Access::Person,
               [owner](Request r) { return startSong(owner->drawings, std::move(r), false); });
    routes.add("POST", QString::fromLatin1(JournalPath), Access::Person,
               [owner](Request r) { return startSong(owner->drawings, std::move(r), true); });
}

} // namespace qh::server
