#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QUrl>
#include <chrono>
#include <memory>
#include "platform/async/cancellation_token.h"
#include "platform/net/headers.h"

namespace qh::platform::net {

// One HTTP call as the helpers send it.
struct Request {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    Headers headers;
    QByteArray body;
    // Limit for the whole exchange on the platform Clock; zero means none. For openStream()
    // it covers the wait for the response head only.
    std::chrono::microseconds timeout{0};
    // Limit for reaching a server elsewhere (connection, TLS, the request written); zero means
    // none. Endpoints on this computer answer through a local socket and never wait for it.
    std::chrono::microseconds connectTimeout{0};
    std::shared_ptr<CancelSignal> cancel;  // may be absent
    // A literal loopback address (an endpoint on this computer) is reached over a kept-alive
    // socket of the calling thread rather than the access manager, whose own thread costs a
    // local exchange most of its time. That way follows no redirects and adds no compression.
    bool loopbackSocket = false;
    // A redirect comes back as it is (its status and Location) instead of being followed.
    bool followRedirects = true;
    // Connects to this address rather than resolving the URL's name again, which stays the
    // name the Host header sends and the certificate is checked for: a name already resolved
    // and checked cannot be swapped for another address in between.
    QHostAddress connectTo;

    static Request of(QByteArray method, QUrl url, Headers headers = {}, QByteArray body = {}) {
        Request r;
        r.method = std::move(method);
        r.url = std::move(url);
        r.headers = std::move(headers);
        r.body = std::move(body);
        return r;
    }
};

} // namespace qh::platform::net
