#pragma once
#include <QtGlobal>
#include "platform/net/request.h"

class QNetworkReply;
class QUrl;

namespace qh::platform::net::loopback {

// The product server on this computer answers on a loopback port in this process. Requests to
// it skip the access manager, whose own network thread costs most of a local round trip: they
// go over kept-alive sockets of the calling thread, straight to the server. Only ports a
// server registered take this way; every other address goes through the access manager.
void registerServer(quint16 port);
void unregisterServer(quint16 port);

// The registered port that url addresses (http on 127.0.0.1 or localhost), or 0.
quint16 serverPortOf(const QUrl &url);

// Sends request to the server on port. The reply reads like the access manager's (status and
// headers, then the body; abort(); the same errors for transport failures and statuses); a
// kept-alive socket that the server closed while idle is replaced once.
QNetworkReply *send(const Request &request, quint16 port);

// Idle kept-alive sockets this thread holds for port (for tests).
int idleSockets(quint16 port);

} // namespace qh::platform::net::loopback
