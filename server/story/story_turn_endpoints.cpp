/*
 * Plays an interactive story one turn at a time and keeps its settings. A turn is checked, the
 * person's line is stored, and a detached coroutine asks the model for the next beat while the
 * caller already holds the event stream. The beat is stored under the thread together with a link
 * from the line that asked for it, which lets a repeated request be answered from storage. Turns
 * and their detached work share one Turns object: it admits one beat per thread at a time and
 * tells suspended coroutines when the server has gone.
 */
#include "server/story/story_turn_endpoints.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/cloud/public_share.h"
#include "server/event_stream.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::Mutation;

// The canonical spellings: energyKey maps what clients and the model send onto these, and the
// prompt in beatPrompt lists the same seven.
const char *const kEnergies[] = {"root", "sacral", "solar", "heart", "throat", "mind", "crown"};

// The threads whose beat is being written now, per person; shared by every turn of this server.
struct Turns {
    ServerContext *ctx = nullptr;
    // Turns false when the routes are destroyed. A coroutine that resumes after a wait must test
    // it before it touches ctx, which this struct does not own.
    bool open = true;
    // Keys have the form uid/thread, so two people may use the same thread id without blocking
    // each other. turn inserts a key and writeBeat's Release removes it.
    QSet<QString> writing;
};
struct TurnsOwner {
    std::shared_ptr<Turns> turns;
    explicit TurnsOwner(ServerContext *ctx) : turns(std::make_shared<Turns>(Turns{ctx, true, {}})) {}
    // Not copyable, because the destructor of any copy would close the turns for the others.
    TurnsOwner(const TurnsOwner &) = delete;
    TurnsOwner &operator=(const TurnsOwner &) = delete;
    // Coroutines still waiting hold their own shared_ptr to Turns, so the flag stays readable
    // after this owner is gone.
    ~TurnsOwner() { turns->open = false; }
};

// Ids become segments of slash-separated document paths. The pattern admits no slash and no empty
// id, so an id cannot change the depth of a path.
bool isId(const QString &id) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return allowed.match(id).hasMatch();
}

// One of the person's avatars: their combined id, or an avatar listed under them or naming them.
bool ownsAvatar(cloud::detail::DbCore &db, const QString &uid, const QString &avatarId) {
    // A combined id, such as uid_7 for the person uid, is accepted by its form without a read.
    // Other ids must pass isId first, since they go into the two paths read below.
    if (avatarId == uid || avatarId.startsWith(uid + QLatin1Char('_'))) return true;
    if (!isId(avatarId)) return false;
    if (db.readDocument(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId), cloud::Source::Server).doc) return true;
    const auto shared = db.readDocument(QStringLiteral("avatars/") + avatarId, cloud::Source::Server);
    return shared.doc && shared.doc->data.value(QStringLiteral("userId")).toString() == uid;
}

// The uid is part of the path, so a thread id sent by a client can reach only conversations stored
// under that person.
QString threadPath(const QString &uid, const QString &thread) {
    return QStringLiteral("users/%1/Conversations/%2").arg(uid, thread);
}

QString isoMicros(platform::Timestamp t) { return platform::text::isoUtc(t, platform::text::IsoFraction::Micros); }

// Forgives case, underscores and the word chakra: " Heart_Chakra " becomes "heart chakra" and
// gives heart. Anything else gives nullopt, and the callers then drop the energy instead of
// guessing one.
std::optional<QString> energyKey(const QString &value) {
    const QString text = value.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    for (const char *key : kEnergies)
        if (text == QLatin1String(key) || text == QLatin1String(key) + QLatin1String(" chakra")) return QString::fromLatin1(key);
    return std::nullopt;
}

