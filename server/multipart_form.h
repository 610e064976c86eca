#pragma once
#include <QByteArray>
#include <QList>
#include <optional>

namespace qh::server {

// A multipart/form-data body split into its parts. The parts' bodies are copies, so the form
// outlives the request.
struct MultipartForm {
    struct Part {
        QByteArray name;
        QByteArray fileName;
        QByteArray contentType;
        QByteArray body;
    };
    QList<Part> parts;

    // The first part of that name, or nullptr.
    const Part *part(QByteArrayView name) const;

    // None when the type is not multipart/form-data with a boundary, or the body does not
    // follow it (no closing delimiter, a part without a blank line after its headers).
    static std::optional<MultipartForm> parse(const QByteArray &contentType, const QByteArray &body);
};

} // namespace qh::server
