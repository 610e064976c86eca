/*
 * Keeps the signed-in person's agent profiles in memory and writes changes to their documents in
 * the cloud database. A primary can first come from the key-value box through bootstrap;
 * ensureLoaded then subscribes to the collection, and each non-empty snapshot goes through
 * applySnapshot, which replaces the profiles, picks the primary and stores its identity for the
 * next start. The selection sits on top of the primary: active prefers it, and setProfiles keeps
 * it in step with the list. State is tied to _personUid and the subscription to _boundUid, so
 * results that arrive after an await or in a callback are checked against the uid before they are
 * used.
 */
#include "services/agent/delegation/agent_registry.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/storage/storage_accounting.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// No value means there is no database or nobody is signed in; callers then return without touching
// the cloud.
std::optional<cloud::CollectionReference> agentsOf(const QString &uid) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db || uid.isEmpty()) return std::nullopt;
    return db->collection(QStringLiteral("users/") + uid + QStringLiteral("/agents"));
}

QList<AgentProfile> profilesOfSnapshot(const cloud::QuerySnapshot &snap) {
    QList<AgentProfile> out;
    for (const cloud::DocumentSnapshot &d : snap.docs()) out << AgentProfile::fromDoc(d.id(), d.data());
    return out;
}

// An empty list gives an empty array, which is stored as such. That differs from a missing field:
// for tools, missing means everything is allowed.
cloud::CloudValue agentListValue(const QStringList &list) {
    cloud::CloudArray out;
    for (const QString &s : list) out.emplace_back(s);
    return cloud::CloudValue(std::move(out));
}

} // namespace

AgentRegistry::AgentRegistry(QObject *parent) : QObject(parent) {
    // The active agent is derived from the selection and the primary, so either signal also
    // announces activeChanged. A new primary announces it even while a selection hides that
    // primary.
    connect(this, &AgentRegistry::primaryChanged, this, &AgentRegistry::activeChanged);
    connect(this, &AgentRegistry::selectedChanged, this, &AgentRegistry::activeChanged);
    watchSignIn();
}
AgentRegistry::~AgentRegistry() = default;

AgentRegistry &AgentRegistry::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<AgentRegistry>()) return *found;
    return *registry.put(std::make_shared<AgentRegistry>(nullptr), {.permanent = true});
}

// Profiles, briefs and the selection belong to one person: any change of who is signed in
// drops them, so the next person never speaks through the previous person's agents.
void AgentRegistry::watchSignIn() {
    // Safe to call repeatedly: the constructor, bootstrap and ensureLoaded all do, so a registry
    // built before auth was available still gets its subscription later.
    if (_authSub.isActive()) return;
    cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth) return;
    // Set before subscribing, so a first callback that reports the same person changes nothing.
    _personUid = auth->currentUser() ? auth->currentUser()->uid : QString();
    QPointer<AgentRegistry> self(this);
    _authSub = auth->authStateChanges([self](const std::optional<cloud::CloudUser> &user) {
        if (self) self->onSignedInChanged(user ? user->uid : QString());
    });
}

// The order matters. The old person's data goes first, then _personUid is set, because
// ensureLoaded compares it with the signed-in uid and would call back here if they differed.
// bootstrap runs before ensureLoaded so that a restored primary spares the extra read.
void AgentRegistry::onSignedInChanged(const QString &uid) {
    if (uid == _personUid) return;
    forgetPerson();
    _personUid = uid;
    if (!uid.isEmpty()) bootstrap();
    if (_following && !uid.isEmpty()) platform::fireAndForget(ensureLoaded(), QStringLiteral("[agents] load"));
}

// Clearing _boundUid makes the next ensureLoaded subscribe again, even for the same uid. Clearing
// _refreshing lets the next person's read start while an earlier one is pending; refresh compares
// the uid before it uses what it read. Signals go out just for what was really held.
void AgentRegistry::forgetPerson() {
    _agentsSub.cancel();
    _boundUid.clear();
    _refreshing = false;
    if (_selected) {
        _selected.reset();
        emit selectedChanged();
    }
    if (!_profiles.isEmpty()) {
        _profiles.clear();
        emit profilesChanged();
    }
    if (_primary) {
        _primary.reset();
        emit primaryChanged();
    }
}

