/*
 * Keeps each person's notifications in their history and pushes them live to their devices. A ping
 * from the agent and a notice from the server share the same entry shape and the same kind of
 * frame, but differ on a failed write: the ping route stops, notify pushes anyway. The other
 * routes read that history back or record answers and clicks on its entries, and serve preferences
 * and the companion's status. Document paths are built from the signed-in uid, and a uid sent by
 * the client is only compared with it.
 */
#include "server/notifications/notification_endpoints.h"

#include <QDebug>
#include <QUuid>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/device/device_roster.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/tools/decision_endpoints.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

namespace cloud = platform::cloud;

constexpr int kDefaultFeed = 30;
constexpr int kMaxFeed = 100;
// Compared with QString::size, so it counts UTF-16 units; a character outside the basic plane
// counts as two.
constexpr int kMaxPromptLength = 2000;

// Text with milliseconds, for reading. Sorting the feed relies on the number in "sent_us" instead.
QString nowIso() { return platform::Clock::current().now().toDateTime().toString(Qt::ISODateWithMs); }

// For values that become one segment of a document path. A slash would point the path at another
// document or collection, so it is refused, as are "." and "..", the empty text and more than 200
// characters.
bool isSegment(const QString &id) {
    return !id.isEmpty() && id.size() <= 200 && !id.contains(QLatin1Char('/')) && id != u"." && id != u"..";
}

QString historyPath(const QString &uid) { return QStringLiteral("users/%1/notification_history").arg(uid); }

// Gives the stored fields as plain JSON, with timestamps as epoch milliseconds.
Json plainNotice(const cloud::CloudMap &map) { return cloud::toJson(map, cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true}); }

// The buttons of a ping: each offered answer, then a reply field when the agent asks.
Json envelopeFor(const Json &ping, Json &labels) {
    // Fills two results in step: the returned actions, and in labels the text behind each answer
    // id, so that an id such as "ans_2" can be turned back into words.
    Json actions = Json::array();
    if (const Json *options = json::array(json::member(ping, "options"))) {
        int n = 0;
        for (const Json &o : *options) {
            const QString label = json::text(&o).trimmed();
            // Blank labels are skipped before the count goes up, and the count stops the list at
            // three. "Yes", "", "No", "Later", "Never" give ans_1 Yes, ans_2 No and ans_3 Later;
            // "Never" is the fourth and drops out.
            if (label.isEmpty() || ++n > 3) continue;
            const std::string id = "ans_" + std::to_string(n);
            labels[id] = toStd(label);
            actions.push_back(Json{{"id", id}, {"label", toStd(label)}, {"type", "api_call"}});
        }
    }
    // The reply field comes after the answers, does not count towards their limit of three and has
    // no entry in labels.
    if (json::isTrue(ping, "ask")) {
        QString label = json::string(ping, "reply_label").trimmed();
        if (label.isEmpty()) label = QStringLiteral("Reply");
        actions.push_back(Json{{"id", "reply_input"}, {"label", toStd(label)}, {"type", "input"}});
    }
    // With neither answers nor a reply field the ping only informs.
    return Json{{"version", 1}, {"intent", actions.empty() ? "inform" : "ask"}, {"actions", actions}};
}

// What the person's answer makes of the entry's status.
QString statusAfter(const QString &action) {
    // What is neither an open nor a dismissal counts as an answer, so "ans_1" and "reply_input"
    // both give "action_taken".
    if (action == u"opened" || action == u"default") return QStringLiteral("clicked");
    if (action == u"dismiss") return QStringLiteral("dismissed");
    return QStringLiteral("action_taken");
}

// One history entry as the feed serves it.
Json historyEntry(const QString &id, const QString &title, const QString &text, const Json &data) {
    // Read once and used for both "sent_at" and "date", so the two match exactly.
    const QString sentAt = nowIso();
    // Data without a type is filed as "agent_ping"; a caller of notify who wants another kind must
    // set "type".
    const std::string type = json::string(data, "type").isEmpty() ? std::string("agent_ping") : toStd(json::string(data, "type"));
    return Json{{"notification_id", toStd(id)}, {"title", toStd(title)},     {"body", toStd(text)},
                {"type", type},                 {"status", "sent"},          {"sent_at", toStd(sentAt)},
                // The app drops entries alike in title, body and "date": the instant, not the day,
                // so a question asked again later is a row of its own.
                {"date", toStd(sentAt)}, {"sent_us", platform::Clock::current().now().micros()},
                {"additional_data", data}};
}

