#include "cloud_db_fixture.h"
#include "platform/cloud/db/document_store.h"
#include "platform/sqlite/sqlite.h"

#include <random>

namespace qh::test {
namespace {

// A limited query in a field's order reads the field's index; the same query without a limit
// reads the whole collection. Both must give the same page, in every state of the store.
class OrderedPages : public CloudDbTest {
protected:
    static QStringList ids(const QuerySnapshot &s) {
        QStringList out;
        for (auto &d : s.docs()) out.push_back(d.id());
        return out;
    }
    // The page the whole collection gives: the first k (the last k for limitToLast).
    QStringList expectedPage(const Query &unlimited, int k, bool last) {
        const QStringList all = ids(run(unlimited.get()));
        return last ? all.mid(std::max<qsizetype>(0, all.size() - k)) : all.mid(0, k);
    }

    // Values that tie, cross types, share long text beginnings or lie past the BMP.
    static CloudValue valueFor(std::mt19937 &rng, int i) {
        const QString longText = QString(60, QLatin1Char('x'));
        switch (rng() % 12) {
        case 0: return int(rng() % 20);
        case 1: return double(rng() % 20);  // 3.0 ties with 3
        case 2: return double(rng() % 200) / 10;
        case 3: return Timestamp::fromMicros(std::int64_t(rng() % 50));
        case 4: return longText + QString::number(rng() % 5);  // the same key once cut
        case 5: return QStringLiteral("\U0001F600%1").arg(rng() % 3);
        case 6: return QString(QChar(0xFFFD)) + QString::number(i % 2);
        case 7: return nullptr;
        case 8: return bool(rng() % 2);
        case 9: return CloudArray{int(rng() % 3)};
        case 10: return CloudMap{{"k", int(rng() % 3)}};
        default: return QStringLiteral("t%1").arg(rng() % 30);
        }
    }

    void seed(int n) {
        std::mt19937 rng(7);
        for (int i = 0; i < n; ++i) {
            CloudMap doc{{"g", int(rng() % 4)}, {"rank", int(rng() % 5)}};
            // Two owners whose names are one key once cut; one document in seven has none.
            if (i % 7 != 0) doc.insert("owner", QString(60, QLatin1Char('o')) + QString::number(i % 2));
            if (i % 9 != 0) doc.insert("at", valueFor(rng, i));  // some lack the order field
            admin->set(QStringLiteral("p/d%1").arg(i, 3, 10, QLatin1Char('0')), doc);
        }
    }

    struct Shape {
        const char *name;
        std::function<Query(const Query &)> build;  // without the limit
        bool last = false;
    };
    std::vector<Shape> shapes() {
        const DocumentSnapshot cursor = run(db->doc("p/d040").get());
        return {
            {"ascending", [](const Query &q) { return q.orderBy("at"); }},
            {"descending", [](const Query &q) { return q.orderBy("at", Direction::Descending); }},
            {"last of ascending", [](const Query &q) { return q.orderBy("at"); }, true},
            {"last of descending", [](const Query &q) { return q.orderBy("at", Direction::Descending); }, true},
            {"ties ordered by a second field", [](const Query &q) { return q.orderBy("at", Direction::Descending).orderBy("rank"); }},
            {"equality on another field", [](const Query &q) { return q.where("g", "==", 2).orderBy("at"); }},
            {"equality, descending", [](const Query &q) { return q.where("g", "==", 1).orderBy("at", Direction::Descending); }},
            {"equality, last ones", [](const Query &q) { return q.where("g", "==", 3).orderBy("at"); }, true},
            {"equality by a double on integers", [](const Query &q) { return q.where("rank", "==", 3.0).orderBy("at"); }},
            {"equality on long text sharing its cut key",
             [](const Query &q) { return q.where("owner", "==", QString(60, QLatin1Char('o')) + QStringLiteral("1")).orderBy("at"); }},
            {"equality and a range on the order field",
             [](const Query &q) { return q.where("g", "==", 2).where("at", ">", 1).where("at", "<=", 15); }},
            {"equality after a document",
             [cursor](const Query &q) { return q.where("g", "==", 2).orderBy("at", Direction::Descending).startAfter(cursor); }},
            {"two equalities", [](const Query &q) { return q.where("g", "==", 0).where("rank", "==", 1).orderBy("at"); }},
            {"range on the order field", [](const Query &q) { return q.where("at", ">=", 3).where("at", "<", 12.5); }},
            {"range, descending", [](const Query &q) { return q.where("at", ">", 2).orderBy("at", Direction::Descending); }},
            {"equality on the order field",
             [](const Query &q) { return q.where("at", "==", QString(60, QLatin1Char('x')) + QStringLiteral("2")); }},
            {"after a document", [cursor](const Query &q) { return q.orderBy("at").startAfter(cursor); }},
            {"before a value, last ones", [](const Query &q) { return q.orderBy("at").endBefore({"t2"}); }, true},
            {"at a value, descending", [](const Query &q) { return q.orderBy("at", Direction::Descending).startAt({10}); }},
        };
    }

