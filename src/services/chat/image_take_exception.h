#pragma once
#include <QString>
#include <stdexcept>

namespace qh {

// A failed take, with a sentence addressed to the person.
class ImageTakeException : public std::runtime_error {
public:
    explicit ImageTakeException(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace qh
