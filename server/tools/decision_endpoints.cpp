/*
 * Keeps the agent's work and its questions to the person on task cards, one document each under
 * the person's "loops" collection. A tool route builds a Call from the request, activityRun or
 * requestDecision finds or creates the card, changes it in memory and writes it back through
 * storeCard. The two methods share the card lookup and askOnCard, so a question looks the same
 * whichever tool asked it. queueBackgroundTask instead writes a new card in the queued state and
 * answers with HTTP statuses, while the tools report a refusal inside the reply body.
 */
#include "server/tools/decision_endpoints.h"

#include <QUuid>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/avatars/avatar_account_endpoints.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::detail::DocPtr;
using platform::cloud::detail::Mutation;

Json decisionDone(Json data) { return Json{{"success", true}, {"result", {{"data", std::move(data)}}}}; }
Json decisionFail(const QString &error) { return Json{{"success", false}, {"result", {{"error", toStd(error)}}}}; }

std::string decisionNow() { return toStd(platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Auto)); }

// checkId answers with a problem text, so empty means the id is usable. Ids come from the agent's
// arguments and are joined into a document path, which is why they are checked first.
bool isCardId(const QString &id) { return !id.isEmpty() && platform::cloud::detail::ResourcePath::checkId(id).isEmpty(); }

QString decisionCardsPath(const QString &uid) { return QStringLiteral("users/%1/loops").arg(uid); }

// A card while it is being worked on. The run is a copy of the document's "run" object, so a
// change to it reaches the document only through storeCard.
struct TaskCard {
    QString id;
    Json doc;
    Json run;
};

// The statuses after which a run no longer counts as this chat's current work. A card in
// "needs_input", "queued" or "running" is still unfinished.
bool isFinishedRun(const QString &status) {
    return status == QLatin1String("completed") || status == QLatin1String("failed") || status == QLatin1String("stopped") ||
           status == QLatin1String("abandoned");
}

// An unusable id and an unknown one both give nullopt, so callers cannot tell them apart. A card
// stored without a "run" object gets an empty one, and its status then reads as an empty text.
std::optional<TaskCard> taskCardAt(platform::cloud::detail::DbCore &db, const QString &uid, const QString &id) {
    if (!isCardId(id)) return std::nullopt;
    const auto stored = db.adminRead(decisionCardsPath(uid) + u'/' + id);
    if (!stored) return std::nullopt;
    TaskCard card{id, stored->data.toJson(), Json::object()};
    if (const Json *run = json::object(json::member(card.doc, "run"))) card.run = *run;
    return card;
}

// The card a call works on: the one it names, else the run's own card, else this chat's
// unfinished coordinator card.
std::optional<TaskCard> cardOfCall(platform::cloud::detail::DbCore &db, const DecisionEndpoints::Call &call, const QString &named) {
    // A named card is final: when it does not exist the search stops here instead of falling back
    // to another card, so a mistyped id cannot change the wrong task.
    if (!named.isEmpty()) return taskCardAt(db, call.uid, named);
    // An empty parentActivityId fails the id check inside taskCardAt, so a call made outside any
    // run simply goes on to the chat search.
    if (auto own = taskCardAt(db, call.uid, call.parentActivityId)) return own;
    if (call.conversationId.isEmpty()) return std::nullopt;
    std::optional<TaskCard> newest;
    for (const DocPtr &doc : db.adminDump(decisionCardsPath(call.uid))) {
        // Only documents directly in the collection are cards; this skips whatever the dump
        // returns from deeper paths.
        if (platform::cloud::detail::parentOf(doc->path) != decisionCardsPath(call.uid)) continue;
        const Json data = doc->data.toJson();
        const Json *run = json::object(json::member(data, "run"));
        if (!run || json::string(*run, "conversation_id") != call.conversationId) continue;
        if (!json::isTrue(*run, "coordinator") || isFinishedRun(json::string(*run, "status"))) continue;
        // The latest "updated_at" wins, compared as text; on a tie the card met first stays.
        if (!newest || json::string(data, "updated_at") > json::string(newest->doc, "updated_at"))
            newest = TaskCard{platform::cloud::detail::lastSegment(doc->path), data, *run};
    }
    return newest;
}

