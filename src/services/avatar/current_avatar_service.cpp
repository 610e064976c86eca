/*
 * Follows the signed-in person's avatars and current avatar id, switches the current avatar, and
 * repairs a user document that names none. The static operations read the signed-in uid when they
 * start, and several check it again after waiting, because the person can change while a request
 * runs. Pictures and counts are remembered in one process-wide state, with the counts also kept in
 * the preferences box. The registered instance subscribes to the two static streams and subscribes
 * again on each auth change, feeding the results through its setters, which emit the signals.
 */
#include "services/avatar/current_avatar_service.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include "base/api/home_controller_port.h"
#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/shared_task.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/log/output.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/avatar_text.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;
using platform::cloud::QuerySnapshot;
using namespace std::chrono_literals;

namespace {

constexpr auto kPictureCacheLife = 600s;
// Caps each of the two listings used for healing, so the choice is made among at most 12
// documents.
constexpr int kHealLimit = 12;

// What the service remembers for the whole process, keyed by avatar or user id.
struct CurrentAvatarState {
    struct Picture {
        QString url;
        platform::Timestamp fetchedAt;
    };
    QHash<QString, Picture> globalImageUrl;
    // Sits in front of the stored counts: rememberAvatarCount writes both, and knownAvatarCount
    // copies a stored count in here when it first needs it.
    QHash<QString, int> knownAvatarCounts;
    platform::SharedTask<> primeCount;
};

CurrentAvatarState &avatarState() { return platform::processInstance<CurrentAvatarState>(); }

// Delivers `fn` from the event loop unless the returned subscription was cancelled first.
platform::Subscription postOnce(std::function<void()> fn) {
    // The timer itself is not stopped by a cancel; it still fires, finds the shared flag false and
    // does nothing.
    auto alive = std::make_shared<bool>(true);
    QTimer::singleShot(0, [alive, fn = std::move(fn)] {
        if (*alive) fn();
    });
    return platform::Subscription([alive] { *alive = false; });
}

QString pictureOf(const CloudMap &data) {
    // The order is the preference: "photoUrl" is used only when "imageUrl" is absent, null or
    // blank after trimming.
    for (const char *key : {"imageUrl", "photoUrl"}) {
        const CloudValue *value = data.find(QString::fromLatin1(key));
        if (!value || value->isNull()) continue;
        const QString url = avatar_text::textForm(*value).trimmed();
        if (!url.isEmpty()) return url;
    }
    return {};
}

void sortByName(QList<AvatarOption> &options) {
    // Names that differ only in case compare equal, and the stable sort then keeps their incoming
    // order, so the list does not shuffle between snapshots that arrive in the same order.
    std::stable_sort(options.begin(), options.end(),
                     [](const AvatarOption &a, const AvatarOption &b) { return a.name.toLower() < b.name.toLower(); });
}

void rememberAvatarCount(const QString &uid, int count) {
    auto &counts = avatarState().knownAvatarCounts;
    // Each delivered avatar list comes through here, so an unchanged count returns before it
    // reaches the preferences box.
    if (counts.contains(uid) && counts.value(uid) == count) return;
    // Goes into memory before the write, so a failing preferences box still leaves the count known
    // for this process.
    counts.insert(uid, count);
    try {
        platform::prefs::KvBox::instance().setInt(CurrentAvatarService::_avatarCountKey(uid), count);
    } catch (...) {
    }
}

// The shared document's picture of an avatar, cached for 600 s; "" when it has none or the read fails.
QCoro::Task<QString> globalPicture(QString avatarId) {
    auto &cache = avatarState().globalImageUrl;
    const auto hit = cache.constFind(avatarId);
    // An entry is used while its age is below 600 s; after that the document is read again, and
    // the insert below replaces the entry.
    if (hit != cache.constEnd() && platform::now().micros() - hit->fetchedAt.micros() < std::chrono::microseconds(kPictureCacheLife).count())
        co_return hit->url;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return QString();
    try {
        const auto ref = db->doc(QStringLiteral("avatars/") + avatarId);
        const DocumentSnapshot doc = co_await ref.get();
        const QString url = pictureOf(doc.data());
        // Only a found picture is cached. An avatar without one is looked up again next time, so a
        // picture added later shows up without waiting for an entry to expire.
        if (!url.isEmpty()) {
            CurrentAvatarState::Picture picture;
            picture.url = url;
            picture.fetchedAt = platform::now();
            avatarState().globalImageUrl.insert(avatarId, picture);
        }
        co_return url;
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QList<AvatarOption>> optionsOfSnapshot(QuerySnapshot snapshot) {
    QList<AvatarOption> options;
    for (const DocumentSnapshot &doc : snapshot.docs()) options << AvatarOption::fromDoc(doc);
    // missing[k] is the position in options that lookups[k] is for; the two grow together so that
    // the results can be put back by index.
    std::vector<int> missing;
    std::vector<QCoro::Task<QString>> lookups;
    for (int i = 0; i < options.size(); ++i) {
        if (!options[i].imageUrl.isEmpty()) continue;
        missing.push_back(i);
        // A QCoro task starts running when it is created, so these reads overlap instead of
        // waiting for one another.
        lookups.push_back(globalPicture(options[i].id));
    }
    const std::vector<QString> urls = co_await platform::whenAll(std::move(lookups));
    for (std::size_t k = 0; k < missing.size(); ++k)
        if (!urls[k].isEmpty()) options[missing[k]].imageUrl = urls[k];
    // Sorting has to come after the pictures are filled in, because missing holds positions in the
    // unsorted list.
    sortByName(options);
    co_return options;
}

// One snapshot's list, emitted unless a newer snapshot or a cancel overtook it.
QCoro::Task<> emitAvatarList(QuerySnapshot snapshot, QString uid, CurrentAvatarService::ListCallback onData,
                             std::shared_ptr<quint64> generation, quint64 mine, std::shared_ptr<bool> alive) {
    auto building = optionsOfSnapshot(std::move(snapshot));
    const QList<AvatarOption> options = co_await std::move(building);
    // Checked after the wait, since both can change during it. If snapshot 1 is still looking up
    // pictures when snapshot 2 raises the generation to 2, snapshot 1 finds 2 != 1 and drops its
    // list, so an older list cannot replace a newer one.
    if (!*alive || *generation != mine) co_return;
    rememberAvatarCount(uid, int(options.size()));
    onData(options);
}

QCoro::Task<> countAvatars(QString uid) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return;
        const auto all = db->collection(QStringLiteral("users/%1/avatars").arg(uid));
        const QuerySnapshot snap = co_await all.get();
        // The read may finish after a sign-out or a change of person; its count is then discarded.
        // A failed read remembers nothing, which leaves the count unknown rather than zero.
        if (SignedInUser::uid() == uid) rememberAvatarCount(uid, snap.size());
    } catch (...) {
    }
}

void logWarning(const QString &line) { platform::log::print(QStringLiteral("⚠️ ") + line); }

} // namespace

