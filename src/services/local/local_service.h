#pragma once
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcoroasyncgenerator.h>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/json.h"

namespace qh {

// The kinds of failure of a local service call.
enum class LocalServiceError { unavailable, internal, unauthorized, badRequest, noLibrary, notIndexed, modelMissing, spaceMismatch, busy };

QString localServiceErrorName(LocalServiceError error);
// "LocalServiceError.<kind>", for logs and error texts.
QString toString(LocalServiceError error);
// The service's error code ("NO_LIBRARY", …) as a kind; unknown codes are `internal`.
LocalServiceError localServiceErrorOf(const QString &code);

// The one failure of every local service call: its kind and a text for the person.
class LocalServiceException : public std::runtime_error {
public:
    LocalServiceException(LocalServiceError error, QString message);
    LocalServiceError error;
    QString message;
    // "LocalServiceException(<kind>): <message>"
    QString toString() const;
};

struct LocalServiceEndpoint {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString baseUrl() const {
        // An IPv6 literal goes in brackets.
        const QString h = host.contains(u':') ? u'[' + host + u']' : host;
        return QStringLiteral("http://%1:%2").arg(h).arg(port);
    }
};

// Who is behind the endpoint, as proven: the process this app started (its pid holds the
// port's one listening socket), or one found running that answered the token's challenge.
enum class LocalServicePeer { none, started, proven };

// The one client and launcher of quarnhold-local-service. The program is found beside the
// app's executable (QUARNHOLD_LOCAL_SERVICE may name another), started on demand as the app's
// own child, and ended when the app quits (or dies: it also watches QUARNHOLD_PARENT_PID).
// Its endpoint and token are read from the app's private folder only, and no token goes to
// the port before the peer there is proven (a port's number and a /health answer prove
// nothing); the person's ID token goes only to the process the app started itself.
class LocalService {
public:
    static LocalService &instance();

    // True once the service is proven, after starting it when needed.
    // Calls made while an attempt runs share it.
    QCoro::Task<bool> ensureRunning();
    // Ends the service this app started, waiting briefly for it to write its last state.
    void stop();
    const std::optional<LocalServiceEndpoint> &endpoint() const { return _endpoint; }

    LocalServicePeer peer() const { return _peer; }

    // One JSON-RPC call; throws LocalServiceException.
    QCoro::Task<Json> invoke(QString method, Json params = Json::object(),
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The same for a call whose params carry the person's ID token: made only to the process
    // this app started (`unauthorized` for one it found running).
    QCoro::Task<Json> invokeWithIdToken(QString method, Json params,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The states of one job, ending after the first that is not "running".
    QCoro::AsyncGenerator<Json> watchJob(QString jobId);

    // The token the RPC calls and media URLs carry, once the service is proven; else empty.
    QCoro::Task<QString> token();
    // True when the program was found; the answer is kept for the life of the process.
    QCoro::Task<bool> isInstalled();
    // The program that would be started, or empty when none is found.
    static QString executable();
    // The program named (when it exists), else the first found beside the app in appDir.
    static QString locate(const QString &named, const QString &appDir);

    // ---- pure parts
    // The endpoint file's address; none when it is unreadable or names a host off this computer.
    static std::optional<LocalServiceEndpoint> endpointFrom(const Json &file);
    static bool isLoopbackHost(const QString &host);
    // The job's event stream, the id carried as one encoded query value.
    static QUrl eventsUrl(const LocalServiceEndpoint &endpoint, const QString &jobId);
    // The service's answer to a challenge: hex HMAC-SHA256, keyed by the token, of
    // "quarnhold-local-service|<port>|<nonce>".
    static QByteArray proofFor(const QString &token, int port, const QByteArray &nonce);

private:
    QCoro::Task<bool> _attempt();
    QCoro::Task<bool> _probe();
    // Whether the endpoint's port still has the socket proven, and (for the started one) the
    // process still runs; checked before every call that carries a token.
    bool _stillProven() const;
    QCoro::Task<bool> _answersChallenge(LocalServiceEndpoint endpoint, QString token);
    QCoro::Task<Json> _call(QString method, Json params, std::chrono::milliseconds timeout, bool carriesIdToken);
    void _forget();

    QPointer<QProcess> _process;
    bool _endsOnQuit = false;
    std::optional<LocalServiceEndpoint> _endpoint;
    std::optional<QString> _token;
    LocalServicePeer _peer = LocalServicePeer::none;
    quint64 _socket = 0;  // the inode of the listening socket proven
    std::optional<bool> _installed;
    platform::SharedTask<bool> _starting;
};

} // namespace qh