// Writes the whole document, so the card must have been read or built in full beforehand. The run
// is stamped before it is copied into the document; the other way round its new time would be
// lost.
void storeCard(platform::cloud::detail::DbCore &db, const QString &uid, TaskCard &card, const std::string &now) {
    card.run["updated_at"] = now;
    card.doc["run"] = card.run;
    card.doc["updated_at"] = now;
    db.adminWrite({Mutation::set(decisionCardsPath(uid) + u'/' + card.id, CloudMap::fromJson(card.doc), false)});
}

// Blank entries are skipped, texts are cut to 80 characters and entries past MostStages are
// dropped without an error. A missing or non-list value gives an empty array, which start reads as
// "leave the stages alone".
Json stagesOf(const Json &arguments) {
    Json stages = Json::array();
    if (const Json *list = json::array(json::member(arguments, "stages")))
        for (const Json &s : *list)
            if (const QString t = json::text(&s).trimmed(); !t.isEmpty() && int(stages.size()) < DecisionEndpoints::MostStages)
                stages.push_back(toStd(t.left(80)));
    return stages;
}

// Texts are trimmed and cut to 60 characters before duplicates are looked for, so two options that
// differ only after the 60th character count as one. For example " Yes", "Yes", "" and "No" give
// just "Yes" and "No".
QStringList decisionOptions(const Json &arguments, int most) {
    QStringList out;
    if (const Json *list = json::array(json::member(arguments, "options")))
        for (const Json &o : *list)
            if (const QString t = json::text(&o).trimmed().left(60); !t.isEmpty() && !out.contains(t) && out.size() < most) out << t;
    return out;
}

// The short form of a card that the tools answer with. "stage" appears only together with a
// non-empty stage list, and reads as 1 when the run has none stored.
Json cardAnswer(const TaskCard &card) {
    Json out{{"activity_id", toStd(card.id)}, {"status", card.run.value("status", "")}, {"title", card.doc.value("text", "")}};
    if (const Json *stages = json::array(json::member(card.run, "stages")); stages && !stages->empty()) {
        out["stages"] = *stages;
        out["stage"] = card.run.value("stage", 1);
    }
    return out;
}

// Puts the card's run in front of the person with one question.
void askOnCard(TaskCard &card, const QString &question, const QStringList &options, const QString &kind, const std::string &now) {
    // Only the card in memory changes here; the caller still has to call storeCard. The status set
    // here is also what makes requestDecision refuse a second question.
    card.run["status"] = "needs_input";
    card.run["phase"] = "waiting_for_user";
    card.run["needs"] = toStd(question);
    Json asked = Json::array();
    for (const QString &o : options) asked.push_back(toStd(o));
    card.run["asked_options"] = std::move(asked);
    // Answered as a question through the card's answer; the kind is what the agent meant.
    card.run["needs_kind"] = "question";
    card.run["decision_kind"] = toStd(kind);
    card.run["asked_at"] = now;
    // Each question gets a fresh id, "q_" and 12 hex digits, so two questions asked on the same
    // card can be told apart.
    card.run["question_id"] = toStd(QStringLiteral("q_") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    // A waiting card carries no claim. Stop also looks for "claim_id", on a running card, before
    // it sets "stop_requested".
    card.run.erase("claim_id");
}

const char *kDecisionEndTurn =
    "The question is on the task card in their Activity (Waiting on you). End your turn now; when they answer, the "
    "task continues from their answer by itself.";

} // namespace

