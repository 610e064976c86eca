/*
 * Renders the phone journal page in its main states and checks a few items in each: locked cards,
 * open cards, the empty list with its first tour step, and the feed tab. The fixture signs in and
 * waits for the controller's first load; a test then adds cards with fill or leaves the journal
 * empty. renderGalleryBoth takes a name for the pictures and a callback that checks the live page
 * through the harness. The lock state is held by the privacy service, so it is set before a render
 * and not inside it.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "features/home/home_controller.h"
#include "features/journal/journal_tour_state.h"
#include "gallery.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/privacy/journal_privacy_service.h"
#include "passing_screen_lock.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace journal_screen_gallery {

// Builds an entry dated relative to the current clock, so relative ages on the cards stay the same
// whenever the test runs. Minutes become microseconds: 90 minutes ago is 90 * 60'000'000 =
// 5'400'000'000 before now.
std::shared_ptr<Analysis> card(const char *id, qint64 minutesAgo, const char *title, const char *text, Json chakras) {
    return std::make_shared<Analysis>(Analysis::fromJson(Json{
        {"id", id},
        {"date", platform::text::isoUtc(platform::Timestamp::fromMicros(platform::now().micros() - minutesAgo * 60'000'000))
                     .toStdString()},
        {"title", title},
        {"entry", text},
        {"chakras", std::move(chakras)}}));
}

// Adds four cards from the oldest to the newest: 30 hours, 5 hours, 90 minutes and no age at all.
// Each one shows a different state: plain, failed, scored in full, and still pending.
void fill(HomeController &home) {
    home.insertEntry(card("g4", 60 * 30, "A restless Sunday", "Couldn't settle into anything today.",
                          Json::array({Json{{"name", "Root Chakra"}, {"score", -0.6}}, Json{{"name", "Throat Chakra"}, {"score", 0.2}}})));
    auto failed = card("g3", 60 * 5, "Rainy walk", "Walked to the river in the rain.", Json::array());
    // The failure flag is set on the object itself before it is inserted. The locked render relies
    // on this card for its retry button.
    failed->isError = true;
    home.insertEntry(failed);
    // The only card whose dots are checked. Its scores are negative, positive and, for the last
    // chakra, left out altogether.
    home.insertEntry(card("g2", 90, "A quiet start", "Woke early, made tea and sat by the window for a while. The street was still asleep.",
                          Json::array({Json{{"name", "Heart Chakra"}, {"score", -0.9}}, Json{{"name", "Throat Chakra"}, {"score", 0.2}},
                                       Json{{"name", "Crown Chakra"}, {"score", 0.5}}, Json{{"name", "Root Chakra"}}})));
    // The pending state is carried by the title constant alone; no other flag is set on this
    // entry.
    auto pending = card("g1", 0, Analysis::PendingTitle, "Thinking about the talk tomorrow.", Json::array());
    home.insertEntry(pending);
}

// A signed-in person whose controller has finished its first load.
class JournalScreenGallery : public test::SignedInCloudTest {
protected:
    JournalScreenGallery() {
        signIn("u1");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        // Tests insert their cards after this wait, so the first load cannot finish later and
        // change the list under them.
        test::waitUntil([&] { return !home->isLoading(); });
        settle();
    }
    // The registry outlives the test, so the controller is taken out here and the next test
    // registers its own.
    ~JournalScreenGallery() override { platform::Registry::instance().remove<HomeController>(); }
    // As a member it is constructed before the constructor body runs, so it exists before signIn
    // and throughout each test.
    test::PassingScreenLock screenLock;
    std::shared_ptr<HomeController> home;
};

} // namespace journal_screen_gallery

using journal_screen_gallery::JournalScreenGallery;

TEST_F(JournalScreenGallery, TheJournalTabWithItsCardsLockedAndOpen) {
    journal_screen_gallery::fill(*home);
    // Locks before the page is built, so the first set of pictures shows the locked cards from
    // their first frame.
    JournalPrivacyService::to().lockNow();
    test::renderGalleryBoth(test::testQmlPage("shell", "JournalScreenGallery.qml"), "journal-screen-locked", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                // An ASSERT inside the callback leaves only the callback. The test
                                // itself goes on to the next render.
                                ASSERT_TRUE(h.find<QQuickItem>("journalView"));
                                auto *chip = h.find<QQuickItem>("journalLockChip");
                                ASSERT_TRUE(chip && chip->isVisible());
                                EXPECT_EQ(chip->property("label").toString(), "Unlock");
                                EXPECT_TRUE(h.find<QQuickItem>("journalCardRetry")) << "the failed entry offers a retry";
                            });
    // The same cards are rendered again after unlocking, under another picture name, so the two
    // sets differ by the lock state.
    ASSERT_TRUE(test::runTask(JournalPrivacyService::to().unlockForReading()));
    test::renderGalleryBoth(test::testQmlPage("shell", "JournalScreenGallery.qml"), "journal-screen", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                // The dots are looked up inside the g2 card because the object
                                // name belongs to the card's template and is not unique on the
                                // page.
                                auto *dots = h.find<QQuickItem>("journalEntryCard-g2")->findChild<QQuickItem *>("journalCardDots");
                                ASSERT_TRUE(dots);
                                EXPECT_TRUE(dots->isVisible());
                                EXPECT_EQ(h.find<QQuickItem>("journalComposerField")->property("placeholderText").toString(),
                                          "What's going on?");
                            });
}

// fill is not called here, so the list has no entries and its empty text must show behind the
// tour.
TEST_F(JournalScreenGallery, TheEmptyJournalAndItsFirstTourStep) {
    test::renderGalleryBoth(test::testQmlPage("shell", "JournalScreenGallery.qml"), "journal-screen-tour", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *view = h.find<QQuickItem>("journalView");
                                ASSERT_TRUE(view);
                                auto *tour = view->property("tourState").value<JournalTourState *>();
                                ASSERT_TRUE(tour);
                                EXPECT_TRUE(h.find<QQuickItem>("journalListEmpty")->isVisible());
                                // The first-run check waits on the clock: start the step itself.
                                tour->startTour("composer");
                                // The bubble and the hole are placed after the step starts, so a
                                // few frames pass before their geometry is read.
                                h.waitForFrames(4);
                                auto *bubble = h.find<QQuickItem>("journalTourBubble");
                                ASSERT_TRUE(bubble && bubble->isVisible());
                                EXPECT_EQ(h.find<QQuickItem>("journalTourText")->property("text").toString(),
                                          "Enter your thoughts here to get insights.");
                                auto *composer = h.find<QQuickItem>("journalComposer");
                                auto *hole = h.find<QQuickItem>("journalTourHole");
                                // Maps the middle of the hole into the composer's own coordinates,
                                // since the two items have different parents. A hole of 200 by 60
                                // is tested at its point (100, 30), so a hole that merely touches
                                // the composer's edge fails.
                                const QPointF at = hole->mapToItem(composer, QPointF(hole->width() / 2, hole->height() / 2));
                                EXPECT_TRUE(composer->contains(at)) << "the hole sits over the composer";
                            });
}

// The Feed tab of the phone journal is the feed itself, not an empty section.
TEST_F(JournalScreenGallery, TheFeedTabShowsTheFeed) {
    // Uses a harness directly instead of the gallery, since nothing is pictured. Tab 1 is chosen
    // at load time, so no tap is needed.
    test::QmlHarness h;
    ASSERT_TRUE(h.load(test::testQmlPage("shell", "JournalScreenGallery.qml"), {{"initialTab", 1}}))
        << h.errors().join('\n').toStdString();
    h.waitForFrames(3);
    auto *tab = h.find<QQuickItem>("journalFeedTab");
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->findChild<QQuickItem *>("journalFeedView"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
