#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "services/avatar/avatar_option.h"

namespace qh::platform::cloud {
class CloudMap;
class DocumentSnapshot;
}

namespace qh {

// Which avatar of the signed-in person is current, the person's avatars, and switching between
// them. The operations are static, over whoever is signed in. The registered instance keeps the
// latest values of the two streams for the shared controls (a reader takes the latest value at
// once and follows the signal); it follows the cloud from its first instance() call.
class CurrentAvatarService : public QObject {
    Q_OBJECT
public:
    explicit CurrentAvatarService(QObject *parent = nullptr);
    ~CurrentAvatarService() override;

    // The registered instance, registering a permanent one that follows the cloud when none is there.
    static CurrentAvatarService &instance();

    // --- The operations over the signed-in person ---

    using IdCallback = std::function<void(const std::optional<QString> &)>;
    using ListCallback = std::function<void(const QList<AvatarOption> &)>;
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    // The current avatar id from the shared user-document stream, repeated values dropped.
    // Signed out: none, once.
    static platform::Subscription watchCurrentAvatarId(IdCallback onData, ErrorCallback onError = {});
    // The first value of watchCurrentAvatarId (the one-shot read of the current avatar); none on any error.
    static QCoro::Task<std::optional<QString>> currentAvatarIdOnce();
    // The person's avatars (users/{uid}/avatars) sorted by lower-cased name, with the shared
    // documents' pictures for those without one. Signed out: one empty list.
    static platform::Subscription watchAvatars(ListCallback onData, ErrorCallback onError = {});
    // Makes the avatar current, through the registered home controller when there is one.
    // Never throws.
    static QCoro::Task<bool> switchTo(AvatarOption option);
    // True when the data hold a current avatar, or when the person owns an avatar (which is
    // then made current). Errors of the first listing reach the caller.
    static QCoro::Task<bool> hasAvatarHealingPointer(QString uid, std::optional<platform::cloud::CloudMap> data);
    // The remembered number of avatars of the signed-in person.
    static std::optional<int> knownAvatarCount();
    // Counts the person's avatars once when no count is remembered; callers share one read.
    static QCoro::Task<> primeAvatarCount();

    // The pointer rule: the current avatar id in a user document's data, or none.
    static std::optional<QString> pointerIdOf(const platform::cloud::CloudMap &userData);
    // The healing choice among the documents found; none for none.
    static QCoro::Task<std::optional<AvatarOption>> _pickHealAvatar(std::vector<platform::cloud::DocumentSnapshot> docs);
    static QString _avatarCountKey(const QString &uid);

    // --- The instance: latest values for the shared controls ---

    // The owned avatars sorted by name; nullopt before the first list.
    const std::optional<QList<AvatarOption>> &latestAvatars() const { return _avatars; }
    std::optional<int> latestAvatarCount() const { return _knownCount; }
    // nullopt before the first value; a present empty optional means "no current avatar".
    const std::optional<std::optional<QString>> &currentAvatarId() const { return _currentId; }

    // The controls' switch; switchTo unless a test scripts it.
    virtual QCoro::Task<bool> select(AvatarOption option);

    // Feeding (the cloud follower, and tests).
    void setAvatars(QList<AvatarOption> avatars);
    void setKnownAvatarCount(std::optional<int> count);
    // Repeated values are dropped.
    void setCurrentAvatarId(std::optional<QString> id);

    // Starts following the signed-in person's avatars and pointer; again on every sign-in.
    void followCloud();

signals:
    void avatarsChanged();
    void currentAvatarIdChanged();

private:
    void resubscribe();

    std::optional<QList<AvatarOption>> _avatars;
    std::optional<int> _knownCount;
    std::optional<std::optional<QString>> _currentId;
    platform::Subscription _authSub, _avatarsSub, _pointerSub;
};

} // namespace qh
