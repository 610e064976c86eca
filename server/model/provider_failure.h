#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "server/http_types.h"

namespace qh::server {

struct ModelSettings;

// How the proxy reports a failure of the model endpoint: a message for the person, the typed
// failure the agent keeps ({code, retryable, message, provider, retryAfterSec}), and, for a
// refusal the app's client retries by itself, the proxy's own retryable status.
struct ProviderFailure {
    QString message;
    QString code;
    QString failureMessage;
    QString provider;
    std::optional<qint64> retryAfterSec;
    // 429, 502, 503 or 504 when the app should retry the call; 0 when the failure goes out as
    // the stream's error event.
    int proxyStatus = 0;

    bool retryable() const;
    Json failureJson() const;
    // {"type": "error", "message", "failure"}
    Json event() const;
    // proxyStatus with {"detail": message, "failure": {...}} and the Retry-After it carries.
    Reply reply() const;

    static ProviderFailure of(QString code, QString message, QString failureMessage, const ModelSettings &settings);
    // An answer other than 200 from the endpoint, with its body and Retry-After header.
    static ProviderFailure ofStatus(int status, const QByteArray &body, const QByteArray &retryAfter,
                                    const ModelSettings &settings, const QString &model);
    // An {"error": …} object sent inside the stream.
    static ProviderFailure ofStreamError(const Json &error, const ModelSettings &settings, const QString &model);
    static ProviderFailure notConfigured(const QString &problem);
    static ProviderFailure unreachable(const QString &reason, const ModelSettings &settings);
    static ProviderFailure noHead(qint64 seconds, const ModelSettings &settings);
    static ProviderFailure stalled(qint64 seconds, const ModelSettings &settings);
    static ProviderFailure broken(const QString &reason, const ModelSettings &settings);
    // The call ran past the longest a call may take, however lively the endpoint looked.
    static ProviderFailure overTime(qint64 seconds, const ModelSettings &settings);

    // The endpoint's own words in an error body (error.message, error, message, detail, or the
    // text itself), on one line, cut to 300 characters, with the key scrubbed.
    static QString providerText(const QByteArray &body, const ModelSettings &settings);
};

} // namespace qh::server
