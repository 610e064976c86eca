#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <thread>
#include "browser-worker/browser_run.h"

namespace httplib {
class Server;
}

namespace qh::browserworker {

// The worker's HTTP side on 127.0.0.1: GET /health, and with the app's token for this start in
// "X-Worker-Auth", POST /run (the run's events as "data: " lines), /decide and /stop. Runs reach
// the agent browser through the app's relay with the relay token the app gave this worker.
// Requests are served on the engine's threads; runs live on the thread that made this.
class WorkerServer : public QObject {
    Q_OBJECT
public:
    WorkerServer(QString token, ModelEndpoint model, QByteArray devtoolsToken = {}, QObject *parent = nullptr);
    ~WorkerServer() override;

    // Listens on the port (0: any free one); the port, or 0 when it is taken.
    int listen(int port);
    void stop();
    int port() const { return _port; }

private:
    bool _authorised(const std::string &given) const;
    // UI thread: starts the run (a run id already running is refused).
    bool _start(const std::shared_ptr<BrowserRun> &run);
    bool _stopRun(const QString &runId);
    bool _decide(const QString &approvalId, bool approved);
    void _forget();

    const QString _token;
    const ModelEndpoint _model;
    const QByteArray _devtoolsToken;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    QHash<QString, std::shared_ptr<BrowserRun>> _runs;  // UI thread only
};

} // namespace qh::browserworker