CurrentAvatarService::CurrentAvatarService(QObject *parent) : QObject(parent) {}
CurrentAvatarService::~CurrentAvatarService() = default;

CurrentAvatarService &CurrentAvatarService::instance() {
    auto &registry = platform::Registry::instance();
    // An instance already in the registry is returned as it is; followCloud runs only for one
    // created here.
    if (auto found = registry.tryFind<CurrentAvatarService>()) return *found;
    auto made = registry.put(std::make_shared<CurrentAvatarService>(), {.permanent = true});
    made->followCloud();
    return *made;
}

QString CurrentAvatarService::_avatarCountKey(const QString &uid) { return QStringLiteral("avatar_count_") + uid; }

std::optional<QString> CurrentAvatarService::pointerIdOf(const CloudMap &userData) { return avatar_text::pointerId(userData); }

platform::Subscription CurrentAvatarService::watchCurrentAvatarId(IdCallback onData, ErrorCallback onError) {
    // Delivered from the event loop, so the caller already holds the subscription when the
    // callback runs and can still cancel it before then.
    if (SignedInUser::uid().isEmpty()) return postOnce([onData] { onData(std::nullopt); });
    // Two levels of optional: the outer one is empty until something was delivered, the inner one
    // is the id itself. Without the outer level a first answer of "no avatar" would look like a
    // repeat and never reach the caller.
    auto last = std::make_shared<std::optional<std::optional<QString>>>();
    return UserDocStream::watch(
        [onData, last](const DocumentSnapshot &snap) {
            std::optional<QString> id = avatar_text::pointerId(snap.data());
            if (*last && **last == id) return;
            *last = id;
            onData(id);
        },
        std::move(onError));
}

