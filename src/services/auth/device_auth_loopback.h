#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/async/cancellation_token.h"

namespace qh {

// Raised when the server has revoked the desktop session.
class SessionRevoked : public std::runtime_error {
public:
    SessionRevoked() : std::runtime_error("the desktop session was revoked") {}
};

// What an authorised browser sign-in gives: the custom token to sign in with, the uid (for log
// lines) and the refresh token to keep.
struct DesktopAuthTokens {
    QString customToken;
    std::optional<QString> uid;
    std::optional<QString> refreshToken;
};

// The four device sign-in calls of the product server. No bearer: the device code or the
// refresh token is the only credential, and neither is ever logged.
class DeviceAuthLoopback {
public:
    DeviceAuthLoopback() = delete;

    // POST origin + "/api/v2/auth/device/start", 15 s. The answer's "device_code" on 200; none
    // otherwise, and on any error.
    static QCoro::Task<std::optional<QString>> start();

    // Polls origin + "/api/v2/auth/device/poll" every 2 s until the code is authorised (the
    // tokens), 404 (none at once) or 240 s have passed (none). Other answers and errors are
    // transient. A cancel ends the wait at the next poll (none); onTimedOut hears of the 240 s.
    static QCoro::Task<std::optional<DesktopAuthTokens>> pollUntilAuthorized(
        QString deviceCode, std::shared_ptr<platform::CancelSignal> cancel = {}, std::function<void()> onTimedOut = {});

    // POST origin + "/api/v2/auth/device/refresh" {"refresh_token"}, 15 s. 200: the body's
    // "custom_token" (none when absent); 401: throws SessionRevoked; a 200 body that is not a
    // JSON object throws std::runtime_error; anything else: none.
    static QCoro::Task<std::optional<QString>> refresh(QString refreshToken);

    // POST origin + "/api/v2/auth/device/revoke" {"refresh_token"}, 10 s; the answer and any
    // error are ignored.
    static QCoro::Task<> revoke(QString refreshToken);
};

} // namespace qh
