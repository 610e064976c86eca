/*
 * Keeps a full-text index of people's messages beside the main store, in SQLite or PostgreSQL, and
 * searches it for one person at a time. Three sources feed it, all through apply: a rebuild that
 * walks the documents under users/, a catch-up that reads what changed since the saved mark, and
 * an observer of server writes. _seenVersion is that mark, _complete says the rebuild has ended,
 * and _caughtUp lets the observer start moving the mark. Rounds are queued on the event loop so
 * that other work runs between them, and a search that comes early runs the rest itself.
 */
#include "server/tools/recall_index.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include "platform/cloud/db/db_core.h"
#include "platform/json_fields.h"
#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/sqlite/sqlite.h"

namespace qh::server {

namespace {

using platform::cloud::detail::DocPtr;

// Bumped when the tables or what is indexed change: an older file is rebuilt.
constexpr const char *kRecallSchema = "1";
// Documents read in one round of the rebuild or the catch-up. A round that brings fewer is taken
// as the last, so the read and the comparison must use the same number.
constexpr int kRecallRebuildRound = 400;
// Hits read before they are grouped by conversation.
constexpr int kRecallMostHits = 400;
// How long a mark moved by writes that hold no message waits before it is saved.
constexpr int kRecallSaveDelayMs = 2000;

// Cut out of a path such as users/u1/conversations/c1/messages/m1, where they are u1, c1 and m1.
struct RecallMessagePath {
    QString uid, conversation, message;
};

// Every server write is asked this: its segments are looked at in place, and copied only for a message.
std::optional<RecallMessagePath> recallMessagePath(const QString &path) {
    QStringView parts[6];
    qsizetype from = 0;
    for (int i = 0; i < 6; ++i) {
        const qsizetype slash = path.indexOf(u'/', from);
        // A slash must follow each of the first five segments and none may follow the sixth. So
        // users/u1 ends here at i = 1, and a path with a seventh segment ends at i = 5.
        if ((slash < 0) != (i == 5)) return std::nullopt;
        parts[i] = QStringView(path).sliced(from, (slash < 0 ? path.size() : slash) - from);
        from = slash + 1;
    }
    if (parts[0] != QLatin1String("users") || parts[2] != QLatin1String("conversations") || parts[4] != QLatin1String("messages"))
        return std::nullopt;
    // The views point into path; these copies let the result outlive it.
    return RecallMessagePath{parts[1].toString(), parts[3].toString(), parts[5].toString()};
}

// The words as FTS5 strings: each quoted, so that nothing the person types is query syntax.
QString recallExpression(const QStringList &words, const QString &joiner) {
    QStringList quoted;
    // A quote inside a word is doubled, which is how FTS5 escapes it. The joiner sets the meaning:
    // "red" "car" needs both words, "red" OR "car" needs one.
    for (const QString &w : words) quoted << u'"' + QString(w).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return quoted.join(joiner);
}

// One row holds a message twice: body as it was written, for the snippet, and words in folded
// form, for the GIN index to search. The upsert in apply depends on path being the key.
constexpr const char *kRecallPgSchema =
    "CREATE TABLE IF NOT EXISTS recall_meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE IF NOT EXISTS recall_messages(path TEXT PRIMARY KEY, uid TEXT NOT NULL, conversation TEXT NOT NULL,"
    " message TEXT NOT NULL, role TEXT, created BIGINT, body TEXT NOT NULL, words TSVECTOR NOT NULL);"
    "CREATE INDEX IF NOT EXISTS recall_messages_words ON recall_messages USING GIN(words);"
    "CREATE INDEX IF NOT EXISTS recall_messages_uid ON recall_messages(uid)";

// One batch of index writes, in whichever database holds the index.
class RecallBatch {
public:
    // Opens exactly one of the two transactions. The PostgreSQL one goes first when there is a
    // connection; otherwise lite must not be null.
    RecallBatch(platform::sqlite::Database *lite, platform::postgres::Connection *pg) {
        if (pg) _pg.emplace(*pg);
        else _lite.emplace(*lite);
    }
    void commit() {
        if (_pg) _pg->commit();
        else _lite->commit();
    }

private:
    std::optional<platform::sqlite::Transaction> _lite;
    std::optional<platform::postgres::Transaction> _pg;
};

} // namespace

RecallIndex::RecallIndex(platform::cloud::detail::DbCore &db, QString file, QString store, QObject *parent)
    : QObject(parent), _db(db), _file(std::move(file)), _store(std::move(store)) {
    // An empty store means the SQLite file. Both ways only queue their first round, so none runs
    // while the constructor is at work.
    if (_store.isEmpty()) open();
    else openPostgres();
    // The observer is in place before the first queued round runs, so a write made between two
    // rounds isn't missed.
    _writes = _db.observeServerWrites([this](const std::vector<std::pair<QString, DocPtr>> &written) {
        if (!ready()) return;
        bool any = false;
        // Found out first, so that a set of writes without a message opens no transaction.
        for (const auto &[path, doc] : written) any = any || recallMessagePath(path);
        // Before the catch-up ends, what it has not reached yet must not be skipped.
        const auto seen = [this](const DocPtr &doc) {
            if (_caughtUp && doc && doc->version > _seenVersion) {
                _seenVersion = doc->version;
                _versionDirty = true;
            }
        };
        if (!any) {
            // Nothing to index, but the mark moves past it, so the next start does not read it
            // again; saved a little later, once for a run of writes.
            for (const auto &[path, doc] : written) seen(doc);
            // One timer at a time: writes that come while it waits only move _seenVersion, and the
            // timer saves whatever it has become.
            if (_versionDirty && !_saveQueued) {
                _saveQueued = true;
                QTimer::singleShot(kRecallSaveDelayMs, this, [this] {
                    _saveQueued = false;
                    saveVersionNow();
                });
            }
            return;
        }
        try {
            // The rows and the mark go in one transaction, so the saved mark never runs ahead of
            // the rows it stands for.
            RecallBatch tx(_index.get(), _pg.get());
            for (const auto &[path, doc] : written) {
                seen(doc);
                if (!recallMessagePath(path)) continue;
                // A null document is a removal.
                if (!doc) {
                    apply(path, nullptr, 0);
                    continue;
                }
                const Json data = doc->data.toJson();
                apply(path, &data, doc->createTime.micros());
            }
            // During a rebuild this may store an unfinished mark. It does no harm, since without
            // the complete key the next start deletes it and begins again.
            saveVersion();
            tx.commit();
        } catch (const std::exception &e) {
            // Caught here so that trouble with the index doesn't travel on into the code that
            // reports the write.
            qWarning().noquote() << "[Recall] A message could not be indexed:" << e.what();
        }
    });
}

// Saves a mark that still waits for its timer, since the timer won't fire once this object is
// gone.
RecallIndex::~RecallIndex() { saveVersionNow(); }

// Connects, makes the tables and reads the state the last run left. A failure on the way drops the
// connection and queues no rounds, and the server goes on without recall.
void RecallIndex::openPostgres() {
    try {
        _pg = std::make_unique<platform::postgres::Connection>(_store);
        platform::postgres::createSchema(*_pg, kRecallPgSchema);
        // A missing key reads as empty text, which toLongLong turns into 0.
        _seenVersion = meta("version").toLongLong();
        // A finished rebuild counts only if it was made under the present schema number.
        _complete = meta("complete") == QLatin1String("1") && meta("schema") == QLatin1String(kRecallSchema);
        if (!_complete) {
            platform::postgres::runTransaction(*_pg, [this] {
                // The rows and both keys go together with the new schema number. Otherwise a stop
                // halfway could leave an emptied index that still calls itself complete.
                _pg->exec("DELETE FROM recall_messages; DELETE FROM recall_meta WHERE key IN ('complete', 'version')");
                setMeta("schema", QString::fromLatin1(kRecallSchema));
            }, platform::postgres::Transaction::ReadCommitted);
            _seenVersion = 0;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recall] No conversation index:" << e.what();
        _pg.reset();
        return;
    }
    startRounds();
}

// A missing key and an empty value both come back as an empty string.
QString RecallIndex::meta(const char *key) {
    if (_pg) {
        const auto r = _pg->query("SELECT value FROM recall_meta WHERE key = $1", platform::postgres::Params::of(key));
        return r.rows() ? r.text(0, 0) : QString();
    }
    auto &st = _index->cached("SELECT value FROM meta WHERE key = ?");
    st.bindAll(QString::fromLatin1(key));
    const QString value = st.step() ? st.text(0) : QString();
    // The statement is cached and used again, so it is reset once its value has been copied out.
    st.reset();
    return value;
}

// Opens no transaction of its own, so inside a batch the value is committed together with the
// rows.
void RecallIndex::setMeta(const char *key, const QString &value) {
    if (_pg) {
        _pg->query("INSERT INTO recall_meta(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   platform::postgres::Params::of(key, value));
        return;
    }
    _index->cached("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)").bindAll(QString::fromLatin1(key), value).run();
}

// The set-up is a lambda because it may run twice: when the first try fails, the file and its -wal
// and -shm companions are deleted and it runs once more on a new file. A second failure leaves the
// server without an index.
void RecallIndex::open() {
    const auto create = [this] {
        _index = std::make_unique<platform::sqlite::Database>(_file);
        _index->exec("PRAGMA journal_mode=WAL");
        // No wait for the disk at each message: what a crash loses is taken in again at the
        // next start, since the saved commit number is lost with it.
        _index->exec("PRAGMA synchronous=NORMAL");
        _index->exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)");
        // The id here is also the rowid of the message's text in message_text. Search joins the
        // two by it, so a message has to be added to and deleted from both tables.
        _index->exec("CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, uid TEXT NOT NULL,"
                     " conversation TEXT NOT NULL, message TEXT NOT NULL, role TEXT, created INTEGER)");
        // With remove_diacritics the tokenizer itself lets "cafe" find "café", so the text is
        // stored as written.
        _index->exec("CREATE VIRTUAL TABLE IF NOT EXISTS message_text USING fts5(body, tokenize='unicode61 remove_diacritics 2')");
        auto &st = _index->cached("SELECT value FROM meta WHERE key = 'schema'");
        const QString schema = st.step() ? st.text(0) : QString();
        st.reset();
        auto &seen = _index->cached("SELECT value FROM meta WHERE key = 'version'");
        _seenVersion = seen.step() ? seen.text(0).toLongLong() : 0;
        seen.reset();
        auto &done = _index->cached("SELECT value FROM meta WHERE key = 'complete'");
        // A finished file with another schema number counts as incomplete and is emptied below.
        _complete = done.step() && done.text(0) == QLatin1String("1") && schema == QLatin1String(kRecallSchema);
        done.reset();
        if (!_complete) {
            // Started again from nothing: what an older or unfinished file holds is not trusted.
            platform::sqlite::Transaction tx(*_index);
            _index->exec("DELETE FROM messages");
            _index->exec("DELETE FROM message_text");
            _index->cached("INSERT OR REPLACE INTO meta(key, value) VALUES('schema', ?)").bindAll(QString::fromLatin1(kRecallSchema)).run();
            _index->exec("DELETE FROM meta WHERE key IN ('complete', 'version')");
            tx.commit();
            _seenVersion = 0;
        }
    };
    try {
        create();
    } catch (const platform::sqlite::Error &e) {
        qWarning().noquote() << "[Recall] The conversation index is unreadable, building it again:" << e.what();
        // Closes the database before its files are deleted.
        _index.reset();
        for (const char *suffix : {"", "-wal", "-shm"}) QFile::remove(_file + QLatin1String(suffix));
        try {
            create();
        } catch (const platform::sqlite::Error &again) {
            qWarning().noquote() << "[Recall] No conversation index:" << again.what();
            _index.reset();
            return;
        }
    }
    startRounds();
}

// An index left incomplete is built again from the first person on; a complete one catches up
// with what was written since it last looked.
void RecallIndex::startRounds() {
    if (!_complete) {
        // This prefix sorts before the paths under it, so the walk starts at the first of them.
        _rebuiltUpTo = QStringLiteral("users/");
        _roundQueued = true;
        QMetaObject::invokeMethod(this, [this] { rebuildRound(); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(this, [this] { catchUpRound(); }, Qt::QueuedConnection);
}

// When rows are written too, it has to run inside their transaction, before the commit.
void RecallIndex::saveVersion() {
    setMeta("version", QString::number(_seenVersion));
    _versionDirty = false;
}

// For the timer and the destructor, where no batch is open. It swallows the error, as a destructor
// must not throw.
void RecallIndex::saveVersionNow() {
    if (!ready() || !_versionDirty) return;
    try {
        saveVersion();
    } catch (const std::exception &e) {
        // Only costs a longer catch-up at the next start.
        qWarning().noquote() << "[Recall] The index's mark could not be saved:" << e.what();
    }
}

void RecallIndex::catchUpRound() {
    // A search may have run the remaining rounds itself; a round still waiting in the queue then
    // ends here.
    if (!ready() || !_complete || _caughtUp) return;
    try {
        // Only messages are read: whatever else was written since holds nothing to index.
        const std::vector<DocPtr> round =
            _db.adminChangedSince(_seenVersion, QStringLiteral("users/"), kRecallRebuildRound, QStringLiteral("messages"));
        // 399 documents make this the last round. A full 400 calls for another, which may turn out
        // empty.
        const bool last = int(round.size()) < kRecallRebuildRound;
        RecallBatch tx(_index.get(), _pg.get());
        for (const DocPtr &doc : round) {
            // Moves for paths that aren't indexed as well: the next round starts from this mark
            // and would otherwise read them again.
            _seenVersion = std::max(_seenVersion, doc->version);
            if (!recallMessagePath(doc->path)) continue;
            const Json data = doc->data.toJson();
            apply(doc->path, &data, doc->createTime.micros());
        }
        // No message after these: every later commit is seen too.
        if (last) _seenVersion = std::max(_seenVersion, _db.adminNewestVersion());
        saveVersion();
        tx.commit();
        if (last) {
            // Set after the commit, since from here on the observer moves the mark by itself.
            _caughtUp = true;
            return;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recall] Catching up with the store stopped:" << e.what();
        // Set on failure as well, or the loop in search would call this again without end.
        _caughtUp = true;
        return;
    }
    QMetaObject::invokeMethod(this, [this] { catchUpRound(); }, Qt::QueuedConnection);
}

// Makes the index agree with one message: null data or no text takes it out, anything else puts
// its present text in. It counts on the caller's transaction. Applying the same document twice
// leaves the same single entry, which lets the rebuild, the catch-up and the observer overlap.
void RecallIndex::apply(const QString &path, const Json *data, std::int64_t createdMicros) {
    const auto where = recallMessagePath(path);
    if (!where) return;
    if (_pg) {
        using platform::postgres::Params;
        QString text;
        if (data) {
            text = json::string(*data, "text").trimmed();
            // content is read only when text is missing or blank.
            if (text.isEmpty()) text = json::string(*data, "content").trimmed();
            if (text.size() > MaxIndexedChars) text.truncate(MaxIndexedChars);
        }
        // Covers a removal and also a message whose text has become empty, so old words don't stay
        // findable.
        if (text.isEmpty()) {
            _pg->query("DELETE FROM recall_messages WHERE path = $1", Params::of(path));
            return;
        }
        Params p = Params::of(path, where->uid, where->conversation, where->message, json::string(*data, "role"));
        // The text goes in twice, as written for body and folded for words. The search words pass
        // through the same folding, which is what makes the two sides meet.
        p.add(createdMicros).add(text).add(foldedForSearch(text));
        _pg->query("INSERT INTO recall_messages(path, uid, conversation, message, role, created, body, words)"
                   " VALUES($1, $2, $3, $4, $5, $6, $7, to_tsvector('simple', $8))"
                   " ON CONFLICT(path) DO UPDATE SET role = excluded.role, created = excluded.created,"
                   " body = excluded.body, words = excluded.words",
                   p);
        return;
    }
    // SQLite has two tables to keep in step, so an old entry is deleted from both and written anew
    // instead of being updated.
    auto &find = _index->cached("SELECT id FROM messages WHERE path = ?");
    find.bindAll(path);
    const std::optional<std::int64_t> id = find.step() ? std::optional(find.int64(0)) : std::nullopt;
    // Ends the read before the deletes change the table it looks at.
    find.reset();
    if (id) {
        _index->cached("DELETE FROM message_text WHERE rowid = ?").bindAll(*id).run();
        _index->cached("DELETE FROM messages WHERE id = ?").bindAll(*id).run();
    }
    // Stands after the deletes: for a removal they are the whole job.
    if (!data) return;
    QString text = json::string(*data, "text").trimmed();
    if (text.isEmpty()) text = json::string(*data, "content").trimmed();
    if (text.isEmpty()) return;
    if (text.size() > MaxIndexedChars) text.truncate(MaxIndexedChars);
    _index->cached("INSERT INTO messages(path, uid, conversation, message, role, created) VALUES(?, ?, ?, ?, ?, ?)")
        .bindAll(path, where->uid, where->conversation, where->message, json::string(*data, "role"), createdMicros)
        .run();
    // Has to follow the insert into messages directly, since lastInsertRowId gives that row's id
    // and any insert in between would tie the text to the wrong row.
    _index->cached("INSERT INTO message_text(rowid, body) VALUES(?, ?)").bindAll(_index->lastInsertRowId(), text).run();
}

// Takes one person's messages out for good, not just out of the search. An empty uid is ignored,
// and a failure is logged and not passed on to the caller.
void RecallIndex::forget(const QString &uid) {
    if (!ready() || uid.isEmpty()) return;
    if (_pg) {
        try {
            // Not put in a transaction with the VACUUM below, because PostgreSQL refuses to run
            // VACUUM inside one.
            _pg->query("DELETE FROM recall_messages WHERE uid = $1", platform::postgres::Params::of(uid));
            // The deleted rows' text stays in the table's pages until they are vacuumed.
            _pg->exec("VACUUM recall_messages");
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Recall] Forgetting a deleted account's messages failed:" << e.what();
        }
        return;
    }
    try {
        {
            // The inner block ends the transaction before the index is merged.
            platform::sqlite::Transaction tx(*_index);
            // The text rows go first: they are found through messages, and once those rows are
            // gone nothing tells whose text it was.
            _index->cached("DELETE FROM message_text WHERE rowid IN (SELECT id FROM messages WHERE uid = ?)").bindAll(uid).run();
            _index->cached("DELETE FROM messages WHERE uid = ?").bindAll(uid).run();
            tx.commit();
        }
        // A deleted row's words stay in older segments until they are merged.
        _index->exec("INSERT INTO message_text(message_text) VALUES('optimize')");
        _index->scrub();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recall] Forgetting a deleted account's messages failed:" << e.what();
    }
}

// Indexes the next stretch of documents and queues itself again until the walk is done. Search
// also calls it directly, so it has to bear being called when nothing is left to do.
void RecallIndex::rebuildRound() {
    _roundQueued = false;
    if (!ready() || _complete) return;
    try {
        const std::vector<DocPtr> round = _db.adminDumpAfter(_rebuiltUpTo, kRecallRebuildRound);
        RecallBatch tx(_index.get(), _pg.get());
        bool past = round.empty();
        for (const DocPtr &doc : round) {
            // In path order the documents under users/ stand together, so the first one outside
            // ends the walk.
            if (!doc->path.startsWith(QLatin1String("users/"))) {
                past = true;
                break;
            }
            // Kept in memory only: after a restart an unfinished rebuild begins from the start.
            _rebuiltUpTo = doc->path;
            _seenVersion = std::max(_seenVersion, doc->version);
            if (!recallMessagePath(doc->path)) continue;
            const Json data = doc->data.toJson();
            apply(doc->path, &data, doc->createTime.micros());
        }
        tx.commit();
        // Three things end the walk: an empty round, a path outside users/, or fewer documents
        // than were asked for.
        if (past || int(round.size()) < kRecallRebuildRound) {
            markComplete();
            return;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recall] Rebuilding the conversation index stopped:" << e.what();
        // No further round is queued after an error; the next search tries again through its loop.
        return;
    }
    _roundQueued = true;
    QMetaObject::invokeMethod(this, [this] { rebuildRound(); }, Qt::QueuedConnection);
}

void RecallIndex::markComplete() {
    // The walk saw every document as it was; what changed during it came through the observer.
    _seenVersion = std::max(_seenVersion, _db.adminNewestVersion());
    // Stored before complete: a stop between the two leaves an index that is rebuilt, never a
    // complete one with an old mark.
    saveVersion();
    setMeta("complete", QStringLiteral("1"));
    _complete = true;
    // The walk has read the store as it is now, so no catch-up is needed and the observer may move
    // the mark.
    _caughtUp = true;
}

// Cuts the query into runs of letters and digits, lower-cased and without repeats: "Red car, red!"
// gives red and car. The cap counts different words, so repeats don't use it up.
QStringList RecallIndex::wordsOf(const QString &query) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (auto it = word.globalMatch(query); it.hasNext() && words.size() < MaxWords;) {
        const QString w = it.next().captured(0).toLower();
        if (!words.contains(w)) words << w;
    }
    return words;
}

std::vector<RecallIndex::Hit> RecallIndex::search(const QString &uid, const QString &query, int limit) {
    if (!ready()) return {};
    // A person asking now gets an answer from the whole store.
    while (!_complete) {
        // A round that gets no further has failed or found nothing new. Leaving the loop then lets
        // the search answer from what is indexed so far instead of hanging.
        const QString before = _rebuiltUpTo;
        rebuildRound();
        if (!_complete && _rebuiltUpTo == before) break;
    }
    while (_complete && !_caughtUp) catchUpRound();
    const QStringList words = wordsOf(query);
    // A query of signs alone, such as "?!", holds no words and finds nothing.
    if (words.isEmpty()) return {};
    if (_pg) {
        // Messages with all the words are wanted first; any one of them is enough only when that
        // finds nothing. With a single word both searches would be the same, so the second is
        // skipped.
        std::vector<Hit> hits = matchPostgres(uid, words, true, limit);
        if (hits.empty() && words.size() > 1) hits = matchPostgres(uid, words, false, limit);
        return hits;
    }
    std::vector<Hit> hits = match(uid, recallExpression(words, QStringLiteral(" ")), limit);
    if (hits.empty() && words.size() > 1) hits = match(uid, recallExpression(words, QStringLiteral(" OR ")), limit);
    return hits;
}

// Runs one FTS5 expression over one person's messages. bm25 gives lower numbers to better matches,
// so the plain ascending order puts the best first.
std::vector<RecallIndex::Hit> RecallIndex::match(const QString &uid, const QString &expression, int limit) {
    std::vector<Hit> hits;
    try {
        auto &st = _index->cached(
            "SELECT m.conversation, m.message, m.role, m.created, snippet(message_text, 0, '', '', '…', 24), bm25(message_text)"
            " FROM message_text JOIN messages m ON m.id = message_text.rowid"
            " WHERE message_text MATCH ? AND m.uid = ? ORDER BY bm25(message_text) LIMIT ?");
        // The values are bound in the order of the question marks. The uid among them keeps other
        // people's messages out of the answer.
        st.bindAll(expression, uid, std::min(limit, kRecallMostHits));
        while (st.step())
            hits.push_back({st.text(0), st.text(1), st.text(2), st.text(4), st.int64(3), st.real(5)});
        st.reset();
    } catch (const platform::sqlite::Error &e) {
        qWarning().noquote() << "[Recall] A search failed:" << e.what();
    }
    // After an error this holds the hits read before it, possibly none.
    return hits;
}

// Splits each accented letter into letter and mark, drops the marks and lower-cases the rest, so
// "Café" becomes "cafe". The 'simple' configuration of PostgreSQL only lower-cases, so accents
// have to go here. The compatibility form also opens up ligatures: the single character "ﬁ"
// becomes "f" and "i".
QString RecallIndex::foldedForSearch(const QString &text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) folded += c;
    return folded.toLower();
}

