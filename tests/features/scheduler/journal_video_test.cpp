/*
 * Exercises the form that turns journal text into video scenes and the paged history of stored
 * scene lists. In the form tests lambdas replace navigation and generation, so a submit is judged
 * by the recorded requests, trips and messages. The history tests write documents into the test
 * cloud under the signed-in user and read them back through the controller. Coroutines are run to
 * their end with runTask, while loads started by begin() or scrolling are waited for with
 * waitUntil.
 */
#include <gtest/gtest.h>
#include <QDateTime>

#include "signed_in_cloud.h"

#include "features/scheduler/create_video_from_journal_controller.h"
#include "features/scheduler/scene_list_history_controller.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/registry/navigator.h"

using namespace qh;
using test::runTask;

namespace {

// Every message the window's two message slots showed, in order.
struct Shown {
    QStringList texts;
    // Recording starts at construction, so an instance has to exist before the step whose messages
    // a test wants to see.
    Shown() {
        auto &nav = platform::Navigator::instance();
        for (platform::MessageHost *host : {&nav.snackbar(), &nav.messenger()})
            QObject::connect(host, &platform::MessageHost::changed, &guard, [this, host] {
                // The signal can also fire when a message goes away or is announced again. Hidden
                // hosts are skipped, and a text equal to the last one recorded is not added twice
                // in a row.
                if (host->showing() && (texts.isEmpty() || texts.last() != host->text())) texts << host->text();
            });
    }
    // Serves as the context of the connections. It dies with this object and takes them along, so
    // the lambda never runs with a dangling pointer to texts.
    QObject guard;
};

// One recorded navigation. The replace flag tells whether the new page takes the place of the
// current one or opens on top of it.
struct Trip {
    QString route;
    QVariantMap arguments;
    bool replace = false;
};

class JournalVideoForm : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        // The local time 9:05 on March 7 ends up in the dated title checked further down.
        clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::LocalTime)));
        form.go = [this](const QString &route, const QVariantMap &arguments, bool replace) { trips << Trip{route, arguments, replace}; };
        // Keeps the request first, then either throws the text in failure or answers with reply.
        // Because the request is stored before the throw, failed attempts are recorded as well.
        form.generate = [this](SocialPostService::JournalVideoRequest request) -> QCoro::Task<Json> {
            requests << request;
            if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
            const Json answer = reply;
            co_return answer;
        };
    }
    CreateVideoFromJournalController form;
    QList<Trip> trips;
    QList<SocialPostService::JournalVideoRequest> requests;
    Json reply = Json::object();
    QString failure;
};

} // namespace

TEST_F(JournalVideoForm, StartsWithDefaultsAndStylesCarryTheirMoods) {
    EXPECT_EQ(form.selectedStyle(), "story_narration");
    EXPECT_FALSE(form.mood().has_value());
    EXPECT_EQ(form.selectedAspectRatio(), "9:16");
    EXPECT_EQ(form.durationSeconds(), 30);
    // The form counts as loading from the start, before any read of the user document has been
    // asked for.
    EXPECT_TRUE(form.isLoadingAvatar());

    // Valid for the default style, so the first pass of the loop really has a mood to clear.
    form.setSelectedMood("dramatic");
    const struct {
        const char *style, *label, *placeholder, *narration;
    } styles[] = {{"vlog", "Tone", "Select tone...", "dialogue"},
                  {"pov", "Mood", "Select mood...", "dialogue"},
                  {"explainer", "Target Audience", "Select target audience...", "narrator"},
                  {"music_video", "Visual Mood", "Select visual mood...", "none"},
                  {"product_showcase", "Showcase Style", "Select showcase style...", "narrator"}};
    for (const auto &s : styles) {
        form.setSelectedStyle(s.style);
        EXPECT_FALSE(form.mood().has_value()) << s.style;  // a new style clears the mood
        EXPECT_EQ(form.moodLabel(), s.label);
        EXPECT_EQ(form.moodPlaceholder(), s.placeholder);
        EXPECT_EQ(form.narrationMode(), s.narration);
    }
    // Only the style's own options are taken.
    form.setSelectedMood("dramatic");
    // The loop ends on product_showcase, which has no "dramatic" option, so the same call that
    // worked at the start is now ignored.
    EXPECT_FALSE(form.mood().has_value());
    EXPECT_EQ(form.moodOptions().first().toMap()["label"], "Demo");
    EXPECT_EQ(CreateVideoFromJournalController::progressText(15), "Generating 15s video (~1 scenes) from your story...");
}

