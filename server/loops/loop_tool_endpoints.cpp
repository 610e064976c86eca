/*
 * Answers two agent tools over HTTP: one creates, lists and changes a person's cards, the other
 * lists or stops the runs on those cards. Both read their arguments from the JSON body and work
 * through the admin database on documents under that person's own path. A change to an existing
 * card follows one pattern: read the stored card, gather just the changed top-level fields, write
 * them in one update. Refusals return before the write, so a refused call changes nothing.
 * Stopping a running run is shared work: this code sets a flag in the run record, and the computer
 * holding the run acts on it.
 */
#include "server/loops/loop_tool_endpoints.h"

#include <QDateTime>
#include <QUuid>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;

platform::cloud::detail::DbCore &toolDb(ServerContext &context) { return context.adminDb(); }

std::string toolIso(platform::Timestamp t) { return toStd(platform::text::isoUtc(t, platform::text::IsoFraction::Auto)); }

// A refusal is ordinary reply data, sent through the same Reply::json call as a success, so
// callers must look at "success" to tell them apart.
Json toolFailure(const QString &error) { return Json{{"success", false}, {"error", toStd(error)}}; }
Json toolSuccess(Json result) { return Json{{"success", true}, {"result", std::move(result)}}; }

QString cardsPath(const QString &uid) { return QStringLiteral("users/%1/loops").arg(uid); }

// Decides what the "open" and "today" listings show. Other states, such as "done" or "dropped",
// count as closed here.
bool isOpenState(const QString &state) {
    return state == QLatin1String("proposed") || state == QLatin1String("committed") || state == QLatin1String("scheduled");
}

// Flattens the nested records for the agent: "repeat" becomes just its frequency and "run" just
// its status. Either key is left out when the card has no such object.
Json cardSummary(const QString &id, const Json &doc) {
    Json out = {{"id", toStd(id)}, {"text", json::valueOf(doc, "text")}, {"state", json::valueOf(doc, "state")},
                {"kind", json::valueOf(doc, "kind")}, {"due_at", json::valueOf(doc, "due_at")}};
    if (const Json *repeat = json::member(doc, "repeat"); repeat && repeat->is_object()) out["repeat"] = json::valueOf(*repeat, "freq");
    if (const Json *run = json::member(doc, "run"); run && run->is_object()) out["run_status"] = json::valueOf(*run, "status");
    return out;
}

// The first fire time of a due time: itself with a clock time, else 09:00 that day here.
platform::Timestamp firstFire(platform::Timestamp due, bool hasTime) {
    if (hasTime) return due;
    // The day is read in the server's local time zone, and so is 09:00. A card due on 10 March
    // without a clock time fires at 09:00 local time on 10 March.
    const QDate day = QDateTime::fromMSecsSinceEpoch(due.millis(), Qt::LocalTime).date();
    return platform::Timestamp::fromDateTime(QDateTime(day, QTime(9, 0), Qt::LocalTime));
}

// Tells apart the cases callers treat differently: no date sent (given is false), date cleared
// (given is true, at is empty), a usable date (at is set), and unreadable text (bad is true).
struct When {
    bool given = false;  // the key was there (empty clears)
    std::optional<platform::Timestamp> at;
    bool hasTime = false;
    bool bad = false;
};

When whenOf(const Json &arguments) {
    When w;
    const Json *v = json::member(arguments, "when");
    // An explicit null counts as not sent, so it leaves a card's date alone; only an empty or
    // blank text clears it.
    if (!v || v->is_null()) return w;
    w.given = true;
    const QString text = json::text(v).trimmed();
    if (text.isEmpty()) return w;
    w.at = platform::text::parseIso(text);
    // Judged from the text, because a parsed timestamp can no longer show whether a clock time was
    // written: "2025-03-10" gives false, "2025-03-10T14:30" gives true. The trim above keeps a
    // stray outer space from counting as a time.
    w.hasTime = text.contains(u'T') || text.contains(u' ');
    w.bad = !w.at;
    return w;
}

