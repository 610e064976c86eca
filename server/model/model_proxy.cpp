#include "server/model/model_proxy.h"

namespace qh::server {

ModelProxy::ModelProxy(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {}
ModelProxy::~ModelProxy() = default;

void ModelProxy::addRoutes(RouteTable &routes) { Q_UNUSED(routes); }

} // namespace qh::server
