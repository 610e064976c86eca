/*
 * Resolves who a card is for and builds the who-filter menu from the same data. onInit() follows
 * the sign-in state: a change of user goes through setUser(), which drops the old data, and then
 * loadAvatars() and the user document watch fill in the avatars and the "Me" picture. Lookups by
 * id go through find(), which gathers the current candidates afresh and hands them to
 * resolveEntity(). Avatar documents are published only while _userId is still the id they were
 * read for. ActivityWhoFilter encodes each menu choice as a string in items() and decodes it in
 * choose().
 */
#include "features/loops/board/assignee_directory.h"

#include <QDebug>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "services/agent/delegation/agent_registry.h"
#include "platform/registry/registry.h"

namespace qh {

// ---- Assignee ----

Assignee Assignee::me() { return {QStringLiteral("__me__"), QStringLiteral("Me"), std::nullopt, AssigneeKind::me}; }

// Built once and shared by reference. agents() filters these ids out, and find() adds them back as
// its last candidates.
const QList<Assignee> &Assignee::objectAgents() {
    static const QList<Assignee> agents{
        {QStringLiteral("video"), QStringLiteral("Video agent"), std::nullopt, AssigneeKind::objectAgent},
        {QStringLiteral("music"), QStringLiteral("Music agent"), std::nullopt, AssigneeKind::objectAgent},
        {QStringLiteral("image"), QStringLiteral("Image agent"), std::nullopt, AssigneeKind::objectAgent},
        {QStringLiteral("board"), QStringLiteral("Board agent"), std::nullopt, AssigneeKind::objectAgent},
    };
    return agents;
}

// The id is checked before the kind, so "video" gets the movie icon even as a plain agent.
QString Assignee::fallbackIcon() const {
    if (id == QLatin1String("video")) return QStringLiteral("movie");
    if (id == QLatin1String("music")) return QStringLiteral("music_note");
    if (id == QLatin1String("image")) return QStringLiteral("image");
    if (id == QLatin1String("board")) return QStringLiteral("dashboard");
    switch (kind) {
    case AssigneeKind::me: return QStringLiteral("person");
    case AssigneeKind::agent: return QStringLiteral("smart_toy");
    case AssigneeKind::objectAgent: return QStringLiteral("auto_awesome");
    case AssigneeKind::avatar: return QStringLiteral("theater_comedy");
    }
    return QStringLiteral("person");
}

// ---- AssigneeDirectory ----

AssigneeDirectory::AssigneeDirectory(QObject *parent) : QObject(parent) {}

AssigneeDirectory::~AssigneeDirectory() = default;

void AssigneeDirectory::onInit() {
    // A source set before start-up is kept. The default one reads the registry on each call
    // instead of keeping a copy, since the ensureLoaded() started below is not awaited.
    if (!agentProfiles)
        agentProfiles = [] {
            QList<Assignee> out;
            const AgentRegistry &registry = AgentRegistry::instance();
            QList<AgentProfile> profiles = registry.profiles();
            if (const auto &primary = registry.primaryProfile()) {
                // The primary profile goes to the front when the list lacks it, and is not doubled
                // when the list already has it.
                bool listed = false;
                for (const AgentProfile &p : profiles) listed = listed || p.id == primary->id;
                if (!listed) profiles.prepend(*primary);
            }
            for (const AgentProfile &p : profiles) out << Assignee{p.id, p.name, p.imageUrl, AssigneeKind::agent};
            return out;
        };
    platform::fireAndForget(AgentRegistry::instance().ensureLoaded(), QStringLiteral("AssigneeDirectory"));
    auto *auth = AppCloud::auth();
    // Without auth there is no sign-in to follow, and the directory stays without a person until
    // setUser() is called.
    if (!auth) return;
    // The guarded pointer lets the callbacks below do nothing once the directory is gone.
    QPointer<AssigneeDirectory> self(this);
    _signIn = auth->authStateChanges([self](const auto &user) {
        if (!self) return;
        const QString uid = user ? user->uid : QString();
        if (uid != self->_userId) {
            // setUser() has to run before loadAvatars() below, which reads _userId. The previous
            // person's document watch is cancelled so that its avatar map does not land on the new
            // one; after a sign-out no new watch starts.
            self->setUser(uid);
            self->_loadedUser.clear();
            self->_userDoc.cancel();
            if (!uid.isEmpty())
                self->_userDoc = UserDocStream::watch(
                    [self](const UserDocStream::Snapshot &doc) {
                        if (!self) return;
                        const Json data = platform::cloud::toJson(doc.data());
                        self->setCurrentAvatar(json::valueOf(data, "currentAvatar"));
                    },
                    [](std::exception_ptr) {});
        }
        // Runs on each auth event, even for the same person: loadAvatars() returns at once if that
        // person's read is done or under way, and tries again after a failed one.
        platform::fireAndForget(self->loadAvatars(), QStringLiteral("AssigneeDirectory"));
    });
}

void AssigneeDirectory::onClose() {
    // Ends both watches; an avatar read already under way is not cancelled here.
    _signIn.cancel();
    _userDoc.cancel();
}

QCoro::Task<> AssigneeDirectory::loadAvatars() {
    auto *db = AppCloud::db();
    // A copy, because _userId may change while the reads are awaited; comparing the two afterwards
    // tells whether the result still belongs to the signed-in person.
    const QString uid = _userId;
    if (uid.isEmpty() || !db || _loadedUser == uid) co_return;
    // Claimed before the first await, so a second call for the same person returns early instead
    // of reading twice.
    _loadedUser = uid;
    QPointer<AssigneeDirectory> self(this);
    try {
        const platform::cloud::QuerySnapshot snap =
            co_await db->collection(QStringLiteral("users/%1/avatars").arg(uid)).get();
        if (!self || self->_userId != uid) co_return;
        QList<std::pair<QString, Json>> docs;
        bool hasOwn = false;
        for (const auto &doc : snap.docs()) {
            docs.append({doc.id(), platform::cloud::toJson(doc.data())});
            hasOwn = hasOwn || doc.id() == uid;
        }
        // The person's own avatar may keep its picture in the shared avatar collection.
        if (hasOwn) {
            Json own;
            for (const auto &[id, data] : docs)
                if (id == uid) own = data;
            // The second read happens only when the own document has no usable picture. The shared
            // document then replaces all of its data, not just the picture.
            if (!_firstUrl(own)) {
                try {
                    const platform::cloud::DocumentSnapshot shared = co_await db->doc(QStringLiteral("avatars/%1").arg(uid)).get();
                    if (!self || self->_userId != uid) co_return;
                    if (shared.exists())
                        for (auto &[id, data] : docs)
                            if (id == uid) data = platform::cloud::toJson(shared.data());
                } catch (const std::exception &) {
                    // Only the Me picture is missing then.
                }
            }
        }
        setAvatarDocuments(uid, docs);
    } catch (const std::exception &e) {
        qDebug().noquote() << "AssigneeDirectory: avatars failed:" << e.what();
        // Giving up the claim lets a later call retry. If the person has changed meanwhile,
        // _loadedUser is no longer this read's to clear.
        if (self && self->_userId == uid) self->_loadedUser.clear();
    }
}

std::shared_ptr<AssigneeDirectory> AssigneeDirectory::to() {
    return platform::Registry::instance().obtain<AssigneeDirectory>(platform::PutOptions{.permanent = true});
}

std::shared_ptr<AssigneeDirectory> AssigneeDirectory::registered() {
    return platform::Registry::instance().tryFind<AssigneeDirectory>();
}

void AssigneeDirectory::setUser(const QString &uid) {
    // A repeated id returns early, which keeps the loaded avatars and sends no signals. A real
    // change empties both photo sources too, so _pickMePhoto() cannot bring back the last person's
    // picture.
    if (uid == _userId) return;
    _userId = uid;
    _avatars.clear();
    _loaded = false;
    _ownAvatarPhoto.clear();
    _currentAvatarPhoto.clear();
    _mePhoto.clear();
    emit avatarsChanged();
    emit mePhotoChanged();
}

void AssigneeDirectory::setAvatarDocuments(const QString &uid, const QList<std::pair<QString, Json>> &docs) {
    // A read for a person who is no longer signed in publishes nothing.
    if (uid.isEmpty() || uid != _userId) return;
    QList<Assignee> avatars;
    for (const auto &[id, data] : docs) {
        // The person's own document only feeds the Me picture; listing it as well would show them
        // twice, as Me and as an avatar.
        if (id == uid) {
            _ownAvatarPhoto = _firstUrl(data).value_or(QString());
            continue;
        }
        const Json *name = json::member(data, "name");
        // A missing, non-string or blank name ends in the same placeholder.
        QString shown = name && name->is_string() ? json::string(name).trimmed() : QString();
        if (shown.isEmpty()) shown = QStringLiteral("Unnamed avatar");
        avatars << Assignee{id, shown, _firstUrl(data), AssigneeKind::avatar};
    }
    // The list and _loaded are set before either signal goes out, so listeners to both see the new
    // state.
    _avatars = std::move(avatars);
    _loaded = true;
    _pickMePhoto();
    emit avatarsChanged();
}

void AssigneeDirectory::setCurrentAvatar(const Json &currentAvatar) {
    // Anything but an object clears this source; the own avatar's picture, if there is one, still
    // decides.
    _currentAvatarPhoto = currentAvatar.is_object() ? _firstUrl(currentAvatar).value_or(QString()) : QString();
    _pickMePhoto();
}

void AssigneeDirectory::_pickMePhoto() {
    const QString photo = chooseMePhoto(_currentAvatarPhoto, _ownAvatarPhoto);
    // Both sources call this on each update, so an unchanged picture must not signal again.
    if (photo == _mePhoto) return;
    _mePhoto = photo;
    emit mePhotoChanged();
}

QString AssigneeDirectory::chooseMePhoto(const QString &currentAvatarPhoto, const QString &ownAvatarPhoto) {
    // The own avatar's picture wins, the current avatar's is the fallback, and two blanks give an
    // empty string.
    const QString own = ownAvatarPhoto.trimmed();
    return own.isEmpty() ? currentAvatarPhoto.trimmed() : own;
}

std::optional<QString> AssigneeDirectory::_firstUrl(const Json &map) {
    // Earlier keys win, and a blank or non-string value moves on to the next: a blank "imageUrl"
    // with "photoUrl" set to "p.png" gives "p.png".
    for (const char *key : {"imageUrl", "image_url", "photoUrl", "profileImage", "avatarUrl"}) {
        const Json *v = json::member(map, key);
        if (v && v->is_string()) {
            const QString url = json::string(v).trimmed();
            if (!url.isEmpty()) return url;
        }
    }
    return std::nullopt;
}

QString AssigneeDirectory::canonicalAgentId(const QString &id) {
    const QString trimmed = id.trimmed();
    // "studio" in any casing means the video agent. Other ids keep their case, so resolveEntity()
    // lowers the result itself.
    if (trimmed.toLower() == QLatin1String("studio")) return QStringLiteral("video");
    return trimmed;
}

QList<Assignee> AssigneeDirectory::agents() const {
    QList<Assignee> out;
    if (!agentProfiles) return out;
    for (const Assignee &profile : agentProfiles()) {
        // The person's own id is left out because everyone() already lists them as Me.
        if (!_userId.isEmpty() && profile.id == _userId) continue;
        const QString canonical = canonicalAgentId(profile.id);
        bool objectAgent = false;
        // Profiles that stand for an object agent, "studio" included, are dropped here.
        for (const Assignee &o : Assignee::objectAgents()) objectAgent = objectAgent || canonical == o.id;
        if (objectAgent) continue;
        Assignee a = profile;
        a.kind = AssigneeKind::agent;
        out << a;
    }
    return out;
}

QList<Assignee> AssigneeDirectory::everyone() const {
    QList<Assignee> out{Assignee::me()};
    out << agents();
    out << _avatars;
    return out;
}

std::optional<Assignee> AssigneeDirectory::resolveEntity(const QString &id, const QList<Assignee> &candidates,
                                                         const QString &userId) {
    const QString trimmed = id.trimmed();
    // An empty id, "__me__" and the person's own id mean Me before any candidate is looked at.
    if (trimmed.isEmpty() || trimmed == QLatin1String("__me__")) return Assignee::me();
    if (!userId.isEmpty() && trimmed == userId) return Assignee::me();
    // Ids match without regard to case and the first candidate wins: "Studio" becomes "video" and
    // finds the candidate with that id.
    const QString key = canonicalAgentId(trimmed).toLower();
    for (const Assignee &c : candidates)
        if (c.id != userId && c.id.toLower() == key) return c;
    // Only when no id matches is the text tried as an avatar's name. Two avatars sharing that name
    // bring matches to 2, and the result is empty rather than a pick between them.
    std::optional<Assignee> byName;
    int matches = 0;
    for (const Assignee &c : candidates)
        if (c.kind == AssigneeKind::avatar && c.id != userId && c.name.trimmed().toLower() == key) {
            byName = c;
            ++matches;
        }
    return matches == 1 ? byName : std::nullopt;
}

std::optional<Assignee> AssigneeDirectory::find(const QString &id) const {
    QList<Assignee> candidates = everyone();
    // Object agents come last, so an agent or avatar with the same id takes precedence.
    candidates << Assignee::objectAgents();
    return resolveEntity(id, candidates, _userId);
}

QString AssigneeDirectory::canonicalId(const QString &id) const {
    if (const std::optional<Assignee> a = find(id)) return a->id;
    // An id that resolves to nothing is still normalised, so it keeps a form to compare by.
    return canonicalAgentId(id);
}

QString AssigneeDirectory::nameFor(const std::optional<QString> &id) const {
    if (!id || id->isEmpty()) return QStringLiteral("Me");
    if (const std::optional<Assignee> a = find(*id)) return a->name;
    return QStringLiteral("Agent unavailable");
}

bool AssigneeDirectory::isAvatar(const QString &id) const {
    const std::optional<Assignee> a = find(id);
    return a && a->kind == AssigneeKind::avatar;
}

QList<Assignee> AssigneeDirectory::resolveMany(const QStringList &ids, const QSet<AssigneeKind> &kinds) const {
    QList<Assignee> out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const std::optional<Assignee> a = find(id);
        // Duplicates are judged by the resolved id, so "studio" and "video" yield one entry. Ids
        // that resolve to nothing or to another kind are left out.
        if (!a || !kinds.contains(a->kind) || seen.contains(a->id)) continue;
        seen.insert(a->id);
        out << *a;
    }
    return out;
}