// Lays the sent parts over the previous rule, so a call that sends just "weekdays" keeps the
// stored frequency and day. A new card passes a null previous and starts from "none".
Json repeatOf(const Json &arguments, const Json &previous) {
    Json repeat = previous.is_object() ? previous : Json{{"freq", "none"}, {"weekdays", Json::array()}, {"day", nullptr}};
    if (const Json *freq = json::present(arguments, "repeat")) repeat["freq"] = json::text(freq).toStdString();
    if (const Json *days = json::array(json::member(arguments, "weekdays"))) {
        Json list = Json::array();
        // Entries that are not numbers are dropped; a number that yields no integer is stored as
        // 0.
        for (const Json &d : *days)
            if (d.is_number()) list.push_back(json::truncatedInt(d.get<double>()).value_or(0));
        repeat["weekdays"] = std::move(list);
    }
    if (const Json *day = json::member(arguments, "month_day"); day && day->is_number()) repeat["day"] = day->get<std::int64_t>();
    repeat["until"] = nullptr;
    return repeat;
}

// Sets the due time, next fire time, clock-time flag and state together in both branches, so they
// can't disagree. Without a date the card is "committed" and has nothing left to fire; with one it
// is "scheduled".
void applyWhen(Json &fields, const When &when) {
    if (!when.at) {
        fields["due_at"] = nullptr;
        fields["next_fire_at"] = nullptr;
        fields["has_time"] = false;
        fields["state"] = "committed";
        return;
    }
    fields["due_at"] = toolIso(*when.at);
    fields["next_fire_at"] = toolIso(firstFire(*when.at, when.hasTime));
    fields["has_time"] = when.hasTime;
    fields["state"] = "scheduled";
    // A new time starts a new firing, so the marks of an earlier one are cleared, as snoozing does
    // too.
    fields["last_fired_at"] = nullptr;
    fields["fired_by"] = nullptr;
}

// Builds the whole card in memory and stores it with a single write. Empty text and an unreadable
// date are refused first.
Json createCard(ServerContext &context, const QString &uid, const Json &arguments, bool propose) {
    const QString text = json::text(arguments, "text").trimmed();
    if (text.isEmpty()) return toolFailure(QStringLiteral("Say what the card is: text is empty."));
    const When when = whenOf(arguments);
    if (when.bad) return toolFailure(QStringLiteral("\"when\" must be an ISO-8601 date or date and time."));
    const std::string now = toolIso(platform::now());
    // Id128 gives 32 hex digits without braces or dashes, so the id can be appended to the card
    // path as one segment.
    const QString id = QStringLiteral("lp_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString note = json::text(arguments, "note").trimmed();
    const QString kind = json::text(arguments, "kind").trimmed();
    Json doc = {{"id", toStd(id)}, {"text", toStd(text)}, {"kind", toStd(kind.isEmpty() ? QStringLiteral("reflect") : kind)},
                {"note", toStd(note)}, {"state", "committed"}, {"origin", "chat"}};
    // A scratch object, because applyWhen also sets the firing marks; just the four timing fields
    // are copied to the new card.
    Json timing = Json::object();
    applyWhen(timing, when);
    doc["due_at"] = timing["due_at"];
    doc["next_fire_at"] = timing["next_fire_at"];
    doc["has_time"] = timing["has_time"];
    doc["state"] = propose ? Json("proposed") : timing["state"];
    // A proposed card keeps its due date but has no fire time. This must follow the copy from
    // timing, which would otherwise put the time back.
    if (propose) doc["next_fire_at"] = nullptr;
    doc["repeat"] = repeatOf(arguments, Json());
    const Json *effort = json::member(arguments, "effort_min");
    doc["effort_min"] = effort && effort->is_number() ? Json(effort->get<std::int64_t>()) : Json();
    if (const QString ref = json::text(arguments, "source_ref").trimmed(); !ref.isEmpty()) doc["source_ref"] = toStd(ref);
    doc["sort_order"] = nullptr;
    doc["created_at"] = now;
    doc["updated_at"] = now;
    if (json::isTrue(arguments, "for_agent")) {
        // The agent gets the text, a blank line, then the note: "Book a room" with note "near the
        // station" becomes two paragraphs. Without a note the text stands alone.
        const QString prompt = note.isEmpty() ? text : text + QStringLiteral("\n\n") + note;
        doc["assignee"] = "primary";
        doc["agent_task"] = Json{{"prompt", toStd(prompt)}, {"requires", Json::array()}};
        // Work for now is queued at once; work for later waits for its time.
        if (!when.at && !propose) {
            // The run carries its own copy of the prompt, apart from the one in "agent_task". An
            // empty "requires" asks no special capability of the computer that claims it.
            doc["run"] = Json{{"status", "queued"}, {"phase", "queued"}, {"agent_id", "primary"}, {"prompt", toStd(prompt)},
                              {"requires", Json::array()}, {"queued_at", now}, {"updated_at", now}};
        }
    }
    if (const QString avatar = json::text(arguments, "avatar_id").trimmed(); !avatar.isEmpty()) doc["avatar_id"] = toStd(avatar);
    toolDb(context).adminWrite({Mutation::set(cardsPath(uid) + u'/' + id, CloudMap::fromJson(doc), false)});
    Json result = cardSummary(id, doc);
    result["say"] = toStd((propose ? QStringLiteral("Suggested: ") : QStringLiteral("Added: ")) + text);
    return toolSuccess(std::move(result));
}

} // namespace

