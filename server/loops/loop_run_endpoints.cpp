/*
 * Keeps the `run` object inside a card's document and moves it between queued, running,
 * needs_input, done, failed and stopped. The handlers load the card with runCardOf, change a copy
 * of the run and pass it to writeRun, which commits it together with card fields and thread lines.
 * A claim hands out a claim_id that beat, report and reclaim must repeat; answer, continue and
 * reclaim erase it when they queue the run again. fireDueRepeats queues runs for repeating cards
 * by the clock, and completedFields works out what the card itself becomes after a completed run.
 */
#include "server/loops/loop_run_endpoints.h"

#include <QSet>
#include <QUuid>
#include <variant>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "platform/time/repeat_rule.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;

platform::cloud::detail::DbCore &runDb(ServerContext &context) { return context.adminDb(); }

QString runNowText() { return platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Auto); }

// The card of a request, or the reply that refuses it.
struct CardAt {
    QString path;
    Json doc;
    // A copy of the card's run, or an empty object when the card has none or holds something else
    // there, so handlers can read its status without a check. Changes to it are stored only
    // through writeRun.
    Json run;
};

// Each run handler starts here: it returns the Reply at once if it gets one, and otherwise takes
// the card out of the variant. A malformed id gives 400 and an id with no card behind it gives
// 404.
std::variant<CardAt, Reply> runCardOf(ServerContext &context, const Request &r) {
    const QString id = r.params.value(QStringLiteral("id"));
    // The id becomes one segment of a slash-separated path, so it is checked before the path is
    // built. checkId answers with an empty string when the id will do.
    if (!platform::cloud::detail::ResourcePath::checkId(id).isEmpty())
        return Reply::detail(400, QStringLiteral("That is not a card id."));
    const QString path = QStringLiteral("users/%1/loops/%2").arg(r.uid, id);
    const auto stored = runDb(context).adminRead(path);
    if (!stored) return Reply::detail(404, QStringLiteral("This card no longer exists."));
    CardAt card{path, stored->data.toJson(), Json::object()};
    if (const Json *run = json::member(card.doc, "run"); run && run->is_object()) card.run = *run;
    return card;
}

// `alongside`: the run's thread lines, written in the same commit, so that no run is marked
// claimed or reported without them (a process that dies between would leave one for good).
void writeRun(ServerContext &context, const QString &path, const Json &run, Json cardFields = Json::object(),
              std::vector<Mutation> alongside = {}) {
    // The run goes in whole, as the value of one field. Handlers erase keys such as claim_id from
    // their copy and count on those keys being gone from the stored run.
    cardFields["run"] = run;
    cardFields["updated_at"] = toStd(runNowText());
    alongside.push_back(Mutation::update(path, CloudMap::fromJson(cardFields)));
    runDb(context).adminWrite(std::move(alongside));
}