void AgentRegistry::setPrimary(const QString &name, const QUrl &imageUrl) {
    AgentProfile profile = _primary.value_or(AgentProfile{.id = QStringLiteral("primary"), .isPrimary = true});
    profile.name = name;
    // An empty address removes a picture the primary already had; it does not mean "leave as is".
    profile.imageUrl = imageUrl.isEmpty() ? std::nullopt : std::optional<QString>(imageUrl.toString());
    setPrimaryProfile(std::move(profile));
}

void AgentRegistry::clearPrimary() { setPrimaryProfile(std::nullopt); }

void AgentRegistry::setPrimaryProfile(std::optional<AgentProfile> profile) {
    _primary = std::move(profile);
    emit primaryChanged();
}

void AgentRegistry::setProfiles(QList<AgentProfile> profiles) {
    _profiles = std::move(profiles);
    // Goes out before the selection is matched with the new list, so a directly connected slot can
    // still see the old selected profile.
    emit profilesChanged();
    if (!_selected) return;
    for (const AgentProfile &p : std::as_const(_profiles)) {
        if (p.id == _selected->id) {
            if (p != *_selected) {
                _selected = p;
                emit selectedChanged();
            }
            return;
        }
    }
    clearSelected();
}

// The profile is taken as given, without a look in _profiles. The next setProfiles replaces it by
// id or clears it.
AgentProfile AgentRegistry::talkTo(const AgentProfile &profile) {
    _selected = profile;
    emit selectedChanged();
    return profile;
}

void AgentRegistry::clearSelected() {
    if (!_selected) return;
    _selected.reset();
    emit selectedChanged();
}

std::optional<AgentProfile> AgentRegistry::active() const {
    return _selected ? _selected : _primary;
}

QString AgentRegistry::activeName() const {
    const auto a = active();
    return a ? a->name : QString();
}

QUrl AgentRegistry::activeImageUrl() const {
    const auto a = active();
    return a && a->imageUrl ? QUrl(*a->imageUrl) : QUrl();
}

// Stricter than agentForThread: the word "primary" matches just when it is the primary's real id,
// and no object agent is made up for an unknown id.
std::optional<AgentProfile> AgentRegistry::byId(const QString &id) const {
    for (const AgentProfile &p : _profiles)
        if (p.id == id) return p;
    if (_primary && _primary->id == id) return _primary;
    return std::nullopt;
}

std::optional<AgentProfile> AgentRegistry::agentForThread(const std::optional<QString> &agentId) const {
    if (!agentId || agentId->isEmpty()) return _primary;
    for (const AgentProfile &p : _profiles)
        if (p.id == *agentId) return p;
    // The primary is loaded on its own, often before (or without) the full list.
    if (_primary && (_primary->id == *agentId || *agentId == QLatin1String("primary"))) return _primary;
    return AgentProfile::objectAgent(*agentId);
}

void AgentRegistry::followConversation(const std::optional<QString> &agentId) {
    if (!agentId || agentId->isEmpty()) {
        clearSelected();
        return;
    }
    const std::optional<AgentProfile> agent = agentForThread(agentId);
    // An id that leads to no agent leaves the current selection as it was.
    if (!agent) return;
    // The id is compared as well as the flag, because applySnapshot can take an unmarked profile
    // as primary. Selecting that one would duplicate the primary.
    if (agent->isPrimary || (_primary && agent->id == _primary->id)) clearSelected();
    else talkTo(*agent);
}

// The sort is stable, so names equal in lower case keep their incoming order. For example bob, Zed
// (primary), Ann becomes Zed, Ann, bob.
QList<AgentProfile> AgentRegistry::sorted(QList<AgentProfile> profiles) {
    std::stable_sort(profiles.begin(), profiles.end(), [](const AgentProfile &a, const AgentProfile &b) {
        if (a.isPrimary != b.isPrimary) return a.isPrimary;
        return a.name.toLower() < b.name.toLower();
    });
    return profiles;
}

