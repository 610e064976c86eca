#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// The privacy grants that remote control, screen sharing and the protected folders need.
struct MacGrants {
    bool accessibility = false;
    bool screenRecording = false;
    bool fullDiskAccess = false;
};

// The app's end of the "quarnhold/mac_permissions" channel. A host without the native end
// (every Linux host: the executable registers no handler there) answers "granted" for the
// status and the requests and "not opened" for the settings, from the first missing-handler
// answer on, so that no screen asks for a grant that cannot exist. Never throws.
class MacPermissions {
public:
    MacPermissions() = delete;

    static inline const QString kChannel = QStringLiteral("quarnhold/mac_permissions");

    static QCoro::Task<MacGrants> status();
    static QCoro::Task<bool> requestAccessibility();
    static QCoro::Task<bool> requestScreenRecording();
    // "accessibility" or "screen-recording" (the native end knows a few more).
    static QCoro::Task<bool> openSettings(QString pane);

    // Set for the rest of the process by the first call that found no native end.
    static bool channelMissing();

    static QCoro::Task<bool> _request(QString method);
};

} // namespace qh
