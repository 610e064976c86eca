#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "services/avatar/avatar_option.h"

namespace qh::platform::cloud {
// Still to come: watching the signed-in person's avatars and current avatar, and switching avatars.
class CloudMap;
}

namespace qh {

// The person's avatars and which one is current, as the shared controls read them. The
// streams are kept as "latest value + changed signal": a reader takes the latest value at
// once and follows the signal. The avatars subsystem fills it from the cloud; until then the
// registered instance is fed by whoever owns the data (tests feed it directly).
class CurrentAvatarService : public QObject {
    Q_OBJECT
public:
    explicit CurrentAvatarService(QObject *parent = nullptr);
    ~CurrentAvatarService() override;

    // The registered instance, registering a permanent empty one when none is there.
    static CurrentAvatarService &instance();

    // watchAvatars: the owned avatars sorted by name; nullopt before the first list.
    const std::optional<QList<AvatarOption>> &avatars() const { return _avatars; }
    // The remembered number of owned avatars, or nullopt.
    std::optional<int> knownAvatarCount() const { return _knownCount; }
    // watchCurrentAvatarId: nullopt before the first value; a present empty optional
    // inside means "no current avatar" (signed out).
    const std::optional<std::optional<QString>> &currentAvatarId() const { return _currentId; }

    // True at once when the data's "currentAvatar" is a map with a non-blank "id" or a
    // non-blank text. Otherwise lists up to 12 of the person's avatars (users/{uid}/avatars,
    // else the shared "avatars" whose "userId" is the uid): none → false; some → writes the
    // first as the current avatar when the pointer is still missing and answers true. A
    // failure of the first listing is raised.
    static QCoro::Task<bool> hasAvatarHealingPointer(QString uid, std::optional<platform::cloud::CloudMap> data);
    // The pointer test alone.
    static bool hasPointer(const platform::cloud::CloudMap &data);

    // Makes the avatar current; true on success.
    virtual QCoro::Task<bool> switchTo(AvatarOption option);

    // Feeding (the owner of the data, and tests).
    void setAvatars(QList<AvatarOption> avatars);
    void setKnownAvatarCount(std::optional<int> count);
    // Repeated values are dropped.
    void setCurrentAvatarId(std::optional<QString> id);

signals:
    void avatarsChanged();
    void currentAvatarIdChanged();

private:
    std::optional<QList<AvatarOption>> _avatars;
    std::optional<int> _knownCount;
    std::optional<std::optional<QString>> _currentId;
};

} // namespace qh
