/*
 * Checks what the scheduler's detail views show and allow for a single post or content plan. The
 * post tests turn JSON into a ScheduledPost, pass it to PostDetailSheet::detail with a fixed clock
 * and read the returned map by key. The editor tests take ContentPlanEditor through setPlan,
 * startEditing, some edits and _save, with a Recorder behind the update callback. The calendar
 * fixture then runs the same editor through ScheduledPostsController against a scripted server,
 * and the last test opens both views without any way to edit.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <QLocale>

#include "signed_in_cloud.h"

#include "features/scheduler/content_plan_editor.h"
#include "features/scheduler/planner_sheets.h"
#include "features/scheduler/post_detail_sheet.h"
#include "features/scheduler/scheduled_posts_controller.h"

using namespace qh;
using test::runTask;

namespace {

ScheduledPost post(Json j) { return ScheduledPost::fromJson(j); }
// All three actions are allowed by default, so a button missing from the result was withheld by
// the post's status. The clock is fixed at noon local time, which keeps relative times such as
// "Just now" stable.
QVariantMap detailOf(const Json &j, PostDetailSheet::Actions a = {true, true, true}) {
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::LocalTime);
    return PostDetailSheet::detail(post(j), a, now, false);
}
// Pulls one field out of a list of row maps, in order. A row that lacks the key gives an empty
// string, so it still takes up a place in the compared list.
QStringList labels(const QVariant &list, const char *key = "label") {
    QStringList out;
    for (const QVariant &v : list.toList()) out << v.toMap().value(key).toString();
    return out;
}
// The editor is handed a shared pointer to a const plan, so the stored plan cannot be altered
// through it.
ContentPlanPtr plan(Json j) { return std::make_shared<const ContentPlan>(ContentPlan::fromJson(j)); }

} // namespace

TEST(PostDetailSheet, StatusTimelineAndActionsFollowTheStatus) {
    // The JSON for each row holds only a status and a creation time. Approved therefore stays
    // undone even for a posted entry, while Scheduled is marked done from the status alone. The
    // last step counts as done once the post has reached an end or an error, and its name changes
    // to match.
    const struct {
        const char *status, *label, *icon;
        QStringList steps;
        QList<bool> done;
        bool publish, reschedule, cancel;
    } cases[] = {
        {"approved_scheduled", "Scheduled", "schedule_rounded", {"Created", "Approved", "Scheduled", "Publish"}, {true, false, true, false}, true, true, true},
        {"publishing", "Publishing...", "publish_rounded", {"Created", "Approved", "Scheduled", "Publish"}, {true, false, false, false}, false, false, false},
        {"error", "Error — Will Retry", "warning_rounded", {"Created", "Approved", "Scheduled", "Error"}, {true, false, true, true}, true, false, true},
        {"failed_permanent", "Failed", "error_rounded", {"Created", "Approved", "Scheduled", "Failed"}, {true, false, true, true}, true, false, true},
        {"posted", "Published", "check_circle_rounded", {"Created", "Approved", "Scheduled", "Published"}, {true, false, true, true}, false, false, false},
        {"cancelled", "Cancelled", "cancel_rounded", {"Created", "Approved", "Scheduled", "Cancelled"}, {true, false, false, true}, false, false, false},
        {"planned", "planned", "help_outline_rounded", {"Created", "Approved", "Scheduled", "Publish"}, {true, false, false, false}, false, false, false},
    };
    for (const auto &c : cases) {
        // 11:59:40 is twenty seconds before the fixed noon, which is what makes the first step
        // read "Just now" below.
        const Json j{{"status", c.status}, {"created_at", "2026-03-14T11:59:40"}};
        const QVariantMap d = detailOf(j);
        EXPECT_EQ(d["statusLabel"], c.label) << c.status;
        EXPECT_EQ(d["statusIcon"], c.icon) << c.status;
        EXPECT_EQ(labels(d["timeline"]), c.steps) << c.status;
        QList<bool> done;
        for (const QVariant &s : d["timeline"].toList()) done << s.toMap()["done"].toBool();
        EXPECT_EQ(done, c.done) << c.status;
        EXPECT_EQ(d["timeline"].toList()[0].toMap()["time"], "Just now");
        EXPECT_EQ(d["canPublishNow"].toBool(), c.publish) << c.status;
        EXPECT_EQ(d["canReschedule"].toBool(), c.reschedule) << c.status;
        EXPECT_EQ(d["canCancel"].toBool(), c.cancel) << c.status;
        // The card's own callbacks give the same set.
        EXPECT_EQ(detailOf(j, PostDetailSheet::cardActions(post(j)))["canReschedule"].toBool(), c.reschedule) << c.status;
        // Opened from the planner rail: no buttons whatever the status.
        const QVariantMap rail = detailOf(j, {});
        // The approved_scheduled row matters most here: with the actions granted it offers all
        // three buttons, so their absence comes from the empty action set.
        EXPECT_FALSE(rail["canPublishNow"].toBool() || rail["canReschedule"].toBool() || rail["canCancel"].toBool()) << c.status;
    }
    // A status without an entry of its own still gets a usable look: the raw word as label, a help
    // icon and this grey, written with alpha first.
    EXPECT_EQ(detailOf({{"status", "planned"}})["statusColor"], "#ff6b6b6b");
}

TEST(PostDetailSheet, ErrorDetailsHashtagsAndReason) {
    // An empty last_error is not the same as a missing one. The field is present here, so the
    // error box shows with empty text; the final check of this test leaves it out and the box
    // stays hidden.
    const QVariantMap d = detailOf({{"status", "error"}, {"last_error", ""}, {"attempt_count", 2}, {"hashtags", {"#art", "sun"}},
                                    {"scheduling_mode", "auto"}, {"mood", ""}, {"schedule_reason", "Peak hour"}});
    EXPECT_TRUE(d["showError"].toBool());
    EXPECT_EQ(d["errorText"], "");
    EXPECT_EQ(d["attemptsText"], "2 attempt(s) made");
    // The empty mood gets no row, so two rows remain out of the three possible values given.
    EXPECT_EQ(labels(d["details"]), (QStringList{"Mode", "Attempts"}));
    EXPECT_EQ(labels(d["details"], "value"), (QStringList{"auto", "2"}));
    // A tag that already starts with a hash keeps just the one, while "sun" gains it.
    EXPECT_EQ(d["hashtags"].toStringList(), (QStringList{"#art", "#sun"}));
    EXPECT_EQ(d["reason"], "Peak hour");
    // A scheduled post shows no error box, whatever its last error.
    EXPECT_FALSE(detailOf({{"status", "approved_scheduled"}, {"last_error", "x"}})["showError"].toBool());
    EXPECT_FALSE(detailOf({{"status", "error"}})["showError"].toBool());
}

TEST(PostDetailSheet, MediaPicksTheVideoThumbnailGalleryAndAudio) {
    // The thumbnail falls back to the image only when thumbnail_url is absent: the second row
    // gives "i", but the third, with an empty thumbnail_url, gives "". A video leaves the gallery
    // empty even if there is an image. With several image_urls the gallery is that list, without
    // image_url added to it. The last row shows that a video content type and an empty audio_url
    // do not amount to media.
    const struct {
        Json post;
        bool hasMedia, video;
        const char *thumb;
        QStringList gallery;
    } cases[] = {
        {{{"video_url", "v"}, {"thumbnail_url", "t"}, {"image_url", "i"}}, true, true, "t", {}},
        {{{"video_url", "v"}, {"image_url", "i"}}, true, true, "i", {}},
        {{{"video_url", "v"}, {"thumbnail_url", ""}, {"image_url", "i"}}, true, true, "", {}},
        {{{"image_url", "i"}}, true, false, "", {"i"}},
        {{{"image_url", "i"}, {"image_urls", {"a", "b", "c"}}}, true, false, "", {"a", "b", "c"}},
        {{{"audio_url", ""}, {"content_type", "video"}}, false, false, "", {}},
    };
    for (const auto &c : cases) {
        const QVariantMap d = detailOf(c.post);
        EXPECT_EQ(d["hasMedia"].toBool(), c.hasMedia) << c.post.dump();
        EXPECT_EQ(d["hasVideo"].toBool(), c.video) << c.post.dump();
        EXPECT_EQ(d["videoThumbnail"], c.thumb) << c.post.dump();
        EXPECT_EQ(d["gallery"].toStringList(), c.gallery) << c.post.dump();
    }
    EXPECT_TRUE(detailOf({{"audio_url", "a"}})["hasAudio"].toBool());
    const QVariantMap both = detailOf({{"content", "Hello"}, {"description", "About"}});
    EXPECT_EQ(both["contentText"], "Hello");
    EXPECT_EQ(both["contentDescription"], "About");
    // With no content the description moves up to be the main text, and the second field is
    // emptied so that the same words do not appear twice.
    const QVariantMap onlyDescription = detailOf({{"description", "About"}});
    EXPECT_EQ(onlyDescription["contentText"], "About");
    EXPECT_EQ(onlyDescription["contentDescription"], "");
}

TEST(PostDetailSheet, ChipsTargetsAndLiveLinks) {
    // Targets are cleaned before they are shown: "  r/Art " loses its spaces and its prefix is not
    // doubled, giving "r/Art". An unknown platform is capitalised, and an empty one still produces
    // a chip with an empty label.
    const QVariantMap d = detailOf({{"platforms", {"reddit", "facebook", "tiktok", "x", "quarnhold", ""}},
                                    {"subreddit", "  r/Art "},
                                    {"facebook_page_id", " 123 "}});
    EXPECT_EQ(labels(d["chips"]), (QStringList{"Reddit · r/Art", "Facebook · Page 123", "Tiktok", "X", "Quarnhold", ""}));
    EXPECT_EQ(d["redditLine"], "Reddit target: r/Art");
    EXPECT_EQ(d["facebookLine"], "Facebook target: Page 123");
    // The prefix is recognised in either case, but the name after it keeps its own capitals.
    EXPECT_EQ(detailOf({{"subreddit", "R/Art"}})["redditLine"], "Reddit target: r/Art");
    EXPECT_EQ(detailOf(Json::object())["facebookLine"], "");

    // Five addresses go in and three links come out, since the javascript and file entries are
    // dropped. The host picks the wording: youtu.be counts as YouTube, and an unfamiliar host gets
    // the plain "View post".
    const QVariantMap posted = detailOf({{"status", "posted"},
                                         {"platforms", {"instagram"}},
                                         {"post_urls", {"https://youtu.be/x", "https://example.org/p", "https://quarnhold.com/loop/1",
                                                        "javascript:alert(1)", "file:///etc/passwd"}}});
    EXPECT_EQ(labels(posted["links"]), (QStringList{"View on YouTube", "View post", "View on Quarnhold"}));
    EXPECT_EQ(labels(posted["links"], "icon"), (QStringList{"play_circle_outline", "link_rounded", "play_circle_fill_rounded"}));
    const QVariantMap chip = posted["chips"].toList().first().toMap();
    EXPECT_EQ(chip["color"], "#ff34d399");
    EXPECT_TRUE(chip["published"].toBool());
    // Links show only once the post is out.
    EXPECT_TRUE(detailOf({{"status", "error"}, {"post_urls", {"https://x.com/a"}}})["links"].toList().isEmpty());
}

TEST(PostDetailSheet, TimesReadRelativeThenAsClockThenAsDate) {
    // Month names, weekday names and the AM/PM clock depend on the process-wide default locale, so
    // it is pinned here and set back to the system one at the end for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::LocalTime);  // a Saturday
    const struct {
        // Seconds from now, negative for the past. Within the hour the text is relative, later on
        // the same day it is a clock time, a few days ahead it is a weekday and further off a full
        // date. Three days after Saturday the 14th gives "Tue, 12:00 PM".
        qint64 offset;
        const char *text;
    } cases[] = {{-30, "Just now"},          {-20 * 60, "20m ago"},    {20 * 60, "in 20m"},
                 {-3 * 3600, "9:00 AM"},     {3 * 3600, "3:00 PM"},    {3 * 86400, "Tue, 12:00 PM"},
                 {-10 * 86400, "Mar 4, 2026 • 12:00 PM"}};
    for (const auto &c : cases) EXPECT_EQ(PostDetailSheet::formatDateTime(now.addSecs(c.offset), now), c.text) << c.offset;
    QLocale::setDefault(QLocale::system());
}

namespace {
// Stands in for the page that would send an update: it keeps each set of changes and replies with
// the chosen answer. The callback captures this object's address, so a Recorder must outlive the
// editors using it; the tests declare it first for that reason.
struct Recorder {
    QList<ScheduledPostsService::PlanChanges> calls;
    // What the next update reports: true for accepted, false for refused.
    bool answer = true;
    ContentPlanEditor::OnUpdate onUpdate() {
        return [this](ScheduledPostsService::PlanChanges c) -> QCoro::Task<bool> {
            calls << c;
            const bool ok = answer;
            co_return ok;
        };
    }
};
} // namespace

TEST(ContentPlanEditor, OnlyAnEditablePlanWithACallbackCanBeEdited) {
    Recorder r;
    // Two conditions must both hold: the status has to be an editable one, and there has to be a
    // callback to save through. A planned plan with an empty callback is as closed as one that is
    // generating.
    const struct {
        const char *status;
        bool withCallback, canEdit;
    } cases[] = {{"planned", true, true}, {"failed", true, true}, {"paused", true, true}, {"generating", true, false},
                 {"generated", true, false}, {"planned", false, false}};
    for (const auto &c : cases) {
        ContentPlanEditor e;
        e.setPlan(plan({{"status", c.status}}), c.withCallback ? r.onUpdate() : ContentPlanEditor::OnUpdate{});
        EXPECT_EQ(e.canEdit(), c.canEdit) << c.status;
        // Has no effect on a plan that cannot be edited, so callers need not ask canEdit() first.
        e.startEditing();
        EXPECT_EQ(e.editing(), c.canEdit) << c.status;
    }
    ContentPlanEditor paused;
    paused.setPlan(plan({{"status", "paused"}, {"last_error", "Quota"}}), r.onUpdate());
    EXPECT_TRUE(paused.showError());
    EXPECT_EQ(paused.errorText(), "Quota");
    ContentPlanEditor generated;
    // The same last_error as above, yet hidden, because the plan has been generated and the
    // message no longer applies to its status.
    generated.setPlan(plan({{"status", "generated"}, {"last_error", "Quota"}}), r.onUpdate());
    EXPECT_FALSE(generated.showError());
}

TEST(ContentPlanEditor, ChangesCountSetsNotOrderAndSendOnlyWhatDiffers) {
    Recorder r;
    ContentPlanEditor e;
    e.setPlan(plan({{"status", "planned"}, {"brief", "Sun"}, {"platforms", {"x", "instagram", "pinterest"}},
                    {"tags", {"a"}}, {"scheduled_date", "2099-03-07"}, {"content_type", "reel"}}),
              r.onUpdate());
    e.startEditing();
    // Off and on again: the set is the same.
    e.togglePlatform("x");
    // Toggling x off and on moves it to the end of the list. Comparing the lists in order would
    // report a change here, which is why hasChanges() must compare them as sets.
    e.togglePlatform("x");
    EXPECT_EQ(e.platforms(), (QStringList{"instagram", "pinterest", "x"}));
    e.setAutoApprove(true);
    e.setAutoApprove(false);
    e.pickDate(QDate(2099, 3, 7));
    EXPECT_FALSE(e.hasChanges());
    // A type outside the five selects no chip.
    for (const QVariant &chip : e.typeChips()) EXPECT_FALSE(chip.toMap()["selected"].toBool());

    // Tags: trimmed, case-sensitive, no repeats.
    EXPECT_TRUE(e.addTag("  Sun "));
    EXPECT_TRUE(e.addTag("sun"));
    // A repeated or blank tag is refused with false and leaves the list as it was, whereas "sun"
    // was accepted beside "Sun".
    EXPECT_FALSE(e.addTag("Sun"));
    EXPECT_FALSE(e.addTag("   "));
    EXPECT_EQ(e.tags(), (QStringList{"a", "Sun", "sun"}));
    e.togglePlatform("instagram");
    e.setBrief("");
    ASSERT_TRUE(e.hasChanges());
    const auto c = e.changes();
    // Clearing the brief is a real change, so the field is set to an empty string and not left
    // unset, which would mean untouched.
    EXPECT_EQ(c.brief, QString(""));
    EXPECT_EQ(c.platforms, (QStringList{"pinterest", "x"}));  // the unknown key is kept and sent
    EXPECT_EQ(c.tags, (QStringList{"a", "Sun", "sun"}));
    // Fields equal to the stored plan stay unset, so a save cannot overwrite them.
    EXPECT_FALSE(c.contentType || c.scheduledDate || c.autoApprove);

    // A stored day in another form counts as changed after any pick.
    ContentPlanEditor timed;
    timed.setPlan(plan({{"status", "planned"}, {"scheduled_date", "2099-03-07T10:00:00"}}), r.onUpdate());
    timed.startEditing();
    // The picker takes the day from the longer stored form. The pick is then written as a plain
    // date, and that text differs from the stored one although the day is the same.
    EXPECT_EQ(timed.pickerStart(), QDate(2099, 3, 7));
    timed.pickDate(QDate(2099, 3, 7));
    EXPECT_EQ(timed.changes().scheduledDate, QString("2099-03-07"));

    // Cancel resets the copy.
    e.cancelEditing();
    EXPECT_FALSE(e.editing());
    EXPECT_FALSE(e.hasChanges());
    // The plan's own order is back too, not the order left by the toggles.
    EXPECT_EQ(e.platforms(), (QStringList{"x", "instagram", "pinterest"}));
}

TEST(ContentPlanEditor, SaveClosesOnlyWhenAccepted) {
    Recorder r;
    ContentPlanEditor e;
    int closes = 0;
    QObject::connect(&e, &ContentPlanEditor::closeRequested, [&] { ++closes; });
    e.setPlan(plan({{"status", "planned"}, {"brief", "Sun"}}), r.onUpdate());
    runTask(e._save());
    EXPECT_TRUE(r.calls.isEmpty());  // nothing changed: nothing sent

    e.startEditing();
    e.setBrief("Moon");
    // A refused save must lose nothing: the editor stays open with the typed brief and stops
    // showing the saving state, so the person can try again.
    r.answer = false;
    runTask(e._save());
    EXPECT_EQ(r.calls.size(), 1);
    EXPECT_TRUE(e.editing());
    EXPECT_FALSE(e.saving());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(e.brief(), "Moon");

    r.answer = true;
    runTask(e._save());
    EXPECT_EQ(r.calls.size(), 2);
    // The second attempt sends the brief again, since the refused one did not count as stored.
    EXPECT_EQ(r.calls.last().brief, QString("Moon"));
    EXPECT_FALSE(e.editing());
    EXPECT_EQ(closes, 1);

    // Closed while the update runs: nothing more changes.
    ContentPlanEditor gone;
    int goneCloses = 0;
    QObject::connect(&gone, &ContentPlanEditor::closeRequested, [&] { ++goneCloses; });
    gone.setPlan(plan({{"status", "planned"}, {"brief", "Sun"}}), r.onUpdate());
    gone.startEditing();
    gone.setBrief("Star");
    // After this, _save must not touch the editor or ask for a close once the answer arrives. The
    // saving flag staying true shows that the save began and that nothing after the answer ran.
    gone.dismissed();
    runTask(gone._save());
    EXPECT_EQ(goneCloses, 0);
    EXPECT_TRUE(gone.saving());
}

class PlanSheetFromCalendar : public test::SignedInCloudTest {
protected:
    // The user and the clock have to be in place before a test builds its page, because the page
    // starts loading by itself. The date matches the day used as key in the scripted calendars.
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC)));
    }
};

TEST_F(PlanSheetFromCalendar, SavesThroughThePageAndReloadsTheMonth) {
    server.on("GET", "/api/v1/scheduler/posts/calendar").reply(200, R"({"calendar":{"2026-03-14":[{"draft_id":"d","status":"posted"}]}})");
    server.on("GET", "/api/v1/content-plans/calendar")
        .reply(200, R"({"calendar":{"2026-03-14":[{"plan_id":"p","status":"planned","brief":"Sun","platforms":["x"]},
                                                  {"plan_id":"g","status":"generated"}]}})");
    ScheduledPostsController page;
    // The first load runs in the background, and the post and plans can be looked up only after it
    // has finished.
    ASSERT_TRUE(test::waitUntil([&] { return page.loadCount() == 1; }));
    EXPECT_EQ(page.postDetail("d")["statusLabel"], "Published");
    EXPECT_TRUE(page.postDetail("missing").isEmpty());

    ContentPlanEditor readOnly;
    readOnly.openFrom(&page, "g");
    // Opening from the page supplies a way to save, so it is the generated status that keeps this
    // plan closed.
    EXPECT_FALSE(readOnly.canEdit());

    server.on("PUT", "/api/v1/content-plans/p").reply(200, "{}");
    ContentPlanEditor e;
    e.openFrom(&page, "p");
    ASSERT_TRUE(e.canEdit());
    e.startEditing();
    e.togglePlatform("quarnhold");
    runTask(e._save());
    const auto puts = server.requestsTo("PUT", "/api/v1/content-plans/p");
    ASSERT_EQ(puts.size(), 1);
    // The whole platform list is sent, not just the added entry, so the server can replace what it
    // has. The untouched brief stays out of the request.
    EXPECT_EQ(puts[0].json()["platforms"], Json::array({"x", "quarnhold"}));
    EXPECT_FALSE(puts[0].json().contains("brief"));
    // The second load has already been counted when _save returns, so the reload is part of the
    // save and no further wait is needed.
    EXPECT_EQ(page.loadCount(), 2);
    EXPECT_FALSE(e.editing());
}

// The Activity page's Schedule panel shows a post and a plan that the calendar would let the
// person change, with nothing to change them by.
TEST(PlannerSheets, PostsAndPlansFromTheScheduleReadOnly) {
    // This status would allow publishing, rescheduling and cancelling in the calendar, which makes
    // the three false checks below meaningful.
    const Json post{{"draft_id", "d1"}, {"status", "approved_scheduled"}, {"content_type", "text"}, {"content", "Hi"}};
    const QVariantMap d = PlannerSheets::postDetail(post, false);
    EXPECT_EQ(d.value("contentText").toString(), "Hi");
    EXPECT_FALSE(d.value("canPublishNow").toBool());
    EXPECT_FALSE(d.value("canReschedule").toBool());
    EXPECT_FALSE(d.value("canCancel").toBool());

    ContentPlanEditor e;
    // The plan arrives as JSON text here, and no callback comes with it, so even a planned one
    // stays closed.
    e.openReadOnly(QString::fromStdString(Json{{"plan_id", "p1"}, {"status", "planned"}, {"brief", "Tulips"}}.dump()));
    EXPECT_EQ(e.brief(), "Tulips");
    EXPECT_FALSE(e.canEdit()) << "a planned plan is editable in the calendar, not here";
    e.startEditing();
    EXPECT_FALSE(e.editing());

    // The same editor is reused on purpose: a failed parse must clear the plan shown before and
    // not leave "Tulips" on screen.
    e.openReadOnly("not json");
    EXPECT_TRUE(e.brief().isEmpty()) << "a plan that cannot be read shows nothing of the last one";
}
