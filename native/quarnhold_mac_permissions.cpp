/*
 * Answers permission calls on a method channel by passing them to a PermissionBackend that the
 * handler shares. A status call takes two flags straight from the backend and derives the third by
 * trying to read the databases the backend lists. Opening the settings turns a pane name into an
 * anchor, builds a URL around it and gives that to the backend. The helpers are static and keep no
 * state between calls.
 */
#include "native/quarnhold_mac_permissions.h"

#include <QFile>

namespace qh {

using platform::channels::MethodResult;

QuarnholdMacPermissions::QuarnholdMacPermissions(std::shared_ptr<PermissionBackend> backend,
                                                 platform::channels::Messenger &messenger, QObject *parent)
    : QObject(parent), _channel(ChannelName, messenger) {
    // Every answer comes from the backend, so the handler works whether or not this object lives.
    _channel.setMethodCallHandler([backend](const QString &method, const QVariant &arguments, MethodResult result) {
        if (method == u"status") {
            result.success(permissionStatus(*backend));
        } else if (method == u"requestAccessibility") {
            result.success(backend->requestAccessibility());
        } else if (method == u"requestScreenRecording") {
            result.success(backend->requestScreenCapture());
        } else if (method == u"openSettings") {
            // Arguments that are not a map count as an empty one, and a pane that is absent or not
            // a string falls back to "accessibility".
            const QVariantMap args = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
            const QVariant pane = args.value(QStringLiteral("pane"));
            result.success(openPrivacyPane(
                *backend, pane.typeId() == QMetaType::QString ? pane.toString() : QStringLiteral("accessibility")));
        } else {
            result.notImplemented();
        }
    });
}

QVariantMap QuarnholdMacPermissions::permissionStatus(PermissionBackend &backend) {
    QVariantMap status;
    status.insert(QStringLiteral("accessibility"), backend.isAccessibilityTrusted());
    status.insert(QStringLiteral("screenRecording"), backend.preflightScreenCapture());
    status.insert(QStringLiteral("fullDiskAccess"), probeFullDiskAccess(backend.privacyDatabases()));
    return status;
}

bool QuarnholdMacPermissions::probeFullDiskAccess(const QStringList &paths) {
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        char byte = 0;
        const qint64 read = file.read(&byte, 1);
        file.close();
        // Opening alone proves nothing here: an empty file opens but yields 0 bytes, and a failed
        // read yields -1, so both go on to the next path.
        if (read >= 1) return true;
    }
    return false;
}

QString QuarnholdMacPermissions::paneAnchor(const QString &pane) {
    if (pane == u"screen-recording") return QStringLiteral("Privacy_ScreenCapture");
    if (pane == u"full-disk") return QStringLiteral("Privacy_AllFiles");
    if (pane == u"microphone") return QStringLiteral("Privacy_Microphone");
    if (pane == u"speech") return QStringLiteral("Privacy_SpeechRecognition");
    if (pane == u"automation") return QStringLiteral("Privacy_Automation");
    // Unknown names end here too, for example "Full-Disk", which differs only in case.
    return QStringLiteral("Privacy_Accessibility");
}

bool QuarnholdMacPermissions::openPrivacyPane(PermissionBackend &backend, const QString &pane) {
    const QUrl url(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + paneAnchor(pane),
                   QUrl::StrictMode);
    if (!url.isValid()) return false;
    return backend.openUrl(url);
}

QStringList QuarnholdMacPermissions::standardPrivacyDatabases(const QString &home) {
    const QString tail = QStringLiteral("/Library/Application Support/com.apple.TCC/TCC.db");
    // With home "/Users/x" the first path starts "/Users/x/Library/". The tail begins with a
    // slash, so it is by itself the absolute path of the system's database.
    return {home + tail, tail};
}

} // namespace qh
