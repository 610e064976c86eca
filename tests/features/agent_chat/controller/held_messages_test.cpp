/*
 * Checks the rules that decide where typed text goes while a turn runs, how thread ids are built
 * and compared, and how a reply is shortened for its announcement. Most cases pass plain values to
 * free functions and compare what comes back, so they need no fixture, server or event loop. The
 * composer cases come last: one calls a static text builder, the other drives a single controller
 * through steps that build on each other and must stay in order.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/composer_state.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/held_rules.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/chat_media_attachment.h"

using qh::ChatMediaAttachment;
using qh::HeldMessage;
using qh::Json;
using C = qh::SearchAgentController;

namespace {

// Leaves title, description and metadata unset, so a test adds just the field whose effect it
// checks.
ChatMediaAttachment image(const QString &url) {
    ChatMediaAttachment a;
    a.type = QStringLiteral("image");
    a.url = url;
    return a;
}

// Keeps order and repeats, so one list comparison shows both the merge order and a failure to drop
// a duplicate.
QStringList urls(const QList<ChatMediaAttachment> &list) {
    QStringList out;
    for (const auto &a : list) out << a.url;
    return out;
}

qh::AgentChatMessage userMessage(const QString &content, std::optional<Json> metadata = std::nullopt) {
    qh::AgentChatMessage m;
    m.role = QStringLiteral("user");
    m.content = content;
    m.metadata = std::move(metadata);
    return m;
}

TEST(HeldMessages, SteersThenHeldTextsJoinTrimmedWithEachAttachmentOnce) {
    // The blank steer vanishes and the other texts are trimmed, giving "first steer" and "held"
    // joined by one newline. The urls arrive as a, empty, b, a: the empty one is dropped and the
    // second a is not repeated.
    const auto combined = qh::held_rules::nextMessageAfterTurn(
        {"  first steer ", "   "},
        {HeldMessage{" held \n", {image("a"), image(""), image("b")}, "c1", true}, HeldMessage{"", {image("a")}, "", false}});
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->text, "first steer\nheld");
    EXPECT_EQ(urls(combined->mediaAttachments), (QStringList{"a", "b"}));
    // The combined message takes over neither "c1" nor the nextTurn flag of the held message that
    // went into it.
    EXPECT_EQ(combined->conversationId, "");
    EXPECT_FALSE(combined->nextTurn);

    // A url of one space counts as no attachment, so with blank texts there is nothing to send and
    // the result is empty.
    EXPECT_FALSE(qh::held_rules::nextMessageAfterTurn({" ", ""}, {HeldMessage{" ", {image(" ")}, "", false}}));
}

TEST(HeldMessages, RestoringPutsTheHeldTextBeforeTheComposersOwn) {
    const HeldMessage held{"held text", {image("a"), image("b")}, "c1", true};
    // The held images a and b come first, then the composer's b and c; b is already there, so the
    // result is a, b, c.
    const HeldMessage withText = qh::held_rules::restoredComposer({image("b"), image("c")}, "typed meanwhile", held);
    EXPECT_EQ(withText.text, "held text\ntyped meanwhile");
    EXPECT_EQ(urls(withText.mediaAttachments), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(withText.nextTurn);
    // Whitespace in the composer adds nothing, not even the joining newline.
    EXPECT_EQ(qh::held_rules::restoredComposer({}, "   ", held).text, "held text");
}

TEST(HeldMessages, SteerBookkeepingAgainstReportsAndTheStoredThread) {
    // " a " matches the known "a" once trimmed, the empty text is dropped and the second "b" is
    // counted once.
    EXPECT_EQ(qh::held_rules::steersFromElsewhere({" a ", "b", "", "b", "c"}, {"a"}), (QStringList{"b", "c"}));

    const QList<qh::AgentChatMessage> stored{
        userMessage(" stored steer "), userMessage("unread", Json{{"steerState", "not_read"}}),
        [] {
            auto m = userMessage("said by the agent");
            m.role = QStringLiteral("assistant");
            return m;
        }()};
    // Matching ignores outer spaces, but results keep the pending text as it was given, hence "
    // unread" with its space. A steer stored as not_read is no longer pending and is reported by
    // steersNotRead instead. The same words from the assistant don't settle a steer, because the
    // role counts too.
    const QStringList pending{"stored steer", " unread", "said by the agent", "new"};
    EXPECT_EQ(qh::held_rules::steersStillPending(pending, stored), (QStringList{"said by the agent", "new"}));
    EXPECT_EQ(qh::held_rules::steersNotRead(pending, stored), (QStringList{" unread"}));

    // Without client ids the steerClientIds key is left out rather than stored as an empty array.
    EXPECT_EQ(qh::held_rules::steerMetadata({}), (Json{{"steer", true}}));
    EXPECT_EQ(qh::held_rules::steerMetadata({"x"}), (Json{{"steer", true}, {"steerClientIds", Json::array({"x"})}}));
}

TEST(HeldMessages, OnlyNextTurnMessagesOfTheThreadSurviveAStop) {
    const QList<HeldMessage> held{HeldMessage{"next here", {}, "c_legacy_chat_1", true},
                                  HeldMessage{"composer", {}, "c_legacy_chat_1", false},
                                  HeldMessage{"next elsewhere", {}, "chat_2", true}};
    // "chat_1" also matches its stored form "c_legacy_chat_1". A message lands in the first list
    // only if both the thread and nextTurn fit, so the other two each fail one condition and go to
    // the rest.
    const auto [next, rest] = qh::held_rules::splitHeldOnStop(held, "chat_1");
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].text, "next here");
    EXPECT_EQ(rest.size(), 2);
}

TEST(SubmitRouting, WhereTypedTextGoesWhileATurnIsBusy) {
    // (attachments, thread open, busy)
    EXPECT_TRUE(qh::held_rules::mayHoldForNextTurn(true, true, true));
    EXPECT_FALSE(qh::held_rules::mayHoldForNextTurn(true, false, true));
    EXPECT_FALSE(qh::held_rules::mayHoldForNextTurn(true, true, false));
    // Attachments decide between the two: text with an image can't be queued as a steer but may be
    // held, and neither applies when no turn is busy.
    EXPECT_TRUE(qh::held_rules::mayQueueAsSteer(false, true, true));
    EXPECT_FALSE(qh::held_rules::mayQueueAsSteer(true, true, true));
    EXPECT_FALSE(qh::held_rules::mayQueueAsSteer(false, true, false));

    // A true first argument leads to Steer. Otherwise the second one picks Hold or Send, and
    // either input of typedWaitsForTurn is enough for Hold.
    EXPECT_EQ(qh::held_rules::routeTypedWhileLive(true, false), qh::held_rules::TypedRoute::Steer);
    EXPECT_EQ(qh::held_rules::routeTypedWhileLive(false, qh::held_rules::typedWaitsForTurn(false, true)), qh::held_rules::TypedRoute::Hold);
    EXPECT_EQ(qh::held_rules::routeTypedWhileLive(false, qh::held_rules::typedWaitsForTurn(true, false)), qh::held_rules::TypedRoute::Hold);
    EXPECT_EQ(qh::held_rules::routeTypedWhileLive(false, qh::held_rules::typedWaitsForTurn(false, false)), qh::held_rules::TypedRoute::Send);
}

TEST(SubmitRouting, ThreadIdsCountDownFromTheEnd) {
    // The number is 9999999999999 minus the milliseconds: 9999999999999 - 1700000000000 =
    // 8299999999999.
    EXPECT_EQ(qh::thread_rules::newThreadId(1'700'000'000'000), "chat_8299999999999");
    // The difference is 999 here, padded to 13 digits; without the zeros, text order would no
    // longer follow number order.
    EXPECT_EQ(qh::thread_rules::newThreadId(9'999'999'999'000), "chat_0000000000999");
    // One millisecond later gives an id one lower, so newer threads sort first by id.
    EXPECT_LT(qh::thread_rules::newThreadId(1'700'000'000'001), qh::thread_rules::newThreadId(1'700'000'000'000));
}

TEST(SameThread, StoredFormsDecide) {
    EXPECT_TRUE(qh::thread_rules::isSameThread("chat_123", "c_legacy_chat_123"));
    EXPECT_TRUE(qh::thread_rules::isSameThread(" c_abc ", "c_abc"));
    // Two empty ids are not the same thread, so a chat without an id never matches another one.
    EXPECT_FALSE(qh::thread_rules::isSameThread("", ""));
    EXPECT_FALSE(qh::thread_rules::isSameThread(std::nullopt, "chat_1"));
    EXPECT_FALSE(qh::thread_rules::isSameThread("chat_1", "chat_2"));
}

TEST(ReplyAnnouncement, LongRepliesAreCutTo139CharactersAndAnEllipsis) {
    // 138 + 2 + 60 = 200 characters, with a space as the 139th. The cut ends on that space, which
    // is removed before the ellipsis, so this body has 139 characters rather than 140.
    const QString longReply = QString(138, QLatin1Char('a')) + QStringLiteral(" b") + QString(60, QLatin1Char('c'));
    const QString body = qh::turn_rules::announcementBody(longReply);
    EXPECT_EQ(body, QString(138, QLatin1Char('a')) + QStringLiteral("…"));
    // Exactly 140 characters still fit and stay whole; 200 become 139 plus the ellipsis.
    EXPECT_EQ(qh::turn_rules::announcementBody(QString(140, QLatin1Char('x'))), QString(140, QLatin1Char('x')));
    EXPECT_EQ(qh::turn_rules::announcementBody(QString(200, QLatin1Char('x'))).size(), 140);
}

} // namespace

namespace {

TEST(ComposerText, TheAgentIsToldAboutAttachedImages) {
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
    EXPECT_EQ(qh::ComposerState::buildQueryWithImageAttachmentContext("look", {video}), "look");
    // The name comes from original_filename, else the title, else the word "image". A description
    // is quoted with its spaces as they are, a blank one is left out, and the video gets no line.
    EXPECT_EQ(qh::ComposerState::buildQueryWithImageAttachmentContext("look", {described, video, blank, nameless}),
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
    qh::AgentChatConversation card;
    card.id = QStringLiteral("c_card_42");
    chat.setCurrentConversation(card);
    EXPECT_EQ(chat.composerHint(), "What would you like to change?");
    card.id = QStringLiteral("c_other");
    chat.setCurrentConversation(card);
    EXPECT_EQ(chat.composerHint(), "Message");
    // The same id "c_other" gave the plain hint just before, so a thread counts as a card thread
    // by its id's form or by being named here.
    chat.setCardThreadId(QStringLiteral("c_other"));
    EXPECT_EQ(chat.composerHint(), "What would you like to change?");

    chat.composer()->setPendingImageAttachments({image("u1"), image("u2")});
    chat.composer()->updatePendingImageDescription(1, "  sunset ");
    // There are only two images, so index 5 must be tolerated and leave the description at index 1
    // alone.
    chat.composer()->updatePendingImageDescription(5, "ignored");
    EXPECT_EQ(chat.composer()->pendingImageAttachments()[1].description, "sunset");
    // A blank description clears the optional instead of storing an empty string.
    chat.composer()->updatePendingImageDescription(1, " ");
    EXPECT_FALSE(chat.composer()->pendingImageAttachments()[1].description);
    chat.composer()->removePendingImageAttachmentAt(0);
    // Consuming hands over the list and empties it, so the same images can't go out with a second
    // message.
    const auto taken = chat.composer()->consumePendingImageAttachments();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].url, "u2");
    EXPECT_TRUE(chat.composer()->pendingImageAttachments().isEmpty());
}

} // namespace
