#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include "platform/browser/devtools_channel.h"

class QWebSocket;

namespace qh::platform::browser {

// A browser-level DevTools connection over a WebSocket, such as the app's relay to its
// browser's pipe, which wants the relay's token in the handshake.
class DevToolsSocket : public DevToolsChannel {
    Q_OBJECT
public:
    // The header the relay reads its token from.
    static constexpr const char *tokenHeader = "X-Quarnhold-DevTools-Token";

    // Opens the connection; throws DevToolsError when it does not open within the limit.
    static QCoro::Task<std::unique_ptr<DevToolsSocket>> open(QString address, QByteArray token,
                                                             std::chrono::milliseconds limit = std::chrono::seconds(5));
    ~DevToolsSocket() override;

protected:
    bool sendText(const QByteArray &text) override;

private:
    DevToolsSocket();
    QWebSocket *_socket;
};

} // namespace qh::platform::browser
