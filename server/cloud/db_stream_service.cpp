#include "server/cloud/db_stream_service.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <deque>

#include "platform/cloud/db/database_outage.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/time/clock.h"
#include "server/person_check.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudException;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::DocPtr;
using platform::cloud::detail::DocumentStore;
using platform::cloud::detail::Mutation;
using platform::cloud::detail::OpKind;
namespace stream = platform::cloud::detail::stream;
namespace codes = platform::cloud::codes;

const QString kUnauthenticated = QStringLiteral("unauthenticated");
constexpr int kHelloWaitMs = 10000;
// Frames are handled a few at a time, a connection after another, so that one person's flood
// of writes leaves the event loop free for everyone else between them.
constexpr int kFramesPerTurn = 8;
// Past this much waiting on one connection (or on all of one person's) its socket is no longer
// read: TCP holds the sender back until the server has caught up.
constexpr std::size_t kPauseFrames = 64;
constexpr std::size_t kResumeFrames = 16;
constexpr qint64 kPauseBytes = 4 * 1024 * 1024;
constexpr std::size_t kPersonPauseFrames = 256;
constexpr qint64 kReadBufferBytes = 64 * 1024;
// A person's computers each hold one stream; more than this is refused, clearly.
constexpr int kStreamsPerPerson = 8;

CloudMap frame(const char *type) { return CloudMap{{QStringLiteral("t"), QString::fromLatin1(type)}}; }

DocumentStore::Change changeOf(const QString &path, const DocPtr &doc, std::int64_t upTo) {
    DocumentStore::Change c;
    c.path = path;
    if (!doc) {
        c.deleted = true;
        c.version = upTo;
        return c;
    }
    c.version = doc->version;
    c.data = platform::cloud::detail::ValueCodec::encodeMap(doc->data);
    c.createMicros = doc->createTime.micros();
    c.updateMicros = doc->updateTime.micros();
    return c;
}

} // namespace

struct DbStreamService::Session {
    QWebSocket *socket = nullptr;
    Person person;
    QString client;     // uid/client id: the key of its applied write ids
    bool caughtUp = false;
    bool closing = false;
    QTimer expiry;
    // Received and not yet handled, oldest first.
    std::deque<QByteArray> waiting;
    qint64 waitingBytes = 0;
    // The connection under the WebSocket, whose reading stops while too much waits.
    QPointer<QAbstractSocket> tcp;
    bool paused = false;
    // How far the app's clock ran from the server's at its hello (0 for an app that sent none).
    std::int64_t clockOffset = 0;
};

DbStreamService::DbStreamService(platform::cloud::detail::DbCore &db, Verify verify, AccessRules rules)
    : _db(db), _verify(std::move(verify)), _rules(std::move(rules)) {
    // Several computers write here: a write one of them made offline must not undo a later one.
    _db.keepFieldTimes(true);
    _observer = _db.observeServerWrites([this](const std::vector<std::pair<QString, DocPtr>> &written) {
        // Only recorded here: the database is mid-write. Sent before the next answer goes out.
        const std::int64_t upTo = _db.adminStore().newestVersion();
        for (const auto &[path, doc] : written) _written.push_back({path, doc, upTo});
        if (_flushPosted) return;
        _flushPosted = true;
        QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(_alive)] {
            if (alive.lock()) flushWritten();
        });
    });
}

DbStreamService::~DbStreamService() {
    *_alive = false;
    _observer.cancel();
    closeAll();
}

void DbStreamService::closeAll() {
    auto sessions = std::move(_sessions);
    _sessions.clear();
    for (auto &s : sessions) {
        if (s->tcp) s->tcp->blockSignals(false);
        s->socket->disconnect();
        s->socket->abort();
        s->socket->deleteLater();
    }
}

