// quarnhold-browser-worker: runs the agent's browser tasks on the agent browser over DevTools,
// asking the product server's browser model route for each next step. Started by the app with
// its configuration in the environment: the token its requests must carry and the token of the
// app's relay to the browser are new for each start and never written anywhere.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include "browser-worker/worker_server.h"
#include "platform/os/helper_program.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarnhold-browser-worker"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString logPath = env.value(QStringLiteral("BROWSER_WORKER_LOG"));
    std::FILE *log = nullptr;
    if (!logPath.isEmpty()) {
        QDir().mkpath(QFileInfo(logPath).absolutePath());
        log = std::fopen(QFile::encodeName(logPath).constData(), "ae");  // "e": close-on-exec, the browser it starts gets no copy
        if (log) ::fchmod(::fileno(log), 0600);
    }
    qh::platform::helper_program::sendMessagesTo(log);

    const QString token = env.value(QStringLiteral("BROWSER_WORKER_AUTH")).trimmed();
    if (token.size() < 32) {
        qWarning("[browser-worker] BROWSER_WORKER_AUTH is missing or shorter than 32 characters");
        return 2;
    }
    bool ok = false;
    const int port = env.value(QStringLiteral("BROWSER_WORKER_PORT"), QStringLiteral("8090")).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        qWarning("[browser-worker] BROWSER_WORKER_PORT is not a port");
        return 2;
    }
    const qh::browserworker::ModelEndpoint model{env.value(QStringLiteral("BROWSER_WORKER_BASE_URL")),
                                                 env.value(QStringLiteral("BROWSER_WORKER_API_KEY"))};
    const QByteArray devtoolsToken = env.value(QStringLiteral("BROWSER_WORKER_DEVTOOLS_TOKEN")).trimmed().toLatin1();
    // Kept in memory only: nothing this worker might start inherits them.
    for (const char *secret : {"BROWSER_WORKER_AUTH", "BROWSER_WORKER_API_KEY", "BROWSER_WORKER_DEVTOOLS_TOKEN"}) qunsetenv(secret);
    qh::browserworker::WorkerServer server(token, model, devtoolsToken);
    const int listening = server.listen(port);
    if (listening <= 0) {
        qWarning("[browser-worker] port %d on 127.0.0.1 is taken", port);
        return 3;
    }
    qInfo("[browser-worker] listening on 127.0.0.1:%d", listening);
    // Tests start it on port 0 and read the port it chose from its first line.
    std::printf("listening %d\n", listening);
    std::fflush(stdout);

    qh::platform::helper_program::quitOnTerminationSignals();
    const int rc = app.exec();
    server.stop();
    return rc;
}
