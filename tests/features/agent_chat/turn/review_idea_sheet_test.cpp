/*
 * Tests the idea review sheet's controller in three layers: fixed rules read from a controller
 * built on a JSON item, autosave with a recording coroutine in place of the write, and real writes
 * into the embedded database. An edit marks the sheet as Saving and starts an 800 ms pause; when
 * the pause ends, the controller sends the fields that differ from what was last stored. A manual
 * clock moves time forward, so a test edits, advances and then looks at the recorded changes and
 * the indicator. Generate, discuss, reject and close cut the pause short and write the waiting
 * edit first.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/sheets/review_idea_sheet_controller.h"
#include "services/requests/action_required_item.h"
#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;

namespace {

// The config becomes the item's widgetConfig. The id ev1 must match the document the database test
// creates, or its real save would find no event to update.
ActionRequiredItem ideaOf(Json config) {
    return ActionRequiredItem::fromJson(Json{{"eventId", "ev1"}, {"widgetType", "content_suggestion"}, {"widgetConfig", config}});
}

// Keeps the order of the fields, so comparing the result checks the sequence on the sheet as well
// as the words.
QStringList labelsOf(const QVariantList &fields) {
    QStringList out;
    for (const QVariant &f : fields) out << f.toMap().value("label").toString();
    return out;
}

TEST(ReviewIdeaSheetRules, FormatsDecideTheWordsAndTheLayout) {
    // One row per format: `format` goes into the config and `fmt` is what the controller must
    // report. "Video" comes back as "video", so the case of the stored word does not matter.
    struct Case {
        const char *format;
        const char *fmt;
        const char *generate;
        const char *kind;
        QStringList idea;
        QStringList caption;
        bool visual;
    };
    const Case cases[] = {
        {"Video", "video", "Start storyboard", "script", {"Video title", "Hook — the first 2 seconds", "What it should be about"},
         {"Description / caption", "Hashtags"}, true},
        {"music", "music", "Create music", "song", {"Track title", "What the song is about"}, {}, false},
        {"carousel", "carousel", "Generate carousel", "slides", {"Hook / cover headline", "What the carousel should say"},
         {"Caption direction", "Hashtags"}, true},
        {"", "text", "Draft post", "", {"Hook — the opening line", "The gist", "The post — ready to publish"}, {"Hashtags"}, false},
        {"image", "image", "Generate image", "", {"Hook / on-image title", "The scene — subject, setting, mood"},
         {"Caption direction", "Hashtags"}, true},
        // Any other format is laid out like an image, without references.
        {"reel", "reel", "Generate", "", {"Hook / on-image title", "The scene — subject, setting, mood"},
         {"Caption direction", "Hashtags"}, false},
    };
    for (const Case &c : cases) {
        Json config = Json::object();
        // The row with the empty string leaves the key out, so it tests a config with no format at
        // all, which must come back as "text".
        if (*c.format) config["format"] = c.format;
        ReviewIdeaSheetController sheet(ideaOf(config));
        EXPECT_EQ(sheet.format(), c.fmt);
        EXPECT_EQ(sheet.generateLabel(), c.generate) << c.format;
        EXPECT_EQ(sheet.specKind(), c.kind) << c.format;
        EXPECT_EQ(labelsOf(sheet.ideaFields()), c.idea) << c.format;
        EXPECT_EQ(labelsOf(sheet.captionFields()), c.caption) << c.format;
        EXPECT_EQ(sheet.visualFormat(), c.visual) << c.format;
    }
    EXPECT_EQ(ReviewIdeaSheetController::bannerFor("image"),
              "This is the full plan the generator follows. Nothing is made until you tap generate image.");
    EXPECT_EQ(ReviewIdeaSheetController::bannerFor("video"),
              "This is the brief your storyboard starts from. Nothing is shot until you have laid out the shots and said go.");
    // Without a contentTitle the subtitle falls back to the hint about saving.
    EXPECT_EQ(ReviewIdeaSheetController(ideaOf(Json::object())).subtitle(), "Edit anything — it saves as you type");
    EXPECT_EQ(ReviewIdeaSheetController(ideaOf(Json{{"contentTitle", "Spring"}})).subtitle(), "Spring");
}

TEST(ReviewIdeaSheetRules, HashtagsSlidesAndPlatformChoices) {
    // Commas and spaces both separate tags, leading # signs are dropped however many there are,
    // and the empty pieces between separators vanish: "##c,," yields just "c".
    EXPECT_EQ(ReviewIdeaSheetController::parseHashtags("#a, b  ##c,,"), (QStringList{"a", "b", "c"}));
    // The reverse direction puts one # before a tag and does not double one that is already there,
    // so "#b" stays "#b".
    EXPECT_EQ(ReviewIdeaSheetController::hashtagText({"a", "#b"}), "#a #b");
    // The slide count is held between 2 and 5: 7 falls to 5 and 1 rises to 2. A config without a
    // count gets 4.
    EXPECT_EQ(ReviewIdeaSheetController::clampSlides(7), 5);
    EXPECT_EQ(ReviewIdeaSheetController::clampSlides(1), 2);
    EXPECT_EQ(ReviewIdeaSheetController::clampSlides(std::nullopt), 4);
    // Blank entries are dropped after trimming, so positions close up: "three" moves from the
    // fourth place to the second.
    EXPECT_EQ(ReviewIdeaSheetController::slideValues({" one ", "", "  ", "three"}), (QStringList{"one", "three"}));
    EXPECT_EQ(ReviewIdeaSheetController::platformLabel("linkedin"), "LinkedIn");
    // An id without a known label is shown as it is.
    EXPECT_EQ(ReviewIdeaSheetController::platformLabel("mastodon"), "mastodon");

    ReviewIdeaSheetController music(ideaOf(Json{{"format", "music"}}));
    EXPECT_EQ(music.platformChoices(), QStringList{"quarnhold"});
    EXPECT_EQ(music.selectedPlatforms(), QStringList{"quarnhold"});
    // With nothing stored, a video offers five platforms but starts with just the first one
    // selected.
    ReviewIdeaSheetController video(ideaOf(Json{{"format", "video"}}));
    EXPECT_EQ(video.platformChoices(), (QStringList{"instagram", "x", "youtube", "linkedin", "quarnhold"}));
    EXPECT_EQ(video.selectedPlatforms(), QStringList{"instagram"});
    // A stored list serves both as the choices and as the selection, which is why a platform
    // outside it cannot be switched on below.
    ReviewIdeaSheetController stored(ideaOf(Json{{"platforms", {"linkedin", "x"}}}));
    EXPECT_EQ(stored.platformChoices(), (QStringList{"linkedin", "x"}));
    EXPECT_EQ(stored.selectedPlatforms(), (QStringList{"linkedin", "x"}));
    stored.togglePlatform("youtube");  // not offered
    EXPECT_EQ(stored.selectedPlatforms(), (QStringList{"linkedin", "x"}));

    // Three slides with one stored script: the missing texts are filled with empty strings, so the
    // list is as long as the slide count.
    ReviewIdeaSheetController carousel(ideaOf(Json{{"format", "carousel"}, {"slides", 3}, {"slideScripts", {"one"}}}));
    EXPECT_EQ(carousel.slideTexts(), (QStringList{"one", "", ""}));
    EXPECT_EQ(ReviewIdeaSheetController(ideaOf(Json{{"hashtags", {"a", "#b"}}})).text("hashtags"), "#a #b");
}

// ---- the sheet's saves, with the event's write faked

class ReviewIdeaSheetTest : public ::testing::Test {
protected:
    // Time stands still until advance() moves it, which lets the tests stop just before and just
    // after the end of a pause.
    platform::ScopedManualClock clock;

    // The hooks capture the fixture, so a sheet must not outlive it; the tests hold theirs in
    // local variables, which go first.
    std::unique_ptr<ReviewIdeaSheetController> open(Json config) {
        ReviewIdeaSheetController::Hooks hooks;
        hooks.save = [this](QString, Json changes) -> QCoro::Task<bool> {
            // Recorded when the write begins, before its result is known. A failed write therefore
            // counts in `saves` too.
            saves.push_back(changes);
            ++running;
            // The highest number of writes under way at once. It stays at 1 as long as the
            // controller waits for one write before it starts the next.
            maxRunning = std::max(maxRunning, running);
            // With writeTakes at zero the write finishes without suspending, so a single advance()
            // covers the pause and the stored result.
            if (writeTakes > 0us) {
                auto pause = platform::sleepFor(writeTakes);
                co_await std::move(pause);
            }
            --running;
            // Read after the sleep: the value of `answer` at the end of the write decides the
            // result, not the one at its start.
            const bool stored = answer;
            co_return stored;
        };
        hooks.close = [this] { ++closes; };
        hooks.onGenerate = [this] { outcome << "generate"; };
        hooks.onDiscuss = [this] { outcome << "discuss"; };
        hooks.onReject = [this] { outcome << "reject"; };
        return std::make_unique<ReviewIdeaSheetController>(ideaOf(std::move(config)), hooks);
    }
    // Moving the clock makes timers due, but the waiting coroutines resume through the event loop,
    // and one step may queue another. Hence the repeated draining; advance(0ms) does the draining
    // alone.
    void advance(platform::Micros d) {
        clock->advance(d);
        for (int i = 0; i < 10; ++i) test::drainEvents();
    }

    std::vector<Json> saves;
    bool answer = true;
    platform::Micros writeTakes = 0us;
    int running = 0;
    int maxRunning = 0;
    int closes = 0;
    QStringList outcome;
};

TEST_F(ReviewIdeaSheetTest, EditsAreSavedAfterAPauseAndTheIndicatorFollows) {
    auto sheet = open(Json{{"format", "video"}, {"hook", "Old"}, {"hashtags", {"spring"}}});
    sheet->setText("hook", "New hook");
    EXPECT_EQ(sheet->saveState(), ReviewIdeaSheetController::Saving);
    advance(700ms);
    // The second edit comes at 700 ms and starts the pause anew. At 1400 ms nothing is written
    // yet; at 1500 ms, 800 ms after this edit, the save goes out with the hook trimmed.
    sheet->setText("hook", "New hook ");
    advance(700ms);
    EXPECT_TRUE(saves.empty()) << "each edit waits again";
    advance(100ms);
    ASSERT_EQ(saves.size(), 1u);
    // A video stored without a length takes the sheet's 30 s on its first save.
    EXPECT_EQ(saves[0], (Json{{"hook", "New hook"}, {"durationSeconds", 30}}));
    EXPECT_EQ(sheet->saveState(), ReviewIdeaSheetController::Saved);
    // The word Saved is temporary: two seconds later the indicator is hidden again.
    advance(2s);
    EXPECT_EQ(sheet->saveState(), ReviewIdeaSheetController::SaveHidden);

    // Hashtags are saved as bare tags; the trailing space of the hook changes nothing.
    sheet->setText("hashtags", "#spring, menu  ##fresh");
    advance(800ms);
    // The whole tag list is sent, old tag included, while the hook and the duration stay out
    // because the first save stored them.
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1], (Json{{"hashtags", {"spring", "menu", "fresh"}}}));

    // The last selected platform stays; the save finds nothing to write and still says Saved.
    sheet->togglePlatform("instagram");
    EXPECT_EQ(sheet->selectedPlatforms(), QStringList{"instagram"});
    EXPECT_EQ(sheet->saveState(), ReviewIdeaSheetController::Saving);
    advance(800ms);
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_EQ(sheet->saveState(), ReviewIdeaSheetController::Saved);
    // Adding a second platform is a real change, so this time the pause ends in a write, again
    // with the full list.
    sheet->togglePlatform("quarnhold");
    advance(800ms);
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[2], (Json{{"platforms", {"instagram", "quarnhold"}}}));
}

TEST_F(ReviewIdeaSheetTest, AFailedSaveIsSentAgainWithTheNextOne) {
    auto sheet = open(Json{{"format", "carousel"}, {"slides", 3}});
    answer = false;
    // Slide 1 stays blank between these two edits, and the save leaves it out: the stored list has
    // two entries for three slides.
    sheet->setSlideText(0, "one");
    sheet->setSlideText(2, " three ");
    advance(800ms);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], (Json{{"slideScripts", {"one", "three"}}}));
    // A failed write hides the indicator instead of claiming Saved.
    EXPECT_EQ(sheet->saveState(), ReviewIdeaSheetController::SaveHidden);

    answer = true;
    // Changing the count from 3 to 4 must also carry the scripts. The failed write did not count
    // as stored, so they still differ from the event and travel along.
    sheet->setSlides(sheet->slideCount() + 1);
    advance(800ms);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1], (Json{{"slides", 4}, {"slideScripts", {"one", "three"}}}));

    // Past either end nothing changes and nothing is saved.
    sheet->setSlides(9);
    // These two calls together bring one write, the third. The 6 that follows brings none, so the
    // count stays at 5.
    sheet->setSlides(5);
    advance(800ms);
    sheet->setSlides(6);
    advance(800ms);
    EXPECT_EQ(saves.size(), 3u);
    EXPECT_EQ(sheet->slideCount(), 5);
}

TEST_F(ReviewIdeaSheetTest, SavesRunOneAfterAnotherInTheirOrder) {
    auto sheet = open(Json{{"format", "image"}});
    // Each write now lasts a second of manual time, long enough for another change to arrive in
    // the middle.
    writeTakes = 1s;
    sheet->setText("angle", "A beach at dawn");
    advance(800ms);
    ASSERT_EQ(saves.size(), 1u);
    // A reference arrives while the first write is on its way: it waits for it.
    sheet->setReferences({"https://h/ref.jpg"});
    advance(100ms);
    EXPECT_EQ(saves.size(), 1u);
    // 900 ms of the first write were left, so this second ends it and lets the second write begin.
    // That one needs the further second below.
    advance(1s);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1], (Json{{"referenceImages", {"https://h/ref.jpg"}}})) << "the second compares with what the first stored";
    advance(1s);
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(sheet->saveState(), ReviewIdeaSheetController::Saved);
}

TEST_F(ReviewIdeaSheetTest, GenerateClosesOnlyOnceTheEditsAreStored) {
    auto sheet = open(Json{{"format", "text"}, {"caption", "Draft"}});
    answer = false;
    sheet->setText("caption", "My own words");
    // The clock has not moved since the edit, so the write seen here comes from generateNow itself
    // and not from the autosave.
    runTask(sheet->generateNow());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(outcome.isEmpty());
    EXPECT_FALSE(sheet->generating());
    EXPECT_FALSE(sheet->failure().isEmpty());
    EXPECT_EQ(sheet->text("caption"), "My own words");

    // After the failure the sheet is still open with its text, so a second press can try again. It
    // sends the same changes, since none were stored.
    answer = true;
    runTask(sheet->generateNow());
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1], saves[0]);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(outcome, QStringList{"generate"});
    // Once the sheet has closed, another press does nothing, so a double tap cannot start two
    // generations.
    runTask(sheet->generateNow());
    EXPECT_EQ(outcome, QStringList{"generate"});
}

TEST_F(ReviewIdeaSheetTest, ClosingWritesTheLastEditFirst) {
    // Pairs a closing method with the hooks it must report. closeSheet reports none: leaving the
    // sheet is no decision about the idea.
    struct Way {
        void (ReviewIdeaSheetController::*act)();
        QStringList outcome;
    };
    const Way ways[] = {{&ReviewIdeaSheetController::rejectIdea, {"reject"}},
                        {&ReviewIdeaSheetController::discuss, {"discuss"}},
                        {&ReviewIdeaSheetController::closeSheet, {}}};
    for (const Way &way : ways) {
        saves.clear();
        outcome.clear();
        auto sheet = open(Json{{"format", "image"}, {"userNotes", ""}});
        sheet->setText("userNotes", "No text on the picture");
        // 300 ms is less than the pause, so the autosave is not due and the one write found below
        // must come from the closing.
        advance(300ms);
        ((*sheet).*way.act)();
        advance(0ms);
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0], (Json{{"userNotes", "No text on the picture"}}));
        EXPECT_EQ(outcome, way.outcome);
        // Nothing more once it is gone.
        sheet->setText("userNotes", "later");
        // Longer than the pause, so an edit that still armed the autosave after closing would show
        // up as a second write.
        advance(1s);
        EXPECT_EQ(saves.size(), 1u);
    }
    // Closed without an edit: nothing is written.
    saves.clear();
    auto untouched = open(Json{{"format", "video"}});
    untouched->closeSheet();
    advance(1s);
    EXPECT_TRUE(saves.empty());
}

// ---- against the embedded database

class ReviewIdeaSheetCloudTest : public test::SignedInCloudTest {
protected:
    // Signs in before each test, since the event's path contains the user's id.
    void SetUp() override { signIn("ada"); }
};

TEST_F(ReviewIdeaSheetCloudTest, EditsLandInTheEventAndTheProposalIsKept) {
    admin.set("users/ada/action_required_events/ev1",
              platform::cloud::CloudMap::fromJson(Json{{"status", "pending"},
                                                       {"widgetConfig", {{"format", "text"}, {"caption", "Agent's words"}}}}));
    // The save hook is left unset here, so the controller uses its own write and the document
    // really changes.
    ReviewIdeaSheetController::Hooks hooks;
    hooks.close = [] {};
    ReviewIdeaSheetController sheet(ideaOf(Json{{"format", "text"}, {"caption", "Agent's words"}}), hooks);
    sheet.setText("caption", "My words");
    advance(800ms);
    const auto stored = admin.read("users/ada/action_required_events/ev1");
    ASSERT_TRUE(stored);
    const Json event = platform::cloud::toJson(*stored, platform::cloud::CloudJsonForm{.plain = true});
    EXPECT_EQ(event["widgetConfig"]["caption"], "My words");
    // The edit replaces the caption in place, and the words it replaced are kept under "original".
    EXPECT_EQ(event["widgetConfig"]["original"]["caption"], "Agent's words");
    EXPECT_EQ(sheet.saveState(), ReviewIdeaSheetController::Saved);

    // A missing event is no save: the indicator goes.
    ReviewIdeaSheetController gone(ActionRequiredItem::fromJson(
                                       Json{{"eventId", "nope"}, {"widgetType", "content_suggestion"}, {"widgetConfig", {{"format", "text"}}}}),
                                   hooks);
    gone.setText("caption", "Lost?");
    advance(800ms);
    EXPECT_EQ(gone.saveState(), ReviewIdeaSheetController::SaveHidden);
}

} // namespace