// One entry point for six actions. Start may create a card; the other five need one that exists.
// Each successful branch stores the card exactly once, after all its changes, so a refusal leaves
// the stored card as it was.
Json DecisionEndpoints::activityRun(ServerContext &context, const Call &call, const Json &arguments) {
    const QString action = json::string(arguments, "action").trimmed();
    auto &db = context.adminDb();
    const std::string now = decisionNow();
    const QString named = json::string(arguments, "activity_id").trimmed();

    if (action == QLatin1String("start")) {
        // Checked before any card is looked up or changed. The person's own uid is accepted here
        // as well as the id of an avatar they own.
        if (const QString avatar = json::string(arguments, "avatar_id").trimmed();
            !avatar.isEmpty() && avatar != call.uid && !AvatarAccountEndpoints::ownsAvatar(context, call.uid, avatar))
            return decisionFail(QStringLiteral("None of your avatars is \"%1\"; avatars lists them.").arg(avatar));
        std::optional<TaskCard> card;
        // Without new_task, start picks up the card cardOfCall finds, so calling it twice in one
        // chat continues the same task. With new_task only a card named outright is reused. In
        // both cases a name that matches nothing leads to a new card under a fresh id, not to an
        // error.
        if (!json::isTrue(arguments, "new_task")) card = cardOfCall(db, call, named);
        else if (!named.isEmpty()) card = taskCardAt(db, call.uid, named);
        const QString title = json::string(arguments, "title").trimmed().left(300);
        if (!card) {
            if (title.isEmpty()) return decisionFail(QStringLiteral("Start needs a title: the outcome in plain language."));
            const QString id = QStringLiteral("lp_") + QUuid::createUuid().toString(QUuid::Id128);
            card = TaskCard{id,
                        Json{{"id", toStd(id)}, {"text", toStd(title)}, {"kind", "task"}, {"note", ""}, {"state", "committed"},
                             {"origin", "activity_run"}, {"assignee", "primary"}, {"repeat", {{"freq", "none"}, {"weekdays", Json::array()}, {"day", nullptr}}},
                             {"due_at", nullptr}, {"next_fire_at", nullptr}, {"has_time", false}, {"sort_order", nullptr},
                             {"created_at", now}},
                        Json{{"status", "running"}, {"phase", "running"}, {"agent_id", "primary"}, {"started_at", now}}};
            // Together with the "coordinator" flag set below, this lets later calls from the same
            // chat find the card without naming it.
            if (!call.conversationId.isEmpty()) card->run["conversation_id"] = toStd(call.conversationId);
        } else if (!title.isEmpty() && json::string(card->doc, "text").isEmpty()) {
            // A title only fills an empty text; a card that already has one keeps it, whatever
            // start was given.
            card->doc["text"] = toStd(title);
        }
        card->run["coordinator"] = true;
        // A new list puts the run back at its first stage. When start brings no stages, both the
        // stored list and the current position stay.
        if (const Json stages = stagesOf(arguments); !stages.empty()) {
            card->run["stages"] = stages;
            card->run["stage"] = 1;
        }
        for (const char *key : {"media_kind", "avatar_id", "executor_device"})
            if (const QString v = json::string(arguments, key).trimmed(); !v.isEmpty()) card->run[key] = toStd(v.left(200));
        if (const Json *ctx = json::object(json::member(arguments, "context"))) card->run["context"] = *ctx;
        // The avatar is kept on the document as well as on the run, the same field
        // queueBackgroundTask sets on its cards.
        if (const QString avatar = json::string(arguments, "avatar_id").trimmed(); !avatar.isEmpty()) card->doc["avatar_id"] = toStd(avatar.left(200));
        // A card waiting on the person or finished starts moving again; one under way keeps its holder.
        const QString status = json::string(card->run, "status");
        if (status != QLatin1String("running") && status != QLatin1String("queued")) {
            card->run["status"] = "running";
            card->run["phase"] = "running";
        }
        // Complete sets this to "done", so a finished card that is started again has to be put
        // back.
        card->doc["state"] = "committed";
        if (json::isTrue(arguments, "authorize_generation")) card->run["authorize_generation"] = true;
        storeCard(db, call.uid, *card, now);
        Json out = cardAnswer(*card);
        out["started"] = true;
        if (json::isTrue(arguments, "authorize_generation"))
            out["budget"] = Json{{"metered", false}, {"note", "Nothing is charged on this computer: the work simply runs."}};
        return decisionDone(std::move(out));
    }

    // This comes before the action is looked at, so an unknown action without a card is answered
    // with the missing card, not with the list of actions.
    std::optional<TaskCard> card = cardOfCall(db, call, named);
    if (!card) return decisionFail(named.isEmpty() ? QStringLiteral("There is no task card yet: call start first.")
                                           : QStringLiteral("There is no task card %1.").arg(named));
    if (action == QLatin1String("update")) {
        if (const std::optional<qint64> stage = json::truncatedInt(json::member(arguments, "stage"))) {
            const auto count = json::array(json::member(card->run, "stages")) ? card->run["stages"].size() : size_t(0);
            // Stages count from 1. With four stages, 9 is stored as 4 and 0 as 1; a run without a
            // list has only the lower bound.
            card->run["stage"] = count ? std::clamp<qint64>(*stage, 1, qint64(count)) : std::max<qint64>(*stage, 1);
        }
        if (const QString phase = json::string(arguments, "phase").trimmed(); !phase.isEmpty()) card->run["phase"] = toStd(phase);
        if (const QString detail = json::string(arguments, "detail").trimmed(); !detail.isEmpty()) card->run["detail"] = toStd(detail.left(500));
        // Progress is a fraction: 0.4 is kept, while 40 is stored as 1.0.
        if (const std::optional<double> p = json::optNumber(json::member(arguments, "progress"))) card->run["progress"] = std::clamp(*p, 0.0, 1.0);
        storeCard(db, call.uid, *card, now);
        return decisionDone(cardAnswer(*card));
    }
    if (action == QLatin1String("wait")) {
        QString needs = json::string(arguments, "needs").trimmed().left(MostQuestionChars);
        if (needs.isEmpty()) return decisionFail(QStringLiteral("Wait needs the exact question for the person: needs."));
        QStringList options = decisionOptions(arguments, 4);
        // A video offer always shows these two answers, replacing whatever options the agent gave.
        // Otherwise wait accepts no options at all, unlike requestDecision, which needs two.
        if (json::object(json::member(arguments, "video"))) options = {QStringLiteral("Make it"), QStringLiteral("Step by step")};
        askOnCard(*card, needs, options, QStringLiteral("question"), now);
        if (const Json *media = json::array(json::member(arguments, "media"))) card->run["needs_media"] = *media;
        if (const Json *video = json::object(json::member(arguments, "video"))) card->run["video"] = *video;
        storeCard(db, call.uid, *card, now);
        Json out = cardAnswer(*card);
        out["waiting"] = true;
        out["_instruction"] = kDecisionEndTurn;
        return decisionDone(std::move(out));
    }
    if (action == QLatin1String("complete") || action == QLatin1String("fail") || action == QLatin1String("stop")) {
        // Read before the branches below overwrite it: stop still needs the old status to know
        // whether the run was under way.
        const QString status = json::string(card->run, "status");
        if (isFinishedRun(status))
            return decisionFail(QStringLiteral("This card already ended (%1): complete, fail or stop it only once.").arg(status));
        card->run["finished_at"] = now;
        if (action == QLatin1String("complete")) {
            card->run["status"] = "completed";
            card->run["phase"] = "completed";
            if (const QString detail = json::string(arguments, "detail").trimmed(); !detail.isEmpty()) card->run["result"] = toStd(detail.left(2000));
            // Only complete closes the card itself. A failed or stopped run leaves "state" as it
            // was.
            card->doc["state"] = "done";
        } else if (action == QLatin1String("fail")) {
            card->run["status"] = "failed";
            card->run["phase"] = "failed";
            // The error is stored even when the agent gave none, as an empty text.
            card->run["error"] = toStd(json::string(arguments, "error").trimmed().left(1000));
        } else {
            card->run["status"] = "stopped";
            card->run["phase"] = "stopped";
            // A computer holding the run learns it at its next beat.
            if (status == QLatin1String("running") && json::member(card->run, "claim_id")) card->run["stop_requested"] = true;
        }
        storeCard(db, call.uid, *card, now);
        Json out = cardAnswer(*card);
        if (action == QLatin1String("stop")) out["stopped"] = true;
        return decisionDone(std::move(out));
    }
    return decisionFail(QStringLiteral("Unknown action \"%1\": start, update, wait, complete, fail or stop.").arg(action));
}