// The handler checks the ping, builds its buttons, stores the entry and then pushes the frame. It
// holds the context by pointer, so the context must outlive the routes.
void addPingRoute(RouteTable &routes, ServerContext *ctx) {
    routes.add("POST", "/api/v1/notifications/agent-ping", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        const QString title = body ? json::string(*body, "title").trimmed() : QString();
        const QString text = body ? json::string(*body, "body").trimmed() : QString();
        // A missing or unreadable body leaves both texts empty, so this one check covers it too,
        // and the lines below may dereference body.
        if (title.isEmpty() || text.isEmpty()) co_return Reply::detail(400, QStringLiteral("A notification needs a title and a body."));
        const QString id = QStringLiteral("ping_") + QUuid::createUuid().toString(QUuid::Id128);
        Json labels = Json::object();
        const Json envelope = envelopeFor(*body, labels);
        // Inside data the envelope travels as a JSON text; the history entry further down gets it
        // as an object. A change to its form reaches readers of both.
        Json data{{"type", "agent_ping"}, {"notification_id", toStd(id)}, {"interactive", envelope.dump()}};
        if (!labels.empty()) data["action_labels"] = labels;
        // Optional routing values are copied when they hold text, so a missing key means that none
        // was given.
        for (const char *key : {"conversationId", "loop_id", "route", "agentId", "device_approval_id"})
            if (const QString v = json::string(*body, key).trimmed(); !v.isEmpty()) data[key] = toStd(v);
        // The entry takes its own copy of data, so data has to be complete by now.
        Json entry = historyEntry(id, title, text, data);
        if (!envelope["actions"].empty()) entry["interactive"] = envelope;
        try {
            const cloud::DocumentReference ref = ctx->cloud->db().doc(historyPath(r.uid) + QLatin1Char('/') + id);
            // Stored before the push: when this fails the agent gets a 503 and no device shows a
            // notification that the history and the answer route would not know.
            co_await ref.set(cloud::CloudMap::fromJson(entry));
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The notification could not be stored. Try again."));
        }
        const Json frame{{"type", "notification"}, {"id", toStd(id)}, {"title", toStd(title)}, {"body", toStd(text)}, {"data", data}};
        // Reaching no device is not an error. The reply then says "delivered" false with 0
        // devices, and the entry waits in the history.
        const int reached = DeviceRoster::of(*ctx)->push(r.uid, frame);
        co_return Reply::json(Json{{"delivered", reached > 0}, {"notification_id", toStd(id)}, {"devices", reached}});
    }).jsonBody = true;
}

