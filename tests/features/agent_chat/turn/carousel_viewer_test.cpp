/*
 * Tests the fullscreen carousel viewer, the sheet that edits a slide's prompt and references, and
 * the QML view that joins them. The fixture replaces the viewer's network calls with coroutines
 * that read and write one shared draft record, and a manual clock replaces real time, so polling
 * moves only when a test ticks. A test sets the draft's answer, submits, ticks, and then reads the
 * viewer's state. The hooks point into the fixture, which is why teardown clears them.
 */
#include <gtest/gtest.h>
#include "platform/async/result_slot.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <qcorosignal.h>
#include "features/agent_chat/turn/media/carousel_fullscreen_viewer.h"
#include "features/agent_chat/turn/media/context_image_picker.h"
#include "features/agent_chat/turn/sheets/regenerate_prompt_sheet.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "platform/time/clock.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {

// The draft on the server side: what slide info answers, and what regenerate requests came.
struct CarouselDraft {
    // While unset, a slide info fetch answers with nothing at all, which still counts in fetches.
    std::optional<Json> info;
    int fetches = 0;
    QList<QVariantList> requests;
    // Unset means the server accepts; a value is the error text that the regenerate hook returns.
    std::optional<QString> refuse;
    // Opened once by the test; awaited through a public waiter, not a private signal.
    std::shared_ptr<platform::ResultSlot<void>> gate = std::make_shared<platform::ResultSlot<void>>();
    // When true, the regenerate hook suspends on the gate after recording its request, so a test
    // can look at the sheet while sending is under way.
    bool hold = false;
};

struct CarouselFixture : ::testing::Test {
    CarouselDraft draft;
    platform::ScopedManualClock clock;
    void SetUp() override {
        // Both hooks capture this pointer, so they must not outlive the fixture that owns the
        // draft.
        CarouselDraft *d = &draft;
        CarouselFullscreenViewer::setHooks({
            .slideInfo = [d](QString) -> QCoro::Task<std::optional<Json>> {
                ++d->fetches;
                std::optional<Json> info = d->info;  // a copy: QCoro moves what it is given
                co_return info;
            },
            .regenerateSlide = [d](QString id, int slot, QString title, QString prompt, QString caption,
                                   QStringList refs) -> QCoro::Task<std::optional<QString>> {
                // Recorded before the wait and the refusal, so refused and held requests are
                // counted too. The title comes before the prompt here, although submit takes the
                // prompt first.
                d->requests << QVariantList{id, slot, title, prompt, caption, refs};
                if (d->hold) co_await d->gate->wait();
                // Read only after the gate has opened, and copied so that returning it leaves the
                // draft's own value for the next request.
                std::optional<QString> refusal = d->refuse;
                co_return refusal;
            },
        });
    }
    void TearDown() override {
        CarouselFullscreenViewer::setHooks({});
        RegeneratePromptSheet::setUploadForTesting({});
    }
    void tick(CarouselFullscreenViewer &) {  // one poll period
        clock->advance(std::chrono::seconds(CarouselFullscreenViewer::kPollSeconds));
        // Runs what the timer left in the event queue, so the result of the poll can be checked as
        // soon as tick returns.
        QCoreApplication::processEvents();
    }
};

// Builds an answer with awkward parts for the reader to cope with: a string among the slides, the
// slot as 2.0 instead of an integer, and a bare 3 among the references. A null regen means that no
// slide is being redone.
Json slideInfoWith(const char *url, Json regen = nullptr) {
    return Json{{"slides", Json::array({"not a record", Json{{"slot", 2.0}, {"image_url", url}, {"scene_prompt", "a fox"},
                                                             {"headline", "Hi"}, {"references", Json::array({Json{{"url", "https://r/1.jpg"}, {"role", "prior_slide"}}, Json{{"url", "https://r/2.jpg"}, {"role", "mood"}}, 3})}}})},
                {"regen_slot", regen}};
}

TEST(CarouselViewerState, OpensClampedCountsAndOffersRegenerationOnlyForServerDrafts) {
    // With three slides the valid range is 0 to 2, so 9 opens the last slide and -3 the first.
    const struct { int initial, index; } starts[] = {{9, 2}, {-3, 0}, {1, 1}};
    for (const auto &s : starts) {
        CarouselFullscreenViewer v;
        v.setup("draft-carousel-7", {"a", "b", "c"}, s.initial);
        EXPECT_EQ(v.index(), s.index);
        EXPECT_EQ(v.counterText(), QString("%1 / 3").arg(s.index + 1));
    }
    CarouselFullscreenViewer one;
    one.setup({}, {"a"}, 0);
    EXPECT_EQ(one.counterText(), "1 / 1");
    EXPECT_FALSE(one.dotsShown());
    EXPECT_FALSE(one.canRegenerate());
    // Having an id is not enough: this one gets no regeneration, while the view test below shows
    // the pill for an id starting with "draft-carousel-".
    one.setup("review-1", {"a"}, 0);
    EXPECT_FALSE(one.canRegenerate());
}

