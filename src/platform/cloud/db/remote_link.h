#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/cloud/db/db_options.h"
#include "platform/time/clock.h"

class QWebSocket;
class QTcpSocket;
class QRandomGenerator;

namespace qh::platform::cloud::detail {

// Sends each frame at once (TCP_NODELAY on the socket under a WebSocket, where the WebSocket owns
// it: an app's own connection; a server sets it on the TCP socket it hands over).
void lowDelay(QWebSocket &socket);

// How long a link waits before it connects again: 0.5 s doubling to 30 s while the server cannot
// be reached, but at most 2 s while it answers (its database away for a moment, which the server
// hears of itself within a second). Each wait is drawn between half the step and the whole, so
// the computers a server lost together do not all come back in the same second.
class RetryBackoff {
public:
    static constexpr int FirstMs = 500;
    static constexpr int LastMs = 30000;
    static constexpr int WhileAnsweredMs = 2000;
    // During a longer wait the server is asked this often whether it answers again.
    static constexpr int ProbeEveryMs = 1000;
    // The next wait, in milliseconds; `serverAnswered`: the attempt that failed reached the server.
    int next(bool serverAnswered, QRandomGenerator &random);
    void reset() { _stepMs = 0; }

private:
    int _stepMs = 0;
};

// The one stream of a remote database: connects, fetches the person's ID token, keeps it fresh
// on the stream and reconnects with RetryBackoff. While a wait is longer than a probe's time, a
// bare connection to the server's port is tried every RetryBackoff::ProbeEveryMs: once one is
// taken (the network back, the server up again) the wait shortens to one drawn as after an
// answer, so a link that returns is used within seconds, still spread. What the frames mean is
// the database's business; this only carries them.
class RemoteLink : public std::enable_shared_from_this<RemoteLink> {
public:
    struct Callbacks {
        std::function<void(const QString &token)> opened;  // connected, with the token for the hello
        std::function<void(const QByteArray &frame)> frame;
        std::function<void()> closed;  // after opened, when the stream ends
        // An attempt that never opened, or nobody to stream for; `refusal`: the server's words
        // when it answered the handshake with a refusal (too many connections from this address).
        std::function<void(const QString &refusal)> failed;
        // A quiet spell's ping just went out on the open stream.
        std::function<void()> pinged;
        // The wall clock was set by this much (microseconds, + ahead) against the monotonic
        // one; told whether or not the stream is open.
        std::function<void(std::int64_t jump)> clockJumped;
    };
    RemoteLink(RemoteDbSettings settings, Callbacks callbacks);
    ~RemoteLink();

    // Connects unless connected or connecting; stop() ends the stream and any retry.
    void start();
    void stop();
    // A fresh connection now, with a fresh token (a sign-in or sign-out happened).
    void restart();
    // The stream reached the server's present: the next failure retries at the shortest delay.
    void succeeded() { _backoff.reset(); }
    // The server refused the stream (its token, its person): no retry until restart().
    void refuse() { _refused = true; }
    // The server answered that its database is away for a moment: the next tries come sooner.
    void serverAnswered() { _answered = true; }

    bool isOpen() const { return _open; }
    void send(const QByteArray &frame);
    // Compares the wall clock with the monotonic one now (it is also done on a timer), and
    // tells clockJumped of a set clock.
    void checkClock();

private:
    void connectNow();
    void onConnected();
    void onDisconnected();
    void scheduleRetry();
    void scheduleTokenRefresh(const QString &token);
    void probe();
    void stopProbing();
    // What a handshake refused in words says: its status line's words, which is all of the
    // answer a WebSocket tells (its error text); empty for any other failure.
    static QString refusalIn(const QString &errorText);
    void heard() {
        _lastHeard.start();
        _pinged = false;
    }
    void watch();

    RemoteDbSettings _settings;
    Callbacks _callbacks;
    std::unique_ptr<QWebSocket> _socket;
    QTimer _retry;
    QTimer _refresh;
    QTimer _probeEvery;
    std::unique_ptr<QTcpSocket> _probe;
    // Real time on purpose: whether the peer still answers is a matter of the wire, and a test's
    // manual clock jumping ahead must not take a live server for gone.
    QTimer _watchdog;
    QElapsedTimer _lastHeard;
    QElapsedTimer _lastWatch;
    // Real time too: the readings compared come from the current Clock.
    QTimer _clockCheck;
    const Clock *_clockSeen = nullptr;  // a test that installs another clock sets none
    Timestamp _wallSeen;
    Micros _monotonicSeen{0};
    bool _pinged = false;  // a ping is out since the server was last heard
    bool _wanted = false;
    bool _connecting = false;
    bool _open = false;
    bool _refused = false;
    RetryBackoff _backoff;
    // The stream under way was ended by a server that answers (serverAnswered).
    bool _answered = false;
    // The words of the refusal the attempt under way was answered with.
    QString _refusal;
    std::uint64_t _generation = 0;  // a token fetched for an older socket is dropped
};

} // namespace qh::platform::cloud::detail