QString AssigneeDirectory::stamp() const {
    // Three avatars and two profiles give "3/2"; the second number is counted before agents()
    // filters the list.
    return QString::number(_avatars.size()) + u'/' + QString::number(agentProfiles ? agentProfiles().size() : 0);
}

// ---- ActivityWhoFilter ----

QStringList ActivityWhoFilter::offeredAgents(const AssigneeDirectory &directory, const QStringList &agentsWithWork) {
    // These ids are resolved first, which puts them at the top of the menu. Others, music among
    // them, appear only if agentsWithWork names them.
    QStringList ids{QStringLiteral("primary"), QStringLiteral("board"), QStringLiteral("image"), QStringLiteral("video")};
    ids << agentsWithWork;
    QStringList out;
    for (const Assignee &a : directory.resolveMany(ids, {AssigneeKind::agent, AssigneeKind::objectAgent}))
        if (!out.contains(a.id)) out << a.id;
    return out;
}

QList<ActivityWhoFilter::Item> ActivityWhoFilter::items(const AssigneeDirectory &directory, const QStringList &agentsWithWork) {
    QList<Item> out{{QStringLiteral("Everyone"), QStringLiteral("__all__")}, {QStringLiteral("Me"), QStringLiteral("__me__")}};
    for (const QString &id : offeredAgents(directory, agentsWithWork)) out << Item{directory.nameFor(id), id};
    QStringList avatarIds;
    for (const Assignee &a : directory.avatars()) avatarIds << a.id;
    // Only the first avatar carries dividerBefore, which sets the avatars apart from the entries
    // above; without avatars there is no divider.
    bool first = true;
    for (const Assignee &a : directory.resolveMany(avatarIds, {AssigneeKind::avatar})) {
        out << Item{a.name, QStringLiteral("av:") + a.id, first};
        first = false;
    }
    return out;
}

QString ActivityWhoFilter::label(const AssigneeDirectory &directory, const BoardFilter &filter) {
    // Checked before the mode because choose() pairs an avatar with the mode everything, which
    // would otherwise read "Everyone".
    if (filter.avatarId) return directory.nameFor(filter.avatarId);
    switch (filter.mode) {
    case BoardFilterMode::mine: return QStringLiteral("Me");
    case BoardFilterMode::agent: return directory.nameFor(filter.agentId);
    case BoardFilterMode::everything: return QStringLiteral("Everyone");
    }
    return QStringLiteral("Everyone");
}

BoardFilter ActivityWhoFilter::choose(const QString &value) {
    if (value == QLatin1String("__all__")) return BoardFilter{};
    if (value == QLatin1String("__me__")) return BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt};
    // mid(3) drops the prefix that items() added, so "av:x1" filters on the avatar "x1". A value
    // in none of these forms is taken as an agent id without a lookup.
    if (value.startsWith(QLatin1String("av:"))) return BoardFilter{BoardFilterMode::everything, std::nullopt, value.mid(3)};
    return BoardFilter{BoardFilterMode::agent, value, std::nullopt};
}

} // namespace qh