// What the model knows of the entity: its own fields, never who made it.
QString entityBrief(const CloudMap &data, bool character) {
    static const char *const characterFields[] = {"name", "tagline", "description", "appearance", "backstory", "speaking_style",
                                                  "traits", "quirks", "goals", "dislikes", "ai_message"};
    static const char *const sceneFields[] = {"title", "description", "genre", "setting", "tone", "summary", "themes",
                                              "characters", "plot_points", "goals", "challenges", "ai_message"};
    QStringList lines;
    // The two arrays differ in length and so in type; a span lets one loop walk either.
    const auto fields = character ? std::span<const char *const>(characterFields) : std::span<const char *const>(sceneFields);
    for (const char *key : fields) {
        const CloudValue *v = data.find(QString::fromLatin1(key));
        if (!v) continue;
        QString text;
        // A list becomes one line: traits holding brave and shy reads "traits: brave, shy".
        if (v->isArray()) {
            QStringList items;
            for (const CloudValue &item : v->toArray()) items << item.toString();
            text = items.join(QStringLiteral(", "));
        } else {
            text = v->toString();
        }
        // Blank fields are left out and each value is cut to 2000 characters to bound the prompt.
        // Both values go in through a single arg call, so a "%1" typed into a description stays as
        // text.
        if (!text.trimmed().isEmpty()) lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(key), text.trimmed().left(2000));
    }
    return lines.join(QLatin1Char('\n'));
}

// "honest" has no branch of its own: it and any unknown value get the last rule.
QString intensityRule(const QString &intensity) {
    if (intensity == QLatin1String("gentle")) return QStringLiteral("Keep it warm, hopeful and low in pressure.");
    if (intensity == QLatin1String("unfiltered")) return QStringLiteral("Do not soften anything: hard truths and dark turns are welcome.");
    return QStringLiteral("Keep real stakes: people say what they think.");
}

struct TurnInput {
    QString uid;
    QString thread;
    QString kind;  // "character" or "scenario"
    QString entityId;
    QString avatarId;
    std::optional<QString> message;
    QString messageId;
    std::optional<QString> chosen;
    std::optional<Json> settings;
};

// Builds a complete settings object from defaults and copies over just the values that pass their
// check, so unknown keys vanish and a wrong type keeps its default: {"life": "yes"} leaves life
// true. Null or a non-object gives the defaults. Request bodies and stored state both pass through
// here.
Json settingsOf(const Json *given) {
    Json s{{"life", true}, {"intensity", "honest"}, {"direction", ""}};
    if (!given || !given->is_object()) return s;
    if (const Json *life = json::member(*given, "life"); life && life->is_boolean()) s["life"] = life->get<bool>();
    const QString intensity = json::string(*given, "intensity");
    if (intensity == QLatin1String("gentle") || intensity == QLatin1String("honest") || intensity == QLatin1String("unfiltered"))
        s["intensity"] = intensity.toStdString();
    s["direction"] = json::string(*given, "direction").trimmed().left(StoryTurnEndpoints::MaxDirectionLength).toStdString();
    return s;
}

// The thread's messages in time order, as the model reads them.
Json history(cloud::detail::DbCore &db, const QString &uid, const QString &thread) {
    std::vector<std::pair<std::int64_t, Json>> items;
    // The dump takes the collection's own path: with a trailing slash it finds nothing.
    const QString messages = threadPath(uid, thread) + QStringLiteral("/Messages");
    for (const cloud::detail::DocPtr &doc : db.adminDump(messages)) {
        // Keeps direct children of Messages; a document nested deeper has another parent and is no
        // message of this thread.
        if (!doc || cloud::detail::parentOf(doc->path) != messages) continue;
        const QString role = doc->data.value(QStringLiteral("role")).toString();
        const QString content = doc->data.value(QStringLiteral("content")).toString();
        if (content.trimmed().isEmpty()) continue;
        // Any role but "user" is told to the model as the assistant. The time travels beside the
        // message for sorting and is not sent.
        items.emplace_back(doc->data.value(QStringLiteral("timestamp")).toTimestamp().micros(),
                           Json{{"role", role == QLatin1String("user") ? "user" : "assistant"}, {"content", content.left(4000).toStdString()}});
    }
    // A stable sort leaves messages with the same microsecond in the order the dump gave them.
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json out = Json::array();
    for (auto &item : items) out.push_back(std::move(item.second));
    return StoryTurnEndpoints::replayed(out);
}

// Folds all whitespace into single spaces so a message fits on one summary line. The ellipsis
// counts towards the cut: with 200, a longer text keeps 199 characters plus the ellipsis.
QString storySquashed(const QString &text, qsizetype cut) {
    const QString one = text.simplified();
    return one.size() > cut ? one.left(cut - 1) + QChar(0x2026) : one;
}

