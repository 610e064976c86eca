/*
 * Reports a refused server call as an exception: what() carries a prefixed UTF-8 copy for logs,
 * while message() keeps the caller's text unprefixed beside the status.
 */
#pragma once
#include <QString>
#include <stdexcept>

namespace qh {

// A server call refused with status 429.
class RateLimitException : public std::runtime_error {
public:
    explicit RateLimitException(const QString &message, int statusCode = 429)
        : std::runtime_error(("RateLimitException: " + message).toStdString()), _message(message), _statusCode(statusCode) {}
    const QString &message() const { return _message; }
    int statusCode() const { return _statusCode; }

private:
    QString _message;
    int _statusCode;
};

} // namespace qh
