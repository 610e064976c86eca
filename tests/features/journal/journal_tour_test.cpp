/*
 * Walks the first-use tour of the journal through its three steps, composer, send and card, and
 * through the cases where it must not start or must stop early. The fixture connects real
 * attachments, submit path, view state, entry list and tour state to one home controller and
 * navigator. A manual clock drives the delays between steps, so a test can stop one millisecond
 * short of a change. Which steps were recorded is read back from the user's usage document in the
 * test cloud.
 */
#include <gtest/gtest.h>

#include "features/home/home_controller.h"
#include "features/journal/journal_attachments.h"
#include "features/journal/journal_entry_list_state.h"
#include "features/journal/journal_submit_path.h"
#include "features/journal/journal_tour_state.h"
#include "features/journal/journal_view_state.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/activity/user_activity_service.h"
#include "journal_home_fixture.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The tour needs three things at once: the journal page on top, a view with its entry list, and a
// ready host. The constructor supplies all of them, and single tests take one away.
class JournalTour : public JournalHomeTest {
protected:
    JournalTour() {
        nav.setRoutes({platform::Route{.pattern = QStringLiteral("/journal")}, platform::Route{.pattern = QStringLiteral("/journal-entry")},
                       platform::Route{.pattern = QStringLiteral("/other")}});
        platform::Navigator::setInstance(&nav);
        nav.replaceAll(QStringLiteral("/journal"));
        view.setAttachments(&media);
        view.setSubmitPath(&submit);
        tour.setView(&view);
        tour.setEntries(&list);
        tour.setHostReady(true);
        if (const platform::Page *top = nav.top()) pageAtStart = top->id;
    }
    ~JournalTour() override { platform::Navigator::setInstance(nullptr); }

    // Runs the check on the manual clock, `ms` at a time, and reports the step shown after each.
    QStringList stepsOverTime(std::initializer_list<int> ms) {
        auto checking = tour._checkAndShowInputShowcase();
        QStringList out;
        // Lets the check get through its cloud lookups and reach its delay before the clock moves.
        // Otherwise the first advance could pass before there is a timer to fire.
        settle();
        for (int step : ms) {
            advance(std::chrono::milliseconds(step));
            settle();
            out << tour.step();
        }
        return out;
    }
    QStringList discovered() {
        // Activity is written to the cloud asynchronously, so pending writes have to finish before
        // the document is read. If nothing was recorded today there is no document, and the list
        // is empty.
        settle();
        QStringList out;
        const auto doc = admin.read("users/u1/usage/" + UserActivityService::dayKey());
        if (!doc) return out;
        const Json data = platform::cloud::toJson(*doc);
        if (const Json *items = json::array(json::member(data, "activities")))
            for (const Json &e : *items)
                if (json::string(e, "action") == "feature_discovered") out << json::string(e, "feature");
        return out;
    }

    // Members are destroyed from the bottom up: tour goes first, while the view and list it was
    // given still exist, and the navigator goes last.
    platform::Navigator nav{platform::Registry::instance()};
    JournalAttachments media;
    JournalSubmitPath submit;
    JournalViewState view;
    JournalEntryListState list;
    JournalTourState tour;
    int pageAtStart = -1;
};

} // namespace

TEST_F(JournalTour, ANewPersonGetsTheComposerStep600msAfterTheCheck) {
    // The local cache and the cloud count can each prove that a person has entries, so both are
    // set to say none.
    platform::prefs::Prefs::instance().setString("entries", "[]");
    admin.set("users/u1", platform::cloud::CloudMap::fromJson(Json{{"journal_entry_total_count", 0}}));
    // Still nothing at 599 ms, and the step appears with the next millisecond.
    EXPECT_EQ(stepsOverTime({599, 1}), (QStringList{"", "composer"}));
    EXPECT_EQ(tour.description(), "Enter your thoughts here to get insights.");
    EXPECT_TRUE(discovered().contains("journal_input_showcase"));
}

TEST_F(JournalTour, EntriesAnywhereMeanNoTour) {
    admin.set("users/u1/journal_entries/2026-12-01", platform::cloud::CloudMap::fromJson(Json{{"entries", Json::array({Json{{"id", "a"}}})}}));
    EXPECT_TRUE(runTask(tour._userHasExistingJournalEntriesFast())) << "one day document in the cloud is enough";
    // The day document stays but its list is empty. This has to count as no entries, so finding a
    // document is not proof enough.
    admin.set("users/u1/journal_entries/2026-12-01", platform::cloud::CloudMap::fromJson(Json{{"entries", Json::array()}}));
    EXPECT_FALSE(runTask(tour._userHasExistingJournalEntriesFast()));
    admin.set("users/u1", platform::cloud::CloudMap::fromJson(Json{{"journal_entry", Json::array({Json{{"id", "legacy"}}})}}));
    EXPECT_TRUE(runTask(tour._userHasExistingJournalEntriesFast())) << "a legacy list on the user document";
    admin.set("users/u1", platform::cloud::CloudMap::fromJson(Json{{"journal_entry_total_count", 2}}));
    EXPECT_TRUE(runTask(tour._userHasExistingJournalEntriesFast()));
    // The count goes back to zero so that the next yes has to come from the cached list.
    admin.set("users/u1", platform::cloud::CloudMap::fromJson(Json{{"journal_entry_total_count", 0}}));
    platform::prefs::Prefs::instance().setString("entries", R"([{"id":"cached"}])");
    EXPECT_TRUE(runTask(tour._userHasExistingJournalEntriesFast())) << "the local cache";
}

