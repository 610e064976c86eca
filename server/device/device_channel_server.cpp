#include "server/device/device_channel_server.h"

namespace qh::server {

DeviceChannelServer::DeviceChannelServer(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {}
DeviceChannelServer::~DeviceChannelServer() { close(); }

bool DeviceChannelServer::listen() { return true; }
void DeviceChannelServer::close() {}
QUrl DeviceChannelServer::url() const { return {}; }

void DeviceChannelServer::addRoutes(RouteTable &routes) { Q_UNUSED(routes); }

} // namespace qh::server
