#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <memory>
#include <optional>
#include "platform/async/cancellation_token.h"
#include "platform/json.h"
#include "platform/net/headers.h"

namespace qh::server {

class EventStream;
struct Route;

using HeaderList = platform::net::Headers;

// One request as a handler sees it, on the app's thread.
struct Request {
    QByteArray method;
    QString path;  // decoded
    QUrlQuery query;
    HeaderList headers;  // names as sent
    QByteArray body;
    // {name} segments of the route's pattern.
    QMap<QString, QString> params;
    // The route matched before the body was read, so it is not looked up again.
    const Route *route = nullptr;
    // The signed-in person of a route that needs one (empty on public routes), and the claims
    // of their ID token.
    QString uid;
    Json claims;
    // The address the connection came from (what counts sign-ups per address).
    QHostAddress peer;
    // Cancelled (on the app's thread) when the client hangs up before the reply is sent; a
    // handler that waits long for its answer stops what it started. Never null.
    std::shared_ptr<platform::CancelSignal> hungUp;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(QByteArrayView name) const;
    // The body as a JSON object; nullopt when it is empty, not JSON or not an object.
    std::optional<Json> jsonObject() const;
};

// What a handler answers. With a stream, the status and headers go out at once and the body
// follows as the handler writes it.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HeaderList headers;
    std::shared_ptr<EventStream> stream;

    static Reply json(int status, const Json &body);
    static Reply json(const Json &body) { return json(200, body); }
    // {"detail": text}: the form every caller reads a refusal's message from.
    static Reply detail(int status, const QString &text);
    static Reply html(int status, QByteArray page);
    static Reply streamed(std::shared_ptr<EventStream> stream, QByteArray contentType = "text/event-stream");
    // The store refused what a request carried (too large, nested too deep, an empty field
    // name): a 400 that says why, after `what`. Nothing for any other failure, which the caller
    // lets go on up.
    static std::optional<Reply> storeRefusal(const std::exception &error, const QString &what);
    Reply &withHeader(QByteArray name, QByteArray value) {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
};

} // namespace qh::server