// Creating, listing and the refused board actions return early. What remains (update, done, drop,
// snooze) needs a stored card and shares the write at the end.
Json LoopToolEndpoints::runLoops(ServerContext &context, const QString &uid, const Json &arguments) {
    const QString action = json::text(arguments, "action").trimmed();
    auto &db = toolDb(context);
    if (action == QLatin1String("create") || action == QLatin1String("propose"))
        return createCard(context, uid, arguments, action == QLatin1String("propose"));

    if (action == QLatin1String("list") || action == QLatin1String("today")) {
        const QString wanted = json::text(arguments, "state").trimmed();
        // Packs the local date into one number that sorts like the date: 10 March 2025 is 20250000
        // + 300 + 10 = 20250310.
        const int today = QDate::currentDate().year() * 10000 + QDate::currentDate().month() * 100 + QDate::currentDate().day();
        Json cards = Json::array();
        for (const auto &doc : db.adminDump(cardsPath(uid))) {
            const Json data = doc->data.toJson();
            // These cards stay out of every listing, even when the state asked for is "all".
            if (json::present(data, "invalid_at") || json::isTrue(data, "filed")) continue;
            // A card without a state is filtered as "committed", so it counts as open.
            const QString state = json::text(data, "state").isEmpty() ? QStringLiteral("committed") : json::text(data, "state");
            if (action == QLatin1String("today")) {
                if (!isOpenState(state)) continue;
                const std::optional<platform::Timestamp> due = platform::text::parseIso(json::text(data, "due_at"));
                if (!due) continue;
                const QDate d = QDateTime::fromMSecsSinceEpoch(due->millis(), Qt::LocalTime).date();
                // Only later days are skipped, so "today" also includes overdue open cards. Cards
                // without a readable due date were dropped above.
                if (d.year() * 10000 + d.month() * 100 + d.day() > today) continue;
            } else if (wanted.isEmpty() || wanted == QLatin1String("open")) {
                if (!isOpenState(state)) continue;
            } else if (wanted != QLatin1String("all") && wanted != state) {
                continue;
            }
            cards.push_back(cardSummary(doc->path.section(u'/', -1), data));
        }
        // Taken before the list is moved into the reply; afterwards its size could no longer be
        // relied on.
        const auto count = cards.size();
        return toolSuccess(Json{{"loops", std::move(cards)}, {"count", count}});
    }

    if (action == QLatin1String("plan"))
        return toolFailure(QStringLiteral("Planning videos on a board is not offered on this computer."));
    if (action == QLatin1String("boards") || action == QLatin1String("file") || action == QLatin1String("add_column")
        || action == QLatin1String("remove_column"))
        return toolFailure(QStringLiteral("Boards and columns are arranged on the Activity page, not through this tool here."));

    const QString id = json::text(arguments, "loop_id").trimmed();
    // Tested before the id, so a mistyped action is named as such even when loop_id is missing
    // too.
    if (action != QLatin1String("update") && action != QLatin1String("done") && action != QLatin1String("drop")
        && action != QLatin1String("snooze"))
        return toolFailure(QStringLiteral("Unknown action \"%1\".").arg(action));
    // The id becomes part of a document path, so it is checked before the path is built. A
    // non-empty answer from checkId means the id is refused.
    if (id.isEmpty() || !platform::cloud::detail::ResourcePath::checkId(id).isEmpty())
        return toolFailure(QStringLiteral("Say which card: loop_id is missing."));
    const QString path = cardsPath(uid) + u'/' + id;
    const auto stored = db.adminRead(path);
    if (!stored) return toolFailure(QStringLiteral("There is no card %1.").arg(id));
    const Json doc = stored->data.toJson();
    const std::string now = toolIso(platform::now());
    Json fields = Json::object();
    QString say;
    if (action == QLatin1String("done") || action == QLatin1String("drop")) {
        const bool done = action == QLatin1String("done");
        fields["state"] = done ? "done" : "dropped";
        fields["closed_at"] = now;
        fields["next_fire_at"] = nullptr;
        // Closing a card also ends a run that is still open. The copy keeps the run's other
        // fields, since "run" is written back whole; a run that has already ended keeps its own
        // status and finish time.
        if (const Json *run = json::member(doc, "run"); run && run->is_object()) {
            const QString status = json::text(*run, "status");
            if (status == QLatin1String("queued") || status == QLatin1String("running") || status == QLatin1String("needs_input")
                || status == QLatin1String("waiting_for_editor") || status == QLatin1String("waiting_for_desktop")) {
                Json r = *run;
                r["status"] = done ? "done" : "cancelled";
                r["finished_at"] = now;
                r["updated_at"] = now;
                fields["run"] = std::move(r);
            }
        }
        say = (done ? QStringLiteral("Done: ") : QStringLiteral("Dropped: ")) + json::text(doc, "text");
    } else if (action == QLatin1String("snooze")) {
        const Json *minutesArg = json::member(arguments, "minutes");
        const std::int64_t minutes = minutesArg && minutesArg->is_number() ? minutesArg->get<std::int64_t>() : 60;
        platform::Timestamp base = platform::now();
        // Counts from the later of now and the next fire time. At 10:00, snoozing 30 minutes moves
        // a card set for 14:00 to 14:30, and one whose time passed at 09:00 to 10:30.
        if (const auto next = platform::text::parseIso(json::text(doc, "next_fire_at")); next && *next > base) base = *next;
        const std::string at = toolIso(platform::Timestamp::fromMicros(base.micros() + minutes * 60'000'000));
        // Snoozing moves the due date itself and keeps the one it replaced in "snoozed_from";
        // after a second snooze that is the time set by the first.
        fields = {{"due_at", at}, {"next_fire_at", at}, {"has_time", true}, {"state", "scheduled"},
                  {"snoozed_from", json::valueOf(doc, "due_at")}, {"last_fired_at", nullptr}, {"fired_by", nullptr}};
        say = QStringLiteral("Snoozed for %1 minutes.").arg(minutes);
    } else {
        // Standing instructions belong to a series, which this server does not keep: saying
        // "Updated" would tell the agent its next runs follow words that nothing stored.
        if (json::present(arguments, "instructions"))
            return toolFailure(QStringLiteral("This card is not a series, so it keeps no standing instructions: nothing "
                                              "was changed. Tell the person that instead of saying it is done."));
        if (const Json *text = json::present(arguments, "text")) fields["text"] = json::text(text).trimmed().toStdString();
        if (const Json *note = json::present(arguments, "note")) fields["note"] = json::text(note).trimmed().toStdString();
        if (const Json *kind = json::present(arguments, "kind")) fields["kind"] = json::text(kind).toStdString();
        if (json::present(arguments, "repeat") || json::present(arguments, "weekdays") || json::present(arguments, "month_day"))
            fields["repeat"] = repeatOf(arguments, json::valueOf(doc, "repeat"));
        const When when = whenOf(arguments);
        if (when.bad) return toolFailure(QStringLiteral("\"when\" must be an ISO-8601 date or date and time."));
        // This sets the state as well: a proposed card that is given a date becomes "scheduled".
        // Without "when" both timing and state stay as stored.
        if (when.given) applyWhen(fields, when);
        say = QStringLiteral("Updated: ") + json::text(fields.contains("text") ? fields : doc, "text");
    }
    fields["updated_at"] = now;
    db.adminWrite({Mutation::update(path, CloudMap::fromJson(fields))});
    Json merged = doc;
    // Lays the changes over the card read earlier, so the reply shows the new values without a
    // second read. Whole top-level values are replaced, including "run" and "repeat".
    for (auto it = fields.begin(); it != fields.end(); ++it) merged[it.key()] = it.value();
    Json result = cardSummary(id, merged);
    result["say"] = toStd(say);
    return toolSuccess(std::move(result));
}