void addHistoryRoutes(RouteTable &routes, ServerContext *ctx) {
    routes.add("GET", "/api/v1/notifications/history-feed/{uid}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        if (r.params.value(QStringLiteral("uid")) != r.uid)
            co_return Reply::detail(403, QStringLiteral("This history belongs to another person."));
        bool ok = false;
        int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // A limit that is missing, not a number, zero or negative becomes 30; a larger one is cut
        // to 100. So "abc" and "0" give 30, and "500" gives 100.
        if (!ok || limit <= 0) limit = kDefaultFeed;
        limit = std::min(limit, kMaxFeed);
        Json list = Json::array();
        try {
            const cloud::Query newest = ctx->cloud->db()
                                            .collection(historyPath(r.uid))
                                            .orderBy(QStringLiteral("sent_us"), cloud::Direction::Descending)
                                            .limit(limit);
            const cloud::QuerySnapshot snapshot = co_await newest.get();
            for (const cloud::DocumentSnapshot &doc : snapshot.docs()) {
                Json entry = plainNotice(doc.data());
                // The sort key serves the query above and is not part of what the client gets.
                entry.erase("sent_us");
                list.push_back(std::move(entry));
            }
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The history could not be read. Try again."));
        }
        co_return Reply::json(Json{{"notifications", list}});
    });

    routes.add("POST", "/api/v1/notifications/action", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        const QString id = body ? json::string(*body, "notification_id").trimmed() : QString();
        const QString action = body ? json::string(*body, "action_id").trimmed() : QString();
        // An absent body leaves the id empty, which isSegment refuses, so body holds a value from
        // here on.
        if (!isSegment(id) || action.isEmpty()) co_return Reply::detail(400, QStringLiteral("An answer needs a notification id and an action."));
        // The client may leave "user_id" out, but one that is sent has to match the signed-in
        // person.
        if (const QString uid = json::string(*body, "user_id"); !uid.isEmpty() && uid != r.uid)
            co_return Reply::detail(403, QStringLiteral("This notification belongs to another person."));
        try {
            const cloud::DocumentReference ref = ctx->cloud->db().doc(historyPath(r.uid) + QLatin1Char('/') + id);
            // The read serves twice: it tells a missing entry (404) from a database failure (503),
            // and it gives the earlier status needed below.
            const cloud::DocumentSnapshot current = co_await ref.get();
            if (!current.exists()) co_return Reply::detail(404, QStringLiteral("This notification is no longer in your history."));
            Json answer{{"action_id", toStd(action)}, {"at", toStd(nowIso())}};
            // Copies the optional details that are texts; numbers, null and other kinds are left
            // out of the stored answer.
            for (const char *key : {"input_text", "action_label", "loop_id", "question_id"})
                if (const Json *v = json::present(*body, key); v && v->is_string()) answer[key] = *v;
            cloud::CloudMap fields;
            fields.insert(QStringLiteral("action_id"), action);
            fields.insert(QStringLiteral("answered_at"), nowIso());
            // An open never hides an answer given before it.
            const QString previous = current.data().value(QStringLiteral("status")).toString();
            const QString next = statusAfter(action);
            // For an entry at "action_taken" that is then "opened", status stays out of the update
            // and the action id inserted above is taken back, so both keep the earlier answer. The
            // open still sets "answered_at" and joins the answers list.
            if (!(next == u"clicked" && previous == u"action_taken")) fields.insert(QStringLiteral("status"), next);
            else fields.remove(QStringLiteral("action_id"));
            // A union adds a value only if the list does not hold it yet. The time in each answer
            // keeps the same button pressed twice as two answers.
            fields.insert(QStringLiteral("answers"), cloud::CloudValue::arrayUnion(cloud::CloudArray{cloud::CloudValue::fromJson(answer)}));
            co_await ref.update(fields);
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The answer could not be stored. Try again."));
        }
        co_return Reply::json(Json{{"success", true}});
    }).jsonBody = true;

    routes.add("POST", "/api/v1/notifications/track-click", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        const QString id = body ? json::string(*body, "notification_id").trimmed() : QString();
        if (!isSegment(id)) co_return Reply::detail(400, QStringLiteral("A click needs a notification id."));
        try {
            const cloud::DocumentReference ref = ctx->cloud->db().doc(historyPath(r.uid) + QLatin1Char('/') + id);
            const cloud::DocumentSnapshot current = co_await ref.get();
            if (!current.exists()) co_return Reply::detail(404, QStringLiteral("This notification is no longer in your history."));
            cloud::CloudMap fields;
            // The database does the adding, so two clicks arriving together both count. The time
            // and platform next to it are overwritten and describe the latest click.
            fields.insert(QStringLiteral("clicks"), cloud::CloudValue::increment(std::int64_t(1)));
            fields.insert(QStringLiteral("clicked_at"), nowIso());
            fields.insert(QStringLiteral("click_platform"), json::string(json::path(*body, {"additional_data", "platform"})));
            // Moves on from "sent" alone, so a click does not cover a dismissal or an answer.
            if (current.data().value(QStringLiteral("status")).toString() == u"sent") fields.insert(QStringLiteral("status"), QStringLiteral("clicked"));
            co_await ref.update(fields);
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The click could not be stored. Try again."));
        }
        co_return Reply::json(Json{{"success", true}});
    }).jsonBody = true;
}

