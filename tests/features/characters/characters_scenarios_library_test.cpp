/*
 * Checks the characters and scenes library on two levels: static rules called with hand-made
 * cards, and a controller with its LibraryPageState over a fake cloud. The fixture signs in u1,
 * makes a1 the current avatar and registers a HomeController. A test then writes documents through
 * admin and lets a controller load them. After that it reads the controller's lists, or the
 * sections the page state builds from them. The documents come before the load, and settle stands
 * between a load and the expectations about it.
 */
#include <gtest/gtest.h>
#include "services/avatar/live_avatar_names.h"
#include <QFont>
#include <QFontMetricsF>
#include "common/app_fonts.h"
#include "common/widgets/material_glyph.h"

#include "features/home/home_controller.h"
#include "features/characters/characters_scenarios_library_controller.h"
#include "features/characters/library_page_state.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Controller = CharactersScenariosLibraryController;

namespace {

// The cut is at the first underscore, so "u1_av9_x" gives u1 and av9_x, the rest keeping its own
// underscore. An id without one gives two empty parts: a bare "u1" is not taken for a uid.
TEST(CharScenLibRules, CreatorIdsSplitIntoUidAndAvatar) {
    struct Case {
        std::optional<QString> id;
        QString uid, avatar;
    };
    for (const Case &c : std::vector<Case>{{"u1_av9", "u1", "av9"},
                                           {"u1", "", ""},
                                           {"u1_", "u1", ""},
                                           {"_av9", "", "av9"},
                                           {"u1_av9_x", "u1", "av9_x"},
                                           {"", "", ""},
                                           {std::nullopt, "", ""}}) {
        EXPECT_EQ(Controller::extractCreatorUid(c.id), c.uid) << c.id.value_or("<none>").toStdString();
        EXPECT_EQ(Controller::extractAvatarName(c.id), c.avatar) << c.id.value_or("<none>").toStdString();
    }
}

// The order of the input stays. With a, b, a, an empty id and c, the second a (3) falls to the
// first (1), the item with value 4 goes for its empty id, and three are left.
TEST(CharScenLibRules, DeduplicationKeepsTheFirstOfEachIdAndDropsEmptyIds) {
    using Item = std::pair<QString, int>;
    const QList<Item> items{{"a", 1}, {"b", 2}, {"a", 3}, {"", 4}, {"c", 5}};
    const QList<Item> kept = Controller::_deduplicateById<Item>(items, [](const Item &i) { return i.first; });
    EXPECT_EQ(kept, (QList<Item>{{"a", 1}, {"b", 2}, {"c", 5}}));
}

// The queries are given in lower case while the texts hold capitals, so "witch" finding "Sea
// Witch" shows that the case of the text does not matter. A query in capitals is not tried here.
TEST(CharScenLibRules, SearchMatchesNameTaglineCategoryDescriptionAndSceneTags) {
    const CharacterCard plain = CharacterCard::fromJson({{"id", "c"}, {"name", "Ada"}});
    EXPECT_TRUE(Controller::_matchesCharacter(plain, "uncat")) << "no category reads as Uncategorized";
    EXPECT_TRUE(Controller::_matchesCharacter(CharacterCard::fromJson({{"name", "X"}, {"tagline", "Sea Witch"}}), "witch"));
    EXPECT_TRUE(Controller::_matchesCharacter(CharacterCard::fromJson({{"name", "X"}, {"description", "A Pilot"}}), "pilot"));
    EXPECT_FALSE(Controller::_matchesCharacter(plain, "pilot"));
    // "Ada" holds no two spaces in a row, hence no match. Trimming would leave an empty query, and
    // an empty string is contained in any text.
    EXPECT_FALSE(Controller::_matchesCharacter(plain, "  ")) << "spaces are searched as typed";

    const ScenarioCard noir = ScenarioCard::fromMap({{"title", "Rain"}, {"tags", {"Film Noir"}}}, "s1");
    EXPECT_TRUE(Controller::_matchesScenario(noir, "noir"));
    EXPECT_TRUE(Controller::_matchesScenario(ScenarioCard::fromMap({{"summary", "A heist"}}, "s2"), "heist"));
    EXPECT_FALSE(Controller::_matchesScenario(ScenarioCard::fromMap({}, "s3"), "rain")) << "a scene without texts";
}

// The second argument asks for the large card. With true a character's item carries the author
// label and a scene's item its badge; with false the label's key is absent and the badge is empty.
TEST(CharScenLibRules, CardsShowTheirFallbackTexts) {
    const QVariantMap bare = LibraryPageState::characterItem(CharacterCard::fromJson({{"id", "c"}, {"name", "Ada"}, {"creator_id", "u9"}}), true);
    EXPECT_EQ(bare["subtitle"].toString(), "") << "no tagline and no description: no subtitle";
    EXPECT_EQ(bare["authorLabel"].toString(), "Your Avatar") << "a creator id without an underscore";
    EXPECT_EQ(bare["creatorUid"].toString(), "") << "and so no verification mark";
    const QVariantMap tagged =
        LibraryPageState::characterItem(CharacterCard::fromJson({{"id", "c"}, {"tagline", "T"}, {"description", "D"}, {"creator_id", "u2_Bo"}}), true);
    EXPECT_EQ(tagged["subtitle"].toString(), "T");
    EXPECT_EQ(tagged["authorLabel"].toString(), "") << "an avatar's id is never shown as its name";
    EXPECT_EQ(tagged["creatorUid"].toString(), "u2");
    // The remembered names are reached through static calls and outlive this test, so the name is
    // forgotten again below. Otherwise later cards by "u2_Bo" in the same run would show "Bodhi".
    LiveAvatarNames::remember("Bo", "Bodhi");
    EXPECT_EQ(LibraryPageState::characterItem(CharacterCard::fromJson({{"id", "c"}, {"creator_id", "u2_Bo"}}), true)["authorLabel"].toString(),
              "Bodhi") << "the avatar's name once read";
    LiveAvatarNames::forget("Bo");
    EXPECT_FALSE(LibraryPageState::characterItem(CharacterCard::fromJson({{"id", "c"}}), false).contains("authorLabel"))
        << "small cards carry no author";

    // Both texts and two tags are given to show which one wins: the summary "S" over the
    // description "D", and the first tag "Noir" over "Rain".
    const ScenarioCard untitled = ScenarioCard::fromMap({{"description", "D"}, {"summary", "S"}, {"tags", {"Noir", "Rain"}}}, "s");
    const QVariantMap large = LibraryPageState::scenarioItem(untitled, true);
    EXPECT_EQ(large["title"].toString(), "Untitled");
    EXPECT_EQ(large["subtitle"].toString(), "S");
    EXPECT_EQ(large["badge"].toString(), "Noir");
    EXPECT_EQ(LibraryPageState::scenarioItem(untitled, false)["badge"].toString(), "") << "the tag shows on the large card only";
}

// In the tests built on this, "u1_a1" marks a document as the signed-in person's own, being the
// uid and the avatar set up here, while "u2_Bo" stands for somebody else.
class CharScenLibTest : public SignedInCloudTest {
protected:
    // The documents are written before the HomeController is registered, so whatever it reads
    // during settle already holds the current avatar.
    void SetUp() override {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        admin.set("avatars/a1", {{"userId", "u1"}, {"name", "Nova"}});
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
        platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
    }
    // Writes a public character by someone else. Without a date the timestamp field is left out
    // altogether, not stored empty. The extra fields go in last and so replace the defaults, as
    // the name "Popular Pilot" does further down. A second call with the same id rewrites the
    // document.
    void character(const QString &id, std::optional<QString> created, int interactions, CloudMap extra = {}) {
        CloudMap doc{{"name", "Char " + id}, {"isPublic", true}, {"interaction_count", interactions}, {"creator_id", "u2_Bo"}};
        if (created) doc.insert("creation_timestamp", *created);
        for (const auto &[key, value] : extra) doc.insert(key, value);
        admin.set("characters/" + id, doc);
    }
    // The day is padded to two digits, day(3) giving 2026-01-03T10:00:00Z, so the texts sort in
    // the same order as the dates. Days 1 to 31 make a real date.
    static QString day(int d) { return QStringLiteral("2026-01-%1T10:00:00Z").arg(d, 2, 10, QLatin1Char('0')); }
    static QStringList ids(const QList<CharacterCard> &cards) {
        QStringList out;
        for (const CharacterCard &c : cards) out << c.id;
        return out;
    }
    static QStringList itemIds(const LibrarySection &s) {
        QStringList out;
        for (const QVariant &v : s.items) out << v.toMap()["id"].toString();
        return out;
    }
    // Taking the controller this way sets off its loads, which a Controller built directly does
    // not do; settle lets them end before the test reads a list.
    std::shared_ptr<Controller> loaded() {
        auto controller = Controller::_getOrCreateController();
        settle();
        return controller;
    }
};

TEST_F(CharScenLibTest, TheFirstPageBuildLoadsAllFourListsOnceAndOrdersThePublicOnes) {
    for (int i = 1; i <= 12; ++i) character(QStringLiteral("c%1").arg(i), day(i), i % 5);
    // The highest count goes to a character without a date, so that date order and popularity
    // order disagree: it comes among the last of all and first of the popular.
    character("undatedA", std::nullopt, 50);
    // "soon" is no date, and a text that cannot be read as one sorts like a missing one.
    character("undatedB", QStringLiteral("soon"), 0);
    admin.set("characters/private", {{"name", "Hidden"}, {"isPublic", false}});
    admin.set("characters/mine", {{"name", "Mine"}, {"creator_id", "u1_a1"}, {"isPublic", false}, {"creation_timestamp", day(3)}});
    admin.set("scenarios/s1", {{"title", "Rain"}, {"isPublic", true}, {"creator_id", "u2_Bo"}});

    EXPECT_TRUE(Controller().isLoadingCharacters()) << "the page shows its loading state before the first load ends";
    auto controller = Controller::_getOrCreateController();
    settle();
    EXPECT_EQ(Controller::_getOrCreateController(), controller) << "later pages take the registered one";
    EXPECT_FALSE(controller->isLoadingCharacters());
    EXPECT_FALSE(controller->isLoadingMyCharacters());
    EXPECT_FALSE(controller->isLoadingScenarios());
    EXPECT_FALSE(controller->isLoadingMyScenarios());

    const QStringList all = ids(controller->characters());
    // Twelve dated and two undated characters make 14. "private" and "mine" are not public and
    // stay out, though "mine" shows up in the person's own list.
    ASSERT_EQ(all.size(), 14);
    EXPECT_EQ(all.mid(0, 3), (QStringList{"c12", "c11", "c10"}));
    // Compared as a set, because the order of two undated characters between themselves is not
    // laid down here.
    EXPECT_EQ(QSet<QString>(all.end() - 2, all.end()), (QSet<QString>{"undatedA", "undatedB"})) << "undated ones last";
    EXPECT_EQ(ids(controller->myCharacters()), QStringList{"mine"});
    EXPECT_EQ(ids(controller->filteredMyCharacters()), QStringList{"mine"});

    // Trending is the head of the date order, c12 down to c3, so c2, c1 and the undated ones fall
    // outside it.
    EXPECT_EQ(ids(controller->trendingCharacters()), all.mid(0, 10));
    const QList<CharacterCard> popular = controller->popularCharacters();
    ASSERT_EQ(popular.size(), 10);
    EXPECT_EQ(popular.first().id, "undatedA");
    // Several characters share a count, since i % 5 repeats (c4 and c9 both have 4), so neighbours
    // may be equal and only a rise is wrong.
    for (int i = 1; i < popular.size(); ++i) EXPECT_GE(popular[i - 1].interactionCount, popular[i].interactionCount);

    // The filter runs before the cut to ten. c1 is twelfth by date and missing from the unfiltered
    // row, yet it appears once the query has narrowed the list to four.
    controller->setSearchQuery("char c1");
    EXPECT_EQ(ids(controller->trendingCharacters()), (QStringList{"c12", "c11", "c10", "c1"}));
    EXPECT_TRUE(controller->filteredMyCharacters().isEmpty());
}

// The lists stay with the person between pages; a page shown again reads them afresh, so a
// character's count of chats is not the one from the first visit.
TEST_F(CharScenLibTest, APageShownAgainReadsTheCountsAfresh) {
    character("c1", day(1), 3);
    auto controller = loaded();
    { LibraryPageState first(controller); }
    ASSERT_EQ(controller->characters().value(0).interactionCount, 3);
    // The document changes while no page state exists. The controller is still held by this test
    // and keeps the 3 it read before.
    character("c1", day(1), 4);
    // Building another page state over the same, already loaded controller is what sets off the
    // new read; the test calls no refresh itself.
    LibraryPageState again(controller);
    settle();
    EXPECT_EQ(controller->characters().value(0).interactionCount, 4);
    // The same page, uncovered when a story started from it goes.
    character("c1", day(1), 5);
    again.shownAgain();
    settle();
    EXPECT_EQ(controller->characters().value(0).interactionCount, 5);
}

// By date the order is trend (9), mine (5), pop (1), while by count pop leads with 40. "mine" is
// public and the person's own, so without a search it belongs to both sections.
TEST_F(CharScenLibTest, TheCharactersTabShowsFeaturedThenOwnAndSearchesAcrossThemOnce) {
    character("trend", day(9), 0);
    character("pop", day(1), 40, {{"name", "Popular Pilot"}});
    admin.set("characters/mine", {{"name", "My Pilot"}, {"creator_id", "u1_a1"}, {"isPublic", true}, {"creation_timestamp", day(5)}});
    auto controller = loaded();
    LibraryPageState state(controller);

    ASSERT_EQ(state.sections().size(), 2u);
    const LibrarySection &featured = state.sections()[0];
    EXPECT_EQ(featured.title, "Featured");
    EXPECT_TRUE(featured.featureFirst);
    EXPECT_FALSE(featured.isPrivate);
    EXPECT_EQ(itemIds(featured), (QStringList{"trend", "mine", "pop"})) << "trending then popular, each once";
    EXPECT_TRUE(featured.items[0].toMap()["large"].toBool());
    EXPECT_FALSE(featured.items[1].toMap()["large"].toBool());
    EXPECT_EQ(state.sections()[1].title, "My Characters");
    EXPECT_TRUE(state.sections()[1].isPrivate);
    // Each section's icon is one glyph of the icon font: a name the font lacks falls apart into
    // the icons of its words, drawn over each other.
    ASSERT_TRUE(AppFonts::loadApplicationFonts());
    for (const LibrarySection &section : state.sections()) {
        QFont font(MaterialGlyph::family(section.icon));
        font.setPixelSize(18);
        // One glyph at 18 pixels is about 18 wide, so the limit of 27 leaves room for half a glyph
        // more, while two glyphs in a row come to about 36 and fail.
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(MaterialGlyph::ligature(section.icon)), 18 * 1.5)
            << section.icon.toStdString() << " is not an icon of the font";
    }
    EXPECT_EQ(state.emptyText(), "No characters available yet");

