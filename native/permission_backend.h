#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

namespace qh {

// The operating system's side of the privacy permissions. This platform has none: the
// executable registers no permissions handler, and tests supply their own.
class PermissionBackend {
public:
    virtual ~PermissionBackend() = default;
    virtual bool isAccessibilityTrusted() = 0;
    // Shows the system prompt when the process is not yet trusted.
    virtual bool requestAccessibility() = 0;
    virtual bool preflightScreenCapture() = 0;
    // Shows the system prompt when access was never decided.
    virtual bool requestScreenCapture() = 0;
    virtual bool openUrl(const QUrl &url) = 0;
    // The privacy databases to probe for Full Disk Access, in order.
    virtual QStringList privacyDatabases() = 0;
};

} // namespace qh
