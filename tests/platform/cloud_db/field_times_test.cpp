/*
 * Checks the time kept for each field of a document, first in a `FieldTimes` in memory, then as
 * encoded bytes in a `DocumentStore` file. The first test records writes in steps and asks for the
 * time of single paths. The other two open one file several times, each store in its own block, so
 * that what is read must have come from the file. Plain SQL builds a file in the earlier layout
 * and, once the stores are closed, shows in which table a time ended up.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/field_times.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/sqlite/sqlite.h"

namespace qh::test {
namespace {

using platform::Timestamp;
using platform::cloud::FieldPath;
using platform::cloud::CloudMap;
using platform::cloud::detail::DocPtr;
using platform::cloud::detail::DocumentStore;
using platform::cloud::detail::FieldTimes;
using platform::cloud::detail::StoredDoc;
using platform::cloud::detail::ValueCodec;
namespace sqlite = platform::sqlite;

// Times in the cases are whole seconds, so t(5) is 5'000'000 microseconds.
Timestamp t(int s) { return Timestamp::fromMicros(std::int64_t(s) * 1'000'000); }

// Each string is read as a dotted path: "a.x" means x inside a.
std::vector<FieldPath> paths(std::initializer_list<const char *> dotted) {
    std::vector<FieldPath> out;
    for (const char *d : dotted) out.emplace_back(d);
    return out;
}

// The arguments of one `record` call: the paths written, the paths whose times must be left alone,
// and the time in seconds.
struct Step {
    std::vector<FieldPath> changed, kept;
    int at;
};

// After `before` and then `step` are recorded, each path in `present` must have the given second
// and each in `absent` no time at all.
struct RecordCase {
    const char *name;
    std::vector<Step> before;  // recorded first
    Step step;
    std::vector<std::pair<const char *, int>> present;
    std::vector<const char *> absent;
};

// A write of a few fields and one of many take different ways to the same times: each case runs
// as it is and again with unrelated fields written beside it.
TEST(FieldTimes, RecordKeepsTheSameTimesForFewFieldsAndForMany) {
    // For example, with k recorded at 9 and kept, a write of k.z and m at 4 gives m the time 4,
    // leaves k at 9 and records nothing for k.z. Times do not go back either: a at 9 stays 9 after
    // a write at 2.
    const std::vector<RecordCase> cases = {
        {"new fields", {}, {paths({"a", "b"}), {}, 5}, {{"a", 5}, {"b", 5}}, {}},
        {"a field written whole ends its inner times", {{paths({"a.x", "a.y"}), {}, 1}}, {paths({"a"}), {}, 2}, {{"a", 2}}, {"a.x", "a.y"}},
        {"an inner field kept from a later change stays", {{paths({"a.x"}), {}, 9}}, {paths({"a"}), paths({"a.x"}), 2},
         {{"a.x", 9}, {"a", 2}}, {}},
        {"a later change's time stands", {{paths({"a"}), {}, 9}}, {paths({"a"}), {}, 2}, {{"a", 9}}, {}},
        {"the write's later path ends its earlier one", {}, {paths({"a.x", "a"}), {}, 3}, {{"a", 3}}, {"a.x"}},
        {"nothing under a kept field", {{paths({"k"}), {}, 9}}, {paths({"k.z", "m"}), paths({"k"}), 4}, {{"k", 9}, {"m", 4}}, {"k.z"}},
        {"a sibling keeps its time", {{paths({"a.x", "a.y"}), {}, 1}}, {paths({"a.x"}), {}, 6}, {{"a.x", 6}, {"a.y", 1}}, {}},
        {"the document id apart from fields", {{paths({"__name__"}), {}, 1}}, {paths({"name"}), {}, 2}, {{"__name__", 1}, {"name", 2}}, {}},
    };
    std::vector<FieldPath> padding;
    // The loop includes the limit itself, so the padding alone is one path over it, whatever the
    // case adds.
    for (int i = 0; i <= int(FieldTimes::kComparedDirectly); ++i) padding.push_back(FieldPath::fromSegments({QStringLiteral("pad%1").arg(i)}));
    for (const RecordCase &c : cases)
        for (const bool many : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (many ? " (many fields)" : " (few fields)"));
            FieldTimes times;
            for (const Step &s : c.before) times.record(s.changed, s.kept, t(s.at));
            std::vector<FieldPath> changed = c.step.changed;
            if (many) changed.insert(changed.end(), padding.begin(), padding.end());
            // Makes sure the two runs really fall on different sides of the limit; if the constant
            // changed, both could take the same way and the comparison would prove nothing.
            ASSERT_EQ(changed.size() > FieldTimes::kComparedDirectly, many);
            times.record(changed, c.step.kept, t(c.step.at));
            for (const auto &[path, at] : c.present) {
                const auto got = times.timeOf(FieldPath(path));
                ASSERT_TRUE(got.has_value()) << path;
                EXPECT_EQ(got->micros(), t(at).micros()) << path;
            }
            // `timeOf` answers for the exact path: once a is written whole, asking for a.x gives
            // nothing and not the time of a.
            for (const char *path : c.absent) EXPECT_FALSE(times.timeOf(FieldPath(path)).has_value()) << path;
            // Nothing else was recorded.
            std::size_t expected = c.present.size() + (many ? padding.size() : 0);
            // Counts every path the cases name, so a stray time raises the sum. The sibling case
            // holds a.x and a.y and expects 2, plus the padding in its second run.
            std::size_t held = 0;
            for (const auto &f : {"a", "b", "a.x", "a.y", "k", "k.z", "m", "name", "__name__"}) held += times.timeOf(FieldPath(f)).has_value();
            for (const FieldPath &p : padding) held += times.timeOf(p).has_value();
            EXPECT_EQ(held, expected);
        }
}


// The first document is written in both store tests; the second stands only as a deleted one in
// the earlier file.
const QString kNote = QStringLiteral("users/ana/notes/a");
const QString kGone = QStringLiteral("users/ana/notes/b");

// The tests compare encoded bytes, so the same field and time must encode alike each time.
QByteArray timesAt(int s) {
    FieldTimes times;
    times.record(paths({"text"}), {}, t(s));
    return times.encode();
}

// Takes a fresh version from the store at every call, as a real write would, so each document
// built here is newer than the last. With `times` left empty the write says nothing about times,
// which is different from clearing them.
DocumentStore::Write written(DocumentStore &store, const QString &path, const QString &text, std::optional<QByteArray> times) {
    auto doc = std::make_shared<StoredDoc>();
    doc->path = path;
    doc->data = CloudMap{{QStringLiteral("text"), text}};
    doc->version = store.nextVersion();
    // The size and the stored bytes come from one encoding, so they cannot disagree.
    const QByteArray bytes = ValueCodec::encodeMap(doc->data);
    doc->encodedSize = int(bytes.size());
    DocumentStore::Write w{path, doc, bytes};
    w.fieldTimes = std::move(times);
    return w;
}

// A server's times of a stored document are kept in its row, of a deleted one where the
// derived values are; each is found after a reopen, and an undone commit leaves none of its own.
TEST(FieldTimesInRows, TimesFollowTheirDocumentThroughWritesDeletionsReopensAndUndos) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.db"));
    {
        DocumentStore store(file);
        store.commit({written(store, kNote, QStringLiteral("one"), timesAt(1))});
        EXPECT_EQ(store.fieldTimes(kNote), timesAt(1));
        // A write that keeps no times leaves the row's as they were.
        store.commit({written(store, kNote, QStringLiteral("two"), std::nullopt)});
        EXPECT_EQ(store.fieldTimes(kNote), timesAt(1));
    }
    {
        DocumentStore store(file);
        EXPECT_EQ(store.fieldTimes(kNote), timesAt(1));
        // A write with no document is a deletion. Its row is gone afterwards, so the deletion's
        // time is written separately as a derived value.
        store.commit({{kNote, nullptr, {}}});
        store.writeDerived(DocumentStore::FieldTimesName, {{kNote, FieldTimes::deletion(t(5)).encode()}});
    }
    {
        DocumentStore store(file);
        // The same call finds the time although there is no row, so callers need not know where it
        // is kept.
        EXPECT_EQ(store.fieldTimes(kNote), FieldTimes::deletion(t(5)).encode());
        // Made again: its row's times, the deletion's gone with the tombstone.
        store.commit({written(store, kNote, QStringLiteral("three"), timesAt(6))});
        EXPECT_EQ(store.fieldTimes(kNote), timesAt(6));
        {
            // The scope holds the commit open: reads inside it already see the time 8, and the
            // rollback must bring back both the time 6 and the text "three".
            DocumentStore::ServerScope scope(store, {});
            store.commit({written(store, kNote, QStringLiteral("undone"), timesAt(8))});
            EXPECT_EQ(store.fieldTimes(kNote), timesAt(8));
            scope.rollback();
        }
        EXPECT_EQ(store.fieldTimes(kNote), timesAt(6));
        EXPECT_EQ(store.get(kNote)->data.find(QStringLiteral("text"))->toString(), QStringLiteral("three"));
    }
    // Looks at the table itself, because `fieldTimes` answers from the row here and would not
    // reveal a deletion's time left beside it.
    sqlite::Database db(file);
    auto beside = db.prepare("SELECT COUNT(*) FROM derived WHERE name = 'field_times'");
    ASSERT_TRUE(beside.step());
    EXPECT_EQ(beside.int64(0), 0);
}

// A file whose times were kept beside the rows, as stores kept them before: every document and
// every time is there after it opens, and opening it again moves nothing twice.
TEST(FieldTimesInRows, AStoreFileFromBeforeKeepsEveryDocumentAndTime) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.db"));
    const QByteArray body = ValueCodec::encodeMap(CloudMap{{QStringLiteral("text"), QStringLiteral("kept")}});
    const QByteArray gone = FieldTimes::deletion(t(9)).encode();
    {
        sqlite::Database db(file);
        // In this layout docs has no column for times; they stand in derived under the name
        // field_times, for stored and deleted documents alike.
        db.exec("CREATE TABLE docs(path TEXT PRIMARY KEY, parent TEXT NOT NULL, cid TEXT NOT NULL, data BLOB NOT NULL,"
                " create_us INTEGER NOT NULL, update_us INTEGER NOT NULL, version INTEGER NOT NULL) WITHOUT ROWID;"
                "CREATE TABLE tombstones(path TEXT PRIMARY KEY, version INTEGER NOT NULL) WITHOUT ROWID;"
                "CREATE TABLE derived(path TEXT NOT NULL, name TEXT NOT NULL, parent TEXT NOT NULL, value BLOB NOT NULL,"
                " PRIMARY KEY(path, name)) WITHOUT ROWID;");
        auto doc = db.prepare("INSERT INTO docs VALUES(?, 'users/ana/notes', 'notes', ?, 1000000, 2000000, 3)");
        doc.bind(1, kNote).bindBlob(2, body).run();
        // The deleted document has only a tombstone and a time, no row the time could move into.
        db.prepare("INSERT INTO tombstones VALUES('users/ana/notes/b', 4)").run();
        auto derived = db.prepare("INSERT INTO derived VALUES(?, ?, 'users/ana/notes', ?)");
        // The path and the name fill the first two places and the blob the third. The statement is
        // used three times and has to be reset before each further use.
        derived.bindAll(kNote, QStringLiteral("field_times")).bindBlob(3, timesAt(7)).run();
        derived.reset();
        derived.bindAll(kGone, QStringLiteral("field_times")).bindBlob(3, gone).run();
        derived.reset();
        // A value of another name on the same document, which moving the times must leave in
        // place.
        derived.bindAll(kNote, QStringLiteral("other")).bindBlob(3, QByteArray("x")).run();
    }
    // The first opening meets the earlier layout, the second a file already changed, and both must
    // give the same answers.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        DocumentStore store(file);
        const DocPtr doc = store.get(kNote);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->data.find(QStringLiteral("text"))->toString(), QStringLiteral("kept"));
        EXPECT_EQ(doc->version, 3);
        EXPECT_EQ(store.fieldTimes(kNote), timesAt(7));
        EXPECT_EQ(store.fieldTimes(kGone), gone);
        EXPECT_EQ(store.derivedValue(QStringLiteral("other"), kNote), QByteArray("x"));
    }
    // The stored document's times moved into its row; the deleted one's stayed where they were.
    sqlite::Database db(file);
    // The file was made without this column, so that the query works at all shows that opening the
    // store added it.
    auto row = db.prepare("SELECT times FROM docs WHERE path = 'users/ana/notes/a'");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.blob(0), timesAt(7));
    auto beside = db.prepare("SELECT path FROM derived WHERE name = 'field_times'");
    ASSERT_TRUE(beside.step());
    EXPECT_EQ(beside.text(0), kGone);
    // A second row here would be the stored document's time, left behind after its copy into the
    // row.
    EXPECT_FALSE(beside.step());
}

} // namespace
} // namespace qh::test
