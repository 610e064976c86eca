/*
 * Stores documents in an SQLite file, or through PostgresDocuments when _pg is set, and keeps
 * decoded ones in memory. Reads look in _docs, _missing and _collections before the database. A
 * commit writes rows, index rows, counts, tombstones and derived values in one transaction, and
 * only then updates memory through remember. Every stored document and deletion carries a version,
 * and followers ask for what lies above the one they have. ServerScope joins several commits into
 * one transaction and empties the memory when written work is undone.
 */
#include "platform/cloud/db/document_store.h"

#include <QDataStream>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/json_document_codec.h"
#include "platform/cloud/db/postgres_documents.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/postgres/postgres.h"
#include "platform/text/text_forms.h"

#include <sqlite3.h>

#include <bit>
#include <cmath>

namespace qh::platform::cloud::detail {

namespace {
// Reads that fail at the SQLite level surface as the database's own "internal" error.
template <typename Fn> auto guarded(Fn &&fn) -> decltype(fn()) {
    // Only the two database error types are translated. A CloudException from inside passes
    // through unchanged, so guarded calls may be nested.
    try {
        return fn();
    } catch (const sqlite::Error &e) {
        throw CloudException(CloudService::Database, codes::Internal, QString::fromUtf8(e.what()));
    } catch (const postgres::Error &e) {
        // A lost connection is the database being away for a moment: the writer may send again.
        // A commit whose answer was lost is neither: it may have been stored.
        const QString &code = e.isPassingOutage() ? codes::Unavailable : e.isOutcomeUnknown() ? codes::Unknown : codes::Internal;
        throw CloudException(CloudService::Database, code, QString::fromUtf8(e.what()));
    }
}
using Mend = std::function<bool(QString &)>;
// Declared ahead because it and mendedMap call each other for nested values.
std::optional<CloudValue> mended(const CloudValue &value, const Mend &mend);

// The map with every text in it passed through mend; nullopt when nothing changed, so that
// unchanged maps and arrays keep their shared storage.
std::optional<CloudMap> mendedMap(const CloudMap &map, const Mend &mend) {
    std::optional<CloudMap> out;
    for (const auto &[key, item] : map) {
        auto changed = mended(item, mend);
        if (!changed) continue;
        // The copy is made at the first changed entry. The loop goes on over the original, so
        // inserting into the copy does not disturb it. Keys are not mended, only values.
        if (!out) out = map;
        out->insert(key, std::move(*changed));
    }
    return out;
}

// Field paths as the index tables name them: segments joined by a character no key holds
// in practice (a dotted text would not keep keys that contain dots apart).
constexpr QChar kSegmentSeparator(0x1F);
// The segments "a" and "b" become "a", the separator, "b", while a single key "a.b" stays one
// segment. fieldOfKey undoes this when the index lists are loaded, so the separator must not
// change for an existing file.
QString keyOfField(const FieldPath &field) { return field.segments().join(kSegmentSeparator); }
FieldPath fieldOfKey(const QString &key) { return FieldPath::fromSegments(key.split(kSegmentSeparator)); }

// Most significant byte first, because the database compares blobs byte by byte: 255 ends in 00 FF
// and 256 in 01 00, so they sort as the numbers do.
void appendBigEndian(QByteArray &out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
}

// Text by code point, as UTF-8 would write it but keeping lone surrogates as their own code
// points (byte order of this form is code point order). Cut after a few dozen bytes.
void appendText(QByteArray &out, const QString &text) {
    // The limit is tested before each character, so a character is never split and the result can
    // reach 51 bytes (47, then one of 4). Texts that agree up to the cut get the same key.
    constexpr qsizetype kMaxBytes = 48;
    const qsizetype start = out.size();
    for (qsizetype i = 0; i < text.size() && out.size() - start < kMaxBytes; ++i) {
        char32_t c = text[i].unicode();
        // A pair is joined into one code point, since surrogate units compared on their own would
        // sort below U+E000 to U+FFFF. U+1F600 gives bytes starting with F0 and so lands after
        // U+FF5E, which starts with EF.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            // For U+00E9: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
            out.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12))).append(char(0x80 | ((c >> 6) & 0x3F))).append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18))).append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F))).append(char(0x80 | (c & 0x3F)));
        }
    }
}

std::optional<CloudValue> mended(const CloudValue &value, const Mend &mend) {
    switch (value.type()) {
    case CloudValue::Type::String: {
        QString text = value.toString();
        // mend edits this copy and says whether it changed anything; if not, the copy is dropped
        // and the caller keeps the original value.
        if (!mend(text)) return std::nullopt;
        return CloudValue(std::move(text));
    }
    case CloudValue::Type::Array: {
        const CloudArray &items = value.toArray();
        std::optional<CloudArray> out;
        for (size_t i = 0; i < items.size(); ++i) {
            auto changed = mended(items[i], mend);
            if (!changed) continue;
            if (!out) out = items;
            (*out)[i] = std::move(*changed);
        }
        if (!out) return std::nullopt;
        return CloudValue(std::move(*out));
    }
    case CloudValue::Type::Map: {
        auto out = mendedMap(value.toMap(), mend);
        if (!out) return std::nullopt;
        return CloudValue(std::move(*out));
    }
    // Values of the other types are left as they are, references included.
    default: return std::nullopt;
    }
}

} // namespace

// The steps build on each other: the tables come first, then the newest stored version, then the
// floor that may raise it, then the derived table and the move of field times that reads from it.
// The index lists are loaded last, so that the first commit already knows which rows and counts to
// keep in step.
DocumentStore::DocumentStore(const QString &file, std::function<bool(QString &)> mendText)
    : _db(file), _mendText(std::move(mendText)) {
    // WAL with NORMAL sync: a committed transaction survives the process being killed.
    _db.exec("PRAGMA journal_mode=WAL");
    _db.exec("PRAGMA synchronous=NORMAL");
    // The log's copy into the file syncs twice (several ms on a busy disk): kept off the commit
    // that happens to fill the log, which a listener on another computer is waiting for.
    _db.checkpointOffThread();
    // SQLite's own page cache (2 MiB by default) fills at start with pages of one-shot walks
    // (a person's repeating cards, a journal page) and stays resident for the run; the file's
    // pages stay in the system's cache, so a page read again costs a read, not the disk.
    _db.exec("PRAGMA cache_size=-512");
    // In docs, parent is the collection's path and cid that path's last segment:
    // "users/u1/posts/p1" has the parent "users/u1/posts" and the cid "posts". The two walk
    // indexes end in key and path, so a page in that order is read straight from the index without
    // sorting.
    _db.exec("CREATE TABLE IF NOT EXISTS docs("
             " path TEXT PRIMARY KEY, parent TEXT NOT NULL, cid TEXT NOT NULL, data BLOB NOT NULL,"
             " create_us INTEGER NOT NULL, update_us INTEGER NOT NULL, version INTEGER NOT NULL, times BLOB) WITHOUT ROWID;"
             "CREATE INDEX IF NOT EXISTS docs_parent ON docs(parent);"
             "CREATE INDEX IF NOT EXISTS docs_cid ON docs(cid);"
             // Opening asks for the newest version: without this it reads every document.
             "CREATE INDEX IF NOT EXISTS docs_version ON docs(version);"
             "CREATE TABLE IF NOT EXISTS pending(id INTEGER PRIMARY KEY AUTOINCREMENT, batch BLOB NOT NULL);"
             "CREATE TABLE IF NOT EXISTS order_indexes(parent TEXT NOT NULL, field TEXT NOT NULL, PRIMARY KEY(parent, field)) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS order_index(path TEXT NOT NULL, field TEXT NOT NULL, parent TEXT NOT NULL, key BLOB NOT NULL,"
             " PRIMARY KEY(path, field)) WITHOUT ROWID;"
             "CREATE INDEX IF NOT EXISTS order_index_walk ON order_index(parent, field, key, path);"
             "CREATE TABLE IF NOT EXISTS pair_indexes(parent TEXT NOT NULL, equal_field TEXT NOT NULL, field TEXT NOT NULL,"
             " PRIMARY KEY(parent, equal_field, field)) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS pair_index(path TEXT NOT NULL, equal_field TEXT NOT NULL, field TEXT NOT NULL, parent TEXT NOT NULL,"
             " equal_key BLOB NOT NULL, key BLOB NOT NULL, PRIMARY KEY(path, equal_field, field)) WITHOUT ROWID;"
             "CREATE INDEX IF NOT EXISTS pair_index_walk ON pair_index(parent, equal_field, field, equal_key, key, path);"
             // Counts per key of the indexes that were counted (equal_field empty: a single-field
             // index), kept in step by every commit as the rows are.
             "CREATE TABLE IF NOT EXISTS counted_indexes(parent TEXT NOT NULL, equal_field TEXT NOT NULL, field TEXT NOT NULL,"
             " PRIMARY KEY(parent, equal_field, field)) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS index_counts(parent TEXT NOT NULL, equal_field TEXT NOT NULL, field TEXT NOT NULL, key BLOB NOT NULL,"
             " n INTEGER NOT NULL, PRIMARY KEY(parent, equal_field, field, key)) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS tombstones(path TEXT PRIMARY KEY, version INTEGER NOT NULL) WITHOUT ROWID;"
             "CREATE INDEX IF NOT EXISTS tombstones_version ON tombstones(version);"
             "CREATE TABLE IF NOT EXISTS applied_writes(client TEXT PRIMARY KEY, last_id INTEGER NOT NULL, version INTEGER NOT NULL) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS rejected_writes(client TEXT NOT NULL, id INTEGER NOT NULL, code TEXT NOT NULL, message TEXT NOT NULL,"
             " PRIMARY KEY(client, id)) WITHOUT ROWID;");
    {
        // MAX over an empty table still gives one row, holding null, hence the second test. The
        // block ends the statement's life before the tables are worked on below.
        auto st = _db.prepare("SELECT MAX(version) FROM docs");
        if (st.step() && !st.isNull(0)) _version = st.int64(0);
    }
    // Comes after the look at docs, as it only ever raises _version.
    loadVersionFloor();
    // Made at opening: a table first made inside a commit that is undone would be gone with it.
    ensureDerivedTable();
    // Needs _derivedTable as the call before left it: field times kept among the derived values
    // are moved from there.
    moveFieldTimesIntoRows();
    auto indexes = _db.prepare("SELECT parent, field FROM order_indexes");
    while (indexes.step()) _orderIndexes[indexes.text(0)].push_back(fieldOfKey(indexes.text(1)));
    auto pairs = _db.prepare("SELECT parent, equal_field, field FROM pair_indexes");
    while (pairs.step()) _pairIndexes[pairs.text(0)].push_back({fieldOfKey(pairs.text(1)), fieldOfKey(pairs.text(2))});
    auto counted = _db.prepare("SELECT parent, equal_field, field FROM counted_indexes");
    while (counted.step()) _counted.insert({counted.text(0), counted.text(1), counted.text(2)});
}

// Two 64-bit numbers in a fixed order that the reading operator below has to mirror.
QDataStream &operator<<(QDataStream &out, const DocumentStore::CollectionMark &mark) {
    return out << qint64(mark.newestVersion) << qint64(mark.lastDeletion);
}