// Stops one run when a card id is given, otherwise lists the runs under way. A run is addressed by
// its card's id, as each card holds one "run" record.
Json LoopToolEndpoints::runSessions(ServerContext &context, const QString &uid, const Json &arguments) {
    auto &db = toolDb(context);
    QString stopId = json::text(arguments, "stop_card_id").trimmed();
    // "session_id" is accepted as the card id only together with action "stop"; on its own it
    // leaves the call a listing.
    if (stopId.isEmpty() && json::text(arguments, "action") == QLatin1String("stop"))
        stopId = json::text(arguments, "session_id").trimmed();
    if (!stopId.isEmpty()) {
        if (!platform::cloud::detail::ResourcePath::checkId(stopId).isEmpty())
            return toolFailure(QStringLiteral("That is not a card id."));
        const QString path = cardsPath(uid) + u'/' + stopId;
        const auto stored = db.adminRead(path);
        // A missing card becomes an empty object, so it gets the same answer as a card without a
        // run.
        const Json doc = stored ? stored->data.toJson() : Json::object();
        const Json *run = json::member(doc, "run");
        if (!run || !run->is_object()) return toolFailure(QStringLiteral("No run of that card is under way."));
        Json r = *run;
        const QString status = json::text(r, "status");
        const std::string now = toolIso(platform::now());
        if (status == QLatin1String("running")) {
            // The holder learns it at its next beat and stops there.
            r["stop_requested"] = true;
        } else if (status == QLatin1String("queued") || status == QLatin1String("needs_input")
                   || status == QLatin1String("waiting_for_editor") || status == QLatin1String("waiting_for_desktop")) {
            // For these statuses the run is ended right here, without waiting for a beat.
            r["status"] = "stopped";
            r["finished_at"] = now;
        } else {
            // A run that has already ended is refused, so its result and finish time are not
            // overwritten.
            return toolFailure(QStringLiteral("That run is not under way (%1).").arg(status));
        }
        r["updated_at"] = now;
        db.adminWrite({Mutation::update(path, CloudMap::fromJson(Json{{"run", r}, {"updated_at", now}}))});
        // The returned status tells the two outcomes apart: "running" means the stop has been
        // requested, "stopped" that the run has ended.
        return toolSuccess(Json{{"stopped", true}, {"card_id", toStd(stopId)}, {"status", r["status"]}});
    }
    Json sessions = Json::array();
    for (const auto &doc : db.adminDump(cardsPath(uid))) {
        const Json data = doc->data.toJson();
        const Json *run = json::member(data, "run");
        if (!run || !run->is_object()) continue;
        const QString status = json::text(*run, "status");
        // The same five statuses count as under way when a run is stopped and when its card is
        // closed; a new one has to be added in all three places.
        if (status != QLatin1String("queued") && status != QLatin1String("running") && status != QLatin1String("needs_input")
            && status != QLatin1String("waiting_for_editor") && status != QLatin1String("waiting_for_desktop"))
            continue;
        sessions.push_back(Json{{"card_id", toStd(doc->path.section(u'/', -1))},
                                {"text", json::valueOf(data, "text")},
                                {"status", toStd(status)},
                                {"needs", json::valueOf(*run, "needs")},
                                {"executor_device", json::valueOf(*run, "executor_device")},
                                {"conversation_id", json::valueOf(*run, "conversation_id")}});
    }
    const auto count = sessions.size();
    return toolSuccess(Json{{"sessions", std::move(sessions)}, {"count", count}});
}

// The handlers keep a pointer to the context, so it must outlive the routes. The uid comes from
// the request itself, not from the tool's arguments.
void LoopToolEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/tools/loops/execute", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        // Points into body, which must therefore live until the reply is built. A missing body or
        // "arguments" that is not an object becomes an empty object, which the call below answers
        // as an unknown action.
        const Json *arguments = body ? json::member(*body, "arguments") : nullptr;
        co_return Reply::json(runLoops(*ctx, r.uid, arguments && arguments->is_object() ? *arguments : Json::object()));
    });
    routes.add("POST", "/api/agent/tools/sessions/execute", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const Json *arguments = body ? json::member(*body, "arguments") : nullptr;
        // With empty arguments this call lists the sessions, since no card to stop is named.
        co_return Reply::json(runSessions(*ctx, r.uid, arguments && arguments->is_object() ? *arguments : Json::object()));
    });
}

} // namespace qh::server
