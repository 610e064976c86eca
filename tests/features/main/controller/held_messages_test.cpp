/*
 * Exercises the parts of SearchAgentController that decide what happens to text typed while a turn
 * is running, and the text helpers around them. Most cases call static functions with plain
 * values, so no sign-in or network is set up; the composer case builds a controller and changes
 * its state step by step. Steers and held messages are kept apart on the way in, then joined into
 * one message after the turn, restored to the composer, or split when the turn is stopped.
 */
#include <gtest/gtest.h>
#include "features/main/controller/search_agent_controller.h"

using qh::ChatMediaAttachment;
using qh::HeldMessage;
using qh::Json;
using C = qh::SearchAgentController;

namespace {

ChatMediaAttachment image(const QString &url) {
    ChatMediaAttachment a;
    a.type = QStringLiteral("image");
    a.url = url;
    return a;
}

QStringList urls(const QList<ChatMediaAttachment> &list) {
    QStringList out;
    for (const auto &a : list) out << a.url;
    return out;
}

// Without metadata the message carries no steer state; the steer test passes some to mark a
// message as not read.
qh::AgentChatMessage userMessage(const QString &content, std::optional<Json> metadata = std::nullopt) {
    qh::AgentChatMessage m;
    m.role = QStringLiteral("user");
    m.content = content;
    m.metadata = std::move(metadata);
    return m;
}

TEST(HeldMessages, SteersThenHeldTextsJoinTrimmedWithEachAttachmentOnce) {
    // The blank steer and the empty held text add no line, so two trimmed lines remain.
    // Attachments are told apart by URL: a, empty, b, a comes out as a, b. The combined message
    // also drops the "c1" id and the next-turn flag of the first held one.
    const auto combined = C::nextMessageAfterTurn(
        {"  first steer ", "   "},
        {HeldMessage{" held \n", {image("a"), image(""), image("b")}, "c1", true}, HeldMessage{"", {image("a")}, "", false}});
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->text, "first steer\nheld");
    EXPECT_EQ(urls(combined->mediaAttachments), (QStringList{"a", "b"}));
    EXPECT_EQ(combined->conversationId, "");
    EXPECT_FALSE(combined->nextTurn);

    // Nothing usable is left here, since a URL of one space counts as blank too, so the result is
    // empty rather than a message without content.
    EXPECT_FALSE(C::nextMessageAfterTurn({" ", ""}, {HeldMessage{" ", {image(" ")}, "", false}}));
}

TEST(HeldMessages, RestoringPutsTheHeldTextBeforeTheComposersOwn) {
    const HeldMessage held{"held text", {image("a"), image("b")}, "c1", true};
    // Image b is on both sides and keeps its place among the held ones, so the order is a, b, c.
    // The next-turn flag is cleared because the text is back in the composer.
    const HeldMessage withText = C::restoredComposer({image("b"), image("c")}, "typed meanwhile", held);
    EXPECT_EQ(withText.text, "held text\ntyped meanwhile");
    EXPECT_EQ(urls(withText.mediaAttachments), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(withText.nextTurn);
    EXPECT_EQ(C::restoredComposer({}, "   ", held).text, "held text");
}

TEST(HeldMessages, SteerBookkeepingAgainstReportsAndTheStoredThread) {
    // "a" is already known once trimmed, the empty entry is skipped and the second "b" is a
    // repeat, which leaves b and c in order of arrival.
    EXPECT_EQ(C::steersFromElsewhere({" a ", "b", "", "b", "c"}, {"a"}), (QStringList{"b", "c"}));

    // Each stored message tests one rule: a trimmed match settles a steer, a not_read state moves
    // it to the not-read list, and the same words from the assistant settle nothing.
    const QList<qh::AgentChatMessage> stored{
        userMessage(" stored steer "), userMessage("unread", Json{{"steerState", "not_read"}}),
        [] {
            auto m = userMessage("said by the agent");
            m.role = QStringLiteral("assistant");
            return m;
        }()};
    const QStringList pending{"stored steer", " unread", "said by the agent", "new"};
    EXPECT_EQ(C::steersStillPending(pending, stored), (QStringList{"said by the agent", "new"}));
    // Matching trims, but the returned entry is the pending string as it was, leading space
    // included.
    EXPECT_EQ(C::steersNotRead(pending, stored), (QStringList{" unread"}));

    // With no client ids the steerClientIds key is left out altogether instead of being an empty
    // array.
    EXPECT_EQ(C::steerMetadata({}), (Json{{"steer", true}}));
    EXPECT_EQ(C::steerMetadata({"x"}), (Json{{"steer", true}, {"steerClientIds", Json::array({"x"})}}));
}

TEST(HeldMessages, OnlyNextTurnMessagesOfTheThreadSurviveAStop) {
    // The held messages name the thread as "c_legacy_chat_1" while the stop names it "chat_1", so
    // the split has to compare normalized ids. Only the first entry has both the right thread and
    // the next-turn flag; the other two go to the rest, not away.
    const QList<HeldMessage> held{HeldMessage{"next here", {}, "c_legacy_chat_1", true},
                                  HeldMessage{"composer", {}, "c_legacy_chat_1", false},
                                  HeldMessage{"next elsewhere", {}, "chat_2", true}};
    const auto [next, rest] = C::splitHeldOnStop(held, "chat_1");
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].text, "next here");
    EXPECT_EQ(rest.size(), 2);
}