// Finds messages that hold every word, or with every false at least one: for red and car the query
// 'red' & 'car' is rewritten to 'red' | 'car'. Both statements return the same columns and take
// the same three parameters, so the code that runs them is shared. Equal ranks are ordered by
// path, which keeps the answer steady from one call to the next.
std::vector<RecallIndex::Hit> RecallIndex::matchPostgres(const QString &uid, const QStringList &words, bool every, int limit) {
    std::vector<Hit> hits;
    QStringList folded;
    for (const QString &w : words) folded << foldedForSearch(w);
    try {
        // plainto_tsquery reads the words as words only (no query syntax); "any of them" turns
        // its ANDs into ORs, safe because the words are letters and digits.
        const char *sql = every
            ? "WITH q AS (SELECT plainto_tsquery('simple', $1) AS q)"
              " SELECT m.conversation, m.message, m.role, m.created,"
              " ts_headline('simple', m.body, q.q, 'StartSel=\"\", StopSel=\"\", MaxWords=24, MinWords=8, ShortWord=0'),"
              " ts_rank(m.words, q.q) FROM recall_messages m, q WHERE m.uid = $2 AND m.words @@ q.q"
              " ORDER BY ts_rank(m.words, q.q) DESC, m.path LIMIT $3"
            : "WITH q AS (SELECT replace(plainto_tsquery('simple', $1)::text, '&', '|')::tsquery AS q)"
              " SELECT m.conversation, m.message, m.role, m.created,"
              " ts_headline('simple', m.body, q.q, 'StartSel=\"\", StopSel=\"\", MaxWords=24, MinWords=8, ShortWord=0'),"
              " ts_rank(m.words, q.q) FROM recall_messages m, q WHERE m.uid = $2 AND m.words @@ q.q"
              " ORDER BY ts_rank(m.words, q.q) DESC, m.path LIMIT $3";
        // The words travel as one bound text, split again by plainto_tsquery.
        const auto r = _pg->query(sql, platform::postgres::Params::of(folded.join(u' '), uid, std::min(limit, kRecallMostHits)));
        for (int i = 0; i < r.rows(); ++i)
            // Lower is better, as the SQLite index ranks.
            hits.push_back({r.text(i, 0), r.text(i, 1), r.isNull(i, 2) ? QString() : r.text(i, 2), r.text(i, 4),
                            r.isNull(i, 3) ? 0 : r.int64(i, 3), -r.real(i, 5)});
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recall] A search failed:" << e.what();
    }
    return hits;
}

} // namespace qh::server
