#pragma once
#include <QString>
#include <exception>
#include <string>

namespace qh::platform::cloud {

// Code words of the document database, as callers compare them.
namespace codes {
inline const QString NotFound = QStringLiteral("not-found");
inline const QString PermissionDenied = QStringLiteral("permission-denied");
inline const QString FailedPrecondition = QStringLiteral("failed-precondition");
inline const QString Unavailable = QStringLiteral("unavailable");
inline const QString Aborted = QStringLiteral("aborted");
inline const QString DeadlineExceeded = QStringLiteral("deadline-exceeded");
inline const QString InvalidArgument = QStringLiteral("invalid-argument");
inline const QString AlreadyExists = QStringLiteral("already-exists");
inline const QString Cancelled = QStringLiteral("cancelled");
inline const QString Internal = QStringLiteral("internal");
inline const QString Unknown = QStringLiteral("unknown");
} // namespace codes

// Which part of the cloud project raised an error.
enum class CloudService { Database, Auth, Storage, Messaging };

// The one error type of the cloud layer: a service, a code word ("not-found",
// "invalid-custom-token", "object-not-found", …) and a message.
class CloudException : public std::exception {
public:
    CloudException(CloudService service, QString code, QString message)
        : _service(service), _code(std::move(code)), _message(std::move(message)),
          _what(("[" + _code + "] " + _message).toStdString()) {}
    CloudService service() const { return _service; }
    const QString &code() const { return _code; }
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _what.c_str(); }
private:
    CloudService _service;
    QString _code;
    QString _message;
    std::string _what;
};

} // namespace qh::platform::cloud
