#include "platform/cloud/db/db_core.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QScopeGuard>
#include <cstdlib>

#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/remote_link.h"
#include "platform/cloud/db/resource_path.h"

// The remote mode: the local store is the cache of the server's documents for the signed-in
// person, kept current over one stream; the pending queue and the overlays are the embedded
// engine's own, only the acknowledgements come from the server.
namespace qh::platform::cloud::detail {

namespace {

CloudMap frame(const char *type) { return CloudMap{{QStringLiteral("t"), QString::fromLatin1(type)}}; }

using stream::kWindowBytes;
using stream::kWindowFrames;
// A folded write stays within a batch's writes and half the window's bytes, so that the
// window still holds two.
constexpr FoldLimits kFoldLimits{500, kWindowBytes / 2};
// What is kept of the batches acknowledged lately, newest first: an asynchronous standby lags
// its primary by moments, so the writes a failover loses are the last ones.
constexpr std::size_t kKeptAcknowledged = 2000;
constexpr qint64 kKeptAcknowledgedBytes = 8 * 1024 * 1024;

} // namespace

bool DbCore::remoteSettled() const {
    if (!isRemote() || !_open || !_linkUp || !_networkEnabled) return true;
    if (!_current || !_syncs.empty() || !_commits.empty()) return false;
    return _holdAcks || _pending.empty();
}

void DbCore::reconnect() {
    if (!isRemote()) return;
    _seemsOffline = false;
    if (_link) _link->restart();
    else updateLink();
}

void DbCore::updateLink() {
    if (!isRemote() || !_open) return;
    const bool wanted = _linkUp && _networkEnabled;
    if (!wanted) {
        if (_link) _link->stop();
        return;
    }
    if (!_link) {
        const std::weak_ptr<DbCore> weak = weak_from_this();
        RemoteLink::Callbacks callbacks;
        callbacks.opened = [weak](const QString &token) {
            if (auto core = weak.lock()) core->linkOpened(token);
        };
        callbacks.frame = [weak](const QByteArray &bytes) {
            if (auto core = weak.lock()) core->linkFrame(bytes);
        };
        callbacks.closed = [weak] {
            if (auto core = weak.lock()) core->linkClosed();
        };
        callbacks.failed = [weak](const QString &refusal) {
            if (auto core = weak.lock()) {
                if (!refusal.isEmpty()) core->_linkRefusal = refusal;
                core->endCurrentWaits(true);
            }
        };
        callbacks.pinged = [weak] {
            if (auto core = weak.lock()) core->askServerClock();
        };
        callbacks.clockJumped = [weak](std::int64_t jump) {
            if (auto core = weak.lock()) core->clockJumped(jump);
        };
        _link = std::make_shared<RemoteLink>(*_settings.remote, std::move(callbacks));
    }
    _link->start();
}

void DbCore::linkOpened(const QString &token) {
    _welcomed = false;
    _serverFolds = false;
    _sendAgain = false;
    _sentUpTo = 0;
    _clockAsked = 0;
    _inFlight.clear();
    _inFlightBytes = 0;
    CloudMap hello = frame("hello");
    hello.insert(QStringLiteral("token"), token);
    hello.insert(QStringLiteral("client"), _clientId);
    hello.insert(QStringLiteral("since"), _since);
    // The history of the server's database that version belongs to (see the welcome).
    if (const std::int64_t history = _store->metaValue(QStringLiteral("remote_history"))) hello.insert(QStringLiteral("history"), history);
    // This computer's clock, which the server compares with its own (older servers ignore it).
    noticeClockSet();
    _helloSentAt = Clock::current().monotonic();
    hello.insert(QStringLiteral("clock"), ownNow().micros());
    _link->send(stream::encode(hello));
}

void DbCore::measureClockOffset(const CloudMap &answer, Micros asked) {
    const CloudValue *server = answer.find(QStringLiteral("clock"));
    if (!server || server->type() != CloudValue::Type::Integer) return;  // an older server
    // The server read its clock between the question and the answer: taken as half way,
    // counted back from now on the monotonic clock, so a clock set meanwhile is read as it is now.
    const std::int64_t roundTrip = std::max<std::int64_t>((Clock::current().monotonic() - asked).count(), 0);
    const std::int64_t offset = correctedSkew(ownNow().micros() - roundTrip / 2 - server->toInt());
    const std::optional<std::int64_t> was = std::exchange(_clockOffset, offset);
    // Measured on every quiet spell: the file and the log hear of a change, not of each measure.
    if (was && std::abs(*was - offset) < 100'000) return;
    try {
        _store->setMetaValue(QStringLiteral("remote_clock_offset"), offset);
    } catch (const CloudException &) {}
    if (std::abs(offset) >= 2'000'000 && (!was || std::abs(*was - offset) >= 1'000'000))
        qInfo().noquote() << QStringLiteral("[CloudDb] this computer's clock runs %1 s %2 the server's")
                                 .arg(std::abs(offset) / 1e6, 0, 'f', 1)
                                 .arg(offset > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"));
}

void DbCore::askServerClock() {
    if (!_link || !_link->isOpen() || !_welcomed) return;
    // One question at a time; a newer one replaces an unanswered one.
    _clockAsked = ++_clockAskCount;
    CloudMap ask = frame("clock");
    ask.insert(QStringLiteral("id"), _clockAsked);
    _clockAskedAt = Clock::current().monotonic();
    ask.insert(QStringLiteral("clock"), ownNow().micros());
    _link->send(stream::encode(ask));
}

void DbCore::clockJumped(std::int64_t jump) {
    qInfo().noquote() << QStringLiteral("[CloudDb] this computer's clock was set %1 s %2")
                             .arg(std::abs(jump) / 1e6, 0, 'f', 1)
                             .arg(jump > 0 ? QStringLiteral("ahead") : QStringLiteral("back"));
    // Until the server answers (or while it cannot), the offset moves with the clock: what was
    // measured against the old reading is off by the jump.
    if (_clockOffset) {
        _clockOffset = correctedSkew(*_clockOffset + jump);
        try {
            _store->setMetaValue(QStringLiteral("remote_clock_offset"), *_clockOffset);
        } catch (const CloudException &) {}
    }
    askServerClock();
}

void DbCore::noticeClockSet() {
    if (_link) _link->checkClock();
}

void DbCore::setCurrent(bool current) {
    const bool was = isOnline();
    _current = current;
    if (current) endCurrentWaits(false);
    onlineChanged(was);
}

std::shared_ptr<WriteCompletion> DbCore::untilCurrent() {
    auto done = std::make_shared<WriteCompletion>();
    if (!isRemote() || !_open || !_linkUp || !_networkEnabled || _current || _seemsOffline || !_link) {
        done->finish(nullptr);
        return done;
    }
    _currentWaits.push_back(done);
    if (!_currentWaitTimer.isActive()) {
        const std::weak_ptr<DbCore> weak = weak_from_this();
        _currentWaitTimer = Clock::current().singleShot(FirstAnswerLimit, [weak] {
            if (auto core = weak.lock()) core->endCurrentWaits(true);
        });
    }
    return done;
}

void DbCore::endCurrentWaits(bool offline) {
    _seemsOffline = offline;
    _currentWaitTimer = {};
    for (auto &w : std::exchange(_currentWaits, {})) w->finish(nullptr);
}

void DbCore::linkClosed() {
    _welcomed = false;
    _serverFolds = false;
    _sendAgain = false;
    _sentUpTo = 0;
    _inFlight.clear();
    _inFlightBytes = 0;
    // Unacknowledged batches stay queued and go again on the next stream; the server applies
    // each id once. A commit in flight has an unknown outcome.
    for (auto &b : _pending) b.ackedAt = -1;
    failRemoteWaits(dbError(codes::Unavailable, QStringLiteral("The connection to the server was lost")));
    setCurrent(false);
    endCurrentWaits(true);
}

void DbCore::failRemoteWaits(const CloudException &error) {
    const auto e = std::make_exception_ptr(error);
    // A commit already sent may have been applied: its caller must not take it for refused.
    const auto sent = std::make_exception_ptr(
        dbError(codes::Unknown, QStringLiteral("The connection to the server ended after the transaction's commit was sent; its outcome is unknown")));
    auto commits = std::move(_commits);
    _commits.clear();
    for (auto &[id, c] : commits) c->done->finish(sent);
    auto syncs = std::move(_syncs);
    _syncs.clear();
    for (auto &[id, s] : syncs) s->finish(e);
    // Reads waiting for the first answer go on, from the cache.
    for (auto &w : std::exchange(_currentWaits, {})) w->finish(nullptr);
    _currentWaitTimer = {};
}

void DbCore::linkFrame(const QByteArray &bytes) {
    if (!_open) return;
    CloudMap f;
    try {
        f = stream::decode(bytes);
    } catch (const CloudException &) {
        qWarning() << "[CloudDb] dropping a malformed frame from the server";
        return;
    }
    const QString t = stream::text(f, "t");
    if (t == QLatin1String("changes")) {
        receiveChanges(f.value(QStringLiteral("docs")), stream::integer(f, "upTo"));
    } else if (t == QLatin1String("welcome")) {
        const QString uid = stream::text(f, "uid");
        // A cache holds one person's documents: another person's sign-in starts it afresh.
        const std::int64_t person = personMark(uid);
        const std::int64_t known = _store->metaValue(QStringLiteral("remote_person"));
        const bool otherPerson = known && known != person;
        // The server's database came back with another history (a standby promoted, a restore):
        // this cache's version is of the old one, so the server sends everything again.
        const std::int64_t history = f.value(QStringLiteral("history")).type() == CloudValue::Type::Integer ? stream::integer(f, "history") : 0;
        const std::int64_t knownHistory = _store->metaValue(QStringLiteral("remote_history"));
        if (history && !otherPerson && history != knownHistory) {
            if (knownHistory) {
                qInfo() << "[CloudDb] the server's database has another history: taking every document again";
                _since = 0;
                _store->setMetaValue(QStringLiteral("remote_since"), 0);
            }
            _store->setMetaValue(QStringLiteral("remote_history"), history);
        }
        // A server whose newest version is older than this cache's (its files were replaced)
        // no longer has some of what the cache holds.
        const bool serverForgot = stream::integer(f, "version") < _since;
        // Writes this person left unsent at a sign-out come back; another person's wait aside.
        if (swapKept(person, known)) return;
        if (serverForgot && !_pending.empty())
            qWarning() << "[CloudDb] the server is behind this cache; keeping it for the unsent writes";
        if (otherPerson || (serverForgot && _pending.empty())) {
            qInfo() << "[CloudDb]" << (otherPerson ? "another person signed in:" : "the server is behind this cache:")
                    << "starting the local cache afresh";
            // Nothing more of this stream reaches the old cache; the files close outside the
            // stream's own callback.
            _link->stop();
            post([this] {
                clearPersistence();
                ensureOpen();
                markAllChanged();
            });
            return;
        }
        if (!known) _store->setMetaValue(QStringLiteral("remote_person"), person);
        measureClockOffset(f, _helloSentAt);
        _welcomed = true;
        _linkRefusal.clear();
        // Only a server that says so is sent a folded write.
        _serverFolds = f.value(QStringLiteral("folds")).type() == CloudValue::Type::Bool && f.value(QStringLiteral("folds")).toBool();
        if (f.value(QStringLiteral("applied")).type() == CloudValue::Type::Integer) sendLostAgain(stream::integer(f, "applied"));
        sendPending();
    } else if (t == QLatin1String("clock")) {
        // The answer to the newest question only; an older server never sends one.
        if (_clockAsked && stream::integer(f, "id") == _clockAsked) {
            _clockAsked = 0;
            measureClockOffset(f, _clockAskedAt);
        }
    } else if (t == QLatin1String("current")) {
        advanceTo(stream::integer(f, "version"));
        _link->succeeded();
        setCurrent(true);
    } else if (t == QLatin1String("ack")) {
        const std::int64_t id = stream::integer(f, "id");
        const std::int64_t version = stream::integer(f, "version");
        // The server sends every change before the answer that follows it: the cache holds it.
        advanceTo(version);
        if (id < 0) {
            if (auto it = _commits.find(id); it != _commits.end()) {
                auto c = it->second;
                _commits.erase(it);
                c->version = version;
                journalWrites(c->mutations, OpKind::Transaction);
                c->done->finish(nullptr);
            }
            return;
        }
        // A folded write's answer covers each of its batches.
        const std::int64_t from = f.contains(QStringLiteral("from")) ? stream::integer(f, "from") : id;
        for (auto &b : _pending)
            if (b.id >= from && b.id <= id) b.ackedAt = version;
        noteSetAside(stream::setAsideOf(f));
        retireAcked();
        answered(id);
    } else if (t == QLatin1String("reject")) {
        const std::int64_t id = stream::integer(f, "id");
        const auto error = std::make_exception_ptr(dbError(stream::text(f, "code"), stream::text(f, "message")));
        if (id < 0) {
            if (auto it = _commits.find(id); it != _commits.end()) {
                auto c = it->second;
                _commits.erase(it);
                c->done->finish(error);
            }
            return;
        }
        for (auto it = _pending.begin(); it != _pending.end(); ++it) {
            if (it->id != id) continue;
            qDebug() << "[CloudDb] write rejected by the server";
            retire(it, error);
            break;
        }
        retireAcked();
        answered(id);
    } else if (t == QLatin1String("unfold")) {
        unfold(stream::integer(f, "id"));
    } else if (t == QLatin1String("conflict")) {
        if (auto it = _commits.find(stream::integer(f, "id")); it != _commits.end()) {
            auto c = it->second;
            _commits.erase(it);
            c->conflict = true;
            c->version = stream::integer(f, "version");
            c->done->finish(nullptr);
        }
    } else if (t == QLatin1String("synced")) {
        advanceTo(stream::integer(f, "version"));
        if (auto it = _syncs.find(stream::integer(f, "id")); it != _syncs.end()) {
            auto done = it->second;
            _syncs.erase(it);
            done->finish(nullptr);
        }
    } else if (t == QLatin1String("error")) {
        const QString code = stream::text(f, "code");
        qWarning().noquote() << "[CloudDb] the server ended the document stream:" << code << stream::text(f, "message");
        _linkRefusal = stream::text(f, "message");
        // Only the person's own fault ends the stream until the next sign-in; an expired token is
        // fetched afresh, and a passing outage of the server or its database is tried again
        // with backoff when the server closes the stream.
        if (code == codes::PermissionDenied) _link->refuse();
        else if (code == codes::Unavailable) _link->serverAnswered();
    }
}

void DbCore::receiveChanges(const CloudValue &docs, std::int64_t upTo) {
    const auto changes = stream::changesFrom(docs);
    try {
        _store->applyChanges(changes);
    } catch (const CloudException &e) {
        qWarning().noquote() << "[CloudDb] could not keep the server's documents:" << e.message();
        return;
    }
    for (const auto &c : changes) {
        if (_overlay.count(c.path)) recomputeOverlay(c.path);
        markChanged(c.path);
    }
    advanceTo(upTo);
}

void DbCore::advanceTo(std::int64_t version) {
    if (version > _since) {
        _since = version;
        try {
            _store->setMetaValue(QStringLiteral("remote_since"), _since);
        } catch (const CloudException &) {}
    }
    while (!_cacheWaits.empty() && _cacheWaits.begin()->first <= _since) {
        auto done = _cacheWaits.begin()->second;
        _cacheWaits.erase(_cacheWaits.begin());
        done->finish(nullptr);
    }
    retireAcked();
}

void DbCore::retireAcked() {
    // In order: a batch leaves once acknowledged and its version is in the cache, so that its
    // documents never show the state before it in between. The batches one answer covers (a
    // folded write's) leave together: each document's local view is made again once, not once
    // a batch, and before any of their completions runs.
    std::vector<PendingBatch> done;
    while (!_pending.empty() && _pending.front().ackedAt >= 0 && _pending.front().ackedAt <= _since) {
        try {
            _store->removePending(_pending.front().id);
        } catch (const sqlite::Error &) {}
        keepAcknowledged(_pending.front());
        done.push_back(std::move(_pending.front()));
        _pending.pop_front();
        for (const Mutation &m : done.back().mutations) {
            auto p = _pendingByPath.find(m.path);
            if (p == _pendingByPath.end()) continue;
            std::erase(p->second, &m);
            if (p->second.empty()) _pendingByPath.erase(p);
        }
    }
    if (done.empty()) return;
    std::unordered_set<QString> paths;
    for (const PendingBatch &b : done)
        for (const Mutation &m : b.mutations)
            if (paths.insert(m.path).second) {
                recomputeOverlay(m.path);
                markChanged(m.path);
            }
    for (PendingBatch &b : done) {
        if (b.completion) b.completion->finish(nullptr);
        for (auto &c : b.drained) c->finish(nullptr);
    }
    noteUnsent();
}

void DbCore::keepAcknowledged(const PendingBatch &batch) {
    QByteArray blob = encodePending(batch);
    _acknowledgedKeptBytes += blob.size();
    _acknowledgedKept.emplace_back(batch.id, std::move(blob));
    while (_acknowledgedKept.size() > kKeptAcknowledged || (_acknowledgedKeptBytes > kKeptAcknowledgedBytes && _acknowledgedKept.size() > 1)) {
        _acknowledgedKeptBytes -= _acknowledgedKept.front().second.size();
        _acknowledgedKept.pop_front();
    }
}

void DbCore::sendLostAgain(std::int64_t applied) {
    // The server holds this client's writes up to `applied`; any acknowledged after it were lost
    // with its database's old history. They go again first, under their ids, before the queue.
    std::vector<std::pair<std::int64_t, QByteArray>> lost;
    while (!_acknowledgedKept.empty() && _acknowledgedKept.back().first > applied) {
        _acknowledgedKeptBytes -= _acknowledgedKept.back().second.size();
        lost.push_back(std::move(_acknowledgedKept.back()));
        _acknowledgedKept.pop_back();
    }
    if (lost.empty()) return;
    qWarning().noquote() << QStringLiteral("[CloudDb] the server lost %1 acknowledged writes of this computer; sending them again").arg(lost.size());
    // Newest first: each goes to the queue's front, which ends oldest first.
    for (auto &[id, blob] : lost) {
        try {
            _store->restorePending(id, blob);
            _pending.push_front(decodePending(id, blob));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CloudDb] could not queue a lost write again:" << e.what();
            continue;
        }
        // Before the queued writes of the same documents, in the batch's own order.
        std::unordered_map<QString, std::vector<const Mutation *>> mine;
        for (const Mutation &m : _pending.front().mutations) mine[m.path].push_back(&m);
        for (auto &[path, list] : mine) {
            auto &queued = _pendingByPath[path];
            queued.insert(queued.begin(), list.begin(), list.end());
        }
        for (const Mutation &m : _pending.front().mutations) {
            recomputeOverlay(m.path);
            markChanged(m.path);
        }
    }
    noteUnsent();
}

void DbCore::retire(std::deque<PendingBatch>::iterator it, std::exception_ptr error) {
    try {
        _store->removePending(it->id);
    } catch (const sqlite::Error &) {}
    PendingBatch done = std::move(*it);
    const bool front = it == _pending.begin();
    auto next = _pending.erase(it);
    // Waiters for the queue up to a batch dropped from its middle wait for the one before.
    if (!front && !done.drained.empty()) {
        auto &before = *std::prev(next);
        for (auto &c : done.drained) before.drained.push_back(c);
        done.drained.clear();
    }
    for (const Mutation &m : done.mutations) {
        auto p = _pendingByPath.find(m.path);
        if (p == _pendingByPath.end()) continue;
        std::erase(p->second, &m);
        if (p->second.empty()) _pendingByPath.erase(p);
    }
    for (const Mutation &m : done.mutations) {
        recomputeOverlay(m.path);
        markChanged(m.path);
    }
    if (done.completion) done.completion->finish(error);
    for (auto &c : done.drained) c->finish(nullptr);
    noteUnsent();
}

void DbCore::sendPending() {
    if (!_open || !_link || !_link->isOpen() || !_welcomed || _holdAcks) return;
    auto it = std::find_if(_pending.begin(), _pending.end(), [this](const PendingBatch &b) { return b.id > _sentUpTo; });
    while (it != _pending.end()) {
        // One frame always goes, however large: a window holds at least one.
        if (_inFlight.size() >= kWindowFrames || (!_inFlight.empty() && _inFlightBytes >= kWindowBytes)) return;
        CloudMap write = frame("write");
        std::int64_t last = it->id;
        // Batches waiting together go as one write (one commit, one change of each document
        // sent back), unless the server asked for them one by one.
        std::size_t folded = 0;
        if (_serverFolds && it->id > _aloneUpTo) {
            std::vector<QueuedBatch> run;
            for (auto j = it; j != _pending.end() && run.size() < kFoldLimits.writes; ++j)
                run.push_back({j->id, j->kind, &j->mutations, j->basis ? &*j->basis : nullptr});
            FoldedWrite fold = foldRun(run, kFoldLimits);
            if (fold.batches > 1) {
                stream::putFolded(write, fold);
                last = fold.id;
                folded = fold.batches;
            }
        }
        if (!folded) {
            write.insert(QStringLiteral("id"), it->id);
            write.insert(QStringLiteral("batch"), stream::encodeBatch(it->kind, it->mutations));
            if (it->basis) stream::putBasis(write, *it->basis);
        }
        // The first frame after an "unfold": the server takes writes again from here.
        if (std::exchange(_sendAgain, false)) write.insert(QStringLiteral("again"), true);
        const QByteArray bytes = stream::encode(write);
        _link->send(bytes);
        _sentUpTo = last;
        _inFlight.emplace(last, bytes.size());
        _inFlightBytes += bytes.size();
        std::advance(it, std::max<std::size_t>(folded, 1));
    }
}

void DbCore::unfold(std::int64_t id) {
    if (!_inFlight.count(id)) return;
    // The server applied nothing of that write nor of what was sent after it: each of its
    // batches goes again alone (a refusal is then its own batch's), and the rest after them.
    _aloneUpTo = std::max(_aloneUpTo, id);
    _inFlight.clear();
    _inFlightBytes = 0;
    const auto unanswered = std::find_if(_pending.begin(), _pending.end(), [](const PendingBatch &b) { return b.ackedAt < 0; });
    _sentUpTo = unanswered == _pending.end() ? id : unanswered->id - 1;
    _sendAgain = true;
    sendPending();
}

void DbCore::answered(std::int64_t id) {
    const auto it = _inFlight.find(id);
    if (it == _inFlight.end()) return;
    _inFlightBytes -= it->second;
    _inFlight.erase(it);
    sendPending();
}

std::shared_ptr<WriteCompletion> DbCore::syncBarrier() {
    ensureOpen();
    auto done = std::make_shared<WriteCompletion>();
    if (!isRemote()) {
        done->finish(nullptr);
        return done;
    }
    if (!isOnline() || !_link || !_link->isOpen()) {
        done->finish(std::make_exception_ptr(dbError(codes::Unavailable, QStringLiteral("The client is offline"))));
        return done;
    }
    const std::int64_t id = ++_nextSyncId;
    _syncs.emplace(id, done);
    CloudMap sync = frame("sync");
    sync.insert(QStringLiteral("id"), id);
    _link->send(stream::encode(sync));
    return done;
}

std::shared_ptr<DbCore::RemoteCommit> DbCore::sendCommit(const std::map<QString, std::int64_t> &readVersions,
                                                          std::vector<Mutation> mutations) {
    ensureOpen();
    if (!isOnline() || !_link || !_link->isOpen())
        throw dbError(codes::Unavailable, QStringLiteral("Transactions need the server, and the client is offline"));
    if (mutations.size() > 500) throw dbError(codes::InvalidArgument, QStringLiteral("A transaction holds at most 500 writes"));
    for (auto &m : mutations) m.validate();
    auto c = std::make_shared<RemoteCommit>();
    const std::int64_t id = --_nextCommitId;
    CloudMap commit = frame("commit");
    commit.insert(QStringLiteral("id"), id);
    commit.insert(QStringLiteral("batch"), stream::encodeBatch(OpKind::Transaction, mutations));
    CloudMap reads;
    for (auto &[path, version] : readVersions) reads.insert(path, version);
    commit.insert(QStringLiteral("reads"), CloudValue(std::move(reads)));
    c->mutations = std::move(mutations);
    _commits.emplace(id, c);
    _link->send(stream::encode(commit));
    return c;
}

std::shared_ptr<WriteCompletion> DbCore::cacheReached(std::int64_t version) {
    auto done = std::make_shared<WriteCompletion>();
    if (version <= _since) done->finish(nullptr);
    else _cacheWaits.emplace(version, done);
    return done;
}

// ---- server side of the stream

void DbCore::checkClientWrite(const std::vector<Mutation> &mutations) {
    for (const auto &m : mutations) {
        const QString err = ResourcePath::checkDocumentPath(m.path);
        if (!err.isEmpty()) throw dbError(codes::InvalidArgument, err);
        m.validate();
    }
    for (auto &m : mutations) checkAllowed(m.path, true);
}

std::int64_t DbCore::applyClientWrite(const QString &client, std::int64_t id, const std::vector<Mutation> &mutations, OpKind kind,
                                      const WriteBasis *basis, std::vector<ChangeSetAside> *setAside) {
    ensureOpen();
    // Exactly once across the server's processes: the last applied id is read in the
    // transaction that applies this one, which takes turns with the client's other writes.
    QStringList orders{DocumentStore::orderOfClient(client)};
    for (const auto &m : mutations) orders.push_back(DocumentStore::orderOf(m.path));
    HeldNotices notices(*this);
    DocumentStore::ServerScope scope(*_store, orders);
    const auto [last, version] = _store->lastApplied(client);
    // Sent again after a lost answer or a restart: handled before, never twice. Its version
    // may not be announced yet.
    if (id <= last) {
        scope.commit();
        if (auto refused = _store->rejected(client, id)) throw dbError(refused->first, refused->second);
        return std::min(std::max(version, std::int64_t(0)), _store->newestVersion());
    }
    const DocumentStore::AppliedWrite applied{client, id};
    try {
        checkClientWrite(mutations);
        for (auto &m : mutations) consumeFailure(kind, m.path);
        applyOnServer(mutations, 0, false, &applied, basis, setAside);
    } catch (const CloudException &e) {
        // A passing error (the database away, its disk full, a lock or statement past its time,
        // a lost race) refuses nothing: the transaction it ended is rolled back unrecorded and
        // the app sends the write again.
        if (e.code() == codes::Unavailable) {
            scope.rollback();
            throw;
        }
        if (scope.refused()) {
            // The database refused it for good, which ended the transaction: the refusal is
            // recorded in one of its own, where it was not applied meanwhile by another process.
            scope.rollback();
            DocumentStore::ServerScope record(*_store, {DocumentStore::orderOfClient(client)});
            if (_store->lastApplied(client).first < id) rejectClientWrite(client, id, e.code(), e.message());
            record.commit();
            throw;
        }
        rejectClientWrite(client, id, e.code(), e.message());
        scope.commit();
        throw;
    }
    scope.commit();
    notices.stored();
    return _store->newestVersionSoFar();
}

std::optional<std::int64_t> DbCore::applyClientFold(const QString &client, const FoldedWrite &write,
                                                    std::vector<ChangeSetAside> *setAside) {
    ensureOpen();
    QStringList orders{DocumentStore::orderOfClient(client)};
    for (const auto &m : write.mutations) orders.push_back(DocumentStore::orderOf(m.path));
    HeldNotices notices(*this);
    DocumentStore::ServerScope scope(*_store, orders);
    const auto [last, version] = _store->lastApplied(client);
    // Handled before: as one only when none of its batches was refused (a refusal is told to
    // its batch alone); refusals older than the store keeps are not looked for.
    constexpr std::int64_t kRefusalsKept = 1000;
    if (write.id <= last) {
        bool refusedOne = write.id - write.from >= kRefusalsKept;
        for (std::int64_t id = write.from; id <= write.id && !refusedOne; ++id) refusedOne = bool(_store->rejected(client, id));
        scope.commit();
        if (refusedOne) return std::nullopt;
        return std::min(std::max(version, std::int64_t(0)), _store->newestVersion());
    }
    // Some of it applied before (sent alone, the answer lost): never twice.
    if (write.from <= last) {
        scope.commit();
        return std::nullopt;
    }
    // A failure the test handle asked for is its batch's, met when that batch comes alone.
    for (std::size_t i = 0; i < write.mutations.size(); ++i)
        for (const FailRule &r : _failRules)
            if (r.kind == write.kinds[write.basisOf[i]] && ResourcePath::isUnder(write.mutations[i].path, r.prefix)) {
                scope.commit();
                return std::nullopt;
            }
    std::vector<const WriteBasis *> bases;
    bases.reserve(write.mutations.size());
    for (std::size_t i = 0; i < write.mutations.size(); ++i) bases.push_back(&write.basisFor(i));
    const DocumentStore::AppliedWrite applied{client, write.id};
    try {
        checkClientWrite(write.mutations);
        applyOnServer(write.mutations, 0, false, &applied, nullptr, setAside, &bases);
    } catch (const CloudException &e) {
        scope.rollback();
        if (setAside) setAside->clear();
        // A passing error is sent again as it is; a refusal is found batch by batch.
        if (e.code() == codes::Unavailable) throw;
        return std::nullopt;
    }
    scope.commit();
    notices.stored();
    return _store->newestVersionSoFar();
}

std::optional<std::vector<DbCore::RunOutcome>> DbCore::applyClientRun(const QString &client, const std::vector<ClientRunWrite> &run,
                                                                     const RunJudge &judge) {
    ensureOpen();
    QStringList orders{DocumentStore::orderOfClient(client)};
    if (_store->onPostgres())
        for (const ClientRunWrite &w : run)
            for (const auto &m : w.mutations) orders.push_back(DocumentStore::orderOf(m.path));
    HeldNotices notices(*this);
    DocumentStore::ServerScope scope(*_store, orders);
    const std::int64_t last = _store->lastApplied(client).first;
    // A repeat is answered by what was stored for it, write by write; ids come in order.
    bool inOrder = !run.empty() && run.front().id > last;
    for (std::size_t i = 1; i < run.size() && inOrder; ++i) inOrder = run[i].id > run[i - 1].id;
    if (!inOrder) {
        scope.commit();
        return std::nullopt;
    }
    std::vector<RunOutcome> outcomes;
    outcomes.reserve(run.size());
    _inClientRun = true;
    const auto applying = qScopeGuard([this] { _inClientRun = false; });
    for (std::size_t i = 0; i < run.size(); ++i) {
        const ClientRunWrite &w = run[i];
        RunOutcome out;
        const std::int64_t changes = _store->changesMade();
        try {
            out.refused = judge(i);
            if (!out.refused) {
                checkClientWrite(w.mutations);
                for (auto &m : w.mutations) consumeFailure(w.kind, m.path);
                // The client's applied id is written once, for the run's last write, below.
                applyOnServer(w.mutations, 0, false, nullptr, w.basis ? &*w.basis : nullptr, &out.setAside);
            }
        } catch (const CloudException &e) {
            // Away, the transaction ended under it, or the write failed part way into the file:
            // the run is not stored, and is sent again (unavailable) or taken write by write. A
            // write refused before it wrote anything is refused alone, and the run goes on.
            if (e.code() == codes::Unavailable || scope.refused() || _store->changesMade() != changes) {
                scope.rollback();
                if (e.code() == codes::Unavailable) throw;
                return std::nullopt;
            }
            out.setAside.clear();
            out.refused = std::pair(e.code(), e.message());
        }
        if (out.refused) _store->recordRejected({client, w.id}, out.refused->first, out.refused->second);
        outcomes.push_back(std::move(out));
    }
    const DocumentStore::AppliedWrite applied{client, run.back().id};
    try {
        _store->commit({}, 0, &applied);
    } catch (const sqlite::Error &e) {
        throw dbError(codes::Internal, QStringLiteral("Cannot store the write: %1").arg(QString::fromUtf8(e.what())));
    }
    scope.commit();
    notices.stored();
    // Each is acknowledged with the run's version: the cache has all of it once it reaches that.
    const std::int64_t stored = _store->newestVersionSoFar();
    for (RunOutcome &out : outcomes)
        if (!out.refused) out.version = stored;
    return outcomes;
}

void DbCore::rejectClientWrite(const QString &client, std::int64_t id, const QString &code, const QString &message) {
    ensureOpen();
    _store->recordRejected({client, id}, code, message);
}

std::int64_t DbCore::applyClientCommit(const std::map<QString, std::int64_t> &readVersions, const std::vector<Mutation> &mutations,
                                       const ReadCheck &seen) {
    commitTransaction(readVersions, mutations, seen);
    return _store->newestVersion();
}

} // namespace qh::platform::cloud::detail
