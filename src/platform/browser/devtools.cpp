#include "platform/browser/devtools.h"
#include <QFile>
#include <QUrl>
#include <QWebSocket>
#include <memory>
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"

namespace qh::platform::browser {

// Reads the key names of the HTTP routes. Entries of Target.getTargets name their id "targetId",
// so they are not built here.
DevToolsTarget DevToolsTarget::fromJson(const Json &value) {
    return DevToolsTarget{json::text(value, "id"), json::text(value, "type"), json::text(value, "url"),
                          json::text(value, "title"), json::text(value, "webSocketDebuggerUrl")};
}

DevTools::DevTools(int port, std::chrono::milliseconds timeout) : _port(port), _timeout(timeout) {}

// The arguments come by value because a coroutine copies them into its frame; a reference could
// dangle after the first suspension. No member is read after the co_await.
QCoro::Task<std::optional<QByteArray>> DevTools::call(QByteArray method, QString path) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(_port));
    // The path may carry a query (/json/new?<address>), so it is set whole.
    url = QUrl(url.toString() + path, QUrl::StrictMode);
    // StrictMode leaves the URL invalid when the path holds characters a URL may not have, so such
    // a path ends here before a request is made.
    if (!url.isValid() || _port <= 0) co_return std::nullopt;
    auto sending = net::request(method, url, {}, {}, std::chrono::duration_cast<std::chrono::microseconds>(_timeout));
    const net::Response response = co_await std::move(sending);
    if (!response.isSuccess()) co_return std::nullopt;
    co_return response.body;
}

QCoro::Task<std::optional<Json>> DevTools::version() {
    auto calling = call("GET", QStringLiteral("/json/version"));
    const std::optional<QByteArray> body = co_await std::move(calling);
    if (!body) co_return std::nullopt;
    Json parsed = parseJson(*body);
    if (!parsed.is_object()) co_return std::nullopt;
    co_return parsed;
}

QCoro::Task<std::optional<QList<DevToolsTarget>>> DevTools::list() {
    auto calling = call("GET", QStringLiteral("/json/list"));
    const std::optional<QByteArray> body = co_await std::move(calling);
    if (!body) co_return std::nullopt;
    const Json parsed = parseJson(*body);
    // An empty array is a real answer and gives an empty list, which callers can tell from none.
    if (!parsed.is_array()) co_return std::nullopt;
    QList<DevToolsTarget> targets;
    for (const Json &item : parsed)
        if (item.is_object()) targets << DevToolsTarget::fromJson(item);
    co_return targets;
}

QCoro::Task<std::optional<DevToolsTarget>> DevTools::newPage(QString url) {
    // The address is the whole query, encoded whole (the browser decodes it once); newer
    // browsers take this only as PUT.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(url));
    auto calling = call("PUT", QStringLiteral("/json/new?") + encoded);
    const std::optional<QByteArray> body = co_await std::move(calling);
    if (!body) co_return std::nullopt;
    const Json parsed = parseJson(*body);
    // The id is what activate() and close() need, so a reply without one counts as a failure.
    if (!parsed.is_object() || json::text(parsed, "id").isEmpty()) co_return std::nullopt;
    co_return DevToolsTarget::fromJson(parsed);
}