void AgentRegistry::bootstrap() {
    watchSignIn();
    if (_bootstrapped || _primary) return;
    // Before anyone is signed in there is nothing to restore yet: the sign-in tries again.
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    // Marked after a uid is known, so a call made before sign-in does not use up the one attempt.
    // From here on it counts as done even if nothing usable is stored.
    _bootstrapped = true;
    const std::optional<Json> stored = platform::prefs::KvBox::instance().getAny(QString::fromLatin1(IdentityKey));
    if (!stored || !stored->is_object()) return;
    // A missing or null value reads as empty text, and a value that is not a string is turned into
    // its JSON form, so a stored 7 reads as "7" and does not throw.
    const auto text = [&](const char *key) {
        const auto it = stored->find(key);
        if (it == stored->end() || it->is_null()) return QString();
        if (it->is_string()) return QString::fromStdString(it->get<std::string>());
        return QString::fromStdString(it->dump());
    };
    // The box outlives a sign-out, so the identity may be of someone else; it is used just for the
    // same uid.
    if (text("uid") != uid) return;
    AgentProfile p;
    p.id = stored->contains("id") ? text("id") : QStringLiteral("primary");
    p.name = AgentProfile::readName(text("name"));
    const QString image = text("imageUrl").trimmed();
    if (!image.isEmpty()) p.imageUrl = image;
    // The stored identity carries no flag and no other profile fields. The first snapshot that
    // differs replaces this partial profile with the full one.
    p.isPrimary = true;
    setPrimaryProfile(std::move(p));
}

QCoro::Task<> AgentRegistry::ensureLoaded() {
    watchSignIn();
    _following = true;
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    // Catches a change of person that the auth callback has not delivered yet, before anything is
    // loaded for the new uid.
    if (_personUid != uid) onSignedInChanged(uid);
    // One subscription per person: later calls with the same uid skip this block, and a new uid
    // cancels the old listener first.
    if (_boundUid != uid) {
        _agentsSub.cancel();
        _boundUid = uid;
        if (const auto agents = agentsOf(uid)) {
            QPointer<AgentRegistry> self(this);
            _agentsSub = agents->onSnapshot(
                [self, uid](const cloud::QuerySnapshot &snap) {
                    // An empty snapshot is ignored, so what is held stays. The default profile for
                    // an empty collection is written by list(), which the refresh below reaches.
                    if (self && !snap.empty()) self->applySnapshot(uid, profilesOfSnapshot(snap));
                },
                [](const cloud::CloudException &) {});
        }
    }
    // A primary from bootstrap or setPrimary skips this read; the listener above still brings
    // later versions.
    if (!_primary && !_refreshing) co_await refresh();
}

void AgentRegistry::applySnapshot(const QString &uid, const QList<AgentProfile> &all) {
    // A snapshot of a person who is no longer signed in is dropped.
    if (uid != _boundUid || uid != SignedInUser::uid()) return;
    QList<AgentProfile> personal;
    for (const AgentProfile &p : all)
        if (!p.isObject()) personal << p;
    personal = sorted(std::move(personal));
    setProfiles(personal);
    // With no personal profile there is no primary to take; the previous one stays.
    if (personal.isEmpty()) return;
    // After sorting, a marked profile comes first. If none is marked, the first by name is taken:
    // of Zed and Ann it is Ann, whose isPrimary stays false.
    const auto marked = std::find_if(personal.cbegin(), personal.cend(), [](const AgentProfile &p) { return p.isPrimary; });
    const AgentProfile primary = marked != personal.cend() ? *marked : personal.first();
    if (_primary != primary) setPrimaryProfile(primary);
    // The keys match what bootstrap reads back. A missing picture is stored as null, which
    // bootstrap reads as empty text and so as no picture.
    Json identity = Json::object();
    identity["uid"] = uid.toStdString();
    identity["id"] = primary.id.toStdString();
    identity["name"] = primary.name.toStdString();
    identity["imageUrl"] = primary.imageUrl ? Json(primary.imageUrl->toStdString()) : Json(nullptr);
    // The identity is just a cache for the next start, so a failed write is ignored and the
    // profiles set above stay in use.
    try {
        platform::prefs::KvBox::instance().setJson(QString::fromLatin1(IdentityKey), identity);
    } catch (const std::exception &) {
    }
}

