/*
 * Feeds notification payloads to NotificationService and compares the steps that RecordingRoutes
 * wrote down, in order, such as "go agent" and then "load c7". The clock is manual, so delayed
 * steps appear only after a test advances it and drains the events. Taps, history rows and action
 * buttons enter through different methods but are checked against the same list of steps. The
 * rules at the end are called directly, without the fixture.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "recording_routes.h"
#include "platform/registry/navigator.h"
#include "platform/registry/route.h"
#include "run_task.h"
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_service.h"

using namespace qh;
using test::runTask;
using test::waitUntil;
using namespace std::chrono_literals;

namespace {

class NotificationRouting : public ::testing::Test {
protected:
    // First member, so the manual clock is in place before the service is built and is removed
    // after the service is gone.
    platform::ScopedManualClock clock;
    test::RecordingRoutes routes;
    NotificationService service;

    NotificationRouting() { service.markStartupNavigationComplete(); }
    // Returns the steps of this payload alone. The second on the clock lets delayed steps such as
    // loading a thread or seeding a chat take place before the list is read.
    QStringList open(const Json &payload) {
        routes.steps.clear();
        service.processNotificationData(payload);
        clock->advance(1s);
        test::drainEvents();
        return routes.steps;
    }
};

TEST_F(NotificationRouting, EachTypeOpensItsScreen) {
    // Several rows pin what wins when a payload says more than one thing. A loop_id beats a
    // conversationId, a conversationId beats the music_ready type, and the type "journal" beats
    // the route "create_post". Types are trimmed and compared without case, but routes are not: "
    // Journal_Personalized " is recognised as a type, while "Journal " is an unknown route.
    const struct {
        Json payload;
        // Compared as a whole, so an extra step fails too. An empty list means that nothing opens,
        // not even the journal.
        QStringList steps;
    } cases[] = {
        {{{"type", "action_required"}, {"conversationId", "c1"}}, {"go reminders"}},
        {{{"type", "story_update"}, {"dedupe_key", "story-42"}}, {"go reminders"}},
        {{{"type", "story_update"}, {"dedupe_key", "story-reminder-42"}}, {"go journal"}},
        {{{"type", " Journal_Personalized "}}, {"go journal"}},
        {{{"type", "chat"}, {"body", "Morning!"}}, {"go agent", "seed Morning!"}},
        {{{"type", "agent_ping"}, {"conversationId", "c7"}}, {"go agent", "load c7"}},
        {{{"type", "agent_ping"}, {"conversationId", "c7"}, {"loop_id", "L1"}}, {"go reminders"}},
        {{{"type", "agent_ping"}, {"route", "music"}}, {"go music", "focus "}},
        // An ask raised on another computer: its card, or its thread when it has one.
        {{{"type", "agent_ping"}, {"route", "agent"}, {"device_approval_id", " req_5 "}}, {"ask req_5"}},
        {{{"type", "agent_ping"}, {"route", "agent"}, {"device_approval_id", "req_5"}, {"conversationId", "c7"}}, {"go agent", "load c7"}},
        {{{"type", "music_ready"}}, {"go music", "focus "}},
        {{{"type", "music_ready"}, {"musicId", "m1"}}, {"go music", "focus m1"}},
        {{{"type", "x"}, {"route", "scheduled_posts"}}, {"go scheduler"}},
        {{{"type", "x"}, {"route", "character_chat"}, {"conversationId", "c3"}}, {"go journal"}},  // no character to open
        {{{"type", "x"}, {"route", "scenario_chat"}}, {"go agent"}},
        {{{"type", "music_ready"}, {"conversationId", "c9"}}, {"go agent", "load c9"}},
        {{{"type", "loop_due"}}, {"go reminders"}},
        {{{"type", "mystery"}, {"route", "today"}}, {"go reminders"}},
        {{{"type", "mystery"}}, {"go journal"}},
        {{{"route", "Journal "}}, {"go journal"}},  // routes match exactly: unknown, so the journal
        {{{"type", "journal"}, {"route", "create_post"}}, {"go journal"}},
        {{{"type", "general"}, {"route", "open_url"}, {"url", "javascript:alert(1)"}}, {"go journal"}},
        {{{"type", "x"}, {"route", "open_url"}, {"url", "https://example.org/a"}}, {"url https://example.org/a"}},
        {{{"type", "x"}, {"route", "record_shot:   "}}, {}},
    };
    // The payload is printed with a failure, since the rows have no names.
    for (const auto &c : cases) EXPECT_EQ(open(c.payload), c.steps) << c.payload.dump();
}

TEST_F(NotificationRouting, VideoReviewsAndStandingOpenTheirPages) {
    // These pages go through the navigator and not through the recorded routes, so the steps stay
    // empty and the top page is checked instead.
    auto &nav = platform::Navigator::instance();
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/video-reviews")});
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/your-standing")});
    const std::pair<Json, const char *> cases[] = {
        {Json{{"type", "video_ready"}}, "/video-reviews"},
        {Json{{"type", "x"}, {"route", "video_review"}}, "/video-reviews"},
        {Json{{"type", "x"}, {"route", "/settings/video-reviews"}}, "/video-reviews"},
        {Json{{"type", "reach_verified"}}, "/your-standing"},
        {Json{{"type", "x"}, {"route", "your_standing"}}, "/your-standing"},
    };
    for (const auto &[payload, page] : cases) {
        EXPECT_EQ(open(payload), QStringList{}) << "no desktop section: " << payload.dump();
        ASSERT_TRUE(nav.top()) << payload.dump();
        EXPECT_EQ(nav.top()->name, page) << payload.dump();
        // Neighbouring cases expect the same page, so one left on the stack would let the next
        // case pass without opening anything.
        nav.back();
        test::drainEvents();
    }
}

TEST_F(NotificationRouting, AnApprovalTapReloadsThePendingApprovalsUntilItsOwnIsThere) {
    int reloads = 0;
    QList<std::pair<QString, QString>> pending;
    // Stands in for the reload and lists the tapped approval from the third call on; the first two
    // return an empty list, which makes the service try again.
    routes.routes->reloadApprovals = [&]() -> QCoro::Task<std::optional<QList<std::pair<QString, QString>>>> {
        ++reloads;
        if (reloads == 3) pending.append({QStringLiteral("e7"), QString()});
        co_return pending;
    };
    const Json tap{{"type", "x"}, {"route", "approvals"}, {"event_id", "e7"}};
    open(tap);
    // Leaves time for more reloads than the three expected, so a loop that failed to stop would
    // show in the count.
    for (int i = 0; i < 10; ++i) {
        clock->advance(250ms);
        test::drainEvents();
    }
    EXPECT_EQ(reloads, 3) << "stops once the tapped approval is listed";

    reloads = 0;
    pending.clear();
    // This id is never listed, so only the limit on tries can end the reloading. It is given as a
    // review_id, where the first tap used an event_id.
    open(Json{{"type", "x"}, {"route", "approvals"}, {"review_id", "never"}});
    for (int i = 0; i < 12; ++i) {
        clock->advance(250ms);
        test::drainEvents();
    }
    EXPECT_EQ(reloads, 4) << "four tries at most";
}

TEST_F(NotificationRouting, ANonTextTypeIsRefusedAsAWhole) {
    // The route alone would open the journal, but a type that is a number stops the payload before
    // its route is used.
    EXPECT_TRUE(open({{"type", 3}, {"route", "journal"}}).isEmpty());
}

TEST_F(NotificationRouting, AnOpenedIdIsRoutedOnceAmongTheLastHundred) {
    // Gives the number of steps recorded: 1 when the id was routed, 0 when it was dropped as
    // already opened. The payload goes in as JSON text.
    auto openText = [&](const QString &id) {
        routes.steps.clear();
        service.processNotificationPayload(QString::fromStdString(Json{{"type", "journal"}, {"notification_id", toStd(id)}}.dump()));
        return routes.steps.size();
    };
    EXPECT_EQ(openText("n0"), 1);
    EXPECT_EQ(openText("n0"), 0);
    // Together with n0 these make 101 ids, one more than are remembered, so the oldest is
    // forgotten.
    for (int i = 1; i <= 100; ++i) openText(QStringLiteral("n%1").arg(i));
    EXPECT_EQ(openText("n0"), 1) << "the 101st id pushed the first out";
    // Opening n0 again pushed out only the oldest id left, so the newest of the hundred is still
    // known.
    EXPECT_EQ(openText("n100"), 0);
}

TEST_F(NotificationRouting, ATapBeforeTheFirstScreenWaitsAndOnlyTheLatestRuns) {
    // A service of its own, because the fixture's is already past startup.
    NotificationService early;
    early.handleTap({{"type", "journal"}});
    // Replaces the journal tap stored just before, so only the music steps appear once startup is
    // complete.
    early.navigateWhenReady("music_library", Json::object());
    EXPECT_TRUE(routes.steps.isEmpty());
    early.markStartupNavigationComplete();
    early.checkPendingNavigationWithRetry();
    // The clock is not advanced: draining the events is enough to run the stored navigation.
    test::drainEvents();
    test::drainEvents();
    EXPECT_EQ(routes.steps, (QStringList{"go music", "focus "}));
    EXPECT_FALSE(early.hasPendingNavigation());

    // With nothing stored the drain gives up after its twelfth try, 150 ms apart.
    early.checkPendingNavigationWithRetry();
    test::drainEvents();
    // The first try runs at once and each of the other eleven follows a 150 ms wait, so 1650 ms in
    // all. After the twelfth no timer is left.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(clock->pendingTimers(), 1) << i;
        clock->advance(150ms);
    }
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(NotificationRouting, HistoryEntriesReachTheRoutingAsPushData) {
    const Json entry{{"notification_id", "n1"},
                     {"title", "Idea"},
                     {"additional_data", {{"conversationId", "from-extra"}, {"interactive", {{"actions", Json::array()}}}}}};
    // The fields of additional_data move up to the top level, and the interactive object is turned
    // into JSON text.
    const Json payload = NotificationService::buildHistoryNotificationPayload(entry);
    EXPECT_EQ(payload["conversationId"], "from-extra");
    ASSERT_TRUE(payload["interactive"].is_string());
    EXPECT_EQ(Json::parse(payload["interactive"].get<std::string>()), (Json{{"actions", Json::array()}}));

    Json own = entry;
    // The entry now has an id at both levels; its own one wins over the one in additional_data.
    own["conversationId"] = "own";
    routes.steps.clear();
    service.triggerOpenChatFromHistory(own);
    clock->advance(1s);
    EXPECT_EQ(routes.steps, (QStringList{"go agent", "load own"}));

    // A row of an ask waiting on another computer opens that ask's card, not a seeded chat.
    const Json ask{{"notification_id", "ping_1"},
                   {"title", "Delete old-notes.txt?"},
                   {"body", "Nova"},
                   {"type", "agent_ping"},
                   {"additional_data", {{"type", "agent_ping"}, {"route", "agent"}, {"device_approval_id", "bash_77"}}}};
    routes.steps.clear();
    service.triggerOpenChatFromHistory(ask);
    clock->advance(1s);
    EXPECT_EQ(routes.steps, QStringList{"ask bash_77"});

    NotificationActionModel link;
    link.id = "read";
    link.route = "journal";
    // The action's link is opened although its route names the journal.
    link.url = "https://example.org/post";
    routes.steps.clear();
    service.triggerActionFromHistory(Json{{"title", "t"}}, link);  // no id: no report
    EXPECT_EQ(routes.steps, QStringList{"url https://example.org/post"});

    // An answer with no endpoint of its own goes only into the report: no navigation at all,
    // even when the entry would lead somewhere if opened.
    NotificationActionModel playIt;
    playIt.id = "ans_1";
    playIt.type = NotificationActionType::apiCall;
    routes.steps.clear();
    // Opened as a row, this entry would lead to the music screen; only the action decides here.
    service.triggerActionFromHistory(Json{{"title", "A song for you"}, {"type", "agent_ping"}, {"additional_data", {{"route", "music"}, {"musicId", "m7"}}}},
                                     playIt);
    clock->advance(1s);
    test::drainEvents();
    EXPECT_TRUE(routes.steps.isEmpty()) << routes.steps.join(", ").toStdString();

    // Has no schedule, so the reminder gets the default of 60 minutes. Its title comes from the
    // entry, with the leading clock symbol removed.
    NotificationActionModel later;
    later.id = "later";
    later.type = NotificationActionType::schedule;
    routes.steps.clear();
    service.triggerActionFromHistory(Json{{"title", "⏰ Stretch"}}, later);
    // Waits for the step to appear instead of advancing the clock, because the reminder is not
    // there when the call returns.
    ASSERT_TRUE(test::waitUntil([&] { return !routes.steps.isEmpty(); }));
    EXPECT_EQ(routes.steps, QStringList{"create Stretch +60"});
}

// "Your song is ready": its button, its history row's Play and a click on that row all reach
// the song; none seeds a chat with the notification's words.
TEST_F(NotificationRouting, ASongThatIsReadyIsPlayedFromItsNotification) {
    const Json data{{"type", "music_ready"},
                    {"route", "music"},
                    {"musicId", "e1_track_1"},
                    {"notification_id", "note_1"},
                    {"interactive", R"({"actions":[{"id":"open_music","label":"Play it","type":"deeplink","route":"music"}]})"}};
    // The same notification as a history row: the push data sits in additional_data, with the
    // title and body beside it.
    const Json entry{{"notification_id", "note_1"},
                     {"title", "Your song is ready"},
                     {"body", "\u201CRain\u201D is in your music library."},
                     {"type", "music_ready"},
                     {"additional_data", data}};
    // Takes the steps and leaves the list empty, so each check sees only what its own trigger did.
    auto settle = [&] {
        clock->advance(1s);
        test::drainEvents();
        return std::exchange(routes.steps, {});
    };

    // The desktop button's id is the action, then the notification: it plays the song even
    // when the song was made in a thread, which the notification's body opens.
    platform::DesktopNotifier::Response button;
    button.actionId = "open_music:note_1";
    button.payload = data;
    // Changes only the button's copy; data and the history entry stay without a thread.
    button.payload["conversationId"] = "c4";
    service.handleNotificationTap(button);
    // "surface" is recorded for the desktop response only; the history paths below start with the
    // navigation.
    EXPECT_EQ(settle(), (QStringList{"surface", "go music", "focus e1_track_1"}));

    // Built from the same interactive text the notification carries, so the row's button is the
    // one the desktop showed.
    const NotificationActionModel playIt =
        NotificationActionModel::fromJson(Json::parse(data["interactive"].get<std::string>())["actions"][0]);
    service.triggerActionFromHistory(entry, playIt);
    EXPECT_EQ(settle(), (QStringList{"go music", "focus e1_track_1"}));

    service.triggerOpenChatFromHistory(entry);
    EXPECT_EQ(settle(), (QStringList{"go music", "focus e1_track_1"}));
    // The same row with a thread: clicking the row opens the thread, while the button above played
    // the song despite having one.
    Json made = entry;
    made["additional_data"]["conversationId"] = "c4";
    service.triggerOpenChatFromHistory(made);
    EXPECT_EQ(settle(), (QStringList{"go agent", "load c4"}));
}

TEST_F(NotificationRouting, TheActivityBoardOpensWithNoItemFocused) {
    // Replaces the focus handler with one that records its three ids joined by bars, so an event
    // id alone reads "e1||". The expected order also shows that the focus is set before the board
    // opens.
    routes.routes->focusApproval = [this](const QString &event, const QString &loop, const QString &review) {
        routes.steps << "focus " + event + "|" + loop + "|" + review;
    };
    // An approval tap arms the board's focus; opening the board itself does not.
    EXPECT_EQ(open(Json{{"type", "action_required"}, {"event_id", "e1"}}), (QStringList{"focus e1||", "go reminders"}));
    routes.steps.clear();
    service.openActivityBoard();
    EXPECT_EQ(routes.steps, QStringList{"go reminders"});
}

TEST(NotificationRules, ApprovalShapesAndReminderTitles) {
    // The route is recognised despite the leading space and the capitals.
    EXPECT_TRUE(NotificationService::payloadIndicatesPostApprovals({{"route", " /Settings/Reviews"}}));
    EXPECT_TRUE(NotificationService::payloadIndicatesPostApprovals({{"draftId", " d1 "}}));
    EXPECT_TRUE(NotificationService::payloadIndicatesPostApprovals({{"dedupeKey", "INTR-9"}}));
    // A review id of spaces counts as missing, and a story reminder's key does not mark an
    // approval.
    EXPECT_FALSE(NotificationService::payloadIndicatesPostApprovals({{"review_id", "  "}, {"dedupe_key", "story-reminder-1"}}));
    // The word "NULL" is treated as empty, so the search moves on to "b" and trims it.
    EXPECT_EQ(NotificationService::firstNonEmptyString({{"a", "NULL"}, {"b", " x "}}, {"a", "b"}), QString("x"));

    EXPECT_EQ(NotificationService::reminderTitle("⏰ Drink water"), "Drink water");
    EXPECT_EQ(NotificationService::reminderTitle("🔔Call"), "Call");
    EXPECT_EQ(NotificationService::reminderTitle(QStringLiteral("\u25B6\uFE0F Play")), QStringLiteral("\uFE0F Play"));  // the selector stops the spaces
    // Only a leading symbol is removed; one at the end stays.
    EXPECT_EQ(NotificationService::reminderTitle("Plain ⏰"), "Plain ⏰");

    // Published one-at-a-time vectors, kept to 30 bits.
    EXPECT_EQ(NotificationService::turnNotificationKey("a"), 0xca2e9442u & 0x3fffffffu);
    EXPECT_EQ(NotificationService::turnNotificationKey("The quick brown fox jumps over the lazy dog"), 0x519e91f5u & 0x3fffffffu);
    EXPECT_EQ(NotificationService::turnNotificationKey(""), 0u);
}

TEST(NotificationRules, PostIdeasPickTheirModeAndPrompt) {
    // The word "reel" in the body is enough to choose video, with no media_type given.
    const auto reel = NotificationService::postCreationRequest({{"body", "A reel of the hike"}});
    EXPECT_EQ(reel.first, "video");
    EXPECT_TRUE(reel.second.startsWith("MANDATORY: Create a social media post with an original AI-generated video. Text-only "
                                       "output is not acceptable. You must generate a video asset,"));
    // With no text to work from, a stock idea takes its place and the mode falls back to text.
    const auto none = NotificationService::postCreationRequest(Json::object());
    EXPECT_EQ(none, std::make_pair(QString("text"), QString("Create a social media post based on this idea: Help me create a "
                                                            "social media post")));
    // "photo" in the message outweighs the media_type, which asks for text.
    EXPECT_EQ(NotificationService::postCreationRequest({{"message", "photo dump"}, {"media_type", "TEXT"}}).first, "image");
}

} // namespace