// Returns an array with the system message alone. writeBeat appends the history and relies on
// this: a size of one after that means nothing has been played yet.
Json beatPrompt(const TurnInput &in, const CloudMap &entity, const Json &settings) {
    const bool character = in.kind == QLatin1String("character");
    QString system = QStringLiteral(
        "You are the storyteller of an interactive story the person plays as their avatar, against %1. "
        "Write the next beat: one to three short paragraphs of vivid prose in the second person, in the person's language, "
        "ending where the person can act. %2 Never name real people. "
        "Then offer three or four moves the person could make next, each tagged with one of the energies "
        "root, sacral, solar, heart, throat, mind, crown. When the person has just made a move, score how well it fits "
        "the story from 0 to 1. Answer with ONE JSON object and nothing else: "
        "{\"beat\": \"the prose\", \"score\": 0.7, \"choices\": [{\"energy\": \"heart\", \"text\": \"what the person says or does\"}]}.")
                         .arg(character ? QStringLiteral("a character") : QStringLiteral("a scene"),
                              intensityRule(json::string(settings, "intensity")));
    system += QStringLiteral("\n\nThe %1:\n%2").arg(character ? QStringLiteral("character") : QStringLiteral("scene"), entityBrief(entity, character));
    const QString direction = json::string(settings, "direction");
    if (!direction.isEmpty()) system += QStringLiteral("\n\nThe person's direction for the storyteller (follow it): ") + direction;
    Json messages = Json::array({Json{{"role", "system"}, {"content", system.toStdString()}}});
    return messages;
}

} // namespace

// Shortens a long conversation to the opening, one summary message and the newest messages,
// together at most HistoryMessages. Were that limit 20, with 50 messages and an opening of 2,
// keptAtEnd is 17 and middleEnd is 33: messages 2 to 32 are summarised and 2 + 1 + 17 = 20 remain.
// A conversation within the limit is returned unchanged.
Json StoryTurnEndpoints::replayed(const Json &messages) {
    if (!messages.is_array() || messages.size() <= size_t(HistoryMessages)) return messages;
    // The opening sets the scene, so it stays whole: up to and with the first beat.
    size_t opening = 0;
    while (opening < messages.size() && json::string(messages[opening], "role") != QLatin1String("assistant")) ++opening;
    // An opening that would take up half the limit, or a conversation without any beat, gets no
    // special place; its messages are then summarised like the others. This leaves at least half
    // the limit for the newest messages.
    if (opening >= messages.size() || opening + 1 >= size_t(HistoryMessages) / 2) opening = 0;
    else ++opening;
    const size_t keptAtEnd = size_t(HistoryMessages) - opening - 1;  // one place for the summary
    // More messages than the limit came in, so middleEnd lies at least two past the opening and
    // the summary has something to cover. The step below can move it one further, which makes the
    // result one message shorter.
    size_t middleEnd = messages.size() - keptAtEnd;
    // The summary speaks as the person, so the whole part starts on a beat where it can.
    if (json::string(messages[middleEnd], "role") == QLatin1String("user") && middleEnd + 1 < messages.size()) ++middleEnd;

    // The person's lines stay in their own words; the beats in short. The newest win when long.
    constexpr qsizetype LineCut = 200, BeatCut = 160, Budget = 6000;
    QStringList lines;
    qsizetype used = 0;
    size_t leftOut = 0;
    // Goes from the newest message of the middle back to the oldest, so the budget is spent on
    // recent events first; prepend restores time order. The decrement sits inside the test, so the
    // unsigned index is safe to use even when opening is 0.
    for (size_t i = middleEnd; i-- > opening;) {
        const bool person = json::string(messages[i], "role") == QLatin1String("user");
        const QString text = storySquashed(json::string(messages[i], "content"), person ? LineCut : BeatCut);
        if (text.isEmpty()) continue;
        const QString line = (person ? QStringLiteral("- The person: ") : QStringLiteral("- The story: ")) + text;
        // The first line that doesn't fit ends the walk, and it counts as left out with everything
        // older: with opening 2 and i at 11, messages 2 to 11 make 10. A full line of the person
        // takes 14 + 200 characters and a line break, so 27 of them fit into 6000.
        if (used + line.size() > Budget) {
            leftOut = i - opening + 1;
            break;
        }
        used += line.size() + 1;
        lines.prepend(line);
    }
    if (leftOut > 0) lines.prepend(QStringLiteral("…(%1 older messages left out here)").arg(leftOut));
    // The number given is the whole middle, including messages left out for the budget and blank
    // ones that were skipped.
    lines.prepend(QStringLiteral("EARLIER IN THIS CONVERSATION: %1 earlier messages are not shown in full any more. "
                                 "What happened after the opening, oldest first; every name, fact and choice in it still stands:")
                      .arg(middleEnd - opening));

    Json out = Json::array();
    for (size_t i = 0; i < opening; ++i) out.push_back(messages[i]);
    // The summary has the user role, which is why the messages kept after it should begin with a
    // beat: the roles then keep alternating.
    out.push_back(Json{{"role", "user"}, {"content", lines.join(QLatin1Char('\n')).toStdString()}});
    for (size_t i = middleEnd; i < messages.size(); ++i) out.push_back(messages[i]);
    return out;
}

