#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <qcorotask.h>
#include "platform/async/subscription.h"

namespace qh::platform::cloud { class DocumentSnapshot; }

namespace qh {

// The current names of avatars ("avatars/{id}" → "name"), for records that keep an avatar id
// with the name it had when they were written: readers ask name() and fall back to their
// stored name. load() fills the table; watch() re-emits a stream's latest value whenever a name
// it refers to changes. The table holds at most 5000 names, the one written longest ago going
// first; it is the signed-in person's and goes at sign-out.
class LiveAvatarNames {
public:
    LiveAvatarNames() = delete;

    static constexpr int GroupSize = 30;
    static constexpr int CacheLimit = 5000;

    static std::optional<QString> name(const QString &avatarId);
    static void remember(const QString &avatarId, const QString &name);
    static void forget(const QString &avatarId);
    // Reads the names of the usable ids, 30 to a query by document id; a query that succeeds
    // first forgets its ids (so deleted avatars are forgotten); a failing one changes nothing.
    static QCoro::Task<> load(QStringList avatarIds);

    // A non-empty text without "/".
    static bool isFollowable(const QString &avatarId);
    // The usable ids, each once, in first-seen order.
    static QStringList _ids(const QStringList &values);
    // One avatar document into the table: its non-empty text "name", else the id is forgotten.
    static void _remember(const platform::cloud::DocumentSnapshot &doc);

    // Keeps one document listener on each followed avatar; each snapshot goes into the table,
    // then onSnapshot runs unless the snapshot brought the name already known. Listeners of ids no longer followed are cancelled; all go with it.
    class Follower {
    public:
        explicit Follower(std::function<void()> onSnapshot);
        ~Follower();
        Follower(const Follower &) = delete;
        Follower &operator=(const Follower &) = delete;
        void follow(const QStringList &avatarIds);
        QStringList followed() const;

    private:
        std::function<void()> _onSnapshot;
        std::map<QString, std::unique_ptr<platform::Subscription>> _listeners;
        std::map<QString, std::optional<QString>> _seen;
        std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    };

    // A stream: subscribing with a value and an error callback gives its subscription.
    template <typename T>
    using Source = std::function<platform::Subscription(std::function<void(const T &)>, std::function<void(std::exception_ptr)>)>;

    // Repeats the source's values and re-emits the latest one when a snapshot of an avatar it
    // refers to changes that avatar's name, or is the first answer on one never read. A null value (an empty optional or pointer) becomes the latest but is not
    // emitted. Source errors pass through; the source ending does not end the output.
    template <typename T>
    static platform::Subscription watch(Source<T> source, std::function<QStringList(const T &)> idsOf,
                                        std::function<void(const T &)> onData, std::function<void(std::exception_ptr)> onError = {}) {
        struct State {
            std::optional<T> latest;
            bool active = true;
            std::unique_ptr<Follower> follower;
            platform::Subscription sourceSub;
        };
        auto state = std::make_shared<State>();
        std::weak_ptr<State> weak = state;
        state->follower = std::make_unique<Follower>([weak, onData] {
            auto s = weak.lock();
            if (s && s->active && s->latest && isPresent(*s->latest)) onData(*s->latest);
        });
        state->sourceSub = source(
            [weak, idsOf, onData](const T &value) {
                auto s = weak.lock();
                if (!s || !s->active) return;
                s->latest = value;
                s->follower->follow(idsOf ? _ids(idsOf(value)) : QStringList());
                if (isPresent(value)) onData(value);
            },
            [weak, onError](std::exception_ptr error) {
                auto s = weak.lock();
                if (s && s->active && onError) onError(error);
            });
        return platform::Subscription([state] {
            state->active = false;
            state->sourceSub.cancel();
            state->follower->follow({});
        });
    }

private:
    template <typename T>
    static bool isPresent(const T &value) {
        if constexpr (requires { value.has_value(); }) return value.has_value();
        else if constexpr (std::is_pointer_v<T> || requires { value.get(); }) return bool(value);
        else return true;
    }
};

} // namespace qh