QDataStream &operator>>(QDataStream &in, DocumentStore::CollectionMark &mark) {
    // A stream that ends early leaves the missing numbers at 0.
    qint64 newest = 0, deleted = 0;
    in >> newest >> deleted;
    mark = {newest, deleted};
    return in;
}

// Hands out one document at a time without gathering a list. The statement is in the middle of its
// walk while fn runs, so fn must not start the same query again.
void DocumentStore::eachRow(sqlite::Statement &st, const std::function<void(const DocPtr &)> &fn) {
    try {
        while (st.step()) fn(decodeRow(st, 0));
    } catch (...) {
        // The cached statement runs again later: reset even when fn throws.
        st.reset();
        throw;
    }
    st.reset();
}

// Expects the columns path, data, create_us, update_us and version, in that order, from first on.
// It adds nothing to the memory; whether a document is kept is the caller's choice.
DocPtr DocumentStore::decodeRow(sqlite::Statement &st, int first) {
    const QString path = st.text(first);
    // A document in memory at the same version is returned as it is. This saves the decoding and
    // lets holders see by the pointer that nothing changed; a differing version is decoded anew.
    if (auto it = _docs.find(path); it != _docs.end() && it->second->version == st.int64(first + 4)) return it->second;
    auto doc = std::make_shared<StoredDoc>();
    doc->path = path;
    const QByteArray blob = st.blob(first + 1);
    doc->data = ValueCodec::decodeMap(blob);
    if (_mendText) {
        if (auto changed = mendedMap(doc->data, _mendText)) doc->data = std::move(*changed);
    }
    // The size of the stored bytes, before any mending. remember weighs documents by it.
    doc->encodedSize = int(blob.size());
    doc->createTime = Timestamp::fromMicros(st.int64(first + 2));
    doc->updateTime = Timestamp::fromMicros(st.int64(first + 3));
    doc->version = st.int64(first + 4);
    return doc;
}

// Brings the memory in line with what was just read or written; a null doc means the path is
// missing. A document is held either by its whole kept collection or as a loose one, and only the
// loose ones count against the limits.
void DocumentStore::remember(const QString &path, const DocPtr &doc) {
    // With no collection kept, the work of finding the parent is spared.
    auto coll = _collections.empty() ? _collections.end() : _collections.find(parentOf(path));
    if (doc) {
        if (!_missing.empty()) _missing.erase(path);
        if (coll != _collections.end()) {
            // The kept collection holds it from here on, so it leaves the loose accounting. _docs
            // and the collection must both get the new object, or get and collection would answer
            // differently.
            forgetLoose(path);
            _docs[path] = doc;
            coll->second[lastSegment(path)] = doc;
        } else if (doc->encodedSize > KeptLooseDocBytes) {
            forgetLoose(path);
            _docs.erase(path);  // read from the file when asked again
        } else {
            _docs[path] = doc;
            keepLoose(path, doc->encodedSize);  // its turn moves to the newest
        }
    } else {
        forgetLoose(path);
        _docs.erase(path);
        // Forgetting what is missing only costs a read of the file the next time it is asked.
        if (_missing.size() >= KeptMissingPaths) _missing.clear();
        _missing.insert(path);
        // A kept collection stands for all its documents, so a deleted one must leave it as well.
        if (coll != _collections.end()) coll->second.erase(lastSegment(path));
    }
}

// Undoes only the accounting. The path's entry in _looseOrder stays behind and is recognised as
// stale later; erasing from _docs is left to the caller.
void DocumentStore::forgetLoose(const QString &path) {
    if (auto it = _looseTurn.find(path); it != _looseTurn.end()) {
        _looseBytes -= it->second.bytes;
        _looseTurn.erase(it);
    }
}

// Each call gives the path a new turn, and the documents with the oldest turns go first when there
// are too many. With A, B and A again, the queue is A1, B2, A3: A1 no longer matches A's turn 3
// and is skipped, so B goes first.
void DocumentStore::keepLoose(const QString &path, std::int64_t bytes) {
    const std::uint64_t turn = ++_nextLooseTurn;
    // try_emplace leaves an existing entry alone, so its old size is still there to be taken off
    // before the new one is added.
    const auto [kept, fresh] = _looseTurn.try_emplace(path, LooseTurn{turn, bytes});
    if (!fresh) {
        _looseBytes -= kept->second.bytes;
        kept->second = {turn, bytes};
    }
    _looseBytes += bytes;
    _looseOrder.emplace_back(path, turn);
    // At least one document always stays, and as the queue runs from old to new, that is the one
    // just added.
    while ((_looseTurn.size() > KeptLooseDocs || _looseBytes > KeptLooseBytes) && _looseTurn.size() > 1 && !_looseOrder.empty()) {
        auto [oldest, at] = std::move(_looseOrder.front());
        _looseOrder.pop_front();
        auto it = _looseTurn.find(oldest);
        // A stale entry: the path was forgotten or has had a newer turn since.
        if (it == _looseTurn.end() || it->second.turn != at) continue;
        forgetLoose(oldest);
        // A collection kept since holds it anyway.
        if (!_collections.count(parentOf(oldest))) _docs.erase(oldest);
    }
    // Paths read again and again leave their earlier turns behind: drop those now and then.
    if (_looseOrder.size() > 4 * KeptLooseDocs) {
        // Leaves at most one entry per kept path, so the pass comes round again only after at
        // least 3 * KeptLooseDocs further calls.
        std::erase_if(_looseOrder, [this](const std::pair<QString, std::uint64_t> &t) {
            auto it = _looseTurn.find(t.first);
            return it == _looseTurn.end() || it->second.turn != t.second;
        });
    }
}

DocPtr DocumentStore::get(const QString &path) {
    // A hit returns without going through remember, so it does not renew the document's turn.
    if (auto it = _docs.find(path); it != _docs.end()) return it->second;
    // A kept collection is complete, so a path under it that is not in _docs does not exist, and
    // the file need not be asked.
    if (_missing.count(path) || _collections.count(parentOf(path))) return nullptr;
    DocPtr doc = peek(path);
    // Absence is remembered too, so asking again for a missing path costs no read.
    remember(path, doc);
    return doc;
}

// Answers as get does but leaves this store's memory of documents unchanged, which suits a look at
// many documents that should not push out the kept ones.
DocPtr DocumentStore::peek(const QString &path) {
    if (auto it = _docs.find(path); it != _docs.end()) return it->second;
    if (_missing.count(path) || _collections.count(parentOf(path))) return nullptr;
    if (_pg) return guarded([&] { return _pg->peek(path); });
    return guarded([&] {
        auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs WHERE path = ?");
        st.bind(1, path);
        DocPtr found = st.step() ? decodeRow(st, 0) : nullptr;
        // Reset before returning, as an unfinished cached statement would hold its read of the
        // file open.
        st.reset();
        return found;
    });
}

// Gives the whole collection, kept for the next call. A caller that needs it only once passes
// readOnce, and a collection of more than KeptOnceDocs documents then goes there and is not kept.
// The reference returned lasts only as long as that map, or as long as the collection is kept.
const DocumentStore::Collection &DocumentStore::collection(const QString &parentPath, Collection *readOnce) {
    if (auto it = _collections.find(parentPath); it != _collections.end()) return it->second;
    Collection coll;
    if (_pg) guarded([&] { _pg->collection(parentPath, coll); });
    else guarded([&] {
        auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs WHERE parent = ?");
        st.bind(1, parentPath);
        while (st.step()) {
            DocPtr doc = decodeRow(st, 0);
            coll.emplace(lastSegment(doc->path), std::move(doc));
        }
        st.reset();
    });
    if (readOnce && coll.size() > KeptOnceDocs) {
        *readOnce = std::move(coll);
        return *readOnce;
    }
    // The documents go into _docs as well, so that get hands out the same objects. Any that are
    // counted as loose stay so; keepLoose does not erase them while their collection is kept.
    for (const auto &[id, doc] : coll) _docs[doc->path] = doc;
    return _collections.emplace(parentPath, std::move(coll)).first->second;
}

QStringList DocumentStore::parentsOfGroup(const QString &collectionId) {
    if (_pg) return guarded([&] { return _pg->parentsOfGroup(collectionId); });
    return guarded([&] {
        QStringList out;
        // The cid "posts" finds "users/u1/posts" and "users/u2/posts" alike, each once.
        auto &st = _db.cached("SELECT DISTINCT parent FROM docs WHERE cid = ?");
        st.bind(1, collectionId);
        while (st.step()) out.push_back(st.text(0));
        st.reset();
        return out;
    });
}

std::vector<DocPtr> DocumentStore::documentsUnder(const QString &prefix) {
    std::vector<DocPtr> out;
    if (_pg) guarded([&] { _pg->eachUnder(prefix, [&](const DocPtr &d) { out.push_back(d); }); });
    else guarded([&] {
        // The range form cannot serve an empty prefix: it would ask only for paths between "/" and
        // "0".
        if (prefix.isEmpty()) {
            auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs");
            while (st.step()) out.push_back(decodeRow(st, 0));
            st.reset();
        } else {
            // '0' follows '/' in byte order, so [prefix/, prefix0) holds everything below.
            auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs WHERE path = ? OR (path >= ? AND path < ?)");
            st.bindAll(prefix, prefix + QLatin1Char('/'), prefix + QLatin1Char('0'));
            while (st.step()) out.push_back(decodeRow(st, 0));
            st.reset();
        }
    });
    // The query asks for no order, so the documents are put into path order here.
    std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return CloudValue::comparePaths(a->path, b->path) < 0; });
    return out;
}

// Hands the documents on one at a time, without the list and the sorting of documentsUnder.
void DocumentStore::eachUnder(const QString &prefix, const std::function<void(const DocPtr &)> &fn) {
    if (_pg) return guarded([&] { _pg->eachUnder(prefix, fn); });
    guarded([&] {
        auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs WHERE path = ? OR (path >= ? AND path < ?)");
        st.bindAll(prefix, prefix + QLatin1Char('/'), prefix + QLatin1Char('0'));
        eachRow(st, fn);
    });
}

// When the document is due under this rule. The state field must be text equal to whenValue once
// trimmed, and the time either a timestamp or ISO text. Anything else gives nullopt, meaning not
// due, and is no error.
std::optional<std::int64_t> DocumentStore::DueRule::dueMicros(const CloudMap &data) const {
    const CloudValue *state = data.find(when);
    if (!state || state->type() != CloudValue::Type::String || state->toString().trimmed() != whenValue) return std::nullopt;
    const CloudValue *at = data.find(time);
    if (!at) return std::nullopt;
    if (at->type() == CloudValue::Type::Timestamp) return at->toTimestamp().micros();
    if (at->type() != CloudValue::Type::String) return std::nullopt;
    const std::optional<Timestamp> parsed = text::parseIso(at->toString().trimmed());
    if (!parsed) return std::nullopt;
    return parsed->micros();
}