void DbStreamService::addRoutes(RouteTable &routes, ServerContext &context) {
    // Made with the first stream: a server no app streams from never opens its database for it.
    auto service = std::make_shared<std::unique_ptr<DbStreamService>>();
    ServerContext *ctx = &context;
    routes.addSocket(QStringLiteral("/cloud/v1/db"), [service, ctx](QWebSocket *socket, QAbstractSocket *connection) {
        if (!*service) {
            auto verify = [ctx](const QString &token) -> std::optional<Person> {
                const PersonCheck check = checkPerson(*ctx, QByteArray("Bearer ") + token.toLatin1());
                if (!check.valid()) return std::nullopt;
                return Person{check.uid, check.claims.value("exp", std::int64_t(0))};
            };
            platform::cloud::detail::DbCore &db = ctx->adminDb();
            AccessRules rules([&db](const QString &path) { return db.adminRead(path); });
            *service = std::make_unique<DbStreamService>(db, std::move(verify), std::move(rules));
        }
        (*service)->accept(socket, connection);
    });
}

QAbstractSocket *DbStreamService::connectionOf(const QWebSocket &socket, const QObject &holder) {
    for (QAbstractSocket *c : holder.findChildren<QAbstractSocket *>(Qt::FindDirectChildrenOnly))
        if (c->peerPort() == socket.peerPort() && c->localPort() == socket.localPort() && c->peerAddress() == socket.peerAddress())
            return c;
    return nullptr;
}

void DbStreamService::accept(QWebSocket *socket, QAbstractSocket *connection) {
    auto owned = std::make_unique<Session>();
    Session *s = owned.get();
    s->socket = socket;
    socket->setParent(nullptr);
    s->expiry.setSingleShot(true);
    QObject::connect(&s->expiry, &QTimer::timeout, socket, [this, s] {
        fail(*s, kUnauthenticated, s->person.uid.isEmpty() ? QStringLiteral("The stream begins with hello") : QStringLiteral("The ID token expired"));
    });
    // A connection that never says who it is holds nothing for long.
    s->expiry.start(kHelloWaitMs);
    s->tcp = connection;
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, s](const QByteArray &bytes) { receive(*s, bytes); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, s] { end(s); });
    _sessions.push_back(std::move(owned));
}

void DbStreamService::end(Session *s) {
    auto it = std::find_if(_sessions.begin(), _sessions.end(), [s](const auto &p) { return p.get() == s; });
    if (it == _sessions.end()) return;
    auto owned = std::move(*it);
    _sessions.erase(it);
    if (owned->tcp) owned->tcp->blockSignals(false);
    owned->socket->disconnect();
    owned->socket->deleteLater();
}

void DbStreamService::receive(Session &s, const QByteArray &bytes) {
    if (s.closing) return;
    // While this turn has room and nothing of the connection waits, at once, as it comes.
    if (s.waiting.empty() && !_handling && _handledThisTurn < kFramesPerTurn) {
        ++_handledThisTurn;
        schedulePump();
        _handling = true;
        onFrame(s, bytes);
        _handling = false;
        return;
    }
    s.waiting.push_back(bytes);
    s.waitingBytes += bytes.size();
    if (!s.paused && (s.waiting.size() > kPauseFrames || s.waitingBytes > kPauseBytes ||
                      (s.waiting.size() > std::size_t(kFramesPerTurn) && personWaiting(s.person.uid) > kPersonPauseFrames)))
        setPaused(s, true);
    schedulePump();
}

std::size_t DbStreamService::personWaiting(const QString &uid) const {
    if (uid.isEmpty()) return 0;
    std::size_t n = 0;
    for (const auto &session : _sessions)
        if (session->person.uid == uid) n += session->waiting.size();
    return n;
}