TEST(CarouselViewerState, ZoomStopsPagingAndLeavingASlideResetsIt) {
    CarouselFullscreenViewer v;
    v.setup({}, {"a", "b"}, 0);
    v.zoomEnded(1.5);
    EXPECT_TRUE(v.zoomed());
    // A scale this close to 1 counts as not zoomed, so a pinch that ends slightly off still allows
    // paging.
    v.zoomEnded(1.01);
    EXPECT_FALSE(v.zoomed());
    v.zoomEnded(2);
    v.pageChanged(1);
    EXPECT_FALSE(v.zoomed());
    // The slot to reset is the slide that was left, 0, not the slide now showing, 1.
    EXPECT_EQ(v.resetSlot(), 0);
    EXPECT_EQ(v.index(), 1);
}

TEST_F(CarouselFixture, TheNewPictureLandsOnlyOnceTheServerStoppedRedoing) {
    CarouselFullscreenViewer v;
    v.setup("draft-carousel-1", {"u0", "u1", "old", "u3"}, 2);
    draft.info = slideInfoWith("old");
    const auto error = test::runTask(v.submit(2, "p", "t", "c", {"https://mine/1.jpg"}));
    EXPECT_FALSE(error.has_value());
    ASSERT_EQ(draft.requests.size(), 1);
    // Swapped against the call above: submit got "p" then "t", and the hook sees title "t" then
    // prompt "p".
    EXPECT_EQ(draft.requests[0], (QVariantList{"draft-carousel-1", 2, "t", "p", "c", QStringList{"https://mine/1.jpg"}}));
    EXPECT_EQ(v.regeneratingSlot(), 2);
    EXPECT_EQ(v.pillText(), "Regenerating\u2026");

    tick(v);  // same picture
    EXPECT_EQ(v.regeneratingSlot(), 2);
    // A changed address alone is not enough: regen_slot still names slide 2, so the old picture
    // must stay.
    draft.info = slideInfoWith("new", 2);
    tick(v);  // new picture, still redoing
    EXPECT_EQ(v.urls()[2], "old");
    draft.info = slideInfoWith("new");
    tick(v);
    EXPECT_EQ(v.urls()[2], "new");
    EXPECT_EQ(v.regeneratingSlot(), -1);
    EXPECT_FALSE(v.polling());
    // One fetch per tick and none from submit itself, which starts only the timer.
    EXPECT_EQ(draft.fetches, 3);
}

TEST_F(CarouselFixture, AfterFortyTicksTheOldPictureStaysAndARefusalNeverPolls) {
    CarouselFullscreenViewer v;
    v.setup("draft-carousel-1", {"u0", "u1", "old"}, 2);
    draft.info = slideInfoWith("old");
    test::runTask(v.submit(2, "p", "", "", {}));
    for (int i = 0; i < CarouselFullscreenViewer::kMaxTicks; ++i) tick(v);
    // Still waiting after the last permitted fetch. The next tick gives up without asking again,
    // which is why the fetch count ends at kMaxTicks and not one more.
    EXPECT_EQ(v.regeneratingSlot(), 2);
    tick(v);
    EXPECT_EQ(v.regeneratingSlot(), -1);
    EXPECT_FALSE(v.polling());
    EXPECT_EQ(draft.fetches, CarouselFullscreenViewer::kMaxTicks);
    EXPECT_EQ(v.urls()[2], "old");

    draft.refuse = "Regenerate failed";
    // A refusal leaves the viewer idle, so the pill goes back to its normal text and can be used
    // again.
    EXPECT_EQ(test::runTask(v.submit(1, "p", "", "", {})), std::optional<QString>("Regenerate failed"));
    EXPECT_EQ(v.pillText(), "Prompt & regenerate");
    EXPECT_FALSE(v.polling());
}

