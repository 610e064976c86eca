/*
 * Fills a store with thread documents and message rows, reads them back through ThreadLoad, and
 * compares the results in order. Most tests write first with putThread, putRow or the helpers
 * below, pass the load call to run, and then look at ids, metadata or counts. Three rules recur:
 * numbered rows follow their slot and not their date, a reply stands with its prompt, and
 * neighbouring tool-only rows become one message. Loading also leaves marks in the process, such
 * as which rows are known and how the thread looked when read, so the checks on those marks have
 * to come after the load.
 */
#include "thread_store_fixture.h"
#include "services/chat/thread_load.h"

namespace qh::test {
namespace {

class ThreadLoadTest : public ThreadStoreTest {
protected:
    const QString cid = QStringLiteral("c_load");
    // Fields in extra are laid over the defaults, so a test can replace the title, set the count
    // to null or give updatedAt in another form; updatedMs then no longer matters.
    void listed(const QString &id, qint64 updatedMs, Json extra = Json::object()) {
        Json data = {{"title", "T " + id.toStdString()}, {"messageCount", 2}, {"updatedAt", ts(updatedMs)}};
        for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
        putThread(id, data);
    }
    // Both overloads keep the order of the list, so every comparison made with them checks order
    // as well as presence.
    QStringList ids(const QList<AgentChatConversation> &list) {
        QStringList out;
        for (const auto &c : list) out << c.id;
        return out;
    }
    QStringList ids(const QList<AgentChatMessage> &list) {
        QStringList out;
        for (const auto &m : list) out << m.id;
        return out;
    }
    // Writes an assistant row whose text is a single space, so its blocks are all it has to show.
    // The row id is also used as the tool name, which lets a test read from the folded events
    // which rows went into them. Passing blocks replaces the default tool block.
    void toolRow(const char *id, qint64 ms, const char *author = nullptr, Json blocks = Json()) {
        Json data = {{"role", "assistant"}, {"text", " "}, {"createdAt", ts(ms)},
                     {"blocks", blocks.is_null() ? Json::array({{{"type", "tool"}, {"name", id}, {"status", "ok"}}}) : blocks}};
        // Without an author the key is left out, not stored as null or empty.
        if (author) data["author"] = author;
        putRow(cid, QString::fromLatin1(id), data);
    }
};

TEST_F(ThreadLoadTest, ListingSkipsHiddenAndStubThreadsPageByPage) {
    // At 9'000, 8'999 and 8'998 these are newer than the rest, and the listing goes from newest to
    // oldest. A first page of three therefore holds nothing but hidden threads, and a reader that
    // stopped there would return an empty list.
    for (int i = 0; i < 3; ++i) listed(QStringLiteral("hidden%1").arg(i), 9'000 - i, {{"visible", false}});
    listed(QStringLiteral("a"), 5'000);
    // Nothing marks this thread as hidden; it is left out because a blank title and a null count
    // make it a stub. Its time lies between a and b, so it would show up in the middle of the
    // result.
    listed(QStringLiteral("stub"), 4'500, {{"title", " "}, {"messageCount", nullptr}});
    listed(QStringLiteral("b"), 4'000, {{"visible", true}});
    listed(QStringLiteral("c"), 3'000);
    // A full page of hidden threads goes on after the last hidden one.
    EXPECT_EQ(ids(run(ThreadLoad::loadConversationPage(3, uid))), (QStringList{"a", "b", "c"}));
    // After a given time (same microseconds as stored).
    EXPECT_EQ(ids(run(ThreadLoad::loadConversationPage(3, uid, Timestamp::fromMillis(5'000)))), (QStringList{"b", "c"}));
    // At most five queries, even when fewer threads were found than asked for.
    for (int i = 0; i < 10; ++i) listed(QStringLiteral("h%1").arg(i), 20'000 - i, {{"visible", false}});
    // With pages of two, five queries cover ten threads, which are exactly h0 to h9. The visible
    // threads lie behind them and are not reached, so an empty result does not prove that there
    // are no threads.
    EXPECT_EQ(run(ThreadLoad::loadConversationPage(2, uid)).size(), 0);
}

TEST_F(ThreadLoadTest, ThreadSummaries) {
    // Gives the fields in unusual types: the count as a floating number, updatedAt as a bare
    // number, createdAt as text and source as a number. The summary has to turn each into its own
    // type without failing.
    listed(QStringLiteral("s"), 0, {{"title", ""}, {"messageCount", 3.0}, {"updatedAt", 1'700'000'000}, {"createdAt", "2024-01-02T03:04:05Z"},
                                    {"source", 5}, {"chatKind", ""}, {"resume", {{"surface", "desk"}}}});
    const auto list = run(ThreadLoad::loadConversationPage(5, uid));
    ASSERT_EQ(list.size(), 1);
    const AgentChatConversation &c = list[0];
    EXPECT_EQ(c.title, QStringLiteral("Untitled"));
    EXPECT_EQ(c.messageCount, 3);
    // A bare number is taken as seconds: 1'700'000'000 becomes 1'700'000'000'000 milliseconds.
    EXPECT_EQ(c.updatedAt, Timestamp::fromMillis(1'700'000'000'000));
    EXPECT_EQ(c.createdAt, Timestamp::fromMillis(1'704'164'645'000));
    EXPECT_EQ(c.source, QStringLiteral("5"));
    // An empty chatKind reads as absent, while an empty title becomes a visible word and a missing
    // preview stays an empty string.
    EXPECT_EQ(c.chatKind, std::nullopt);
    // The row has no surface field of its own; the value comes from inside resume.
    EXPECT_EQ(c.surface, QStringLiteral("desk"));
    EXPECT_EQ(c.lastMessagePreview, QString());
    EXPECT_EQ(c.userId, uid);
}

TEST_F(ThreadLoadTest, StubRows) {
    // A count above zero makes a row real, even with an empty title or the reserved flag. At zero,
    // a title together with createdAt is enough in the third case, and the reserved row that
    // passes also names the role of its last message. The JSON text is printed on failure to show
    // which case broke.
    const struct { const char *data; bool stub; } cases[] = {
        {R"({"title":" "})", true},
        {R"({"title":"T","messageCount":0,"lastMessagePreview":" "})", true},
        {R"({"title":"T","messageCount":0,"createdAt":1})", false},
        {R"({"title":"","messageCount":1})", false},
        {R"({"title":"T","reserved":true,"messageCount":0})", true},
        {R"({"title":"T","reserved":true,"messageCount":0,"lastMessageRole":"user","createdAt":1})", false},
        {R"({"title":"T","reserved":true,"messageCount":2})", false},
    };
    for (const auto &c : cases) EXPECT_EQ(ThreadLoad::isStubRow(Json::parse(c.data)), c.stub) << c.data;
}

// r1, r2 and r3 are neighbouring tool-only rows without an author, so they become one message
// under the id of the first. r4 has text and ends the run, and r5, which has an author, stays a
// message of its own.
TEST_F(ThreadLoadTest, ToolOnlyRowsOfOneAuthorFoldIntoOneTurn) {
    putThread(cid, {{"title", "T"}, {"messageCount", 6}, {"updatedAt", ts(10)}});
    putRow(cid, "m000000", {{"role", "user"}, {"text", "go"}, {"createdAt", ts(1)}});
    toolRow("r1", 2);
    toolRow("r2", 3);
    // Carries a picture besides its tool step, to show that folding keeps media: the picture must
    // turn up among the attachments of r1.
    toolRow("r3", 4, nullptr, Json::array({{{"type", "tool"}, {"name", "r3"}}, {{"type", "media"}, {"url", "https://m/x.png"}}}));
    // The spaces around the stop reason are trimmed on loading, as the metadata check below shows.
    putRow(cid, "r4", {{"role", "assistant"}, {"text", "done"}, {"createdAt", ts(5)}, {"stopReason", " user "},
                      {"blocks", Json::array({{{"type", "tool"}, {"name", "t"}}})}});
    toolRow("r5", 6, "system:x");
    const auto loaded = run(ThreadLoad::loadConversation(cid, uid));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ids(loaded->messages), (QStringList{"m000000", "r1", "r4", "r5"}));
    const AgentChatMessage &folded = loaded->messages[1];
    ASSERT_TRUE(folded.streamingEvents);
    QStringList tools;
    for (const Json &e : *folded.streamingEvents)
        if (e["type"] == "tool_call") tools << QString::fromStdString(e["tool_name"].get<std::string>());
    EXPECT_EQ(tools, (QStringList{"r1", "r2", "r3"}));
    ASSERT_TRUE(folded.mediaAttachments);
    EXPECT_EQ(folded.mediaAttachments->front().url, QStringLiteral("https://m/x.png"));
    EXPECT_EQ(loaded->messageCount, 4);  // two rows folded away
    EXPECT_EQ(loaded->messages[2].metadata, (Json{{"stopReason", "user"}}));
    EXPECT_FALSE(loaded->messages[0].streamingEvents);
    // Rows of other writers are remembered as stored elsewhere.
    EXPECT_TRUE(ThreadDocuments::isStoredElsewhere(cid, QStringLiteral("r2")));
    // After folding, r2 is no message of its own any more, yet its id is still known. The
    // bookkeeping has to work on the rows as stored and not on the folded list.
    EXPECT_TRUE(ThreadLoad::isStoredRecord(cid, QStringLiteral("r2")));
    // The mark of the thread as read.
    EXPECT_TRUE(ThreadLoad::threadUnchanged(cid, thread(cid)));
    // The load left a mark of how the thread document looked, so reading it again finds no change.
    EXPECT_FALSE(run(ThreadLoad::threadChangedSinceRead(cid, uid)));
    // Changes the preview alone and leaves updatedAt as it was; that already counts as a change.
    admin.merge(threadPath(cid), ThreadDocuments::toCloudMap({{"lastMessagePreview", "new"}}));
    EXPECT_TRUE(run(ThreadLoad::threadChangedSinceRead(cid, uid)));
    // A thread that was never loaded has no mark, so it cannot be called unchanged, whatever
    // document is passed in.
    EXPECT_FALSE(ThreadLoad::threadUnchanged(QStringLiteral("c_never"), thread(cid)));
}

// Two computers typed into the thread at once: their prompts were stored first, the replies
// after, in whichever order they ended. Loaded, each reply stands with the message it answers,
// and two tool-only replies of different turns stay apart.
TEST_F(ThreadLoadTest, RepliesStandWithTheMessageTheyAnswer) {
    putThread(cid, {{"title", "T"}, {"messageCount", 6}, {"updatedAt", ts(10)}});
    putRow(cid, "m000000", {{"role", "user"}, {"text", "plan"}, {"clientId", "p0"}, {"createdAt", ts(1)}});
    putRow(cid, "m000001", {{"role", "assistant"}, {"text", "planned"}, {"createdAt", ts(2)}});
    putRow(cid, "m000002", {{"role", "user"}, {"text", "roses"}, {"clientId", "pa"}, {"createdAt", ts(3)}});
    putRow(cid, "m000003", {{"role", "user"}, {"text", "tulips"}, {"clientId", "pb"}, {"createdAt", ts(4)}});
    const Json step = Json::array({{{"type", "tool"}, {"name", "notify_user"}, {"status", "ok"}}});
    // Slot 4 answers the prompt in slot 3, and slot 5 the one in slot 2, so the replies are stored
    // crosswise. Loading moves m000005 up behind m000002. The two rows are neighbours with tool
    // steps only and no author, so folding before this move would join answers to different
    // prompts.
    putRow(cid, "m000004", {{"role", "assistant"}, {"text", " "}, {"blocks", step}, {"replyToClientId", "pb"}, {"createdAt", ts(5)}});
    putRow(cid, "m000005", {{"role", "assistant"}, {"text", " "}, {"blocks", step}, {"replyToClientId", "pa"}, {"createdAt", ts(6)}});
    // No row has the client id "gone", so this reply has no prompt to move to and keeps its place.
    putRow(cid, "m000006", {{"role", "assistant"}, {"text", "unlinked"}, {"replyToClientId", "gone"}, {"createdAt", ts(7)}});
    const auto loaded = run(ThreadLoad::loadConversation(cid, uid));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ids(loaded->messages), (QStringList{"m000000", "m000001", "m000002", "m000005", "m000003", "m000004", "m000006"}));
    EXPECT_EQ(loaded->messages[3].metadata, (Json{{"replyToClientId", "pa"}}));

    // The same from the rows alone: a reply to the latest prompt, or to none, stays where it is.
    const auto row = [](const char *role, const char *client, const char *replyTo) {
        Json r{{"role", role}, {"clientId", client}};
        // A row that answers nothing has no replyToClientId key at all, rather than an empty one.
        if (*replyTo) r["replyToClientId"] = replyTo;
        return r;
    };
    // r already follows its prompt a, s answers the latest prompt b, and t names none, so the list
    // must come back unchanged.
    const QList<Json> kept{row("user", "a", ""), row("assistant", "r", "a"), row("user", "b", ""), row("assistant", "s", "b"),
                           row("assistant", "t", "")};
    EXPECT_EQ(ThreadLoad::keepRepliesWithTheirPrompts(kept), kept);
}

// A computer whose clock runs behind wrote the newest message with the oldest time: the thread
// still reads in the order the server stored it, on every computer.
TEST_F(ThreadLoadTest, MessagesReadInTheOrderStoredWhateverTheirClocks) {
    // Slots 2 and 3 are dated 2 and 3, before slots 0 and 1 at 5 and 6. Sorting by date would put
    // "tulips" and its reply at the top.
    putThread(cid, {{"title", "T"}, {"messageCount", 4}, {"updatedAt", ts(10)}});
    putRow(cid, "m000000", {{"role", "user"}, {"text", "plan"}, {"clientId", "p0"}, {"createdAt", ts(5)}});
    putRow(cid, "m000001", {{"role", "assistant"}, {"text", "planned"}, {"replyToClientId", "p0"}, {"createdAt", ts(6)}});
    putRow(cid, "m000002", {{"role", "user"}, {"text", "tulips"}, {"clientId", "pb"}, {"createdAt", ts(2)}});
    putRow(cid, "m000003", {{"role", "assistant"}, {"text", "noted"}, {"replyToClientId", "pb"}, {"createdAt", ts(3)}});
    const QStringList stored{"m000000", "m000001", "m000002", "m000003"};
    const auto loaded = run(ThreadLoad::loadConversation(cid, uid));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ids(loaded->messages), stored);
    // Starting at time zero takes in all four rows, so only their order is tested here, not which
    // rows the date picks.
    const auto since = run(ThreadLoad::loadMessagesSince(cid, Timestamp::fromMillis(0), uid));
    ASSERT_TRUE(since);
    EXPECT_EQ(ids(since->messages), stored);
    // Rows without a slot keep their places among the others.
    const auto row = [](const char *id) { return Json{{"id", id}}; };
    const auto rowIds = [](const QList<Json> &rows) {
        QStringList out;
        for (const Json &r : rows) out << QString::fromStdString(r.value("id", std::string()));
        return out;
    };
    // "local" has no slot and keeps the second place. The numbered rows are sorted into the places
    // left over: 3, 1, 2 become 1, 2, 3 around it.
    EXPECT_EQ(rowIds(ThreadLoad::inSlotOrder({row("m000003"), row("local"), row("m000001"), row("m000002")})),
              (QStringList{"m000001", "local", "m000002", "m000003"}));
}

// A long thread whose newest message came from a computer whose clock was set back, so it is
// dated before the rest: every page is cut by the server's slots, not by dates. A row without
// a slot (another kind of client's) is found by its date.
TEST_F(ThreadLoadTest, PagesFollowTheSlotsWhateverTheDates) {
    putThread(cid, {{"title", "T"}, {"messageCount", 30}, {"updatedAt", ts(5000)}});
    // Slots 0 to 28 are dated 1000 to 1028 and slot 29 only 10, so the newest message has the
    // oldest date.
    for (int i = 0; i < 30; ++i)
        putRow(cid, ThreadDocuments::msgId(i), {{"role", i % 2 ? "assistant" : "user"}, {"text", std::to_string(i)},
                                                {"createdAt", ts(i == 29 ? 10 : 1000 + i)}});
    // This id does not have the m000000 form, so no slot can be read from it and only its date of
    // 1040 can place it.
    const QString phone = QStringLiteral("01J0000000000000000000000Z");
    putRow(cid, phone, {{"role", "user"}, {"text", "from the phone"}, {"createdAt", ts(1040)}});
    const auto slotsFrom = [](int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i) out << ThreadDocuments::msgId(i);
        return out;
    };

    // The page holds the 24 highest slots, 6 to 29, with the phone's row besides. Slot 29 must be
    // in it in spite of its date.
    const auto loaded = run(ThreadLoad::loadConversation(cid, uid));
    ASSERT_TRUE(loaded);
    // The row without a slot stands where its date puts it: after every numbered row here.
    EXPECT_EQ(ids(loaded->messages), slotsFrom(6, 30) << phone);
    // The id given is an exclusive upper end: four rows before slot 6 are slots 2 to 5.
    EXPECT_EQ(ids(run(ThreadLoad::loadOlderMessages(QStringLiteral("m000006"), cid, 4, uid))), slotsFrom(2, 6));
    // Ordered by date, the opening would begin with slot 29; by slot it is 0 to 11.
    EXPECT_EQ(ids(run(ThreadLoad::loadOpeningMessages(cid, uid))), slotsFrom(0, 12));

    // A window read by date misses the newest slot; the thread's count shows it.
    const auto since = run(ThreadLoad::loadMessagesSince(cid, Timestamp::fromMillis(1020), uid));
    ASSERT_TRUE(since);
    // The window holds slots 20 to 28 and the phone's row, with no gap between them, so the rows
    // alone give no hint that slot 29 is absent. A count of 30 says the last slot is 29, which
    // exposes it.
    EXPECT_FALSE(ThreadLoad::missesASlot(since->messages));
    EXPECT_TRUE(ThreadLoad::missesASlot(since->messages, 30));
    // This list begins at slot 6. Older slots that were not loaded do not count as missed.
    EXPECT_FALSE(ThreadLoad::missesASlot(loaded->messages, 30));
}

TEST_F(ThreadLoadTest, AMissingThreadLoadsAsNone) {
    EXPECT_FALSE(run(ThreadLoad::loadConversation(QStringLiteral("c_gone"), uid)));
    // With no document to compare, the answer is "changed", so a caller reads again instead of
    // trusting what it holds.
    EXPECT_TRUE(run(ThreadLoad::threadChangedSinceRead(QStringLiteral("c_gone"), uid)));
    // The result has three values: true for gone, false for present, and none when the read
    // failed. A caller must not treat none as gone, or a dropped connection would look like a
    // deleted thread.
    EXPECT_EQ(run(ThreadLoad::conversationIsGone(QStringLiteral("c_gone"), uid)), true);
    putThread(QStringLiteral("c_here"), {{"title", "x"}});
    EXPECT_EQ(run(ThreadLoad::conversationIsGone(QStringLiteral("c_here"), uid)), false);
    admin.failNext(CloudOp::Get, threadPath(QStringLiteral("c_here")), QStringLiteral("unavailable"));
    EXPECT_EQ(run(ThreadLoad::conversationIsGone(QStringLiteral("c_here"), uid)), std::nullopt);
}

TEST_F(ThreadLoadTest, RowsBecomeMessages) {
    // A user row with fields that load differently by role: undelivered becomes the steerState
    // "not_read", the author loses its spaces, and stopReason is left out of the metadata.
    const AgentChatMessage user = ThreadLoad::messageFromDoc(Json::parse(R"({"id":"m000001","role":"user","text":"hi",
        "blocks":[{"type":"text","text":"hi"}],"undelivered":true,"stopReason":"x","author":" system:cron ","senderId":"me",
        "createdAt":{"__timestamp":1700000000123456}})"));
    EXPECT_EQ(user.role, QStringLiteral("user"));
    EXPECT_FALSE(user.streamingEvents);
    EXPECT_EQ(user.metadata, (Json{{"author", "system:cron"}, {"steerState", "not_read"}}));
    // The stored time is in microseconds, and the part below a millisecond is cut off:
    // 1700000000123456 becomes 1'700'000'000'123.
    EXPECT_EQ(user.timestamp, Timestamp::fromMillis(1'700'000'000'123));
    EXPECT_EQ(user.senderId, QStringLiteral("me"));
    EXPECT_TRUE(ThreadLoad::isSystemTurnStart(user));

    // An unknown role reads as assistant, and a numeric text becomes its digits.
    const AgentChatMessage bot = ThreadLoad::messageFromDoc(Json::parse(R"({"id":"X","role":"bot","text":7,"moment":"m","actions":[{"a":1},2],
        "blocks":[{"type":"media","url":"https://u/1","durationSec":2.7,"localOnly":true,"expired":"yes","context":{"k":1}},{"type":"media"}]})"));
    EXPECT_EQ(bot.role, QStringLiteral("assistant"));
    EXPECT_EQ(bot.content, QStringLiteral("7"));
    // Only objects are kept as actions, so the 2 is dropped. A moment without a ref gets an empty
    // ref.
    EXPECT_EQ(bot.metadata, (Json{{"moment", "m"}, {"ref", ""}, {"actions", Json::array({{{"a", 1}}})}}));
    ASSERT_TRUE(bot.mediaAttachments);
    // The second media block has no url and yields no attachment.
    ASSERT_EQ(bot.mediaAttachments->size(), 1);
    const ChatMediaAttachment &a = bot.mediaAttachments->front();
    // The block names no media type, and image is the default.
    EXPECT_EQ(a.type, QStringLiteral("image"));
    // Fractions of a second are cut, not rounded: 2.7 gives 2.
    EXPECT_EQ(a.duration, 2);
    EXPECT_TRUE(a.localOnly);
    // A text such as "yes" does not count as true for a flag.
    EXPECT_FALSE(a.expired);
    EXPECT_EQ(a.context, (Json{{"k", 1}}));
    EXPECT_FALSE(ThreadLoad::isSystemTurnStart(bot));
    EXPECT_FALSE(ThreadLoad::isSystemAuthor(Json("sys:")));
}

TEST_F(ThreadLoadTest, FurtherPages) {
    putThread(cid, {{"title", "T"}});
    for (int i = 0; i < 30; ++i)
        putRow(cid, ThreadDocuments::msgId(i), {{"role", i % 2 ? "assistant" : "user"}, {"text", std::to_string(i)}, {"createdAt", ts(1000 + i)}});
    const auto opening = run(ThreadLoad::loadOpeningMessages(cid, uid));
    EXPECT_EQ(opening.size(), 12);
    EXPECT_EQ(opening.front().id, QStringLiteral("m000000"));
    const auto older = run(ThreadLoad::loadOlderMessages(QStringLiteral("m000010"), cid, 4, uid));
    EXPECT_EQ(ids(older), (QStringList{"m000006", "m000007", "m000008", "m000009"}));
    // An empty id or the id of a row that is not stored gives an empty page, not the newest one.
    EXPECT_TRUE(run(ThreadLoad::loadOlderMessages(QString(), cid, 4, uid)).isEmpty());
    EXPECT_TRUE(run(ThreadLoad::loadOlderMessages(QStringLiteral("m000099"), cid, 4, uid)).isEmpty());
    const auto since = run(ThreadLoad::loadMessagesSince(cid, Timestamp::fromMillis(1006), uid));
    ASSERT_TRUE(since);
    // From 1006 to 1029 there are 24 rows, which fills the page. The start time is inclusive,
    // since the row dated 1006 comes first.
    EXPECT_TRUE(since->full);
    EXPECT_EQ(since->messages.front().id, QStringLiteral("m000006"));
    const auto tail = run(ThreadLoad::loadMessagesSince(cid, Timestamp::fromMillis(1020), uid));
    ASSERT_TRUE(tail);
    // From 1020 to 1029 there are ten rows, fewer than a full page of 24.
    EXPECT_FALSE(tail->full);
    EXPECT_EQ(tail->messages.size(), 10);
}

TEST_F(ThreadLoadTest, AFullSincePageCountsRowsBeforeFolding) {
    putThread(cid, {{"title", "T"}});
    // Twenty-four tool-only rows fill the page and then fold into one message. Judging by the
    // folded list would report a short page and hide that more may follow. The temporary string
    // lives until the call returns, and toolRow makes its own copies.
    for (int i = 0; i < 24; ++i) toolRow(("t" + std::to_string(100 + i)).c_str(), 2000 + i);
    const auto page = run(ThreadLoad::loadMessagesSince(cid, Timestamp::fromMillis(2000), uid));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->full);
    EXPECT_EQ(page->messages.size(), 1);
}

} // namespace
} // namespace qh::test