QCoro::Task<> AgentRegistry::refresh() {
    if (_refreshing) co_return;
    _refreshing = true;
    QPointer<AgentRegistry> self(this);
    const QString uid = SignedInUser::uid();
    try {
        const std::optional<AgentProfile> found = co_await primary();
        // The registry may have been destroyed during the await, so members are reached through
        // self from here on.
        if (!self) co_return;
        // Reset before the uid check, so that returning early for another person does not leave
        // later refreshes blocked.
        self->_refreshing = false;
        // The person changed while we read: their primary is not this one.
        if (uid != SignedInUser::uid() || uid != self->_personUid) co_return;
        if (found && self->_primary != found) self->setPrimaryProfile(found);
    } catch (...) {
        if (self) self->_refreshing = false;
        // The flag is reset first, then the error goes on to whoever awaits refresh or
        // ensureLoaded.
        throw;
    }
}

// Reading can write: with an empty collection the default primary is stored and returned.
// primary() and deleteAgent go through here, so they can trigger that write too. Database errors
// are passed on to the caller.
QCoro::Task<QList<AgentProfile>> AgentRegistry::list() {
    const QString uid = SignedInUser::uid();
    const auto agents = agentsOf(uid);
    if (!agents) co_return {};
    const cloud::QuerySnapshot snap = co_await agents->get();
    if (!snap.empty()) co_return sorted(profilesOfSnapshot(snap));
    const AgentProfile first = AgentProfile::defaultPrimary();
    co_await agents->doc(first.id).set(first.toMap());
    co_return QList<AgentProfile>{first};
}

// Same choice as applySnapshot: the marked profile, else the first in sorted order.
QCoro::Task<std::optional<AgentProfile>> AgentRegistry::primary() {
    const QList<AgentProfile> all = co_await list();
    for (const AgentProfile &p : all)
        if (p.isPrimary) co_return p;
    if (!all.isEmpty()) co_return all.first();
    co_return std::nullopt;
}

QCoro::Task<std::optional<AgentProfile>> AgentRegistry::create(QString name) {
    const auto agents = agentsOf(SignedInUser::uid());
    if (!agents || name.trimmed().isEmpty()) co_return std::nullopt;
    // The reference comes before the write, so that its id can go into the profile itself.
    const cloud::DocumentReference ref = agents->doc();
    const AgentProfile p{.id = ref.id(), .name = name.trimmed(), .tools = QStringList{}, .mcpApps = QStringList{}, .skills = QStringList{}};
    co_await ref.set(p.toMap());
    co_return p;
}

// An unset change leaves its field alone, while an empty text is written as empty. A tagline of "
// Hi " with nothing else set writes one field, "Hi"; with no change set there is no write.
QCoro::Task<> AgentRegistry::update(QString agentId, Changes changes) {
    const auto agents = agentsOf(SignedInUser::uid());
    if (!agents) co_return;
    cloud::CloudMap fields;
    if (changes.imageUrl) fields.insert(QStringLiteral("imageUrl"), changes.imageUrl->trimmed());
    if (changes.systemPrompt) fields.insert(QStringLiteral("systemPrompt"), changes.systemPrompt->trimmed());
    if (changes.tagline) fields.insert(QStringLiteral("tagline"), changes.tagline->trimmed());
    if (fields.isEmpty()) co_return;
    // Merging keeps the fields not named here, such as the name.
    const cloud::SetOptions merge{true};
    co_await agents->doc(agentId).set(std::move(fields), merge);
}

