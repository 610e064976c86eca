/*
 * Writes documents through the client `db` and checks the stored result through `admin`, which
 * also seeds documents, fixes the server's time and makes chosen calls fail. `run` waits for a
 * task and gives its result, while `codeOf` gives the error code of one expected to fail, empty
 * when it succeeded. The tests go from the meaning of single writes and transforms to batches,
 * refused input and the journal of client writes. Each test seeds what it needs before the client
 * acts, since the expected values are exact.
 */
#include <cmath>

#include "cloud_db_fixture.h"

namespace qh::test {
namespace {

using T = CloudValue::Type;
using Del = CloudValue;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own for the
// instantiation at the end.
class CloudDocumentOps : public CloudDbTest {};

TEST_P(CloudDocumentOps, MergeUpdateAndSetSemantics) {
    enum Op { Set, Merge, Update };
    struct Case {
        const char *name;
        const char *base;  // nullptr: missing
        Op op;
        CloudMap input;
        const char *expected;
    };
    // Holds a map, an array, a number and a null, so each case shows both what its write changed
    // and what it had to leave alone.
    const char *base = R"({"a":{"x":1,"y":2},"arr":[1,2],"p":5,"n":null})";
    const Case cases[] = {
        {"merge is deep for maps, arrays replaced whole", base, Merge, {{"a", CloudMap{{"y", 3}, {"z", 4}}}, {"arr", CloudArray{9}}},
         R"({"a":{"x":1,"y":3,"z":4},"arr":[9],"p":5,"n":null})"},
        {"merge keeps dotted keys literal", base, Merge, {{"a.x", 7}},
         R"({"a":{"x":1,"y":2},"arr":[1,2],"p":5,"n":null,"a.x":7})"},
        {"merge deletes, absent delete is a no-op", base, Merge,
         {{"p", Del::deleteField()}, {"gone", Del::deleteField()}, {"a", CloudMap{{"x", Del::deleteField()}}}},
         R"({"a":{"y":2},"arr":[1,2],"n":null})"},
        {"merge delete below a non-map creates nothing", base, Merge, {{"p", CloudMap{{"q", Del::deleteField()}}}},
         R"({"a":{"x":1,"y":2},"arr":[1,2],"p":5,"n":null})"},
        {"merge into a missing document creates it", nullptr, Merge, {{"count", Del::increment(std::int64_t(1))}}, R"({"count":1})"},
        {"update follows field paths and keeps siblings", base, Update, {{"a.y", 5}, {"a.new.deep", true}},
         R"({"a":{"x":1,"y":5,"new":{"deep":true}},"arr":[1,2],"p":5,"n":null})"},
        {"update with a map value replaces the map", base, Update, {{"a", CloudMap{{"q", 1}}}},
         R"({"a":{"q":1},"arr":[1,2],"p":5,"n":null})"},
        {"update through a non-map or null parent makes it a map", base, Update, {{"p.q", 1}, {"n.m", 2}},
         R"({"a":{"x":1,"y":2},"arr":[1,2],"p":{"q":1},"n":{"m":2}})"},
        {"update deletes by path", base, Update, {{"a.x", Del::deleteField()}, {"missing.path", Del::deleteField()}},
         R"({"a":{"y":2},"arr":[1,2],"p":5,"n":null})"},
        {"set replaces the document and stores explicit null", base, Set, {{"only", nullptr}}, R"({"only":null})"},
        {"set ignores the old value under an increment", base, Set, {{"p", Del::increment(std::int64_t(2))}}, R"({"p":2})"},
    };
    // Every case has its own document, docs/d0, docs/d1 and so on, so no case starts from what an
    // earlier one left.
    int i = 0;
    for (const Case &c : cases) {
        const QString path = QStringLiteral("docs/d%1").arg(i++);
        // Without a base nothing is seeded, and the write itself has to create the document.
        if (c.base) admin->set(path, json(c.base));
        DocumentReference ref = db->doc(path);
        // Set and Merge are the same client call and differ only in the option; Update is a call
        // of its own, which reads its keys as field paths.
        if (c.op == Update) run(ref.update(c.input));
        else run(ref.set(c.input, SetOptions{c.op == Merge}));
        // An absent document is compared as a marker map, so the case fails under its name instead
        // of reading an empty optional.
        EXPECT_EQ(admin->read(path).value_or(CloudMap{{"<missing>", true}}), json(c.expected)) << c.name;
    }
}

TEST_P(CloudDocumentOps, Transforms) {
    // One field for each kind of operand: an integer, a fraction, a string that cannot be added
    // to, and an array that mixes a map, a number and a string.
    admin->set("t/1", CloudMap{{"i", 1}, {"d", 1.5}, {"s", "x"},
                                {"tags", CloudArray{CloudMap{{"a", 1}, {"b", 2}}, 1, "k"}}});
    // The clock is fixed before the write, so both server timestamps can be compared with an exact
    // value.
    admin->setServerTime(Timestamp::fromMicros(1'780'000'000'654'321));
    // In the union the map matches in spite of its key order and 1.0 matches the stored 1, so
    // neither is added. The first 3 is new and the second is then a duplicate, which leaves the
    // map, 1, "k", 3.
    run(db->doc("t/1").update(CloudMap{
        {"i", Del::increment(std::int64_t(2))},
        {"d", Del::increment(std::int64_t(1))},
        {"s", Del::increment(0.5)},
        {"tags", Del::arrayUnion({CloudMap{{"b", 2}, {"a", 1}}, 1.0, 3, 3})},
        {"meta", CloudMap{{"at", Del::serverTimestamp()}, {"deep", CloudMap{{"at", Del::serverTimestamp()}}}}},
    }));
    const CloudMap after = *admin->read("t/1");
    EXPECT_EQ(after.value("i"), CloudValue(3)) << "int + int stays int";
    EXPECT_EQ(after.value("d"), CloudValue(2.5));
    EXPECT_EQ(after.value("s"), CloudValue(0.5)) << "increment on a non-number sets the operand";
    EXPECT_EQ(after.value("tags"), CloudValue(CloudArray{CloudMap{{"a", 1}, {"b", 2}}, 1, "k", 3}))
        << "array union compares deeply and adds each new element once";
    const Timestamp ts = Timestamp::fromMicros(1'780'000'000'654'321);
    // The same time must be filled in one map down and two maps down, so the transform is looked
    // for at every level the update holds.
    EXPECT_EQ(after.value("meta").toMap().value("at"), CloudValue(ts));
    EXPECT_EQ(after.value("meta").toMap().value("deep").toMap().value("at"), CloudValue(ts));

    // Removal compares as the union does: the map goes whatever its key order, and 3.0 takes out
    // the stored integer 3.
    run(db->doc("t/1").update(CloudMap{{"tags", Del::arrayRemove({CloudMap{{"b", 2}, {"a", 1}}, 3.0})}}));
    EXPECT_EQ(admin->read("t/1")->value("tags"), CloudValue(CloudArray{1, "k"}));
}

TEST_P(CloudDocumentOps, OneServerTimePerBatch) {
    std::int64_t tick = 0;
    // The clock moves by a microsecond at each reading. If each write of the batch read it for
    // itself, the two documents would differ, for example 1'000'001 and 1'000'002.
    admin->setServerClock([&] { return Timestamp::fromMicros(1'000'000 + ++tick); });
    WriteBatch batch = db->batch();
    batch.set(db->doc("b/1"), {{"at", Del::serverTimestamp()}}).set(db->doc("b/2"), {{"at", Del::serverTimestamp()}});
    run(batch.commit());
    EXPECT_EQ(admin->read("b/1")->value("at"), admin->read("b/2")->value("at"));
}

TEST_P(CloudDocumentOps, ReadOutcomesStayApart) {
    // A document without fields is still a document, so a reader must ask `exists()` and not
    // whether the data is empty.
    admin->set("r/empty", {});
    const DocumentSnapshot missing = run(db->doc("r/none").get());
    const DocumentSnapshot empty = run(db->doc("r/empty").get());
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(empty.exists());
    EXPECT_TRUE(empty.data().isEmpty());
    // The failure is set for the next Get under "r", so it has to be arranged directly before the
    // read it is meant for.
    admin->failNext(CloudOp::Get, "r", codes::Unavailable, "backend down");
    EXPECT_EQ(codeOf(db->doc("r/empty").get()), codes::Unavailable);
    EXPECT_EQ(lastError, "backend down");
    EXPECT_TRUE(run(db->doc("r/empty").get()).exists()) << "a failure is consumed once";
}

TEST_P(CloudDocumentOps, PreconditionsAndAtomicBatches) {
    admin->set("p/exists", {{"v", 1}});
    EXPECT_EQ(codeOf(db->doc("p/missing").update({{"v", 2}})), codes::NotFound);
    EXPECT_EQ(codeOf(db->doc("p/exists").create({{"v", 2}})), codes::AlreadyExists);
    EXPECT_TRUE(codeOf(db->doc("p/new").create({{"v", 3}})).isEmpty());
    // Neither refusal left a trace: the update made no document and the create did not replace v =
    // 1.
    EXPECT_FALSE(admin->read("p/missing").has_value());
    EXPECT_EQ(admin->read("p/exists")->value("v"), CloudValue(1));

    WriteBatch batch = db->batch();
    // The failing update stands between two valid writes, so both the set before it and the
    // removal after it must come to nothing.
    batch.set(db->doc("p/a"), {{"v", 1}}).update(db->doc("p/missing"), {{"v", 1}}).remove(db->doc("p/exists"));
    EXPECT_EQ(codeOf(batch.commit()), codes::NotFound);
    EXPECT_FALSE(admin->read("p/a")) << "a failed batch writes nothing";
    EXPECT_TRUE(admin->read("p/exists"));
    EXPECT_TRUE(run(db->doc("p/a").get(Source::Default)).exists() == false) << "the local view is rolled back too";

    run(db->doc("p/never").remove());  // deleting a missing document succeeds
}

TEST_P(CloudDocumentOps, RefusedInputFailsInvalidArgumentAndWritesNothing) {
    // The number ends up inside 21 nested maps, and the document's own field `v` adds a level
    // above them.
    CloudValue deep = 1;
    for (int i = 0; i < 21; ++i) deep = CloudMap{{"d", deep}};
    struct Case {
        const char *name;
        // A write is kept as a function, so it starts only when the loop reaches its case and its
        // error is reported under that name.
        std::function<QCoro::Task<>()> write;
    };
    // In the last case the character takes three bytes in UTF-8, so 600'000 of them make 1'800'000
    // bytes; a check that counted characters would see a third of that.
    const Case cases[] = {
        {"NaN", [&] { return db->doc("x/1").set({{"v", std::nan("")}}); }},
        {"infinity in a map", [&] { return db->doc("x/1").set({{"m", CloudMap{{"v", HUGE_VAL}}}}); }},
        {"array in an array", [&] { return db->doc("x/1").set({{"v", CloudArray{CloudValue(CloudArray{1})}}}); }},
        {"transform in an array", [&] { return db->doc("x/1").set({{"v", CloudArray{Del::serverTimestamp()}}}); }},
        {"deleteField in a plain set", [&] { return db->doc("x/1").set({{"v", Del::deleteField()}}); }},
        {"too deep", [&] { return db->doc("x/1").set({{"v", deep}}); }},
        {"empty key", [&] { return db->doc("x/1").set({{"", 1}}); }},
        {"bad field path", [&] { return db->doc("x/1").update({{"a..b", 1}}); }},
        {"conflicting field paths", [&] { return db->doc("x/1").update({{"a", 1}, {"a.b", 2}}); }},
        {"deleteField nested in an update value", [&] { return db->doc("x/1").update({{"a", CloudMap{{"b", Del::deleteField()}}}}); }},
        {"id with a slash", [&] { return db->collection("x").doc("a/b").set({{"v", 1}}); }},
        {"dot id", [&] { return db->collection("x").doc(".").set({{"v", 1}}); }},
        {"dot-dot id", [&] { return db->collection("x").doc("..").set({{"v", 1}}); }},
        {"empty id", [&] { return db->collection("x").doc("").set({{"v", 1}}); }},
        {"odd document path", [&] { return db->doc("x/1/y").set({{"v", 1}}); }},
        {"empty segment", [&] { return db->doc("x//1").set({{"v", 1}}); }},
        {"too large", [&] { return db->doc("x/1").set({{"v", QString(600'000, QChar(0x263A))}}); }},
    };
    // The document exists beforehand, so the update cases cannot fail with NotFound and have to be
    // refused for their input.
    admin->set("x/1", {{"a", 0}});
    for (const Case &c : cases) EXPECT_EQ(codeOf(c.write()), codes::InvalidArgument) << c.name;
    // The whole store is compared, not just x/1, so a document written under some other path would
    // show as well.
    EXPECT_EQ(admin->dump(), (std::vector<std::pair<QString, CloudMap>>{{"x/1", {{"a", 0}}}}));

    WriteBatch batch = db->batch();
    // The 501 writes go to different documents and each is valid alone, so only their number can
    // be the reason for the refusal.
    for (int i = 0; i < 501; ++i) batch.set(db->doc(QStringLiteral("many/%1").arg(i)), {{"i", i}});
    EXPECT_EQ(codeOf(batch.commit()), codes::InvalidArgument);
    EXPECT_TRUE(admin->dump("many").empty());
    // The bad id is already known from the reference, before any write is tried.
    EXPECT_FALSE(db->collection("x").doc("a/b").isValid());
}

TEST_P(CloudDocumentOps, JournalKeepsSentinelsFieldPathsAndNullApart) {
    admin->set("j/1", {{"a", 1}});
    run(db->doc("j/1").update({{"gone", Del::deleteField()}, {"kept", nullptr}, {"w.x", Del::increment(std::int64_t(1))}}));
    run(db->doc("j/2").set({{"m", 1}}, SetOptions{true}));
    const auto &journal = admin->journal();
    // The admin's own set is not journalled, so the client's two writes are entries 0 and 1.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].op, "update");
    ASSERT_EQ(journal[0].fields.size(), 3u);
    EXPECT_EQ(journal[0].fields[0].second, Del::deleteField());
    EXPECT_EQ(journal[0].fields[1].second, CloudValue());
    // If the two compared equal, a journal reader could not tell a removed field from one stored
    // as null.
    EXPECT_NE(journal[0].fields[0].second, journal[0].fields[1].second);
    // An update's key is split at the dot, so the entry names x inside w and not a field called
    // "w.x".
    EXPECT_EQ(journal[0].fields[2].first.segments(), (QStringList{"w", "x"}));
    // `op` says what the write meant and `via` which call carried it: a merge arrives through Set.
    EXPECT_EQ(journal[1].op, "merge");
    EXPECT_EQ(journal[1].via, CloudOp::Set);
}

TEST_P(CloudDocumentOps, AddMakesAFreshIdAndNewIdWritesNothing) {
    CollectionReference c = db->collection("users/u1/loops");
    const QString id = c.newId();
    EXPECT_EQ(id.size(), 20);
    const DocumentReference added = run(c.add({{"v", 1}}));
    EXPECT_EQ(added.parent().path(), "users/u1/loops");
    EXPECT_EQ(added.id().size(), 20);
    // Only the added document is there, so `newId()` stored nothing, and neither did naming the
    // parent users/u1.
    EXPECT_EQ(admin->dump("users"), (std::vector<std::pair<QString, CloudMap>>{{added.path(), {{"v", 1}}}}));
    EXPECT_EQ(added.parent().parent().path(), "users/u1");
}

} // namespace
// Parameterised tests run only once their suite is instantiated, which happens here.
QH_CLOUD_BACKENDS(CloudDocumentOps);

} // namespace qh::test
