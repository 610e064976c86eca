#include "server/agent/agent_endpoints.h"

namespace qh::server {

AgentEndpoints::AgentEndpoints(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {}
AgentEndpoints::~AgentEndpoints() = default;

void AgentEndpoints::addRoutes(RouteTable &routes) { Q_UNUSED(routes); }

} // namespace qh::server
