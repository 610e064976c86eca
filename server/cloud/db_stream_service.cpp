#include "server/cloud/db_stream_service.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <QScopeGuard>
#include <QSslSocket>
#include <deque>
#include <limits>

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
// What a stream may send before it has said who it is: its hello (a token, a client id, a
// version and a clock), no more. Anything larger is refused as it arrives, not held.
constexpr qint64 kHelloBytes = 8 * 1024;
// Frames are handled a few at a time, a connection after another, so that one person's flood
// of writes leaves the event loop free for everyone else between them.
constexpr int kFramesPerTurn = 8;
// And no more than about this many bytes of them and of the changes their answers follow (sent
// to their streams first): a turn of large writes (each stored, then sent to every reader) would
// hold everyone else's answers as long.
constexpr qint64 kBytesPerTurn = 1024 * 1024;
// What is read of one person's connections in a turn of the event loop, their streams' shares
// together (none less than the least share); the rest waits in the kernel and the sender's TCP
// window, so that no turn reads a flood whole, and a frame larger than a share comes together
// over several turns. A person with this much read and not yet handled is not read further.
constexpr qint64 kReadPerPersonPerTurn = 128 * 1024;
constexpr qint64 kLeastReadShare = 16 * 1024;
// A connection held back that has a frame half read is read a share this often all the same:
// the WebSocket gives up on a frame that has not grown for five seconds.
constexpr auto kHeldReadTrickle = std::chrono::seconds(1);
// What one person may have written for others that a reader has yet to be sent; past it their
// next frame waits (notePaced).
constexpr qint64 kSharedUnsentPerPerson = 64 * 1024;
// A person's computers each hold one stream; more than this is refused, clearly.
constexpr int kStreamsPerPerson = 8;
// Changes sent to the streams in one turn of the event loop, all streams together: the rest
// waits for the next, so that sending a public change to every reader does not hold an answer.
constexpr qint64 kFeedBytesPerTurn = 2 * 1024 * 1024;
// Changes sent to a stream whose frames wait go to the kernel at once past this much.
constexpr qint64 kFlushNewsAt = 64 * 1024;
// The pages of history last read, for hellos that read the same at once.
constexpr std::size_t kPagesKept = 16;
// A hello's first page asks for this many documents; the next ones as many as fill a page.
constexpr int kFirstPageRows = 4;
constexpr std::int64_t kSecondMicros = std::int64_t(1000) * 1000;
const QString kResourceExhausted = QStringLiteral("resource-exhausted");
// The store's own record of what a deleted document was, under its path: whom its deletion is for.
const QString kLastStates = QStringLiteral("deleted_readers");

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

// Up to `rows` changes after `since`, oldest first, and whole commits only: the deletions of one
// commit share its version, and the next page starts past the last version of this one.
std::vector<DocumentStore::Change> wholeCommits(DocumentStore &store, std::int64_t since, int rows, bool *more) {
    for (;;) {
        auto page = store.changesAfter(since, rows);
        *more = int(page.size()) >= rows;
        if (!*more) return page;
        const std::int64_t last = page.back().version;
        const auto cut = std::find_if(page.begin(), page.end(), [last](const DocumentStore::Change &c) { return c.version == last; });
        if (cut != page.begin()) {
            page.erase(cut, page.end());
            return page;
        }
        rows *= 2;  // one commit filled the page
    }
}

// The TLS connection under a WebSocket (the server hands it over as the WebSocket's child), or
// none over plain TCP.
QSslSocket *tlsOf(const QWebSocket &socket) { return socket.findChild<QSslSocket *>(QString(), Qt::FindDirectChildrenOnly); }

// Whether more of the stream's frames were read with this one (they follow it at once).
// (The connection under the WebSocket: Session::wire.)
bool moreAlreadyRead(const QAbstractSocket *connection) { return connection && connection->bytesAvailable() > 0; }

// What a stream has yet to put on the network. Under TLS the WebSocket counts only what its
// socket has not yet encrypted, which goes at once: the encrypted bytes wait in the connection.
qint64 unsentBytes(const QWebSocket &socket) {
    qint64 n = socket.bytesToWrite();
    if (const QSslSocket *tls = tlsOf(socket)) n += tls->encryptedBytesToWrite();
    return n;
}

// Sends what the stream holds now, as far as the kernel takes it. Not under TLS: there a flush
// also reads, and what it decrypts is handed to the WebSocket at once, inside the reading of
// the frame being answered, which then takes the next frames' bytes for garbage ("Rsv field is
// non-zero"). The TLS socket sends on its own at the loop's next turn.
void flushOut(QWebSocket &socket) {
    if (!tlsOf(socket) && socket.sslConfiguration().sessionProtocol() == QSsl::UnknownProtocol) socket.flush();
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
    // The hello's history still to go, from pageSince on; frames after the hello wait for it.
    bool paging = false;
    bool pagePosted = false;
    std::int64_t pageSince = 0;
    std::int64_t askedSince = 0;
    std::int64_t announced = 0;
    int pageRows = kFirstPageRows;
    // When the stream was last heard from (or, once closing, when it began to close).
    platform::Timestamp heard;
    // How far the app's clock ran from the server's at its hello (0 for an app that sent none).
    std::int64_t clockOffset = 0;
    // Told to send a folded write's batches one by one: its writes are not handled until it does.
    bool unfolding = false;
    // Caught up: the place in the log of the next changes to send, and the version they were
    // sent up to. Paging again from the store (fell off the log's end), with no "current" at its end.
    std::int64_t next = 0;
    std::int64_t sentUpTo = 0;
    bool catchingUp = false;
    bool feeding = false;
    bool feedPosted = false;
    // Its last turn (DbStreamService::_turns).
    std::uint64_t served = 0;
    // The database's history it was welcomed on (DocumentStore::historyMark; 0: none).
    std::int64_t history = 0;
    // What the socket takes of a message and a frame once its person is known.
    quint64 messageLimit = 0;
    quint64 frameLimit = 0;
    // The connection under the WebSocket (under TLS, its TLS socket), read a share a turn.
    QPointer<QAbstractSocket> wire;
    // Held back (its person has their fill waiting, or read their second's bytes), and whether a
    // share is due to it all the same.
    bool readHeldBack = false;
    bool tricklePosted = false;
    bool decryptPosted = false;
};

namespace {
// A session's writes go to the history it was welcomed on, or nowhere: the app learns of a new
// one (and sends what it lost) from its next welcome.
class OnTheSessionsHistory {
public:
    OnTheSessionsHistory(DocumentStore &store, std::int64_t history) : _store(store) { _store.expectHistory(history); }
    ~OnTheSessionsHistory() { _store.expectHistory(0); }

private:
    DocumentStore &_store;
};
} // namespace

DbStreamService::DbStreamService(platform::cloud::detail::DbCore &db, Verify verify, AccessRules rules, std::shared_ptr<PublicShare> share)
    : _db(db), _verify(std::move(verify)), _rules(std::move(rules)), _share(share ? std::move(share) : std::make_shared<PublicShare>()) {
    // A share the server's routes keep too has the limits it was given.
    _limits.sharedBytesPerHour = _share->limits().perHour;
    _limits.sharedBytesPerMinute = _share->limits().perMinute;
    // Several computers write here: a write one of them made offline must not undo a later one.
    _db.keepFieldTimes(true);
    _observer = _db.observeServerWrites([this](const std::vector<std::pair<QString, DocPtr>> &written) {
        // Only recorded here: the database is mid-write. Sent before the next answer goes out.
        const std::int64_t upTo = _db.adminStore().newestVersion();
        for (const auto &[path, doc] : written) _written.push_back({path, doc, upTo, std::nullopt, _current ? _current->person.uid : QString()});
        // What others will read is counted to the person whose frame wrote it, once it is stored
        // (a write sent again and only acknowledged stores nothing).
        if (_current && _charge > 0) _share->count(_current->person.uid, std::exchange(_charge, 0));
        // A frame's own writes are sent before its answer, or as its handling ends (handle()).
        if (_flushPosted || _handling) return;
        _flushPosted = true;
        QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(_alive)] {
            if (alive.lock()) flushWritten();
        });
    });
    startWatch();
}

DbStreamService::~DbStreamService() {
    *_alive = false;
    _watch.cancel();
    _observer.cancel();
    closeAll();
}

const DocumentStore::Change &DbStreamService::travelling(Written &w) {
    if (!w.change) w.change = changeOf(w.path, w.doc, w.upTo);
    return *w.change;
}

void DbStreamService::setLimits(const Limits &limits) {
    _limits = limits;
    _share->setLimits({limits.sharedBytesPerHour, limits.sharedBytesPerMinute});
    startWatch();
}

void DbStreamService::startWatch() {
    _watch.cancel();
    const auto every = std::chrono::duration_cast<platform::Micros>(std::min(_limits.pingAfter, _limits.silentLimit)) / 3;
    _watch = platform::Clock::current().periodic(std::max(every, platform::Micros(1000)), [this, alive = std::weak_ptr<bool>(_alive)] {
        if (alive.lock()) watch();
    });
}