TEST_F(JournalVideoForm, ArgumentsFillTheContextAndPreselectAMood) {
    // Emotions are mapped to one of the current style's moods, here "hopeful" to "inspirational".
    // The extra musicTrack key does not get in the way.
    form.applyArguments(QVariantMap{{"customContext", "My growth"}, {"emotions", QVariantList{"hopeful"}}, {"musicTrack", "x"}});
    EXPECT_EQ(form.contextText(), "My growth");
    EXPECT_EQ(form.mood(), QString("inspirational"));
}

TEST_F(JournalVideoForm, AStoredResultOpensTheStudioWithItsIds) {
    form.setContextText("  growth  ");
    form.setSelectedStyle("vlog");
    form.setDurationSeconds(15);
    // This answer has stored ids as well as parts. The ids are what the studio opens, so the trip
    // carries them with the parts and leaves out bare scenes.
    reply = Json{{"success", true}, {"stored_scene_list_ids", {"a", "b"}}, {"total_parts", 2}, {"series_title", ""},
                 {"all_parts", Json::array({Json{{"part", 1}}, Json{{"part", 2}}})}};
    Shown shown;
    runTask(form._submit());
    ASSERT_EQ(requests.size(), 1);
    // The spaces around the typed text are trimmed before it is sent.
    EXPECT_EQ(requests[0].customContext, "growth");
    EXPECT_EQ(requests[0].narrationMode, "dialogue");
    EXPECT_EQ(requests[0].partDurationSeconds, 15);
    // No avatar has been loaded in this test, so the request leaves the field unset instead of
    // sending an empty object.
    EXPECT_FALSE(requests[0].avatarData.has_value());
    ASSERT_EQ(trips.size(), 1);
    const Trip &t = trips[0];
    EXPECT_EQ(t.route, "/video-studio-editor");
    EXPECT_TRUE(t.replace);
    EXPECT_EQ(t.arguments["stored_scene_list_ids"].toStringList(), (QStringList{"a", "b"}));
    EXPECT_EQ(t.arguments["total_parts"].toInt(), 2);
    EXPECT_EQ(t.arguments["all_parts"].toList().size(), 2);
    EXPECT_EQ(t.arguments["scene_list_title"], "");  // an empty series title is kept
    EXPECT_EQ(t.arguments["aspect_ratio"], "9:16");
    EXPECT_EQ(t.arguments["source"], "create_video_from_journal");
    EXPECT_FALSE(t.arguments.contains("scenes"));
    EXPECT_TRUE(test::waitUntil([&] { return shown.texts.contains("Generated 2-part series! Opening Part 1..."); }));
    EXPECT_FALSE(form.isSubmitting());

    // With no series_title at all the title falls back to "Story Video", unlike the empty one
    // above. A single part is announced by its number of scenes, four here.
    reply = Json{{"stored_scene_list_ids", {"c"}}, {"total_parts", 1}, {"scenes", Json::array({1, 2, 3, 4})}};
    runTask(form._submit());
    EXPECT_EQ(trips.last().arguments["scene_list_title"], "Story Video");
    EXPECT_TRUE(test::waitUntil([&] { return shown.texts.contains("Generated 4 scenes successfully!"); }));
}