// Turns the model's answer into prose, score and choices, and tolerates a model that ignores the
// format. Without a JSON object the whole answer is the prose, with no choices and no score. With
// an object but no "beat" or "text", the prose stays empty and writeBeat reports that instead of
// showing raw JSON.
StoryTurnEndpoints::Beat StoryTurnEndpoints::readBeat(const QString &modelText) {
    Beat beat;
    const Json answer = JournalAnalysis::jsonObjectIn(modelText);
    if (!answer.is_object() || answer.empty()) {
        beat.text = modelText.trimmed();
        return beat;
    }
    beat.text = json::string(answer, "beat").trimmed();
    if (beat.text.isEmpty()) beat.text = json::string(answer, "text").trimmed();
    if (const Json *score = json::member(answer, "score"); score && score->is_number()) {
        // A score of 1.4 becomes 1.0. scored records that the model gave a number at all, so
        // writeBeat can tell a true 0 from a missing score.
        beat.score = std::clamp(score->get<double>(), 0.0, 1.0);
        beat.scored = true;
    }
    if (const Json *choices = json::member(answer, "choices"); choices && choices->is_array())
        for (const Json &c : *choices) {
            const QString text = json::string(c, "text").trimmed();
            const std::optional<QString> energy = energyKey(json::string(c, "energy"));
            // A choice needs both words and a known energy; others are dropped without failing the
            // beat. At most five are kept, though the prompt asks for three or four.
            if (!text.isEmpty() && energy && beat.choices.size() < 5) beat.choices.append({*energy, text.left(400)});
        }
    return beat;
}

