/*
 * Tracks the model calls that run through this server, so that a separate request can stop or
 * steer them. begin() lists a call and returns a Call object; when that ends, its entry moves to a
 * list of recent calls, where a stop can still find a turn that is between two calls. Stops are
 * remembered for the turn's next call to ask about, and steers wait in a queue until the turn
 * takes them. No method takes a lock, so all use has to come from one thread.
 */
#include "server/agent/turn_registry.h"

#include <QSet>
#include <algorithm>
#include "platform/time/clock.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

// How long a stop is remembered, and how long after its last model call a turn can still be
// stopped: longer than any tool a turn runs between two calls.
constexpr auto StopMemory = std::chrono::minutes(30);
constexpr qsizetype MaxSteersPerTurn = 20;

// The client's cleaning of one part of a turn run: letters, digits, "_" and "-", at most the
// last 64 of them.
QString turnRunPart(const QString &text) {
    QString out;
    for (const QChar c : text)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-') out += c;
    return out.size() > 64 ? out.right(64) : out;
}

// Empty text is refused, so a turn run that ends right after its prefix, without a stamp, matches
// no conversation.
bool allDigits(QStringView s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// Shared by the Call object and the registry's lists. endedAt has a meaning just for entries in
// the recent list, where prune() goes by it.
struct TurnRegistry::Entry {
    QString uid;
    QString turnRun;
    QString activityId;
    std::function<void()> onStop;
    bool acceptsSteers = false;
    bool stopped = false;
    platform::Timestamp startedAt;
    platform::Timestamp endedAt;
};

// ---- Call

TurnRegistry::Call::Call(std::weak_ptr<TurnRegistry> registry, std::shared_ptr<Entry> entry)
    : _registry(std::move(registry)), _entry(std::move(entry)) {}

TurnRegistry::Call::~Call() { end(); }

// Can be called more than once: the entry is let go the first time, and the destructor then finds
// nothing to do. The weak pointer covers a Call that outlives its registry.
void TurnRegistry::Call::end() {
    if (!_entry) return;
    if (auto registry = _registry.lock()) registry->forget(_entry);
    _entry.reset();
}

// Answers false once end() has run, even for a stopped call, so ask before ending it.
bool TurnRegistry::Call::isStopped() const { return _entry && _entry->stopped; }

// ---- TurnRegistry

std::shared_ptr<TurnRegistry> TurnRegistry::of(ServerContext &context) {
    if (!context.turns) context.turns = std::make_shared<TurnRegistry>();
    return context.turns;
}

// The conversation "c1" gives "turn_c1_". An id with no usable character gives an empty string,
// which callers must check for, because every text starts with an empty prefix.
QString TurnRegistry::turnRunPrefix(const QString &conversationId) {
    const QString part = turnRunPart(conversationId.trimmed());
    return part.isEmpty() ? QString() : QStringLiteral("turn_") + part + u'_';
}

TurnRegistry::Call TurnRegistry::begin(const QString &uid, const QString &turnRun, const QString &activityId,
                                       std::function<void()> onStop, bool acceptsSteers) {
    prune();
    auto entry = std::make_shared<Entry>();
    entry->uid = uid;
    entry->turnRun = turnRun.trimmed();
    entry->activityId = activityId.trimmed();
    entry->onStop = std::move(onStop);
    entry->acceptsSteers = acceptsSteers;
    entry->startedAt = platform::now();
    _calls.push_back(entry);
    // The caller must hold on to the returned Call while the model call runs; dropping it takes
    // the entry off the list at once.
    return Call(weak_from_this(), std::move(entry));
}

void TurnRegistry::forget(const std::shared_ptr<Entry> &entry) {
    const auto it = std::find(_calls.begin(), _calls.end(), entry);
    if (it == _calls.end()) return;
    _calls.erase(it);
    // Lets go of whatever the callback holds. stop() runs a copy of it, so a callback that ends
    // its own call does not destroy itself while running.
    entry->onStop = nullptr;
    entry->endedAt = platform::now();
    // An entry with neither name could not be matched by a later stop, so it is not kept.
    if (!entry->turnRun.isEmpty() || !entry->activityId.isEmpty()) _recent.push_back(entry);
}

void TurnRegistry::prune() {
    const platform::Timestamp cutoff = platform::Timestamp::fromMicros(
        platform::now().micros() - std::chrono::duration_cast<platform::Micros>(StopMemory).count());
    // Old recent entries go first, since the steers below are kept just for turns still found in
    // one of the two lists.
    std::erase_if(_recent, [&](const auto &e) { return e->endedAt < cutoff; });
    std::erase_if(_stopped, [&](const auto &s) { return s.second < cutoff; });
    // Steers wait between two model calls of their turn, and go with it.
    const auto known = [&](const auto &list, const auto &key) {
        return std::any_of(list.begin(), list.end(), [&](const auto &e) { return e->uid == key.first && e->turnRun == key.second; });
    };
    std::erase_if(_steers, [&](const auto &s) { return !known(_calls, s.first) && !known(_recent, s.first); });
}

// A run id decides alone, and the conversation is not looked at. Otherwise "chat_x" and
// "c_legacy_chat_x" both match "turn_chat_x_17" and "turn_c_legacy_chat_x_17".
bool TurnRegistry::names(const Entry &entry, const QString &conversationId, const QString &runId) const {
    const QString run = runId.trimmed();
    if (!run.isEmpty()) return run == entry.turnRun || run == entry.activityId;
    const QString conversation = conversationId.trimmed();
    if (conversation.isEmpty()) return false;
    // The chat may name a thread with or without its legacy prefix.
    const QString legacy = QStringLiteral("c_legacy_");
    const QString bare = conversation.startsWith(legacy) ? conversation.mid(legacy.size()) : conversation;
    for (const QString &form : {bare, legacy + bare}) {
        const QString prefix = turnRunPrefix(form);
        // The rest is the run stamp, digits only: "turn_a_1" is not a turn of conversation "a_1".
        if (!prefix.isEmpty() && entry.turnRun.startsWith(prefix) && allDigits(QStringView(entry.turnRun).mid(prefix.size())))
            return true;
    }
    return false;
}

bool TurnRegistry::isStopped(const QString &uid, const QString &turnRun) const {
    return _stopped.contains({uid, turnRun.trimmed()});
}

int TurnRegistry::stop(const QString &uid, const QString &conversationId, const QString &runId) {
    prune();
    const platform::Timestamp now = platform::now();
    std::vector<std::shared_ptr<Entry>> hit;
    for (const auto &e : _calls)
        if (e->uid == uid && !e->stopped && names(*e, conversationId, runId)) hit.push_back(e);
    // Counts turns rather than calls: two calls of one turn count once, and a call without a turn
    // run is told apart by its address.
    QSet<QString> turns;
    for (const auto &e : _recent)
        if (e->uid == uid && names(*e, conversationId, runId) && !e->turnRun.isEmpty()) {
            // The turn has no call to interrupt here; the mark is what its next call finds through
            // isStopped().
            _stopped[{uid, e->turnRun}] = now;
            turns.insert(e->turnRun);
        }
    for (const auto &e : hit) {
        e->stopped = true;
        if (!e->turnRun.isEmpty()) _stopped[{uid, e->turnRun}] = now;
        _steers.erase({uid, e->turnRun});
        turns.insert(e->turnRun.isEmpty() ? QStringLiteral("#%1").arg(quintptr(e.get())) : e->turnRun);
    }
    // onStop may end the call (and so change the lists): run them last.
    for (const auto &e : hit)
        if (auto fn = e->onStop) fn();
    return int(turns.size());
}

bool TurnRegistry::steer(const QString &uid, const QString &conversationId, const QString &message) {
    for (const auto &e : _calls) {
        if (e->uid != uid || e->stopped || !e->acceptsSteers || !names(*e, conversationId, {})) continue;
        QStringList &queued = _steers[{uid, e->turnRun}];
        // A full queue refuses the message and keeps the earlier ones; there is room again once
        // takeSteers() has emptied it.
        if (queued.size() >= MaxSteersPerTurn) return false;
        queued.append(message);
        return true;
    }
    return false;
}

QStringList TurnRegistry::takeSteers(const QString &uid, const QString &turnRun) {
    const auto it = _steers.find({uid, turnRun.trimmed()});
    if (it == _steers.end()) return {};
    // Hands over the messages in the order they came and removes the queue, so each is taken once.
    QStringList out = std::move(it->second);
    _steers.erase(it);
    return out;
}

std::vector<TurnRegistry::Running> TurnRegistry::running(const QString &uid) const {
    std::vector<Running> out;
    for (const auto &e : _calls)
        if (e->uid == uid && !e->stopped) out.push_back({e->turnRun, e->activityId, e->startedAt});
    return out;
}

} // namespace qh::server