// The file has no index for due times, so every document of the group is read and tested, and name
// is used only on PostgreSQL. A document due exactly at upTo is included.
std::vector<DocPtr> DocumentStore::documentsDue(const QString &name, const DueRule &rule, Timestamp upTo) {
    if (_pg) return guarded([&] { return _pg->documentsDue(name, rule, upTo.micros()); });
    std::vector<std::pair<std::int64_t, DocPtr>> due;
    for (const DocPtr &doc : documentsOfGroup(rule.collectionId))
        if (const auto at = rule.dueMicros(doc->data); at && *at <= upTo.micros()) due.emplace_back(*at, doc);
    // Stable, so that documents due at the same moment keep the path order documentsOfGroup gave
    // them.
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<DocPtr> out;
    out.reserve(due.size());
    for (auto &[at, doc] : due) out.push_back(std::move(doc));
    return out;
}

std::vector<DocPtr> DocumentStore::documentsOfGroup(const QString &collectionId) {
    std::vector<DocPtr> out;
    if (_pg) guarded([&] { _pg->eachOfGroup(collectionId, [&](const DocPtr &d) { out.push_back(d); }); });
    else guarded([&] {
        auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs WHERE cid = ?");
        st.bind(1, collectionId);
        while (st.step()) out.push_back(decodeRow(st, 0));
        st.reset();
    });
    std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return CloudValue::comparePaths(a->path, b->path) < 0; });
    return out;
}

// The prefix is compared as plain text: "users/u1" also matches "users/u10/x", so a caller who
// means one subtree ends it with a slash. An empty prefix matches every path, and an empty
// collectionId every collection.
std::vector<DocPtr> DocumentStore::documentsChangedSince(std::int64_t version, const QString &prefix, int limit,
                                                         const QString &collectionId) {
    if (_pg) return guarded([&] { return _pg->documentsChangedSince(version, prefix, limit, collectionId); });
    std::vector<DocPtr> out;
    guarded([&] {
        auto &st = collectionId.isEmpty()
                       ? _db.cached("SELECT path, data, create_us, update_us, version FROM docs"
                                    " WHERE version > ? AND substr(path, 1, length(?)) = ? ORDER BY version LIMIT ?")
                       // "+cid": the walk must follow the version index from the mark; by the
                       // collection's index SQLite would read and sort every message ever written.
                       : _db.cached("SELECT path, data, create_us, update_us, version FROM docs"
                                    " WHERE version > ? AND substr(path, 1, length(?)) = ? AND +cid = ? ORDER BY version LIMIT ?");
        // The prefix is bound twice, once for its length and once for the comparison.
        if (collectionId.isEmpty()) st.bindAll(version, prefix, prefix, limit);
        else st.bindAll(version, prefix, prefix, collectionId, limit);
        while (st.step()) out.push_back(decodeRow(st, 0));
        st.reset();
    });
    return out;
}