bool DbStreamService::live(const Session *s) const {
    return std::any_of(_sessions.begin(), _sessions.end(), [s](const auto &p) { return p.get() == s; });
}

void DbStreamService::watch() {
    const std::int64_t now = platform::Clock::current().now().micros();
    const std::int64_t pingAfter = std::chrono::duration_cast<platform::Micros>(_limits.pingAfter).count();
    const std::int64_t silentLimit = std::chrono::duration_cast<platform::Micros>(_limits.silentLimit).count();
    // The shares of people who have stopped writing are forgotten with their hour.
    _share->forgetIdle();
    for (auto it = _read.begin(); it != _read.end();)
        it = now - it->second.since >= kSecondMicros && !it->second.wakePosted ? _read.erase(it) : std::next(it);
    // Turns are remembered for the people streaming now.
    for (auto it = _personServed.begin(); it != _personServed.end();)
        it = std::none_of(_sessions.begin(), _sessions.end(), [&](const auto &p) { return p->person.uid == it->first; }) ? _personServed.erase(it)
                                                                                                                       : std::next(it);
    for (auto it = _personFinish.begin(); it != _personFinish.end();)
        it = it->second <= _virtualStart ? _personFinish.erase(it) : std::next(it);
    std::vector<Session *> gone;
    for (auto &session : _sessions) {
        Session &s = *session;
        // Before its hello a stream has a limit of its own (its expiry); any other that is
        // silent is gone, whatever of it still waits to be handled.
        if (s.person.uid.isEmpty()) continue;
        const std::int64_t silent = now - s.heard.micros();
        // A closing stream whose reader takes nothing more is let go after a ping's time.
        if (silent >= (s.closing ? pingAfter : silentLimit)) gone.push_back(&s);
        else if (!s.closing && silent >= pingAfter) s.socket->ping();
    }
    for (Session *s : gone) {
        if (!live(s)) continue;
        if (!s->closing)
            qInfo().noquote() << QStringLiteral("[server] a document stream was silent for %1 s: ended, its slot freed")
                                     .arg((now - s->heard.micros()) / 1000000);
        s->socket->abort();
        end(s);
    }
}

void DbStreamService::closeAll() {
    auto sessions = std::move(_sessions);
    _sessions.clear();
    for (auto &s : sessions) {
        s->socket->disconnect();
        s->socket->abort();
        s->socket->deleteLater();
    }
}

void DbStreamService::addRoutes(RouteTable &routes, ServerContext &context) {
    // Made with the first stream: a server no app streams from never opens its database for it.
    auto service = std::make_shared<std::unique_ptr<DbStreamService>>();
    ServerContext *ctx = &context;
    routes.addSocket(QStringLiteral("/cloud/v1/db"), [service, ctx](QWebSocket *socket) {
        if (!*service) {
            auto verify = [ctx](const QString &token) -> std::optional<Person> {
                const PersonCheck check = checkPerson(*ctx, QByteArray("Bearer ") + token.toLatin1());
                if (!check.valid()) return std::nullopt;
                return Person{check.uid, check.claims.value("exp", std::int64_t(0))};
            };
            platform::cloud::detail::DbCore &db = ctx->adminDb();
            AccessRules rules([&db](const QString &path) { return db.adminRead(path); },
                              [ctx](const QString &link) { return ctx->storageOwnerOf(link); });
            // One share with the routes that write for others to read.
            PublicShare::of(*ctx);
            *service = std::make_unique<DbStreamService>(db, std::move(verify), std::move(rules), ctx->publicShare);
        }
        (*service)->accept(socket);
    });
}

void DbStreamService::accept(QWebSocket *socket) {
    auto owned = std::make_unique<Session>();
    Session *s = owned.get();
    s->socket = socket;
    socket->setParent(nullptr);
    // Until the hello is taken, only as much as a hello: a larger frame closes the socket from
    // its header on, before its payload is read.
    s->messageLimit = socket->maxAllowedIncomingMessageSize();
    s->frameLimit = socket->maxAllowedIncomingFrameSize();
    socket->setMaxAllowedIncomingMessageSize(quint64(kHelloBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kHelloBytes));
    s->expiry.setSingleShot(true);
    QObject::connect(&s->expiry, &QTimer::timeout, socket, [this, s] {
        fail(*s, kUnauthenticated, s->person.uid.isEmpty() ? QStringLiteral("The stream begins with hello") : QStringLiteral("The ID token expired"));
    });
    // A connection that never says who it is holds nothing for long.
    s->expiry.start(kHelloWaitMs);
    s->heard = platform::Clock::current().now();
    QObject::connect(socket, &QWebSocket::pong, socket, [this, s] {
        s->heard = platform::Clock::current().now();
        ++_pongsHeard;
    });
    // The next page of a hello's history once the last has mostly gone: under TLS, once its
    // encrypted bytes have.
    const auto pageWent = [this, s] {
        if (unsentBytes(*s->socket) > _limits.pageBytes) return;
        if (s->paging && !s->pagePosted) postPage(*s);
        else if (s->caughtUp && s->next < logEnd()) feed(*s);
    };
    QObject::connect(socket, &QWebSocket::bytesWritten, socket, pageWent);
    if (QSslSocket *tls = tlsOf(*socket)) QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, pageWent);
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, s](const QByteArray &bytes) { receive(*s, bytes); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, s] { end(s); });
    // Under TLS the TLS socket, whose bound holds back its encrypted bytes as well.
    s->wire = socket->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly);
    // After the WebSocket took what it read: the rest of a frame is let in a share at a time.
    if (s->wire) QObject::connect(s->wire, &QIODevice::readyRead, socket, [this, s] { regulateRead(*s); });
    _sessions.push_back(std::move(owned));
    regulateRead(*s);
}

qint64 DbStreamService::readShare(const Session &s) const {
    const QString &uid = s.person.uid;
    if (uid.isEmpty()) return kLeastReadShare;
    if (readHeld(uid) || personWaitingBytes(uid) >= kBytesPerTurn) return 0;
    const auto streams = std::count_if(_sessions.begin(), _sessions.end(), [&](const auto &p) { return p->person.uid == uid && !p->closing; });
    return std::max(kLeastReadShare, kReadPerPersonPerTurn / std::max<qint64>(streams, 1));
}

// The connection may read a share more than it holds now: at most that much in the next turn,
// the kernel keeping the rest. Past a frame's end the WebSocket takes the frame, and what it
// holds of the next is where the next share starts.
void DbStreamService::regulateRead(Session &s, bool trickle) {
    if (!s.wire || s.closing) return;
    qint64 share = readShare(s);
    s.readHeldBack = share == 0;
    if (s.readHeldBack && trickle) share = kLeastReadShare;
    // Never 0, which would be no bound at all: a connection held back with nothing of a frame
    // read takes its first byte, and waits there.
    s.wire->setReadBufferSize(std::max<qint64>(s.wire->bytesAvailable() + share, 1));
    // Under TLS what was read and not yet decrypted is decrypted only as more comes, which may
    // not: it is decrypted at the loop's next turn (outside the WebSocket's reading, which a
    // decryption inside it would break).
    if (QSslSocket *tls = qobject_cast<QSslSocket *>(s.wire.data()); tls && share > 0 && tls->encryptedBytesAvailable() > 0 && !s.decryptPosted) {
        s.decryptPosted = true;
        Session *p = &s;
        QTimer::singleShot(0, s.socket, [this, p, tls = QPointer<QSslSocket>(tls), alive = std::weak_ptr<bool>(_alive)] {
            if (!alive.lock() || !live(p)) return;
            p->decryptPosted = false;
            if (tls && !p->closing) tls->flush();
        });
    }
    if (s.readHeldBack && !s.tricklePosted) {
        s.tricklePosted = true;
        Session *p = &s;
        platform::Clock::current().singleShot(kHeldReadTrickle, [this, p, alive = std::weak_ptr<bool>(_alive)] {
            if (!alive.lock() || !live(p)) return;
            p->tricklePosted = false;
            if (p->readHeldBack) regulateRead(*p, true);
        });
    }
}

void DbStreamService::regulateHeldBack(const QString &uid) {
    std::map<QString, bool> mayRead;
    for (const auto &p : _sessions) {
        if (!p->readHeldBack || (!uid.isNull() && p->person.uid != uid)) continue;
        auto [at, fresh] = mayRead.emplace(p->person.uid, false);
        if (fresh) at->second = readShare(*p) > 0;
        if (at->second) regulateRead(*p);
    }
}