QCoro::Task<std::optional<QString>> CurrentAvatarService::currentAvatarIdOnce() {
    try {
        auto slot = std::make_shared<platform::ResultSlot<std::optional<QString>>>();
        // Held in the coroutine's frame so that the subscription lasts as long as the wait. The
        // slot is shared with both callbacks, which therefore never point at a finished
        // coroutine's locals.
        platform::Subscription sub = watchCurrentAvatarId([slot](const std::optional<QString> &id) { slot->setValue(id); },
                                                          [slot](std::exception_ptr e) { slot->setError(e); });
        co_return co_await slot->take();
    } catch (...) {
        co_return std::nullopt;
    }
}

platform::Subscription CurrentAvatarService::watchAvatars(ListCallback onData, ErrorCallback onError) {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    // A missing database is answered like a signed-out person, with one empty list. This path does
    // not go through emitAvatarList, so no count of 0 is remembered for the person.
    if (uid.isEmpty() || !db) return postOnce([onData] { onData({}); });
    // A later snapshot overtakes one whose picture lookups are still running.
    auto generation = std::make_shared<quint64>(0);
    auto alive = std::make_shared<bool>(true);
    auto listener = db->collection(QStringLiteral("users/%1/avatars").arg(uid))
                        .onSnapshot(
                            [uid, onData, generation, alive](const QuerySnapshot &snap) {
                                // The number is taken when the snapshot arrives, before its
                                // lookups start, so it reflects arrival order and not the order in
                                // which the lookups finish.
                                const quint64 mine = ++*generation;
                                platform::fireAndForget(emitAvatarList(snap, uid, onData, generation, mine, alive),
                                                        QStringLiteral("[AVATAR] watchAvatars"));
                            },
                            [onError](const platform::cloud::CloudException &error) {
                                if (onError) onError(std::make_exception_ptr(error));
                            });
    auto held = std::make_shared<platform::Subscription>(std::move(listener));
    // Cancelling the listener stops new snapshots but not a list still being built; clearing alive
    // makes emitAvatarList drop that one too.
    return platform::Subscription([held, alive] {
        *alive = false;
        held->cancel();
    });
}

// Tries two routes. A registered home controller's answer is final, even when it is false; only an
// exception from it leads on to the direct write, followed by the message to the server.
QCoro::Task<bool> CurrentAvatarService::switchTo(AvatarOption option) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || option.id.isEmpty()) co_return false;
    if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
        try {
            auto setting = home->setCurrentAvatar(option.toCurrentAvatarMap());
            co_return co_await std::move(setting);
        } catch (const std::exception &e) {
            logWarning(QStringLiteral("[AVATAR] switchTo: HomeController path failed, writing directly: ") + QString::fromUtf8(e.what()));
        }
    }
    platform::cloud::CloudDb *db = AppCloud::db();
    try {
        if (!db) throw std::runtime_error("the cloud database is not open");
        // The predicate lets selectOwnedAvatar ask whether the person who started the switch is
        // still the one signed in.
        auto selecting = selectOwnedAvatar(*db, uid, option.id, [uid] { return SignedInUser::uid() == uid; });
        co_await std::move(selecting);
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[AVATAR] switchTo: Firestore write failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // The person changed during the write: the switch is reported as failed to whoever is signed
    // in now, and the server is not told about it.
    if (SignedInUser::uid() != uid) co_return false;
    try {
        QuarnholdApiService api;
        auto telling = api.updateCurrentAvatarCache(option.id, uid);
        co_await std::move(telling);
    } catch (const std::exception &e) {
        // Logged only. The pointer is already written by this point, so the switch still counts as
        // done.
        logWarning(QStringLiteral("[AVATAR] switchTo: server cache not updated: ") + QString::fromUtf8(e.what()));
    }
    co_return true;
}

