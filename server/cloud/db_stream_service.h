#pragma once
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/async/subscription.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/field_times.h"
#include "platform/cloud/db/mutation.h"
#include "platform/time/clock.h"
#include "server/cloud/access_rules.h"
#include "server/cloud/public_share.h"

class QAbstractSocket;
class QObject;
class QWebSocket;

namespace qh::platform::cloud {
class CloudException;
struct ChangeSetAside;
}
namespace qh::platform::cloud::detail {
class DbCore;
struct ClientRunWrite;
}

namespace qh::server {

class RouteTable;
struct ServerContext;

// The server's side of the document stream (/cloud/v1/db): one WebSocket per app, over the
// server's own database. It checks the ID token, sends the person's documents changed since
// the app's cache last heard (deletions as tombstones), then every later commit they may read,
// and applies the app's writes in order, each id once per (uid, client), under AccessRules.
// A connection is read a share a turn of the event loop, a person's share split among their
// streams, and not at all while its person has their fill read and not yet handled: a flood
// waits in the kernel, and a frame larger than a share comes together over several turns.
// Frames wait in their connection's queue and are handled a few per turn, people in turn (a
// person with several streams has one person's share of each round, their streams in turn
// within it); a person's frames are handled no more than so many bytes a second, and their
// writes for others no faster than the readers are sent them; a connection that sends far more
// than it waits answers for is refused, and a person opens at most a few streams at once. Going out, a stream is sent at the pace its socket drains: the
// history a hello asks for in pages, each once the last has mostly left, then the changes
// everyone's commits made, from one log that every stream reads at its own place. A stream
// whose place falls off the log's end catches up from the database as a hello's history does,
// and its own frames wait until it has: an answer never runs ahead of the changes it follows.
// An idle stream is pinged and a silent one ended, and what one person writes for others to
// read has an hourly share.
class DbStreamService {
public:
    struct Limits {
        // Bytes unsent on one socket past which its stream is ended (the pace below keeps a
        // reader from getting there: it is a bound on what an answer may add).
        qint64 queuedBytes = 16 * 1024 * 1024;
        // Changes held for the streams that have not yet read them, every stream's together,
        // past which the furthest behind catch up from the database instead (which costs a
        // reading of the database each, where the held ones are read once for all).
        qint64 heldBytes = 128 * 1024 * 1024;
        // About this much of a hello's history goes at a time.
        qint64 pageBytes = 1024 * 1024;
        // A stream nothing was heard on for pingAfter is pinged; one silent for silentLimit is
        // ended, and its slot freed.
        std::chrono::milliseconds pingAfter{std::chrono::seconds(30)};
        std::chrono::milliseconds silentLimit{std::chrono::seconds(90)};
        // What one person may write of documents that others read, in an hour and in any
        // minute of it (every reader receives it all: a burst of it delays their answers).
        qint64 sharedBytesPerHour = 64 * 1024 * 1024;
        qint64 sharedBytesPerMinute = 4 * 1024 * 1024;
        // What is read of one person's streams in a second; past it they are not read until the
        // second is over. Every frame sent costs the server its reading, refused or not.
        qint64 readBytesPerSecond = 8 * 1024 * 1024;
        // What may wait on one connection, read and not yet handled; a person's streams together
        // wait at most twice the bytes. The app keeps only a window of writes unanswered, so this
        // is reached only by a sender that ignores its answers, which is refused in words.
        std::size_t waitingFrames = 4096;
        qint64 waitingBytes = 64 * 1024 * 1024;
        // Whether its welcome offers to take a run of queued batches as one write (off: as a
        // server before folded writes, which apps then send one batch at a time).
        bool foldedWrites = true;
    };

    struct Person {
        QString uid;
        std::int64_t expires = 0;  // the token's "exp", seconds
    };
    // The person an ID token speaks for; nullopt when it is not valid.
    using Verify = std::function<std::optional<Person>(const QString &token)>;

    // share: what each person wrote for others to read, which the server's routes count too;
    // none: the service keeps its own.
    DbStreamService(platform::cloud::detail::DbCore &db, Verify verify, AccessRules rules,
                    std::shared_ptr<PublicShare> share = nullptr);
    ~DbStreamService();
    DbStreamService(const DbStreamService &) = delete;
    DbStreamService &operator=(const DbStreamService &) = delete;

