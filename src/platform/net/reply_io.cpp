/*
 * Starts requests and reads the heads of their replies. send() chooses between the loopback path
 * and the calling thread's access manager, and armLimits then sets the time limits on the reply's
 * guard. reachesThisComputer repeats the choice made in send(), so a change to one has to be made
 * in the other. headReady and headOf also work on a reply that is still running.
 */
#include "platform/net/reply_io.h"

#include <QNetworkAccessManager>
#include "platform/net/loopback_http.h"
#include "platform/net/network.h"

namespace qh::platform::net::reply_io {

QNetworkReply *send(const Request &request) {
    if (const quint16 port = loopback::serverPortOf(request.url)) return loopback::send(request, port);
    // The flag alone is not enough: when the URL is no loopback endpoint, the request goes on to
    // the access manager.
    if (request.loopbackSocket)
        if (const auto endpoint = loopback::endpointOf(request.url)) return loopback::send(request, *endpoint);
    QNetworkRequest qr(request.url);
    for (const auto &[name, value] : request.headers) qr.setRawHeader(name, value);
    if (!request.followRedirects) qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!request.connectTo.isNull()) {
        QUrl pinned = request.url;
        pinned.setHost(request.connectTo.toString());
        qr.setUrl(pinned);
        const int port = request.url.port();
        qr.setRawHeader("Host", request.url.host(QUrl::FullyEncoded).toUtf8() + (port < 0 ? QByteArray() : ':' + QByteArray::number(port)));
        qr.setPeerVerifyName(request.url.host());
        // HTTP/2 names the host from the URL it connects to, not from the Host header.
        qr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    QNetworkAccessManager &nam = Network::manager();
    if (request.method == "HEAD") return nam.head(qr);
    // A GET that has a body takes the custom call below, which sends the body along.
    if (request.method == "GET" && request.body.isEmpty()) return nam.get(qr);
    return nam.sendCustomRequest(qr, request.method, request.body);
}

bool reachesThisComputer(const Request &request) {
    if (loopback::serverPortOf(request.url)) return true;
    return request.loopbackSocket && loopback::endpointOf(request.url).has_value();
}

void armLimits(ReplyGuard &guard, const Request &request) {
    guard.arm(request.timeout);
    if (!reachesThisComputer(request)) guard.armConnect(request.connectTimeout);
}

Response headOf(const QNetworkReply &reply, const ReplyGuard *guard) {
    Response r;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.status = status.isValid() ? status.toInt() : 0;
    r.headers = reply.rawHeaderPairs();
    // After abort() the reply itself reports a cancelled operation, even when a time limit ended
    // it, so the guard is asked first.
    if (guard && guard->reason() != ErrorKind::None) {
        r.error = guard->reason();
        r.errorString = guard->message();
    } else if (reply.isFinished()) {
        // Until the reply finishes the error stays None, so ok() on such a head does not yet mean
        // that the exchange completed.
        r.error = errorKindOf(reply);
        if (r.error != ErrorKind::None) r.errorString = reply.errorString();
    }
    return r;
}

bool headReady(const QNetworkReply &reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return false;
    const int s = status.toInt();
    // A 302 with a Location that is being followed is only a step on the way. A 304 without a
    // Location is final, and so is any redirect under the manual policy.
    const bool redirect = s >= 300 && s < 400 && reply.hasRawHeader("Location")
        && reply.request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
               != QNetworkRequest::ManualRedirectPolicy;
    return !redirect;
}

Response cancelledBeforeSend() {
    Response r;
    r.error = ErrorKind::Cancelled;
    r.errorString = QStringLiteral("Cancelled");
    return r;
}

} // namespace qh::platform::net::reply_io