TEST_F(JournalVideoForm, BareScenesGetADatedTitleAndNothingGivesTheToast) {
    // An empty id list counts as no ids, so the form falls through to the scenes themselves and
    // passes them along in the arguments.
    reply = Json{{"stored_scene_list_ids", Json::array()}, {"scenes", Json::array({Json{{"text", "a"}}, Json::object(), Json::object()})}};
    runTask(form._submit());
    ASSERT_EQ(trips.size(), 1);
    EXPECT_EQ(trips[0].arguments["scenes"].toList().size(), 3);
    // Month, day and hour are written without leading zeros but the minutes keep theirs: March 7
    // at 9:05 gives "3/7 9:05".
    EXPECT_EQ(trips[0].arguments["title"], "Story Scenes 3/7 9:05");
    EXPECT_EQ(trips[0].arguments["scene_list_title"], "Story Scenes 3/7 9:05");
    EXPECT_FALSE(trips[0].arguments.contains("stored_scene_list_ids"));

    Shown shown;
    // A success flag alone is not enough. With neither ids nor scenes the form stays where it is
    // and shows a message.
    reply = Json{{"success", true}};
    runTask(form._submit());
    EXPECT_EQ(trips.size(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return shown.texts.contains("No scenes were generated. Please try again."); }));

    // A rate limit error gets no generic message from the form, while the timeout after it does.
    // The person sees the fixed wording and not the server's own text.
    failure = "Rate limit exceeded";
    runTask(form._submit());
    failure = "The server did not answer in time. Please try again.";
    runTask(form._submit());
    EXPECT_TRUE(test::waitUntil([&] { return shown.texts.contains("Error creating video scenes. Please try again later."); }));
    EXPECT_EQ(shown.texts.count("Error creating video scenes. Please try again later."), 1);  // none for the rate limit
    // The flag must also be cleared after a throw, or the form could not be submitted again.
    EXPECT_FALSE(form.isSubmitting());
    EXPECT_EQ(trips.size(), 1);
}

TEST_F(JournalVideoForm, AvatarComesFromTheUserDocumentAndTravelsAsPlainData) {
    // Timestamps are kept in microseconds, hence the factor of 1000 on Qt's milliseconds.
    const qint64 micros = QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    admin.set("users/u1", platform::cloud::CloudMap::fromJson(Json{{"currentAvatar", {{"id", "a1"}, {"name", "Nova"}}}}));
    runTask(form._loadCurrentAvatar());
    EXPECT_FALSE(form.isLoadingAvatar());
    EXPECT_EQ(form.avatarId(), "a1");
    EXPECT_EQ(form.avatarName(), "Nova");

    // Puts a timestamp at the top level, inside a list and inside a nested map, because the
    // cleaning has to reach all three. Values that are not timestamps, such as the inner list,
    // must come through unchanged.
    const Json avatar{{"createdAt", {{"__timestamp", micros}}}, {"tags", Json::array({Json{{"__timestamp", micros}}, Json::array({1})})},
                      {"nested", {{"at", {{"__timestamp", micros}}}}}};
    const Json clean = *CreateVideoFromJournalController::sanitizeAvatarData(avatar);
    // The text is local time with milliseconds and no zone suffix, so it matches the 8:30 used to
    // build the value.
    EXPECT_EQ(clean["createdAt"], "2026-03-01T08:30:00.000");
    EXPECT_EQ(clean["tags"][0], "2026-03-01T08:30:00.000");
    EXPECT_EQ(clean["tags"][1], Json::array({1}));
    EXPECT_EQ(clean["nested"]["at"], "2026-03-01T08:30:00.000");
    EXPECT_FALSE(CreateVideoFromJournalController::sanitizeAvatarData(std::nullopt).has_value());

    form.startBlankProject();
    ASSERT_EQ(trips.size(), 1);
    // A blank project opens on top of the form, so going back returns to it; opening a list from
    // the history replaces the form.
    EXPECT_FALSE(trips[0].replace);
    EXPECT_TRUE(trips[0].arguments["start_blank_project"].toBool());
    EXPECT_EQ(trips[0].arguments["avatar_data"].toMap()["id"], "a1");
    form.openSceneList("list-9");
    EXPECT_TRUE(trips[1].replace);
    EXPECT_EQ(trips[1].arguments["stored_scene_list_ids"].toStringList(), QStringList{"list-9"});
    EXPECT_EQ(trips[1].arguments["source"], "history");
}

TEST_F(JournalVideoForm, SignedOutTheAvatarStopsLoadingWithNone) {
    signOut();
    // Without a user there is no document to read, but the loading state must still end or the
    // form would wait forever.
    runTask(form._loadCurrentAvatar());
    EXPECT_FALSE(form.isLoadingAvatar());
    EXPECT_EQ(form.avatarId(), "");
}

