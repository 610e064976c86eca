#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A "failure" map whose "provider" or "retryAfterSec" has the wrong type. The model client
// catches it and goes on without a failure.
class FailureTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A typed failure from the fixed failure table; travels as JSON in tool results, the model
// proxy's error events, loop documents and run reports.
struct Failure {
    QString code;
    bool retryable = false;
    QString message;
    std::optional<QString> provider;
    std::optional<qint64> retryAfterSec;

    // The failure table's codes in their fixed order.
    static const QStringList &codes();
    static bool isKnownCode(const QString &code);
    // The table's flag; false for a code the table does not hold.
    static bool retryableFor(const QString &code);

    // Never fails; a message over 300 characters is cut to its first 300.
    static Failure of(const QString &code, const QString &message, std::optional<qint64> retryAfterSec = std::nullopt);

    // {code, retryable, message, provider?, retryAfterSec?}
    Json toJson() const;

    // The value itself or its "failure" map, the first that qualifies; absent when neither does.
    // Throws FailureTypeError when a qualifying map's provider or retryAfterSec has the wrong type.
    static std::optional<Failure> fromJson(const Json &value);

    bool operator==(const Failure &) const = default;
};

} // namespace qh
