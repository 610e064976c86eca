/*
 * Answers a person's search through their own past conversations. The index gives single messages,
 * best first; recall groups them by conversation and looks up each conversation and shown message
 * in the database, because the index may still hold what has been deleted. The constructor opens
 * the index and ties it to account removal, and addRoutes bounds the query and the limit before
 * recall uses them.
 */
#include "server/tools/recall_endpoints.h"

#include <QPointer>

#include <QDir>
#include <map>
#include <set>

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "server/tools/recall_index.h"

namespace qh::server {

namespace {

std::string recallIso(std::int64_t micros) {
    return toStd(platform::text::isoUtc(platform::Timestamp::fromMicros(micros), platform::text::IsoFraction::Millis));
}

} // namespace

RecallEndpoints::RecallEndpoints(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {
    // Without a folder of its own the server keeps the index in memory, built at each start.
    QString file = QStringLiteral(":memory:");
    // mkpath also succeeds when the folder exists. If it can't be made, the index stays in memory
    // too.
    if (!_context.dataDirectory.isEmpty() && QDir().mkpath(_context.dataDirectory))
        file = _context.dataDirectory + QStringLiteral("/recall_index.sqlite");
    // A store that isn't empty sends the index to PostgreSQL, and the file is then not used.
    _index = std::make_unique<RecallIndex>(_context.adminDb(), file, _context.store);
    // The context holds this callback and may outlive the endpoints. QPointer becomes null when
    // the index is destroyed, so a late call does nothing instead of reaching freed memory.
    _context.forgetAccount.push_back([index = QPointer<RecallIndex>(_index.get())](const QString &uid) {
        if (index) index->forget(uid);
    });
}

// Defined here because the header only declares RecallIndex, and unique_ptr needs the full type to
// delete it.
RecallEndpoints::~RecallEndpoints() = default;

Json RecallEndpoints::recall(const QString &uid, const QString &query, const QString &agentId, const QString &scope, int limit) {
    const QString wantedAgent = agentId.trimmed().isEmpty() ? QStringLiteral("primary") : agentId.trimmed();
    const bool everyAgent = scope == QLatin1String("all");
    // Many more hits than can be shown, since a lot of them may fall in one conversation or in
    // refused ones.
    const std::vector<RecallIndex::Hit> hits = _index->search(uid, query, 400);

    struct Thread {
        Json row;
        double best = 0;
        Json matches = Json::array();
    };
    // The map finds a conversation by its id; order keeps the ranking, which the map's sorting
    // would lose.
    std::map<QString, Thread> threads;
    std::vector<QString> order;  // best first, as the hits come
    // Keeps further hits in a refused conversation from costing another read.
    std::set<QString> refused;
    auto &db = _context.adminDb();
    for (const RecallIndex::Hit &hit : hits) {
        if (refused.count(hit.conversationId)) continue;
        auto found = threads.find(hit.conversationId);
        if (found == threads.end()) {
            // The limit counts conversations, not hits. Going on instead of stopping lets later
            // hits add matches to the conversations already taken.
            if (int(order.size()) >= limit) continue;
            const auto stored = db.adminRead(QStringLiteral("users/%1/conversations/%2").arg(uid, hit.conversationId));
            // A thread the person deleted is not recalled, nor another agent's unless asked.
            const Json data = stored ? stored->data.toJson() : Json();
            // A conversation without an agent counts as "primary", the same default a request
            // without one gets.
            QString agent = stored ? json::string(data, "agentId").trimmed() : QString();
            if (agent.isEmpty()) agent = QStringLiteral("primary");
            if (!stored || json::isFalse(data, "visible") || (!everyAgent && agent != wantedAgent)) {
                refused.insert(hit.conversationId);
                continue;
            }
            Json row{{"conversation_id", toStd(hit.conversationId)},
                     {"title", toStd(json::string(data, "title").trimmed())},
                     {"agent_id", toStd(agent)},
                     {"updated_at", recallIso(stored->updateTime.micros())}};
            found = threads.emplace(hit.conversationId, Thread{std::move(row), hit.rank, Json::array()}).first;
            order.push_back(hit.conversationId);
        }
        // Stands before the message read, so a conversation that has its three matches costs no
        // more reads.
        if (int(found->second.matches.size()) >= MatchesPerConversation) continue;
        // Deleted while the index was not watching: not recalled.
        if (!db.adminRead(QStringLiteral("users/%1/conversations/%2/messages/%3").arg(uid, hit.conversationId, hit.messageId))) continue;
        found->second.matches.push_back(Json{{"message_id", toStd(hit.messageId)},
                                             {"role", toStd(hit.role)},
                                             {"snippet", toStd(hit.snippet)},
                                             {"at", recallIso(hit.createdMicros)}});
    }
    Json results = Json::array();
    for (const QString &id : order) {
        Thread &t = threads[id];
        t.row["matches"] = std::move(t.matches);
        results.push_back(std::move(t.row));
    }
    Json out{{"success", true}, {"query", toStd(query)}, {"scope", everyAgent ? "all" : "agent"}};
    // Taken before results is moved into out.
    const auto count = results.size();
    out["results"] = std::move(results);
    out["count"] = count;
    if (count == 0)
        out["note"] = toStd(QStringLiteral("None of your past conversations mention \"%1\". Try other words, or ask the person.").arg(query));
    return out;
}

void RecallEndpoints::addRoutes(RouteTable &routes) {
    routes.add("GET", "/api/agent/recall", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const QString query = r.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).trimmed();
        if (query.isEmpty()) co_return Reply::detail(400, QStringLiteral("recall needs something to search for."));
        if (query.size() > MostQueryChars)
            co_return Reply::detail(400, QStringLiteral("Search with at most %1 characters.").arg(MostQueryChars));
        bool ok = false;
        int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // No number, zero and negative numbers all become 5; the next line cuts 50 to 10.
        if (!ok || limit <= 0) limit = DefaultLimit;
        limit = std::min(limit, MostConversations);
        const QString scope = r.query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).trimmed();
        const QString agent = r.query.queryItemValue(QStringLiteral("agent_id"), QUrl::FullyDecoded);
        co_return Reply::json(recall(r.uid, query, agent, scope, limit));
    });
}

} // namespace qh::server
