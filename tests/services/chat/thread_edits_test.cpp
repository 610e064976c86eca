/*
 * Runs the edits made to a thread outside a normal save: renaming, hiding, streaming progress,
 * media context, and taking messages back. The store tests put documents in place, run one edit
 * and read back what changed. Retry and resend write nothing to the store here; they leave marks
 * in the shared registries under the conversation id. The remaining checks work on plain JSON
 * blocks and events.
 */
#include "thread_store_fixture.h"
#include "services/chat/thread_edits.h"

namespace qh::test {
namespace {

class ThreadEditsTest : public ThreadStoreTest {
protected:
    const QString threadId = QStringLiteral("chat_8220000000001");
    // The registries and the stored documents go by this id, while the edits are called with
    // threadId and map it themselves.
    const QString cid = QStringLiteral("c_legacy_chat_8220000000001");
    const Json ctx = Json{{"takes", Json::array({1})}};
    static Json media(const char *url) { return {{"type", "media"}, {"url", url}}; }
    // A tool block holds its url inside output, a media block at the top level, so a search by url
    // has to look in both places.
    static Json tool(const char *url) {
        return {{"type", "tool"}, {"name", "generate_image"}, {"status", "ok"}, {"output", {{"url", url}}}};
    }
};

TEST_F(ThreadEditsTest, RenameHideAndProgressWriteOnlyTheirFields) {
    putThread(cid, {{"title", "Old"}, {"visible", true}});
    admin.setServerTime(Timestamp::fromMillis(1'800'000'000'000));
    // A title of spaces is ignored and the old one stays.
    run(ThreadEdits::renameConversation(threadId, QStringLiteral("   "), uid));
    EXPECT_EQ(thread(cid)["title"], Json("Old"));
    run(ThreadEdits::renameConversation(threadId, QStringLiteral("  ") + QString(250, QLatin1Char('x')), uid));
    // The title is trimmed first and then cut: 250 letters become 200, and the leading spaces use
    // up none of them.
    EXPECT_EQ(thread(cid)["title"], Json(std::string(200, 'x')));
    // The time comes from the store's server clock set above.
    EXPECT_EQ(thread(cid)["updatedAt"], ts(1'800'000'000'000));
    run(ThreadEdits::setStreamingProgress(threadId, {{"transcript", "so far"}, {"events", Json::array()}}, uid));
    EXPECT_EQ(thread(cid)["streamingProgress"], (Json{{"transcript", "so far"}, {"events", Json::array()}}));
    run(ThreadEdits::clearStreamingProgress(threadId, uid));
    // Clearing removes the field itself; it does not leave a null behind.
    EXPECT_FALSE(thread(cid).contains("streamingProgress"));
    run(ThreadEdits::hideConversation(threadId, uid));
    EXPECT_EQ(thread(cid)["visible"], Json(false));

    // A missing thread: hiding and clearing are no failures, the rest are.
    const QString gone = QStringLiteral("c_gone");
    EXPECT_NO_THROW(run(ThreadEdits::hideConversation(gone, uid)));
    EXPECT_NO_THROW(run(ThreadEdits::clearStreamingProgress(gone, uid)));
    EXPECT_ANY_THROW(run(ThreadEdits::setStreamingProgress(gone, Json::object(), uid)));
    EXPECT_ANY_THROW(run(ThreadEdits::renameConversation(gone, QStringLiteral("x"), uid)));
    // None of the four calls may create the missing thread as a side effect.
    EXPECT_FALSE(admin.read(threadPath(gone)));
}

TEST_F(ThreadEditsTest, MediaContextGoesOnTheFirstMediaOfTheUrlElseAfterItsTool) {
    const Json both = Json::array({tool("https://m/1.png"), media("https://m/1.png"), media("https://m/1.png")});
    const Json out = ThreadEdits::withMediaContext(both, QStringLiteral("https://m/1.png"), ctx);
    // The tool comes first and has the same url, but an existing media block is preferred. Only
    // the first of the two media blocks gets the context.
    EXPECT_EQ(out, Json::array({tool("https://m/1.png"), Json{{"type", "media"}, {"url", "https://m/1.png"}, {"context", ctx}}, media("https://m/1.png")}));
    const Json onlyTool = Json::array({tool("https://m/2.png"), Json{{"type", "text"}, {"text", "x"}}});
    const Json inserted = ThreadEdits::withMediaContext(onlyTool, QStringLiteral("https://m/2.png"), ctx);
    ASSERT_EQ(inserted.size(), 3u);
    // With no media block for the url, a new one goes in right behind the tool, ahead of the text.
    EXPECT_EQ(inserted[0], onlyTool[0]);
    EXPECT_EQ(inserted[1]["type"], Json("media"));
    EXPECT_EQ(inserted[1]["url"], Json("https://m/2.png"));
    EXPECT_EQ(inserted[1]["context"], ctx);
    // Null means there is nothing to write: the url is not found, the blocks are no list, or the
    // url is empty.
    EXPECT_TRUE(ThreadEdits::withMediaContext(onlyTool, QStringLiteral("https://m/9.png"), ctx).is_null());
    EXPECT_TRUE(ThreadEdits::withMediaContext(Json("x"), QStringLiteral("https://m/2.png"), ctx).is_null());
    EXPECT_TRUE(ThreadEdits::withMediaContext(both, QString(), ctx).is_null());
}

TEST_F(ThreadEditsTest, StoredMediaContextFindsTheRowOfTheMessage) {
    putThread(cid, {{"title", "T"}});
    putRow(cid, "m000003", {{"role", "assistant"}, {"text", "look"}, {"clientId", "local-1"}, {"createdAt", ts(10)},
                           {"blocks", Json::array({{{"type", "text"}, {"text", "look"}}})}});
    // Rows are followed by createdAt, not by id. Sorted by id, m000004 would come straight after
    // m000003 and end the search before srv1 and srv2.
    putRow(cid, "srv1", {{"role", "assistant"}, {"text", ""}, {"createdAt", ts(11)}, {"blocks", Json::array({tool("https://m/a.png")})}});
    putRow(cid, "srv2", {{"role", "assistant"}, {"text", ""}, {"createdAt", ts(12)}, {"blocks", Json::array({tool("https://m/b.png")})}});
    putRow(cid, "m000004", {{"role", "user"}, {"text", "q"}, {"createdAt", ts(13)}, {"blocks", Json::array({tool("https://m/c.png")})}});
    // Found by client id; the media lives in the second tool-only row after it.
    EXPECT_TRUE(run(ThreadEdits::updateStoredMediaContext(threadId, ctx, QStringLiteral("https://m/b.png"), QStringLiteral("local-1"), uid)));
    EXPECT_EQ(row(cid, "srv2")["blocks"].size(), 2u);
    EXPECT_EQ(row(cid, "srv2")["blocks"][1]["context"], ctx);
    // The row passed on the way has a tool with another url and stays as it was.
    EXPECT_EQ(row(cid, "srv1")["blocks"].size(), 1u);
    // A positional row ends the search.
    EXPECT_FALSE(run(ThreadEdits::updateStoredMediaContext(threadId, ctx, QStringLiteral("https://m/c.png"), QStringLiteral("m000003"), uid)));
    // An unknown message gives no starting row, so the result is false although srv1 holds this
    // very url.
    EXPECT_FALSE(run(ThreadEdits::updateStoredMediaContext(threadId, ctx, QStringLiteral("https://m/a.png"), QStringLiteral("unknown"), uid)));
    EXPECT_FALSE(run(ThreadEdits::updateStoredMediaContext(QStringLiteral("c_image_1"), ctx, QStringLiteral("https://m/a.png"), QStringLiteral("m000003"), uid)));
}

TEST_F(ThreadEditsTest, RetryAndResendMarkTheNextSave) {
    AgentChatMessage stored = message(QStringLiteral("m000004"), "user", QStringLiteral("q"));
    AgentChatMessage given = message(QStringLiteral("local-a"), "assistant", QStringLiteral("a"));
    AgentChatMessage loose = message(QStringLiteral("local-b"), "assistant", QStringLiteral("b"));
    // slotMap remembers the slot given to a message that still has its local id. slotOf reads a
    // positional id directly, looks up others here, and returns nothing when neither helps.
    ThreadDocuments::registries().slotMap[cid].insert(QStringLiteral("local-a"), 5);
    EXPECT_EQ(ThreadEdits::slotOf(threadId, stored), 4);
    EXPECT_EQ(ThreadEdits::slotOf(threadId, given), 5);
    EXPECT_EQ(ThreadEdits::slotOf(threadId, loose), std::nullopt);

    // A message without a slot sets no rewind mark, but its id is remembered as taken back.
    ThreadEdits::takeBack(threadId, {loose});
    EXPECT_FALSE(ThreadDocuments::registries().rewindTo.contains(cid));
    EXPECT_TRUE(ThreadDocuments::registries().takenBack.value(cid).contains(QStringLiteral("local-b")));
    ThreadEdits::takeBack(threadId, {loose, given, stored});
    // The three messages have no slot, slot 5 and slot 4. The mark is 5, so the lowest slot in the
    // list does not decide it.
    EXPECT_EQ(ThreadDocuments::registries().rewindTo.value(cid), 5);
    // A positional id is not remembered as taken back, unlike the local one.
    EXPECT_FALSE(ThreadDocuments::registries().takenBack.value(cid).contains(QStringLiteral("m000004")));

    ThreadEdits::rewindBefore(threadId, stored);
    // Rewinding before a stored message replaces the earlier mark of 5 with that message's own
    // slot, 4.
    EXPECT_EQ(ThreadDocuments::registries().rewindTo.value(cid), 4);
    ThreadEdits::rewindBefore(threadId, loose);
    // Without a slot there is nothing to rewind to, and the earlier mark stays.
    EXPECT_EQ(ThreadDocuments::registries().rewindTo.value(cid), 4);
}

TEST_F(ThreadEditsTest, ReviewGateEchoes) {
    const Json events = Json::parse(R"([{"type":"flow_gate","gate":{"flow":"editor-review","brief":"Cut  the\nintro"}},
        {"type":"flow_gate","gate":{"flow":"approve","brief":"Other"}},{"type":"flow_gate","gate":{"flow":"editor-review","brief":" "}}])");
    // Runs of white space count as one space and the ends are trimmed, so the double space and
    // line feed in the brief do not matter.
    EXPECT_TRUE(ThreadEdits::echoesReviewGate(Json(" Cut the intro "), events));
    // The brief matches, but its gate has the flow "approve", and only "editor-review" counts.
    EXPECT_FALSE(ThreadEdits::echoesReviewGate(Json("Other"), events));
    // The third gate has a blank brief as well; two blanks are still no echo.
    EXPECT_FALSE(ThreadEdits::echoesReviewGate(Json("  "), events));
    EXPECT_FALSE(ThreadEdits::echoesReviewGate(Json(true), events));
}

} // namespace
} // namespace qh::test
