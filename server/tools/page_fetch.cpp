#include "server/tools/page_fetch.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkReply>
#include <memory>
#include <qcorosignal.h>
#include "platform/async/with_timeout.h"
#include "platform/net/http.h"
#include "platform/net/public_address.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"
#include "server/tools/tool_endpoints.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several files in one unit.
namespace page_fetch {

QCoro::Task<bool> finished(QNetworkReply *reply) {
    if (reply->isFinished()) co_return true;
    co_await qCoro(reply, &QNetworkReply::finished);
    co_return true;
}

// Reads the rest of a reply's body, up to the byte limit, within the time left.
QCoro::Task<> readBody(QNetworkReply *reply, PageFetch::Page &page, qsizetype limit, std::chrono::microseconds left) {
    auto body = std::make_shared<QByteArray>();
    auto truncated = std::make_shared<bool>(false);
    const auto take = [reply, body, truncated, limit] {
        body->append(reply->read(limit - body->size()));
        if (body->size() >= limit && reply->bytesAvailable() > 0) {
            *truncated = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, take);
    take();
    auto finishing = finished(reply);
    const bool done = co_await platform::withTimeoutOr(std::move(finishing), left, false);
    if (!done) {
        page.head.error = platform::net::ErrorKind::Timeout;
        page.head.errorString = QStringLiteral("The page did not finish loading in time.");
    }
    if (!*truncated) take();
    page.body = *body;
    page.truncated = *truncated;
}

} // namespace page_fetch

QCoro::Task<QList<QHostAddress>> PageFetch::systemResolve(QString host) {
    auto latch = std::make_shared<platform::net::SignalLatch>();
    auto found = std::make_shared<QList<QHostAddress>>();
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [latch, found](const QHostInfo &info) {
        if (info.error() == QHostInfo::NoError) *found = info.addresses();
        latch->fire();
    });
    co_await platform::net::SignalLatch::wait(latch);
    QList<QHostAddress> addresses = *found;
    co_return addresses;
}

bool PageFetch::isPublicAddress(const QHostAddress &address) { return platform::net::PublicAddress::mayReach(address); }

QCoro::Task<PageFetch::Page> PageFetch::fetch(QUrl url, HostResolver resolve, AddressCheck allowed, Limits limits) {
    using namespace std::chrono;
    const auto deadline = platform::now().micros() + limits.time.count();
    const auto left = [deadline] { return microseconds(std::max<std::int64_t>(1, deadline - platform::now().micros())); };
    Page page;
    page.finalUrl = url;
    for (int hop = 0;; ++hop) {
        if (hop > limits.redirects) {
            page.refused = QStringLiteral("The page redirected more than %1 times.").arg(limits.redirects);
            co_return page;
        }
        if (!ToolEndpoints::mayFetch(url)) {
            page.refused = hop == 0 ? QStringLiteral("Only public http and https pages can be fetched.")
                                    : QStringLiteral("The page redirected to an address that cannot be fetched.");
            co_return page;
        }
        QList<QHostAddress> addresses;
        if (QHostAddress literal; literal.setAddress(url.host())) {
            addresses = {literal};
        } else {
            auto resolving = resolve(url.host());
            addresses = co_await std::move(resolving);
        }
        if (addresses.isEmpty()) {
            page.head.error = platform::net::ErrorKind::Connection;
            page.head.errorString = QStringLiteral("The name %1 could not be found.").arg(url.host());
            co_return page;
        }
        // Every address the name stands for: a name that is public and private at once picks
        // its answer by the moment.
        for (const QHostAddress &a : addresses) {
            if (!allowed(a)) {
                page.refused = QStringLiteral("%1 stands for an address on this computer or its network, which cannot be fetched.")
                                   .arg(url.host());
                co_return page;
            }
        }
        platform::net::Request request = platform::net::Request::of("GET", url, {{"Accept", "text/html,text/plain,*/*"}});
        request.timeout = left();
        request.followRedirects = false;
        request.connectTo = addresses.first();
        auto opening = platform::net::openStream(std::move(request));
        platform::net::StreamReply stream = co_await std::move(opening);
        page.head = stream.head;
        page.finalUrl = url;
        const int status = stream.head.status;
        const QByteArray location = stream.head.header("location");
        if (status >= 300 && status < 400 && !location.isEmpty()) {
            if (stream.reply) stream.reply->abort();
            url = url.resolved(QUrl(QString::fromUtf8(location)));
            continue;
        }
        if (!stream.reply) co_return page;
        auto reading = page_fetch::readBody(stream.reply.get(), page, limits.bytes, left());
        co_await std::move(reading);
        co_return page;
    }
}

} // namespace qh::server
