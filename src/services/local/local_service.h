#pragma once
#include <QString>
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
    QString baseUrl() const { return QStringLiteral("http://%1:%2").arg(host).arg(port); }
};

// The one client and launcher of quarnhold-local-service. The program is found beside the
// app's executable (QUARNHOLD_LOCAL_SERVICE names another), started detached on demand, and
// ends with the app (it watches QUARNHOLD_PARENT_PID).
class LocalService {
public:
    static LocalService &instance();

    // True once the service answers its health probe, after starting it when needed.
    // Calls made while an attempt runs share it.
    QCoro::Task<bool> ensureRunning();
    const std::optional<LocalServiceEndpoint> &endpoint() const { return _endpoint; }

    // One JSON-RPC call; throws LocalServiceException.
    QCoro::Task<Json> invoke(QString method, Json params = Json::object(),
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The states of one job, ending after the first that is not "running".
    QCoro::AsyncGenerator<Json> watchJob(QString jobId);

    // The token the RPC calls carry (read once per service process, then remembered).
    QCoro::Task<QString> token();
    // The program that would be started, or empty when none is found.
    static QString executable();

private:
    QCoro::Task<bool> _attempt();
    QCoro::Task<bool> _probe();

    std::optional<LocalServiceEndpoint> _endpoint;
    std::optional<QString> _token;
    platform::SharedTask<bool> _starting;
};

} // namespace qh
