#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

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

    // The port a browser started with --remote-debugging-port=0 chose, from the
    // DevToolsActivePort file in its profile folder; none until it is written.
    static std::optional<int> activePort(const QString &profileDir);

private:
    QCoro::Task<std::optional<QByteArray>> call(QByteArray method, QString path);

    int _port;
    std::chrono::milliseconds _timeout;
};

} // namespace qh::platform::browser