namespace {

// Shared by a fresh beat and a replayed one, so a client reads the same shape of reply in both
// cases.
Json replyJson(const QString &id, const QString &content, platform::Timestamp time, const Json &choices) {
    return Json{{"id", id.toStdString()}, {"content", content.toStdString()}, {"time", isoMicros(time).toStdString()}, {"choices", choices}};
}

// Writes one beat into the stream and the thread; always ends the stream and frees the thread.
QCoro::Task<> writeBeat(std::shared_ptr<Turns> turns, std::shared_ptr<EventStream> stream, TurnInput in, CloudMap entity,
                        ModelSettings model, Json settings, bool lineStored) {
    // Must be built exactly as in turn, which put this key into writing. The parameters are taken
    // by value because turn has usually finished, and its locals are gone, while this coroutine
    // still waits for the model.
    const QString key = in.uid + QLatin1Char('/') + in.thread;
    // Runs on each way out of the coroutine, early returns and exceptions included. The key is
    // removed before the stream closes, so a client that answers the end of the stream with its
    // next turn doesn't meet a 409.
    struct Release {
        std::shared_ptr<Turns> turns;
        QString key;
        std::shared_ptr<EventStream> stream;
        ~Release() {
            turns->writing.remove(key);
            stream->close();
        }
    } release{turns, key, stream};

    cloud::detail::DbCore &db = turns->ctx->adminDb();
    stream->writeEvent(Json{{"type", "start"}});
    Json messages = beatPrompt(in, entity, settings);
    bool firstBeat = true;  // of this thread: a new play of the story
    // A beat anywhere in the replayed history means this thread has been played before, so the
    // story's play count is left alone further down.
    for (const Json &m : history(db, in.uid, in.thread)) {
        if (json::string(m, "role") == QLatin1String("assistant")) firstBeat = false;
        messages.push_back(m);
    }
    // A turn without a line either opens the story or lets it run on. The instruction made here
    // goes to the model and is not stored, so it will not appear in later histories.
    if (!in.message) {
        const bool opening = messages.size() == 1;
        QString ask = opening ? QStringLiteral("Begin the story.") : QStringLiteral("Let the story unfold a little further on its own.");
        const QString greeting = entity.value(QStringLiteral("ai_message")).toString().trimmed();
        if (opening && !greeting.isEmpty()) ask += QStringLiteral(" Open from this first line: ") + greeting.left(2000);
        messages.push_back(Json{{"role", "user"}, {"content", ask.toStdString()}});
    } else if (!lineStored) {
        // The line is already in the history when it was stored before this beat.
        messages.push_back(Json{{"role", "user"}, {"content", in.message->toStdString()}});
    }

    // Keep-alive comments while a slow local model thinks, so the player's idle watch holds.
    auto answered = std::make_shared<bool>(false);
    // The lambda captures nothing and receives its pointers as arguments: arguments are kept in
    // the coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    platform::fireAndForget([](std::shared_ptr<EventStream> s, std::shared_ptr<bool> done, std::shared_ptr<Turns> t) -> QCoro::Task<> {
        while (true) {
            co_await platform::sleepFor(std::chrono::seconds(15));
            // Tested after the sleep, so an answer that arrives in time stops the loop before
            // another write. The loop may outlive the beat by up to 15 seconds and holds its own
            // share of the stream for that time.
            if (*done || !t->open || s->isCancelled()) co_return;
            // In an event stream a line that begins with a colon is a comment, which clients
            // ignore.
            s->write(": writing\n\n");
        }
    }(stream, answered, turns), QStringLiteral("[story] keep-alive"));
    auto asking = JournalAnalysis::askModel(model, messages, 0.9);
    const JournalAnalysis::ModelText answer = co_await std::move(asking);
    *answered = true;
    // The wait can outlast the server; db and ctx must not be used past this point once open is
    // false. Release needs neither of them.
    if (!turns->open) co_return;
    // The person's line is already stored without a reply_id, so sending the same message_id again
    // asks the model anew and doesn't store the line twice.
    if (!answer.failure.isEmpty()) {
        stream->writeEvent(Json{{"type", "error"}, {"code", "model_failed"}, {"message", answer.failure.toStdString()}});
        co_return;
    }
    const StoryTurnEndpoints::Beat beat = StoryTurnEndpoints::readBeat(answer.text);
    if (beat.text.isEmpty()) {
        stream->writeEvent(Json{{"type", "error"}, {"code", "empty_beat"}, {"message", "The storyteller came back with nothing. Try again."}});
        co_return;
    }
    // The prose goes out in pieces, as it would from a streaming model.
    static const QRegularExpression pieces(QStringLiteral("\\S+\\s*"));
    QString piece;
    // Each match is a word with the whitespace behind it, and words gather until a piece has 24
    // characters or more. The beat was trimmed, so the pieces joined together give exactly the
    // text that is stored; the rest goes out after the loop.
    for (auto it = pieces.globalMatch(beat.text); it.hasNext();) {
        piece += it.next().captured(0);
        if (piece.size() >= 24) {
            stream->writeEvent(Json{{"type", "text"}, {"content", piece.toStdString()}});
            piece.clear();
        }
    }
    if (!piece.isEmpty()) stream->writeEvent(Json{{"type", "text"}, {"content", piece.toStdString()}});
    std::optional<Json> move;
    // A move is reported when the line came with a known energy. A typed line without one gets no
    // move event, even if the model scored it, and a missing score counts as 0.5.
    if (in.message && in.chosen) {
        move = Json{{"energy", in.chosen->toStdString()}, {"score", beat.scored ? beat.score : 0.5}};
        Json event = *move;
        event["type"] = "move";
        stream->writeEvent(event);
    }
    Json choices = Json::array();
    cloud::CloudArray storedChoices;
    // Built twice from the same beat: as JSON for the stream and as cloud values for the stored
    // message, from which a repeated turn replays them.
    for (const auto &[energy, text] : beat.choices) {
        choices.push_back(Json{{"energy", energy.toStdString()}, {"text", text.toStdString()}});
        storedChoices.emplace_back(CloudMap{{QStringLiteral("energy"), energy}, {QStringLiteral("text"), text}});
    }
    stream->writeEvent(Json{{"type", "choices"}, {"choices", choices}});

    // Id128 gives 32 hex digits without braces or hyphens, a form that also passes isId.
    const QString replyId = QUuid::createUuid().toString(QUuid::Id128);
    platform::Timestamp at = db.serverNow();
    const QString base = threadPath(in.uid, in.thread);
    std::vector<Mutation> writes;
    writes.push_back(Mutation::set(base + QStringLiteral("/Messages/") + replyId,
                                   CloudMap{{QStringLiteral("role"), QStringLiteral("assistant")},
                                            {QStringLiteral("content"), beat.text},
                                            {QStringLiteral("choices"), CloudValue(storedChoices)},
                                            {QStringLiteral("timestamp"), at},
                                            {QStringLiteral("time"), isoMicros(at)}},
                                   false));
    // reply_id is what turn looks up when the same line is sent again. It is written in one call
    // with the reply it points to and is merged into the line, whose role and content stay.
    if (in.message) {
        CloudMap link{{QStringLiteral("reply_id"), replyId}};
        if (move) link.insert(QStringLiteral("move"), CloudValue::fromJson(*move));
        writes.push_back(Mutation::set(base + QStringLiteral("/Messages/") + in.messageId, link, true));
    }
    CloudMap thread{{QStringLiteral("type"), in.kind},
                    {in.kind == QLatin1String("character") ? QStringLiteral("characterId") : QStringLiteral("scenarioId"), in.entityId},
                    {QStringLiteral("avatarId"), in.avatarId},
                    {QStringLiteral("updated_at"), at},
                    {QStringLiteral("lastUpdated"), isoMicros(at)},
                    {QStringLiteral("last_message_preview"), beat.text.left(120)},
                    {QStringLiteral("lastMessage"), beat.text.left(500)}};
    const QString name = entity.value(in.kind == QLatin1String("character") ? QStringLiteral("name") : QStringLiteral("title")).toString();
    // A story without a name adds no title, so the merge keeps whatever title the thread already
    // has.
    if (!name.isEmpty()) thread.insert(QStringLiteral("title"), name);
    writes.push_back(Mutation::set(base, thread, true));
    // From here on the thread has stored settings, and turn prefers them to those in a request. A
    // beat that fails earlier doesn't reach this write, so the settings sent with a retry can
    // still count.
    writes.push_back(Mutation::set(base + QStringLiteral("/story/state"), CloudMap{{QStringLiteral("settings"), CloudValue::fromJson(settings)}}, true));
    // The story's card counts its plays: every reader of the card receives it again, so past the
    // player's share of what others read the play goes uncounted (the beat itself is theirs).
    const QString card = (in.kind == QLatin1String("character") ? QStringLiteral("characters/") : QStringLiteral("scenarios/")) + in.entityId;
    const bool counted = firstBeat && !PublicShare::of(*turns->ctx).used(in.uid);
    if (counted) writes.push_back(Mutation::set(card, CloudMap{{QStringLiteral("interaction_count"), CloudValue::increment(std::int64_t(1))}}, true));
    try {
        db.adminWrite(std::move(writes));
    } catch (const std::exception &e) {
        // The prose has been streamed by now but isn't kept. A client can treat the text as final
        // only once "done" arrives.
        stream->writeEvent(Json{{"type", "error"}, {"code", "store_failed"}, {"message", "The beat could not be kept. Try again."}});
        co_return;
    }
    // Charged after the write went through, so a beat that could not be stored costs the person
    // nothing.
    if (counted) PublicShare::charge(*turns->ctx, in.uid, {card});
    stream->writeEvent(Json{{"type", "done"}, {"reply", replyJson(replyId, beat.text, at, choices)}});
}