    state.setQuery("pilot");
    EXPECT_TRUE(state.searchMode());
    ASSERT_EQ(state.sections().size(), 1u);
    EXPECT_EQ(state.sections()[0].title, "Search Results");
    EXPECT_FALSE(state.sections()[0].isPrivate) << "own items show no Private badge among the results";
    EXPECT_EQ(itemIds(state.sections()[0]), (QStringList{"mine", "pop"})) << "own first, then featured, each once";

    state.setQuery("zebra");
    EXPECT_TRUE(state.sections().empty());
    EXPECT_EQ(state.emptyText(), "No characters match your search");

    state.setQuery("  ");
    EXPECT_FALSE(state.searchMode()) << "a query of spaces is no search";
    EXPECT_TRUE(state.sections().empty()) << "but the sections keep only texts with those spaces";
    // The first call opens the search and the second closes it, which clears the two spaces and so
    // brings both sections back.
    state.toggleSearch();
    state.toggleSearch();
    EXPECT_FALSE(controller->searchOpen());
    EXPECT_EQ(controller->searchQuery(), "") << "closing the search empties it";
    EXPECT_EQ(state.sections().size(), 2u);
}

TEST_F(CharScenLibTest, TheScenesTabAndTheInitialTab) {
    admin.set("scenarios/s1", {{"isPublic", true}, {"description", "Wet streets"}, {"tags", CloudValue(platform::cloud::CloudArray{CloudValue(QStringLiteral("Film Noir"))})},
                               {"creator_id", "u2_Bo"}});
    auto controller = loaded();
    EXPECT_EQ(controller->selectedTab(), 0);
    LibraryPageState state(controller);
    // The same order as in QML, which sets a component's properties first and calls
    // componentComplete afterwards. The tab is checked once both have happened.
    state.setInitialTab(1);
    state.componentComplete();
    EXPECT_EQ(controller->selectedTab(), 1) << "a page opened on Scenes shows Scenes whatever the last tab was";
    // One section only, as the person has no scene of their own and an empty section is left out.
    ASSERT_EQ(state.sections().size(), 1u);
    const QVariantMap first = state.sections()[0].items[0].toMap();
    EXPECT_EQ(first["title"].toString(), "Untitled");
    EXPECT_EQ(first["badge"].toString(), "Film Noir");
    state.setQuery("noir");
    ASSERT_EQ(state.sections().size(), 1u);
    EXPECT_EQ(itemIds(state.sections()[0]), QStringList{"s1"});
    state.setQuery("zebra");
    // The text and the icon for an empty page follow the selected tab: on the characters tab the
    // same query gives "No characters match your search".
    EXPECT_EQ(state.emptyText(), "No scenes match your search");
    EXPECT_EQ(state.emptyIcon(), "movie_outlined");
}

