/*
 * The first cases parse literal JSON with ActionRequiredItem::fromJson and check field spellings,
 * type conversion and the card context. The last one follows an event further: the item yields an
 * ApprovalEvent, and ApprovalCards::toLoop turns that into a Loop. It shows which raw fields
 * survive both steps, and how an approval kind makes an event a gate. Everything runs on in-memory
 * values, without a server or cloud store.
 */
#include <gtest/gtest.h>

#include "services/loops/model/approval_cards.h"
#include "services/loops/model/card_context.h"
#include "services/loops/model/loop.h"
#include "features/requests/action_required_item.h"
#include "json_fixtures.h"
#include "platform/json_fields.h"

using namespace qh;
using qh::test::j;

namespace {

TEST(ActionWidgetConfigTest, InteractionIdeaAndMusicFields) {
    // Several fields are given under two keys, or with a null, empty or wrongly typed value, so
    // that one parse shows both precedence and conversion.
    const ActionWidgetConfig c = ActionRequiredItem::fromJson(j(R"({"widgetConfig":{
        "platform":null,"interactionPlatform":"x","target_avatar_id":"av2","targetAvatarName":"Mia",
        "postId":"p1","post_url":"https://x/p1","targetPostUrl":"https://x/first","conversation_id":"dm1","conversationId":"chat_1",
        "reason":"","interactionReason":"skipped: the first present key wins even when empty",
        "lastError":"late","track_title":"Song","cover_url":"https://c/1.png","regenSlot":"2","userNotes":"warmer",
        "contentTitle":"Spring","script":"Open on the sea","durationSeconds":30.9,"slideScripts":["one",null,"","two"],
        "lyricsSample":"la la","musicStyle":"folk","instrumental":"true","projectId":"pr1","agentId":"ag1"}})")).widgetConfig;
    // The null under platform leaves room for the value of interactionPlatform.
    EXPECT_EQ(c.interactionPlatform, "x");
    EXPECT_EQ(c.targetAvatarId, "av2");
    EXPECT_EQ(c.targetAvatarName, "Mia");
    EXPECT_EQ(c.postId, "p1");
    // targetPostUrl is taken ahead of post_url, which is also present.
    EXPECT_EQ(c.targetPostUrl, "https://x/first");
    // The two spellings feed two members, so treating them as aliases would mix "dm1" with
    // "chat_1".
    EXPECT_EQ(c.interactionConversationId, "dm1");
    EXPECT_EQ(c.conversationId, "chat_1");
    // An empty text stops the search through the keys; only a missing or null value lets it go on.
    EXPECT_EQ(c.interactionReason, "");
    EXPECT_EQ(c.lastError, "late");
    EXPECT_EQ(c.trackTitle, "Song");
    EXPECT_EQ(c.coverUrl, "https://c/1.png");
    // The slot arrives as the text "2" and is stored as a number.
    EXPECT_EQ(c.regenSlot, 2);
    EXPECT_EQ(c.userNotes, "warmer");
    EXPECT_EQ(c.contentTitle, "Spring");
    EXPECT_EQ(c.script, "Open on the sea");
    // 30.9 seconds becomes 30, as the fraction is discarded.
    EXPECT_EQ(c.durationSeconds, 30);
    // Four entries go in and two come out: null and the empty text are skipped.
    EXPECT_EQ(c.slideScripts, (QStringList{"one", "two"}));
    EXPECT_EQ(c.lyricsSample, "la la");
    EXPECT_EQ(c.musicStyle, "folk");
    EXPECT_FALSE(c.instrumental) << "only the boolean true counts";
    EXPECT_EQ(c.projectId, "pr1");
    EXPECT_EQ(c.agentId, "ag1");

    const ActionWidgetConfig empty = ActionRequiredItem::fromJson(Json::object()).widgetConfig;
    // The optional fields hold no value for an empty event, and instrumental defaults to false.
    EXPECT_FALSE(empty.regenSlot || empty.interactionPlatform || empty.instrumental);
    EXPECT_TRUE(empty.slideScripts.isEmpty());
    EXPECT_TRUE(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"instrumental":true}})")).widgetConfig.instrumental);
}

TEST(ActionWidgetConfigTest, OnlyConsultedListKeysMustBeLists) {
    // A wrong type under image_urls does no harm when media_urls has supplied the list first.
    EXPECT_EQ(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"media_urls":["a"],"image_urls":"b"}})")).widgetConfig.mediaUrls,
              QStringList{"a"});
    // Here the first key is null, so mediaUrls is consulted and its text raises the error.
    EXPECT_THROW(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"media_urls":null,"mediaUrls":"b"}})")), ActionRequiredItemError);
    EXPECT_THROW(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"slideScripts":"one"}})")), ActionRequiredItemError);
    // Bad numbers are treated more mildly than bad lists: the slot stays empty and the item is
    // still parsed.
    EXPECT_EQ(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"regenSlot":"two"}})")).widgetConfig.regenSlot, std::nullopt);
}

