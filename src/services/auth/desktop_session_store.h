#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The desktop's refresh token in the keychain.
// Still to come: a save that never raises, and revoke-and-clear.
class DesktopSessionStore {
public:
    DesktopSessionStore() = delete;

    static constexpr const char *Key = "zq_desktop_refresh_token";

    // The stored token, or none; a failure answers none.
    static QCoro::Task<std::optional<QString>> read();
    static QCoro::Task<bool> write(QString token);
    // Deletes the token; a failure is logged, never raised.
    static QCoro::Task<> clear();
};

} // namespace qh