// Puts one question with ready answers on a card. The arguments are checked before the database is
// touched, and the card is the run's own or this chat's unfinished one, since the tool takes no
// card id.
Json DecisionEndpoints::requestDecision(ServerContext &context, const Call &call, const Json &arguments) {
    const QString question = json::string(arguments, "question").trimmed().left(MostQuestionChars);
    if (question.isEmpty()) return decisionFail(QStringLiteral("Ask the question: question is empty."));
    // Anything other than "approval" becomes "question", so an unknown kind is not refused.
    const QString kind = json::string(arguments, "kind").trimmed() == QLatin1String("approval") ? QStringLiteral("approval") : QStringLiteral("question");
    const QStringList options = decisionOptions(arguments, 4);
    // Counted after decisionOptions has cleaned the list, so "Yes" given twice is one answer and
    // is refused. Five different options are cut to the first four.
    if (options.size() < 2) return decisionFail(QStringLiteral("Give two to four short answers as options."));
    auto &db = context.adminDb();
    const std::string now = decisionNow();
    std::optional<TaskCard> card = cardOfCall(db, call, QString());
    if (!card) {
        // A question outside any task gets a card of its own, so the person finds it in Activity.
        const QString id = QStringLiteral("lp_") + QUuid::createUuid().toString(QUuid::Id128);
        // The new run has no status yet, so it passes the waiting check below, and askOnCard then
        // sets one. The coordinator flag lets later calls in this chat find the card.
        card = TaskCard{id,
                    Json{{"id", toStd(id)}, {"text", toStd(question.left(200))}, {"kind", "task"}, {"note", ""}, {"state", "committed"},
                         {"origin", "request_decision"}, {"assignee", "primary"}, {"due_at", nullptr}, {"next_fire_at", nullptr},
                         {"has_time", false}, {"sort_order", nullptr}, {"created_at", now}},
                    Json{{"agent_id", "primary"}, {"coordinator", true}, {"started_at", now}}};
        if (!call.conversationId.isEmpty()) card->run["conversation_id"] = toStd(call.conversationId);
    }
    // A card holds one question at a time: asking again would overwrite its text, options and id
    // while the person may still be answering the first.
    if (json::string(card->run, "status") == QLatin1String("needs_input"))
        return decisionFail(QStringLiteral("A question is already waiting on this card: \"%1\". Wait for that answer.").arg(json::string(card->run, "needs")));
    askOnCard(*card, question, options, kind, now);
    storeCard(db, call.uid, *card, now);
    Json out = cardAnswer(*card);
    out["asked"] = true;
    out["question"] = toStd(question);
    out["_instruction"] = kDecisionEndTurn;
    return decisionDone(std::move(out));
}

