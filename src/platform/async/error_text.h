#pragma once
#include <QString>
#include <exception>

namespace qh::platform {

// The message of a caught failure, for log lines; "unknown error" for anything not a std::exception.
inline QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace qh::platform
