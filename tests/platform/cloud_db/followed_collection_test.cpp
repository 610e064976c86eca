/*
 * Checks what code that keeps an answer worked out from a collection relies on to bring it up to
 * date. The client or `admin` writes, and the tests then read the store behind the client: the
 * collection's mark, the documents changed since a version, and the values derived from them. A
 * version taken from one mark is handed to the next query as the point to go on from. The store is
 * asked for anew at each use, so none fetched before `reopen()` is used after it.
 */
#include "cloud_db_fixture.h"

#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_store.h"

namespace qh::test {
namespace {

using platform::cloud::detail::DocumentStore;

// An answer derived from one collection follows it by its mark and what changed since.
class FollowedCollection : public CloudDbTest {
protected:
    platform::cloud::detail::DbCore &core() { return platform::cloud::AdminAccess::core(*db); }
    // For tests in which the client is online and has nothing pending in `days`, the state in
    // which a store is offered.
    DocumentStore &store() {
        DocumentStore *s = core().storeFor(QStringLiteral("days"));
        EXPECT_NE(s, nullptr);
        return *s;
    }
    DocumentStore::CollectionMark mark() { return store().collectionMark(QStringLiteral("days")); }
    // Asks for the changes both as a list and one by one through a callback and requires the same
    // order. The given version itself is excluded, so a follower can pass the newest one it has
    // seen.
    QStringList changedSince(std::int64_t version) {
        QStringList paths;
        for (const auto &doc : store().collectionChangedSince(QStringLiteral("days"), version)) paths << doc->path;
        QStringList passed;
        store().eachChangedSince(QStringLiteral("days"), version, [&](const auto &doc) { passed << doc->path; });
        EXPECT_EQ(passed, paths) << "a pass one at a time gives the same documents in the same order";
        return paths;
    }
};

TEST_P(FollowedCollection, TheMarkMovesWithEveryWriteAndDeletionAndTheChangesAreThoseSinceIt) {
    // A collection never written to has a mark too, with both versions at zero.
    EXPECT_EQ(mark(), (DocumentStore::CollectionMark{0, 0}));
    admin->set("days/a", json(R"({"n": 1})"));
    admin->set("days/b", json(R"({"n": 2})"));
    const DocumentStore::CollectionMark two = mark();
    admin->set("elsewhere/x", json(R"({"n": 3})"));
    admin->remove("elsewhere/x");
    EXPECT_EQ(mark(), two) << "another collection's writes";

    // This document lies below days/a but in a collection of its own, so it must not turn up among
    // the changes of `days`.
    admin->set("days/a/notes/x", json(R"({"n": 3})"));
    admin->set("days/a", json(R"({"n": 4})"));
    const DocumentStore::CollectionMark rewritten = mark();
    EXPECT_GT(rewritten.newestVersion, two.newestVersion);
    EXPECT_EQ(rewritten.lastDeletion, 0);
    // days/b has exactly the version of the earlier mark and is left out; only the rewritten
    // days/a lies above it.
    EXPECT_EQ(changedSince(two.newestVersion), QStringList{"days/a"});
    EXPECT_EQ(changedSince(0), (QStringList{"days/b", "days/a"})) << "oldest write first";

    admin->remove("days/b");
    const DocumentStore::CollectionMark deleted = mark();
    // The newest version belongs to days/a, so deleting days/b leaves it alone. The deletion takes
    // a higher version of its own, and a follower has to compare both numbers.
    EXPECT_EQ(deleted.newestVersion, rewritten.newestVersion);
    EXPECT_GT(deleted.lastDeletion, rewritten.newestVersion);
    admin->remove("days/never");
    EXPECT_EQ(mark(), deleted) << "deleting a missing document changes nothing";
    admin->set("days/c", json(R"({"n": 5})"));
    admin->remove("days/c");
    EXPECT_GT(mark().lastDeletion, deleted.lastDeletion) << "a document written and deleted in between";
    EXPECT_EQ(store().collectionIds(QStringLiteral("days")), QStringList{"a"});
    EXPECT_EQ(store().collectionCount(QStringLiteral("days")), 1);
}

// After the newest documents are deleted and the store opened again, a new write must not take
// a version they had: whoever followed the collection would take it for one seen before.
TEST_P(FollowedCollection, VersionsNeverGoBackAfterTheNewestDocumentsAreDeleted) {
    admin->set("days/a", json(R"({"n": 1})"));
    admin->set("days/b", json(R"({"n": 2})"));
    // This is the version of days/b, which is deleted next. A store that went on from the highest
    // document still present would give days/c the same number, and the changes since `seen` would
    // be empty.
    const std::int64_t seen = mark().newestVersion;
    admin->remove("days/b");
    reopen();
    admin->set("days/c", json(R"({"n": 3})"));
    EXPECT_GT(mark().newestVersion, seen);
    EXPECT_EQ(changedSince(seen), QStringList{"days/c"});
}

TEST_P(FollowedCollection, NotOfferedWhileTheLocalViewCanDiffer) {
    // With its acknowledgement held back the write stays pending, so the client already shows a
    // document the server has not confirmed.
    admin->holdAcks();
    auto pending = db->doc("days/a").set({{"n", 1}});
    settle();
    EXPECT_EQ(core().storeFor(QStringLiteral("days")), nullptr) << "a write is pending in it";
    // Only the collection with the pending write is withheld; others can still be followed.
    EXPECT_NE(core().storeFor(QStringLiteral("other")), nullptr);
    // The release must come before `run`, which waits for the very acknowledgement being held.
    admin->releaseAcks();
    run(std::move(pending));
    EXPECT_NE(core().storeFor(QStringLiteral("days")), nullptr);

    admin->goOffline();
    EXPECT_EQ(core().storeFor(QStringLiteral("days")), nullptr);
    admin->goOnline();
    admin->denyPath("days");
    // Being refused access is an error, unlike the null that only says the store cannot be used at
    // present.
    EXPECT_THROW(core().storeFor(QStringLiteral("days")), CloudException);
}

TEST_P(FollowedCollection, DerivedValuesGoWithTheirDocumentsAndTheCollectionsWithItsLast) {
    admin->set("days/a", json(R"({"n": 1})"));
    admin->set("days/b", json(R"({"n": 2})"));
    // Values are filed by name and path: the collection's path holds the total, 3, and each
    // document's path its own part, 1 and 2.
    store().writeDerived("sum", {{"days", QByteArray("3")}, {"days/a", QByteArray("1")}, {"days/b", QByteArray("2")}});
    store().writeDerived("other", {{"days/a", QByteArray("x")}});
    reopen();
    EXPECT_EQ(store().derivedValue("sum", "days"), QByteArray("3")) << "kept in the store's file";
    // Only the documents' values are listed; the total under "days" itself is not among them.
    EXPECT_EQ(store().derivedValuesIn("sum", "days"),
              (std::vector<std::pair<QString, QByteArray>>{{"days/a", "1"}, {"days/b", "2"}}));

    admin->remove("days/a");
    // Deleting a document ends its values under every name, not just one.
    EXPECT_EQ(store().derivedValue("sum", "days/a"), std::nullopt);
    EXPECT_EQ(store().derivedValue("other", "days/a"), std::nullopt);
    EXPECT_EQ(store().derivedValue("sum", "days"), QByteArray("3")) << "the collection still holds a document";

    // An empty value removes what was kept while the document itself stays.
    store().writeDerived("sum", {{"days/b", std::nullopt}});
    EXPECT_TRUE(store().derivedValuesIn("sum", "days").empty());
    // With its last document gone the collection's own value goes too, or a total of 3 would stand
    // for an empty collection.
    admin->remove("days/b");
    EXPECT_EQ(store().derivedValue("sum", "days"), std::nullopt);
}

// What was kept of a deleted document stays, by the deletion's version, until its answer next
// writes in that collection: a follower takes it back out without reading every value again.
TEST_P(FollowedCollection, WhatWasKeptOfADeletedDocumentStaysUntilItsAnswerWritesAgain) {
    using Gone = std::vector<std::pair<QString, QByteArray>>;
    for (const char *id : {"a", "b", "c"}) admin->set(QStringLiteral("days/") + id, json(R"({"n": 1})"));
    // The total 6 is 1 + 2 + 3, so a follower that learns a deleted document's part can subtract
    // it.
    store().writeDerived("sum", {{"days", QByteArray("6")}, {"days/a", QByteArray("1")}, {"days/b", QByteArray("2")}, {"days/c", QByteArray("3")}});
    store().writeDerived("other", {{"days/a", QByteArray("x")}});
    const DocumentStore::CollectionMark before = mark();
    admin->remove("days/a");
    const DocumentStore::CollectionMark first = mark();
    admin->remove("days/b");
    reopen();
    EXPECT_EQ(store().derivedGoneSince("sum", "days", before.lastDeletion), (Gone{{"days/a", "1"}, {"days/b", "2"}}))
        << "oldest deletion first, kept in the file";
    // `first` carries the deletion of days/a, and as with changes that version is excluded, which
    // leaves only days/b.
    EXPECT_EQ(store().derivedGoneSince("sum", "days", first.lastDeletion), (Gone{{"days/b", "2"}}));
    EXPECT_EQ(store().derivedGoneSince("other", "days", before.lastDeletion), (Gone{{"days/a", "x"}}));

    admin->set("days/a", json(R"({"n": 2})"));
    admin->remove("days/a");
    // The second deletion of days/a is later than `first`, so the document would be listed here if
    // its old value 1 had been carried over to it.
    EXPECT_EQ(store().derivedGoneSince("sum", "days", first.lastDeletion), (Gone{{"days/b", "2"}}))
        << "written again and deleted with nothing kept of it";

    // Writing the total is enough to end the kept parts of this name in the collection; the name
    // "other" has not written and keeps its own.
    store().writeDerived("sum", {{"days", QByteArray("3")}});
    EXPECT_TRUE(store().derivedGoneSince("sum", "days", 0).empty()) << "its answer wrote again";
    EXPECT_EQ(store().derivedGoneSince("other", "days", 0), (Gone{{"days/a", "x"}})) << "another answer's stay";
}

// What is known of derived values and of the kept values of deleted documents follows the file:
// a commit undone takes its values with it, and a deletion in this run of the store is ended by
// its answer's next write as one read back from the file is.
TEST_P(FollowedCollection, DerivedValuesFollowCommitsUndoneAndDeletionsMadeSinceTheStoreOpened) {
    using Gone = std::vector<std::pair<QString, QByteArray>>;
    admin->set("days/a", json(R"({"n": 1})"));
    admin->set("days/b", json(R"({"n": 2})"));
    store().writeDerived("sum", {{"days/a", QByteArray("1")}, {"days/b", QByteArray("2")}});
    EXPECT_EQ(store().derivedValue("sum", "days/a"), QByteArray("1"));
    {
        // The scope makes the derived values part of a commit still open. One replaces a stored
        // value and one is new, so the rollback must both restore 1 and forget days/c.
        DocumentStore::ServerScope scope(store());
        store().writeDerived("sum", {{"days/a", QByteArray("5")}, {"days/c", QByteArray("7")}});
        EXPECT_EQ(store().derivedValue("sum", "days/a"), QByteArray("5")) << "seen inside its own commit";
        scope.rollback();
    }
    EXPECT_EQ(store().derivedValue("sum", "days/a"), QByteArray("1")) << "undone with its commit";
    EXPECT_EQ(store().derivedValue("sum", "days/c"), std::nullopt);

    // There is no `reopen()` between this deletion and the next write, so the kept value is one
    // the running store made itself.
    admin->remove("days/a");
    EXPECT_EQ(store().derivedGoneSince("sum", "days", 0), (Gone{{"days/a", "1"}}));
    // The write is for days/b, yet it ends the kept value of days/a: what counts is the name and
    // the collection, not the document.
    store().writeDerived("sum", {{"days/b", QByteArray("3")}});
    EXPECT_TRUE(store().derivedGoneSince("sum", "days", 0).empty()) << "its answer wrote again";
    EXPECT_EQ(store().derivedValue("sum", "days/b"), QByteArray("3"));
}

// A large document outside a kept collection is read from the file each time, whole; a small one
// is kept and read from memory. (A long reply's parts: held decoded they take twice their size.)
TEST_P(FollowedCollection, ALargeLooseDocumentIsNotKeptInMemory) {
    // The text alone has as many characters as the limit has bytes, and the field's name comes on
    // top.
    const QString words = QString(DocumentStore::KeptLooseDocBytes, QLatin1Char('w'));
    run(db->doc("parts/big").set({{"text", words}}));
    run(db->doc("parts/small").set({{"text", "short"}}));
    DocumentStore *s = core().storeFor(QStringLiteral("parts"));
    ASSERT_NE(s, nullptr);
    for (const char *path : {"parts/big", "parts/small"}) {
        // Both results are held while they are compared. If the first were released, the second
        // could get the same address and look like a kept document.
        const auto first = s->get(path);
        const auto again = s->get(path);
        ASSERT_TRUE(first && again) << path;
        // Equal pointers mean the second read came from memory; two different ones mean the
        // document was built again from the file.
        EXPECT_EQ(first == again, QLatin1String(path) == QLatin1String("parts/small")) << path << ": kept in memory";
    }
    EXPECT_EQ(s->get("parts/big")->data.value("text").toString(), words);
    EXPECT_EQ(run(db->doc("parts/big").get()).data().value("text").toString(), words);
    // The update names only n, so the long text has to be read from the file and written back with
    // it.
    run(db->doc("parts/big").update({{"n", 1}}));
    EXPECT_EQ(run(db->doc("parts/big").get()).data().value("text").toString(), words) << "an update keeps the rest";
}

} // namespace
// Instantiates the suite, without which none of its parameterised tests would run.
QH_CLOUD_BACKENDS(FollowedCollection);

} // namespace qh::test
