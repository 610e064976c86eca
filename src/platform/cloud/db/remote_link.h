#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/cloud/db/db_options.h"

class QWebSocket;

namespace qh::platform::cloud::detail {

// Sends each frame at once (TCP_NODELAY on the socket under a WebSocket, where the WebSocket owns
// it: an app's own connection; a server sets it on the TCP socket it hands over).
void lowDelay(QWebSocket &socket);

// The one stream of a remote database: connects, fetches the person's ID token, keeps it fresh
// on the stream and reconnects with backoff (0.5 s doubling to 30 s). What the frames mean is
// the database's business; this only carries them.
class RemoteLink : public std::enable_shared_from_this<RemoteLink> {
public:
    struct Callbacks {
        std::function<void(const QString &token)> opened;  // connected, with the token for the hello
        std::function<void(const QByteArray &frame)> frame;
        std::function<void()> closed;  // after opened, when the stream ends
        std::function<void()> failed;  // an attempt that never opened, or nobody to stream for
    };
    RemoteLink(RemoteDbSettings settings, Callbacks callbacks);
    ~RemoteLink();

    // Connects unless connected or connecting; stop() ends the stream and any retry.
    void start();
    void stop();
    // A fresh connection now, with a fresh token (a sign-in or sign-out happened).
    void restart();
    // The stream reached the server's present: the next failure retries at the shortest delay.
    void succeeded() { _backoffMs = 0; }
    // The server refused the stream (its token, its person): no retry until restart().
    void refuse() { _refused = true; }

    bool isOpen() const { return _open; }
    void send(const QByteArray &frame);

private:
    void connectNow();
    void onConnected();
    void onDisconnected();
    void scheduleRetry();
    void scheduleTokenRefresh(const QString &token);
    void heard() { _lastHeard.start(); }
    void watch();

    RemoteDbSettings _settings;
    Callbacks _callbacks;
    std::unique_ptr<QWebSocket> _socket;
    QTimer _retry;
    QTimer _refresh;
    // Real time on purpose: whether the peer still answers is a matter of the wire, and a test's
    // manual clock jumping ahead must not take a live server for gone.
    QTimer _watchdog;
    QElapsedTimer _lastHeard;
    bool _wanted = false;
    bool _connecting = false;
    bool _open = false;
    bool _refused = false;
    int _backoffMs = 0;
    std::uint64_t _generation = 0;  // a token fetched for an older socket is dropped
};

} // namespace qh::platform::cloud::detail
