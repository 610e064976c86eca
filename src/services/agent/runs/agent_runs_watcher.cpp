/*
 * Follows the signed-in person's run documents and keeps the list of live ones, signalling when
 * that list changes in a way worth showing. start hooks the sign-in state once and attaches to a
 * person, attach opens the snapshot stream, and each snapshot lands in _docs, from which recompute
 * builds _runs. A timer repeats recompute on the same documents, because a run that dies just goes
 * silent and no snapshot announces it. stopStream empties all of this on sign-out or before
 * another person's stream opens.
 */
#include "services/agent/runs/agent_runs_watcher.h"
#include <QDateTime>
#include <QPointer>
#include <chrono>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/agent_run_status.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

QString runText(const cloud::CloudMap &data, const QString &key) {
    const cloud::CloudValue *v = data.find(key);
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString().trimmed() : QString();
}

// Any value in its text form (for "writer" and the stop mark).
QString runTextForm(const cloud::CloudValue *v) {
    if (!v || v->isNull()) return QString();
    switch (v->type()) {
    case cloud::CloudValue::Type::String: return v->toString();
    case cloud::CloudValue::Type::Bool: return v->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case cloud::CloudValue::Type::Integer: return QString::number(v->toInt());
    case cloud::CloudValue::Type::Double: return QString::number(v->toDouble());
    case cloud::CloudValue::Type::Timestamp: return QString::number(v->toTimestamp().micros());
    // Still not empty, so the caller can tell that some value is there.
    default: return QStringLiteral("?");
    }
}

} // namespace

QString AgentRunInfo::realDevice(const QString &name) { return AgentRunStatus::cleanDeviceName(name); }

std::optional<platform::Timestamp> AgentRunInfo::_when(const cloud::CloudValue &value) {
    if (value.type() == cloud::CloudValue::Type::Timestamp) return value.toTimestamp();
    // Times may also be ISO text. Blank or unreadable text gives none, so callers can try the next
    // field.
    if (value.type() == cloud::CloudValue::Type::String && !value.toString().trimmed().isEmpty()) {
        const QDateTime parsed = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
        if (parsed.isValid()) return platform::Timestamp::fromDateTime(parsed);
    }
    return std::nullopt;
}

std::optional<AgentRunInfo> AgentRunInfo::from(const cloud::CloudMap &data, const QString &id, bool pendingWrites) {
    if (!AgentRunStatus::isLive(data)) return std::nullopt;
    const platform::Timestamp now = AppCloud::agreedNow();
    AgentRunInfo r;
    r.lastSeen = _when(data.value(QStringLiteral("heartbeatAt")));
    // Fallback order: the heartbeat, then now for a local write still waiting for its server time,
    // otherwise updatedAt, and startedAt last. If none can be read, lastSeen stays empty.
    if (!r.lastSeen) {
        if (pendingWrites) r.lastSeen = now;
        else r.lastSeen = _when(data.value(QStringLiteral("updatedAt")));
        if (!r.lastSeen) r.lastSeen = _when(data.value(QStringLiteral("startedAt")));
    }
    // Keeps the last path segment: "users/u1/agent_runs/run_a" gives "run_a", and a bare id is
    // unchanged.
    r.id = id.section(QLatin1Char('/'), -1);
    r.conversationId = runText(data, QStringLiteral("conversationId"));
    r.surface = runText(data, QStringLiteral("surface"));
    r.device = realDevice(runText(data, QStringLiteral("device")));
    r.title = runText(data, QStringLiteral("title"));
    const cloud::CloudValue steps = data.value(QStringLiteral("steps"));
    r.steps = steps.isNumber() ? steps.toInt() : 0;
    // Only a real timestamp is taken. When the key is missing, now stands in while the write is
    // pending; otherwise the field keeps its default.
    const cloud::CloudValue started = data.value(QStringLiteral("startedAt"));
    if (started.type() == cloud::CloudValue::Type::Timestamp) r.startedAt = started.toTimestamp();
    else if (!data.contains(QStringLiteral("startedAt")) && pendingWrites) r.startedAt = now;
    r.taskId = runText(data, QStringLiteral("taskId"));
    r.parentRunId = runText(data, QStringLiteral("parentRunId"));
    r.agentId = runText(data, QStringLiteral("agentId"));
    const QString phase = runText(data, QStringLiteral("phase"));
    // A blank phase must not overwrite the default the struct starts with.
    if (!phase.isEmpty()) r.phase = phase;
    r.stopRequestedAt = _when(data.value(QStringLiteral("stopRequestedAt")));
    r.writer = runTextForm(data.find(QStringLiteral("writer"))).trimmed();
    return r;
}

QString AgentRunInfo::whereLabel() const {
    // A real device name wins over the surface. A desktop run on a computer called "localhost" has
    // an empty device by now, so it reads "your desktop".
    if (!device.isEmpty()) return device;
    if (surface == QLatin1String("server") || surface == QLatin1String("cloud")) return QStringLiteral("Quarnhold");
    if (surface == QLatin1String("desktop")) return QStringLiteral("your desktop");
    if (surface == QLatin1String("mobile")) return QStringLiteral("your phone");
    if (surface == QLatin1String("web") || surface == QLatin1String("chat")) return QStringLiteral("your browser");
    if (surface == QLatin1String("board")) return QStringLiteral("the board editor");
    if (surface == QLatin1String("image")) return QStringLiteral("the image editor");
    if (surface == QLatin1String("video") || surface == QLatin1String("studio")) return QStringLiteral("the video editor");
    if (surface == QLatin1String("music")) return QStringLiteral("the music editor");
    return QStringLiteral("another device");
}

