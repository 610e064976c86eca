/*
 * Runs a reading together with the parts around it: the guided tour, the chat sheet, the home
 * controller's suggestion checkboxes and the audio player. Chat openings go through a hook in the
 * registry that records the options in a list, so a test can inspect what the sheet would have
 * received. Work started in one call may finish later, so tests call settle or waitUntil before
 * they look at sheets, rebuild signals or the player's result.
 */
#include <gtest/gtest.h>

#include "features/home/home_controller.h"
#include "features/analysis/detail_analysis_state.h"
#include "features/analysis/detail_analysis_tour.h"
#include "features/avatar_setup/audio_player_widget_state.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

// The title is empty and the entry text has outer spaces, so a test can tell a fallback title from
// a real one and trimmed text from untouched text.
std::shared_ptr<Analysis> tourEntry(bool withMoves) {
    Json map{{"id", "e1"}, {"date", "2026-12-16T08:00:00.000Z"}, {"title", ""}, {"entry", " Slept well. "},
             {"analysis", "Rest shows."}, {"emotions", {"calm"}}, {"tags", {"sleep"}},
             {"chakras", {{{"name", "Heart Chakra"}, {"score", 0.4}}}}};
    if (withMoves) map["next_moves"] = Json::array({{{"id", "a"}, {"text", "Walk"}}});
    return std::make_shared<Analysis>(Analysis::fromJson(map));
}

// Catches what the chat sheet is opened with instead of showing it.
struct CaughtSheets {
    std::shared_ptr<QList<SearchAgentDrawer::Options>> opened = std::make_shared<QList<SearchAgentDrawer::Options>>();
    CaughtSheets() {
        SearchAgentDrawer::Hooks hooks;
        hooks.openSheet = [list = opened](const SearchAgentDrawer::Options &o) -> QCoro::Task<> {
            list->append(o);
            co_return;
        };
        platform::Registry::instance().put(std::make_shared<SearchAgentDrawer::Hooks>(std::move(hooks)));
    }
    ~CaughtSheets() { platform::Registry::instance().remove<SearchAgentDrawer::Hooks>(); }
};

} // namespace

// sheets is built before the constructor body runs, so the hook is in place before anyone signs
// in.
class ReadingTour : public SignedInCloudTest {
protected:
    ReadingTour() { signIn("u1"); }
    CaughtSheets sheets;
};

TEST_F(ReadingTour, StepsRunCardMovesAssistantThenTheChat) {
    // An empty step means no step is showing: it ends a finished tour and is the sole value when
    // the tour flag or the host is missing. Without moves, the moves step is skipped and the other
    // two keep their order.
    const struct {
        bool tour, host, moves;
        QStringList steps;
    } cases[] = {
        {true, true, true, {"analysisBoxShowcaseKey", "movesShowcaseKey", "aiAssistantShowcaseKey", ""}},
        {true, true, false, {"analysisBoxShowcaseKey", "aiAssistantShowcaseKey", ""}},
        {true, false, true, {""}},
        {false, true, true, {""}},
    };
    for (const auto &c : cases) {
        // A finished tour turns this flag off, so it is set again for each case.
        platform::prefs::Prefs::instance().setBool("firstLoginAfterOnboarding", true);
        sheets.opened->clear();
        DetailAnalysisState reading;
        reading.setEntry(tourEntry(c.moves));
        reading.setTour(c.tour);
        DetailAnalysisTour tour;
        tour.setReading(&reading);
        tour.setHostReady(c.host);
        tour.afterFirstFrame();
        QStringList seen{tour.step()};
        // Four rounds are more than the longest case needs (three), so a tour that fails to
        // advance ends the loop instead of hanging the test.
        for (int i = 0; i < 4 && !tour.step().isEmpty(); ++i) {
            tour.targetTapped("a step that is not showing");  // ignored
            tour.targetTapped(tour.step());
            seen << tour.step();
        }
        settle();
        EXPECT_EQ(seen, c.steps) << c.tour << c.host << c.moves;
        const bool finished = c.steps.size() > 1;
        ASSERT_EQ(sheets.opened->size(), finished ? 1 : 0);
        // value_or(true) reads a missing flag as still on, so a finished tour must have stored
        // false.
        EXPECT_EQ(platform::prefs::Prefs::instance().getBool("firstLoginAfterOnboarding").value_or(true), !finished);
        if (!finished) continue;
        const SearchAgentDrawer::Options &o = sheets.opened->first();
        EXPECT_EQ(o.contextTitle, "Ask anything, draft or manage posts, and keep growing from what you learn.");
        EXPECT_TRUE(o.initialUserMessage.isEmpty() && o.initialAssistantMessage.isEmpty());
        ASSERT_TRUE(o.analysisContext);
        EXPECT_EQ(o.analysisContext->title, "Journal Analysis");
        EXPECT_EQ(o.analysisContext->entryText, " Slept well. ") << "nothing trimmed";
    }
}