// Stores a task for later and answers 202 with the ids of its card and chat; nothing is run here.
// The prompt and the right to act for an avatar are checked first, so a refused request writes
// nothing.
Reply DecisionEndpoints::queueBackgroundTask(ServerContext &context, const QString &uid, const QString &actingAs, const Json &body) {
    const QString prompt = json::string(body, "prompt").trimmed();
    if (prompt.isEmpty()) return Reply::detail(400, QStringLiteral("Say what the task is: prompt is empty."));
    if (prompt.size() > MostPromptChars)
        return Reply::detail(400, QStringLiteral("The prompt is too long (at most %1 characters).").arg(MostPromptChars));
    const QString acting = actingAs.trimmed();
    QString avatar;
    if (!acting.isEmpty() && acting != uid) {
        // An avatar is addressed as the uid, an underscore and the avatar's id. For uid "u1",
        // "u1_a7" gives "a7", while "u10_a7" does not start with "u1_" and ends in the 403.
        avatar = acting.startsWith(uid + u'_') ? acting.mid(uid.size() + 1) : QString();
        if (avatar.isEmpty() || !AvatarAccountEndpoints::ownsAvatar(context, uid, avatar))
            return Reply::detail(403, QStringLiteral("A task runs only for you or your own avatar."));
    }
    auto &db = context.adminDb();
    // Cut to 200 characters before it is both compared and stored, so a longer id still matches
    // itself when it is sent again.
    const QString notification = json::text(json::member(body, "notification_id")).trimmed().left(200);
    if (!notification.isEmpty()) {
        // A repeated notification gets the ids of the card it already made instead of a second
        // task. The run's status is not looked at, so a finished card counts too.
        for (const DocPtr &doc : db.adminDump(decisionCardsPath(uid))) {
            const Json data = doc->data.toJson();
            if (json::string(data, "origin") != QLatin1String("background_task") || json::string(data, "source_ref") != notification) continue;
            const Json *run = json::object(json::member(data, "run"));
            return Reply::json(202, Json{{"accepted", true}, {"duplicate", true},
                                         {"activity_id", toStd(platform::cloud::detail::lastSegment(doc->path))},
                                         {"conversation_id", run ? run->value("conversation_id", "") : ""}});
        }
    }
    const std::string now = decisionNow();
    const QString id = QStringLiteral("lp_") + QUuid::createUuid().toString(QUuid::Id128);
    // Derived from the card's id, so each queued task gets a chat of its own.
    const QString conversation = QStringLiteral("chat_run_") + id;
    // The title is what follows the last "Idea: ". "Use my style. Idea: Film a cat" gives "Film a
    // cat"; a prompt without the marker comes back whole, and one with nothing after it falls back
    // to the full prompt.
    QString title = prompt.section(QStringLiteral("Idea: "), -1).trimmed();
    if (title.isEmpty() || title == prompt) title = prompt;
    title = title.simplified();
    // 120 characters is the most a title holds: one of exactly 120 stays whole, and one of 121
    // becomes its first 119 and the ellipsis.
    if (title.size() > 120) title = title.left(119) + QStringLiteral("…");
    const QString mode = json::string(body, "generation_mode").trimmed().left(20);
    Json run{{"status", "queued"}, {"phase", "queued"}, {"agent_id", "primary"}, {"prompt", toStd(prompt)},
             {"requires", Json::array()}, {"queued_at", now}, {"updated_at", now}, {"conversation_id", toStd(conversation)}};
    Json card{{"id", toStd(id)}, {"text", toStd(title)}, {"kind", "task"}, {"note", ""}, {"state", "committed"},
              {"origin", "background_task"}, {"assignee", "primary"}, {"due_at", nullptr}, {"next_fire_at", nullptr},
              {"has_time", false}, {"sort_order", nullptr}, {"created_at", now}, {"updated_at", now},
              {"agent_task", {{"prompt", toStd(prompt)}, {"requires", Json::array()}}}, {"run", run}};
    // This is the field the duplicate search above compares, so a task queued without a
    // notification is never treated as a repeat.
    if (!notification.isEmpty()) card["source_ref"] = toStd(notification);
    if (!mode.isEmpty()) card["media_kind"] = toStd(mode);
    if (!avatar.isEmpty()) card["avatar_id"] = toStd(avatar);
    // Written directly instead of through storeCard, which is why both "updated_at" fields are
    // filled in by hand above.
    db.adminWrite({Mutation::set(decisionCardsPath(uid) + u'/' + id, CloudMap::fromJson(card), false)});
    return Reply::json(202, Json{{"accepted", true}, {"activity_id", toStd(id)}, {"conversation_id", toStd(conversation)},
                                 {"status", "queued"}});
}

void DecisionEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    // The uid comes from the request and never from the body, so a call cannot name another
    // person's cards. The body supplies only the chat, under either spelling, and the parent card.
    const auto callOf = [](const Request &r, const Json &body) {
        return Call{r.uid, json::firstText(body, {"conversationId", "conversation_id"}).trimmed(),
                    json::string(body, "parent_activity_id").trimmed()};
    };
    routes.add("POST", "/api/agent/server-tools/activity_run/execute", Access::Person, [ctx, callOf](Request r) -> QCoro::Task<Reply> {
        // A body that is missing or not an object is treated as {}, and so are missing arguments.
        // The tool then answers with its own refusal in the usual reply form.
        const Json body = r.jsonObject().value_or(Json::object());
        const Json *arguments = json::object(json::member(body, "arguments"));
        co_return Reply::json(activityRun(*ctx, callOf(r, body), arguments ? *arguments : Json::object()));
    }).jsonBody = true;
    routes.add("POST", "/api/agent/server-tools/request_decision/execute", Access::Person, [ctx, callOf](Request r) -> QCoro::Task<Reply> {
        const Json body = r.jsonObject().value_or(Json::object());
        const Json *arguments = json::object(json::member(body, "arguments"));
        co_return Reply::json(requestDecision(*ctx, callOf(r, body), arguments ? *arguments : Json::object()));
    }).jsonBody = true;
}

} // namespace qh::server