    // Takes an open socket over; the service owns it from here. Its TCP socket should send at
    // once (LowDelayOption, set before the upgrade): the stream's frames are small.
    void accept(QWebSocket *socket);

    static void addRoutes(RouteTable &routes, ServerContext &context);
    // What documents a server route just deleted were (their last states), kept so that each
    // deletion is told to those who could read the document, now and in later histories, as a
    // stream's own deletions are.
    static void keepDeleted(platform::cloud::detail::DbCore &db, const std::vector<platform::cloud::detail::DocPtr> &deleted);

    const Limits &limits() const { return _limits; }
    // Takes effect for what follows (the ping timer starts again at its new interval).
    void setLimits(const Limits &limits);

    // What travels, for the tests that count a resume's cost.
    std::int64_t documentsSent() const { return _documentsSent; }
    // Answers heard to the service's pings.
    std::int64_t pongsHeard() const { return _pongsHeard; }
    // The most frames that waited at once on one connection, to be handled.
    std::size_t mostWaiting() const { return _mostWaiting; }
    // The most bytes of changes held at once for streams that had not yet read them.
    qint64 mostChangesHeld() const { return _mostLogBytes; }
    // The next write or commit is handled and its stream dropped before the answer goes out
    // (a link lost at the worst moment).
    void dropAfterNextWrite() { _dropAfterWrite = true; }

private:
    struct Session;
    struct Written {
        QString path;
        platform::cloud::detail::DocPtr doc;  // nullptr: deleted
        std::int64_t upTo = 0;                // the newest version once its commit was stored
        // As it travels, encoded once (when first needed) for every stream that reads it.
        std::optional<platform::cloud::detail::DocumentStore::Change> change;
        // The person whose frame wrote it (none: a server route).
        QString by;
    };
    // One flush's changes as the log keeps them for every stream, and the frame each reader's
    // share of them travels in, encoded once for all who read the same.
    struct Logged {
        std::vector<Written> written;
        std::vector<QString> onlyReaders;
        std::vector<std::optional<platform::cloud::CloudMap>> lastTops;
        std::map<QString, std::vector<std::size_t>> visibleTo;  // by uid
        std::map<std::vector<std::size_t>, QByteArray> frames;
        qint64 bytes = 0;
        qint64 start = 0;  // the bytes logged before it
        // Those whose writes in it others may read, and those writes' bytes.
        std::vector<std::pair<QString, qint64>> sharedBy;
    };
    // A page of a hello's history as the store gave it, and each reader's share of it.
    struct Page {
        std::int64_t since = 0;
        int rows = 0;
        std::vector<platform::cloud::detail::DocumentStore::Change> changes;
        std::map<QString, std::vector<std::size_t>> visibleTo;
        std::map<std::pair<std::vector<std::size_t>, std::int64_t>, QByteArray> frames;
        qint64 bytes = 0;
    };
    struct Read {
        std::int64_t since = 0;  // micros: the second being counted began
        qint64 bytes = 0;
        bool wakePosted = false;
    };

