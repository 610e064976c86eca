#pragma once
#include <QObject>
#include <memory>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The agent's endpoints besides the model call: steering and stopping a turn, the checks of
// the approval gate, the person's desktop status, the agent's context, the session list. A
// turn runs on one of the person's computers, so the server mostly carries a request to the
// computer that runs it: over its device channel, through the turn's live-run document, and
// to the turn's model call when that streams through this server (TurnRegistry).
class AgentEndpoints : public QObject {
    Q_OBJECT
public:
    explicit AgentEndpoints(ServerContext &context, QObject *parent = nullptr);
    ~AgentEndpoints() override;

    void addRoutes(RouteTable &routes);

    // "yes", "no" or "neither": whether a short typed message plainly answers a question.
    static QString yesOrNo(const QString &message);

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace qh::server