AgentRunInfo AgentRunInfo::copyWith(const Changes &changes) const {
    AgentRunInfo copy = *this;
    // An unset member of changes means "keep", so only the given values replace those in the copy.
    if (changes.conversationId) copy.conversationId = *changes.conversationId;
    if (changes.phase) copy.phase = *changes.phase;
    if (changes.stopRequestedAt) copy.stopRequestedAt = *changes.stopRequestedAt;
    if (changes.title) copy.title = *changes.title;
    return copy;
}

AgentRunsWatcher::AgentRunsWatcher(QObject *parent) : QObject(parent) {}

AgentRunsWatcher::~AgentRunsWatcher() { _tick.cancel(); }

AgentRunsWatcher &AgentRunsWatcher::instance() {
    auto &registry = platform::Registry::instance();
    // Callers share one watcher, made on the first call, and so share one stream per person.
    if (auto found = registry.tryFind<AgentRunsWatcher>()) return *found;
    return *registry.put(std::make_shared<AgentRunsWatcher>(), {.permanent = true});
}

QString AgentRunsWatcher::chatKey(const QString &threadId) {
    QString id = threadId.trimmed();
    // The prefix is 9 characters long: "c_legacy_42" becomes "42", so both spellings of a thread's
    // id name the same chat.
    if (id.startsWith(QLatin1String("c_legacy_"))) id = id.mid(9);
    return id;
}

bool AgentRunsWatcher::sameChat(const QString &a, const QString &b) {
    const QString key = chatKey(a);
    // An empty key matches nothing; otherwise runs without a conversation would all count as the
    // same chat.
    return !key.isEmpty() && key == chatKey(b);
}

bool AgentRunsWatcher::isLive(const QString &chatId) const {
    if (chatId.trimmed().isEmpty()) return false;
    // Reads the list from the last recompute, so a run that has just gone silent can still count
    // until the next tick.
    for (const AgentRunInfo &run : _runs) {
        if (sameChat(chatId, run.conversationId)) return true;
    }
    return false;
}

void AgentRunsWatcher::start(const QString &uid) {
    try {
        // The flag is set only once auth is available, so an earlier start leaves the hook to a
        // later one, and repeated starts do not subscribe twice.
        if (!_authWatched) {
            if (auto *auth = AppCloud::auth()) {
                _authWatched = true;
                // Callbacks may fire after the watcher is gone; the guarded pointer is then null
                // and they return.
                QPointer<AgentRunsWatcher> self(this);
                _authSub = auth->authStateChanges([self](const std::optional<cloud::CloudUser> &user) {
                    if (!self) return;
                    if (!user) self->stopStream();
                    else self->attach(user->uid);
                });
            }
        }
        // A blank uid means whoever is signed in now.
        const QString who = uid.trimmed().isEmpty() ? SignedInUser::uid() : uid.trimmed();
        if (!who.isEmpty()) attach(who);
    } catch (const std::exception &) {
        // Nothing to watch yet; the next start or sign-in tries again.
    }
}

void AgentRunsWatcher::attach(const QString &uid) {
    if (uid.isEmpty() || !AppCloud::db()) return;
    // start and the sign-in callback can both ask for the same person. An active stream is kept,
    // while one that has ended is opened again.
    if (_uid == uid && _sub.isActive()) return;
    // Must come before _uid is set, because it resets _uid. It also drops the previous person's
    // runs, so they do not show for the next one.
    stopStream();
    _uid = uid;
    QPointer<AgentRunsWatcher> self(this);
    _sub = AgentRunStatus::collection(uid).onSnapshot(
        [self](const cloud::QuerySnapshot &snap) {
            if (!self) return;
            // A snapshot holds the full result, so the list is rebuilt, not patched. Dead runs
            // stay in it too, since liveness is judged again on every recompute.
            self->_docs.clear();
            for (const cloud::DocumentSnapshot &doc : snap.docs()) {
                self->_docs.append({doc.id(), doc.data(), doc.metadata().hasPendingWrites});
            }
            self->recompute();
        },
        [](const cloud::CloudException &) {});
    if (!_tick.isActive()) {
        // At 5 seconds, a run disappears at most about one tick after its beat passes the 20
        // second limit.
        _tick = platform::Clock::current().periodic(std::chrono::seconds(5), [self] {
            if (self) self->recompute();
        });
    }
}

void AgentRunsWatcher::stopStream() {
    _sub.cancel();
    _tick.cancel();
    _uid.reset();
    _docs.clear();
    if (!_runs.isEmpty()) {
        _runs.clear();
        // The key must go with the runs. If it stayed, the same runs arriving again would compare
        // as unchanged and _runs would remain empty.
        _changeKey.clear();
        emit runsChanged();
    }
}

void AgentRunsWatcher::recompute() {
    QList<AgentRunInfo> runs;
    QStringList keys;
    for (const Doc &doc : _docs) {
        if (auto run = AgentRunInfo::from(doc.data, doc.id, doc.pendingWrites)) {
            // One entry per live run, such as "run_a|Reading files|running|0", where the last part
            // tells whether it is stopping. A new field that should trigger a redraw has to be
            // added here.
            keys << QStringList{run->id, run->title, run->phase, run->stopping() ? QStringLiteral("1") : QStringLiteral("0")}
                        .join(QLatin1Char('|'));
            runs.append(std::move(*run));
        }
    }
    const QString key = keys.join(QLatin1Char(','));
    // A fresh beat or step count alone changes no key, so nothing is emitted and _runs keeps the
    // values it had. This spares listeners a signal for every heartbeat.
    if (key == _changeKey) return;
    _changeKey = key;
    // Replaced before the signal, so a listener that reads the runs sees the new list.
    _runs = std::move(runs);
    emit runsChanged();
}

} // namespace qh