void DbStreamService::end(Session *s) {
    auto it = std::find_if(_sessions.begin(), _sessions.end(), [s](const auto &p) { return p.get() == s; });
    if (it == _sessions.end()) return;
    auto owned = std::move(*it);
    _sessions.erase(it);
    owned->socket->disconnect();
    owned->socket->deleteLater();
    owned->closing = true;
    owned->paging = false;
    owned->expiry.stop();
    // Kept until the loop turns: a stream ended while one of its frames is handled (dropped for
    // falling behind as its own write's changes go out) is still read by that handler.
    _ended.push_back(std::move(owned));
    if (_ended.size() == 1)
        QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(_alive)] {
            if (alive.lock()) _ended.clear();
        });
}

void DbStreamService::receive(Session &s, const QByteArray &bytes) {
    if (s.closing) return;
    s.heard = platform::Clock::current().now();
    // Before its person is known a stream sends its hello and nothing else: the hello is
    // handled as it comes, so anything after it before its answer is no one's.
    if (s.person.uid.isEmpty() && !s.waiting.empty()) {
        fail(s, kUnauthenticated, QStringLiteral("The stream begins with hello, and sends nothing else until it is answered"));
        return;
    }
    // The frame that takes its person past the bytes of a second is handled as ever; what comes
    // after it waits for the next second.
    const bool held = readHeld(s.person.uid);
    countRead(s.person.uid, bytes.size());
    // While this turn has room and nothing of the connection waits, at once, as it comes. A
    // frame read with others waits for them: a run of writes is one commit (writeRun).
    if (!held && !_paced.count(s.person.uid) && s.waiting.empty() && !s.paging && keepsUp(s) && !_handling &&
        !(s.caughtUp && moreAlreadyRead(s.wire.data())) &&
        ((_handledThisTurn < kFramesPerTurn && _bytesThisTurn < kBytesPerTurn &&
          std::none_of(_sessions.begin(), _sessions.end(), [this](const auto &p) { return ready(*p); })) ||
         s.person.uid.isEmpty())) {
        ++_handledThisTurn;
        _bytesThisTurn += bytes.size();
        schedulePump();
        const qint64 sent = _newsSent;
        const std::int64_t logged = logEnd();
        handle(s, bytes);
        _bytesThisTurn += _newsSent - sent;
        if (logEnd() != logged) notePaced();
        return;
    }
    // What a connection sends past its answers waits here, up to a bound: read a share a turn,
    // and not at all while its person has their fill waiting.
    if (s.waiting.size() >= _limits.waitingFrames || (!s.waiting.empty() && s.waitingBytes + bytes.size() > _limits.waitingBytes) ||
        (!s.waiting.empty() && personWaitingBytes(s.person.uid) + bytes.size() > 2 * _limits.waitingBytes)) {
        qInfo().noquote() << QStringLiteral("[server] a document stream sent %1 frames (%2 MB) more than it waited for: refused")
                                 .arg(s.waiting.size())
                                 .arg(s.waitingBytes / (1024 * 1024));
        fail(s, kResourceExhausted, QStringLiteral("Too many writes were sent at once without waiting for their answers; send fewer at a time."),
             true);
        return;
    }
    s.waiting.push_back(bytes);
    s.waitingBytes += bytes.size();
    _mostWaiting = std::max(_mostWaiting, s.waiting.size());
    // Its answer waits for the changes before it: those go now, as far as its socket takes them
    // (unless it waits for more than them: paced, or past its bytes of the second).
    if (s.caughtUp && s.next < logEnd() && !held && !_paced.count(s.person.uid)) sendNews(s, false, eagerBudget());
    // The last of what was read: its run goes in the turn that read it, as the next turn's pump
    // would serve it, when the turn has room and nobody else has a frame ready or changes due.
    // That pump still comes, and begins the next turn's count.
    if (!held && !_handling && live(&s) && !moreAlreadyRead(s.wire.data()) && ready(s) && _handledThisTurn < kFramesPerTurn &&
        _bytesThisTurn < kBytesPerTurn &&
        std::none_of(_sessions.begin(), _sessions.end(), [&](const auto &p) { return p.get() != &s && (ready(*p) || catching(*p)); }))
        serve(s, orderOf(s.person.uid));
    schedulePump();
}

bool DbStreamService::countRead(const QString &uid, qint64 bytes) {
    if (uid.isEmpty()) return false;
    const std::int64_t now = platform::Clock::current().now().micros();
    Read &r = _read[uid];
    if (now - r.since >= kSecondMicros) r = {now, 0, r.wakePosted};
    r.bytes += bytes;
    if (r.bytes <= _limits.readBytesPerSecond) return false;
    if (!r.wakePosted) postReadWake(uid);
    return true;
}

// Its streams are looked at again when the second is over (once more if the timer came early:
// nothing else would wake streams that are not read).
void DbStreamService::postReadWake(const QString &uid) {
    Read &r = _read[uid];
    r.wakePosted = true;
    const std::int64_t now = platform::Clock::current().now().micros();
    const auto wait = platform::Micros(std::max<std::int64_t>(r.since + kSecondMicros - now, 0));
    platform::Clock::current().singleShot(wait, [this, uid, alive = std::weak_ptr<bool>(_alive)] {
        if (!alive.lock()) return;
        if (readHeld(uid)) return postReadWake(uid);
        if (auto it = _read.find(uid); it != _read.end()) it->second.wakePosted = false;
        regulateHeldBack(uid);
        schedulePump();
    });
}

bool DbStreamService::readHeld(const QString &uid) const {
    const auto it = _read.find(uid);
    return it != _read.end() && it->second.bytes > _limits.readBytesPerSecond &&
           platform::Clock::current().now().micros() - it->second.since < kSecondMicros;
}

qint64 DbStreamService::personWaitingBytes(const QString &uid) const {
    if (uid.isEmpty()) return 0;
    qint64 n = 0;
    for (const auto &session : _sessions)
        if (session->person.uid == uid) n += session->waitingBytes;
    return n;
}

void DbStreamService::schedulePump() {
    if (_pumpPosted) return;
    _pumpPosted = true;
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(_alive)] {
        if (alive.lock()) pump();
    });
}

bool DbStreamService::ready(const Session &s) const {
    // A stream far behind its changes answers nothing until it has read them: its answers
    // follow them, and would otherwise pile them into its socket.
    return !s.waiting.empty() && !s.closing && !s.paging && keepsUp(s) && !readHeld(s.person.uid) && !_paced.count(s.person.uid);
}

// A person's writes for others go at the pace their readers take them: past a window of them
// that a reader whose socket has room has yet to be sent, their next frame waits. Otherwise a
// flood of public writes is taken as fast as it is read, and whoever reads it (everyone) has ever
// more changes to be sent before their own answers. Readers whose sockets are full do not hold
// it: they drain at their own pace, or catch up from the database.
void DbStreamService::notePaced() {
    _paced.clear();
    if (_sharedWindows.empty()) return;
    std::int64_t from = logEnd();
    for (const auto &p : _sessions)
        if (p->caughtUp && !p->closing && p->next < from && unsentBytes(*p->socket) <= _limits.pageBytes) from = p->next;
    for (auto it = _sharedWindows.begin(); it != _sharedWindows.end();) {
        const SharedWindow &w = it->second;
        // Every reader with room was sent all of it: forgotten.
        if (w.entries.back().first < from) {
            it = _sharedWindows.erase(it);
            continue;
        }
        if (w.bytes > kSharedUnsentPerPerson && w.entries.front().first >= from) _paced.insert(it->first);
        ++it;
    }
}

void DbStreamService::noteShared(const Logged &entry, std::int64_t place) {
    for (const auto &[uid, bytes] : entry.sharedBy) {
        // The shortest run of the person's last shared writes past the window: whoever has yet
        // to be sent its first has more than the window to be sent.
        SharedWindow &w = _sharedWindows[uid];
        w.entries.emplace_back(place, bytes);
        w.bytes += bytes;
        while (w.entries.size() > 1 && w.bytes - w.entries.front().second > kSharedUnsentPerPerson) {
            w.bytes -= w.entries.front().second;
            w.entries.pop_front();
        }
    }
}

bool DbStreamService::catching(const Session &s) const {
    return !s.waiting.empty() && !s.closing && !s.paging && s.caughtUp && !readHeld(s.person.uid) && !_paced.count(s.person.uid) && !keepsUp(s) &&
           unsentBytes(*s.socket) <= _limits.pageBytes;
}

bool DbStreamService::keepsUp(const Session &s) const {
    if (!s.caughtUp) return true;
    const qint64 behind = s.next < logEnd() ? _logAppended - _log[std::size_t(s.next - _logFirst)].start : 0;
    return behind <= _limits.pageBytes && unsentBytes(*s.socket) <= _limits.pageBytes;
}

