#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What lower areas use of the home controller: its cached current avatar, the combined id and
// the avatar switch. The home controller implements it and is registered in platform::Registry
// under this type as well while it lives; with none registered, callers fall back.
class HomeControllerPort {
public:
    virtual ~HomeControllerPort() = default;

    // True when the cached current avatar holds a non-null "id". No I/O.
    virtual bool hasCurrentAvatar() const = 0;
    // The current avatar ("id", "name", "imageUrl", …) or nullopt; forceReload reads it again.
    virtual QCoro::Task<std::optional<Json>> getCurrentAvatar(bool forceReload = false) = 0;
    // uid + "_" + cached avatar id; the uid alone without one; empty when signed out. No I/O.
    virtual QString getCombinedUserId() const = 0;
    // Makes the owned avatar with the map's "id" current; false when refused or failed.
    virtual QCoro::Task<bool> setCurrentAvatar(Json avatar) = 0;
    // Makes a journal entry of text as if typed; true only once it is analysed and stored.
    virtual QCoro::Task<bool> createJournalEntryFromText(QString text) {
        Q_UNUSED(text);
        co_return false;
    }
    // A screen that shows the showcase entries asks for them again: the listeners are told and
    // the showcase flag is read anew.
    virtual void refreshShowcase() {}
    // Reads the journal entries again (after a restore wrote new ones).
    virtual QCoro::Task<> reloadEntries() { co_return; }
    // Starts reading the profile and all entries again, without waiting for them.
    virtual void loadProfileAndEntries() {}

    // The combined id a generation request carries: the current avatar is loaded first when it
    // is not, and read again when the id still lacks one; `fallback` when no home controller
    // is registered or the loading fails. `work` names the request in the log lines.
    static QCoro::Task<QString> combinedUserIdFor(QString fallback, QString work);
};

} // namespace qh