    // A frame as it arrives: kept in the connection's queue, handled by pump().
    void receive(Session &s, const QByteArray &bytes);
    void schedulePump();
    void pump();
    // Handles the stream's next waiting frame (with those of its run), in the place `order`
    // of the fair-by-bytes rounds (orderOf its person).
    void serve(Session &s, qint64 order);
    qint64 orderOf(const QString &uid) const;
    qint64 personWaitingBytes(const QString &uid) const;
    // Counts a frame to its person's second; true while that person has been read their fill.
    bool countRead(const QString &uid, qint64 bytes);
    bool readHeld(const QString &uid) const;
    void postReadWake(const QString &uid);
    // What of a stream's connection is read in the next turn: its person's share, split among
    // their streams; none while its person has their fill read and not yet handled.
    qint64 readShare(const Session &s) const;
    // trickle: a share even if held back (a frame half read must not wait too long).
    void regulateRead(Session &s, bool trickle = false);
    // The streams held back whose person may be read again (a null uid: anyone's).
    void regulateHeldBack(const QString &uid);
    // onFrame, and what its writes left unsent logged for the streams.
    void handle(Session &s, const QByteArray &bytes);
    void onFrame(Session &s, const QByteArray &bytes);
    void hello(Session &s, const platform::cloud::CloudMap &f);
    // Ends every stream welcomed on another history of the database than its present one
    // (DocumentStore::historyMark).
    void noticeHistory();
    // The hello's clock against the server's (Session::clockOffset), and the server's on the welcome.
    void measureClock(Session &s, const platform::cloud::CloudMap &hello, platform::cloud::CloudMap &welcome);
    // A "clock" frame: the app's question for the server's clock, answered with its id.
    void answerClock(Session &s, const platform::cloud::CloudMap &f);
    // A write's basis with the session's offset where the app sent none of its own.
    static std::optional<platform::cloud::detail::WriteBasis> withClockOffset(const Session &s,
                                                                             std::optional<platform::cloud::detail::WriteBasis> basis);
    void write(Session &s, const platform::cloud::CloudMap &f);
    // With the writes after it that were already read, up to the turn's room: one commit
    // (false: it goes alone).
    bool writeRun(Session &s, const platform::cloud::CloudMap &f);
    void writeOne(Session &s, const platform::cloud::CloudMap &f);
    // A run of the app's batches as one write; answered "unfold" where they must come alone.
    void writeFolded(Session &s, const platform::cloud::CloudMap &f);
    void sendUnfold(Session &s, std::int64_t id);
    // A write the database could not take just now: the stream ends "unavailable" and the app
    // sends it again; false for any other error.
    bool waitsForTheDatabase(Session &s, const platform::cloud::CloudException &e);
    // from: the first batch of a folded write.
    void sendAck(Session &s, std::int64_t id, std::optional<std::int64_t> from, std::int64_t version,
                 const std::vector<platform::cloud::ChangeSetAside> &setAside);
    bool heldForUnfolding(Session &s, const platform::cloud::CloudMap &f);
    void commit(Session &s, const platform::cloud::CloudMap &f);
    void send(Session &s, const platform::cloud::CloudMap &f);
    // Refuses the client's write `id`, after the changes already made are told.
    void sendReject(Session &s, std::int64_t id, const QString &code, const QString &message);
    void sendEncoded(Session &s, const QByteArray &bytes);
    static const platform::cloud::detail::DocumentStore::Change &travelling(Written &w);
    // The next page of a hello's history; the last one ends with "current".
    void sendPage(Session &s);
    // The page after `since` (local holds one that is not kept).
    Page &pageAfter(std::int64_t since, int rows, bool *more, Page &local);
    void postPage(Session &s);
    void awaitDrain(Session &s);
    bool live(const Session *s) const;
    // Pings the idle streams and ends the silent ones.
    void watch();
    void startWatch();
    // What a checked write costs its person's share of what others read (PublicShare::costOf):
    // each document as it leaves it.
    qint64 chargeOf(const QString &uid, const std::vector<platform::cloud::detail::Mutation> &mutations,
                    const std::vector<AccessRules::Write> &writes) const;
    // Refuses a write or commit that costs more than its person has left of their share, before
    // anything of it is stored; true when it did.
    bool refuseOverShare(Session &s, std::int64_t id, qint64 charge, bool commit);

