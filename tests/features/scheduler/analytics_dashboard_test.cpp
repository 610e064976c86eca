/*
 * Checks the analytics dashboard from its pure text and number helpers up to the loaded page. The
 * controller tests script a fake server, build the controller, which starts loading at once, then
 * choose an avatar or period and wait for the figures. Two requests feed it: the scheduler
 * analytics, and an engagement summary that is asked for once an avatar is chosen. Replies must
 * therefore be registered before the action that triggers them, and results read after loading has
 * ended.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QImage>
#include <QUrl>

#include "scoped_time_zone.h"
#include "signed_in_cloud.h"

#include "features/scheduler/analytics_dashboard_controller.h"
#include "platform/registry/navigator.h"
#include "qml_harness.h"
#include "services/posts/scheduler_analytics.h"

using namespace qh;
using test::runTask;

namespace {

class AnalyticsDashboardTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        // Neutral replies for requests that most tests do not care about. The engagement summary
        // holds a bare total, so neither platform cards nor a leaderboard come from it; tests that
        // need them register their own reply. The scheduler analytics reply is left to each test.
        server.on("GET", "/api/v1/scheduler/optimal-times").reply(200, R"({"recommended_slots":[]})");
        server.on("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement").reply(200, R"({"engagement":{"totalViews":10}})");
    }
    QString title() { return platform::Navigator::instance().snackbar().title(); }
    QString text() { return platform::Navigator::instance().snackbar().text(); }
};

} // namespace

TEST(AnalyticsTexts, NumbersSyncAgesAndRefreshLabels) {
    const struct {
        qint64 n;
        const char *text;
    } nums[] = {{999, "999"}, {-5, "-5"}, {1000, "1.0K"}, {15240, "15.2K"}, {999999, "1000.0K"}, {2500000, "2.5M"}};
    for (const auto &c : nums) EXPECT_EQ(AnalyticsDashboardController::_fmtNum(c.n), c.text) << c.n;

    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
    // Gives a UTC timestamp as the server would send it, as an optional because a missing one has
    // its own label.
    auto ago = [&](qint64 minutes) { return std::optional<QString>(now.addSecs(-60 * minutes).toString(Qt::ISODate)); };
    EXPECT_EQ(AnalyticsDashboardController::lastSyncLabel(std::nullopt, now), "Never synced");
    EXPECT_EQ(AnalyticsDashboardController::lastSyncLabel(ago(0), now), "Just now");
    EXPECT_EQ(AnalyticsDashboardController::lastSyncLabel(ago(1), now), "1m ago");
    EXPECT_EQ(AnalyticsDashboardController::lastSyncLabel(ago(59), now), "59m ago");
    EXPECT_EQ(AnalyticsDashboardController::lastSyncLabel(ago(60), now), "1h ago");
    EXPECT_EQ(AnalyticsDashboardController::lastSyncLabel(ago(24 * 60), now), "1d ago");
    // A timestamp that cannot be read still means a sync took place, so it does not become "Never
    // synced".
    EXPECT_EQ(AnalyticsDashboardController::lastSyncLabel(QStringLiteral("yesterday"), now), "Recently");
    EXPECT_EQ(AnalyticsDashboardController::refreshLabel(1), "Refresh Analytics  ·  ~1 credit");
    EXPECT_EQ(AnalyticsDashboardController::refreshLabel(3), "Refresh Analytics  ·  ~3 credits");
    EXPECT_EQ(AnalyticsDashboardController::refreshLabel(0), "Refresh Analytics");
    // Only outside platforms cost credits: this computer's own feed alone costs none.
    EXPECT_EQ(AnalyticsDashboardController::refreshCostOf(Json{{"platforms", {{"quarnhold", Json::object()}}}}), 0);
    // One credit for each outside platform: x and tiktok make 2, and the own feed adds nothing.
    EXPECT_EQ(AnalyticsDashboardController::refreshCostOf(Json{{"platforms", {{"quarnhold", Json::object()}, {"x", Json::object()}, {"tiktok", Json::object()}}}}), 2);
    // Without a platforms map there is nothing to count, and the estimate is 1 rather than 0.
    EXPECT_EQ(AnalyticsDashboardController::refreshCostOf(Json{{"engagement", Json::object()}}), 1);
    // Keys match in either case. One without a special name is lowered and given a capital first
    // letter, so "LINKEDIN" becomes "Linkedin".
    for (const auto &[key, label] : std::initializer_list<std::pair<const char *, const char *>>{
             {"X", "X / Twitter"}, {"twitter", "X / Twitter"}, {"tiktok", "TikTok"}, {"tiktok-shop", "TikTok Shop"},
             {"YouTube", "YouTube"}, {"instagram", "Instagram"}, {"LINKEDIN", "Linkedin"}, {"quarnhold", "Quarnhold"}, {"", ""}})
        EXPECT_EQ(AnalyticsDashboardController::platformCardLabel(key), label) << key;

    const Json e{{"totalViews", 1000}, {"totalLikes", 30}, {"totalComments", 10}, {"totalShares", 10}};
    // (30 + 10 + 10) / 1000 views = 5 percent.
    EXPECT_DOUBLE_EQ(AnalyticsDashboardController::engagementRate(e), 5.0);
    // The weights are 1 for a view, 3 for a like, 5 for a comment and 4 for a share: 1000 + 30 * 3
    // + 10 * 5 + 10 * 4 = 1180.
    EXPECT_EQ(AnalyticsDashboardController::engagementScore(e), 1000 + 90 + 50 + 40);
    EXPECT_EQ(AnalyticsDashboardController::syncedText(Json{{"platforms_scraped", {"x", "instagram"}}, {"sociavault_credits_used", 1}, {"platforms_skipped", {"tiktok"}}}),
              "Synced x, instagram · 1 credit used · skipped: tiktok");
    EXPECT_EQ(AnalyticsDashboardController::syncedText(Json::object()), "Synced no platforms · 0 credits used");
}

TEST(SchedulerAnalyticsRecord, StrayWeekdayKeysAreSkippedAndWrongKindsFail) {
    // Covers three leniencies at once: a missing period becomes 30 days, a key that is no number
    // is dropped, and 3.7 is cut to 3, not rounded to 4.
    const SchedulerAnalytics a = SchedulerAnalytics::fromJson(Json{{"posting_by_weekday", {{"0", 3}, {"x", 2}, {"2", 3.7}}}});
    EXPECT_EQ(a.periodDays, 30);
    EXPECT_EQ(a.postingByWeekday.value(0), 3);  // "x" does not overwrite Monday
    EXPECT_EQ(a.postingByWeekday.value(2), 3);
    EXPECT_EQ(a.postingByWeekday.size(), 2);
    // A number sent as text, or a bare number where an entry is expected, fails the whole record
    // instead of counting as zero.
    for (const Json &bad : {Json{{"posted_count", "3"}}, Json{{"posting_by_weekday", {{"0", "3"}}}}, Json{{"best_hours_by_engagement", {1}}},
                            Json{{"status_breakdown", {{"posted", "x"}}}}})
        EXPECT_THROW(SchedulerAnalytics::fromJson(bad), std::runtime_error) << bad.dump();
}

TEST_F(AnalyticsDashboardTest, TheNewestAvatarsFiguresWinAndIdsAreEncoded) {
    server.on("GET", "/api/v1/scheduler/analytics").reply(200, R"({"posted_count":1})");
    AnalyticsDashboardController c;
    // The constructor has already started the first load, so nothing else is called before this
    // wait.
    ASSERT_TRUE(test::waitUntil([&] { return !c.isLoading() && c.hasAnalytics(); }));
    // No current avatar: no avatar id is sent, and no summary is asked for.
    const auto first = server.requestsTo("GET", "/api/v1/scheduler/analytics");
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].query.toString(), "user_id=u1&days=30");
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement").isEmpty());

    // Avatar A answers late; B at once. A's answer must not replace B's.
    server.on("GET", "/api/v1/scheduler/analytics")
        .whereQuery("avatar_id", "a&b")
        .reply(test::FakeReply::json(200, R"({"posted_count":7})").after(std::chrono::seconds(5)));
    c.selectAvatar("a&b");
    // A's summary too is on its way before B is chosen: requests on two connections may arrive
    // in either order.
    ASSERT_TRUE(test::waitUntil([&] {
        // Two analytics requests are the constructor's and A's; the single summary is A's, since
        // the first load asked for none.
        return server.requestsTo("GET", "/api/v1/scheduler/analytics").size() == 2 &&
               server.requestsTo("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement").size() == 1;
    }));
    server.on("GET", "/api/v1/scheduler/analytics").whereQuery("avatar_id", "b").reply(200, R"({"posted_count":2})");
    c.selectAvatar("b");
    // A's reply is still held back here, so loading has to end with B's answer and not wait for
    // the older request.
    ASSERT_TRUE(test::waitUntil([&] { return !c.isLoading(); }));
    EXPECT_EQ(c.analytics()->postedCount, 2);
    // Moves past A's five-second delay so that its outdated answer is released.
    advance(std::chrono::seconds(6));
    // The condition cannot become true, so this simply lets 300 ms of events run. Without it the
    // next check could pass before A's answer had been handled.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(c.analytics()->postedCount, 2);
    const auto summaries = server.requestsTo("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement");
    ASSERT_FALSE(summaries.isEmpty());
    EXPECT_EQ(summaries[0].path, "/api/v1/published-posts/u1/avatar/a&b/engagement");

    // Choosing the chosen avatar again does not reload; the same period again does.
    auto asksForB = [&] {
        return std::count_if(server.requests().begin(), server.requests().end(), [](const test::RecordedRequest &r) {
                return r.path == QLatin1String("/api/v1/scheduler/analytics") && r.query.queryItemValue("avatar_id") == QLatin1String("b");
            });
    };
    // Counted relative to now, so the checks below do not depend on how many requests B's first
    // load made.
    const auto before = asksForB();
    c.selectAvatar("b");
    // Gives an unwanted reload time to show up before the count is compared.
    settle();
    EXPECT_EQ(asksForB(), before);
    c.setPeriod(30);
    ASSERT_TRUE(test::waitUntil([&] { return asksForB() == before + 1; }));
}

// The platform heading names the window the server counted, and the app asks for the chosen one.
TEST_F(AnalyticsDashboardTest, TheChosenPeriodIsTheWindowOfThePlatformFigures) {
    server.on("GET", "/api/v1/scheduler/analytics").reply(200, "{}");
    server.on("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement")
        .whereQuery("days", "7")
        .reply(200, R"({"windowDays":7,"platforms":{"quarnhold":{"syncStatus":"ok","postCount":1}}})");
    AnalyticsDashboardController c;
    c.selectAvatar("a1");
    c.setPeriod(7);
    ASSERT_TRUE(test::waitUntil([&] { return !c.isLoading() && c.platformHeading() == QStringLiteral("Platform Performance · last 7 days"); }));
    const auto summaries = server.requestsTo("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement");
    ASSERT_FALSE(summaries.isEmpty());
    // The last request is the one to look at: choosing the avatar may already have asked with the
    // former period.
    EXPECT_EQ(summaries.last().query.queryItemValue("days"), "7");

    server.on("POST", "/api/v1/published-posts/sync-analytics")
        .reply(200, R"({"success":true,"windowDays":7,"platforms":{"quarnhold":{"syncStatus":"ok"}}})");
    runTask(c.syncPlatformAnalytics(true));
    const auto syncs = server.requestsTo("POST", "/api/v1/published-posts/sync-analytics");
    ASSERT_EQ(syncs.size(), 1);
    // The refresh must ask for the same window as the summary, or its answer would put figures of
    // another period under this heading.
    EXPECT_EQ(syncs[0].json()["days"], 7);
    EXPECT_EQ(c.platformHeading(), QStringLiteral("Platform Performance · last 7 days"));
}

TEST_F(AnalyticsDashboardTest, RefreshTellsCreditsSuccessAndFailures) {
    server.on("GET", "/api/v1/scheduler/analytics").reply(200, "{}");
    AnalyticsDashboardController c;
    ASSERT_TRUE(test::waitUntil([&] { return !c.isLoading(); }));
    // No avatar has been chosen yet, so this ends in a message to the user and needs no reply from
    // the server.
    runTask(c.syncPlatformAnalytics());
    EXPECT_EQ(title(), "Error");
    EXPECT_EQ(text(), "No avatar selected");

    c.selectAvatar("a1");
    // The body is valid JSON but names no amount, so the message shows "?" in its place.
    server.on("POST", "/api/v1/published-posts/sync-analytics").reply(402, R"({"oops":1})");
    runTask(c.syncPlatformAnalytics());
    EXPECT_EQ(title(), "Not enough credits");
    EXPECT_EQ(text(), "Refresh requires ? credits.");

    // The same status with a body that is not JSON is not taken as a credit refusal; it reads as a
    // service that could not be reached.
    server.on("POST", "/api/v1/published-posts/sync-analytics").reply(402, "not json");
    runTask(c.syncPlatformAnalytics());
    EXPECT_EQ(text(), "Could not reach the analytics service");

    server.on("POST", "/api/v1/published-posts/sync-analytics")
        .reply(200, R"({"success":true,"lastSyncedAt":"2026-03-14T10:00:00Z","platforms_scraped":["quarnhold"],"sociavault_credits_used":0})");
    runTask(c.syncPlatformAnalytics(true));
    EXPECT_EQ(title(), "Analytics Refreshed");
    EXPECT_EQ(text(), "Synced quarnhold · 0 credits used");
    EXPECT_EQ(c.lastSyncedAt(), "2026-03-14T10:00:00Z");
    // Checked at the end, after two failed refreshes and a successful one, so the busy flag has to
    // be cleared by then.
    EXPECT_FALSE(c.isSyncing());
}

TEST(AnalyticsInsights, BestDayPeakHourHeatmapAndZoneLabel) {
    // Key 0 is Monday. Monday and Wednesday tie at 4 posts, and the earlier day wins.
    EXPECT_EQ(AnalyticsDashboardController::bestDayText({{0, 4}, {2, 4}, {4, 1}}), "Monday (4 posts)");
    // Days that hold only zeros give no best day, rather than "Monday (0 posts)".
    EXPECT_EQ(AnalyticsDashboardController::bestDayText({{0, 0}, {3, 0}}), "");
    EXPECT_EQ(AnalyticsDashboardController::bestDayText({{5, 1}}), "Saturday (1 post)");

    // The week has seven cells whatever the input holds. Shade is the share of the busiest day: 8
    // / 8 = 1.0 and 2 / 8 = 0.25; a day without an entry shows a dash.
    const QVariantList cells = AnalyticsDashboardController::heatmap({{0, 2}, {1, 8}});
    ASSERT_EQ(cells.size(), 7);
    EXPECT_DOUBLE_EQ(cells[1].toMap()["shade"].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(cells[0].toMap()["shade"].toDouble(), 0.25);
    EXPECT_EQ(cells[2].toMap()["text"], "–");

    {
        // The zone is set inside a block so that it ends before the next case sets its own.
        test::ScopedTimeZone zone("Asia/Kolkata");
        const QDateTime now(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
        EXPECT_EQ(AnalyticsDashboardController::_tz(now), "IST");
        // 14:00 UTC is 19:30 in India; the label keeps the hour and drops the minutes. The average
        // 7.6 is rounded to 8.
        EXPECT_EQ(AnalyticsDashboardController::peakHourText(Json{{"hour_utc", 14}, {"avg_engagement", 7.6}}, now), "19:00 IST (8 avg)");
    }
    {
        test::ScopedTimeZone zone("Etc/GMT-2");  // two hours east, its short name "+02"
        EXPECT_EQ(AnalyticsDashboardController::_tz(QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC)), "+02");
    }
    {
        // In this notation the part in angle brackets is the zone's name and the offset counts
        // westward, so -5:30 lies east of UTC.
        test::ScopedTimeZone zone("<GMT+0530>-5:30");  // a "GMT" name gives the offset form
        EXPECT_EQ(AnalyticsDashboardController::_tz(QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC)), "UTC+05:30");
    }
}

TEST_F(AnalyticsDashboardTest, OlderSummariesRankPlatformsOnALeaderboard) {
    server.on("GET", "/api/v1/scheduler/analytics").reply(200, "{}");
    // This reply has platformEngagement but no platforms map, which is what selects the
    // leaderboard instead of the cards.
    server.on("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement")
        .reply(200, R"({"platformEngagement":{"x":{"comments":20,"posts":0},"instagram":{"views":100,"likes":10,"posts":2},
                        "reddit":{"views":1},"tiktok":{"views":1},"weird":7}})");
    AnalyticsDashboardController c;
    c.selectAvatar("a1");
    ASSERT_TRUE(test::waitUntil([&] { return !c.isLoading() && !c.leaderboardRows().isEmpty(); }));
    EXPECT_TRUE(c.platformRows().isEmpty());
    EXPECT_EQ(c.platformHeading(), "Platform Performance");
    const QVariantList rows = c.leaderboardRows();
    ASSERT_EQ(rows.size(), 5);
    const QVariantMap first = rows[0].toMap(), second = rows[1].toMap(), fourth = rows[3].toMap();
    EXPECT_EQ(first["label"], "Instagram");
    // 100 views + 10 likes * 3 = 130, the highest score, so its bar is full.
    EXPECT_EQ(first["score"], "130");
    EXPECT_DOUBLE_EQ(first["fill"].toDouble(), 1.0);
    EXPECT_EQ(first["badge"], "emoji_events_rounded");
    EXPECT_EQ(first["rateText"], "10.0%");  // (10 + 0 + 0) / 100
    EXPECT_EQ(first["postsText"], "2 posts");
    EXPECT_EQ(second["label"], "X");
    // Twenty comments * 5 = 100, drawn as a share of the leader's 130.
    EXPECT_DOUBLE_EQ(second["fill"].toDouble(), 100.0 / 130.0);
    EXPECT_EQ(second["rateText"], "0.0%");  // no posts: no rate
    // The badge ends before rank four, and the row shows its rank as text.
    EXPECT_EQ(fourth["badge"], "");
    EXPECT_EQ(fourth["rankText"], "4");
    EXPECT_EQ(rows[4].toMap()["score"], "0");  // a value that is not a map counts nothing
}

TEST_F(AnalyticsDashboardTest, RollingCardsShowTheirTopPostsAndSavesOnlyWhenThereAreAny) {
    server.on("GET", "/api/v1/scheduler/analytics").reply(200, "{}");
    // The reply holds both forms, the older platformEngagement and the newer platforms map, to
    // show which one is used.
    server.on("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement")
        .reply(200, R"({"platformEngagement":{"x":{"views":9}},"platforms":{
            "instagram":{"syncStatus":"ok","totalLikes":5,"handle":"me","postCount":1,
                         "topPosts":[{"title":"Sunrise","views":1500},{"likes":4},"odd",{"title":"fourth"}]},
            "tiktok":{"syncStatus":"ok","totalLikes":9,"totalSaves":2}}})");
    AnalyticsDashboardController c;
    c.selectAvatar("a1");
    ASSERT_TRUE(test::waitUntil([&] { return !c.isLoading() && !c.platformRows().isEmpty(); }));
    EXPECT_TRUE(c.leaderboardRows().isEmpty());  // the rolling cards win
    const QVariantList rows = c.platformRows();
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap tiktok = rows[0].toMap(), insta = rows[1].toMap();
    // Second in the reply but first on the page: its 9 likes outrank Instagram's 5.
    EXPECT_EQ(tiktok["platform"], "tiktok");
    // Four metrics plus one for the 2 saves; Instagram reports no saves and stays at four.
    EXPECT_EQ(tiktok["metrics"].toList().size(), 5);
    EXPECT_TRUE(tiktok["topPosts"].toList().isEmpty());
    EXPECT_EQ(insta["metrics"].toList().size(), 4);
    EXPECT_EQ(insta["handleLine"], "@me  ·  1 post");
    const QVariantList top = insta["topPosts"].toList();
    // The list is cut to three before its entries are judged, so the stray text "odd" takes a
    // place with empty figures and "fourth" is left out.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0].toMap()["title"], "Sunrise");
    EXPECT_EQ(top[0].toMap()["value"], "1.5K v");
    EXPECT_EQ(top[1].toMap()["title"], "(no caption)");
    // With no views the likes are shown instead, marked by the heart.
    EXPECT_EQ(top[1].toMap()["value"], "4 ♥");
    EXPECT_EQ(top[2].toMap()["value"], "0 ♥");
}

TEST_F(AnalyticsDashboardTest, TopPostsKeepTheirOrderWithUntitledPlatformsAndChips) {
    server.on("GET", "/api/v1/scheduler/analytics").reply(200, "{}");
    // The second post scores far higher than the first and must still stay second. The empty
    // entries count towards the limit of five, so "sixth" drops out.
    server.on("GET", "/api/v1/published-posts/{uid}/avatar/{avatar}/engagement")
        .reply(200, R"({"topPosts":[
            {"title":"Low","engagementScore":5,"platforms":["YouTube","x","tiktok","reddit"],"publishedAt":"2026-03-14T12:00:00.000Z"},
            {"engagementScore":1500,"views":12,"likes":3,"platforms":[7,"instagram"],"publishedAt":"not a date"},
            {},{},{},{"title":"sixth"}]})");
    AnalyticsDashboardController c;
    c.selectAvatar("a1");
    ASSERT_TRUE(test::waitUntil([&] { return !c.isLoading() && !c.topPosts().isEmpty(); }));
    const QVariantList top = c.topPosts();
    ASSERT_EQ(top.size(), 5);  // the first five, in the list's order
    const QVariantMap first = top[0].toMap(), second = top[1].toMap();
    EXPECT_EQ(first["title"], "Low");
    EXPECT_EQ(first["score"], "5");
    QStringList keys;
    for (const QVariant &p : first["platforms"].toList()) keys << p.toMap()["platform"].toString();
    // Keys are lowered and cut to three chips, which leaves out reddit.
    EXPECT_EQ(keys, QStringList({"youtube", "x", "tiktok"}));
    // The exact wording is not checked, just that a readable date gives some text; the unreadable
    // one below gives none.
    EXPECT_FALSE(first["date"].toString().isEmpty());
    EXPECT_EQ(second["title"], "Untitled");
    // The score is taken as sent, since 12 views and 3 likes would not add up to 1500.
    EXPECT_EQ(second["score"], "1.5K");
    EXPECT_EQ(second["comments"], "0");
    EXPECT_EQ(second["platforms"].toList().size(), 1);  // a key that is not text is skipped
    EXPECT_EQ(second["date"], "");
}

// The page's avatar chips lead with the avatar's picture; one without a picture shows its name alone.
TEST_F(AnalyticsDashboardTest, AvatarChipsShowTheirPictures) {
    server.on("GET", "/api/v1/scheduler/analytics").reply(200, R"({"posted_count":1})");
    QImage face(8, 8, QImage::Format_RGB32);
    face.fill(Qt::red);
    // A real image in the test's temporary home lets the picture load from a local file, without a
    // network.
    const QString file = test::TempHome::current()->path() + QStringLiteral("/anna.png");
    ASSERT_TRUE(face.save(file));
    const QString url = QUrl::fromLocalFile(file).toString();
    // Stored before the screen loads. The document ids reappear in the object names of the chips,
    // which is how they are found below.
    admin.set("users/u1/avatars/a1", {{"name", "Anna"}, {"imageUrl", url}});
    admin.set("users/u1/avatars/b1", {{"name", "Bert"}});
    test::QmlHarness h;
    ASSERT_TRUE(h.load("AnalyticsDashboardScreen.qml")) << h.errors().join('\n').toStdString();
    // The chips stand in the list, which shows once the figures have loaded.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *a = h.find<QQuickItem>("analyticsAvatar_a1");
        return a && a->isVisible() && h.find("analyticsAvatar_b1");
    }));
    auto picture = [&](const char *chip) -> QQuickItem * {
        // Follows the found chip without a null check, so it may be called only after the wait
        // above has seen both chips.
        for (QQuickItem *item : h.find<QQuickItem>(chip)->findChildren<QQuickItem *>())
            if (item->objectName() == QLatin1String("choiceChipPicture")) return item;
        return nullptr;
    };
    QQuickItem *anna = picture("analyticsAvatar_a1"), *bert = picture("analyticsAvatar_b1");
    // Bert's chip has a picture item too; it is hidden rather than absent, so both pointers must
    // be set.
    ASSERT_TRUE(anna && bert);
    EXPECT_TRUE(anna->isVisible());
    EXPECT_EQ(anna->property("source").toString(), url);
    EXPECT_FALSE(bert->isVisible());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
