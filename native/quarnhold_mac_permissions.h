#pragma once
#include <QObject>
#include <QVariantMap>
#include <memory>

#include "native/permission_backend.h"
#include "platform/channels/method_channel.h"

namespace qh {

// Answers "quarnhold/mac_permissions" from a PermissionBackend. Not created on this
// platform, so the application takes its path for a host without the native side.
class QuarnholdMacPermissions : public QObject {
    Q_OBJECT
public:
    static inline const QString ChannelName = QStringLiteral("quarnhold/mac_permissions");

    QuarnholdMacPermissions(std::shared_ptr<PermissionBackend> backend, platform::channels::Messenger &messenger,
                            QObject *parent = nullptr);

    // {"accessibility", "screenRecording", "fullDiskAccess"}, each a Boolean.
    static QVariantMap permissionStatus(PermissionBackend &backend);
    // True when the first byte of one of the files can be read; every error moves on.
    static bool probeFullDiskAccess(const QStringList &paths);
    // The settings anchor of a pane name; exact, case-sensitive names.
    static QString paneAnchor(const QString &pane);
    static bool openPrivacyPane(PermissionBackend &backend, const QString &pane);

    // The privacy databases of this user and of the system.
    static QStringList standardPrivacyDatabases(const QString &home);

private:
    platform::channels::MethodChannel _channel;
};

} // namespace qh