void DbStreamService::setPaused(Session &s, bool paused) {
    if (s.paused == paused || !s.tcp) return;
    s.paused = paused;
    if (paused) {
        // With its signals held and its buffer capped a little past what it holds, the socket
        // stops reading the network once that fills; nothing it already holds is lost. (The cap
        // is only for the pause: the WebSocket reads a frame once all of it is in the buffer.)
        s.tcp->blockSignals(true);
        s.tcp->setReadBufferSize(s.tcp->bytesAvailable() + kReadBufferBytes);
        return;
    }
    s.tcp->blockSignals(false);
    if (s.tcp->state() != QAbstractSocket::ConnectedState) {
        s.socket->abort();
        end(&s);
        return;
    }
    // Unlimited again, which also starts its reading of the network; and what it holds is read.
    s.tcp->setReadBufferSize(0);
    if (s.tcp->bytesAvailable() > 0) QMetaObject::invokeMethod(s.tcp.data(), "readyRead", Qt::QueuedConnection);
}

void DbStreamService::schedulePump() {
    if (_pumpPosted) return;
    _pumpPosted = true;
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(_alive)] {
        if (alive.lock()) pump();
    });
}

void DbStreamService::pump() {
    _pumpPosted = false;
    _handledThisTurn = 0;
    int &handled = _handledThisTurn;
    bool more = true;
    Session *last = nullptr;
    while (handled < kFramesPerTurn && more) {
        more = false;
        std::vector<Session *> ready;
        // From where the last turn stopped: with more connections waiting than a turn serves,
        // the ones listed first would be served every turn and the others never.
        const std::size_t n = _sessions.size();
        for (std::size_t k = 0; k < n; ++k) {
            Session *session = _sessions[(_pumpFrom + k) % n].get();
            if (!session->waiting.empty() && !session->closing) ready.push_back(session);
        }
        for (Session *s : ready) {
            if (handled >= kFramesPerTurn) break;
            const auto alive = std::find_if(_sessions.begin(), _sessions.end(), [s](const auto &p) { return p.get() == s; });
            if (alive == _sessions.end() || s->closing || s->waiting.empty()) continue;
            const QByteArray bytes = std::move(s->waiting.front());
            s->waiting.pop_front();
            s->waitingBytes -= bytes.size();
            ++handled;
            _handling = true;
            onFrame(*s, bytes);
            _handling = false;
            more = true;
            last = s;
        }
    }
    if (last) {
        const auto at = std::find_if(_sessions.begin(), _sessions.end(), [last](const auto &p) { return p.get() == last; });
        _pumpFrom = at == _sessions.end() ? 0 : std::size_t(at - _sessions.begin()) + 1;
    }
    bool waiting = false;
    // Index by index: resuming may end a session whose peer left meanwhile.
    for (std::size_t i = 0; i < _sessions.size(); ++i) {
        Session &s = *_sessions[i];
        if (s.paused && s.waiting.size() <= kResumeFrames && personWaiting(s.person.uid) <= kPersonPauseFrames / 2) {
            setPaused(s, false);
            if (i >= _sessions.size() || _sessions[i].get() != &s) {
                --i;
                continue;
            }
        }
        waiting = waiting || (!s.waiting.empty() && !s.closing);
    }
    if (waiting) schedulePump();
}

void DbStreamService::send(Session &s, const CloudMap &f) { s.socket->sendBinaryMessage(stream::encode(f)); }

void DbStreamService::fail(Session &s, const QString &code, const QString &message) {
    CloudMap f = frame("error");
    f.insert(QStringLiteral("code"), code);
    f.insert(QStringLiteral("message"), message);
    send(s, f);
    // Nothing it sent after the refusal is handled.
    s.closing = true;
    s.waiting.clear();
    s.waitingBytes = 0;
    if (s.paused && s.tcp) {
        s.tcp->blockSignals(false);
        s.tcp->setReadBufferSize(0);
    }
    s.paused = false;
    s.socket->flush();
    s.socket->close();
}