TEST(ActionWidgetConfigTest, TheItemCarriesItsEventsCardContext) {
    const Json event = j(R"({"eventId":"e1","sourceAgent":"ag7","widgetConfig":{"contentTitle":"Spring drop"}})");
    const ActionRequiredItem item = ActionRequiredItem::fromJson(event);
    // The item's context must equal the one read directly from the raw event, so both routes to a
    // card agree.
    EXPECT_EQ(item.cardContext, CardContext::read({event}));
    EXPECT_EQ(json::text(item.cardContext, "content_title"), "Spring drop");
    EXPECT_EQ(json::text(item.cardContext, "sender_agent_id"), "ag7");
    EXPECT_EQ(ActionRequiredItem::fromJson(Json::object()).cardContext, CardContext::read({Json::object()}));
}

TEST(ActionRequiredItemTest, AnItemGivesTheFieldsOfItsActivityCard) {
    // format, media_type and content_type deliberately disagree, which would reveal a value copied
    // into the wrong config field. The event has no title, so that the default can be checked.
    const ActionRequiredItem item = ActionRequiredItem::fromJson(j(R"({"eventId":"ev9","reviewId":"idea-4",
        "sourceAgent":"writer","avatarId":"av1","avatarName":"Mia","body":"b","description":"d",
        "selectedPlatforms":["ig"],"status":"pending","createdAt":"2026-03-01T10:00:00Z","lastError":"",
        "widgetType":"content_suggestion","context":{"content_title":"Spring"},
        "widgetConfig":{"hook":"Ten ways","angle":"a","stage":"review","format":"video","media_type":"image",
        "content_type":"text","interaction_type":"dm","conversationId":"c1","editorUrl":"https://app.test/board/1",
        "projectId":"p1","agentId":"ag1"}})"));
    const ApprovalEvent e = item.approvalEvent();
    EXPECT_EQ(e.eventId, "ev9");
    EXPECT_EQ(e.reviewId, "idea-4");
    EXPECT_EQ(e.sourceAgent, "writer");
    EXPECT_EQ(e.avatarName, "Mia");
    // This default title is used because the event names none; avatarName, body and description do
    // not stand in for it.
    EXPECT_EQ(e.title, "Action Required");
    EXPECT_EQ(e.selectedPlatforms, QStringList{"ig"});
    // The snake_case widget type comes out in its camelCase form.
    EXPECT_EQ(e.widgetType, "contentSuggestion");
    // No approval_kind is given, so the event does not count as an agent decision.
    EXPECT_FALSE(e.agentDecision);
    ASSERT_TRUE(e.createdAt);
    // The trailing Z makes the time UTC, so the expected milliseconds are built in UTC and do not
    // depend on the machine's time zone.
    EXPECT_EQ(e.createdAt->millis(), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(e.config.hook, "Ten ways");
    EXPECT_EQ(e.config.stage, "review");
    EXPECT_EQ(e.config.mediaType, "image");
    EXPECT_EQ(e.config.contentType, "text");
    EXPECT_EQ(e.config.interactionType, "dm");
    EXPECT_EQ(e.config.editorUrl, "https://app.test/board/1");
    EXPECT_EQ(e.config.agentId, "ag1");
    EXPECT_FALSE(e.config.approvalKind);
    // The title comes from the event's own context block, as widgetConfig has no content title
    // here.
    EXPECT_EQ(json::string(e.cardContext, "content_title"), "Spring");

    // A content idea under review is a card that waits on the person, with its run fields.
    const Loop card = ApprovalCards::toLoop(e);
    // The reference is built from the event id "ev9", not from the review id "idea-4", although
    // that one looks like an idea reference.
    EXPECT_EQ(card.sourceRef, "idea:ev9");
    EXPECT_EQ(card.runEditorUrl(), "https://app.test/board/1");
    EXPECT_EQ(json::string(card.runMap(), "agent_id"), "ag1");

    // A gate is known by its approval kind, whatever its widget.
    const ActionRequiredItem gate = ActionRequiredItem::fromJson(
        j(R"({"eventId":"g1","widgetType":"approval","widgetConfig":{"approval_kind":"paid"}})"));
    // The widget type is plain "approval"; approval_kind alone sets agentDecision, and the kind
    // then reads "gate".
    EXPECT_TRUE(gate.approvalEvent().agentDecision);
    EXPECT_EQ(ApprovalCards::_kindOf(gate.approvalEvent()), "gate");
}

} // namespace
