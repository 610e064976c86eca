#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/net/response.h"

namespace qh::platform::browser {

// One page or other target of a Chromium-family browser.
struct DevToolsTarget {
    QString id;
    QString type;
    QString url;
    QString title;
    QString webSocketDebuggerUrl;

    static DevToolsTarget fromJson(const Json &value);
};

// A DevTools exchange that did not come back with a result: the socket did not open in time,
// no reply came, or the browser answered with an error. The message says which.
class DevToolsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The browser answered with an "error" member; `error` is that member rendered as text.
class DevToolsRefusal : public DevToolsError {
public:
    DevToolsRefusal(const QString &method, QString error)
        : DevToolsError((method + QStringLiteral(" refused: ") + error).toStdString()), error(std::move(error)) {}
    QString error;
};

// A browser's DevTools endpoint on this computer: its HTTP routes under /json, and commands
// sent on a target's own WebSocket (one socket per command, id 1, closed after the reply).
// Every failure is an empty answer; nothing throws.
class DevTools {
public:
    explicit DevTools(int port, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    int port() const { return _port; }

    // /json/version, or none when nothing answers on the port.
    QCoro::Task<std::optional<Json>> version();
    // Every target, or none when the endpoint did not answer.
    QCoro::Task<std::optional<QList<DevToolsTarget>>> list();
    // A new page on the address.
    QCoro::Task<std::optional<DevToolsTarget>> newPage(QString url);
    QCoro::Task<bool> activate(QString id);
    QCoro::Task<bool> close(QString id);
    // The command's "result", or none on an error answer, a closed socket or the time limit.
    QCoro::Task<std::optional<Json>> command(QString webSocketUrl, QString method, Json params = Json::object());

    // One GET on the endpoint with its own time limit, answered as it came (any status).
    QCoro::Task<net::Response> get(QString path, std::chrono::milliseconds timeout);

    // Sends one command {"id": 1, method, params} on the socket and answers the reply's
    // "result" (an empty object when it has none). Frames that are not JSON or carry another
    // id are skipped. Throws DevToolsError when the socket does not open within openLimit or
    // no reply comes within replyLimit, DevToolsRefusal when the reply has an "error" member
    // (even beside a result). The socket is closed after.
    static QCoro::Task<Json> exchange(QString webSocketUrl, QString method, Json params,
                                      std::chrono::milliseconds openLimit, std::chrono::milliseconds replyLimit);

    // The port a browser started with --remote-debugging-port=0 chose, from the
    // DevToolsActivePort file in its profile folder; none until it is written.
    static std::optional<int> activePort(const QString &profileDir);

private:
    QCoro::Task<std::optional<QByteArray>> call(QByteArray method, QString path);

    int _port;
    std::chrono::milliseconds _timeout;
};

} // namespace qh::platform::browser
