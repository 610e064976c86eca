/*
 * Gives the messages of a save their slots, first by calling placement on hand-built windows, then
 * through a transaction on the test store. A window maps slot numbers to the rows read there. New
 * messages are compared with those rows, so one that is stored already is reported or rewritten in
 * place, and the rest get free slots. The store tests compare the returned slots with the
 * documents left behind.
 */
#include "thread_store_fixture.h"
#include "services/chat/slot_transaction.h"

namespace qh::test {
namespace {

using Window = SlotTransaction::Window;

// Without a clientId the message id stands in. Giving both tells them apart: matching uses the
// client id, while alreadyStored lists message ids.
SlotWrite write(const char *id, const char *role, qint64 slot, bool isNew, const char *clientId = nullptr, const char *text = "") {
    SlotWrite w;
    w.message.id = QString::fromLatin1(id);
    w.message.role = QString::fromLatin1(role);
    w.message.content = QString::fromUtf8(text);
    w.slot = slot;
    w.isNew = isNew;
    w.data = {{"role", role}, {"text", text}, {"clientId", clientId ? clientId : id}};
    return w;
}
Json doc(const char *clientId, const char *role = "assistant", const char *text = "x") {
    return {{"clientId", clientId}, {"role", role}, {"text", text}};
}
QList<qint64> slotsOf(const SlotPlacement &p) {
    QList<qint64> out;
    for (const SlotWrite &w : p.writes) out << w.slot;
    return out;
}

TEST(SlotPlacing, NewMessagesGoToTheFirstEmptySlotsAfterTheStoredCount) {
    // Another computer stored two messages after the save's read: 10 and 11 hold other client ids.
    const Window window{{10, doc("other-a")}, {11, doc("other-b")}};
    // Arguments: stored count 12, floor 10 below which no row is matched, the rows read, and the
    // end 15 of the usable slots. The plan asked for slot 10, but u1 lands on 12, the first free
    // one.
    const SlotPlacement p = SlotTransaction::placeNewWrites(12, 10, window, 15, {write("u1", "user", 10, true)});
    EXPECT_EQ(slotsOf(p), (QList<qint64>{12}));
    // Rewrites keep their slot and push the next free one past it.
    const SlotPlacement q = SlotTransaction::placeNewWrites(3, 0, {}, 8, {write("a", "assistant", 5, false), write("b", "user", 3, true)});
    // The rewrite of a sits at slot 5, beyond the count of 3, so b goes to 6 and not to its
    // planned 3.
    EXPECT_EQ(slotsOf(q), (QList<qint64>{5, 6}));
}

TEST(SlotPlacing, MessagesFoundByClientIdAreNotStoredTwice) {
    // Both rows have the default role assistant, yet the user message below matches slot 11: the
    // client id decides, not the role.
    const Window window{{10, doc("x")}, {11, doc("mine")}};
    const SlotPlacement user = SlotTransaction::placeNewWrites(12, 10, window, 15, {write("mine", "user", 12, true)});
    EXPECT_EQ(slotsOf(user), (QList<qint64>{11}));  // written again in place
    EXPECT_TRUE(user.alreadyStored.isEmpty());
    // Unlike the user message above, a reply that is found is not written again.
    const SlotPlacement reply = SlotTransaction::placeNewWrites(12, 10, window, 15, {write("r", "assistant", 12, true, "mine")});
    EXPECT_TRUE(reply.writes.isEmpty());
    EXPECT_EQ(reply.alreadyStored, QStringList{"r"});
    // Below the floor nothing is matched: the message gets a new slot.
    const SlotPlacement below = SlotTransaction::placeNewWrites(12, 12, window, 15, {write("mine", "user", 12, true)});
    EXPECT_EQ(slotsOf(below), (QList<qint64>{12}));
}

TEST(SlotPlacing, SteerMessagesMatchTheirStoredParts) {
    SlotWrite steer = write("s", "user", 22, true, nullptr, "first\nsecond");
    // Ids are compared as text, so the number 7 matches client id "7". The empty string and true
    // give no id and do not spoil the match.
    steer.message.metadata = Json{{"steer", true}, {"steerClientIds", Json::array({"p1", 7, "", true})}};
    const Window byIds{{20, doc("p1", "user")}, {21, doc("7", "user")}};
    SlotPlacement p = SlotTransaction::placeNewWrites(22, 0, byIds, 25, {steer, write("n", "user", 23, true)});
    EXPECT_EQ(p.alreadyStored, QStringList{"s"});
    EXPECT_EQ(slotsOf(p), (QList<qint64>{22}));  // 20 and 21 are taken by the parts

    // Without stored ids: consecutive user rows whose texts make up the message.
    SlotWrite byText = steer;
    byText.message.metadata = Json{{"steer", true}};
    // Row texts are trimmed, then joined by a line feed: " first " and "second" give the message.
    // The assistant row at 6 stays outside the run.
    const Window run{{4, doc("q", "user", " first ")}, {5, doc("r", "user", "second")}, {6, doc("t", "assistant", "x")}};
    p = SlotTransaction::placeNewWrites(7, 0, run, 10, {byText});
    EXPECT_EQ(p.alreadyStored, QStringList{"s"});
    // A message that is not a steer is never matched this way.
    SlotWrite plain = byText;
    plain.message.metadata = std::nullopt;
    EXPECT_EQ(slotsOf(SlotTransaction::placeNewWrites(7, 0, run, 10, {plain})), (QList<qint64>{7}));
}

TEST(SlotPlacing, StoredRuns) {
    const Window w{{1, doc("a", "user", "one")}, {2, doc("b", "user", "two")}, {3, doc("c", "user", "three")}, {4, doc("d", "assistant", "x")}};
    EXPECT_EQ(SlotTransaction::storedRunOf(QStringLiteral("two\nthree"), w, {}, 0), (QList<qint64>{2, 3}));
    EXPECT_EQ(SlotTransaction::storedRunOf(QStringLiteral("one"), w, {}, 0), (QList<qint64>{1}));
    EXPECT_FALSE(SlotTransaction::storedRunOf(QStringLiteral("one\nthree"), w, {}, 0));
    // Slot 3 is passed as already taken, so the run cannot use it again.
    EXPECT_FALSE(SlotTransaction::storedRunOf(QStringLiteral("two\nthree"), w, {3}, 0));
    EXPECT_FALSE(SlotTransaction::storedRunOf(QStringLiteral("one"), w, {}, 2));
    EXPECT_FALSE(SlotTransaction::storedRunOf(QStringLiteral("  "), w, {}, 0));
    // A long message may be a prefix of what was stored.
    const QString longText(400, QLatin1Char('a'));
    const Window l{{0, doc("a", "user", (longText + "b").toUtf8().constData())}};
    EXPECT_EQ(SlotTransaction::storedRunOf(longText, l, {}, 0), (QList<qint64>{0}));
    // The prefix rule needs 400 characters; at 399 the row of 401 no longer matches.
    EXPECT_FALSE(SlotTransaction::storedRunOf(longText.left(399), l, {}, 0));
}

TEST(SlotPlacing, AFullWindowFails) {
    // Slots 2 to 4 are held and the end 5 is exclusive. Placement throws rather than use a slot
    // that was not read.
    const Window full{{2, doc("a")}, {3, doc("b")}, {4, doc("c")}};
    EXPECT_THROW(SlotTransaction::placeNewWrites(2, 0, full, 5, {write("n", "user", 2, true)}), NoFreeSlotError);
    EXPECT_STREQ(NoFreeSlotError().what(), "no free slot in the window read");
}

class SlotTransactionTest : public ThreadStoreTest {
protected:
    const QString cid = QStringLiteral("c_t1");
    // Receives the count after the save and the highest slot, for a first message 1 and 0. Without
    // a newest message, lastMessageId is left out.
    SlotTransaction::RowFor rowFor = [](qint64 total, qint64 highest, const AgentChatMessage *newest) {
        Json row = {{"messageCount", total}};
        if (newest) row["lastMessageId"] = ThreadDocuments::msgId(highest).toStdString();
        return row;
    };
    SlotPlacement place(qint64 base, QList<std::optional<qint64>> known, QList<SlotWrite> writes) {
        const auto ref = ThreadDocuments::threadRef(cid, uid);
        return run(SlotTransaction::run(ref, base, known, writes, rowFor, std::chrono::seconds(8)));
    }
};

TEST_F(SlotTransactionTest, ANewThreadStartsAtSlotZero) {
    const SlotPlacement p = place(0, {std::nullopt}, {write("u1", "user", 0, true, nullptr, "hi")});
    EXPECT_EQ(slotsOf(p), (QList<qint64>{0}));
    // write() puts no id in the data; the transaction adds the one of the slot it chose.
    EXPECT_EQ(row(cid, "m000000"), (Json{{"id", "m000000"}, {"role", "user"}, {"text", "hi"}, {"clientId", "u1"}}));
    EXPECT_EQ(thread(cid), (Json{{"messageCount", 1}, {"lastMessageId", "m000000"}}));
}

TEST_F(SlotTransactionTest, ReadsWhatOthersStoredAfterThePlan) {
    putThread(cid, {{"messageCount", 12}});
    putRow(cid, "m000010", doc("other-a"));
    putRow(cid, "m000011", doc("other-b"));
    // The save planned from a count of 10; the transaction sees 12.
    const SlotPlacement p = place(10, {std::nullopt}, {write("u1", "user", 10, true)});
    EXPECT_EQ(slotsOf(p), (QList<qint64>{12}));
    EXPECT_EQ(row(cid, "m000010")["clientId"], Json("other-a"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(13));
}

TEST_F(SlotTransactionTest, ARewriteOfASlotNowHeldByAnotherMessageIsDropped) {
    putThread(cid, {{"messageCount", 10}});
    putRow(cid, "m000009", doc("someone-else"));
    putRow(cid, "m000008", doc(""));
    // The known slots 9 and 8 belong to the writes in order. Slot 9 now has another client id, so
    // a is dropped and that message survives.
    const SlotPlacement p = place(10, {9, 8}, {write("a", "assistant", 9, false), write("b", "assistant", 8, false)});
    EXPECT_EQ(slotsOf(p), (QList<qint64>{8}));  // an empty client id does not block the rewrite
    EXPECT_EQ(row(cid, "m000009")["clientId"], Json("someone-else"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(10));
}

TEST_F(SlotTransactionTest, TheWindowReachesThirtySlotsBelowTheCount) {
    putThread(cid, {{"messageCount", 100}});
    putRow(cid, "m000050", doc("mine", "user"));
    putRow(cid, "m000075", doc("mine2", "user"));
    // With a count of 100 the window begins at 70: row 75 is rewritten in place, while row 50 is
    // out of reach and its message is stored again at 100.
    const SlotPlacement p = place(100, {9}, {write("mine", "user", 100, true), write("mine2", "user", 101, true)});
    EXPECT_EQ(slotsOf(p), (QList<qint64>{100, 75}));
}

TEST_F(SlotTransactionTest, AWriterBetweenReadAndCommitMakesItPlaceAgain) {
    putThread(cid, {{"messageCount", 2}});
    // The hook takes slot 2 after the transaction has read the thread. The transaction has to
    // start over: it then reads a count of 3, places u9 at slot 3 and leaves a count of 4.
    admin.beforeNextTransactionCommit([this] {
        admin.set(rowPath(cid, "m000002"), ThreadDocuments::toCloudMap(doc("server")));
        admin.merge(threadPath(cid), ThreadDocuments::toCloudMap({{"messageCount", 3}}));
    });
    const SlotPlacement p = place(2, {std::nullopt}, {write("u9", "user", 2, true)});
    EXPECT_EQ(slotsOf(p), (QList<qint64>{3}));
    EXPECT_EQ(row(cid, "m000002")["clientId"], Json("server"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(4));
}

} // namespace
} // namespace qh::test
