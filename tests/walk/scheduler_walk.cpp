// A new person's posting calendar, through the real application and its own server: from an
// empty home folder they sign up, find their scheduled post drafts from Analytics on the rail
// and the calendar button there, reschedule one, cancel one, publish one to the Quarnhold feed
// and read the refusal for a post meant for another network; they open a post's and a content
// plan's detail sheets and edit the plan. Then they write a journal entry, make video scenes
// from it in the Video Studio and find the scene list in its history.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/text/text_forms.h"
#include "server/scheduler/hosted_jobs.h"
#include "scoped_time_zone.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

QString swUid() {
    auto *auth = AppCloud::auth();
    return auth && auth->currentUser() ? auth->currentUser()->uid : QString();
}

QString swDraftPath(const QString &id) { return QStringLiteral("users/%1/social_post_drafts/%2").arg(swUid(), id); }

Json swStored(const QString &path) {
    const auto doc = CloudAdmin(*AppCloud::db()).read(path);
    return doc ? platform::cloud::toJson(*doc) : Json();
}

// The calendar files posts under UTC days, and the drafts lie late in the day: from 18:00 UTC
// the walk runs in a zone ahead of UTC where it is early morning, so that every draft is still
// to come and falls on the day the calendar opens on, whenever the walk runs.
QByteArray swWalkZone() {
    const int hour = QDateTime::currentDateTimeUtc().time().hour();
    // The Etc names count the other way round: Etc/GMT-11 is eleven hours ahead of UTC.
    return hour < 18 ? QByteArray("Etc/UTC") : "Etc/GMT-" + QByteArray::number(30 - hour);
}

// Today, late in the local day.
// Today at the hour, and never already past: this computer's server publishes a post whose time
// has come, which would take these drafts out of the walk's hands.
std::string swToday(int hour) {
    QDateTime at(QDate::currentDate(), QTime(hour, 0));
    const QDateTime soonest = QDateTime::currentDateTime().addSecs(3600);
    if (at < soonest) at = soonest;
    return at.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// After an action the month reloads and the cards are made again: wait until it has.
void swSettle(Walk &walk) {
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("scheduledPostsRefresh") != nullptr; }, 20s)) << "the month never reloaded";
    QTest::qWait(300);
}

// The model endpoint: a journal analysis, video scenes when asked for them, and in the Companion
// chat one manage_scheduled_posts call that schedules the waiting draft.
class SwModel {
public:
    explicit SwModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) {
            const Json body = request.json();
            if (json::member(body, "tools")) return agentAnswer(body);
            const bool scenes = QString::fromUtf8(request.body).contains(QStringLiteral("You write short personal videos"));
            if (scenes) ++sceneAsks;
            const Json content =
                scenes ? Json{{"title", "Harbour Morning"},
                              {"scenes", Json::array({{{"description", "Boats at dawn"}, {"narration", "I walked to the harbour."}},
                                                      {{"description", "Coffee steam"}, {"narration", "The coffee was hot."}},
                                                      {{"description", "Gulls"}, {"narration", "And the gulls were loud."}}})}}
                       : Json{{"title", "A harbour walk"},
                              {"analysis", "You took the morning slowly."},
                              {"chakras", steadyChakras()},
                              {"keywords", {"harbour"}},
                              {"emotions", {"calm"}}};
            return FakeReply::jsonValue(200, Json{{"choices", {{{"index", 0},
                                                                 {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                                                                 {"finish_reason", "stop"}}}}});
        });
    }
    int sceneAsks = 0;
    QString scheduleAt;
    QStringList toolResults;

