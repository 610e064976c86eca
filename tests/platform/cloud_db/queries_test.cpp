/*
 * Checks what queries return: which documents match, in what order, where pages begin and end,
 * what aggregates compute and which query shapes are refused. Each test seeds documents through
 * admin, reads them back through db, and mostly compares id lists, so a wrong order fails as
 * surely as a wrong match. ids() is the shared path: it runs a query to completion and keeps the
 * order of the snapshot. Expected failures go through codeOf instead, which yields the error code
 * to compare.
 */
#include "cloud_db_fixture.h"

namespace qh::test {
namespace {

class CloudQueries : public CloudDbTest {
protected:
    // Returns ids in result order without sorting, so callers can assert ordering as well as
    // membership.
    QStringList ids(const Query &q) {
        QStringList out;
        const auto snapshot = run(q.get());  // named: a range-for frees a temporary's member first
        for (auto &d : snapshot.docs()) out.push_back(d.id());
        return out;
    }
};

Timestamp us(std::int64_t v) { return Timestamp::fromMicros(v); }

// Document e has none of the filtered fields, so it may match by document id only. Field n is an
// int, a double, null and the text "3" across a to d, which shows whether a comparison crosses
// types.
TEST_P(CloudQueries, FiltersMatchByTypeAndKeepNullAndAbsentApart) {
    admin->set("f/a", {{"status", "open"}, {"n", 1}, {"tags", CloudArray{"x", "y"}}, {"run", CloudMap{{"status", "running"}}}, {"flag", true}});
    admin->set("f/b", {{"status", "done"}, {"n", 2.5}, {"tags", CloudArray{"y"}}, {"run", CloudMap{{"status", "idle"}}}, {"flag", "true"}});
    admin->set("f/c", {{"status", "open"}, {"n", nullptr}, {"tags", CloudArray{}}, {"run", CloudMap{{"status", "running"}}}});
    admin->set("f/d", {{"status", ""}, {"n", "3"}, {"at", us(1000)}});
    admin->set("f/e", {{"other", 1}});
    const CollectionReference f = db->collection("f");
    struct Case { const char *name; Query q; QStringList expected; };
    // Expected order matters too: equality and "in" results come by ascending id, while "!=" and
    // "not-in" sort by the filtered field. For n != 1 that gives null (c), 2.5 (b), then the text
    // "3" (d); for not-in "open", the empty status (d) comes before "done" (b).
    const Case cases[] = {
        {"equality", f.where("status", "==", "open"), {"a", "c"}},
        {"bool is not text", f.where("flag", "==", true), {"a"}},
        {"range keeps to numbers", f.where("n", ">", 0), {"a", "b"}},
        {"inclusive range across int and double", f.where("n", ">=", 1).where("n", "<=", 2.5), {"a", "b"}},
        {"null equality", f.where("n", "==", nullptr), {"c"}},
        {"!= leaves out absent fields, ordered by the field", f.where("n", "!=", 1), {"c", "b", "d"}},
        {"in treats empty text as a value", f.where("status", "in", CloudArray{"open", ""}), {"a", "c", "d"}},
        {"not-in", f.where("status", "not-in", CloudArray{"open"}), {"d", "b"}},
        {"array-contains", f.where("tags", "array-contains", "y"), {"a", "b"}},
        {"array-contains-any", f.where("tags", "array-contains-any", CloudArray{"x", "z"}), {"a"}},
        {"nested field path", f.where("run.status", "==", "running"), {"a", "c"}},
        {"document ids, absent ones skipped", f.where(FieldPath::documentId(), "in", CloudArray{"e", "a", "zz"}), {"a", "e"}},
        {"timestamp range", f.where("at", ">", us(0)), {"d"}},
        {"a text bound never matches a timestamp", f.where("at", ">", ""), {}},
        {"compound: array-contains + equality + order",
         f.where("tags", "array-contains", "y").where("status", "==", "done").orderBy("n"), {"b"}},
    };
    for (const Case &c : cases) EXPECT_EQ(ids(c.q), c.expected) << c.name;
}

TEST_P(CloudQueries, OrderFollowsCrossTypeOrderAndLeavesOutMissingFields) {
    // Listed roughly in the expected order, but with int 5 before double 2.5: numbers compare by
    // value whatever their type, so the double must come out first.
    const std::pair<const char *, CloudValue> docs[] = {
        {"null", nullptr}, {"bool", true}, {"int", 5}, {"double", 2.5}, {"ts", us(7)}, {"text", "text"},
        {"bytes", QByteArray("b")}, {"map", CloudMap{{"k", 1}}},
    };
    for (auto &[id, v] : docs) admin->set(QStringLiteral("o/%1").arg(id), {{"v", v}});
    // Has no v, so ordering by v must drop it rather than treat it as null.
    admin->set("o/none", {{"w", 1}});
    const CollectionReference o = db->collection("o");
    EXPECT_EQ(ids(o.orderBy("v")), (QStringList{"null", "bool", "double", "int", "ts", "text", "bytes", "map"}));
    EXPECT_EQ(ids(o.orderBy("v", Direction::Descending).limit(4)), (QStringList{"map", "bytes", "text", "ts"}));
    EXPECT_EQ(ids(o.limit(3)), (QStringList{"bool", "bytes", "double"})) << "no orderBy: ascending document id";
}

TEST_P(CloudQueries, CursorsOnTimestampsAndDocuments) {
    // Pages of a feed ordered by time, newest first; equal times tie-break by id.
    const std::int64_t base = 1'780'000'000'000'000;
    // p2 and p3 share a time on purpose. Newest first the feed reads p5, p4, p3, p2, p1, because
    // the id tie-break runs descending along with the time.
    const std::pair<const char *, std::int64_t> posts[] = {{"p1", base + 1}, {"p2", base + 2}, {"p3", base + 2}, {"p4", base + 3}, {"p5", base + 4}};
    for (auto &[id, at] : posts) admin->set(QStringLiteral("feed/%1").arg(id), {{"at", us(at)}});
    const Query byTime = db->collection("feed").orderBy("at", Direction::Descending);

    EXPECT_EQ(ids(byTime.startAfter({us(base + 3)})), (QStringList{"p3", "p2", "p1"})) << "to the microsecond";
    EXPECT_EQ(ids(byTime.startAfter({us(base + 2), "p3"})), (QStringList{"p2", "p1"})) << "id tie-break in the order's direction";
    EXPECT_EQ(ids(byTime.startAt({us(base + 2), "p3"})), (QStringList{"p3", "p2", "p1"}));
    // A cursor holding only the time covers every document at that time: endBefore drops both p3
    // and p2, and endAt below keeps both.
    EXPECT_EQ(ids(byTime.endBefore({us(base + 2)})), (QStringList{"p5", "p4"}));
    EXPECT_EQ(ids(byTime.endAt({us(base + 2)})), (QStringList{"p5", "p4", "p3", "p2"}));

    const QuerySnapshot first = run(byTime.limit(2).get());
    // The first page is p5, p4, so the cursor is p4 as it was read, at base + 3.
    const DocumentSnapshot last = first.docs().back();
    admin->set("feed/p4", {{"at", us(base)}});  // the cursor document changes afterwards
    // p4 now sits at base, the very end of the feed. Using its current value would leave nothing
    // after it; using the stored base + 3 gives p3, p2.
    EXPECT_EQ(ids(byTime.startAfter(last).limit(2)), (QStringList{"p3", "p2"})) << "the snapshot's own values count";
    admin->remove("feed/p4");
    // The cursor still works once its document is gone, since its position needs only the values
    // in the snapshot.
    EXPECT_EQ(ids(byTime.startAfter(last)), (QStringList{"p3", "p2", "p1"}));
    EXPECT_EQ(ids(db->collection("feed").startAfter(last)), (QStringList{"p5"})) << "no orderBy: after the id";

    // limitToLast with endBefore: the page just before a cursor, still in query order.
    const Query ascending = db->collection("feed").orderBy("at");
    EXPECT_EQ(ids(ascending.limitToLast(2)), (QStringList{"p3", "p5"}));
    const DocumentSnapshot p3 = run(db->doc("feed/p3").get());
    // Ascending order is p1, p2, p3, p5. The cursor carries p3's id as well as its time, so p2
    // stays in although both have the same time.
    EXPECT_EQ(ids(ascending.endBefore(p3).limitToLast(2)), (QStringList{"p1", "p2"}));
}

// A group takes in collections with exactly this last name at any depth, including the root one,
// and results are ordered by full path. The u2 document is in the group but falls to the filter.
TEST_P(CloudQueries, CollectionGroupsSpanParents) {
    admin->set("music/m1/likes/u1", {{"userId", "u1"}});
    admin->set("music/m2/likes/u1", {{"userId", "u1"}});
    admin->set("music/m2/likes/u2", {{"userId", "u2"}});
    admin->set("videos/v1/likes/u1", {{"userId", "u1"}});
    admin->set("likes/top", {{"userId", "u1"}});
    admin->set("music/m1/Likes/u1", {{"userId", "u1"}});  // case matters
    const QuerySnapshot s = run(db->collectionGroup("likes").where("userId", "==", "u1").get());
    QStringList paths;
    for (auto &d : s.docs()) paths.push_back(d.reference().path());
    EXPECT_EQ(paths, (QStringList{"likes/top", "music/m1/likes/u1", "music/m2/likes/u1", "videos/v1/likes/u1"}));
}

// A collection too large to keep after one read is read afresh each time: every read, and a
// listener that then keeps it, shows the writes made in between.
TEST_P(CloudQueries, ALargeCollectionReadOnceStaysCurrent) {
    const int n = 520;
    // Zero-padding to four digits makes id order equal numeric order. The values stay within 0 to
    // 6, so a later match on 100 can come only from a write made after seeding.
    for (int i = 0; i < n; ++i) admin->set(QStringLiteral("big/d%1").arg(i, 4, 10, QChar('0')), {{"n", i % 7}});
    admin->set("small/s1", {{"n", 3}});
    reopen();  // nothing of it in memory
    const CollectionReference big = db->collection("big");
    ASSERT_EQ(ids(big).size(), n);
    // 520 is 74 full rounds of 7 plus 2, so remainders 0 and 1 occur 75 times and 3 occurs 74
    // times.
    EXPECT_EQ(ids(big.where("n", "==", 3)).size(), 74);

    // The changes are split between admin and the client, and mix edits, removals and an addition,
    // so a stale copy would show whichever side wrote.
    admin->set("big/d0001", {{"n", 100}});
    run(big.doc("d0002").set({{"n", 100}}));
    run(big.doc("d0003").remove());
    admin->remove("big/d0004");
    admin->set("big/zz", {{"n", 100}});
    EXPECT_EQ(ids(big.where("n", "==", 100)), (QStringList{"d0001", "d0002", "zz"}));
    // Two removed and one added: 520 - 2 + 1 = 519.
    EXPECT_EQ(ids(big).size(), n - 1);
    EXPECT_FALSE(run(big.doc("d0003").get()).exists());
    EXPECT_EQ(run(big.doc("d0001").get()).data().find(QStringLiteral("n"))->toInt(), 100);
    // One read after another: the second must not answer from the first one's documents.
    EXPECT_EQ(ids(db->collectionGroup("big").where("n", "==", 100)).size(), 3);
    EXPECT_EQ(ids(db->collection("small")), QStringList{"s1"});
    // Returning to the large collection after reading another must give the same three again.
    EXPECT_EQ(ids(big.where("n", "==", 100)).size(), 3);

    std::optional<QuerySnapshot> live;
    auto reg = big.where("n", "==", 100).onSnapshot([&](const QuerySnapshot &s) { live = s; });
    settle();
    admin->set("big/d0005", {{"n", 100}});
    // Moves d0001 out of the filter while d0005 has just moved in, so the listener must handle
    // both a leaving and an entering document.
    run(big.doc("d0001").update({{"n", 1}}));
    settle();
    ASSERT_TRUE(live);
    QStringList shown;
    for (auto &d : live->docs()) shown << d.id();
    EXPECT_EQ(shown, (QStringList{"d0002", "d0005", "zz"}));
    // A one-time read must agree with what the listener shows.
    EXPECT_EQ(ids(big.where("n", "==", 100)), shown);
}

TEST_P(CloudQueries, CountAndSum) {
    admin->set("s/a", {{"kind", "x"}, {"n", 2}, {"m", 1}});
    admin->set("s/b", {{"kind", "x"}, {"n", 3}, {"m", 0.5}});
    admin->set("s/c", {{"kind", "x"}, {"n", "many"}});
    admin->set("s/d", {{"kind", "y"}, {"n", 100}});
    const Query xs = db->collection("s").where("kind", "==", "x");
    EXPECT_EQ(run(xs.count()), 3);
    // The limit caps the count: four documents exist, two are counted.
    EXPECT_EQ(run(db->collection("s").limit(2).count()), 2);
    const auto sums = run(xs.aggregate({AggregateField::sum("n"), AggregateField::sum("m"), AggregateField::count()}));
    EXPECT_EQ(sums, (std::vector<CloudValue>{5, 1.5, 3})) << "int sum stays int, mixed gives double, text skipped";
    // A sum over no matches is the integer 0, not null or an error.
    EXPECT_EQ(run(db->collection("s").where("kind", "==", "none").sum("n")), CloudValue(0));
    admin->goOffline();
    // Offline, the count fails instead of being answered from local data.
    EXPECT_EQ(codeOf(xs.count()), codes::Unavailable);
}

TEST_P(CloudQueries, StrictIndexesFailUntilDeclared) {
    admin->set("users/u1/posts/p1", {{"owner", "u1"}, {"at", 1}});
    admin->setStrictIndexes(true);
    const Query ordered = db->collection("users/u1/posts").where("owner", "==", "u1").orderBy("at");
    EXPECT_EQ(codeOf(ordered.get()), codes::FailedPrecondition);
    // Read straight after the failing call, before another codeOf can replace the message.
    EXPECT_TRUE(lastError.contains("index"));
    EXPECT_EQ(run(db->collection("users/u1/posts").where("owner", "==", "u1").where("at", "==", 1).get()).size(), 1)
        << "equalities alone need no composite index";
    // Declared under the last collection name, not the full path, and with the fields in a
    // different order from the query, which still accepts it.
    admin->declareIndex("posts", {"at", "owner"});
    EXPECT_EQ(run(ordered.get()).size(), 1);
}

TEST_P(CloudQueries, ShapesTheDatabaseRefuses) {
    CloudArray thirtyOne;
    for (int i = 0; i < 31; ++i) thirtyOne.push_back(i);
    const CollectionReference c = db->collection("q");
    // Building a malformed query must not fail by itself, as all of these are constructed before
    // the loop runs; the error appears on get(). With one orderBy, a cursor has room for that
    // field's value and the id, so three values are one too many.
    const std::pair<const char *, Query> cases[] = {
        {"range filters on two fields", c.where("a", ">", 1).where("b", "<", 2)},
        {"in with more than 30 values", c.where("a", "in", thirtyOne)},
        {"in without a list", c.where("a", "in", 1)},
        {"orderBy not starting with the inequality field", c.where("a", ">", 1).orderBy("b")},
        {"limitToLast without orderBy", c.limitToLast(3)},
        {"unknown operator", c.where("a", "=~", 1)},
        {"null in a range", c.where("a", "<", nullptr)},
        {"not-in with !=", c.where("a", "not-in", CloudArray{1}).where("a", "!=", 2)},
        {"zero limit", c.limit(0)},
        {"document id with a slash", c.where(FieldPath::documentId(), "==", "a/b")},
        {"too many cursor values", c.orderBy("a").startAt({1, "id", 3})},
        {"invalid collection path", db->collection("a/b")},
    };
    for (auto &[name, q] : cases) EXPECT_EQ(codeOf(q.get()), codes::InvalidArgument) << name;
}

} // namespace
// Parameterised tests run only once their suite is instantiated, so a new suite needs its own such
// line.
QH_CLOUD_BACKENDS(CloudQueries);

} // namespace qh::test