// People in turn, not streams: each round serves every person with a frame ready once, the one
// whose frames cost least of late first (fair by bytes), and of a person's streams the one served
// longest ago. A person who opens eight streams gets one person's share; one who just came, or
// whose frames are small, waits behind at most a frame.
void DbStreamService::pump() {
    _pumpPosted = false;
    _handledThisTurn = 0;
    _bytesThisTurn = 0;
    int &handled = _handledThisTurn;
    const auto room = [&] { return handled < kFramesPerTurn && _bytesThisTurn < kBytesPerTurn; };
    notePaced();
    bool kept = false;  // a frame keeps its place while its changes are sent
    while (room() && !kept) {
        std::map<QString, Session *> next;
        for (const auto &p : _sessions) {
            Session *each = p.get();
            if (!ready(*each) && !catching(*each)) continue;
            auto [at, fresh] = next.emplace(each->person.uid, each);
            if (!fresh && each->served < at->second->served) at->second = each;
        }
        if (next.empty()) break;
        // In the round, who has cost the least of late goes first: a person whose frames are
        // small waits behind no one's megabytes.
        std::vector<std::pair<qint64, Session *>> round;
        round.reserve(next.size());
        for (const auto &[uid, each] : next) round.emplace_back(orderOf(uid), each);
        std::stable_sort(round.begin(), round.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[order, s] : round) {
            if (!room()) break;
            if (!live(s)) continue;
            // Its turn came while it waits only for the changes before its answer: those go now,
            // and nobody after it in the round is taken first (which would add to them).
            if (catching(*s)) {
                qint64 budget = kFeedBytesPerTurn;
                sendNews(*s, false, budget);
                if (!live(s) || !ready(*s)) {
                    kept = live(s) && catching(*s);
                    if (kept) break;
                    continue;
                }
            }
            if (!ready(*s)) continue;
            serve(*s, order);
        }
    }
    // Those whose frames were taken are read again.
    regulateHeldBack(QString());
    // A person held for the rest of their second is woken by its timer (postReadWake), a stream
    // with changes to read by its socket's draining; one that kept its place is sent more of
    // them at the next turn.
    if (kept || std::any_of(_sessions.begin(), _sessions.end(), [this](const auto &p) { return ready(*p); })) schedulePump();
}

qint64 DbStreamService::orderOf(const QString &uid) const {
    const auto finish = _personFinish.find(uid);
    return std::max(_virtualStart, finish == _personFinish.end() ? 0 : finish->second);
}

void DbStreamService::serve(Session &s, qint64 order) {
    const QByteArray bytes = std::move(s.waiting.front());
    s.waiting.pop_front();
    s.waitingBytes -= bytes.size();
    ++_handledThisTurn;
    _bytesThisTurn += bytes.size();
    s.served = ++_turns;
    _personServed[s.person.uid] = _turns;
    const qint64 sent = _newsSent;
    const std::int64_t logged = logEnd();
    const QString uid = s.person.uid;
    handle(s, bytes);
    _bytesThisTurn += _newsSent - sent;
    // What it cost: its bytes and those of the changes its answer followed.
    _virtualStart = order;
    _personFinish[uid] = order + bytes.size() + (_newsSent - sent);
    if (logEnd() != logged) notePaced();
}

void DbStreamService::send(Session &s, const CloudMap &f) {
    if (!s.closing) sendEncoded(s, stream::encode(f));
}

void DbStreamService::sendEncoded(Session &s, const QByteArray &bytes) {
    if (s.closing) return;
    // A socket that closed under the stream (its peer gone) is written to no more.
    if (s.socket->state() != QAbstractSocket::ConnectedState) {
        end(&s);
        return;
    }
    // A reader this far behind (a slow or stopped computer) would hold the server's memory for
    // everyone's changes: it is dropped, and catches up from its own version when it returns.
    // (A hello's history has its own pace: each page once the last has mostly gone.)
    if (const qint64 unsent = unsentBytes(*s.socket); s.caughtUp && unsent > _limits.queuedBytes) {
        qInfo().noquote() << QStringLiteral("[server] a document stream fell %1 MB behind its reader: ended").arg(unsent / (1024 * 1024));
        fail(s, codes::Unavailable, QStringLiteral("This computer fell too far behind the document stream; it connects again and catches up"));
        return;
    }
    s.socket->sendBinaryMessage(bytes);
    // Out now, as far as the kernel takes it: left for the socket's next turn, an answer would
    // wait behind everything the event loop reads first (another person's megabyte frames).
    if (!_holdFlush) flushOut(*s.socket);
}

void DbStreamService::fail(Session &s, const QString &code, const QString &message, bool linger) {
    if (s.closing) return;
    if (s.socket->state() != QAbstractSocket::ConnectedState) {
        end(&s);
        return;
    }
    CloudMap f = frame("error");
    f.insert(QStringLiteral("code"), code);
    f.insert(QStringLiteral("message"), message);
    s.socket->sendBinaryMessage(stream::encode(f));
    // Nothing it sent after the refusal is handled.
    s.closing = true;
    s.paging = false;
    s.heard = platform::Clock::current().now();
    s.waiting.clear();
    s.waitingBytes = 0;
    // What it still sends is read and dropped: a close under unread bytes would reset the
    // refusal away.
    if (s.wire) s.wire->setReadBufferSize(0);
    flushOut(*s.socket);
    if (!linger) s.socket->close(QWebSocketProtocol::CloseCodeNormal, message);
}

