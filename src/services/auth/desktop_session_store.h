#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The desktop's refresh token, one keychain item. Nothing here raises, and the token is
// neither kept in memory between calls nor logged.
class DesktopSessionStore {
public:
    DesktopSessionStore() = delete;

    static constexpr const char *Key = "zq_desktop_refresh_token";

    // Replaces any earlier token; a keychain failure is logged only.
    static QCoro::Task<> save(QString token);
    // The stored token, or none; a failure answers none.
    static QCoro::Task<std::optional<QString>> read();
    // Deletes the token; a failure is logged, never raised.
    static QCoro::Task<> clear();
    // Revokes a stored, non-empty token at the server (best effort, at most 10 s), then clears.
    static QCoro::Task<> revokeAndClear();
};

} // namespace qh