void addPreferenceRoutes(RouteTable &routes, ServerContext *ctx) {
    routes.add("GET", "/api/v1/notifications/preferences/{uid}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        if (r.params.value(QStringLiteral("uid")) != r.uid)
            co_return Reply::detail(403, QStringLiteral("These preferences belong to another person."));
        // Served while nothing is stored; reading does not save these defaults.
        Json preferences{{"check_in_preference", "sometimes"}, {"daily_limit", 1}, {"custom_prompt", ""}};
        try {
            const cloud::DocumentReference ref = ctx->cloud->db().doc(QStringLiteral("users/%1/settings/notification_preferences").arg(r.uid));
            const cloud::DocumentSnapshot stored = co_await ref.get();
            // The stored document replaces the defaults as a whole, so a field missing from it is
            // not filled in from them.
            if (stored.exists()) preferences = plainNotice(stored.data());
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The preferences could not be read. Try again."));
        }
        co_return Reply::json(Json{{"success", true}, {"preferences", preferences}});
    });

    routes.add("POST", "/api/v1/notifications/preferences", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        if (!body) co_return Reply::detail(400, QStringLiteral("Preferences need a JSON body."));
        if (const QString uid = json::string(*body, "user_id"); !uid.isEmpty() && uid != r.uid)
            co_return Reply::detail(403, QStringLiteral("These preferences belong to another person."));
        const QString checkIn = json::string(*body, "check_in_preference");
        const Json *limit = json::present(*body, "daily_limit");
        const Json *prompt = json::present(*body, "custom_prompt");
        // The check-in word must match exactly, in lower case, and the limit must be a JSON
        // integer: 3 passes, while "3" and 3.5 are refused. The prompt may be left out but must be
        // text when present.
        if (!(checkIn == u"rarely" || checkIn == u"sometimes" || checkIn == u"often") || !limit || !limit->is_number_integer() ||
            (prompt && !prompt->is_string()))
            co_return Reply::detail(400, QStringLiteral("Preferences need a check-in of rarely, sometimes or often, a whole daily limit and a text focus."));
        const QString focus = json::string(prompt);
        if (focus.size() > kMaxPromptLength) co_return Reply::detail(400, QStringLiteral("The focus area is too long."));
        // The limit is stored as 1 to 10, or as -1 for zero and below: 25 becomes 10, 3 stays 3, 0
        // becomes -1.
        const Json stored{{"check_in_preference", toStd(checkIn)},
                          {"daily_limit", limit->get<qint64>() > 0 ? std::min<qint64>(limit->get<qint64>(), 10) : -1},
                          {"custom_prompt", toStd(focus)},
                          {"updated_at", toStd(nowIso())}};
        try {
            const cloud::DocumentReference ref = ctx->cloud->db().doc(QStringLiteral("users/%1/settings/notification_preferences").arg(r.uid));
            co_await ref.set(cloud::CloudMap::fromJson(stored));
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The preferences could not be stored. Try again."));
        }
        // Returns what was stored rather than what was sent, so the client sees the adjusted
        // limit.
        co_return Reply::json(Json{{"success", true}, {"preferences", stored}});
    }).jsonBody = true;

    routes.add("GET", "/api/v1/notifications/agent-status/{uid}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        if (r.params.value(QStringLiteral("uid")) != r.uid)
            co_return Reply::detail(403, QStringLiteral("This status belongs to another person."));
        try {
            const cloud::DocumentReference ref = ctx->cloud->db().doc(QStringLiteral("users/%1/companion/status").arg(r.uid));
            const cloud::DocumentSnapshot stored = co_await ref.get();
            // The document goes out as it is, without a "success" wrapper. If there is none,
            // control falls through to the 404 below.
            if (stored.exists()) co_return Reply::json(plainNotice(stored.data()));
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("The status could not be read. Try again."));
        }
        co_return Reply::detail(404, QStringLiteral("Your companion has not reported a cadence yet."));
    });
}

} // namespace

QString NotificationEndpoints::notify(ServerContext &context, const QString &uid, const QString &title, const QString &body,
                                     Json data) {
    // An unusable uid ends here with an empty id: nothing is stored and nothing is pushed.
    if (!isSegment(uid)) return {};
    const QString id = QStringLiteral("note_") + QUuid::createUuid().toString(QUuid::Id128);
    // The keyed assignment below needs an object, so data of another kind is replaced by an empty
    // one.
    if (!data.is_object()) data = Json::object();
    // Overwrites an id the caller may have put in, so the history entry, the frame and the return
    // value share one id.
    data["notification_id"] = toStd(id);
    try {
        context.adminDb().adminWrite(
            {platform::cloud::detail::Mutation::set(historyPath(uid) + QLatin1Char('/') + id, cloud::CloudMap::fromJson(historyEntry(id, title, body, data)), false)});
    } catch (const std::exception &e) {
        // The push still goes: the person hears of it, the history just lacks one line.
        qDebug().noquote() << "[notifications] history entry not kept:" << QString::fromUtf8(e.what());
    }
    const Json frame{{"type", "notification"}, {"id", toStd(id)}, {"title", toStd(title)}, {"body", toStd(body)}, {"data", data}};
    // The number of devices reached is not used. The id comes back even when no device was
    // connected or the history write failed.
    DeviceRoster::of(context)->push(uid, frame);
    return id;
}

void NotificationEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    // The handlers run long after this returns, so they capture a pointer to the context, not this
    // reference; the context must live as long as the routes.
    ServerContext *ctx = &context;
    addPingRoute(routes, ctx);
    addHistoryRoutes(routes, ctx);
    addPreferenceRoutes(routes, ctx);
    // Run by this computer's own loop runner, as a card on the Activity board.
    routes.add("POST", "/api/ai-agent/background-task", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        // Checks only that a JSON object came in. What the task must contain and what the reply
        // says is up to queueBackgroundTask.
        if (!body) co_return Reply::detail(400, QStringLiteral("Send the task as a JSON object."));
        co_return DecisionEndpoints::queueBackgroundTask(*ctx, r.uid, QString::fromUtf8(r.header("user-id")), *body);
    });
}

} // namespace qh::server
