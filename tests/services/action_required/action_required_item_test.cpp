/*
 * Each case feeds literal JSON to ActionRequiredItem::fromJson and inspects the item that comes
 * back. The checks cover which spelling of a key is read, how a value of the wrong type is
 * converted or refused, and the card context taken from the same event. The cases share no state
 * and need no server or account.
 */
#include <gtest/gtest.h>

#include "features/loops/model/card_context.h"
#include "features/requests/action_required_item.h"
#include "json_fixtures.h"
#include "platform/json_fields.h"

using namespace qh;
using qh::test::j;

namespace {

TEST(ActionWidgetConfigTest, InteractionIdeaAndMusicFields) {
    // The null platform does not block interactionPlatform, while the empty reason counts as
    // present and hides interactionReason.
    const ActionWidgetConfig c = ActionRequiredItem::fromJson(j(R"({"widgetConfig":{
        "platform":null,"interactionPlatform":"x","target_avatar_id":"av2","targetAvatarName":"Mia",
        "postId":"p1","post_url":"https://x/p1","targetPostUrl":"https://x/first","conversation_id":"dm1","conversationId":"chat_1",
        "reason":"","interactionReason":"skipped: the first present key wins even when empty",
        "lastError":"late","track_title":"Song","cover_url":"https://c/1.png","regenSlot":"2","userNotes":"warmer",
        "contentTitle":"Spring","script":"Open on the sea","durationSeconds":30.9,"slideScripts":["one",null,"","two"],
        "lyricsSample":"la la","musicStyle":"folk","instrumental":"true","projectId":"pr1","agentId":"ag1"}})")).widgetConfig;
    EXPECT_EQ(c.interactionPlatform, "x");
    EXPECT_EQ(c.targetAvatarId, "av2");
    EXPECT_EQ(c.targetAvatarName, "Mia");
    EXPECT_EQ(c.postId, "p1");
    // With both post_url and targetPostUrl given, targetPostUrl wins.
    EXPECT_EQ(c.targetPostUrl, "https://x/first");
    // conversation_id and conversationId are not two spellings of one field here: "dm1" and
    // "chat_1" land in separate members.
    EXPECT_EQ(c.interactionConversationId, "dm1");
    EXPECT_EQ(c.conversationId, "chat_1");
    EXPECT_EQ(c.interactionReason, "");
    EXPECT_EQ(c.lastError, "late");
    EXPECT_EQ(c.trackTitle, "Song");
    EXPECT_EQ(c.coverUrl, "https://c/1.png");
    // A number held in text is converted, so "2" becomes 2.
    EXPECT_EQ(c.regenSlot, 2);
    EXPECT_EQ(c.userNotes, "warmer");
    EXPECT_EQ(c.contentTitle, "Spring");
    EXPECT_EQ(c.script, "Open on the sea");
    // The fraction is cut off, not rounded: 30.9 gives 30.
    EXPECT_EQ(c.durationSeconds, 30);
    // Null and empty entries are dropped and the rest keep their order.
    EXPECT_EQ(c.slideScripts, (QStringList{"one", "two"}));
    EXPECT_EQ(c.lyricsSample, "la la");
    EXPECT_EQ(c.musicStyle, "folk");
    EXPECT_FALSE(c.instrumental) << "only the boolean true counts";
    EXPECT_EQ(c.projectId, "pr1");
    EXPECT_EQ(c.agentId, "ag1");

    const ActionWidgetConfig empty = ActionRequiredItem::fromJson(Json::object()).widgetConfig;
    EXPECT_FALSE(empty.regenSlot || empty.interactionPlatform || empty.instrumental);
    EXPECT_TRUE(empty.slideScripts.isEmpty());
    EXPECT_TRUE(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"instrumental":true}})")).widgetConfig.instrumental);
}

TEST(ActionWidgetConfigTest, OnlyConsultedListKeysMustBeLists) {
    // image_urls is a text, yet nothing throws, because media_urls has already given the list.
    EXPECT_EQ(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"media_urls":["a"],"image_urls":"b"}})")).widgetConfig.mediaUrls,
              QStringList{"a"});
    // The null media_urls passes the search on to mediaUrls, whose text is then refused.
    EXPECT_THROW(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"media_urls":null,"mediaUrls":"b"}})")), ActionRequiredItemError);
    EXPECT_THROW(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"slideScripts":"one"}})")), ActionRequiredItemError);
    // An unreadable slot number leaves the field unset instead of throwing.
    EXPECT_EQ(ActionRequiredItem::fromJson(j(R"({"widgetConfig":{"regenSlot":"two"}})")).widgetConfig.regenSlot, std::nullopt);
}

TEST(ActionWidgetConfigTest, TheItemCarriesItsEventsCardContext) {
    const Json event = j(R"({"eventId":"e1","sourceAgent":"ag7","widgetConfig":{"contentTitle":"Spring drop"}})");
    const ActionRequiredItem item = ActionRequiredItem::fromJson(event);
    EXPECT_EQ(item.cardContext, CardContext::read({event}));
    // contentTitle sits inside widgetConfig and sourceAgent at the top level; the context holds
    // both flat, under snake_case keys.
    EXPECT_EQ(json::text(item.cardContext, "content_title"), "Spring drop");
    EXPECT_EQ(json::text(item.cardContext, "sender_agent_id"), "ag7");
    EXPECT_EQ(ActionRequiredItem::fromJson(Json::object()).cardContext, CardContext::read({Json::object()}));
}

} // namespace