void DbStreamService::onFrame(Session &s, const QByteArray &bytes) {
    CloudMap f;
    try {
        f = stream::decode(bytes);
    } catch (const CloudException &) {
        fail(s, codes::InvalidArgument, QStringLiteral("A frame could not be read"));
        return;
    }
    const QString t = stream::text(f, "t");
    if (s.person.uid.isEmpty() && t != QLatin1String("hello")) {
        fail(s, kUnauthenticated, QStringLiteral("The stream begins with hello"));
        return;
    }
    try {
        if (t == QLatin1String("hello")) hello(s, f);
        else if (t == QLatin1String("write")) write(s, f);
        else if (t == QLatin1String("commit")) commit(s, f);
        else if (t == QLatin1String("sync")) {
            flushWritten();
            CloudMap synced = frame("synced");
            synced.insert(QStringLiteral("id"), stream::integer(f, "id"));
            synced.insert(QStringLiteral("version"), _db.adminNewestVersion());
            send(s, synced);
        } else if (t == QLatin1String("token")) {
            const auto person = _verify(stream::text(f, "token"));
            if (!person || person->uid != s.person.uid) {
                fail(s, kUnauthenticated, QStringLiteral("The new ID token is not valid for this stream"));
                return;
            }
            s.person.expires = person->expires;
            s.expiry.start(int(std::max<std::int64_t>(person->expires - platform::Clock::current().now().seconds(), 0) * 1000));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] document stream:" << e.what();
        // A passing outage is not the computer's fault: it connects again and carries on.
        if (platform::cloud::isPassingOutage(e)) fail(s, codes::Unavailable, QStringLiteral("The database cannot be reached just now"));
        else fail(s, codes::Internal, QStringLiteral("The server could not handle the request"));
    }
}

void DbStreamService::hello(Session &s, const CloudMap &f) {
    if (!s.person.uid.isEmpty()) return;
    const auto person = _verify(stream::text(f, "token"));
    if (!person) {
        fail(s, kUnauthenticated, QStringLiteral("The ID token is not valid"));
        return;
    }
    const QString client = stream::text(f, "client");
    if (client.isEmpty() || client.contains(QLatin1Char('/'))) {
        fail(s, codes::InvalidArgument, QStringLiteral("The hello names no client"));
        return;
    }
    int streams = 0;
    for (const auto &other : _sessions) streams += other.get() != &s && !other->closing && other->person.uid == person->uid;
    if (streams >= kStreamsPerPerson) {
        fail(s, QStringLiteral("resource-exhausted"), QStringLiteral("This account already has %1 document streams open; close one first.").arg(kStreamsPerPerson));
        return;
    }
    s.person = *person;
    s.client = person->uid + QLatin1Char('/') + client;
    const std::int64_t seconds = person->expires - platform::Clock::current().now().seconds();
    if (seconds <= 0) {
        fail(s, kUnauthenticated, QStringLiteral("The ID token expired"));
        return;
    }
    s.expiry.start(int(std::min<std::int64_t>(seconds, 24 * 3600) * 1000));
    flushWritten();
    CloudMap welcome = frame("welcome");
    welcome.insert(QStringLiteral("uid"), person->uid);
    // What the cache compares with its own version, to know a server that lost its files: every
    // process's, since the cache may come from another one further on.
    const std::int64_t announced = _db.adminNewestVersion();
    welcome.insert(QStringLiteral("version"), _db.adminStore().newestVersionHandedOut());
    measureClock(s, f, welcome);
    send(s, welcome);

    // Everything the person may read written after the cache's version, oldest first, in chunks.
    // A change above the announced version is sent too (this process may have told it before
    // this stream began), but the cache is told it has no more than the announced version: a
    // lower one may still be in flight, and the cache resumes from there.
    DocumentStore &store = _db.adminStore();
    std::int64_t since = std::max<std::int64_t>(stream::integer(f, "since"), 0);
    for (;;) {
        const auto rows = store.changesAfter(since, stream::kChunk);
        std::vector<DocumentStore::Change> visible;
        visible.reserve(rows.size());
        for (const auto &c : rows) {
            bool readable;
            if (c.deleted) readable = _rules.mayReadDeletion(s.person.uid, c.path);
            else if (auto byPath = _rules.mayReadPath(s.person.uid, c.path)) readable = *byPath;
            else readable = _rules.mayRead(s.person.uid, c.path, platform::cloud::detail::ValueCodec::decodeMap(c.data));
            if (readable) visible.push_back(c);
        }
        if (!rows.empty()) since = rows.back().version;
        if (!visible.empty()) {
            CloudMap changes = frame("changes");
            changes.insert(QStringLiteral("docs"), stream::changesValue(visible));
            changes.insert(QStringLiteral("upTo"), std::min(since, std::max(announced, stream::integer(f, "since"))));
            send(s, changes);
            _documentsSent += std::int64_t(visible.size());
        }
        if (int(rows.size()) < stream::kChunk) break;
    }
    s.caughtUp = true;
    CloudMap current = frame("current");
    current.insert(QStringLiteral("version"), _db.adminNewestVersion());
    send(s, current);
}

