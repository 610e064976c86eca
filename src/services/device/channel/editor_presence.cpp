/*
 * Keeps a live list of the signed-in user's recent editor sessions while somebody needs it.
 * acquire(), release(), sign-in changes and the application state all lead to reconcile(), which
 * starts the cloud subscription or schedules its end. Snapshots fill _cache in the order of the
 * query, and republish() passes the recent part on to _sessions, the list that listeners are told
 * about. attach() has to run before sign-in changes reach this object.
 */
#include "services/device/channel/editor_presence.h"

#include <QGuiApplication>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"

namespace qh {

namespace {

using platform::cloud::CloudValue;

// Present means text; null counts as absent.
void requireText(const platform::cloud::CloudMap &data, const QString &key) {
    const CloudValue *v = data.find(key);
    if (v && !v->isNull() && v->type() != CloudValue::Type::String) throw UnreadableSession{};
}

QString textOf(const platform::cloud::CloudMap &data, const QString &key) {
    const CloudValue *v = data.find(key);
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

} // namespace

std::optional<ZqEditorSession> ZqEditorSession::fromDoc(const QString &id, const platform::cloud::CloudMap &data) {
    // Type checks come before the surface check, so a wrongly typed field throws even for a
    // surface that would be skipped.
    for (const char *key : {"docId", "title", "conversationId", "client"}) requireText(data, QString::fromLatin1(key));
    ZqEditorSession s;
    s.id = id;
    s.surface = textOf(data, QStringLiteral("surface")).trimmed();
    static const QStringList known{QStringLiteral("board"), QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("chat")};
    // An unknown surface drops this session alone, whereas the exception above makes the caller
    // discard the snapshot.
    if (!known.contains(s.surface)) return std::nullopt;
    s.title = textOf(data, QStringLiteral("title"));
    s.conversationId = textOf(data, QStringLiteral("conversationId"));
    const CloudValue *seen = data.find(QStringLiteral("lastSeen"));
    // A missing time becomes 0, the epoch, so republish() sees the session as long past.
    s.lastSeen = seen && seen->isNumber() ? seen->toInt() : 0;
    return s;
}

QString ZqEditorSession::label() const {
    if (surface == QLatin1String("board")) return QStringLiteral("Board");
    if (surface == QLatin1String("image")) return QStringLiteral("Image");
    if (surface == QLatin1String("video")) return QStringLiteral("Studio");
    if (surface == QLatin1String("chat")) return QStringLiteral("Chat");
    return surface;
}

// A video session titled Teaser shows as "Studio · Teaser", one with a blank title as "Studio".
QString ZqEditorSession::display() const {
    const QString t = title.trimmed();
    return t.isEmpty() ? label() : label() + QStringLiteral(" · ") + t;
}

EditorPresence &EditorPresence::instance() {
    static EditorPresence presence;
    return presence;
}

// May be called again: the sign-in listener and the application listener are each guarded against
// a second connection.
void EditorPresence::attach() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!_auth.isActive() && auth)
        _auth = auth->authStateChanges([this](const std::optional<platform::cloud::CloudUser> &user) {
            onUid(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
    // Takes a user who is already signed in without waiting for the callback; a later callback
    // with the same uid is ignored by onUid().
    if (auth && auth->currentUser()) {
        _uid = auth->currentUser()->uid;
        reconcile();
    }
    if (_attached) return;
    _attached = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            setBackground(state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended);
        });
}

void EditorPresence::onUid(const std::optional<QString> &uid) {
    if (uid == _uid) return;
    // Runs before _uid changes, so the old user's subscription and sessions are gone when the new
    // one starts.
    stop();
    _uid = uid;
    if (_uid) reconcile();
}

void EditorPresence::setBackground(bool background) {
    _background = background;
    reconcile();
}

void EditorPresence::acquire() {
    ++_refs;
    reconcile();
}

void EditorPresence::release() {
    // Held at 0, so a surplus release does not swallow a later acquire().
    _refs = std::max(0, _refs - 1);
    reconcile();
}

// Starting is immediate but stopping waits for IdleStop, so a release followed shortly by an
// acquire keeps the same subscription. A timer that is already running is not restarted.
void EditorPresence::reconcile() {
    if (_refs > 0 && !_background && _uid) {
        _idleTimer.cancel();
        start();
        return;
    }
    if (_subscribed && !_idleTimer.isActive())
        _idleTimer = platform::Clock::current().singleShot(IdleStop, [this] {
            _idleTimer = {};
            if (_refs > 0 && !_background) return;
            stopListening();
        });
}

void EditorPresence::start() {
    if (_subscribed) return;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!_uid || !db) return;
    _subscribed = true;
    _snapshots = db->collection(QStringLiteral("users/%1/agent_sessions").arg(*_uid))
                     .orderBy(QStringLiteral("lastSeen"), platform::cloud::Direction::Descending)
                     .limit(Limit)
                     .onSnapshot(
                         [this](const platform::cloud::QuerySnapshot &snap) {
                             QList<ZqEditorSession> read;
                             try {
                                 for (const auto &doc : snap.docs())
                                     if (auto s = ZqEditorSession::fromDoc(doc.id(), doc.data())) read << *s;
                             } catch (const UnreadableSession &) {
                                 return;  // the whole snapshot is unusable; the list stays
                             }
                             _cache = std::move(read);
                             republish();
                         },
                         [](const auto &) {});
    // Sessions go stale as time passes without a new snapshot, so the filter also runs on a timer.
    if (!_republishTimer.isActive()) _republishTimer = platform::Clock::current().periodic(Republish, [this] { republish(); });
    // After an idle stop _cache still holds its sessions, and those still recent can be shown
    // before the first snapshot comes.
    republish();
}

void EditorPresence::republish() {
    const qint64 cutoff = platform::now().millis() - FreshMs;
    QList<ZqEditorSession> kept;
    for (const ZqEditorSession &s : _cache)
        if (s.lastSeen >= cutoff) kept << s;
    bool same = kept.size() == _sessions.size();
    for (int i = 0; same && i < kept.size(); ++i) same = kept[i].id == _sessions[i].id;
    if (same) return;
    _sessions = std::move(kept);
    emit sessionsChanged();
}

// Keeps _cache and _sessions; stop() is the one that clears them, for a change of user.
void EditorPresence::stopListening() {
    _snapshots.cancel();
    _subscribed = false;
    _republishTimer.cancel();
}

void EditorPresence::stop() {
    _idleTimer.cancel();
    stopListening();
    _cache.clear();
    if (_sessions.isEmpty()) return;
    _sessions.clear();
    emit sessionsChanged();
}

} // namespace qh
