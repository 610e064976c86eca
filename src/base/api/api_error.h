#pragma once
#include <QString>
#include <stdexcept>

namespace qh {

// A refused or failed call of the product server's typed APIs. what() is the exact text
// ("Journal API Error: 503", "Unable to validate display name", …), ready for a log or
// the person.
class ApiError : public std::runtime_error {
public:
    explicit ApiError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace qh