void DbStreamService::handle(Session &s, const QByteArray &bytes) {
    _handling = true;
    onFrame(s, bytes);
    _handling = false;
    // What it wrote and did not answer (it failed past its commit) goes as the loop would send it.
    if (!_written.empty()) flushWritten();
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
    Session *const outer = std::exchange(_current, &s);
    const auto restore = qScopeGuard([this, outer] { _current = outer; });
    try {
        if (t == QLatin1String("hello")) hello(s, f);
        else if (t == QLatin1String("write") && heldForUnfolding(s, f)) return;
        else if (t == QLatin1String("write")) write(s, f);
        else if (t == QLatin1String("commit")) commit(s, f);
        else if (t == QLatin1String("clock")) answerClock(s, f);
        else if (t == QLatin1String("sync")) {
            flushFor(s);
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
        fail(s, kResourceExhausted, QStringLiteral("This account already has %1 document streams open; close one first.").arg(kStreamsPerPerson));
        return;
    }
    s.person = *person;
    s.client = person->uid + QLatin1Char('/') + client;
    s.socket->setMaxAllowedIncomingMessageSize(s.messageLimit);
    s.socket->setMaxAllowedIncomingFrameSize(s.frameLimit);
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
    // The history the versions belong to: a cache's version from another one (the database
    // failed over to a standby that lacks some commits, or was restored) says nothing of this
    // one, so it is sent everything. And the client's last write this history holds: one
    // acknowledged after it was lost with the old history, and the app sends it again.
    noticeHistory();
    const std::int64_t history = _db.adminStore().historyMark();
    const std::int64_t theirs = f.value(QStringLiteral("history")).type() == CloudValue::Type::Integer ? stream::integer(f, "history") : 0;
    const bool otherHistory = history && theirs && theirs != history;
    s.history = history;
    if (history) {
        welcome.insert(QStringLiteral("history"), history);
        welcome.insert(QStringLiteral("applied"), _db.adminStore().lastApplied(s.client).first);
    }
    measureClock(s, f, welcome);
    // It takes a run of queued batches as one write (FoldedWrite).
    if (_limits.foldedWrites) welcome.insert(QStringLiteral("folds"), true);
    send(s, welcome);

    // Everything the person may read written after the cache's version, oldest first, in pages.
    // A change above the announced version is sent too (this process may have told it before
    // this stream began), but the cache is told it has no more than the announced version: a
    // lower one may still be in flight, and the cache resumes from there.
    s.askedSince = otherHistory ? 0 : std::max<std::int64_t>(stream::integer(f, "since"), 0);
    s.pageSince = s.askedSince;
    s.announced = announced;
    s.paging = true;
    sendPage(s);
}

void DbStreamService::measureClock(Session &s, const CloudMap &hello, CloudMap &welcome) {
    // The app's clock against this server's: its writes' times are corrected by the difference,
    // so a computer whose clock runs fast does not win changes it made earlier. The welcome
    // carries the server's time, for the app's own measure with the round trip.
    const platform::Timestamp now = _db.serverNow();
    const CloudValue *theirs = hello.find(QStringLiteral("clock"));
    s.clockOffset = theirs && theirs->type() == CloudValue::Type::Integer
                        ? platform::cloud::detail::correctedSkew(theirs->toInt() - now.micros())
                        : 0;
    welcome.insert(QStringLiteral("clock"), now.micros());
}

void DbStreamService::answerClock(Session &s, const CloudMap &f) {
    // Asked again while the stream is open (the app's clock may have been set since its hello):
    // the session's offset, for writes that carry none, follows, and the app gets this clock.
    const platform::Timestamp now = _db.serverNow();
    if (const CloudValue *theirs = f.find(QStringLiteral("clock")); theirs && theirs->type() == CloudValue::Type::Integer)
        s.clockOffset = platform::cloud::detail::correctedSkew(theirs->toInt() - now.micros());
    CloudMap answer = frame("clock");
    answer.insert(QStringLiteral("id"), stream::integer(f, "id"));
    answer.insert(QStringLiteral("clock"), now.micros());
    send(s, answer);
}

std::optional<platform::cloud::detail::WriteBasis> DbStreamService::withClockOffset(const Session &s,
                                                                                   std::optional<platform::cloud::detail::WriteBasis> basis) {
    // A write that knows its offset (the app's measure when it made it) keeps it.
    if (basis && !basis->clockOffset) basis->clockOffset = s.clockOffset;
    return basis;
}

std::vector<Mutation> DbStreamService::withoutUnseenDeletions(const Session &s, std::vector<Mutation> mutations) const {
    // Deleting what the person may not read answers as deleting it missing would: where that is
    // taken, it is taken with nothing done, since a refusal would tell them it is there.
    std::erase_if(mutations, [&](const Mutation &m) {
        if (m.kind != Mutation::Kind::Delete || _rules.mayReadPath(s.person.uid, m.path)) return false;
        const DocPtr stored = _db.adminRead(m.path);
        return stored && !_rules.mayRead(s.person.uid, m.path, stored->data) && _rules.mayWrite(s.person.uid, m.path, nullptr, nullptr);
    });
    return mutations;
}

bool DbStreamService::checkWrites(Session &s, const std::vector<Mutation> &mutations, QString *refusal, qint64 *charge) {
    // Each document as the batch finds it and as the batch leaves it (a later write of the batch
    // sees the earlier): the rules judge the batch as one, a counter beside the entry it counts.
    // A server time stands in for the one the write will get, so that a time reads as a time.
    const platform::Timestamp now = platform::now();
    // The stored document is read in place, not copied; what a write makes of it is its own.
    struct State {
        DocPtr stored;
        std::optional<CloudMap> made;
        bool changed = false;
        const CloudMap *after() const { return changed ? (made ? &*made : nullptr) : (stored ? &stored->data : nullptr); }
    };
    std::map<QString, State> state;
    std::vector<QString> order;
    for (const Mutation &m : mutations) {
        auto it = state.find(m.path);
        if (it == state.end()) {
            it = state.emplace(m.path, State{_db.adminRead(m.path)}).first;
            order.push_back(m.path);
        }
        State &doc = it->second;
        if (!m.preconditionHolds(doc.after() != nullptr)) {
            // An update of a missing document the person may not be able to read answers as one
            // of someone else's that is there would.
            if (!doc.after() && _rules.mayReadPath(s.person.uid, m.path) != std::optional<bool>(true)) {
                *refusal = m.path;
                return false;
            }
            continue;
        }
        auto made = m.apply(doc.after(), false, now);
        doc.made = std::move(made);
        doc.changed = true;
    }
    std::vector<AccessRules::Write> writes;
    writes.reserve(order.size());
    for (const QString &path : order) {
        const State &doc = state.at(path);
        writes.push_back({path, doc.stored ? &doc.stored->data : nullptr, doc.after()});
    }
    if (_rules.mayCommit(s.person.uid, writes)) {
        _lastStates.clear();
        for (const AccessRules::Write &w : writes)
            if (w.before && !w.after && w.path.count(u'/') == 1 && _rules.deletionNeedsLastState(w.path))
                _lastStates.emplace(w.path, AccessRules::readersOf(*w.before));
        if (charge) *charge = chargeOf(s.person.uid, mutations, writes);
        return true;
    }
    *refusal = order.empty() ? QString() : order.front();
    return false;
}

bool DbStreamService::heldForUnfolding(Session &s, const CloudMap &f) {
    // The first frame the app sends once told to unfold says so: what came before it was sent
    // before the app knew, and goes again after it.
    if (f.contains(QStringLiteral("again"))) s.unfolding = false;
    return s.unfolding;
}

void DbStreamService::sendUnfold(Session &s, std::int64_t id) {
    flushFor(s);
    CloudMap u = frame("unfold");
    u.insert(QStringLiteral("id"), id);
    send(s, u);
    // Nothing after it is applied before its batches are, one by one.
    s.unfolding = true;
}

void DbStreamService::writeFolded(Session &s, const CloudMap &f) {
    const std::int64_t id = stream::integer(f, "id");
    std::optional<platform::cloud::detail::FoldedWrite> folded;
    try {
        folded = stream::foldedOf(f);
    } catch (const CloudException &) {
        return sendUnfold(s, id);
    }
    std::optional<std::int64_t> version;
    std::vector<platform::cloud::ChangeSetAside> setAside;
    try {
        // A deletion taken as done without doing it, or a refusal by the rules, is its own
        // batch's: the batches come again alone, and only the one refused is recorded so.
        QString refused;
        qint64 charge = 0;
        if (withoutUnseenDeletions(s, folded->mutations).size() != folded->mutations.size() ||
            !checkWrites(s, folded->mutations, &refused, &charge))
            return sendUnfold(s, id);
        // More than the person has left of their share: each batch is taken or refused alone.
        if (charge > _share->left(s.person.uid)) return sendUnfold(s, id);
        for (auto &basis : folded->bases) basis = *withClockOffset(s, std::move(basis));
        const OnTheSessionsHistory onItsHistory(_db.adminStore(), s.history);
        _charge = charge;
        const auto uncharged = qScopeGuard([this] { _charge = 0; });
        version = _db.applyClientFold(s.client, *folded, &setAside);
    } catch (const CloudException &e) {
        if (waitsForTheDatabase(s, e)) return;
        return sendUnfold(s, id);
    }
    if (!version) return sendUnfold(s, id);
    sendAck(s, id, folded->from, *version, setAside);
}

void DbStreamService::write(Session &s, const CloudMap &f) {
    if (f.contains(QStringLiteral("from"))) return writeFolded(s, f);
    if (!s.waiting.empty() && !s.unfolding && writeRun(s, f)) return;
    writeOne(s, f);
}

namespace {
// A write that may share a commit with the ones next to it: a plain batch that deletes nothing
// (a deletion's checks read what it deletes before the commit, not in it). Throws when it
// cannot be read.
bool joinsRuns(const CloudMap &f, platform::cloud::detail::ClientRunWrite &w) {
    if (stream::text(f, "t") != QLatin1String("write") || f.contains(QStringLiteral("from")) || f.contains(QStringLiteral("again")))
        return false;
    w.id = stream::integer(f, "id");
    w.kind = OpKind::Batch;
    w.mutations = stream::decodeBatch(f.value(QStringLiteral("batch")).toBytes(), &w.kind);
    w.basis = stream::basisOf(f);
    return !w.mutations.empty() && w.kind != OpKind::Transaction &&
           std::none_of(w.mutations.begin(), w.mutations.end(), [](const Mutation &m) { return m.kind == Mutation::Kind::Delete; });
}
} // namespace

bool DbStreamService::writeRun(Session &s, const CloudMap &f) {
    using platform::cloud::detail::ClientRunWrite;
    using platform::cloud::detail::DbCore;
    std::vector<CloudMap> after;  // the run's frames after f
    std::vector<ClientRunWrite> run(1);
    after.reserve(std::min<std::size_t>(s.waiting.size(), kFramesPerTurn));
    run.reserve(after.capacity() + 1);
    try {
        if (!joinsRuns(f, run.front())) return false;
    } catch (const CloudException &) {
        return false;
    }
    // Already read and waiting their turn: no frame is taken before the loop would give it one.
    while (!s.waiting.empty() && _handledThisTurn < kFramesPerTurn && _bytesThisTurn < kBytesPerTurn && !readHeld(s.person.uid)) {
        ClientRunWrite w;
        try {
            CloudMap next = stream::decode(s.waiting.front());
            if (!joinsRuns(next, w)) break;
            after.push_back(std::move(next));
        } catch (const CloudException &) {
            break;  // handled alone, as it comes, and refused there
        }
        const qint64 bytes = s.waiting.front().size();
        s.waiting.pop_front();
        s.waitingBytes -= bytes;
        ++_handledThisTurn;
        _bytesThisTurn += bytes;
        run.push_back(std::move(w));
    }
    if (run.size() == 1) return false;
    for (ClientRunWrite &w : run) w.basis = withClockOffset(s, std::move(w.basis));
    const QString uid = s.person.uid;
    // Each judged inside the run's commit, against what the writes before it left.
    const auto judge = [&](std::size_t i) -> std::optional<std::pair<QString, QString>> {
        QString refused;
        qint64 charge = 0;
        if (!checkWrites(s, run[i].mutations, &refused, &charge))
            return std::pair(QString(codes::PermissionDenied), QStringLiteral("Missing or insufficient permissions."));
        // The run's earlier writes are counted to the share once it is stored.
        if (charge > 0 && _charge + charge > _share->left(uid))
            return std::pair(kResourceExhausted, charge > std::min(_limits.sharedBytesPerMinute, _limits.sharedBytesPerHour) ? PublicShare::tooLarge()
                                                                                                                           : PublicShare::refusal());
        _charge += charge;
        return std::nullopt;
    };
    std::optional<std::vector<DbCore::RunOutcome>> outcomes;
    try {
        const OnTheSessionsHistory onItsHistory(_db.adminStore(), s.history);
        _charge = 0;
        const auto uncharged = qScopeGuard([this] { _charge = 0; });
        outcomes = _db.applyClientRun(s.client, run, judge);
    } catch (const CloudException &e) {
        if (waitsForTheDatabase(s, e)) return true;
    }
    // Some handled before, or the database ended the commit: one by one, as ever.
    if (!outcomes) {
        for (std::size_t i = 0; i < run.size(); ++i)
            if (live(&s) && !s.closing) writeOne(s, i == 0 ? f : after[i - 1]);
        return true;
    }
    _holdFlush = true;
    {
        const auto flushed = qScopeGuard([this] { _holdFlush = false; });
        for (std::size_t i = 0; i < run.size() && live(&s) && !s.closing; ++i) {
            const auto &out = (*outcomes)[i];
            if (out.refused) sendReject(s, run[i].id, out.refused->first, out.refused->second);
            else sendAck(s, run[i].id, std::nullopt, out.version, out.setAside);
        }
    }
    if (live(&s) && !s.closing) flushOut(*s.socket);
    return true;
}

void DbStreamService::writeOne(Session &s, const CloudMap &f) {
    const std::int64_t id = stream::integer(f, "id");
    auto reject = [&](const QString &code, const QString &message) { sendReject(s, id, code, message); };
    std::int64_t version = 0;
    std::vector<platform::cloud::ChangeSetAside> setAside;
    try {
        OpKind kind = OpKind::Batch;
        const auto mutations = withoutUnseenDeletions(s, stream::decodeBatch(f.value(QStringLiteral("batch")).toBytes(), &kind));
        QString refused;
        qint64 charge = 0;
        // A repeat of a write applied before is only acknowledged, whatever the rules say now;
        // the applied id is read only for a refusal, so that a write takes no extra round trip.
        if (!checkWrites(s, mutations, &refused, &charge) && id > _db.adminStore().lastApplied(s.client).first) {
            const QString message = QStringLiteral("Missing or insufficient permissions.");
            _db.rejectClientWrite(s.client, id, codes::PermissionDenied, message);
            reject(codes::PermissionDenied, message);
            return;
        }
        if (refuseOverShare(s, id, charge, false)) return;
        const auto basis = withClockOffset(s, stream::basisOf(f));
        const OnTheSessionsHistory onItsHistory(_db.adminStore(), s.history);
        _charge = charge;
        const auto uncharged = qScopeGuard([this] { _charge = 0; });
        version = _db.applyClientWrite(s.client, id, mutations, kind, basis ? &*basis : nullptr, &setAside);
    } catch (const CloudException &e) {
        // The store lost its database for a moment, or the answer to the commit: the write stays
        // the client's, sent again when it reconnects; a repeat of one that was stored is known by
        // its id and only acknowledged. Said as "unavailable", not by a dropped connection, so
        // that the computer tries again within seconds instead of backing off as from a server
        // that is gone (after a failover, writes waited for that backoff).
        if (waitsForTheDatabase(s, e)) return;
        reject(e.code(), e.message());
        return;
    }
    sendAck(s, id, std::nullopt, version, setAside);
}

bool DbStreamService::waitsForTheDatabase(Session &s, const CloudException &e) {
    if (e.code() != codes::Unavailable && e.code() != codes::Unknown) return false;
    qWarning().noquote() << "[server] a write waits for the database:" << e.message();
    flushWritten();
    fail(s, codes::Unavailable, QStringLiteral("The database cannot be reached just now"));
    return true;
}

void DbStreamService::sendAck(Session &s, std::int64_t id, std::optional<std::int64_t> from, std::int64_t version,
                              const std::vector<platform::cloud::ChangeSetAside> &setAside) {
    flushFor(s);
    if (std::exchange(_dropAfterWrite, false)) {
        s.socket->abort();
        return;
    }
    // A folded write's answer covers its batches from the first; the writer tells the person
    // what of their change gave way to a later one.
    sendEncoded(s, stream::encodeAck(id, from, version, setAside));
}

void DbStreamService::commit(Session &s, const CloudMap &f) {
    const std::int64_t id = stream::integer(f, "id");
    CloudMap answer;
    try {
        const auto mutations = withoutUnseenDeletions(s, stream::decodeBatch(f.value(QStringLiteral("batch")).toBytes()));
        std::map<QString, std::int64_t> reads;
        for (const auto &[path, version] : f.value(QStringLiteral("reads")).toMap()) reads.emplace(path, version.toInt());
        const auto denied = [] { return platform::cloud::detail::dbError(codes::PermissionDenied, QStringLiteral("Missing or insufficient permissions.")); };
        // A read the person may not make is refused as a write would be; one the rules judge by
        // the document counts as missing when they may not see it, so that the answer is the
        // same whether or not it is there.
        for (const auto &[path, version] : reads)
            if (_rules.mayReadPath(s.person.uid, path) == std::optional<bool>(false)) throw denied();
        QString refused;
        qint64 charge = 0;
        if (!checkWrites(s, mutations, &refused, &charge)) throw denied();
        if (refuseOverShare(s, id, charge, true)) return;
        const QString uid = s.person.uid;
        const OnTheSessionsHistory onItsHistory(_db.adminStore(), s.history);
        _charge = charge;
        const auto uncharged = qScopeGuard([this] { _charge = 0; });
        answer = frame("ack");
        answer.insert(QStringLiteral("version"), _db.applyClientCommit(reads, mutations, [this, uid](const QString &path, const CloudMap &data) {
            return _rules.mayRead(uid, path, data);
        }));
    } catch (const platform::cloud::detail::TransactionConflict &) {
        answer = frame("conflict");
        answer.insert(QStringLiteral("version"), _db.adminNewestVersion());
    } catch (const CloudException &e) {
        answer = frame("reject");
        answer.insert(QStringLiteral("code"), e.code());
        answer.insert(QStringLiteral("message"), e.message());
    }
    answer.insert(QStringLiteral("id"), id);
    flushFor(s);
    if (std::exchange(_dropAfterWrite, false)) {
        s.socket->abort();
        return;
    }
    send(s, answer);
}

void DbStreamService::noticeHistory() {
    const std::int64_t history = _db.adminStore().historyMark();
    // The pages kept for hellos were another history's.
    if (history != std::exchange(_pagesHistory, history)) _pages.clear();
    // What a stream was told was of the history it was welcomed on: it ends, and the app
    // connects again and is sent what this one holds.
    std::vector<Session *> sessions;
    for (auto &session : _sessions)
        if (session->history && session->history != history) sessions.push_back(session.get());
    for (Session *each : sessions)
        if (live(each)) fail(*each, codes::Unavailable, QStringLiteral("The database came back with another history; connect again"));
}

void DbStreamService::flushWritten(const Session *fedNow) {
    _flushPosted = false;
    noticeHistory();
    if (_written.empty()) return;
    Logged entry;
    entry.written = std::move(_written);
    _written.clear();
    const auto &written = entry.written;
    // Every session meets every change: a person's own tree, nearly all of them, is told by its
    // owner's uid alone, without the rules taking the path apart for each session.
    entry.onlyReaders.reserve(written.size());
    for (Written &w : entry.written) {
        entry.onlyReaders.push_back(_rules.onlyReaderOf(w.path));
        if (w.by.isEmpty() || entry.onlyReaders.back() == w.by) continue;
        const qint64 bytes = w.path.size() * 2 + 64 + (w.doc ? travelling(w).data.size() : 0);
        auto by = std::find_if(entry.sharedBy.begin(), entry.sharedBy.end(), [&](const auto &b) { return b.first == w.by; });
        if (by == entry.sharedBy.end()) entry.sharedBy.emplace_back(w.by, bytes);
        else by->second += bytes;
    }
    // A deletion goes to those who could read the document, as it was.
    entry.lastTops.resize(written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        if (!written[i].doc && _rules.deletionNeedsLastState(written[i].path)) entry.lastTops[i] = lastTopOf(written[i].path);
    keepLastStates();
    // What the entry holds besides its frames: the documents as read.
    for (Written &w : entry.written) entry.bytes += w.path.size() * 2 + 64 + (w.doc ? travelling(w).data.size() : 0);
    _logBytes += entry.bytes;
    entry.start = _logAppended;
    _logAppended += entry.bytes;
    _log.push_back(std::move(entry));
    noteShared(_log.back(), logEnd() - 1);
    // By a list of its own: a stream ended for falling behind leaves the sessions meanwhile.
    std::vector<Session *> sessions;
    sessions.reserve(_sessions.size());
    for (auto &session : _sessions) sessions.push_back(session.get());
    // Those with frames waiting are answered only once they have read their changes: they are
    // sent theirs at once (as far as their sockets and the turn's share take them); the others'
    // go in turns.
    for (Session *each : sessions) {
        if (!live(each) || !each->caughtUp || each->closing) continue;
        if (!each->waiting.empty() && each != _current && !_paced.count(each->person.uid))
            if (qint64 &budget = eagerBudget(); budget > 0) sendNews(*each, false, budget);
        // The stream about to be sent all of it (flushFor) needs no feed pass for it.
        if (live(each) && each->next < logEnd() && (each != fedNow || each->feeding)) scheduleFeed();
    }
    trimLog();
}

const QByteArray *DbStreamService::frameFor(Logged &entry, const Session &s) {
    auto visible = entry.visibleTo.find(s.person.uid);
    if (visible == entry.visibleTo.end()) {
        std::vector<std::size_t> readable;
        for (std::size_t i = 0; i < entry.written.size(); ++i) {
            const Written &w = entry.written[i];
            const QString &only = entry.onlyReaders[i];
            const bool may = !only.isEmpty() ? !s.person.uid.isEmpty() && only == s.person.uid
                             : w.doc         ? _rules.mayRead(s.person.uid, w.path, w.doc->data)
                                             : _rules.mayReadDeletion(s.person.uid, w.path, entry.lastTops[i] ? &*entry.lastTops[i] : nullptr);
            if (may) readable.push_back(i);
        }
        visible = entry.visibleTo.emplace(s.person.uid, std::move(readable)).first;
    }
    if (visible->second.empty()) return nullptr;
    // Public changes reach many streams alike: their frame is encoded once.
    QByteArray &encoded = entry.frames[visible->second];
    if (encoded.isEmpty()) {
        std::vector<const DocumentStore::Change *> changes;
        changes.reserve(visible->second.size());
        for (std::size_t i : visible->second) changes.push_back(&travelling(entry.written[i]));
        encoded = stream::encodeChanges(changes, entry.written.back().upTo);
        entry.bytes += encoded.size();
        _logBytes += encoded.size();
        _mostLogBytes = std::max(_mostLogBytes, _logBytes);
    }
    return &encoded;
}

void DbStreamService::feed(Session &s, bool all) {
    if (!s.caughtUp || s.closing || s.next >= logEnd()) return;
    if (!all) return scheduleFeed();
    qint64 budget = std::numeric_limits<qint64>::max();
    sendNews(s, true, budget);
}

qint64 &DbStreamService::eagerBudget() {
    if (!_eagerPosted) {
        _eagerPosted = true;
        _eagerLeft = kFeedBytesPerTurn;
        QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(_alive)] {
            if (alive.lock()) _eagerPosted = false;
        });
    }
    return _eagerLeft;
}