    void expectSamePages(const char *state) {
        const CollectionReference p = db->collection("p");
        for (const Shape &s : shapes()) {
            for (int k : {1, 5, 37}) {
                const Query unlimited = s.build(p);
                const Query limited = s.last ? unlimited.limitToLast(k) : unlimited.limit(k);
                EXPECT_EQ(ids(run(limited.get())), expectedPage(unlimited, k, s.last)) << state << ": " << s.name << ", " << k;
            }
        }
    }
};

TEST_P(OrderedPages, MatchTheWholeCollectionThroughWritesReopenAndOffline) {
    seed(150);
    expectSamePages("fresh");

    // The index follows the app's and the server's writes, deletes included.
    run(db->doc("p/d001").set({{"at", 1000}, {"g", 2}}));
    run(db->doc("p/d002").update({{"at", -5}}));
    run(db->doc("p/d003").update({{"at", CloudValue::deleteField()}}));
    run(db->doc("p/d004").remove());
    admin->set("p/new", {{"at", 7}, {"g", 2}, {"rank", 1}});
    admin->remove("p/d005");
    // Moving between owners without moving in the order, and losing the owner.
    run(db->doc("p/d008").update({{"g", 2}}));
    run(db->doc("p/d010").update({{"g", CloudValue::deleteField()}}));
    admin->set("p/d011", {{"at", 4}, {"g", 1.0}, {"rank", 3}});
    expectSamePages("after writes");

    reopen();
    expectSamePages("after reopen");

    // Offline: pages come from what was seen, with the unsent writes laid over them.
    admin->goOffline();
    auto moved = db->doc("p/d006").set({{"at", -100}, {"g", 2}});
    auto gone = db->doc("p/d007").remove();
    auto regrouped = db->doc("p/d012").update({{"g", 3}});
    settle();
    expectSamePages("offline, writes pending");
}

TEST_P(OrderedPages, NewDocumentsArePagedAfterTheIndexIsBuilt) {
    admin->set("q/a", {{"at", 2}});
    admin->set("q/b", {{"at", 1}});
    EXPECT_EQ(ids(run(db->collection("q").orderBy("at").limit(1).get())), QStringList{"b"});  // builds the index
    admin->set("q/c", {{"at", 0}});
    run(db->doc("q/d").set({{"at", -1}}));
    reopen();
    EXPECT_EQ(ids(run(db->collection("q").orderBy("at").limit(3).get())), (QStringList{"d", "c", "b"}));

    // One commit writing a document twice keeps its last value; a write that leaves the
    // order field alone keeps its place.
    EXPECT_TRUE(run(db->doc("q/a").get()).exists());  // its stored version is now known
    WriteBatch batch = db->batch();
    batch.set(db->doc("q/a"), {{"at", -9}});
    batch.set(db->doc("q/a"), {{"at", 2}, {"note", "back"}});
    batch.update(db->doc("q/b"), {{"note", "same place"}});
    run(batch.commit());
    reopen();
    EXPECT_EQ(ids(run(db->collection("q").orderBy("at").limit(4).get())), (QStringList{"d", "c", "b", "a"}));
    EXPECT_EQ(ids(run(db->collection("q").orderBy("at", Direction::Descending).limit(1).get())), QStringList{"a"});
}

// The store keeps only so many documents read one by one; those it let go are read from the
// file again, and a write to one of them still moves its rows of both indexes.
TEST_P(OrderedPages, PagesStayRightForDocumentsTheStoreNoLongerHolds) {
    const int n = int(platform::cloud::detail::DocumentStore::KeptLooseDocs) + 300;
    WriteBatch seeding = db->batch();
    for (int i = 0; i < n; ++i) {
        seeding.set(db->doc(QStringLiteral("r/d%1").arg(i, 5, 10, QLatin1Char('0'))), {{"g", i % 3}, {"rank", i}});
        if (i % 400 == 399 || i == n - 1) {
            run(seeding.commit());
            seeding = db->batch();
        }
    }
    const Query byRank = db->collection("r").orderBy("rank", Direction::Descending);
    const Query ofGroup = db->collection("r").where("g", "==", 1).orderBy("rank", Direction::Descending);
    ASSERT_EQ(ids(run(byRank.limit(1).get())), QStringList{QStringLiteral("d%1").arg(n - 1, 5, 10, QLatin1Char('0'))});
    run(ofGroup.limit(1).get());
    // Every document read one by one: the earliest read are let go.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(run(db->doc(QStringLiteral("r/d%1").arg(i, 5, 10, QLatin1Char('0'))).get()).exists());
    // The first documents read, long let go, move to the top and into another group.
    for (int i = 0; i < 5; ++i) run(db->doc(QStringLiteral("r/d%1").arg(i, 5, 10, QLatin1Char('0'))).update({{"rank", n + i}, {"g", 1}}));
    run(db->doc("r/d00010").remove());
    for (const Query &q : {byRank, ofGroup}) EXPECT_EQ(ids(run(q.limit(8).get())), expectedPage(q, 8, false));
    EXPECT_EQ(ids(run(ofGroup.limit(2).get())), (QStringList{"d00004", "d00003"}));
    EXPECT_FALSE(run(db->doc("r/d00010").get()).exists());
}

// A count of one owner is read from the index's rows; it must be the number of documents the
// same query gives, as writes move documents between owners and in and out of the order field.
TEST_P(OrderedPages, CountsOfOneOwnerMatchTheQueryThroughWrites) {
    seed(150);
    std::mt19937 rng(11);
    for (int i = 0; i < 150; ++i) {
        CloudMap doc{{"flag", bool(i % 3)}};
        if (i % 5 != 0) doc.insert("who", i % 2 ? "a" : "b");
        if (i % 4 != 0) doc.insert("at", valueFor(rng, i));
        admin->set(QStringLiteral("c/d%1").arg(i, 3, 10, QLatin1Char('0')), doc);
    }
    // Built again after each reopen: a query holds the store it was made on.
    const auto queries = [&] {
        const CollectionReference c = db->collection("c");
        return std::vector<std::pair<const char *, Query>>{
        {"one owner", c.where("who", "==", "a")},
        {"one owner holding the order field", c.where("who", "==", "a").orderBy("at")},
        {"one owner in its own order", c.where("who", "==", "b").orderBy("who", Direction::Descending)},
        {"a flag, descending", c.where("flag", "==", true).orderBy("at", Direction::Descending)},
        {"limited", c.where("who", "==", "a").orderBy("at").limit(3)},
        {"an owner nobody has", c.where("who", "==", "z").orderBy("at")},
        {"a number (read from the documents)", db->collection("p").where("g", "==", 2).orderBy("at")},
        {"text past the cut key (read from the documents)",
         db->collection("p").where("owner", "==", QString(60, QLatin1Char('o')) + QStringLiteral("1")).orderBy("at")},
        };
    };
    const auto expectCounts = [&](const char *state) {
        for (const auto &[name, q] : queries())
            EXPECT_EQ(run(q.count()), std::int64_t(run(q.get()).size())) << state << ": " << name;
    };
    expectCounts("fresh");

    run(db->doc("c/d001").update({{"who", "b"}}));
    run(db->doc("c/d002").update({{"at", CloudValue::deleteField()}}));
    run(db->doc("c/d003").remove());
    admin->set("c/new", {{"who", "a"}, {"at", nullptr}});
    admin->set("c/d000", {{"who", "a"}, {"flag", true}, {"at", 5}});
    expectCounts("after writes");
    reopen();
    expectCounts("after reopen");

    // Writes not yet acknowledged are laid over the rows: the count reads the documents.
    auto added = db->doc("c/d005").set({{"who", "a"}, {"at", 1}});
    auto moved = db->doc("c/d015").update({{"who", "a"}, {"at", 2}});
    const Query owner = db->collection("c").where("who", "==", "a").orderBy("at");
    EXPECT_EQ(run(owner.count()), std::int64_t(run(owner.get()).size()));
    run(std::move(added));
    run(std::move(moved));
    expectCounts("after the writes are acknowledged");
}

// Counts are kept per key beside the rows. A write to a document the store no longer holds
// replaces its rows without knowing their keys; the counts must still follow, and a file
// without them (from before) builds them from its rows and keeps them after.
TEST_P(OrderedPages, KeptCountsFollowRewritesDeletionsAndFilesWithoutThem) {
    const int n = int(platform::cloud::detail::DocumentStore::KeptLooseDocs) + 200;
    const auto path = [](int i) { return QStringLiteral("k/d%1").arg(i, 5, 10, QLatin1Char('0')); };
    WriteBatch seeding = db->batch();
    for (int i = 0; i < n; ++i) {
        CloudMap doc{{"who", i % 3 ? "a" : "b"}};
        if (i % 4) doc.insert("at", i);
        seeding.set(db->doc(path(i)), doc);
        if (i % 400 == 399 || i == n - 1) {
            run(seeding.commit());
            seeding = db->batch();
        }
    }
    const auto expectCounts = [&](const char *state) {
        const CollectionReference c = db->collection("k");
        for (const char *who : {"a", "b", "c"})
            for (const Query &q : {c.where("who", "==", who), c.where("who", "==", who).orderBy("at")})
                EXPECT_EQ(run(q.count()), std::int64_t(run(q.get()).size())) << state << ": " << who;
    };
    expectCounts("fresh");
    // Every document read one by one: the earliest are let go, their keys unknown to the store.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(run(db->doc(path(i)).get()).exists());
    run(db->doc(path(1)).update({{"who", "b"}}));                       // a to b
    run(db->doc(path(2)).update({{"at", CloudValue::deleteField()}}));  // out of the order
    run(db->doc(path(4)).update({{"at", 7}}));                          // into it
    run(db->doc(path(5)).set({{"who", "c"}}));                          // rewritten whole
    run(db->doc(path(6)).update({{"who", "a"}}));                       // the same key again
    run(db->doc(path(7)).remove());
    run(db->doc(path(n - 1)).remove());
    admin->set("k/new", {{"who", "c"}, {"at", 1}});
    expectCounts("after rewrites and deletions");
    reopen();
    expectCounts("after reopen");
    for (int i = 0; i < 30; ++i) run(db->doc(path(i)).remove());
    expectCounts("after the owner's first documents are gone");

    if (remote() || onPostgres()) return;  // the rest edits the embedded store's SQLite file
    db.reset();
    admin.reset();
    {
        platform::sqlite::Database file(folder() + QStringLiteral("/server.sqlite"));
        file.exec("DROP TABLE index_counts; DROP TABLE counted_indexes;");
    }
    reopen();
    expectCounts("a file without counts");
    run(db->doc(path(40)).update({{"who", "c"}}));
    run(db->doc(path(41)).remove());
    expectCounts("a file without counts, after writes");
}

// A file written before owners had an index of their own opens, builds it on the first page
// and keeps it in step after.
TEST_P(OrderedPages, AFileWithoutTheOwnersIndexBuildsItOnFirstUse) {
    if (remote() || onPostgres()) GTEST_SKIP() << "edits the embedded store's SQLite file";
    seed(60);
    const auto page = [&] { return ids(run(db->collection("p").where("g", "==", 2).orderBy("at").limit(5).get())); };
    const QStringList before = page();
    ASSERT_EQ(before.size(), 5);
    db.reset();
    admin.reset();
    {
        platform::sqlite::Database file(folder() + QStringLiteral("/server.sqlite"));
        file.exec("DROP TABLE pair_index; DROP TABLE pair_indexes;");
    }
    reopen();
    EXPECT_EQ(page(), before);
    run(db->doc("p/" + before[0]).update({{"g", 0}}));
    admin->set("p/first", {{"at", -1000}, {"g", 2}});
    reopen();
    const QStringList after = page();
    EXPECT_EQ(after.front(), "first");
    EXPECT_FALSE(after.contains(before[0]));
    EXPECT_EQ(after, expectedPage(db->collection("p").where("g", "==", 2).orderBy("at"), 5, false));
}

} // namespace
QH_CLOUD_BACKENDS(OrderedPages);

} // namespace qh::test
