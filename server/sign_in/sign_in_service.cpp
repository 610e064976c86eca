#include "server/sign_in/sign_in_service.h"

namespace qh::server {

SignInService::SignInService(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {}
SignInService::~SignInService() = default;

void SignInService::addRoutes(RouteTable &routes) { Q_UNUSED(routes); }

} // namespace qh::server