void DbStreamService::measureClock(Session &s, const CloudMap &hello, CloudMap &welcome) {
    // The app's clock against this server's: its writes' times are corrected by the difference,
    // so a computer whose clock runs fast does not win changes it made earlier. The welcome
    // carries the server's time, for the app's own measure with the round trip.
    const platform::Timestamp now = _db.serverNow();
    const CloudValue *theirs = hello.find(QStringLiteral("clock"));
    s.clockOffset = theirs && theirs->type() == CloudValue::Type::Integer ? theirs->toInt() - now.micros() : 0;
    welcome.insert(QStringLiteral("clock"), now.micros());
}

std::optional<platform::cloud::detail::WriteBasis> DbStreamService::withClockOffset(const Session &s,
                                                                                   std::optional<platform::cloud::detail::WriteBasis> basis) {
    // A write that knows its offset (the app's measure when it made it) keeps it.
    if (basis && !basis->clockOffset) basis->clockOffset = s.clockOffset;
    return basis;
}

bool DbStreamService::checkWrites(Session &s, const std::vector<Mutation> &mutations, QString *refusal) {
    // Each document as the batch leaves it, so that a later write of the batch sees the earlier.
    std::map<QString, std::optional<CloudMap>> state;
    for (const Mutation &m : mutations) {
        auto it = state.find(m.path);
        if (it == state.end()) {
            const DocPtr d = _db.adminRead(m.path);
            it = state.emplace(m.path, d ? std::optional<CloudMap>(d->data) : std::nullopt).first;
        }
        const CloudMap *before = it->second ? &*it->second : nullptr;
        std::optional<CloudMap> after = m.preconditionHolds(bool(before)) ? m.apply(before, true, platform::Timestamp()) : it->second;
        if (!_rules.mayWrite(s.person.uid, m.path, before, after ? &*after : nullptr)) {
            *refusal = m.path;
            return false;
        }
        it->second = std::move(after);
    }
    return true;
}