// Looks for an avatar in widening steps: the pointer in the given data, the person's own
// collection, then the shared collection by owner. The first step that finds something ends the
// search, so a sound pointer costs no read.
QCoro::Task<bool> CurrentAvatarService::hasAvatarHealingPointer(QString uid, std::optional<CloudMap> data) {
    if (data && avatar_text::pointerId(*data)) co_return true;
    platform::cloud::CloudDb *db = AppCloud::db();
    // Thrown rather than returned as false, because false would tell the caller that the person
    // has no avatar when nothing could be read.
    if (!db) throw std::runtime_error("the cloud database is not open");

    const auto own = db->collection(QStringLiteral("users/%1/avatars").arg(uid)).limit(kHealLimit);
    // Left outside any try for the same reason: a failed listing must not pass for an empty one.
    QuerySnapshot found = co_await own.get();
    if (found.empty()) {
        try {
            // Asked only when the person's own collection came back empty. An error here leaves
            // found empty, and the answer is then false.
            const auto shared = db->collection(QStringLiteral("avatars")).where(QStringLiteral("userId"), QStringLiteral("=="), CloudValue(uid)).limit(kHealLimit);
            found = co_await shared.get();
        } catch (...) {
            // Counts as none.
        }
    }
    if (found.empty()) co_return false;

    auto picking = _pickHealAvatar(found.docs());
    const std::optional<AvatarOption> picked = co_await std::move(picking);
    if (!picked) co_return false;
    CloudMap pointer;
    try {
        auto selecting = selectOwnedAvatar(*db, uid, picked->id, [uid] { return SignedInUser::uid() == uid; }, true);
        pointer = co_await std::move(selecting);
    } catch (const std::exception &e) {
        platform::log::print(QStringLiteral("[AVATAR] heal write failed (still an existing user): ") + QString::fromUtf8(e.what()));
        // An avatar was found, so the person does own one; a failed repair of the pointer does not
        // alter that answer.
        co_return true;
    }
    if (SignedInUser::uid() != uid) co_return false;
    try {
        const CloudValue *id = pointer.find(QStringLiteral("id"));
        QuarnholdApiService api;
        // Sends the id from the pointer selectOwnedAvatar returned, and falls back to the chosen
        // document's id when that map has no "id".
        auto telling = api.updateCurrentAvatarCache(id ? avatar_text::textForm(*id) : picked->id, uid);
        co_await std::move(telling);
    } catch (...) {
    }
    platform::log::print(QStringLiteral("[AVATAR] healed drifted currentAvatar for ") + uid + QStringLiteral(" -> ") + picked->id);
    co_return true;
}

// Chooses in three steps over the name-sorted list: an avatar matching the person's display name,
// else the first with a picture, else the first of all. Sorting first makes the choice independent
// of the order in which the documents came.
QCoro::Task<std::optional<AvatarOption>> CurrentAvatarService::_pickHealAvatar(std::vector<DocumentSnapshot> docs) {
    if (docs.empty()) co_return std::nullopt;
    QList<AvatarOption> options;
    for (const DocumentSnapshot &doc : docs) options << AvatarOption::fromDoc(doc);
    sortByName(options);

    // Drops case and white space, so a display name "Red Fox" becomes "redfox" and matches an
    // avatar called "redFox" or "RED FOX".
    auto squeeze = [](QString text) {
        text = text.toLower();
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        return text;
    };
    const auto user = SignedInUser::current();
    const QString wanted = squeeze(user && user->displayName ? *user->displayName : QString());
    std::optional<AvatarOption> picked;
    // Without a display name wanted is empty and would match any avatar with a blank name, so the
    // step is skipped.
    if (!wanted.isEmpty()) {
        for (const AvatarOption &o : options) {
            // The id is only lower-cased, so an id that contains a space cannot match the squeezed
            // name.
            if (squeeze(o.name) == wanted || o.id.toLower() == wanted) {
                picked = o;
                break;
            }
        }
    }
    if (!picked) {
        for (const AvatarOption &o : options) {
            if (!o.imageUrl.isEmpty()) {
                picked = o;
                break;
            }
        }
    }
    // options has at least one entry here, because an empty docs returned at the top.
    if (!picked) picked = options.front();
    // The choice is already fixed; this only fills in a picture from the shared document, and a
    // failed read returns the avatar without one.
    if (picked->imageUrl.isEmpty()) {
        try {
            if (platform::cloud::CloudDb *db = AppCloud::db()) {
                const auto ref = db->doc(QStringLiteral("avatars/") + picked->id);
                const DocumentSnapshot doc = co_await ref.get();
                const QString url = pictureOf(doc.data());
                if (!url.isEmpty()) picked->imageUrl = url;
            }
        } catch (...) {
        }
    }
    co_return picked;
}