// Checks the request from cheap to costly: the form of the fields, then ownership of the avatar,
// then the story itself. Refusals up to the first writing check are plain HTTP replies; a missing
// model is told through the stream.
QCoro::Task<Reply> turn(std::shared_ptr<Turns> turns, Request r) {
    ServerContext *ctx = turns->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The turn needs a JSON object."));
    TurnInput in;
    in.uid = r.uid;
    in.thread = json::string(*body, "conversation_id");
    in.kind = json::string(*body, "kind");
    in.entityId = json::string(*body, "entity_id");
    in.avatarId = json::string(*body, "avatar_id");
    if (!isId(in.thread)) co_return Reply::detail(400, QStringLiteral("\"conversation_id\" must be one plain id."));
    if (in.kind != QLatin1String("character") && in.kind != QLatin1String("scenario"))
        co_return Reply::detail(400, QStringLiteral("\"kind\" is \"character\" or \"scenario\"."));
    if (!isId(in.entityId)) co_return Reply::detail(403, QStringLiteral("This story isn't available to you."));
    if (!ownsAvatar(ctx->adminDb(), r.uid, in.avatarId))
        co_return Reply::detail(403, QStringLiteral("Stories are played as one of your own avatars."));
    // A missing or non-string message is a valid turn: the story then moves on without the person.
    // An unknown chosen_energy is dropped and the line still counts.
    if (const Json *m = json::member(*body, "message"); m && m->is_string()) {
        in.message = json::string(m).left(StoryTurnEndpoints::MaxLineLength);
        in.messageId = json::string(*body, "message_id");
        if (!isId(in.messageId)) co_return Reply::detail(400, QStringLiteral("A line needs its \"message_id\", one plain id."));
        if (const Json *c = json::member(*body, "chosen_energy"); c && c->is_string()) in.chosen = energyKey(json::string(c));
    }

    cloud::detail::DbCore &db = ctx->adminDb();
    const auto entityRead = db.readDocument((in.kind == QLatin1String("character") ? QStringLiteral("characters/") : QStringLiteral("scenarios/")) + in.entityId,
                                            cloud::Source::Server);
    if (!entityRead.doc) co_return Reply::detail(404, QStringLiteral("There is no such story."));
    // Refers into entityRead, which lives in this coroutine's frame and so survives the wait
    // below. writeBeat receives a copy.
    const CloudMap &entity = entityRead.doc->data;
    const QString creator = entity.value(QStringLiteral("creator_id")).toString();
    // The creator may be the person or one of their avatars, in the form uid_something. Others can
    // play the story only while isPublic is true.
    const bool own = creator == r.uid || creator.startsWith(r.uid + QLatin1Char('_'));
    if (!own && !entity.value(QStringLiteral("isPublic")).toBool())
        co_return Reply::detail(403, QStringLiteral("This story isn't available to you."));

    const QString key = r.uid + QLatin1Char('/') + in.thread;
    // Refuses early, before the stream is created and the thread is read. The key isn't taken yet,
    // so the test is repeated after the wait.
    if (turns->writing.contains(key)) co_return Reply::detail(409, QStringLiteral("The last beat is still being written."));

    auto stream = EventStream::create();
    const QString base = threadPath(r.uid, in.thread);
    // A line sent again after its beat was kept: the kept beat is the answer.
    bool lineStored = false;
    if (in.message) {
        const auto line = db.readDocument(base + QStringLiteral("/Messages/") + in.messageId, cloud::Source::Server);
        // There are three cases: an unknown line is stored further down, a stored line without a
        // reply gets a new beat, and a stored line with its reply is answered from storage without
        // the model and without counting a play.
        if (line.doc) {
            lineStored = true;
            const QString replyId = line.doc->data.value(QStringLiteral("reply_id")).toString();
            const auto kept = replyId.isEmpty() ? decltype(line){} : db.readDocument(base + QStringLiteral("/Messages/") + replyId, cloud::Source::Server);
            if (kept.doc) {
                const Json data = cloud::toJson(kept.doc->data);
                const QString content = json::string(data, "content");
                stream->writeEvent(Json{{"type", "start"}});
                stream->writeEvent(Json{{"type", "text"}, {"content", content.toStdString()}});
                const Json choices = data.contains("choices") ? data["choices"] : Json::array();
                stream->writeEvent(Json{{"type", "choices"}, {"choices", choices}});
                stream->writeEvent(Json{{"type", "done"}, {"reply", replyJson(replyId, content, kept.doc->data.value(QStringLiteral("timestamp")).toTimestamp(), choices)}});
                stream->close();
                co_return Reply::streamed(stream);
            }
        }
    }

    auto loading = ModelSettings::load(ctx->dataDirectory);
    ModelSettings model = co_await std::move(loading);
    // The first wait of this coroutine lies just above, so ctx and db may be used again only after
    // this test.
    if (!turns->open) co_return Reply::detail(503, QStringLiteral("The server is stopping."));
    // Comes before the line is stored and the key is taken, so a turn refused here leaves nothing
    // behind.
    if (!model.usable()) {
        stream->writeEvent(Json{{"type", "error"}, {"code", "model_not_configured"}, {"message", model.problem.toStdString()}});
        stream->close();
        co_return Reply::streamed(stream);
    }
    // Another turn for this thread may have taken the key during the wait. Nothing suspends
    // between this test and the insert, so two turns cannot both get through.
    if (turns->writing.contains(key)) co_return Reply::detail(409, QStringLiteral("The last beat is still being written."));
    turns->writing.insert(key);

    // The settings the thread keeps: the first beat's, else those stored.
    Json settings;
    const auto state = db.readDocument(base + QStringLiteral("/story/state"), cloud::Source::Server);
    // Settings in the body matter until the thread has stored state; after that they are ignored
    // and changes go through the settings route. Stored values pass through settingsOf too, which
    // fills in any that are missing.
    if (const Json *given = json::member(*body, "settings"); given && given->is_object() && !state.doc) settings = settingsOf(given);
    else if (state.doc) {
        const Json data = cloud::toJson(state.doc->data);
        settings = settingsOf(json::member(data, "settings"));
    } else settings = settingsOf(nullptr);

    // The line is stored before the model is asked, so it outlives a failed beat, and writeBeat
    // finds it in the history. lineStored keeps writeBeat from adding it a second time.
    if (in.message && !lineStored) {
        const platform::Timestamp at = db.serverNow();
        CloudMap line{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), *in.message},
                      {QStringLiteral("timestamp"), at}, {QStringLiteral("time"), isoMicros(at)}};
        if (in.chosen) line.insert(QStringLiteral("chosen"), *in.chosen);
        std::vector<Mutation> writes{Mutation::set(base + QStringLiteral("/Messages/") + in.messageId, line, false)};
        db.adminWrite(std::move(writes));
        lineStored = true;
    }
    // Left to run by itself, so the stream can be returned at once while the beat is still being
    // written.
    platform::fireAndForget(writeBeat(turns, stream, in, entity, std::move(model), std::move(settings), lineStored),
                            QStringLiteral("[story] turn"));
    co_return Reply::streamed(stream);
}