private:
    FakeReply agentAnswer(const Json &body) {
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        FakeReply reply;
        QString callId = QStringLiteral("call_schedule");
        if (json::string(last, "role") == u"tool") {
            toolResults << json::string(last, "content");
            // The first call loads the tool's group; the agent then calls it again.
            if (!json::string(last, "content").contains(QStringLiteral("not_run"))) {
                reply.stream = FakeModelProvider::textReply({QStringLiteral("It is on your calendar.")}).stream();
                return reply;
            }
            callId = QStringLiteral("call_schedule_again");
        }
        const Json args{{"action", "schedule"}, {"draft_id", "d_agent"}, {"publish_at_utc", scheduleAt.toStdString()},
                        {"reason", "You asked for it later today."}};
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, callId, QStringLiteral("manage_scheduled_posts"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
};

void swClickIn(Walk &walk, const QString &card, const QString &button) {
    QQuickItem *box = walk.wait(card);
    ASSERT_TRUE(box) << card.toStdString();
    walk.scrollTo(box);
    QQuickItem *target = walk.find(button, box);
    ASSERT_TRUE(target) << button.toStdString() << " on " << card.toStdString() << "\n  " << walk.screen().toStdString();
    walk.click(target);
}

// A slow horizontal drag across the month's days, as a finger or the mouse would.
void swSwipe(Walk &walk, int direction) {
    QQuickItem *days = walk.wait("calendarDays");
    ASSERT_TRUE(days);
    walk.scrollTo(days);
    walk.settle(days);
    QQuickWindow *window = days->window();
    const QPointF mid(days->width() / 2, days->height() / 2);
    const QPoint from = days->mapToScene(mid).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(window, from + QPoint(direction * step * 15, 0));
        QTest::qWait(16);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(direction * 180, 0));
    QTest::qWait(50);
}

