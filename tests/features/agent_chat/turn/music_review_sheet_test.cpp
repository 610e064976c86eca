/*
 * Drives the review sheet for generated music from its pure rules up to its cloud lookup. The
 * first test checks how takes, titles and the publish label are derived from the widget config. A
 * fixture then replaces the sheet's outside calls with hooks that write to one ordered log, so the
 * tests can compare the sequence of save, find, publish, resolve and remake, with a manual clock
 * deciding when delayed saves fire. The last fixture uses a signed-in test cloud and the shared
 * library controller instead, to look takes up by URL and to open the cover prompt as a modal.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "features/agent_chat/turn/sheets/music_review_sheet_controller.h"
#include "services/requests/action_required_item.h"
#include "features/music/music_cover_prompt_state.h"
#include "features/music/music_library_controller.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/time/clock.h"
#include "signed_in_cloud.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;

namespace {

// The stage and format are written after the caller's config and overwrite the same keys there, so
// each item counts as a music review. The config is taken by value, which leaves the caller's
// object unchanged.
ActionRequiredItem songOf(Json config) {
    config["stage"] = "review";
    config["format"] = "music";
    return ActionRequiredItem::fromJson(Json{{"eventId", "ev7"}, {"widgetType", "content_suggestion"}, {"widgetConfig", config}});
}

TEST(MusicReviewSheetRules, TakesTitlesAndThePublishLabel) {
    using C = MusicReviewSheetController;
    // The list wins over the single media_url, and blank entries are dropped before takes are
    // numbered: the second real URL is take index 1, not 2.
    EXPECT_EQ(C::takesOf(Json{{"media_urls", {"https://h/1.mp3", " ", "https://h/2.mp3"}}, {"media_url", "https://h/x.mp3"}}),
              (QStringList{"https://h/1.mp3", "https://h/2.mp3"}));
    // An empty list counts as no list, so the lookup goes on to the single-URL keys, and the URL
    // found is trimmed.
    EXPECT_EQ(C::takesOf(Json{{"mediaUrls", Json::array()}, {"audio_url", " https://h/a.mp3 "}}), QStringList{"https://h/a.mp3"});
    EXPECT_TRUE(C::takesOf(Json::object()).isEmpty());
    EXPECT_EQ(C::titleOf(Json{{"track_title", "Rain"}, {"contentTitle", "Idea"}}), "Rain");
    // A title of spaces counts as missing and falls through to the next key.
    EXPECT_EQ(C::titleOf(Json{{"track_title", " "}, {"contentTitle", "Idea"}}), "Idea");
    EXPECT_EQ(C::titleOf(Json::object()), "Your track");

    struct Case {
        int takes, selected;
        const char *label;
    };
    // A number appears only from two takes up, counting from one. An index past the end is held to
    // the last take: with 2 takes, selected 5 gives Take 2.
    for (const Case &c : {Case{0, 0, "Publish"}, Case{1, 0, "Publish"}, Case{2, 0, "Publish Take 1"}, Case{2, 1, "Publish Take 2"},
                          Case{3, 2, "Publish Take 3"}, Case{2, 5, "Publish Take 2"}})
        EXPECT_EQ(C::publishLabelFor(c.takes, c.selected), c.label) << c.takes << " " << c.selected;

    MusicReviewSheetController one(songOf(Json{{"media_url", "https://h/1.mp3"}}));
    EXPECT_EQ(one.takesTitle(), "Your track");
    EXPECT_EQ(one.takesExplanation(), "");
    MusicReviewSheetController three(songOf(Json{{"media_urls", {"a", "b", "c"}}}));
    EXPECT_EQ(three.takesTitle(), "Two takes — listen and pick");
    EXPECT_EQ(three.takesExplanation(), "Tap a take to select it, then publish that one.");
    three.select(2);
    EXPECT_EQ(three.publishLabel(), "Publish Take 3");

    EXPECT_EQ(ApprovalSheetRouting::sheetFor(songOf(Json::object())), ApprovalSheetRouting::Sheet::music);
}

class MusicReviewSheetTest : public ::testing::Test {
protected:
    // Time stands still unless advance() moves it, so a delayed save cannot fire because a test
    // runs slowly.
    platform::ScopedManualClock clock;

    // Builds a sheet whose hooks write into this fixture. They capture this, so the sheet must be
    // destroyed before the fixture, as a local in the test body is.
    std::unique_ptr<MusicReviewSheetController> open(Json config) {
        MusicReviewSheetController::Hooks hooks;
        hooks.save = [this](QString id, Json edits) -> QCoro::Task<bool> {
            log << "save " + id + " " + QString::fromStdString(edits.dump());
            co_return true;
        };
        hooks.remake = [this](ActionRequiredItem item) -> QCoro::Task<IdeaStartResult> {
            log << "remake " + item.eventId;
            IdeaStartResult result;
            result.ok = remakeStarts;
            co_return result;
        };
        // Echoes the requested URL as the track, so the later publish entry shows which take was
        // passed on.
        hooks.findTrack = [this](QString url) -> QCoro::Task<std::optional<MusicTrack>> {
            log << "find " + url;
            if (!inLibrary) co_return std::nullopt;
            MusicTrack track;
            track.url = url;
            co_return track;
        };
        hooks.publish = [this](MusicTrack track) -> QCoro::Task<bool> {
            log << "publish " + track.url;
            const bool answer = published;
            co_return answer;
        };
        hooks.resolve = [this](QString id) -> QCoro::Task<> {
            log << "resolve " + id;
            co_return;
        };
        hooks.snack = [this](QString text) { snacks << text; };
        hooks.close = [this] { ++closes; };
        return std::make_unique<MusicReviewSheetController>(songOf(std::move(config)), hooks);
    }
    void advance(platform::Micros d) {
        clock->advance(d);
        // One pass may not be enough: a timer that fires can resume a coroutine that posts further
        // events, so the queue is drained several times.
        for (int i = 0; i < 10; ++i) test::drainEvents();
    }

    QStringList log;
    QStringList snacks;
    bool remakeStarts = true;
    bool inLibrary = true;
    bool published = true;
    int closes = 0;
};

TEST_F(MusicReviewSheetTest, EditsAreSavedTogetherAfterAPauseAndOnClose) {
    auto sheet = open(Json{{"lyricsSample", "la la"}, {"musicStyle", "lo-fi"}, {"media_url", "https://h/1.mp3"}});
    sheet->setStyle(" lo-fi, slow ");
    advance(800ms);
    // The second edit restarts the pause. At 1600 ms after the first edit nothing is saved yet,
    // because only 800 ms have passed since the second; 100 ms more brings the save.
    sheet->setInstrumental(true);
    advance(800ms);
    EXPECT_TRUE(log.isEmpty());
    advance(100ms);
    ASSERT_EQ(log.size(), 1);
    // One save carries both edits along with the untouched lyrics, and the style is trimmed. The
    // text compared is exact, so the key order matters too.
    EXPECT_EQ(log[0], R"(save ev7 {"lyricsSample":"la la","musicStyle":"lo-fi, slow","instrumental":true})");
    // The lyrics keep their text while the switch hides them.
    EXPECT_EQ(sheet->lyrics(), "la la");

    sheet->setLyrics("new words");
    // 300 ms is shorter than the pause, so the save seen next comes from closing and not from the
    // timer.
    advance(300ms);
    sheet->closeSheet();
    advance(0ms);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], R"(save ev7 {"lyricsSample":"new words","musicStyle":"lo-fi, slow","instrumental":true})");
    EXPECT_EQ(closes, 1);
    // An edit after closing must not queue another save, even once the pause is well past.
    sheet->setLyrics("after");
    advance(1s);
    EXPECT_EQ(log.size(), 2);
}

TEST_F(MusicReviewSheetTest, TheReviewIsResolvedOnlyWhenTheTakeIsPublished) {
    auto sheet = open(Json{{"media_urls", {"https://h/1.mp3", "https://h/2.mp3"}}});
    sheet->select(1);

    // A failed lookup ends the attempt before the publish step, and busy must be cleared so the
    // person can try again.
    inLibrary = false;
    runTask(sheet->publishNow());
    EXPECT_EQ(log, (QStringList{"find https://h/2.mp3"}));
    EXPECT_EQ(snacks, QStringList{"Couldn't find that take in your library yet. Try again in a moment."});
    EXPECT_FALSE(sheet->busy());

    // The publish dialog closed or publishing failed: nothing is resolved, the sheet stays.
    inLibrary = true;
    published = false;
    log.clear();
    runTask(sheet->publishNow());
    EXPECT_EQ(log, (QStringList{"find https://h/2.mp3", "publish https://h/2.mp3"}));
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet->busy());

    published = true;
    log.clear();
    runTask(sheet->publishNow());
    // Order matters here: the review is resolved after publishing has answered true, and then the
    // sheet closes.
    EXPECT_EQ(log, (QStringList{"find https://h/2.mp3", "publish https://h/2.mp3", "resolve ev7"}));
    EXPECT_EQ(closes, 1);

    // Without a take there is nothing to publish.
    auto empty = open(Json::object());
    log.clear();
    runTask(empty->publishNow());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(MusicReviewSheetTest, RemakeWritesTheEditsFirstAndStaysOpenWhenItCannotStart) {
    auto sheet = open(Json{{"lyricsSample", "old"}, {"media_url", "https://h/1.mp3"}});
    // This edit is still waiting for its pause when the remake starts, so the remake has to write
    // it first or it would work from the old lyrics.
    sheet->setLyrics("sing this");
    remakeStarts = false;
    runTask(sheet->remakeNow());
    ASSERT_EQ(log.size(), 2);
    // Only the start is compared, since the other edit fields follow the lyrics in the same
    // object.
    EXPECT_TRUE(log[0].startsWith(R"(save ev7 {"lyricsSample":"sing this")"));
    EXPECT_EQ(log[1], "remake ev7");
    EXPECT_EQ(snacks, QStringList{"Couldn't start the remake. Please try again."});
    EXPECT_FALSE(sheet->busy());
    EXPECT_EQ(closes, 0);
    advance(1s);
    EXPECT_EQ(log.size(), 2) << "the queued save went with the remake";

    remakeStarts = true;
    runTask(sheet->remakeNow());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(snacks.last(), "Remaking your track from the edited lyrics — it'll land back here to review.");
}

class MusicReviewLibraryLookup : public test::SignedInCloudTest {
protected:
    void SetUp() override { signIn("ada"); }
    // The library controller is shared and outlives a single test, so its tracks are emptied to
    // keep them out of the next one.
    void TearDown() override { MusicLibraryController::getOrCreate().setTracks({}); }
};

TEST_F(MusicReviewLibraryLookup, ATakeIsFoundInTheListsElseInTheNewestDaysOfTheLibrary) {
    using C = MusicReviewSheetController;
    MusicTrack listed;
    listed.url = "https://h/listed.mp3";
    listed.musicId = "m-listed";
    MusicLibraryController::getOrCreate().setTracks({listed});
    std::optional<MusicTrack> found = runTask(C::libraryTrackFor("https://h/listed.mp3"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->musicId.value_or(""), "m-listed");

    // Just made: only the cloud holds it yet; a malformed older day does not hide it.
    admin.set("users/ada/music/2026-12-02",
              platform::cloud::CloudMap::fromJson(Json{{"songs", Json::array({Json{{"music_url", "https://h/new.mp3"}, {"music_id", "m-new"}, {"title", "Rain"}}})}}));
    admin.set("users/ada/music/2026-12-01", platform::cloud::CloudMap::fromJson(Json{{"songs", "not a list"}}));
    found = runTask(C::libraryTrackFor("https://h/new.mp3"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->musicId.value_or(""), "m-new");
    // A URL in neither the lists nor the stored days gives an empty result.
    EXPECT_FALSE(runTask(C::libraryTrackFor("https://h/elsewhere.mp3")));
}

// New cover opens the library's cover prompt for the selected take's song, with the pictures
// picked for it uploaded under the review's event; the sheet stays open beneath it.
TEST_F(MusicReviewLibraryLookup, NewCoverOpensTheCoverPromptOverTheSheetUnderTheEvent) {
    platform::Registry registry;
    platform::Navigator navigator(registry);
    // The instance is global while the navigator is a local, so it has to be reset before this
    // test returns.
    platform::Navigator::setInstance(&navigator);
    MusicTrack listed;
    listed.url = "https://h/2.mp3";
    listed.musicId = "m-2";
    MusicLibraryController &library = MusicLibraryController::getOrCreate();
    settle();  // the library's first read of the cloud
    library.setTracks({listed});
    int closes = 0;
    MusicReviewSheetController::Hooks hooks;
    // Only the close hook is set, so the track is looked up in the real library filled above.
    hooks.close = [&closes] { ++closes; };
    MusicReviewSheetController sheet(songOf(Json{{"media_urls", {"https://h/1.mp3", "https://h/2.mp3"}}}), hooks);

    runTask(sheet.newCoverNow());
    test::drainEvents();
    EXPECT_EQ(navigator.modals().count(), 0) << "the first take is not in the library";

    sheet.select(1);
    runTask(sheet.newCoverNow());
    test::drainEvents();
    ASSERT_EQ(navigator.modals().count(), 1) << navigator.snackbar().text().toStdString();
    const platform::Modal *modal = navigator.modals().find(navigator.modals().topId());
    ASSERT_TRUE(modal);
    EXPECT_TRUE(modal->source.toString().endsWith("/MusicCoverPromptDialog.qml")) << modal->source.toString().toStdString();
    // The dialog gets its state as a plain QObject pointer, and qobject_cast gives null if it is
    // of another type.
    auto *prompt = qobject_cast<MusicCoverPromptState *>(modal->properties.value("prompt").value<QObject *>());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->scopeId(), "ev7");
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(closes, 0);

    // The prompt is dismissed and its events are drained while the navigator is still installed.
    navigator.modals().dismiss(navigator.modals().topId());
    test::drainEvents();
    platform::Navigator::setInstance(nullptr);
}

} // namespace