void DbStreamService::scheduleFeed() {
    if (_feedPosted) return;
    _feedPosted = true;
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(_alive)] {
        if (alive.lock()) feedPass();
    });
}

// A turn's share of the changes, stream after stream: the streams with frames waiting first
// (they are answered only once they have read their changes), the person served longest ago
// first, then the others from where the last pass stopped. Each takes what its socket has room
// for; a socket without room is fed again as it drains.
void DbStreamService::feedPass() {
    _feedPosted = false;
    std::vector<Session *> order;
    const std::size_t n = _sessions.size();
    for (std::size_t k = 0; k < n; ++k) {
        Session *each = _sessions[(_feedFrom + k) % n].get();
        if (each->caughtUp && !each->closing && each->next < logEnd()) order.push_back(each);
    }
    _feedFrom = n ? (_feedFrom + 1) % n : 0;
    // Of those with frames waiting, the person served longest ago first, as the turns go.
    const auto served = [this](const Session *each) {
        const auto at = _personServed.find(each->person.uid);
        return at == _personServed.end() ? std::uint64_t(0) : at->second;
    };
    const auto waits = std::stable_partition(order.begin(), order.end(), [](const Session *each) { return !each->waiting.empty(); });
    std::stable_sort(order.begin(), waits, [&](const Session *a, const Session *b) { return served(a) < served(b); });
    qint64 budget = kFeedBytesPerTurn;
    bool more = false;
    for (Session *each : order) {
        if (!live(each) || !each->caughtUp || each->closing) continue;
        if (unsentBytes(*each->socket) > _limits.pageBytes) {
            awaitRoom(*each);
            continue;
        }
        if (budget <= 0) {
            more = true;
            continue;
        }
        sendNews(*each, false, budget);
        if (live(each) && each->caughtUp && each->next < logEnd()) {
            if (unsentBytes(*each->socket) > _limits.pageBytes) awaitRoom(*each);
            else more = true;
        }
    }
    if (more) scheduleFeed();
    // Those paced may go on once their readers were sent their writes.
    if (!_paced.empty()) {
        notePaced();
        if (std::any_of(_sessions.begin(), _sessions.end(), [this](const auto &p) { return ready(*p); })) schedulePump();
    }
}