// Accepts a time as ISO text or as an object tagged `__timestamp` that holds whole microseconds,
// so {"__timestamp": 1500000} is one and a half seconds after the epoch. A missing key or another
// shape gives no value.
std::optional<platform::Timestamp> runTime(const Json &run, const char *key) {
    const Json *v = json::member(run, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return platform::text::parseIso(json::string(v).trimmed());
    if (const Json *us = json::member(*v, "__timestamp"); us && us->is_number_integer())
        return platform::Timestamp::fromMicros(us->get<std::int64_t>());
    return std::nullopt;
}

// Empty when the body is missing or has no claim_id. Callers must refuse an empty id before
// comparing: a run that nobody holds also reads as an empty claim_id, and the two would match.
QString claimIdOf(const Request &r) {
    const auto body = r.jsonObject();
    return body ? json::string(*body, "claim_id").trimmed() : QString();
}

// The run's thread, where the person follows the run in the chat: made at the first claim with
// the card's words as the person's line, so that the runner's progress mirror has a document
// to write into; the report adds the agent's reply after the last message.
QString runThreadPath(const QString &uid, const QString &conversationId) {
    return QStringLiteral("users/%1/conversations/%2").arg(uid, conversationId);
}

// Pads the slot to six digits, so slot 7 gives m000007 and slot 12 gives m000012. Ids then sort as
// text in message order up to slot 999999.
QString threadMessageId(std::int64_t slot) { return QStringLiteral("m%1").arg(slot, 6, 10, QLatin1Char('0')); }

// Times go in as the database's own timestamps: the thread is read in createdAt order, and a
// tagged map would sort after every message the app saved itself.
CloudMap threadMessage(const char *role, const QString &text, const Json &blocks, platform::Timestamp at,
                       const char *author = nullptr) {
    // The role alone decides the sender: "user" gives senderKind user with an empty senderId, and
    // another role gives the agent "primary". A line the system writes in the person's place keeps
    // the user role and is told apart by `author`.
    const bool user = std::string_view(role) == "user";
    Json fields{{"role", role}, {"text", toStd(text)}, {"blocks", blocks.is_array() ? blocks : Json::array()},
                {"surface", "chat"}, {"runId", ""}, {"clientId", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                {"senderKind", user ? "user" : "agent"}, {"senderId", user ? "" : "primary"}};
    if (author) fields["author"] = author;
    CloudMap message = CloudMap::fromJson(fields);
    message.insert(QStringLiteral("createdAt"), platform::cloud::CloudValue(at));
    return message;
}

// The thread's summary once a message sits in `slot`, counted from zero. Slot 4 gives messageCount
// 5 and lastMessageId m000004, so the stored count is also the next free slot. The preview keeps
// the first 300 characters.
Json threadRowAfter(const QString &text, const char *role, std::int64_t slot) {
    return Json{{"messageCount", slot + 1}, {"lastMessagePreview", toStd(text.left(300))}, {"lastMessageRole", role},
                {"lastMessageId", toStd(threadMessageId(slot))}};
}

// `created` is true just for a new thread; a later update leaves createdAt out, so the thread
// keeps its first time.
CloudMap stampedRow(const Json &row, platform::Timestamp at, bool created) {
    CloudMap map = CloudMap::fromJson(row);
    map.insert(QStringLiteral("updatedAt"), platform::cloud::CloudValue(at));
    if (created) map.insert(QStringLiteral("createdAt"), platform::cloud::CloudValue(at));
    return map;
}

// Reads the thread but writes nothing: the mutations go back to the claim handler, which passes
// them to writeRun. A conversation id that cannot be a path segment gives an empty list, and the
// claim then goes ahead without thread lines.
std::vector<Mutation> runThreadWrites(ServerContext &context, const QString &uid, const QString &conversationId, const QString &title,
                                      const QString &prompt) {
    if (!platform::cloud::detail::ResourcePath::checkId(conversationId).isEmpty()) return {};
    const QString path = runThreadPath(uid, conversationId);
    auto &db = runDb(context);
    const platform::Timestamp at = platform::now();
    // A thread that already holds messages (an earlier run, or the person's talk about the card)
    // gets the run's brief as a line of its own: the app draws a turn's asks and its live
    // progress after the last person-side line, so without it a second run's asks and live card
    // would land inside the first run's reply.
    if (const auto stored = db.adminRead(path)) {
        // A missing or unreadable count reads as 0, and such a thread is then handled like a new
        // one. With a count of 4 the brief becomes m000004 and the count 5.
        const std::int64_t slot = json::truncatedInt(json::member(stored->data.toJson(), "messageCount")).value_or(0);
        if (slot > 0) {
            // Leaves out lastMessagePreview, which threadRowAfter would set, so the thread keeps
            // the preview it had before the brief.
            CloudMap row = CloudMap::fromJson(Json{{"messageCount", slot + 1}, {"lastMessageRole", "user"},
                                                   {"lastMessageId", toStd(threadMessageId(slot))}});
            row.insert(QStringLiteral("updatedAt"), platform::cloud::CloudValue(at));
            return {Mutation::set(path + QStringLiteral("/messages/") + threadMessageId(slot),
                                  threadMessage("user", prompt.isEmpty() ? title : prompt, Json::array(), at, "system:run_brief"),
                                  false),
                    Mutation::update(path, row)};
        }
    }
    // A new thread opens with the card's words, not the prompt, as message m000000, and its count
    // starts at 1.
    Json row = threadRowAfter(title, "user", 0);
    row["id"] = toStd(conversationId);
    row["title"] = toStd(title.isEmpty() ? QStringLiteral("Activity task") : title);
    row["surface"] = "chat";
    row["visible"] = true;
    row["origin"] = "activity_run";
    row["agentId"] = "primary";
    row["source"] = "";
    row["chatKind"] = "";
    // The row and its first message share one `at`, so the thread's creation, its last update and
    // the message carry the same time.
    return {Mutation::set(path, stampedRow(row, at, true), true),
            Mutation::set(path + QStringLiteral("/messages/") + threadMessageId(0), threadMessage("user", title, Json::array(), at), false)};
}

// Builds the agent's closing message for a report, without writing it. After a first claim the
// thread's count is 1, so the reply becomes m000001 and the count 2.
std::vector<Mutation> runReplyWrites(ServerContext &context, const QString &uid, const QString &conversationId, const Json &reply) {
    if (!platform::cloud::detail::ResourcePath::checkId(conversationId).isEmpty()) return {};
    const QString text = json::string(reply, "text").trimmed();
    const Json *blocks = json::member(reply, "blocks");
    // A run that only acted (its steps, no closing words) still shows what it did.
    if (text.isEmpty() && !(blocks && blocks->is_array() && !blocks->empty())) return {};
    const QString path = runThreadPath(uid, conversationId);
    const auto stored = runDb(context).adminRead(path);
    // With no thread there is no count to place the reply by, so the report is stored without a
    // thread line.
    if (!stored) return {};
    const std::int64_t slot = json::truncatedInt(json::member(stored->data.toJson(), "messageCount")).value_or(0);
    const platform::Timestamp at = platform::now();
    return {Mutation::set(path + QStringLiteral("/messages/") + threadMessageId(slot),
                          threadMessage("assistant", text, blocks ? *blocks : Json::array(), at), false),
            Mutation::update(path, stampedRow(threadRowAfter(text, "assistant", slot), at, false))};
}

} // namespace

// An empty answer means this computer is able to do the run; whether the run is queued is for the
// claim handler to test. Reasons are tried in order: waiting on the person, then editors, then
// other needs. An agent_id of "music" with `can` lacking "editors" gives cannot_open_editors,
// whatever `requires` lists.
QString LoopRunEndpoints::refusalFor(const Json &run, const Json &executor) {
    const QString status = json::string(run, "status").trimmed();
    if (status == QLatin1String("needs_input")) return QStringLiteral("needs_person");
    // An executor that sends no `can` list ends up with an empty set, so it can take only runs
    // that need no editor and list no requirements.
    QSet<QString> can;
    if (const Json *list = json::array(json::member(executor, "can")))
        for (const Json &c : *list) can.insert(json::text(&c).trimmed());
    const QString agent = json::string(run, "agent_id").trimmed();
    const bool editorWork = agent == QLatin1String("board") || agent == QLatin1String("image")
                            || agent == QLatin1String("studio") || agent == QLatin1String("music");
    if (editorWork && !can.contains(QStringLiteral("editors"))) return QStringLiteral("cannot_open_editors");
    // A single unmet need refuses the run, while a missing or empty list passes.
    if (const Json *needs = json::array(json::member(run, "requires")))
        for (const Json &need : *needs)
            if (!can.contains(json::text(&need).trimmed())) return QStringLiteral("cannot_do");
    return {};
}

namespace {

// Turns the card's `repeat` object into a rule. Without one the rule carries only hasTime, and
// callers ask repeats() before they rely on a schedule.
platform::RepeatRule repeatRuleOf(const Json &card) {
    platform::RepeatRule rule;
    rule.hasTime = json::isTrue(card, "has_time");
    const Json *repeat = json::member(card, "repeat");
    if (!repeat || !repeat->is_object()) return rule;
    rule.freq = json::string(*repeat, "freq").trimmed();
    // Entries that are not numbers are skipped instead of failing the card: [1, "x", 3] gives
    // weekdays 1 and 3.
    if (const Json *days = json::array(json::member(*repeat, "weekdays")))
        for (const Json &d : *days)
            if (d.is_number()) rule.weekdays << int(json::truncatedInt(d.get<double>()).value_or(0));
    if (const Json *day = json::member(*repeat, "day"); day && day->is_number()) rule.day = int(day->get<double>());
    return rule;
}

// Reads ISO text, the form in which next_fire_at and due_at are written below.
std::optional<platform::Timestamp> cardTime(const Json &card, const char *key) {
    return platform::text::parseIso(json::string(card, key).trimmed());
}

// A card with no run counts as over, so its first occurrence can be queued. Queued, running and
// needs_input do not, which keeps a repeating card from starting a new run over one that is under
// way or waits for an answer.
bool runIsOver(const Json &card) {
    const Json *run = json::member(card, "run");
    if (!run || !run->is_object()) return true;
    static const QSet<QString> over{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("stopped"),
                                    QStringLiteral("cancelled")};
    return over.contains(json::string(*run, "status").trimmed());
}

} // namespace

// Returns fields for the card, not for the run, and stores nothing itself; the report handler
// commits them with the run. A one-time card closes. A repeating one goes back to scheduled, with
// its next time moved on if that time has come.
Json LoopRunEndpoints::completedFields(const Json &card, platform::Timestamp now) {
    const std::string at = toStd(platform::text::isoUtc(now, platform::text::IsoFraction::Auto));
    const platform::RepeatRule rule = repeatRuleOf(card);
    Json fields{{"last_done_at", at}, {"last_done_source", "agent_run"}};
    if (!rule.repeats()) {
        fields["state"] = "done";
        fields["closed_at"] = at;
        return fields;
    }
    // A repeating card stays on its schedule: this run was one occurrence of it.
    fields["state"] = "scheduled";
    // Null clears a closing time left from an earlier close.
    fields["closed_at"] = nullptr;
    const std::optional<platform::Timestamp> next = cardTime(card, "next_fire_at");
    // A next time still ahead is left alone. Say a daily card fires on Monday at 09:00 and
    // fireDueRepeats sets Tuesday 09:00: a report at 09:20 must not move it again. If the stored
    // time is still Monday 09:00, as when the run was started another way, the report rolls it to
    // Tuesday. A time equal to `now` counts as come.
    if (!next || !(*next > now)) {
        // The roll starts from the old occurrence, or else from due_at, so the schedule keeps its
        // own hour; the time of the report is used only when the card has neither.
        const std::optional<platform::Timestamp> from = next ? next : cardTime(card, "due_at");
        if (const auto rolled = rule.rollPast(from.value_or(now), now)) {
            const std::string text = toStd(platform::text::isoUtc(*rolled, platform::text::IsoFraction::Millis));
            fields["next_fire_at"] = text;
            fields["due_at"] = text;
        }
    }
    return fields;
}

// Queues one run for each due repeating card and returns how many it queued. It starts no work
// itself: a computer picks the run up later through the claim route.
int LoopRunEndpoints::fireDueRepeats(ServerContext &context, platform::Timestamp now) {
    int fired = 0;
    // Only the scheduled cards whose next occurrence has come are read, not every person's cards.
    static const platform::cloud::detail::DocumentStore::DueRule scheduled{QStringLiteral("loops"),
                                                                 platform::cloud::FieldPath::fromSegments({QStringLiteral("next_fire_at")}),
                                                                 platform::cloud::FieldPath::fromSegments({QStringLiteral("state")}),
                                                                 QStringLiteral("scheduled")};
    for (const auto &doc : runDb(context).adminDue(QStringLiteral("repeating_cards"), scheduled, now)) {
        // users/{uid}/loops/{id}
        const QStringList segments = doc->path.split(u'/');
        // The id is taken from the fourth segment below, so paths of another shape are passed
        // over.
        if (segments.size() != 4 || segments.at(0) != QLatin1String("users")) continue;
        const Json card = doc->data.toJson();
        // The state is tested again on the document itself, and filed cards, which the query does
        // not rule out, are skipped here.
        if (json::string(card, "state").trimmed() != QLatin1String("scheduled") || json::isTrue(card, "filed")) continue;
        // Without an agent_task the card gives an agent nothing to do, so it is not fired.
        const Json *task = json::member(card, "agent_task");
        if (!task || !task->is_object()) continue;
        const platform::RepeatRule rule = repeatRuleOf(card);
        if (!rule.repeats() || !runIsOver(card)) continue;
        const std::optional<platform::Timestamp> due = cardTime(card, "next_fire_at");
        // A card due exactly at `now` fires.
        if (!due || *due > now) continue;
        // The key joins the card's path and the due time in microseconds. Each server process
        // therefore builds the same key for one occurrence, and the next occurrence gets a new
        // one.
        const QString occurrence = doc->path + u'@' + QString::number(due->micros());
        auto claim = context.claimJob(QStringLiteral("repeating_card"), occurrence);
        // No claim means the occurrence is already taken, so it is neither written nor counted
        // here.
        if (!claim) continue;
        const std::string at = toStd(platform::text::isoUtc(now, platform::text::IsoFraction::Auto));
        const QString assignee = json::string(card, "assignee").trimmed();
        const Json *prompt = json::present(*task, "prompt");
        const Json *requires_ = json::present(*task, "requires");
        Json fields{{"last_fired_at", at}, {"fired_by", "server"}, {"updated_at", at}};
        // A fresh object takes the place of the last run, so its claim, answers and attempt count
        // are not carried over. The conversation id comes from the card's id, so later occurrences
        // land in the same thread, where runThreadWrites adds a brief. A task without its own
        // prompt uses the card's text.
        fields["run"] = Json{{"status", "queued"},
                             {"phase", "queued"},
                             {"agent_id", toStd(assignee.isEmpty() ? QStringLiteral("primary") : assignee)},
                             {"prompt", prompt ? *prompt : json::valueOf(card, "text")},
                             {"requires", requires_ ? *requires_ : Json::array()},
                             {"conversation_id", toStd(QStringLiteral("chat_run_") + segments.at(3))},
                             {"queued_at", at},
                             {"updated_at", at}};
        // Any of the person's computers may take it; the next occurrence is past now, so a
        // computer that was off for days runs the card once, not once per missed day.
        const std::optional<platform::Timestamp> next = rule.rollPast(*due, now);
        // When the rule yields no further occurrence, next_fire_at becomes null, so the card does
        // not come due again, and due_at stays as it was.
        const Json nextText = next ? Json(toStd(platform::text::isoUtc(*next, platform::text::IsoFraction::Millis))) : Json();
        fields["next_fire_at"] = nextText;
        if (next) fields["due_at"] = nextText;
        runDb(context).adminWrite({Mutation::update(doc->path, CloudMap::fromJson(fields))});
        // Marked done after the write, so the occurrence is not reported finished before its run
        // is stored.
        claim.done();
        ++fired;
    }
    return fired;
}

// Handlers keep a plain pointer to the context, so the context must outlive the routes.
void LoopRunEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;

    // Read and write happen with no wait between them, and another process's claim is asked
    // about first, so two claims can never both win.
    routes.add("POST", "/api/v1/loops/{id}/run/claim", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        auto found = runCardOf(*ctx, r);
        if (auto *reply = std::get_if<Reply>(&found)) co_return std::move(*reply);
        CardAt card = std::get<CardAt>(std::move(found));
        const auto body = r.jsonObject();
        const Json *executor = body ? json::member(*body, "executor") : nullptr;
        // The executor's id is required because it is stored on the run and compared with the
        // device the run may be reserved for.
        if (!executor || !executor->is_object() || json::string(*executor, "id").trimmed().isEmpty())
            co_return Reply::detail(400, QStringLiteral("Say which computer asks: executor.id is missing."));
        const QString device = json::string(*executor, "id").trimmed();
        const QString status = json::string(card.run, "status").trimmed();
        // A refusal is an ordinary JSON answer with `claimed` false and a reason; error replies
        // are kept for bad requests and missing cards.
        const auto refuse = [](const QString &reason) { return Reply::json(Json{{"claimed", false}, {"reason", toStd(reason)}}); };
        // Tested before the queued check, so a run waiting on the person answers needs_person; the
        // next line would call it taken.
        if (const QString why = refusalFor(card.run, *executor); !why.isEmpty()) co_return refuse(why);
        if (status != QLatin1String("queued")) co_return refuse(status.isEmpty() ? QStringLiteral("no_run") : QStringLiteral("taken"));
        // On a queued run executor_device is a reservation: `continue` can set it, and a run
        // queued again after an answer keeps the computer it had. When it is empty, any able
        // computer may claim.
        const QString wanted = json::string(card.run, "executor_device").trimmed();
        if (!wanted.isEmpty() && wanted != device) co_return refuse(QStringLiteral("other_device"));
        // Two processes of the server may each have read the run as queued: one of them takes it.
        const QString attempt = QString::number(json::truncatedInt(json::member(card.run, "attempt")).value_or(0));
        // The key changes each time the run is queued again, so an old claim does not block a new
        // one. A first claim uses attempt 0 and stores attempt 1; after a handoff the next claim
        // has a new queued_at and ends in #1.
        const QString occurrence = card.path + u'@' + json::string(card.run, "queued_at") + u'#' + attempt;
        auto claim = ctx->claimJob(QStringLiteral("agent_run"), occurrence);
        if (!claim) co_return refuse(QStringLiteral("taken"));

        const QString claimId = QStringLiteral("clm_") + QUuid::createUuid().toString(QUuid::Id128);
        const std::string now = toStd(runNowText());
        Json run = card.run;
        run["status"] = "running";
        run["phase"] = "running";
        run["claim_id"] = toStd(claimId);
        run["executor_device"] = toStd(device);
        run["executor_name"] = json::valueOf(*executor, "display_name");
        run["started_at"] = now;
        run["attempt_started_at"] = now;
        run["updated_at"] = now;
        // Counts claims, not completed runs, and feeds the key of the next claim.
        run["attempt"] = json::truncatedInt(json::member(card.run, "attempt")).value_or(0) + 1;
        // Keeps a thread the run already has; otherwise the name follows the pattern
        // fireDueRepeats uses, so both ways of queueing lead to one thread per card.
        if (!json::member(run, "conversation_id")) run["conversation_id"] = toStd(QStringLiteral("chat_run_") + r.params.value("id"));
        // A run picked up after the person's answer starts from that answer.
        QString prompt = json::string(run, "resume_prompt");
        if (prompt.isEmpty()) prompt = json::string(run, "prompt");
        // The thread writes are worked out first, from the card's text as title and the chosen
        // prompt, then committed with the running state.
        writeRun(*ctx, card.path, run, Json::object(),
                 runThreadWrites(*ctx, r.uid, json::string(run, "conversation_id").trimmed(), json::string(card.doc, "text").trimmed(),
                                 prompt.trimmed()));
        claim.done();
        // card.doc was read before the claim, so the new run is put in for the caller to see its
        // own claim.
        card.doc["run"] = run;
        co_return Reply::json(Json{{"claimed", true},
                                   {"claim_id", toStd(claimId)},
                                   {"prompt", toStd(prompt.isEmpty() ? json::string(card.doc, "text") : prompt)},
                                   {"conversation_id", run["conversation_id"]},
                                   {"loop", card.doc},
                                   {"history", Json::array()},
                                   {"editor_results", false}});
    }).jsonBody = true;

    // The running computer's sign of life. It refreshes updated_at, which reclaim measures silence
    // by, and brings back stop requests and notes. A computer whose claim was replaced or erased
    // is told to stop, and its call changes nothing.
    routes.add("POST", "/api/v1/loops/{id}/run/beat", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        auto found = runCardOf(*ctx, r);
        if (auto *reply = std::get_if<Reply>(&found)) co_return std::move(*reply);
        CardAt card = std::get<CardAt>(std::move(found));
        const QString status = json::string(card.run, "status").trimmed();
        const QString claimId = claimIdOf(r);
        if (claimId.isEmpty() || claimId != json::string(card.run, "claim_id").trimmed())
            co_return Reply::json(Json{{"current", false}, {"stop", true}, {"status", toStd(status)}, {"notes", Json::array()}});
        Json run = card.run;
        const bool stop = json::isTrue(run, "stop_requested");
        const Json *notes = json::array(json::member(run, "notes"));
        // Copied before the list is emptied: `notes` points into `run`, so reading through it
        // after the next assignment would lose the notes meant for the reply.
        const Json pending = notes ? *notes : Json::array();
        run["notes"] = Json::array();  // each note reaches the agent once
        run["updated_at"] = toStd(runNowText());
        writeRun(*ctx, card.path, run);
        co_return Reply::json(Json{{"current", true}, {"stop", stop}, {"status", toStd(status)}, {"notes", pending}});
    }).jsonBody = true;

    // Ends or pauses a claimed run. The outcome sets the new status: completed gives done, waiting
    // gives needs_input, interrupted gives stopped or needs_input, handoff gives queued and failed
    // gives failed.
    routes.add("POST", "/api/v1/loops/{id}/run/report", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        auto found = runCardOf(*ctx, r);
        if (auto *reply = std::get_if<Reply>(&found)) co_return std::move(*reply);
        CardAt card = std::get<CardAt>(std::move(found));
        const auto body = r.jsonObject();
        if (!body) co_return Reply::detail(400, QStringLiteral("Send the report as a JSON object."));
        const QString claimId = json::string(*body, "claim_id").trimmed();
        // A report sent again under the same claim is accepted without a write, so a retry after a
        // lost reply adds no second message to the thread. This comes before the 409 test because
        // answer or continue may have erased claim_id since.
        if (!claimId.isEmpty() && claimId == json::string(card.run, "reported_claim_id").trimmed())
            co_return Reply::json(Json{{"accepted", true}, {"transitioned", false}, {"status", card.run.value("status", "")}});
        if (claimId.isEmpty() || claimId != json::string(card.run, "claim_id").trimmed())
            co_return Reply::detail(409, QStringLiteral("This run is held under another claim."));

        const QString outcome = json::string(*body, "outcome").trimmed();
        const QString reason = json::string(*body, "reason").trimmed();
        const std::string now = toStd(runNowText());
        Json run = card.run;
        Json cardFields = Json::object();
        QString status;
        if (outcome == QLatin1String("completed")) {
            status = QStringLiteral("done");
            run["phase"] = "done";
            // Ended because the person said no to every step: the run reads as their refusal,
            // and a one-time card stays open, its work not done (a repeating one moves on).
            const bool declined = json::isTrue(*body, "declined");
            // For a declined one-time card cardFields stays empty, so the card's state is left as
            // it is.
            if (!declined || repeatRuleOf(card.doc).repeats()) cardFields = LoopRunEndpoints::completedFields(card.doc, platform::now());
            if (declined) run["declined"] = true;
            else run.erase("declined");
        } else if (outcome == QLatin1String("waiting")) {
            status = QStringLiteral("needs_input");
            run["phase"] = "waiting_for_user";
            // Kept as the question: the answer route puts it at the head of the resume prompt.
            run["needs"] = toStd(reason);
        } else if (outcome == QLatin1String("interrupted")) {
            // The two results differ for repeating cards: runIsOver counts stopped as over, so the
            // next occurrence can fire, while needs_input holds it back until the run is settled.
            const bool byPerson = json::string(*body, "stopped_by") == QLatin1String("user");
            status = byPerson ? QStringLiteral("stopped") : QStringLiteral("needs_input");
            run["phase"] = byPerson ? "stopped" : "waiting_for_user";
            run["needs_kind"] = "interrupted";
            run["needs"] = toStd(reason.isEmpty() ? QStringLiteral("Stopped — pick it up when you like") : reason);
        } else if (outcome == QLatin1String("handoff")) {
            // Another of the person's computers may take it from the queue.
            status = QStringLiteral("queued");
            run["phase"] = "queued";
            run.erase("executor_device");
            // A new queue time gives the next claim a new key.
            run["queued_at"] = now;
        } else if (outcome == QLatin1String("failed")) {
            status = QStringLiteral("failed");
            run["phase"] = "failed";
            run["error"] = json::valueOf(*body, "error");
        } else {
            // Refused before anything is written, so the run keeps its claim and the caller can
            // report again with a valid outcome.
            co_return Reply::detail(400, QStringLiteral("The outcome must be completed, waiting, interrupted, handoff or failed."));
        }
        const QString before = json::string(card.run, "status").trimmed();
        run["status"] = toStd(status);
        run["reported_claim_id"] = toStd(claimId);
        // Also set for needs_input, where the run is only paused; a handoff is the one outcome
        // that leaves it out.
        if (status != QLatin1String("queued")) run["finished_at"] = now;
        run["updated_at"] = now;
        if (const Json *reply = json::member(*body, "reply"); reply && reply->is_object())
            run["reply_text"] = json::valueOf(*reply, "text");
        if (const Json *failure = json::member(*body, "failure"); failure && failure->is_object()) run["failure"] = *failure;
        std::vector<Mutation> replyLines;
        if (const Json *reply = json::member(*body, "reply"); reply && reply->is_object())
            replyLines = runReplyWrites(*ctx, r.uid, json::string(card.run, "conversation_id").trimmed(), *reply);
        writeRun(*ctx, card.path, run, cardFields, std::move(replyLines));
        co_return Reply::json(Json{{"accepted", true}, {"transitioned", before != status}, {"status", toStd(status)}});
    }).jsonBody = true;

    // The person's answer to the question a run waits on: kept on the run, and the run queued
    // again with a prompt that opens with the question and ends with the answer.
    routes.add("POST", "/api/v1/loops/{id}/answer", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        auto found = runCardOf(*ctx, r);
        if (auto *reply = std::get_if<Reply>(&found)) co_return std::move(*reply);
        CardAt card = std::get<CardAt>(std::move(found));
        const auto body = r.jsonObject();
        const QString text = body ? json::string(*body, "text").trimmed() : QString();
        if (text.isEmpty()) co_return Reply::detail(400, QStringLiteral("Write an answer first."));
        // Only a waiting run takes an answer, so a second answer sent after the first has queued
        // the run gets 409.
        if (json::string(card.run, "status").trimmed() != QLatin1String("needs_input"))
            co_return Reply::detail(409, QStringLiteral("This task is not waiting for an answer."));
        const std::string now = toStd(runNowText());
        Json run = card.run;
        Json answers = json::array(json::member(run, "answers")) ? run["answers"] : Json::array();
        Json answer{{"text", toStd(text)}, {"at", now}};
        // The body is known to exist here, since without one `text` would be empty and the request
        // already refused.
        if (const QString q = json::string(*body, "question_id").trimmed(); !q.isEmpty()) answer["question_id"] = toStd(q);
        answers.push_back(std::move(answer));
        run["answers"] = std::move(answers);
        // Only records where the person answered. The run's executor_device is not changed, so a
        // run that waited on one computer goes back to that computer.
        if (const QString on = json::string(*body, "answered_on").trimmed(); !on.isEmpty()) {
            run["answered_on"] = toStd(on);
            run["answered_on_at"] = now;
        }
        const QString asked = json::string(run, "needs").trimmed();
        // With needs "Which size?" and the answer "A4" the prompt reads "You asked me: Which
        // size?", a blank line, then "My answer: A4". With no stored question it holds just the
        // answer part.
        run["resume_prompt"] = toStd((asked.isEmpty() ? QString() : QStringLiteral("You asked me: ") + asked + QStringLiteral("\n\n")) +
                                     QStringLiteral("My answer: ") + text);
        run["status"] = "queued";
        run["phase"] = "queued";
        run["queued_at"] = now;
        // Ends the old claim, so a beat from the earlier holder is told to stop.
        run.erase("claim_id");
        writeRun(*ctx, card.path, run);
        co_return Reply::json(Json{{"accepted", true}, {"resumed", true}, {"status", "queued"}});
    }).jsonBody = true;

    // Picks up a task that stopped or waits: queued again, on the named computer, any desktop,
    // or where it ran, with the person's note for the agent.
    routes.add("POST", "/api/v1/loops/{id}/continue", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        auto found = runCardOf(*ctx, r);
        if (auto *reply = std::get_if<Reply>(&found)) co_return std::move(*reply);
        CardAt card = std::get<CardAt>(std::move(found));
        if (card.run.empty()) co_return Reply::detail(409, QStringLiteral("This card has no task to continue."));
        const QString status = json::string(card.run, "status").trimmed();
        if (status == QLatin1String("running") || status == QLatin1String("queued"))
            co_return Reply::detail(409, QStringLiteral("This task is already under way."));
        const auto body = r.jsonObject();
        // The body is optional: without one the run is queued again with no note and on the
        // computer it had.
        const Json request = body ? *body : Json::object();
        const std::string now = toStd(runNowText());
        Json run = card.run;
        if (const QString note = json::string(request, "note").trimmed(); !note.isEmpty()) {
            Json notes = json::array(json::member(run, "person_notes")) ? run["person_notes"] : Json::array();
            notes.push_back(Json{{"text", toStd(note)}, {"at", now}});
            run["person_notes"] = std::move(notes);
        }
        // A named computer wins over the "any" policy. With neither, executor_device stays, so
        // only the computer that ran the task last can claim it.
        if (const QString on = json::string(request, "run_on").trimmed(); !on.isEmpty()) run["executor_device"] = toStd(on);
        else if (json::string(request, "executor_policy") == QLatin1String("any")) run.erase("executor_device");
        run["status"] = "queued";
        run["phase"] = "queued";
        run["queued_at"] = now;
        run.erase("claim_id");
        run.erase("needs_kind");
        // Dropping the old answer prompt makes the next claim start from the run's own prompt.
        run.erase("resume_prompt");
        Json cardFields = Json::object();
        const QString state = json::string(card.doc, "state").trimmed();
        // A closed card is opened again along with its run; cards in other states keep theirs.
        if (state == QLatin1String("done") || state == QLatin1String("dropped")) cardFields["state"] = "committed";
        writeRun(*ctx, card.path, run, cardFields);
        co_return Reply::json(Json{{"accepted", true}, {"continued", true}, {"status", "queued"}});
    }).jsonBody = true;

    // Takes a run back from a computer that has gone quiet. The caller must name the claim it saw,
    // so a run claimed anew in the meantime is not taken from its new holder.
    routes.add("POST", "/api/v1/loops/{id}/run/reclaim", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        auto found = runCardOf(*ctx, r);
        if (auto *reply = std::get_if<Reply>(&found)) co_return std::move(*reply);
        CardAt card = std::get<CardAt>(std::move(found));
        const QString claimId = claimIdOf(r);
        // A run without a claim is driven from a chat (an activity_run card), not held by a computer.
        const bool held = json::string(card.run, "status").trimmed() == QLatin1String("running")
                          && !claimId.isEmpty() && claimId == json::string(card.run, "claim_id").trimmed();
        std::optional<platform::Timestamp> beat = runTime(card.run, "updated_at");
        if (!beat) beat = runTime(card.run, "started_at");
        // Times are in microseconds, hence the factor of a million: a limit of 60 seconds would
        // mean 60,000,000, and exactly that much is not yet silence. A run with no readable time
        // at all counts as silent.
        const bool silent = !beat || platform::now().micros() - beat->micros() > ReclaimAfterSeconds * 1'000'000;
        if (!held || !silent) co_return Reply::json(Json{{"reclaimed", false}});
        // Back to the queue: the next drain of any of the person's computers claims it.
        Json run = card.run;
        run["status"] = "queued";
        run["phase"] = "queued";
        // If the old computer comes back, its beat is told to stop and its report gets 409, so it
        // cannot overwrite the work of the next holder.
        run.erase("claim_id");
        run.erase("executor_device");
        run["reclaimed_at"] = toStd(runNowText());
        run["queued_at"] = toStd(runNowText());
        run["updated_at"] = toStd(runNowText());
        writeRun(*ctx, card.path, run);
        co_return Reply::json(Json{{"reclaimed", true}, {"status", "queued"}});
    }).jsonBody = true;
}

} // namespace qh::server
