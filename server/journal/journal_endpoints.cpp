/*
 * Handles four HTTP requests as coroutines, each of which checks the request first and leaves with
 * an error reply at the first thing that fails. analyse puts the entry to the model and sends back
 * the checked answer without storing it. The other three work from the day documents of the
 * signed-in person, where each document holds an "entries" list that is searched or flattened
 * here. soul asks the shared SoulStateCache first and reads the documents only when the cache
 * cannot serve. listMove is the one handler that writes a document; setMoveStatus only reports
 * what a change of status would mean.
 */
#include "server/journal/journal_endpoints.h"

#include <QDateTime>
#include <QDebug>
#include <QUrl>
#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/journal/soul_state.h"
#include "server/journal/soul_state_cache.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;

namespace {

// "uid" or "uid_<avatar id>": the request must be the caller's own.
bool ownsCombinedId(const QString &combined, const QString &uid) {
    // The underscore is part of the test so that one uid cannot pass as the start of a longer one:
    // for uid "ab", "ab" and "ab_7" pass while "abc" does not.
    return combined == uid || combined.startsWith(uid + QLatin1Char('_'));
}

// The request is taken by value because a coroutine goes on after its caller's expression has
// ended; a reference could dangle after the first co_await. The checks that need no waiting come
// before the settings and the model are touched.
QCoro::Task<Reply> analyse(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    const QString entry = json::string(*body, "journal_entry");
    if (entry.trimmed().isEmpty()) co_return Reply::detail(400, QStringLiteral("The request needs \"journal_entry\"."));
    if (!ownsCombinedId(json::string(*body, "user_id"), r.uid))
        co_return Reply::detail(403, QStringLiteral("That is another person's journal."));

    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);

    // One more ask when the first answer cannot be read: models slip now and then.
    QString problem;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const JournalAnalysis::ModelText answer = co_await JournalAnalysis::askModel(settings, JournalAnalysis::messages(*body));
        // A call that failed outright ends the request here. Only an answer that arrived but could
        // not be read leads to the second ask.
        if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
        const JournalAnalysis::Checked checked = JournalAnalysis::check(answer.text, entry);
        if (checked.analysis) co_return Reply::json({{"analysis", *checked.analysis}});
        problem = checked.problem;
        qDebug().noquote() << "[journal] unreadable analysis, attempt" << attempt + 1 << ":" << problem;
    }
    // Reached only after two unreadable answers; the reason given is that of the second.
    co_return Reply::detail(502, QStringLiteral("The model's answer could not be read as an analysis (%1).").arg(problem));
}

