/*
 * Runs HTTP exchanges as coroutines over a QNetworkReply. Both request() and openStream() check
 * the token, send, put a guard with the time limits on the reply and sleep on a latch that the
 * reply's signals fire; they differ in whether they wait for the end or just the head. The helpers
 * after them judge whether a body is complete and let an unneeded one run out.
 */
#include "platform/net/http.h"

#include <QPointer>
#include "platform/net/let_end.h"
#include "platform/net/loopback_http.h"
#include "platform/net/reply_io.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"

namespace qh::platform::net {

QCoro::Task<Response> request(Request req) {
    if (isCancelled(req.cancel)) co_return reply_io::cancelledBeforeSend();
    ReplyPtr reply(reply_io::send(req));
    ReplyGuard guard(reply.get(), req.cancel);
    reply_io::armLimits(guard, req);
    // A reply that has already finished will not emit finished() again, so waiting on it would
    // hang.
    if (!reply->isFinished()) {
        auto latch = std::make_shared<SignalLatch>();
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [latch] { latch->fire(); });
        co_await SignalLatch::wait(latch);
    }
    Response response = reply_io::headOf(*reply, &guard);
    // An aborted reply is closed and has nothing to read; its body stays empty.
    if (reply->isOpen()) response.body = reply->readAll();
    co_return response;
}

QCoro::Task<Response> request(QByteArray method, QUrl url, Headers headers, QByteArray body,
                              std::chrono::microseconds timeout, std::shared_ptr<CancelSignal> cancel) {
    Request req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers = std::move(headers);
    req.body = std::move(body);
    req.timeout = timeout;
    req.cancel = std::move(cancel);
    // Not a coroutine itself: everything was moved into req, which the returned task owns.
    return request(std::move(req));
}

QCoro::Task<Response> get(QUrl url, std::chrono::microseconds timeout, Headers headers) {
    return request(QByteArrayLiteral("GET"), std::move(url), std::move(headers), {}, timeout);
}

QCoro::Task<StreamReply> openStream(Request req) {
    if (isCancelled(req.cancel)) co_return StreamReply{reply_io::cancelledBeforeSend(), nullptr};
    ReplyPtr reply(reply_io::send(req));
    ReplyGuard guard(reply.get(), req.cancel);
    reply_io::armLimits(guard, req);
    // A followed redirect shows a head of its own first; wait for the final one.
    while (!reply->isFinished() && !reply_io::headReady(*reply)) {
        // Either signal ends the round; finished() covers a reply that fails before any head
        // arrives.
        auto latch = std::make_shared<SignalLatch>();
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [latch] { latch->fire(); },
                         Qt::SingleShotConnection);
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [latch] { latch->fire(); },
                         Qt::SingleShotConnection);
        co_await SignalLatch::wait(latch);
    }
    StreamReply out{reply_io::headOf(*reply, &guard), nullptr};
    // Without a status the reply is dropped here and out.reply stays null, so callers must check
    // it; a 404 still hands its reply over.
    if (out.head.status > 0) out.reply = std::move(reply);
    co_return out;
}

bool bodyKnownWhole(const QNetworkReply &reply, qint64 bodyBytes) {
    if (!reply.isFinished() || reply.error() != QNetworkReply::NoError) return false;
    // A declared length decides alone: 10 announced and 9 read is false, as is a length that does
    // not parse.
    if (reply.hasRawHeader("Content-Length")) {
        bool ok = false;
        const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
        return ok && length == bodyBytes;
    }
    if (!reply.rawHeader("Transfer-Encoding").toLower().contains("chunked")) return false;
    return loopback::isOwnReply(reply) || reply.attribute(QNetworkRequest::ConnectionEncryptedAttribute).toBool();
}

void letEnd(ReplyPtr reply, std::chrono::microseconds limit, qint64 maxBytes) {
    // A null or already ended reply is just dropped with the parameter.
    if (!reply || !reply->isRunning()) return;
    // From here the reply owns itself until the finished handler deletes it; the QPointer turns
    // null at that point.
    QPointer<QNetworkReply> ending(reply.release());
    // Shared by successive readyRead calls: with maxBytes 100, the 100th byte leaves 0 and passes,
    // the 101st aborts.
    auto left = std::make_shared<qint64>(maxBytes);
    QObject::connect(ending, &QIODevice::readyRead, ending, [ending, left] {
        *left -= std::max<qint64>(0, ending->skip(ending->bytesAvailable()));
        if (*left < 0) ending->abort();
    });
    auto timer = std::make_shared<TimerHandle>(Clock::current().singleShot(limit, [ending] {
        if (ending) ending->abort();
    }));
    // An abort also ends in finished(), so both outcomes stop the timer and free the reply here.
    QObject::connect(ending, &QNetworkReply::finished, ending, [ending, timer] {
        timer->cancel();
        ending->deleteLater();
    });
}

} // namespace qh::platform::net
