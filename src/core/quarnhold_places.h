#pragma once
#include <QList>
#include <QString>

#include "platform/os/consent_places.h"
#include "platform/os/credential_places.h"

namespace qh {

// The app's part of the one table of protected places: what the platform's tables
// (CredentialPlaces, ConsentPlaces) cannot know of this product's layout. The file tools, the
// shell rules and the sandbox all read it from here.
class QuarnholdPlaces {
public:
    QuarnholdPlaces() = delete;

    // The folder of the app's settings file (~/.config/Quarnhold, holding Quarnhold.conf).
    static QString settingsFolder();
    // The app's own consent controls: all of ~/.quarnhold (approvals, MCP servers, skills,
    // runtime) and the settings folder. home: the one the caller works with; the process's
    // when empty.
    static QList<platform::os::ConsentPlace> consentControls(const QString &home = {});
    // Every credential place: the platform's table with the app's private places and its own
    // MCP servers' file, whose entries carry env and headers.
    static QList<platform::os::CredentialPlace> credentialPlaces(const QString &home = {});
};

} // namespace qh
