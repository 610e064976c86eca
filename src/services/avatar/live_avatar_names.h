#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh::platform::cloud { class ListenerRegistration; }

namespace qh {

// The current display names of avatars ("avatars/{id}" → "name"), as conversation views show
// them: the signed-in person's cache, filled by load() and kept current by followers. The least of
// the avatars service that the conversation store needs.
// Still to come: following names as a stream for songs and the inbox.
class LiveAvatarNames {
public:
    LiveAvatarNames() = delete;

    static constexpr int GroupSize = 30;
    static constexpr int CacheLimit = 5000;

    static std::optional<QString> name(const QString &avatarId);
    static void remember(const QString &avatarId, const QString &name);
    static void forget(const QString &avatarId);
    // Reads the names of the ids that are non-empty and hold no "/", in groups of 30; a group
    // first forgets its cached names; a failing group is skipped. Never fails.
    static QCoro::Task<> load(QStringList avatarIds);

    // Keeps one listener on each followed avatar document and calls onChange after a name
    // there changed. Listeners of ids no longer followed are cancelled; all go with it.
    class Follower {
    public:
        explicit Follower(std::function<void()> onChange);
        ~Follower();
        Follower(const Follower &) = delete;
        Follower &operator=(const Follower &) = delete;
        void follow(const QStringList &avatarIds);
        QStringList followed() const;

    private:
        std::function<void()> _onChange;
        std::map<QString, std::unique_ptr<platform::cloud::ListenerRegistration>> _listeners;
        std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    };

    static bool isFollowable(const QString &avatarId);
};

} // namespace qh