// Here the body itself is the settings object, not wrapped in "settings" as in a turn. It replaces
// all three values: {"intensity": "gentle"} alone sets direction back to empty and life to true.
// Saving before the first beat creates the state, so that beat uses these settings and not its
// own.
QCoro::Task<Reply> saveSettings(ServerContext *ctx, Request r) {
    const QString thread = r.params.value(QStringLiteral("thread"));
    if (!isId(thread)) co_return Reply::detail(404, QStringLiteral("There is no such story thread."));
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The settings are a JSON object."));
    const Json settings = settingsOf(&*body);
    try {
        std::vector<Mutation> writes{Mutation::set(threadPath(r.uid, thread) + QStringLiteral("/story/state"),
                                                   CloudMap{{QStringLiteral("settings"), CloudValue::fromJson(settings)}}, true)};
        ctx->adminDb().adminWrite(std::move(writes));
    } catch (const std::exception &e) {
        co_return Reply::detail(500, QStringLiteral("The settings could not be kept: ") + QString::fromUtf8(e.what()));
    }
    // Sends back the settings as kept, after defaults and cuts, which may differ from what was
    // sent.
    co_return Reply::json(Json{{"settings", settings}});
}

} // namespace

// The context is held by plain pointer and must outlive the routes.
void StoryTurnEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    auto owner = std::make_shared<TurnsOwner>(ctx);
    // The handler holds the owner, so destroying the route closes the turns; each turn gets a
    // share of Turns alone, since a share of the owner would keep it open. saveSettings has no
    // wait in it and needs no such flag.
    routes.add("POST", "/story/turn", Access::Person, [owner](Request r) { return turn(owner->turns, std::move(r)); }).jsonBody = true;
    routes.add("PUT", "/story/{thread}/settings", Access::Person, [ctx](Request r) { return saveSettings(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server