// The tools field has three outcomes: everyTool removes it and wins over a given list, a list
// replaces it, and neither leaves it as stored. mcpApps and skills are replaced on each call, so
// pass the full lists.
QCoro::Task<> AgentRegistry::updateScope(QString agentId, QStringList mcpApps, QStringList skills,
                                         std::optional<QStringList> tools, bool everyTool) {
    const auto agents = agentsOf(SignedInUser::uid());
    if (!agents) co_return;
    cloud::CloudMap fields;
    if (everyTool) fields.insert(QStringLiteral("tools"), cloud::CloudValue::deleteField());
    else if (tools) fields.insert(QStringLiteral("tools"), agentListValue(*tools));
    fields.insert(QStringLiteral("mcpApps"), agentListValue(mcpApps));
    fields.insert(QStringLiteral("skills"), agentListValue(skills));
    const cloud::SetOptions merge{true};
    co_await agents->doc(agentId).set(std::move(fields), merge);
}

// Removes the three fields, where create and updateScope can store empty arrays. For tools the two
// are opposites: missing allows all, empty allows none.
QCoro::Task<> AgentRegistry::clearScope(QString agentId) {
    const auto agents = agentsOf(SignedInUser::uid());
    if (!agents) co_return;
    cloud::CloudMap fields;
    for (const char *key : {"tools", "mcpApps", "skills"}) fields.insert(QString::fromLatin1(key), cloud::CloudValue::deleteField());
    const cloud::SetOptions merge{true};
    co_await agents->doc(agentId).set(std::move(fields), merge);
}

QCoro::Task<bool> AgentRegistry::deleteAgent(QString agentId) {
    const auto agents = agentsOf(SignedInUser::uid());
    if (!agents) co_return false;
    // Checked against a new read and not _profiles, which may be behind or not loaded at all.
    const QList<AgentProfile> all = co_await list();
    const auto it = std::find_if(all.cbegin(), all.cend(), [&](const AgentProfile &p) { return p.id == agentId; });
    if (it == all.cend() || it->isPrimary) co_return false;
    co_await agents->doc(agentId).remove();
    co_return true;
}

// Stores the file and returns its address, but leaves the agent's document alone; the address gets
// there through update.
QCoro::Task<AgentRegistry::Upload> AgentRegistry::uploadImage(QString agentId, QString filePath) {
    const QString uid = SignedInUser::uid();
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (uid.isEmpty() || !project) co_return Upload{.error = QStringLiteral("You are signed out.")};
    // Lower-cased so that "Face.JPG" gives ".jpg" and image/jpeg. A name without a suffix gives
    // just "." and is refused.
    const QString ext = QStringLiteral(".") + QFileInfo(filePath).suffix().toLower();
    QString contentType;
    if (ext == QLatin1String(".png")) contentType = QStringLiteral("image/png");
    else if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) contentType = QStringLiteral("image/jpeg");
    else if (ext == QLatin1String(".webp")) contentType = QStringLiteral("image/webp");
    else co_return Upload{.error = QStringLiteral("Use a PNG, JPG or WebP image.")};

    // Comes after the type check, so a refused file reserves no storage.
    const std::optional<StorageGrant> grant = co_await StorageAccounting::reserveFile(filePath);
    if (!grant) co_return Upload{.error = QString::fromLatin1(StorageFullException::Message)};
    try {
        // The time in milliseconds gives a later upload its own path and leaves the earlier
        // picture's object in place, as in agent_avatars/u1/a7/avatar_5000.png at 5000 ms.
        const QString objectPath = QStringLiteral("agent_avatars/") + uid + u'/' + agentId + QStringLiteral("/avatar_") +
                                   QString::number(platform::Clock::current().now().millis()) + ext;
        const cloud::StorageReference ref = project->storage().ref(objectPath);
        const auto task = ref.putFile(filePath, cloud::SettableMetadata{contentType, std::nullopt, {}});
        auto settling = StorageAccounting::settle(task, ref, QStringLiteral("image"), *grant);
        // Awaited before the address is asked for, since the object has to be stored by then.
        co_await std::move(settling);
        const QString url = co_await ref.getDownloadURL();
        co_return Upload{.url = url};
    } catch (const cloud::CloudException &e) {
        co_return Upload{.error = e.message().isEmpty() ? e.code() : e.message()};
    } catch (const std::exception &e) {
        co_return Upload{.error = QString::fromUtf8(e.what())};
    }
}

} // namespace qh