void DbStreamService::sendNews(Session &s, bool all, qint64 &budget) {
    // A socket that closed under the stream (its peer gone) is written to no more.
    if (s.socket->state() != QAbstractSocket::ConnectedState) return end(&s);
    if (s.feeding) return;
    s.feeding = true;
    while (s.next < logEnd() && budget > 0) {
        // Handed to the kernel once a page's worth waits: its buffers are the socket's room.
        if (!all && unsentBytes(*s.socket) > _limits.pageBytes) {
            flushOut(*s.socket);
            if (unsentBytes(*s.socket) > _limits.pageBytes) break;
        }
        Logged &entry = _log[std::size_t(s.next - _logFirst)];
        ++s.next;
        s.sentUpTo = entry.written.back().upTo;
        if (const QByteArray *f = frameFor(entry, s)) {
            s.socket->sendBinaryMessage(*f);
            _newsSent += f->size();
            _documentsSent += std::int64_t(entry.visibleTo.at(s.person.uid).size());
            budget -= f->size();
        }
    }
    // Small changes go out at the loop's next turn, with what the turn's other commits add, or
    // (before an answer) with the answer: one write to the kernel for several frames. Large ones
    // that an answer waits for go now: left to the socket, one of them a turn would go.
    if (!all && !s.waiting.empty() && unsentBytes(*s.socket) >= kFlushNewsAt) flushOut(*s.socket);
    s.feeding = false;
    // What it sent meanwhile is handled once it keeps up, and what a person paced by it sent
    // once they are no longer.
    if ((!s.waiting.empty() && keepsUp(s)) || !_paced.empty()) schedulePump();
}

// Fed again once its socket has room (bytesWritten), and looked at shortly in case that came
// while it was being sent to.
void DbStreamService::awaitRoom(Session &s) {
    if (s.feedPosted) return;
    s.feedPosted = true;
    Session *p = &s;
    platform::Clock::current().singleShot(std::chrono::milliseconds(20), [this, p, alive = std::weak_ptr<bool>(_alive)] {
        if (!alive.lock() || !live(p)) return;
        p->feedPosted = false;
        if (unsentBytes(*p->socket) <= _limits.pageBytes) feed(*p);
        else if (p->caughtUp && p->next < logEnd()) awaitRoom(*p);
    });
}

void DbStreamService::trimLog() {
    const auto slowest = [this] {
        std::int64_t at = logEnd();
        for (const auto &p : _sessions)
            if (p->caughtUp && !p->closing) at = std::min(at, p->next);
        return at;
    };
    // Past the bound, the streams furthest behind read the rest from the store (the one whose
    // frame is being handled is behind by its own commit only, which its answer follows).
    while (_logBytes > _limits.heldBytes) {
        const std::int64_t at = slowest();
        if (at >= logEnd()) break;
        bool moved = false;
        for (const auto &p : _sessions)
            if (p->caughtUp && !p->closing && p->next == at && p.get() != _current) {
                catchUpFromTheStore(*p);
                moved = true;
            }
        if (!moved) break;
        while (!_log.empty() && _logFirst < slowest()) {
            _logBytes -= _log.front().bytes;
            _log.pop_front();
            ++_logFirst;
        }
    }
    const std::int64_t at = slowest();
    while (!_log.empty() && _logFirst < at) {
        _logBytes -= _log.front().bytes;
        _log.pop_front();
        ++_logFirst;
    }
}

void DbStreamService::catchUpFromTheStore(Session &s) {
    qInfo().noquote() << QStringLiteral("[server] a document stream fell behind the changes held for it: it catches up from the database");
    s.caughtUp = false;
    s.catchingUp = true;
    s.paging = true;
    s.askedSince = s.sentUpTo;
    s.pageSince = s.sentUpTo;
    s.announced = _db.adminNewestVersion();
    s.pageRows = kFirstPageRows;
    awaitDrain(s);
}