TEST(SubmitRouting, WhereTypedTextGoesWhileATurnIsBusy) {
    // (attachments, thread open, busy)
    EXPECT_TRUE(C::mayHoldForNextTurn(true, true, true));
    EXPECT_FALSE(C::mayHoldForNextTurn(true, false, true));
    EXPECT_FALSE(C::mayHoldForNextTurn(true, true, false));
    // The two gates differ on attachments: a busy turn in an open thread can take plain text as a
    // steer, but text with attachments can only be held.
    EXPECT_TRUE(C::mayQueueAsSteer(false, true, true));
    EXPECT_FALSE(C::mayQueueAsSteer(true, true, true));
    EXPECT_FALSE(C::mayQueueAsSteer(false, true, false));

    EXPECT_EQ(C::routeTypedWhileLive(true, false), C::TypedRoute::Steer);
    EXPECT_EQ(C::routeTypedWhileLive(false, C::typedWaitsForTurn(false, true)), C::TypedRoute::Hold);
    EXPECT_EQ(C::routeTypedWhileLive(false, C::typedWaitsForTurn(true, false)), C::TypedRoute::Hold);
    EXPECT_EQ(C::routeTypedWhileLive(false, C::typedWaitsForTurn(false, false)), C::TypedRoute::Send);
}

TEST(SubmitRouting, ThreadIdsCountDownFromTheEnd) {
    // The number is 9999999999999 minus the milliseconds given: 1700000000000 leaves
    // 8299999999999. Zero padding to 13 digits makes string order match numeric order, so a later
    // thread sorts first.
    EXPECT_EQ(C::newThreadId(1'700'000'000'000), "chat_8299999999999");
    EXPECT_EQ(C::newThreadId(9'999'999'999'000), "chat_0000000000999");
    EXPECT_LT(C::newThreadId(1'700'000'000'001), C::newThreadId(1'700'000'000'000));
}

TEST(SameThread, StoredFormsDecide) {
    EXPECT_TRUE(C::isSameThread("chat_123", "c_legacy_chat_123"));
    EXPECT_TRUE(C::isSameThread(" c_abc ", "c_abc"));
    // Two empty ids do not count as the same thread, so a missing id can never match another
    // missing one.
    EXPECT_FALSE(C::isSameThread("", ""));
    EXPECT_FALSE(C::isSameThread(std::nullopt, "chat_1"));
    EXPECT_FALSE(C::isSameThread("chat_1", "chat_2"));
}

