#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

namespace qh {

// Raised when the server has revoked the desktop session.
// Still to come: starting the browser sign-in, polling until it is authorised, revoking, and the token store.
class SessionRevoked : public std::runtime_error {
public:
    SessionRevoked() : std::runtime_error("the desktop session was revoked") {}
};

// The desktop's silent sign-in: trades the stored refresh token for a custom sign-in token.
class DeviceAuthLoopback {
public:
    DeviceAuthLoopback() = delete;

    // POST origin + "/api/v2/auth/device/refresh" {"refresh_token"}, 15 s. 200: the body's
    // "custom_token" (none when absent); 401: throws SessionRevoked; anything else: none.
    static QCoro::Task<std::optional<QString>> refresh(QString refreshToken);
};

} // namespace qh
