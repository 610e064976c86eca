/*
 * Tests the sheet on which a person approves or rejects an interaction such as a comment, like or
 * direct message. The first tests check the wording that follows from the interaction's type,
 * platform and target; the others run the controller with hooks that record what it sends, opens,
 * copies and reports. The platform decides much of the behaviour: an item without one belongs to
 * the app's own feed, and others count as outside. A scripted reply decides whether the sheet
 * closes.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "features/agent_chat/turn/sheets/interaction_approval_sheet_controller.h"
#include "services/requests/action_required_item.h"
#include "run_task.h"

using namespace qh;
using qh::test::runTask;
using C = InteractionApprovalSheetController;

namespace {

// Goes through the JSON parser, so the tests cover the reading of fields as well. The three keys
// set here overwrite any of the same name in the given item.
ActionRequiredItem interactionOf(Json config, Json item = Json::object()) {
    item["eventId"] = "ev3";
    item["widgetType"] = "interaction_approval";
    item["widgetConfig"] = std::move(config);
    return ActionRequiredItem::fromJson(item);
}

TEST(InteractionApprovalSheetRules, HeadingsAndSubheadings) {
    // One character over the limit, so the preview must be cut to 60 and given an ellipsis; a text
    // of exactly 60 would not show the cut.
    const QString p61 = QString(61, u'a');
    struct Case {
        const char *type;
        QString name, preview;
        QString subheading;
    };
    // Wording falls back step by step: a comment uses name and preview, then the name alone, then
    // the preview alone, then a general phrase. A message or follow without a name, and an unknown
    // type, show the item's title instead.
    const Case cases[] = {
        {"dm", "Nova", "hi", "DM to Nova"},
        {"dm", "", "hi", "The title"},
        {"comment", "Nova", "Great day", "Comment on Nova's post: \"Great day\""},
        {"comment", "Nova", "", "Comment on a post by Nova"},
        {"comment", "", "Great day", "Comment on: \"Great day\""},
        {"comment", "", "", "Comment on a Quarnhold post"},
        {"comment_reply", "Nova", "", "Reply to Nova's comment"},
        {"comment_reply", "", "", "Reply to a comment on your post"},
        {"like", "Nova", p61, "Like Nova's post: \"" + QString(60, u'a') + "…\""},
        {"repost", "", "x", "Repost: \"x\""},
        {"follow", "Nova", "", "Follow Nova"},
        {"follow", "", "", "The title"},
        {"poke", "Nova", "x", "The title"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(C::subheadingFor({c.type, c.name, c.preview, "The title"}), c.subheading) << c.type;
    // An unknown type gets general wording and a general icon, so a new type from the server still
    // shows a usable sheet.
    EXPECT_EQ(C::headingFor("poke"), "Review Interaction");
    EXPECT_EQ(C::headerIconFor("poke"), "notifications");
    EXPECT_EQ(C::headingFor("comment_reply"), "Review Reply");

    EXPECT_EQ(C::infoLineFor("dm"), "No need to send it yourself. If you do, it will be sent twice.");
    EXPECT_EQ(C::infoLineFor("repost"), "No need to repost it yourself. If you do, it will be reposted twice.");
    EXPECT_EQ(C::infoLineFor("poke"), "No need to post it yourself. If you do, it will be posted twice.");
    EXPECT_EQ(C::infoLineFor("follow"), "No need to follow them yourself.");
    // A padded platform is still outside, but its open label falls back.
    EXPECT_TRUE(C::isExternalPlatform(" twitter "));
    // Padding and capitals do not turn the app's own platform into an outside one, and an empty
    // name counts as the own feed too.
    EXPECT_FALSE(C::isExternalPlatform(" Quarnhold"));
    EXPECT_FALSE(C::isExternalPlatform(""));
    // The label is looked up by the exact name, unlike the outside check, so the padded one gets
    // the general text.
    EXPECT_EQ(C::openLabelFor(" twitter "), "Open post");
    EXPECT_EQ(C::openLabelFor("twitter"), "Open in X");
}

TEST(InteractionApprovalSheetRules, WhatTheSheetShowsForAnItem) {
    // No platform is given, so this is the own feed, where approving also sends; hence the longer
    // button text.
    C ownLike(interactionOf(Json{{"interaction_type", "like"}}));
    EXPECT_FALSE(ownLike.showGoingTo());
    EXPECT_EQ(ownLike.summary(), "");
    EXPECT_EQ(ownLike.rejectLabel(), "Reject");
    EXPECT_EQ(ownLike.approveLabel(), "Approve & Send");
    EXPECT_EQ(ownLike.subheading(), "Like a Quarnhold post");

    // The type is matched without regard to case. With no target name the id "a9" takes its place
    // in the subheading, and the footer uses the trimmed avatar name.
    C dm(interactionOf(Json{{"interaction_type", "DM"}, {"platform", "twitter"}, {"target_avatar_id", "a9"},
                            {"conversation_id", "c1"}},
                       Json{{"description", "Hello there"}, {"avatarName", " Nova "}}));
    EXPECT_EQ(dm.heading(), "Review Direct Message");
    EXPECT_EQ(dm.draftLabel(), "Message");
    EXPECT_EQ(dm.copyLabel(), "Copy Comment");
    EXPECT_EQ(dm.approveLabel(), "Approve");
    EXPECT_EQ(dm.rejectLabel(), "Dismiss");
    EXPECT_EQ(dm.avatarChip(), "@a9");
    EXPECT_TRUE(dm.showConversationChip());
    EXPECT_EQ(dm.subheading(), "DM to a9");
    EXPECT_EQ(dm.footer(), "Your computer does it from Nova's account in your browser.");

    C follow(interactionOf(Json{{"interaction_type", "follow"}, {"post_id", "p1"}}));
    EXPECT_EQ(follow.summary(), "Follow this avatar.");
    C other(interactionOf(Json{{"interaction_type", "wave"}, {"target_avatar_name", "Kai"}}));
    // An unknown type borrows the summary of a like and offers no draft to edit.
    EXPECT_EQ(other.summary(), "Like this post.");
    EXPECT_FALSE(other.hasEditableDraft());

    // The widget type alone picks the sheet; an empty config is enough.
    EXPECT_EQ(ApprovalSheetRouting::sheetFor(interactionOf(Json::object())), ApprovalSheetRouting::Sheet::interaction);
}

class InteractionApprovalSheetTest : public ::testing::Test {
protected:
    // Builds a controller whose hooks write into this fixture. The hooks capture the fixture
    // itself, so replies changed after open still apply to the next answer.
    std::unique_ptr<C> open(Json config, Json item = Json::object()) {
        C::Hooks hooks;
        hooks.respond = [this](QString id, ActionRequiredService::RespondArgs args) -> QCoro::Task<ActionRequiredResponse> {
            sentIds << id;
            sent = args;
            // Copied, so that reply stays usable for a second response in the same test.
            ActionRequiredResponse answer = reply;
            co_return answer;
        };
        hooks.snack = [this](QString title, QString text, QString, int) { snacks << title + "|" + text; };
        hooks.close = [this] { ++closes; };
        hooks.openUrl = [this](QUrl url) {
            opened << url.toString();
            return true;
        };
        hooks.copy = [this](QString text) { copied << text; };
        hooks.openPage = [this](QString route, QVariantMap arguments) {
            pages << route + " " + arguments.value("postId").toString();
            // Tells the controller whether the app has such a page; false makes it fall back to
            // the web address.
            return pageOpens;
        };
        hooks.talk = [this](QString id) { talked << id; };
        return std::make_unique<C>(interactionOf(std::move(config), std::move(item)), hooks);
    }
    QStringList sentIds, snacks, opened, copied, talked, pages;
    bool pageOpens = false;
    // Holds only the latest response, so check it before the next one is sent.
    ActionRequiredService::RespondArgs sent;
    ActionRequiredResponse reply{true, ""};
    int closes = 0;
};

TEST_F(InteractionApprovalSheetTest, ARefusalKeepsTheSheetAndItsText) {
    auto sheet = open(Json{{"interaction_type", "comment"}, {"platform", "instagram"}}, Json{{"reviewId", "r1"}, {"body", "Nice!"}});
    // The blanks show that trimming affects only what is sent: the request has "Lovely shot",
    // while the field keeps the text as typed.
    sheet->setDraft(" Lovely shot ");
    sheet->talk();
    EXPECT_EQ(talked, QStringList{"ev3"});
    reply = {false, "Failed to submit response"};
    runTask(sheet->respondNow(true));
    EXPECT_EQ(sentIds, QStringList{"ev3"});
    EXPECT_EQ(sent.approve, true);
    EXPECT_EQ(sent.reviewId, "r1");
    EXPECT_EQ(sent.description, "Lovely shot");
    // A refused answer must leave the sheet open and usable, because closing it would lose the
    // edited text.
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet->submitting());
    EXPECT_EQ(snacks, QStringList{"Error|Could not approve: Failed to submit response"});
    EXPECT_EQ(sheet->draft(), " Lovely shot ");

    reply = {true, ""};
    // The same sheet can answer again after a refusal, and success closes it exactly once.
    runTask(sheet->respondNow(true));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(snacks.last(), "Approved|Interaction approved.");
}

TEST_F(InteractionApprovalSheetTest, AnswersOnTheOwnFeedAndRejections) {
    // The body is there to show that it is left out: a like has no text to send, and without a
    // review id that field stays unset too.
    auto like = open(Json{{"interaction_type", "like"}}, Json{{"body", "ignored"}});
    runTask(like->respondNow(true));
    EXPECT_FALSE(sent.description.has_value()) << "a like sends no text";
    EXPECT_FALSE(sent.reviewId.has_value());
    EXPECT_EQ(snacks.last(), "Sent|Interaction approved.");

    auto repost = open(Json{{"interaction_type", "repost"}, {"platform", "x"}});
    // A message from the server replaces the default text, and only the title comes from the
    // sheet.
    reply = {true, "Done."};
    runTask(repost->respondNow(false));
    EXPECT_EQ(sent.approve, false);
    EXPECT_FALSE(sent.description.has_value()) << "an empty quote is not sent";
    EXPECT_EQ(snacks.last(), "Dismissed|Done.");
}

TEST_F(InteractionApprovalSheetTest, OnlyWebAddressesAreOpened) {
    struct Case {
        const char *url;
        bool opens;
    };
    // The address comes from the item, so its scheme is checked before it reaches the system. For
    // the three refused schemes the sheet shows the post preview in a message instead of opening
    // anything.
    for (const Case &c : {Case{"https://x.com/nova/status/12", true}, Case{"file:///etc/passwd", false},
                          Case{"twitter://status?id=12", false}, Case{"javascript:alert(1)", false}}) {
        opened.clear();
        snacks.clear();
        auto sheet = open(Json{{"interaction_type", "like"}, {"platform", "twitter"}, {"target_post_url", c.url},
                               {"post_content_preview", "A post"}});
        runTask(sheet->openPostNow());
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
        if (!c.opens) {
            EXPECT_EQ(snacks, QStringList{"Post|A post"}) << c.url;
        }
    }
    // Neither an id nor an address: nothing at all.
    opened.clear();
    snacks.clear();
    auto bare = open(Json{{"interaction_type", "like"}, {"platform", "twitter"}});
    runTask(bare->openPostNow());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(snacks.isEmpty());

    auto dm = open(Json{{"interaction_type", "dm"}, {"platform", "x"}, {"target_avatar_id", "a9"}, {"conversation_id", "c1"}},
                   Json{{"body", " Hi "}});
    // Copying trims the draft too, so " Hi " reaches the clipboard as "Hi".
    dm->copyDraft();
    EXPECT_EQ(copied, QStringList{"Hi"});
    EXPECT_EQ(snacks.last(), "Copied|Comment copied.");
    // No hook opens a conversation or an avatar, so the sheet only shows the id in a message.
    dm->openConversation();
    EXPECT_EQ(snacks.last(), "Conversation|Conversation: c1");
    dm->openAvatarProfile();
    EXPECT_EQ(snacks.last(), "Avatar|Avatar: a9");
}

// A post of the product's own feed opens on its page in the app; an outside one never does.
TEST_F(InteractionApprovalSheetTest, AnOwnFeedPostOpensInTheApp) {
    pageOpens = true;
    auto own = open(Json{{"interaction_type", "like"}, {"post_id", " p1 "}, {"target_post_url", "https://x.com/a/status/1"}});
    // The page is tried before the web address, with the post id trimmed, so the link is not used
    // when the page opens.
    runTask(own->openPostNow());
    EXPECT_EQ(pages, QStringList{"/feed-post p1"});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(snacks.isEmpty());

    // No such page: the web address instead.
    pageOpens = false;
    runTask(own->openPostNow());
    EXPECT_EQ(opened, QStringList{"https://x.com/a/status/1"});

    pages.clear();
    // A post id alone does not lead to the app's page: the platform is outside, so the page hook
    // is not even asked.
    auto outside = open(Json{{"interaction_type", "like"}, {"platform", "x"}, {"post_id", "p2"}, {"target_post_url", "https://x.com/a/status/2"}});
    runTask(outside->openPostNow());
    EXPECT_TRUE(pages.isEmpty());
}

} // namespace