std::optional<CloudMap> DbStreamService::lastTopOf(const QString &path) {
    const QString top = path.section(u'/', 0, 1);
    if (top != path && _db.adminRead(top)) return std::nullopt;
    if (const auto known = _lastStates.find(top); known != _lastStates.end()) return known->second;
    const auto kept = _db.adminStore().derivedValue(kLastStates, top);
    if (!kept) return std::nullopt;
    return platform::cloud::detail::ValueCodec::decodeMap(*kept);
}

namespace {

void keepReaders(platform::cloud::detail::DbCore &db, const std::map<QString, CloudMap> &readers) {
    if (readers.empty()) return;
    std::vector<std::pair<QString, std::optional<QByteArray>>> kept;
    for (const auto &[path, of] : readers) kept.emplace_back(path, platform::cloud::detail::ValueCodec::encodeMap(of));
    try {
        db.adminStore().writeDerived(kLastStates, kept);
    } catch (const std::exception &e) {
        // Told to its readers now all the same; a later history tells it to its kind's readers alone.
        qWarning().noquote() << "[server] what deleted documents were could not be kept:" << e.what();
    }
}

} // namespace

void DbStreamService::keepLastStates() {
    keepReaders(_db, _lastStates);
    _lastStates.clear();
}

void DbStreamService::keepDeleted(platform::cloud::detail::DbCore &db, const std::vector<DocPtr> &deleted) {
    const AccessRules rules(nullptr, nullptr);
    std::map<QString, CloudMap> readers;
    for (const DocPtr &doc : deleted)
        if (doc && doc->path.count(u'/') == 1 && rules.deletionNeedsLastState(doc->path) && !db.adminRead(doc->path))
            readers.emplace(doc->path, AccessRules::readersOf(doc->data));
    keepReaders(db, readers);
}

void DbStreamService::postPage(Session &s) {
    if (s.pagePosted) return;
    s.pagePosted = true;
    Session *p = &s;
    QTimer::singleShot(0, [this, p, alive = std::weak_ptr<bool>(_alive)] {
        if (alive.lock() && live(p)) sendPage(*p);
    });
}

DbStreamService::Page &DbStreamService::pageAfter(std::int64_t since, int rows, bool *more, Page &local) {
    for (Page &p : _pages)
        if (p.since == since && p.rows == rows) {
            *more = true;
            return p;
        }
    local = Page{since, rows, wholeCommits(_db.adminStore(), since, rows, more), {}, {}, 0};
    for (const auto &c : local.changes) local.bytes += c.data.size();
    // Kept only while more follows: the last page is read afresh by each, since what is written
    // meanwhile goes on from the log's end, where a stream that read the last page picks up.
    // An earlier page read again later may hold a document's older state; its newer state has
    // a newer version, and comes in a later page.
    if (!*more) return local;
    _pages.push_back(std::move(local));
    if (_pages.size() > kPagesKept) _pages.pop_front();
    return _pages.back();
}

// One page per turn of the event loop, and the next only once the socket has sent most of the
// last: a history of hundreds of megabytes, or several at once, neither holds the loop nor
// piles up in memory.
void DbStreamService::sendPage(Session &s) {
    s.pagePosted = false;
    if (!s.paging || s.closing) return;
    try {
        flushWritten();
        bool more = false;
        Page local;
        Page &page = pageAfter(s.pageSince, s.pageRows, &more, local);
        const auto &rows = page.changes;
        const qint64 bytes = page.bytes;
        const qint64 pageRows = qint64(rows.size());
        auto visible = page.visibleTo.find(s.person.uid);
        if (visible == page.visibleTo.end()) {
            std::vector<std::size_t> readable;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto &c = rows[i];
                bool may;
                if (c.deleted) {
                    const auto lastTop = _rules.deletionNeedsLastState(c.path) ? lastTopOf(c.path) : std::nullopt;
                    may = _rules.mayReadDeletion(s.person.uid, c.path, lastTop ? &*lastTop : nullptr);
                }
                else if (auto byPath = _rules.mayReadPath(s.person.uid, c.path)) may = *byPath;
                else may = _rules.mayRead(s.person.uid, c.path, platform::cloud::detail::ValueCodec::decodeMap(c.data));
                if (may) readable.push_back(i);
            }
            visible = page.visibleTo.emplace(s.person.uid, std::move(readable)).first;
        }
        if (!rows.empty()) s.pageSince = rows.back().version;
        if (!visible->second.empty()) {
            const std::int64_t upTo = std::min(s.pageSince, std::max(s.announced, s.askedSince));
            // Hellos at once from one version read the same pages: each is encoded once for all.
            QByteArray &encoded = page.frames[{visible->second, upTo}];
            if (encoded.isEmpty()) {
                std::vector<DocumentStore::Change> changes;
                changes.reserve(visible->second.size());
                for (std::size_t i : visible->second) changes.push_back(rows[i]);
                CloudMap f = frame("changes");
                f.insert(QStringLiteral("docs"), stream::changesValue(changes));
                f.insert(QStringLiteral("upTo"), upTo);
                encoded = stream::encode(f);
            }
            _documentsSent += std::int64_t(visible->second.size());
            sendEncoded(s, encoded);
            if (!live(&s)) return;
        }
        if (s.closing) return;
        if (!more) {
            s.paging = false;
            // From here the log's changes, from its end: the store held everything before it.
            s.next = logEnd();
            s.sentUpTo = std::max(s.sentUpTo, s.pageSince);
            if (!std::exchange(s.catchingUp, false)) {
                CloudMap current = frame("current");
                current.insert(QStringLiteral("version"), _db.adminNewestVersion());
                send(s, current);
            }
            s.caughtUp = true;
            // What it sent meanwhile is handled now.
            if (!s.waiting.empty()) schedulePump();
            return;
        }
        // As many rows as fill a page, judged by this one.
        const qint64 perRow = std::max<qint64>(bytes / std::max<qint64>(pageRows, 1), 1);
        s.pageRows = int(std::clamp<qint64>(_limits.pageBytes / perRow, 1, stream::kChunk));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] document stream:" << e.what();
        if (platform::cloud::isPassingOutage(e)) fail(s, codes::Unavailable, QStringLiteral("The database cannot be reached just now"));
        else fail(s, codes::Internal, QStringLiteral("The server could not handle the request"));
        return;
    }
    if (unsentBytes(*s.socket) <= _limits.pageBytes) postPage(s);
    else awaitDrain(s);
}

// The next page goes on bytesWritten (under TLS, on its encrypted bytes written); one that came
// while the page was still being sent is not repeated, so the socket is also looked at shortly.
void DbStreamService::awaitDrain(Session &s) {
    Session *p = &s;
    platform::Clock::current().singleShot(std::chrono::milliseconds(20), [this, p, alive = std::weak_ptr<bool>(_alive)] {
        if (!alive.lock() || !live(p) || !p->paging || p->pagePosted) return;
        if (unsentBytes(*p->socket) <= _limits.pageBytes) postPage(*p);
        else awaitDrain(*p);
    });
}

qint64 DbStreamService::chargeOf(const QString &uid, const std::vector<Mutation> &mutations, const std::vector<AccessRules::Write> &writes) const {
    if (_rules.isUnrestricted()) return 0;
    qint64 charge = 0;
    for (const AccessRules::Write &w : writes) {
        // A deletion tells its readers only that the document is gone.
        if (!w.after) continue;
        switch (PublicShare::costOf(_rules, uid, w.path, *w.after)) {
        case PublicShare::Cost::None: break;
        case PublicShare::Cost::Document:
            charge += platform::cloud::detail::ValueCodec::encodeMap(*w.after).size() + w.path.size();
            break;
        case PublicShare::Cost::Step:
            // What the writer sent of it: a counter's step, a like's change.
            for (const Mutation &m : mutations)
                if (m.path == w.path) {
                    platform::cloud::detail::ValueCodec::Writer encoded;
                    m.encode(encoded);
                    charge += encoded.take().size();
                }
            break;
        }
    }
    return charge;
}

bool DbStreamService::refuseOverShare(Session &s, std::int64_t id, qint64 charge, bool commit) {
    if (charge <= 0 || charge <= _share->left(s.person.uid)) return false;
    // A repeat of a write applied before is only acknowledged, as ever.
    if (!commit && id <= _db.adminStore().lastApplied(s.client).first) return false;
    const QString message = charge > std::min(_limits.sharedBytesPerMinute, _limits.sharedBytesPerHour) ? PublicShare::tooLarge()
                                                                                                      : PublicShare::refusal();
    if (!commit) _db.rejectClientWrite(s.client, id, kResourceExhausted, message);
    sendReject(s, id, kResourceExhausted, message);
    return true;
}

void DbStreamService::sendReject(Session &s, std::int64_t id, const QString &code, const QString &message) {
    // What others were told first: the changes a refusal follows stay in order.
    flushFor(s);
    CloudMap r = frame("reject");
    r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("code"), code);
    r.insert(QStringLiteral("message"), message);
    send(s, r);
}

} // namespace qh::server