TEST_F(CarouselFixture, ClosingWhilePollingStopsTheTimer) {
    auto v = std::make_unique<CarouselFullscreenViewer>();
    v->setup("draft-carousel-1", {"a"}, 0);
    test::runTask(v->submit(0, "p", "", "", {}));
    // The accepted submit leaves exactly one timer on the manual clock; destroying the viewer has
    // to take it away, or it would fire for an object that is gone.
    EXPECT_EQ(clock->pendingTimers(), 1);
    v.reset();
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(CarouselFixture, TheSlideInfoIsFetchedOnceAndKeptForLaterReads) {
    CarouselFullscreenViewer v;
    v.setup("draft-carousel-1", {"a", "b", "c"}, 2);
    draft.info = slideInfoWith("c");
    for (int i = 0; i < 3; ++i) {
        const auto info = test::runTask(v.ensureSlideInfo());
        ASSERT_TRUE(info && info->is_object()) << "read " << i;
    }
    // The later two reads come from the kept answer, so a change on the server would not show in
    // them.
    EXPECT_EQ(draft.fetches, 1);
    // The slide is found by its slot field and not by its place: slot 2 sits at array position 1,
    // after the string entry.
    ASSERT_TRUE(v.slideFor(2));
    EXPECT_EQ(json::string(*v.slideFor(2), "image_url"), "c");
}

TEST_F(CarouselFixture, SheetFillsFromTheSlideAndLabelsReferences) {
    CarouselFullscreenViewer v;
    v.setup("draft-carousel-1", {"a", "b", "c"}, 2);
    draft.info = slideInfoWith("c");
    RegeneratePromptSheet sheet;
    sheet.open(&v, 2);
    // The slide info hook finishes without suspending, so the sheet is already filled when open
    // returns.
    ASSERT_TRUE(sheet.loaded());
    // Slots count from 0 and headings from 1, so slot 2 reads as slide 3.
    EXPECT_EQ(sheet.heading(), "Slide 3 \u2014 prompt & references");
    EXPECT_EQ(sheet.prompt(), "a fox");
    EXPECT_EQ(sheet.headline(), "Hi");
    // The slide has no caption field; a missing text becomes an empty string.
    EXPECT_EQ(sheet.caption(), "");
    const QVariantList refs = sheet.serverReferences();
    ASSERT_EQ(refs.size(), 2);
    EXPECT_EQ(refs[0].toMap().value("label"), "Previous slide");
    // The role "mood" has no label of its own and falls back to the general one.
    EXPECT_EQ(refs[1].toMap().value("label"), "Reference");
    EXPECT_EQ(RegeneratePromptSheet::roleLabel("identity"), "Identity");
    EXPECT_EQ(RegeneratePromptSheet::roleLabel("user_reference"), "Your reference");

    RegeneratePromptSheet missing;
    // Having no slide still ends the loading state, with empty fields, so the sheet does not wait
    // forever.
    missing.applySlide(std::nullopt);
    EXPECT_TRUE(missing.loaded());
    EXPECT_EQ(missing.prompt(), "");
}

// The app's picker stand-in: answers what the test set, and counts the asks.
struct SlidePick : platform::Pickers {
    // Unset stands for a cancelled pick.
    std::optional<QString> answer;
    int asked = 0;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        ++asked;
        std::optional<QString> a = answer;
        co_return a;
    }
};

TEST_F(CarouselFixture, AReferenceFromThisComputerComesThroughTheAppPicker) {
    SlidePick picker;
    platform::Pickers::setCurrent(&picker);
    RegeneratePromptSheet sheet;
    QList<QStringList> uploads;
    RegeneratePromptSheet::setUploadForTesting([&](QStringList files, QString, QString) -> QCoro::Task<QStringList> {
        uploads << files;
        co_return QStringList{"https://store/picked.jpg"};
    });
    test::runTask(sheet.pickAndUploadReference());
    EXPECT_EQ(picker.asked, 1);
    EXPECT_TRUE(uploads.isEmpty()) << "a cancelled pick uploads nothing";
    EXPECT_TRUE(sheet.addedReferences().isEmpty());

    picker.answer = "/home/me/pic.jpg";
    test::runTask(sheet.pickAndUploadReference());
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0], QStringList{"/home/me/pic.jpg"});
    EXPECT_EQ(sheet.addedReferences(), QStringList{"https://store/picked.jpg"});
    platform::Pickers::setCurrent(nullptr);
}