namespace {
class SceneHistory : public test::SignedInCloudTest {
protected:
    SceneHistory() { signIn(QStringLiteral("u1")); }
    // Writes one scene list straight into the user's collection. The age becomes microseconds, so
    // 10 minutes is 600,000,000 taken off the current time, and updated_at is what the history
    // sorts by.
    void put(const QString &id, qint64 minutesAgo, Json fields = Json::object()) {
        platform::cloud::CloudMap map = platform::cloud::CloudMap::fromJson(fields);
        map.insert(QStringLiteral("updated_at"),
                   platform::cloud::CloudValue(platform::Timestamp::fromMicros(platform::now().micros() - minutesAgo * 60 * 1000000LL)));
        admin.set(QStringLiteral("users/u1/scene_lists/") + id, map);
    }
    QStringList ids() const {
        QStringList out;
        for (const auto &l : history.items()) out << l.sceneListId;
        return out;
    }
    SceneListHistoryController history;
};
} // namespace

TEST_F(SceneHistory, RelativeDatesOfTheLastChange) {
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::LocalTime);
    const struct {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {{30, "Just now"}, {-600, "Just now"}, {20 * 60, "20m ago"}, {90 * 60, "1h ago"}, {6 * 86400, "6d ago"}, {8 * 86400, "3/6/2026"}};
    for (const auto &c : cases) EXPECT_EQ(SceneListHistoryController::relativeDate(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
}

TEST_F(SceneHistory, PagesNewestFirstAndDeletedListsStayGone) {
    // Twelve lists are more than one page holds. Each is ten minutes older than the one before, so
    // l00 is the newest and must come first.
    for (int i = 0; i < 12; ++i) put(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), i * 10, Json{{"title", "Walk"}, {"total_scenes", 3}});
    history.begin(QString(), QString());
    ASSERT_TRUE(test::waitUntil([&] { return !history.isLoading(); }));
    EXPECT_EQ(history.content(), "list");
    EXPECT_EQ(ids().first(), "l00");
    EXPECT_TRUE(history.hasMore());
    // The document has no status field, so "active" is the value shown when none is stored.
    EXPECT_EQ(history.rows().first().toMap()["subtitle"], "3 scenes • active • Just now");
    // Scrolling short of 80% loads nothing; past it, the next page.
    history.onScrolled(70, 100);
    EXPECT_FALSE(history.isLoading());
    // Exactly 80% is already enough to start the next page.
    history.onScrolled(80, 100);
    ASSERT_TRUE(test::waitUntil([&] { return !history.isLoading(); }));
    EXPECT_EQ(ids().size(), 12);
    EXPECT_FALSE(history.hasMore());

    Shown shown;
    runTask(history._delete("l00"));
    EXPECT_FALSE(ids().contains("l00"));
    EXPECT_TRUE(shown.texts.contains("Deleting scene list..."));
    EXPECT_TRUE(shown.texts.contains("Deleted \"Walk\""));
    // A refresh does not bring the deleted list back.
    runTask(history._refresh());
    // The limit of five pages makes a list that keeps claiming more end in a failed check instead
    // of an endless loop.
    for (int page = 0; page < 5 && history.hasMore(); ++page) runTask(history._loadMore());
    EXPECT_EQ(ids().size(), 11);
    EXPECT_FALSE(ids().contains("l00"));
}

TEST_F(SceneHistory, EmptyStatesNameTheAvatar) {
    history.begin("a1", "Nova");
    ASSERT_TRUE(test::waitUntil([&] { return !history.isLoading(); }));
    EXPECT_EQ(history.content(), "empty");
    EXPECT_EQ(history.emptyLine(), "No scene lists for Nova");
    // Starting again without an avatar must drop the earlier one: the empty line turns general and
    // the name falls back to "Current Avatar".
    history.begin(QString(), QString());
    ASSERT_TRUE(test::waitUntil([&] { return !history.isLoading(); }));
    EXPECT_EQ(history.emptyLine(), "Create scenes to get started!");
    EXPECT_EQ(history.forAvatarName(), "Current Avatar");

    // The current list has no delete button: it is marked instead.
    put("mine", 1);
    history.setCurrentListId("mine");
    // The list was added after the last load, so the history has to be started again to pick it
    // up. It is the only one stored, which is why the first row is the marked one.
    history.begin(QString(), QString());
    ASSERT_TRUE(test::waitUntil([&] { return !history.isLoading(); }));
    EXPECT_TRUE(history.rows().first().toMap()["isCurrent"].toBool());
}