TEST_F(ReadingTour, TheChatPillCarriesTheAnalysisAndTheFirstTurn) {
    DetailAnalysisState reading;
    auto entry = tourEntry(false);
    entry->title = QStringLiteral("Night");
    reading.setEntry(entry);
    reading.openChat();
    settle();
    ASSERT_EQ(sheets.opened->size(), 1);
    const SearchAgentDrawer::Options o = sheets.opened->first();
    EXPECT_EQ(o.contextTitle, "Questions about \"Night\"");
    EXPECT_EQ(o.initialUserMessage, "Slept well.");
    ASSERT_TRUE(o.analysisContext);
    // The round trip shows that the context survives as JSON. Its entry text keeps the outer
    // spaces, while the first user turn above is trimmed.
    const AnalysisChatContext back = AnalysisChatContext::fromJson(o.analysisContext->toJson());
    EXPECT_EQ(back.entryText, " Slept well. ");
    EXPECT_EQ(back.emotions, QStringList{"calm"});
    EXPECT_EQ(back.tags, Json::array({"sleep"}));
    EXPECT_EQ(back.chakras, Json::array({{{"name", "Heart Chakra"}, {"score", 0.4}, {"explanation", nullptr}}}))
        << "a missing explanation stays null";

    entry->chakras.reset();
    entry->emotions.reset();
    const AnalysisChatContext none = DetailAnalysisState::chatContext(*entry, "Night");
    EXPECT_FALSE(none.chakras.has_value()) << "no dimensions: no list at all";
    EXPECT_FALSE(AnalysisChatContext::fromJson(none.toJson()).emotions.has_value());
}

TEST_F(ReadingTour, OpeningAnEntryTicksItsSelectedSuggestions) {
    // Settled before the rebuild counter is connected, so signals from the controller's start are
    // not counted.
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    settle();
    // The characters come first, then the scenarios: Ada is 0, Harbour 1, Market 2. Selections 5
    // and -1 fall outside these three and are dropped, which leaves true, false, true.
    auto entry = std::make_shared<Analysis>(Analysis::fromJson(Json{
        {"id", "e1"},
        {"character_suggestions", {{{"name", "Ada"}}}},
        {"scenario_suggestions", {{{"name", "Harbour"}}, {{"name", "Market"}}}},
        {"selected", {0, 5, 2, -1}}}));
    DetailAnalysisState reading;
    int rebuilds = 0;
    QObject::connect(home.get(), &HomeController::updated, [&] { ++rebuilds; });
    reading.setEntry(entry);
    EXPECT_EQ(home->checkboxes(), (QList<bool>{true, false, true}));
    EXPECT_EQ(rebuilds, 0) << "not while the reading builds";
    settle();
    EXPECT_GE(rebuilds, 1);
    // With one suggestion left and no selection, the old ticks must not linger: the list shrinks
    // to a single false.
    entry->selected.reset();
    entry->scenarioSuggestions.reset();
    reading.setEntry(entry);
    EXPECT_EQ(home->checkboxes(), (QList<bool>{false}));
}

TEST_F(ReadingTour, ARecordingThatCannotBeFoundSaysSo) {
    AudioPlayerWidgetState player;
    EXPECT_TRUE(player.loading());
    // Loading is true from construction and must end on failure too, with an empty source and an
    // error in the snackbar.
    player.setAudioUrl("https://example.com/not-ours.m4a");
    ASSERT_TRUE(waitUntil([&] { return !player.loading(); }));
    EXPECT_TRUE(player.source().isEmpty());
    EXPECT_EQ(platform::Navigator::instance().snackbar().text(), AudioPlayerWidgetState::LoadError);
    EXPECT_EQ(platform::Navigator::instance().snackbar().kind(), "error");
    QStringList labels;
    for (const QVariant &s : AudioPlayerWidgetState::speeds()) labels << s.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"0.5x", "1.0x", "1.5x", "2.0x"}));
}