TEST_F(CharScenLibTest, TheSpinnerShowsOnlyWhileTheFirstLoadHasNothingAndARefreshKeepsTheSections) {
    character("c1", day(1), 0);
    auto controller = std::make_shared<Controller>();  // not registered: nothing loads yet
    LibraryPageState state(controller);
    EXPECT_TRUE(state.showSpinner());
    EXPECT_EQ(state.emptyText(), "No characters available yet");
    runTask(controller->refresh());
    EXPECT_FALSE(state.showSpinner());
    // The only character is by "u2_Bo", so Featured stands alone without a section of own
    // characters.
    ASSERT_EQ(state.sections().size(), 1u);

    // What the page shows at every step of a pull to refresh.
    QList<bool> refreshing, spinner, loading;
    QList<size_t> sections;
    // Each signal adds one entry to all four lists, so equal positions describe the same moment. A
    // passing state, such as sections vanishing during the reload, would be missed by looking only
    // before and after.
    QObject::connect(&state, &LibraryPageState::changed, &state, [&] {
        refreshing << state.refreshing();
        spinner << state.showSpinner();
        loading << controller->isLoadingCharacters();
        sections << state.sections().size();
    });
    state.refresh();
    settle();
    ASSERT_FALSE(refreshing.isEmpty());
    EXPECT_TRUE(refreshing.first());
    EXPECT_FALSE(refreshing.last()) << "the indicator stops when the four loads are done";
    EXPECT_TRUE(loading.contains(true)) << "the list was loading meanwhile";
    EXPECT_FALSE(loading.last());
    EXPECT_FALSE(spinner.contains(true)) << "a reload keeps what is shown";
    EXPECT_FALSE(sections.contains(0u));
}

// The text is the same as before a first load has ended. What tells the two apart is the spinner,
// which is off here because the loads are done.
TEST_F(CharScenLibTest, WithNothingAnywhereTheEmptyStateShows) {
    auto controller = loaded();
    LibraryPageState state(controller);
    EXPECT_TRUE(state.sections().empty());
    EXPECT_FALSE(state.showSpinner());
    EXPECT_EQ(state.emptyText(), "No characters available yet");
    EXPECT_EQ(state.emptyIcon(), "people_outline");
}

} // namespace