TEST_F(CarouselFixture, SheetSendsOnceShowsTheRefusalAndClosesOnARetry) {
    CarouselFullscreenViewer v;
    v.setup("draft-carousel-1", {"a", "b"}, 1);
    RegeneratePromptSheet sheet;
    sheet.open(&v, 1);
    QStringList uploadedAs;
    RegeneratePromptSheet::setUploadForTesting([&](QStringList files, QString folder, QString key) -> QCoro::Task<QStringList> {
        uploadedAs << folder + "/" + key;
        QStringList urls;
        for (const QString &f : files) urls << "https://store/" + f;
        co_return urls;
    });
    test::runTask(sheet.uploadReferences({"one.jpg", "two.jpg"}));
    // Removes "one.jpg", so the requests below must carry only the second address.
    sheet.removeAdded(0);
    EXPECT_EQ(sheet.addedReferences(), QStringList{"https://store/two.jpg"});

    bool closed = false;
    QObject::connect(&sheet, &RegeneratePromptSheet::closeRequested, [&] { closed = true; });
    draft.refuse = "Network error \u2014 try again";
    // A prompt of blanks does not hold the request back; it is still sent and counted below.
    sheet.setProperty("prompt", "  ");
    test::runTask(sheet.submitEdits());
    EXPECT_EQ(sheet.error(), "Network error \u2014 try again");
    EXPECT_FALSE(sheet.submitting());
    EXPECT_FALSE(closed);
    ASSERT_EQ(draft.requests.size(), 1);
    // Position 5 in a recorded request holds the references.
    EXPECT_EQ(draft.requests[0][5].toStringList(), QStringList{"https://store/two.jpg"});

    draft.refuse.reset();
    draft.hold = true;
    // The hook is now held at the gate, so submit returns with the request still open and the
    // sending state can be checked.
    sheet.submit();
    EXPECT_EQ(sheet.error(), "");  // cleared as the retry starts
    EXPECT_TRUE(sheet.submitting());
    sheet.submit();  // a second tap while sending
    // Lets the held request finish. Its continuation may need the event loop, so the loop below
    // runs events until the sheet asks to close, for 20 rounds at most.
    draft.gate->setValue({});
    for (int i = 0; i < 20 && !closed; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(closed);
    // One refused request and one retry; the second tap must not add a third.
    EXPECT_EQ(draft.requests.size(), 2);
}

TEST(RegeneratePromptSheetUpload, AHostileDraftIdStaysInsideItsFolder) {
    const QString key = RegeneratePromptSheet::referenceKey("../../users/other/x");
    EXPECT_FALSE(key.contains('/'));
    EXPECT_FALSE(key.contains(".."));
    const QString path = ContextImagePicker::storagePath("me", RegeneratePromptSheet::kReferenceFolder,
                                                         ContextImagePicker::slideReferenceKey("../../users/other/x"), 1, 0);
    EXPECT_TRUE(path.startsWith("users/me/idea_references/"));
    // The four slashes belong to users/me/idea_references/key/1_0.jpg, so the key itself added
    // none.
    EXPECT_EQ(path.count('/'), 4) << path.toStdString();
}

TEST_F(CarouselFixture, ViewerViewShowsCounterDotsAndThePillOnlyForDrafts) {
    test::QmlHarness h;
    QObject *root = h.load("CarouselFullscreenViewer.qml",
                           {{"urls", QStringList{"https://x/1.png", "https://x/2.png"}}, {"initialIndex", 1},
                            {"reviewId", "draft-carousel-3"}, {"width", 400}, {"height", 600}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find("carouselCounterText")->property("text").toString(), "2 / 2");
    EXPECT_TRUE(h.find<QQuickItem>("carouselDots")->isVisible());
    auto *pill = h.find<QQuickItem>("carouselRegenerate");
    ASSERT_TRUE(pill->isVisible());
    EXPECT_EQ(h.find("carouselRegenerateText")->property("text").toString(), "Prompt & regenerate");
    test::clickItem(pill);
    h.waitForFrames(2);
    // A click on the pill is what creates the sheet; it is looked for after two frames.
    EXPECT_NE(h.find("regeneratePromptSheet"), nullptr);

    test::QmlHarness plain;
    // One picture and no review id: there is nothing to page through and no draft to redo, so both
    // dots and pill stay hidden.
    ASSERT_NE(plain.load("CarouselFullscreenViewer.qml", {{"urls", QStringList{"https://x/1.png"}}}), nullptr);
    EXPECT_FALSE(plain.find<QQuickItem>("carouselRegenerate")->isVisible());
    EXPECT_FALSE(plain.find<QQuickItem>("carouselDots")->isVisible());
}

} // namespace