std::optional<int> CurrentAvatarService::knownAvatarCount() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return std::nullopt;
    auto &counts = avatarState().knownAvatarCounts;
    if (counts.contains(uid)) return counts.value(uid);
    try {
        if (const auto stored = platform::prefs::KvBox::instance().getInt(_avatarCountKey(uid))) {
            // Copied into memory so that later calls need not go to the preferences box.
            counts.insert(uid, int(*stored));
            return int(*stored);
        }
    } catch (...) {
    }
    return std::nullopt;
}

QCoro::Task<> CurrentAvatarService::primeAvatarCount() {
    const QString uid = SignedInUser::uid();
    // Does nothing once a count is known, in memory or stored, so it can be called repeatedly.
    // Finishing does not promise a count: countAvatars swallows its errors, and the next call then
    // tries again.
    if (uid.isEmpty() || knownAvatarCount()) co_return;
    auto counting = avatarState().primeCount.run([uid] { return countAvatars(uid); });
    co_await std::move(counting);
}

// --- The instance ---

QCoro::Task<bool> CurrentAvatarService::select(AvatarOption option) { return switchTo(std::move(option)); }

void CurrentAvatarService::setAvatars(QList<AvatarOption> avatars) {
    // Sorted here as well, because lists can be fed in directly and latestAvatars promises name
    // order.
    sortByName(avatars);
    _avatars = std::move(avatars);
    // Taken from the member, since avatars has been moved from by now.
    _knownCount = static_cast<int>(_avatars->size());
    emit avatarsChanged();
}

// Emits no signal, unlike the other two setters; readers see the new count when they next ask.
void CurrentAvatarService::setKnownAvatarCount(std::optional<int> count) { _knownCount = count; }

void CurrentAvatarService::setCurrentAvatarId(std::optional<QString> id) {
    if (id) {
        *id = id->trimmed();
        // A blank id is stored as "no current avatar", the same rule pointerId follows.
        if (id->isEmpty()) id.reset();
    }
    // The first value passes even when it is none: _currentId is still empty then, so "not known
    // yet" turns into "known to be none" and the signal goes out.
    if (_currentId && *_currentId == id) return;
    _currentId = std::move(id);
    emit currentAvatarIdChanged();
}

void CurrentAvatarService::followCloud() {
    // Without an open cloud project there is nothing to follow (the controls' own tests feed it).
    auto *auth = AppCloud::auth();
    if (!auth) return;
    // The callbacks below and in resubscribe may be called after this object is gone; the QPointer
    // turns null then, and they do nothing.
    QPointer<CurrentAvatarService> self(this);
    _authSub = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &) {
        if (self) self->resubscribe();
    });
    // Called once directly as well, so that following starts now and does not wait for the auth
    // stream to report.
    resubscribe();
}

void CurrentAvatarService::resubscribe() {
    QPointer<CurrentAvatarService> self(this);
    // The list belonged to whoever was signed in before, so it goes back to "not loaded" until the
    // new stream answers.
    _avatars.reset();
    // The remembered count lets the controls show a number before the first list arrives;
    // setAvatars then replaces it with the real size.
    _knownCount = knownAvatarCount();
    _avatarsSub = watchAvatars([self](const QList<AvatarOption> &list) {
        if (self) self->setAvatars(list);
    });
    _pointerSub = watchCurrentAvatarId([self](const std::optional<QString> &id) {
        if (self) self->setCurrentAvatarId(id);
    });
}

} // namespace qh
