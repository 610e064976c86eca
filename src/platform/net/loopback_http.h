#pragma once
#include <QHostAddress>
#include <QtGlobal>
#include <optional>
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

// Another server on a loopback address (a model endpoint on this computer), reached the same
// way when the caller asks for it (Request::loopbackSocket).
struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};
// The endpoint an http URL names by a literal loopback address (127.0.0.0/8, ::1), or none.
std::optional<Endpoint> endpointOf(const QUrl &url);
QNetworkReply *send(const Request &request, const Endpoint &endpoint);

// Whether reply came from send() here: its reader fails a chunked body that ends without its
// closing chunk, and a body shorter than its Content-Length.
bool isOwnReply(const QNetworkReply &reply);

// Idle kept-alive sockets this thread holds for port (for tests).
int idleSockets(quint16 port);

} // namespace qh::platform::net::loopback