// The id is encoded so that it stays one path segment: "a/b" goes out as "a%2Fb". True means a
// success status; the body is not looked at.
QCoro::Task<bool> DevTools::activate(QString id) {
    auto calling = call("GET", QStringLiteral("/json/activate/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    co_return (co_await std::move(calling)).has_value();
}

QCoro::Task<bool> DevTools::close(QString id) {
    auto calling = call("GET", QStringLiteral("/json/close/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    co_return (co_await std::move(calling)).has_value();
}

QCoro::Task<std::optional<Json>> DevTools::command(QString webSocketUrl, QString method, Json params) {
    const QUrl url(webSocketUrl);
    if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")))
        co_return std::nullopt;
    // The reply resumes this coroutine inside the socket's own signal, so the socket is
    // deleted later, never from inside that signal.
    QWebSocket *socket = new QWebSocket;
    // The signal handlers and this coroutine share the slot. The timer holds it weakly, so a
    // pending timer does not keep it alive.
    auto answer = std::make_shared<ResultSlot<std::optional<Json>>>();
    const QByteArray message = dumpJson(Json{{"id", 1}, {"method", toStd(method)}, {"params", std::move(params)}});
    QObject::connect(socket, &QWebSocket::connected, socket,
                     [socket, message] { socket->sendTextMessage(QString::fromUtf8(message)); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [answer](const QString &text) {
        const Json reply = parseJson(text.toUtf8());
        // Events of the page come on the same socket; only our reply ends the wait.
        if (json::optInt(json::member(reply, "id")) != 1) return;
        const Json *result = json::member(reply, "result");
        // {"id":1,"result":{}} gives an empty object, while a reply with an "error" gives none,
        // even beside a result.
        answer->setValue(result && !json::member(reply, "error") ? std::optional(*result) : std::nullopt);
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [answer] { answer->setValue(std::nullopt); });
    // One limit covers opening and answering together: with 5 s, a socket that needs 4 s to open
    // leaves 1 s for the reply.
    TimerHandle timer = Clock::current().singleShot(std::chrono::duration_cast<Micros>(_timeout),
                                                    [weak = std::weak_ptr(answer)] {
                                                        if (auto a = weak.lock()) a->setValue(std::nullopt);
                                                    });
    socket->open(url);
    std::optional<Json> result = co_await answer->take();
    timer.cancel();
    // The handlers go first, so the closing that comes with deletion cannot reach the slot again.
    socket->disconnect();
    socket->deleteLater();
    co_return result;
}

// Bypasses call(), which would drop the status and headers and keep just a successful body.
QCoro::Task<net::Response> DevTools::get(QString path, std::chrono::milliseconds timeout) {
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(_port) + path, QUrl::StrictMode);
    auto sending = net::request("GET", url, {}, {}, std::chrono::duration_cast<std::chrono::microseconds>(timeout));
    co_return co_await std::move(sending);
}

namespace {
// How one exchange ended: a reply, or the reason there was none.
struct ExchangeEnd {
    // A set reply goes with an empty failure; without a reply, failure is the text that
    // DevToolsError carries.
    std::optional<Json> reply;
    QString failure;
};
} // namespace

QCoro::Task<Json> DevTools::exchange(QString webSocketUrl, QString method, Json params,
                                     std::chrono::milliseconds openLimit, std::chrono::milliseconds replyLimit) {
    const QUrl url(webSocketUrl);
    // Thrown inside a coroutine, this reaches the caller when the task is awaited, not at the
    // call.
    if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")))
        throw DevToolsError("The DevTools address is not a WebSocket address");
    QWebSocket *socket = new QWebSocket;
    auto end = std::make_shared<ResultSlot<ExchangeEnd>>();
    const QByteArray message = dumpJson(Json{{"id", 1}, {"method", toStd(method)}, {"params", std::move(params)}});
    // Shared because the connected handler fills it and the coroutine cancels it after the wait.
    // It keeps its default value if the socket never opens.
    auto replyTimer = std::make_shared<TimerHandle>();
    // The wait for the reply starts before the frame goes out.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [end](const QString &text) {
        const Json reply = parseJson(text.toUtf8());
        if (!reply.is_object() || json::optInt(json::member(reply, "id")) != 1) return;
        end->setValue(ExchangeEnd{reply, {}});
    });
    // The two limits follow each other: openLimit runs from open(), replyLimit from the
    // connection. With 2 s and 10 s the whole exchange can take up to about 12 s.
    QObject::connect(socket, &QWebSocket::connected, socket, [socket, message, end, replyTimer, replyLimit, method] {
        *replyTimer = Clock::current().singleShot(std::chrono::duration_cast<Micros>(replyLimit),
                                                  [weak = std::weak_ptr(end), method] {
                                                      if (auto e = weak.lock())
                                                          e->setValue(ExchangeEnd{std::nullopt, QStringLiteral("No answer to ") + method + QStringLiteral(" in time")});
                                                  });
        socket->sendTextMessage(QString::fromUtf8(message));
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [end] {
        end->setValue(ExchangeEnd{std::nullopt, QStringLiteral("The DevTools socket closed")});
    });
    TimerHandle openTimer = Clock::current().singleShot(
        std::chrono::duration_cast<Micros>(openLimit), [weak = std::weak_ptr(end), socket] {
            // This timer is not stopped when the socket connects, so firing on an open socket must
            // do nothing; the reply timer is in charge by then.
            if (socket->state() == QAbstractSocket::ConnectedState) return;
            if (auto e = weak.lock()) e->setValue(ExchangeEnd{std::nullopt, QStringLiteral("The DevTools socket did not open in time")});
        });
    socket->open(url);
    ExchangeEnd ended = co_await end->take();
    // Cancelled before the socket is let go, because the timer's lambda reads the raw socket
    // pointer.
    openTimer.cancel();
    replyTimer->cancel();
    // Disconnecting before close() keeps the disconnected handler from running for a close made
    // here.
    socket->disconnect();
    socket->close();
    socket->deleteLater();
    if (!ended.reply) throw DevToolsError(ended.failure.toStdString());
    if (const Json *error = json::member(*ended.reply, "error")) {
        // A plain string is shown as it is; an object such as {"code":1,"message":"x"} is shown as
        // its JSON text.
        const QString rendered = error->is_string() ? fromStd(error->get<std::string>()) : QString::fromUtf8(dumpJson(*error));
        throw DevToolsRefusal(method, rendered);
    }
    const Json *result = json::member(*ended.reply, "result");
    co_return result && result->is_object() ? *result : Json::object();
}

std::optional<int> DevTools::activePort(const QString &profileDir) {
    QFile file(profileDir + QStringLiteral("/DevToolsActivePort"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    // Just the first line is read: "9222\n" gives 9222, while an empty line, other text or 0 gives
    // none.
    const int port = QString::fromLatin1(file.readLine()).trimmed().toInt(&ok);
    if (!ok || port <= 0) return std::nullopt;
    return port;
}

} // namespace qh::platform::browser