// Every analysed entry of one avatar in the person's day documents, oldest first.
QCoro::Task<QList<Json>> storedEntries(ServerContext *ctx, QString uid, QString avatarId) {
    // The day documents are flattened into one list. The sort below is stable, so entries with
    // equal dates keep the order of the days and of their places within a day. SoulStateCache
    // orders its readings the same way, and both must agree for the two paths to give the same
    // numbers.
    const auto days = co_await ctx->cloud->db().collection(QStringLiteral("users/%1/journal_entries").arg(uid)).get();
    QList<Json> out;
    for (const cloud::DocumentSnapshot &day : days.docs()) {
        const cloud::CloudValue *entries = day.data().find(QStringLiteral("entries"));
        if (!entries || !entries->isArray()) continue;
        for (const cloud::CloudValue &e : entries->toArray()) {
            if (!e.isMap()) continue;
            Json map = cloud::toJson(e.toMap(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
            // Only the avatar is tested here. Entries without usable scores stay in the list and
            // are dropped later by SoulState::readingOf.
            if (json::string(map, "avatar_id") == avatarId) out << std::move(map);
        }
    }
    // ISO-8601 texts in UTC sort by time.
    std::stable_sort(out.begin(), out.end(),
                     [](const Json &a, const Json &b) { return json::string(a, "date") < json::string(b, "date"); });
    co_return out;
}

// The cache is held by shared_ptr, by value, so that it lives as long as this coroutine does.
QCoro::Task<Reply> soul(ServerContext *ctx, std::shared_ptr<SoulStateCache> souls, Request r) {
    const QString uid = r.params.value(QStringLiteral("uid"));
    // The path must carry the bare uid, with no avatar suffix as ownsCombinedId would allow.
    if (uid != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's state."));
    const QString avatarId = r.params.value(QStringLiteral("avatarId"));
    SoulStateCache::Answer kept = souls->answer(ctx->adminDb(), uid, avatarId);
    // served tells "the cache has no answer" apart from "the answer is that there is no state".
    // Only the first falls back to the documents; a served answer without a state goes straight to
    // the 404 below.
    if (!kept.served) kept.state = SoulState::compute(co_await storedEntries(ctx, uid, avatarId));
    if (!kept.state) co_return Reply::detail(404, QStringLiteral("No analysed entries for this avatar yet."));
    co_return Reply::json(*kept.state);
}

// The stored entry with this id, or null.
QCoro::Task<Json> storedEntry(ServerContext *ctx, QString uid, QString entryId) {
    // Entries are looked up by scanning the days, as the request names an entry id but not the day
    // that holds it.
    const auto days = co_await ctx->cloud->db().collection(QStringLiteral("users/%1/journal_entries").arg(uid)).get();
    for (const cloud::DocumentSnapshot &day : days.docs()) {
        const cloud::CloudValue *entries = day.data().find(QStringLiteral("entries"));
        if (!entries || !entries->isArray()) continue;
        for (const cloud::CloudValue &e : entries->toArray()) {
            if (!e.isMap()) continue;
            Json map = cloud::toJson(e.toMap(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
            // The first match ends the search, so if an id occurs twice the earlier one counts.
            if (json::string(map, "id") == entryId) co_return map;
        }
    }
    // A null value rather than an empty object, so callers can tell a missing entry with
    // is_object().
    co_return Json();
}

// The entry's moves as the app lists them: its list, or one made from the older single move.
Json movesOf(const Json &entry) {
    // An empty list does not count as a list of moves: it falls through to the single move below.
    if (const Json *moves = json::member(entry, "next_moves"); moves && moves->is_array() && !moves->empty()) return *moves;
    const QString legacy = json::string(entry, "next_move").trimmed();
    if (legacy.isEmpty()) return Json::array();
    const QString status = json::string(entry, "next_move_status");
    // An entry with next_move "Walk" and no status becomes [{"id": "m1", "text": "Walk", "status":
    // "open"}]. The id must stay the one moveIdOf falls back to, or a client could not address
    // this move again.
    return Json::array({{{"id", "m1"}, {"text", legacy.toStdString()}, {"status", status.isEmpty() ? "open" : status.toStdString()}}});
}

// A move without an id answers to "m1", the same id movesOf gives to a single older move.
QString moveIdOf(const Json &move) {
    const QString id = json::string(move, "id");
    return id.isEmpty() ? QStringLiteral("m1") : id;
}

// Compares the wanted status with the stored moves and reports the outcome. Nothing is written
// here, so a repeated request gives the same reply until the stored entry changes.
QCoro::Task<Reply> setMoveStatus(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    // Without a JSON body both texts stay empty, and the check below answers that case with the
    // same 400 as a missing field.
    const QString status = body ? json::string(*body, "status") : QString();
    const QString moveId = body ? json::string(*body, "move_id") : QString();
    if (!QStringList{QStringLiteral("open"), QStringLiteral("done"), QStringLiteral("dismissed")}.contains(status) || moveId.isEmpty())
        co_return Reply::detail(400, QStringLiteral("The request needs \"move_id\" and a \"status\" of open, done or dismissed."));
    const Json entry = co_await storedEntry(ctx, r.uid, r.params.value(QStringLiteral("id")));
    if (!entry.is_object()) co_return Reply::detail(404, QStringLiteral("There is no such journal entry."));
    const Json moves = movesOf(entry);
    // othersDone starts true so that an entry with a single move is complete as soon as that move
    // is done.
    bool found = false, wasDone = false, othersDone = true;
    for (const Json &m : moves) {
        const bool done = json::string(m, "status") == QLatin1String("done");
        if (moveIdOf(m) == moveId) {
            found = true;
            wasDone = done;
        } else if (!done) {
            // Anything but "done" counts as unfinished, so a dismissed move also keeps the entry
            // from being newly completed.
            othersDone = false;
        }
    }
    if (!found) co_return Reply::detail(404, QStringLiteral("The entry has no such move."));
    // With m1 stored as done and m2 as open, setting m2 to done gives true for both flags below.
    // Once m2 is stored as done, the same request gives false for both, so a client does not count
    // the move twice.
    const bool newlyDone = status == QLatin1String("done") && !wasDone;
    co_return Reply::json({{"ok", true},
                           {"move_id", moveId.toStdString()},
                           {"status", status.toStdString()},
                           {"move_newly_done", newlyDone},
                           {"newly_completed", newlyDone && othersDone}});
}

QCoro::Task<Reply> listMove(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString moveId = body ? json::string(*body, "move_id") : QString();
    const QString dueAt = body ? json::string(*body, "due_at") : QString();
    // due_at is parsed only to check it; the item keeps the text as it was sent.
    if (moveId.isEmpty() || !QDateTime::fromString(dueAt, Qt::ISODateWithMs).isValid())
        co_return Reply::detail(400, QStringLiteral("The request needs \"move_id\" and \"due_at\" as an ISO-8601 time."));
    const QString entryId = r.params.value(QStringLiteral("id"));
    const Json entry = co_await storedEntry(ctx, r.uid, entryId);
    if (!entry.is_object()) co_return Reply::detail(404, QStringLiteral("There is no such journal entry."));
    // An empty text stands for "not found", so a move that exists but has no text also gets the
    // 404. If several moves share the id, the text of the last one is used.
    QString text;
    for (const Json &m : movesOf(entry))
        if (moveIdOf(m) == moveId) text = json::string(m, "text");
    if (text.isEmpty()) co_return Reply::detail(404, QStringLiteral("The entry has no such move."));
    // One item per move: listing it again moves its due time.
    const QString itemId = QString::fromUtf8(QUrl::toPercentEncoding(entryId + QLatin1Char('_') + moveId));
    cloud::CloudMap item;
    item.insert(QStringLiteral("entry_id"), entryId);
    item.insert(QStringLiteral("move_id"), moveId);
    item.insert(QStringLiteral("text"), text);
    item.insert(QStringLiteral("due_at"), dueAt);
    // body holds a value here: without one moveId would be empty and the request already refused.
    item.insert(QStringLiteral("has_time"), json::isTrue(*body, "has_time"));
    item.insert(QStringLiteral("created_at"), cloud::CloudValue::serverTimestamp());
    // The id is percent-encoded because a slash in it would add segments to the document path:
    // entry "e/1" with move "m2" is kept under "e%2F1_m2".
    auto writing = ctx->cloud->db().doc(QStringLiteral("users/%1/move_list/%2").arg(r.uid, itemId)).set(std::move(item));
    // The reply waits for the write, so "ok" is not sent while it is still under way.
    co_await std::move(writing);
    co_return Reply::json({{"ok", true}, {"id", itemId.toStdString()}});
}

} // namespace

// The handlers keep a plain pointer to the context, so the context must outlive the route table
// and any request still running.
void JournalEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    // One cache serves all requests for a state. The handler's copy of the pointer keeps it alive
    // after this function returns.
    auto souls = std::make_shared<SoulStateCache>();
    routes.add("POST", "/journal", Access::Person, [ctx](Request r) { return analyse(ctx, std::move(r)); });
    routes.add("GET", "/api/consciousness/soul/{uid}/{avatarId}", Access::Person,
               [ctx, souls](Request r) { return soul(ctx, souls, std::move(r)); });
    routes.add("POST", "/journal/move/{id}", Access::Person, [ctx](Request r) { return setMoveStatus(ctx, std::move(r)); });
    routes.add("POST", "/journal/move/{id}/list", Access::Person, [ctx](Request r) { return listMove(ctx, std::move(r)); });
}

} // namespace qh::server