    // Ends the stream with an error frame it can read. linger: the socket stays open (what comes
    // on it is dropped) until its peer closes it or a ping's time passes, so that a peer still
    // sending reads the refusal, which a close under its unread bytes would reset away.
    void fail(Session &s, const QString &code, const QString &message, bool linger = false);
    void end(Session *s);
    void closeAll();
    // Logs what commits wrote since the last flush and sends it on to every caught-up stream
    // whose socket has room.
    // fedNow: a stream sent all of it at once after (flushFor), left out of the feed pass.
    void flushWritten(const Session *fedNow = nullptr);
    // Sends the stream what the log holds for it: all of it now (before an answer, which must
    // not run ahead of the changes it follows), or in the next feed pass, as its socket has room.
    void feed(Session &s, bool all = false);
    const QByteArray *frameFor(Logged &entry, const Session &s);
    void scheduleFeed();
    void feedPass();
    // What may still be sent in this turn to the streams whose frames wait, outside the feed's
    // passes (as their frames come, and as commits are logged).
    qint64 &eagerBudget();
    // Sends what the log holds for s, up to budget bytes (all: everything, whatever its socket holds).
    void sendNews(Session &s, bool all, qint64 &budget);
    void awaitRoom(Session &s);
    // The log flushed and all of it sent to s: what an answer to s follows (and goes out with).
    void flushFor(Session &s) {
        flushWritten(&s);
        feed(s, true);
    }
    std::int64_t logEnd() const { return _logFirst + std::int64_t(_log.size()); }
    // Drops what every stream has read; past the bound, the streams furthest behind go to
    // catching up from the database.
    void trimLog();
    void catchUpFromTheStore(Session &s);
    // Ready to have its next frame handled.
    bool ready(const Session &s) const;
    // The people whose last writes for others a reader with room has yet to be sent (_paced).
    void notePaced();
    void noteShared(const Logged &entry, std::int64_t place);
    // Not far behind the changes it is to read.
    bool keepsUp(const Session &s) const;
    // With a frame that waits only for the changes before its answer to be sent, which its
    // socket has room for: sending them is the server's to do.
    bool catching(const Session &s) const;
    // charge: what the batch costs its person's share, once it is allowed.
    bool checkWrites(Session &s, const std::vector<platform::cloud::detail::Mutation> &mutations, QString *refusal,
                     qint64 *charge = nullptr);
    // The batch less its deletions of documents the person may not read.
    std::vector<platform::cloud::detail::Mutation> withoutUnseenDeletions(const Session &s,
                                                                          std::vector<platform::cloud::detail::Mutation> mutations) const;
    // What a deleted document was, for whom its deletion is: the top document of `path` as it
    // last was once it is gone (this frame's write knew it, or the store kept it); nullopt
    // while it is there or when nothing is known of it.
    std::optional<platform::cloud::CloudMap> lastTopOf(const QString &path);
    // Keeps what the frame's deletions were (AccessRules::readersOf), for the histories that
    // tell them later.
    void keepLastStates();

    platform::cloud::detail::DbCore &_db;
    Verify _verify;
    AccessRules _rules;
    std::vector<std::unique_ptr<Session>> _sessions;
    std::vector<std::unique_ptr<Session>> _ended;
    std::vector<Written> _written;
    std::deque<Logged> _log;
    std::deque<Page> _pages;
    std::int64_t _pagesHistory = 0;  // the database's history they were read from
    std::int64_t _logFirst = 0;  // the place of _log.front()
    qint64 _logBytes = 0;
    qint64 _logAppended = 0;
    qint64 _mostLogBytes = 0;
    // People's and streams' last turns (a counter), for serving the longest waiting first.
    std::map<QString, std::uint64_t> _personServed;
    // Fair by bytes: where each person's last frame ended on a count of what frames cost (their
    // bytes and the changes sent before their answers), and where the last one served began.
    std::map<QString, qint64> _personFinish;
    qint64 _virtualStart = 0;
    std::set<QString> _paced;
    // By person: the places and bytes of their last shared writes, as many as the window takes.
    struct SharedWindow {
        std::deque<std::pair<std::int64_t, qint64>> entries;
        qint64 bytes = 0;
    };
    std::map<QString, SharedWindow> _sharedWindows;
    std::uint64_t _turns = 0;
    bool _flushPosted = false;
    bool _feedPosted = false;
    bool _eagerPosted = false;
    qint64 _eagerLeft = 0;
    std::size_t _feedFrom = 0;
    bool _pumpPosted = false;
    // Frames handled since the event loop last turned, and whether one is being handled now.
    int _handledThisTurn = 0;
    qint64 _bytesThisTurn = 0;
    // Every change frame sent, in bytes: what a frame's handling sent counts to its turn.
    qint64 _newsSent = 0;
    bool _handling = false;
    // Answers being sent together: put on the network once, after the last.
    bool _holdFlush = false;
    platform::Subscription _observer;
    Limits _limits;
    platform::TimerHandle _watch;
    // The session whose frame is being handled: what its commits store is counted to its person.
    Session *_current = nullptr;
    // What the write being applied costs the current person, counted as it stores (none once
    // its handling is over).
    qint64 _charge = 0;
    std::shared_ptr<PublicShare> _share;
    // The documents the frame being handled deletes, as its checks found them (readersOf).
    std::map<QString, platform::cloud::CloudMap> _lastStates;
    std::map<QString, Read> _read;
    std::int64_t _pongsHeard = 0;
    std::size_t _mostWaiting = 0;
    std::int64_t _documentsSent = 0;
    bool _dropAfterWrite = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh::server