void DocumentStore::foldLog() {
    // Copies the whole log into the file and cuts the log to nothing. On PostgreSQL the local file
    // holds only the pending queue, so there is nothing worth folding.
    if (!onPostgres()) _db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Walks all documents a page at a time: the last path of one page is the after of the next, and an
// empty after starts at the beginning.
std::vector<DocPtr> DocumentStore::documentsAfter(const QString &after, int limit) {
    if (_pg) return guarded([&] { return _pg->documentsAfter(after, limit); });
    std::vector<DocPtr> out;
    guarded([&] {
        auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs WHERE path > ? ORDER BY path LIMIT ?");
        st.bindAll(after, limit);
        while (st.step()) out.push_back(decodeRow(st, 0));
        st.reset();
    });
    return out;
}

// Turns a value into bytes that sort as the values do: first the rank of its type, then the value
// itself. Equal keys do not prove equal values. Long texts and bytes are cut, and integers above
// 2^53 may round together, as 2^53 and 2^53 + 1 do.
QByteArray DocumentStore::orderKey(const CloudValue &value) {
    QByteArray key;
    key.append(char(value.typeOrder()));
    switch (value.type()) {
    case CloudValue::Type::Bool: key.append(char(value.toBool() ? 1 : 0)); break;
    case CloudValue::Type::Integer:
    case CloudValue::Type::Double: {
        // As a double: rounding keeps the order, and int 1 meets double 1.0. NaN sorts first.
        double d = value.type() == CloudValue::Type::Integer ? double(value.toInt()) : value.toDouble();
        std::uint64_t bits = 0;
        if (!std::isnan(d)) {
            // The comparison holds for -0 too, and the assignment then clears its sign; otherwise
            // the two zeros would get different keys.
            if (d == 0) d = 0;  // -0 is 0
            bits = std::bit_cast<std::uint64_t>(d);
            // Positive numbers get the top bit set and negative ones have all bits flipped, so
            // that larger magnitudes sort lower. -2.0 (C000...) becomes 3FFF..., -1.0 (BFF0...)
            // becomes 400F..., and 1.0 (3FF0...) becomes BFF0..., which is the right order.
            bits = (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
        }
        appendBigEndian(key, bits);
        break;
    }
    case CloudValue::Type::Timestamp:
        // Flipping the sign bit puts times before 1970 first: -1 becomes 7FFF...FF and 0 becomes
        // 8000...00.
        appendBigEndian(key, std::uint64_t(value.toTimestamp().micros()) ^ (std::uint64_t(1) << 63));
        break;
    case CloudValue::Type::String: appendText(key, value.toString()); break;
    case CloudValue::Type::Bytes: key.append(value.toBytes().left(48)); break;
    default: break;  // references, geo points, arrays and maps: the type alone
    }
    return key;
}

// The first key is that of the field compared for equality, the second that of the field sorted
// by. A document lacking either field has no row in the index.
std::optional<std::pair<QByteArray, QByteArray>> DocumentStore::pairKeys(const StoredDoc *doc, const PairIndex &index) {
    if (!doc) return std::nullopt;
    const CloudValue *equal = doc->data.find(index.equal);
    const CloudValue *order = doc->data.find(index.order);
    if (!equal || !order) return std::nullopt;
    return std::pair(orderKey(*equal), orderKey(*order));
}

// Brings one document's rows in every index of its collection up to date. With previousKnown set,
// a null previous means the document was not stored; without it, previous says nothing, so no row
// can be skipped as unchanged.
void DocumentStore::indexDocument(const QString &path, const DocPtr &doc, const StoredDoc *previous, bool previousKnown) {
    const QString parent = parentOf(path);
    if (auto indexed = _orderIndexes.find(parent); indexed != _orderIndexes.end()) {
        for (const FieldPath &field : indexed->second) {
            const CloudValue *v = doc ? doc->data.find(field) : nullptr;
            const CloudValue *was = previous ? previous->data.find(field) : nullptr;
            // Neither the old nor the new document has the field, so there is no row to write or
            // remove.
            if (previousKnown && !v && !was) continue;
            const std::optional<QByteArray> key = v ? std::optional(orderKey(*v)) : std::nullopt;
            // Most writes leave the order fields as they were.
            if (previousKnown && v && was && key == orderKey(*was)) continue;
            if (_pg) {
                // Documents lacking the field are in no page ordered by it.
                _pg->setOrderRow(path, keyOfField(field), parent, key);
                continue;
            }
            const QString name = keyOfField(field);
            // The row's key before: from the document as it was, else as the file holds it.
            std::optional<QByteArray> stored;
            // Counts of a single-field index are filed under an empty equal name, which keeps them
            // apart from those of pair indexes.
            const bool counted = _counted.count({parent, QString(), name}) > 0;
            if (counted && previousKnown) {
                if (was) stored = orderKey(*was);
            } else if (counted) {
                // The old key has to be read before the row is replaced or deleted below, or the
                // count could not be taken from the key it belongs to.
                auto &row = _db.cached("SELECT key FROM order_index WHERE path = ? AND field = ?");
                row.bindAll(path, name);
                if (row.step()) stored = row.blob(0);
                row.reset();
            }
            if (!v) {
                // Documents lacking the field are in no page ordered by it.
                _db.cached("DELETE FROM order_index WHERE path = ? AND field = ?").bindAll(path, name).run();
            } else {
                auto &st = _db.cached("INSERT OR REPLACE INTO order_index(path, field, parent, key) VALUES(?, ?, ?, ?)");
                st.bindAll(path, name, parent);
                st.bindBlob(4, *key);
                st.run();
            }
            // A missing old key only adds and a missing new key only takes away, so a document
            // gaining or losing the field is counted rightly.
            if (counted) moveCount(parent, QString(), name, stored, key);
        }
    }
    if (auto indexed = _pairIndexes.find(parent); indexed != _pairIndexes.end()) {
        for (const PairIndex &index : indexed->second) {
            const auto keys = pairKeys(doc.get(), index);
            // Equal when both versions lack a row or when both keys are the same; the stored row
            // is right in either case.
            if (previousKnown && keys == pairKeys(previous, index)) continue;
            if (_pg) {
                _pg->setPairRow(path, keyOfField(index.equal), keyOfField(index.order), parent, keys);
                continue;
            }
            const QString equalName = keyOfField(index.equal), orderName = keyOfField(index.order);
            std::optional<QByteArray> stored;
            const bool counted = _counted.count({parent, equalName, orderName}) > 0;
            if (counted && previousKnown) {
                // Counts are kept per equal key, so only the first key matters. A change of the
                // sort field alone rewrites the row, and moveCount then finds both keys equal and
                // does nothing.
                if (const auto before = pairKeys(previous, index)) stored = before->first;
            } else if (counted) {
                auto &row = _db.cached("SELECT equal_key FROM pair_index WHERE path = ? AND equal_field = ? AND field = ?");
                row.bindAll(path, equalName, orderName);
                if (row.step()) stored = row.blob(0);
                row.reset();
            }
            if (!keys) {
                _db.cached("DELETE FROM pair_index WHERE path = ? AND equal_field = ? AND field = ?").bindAll(path, equalName, orderName).run();
            } else {
                auto &st = _db.cached("INSERT OR REPLACE INTO pair_index(path, equal_field, field, parent, equal_key, key) VALUES(?, ?, ?, ?, ?, ?)");
                st.bindAll(path, equalName, orderName, parent);
                st.bindBlob(5, keys->first).bindBlob(6, keys->second);
                st.run();
            }
            if (counted) moveCount(parent, equalName, orderName, stored, keys ? std::optional(keys->first) : std::nullopt);
        }
    }
}

// Builds the index when it is first asked for; from then on every commit keeps it in step through
// indexDocument. Later calls return at the look into the list.
void DocumentStore::ensureOrderIndex(const QString &parent, const FieldPath &field) {
    auto &fields = _orderIndexes[parent];
    if (std::find(fields.begin(), fields.end(), field) != fields.end()) return;
    // Read once: the index is what stays, not every document it was built from.
    if (_pg) {
        // Under the commit lock: no other process writes the collection while it is read.
        ServerScope scope(*this);  // reloads the index list: what another process made counts
        // Looked up afresh and not through fields, as opening the scope may have reloaded the
        // lists.
        if (const auto &now = _orderIndexes[parent]; std::find(now.begin(), now.end(), field) != now.end()) {
            scope.commit();
            return;
        }
        Collection readOnce;
        const Collection &coll = collection(parent, &readOnce);
        std::vector<std::pair<QString, QByteArray>> rows;
        for (const auto &[id, doc] : coll)
            if (const CloudValue *v = doc->data.find(field)) rows.emplace_back(doc->path, orderKey(*v));
        guarded([&] { _pg->addOrderIndex(parent, keyOfField(field), rows); });
        scope.commit();
        // Added to the list only after the commit, so that a failed build leaves no index in
        // memory that the database lacks. It may already have come in with a reload, and a second
        // entry would repeat the work on every write.
        auto &kept = _orderIndexes[parent];
        if (std::find(kept.begin(), kept.end(), field) == kept.end()) kept.push_back(field);
        return;
    }
    Collection readOnce;
    const Collection &coll = collection(parent, &readOnce);
    guarded([&] {
        // Registering the index, clearing old rows and writing the new ones happen in one
        // transaction, so the file never names an index that is only partly filled.
        sqlite::Transaction tx(_db);
        _db.cached("INSERT OR REPLACE INTO order_indexes(parent, field) VALUES(?, ?)").bindAll(parent, keyOfField(field)).run();
        // Counts of an index built again are built again from its new rows, at the next count.
        forgetCounts(parent, QString(), keyOfField(field));
        _db.cached("DELETE FROM order_index WHERE parent = ? AND field = ?").bindAll(parent, keyOfField(field)).run();
        auto &st = _db.cached("INSERT INTO order_index(path, field, parent, key) VALUES(?, ?, ?, ?)");
        for (const auto &[id, doc] : coll) {
            const CloudValue *v = doc->data.find(field);
            // No row for a document without the field; a walk over the index does not return it.
            if (!v) continue;
            st.bindAll(doc->path, keyOfField(field), parent);
            st.bindBlob(4, orderKey(*v));
            st.run();
        }
        tx.commit();
    });
    // Reached only when the transaction was committed, so writes start keeping the index just when
    // its rows exist.
    fields.push_back(field);
}

// One page of the index in key order. A given after wins over from: it continues behind the last
// row of the page before, while from is an inclusive first key, or the highest one when
// descending.
std::vector<DocumentStore::IndexRow> DocumentStore::orderIndexRows(const QString &parent, const FieldPath &field, bool descending,
                                                                   const std::optional<QByteArray> &from,
                                                                   const std::optional<IndexRow> &after, int limit) {
    if (_pg) return guarded([&] { return _pg->orderIndexRows(parent, keyOfField(field), descending, from, after, limit); });
    return guarded([&] {
        sqlite::Statement *st;
        // Comparing key and path together keeps documents with equal keys from being skipped or
        // repeated at a page's edge: after (K, "c/b") comes (K, "c/c"), which a test on the key
        // alone would pass over.
        if (after) {
            st = descending ? &_db.cached("SELECT key, path FROM order_index WHERE parent = ? AND field = ? AND (key, path) < (?, ?)"
                                          " ORDER BY key DESC, path DESC LIMIT ?")
                            : &_db.cached("SELECT key, path FROM order_index WHERE parent = ? AND field = ? AND (key, path) > (?, ?)"
                                          " ORDER BY key, path LIMIT ?");
            st->bindAll(parent, keyOfField(field));
            st->bindBlob(3, after->key).bind(4, after->path).bind(5, limit);
        } else {
            st = descending ? &_db.cached("SELECT key, path FROM order_index WHERE parent = ? AND field = ? AND key <= ?"
                                          " ORDER BY key DESC, path DESC LIMIT ?")
                            : &_db.cached("SELECT key, path FROM order_index WHERE parent = ? AND field = ? AND key >= ?"
                                          " ORDER BY key, path LIMIT ?");
            st->bindAll(parent, keyOfField(field));
            // Every key starts with a type rank far below 0xFF, and the empty key is below all.
            st->bindBlob(3, from ? *from : descending ? QByteArray(1, char(0xFF)) : QByteArray()).bind(4, limit);
        }
        std::vector<IndexRow> rows;
        while (st->step()) rows.push_back({st->blob(0), st->text(1)});
        st->reset();
        return rows;
    });
}

// Calls fn for each document whose field has this key. As keys of long values are cut, fn may get
// a document whose value differs further on and must compare it where that matters. skip is asked
// before a document is decoded.
void DocumentStore::eachWithOrderKey(const QString &parent, const FieldPath &field, const QByteArray &key,
                                     const std::function<bool(const QString &)> &skip, const std::function<void(const DocPtr &)> &fn) {
    // Looked up once for the whole walk, as every row has the same parent.
    const bool collectionKept = _collections.count(parent) > 0;
    if (_pg) {
        // The index's rows of the key, a page at a time, each document read as peek reads it.
        std::optional<IndexRow> after;
        for (;;) {
            // The first page starts at the key itself, later ones behind the last row seen.
            const std::vector<IndexRow> rows =
                orderIndexRows(parent, field, false, after ? std::nullopt : std::optional<QByteArray>(key), after, 500);
            for (const IndexRow &row : rows) {
                // Rows come in key order, so the first one with another key ends the walk.
                if (row.key != key) return;
                if (skip && skip(row.path)) continue;
                if (auto it = _docs.find(row.path); it != _docs.end()) {
                    fn(it->second);
                    continue;
                }
                if (collectionKept || _missing.count(row.path)) continue;
                if (DocPtr doc = peek(row.path)) fn(doc);
            }
            // A page that is not full was the last of the index.
            if (rows.size() < 500) return;
            after = rows.back();
        }
    }
    guarded([&] {
        // The index drives the join: its rows of one key are already in path order.
        auto &st = _db.cached("SELECT d.path, d.data, d.create_us, d.update_us, d.version FROM order_index i CROSS JOIN docs d"
                              " ON d.path = i.path WHERE i.parent = ? AND i.field = ? AND i.key = ? ORDER BY i.path");
        st.bindAll(parent, keyOfField(field));
        st.bindBlob(3, key);
        while (st.step()) {
            const QString path = st.text(0);
            if (skip && skip(path)) continue;
            if (auto it = _docs.find(path); it != _docs.end()) {
                fn(it->second);
                continue;
            }
            // As peek: a kept collection or a known absence answers without the file.
            if (collectionKept || _missing.count(path)) continue;
            fn(decodeRow(st, 0));
        }
        st.reset();
    });
}

// Serves queries that hold one field to a value and sort by another. It is built and registered in
// the same steps as a single-field index, and only documents with both fields get a row.
void DocumentStore::ensurePairIndex(const QString &parent, const FieldPath &equal, const FieldPath &order) {
    const PairIndex index{equal, order};
    auto &indexes = _pairIndexes[parent];
    if (std::find(indexes.begin(), indexes.end(), index) != indexes.end()) return;
    if (_pg) {
        ServerScope scope(*this);
        if (const auto &now = _pairIndexes[parent]; std::find(now.begin(), now.end(), index) != now.end()) {
            scope.commit();
            return;
        }
        Collection readOnce;
        const Collection &coll = collection(parent, &readOnce);
        std::vector<std::tuple<QString, QByteArray, QByteArray>> rows;
        for (const auto &[id, doc] : coll)
            if (const auto keys = pairKeys(doc.get(), index)) rows.emplace_back(doc->path, keys->first, keys->second);
        guarded([&] { _pg->addPairIndex(parent, keyOfField(equal), keyOfField(order), rows); });
        scope.commit();
        auto &kept = _pairIndexes[parent];
        // The list may have been reloaded with this index already in it; listed twice, its rows
        // would be written twice on every commit.
        if (std::find(kept.begin(), kept.end(), index) == kept.end()) kept.push_back(index);
        return;
    }
    Collection readOnce;
    const Collection &coll = collection(parent, &readOnce);
    guarded([&] {
        sqlite::Transaction tx(_db);
        const QString equalName = keyOfField(equal), orderName = keyOfField(order);
        _db.cached("INSERT OR REPLACE INTO pair_indexes(parent, equal_field, field) VALUES(?, ?, ?)").bindAll(parent, equalName, orderName).run();
        forgetCounts(parent, equalName, orderName);
        _db.cached("DELETE FROM pair_index WHERE parent = ? AND equal_field = ? AND field = ?").bindAll(parent, equalName, orderName).run();
        auto &st = _db.cached("INSERT INTO pair_index(path, equal_field, field, parent, equal_key, key) VALUES(?, ?, ?, ?, ?, ?)");
        for (const auto &[id, doc] : coll) {
            const auto keys = pairKeys(doc.get(), index);
            if (!keys) continue;
            st.bindAll(doc->path, equalName, orderName, parent);
            st.bindBlob(5, keys->first).bindBlob(6, keys->second);
            st.run();
        }
        tx.commit();
    });
    indexes.push_back(index);
}

// Pages as orderIndexRows does, but only within the rows that share equalKey, so path and sort key
// alone decide the order.
std::vector<DocumentStore::IndexRow> DocumentStore::pairIndexRows(const QString &parent, const FieldPath &equal, const FieldPath &order,
                                                                  const QByteArray &equalKey, bool descending,
                                                                  const std::optional<QByteArray> &from,
                                                                  const std::optional<IndexRow> &after, int limit) {
    if (_pg)
        return guarded([&] { return _pg->pairIndexRows(parent, keyOfField(equal), keyOfField(order), equalKey, descending, from, after, limit); });
    return guarded([&] {
// Shares the start of the four statements. The literals are joined when compiled, so each remains
// one fixed text to look up in the statement cache.
#define QH_PAIR_WALK "SELECT key, path FROM pair_index WHERE parent = ? AND equal_field = ? AND field = ? AND equal_key = ?"
        sqlite::Statement *st;
        if (after) {
            st = descending ? &_db.cached(QH_PAIR_WALK " AND (key, path) < (?, ?) ORDER BY key DESC, path DESC LIMIT ?")
                            : &_db.cached(QH_PAIR_WALK " AND (key, path) > (?, ?) ORDER BY key, path LIMIT ?");
        } else {
            st = descending ? &_db.cached(QH_PAIR_WALK " AND key <= ? ORDER BY key DESC, path DESC LIMIT ?")
                            : &_db.cached(QH_PAIR_WALK " AND key >= ? ORDER BY key, path LIMIT ?");
        }
#undef QH_PAIR_WALK
        // Fills the first three places. The equal key takes the fourth, and the bounds and the
        // limit follow from the fifth.
        st->bindAll(parent, keyOfField(equal), keyOfField(order));
        st->bindBlob(4, equalKey);
        if (after) {
            st->bindBlob(5, after->key).bind(6, after->path).bind(7, limit);
        } else {
            // As for the single-field index: 0xFF is above every key, the empty key below all.
            st->bindBlob(5, from ? *from : descending ? QByteArray(1, char(0xFF)) : QByteArray()).bind(6, limit);
        }
        std::vector<IndexRow> rows;
        while (st->step()) rows.push_back({st->blob(0), st->text(1)});
        st->reset();
        return rows;
    });
}

// A count of one key is asked at every refresh of a list (a profile's posts): counting the
// index rows would cost the owner's history, so an index once counted keeps a count per key,
// moved with its rows by every commit. Only counted indexes pay for it (a time index's keys are
// nearly all distinct). A file from before, or an index not counted yet, gets its counts from
// its rows at its first count.
void DocumentStore::countIndex(const QString &parent, const QString &equalName, const QString &orderName) {
    // Once an index is in _counted, moveCount keeps its numbers right, so the full count below
    // runs a single time until forgetCounts drops them.
    if (_counted.count({parent, equalName, orderName})) return;
    sqlite::Transaction tx(_db);
    _db.cached("INSERT OR REPLACE INTO counted_indexes(parent, equal_field, field) VALUES(?, ?, ?)").bindAll(parent, equalName, orderName).run();
    // Leftover counts go first, as their keys would clash with the primary key of the rows
    // inserted next.
    _db.cached("DELETE FROM index_counts WHERE parent = ? AND equal_field = ? AND field = ?").bindAll(parent, equalName, orderName).run();
    if (equalName.isEmpty())
        _db.cached("INSERT INTO index_counts(parent, equal_field, field, key, n)"
                   " SELECT parent, '', field, key, COUNT(*) FROM order_index WHERE parent = ? AND field = ? GROUP BY key")
            .bindAll(parent, orderName)
            .run();
    else
        _db.cached("INSERT INTO index_counts(parent, equal_field, field, key, n)"
                   " SELECT parent, equal_field, field, equal_key, COUNT(*) FROM pair_index"
                   " WHERE parent = ? AND equal_field = ? AND field = ? GROUP BY equal_key")
            .bindAll(parent, equalName, orderName)
            .run();
    tx.commit();
    // Known as counted only after the commit. From here on indexDocument moves the counts along
    // with the rows.
    _counted.insert({parent, equalName, orderName});
}

// Opens no transaction of its own: it is called while an index is being rebuilt and belongs to
// that transaction.
void DocumentStore::forgetCounts(const QString &parent, const QString &equalName, const QString &orderName) {
    _db.cached("DELETE FROM counted_indexes WHERE parent = ? AND equal_field = ? AND field = ?").bindAll(parent, equalName, orderName).run();
    _db.cached("DELETE FROM index_counts WHERE parent = ? AND equal_field = ? AND field = ?").bindAll(parent, equalName, orderName).run();
    _counted.erase({parent, equalName, orderName});
}

// Moves one document from one key's count to another's; nullopt stands for having no row. With A
// at 3 and B at 1, a move from B to A leaves A at 4 and removes B.
void DocumentStore::moveCount(const QString &parent, const QString &equalName, const QString &orderName,
                              const std::optional<QByteArray> &from, const std::optional<QByteArray> &to) {
    if (from == to) return;
    if (from) {
        auto &less = _db.cached("UPDATE index_counts SET n = n - 1 WHERE parent = ? AND equal_field = ? AND field = ? AND key = ?");
        less.bindAll(parent, equalName, orderName);
        less.bindBlob(4, *from).run();
        // A key that no document has any more loses its row, so the table does not grow with every
        // value ever used; a missing row is read as 0.
        auto &gone = _db.cached("DELETE FROM index_counts WHERE parent = ? AND equal_field = ? AND field = ? AND key = ? AND n <= 0");
        gone.bindAll(parent, equalName, orderName);
        gone.bindBlob(4, *from).run();
    }
    if (to) {
        // Inserts the key with a count of 1, or adds 1 where it already has a row.
        auto &more = _db.cached("INSERT INTO index_counts(parent, equal_field, field, key, n) VALUES(?, ?, ?, ?, 1)"
                                " ON CONFLICT(parent, equal_field, field, key) DO UPDATE SET n = n + 1");
        more.bindAll(parent, equalName, orderName);
        more.bindBlob(4, *to).run();
    }
}

// Counts the rows of the index, so the index must have been built by ensureOrderIndex first.
// Documents lacking the field are not counted, and values whose keys are cut to the same bytes are
// counted together.
std::int64_t DocumentStore::orderIndexCount(const QString &parent, const FieldPath &field, const QByteArray &key) {
    if (_pg) return guarded([&] { return _pg->orderIndexCount(parent, keyOfField(field), key); });
    return guarded([&] {
        const QString name = keyOfField(field);
        countIndex(parent, QString(), name);
        auto &st = _db.cached("SELECT n FROM index_counts WHERE parent = ? AND equal_field = '' AND field = ? AND key = ?");
        st.bindAll(parent, name);
        st.bindBlob(3, key);
        const std::int64_t n = st.step() ? st.int64(0) : 0;
        st.reset();
        return n;
    });
}

// Only documents that have both fields are counted, since others have no row in the pair index;
// the index must exist beforehand.
std::int64_t DocumentStore::pairIndexCount(const QString &parent, const FieldPath &equal, const FieldPath &order,
                                           const QByteArray &equalKey) {
    if (_pg) return guarded([&] { return _pg->pairIndexCount(parent, keyOfField(equal), keyOfField(order), equalKey); });
    return guarded([&] {
        const QString equalName = keyOfField(equal), orderName = keyOfField(order);
        countIndex(parent, equalName, orderName);
        auto &st = _db.cached("SELECT n FROM index_counts WHERE parent = ? AND equal_field = ? AND field = ? AND key = ?");
        st.bindAll(parent, equalName, orderName);
        st.bindBlob(4, equalKey);
        const std::int64_t n = st.step() ? st.int64(0) : 0;
        st.reset();
        return n;
    });
}

void DocumentStore::indexWrite(const Write &w, const QString &parent, std::unordered_map<QString, DocPtr> &written) {
    // Leaves before looking anything up when the collection has no index.
    if (!_orderIndexes.count(parent) && !_pairIndexes.count(parent)) return;
    const StoredDoc *previous = nullptr;
    bool known = true;
    // An earlier write of the same commit comes first: _docs still holds the state from before the
    // commit, as remember runs only at its end.
    if (auto it = written.find(w.path); it != written.end()) previous = it->second.get();
    else if (auto d = _docs.find(w.path); d != _docs.end()) previous = d->second.get();
    else known = _missing.count(w.path) > 0;
    indexDocument(w.path, w.doc, previous, known);
    // Set only after the call above, as previous may point to the document this entry held. A
    // deletion leaves null here, which tells a later write of the same path that it is no longer
    // stored.
    written[w.path] = w.doc;
}

// Stores the writes in order, together with what hangs on them: index rows, tombstones, the
// acknowledged batch and the client's last applied write. An id of 0 means no batch was
// acknowledged, and a null applied means no client's write is noted. Memory changes only once this
// has gone through.
void DocumentStore::commit(const std::vector<Write> &writes, std::int64_t acknowledgedPendingId, const AppliedWrite *applied) {
    if (_pg) {
        guarded([&] {
            // Each write names its order through orderOf, and the client has one of its own; the
            // scope is entered with all of them at once.
            QStringList orders;
            for (const Write &w : writes) orders.push_back(orderOf(w.path));
            if (applied) orders.push_back(orderOfClient(applied->client));
            ServerScope scope(*this, orders);
            std::unordered_map<QString, DocPtr> written;
            std::set<QString> deletedFrom;
            std::int64_t deletion = 0;
            for (const Write &w : writes) {
                const QString parent = parentOf(w.path);
                indexWrite(w, parent, written);
                _pg->keepDue(w.path, parent, w.doc.get());
                if (w.doc) {
                    _pg->writeDoc(w.path, parent, *w.doc);
                    continue;
                }
                std::int64_t at = w.deletedAt;
                // Deletions that bring no version share one: with _version at 9, two of them both
                // get 10. If an earlier deletion of the commit brought 12, the next one without a
                // version takes 12 as well.
                if (!at) at = deletion ? deletion : nextVersion();
                deletion = std::max(deletion, at);
                _pg->forgetDerivedOf(w.path, at);
                deletedFrom.insert(parent);
                _pg->deleteDoc(w.path, at);
            }
            if (!deletedFrom.empty()) _pg->noteDeletions(deletedFrom, deletion);
            if (applied) _pg->setApplied(*applied, _version);
            scope.commit();
        });
        // The queue is in the local file and cannot be part of the PostgreSQL transaction.
        // Removing the batch after the commit means that a stop in between leaves it queued and
        // does not lose it.
        if (acknowledgedPendingId > 0) removePending(acknowledgedPendingId);
        for (const Write &w : writes) remember(w.path, w.doc);
        return;
    }
    {
        std::optional<sqlite::Transaction> tx;
        // With a scope open, its transaction covers these writes, and they are stored only when
        // the scope commits.
        if (!_scopesOpen) tx.emplace(_db);
        // What the file holds for a path before each write: an earlier write of this commit, the
        // version read before, or known to be missing; else unknown, and every field is written.
        std::unordered_map<QString, DocPtr> written;
        std::set<QString> deletedFrom, deletedHere;
        std::int64_t deletion = 0;  // a commit that deletes takes a version of its own
        const bool indexed = !_orderIndexes.empty() || !_pairIndexes.empty();
        for (const Write &w : writes) {
            if (indexed) indexWrite(w, parentOf(w.path), written);
            if (w.doc) {
                // An update in place: the path's parent and collection (what two of the indexes
                // hold) never change, so only the version's index is written beside the row. A
                // document known to be stored takes one look-up of its row, not an insert's too.
                const auto before = _docs.find(w.path);
                // A document deleted earlier in this commit is still in _docs but has a tombstone
                // now, so it must take the insert below, which clears it. The same path is taken
                // when updateRow finds no row.
                if (!deletedHere.count(w.path) && before != _docs.end() && before->second && updateRow(w)) continue;
                // Without new field times the column is left out of the statement, so that an
                // existing row keeps the times it has.
                auto &st = w.fieldTimes
                               ? _db.cached("INSERT INTO docs(path, parent, cid, data, create_us, update_us, version, times)"
                                            " VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET data = excluded.data,"
                                            " create_us = excluded.create_us, update_us = excluded.update_us, version = excluded.version,"
                                            " times = excluded.times")
                               : _db.cached("INSERT INTO docs(path, parent, cid, data, create_us, update_us, version)"
                                            " VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET data = excluded.data,"
                                            " create_us = excluded.create_us, update_us = excluded.update_us, version = excluded.version");
                const QString parent = parentOf(w.path);
                st.bindAll(w.path, parent, lastSegment(parent));
                st.bindBlob(4, w.encoded);
                st.bind(5, w.doc->createTime.micros()).bind(6, w.doc->updateTime.micros()).bind(7, w.doc->version);
                if (w.fieldTimes) st.bindBlob(8, *w.fieldTimes);
                st.run();
                // Not known to be stored: a tombstone of it goes (deleting a document leaves one in
                // its place), and the times of its deletion beside its row's.
                _db.cached("DELETE FROM tombstones WHERE path = ?").bind(1, w.path).run();
                if (w.fieldTimes && _derivedTable)
                    _db.cached("DELETE FROM derived WHERE path = ? AND name = ?").bindAll(w.path, FieldTimesName).run();
            } else {
                deletedHere.insert(w.path);
                _db.cached("DELETE FROM docs WHERE path = ?").bind(1, w.path).run();
                std::int64_t at = w.deletedAt;
                if (!at) at = deletion ? deletion : nextVersion();
                deletion = std::max(deletion, at);
                // Copies the derived values under this version before removing them, so it needs
                // the deletion's version settled above.
                forgetDerivedOf(w.path, at);
                deletedFrom.insert(parentOf(w.path));
                // With the row gone, the tombstone is what lets changesAfter report the deletion.
                _db.cached("INSERT OR REPLACE INTO tombstones(path, version) VALUES(?, ?)").bindAll(w.path, at).run();
            }
        }
        // After all the writes, so that the check for a collection's last document sees their
        // final state.
        if (!deletedFrom.empty()) noteDeletions(deletedFrom, deletion);
        // In the same transaction as the writes, so the batch leaves the queue exactly when its
        // result is stored.
        if (acknowledgedPendingId > 0) _db.cached("DELETE FROM pending WHERE id = ?").bind(1, acknowledgedPendingId).run();
        if (applied)
            _db.cached("INSERT OR REPLACE INTO applied_writes(client, last_id, version) VALUES(?, ?, ?)")
                .bindAll(applied->client, applied->id, _version)
                .run();
        if (tx) tx->commit();
    }
    // An error above throws before this point, so the memory keeps the state from before the
    // commit.
    for (const Write &w : writes) {
        remember(w.path, w.doc);
        // A commit undone later forgets them with the documents.
        if (w.fieldTimes) knowDerived(FieldTimesName, w.path, w.fieldTimes);
    }
}

// Overwrites the row and tells whether there was one. False means the document in memory had no
// row in the file, and commit then inserts it.
bool DocumentStore::updateRow(const Write &w) {
    auto &st = w.fieldTimes ? _db.cached("UPDATE docs SET data = ?, create_us = ?, update_us = ?, version = ?, times = ? WHERE path = ?")
                            : _db.cached("UPDATE docs SET data = ?, create_us = ?, update_us = ?, version = ? WHERE path = ?");
    st.bindBlob(1, w.encoded);
    st.bind(2, w.doc->createTime.micros()).bind(3, w.doc->updateTime.micros()).bind(4, w.doc->version);
    if (w.fieldTimes) st.bindBlob(5, *w.fieldTimes).bind(6, w.path);
    else st.bind(5, w.path);
    st.run();
    // Counts the rows matched by the statement just run, even where the new values equal the old.
    return sqlite3_changes64(_db.handle()) > 0;
}

// The client's last write id and the version noted with it; a client not heard of before gives 0
// and 0.
std::pair<std::int64_t, std::int64_t> DocumentStore::lastApplied(const QString &client) {
    if (_pg) return guarded([&] { return _pg->lastApplied(client); });
    return guarded([&] {
        auto &st = _db.cached("SELECT last_id, version FROM applied_writes WHERE client = ?");
        st.bind(1, client);
        std::pair<std::int64_t, std::int64_t> out{0, 0};
        if (st.step()) out = {st.int64(0), st.int64(1)};
        st.reset();
        return out;
    });
}

// A refused write also counts as the client's last applied one, so the id is known to be dealt
// with; code and message are kept so that the same answer can be given again.
void DocumentStore::recordRejected(const AppliedWrite &write, const QString &code, const QString &message) {
    if (_pg) {
        guarded([&] {
            ServerScope scope(*this, {orderOfClient(write.client)});
            _pg->recordRejected(write, code, message);
            scope.commit();
        });
        return;
    }
    guarded([&] {
        sqlite::Transaction tx(_db);
        _db.cached("INSERT OR REPLACE INTO applied_writes(client, last_id, version) VALUES(?, ?, ?)")
            .bindAll(write.client, write.id, _version)
            .run();
        _db.cached("INSERT OR REPLACE INTO rejected_writes(client, id, code, message) VALUES(?, ?, ?, ?)")
            .bindAll(write.client, write.id, code, message)
            .run();
        // Keeps a client's latest 1000 ids: recording write 5000 removes refusals up to 4000. The
        // others stay, so the table is bounded per client.
        _db.cached("DELETE FROM rejected_writes WHERE client = ? AND id <= ?").bindAll(write.client, write.id - 1000).run();
        tx.commit();
    });
}

// nullopt means the write was not refused, or was refused so long ago that the reason is gone.
std::optional<std::pair<QString, QString>> DocumentStore::rejected(const QString &client, std::int64_t id) {
    if (_pg) return guarded([&] { return _pg->rejected(client, id); });
    return guarded([&] {
        auto &st = _db.cached("SELECT code, message FROM rejected_writes WHERE client = ? AND id = ?");
        st.bindAll(client, id);
        std::optional<std::pair<QString, QString>> out;
        if (st.step()) out = std::pair{st.text(0), st.text(1)};
        st.reset();
        return out;
    });
}

// Merges stored documents and tombstones into one list by version (the second column). The 1, NULL
// and zeros of a tombstone only fill the columns. Data is passed on in its stored bytes without
// being decoded.
std::vector<DocumentStore::Change> DocumentStore::changesAfter(std::int64_t version, int limit) {
    if (_pg) return guarded([&] { return _pg->changesAfter(version, limit); });
    return guarded([&] {
        std::vector<Change> out;
        auto &st = _db.cached("SELECT path, version, 0, data, create_us, update_us FROM docs WHERE version > ?1"
                              " UNION ALL SELECT path, version, 1, NULL, 0, 0 FROM tombstones WHERE version > ?1"
                              " ORDER BY 2 LIMIT ?2");
        st.bindAll(version, limit);
        while (st.step()) {
            Change c;
            c.path = st.text(0);
            c.version = st.int64(1);
            c.deleted = st.int64(2) != 0;
            if (!c.deleted) {
                c.data = st.blob(3);
                c.createMicros = st.int64(4);
                c.updateMicros = st.int64(5);
            }
            out.push_back(std::move(c));
        }
        st.reset();
        return out;
    });
}

// Takes over changes made elsewhere, keeping the versions they came with. Deletions of documents
// not held here are dropped, and the rest goes through one commit.
void DocumentStore::applyChanges(const std::vector<Change> &changes) {
    std::vector<Write> writes;
    writes.reserve(changes.size());
    for (const Change &c : changes) {
        if (c.deleted) {
            // A tombstone for a path this cache never held changes nothing here.
            _version = std::max(_version, c.version);
            // get also asks the file, so a document that is merely not in memory is still deleted.
            if (!get(c.path)) continue;
            // The version of the change becomes deletedAt, so commit does not make up a new one
            // for the tombstone.
            writes.push_back({c.path, nullptr, {}, c.version});
            continue;
        }
        auto doc = std::make_shared<StoredDoc>();
        doc->path = c.path;
        doc->data = ValueCodec::decodeMap(c.data);
        if (_mendText) {
            if (auto changed = mendedMap(doc->data, _mendText)) doc->data = std::move(*changed);
        }
        doc->encodedSize = int(c.data.size());
        doc->createTime = Timestamp::fromMicros(c.createMicros);
        doc->updateTime = Timestamp::fromMicros(c.updateMicros);
        doc->version = c.version;
        // The server's versions are this cache's: a later deletion here never takes a smaller one.
        _version = std::max(_version, c.version);
        // The bytes are stored as they came; mended text is only in the decoded document.
        writes.push_back({c.path, std::move(doc), c.data});
    }
    if (writes.empty()) return;
    guarded([&] { commit(writes); });
}

// fallback is returned when the key was never set, which a stored value equal to it would not
// differ from.
std::int64_t DocumentStore::metaValue(const QString &key, std::int64_t fallback) {
    if (_pg) return guarded([&] { return _pg->metaValue(key, fallback); });
    return guarded([&] {
        auto &st = _db.cached("SELECT value FROM store_meta WHERE key = ?");
        st.bind(1, key);
        const std::int64_t v = st.step() ? st.int64(0) : fallback;
        st.reset();
        return v;
    });
}

void DocumentStore::setMetaValue(const QString &key, std::int64_t value) {
    if (_pg) return guarded([&] { _pg->setMetaValue(key, value); });
    guarded([&] { _db.cached("INSERT OR REPLACE INTO store_meta(key, value) VALUES(?, ?)").bindAll(key, value).run(); });
}

// In the order of their ids, which is the order in which the batches were queued.
std::vector<std::pair<std::int64_t, QByteArray>> DocumentStore::pendingRows() {
    std::vector<std::pair<std::int64_t, QByteArray>> out;
    auto &st = _db.cached("SELECT id, batch FROM pending ORDER BY id");
    while (st.step()) out.emplace_back(st.int64(0), st.blob(1));
    st.reset();
    return out;
}

// The new id is above all earlier ones: AUTOINCREMENT does not reuse an id even after its row was
// removed.
std::int64_t DocumentStore::addPending(const QByteArray &batch) {
    _db.cached("INSERT INTO pending(batch) VALUES(?)").bindBlob(1, batch).run();
    return _db.lastInsertRowId();
}

// Puts a batch back under its old id, and so at its old place in the queue.
void DocumentStore::restorePending(std::int64_t id, const QByteArray &batch) {
    _db.cached("INSERT OR REPLACE INTO pending(id, batch) VALUES(?, ?)").bind(1, id).bindBlob(2, batch).run();
}

void DocumentStore::removePending(std::int64_t id) {
    _db.cached("DELETE FROM pending WHERE id = ?").bind(1, id).run();
}

// Removes the rows but not SQLite's record of the highest id, so new batches go on counting from
// there.
void DocumentStore::clearPending() { _db.exec("DELETE FROM pending"); }

// ---- following one collection by what changed

void DocumentStore::ensureParentVersionIndex() {
    // Made at the first call that follows a collection, so a store that follows none does not pay
    // for the index on every write.
    if (_parentVersionIndex || _pg) return;
    guarded([&] { _db.exec("CREATE INDEX IF NOT EXISTS docs_parent_version ON docs(parent, version)"); });
    _parentVersionIndex = true;
}

// Two marks that differ mean that the collection has changed in between. The newest version alone
// would not show every deletion: with documents at 4 and 7, deleting the second at version 8 gives
// 4 and 8.
DocumentStore::CollectionMark DocumentStore::collectionMark(const QString &parent) {
    ensureParentVersionIndex();
    if (_pg) return guarded([&] { return _pg->collectionMark(parent); });
    return guarded([&] {
        CollectionMark mark;
        auto &newest = _db.cached("SELECT MAX(version) FROM docs WHERE parent = ?");
        newest.bind(1, parent);
        if (newest.step() && !newest.isNull(0)) mark.newestVersion = newest.int64(0);
        newest.reset();
        auto &deleted = _db.cached("SELECT version FROM deletions WHERE parent = ?");
        deleted.bind(1, parent);
        if (deleted.step()) mark.lastDeletion = deleted.int64(0);
        deleted.reset();
        return mark;
    });
}

std::int64_t DocumentStore::collectionCount(const QString &parent) {
    if (_pg) return guarded([&] { return _pg->collectionCount(parent); });
    return guarded([&] {
        auto &st = _db.cached("SELECT COUNT(*) FROM docs WHERE parent = ?");
        st.bind(1, parent);
        const std::int64_t n = st.step() ? st.int64(0) : 0;
        st.reset();
        return n;
    });
}

// Collects the paths first and finishes that query, then fetches each document through get, so
// that they are kept and shared with other readers. Deleted documents do not appear;
// collectionMark tells of those.
std::vector<DocPtr> DocumentStore::collectionChangedSince(const QString &parent, std::int64_t version) {
    ensureParentVersionIndex();
    QStringList paths;
    if (_pg) paths = guarded([&] { return _pg->changedPathsSince(parent, version); });
    else guarded([&] {
        auto &st = _db.cached("SELECT path FROM docs WHERE parent = ? AND version > ? ORDER BY version");
        st.bindAll(parent, version);
        while (st.step()) paths.push_back(st.text(0));
        st.reset();
    });
    std::vector<DocPtr> out;
    out.reserve(size_t(paths.size()));
    for (const QString &p : paths)
        if (DocPtr d = get(p)) out.push_back(d);
    return out;
}

// Like collectionChangedSince, but decodes and passes on each row without adding it to the memory.
void DocumentStore::eachChangedSince(const QString &parent, std::int64_t version, const std::function<void(const DocPtr &)> &fn) {
    if (_pg) return guarded([&] { _pg->eachChangedSince(parent, version, fn); });
    ensureParentVersionIndex();
    guarded([&] {
        auto &st = _db.cached("SELECT path, data, create_us, update_us, version FROM docs WHERE parent = ? AND version > ? ORDER BY version");
        st.bindAll(parent, version);
        eachRow(st, fn);
    });
}

QStringList DocumentStore::collectionIds(const QString &parent) {
    if (_pg) return guarded([&] { return _pg->collectionIds(parent); });
    return guarded([&] {
        QStringList ids;
        auto &st = _db.cached("SELECT path FROM docs WHERE parent = ?");
        st.bind(1, parent);
        while (st.step()) ids.push_back(lastSegment(st.text(0)));
        st.reset();
        return ids;
    });
}

// What was derived from a deleted document stays, under the version of the deletion, until its
// answer next writes in that collection.
constexpr const char *kDerivedGoneTable = "CREATE TABLE IF NOT EXISTS derived_gone(parent TEXT NOT NULL, name TEXT NOT NULL,"
                                          " version INTEGER NOT NULL, path TEXT NOT NULL, value BLOB NOT NULL,"
                                          " PRIMARY KEY(parent, name, version, path)) WITHOUT ROWID;";

// Runs its statements once and then returns at the flag. Both tables are made together, as a
// deletion moves values from one to the other.
void DocumentStore::ensureDerivedTable() {
    if (_derivedTable || _pg) return;
    guarded([&] {
        _db.exec("CREATE TABLE IF NOT EXISTS derived(path TEXT NOT NULL, name TEXT NOT NULL, parent TEXT NOT NULL, value BLOB NOT NULL,"
                 " PRIMARY KEY(path, name)) WITHOUT ROWID;"
                 "CREATE INDEX IF NOT EXISTS derived_parent ON derived(parent, name);");
        _db.exec(kDerivedGoneTable);
        // Lets writeDerived leave out its clean-up while nothing is kept of deleted documents.
        _derivedGoneEmpty = !_db.prepare("SELECT 1 FROM derived_gone LIMIT 1").step();
    });
    _derivedTable = true;
}

const QString DocumentStore::FieldTimesName = QStringLiteral("field_times");

std::optional<QByteArray> DocumentStore::fieldTimes(const QString &path) { return derivedValue(FieldTimesName, path); }

// Gives a file whose docs table lacks the times column that column and moves the field times of
// stored documents into it. A table that already has it is left at the first check, before any
// transaction is opened.
void DocumentStore::moveFieldTimesIntoRows() {
    const auto moved = [this] {
        bool hasColumn = false;
        auto columns = _db.prepare("PRAGMA table_info(docs)");
        while (columns.step()) hasColumn = hasColumn || columns.text(1) == QLatin1String("times");
        return hasColumn;
    };
    if (moved()) return;
    sqlite::Transaction tx(_db);
    // Another process opening the same file may have moved them meanwhile.
    if (moved()) return;
    _db.exec("ALTER TABLE docs ADD COLUMN times BLOB");
    if (_derivedTable) {
        // Only documents that have a row receive their times. Those of deleted documents stay
        // among the derived values, where derivedValue looks when no row has them.
        _db.cached("UPDATE docs SET times = (SELECT value FROM derived WHERE derived.path = docs.path AND derived.name = ?1)"
                   " WHERE path IN (SELECT path FROM derived WHERE name = ?1)")
            .bind(1, FieldTimesName)
            .run();
        _db.cached("DELETE FROM derived WHERE name = ?1 AND path IN (SELECT path FROM docs)").bind(1, FieldTimesName).run();
    }
    tx.commit();
}

// Looks in memory, then in the file, and remembers the answer, including that there is none.
std::optional<QByteArray> DocumentStore::derivedValue(const QString &name, const QString &path) {
    ensureDerivedTable();
    if (_pg) return guarded([&] { return _pg->derivedValue(name, path); });
    // A path found here may hold nullopt, which is the known answer that no value exists, not a
    // reason to read.
    if (const auto named = _derivedKnown.find(name); named != _derivedKnown.end())
        if (const auto known = named->second.find(path); known != named->second.end()) return known->second;
    return guarded([&] {
        std::optional<QByteArray> value;
        // A stored document's field times are in its row; a deleted one's (or one stored
        // without) among the derived values.
        if (name == FieldTimesName) {
            auto &row = _db.cached("SELECT times FROM docs WHERE path = ?");
            row.bind(1, path);
            if (row.step() && !row.isNull(0)) value = row.blob(0);
            row.reset();
        }
        if (!value) {
            auto &st = _db.cached("SELECT value FROM derived WHERE path = ? AND name = ?");
            st.bindAll(path, name);
            if (st.step()) value = st.blob(0);
            st.reset();
        }
        knowDerived(name, path, value);
        return value;
    });
}

// Keeps a value in memory within three limits: KeptDerivedBytes for all values together, a 64th of
// that for one, and KeptMissingPaths entries per name. The last also bounds known absences, which
// count as 0 bytes.
void DocumentStore::knowDerived(const QString &name, const QString &path, const std::optional<QByteArray> &value) {
    auto &known = _derivedKnown[name];
    // Within a bound, as the documents are: forgetting costs a read of the file the next time.
    const qint64 bytes = value ? value->size() : 0;
    if (const auto was = known.find(path); was != known.end()) {
        // The old value's size comes off first, so the tests that follow treat the entry as
        // already gone; the - 1 does the same for the number of entries.
        _derivedKnownBytes -= was->second ? was->second->size() : 0;
        // A value known before (each write of a document's times) is replaced where it is.
        if (bytes <= KeptDerivedBytes / 64 && _derivedKnownBytes + bytes <= KeptDerivedBytes && known.size() - 1 < KeptMissingPaths) {
            was->second = value;
            _derivedKnownBytes += bytes;
            return;
        }
        known.erase(was);
    }
    if (bytes > KeptDerivedBytes / 64) return;
    // When the limits are reached everything is dropped, under all names, instead of choosing what
    // to keep.
    if (_derivedKnownBytes + bytes > KeptDerivedBytes || known.size() >= KeptMissingPaths) {
        _derivedKnown.clear();
        _derivedKnownBytes = 0;
    }
    // Looked up again by name: after the clear above, the reference known points to a map that no
    // longer exists.
    _derivedKnown[name][path] = value;
    _derivedKnownBytes += bytes;
}

// Drops the path under every name and takes its bytes off the total, which has to match what is
// held.
void DocumentStore::forgetDerivedPath(const QString &path) {
    for (auto &[name, known] : _derivedKnown)
        if (const auto was = known.find(path); was != known.end()) {
            _derivedKnownBytes -= was->second ? was->second->size() : 0;
            known.erase(was);
        }
}

std::vector<std::pair<QString, QByteArray>> DocumentStore::derivedValuesIn(const QString &name, const QString &parent) {
    ensureDerivedTable();
    if (_pg) return guarded([&] { return _pg->derivedValuesIn(name, parent); });
    return guarded([&] {
        std::vector<std::pair<QString, QByteArray>> out;
        auto &st = _db.cached("SELECT path, value FROM derived WHERE parent = ? AND name = ?");
        st.bindAll(parent, name);
        while (st.step()) out.emplace_back(st.text(0), st.blob(1));
        st.reset();
        return out;
    });
}

std::vector<std::pair<QString, QByteArray>> DocumentStore::derivedGoneSince(const QString &name, const QString &parent, std::int64_t version) {
    ensureDerivedTable();
    if (_pg) return guarded([&] { return _pg->derivedGoneSince(name, parent, version); });
    return guarded([&] {
        std::vector<std::pair<QString, QByteArray>> out;
        auto &st = _db.cached("SELECT path, value FROM derived_gone WHERE parent = ? AND name = ? AND version > ? ORDER BY version");
        st.bindAll(parent, name, version);
        while (st.step()) out.emplace_back(st.text(0), st.blob(1));
        st.reset();
        return out;
    });
}

// Writes the values of one name for several paths at once; nullopt removes a path's value.
void DocumentStore::writeDerived(const QString &name, const std::vector<std::pair<QString, std::optional<QByteArray>>> &values) {
    ensureDerivedTable();
    if (_pg) return guarded([&] { _pg->writeDerived(name, values); });
    guarded([&] {
        std::optional<sqlite::Transaction> tx;
        // Inside a scope the values are stored or undone with it; otherwise they get a transaction
        // of their own.
        if (!_scopesOpen) tx.emplace(_db);
        // A value written in a collection, of one of its documents or its own, ends what was kept
        // of its deleted documents.
        if (!_derivedGoneEmpty) {
            std::set<QString> collections;
            // A path may name a document or a collection, so both readings are cleared:
            // "users/u1/posts" clears what is kept under "users/u1" and under "users/u1/posts".
            for (const auto &[path, value] : values) collections.insert({parentOf(path), path});
            for (const QString &parent : collections) _db.cached("DELETE FROM derived_gone WHERE parent = ? AND name = ?").bindAll(parent, name).run();
        }
        for (const auto &[path, value] : values) {
            if (!value) {
                _db.cached("DELETE FROM derived WHERE path = ? AND name = ?").bindAll(path, name).run();
                continue;
            }
            auto &st = _db.cached("INSERT INTO derived(path, name, parent, value) VALUES(?, ?, ?, ?)"
                                  " ON CONFLICT(path, name) DO UPDATE SET value = excluded.value");
            st.bindAll(path, name, parentOf(path));
            st.bindBlob(4, *value);
            st.run();
        }
        if (tx) tx->commit();
        // A commit undone later forgets them with the documents.
        for (const auto &[path, value] : values) knowDerived(name, path, value);
    });
}

// Moves everything derived from a deleted document to derived_gone under the deletion's version.
// It runs inside the commit that deletes the document.
void DocumentStore::forgetDerivedOf(const QString &path, std::int64_t deletion) {
    if (!_derivedTable) return;
    // Set even if no value is found to copy; a wrong false costs only a delete that matches
    // nothing.
    _derivedGoneEmpty = false;
    // The copy has to come before the delete below, which removes its source.
    _db.cached("INSERT OR REPLACE INTO derived_gone(parent, name, version, path, value)"
               " SELECT parent, name, ?, path, value FROM derived WHERE path = ?")
        .bindAll(deletion, path)
        .run();
    _db.cached("DELETE FROM derived WHERE path = ?").bind(1, path).run();
    forgetDerivedPath(path);
}

void DocumentStore::loadVersionFloor() {
    _db.exec("CREATE TABLE IF NOT EXISTS store_meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS deletions(parent TEXT PRIMARY KEY, version INTEGER NOT NULL) WITHOUT ROWID;");
    auto st = _db.prepare("SELECT value FROM store_meta WHERE key = 'version_floor'");
    // Documents alone do not show the newest version once something was deleted. With the newest
    // document at 7 and a deletion at 9, the floor of 9 makes the next version 10; without it, 8
    // would be given out, below the deletion that followers already have.
    if (st.step()) _version = std::max(_version, st.int64(0));
    auto derived = _db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'derived'");
    // Whether the file already has derived values; forgetDerivedOf and noteDeletions leave the
    // table alone while it is missing.
    _derivedTable = derived.step();
    if (_derivedTable) {
        _db.exec(kDerivedGoneTable);
        _derivedGoneEmpty = !_db.prepare("SELECT 1 FROM derived_gone LIMIT 1").step();
    }
}

void DocumentStore::noteDeletions(const std::set<QString> &parents, std::int64_t version) {
    // The floor is read at the next opening, as the row that carried the version may be gone by
    // then.
    _db.cached("INSERT OR REPLACE INTO store_meta(key, value) VALUES('version_floor', ?)").bind(1, version).run();
    for (const QString &parent : parents) {
        _db.cached("INSERT OR REPLACE INTO deletions(parent, version) VALUES(?, ?)").bindAll(parent, version).run();
        // The collection's own values go with its last document.
        if (_derivedTable) {
            // A value may be filed under the collection's own path. It goes only when no document
            // of the collection is left.
            _db.cached("DELETE FROM derived WHERE path = ? AND NOT EXISTS (SELECT 1 FROM docs WHERE parent = ?)").bindAll(parent, parent).run();
            forgetDerivedPath(parent);
        }
    }
}

// ---- a server's documents on PostgreSQL

DocumentStore::DocumentStore(const OnPostgres &where, std::function<bool(QString &)> mendText)
    : _db(where.queueFile), _mendText(std::move(mendText)) {
    // With PostgreSQL this local file holds only the queue of pending batches; documents, indexes
    // and versions are all in the server's database.
    _db.exec("PRAGMA journal_mode=WAL");
    _db.exec("PRAGMA synchronous=NORMAL");
    _db.exec("CREATE TABLE IF NOT EXISTS pending(id INTEGER PRIMARY KEY AUTOINCREMENT, batch BLOB NOT NULL);");
    _pg = std::make_unique<PostgresDocuments>(*this, where.uri);
    _version = _pg->announcedVersion();
    _pg->loadIndexes();
    // Both flags count as done from the start, since the tables and the index they stand for are
    // not made in the local file.
    _derivedTable = true;
    _parentVersionIndex = true;
}

// Defined here, where PostgresDocuments is a complete type, as its unique_ptr needs for deleting
// it.
DocumentStore::~DocumentStore() = default;

std::int64_t DocumentStore::newestVersion() const { return _pg ? _pg->announcedVersion() : _version; }

std::int64_t DocumentStore::newestVersionSoFar() const { return _pg ? _pg->announcedSoFar() : _version; }

// In a file one counter answers this and the two calls above alike; on PostgreSQL each asks for a
// number of its own.
std::int64_t DocumentStore::newestVersionHandedOut() {
    if (_pg) return guarded([&] { return _pg->versionsHandedOut(); });
    return _version;
}

// The first two segments of the path: "users/u1/posts/p1" and "users/u1" both give "users/u1", so
// everything below one top document shares an order.
QString DocumentStore::orderOf(const QString &path) { return path.section(QLatin1Char('/'), 0, 1); }

// Apart from every path's order (no path holds the unit separator).
QString DocumentStore::orderOfClient(const QString &client) { return QChar(0x1F) + client; }

// Every call uses up a number: from 9 it returns 10 and _version is 10 as well. On PostgreSQL the
// database gives the number, and _version keeps the last one so that commit can note it for the
// client.
std::int64_t DocumentStore::nextVersion() {
    if (_pg) return _version = guarded([&] { return _pg->nextVersion(); });
    return ++_version;
}

void DocumentStore::setChangedElsewhere(ChangedElsewhere fn) { _changedElsewhere = std::move(fn); }

// Expects path, JSON, create time, update time, version and size in columns 0 to 5. As in
// decodeRow, a document held at the same version is returned as the same object.
DocPtr DocumentStore::decodePgRow(const postgres::Result &rows, int row) {
    const QString path = rows.text(row, 0);
    const std::int64_t version = rows.int64(row, 4);
    if (auto it = _docs.find(path); it != _docs.end() && it->second->version == version) return it->second;
    auto doc = std::make_shared<StoredDoc>();
    doc->path = path;
    const QByteArray json = rows.utf8(row, 1);
    doc->data = JsonDocumentCodec::decode(json);
    if (_mendText) {
        if (auto changed = mendedMap(doc->data, _mendText)) doc->data = std::move(*changed);
    }
    // Taken from the row's own size column, not from the length of the JSON read here.
    doc->encodedSize = int(rows.int64(row, 5));
    doc->createTime = Timestamp::fromMicros(rows.int64(row, 2));
    doc->updateTime = Timestamp::fromMicros(rows.int64(row, 3));
    doc->version = version;
    return doc;
}

// Drops what is remembered of paths that were written elsewhere, both documents and known
// absences, so that the next read asks the database.
void DocumentStore::forgetPaths(const std::vector<QString> &paths) {
    for (const QString &path : paths) {
        forgetLoose(path);
        _docs.erase(path);
        _missing.erase(path);
        // The collection is read again when next asked for, with what the other process wrote.
        if (auto coll = _collections.find(parentOf(path)); coll != _collections.end()) {
            // A kept collection must be complete, so it goes as a whole. Its documents leave _docs
            // with it: they are not counted as loose, so nothing else would ever push them out.
            for (const auto &[id, doc] : coll->second) {
                forgetLoose(doc->path);
                _docs.erase(doc->path);
            }
            _collections.erase(coll);
        }
    }
}

// All the parts are emptied together because they refer to each other. The lists of indexes stay,
// as they describe the database and not documents.
void DocumentStore::forgetEverything() {
    _derivedKnown.clear();
    _derivedKnownBytes = 0;
    _docs.clear();
    _missing.clear();
    _collections.clear();
    _looseTurn.clear();
    _looseOrder.clear();
    _looseBytes = 0;
}

std::int64_t DocumentStore::historyMark() const { return _pg ? _pg->historyMark() : 0; }

// Rows changed over this connection since it was opened; comparing two readings tells whether
// anything was written in between. On PostgreSQL it is 0 throughout.
std::int64_t DocumentStore::changesMade() const { return _pg ? 0 : sqlite3_total_changes64(_db.handle()); }

// Opens a transaction that commits made during its life join. Without commit() it is undone when
// it goes out of scope, so an exception stores nothing.
DocumentStore::ServerScope::ServerScope(DocumentStore &store, const QStringList &orders, bool undoneAlone) : _store(store) {
    if (!_store._pg) {
        _versionAtStart = _store._version;
        _changesAtStart = sqlite3_total_changes64(_store._db.handle());
        // A scope inside another has no transaction of its own and is undone with the outer one.
        // undoneAlone gives it a nested one, so that it can fail while the outer goes on.
        if (undoneAlone || !_store._scopesOpen) {
            _tx = guarded([&] { return std::make_unique<sqlite::Transaction>(_store._db); });
            _outer = !_tx->nested();
        }
        // Counted only once the transaction is open; if opening throws, the destructor does not
        // run and could not take the count back.
        ++_store._scopesOpen;
        return;
    }
    _outer = guarded([&] { return _store._pg->enterScope(orders); });
    // An expected history of 0 turns the check off. As this throws from the constructor, the
    // destructor will not run, so the scope just entered has to be left here by hand.
    if (_outer && _store._expectedHistory && _store.historyMark() != _store._expectedHistory) {
        _done = true;
        _store._pg->leaveScope(false);
        throw dbError(codes::Unavailable, QStringLiteral("The database came back with another history"));
    }
}

DocumentStore::ServerScope::~ServerScope() {
    if (_done) return;
    if (_store._pg) _store._pg->leaveScope(false);
    else forgetUnstored();
}

// What the scope wrote is gone: the documents it left in memory and the versions it took with it.
void DocumentStore::ServerScope::forgetUnstored() {
    _done = true;
    --_store._scopesOpen;
    // Without a transaction of its own nothing is undone yet; the outer scope puts memory and
    // version right when it ends.
    if (!_tx) return;  // undone with the outer scope
    _tx->rollback();
    // The count only grows, even over a rollback, so an equal number means that nothing was
    // written and the documents in memory are still right.
    if (sqlite3_total_changes64(_store._db.handle()) == _changesAtStart) return;
    _store.forgetEverything();
    // The versions given out inside the scope were not stored, so they are taken back and given
    // out again.
    _store._version = _versionAtStart;
}

// Undoes the scope before its end; after a commit or an earlier rollback it does nothing.
void DocumentStore::ServerScope::rollback() {
    if (_done) return;
    if (_store._pg) {
        _done = true;
        _store._pg->leaveScope(false);
    } else {
        forgetUnstored();
    }
}

// Tells whether the transaction is already lost, so that going on would be in vain. SQLite can
// roll back by itself on some errors; a scope without its own transaction sees that by the
// connection being back in autocommit mode.
bool DocumentStore::ServerScope::refused() const {
    if (_done) return false;
    if (_store._pg) return _store._pg->transactionFailed();
    return _tx ? _tx->ended() : sqlite3_get_autocommit(_store._db.handle()) != 0;
}

// Stores the scope's work, or for an inner scope without a transaction only closes it, the storing
// being left to the outer one. A second call does nothing.
void DocumentStore::ServerScope::commit() {
    if (_done) return;
    if (_store._pg) {
        // Set before leaving, so that a failure does not make the destructor leave the same scope
        // again.
        _done = true;
        guarded([&] { _store._pg->leaveScope(true); });
        return;
    }
    try {
        if (_tx) guarded([&] { _tx->commit(); });
        _done = true;
        --_store._scopesOpen;
    } catch (...) {
        // A failed commit is treated like a rollback: memory and version go back, and the
        // destructor then has nothing left to do.
        forgetUnstored();
        throw;
    }
}

} // namespace qh::platform::cloud::detail