TEST(SchedulerWalk, CalendarFromAnalyticsRescheduleCancelPublishAndRefusal) {
    const ScopedTimeZone zone(swWalkZone().constData());
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    SwModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("scheduler.walk@example.com"));
    if (HasFatalFailure()) return;
    ASSERT_FALSE(swUid().isEmpty());

    // The drafts the agent's review sheets leave behind, approved and waiting for their time.
    CloudAdmin admin(*AppCloud::db());
    const struct {
        const char *id, *text;
        Json platforms;
        int hour;
    } drafts[] = {{"d_move", "Sunrise over the harbour", {"quarnhold"}, 20},
                  {"d_drop", "An old draft I no longer want", {"quarnhold"}, 21},
                  {"d_feed", "Our first loop on the feed", {"quarnhold"}, 22},
                  {"d_insta", "Behind the scenes for Instagram", {"instagram"}, 23}};
    for (const auto &d : drafts)
        admin.set(swDraftPath(QString::fromLatin1(d.id)),
                  platform::cloud::CloudMap::fromJson({{"draft_id", d.id},
                                                       {"status", "approved_scheduled"},
                                                       {"content", d.text},
                                                       {"platforms", d.platforms},
                                                       {"avatar_name", "Scheduler Walk"},
                                                       {"publish_at_utc", swToday(d.hour)},
                                                       {"schedule_reason", "Your audience is most active in the evening."}}));
    // A draft the Companion wrote and the person has not yet given a time.
    admin.set(swDraftPath("d_agent"), platform::cloud::CloudMap::fromJson({{"draft_id", "d_agent"},
                                                                          {"status", "pending_approval"},
                                                                          {"content", "Evening lights on the pier"},
                                                                          {"platforms", {"quarnhold"}},
                                                                          {"avatar_name", "Scheduler Walk"}}));
    // A plan for today, still open to changes.
    const QString planPath = QStringLiteral("users/%1/content_plans/p_walk").arg(swUid());
    admin.set(planPath, platform::cloud::CloudMap::fromJson({{"plan_id", "p_walk"},
                                                             {"status", "planned"},
                                                             {"brief", "A calm harbour loop"},
                                                             {"content_type", "video"},
                                                             {"platforms", {"quarnhold"}},
                                                             {"tags", {"harbour"}},
                                                             {"scheduled_date", QDate::currentDate().toString(Qt::ISODate).toStdString()}}));

    // Analytics from the rail; the calendar from its top bar.
    walk.click("railItem_12");
    ASSERT_TRUE(walk.wait("analyticsDashboardScreen"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("analyticsHero") || walk.find("analyticsEmpty"); }, 20s)) << walk.screen().toStdString();
    walk.shot("s01-analytics");
    walk.click("analyticsCalendar");
    ASSERT_TRUE(walk.wait("scheduledPostsScreen"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Sunrise over the harbour") && walk.showsText("Behind the scenes for Instagram"); }, 20s))
        << walk.screen().toStdString();
    walk.shot("s02-calendar");

    // Swiping the days turns the month, as the chevrons do, and back again.
    const QString month = walk.wait("calendarTitle")->property("text").toString();
    swSwipe(walk, -1);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("calendarTitle")->property("text").toString() != month; }, 10s)) << "the swipe did not turn the month";
    swSwipe(walk, 1);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("calendarTitle")->property("text").toString() == month; }, 10s)) << "the swipe back did not turn the month";
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Sunrise over the harbour"); }, 20s)) << walk.screen().toStdString();
    swSettle(walk);

    // Reschedule: one hour later.
    swClickIn(walk, "scheduledPostCard_d_move", "postReschedule");
    walk.click("pickDaySelected");
    ASSERT_TRUE(walk.wait("rescheduleSave"));
    walk.shot("s03-reschedule");
    walk.click("rescheduleSave");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Moved by you to"); }, 20s)) << walk.screen().toStdString();
    EXPECT_FALSE(json::string(swStored(swDraftPath("d_move")), "schedule_reason").isEmpty());
    swSettle(walk);

    // Cancel, after the question.
    swClickIn(walk, "scheduledPostCard_d_drop", "postCancel");
    ASSERT_TRUE(walk.wait("scheduledConfirmOk"));
    ASSERT_TRUE(walk.showsText("Cancel this post?"));
    // Its answers say which keeps the post and which cancels it.
    EXPECT_EQ(walk.find("scheduledConfirmCancel")->property("label").toString(), "Keep it");
    EXPECT_EQ(walk.find("scheduledConfirmOk")->property("label").toString(), "Cancel the post");
    // The keyboard is in the question at once, on the answer that changes nothing.
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *at = app.window->activeFocusItem();
        return at && at->objectName() == QLatin1String("scheduledConfirmCancel");
    })) << "focused: " << (app.window->activeFocusItem() ? app.window->activeFocusItem()->objectName().toStdString() : "nothing");
    walk.click("scheduledConfirmOk");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Post removed from schedule"); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return json::string(swStored(swDraftPath("d_drop")), "status") == u"cancelled"; }, 10s));
    swSettle(walk);

    // Publish to the Quarnhold feed.
    swClickIn(walk, "scheduledPostCard_d_feed", "postPublishNow");
    ASSERT_TRUE(walk.wait("scheduledConfirmOk"));
    walk.click("scheduledConfirmOk");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Post published successfully"); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return json::string(swStored(swDraftPath("d_feed")), "status") == u"posted"; }, 10s));
    bool onFeed = false;
    for (const auto &[path, data] : admin.dump(QStringLiteral("quarn_feed_posts")))
        onFeed = onFeed || json::string(platform::cloud::toJson(data), "sourceDraftId") == u"d_feed";
    EXPECT_TRUE(onFeed) << "no feed post for the published draft";
    swSettle(walk);
    walk.shot("s04-published");

    // Approved for a time a minute away: this computer's server publishes it then, unasked.
    const platform::Timestamp dueAt = platform::Timestamp::fromMicros(walkClock().now().micros() + std::chrono::microseconds(40s).count());
    admin.set(swDraftPath("d_soon"),
              platform::cloud::CloudMap::fromJson({{"draft_id", "d_soon"},
                                                   {"status", "approved_scheduled"},
                                                   {"content", "The pier at noon"},
                                                   {"platforms", {"quarnhold"}},
                                                   {"avatar_name", "Scheduler Walk"},
                                                   {"publish_at_utc", platform::text::isoUtc(dueAt).toStdString()}}));
    // The server looks for due posts at its 30-s sweeps: the clock jumps to the due time, then a
    // sweep at a time should the first look have come before it, instead of waiting them out.
    walkClock().skip(40s);
    QElapsedTimer sinceSkip;
    sinceSkip.start();
    ASSERT_TRUE(walk.waitFor([&] {
        if (json::string(swStored(swDraftPath("d_soon")), "status") == u"posted") return true;
        if (sinceSkip.elapsed() > 2000) {
            walkClock().skip(server::HostedJobs::Interval);
            sinceSkip.restart();
        }
        return false;
    }, 120s)) << "the scheduled post never went out: " << swStored(swDraftPath("d_soon")).dump();
    bool soonOnFeed = false;
    for (const auto &[path, data] : admin.dump(QStringLiteral("quarn_feed_posts")))
        soonOnFeed = soonOnFeed || json::string(platform::cloud::toJson(data), "sourceDraftId") == u"d_soon";
    EXPECT_TRUE(soonOnFeed) << "the scheduled post is not on the feed";
    walk.click("scheduledPostsRefresh");
    swSettle(walk);

    // A post for another network is refused by name, and kept.
    swClickIn(walk, "scheduledPostCard_d_insta", "postPublishNow");
    ASSERT_TRUE(walk.wait("scheduledConfirmOk"));
    walk.click("scheduledConfirmOk");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Not posted"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("This computer cannot post to Instagram"));
    walk.shot("s05-refused");
    swSettle(walk);
    EXPECT_EQ(json::string(swStored(swDraftPath("d_insta")), "status"), "approved_scheduled");

    // Only the cancelled one under "Cancelled".
    QQuickItem *cancelledChip = walk.wait("filter_cancelled");
    ASSERT_TRUE(cancelledChip);
    walk.scrollTo(cancelledChip);
    walk.click(cancelledChip);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("An old draft I no longer want") && !walk.showsText("Our first loop on the feed"); }, 10s));
    walk.shot("s06-filter");
    walk.click("filter_all");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Our first loop on the feed"); }, 10s));

    // A published post's detail sheet: its status, platform and timeline; no actions.
    QQuickItem *feedCard = walk.wait("scheduledPostCard_d_feed");
    ASSERT_TRUE(feedCard);
    walk.scrollTo(feedCard);
    walk.click(walk.find("postCardOpen", feedCard));
    QQuickItem *statusLabel = walk.wait("postDetailStatusLabel");
    ASSERT_TRUE(statusLabel);
    EXPECT_EQ(statusLabel->property("text").toString(), "Published");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Timeline") && walk.showsText("Our first loop on the feed"); }, 10s)) << walk.screen().toStdString();
    EXPECT_FALSE(walk.find("postDetailActions"));
    walk.shot("s07-post-detail");
    walk.click("sheetClose");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("postDetailStatus"); }, 10s));

    // A scheduled one offers its actions; publishing from the sheet asks first.
    QQuickItem *instaCard = walk.wait("scheduledPostCard_d_insta");
    ASSERT_TRUE(instaCard);
    walk.scrollTo(instaCard);
    walk.click(walk.find("postCardOpen", instaCard));
    ASSERT_TRUE(walk.wait("postDetailReschedule"));
    ASSERT_TRUE(walk.showsText("Schedule Reason"));
    walk.shot("s07b-post-actions");
    // The sheet rises first: scroll once it stands still.
    walk.settle(walk.find("postDetailPublishNow"));
    walk.scrollTo(walk.find("postDetailPublishNow"));
    walk.click("postDetailPublishNow");
    ASSERT_TRUE(walk.wait("scheduledConfirmOk"));
    ASSERT_TRUE(walk.showsText("Publish this post now?"));
    EXPECT_EQ(walk.find("scheduledConfirmOk")->property("label").toString(), "Confirm");
    walk.click("scheduledConfirmOk");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("This computer cannot post to Instagram"); }, 20s)) << walk.screen().toStdString();
    swSettle(walk);

    // The content plan: edit its platforms and tags, save, and the plan is changed.
    QQuickItem *planCard = walk.wait("contentPlanCard_p_walk");
    ASSERT_TRUE(planCard);
    walk.scrollTo(planCard);
    walk.click(walk.find("planCardOpen", planCard));
    ASSERT_TRUE(walk.wait("planEdit"));
    walk.shot("s08-plan");
    walk.click("planEdit");
    ASSERT_TRUE(walk.wait("planPlatform_instagram"));
    walk.settle(walk.find("planPlatform_instagram"));
    walk.scrollTo(walk.find("planPlatform_instagram"));
    walk.click("planPlatform_instagram");
    walk.scrollTo(walk.find("planTagField"));
    walk.type("planTagField", "dawn");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("dawn"); }, 5s));
    walk.scrollTo(walk.find("planSave"));
    walk.shot("s09-plan-edit");
    walk.click("planSave");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Content plan updated"); }, 20s)) << walk.screen().toStdString();
    const Json plan = swStored(planPath);
    EXPECT_EQ(plan["platforms"], Json::array({"quarnhold", "instagram"}));
    EXPECT_EQ(plan["tags"], Json::array({"harbour", "dawn"}));
    EXPECT_TRUE(walk.waitFor([&] { return !walk.find("planStatus"); }, 10s)) << "the plan sheet stayed open";

    // Scenes from the journal: an entry, the Video Studio form, and the list in its history.
    walk.click("railItem_0");
    ASSERT_TRUE(walk.wait("desktopJournalView"));
    if (walk.waitFor([&] { return walk.find("journalLockedState") != nullptr; }, 2s)) walk.click("journalUnlock");
    walk.type("journalComposerField", "Walked to the harbour at dawn with a hot coffee");
    walk.click("journalSaveEntry");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("You took the morning slowly."); }, 60s)) << walk.screen().toStdString();

    // The route a song's "Create Video" opens.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/video-studio")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("createVideoFromJournalScreen"));
    walk.type("videoContextField", "A short story about my morning");
    walk.click("aspectRatio_1:1");
    walk.shot("s10-video-form");
    walk.click("createVideoButton");
    ASSERT_TRUE(walk.wait("videoStudioScreen", 60s)) << walk.screen().toStdString();
    EXPECT_EQ(model.sceneAsks, 1);
    const auto lists = admin.dump(QStringLiteral("users/%1/scene_lists").arg(swUid()));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(json::string(platform::cloud::toJson(lists.front().second), "aspect_ratio"), "1:1");

    platform::Navigator::instance().back();
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/video-studio")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("sceneHistoryButton"));
    walk.click("sceneHistoryButton");
    ASSERT_TRUE(walk.wait("sceneHistoryRefresh"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Harbour Morning") && walk.showsText("3 scenes • active"); }, 20s))
        << walk.screen().toStdString();
    walk.shot("s11-scene-history");
    walk.click(walk.findPrefix("sceneHistoryRow_"));
    ASSERT_TRUE(walk.wait("videoStudioScreen", 20s)) << walk.screen().toStdString();

    // In the Companion chat the person asks for the waiting draft to go out later today; the agent
    // schedules it and the calendar shows it.
    QDateTime at = QDateTime::currentDateTime().addSecs(600);
    // Still today in UTC too, where the calendar files it.
    if (at.toUTC().date() != at.date()) at = QDateTime(at.date(), QTime(at.offsetFromUtc() / 3600, 30));
    model.scheduleAt = at.toUTC().toString(Qt::ISODate);
    // The studio's toast lies over the composer until it fades, as it would for a person.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText("Generated 3 scenes successfully!"); }, 20s)) << "the toast stayed";
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.type("composer_field", QStringLiteral("Schedule my pier post for later today"));
    walk.key(Qt::Key_Return);
    // Their own words ask for it, so the agent asks no more; were a card raised, they would allow it.
    ASSERT_TRUE(walk.waitFor([&] {
        if (QQuickItem *allow = walk.answerButton("Post")) walk.click(allow);
        return json::string(swStored(swDraftPath("d_agent")), "status") == u"approved_scheduled";
    }, 40s)) << "the draft was not scheduled; " << walk.screen().toStdString() << "\n  the model was told: "
             << model.toolResults.join(QStringLiteral(" || ")).toStdString();
    EXPECT_EQ(QDateTime::fromString(json::text(swStored(swDraftPath("d_agent")), "publish_at_utc"), Qt::ISODateWithMs),
              QDateTime::fromString(model.scheduleAt, Qt::ISODate));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("It is on your calendar."); }, 30s)) << walk.screen().toStdString();
    walk.shot("s12-agent-scheduled-it");

    walk.click("railItem_12");
    if (walk.waitFor([&] { return walk.find("analyticsCalendar") != nullptr; }, 10s)) walk.click("analyticsCalendar");
    ASSERT_TRUE(walk.wait("scheduledPostsScreen"));
    walk.click("scheduledPostsRefresh");
    QQuickItem *agentCard = walk.wait("scheduledPostCard_d_agent", 20s);
    ASSERT_TRUE(agentCard) << walk.screen().toStdString();
    walk.scrollTo(agentCard);
    EXPECT_TRUE(walk.showsText("Evening lights on the pier"));
    EXPECT_EQ(walk.find("postStatusChip", agentCard)->property("text").toString(), "Scheduled");
    walk.shot("s13-agent-scheduled");
}

} // namespace
