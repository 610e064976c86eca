#pragma once
#include <QPointer>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/async/subscription.h"
#include "platform/time/timestamp.h"

class QProcess;

namespace qh {

// The browser worker that the browser_use tool drives: found beside the app, started as the
// app's child that ends with it (on quit, or by the parent-death signal) on 127.0.0.1 (port 8090, or BROWSER_WORKER_PORT) with its configuration in the environment (the person's ID token among
// it), and checked for health. Its requests need a token made for each start and kept only in
// this process's memory, and it reaches the agent browser only with the relay token the app
// hands it, so no other local process can run browser tasks. The worker this app started is
// recorded (uid, token time, pid, program): it is restarted when another app run started it,
// another person is signed in or its token is close to expiring, and stopped at sign-out, so
// runs never go out under an expired or another person's identity. A worker this app did not
// start is left alone.
// One per process (a permanent registry entry).
class BrowserRuntime {
public:
    BrowserRuntime();
    ~BrowserRuntime();
    BrowserRuntime(const BrowserRuntime &) = delete;
    BrowserRuntime &operator=(const BrowserRuntime &) = delete;
    static BrowserRuntime &instance();

    // Whether the worker program can be found.
    QCoro::Task<bool> isInstalled();
    // Whether a healthy worker answers, after starting (or restarting ours) when needed.
    // Callers that ask while a start runs share it.
    QCoro::Task<bool> ensureRunning();

    // What the worker wants in "X-Worker-Auth": new for each start, never written to a file.
    QByteArray workerToken() const { return _workerToken; }

    // The recorded worker runs but an earlier run of the app started it: it knows no token of ours.
    bool runsAnEarlierWorker() const;

    // The worker's local port: BROWSER_WORKER_PORT, else 8090.
    static int workerPort();
    // "http://127.0.0.1:<port>".
    static QString workerBase();

    std::optional<QString> _locateWorker() const;
    QCoro::Task<bool> _healthy();
    static QString _serverBase();
    // The record of the worker this app started.
    static QString _startRecordPath();
    // Stops the worker this app started, when it still runs that program; forgets the record.
    void _stopOurWorker();

    // How old a token may get before ours is restarted with a new one (it lives an hour).
    static constexpr std::int64_t tokenRenewMicros = 50LL * 60 * 1'000'000;

private:
    QCoro::Task<bool> _ensure();
    QCoro::Task<bool> _waitHealthy();
    void _onAuthState(const std::optional<QString> &uid);

    // Ends the worker process this object started, if it still runs.
    void _stopProcess();

    platform::SharedTask<bool> _ensuring;
    QPointer<QProcess> _process;
    bool _endsOnQuit = false;
    QByteArray _workerToken;
    // The worker this object started, which alone knows its token.
    qint64 _startedPid = 0;
    platform::Subscription _auth;
};

} // namespace qh
