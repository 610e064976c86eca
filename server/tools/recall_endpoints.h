#pragma once
#include <QObject>
#include <memory>

#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

class RecallIndex;

// The agent's history recall (GET /api/agent/recall): the person's own conversations that hold
// the words asked for, best first, each with its title and the messages that matched, by the
// thread and message ids the app opens.
class RecallEndpoints : public QObject {
    Q_OBJECT
public:
    explicit RecallEndpoints(ServerContext &context, QObject *parent = nullptr);
    ~RecallEndpoints() override;

    void addRoutes(RouteTable &routes);

    static constexpr int DefaultLimit = 5;
    static constexpr int MostConversations = 10;
    static constexpr int MatchesPerConversation = 3;
    static constexpr qsizetype MostQueryChars = 500;

    // The answer for one person's query; `agentId` filters the threads when scope is "agent".
    Json recall(const QString &uid, const QString &query, const QString &agentId, const QString &scope, int limit);

private:
    ServerContext &_context;
    std::unique_ptr<RecallIndex> _index;
};

} // namespace qh::server
