/*
 * Builds the lists of places that the platform code treats as consent controls or as credentials,
 * from the home folder, the settings folder and QuarnholdPaths::privatePlaces.
 */
#include "core/quarnhold_places.h"

#include <QDir>
#include <QStandardPaths>

#include "core/quarnhold_paths.h"

namespace qh {

// The same expression stands in QuarnholdPaths::privatePlaces; change both together, or the two
// lists will name different settings folders.
QString QuarnholdPlaces::settingsFolder() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Quarnhold"));
}

QList<platform::os::ConsentPlace> QuarnholdPlaces::consentControls(const QString &home) {
    using platform::os::ConsentKind;
    // An empty home means the real one. A given home moves the .quarnhold entry, while the
    // settings folder still comes from the standard location.
    const QString root = home.isEmpty() ? QuarnholdPaths::_home() : home;
    return {{QDir::cleanPath(root + QStringLiteral("/.quarnhold")), true, ConsentKind::appControl},
            {settingsFolder(), true, ConsentKind::appSettings}};
}

QList<platform::os::CredentialPlace> QuarnholdPlaces::credentialPlaces(const QString &home) {
    const QString root = home.isEmpty() ? QuarnholdPaths::_home() : home;
    // The private places follow the process's own home even when another one is passed in.
    QList<platform::os::CredentialPlace> places = platform::os::CredentialPlaces::under(root, QuarnholdPaths::privatePlaces());
    // The servers' entries carry their env and headers, often keys.
    places.append({QDir::cleanPath(root + QStringLiteral("/.quarnhold/mcp.json")), false,
                   platform::os::CredentialKind::mcpConfig});
    return places;
}

} // namespace qh