void DbStreamService::write(Session &s, const CloudMap &f) {
    const std::int64_t id = stream::integer(f, "id");
    auto reject = [&](const QString &code, const QString &message) {
        flushWritten();
        CloudMap r = frame("reject");
        r.insert(QStringLiteral("id"), id);
        r.insert(QStringLiteral("code"), code);
        r.insert(QStringLiteral("message"), message);
        send(s, r);
    };
    std::int64_t version = 0;
    std::vector<platform::cloud::ChangeSetAside> setAside;
    try {
        OpKind kind = OpKind::Batch;
        const auto mutations = stream::decodeBatch(f.value(QStringLiteral("batch")).toBytes(), &kind);
        QString refused;
        // A repeat of a write applied before is only acknowledged, whatever the rules say now;
        // the applied id is read only for a refusal, so that a write takes no extra round trip.
        if (!checkWrites(s, mutations, &refused) && id > _db.adminStore().lastApplied(s.client).first) {
            const QString message = QStringLiteral("Missing or insufficient permissions.");
            _db.rejectClientWrite(s.client, id, codes::PermissionDenied, message);
            reject(codes::PermissionDenied, message);
            return;
        }
        const auto basis = withClockOffset(s, stream::basisOf(f));
        version = _db.applyClientWrite(s.client, id, mutations, kind, basis ? &*basis : nullptr, &setAside);
    } catch (const CloudException &e) {
        // The store lost its database for a moment, or the answer to the commit: the write stays
        // the client's, sent again when it reconnects; a repeat of one that was stored is known by
        // its id and only acknowledged.
        if (e.code() == codes::Unavailable || e.code() == codes::Unknown) {
            qWarning().noquote() << "[server] a write waits for the database:" << e.message();
            flushWritten();
            s.socket->abort();
            return;
        }
        reject(e.code(), e.message());
        return;
    }
    flushWritten();
    if (std::exchange(_dropAfterWrite, false)) {
        s.socket->abort();
        return;
    }
    CloudMap ack = frame("ack");
    ack.insert(QStringLiteral("id"), id);
    ack.insert(QStringLiteral("version"), version);
    // The writer tells the person what of their change gave way to a later one.
    stream::putSetAside(ack, setAside);
    send(s, ack);
}

void DbStreamService::commit(Session &s, const CloudMap &f) {
    const std::int64_t id = stream::integer(f, "id");
    CloudMap answer;
    try {
        const auto mutations = stream::decodeBatch(f.value(QStringLiteral("batch")).toBytes());
        std::map<QString, std::int64_t> reads;
        for (const auto &[path, version] : f.value(QStringLiteral("reads")).toMap()) reads.emplace(path, version.toInt());
        QString refused;
        if (!checkWrites(s, mutations, &refused)) throw platform::cloud::detail::dbError(codes::PermissionDenied, QStringLiteral("Missing or insufficient permissions."));
        answer = frame("ack");
        answer.insert(QStringLiteral("version"), _db.applyClientCommit(reads, mutations));
    } catch (const platform::cloud::detail::TransactionConflict &) {
        answer = frame("conflict");
        answer.insert(QStringLiteral("version"), _db.adminNewestVersion());
    } catch (const CloudException &e) {
        answer = frame("reject");
        answer.insert(QStringLiteral("code"), e.code());
        answer.insert(QStringLiteral("message"), e.message());
    }
    answer.insert(QStringLiteral("id"), id);
    flushWritten();
    if (std::exchange(_dropAfterWrite, false)) {
        s.socket->abort();
        return;
    }
    send(s, answer);
}

void DbStreamService::flushWritten() {
    _flushPosted = false;
    if (_written.empty()) return;
    auto written = std::move(_written);
    _written.clear();
    // Every session meets every change: a person's own tree, nearly all of them, is told by its
    // owner's uid alone, without the rules taking the path apart for each session.
    std::vector<QString> onlyReaders;
    onlyReaders.reserve(written.size());
    for (const Written &w : written) onlyReaders.push_back(_rules.onlyReaderOf(w.path));
    for (auto &session : _sessions) {
        Session &s = *session;
        if (!s.caughtUp) continue;
        std::vector<DocumentStore::Change> visible;
        for (std::size_t i = 0; i < written.size(); ++i) {
            const Written &w = written[i];
            const bool readable = !onlyReaders[i].isEmpty() ? !s.person.uid.isEmpty() && onlyReaders[i] == s.person.uid
                                  : w.doc                   ? _rules.mayRead(s.person.uid, w.path, w.doc->data)
                                                            : _rules.mayReadDeletion(s.person.uid, w.path);
            if (readable) visible.push_back(changeOf(w.path, w.doc, w.upTo));
        }
        if (visible.empty()) continue;
        CloudMap changes = frame("changes");
        changes.insert(QStringLiteral("docs"), stream::changesValue(visible));
        changes.insert(QStringLiteral("upTo"), written.back().upTo);
        send(s, changes);
        _documentsSent += std::int64_t(visible.size());
    }
}

} // namespace qh::server