TEST(ReplyAnnouncement, LongRepliesAreCutTo139CharactersAndAnEllipsis) {
    // The text has 200 characters and its 139th is the space. The cut therefore ends in a space,
    // which is removed before the ellipsis, giving 139 characters in all instead of 140.
    const QString longReply = QString(138, QLatin1Char('a')) + QStringLiteral(" b") + QString(60, QLatin1Char('c'));
    const QString body = C::announcementBody(longReply);
    EXPECT_EQ(body, QString(138, QLatin1Char('a')) + QStringLiteral("…"));
    // Exactly 140 characters still fit and pass through unchanged; the cut starts above that
    // length.
    EXPECT_EQ(C::announcementBody(QString(140, QLatin1Char('x'))), QString(140, QLatin1Char('x')));
    EXPECT_EQ(C::announcementBody(QString(200, QLatin1Char('x'))).size(), 140);
}

} // namespace

namespace {

TEST(ComposerText, TheAgentIsToldAboutAttachedImages) {
    // The three images cover the choice of name: original_filename from the metadata, then the
    // title, then the plain word "image". A blank description is omitted, while a filled one is
    // quoted with its spaces. The video adds no line, and alone it leaves the query untouched.
    ChatMediaAttachment described = image("https://i/a.png");
    described.metadata = Json{{"original_filename", "beach.png"}};
    described.description = QStringLiteral(" the blue one ");
    ChatMediaAttachment blank = image("https://i/b.png");
    blank.title = QStringLiteral("b.png");
    blank.description = QStringLiteral("  ");
    ChatMediaAttachment nameless = image("https://i/c.png");
    ChatMediaAttachment video;
    video.type = QStringLiteral("video");
    video.url = QStringLiteral("https://v/x.mp4");
    EXPECT_EQ(C::_buildQueryWithImageAttachmentContext("look", {video}), "look");
    EXPECT_EQ(C::_buildQueryWithImageAttachmentContext("look", {described, video, blank, nameless}),
              "look\n\nAttached images:\n"
              "- beach.png (\" the blue one \") => https://i/a.png\n"
              "- b.png => https://i/b.png\n"
              "- image => https://i/c.png\n\n"
              "To see what is in them, use inspect_media with the URL. To change one, edit it with image_generation "
              "(is_edit true, its URL in image_urls) and answer here.");
}

TEST(ComposerText, CardThreadsAskWhatToChange) {
    C chat;
    EXPECT_EQ(chat.composerHint(), "Message");
    AgentChatConversation card;
    card.id = QStringLiteral("c_card_42");
    chat.setCurrentConversation(card);
    EXPECT_EQ(chat.composerHint(), "What would you like to change?");
    card.id = QStringLiteral("c_other");
    chat.setCurrentConversation(card);
    EXPECT_EQ(chat.composerHint(), "Message");
    // The same conversation changes its hint once its id is set as the card thread, so the hint
    // depends on that id as well as on the form of the conversation id.
    chat.setCardThreadId(QStringLiteral("c_other"));
    EXPECT_EQ(chat.composerHint(), "What would you like to change?");

    chat.setPendingImageAttachments({image("u1"), image("u2")});
    chat.updatePendingImageDescription(1, "  sunset ");
    // Only indexes 0 and 1 exist, so this call must change nothing. A blank description, as below,
    // clears the value instead of storing an empty string.
    chat.updatePendingImageDescription(5, "ignored");
    EXPECT_EQ(chat.pendingImageAttachments()[1].description, "sunset");
    chat.updatePendingImageDescription(1, " ");
    EXPECT_FALSE(chat.pendingImageAttachments()[1].description);
    chat.removePendingImageAttachmentAt(0);
    // Consuming hands over the list and empties it, so the same images cannot go out with a second
    // message.
    const auto taken = chat.consumePendingImageAttachments();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].url, "u2");
    EXPECT_TRUE(chat.pendingImageAttachments().isEmpty());
}

} // namespace