TEST_F(JournalTour, EntriesArrivingDuringTheWaitStopItForThisScreen) {
    auto checking = tour._checkAndShowInputShowcase();
    settle();
    auto e = std::make_shared<Analysis>();
    e->id = "late";
    e->title = "Late";
    home->insertEntry(e);
    // Well past the 600 ms at which the composer step would have appeared.
    advance(2s);
    settle();
    EXPECT_EQ(tour.step(), "");
    EXPECT_TRUE(tour.tourCheckDone()) << "no new check within this screen";
    // Even with the list empty again the check returns false, because the finished flag holds for
    // as long as this tour state lives.
    home->removeEntries("late");
    EXPECT_FALSE(runTask(tour._checkAndShowInputShowcase()));
}

TEST_F(JournalTour, ACoveredJournalOrAMissingHostGivesUpAndChecksAgainLater) {
    nav.push(QStringLiteral("/other"));
    // A covered journal ends the attempt at its first look, at 600 ms, with the flag left unset,
    // unlike the case where entries turned up.
    EXPECT_EQ(stepsOverTime({600}), QStringList{""});
    EXPECT_FALSE(tour.tourCheckDone()) << "the next journal screen checks again";

    nav.back();
    tour.setHostReady(false);
    // The attempts fall at 600, 1100 and 1600 ms. All three have to pass before the check gives
    // up.
    EXPECT_EQ(stepsOverTime({600, 500, 500}), (QStringList{"", "", ""}));
    EXPECT_FALSE(tour.tourCheckDone()) << "three attempts, then the flag is cleared";
}

TEST_F(JournalTour, TheSampleTravelsFromComposerToCardAndOpensTheEntryInTourMode) {
    // Opening an entry asks for an unlock while the journal is locked, so that is settled before
    // the tour reaches the card.
    ASSERT_TRUE(runTask(JournalPrivacyService::to().unlockForReading()));
    stepsOverTime({600});
    ASSERT_EQ(tour.step(), "composer");
    home->setJournalText("my own words");
    tour.composerTapped();
    EXPECT_EQ(home->journalText(), JournalTourState::SampleEntry) << "the sample replaces what was typed";
    // The send step follows the tap by 300 ms: still the composer at 299, changed one later.
    advance(299ms);
    EXPECT_EQ(tour.step(), "composer");
    advance(1ms);
    EXPECT_EQ(tour.step(), "send");
    EXPECT_TRUE(tour.circle());

    tour.sendTapped();
    settle();
    ASSERT_FALSE(home->entries().isEmpty());
    EXPECT_EQ(home->entries().first()->entry, JournalTourState::SampleEntry);
    // The highlight goes as soon as the sample is sent, and the card step follows 500 ms later.
    EXPECT_EQ(tour.step(), "");
    advance(500ms);
    settle();
    EXPECT_EQ(tour.step(), "card");

    const QString id = *home->entries().first()->id;
    // The title is changed directly in the shared entry, so the test decides when the analysis
    // counts as pending whatever the server answers.
    home->entries().first()->title = QString::fromLatin1(Analysis::PendingTitle);
    tour.cardTapped();
    EXPECT_EQ(tour.step(), "card") << "still analysed: the highlight stays";
    home->entries().first()->title = "First steps";
    tour.cardTapped();
    settle();
    EXPECT_EQ(tour.step(), "");
    ASSERT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.top()->name, "/journal-entry");
    EXPECT_EQ(nav.top()->arguments.toMap().value("entryId").toString(), id);
    // The card step opens the entry with tour set to true, where a plain open from the list passes
    // false.
    EXPECT_TRUE(nav.top()->arguments.toMap().value("tour").toBool());
    // Send and card each leave two records, one when the step is shown and one when it is
    // completed.
    const QStringList seen = discovered();
    for (const char *f : {"journal_send_button_showcase", "journal_send_button_completed", "journal_entry_card_showcase",
                          "journal_entry_card_completed"})
        EXPECT_TRUE(seen.contains(f)) << f;
}

TEST_F(JournalTour, AnErasedSampleEndsTheTourWithoutSending) {
    stepsOverTime({600});
    tour.composerTapped();
    advance(300ms);
    ASSERT_EQ(tour.step(), "send");
    // Two spaces count as erased, so text made of blanks ends the tour just as an empty field
    // does.
    home->setJournalText("  ");
    runTask(tour._sendSample());
    EXPECT_EQ(tour.step(), "");
    EXPECT_TRUE(home->entries().isEmpty());
    // Twice the 500 ms after which the card step would have come.
    advance(1s);
    EXPECT_EQ(tour.step(), "") << "no card step follows";
}

TEST_F(JournalTour, OnlyTheNewestScreenOwnsTheDismissSlot) {
    stepsOverTime({600});
    ASSERT_EQ(tour.step(), "composer");
    {
        JournalTourState other;
        other.setHostReady(true);
    }
    // The slot is not handed back to the fixture's tour, although that one is still alive and
    // showing its step.
    EXPECT_FALSE(bool(JournalTourState::dismissSlot())) << "the newer screen took the slot and cleared it when it went";
    JournalTourState newest;
    ASSERT_TRUE(bool(JournalTourState::dismissSlot()));
    // The first call fetches the stored action and the second runs it.
    JournalTourState::dismissSlot()();
    EXPECT_EQ(tour.step(), "composer") << "the slot holds the newest screen's action";
}
