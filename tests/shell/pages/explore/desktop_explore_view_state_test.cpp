/*
 * Tests the state behind the desktop Explore page and then the page itself. The first tests check
 * the card texts and the filter for ready songs on plain values. The fixture then signs in, writes
 * an avatar and stubs four recommendation routes. A state loads its shelves from those, reading
 * characters and scenes again from their cloud documents. Loading, refresh, an avatar switch and
 * navigation are checked on the state, and layout and wheel handling on the rendered QML.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "shell/pages/explore/desktop_explore_view_state.h"
#include "kit/widgets/zq_shelf_controller.h"
#include "features/home/home_controller.h"
#include "gallery.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using State = DesktopExploreViewState;

namespace {

TEST(DesktopExploreCards, TextsFallBackAsTheCardsAsk) {
    MusicTrack song;
    song.name = "take-1.mp3";
    EXPECT_EQ(State::songTitle(song), "take-1.mp3") << "no title: the file name";
    song.title = "";
    EXPECT_EQ(State::songTitle(song), "take-1.mp3") << "an empty title: the file name";
    song.title = "Rain";
    song.mood = "";
    song.style = "lo-fi";
    EXPECT_EQ(State::songTitle(song), "Rain");
    // Mood and style are joined by a dot only when both have text, so an empty mood leaves no
    // stray separator.
    EXPECT_EQ(State::songSubtitle(song), "lo-fi") << "an empty mood is left out";
    song.mood = "calm";
    EXPECT_EQ(State::songSubtitle(song), "calm · lo-fi");

    RecommendedMusic music;
    music.mood = "calm";
    music.style = "lo-fi";
    EXPECT_EQ(State::trendingSubtitle(music), "calm · lo-fi");
    music.artist = "Bo";
    // The candidates are artist, mood and style in that order. Once the artist is set, "lo-fi" is
    // the third and drops out.
    EXPECT_EQ(State::trendingSubtitle(music), "Bo · calm") << "the first two of artist, mood and style";

    RecommendedAvatar avatar;
    EXPECT_EQ(State::avatarSubtitle(avatar), "") << "no match score, no subtitle";
    // The score is optional, and zero is a real score: it must be worded and not treated as
    // absent.
    avatar.matchScore = 0;
    EXPECT_EQ(State::avatarSubtitle(avatar), "0% match");

    CharacterCard character = CharacterCard::fromJson({{"name", "Ada"}, {"tagline", ""}, {"description", ""}, {"backstory", "Old"}});
    // An empty tagline is passed over, but an empty description ends the search. The backstory is
    // reached only when the description is absent altogether, as after the reset below.
    EXPECT_EQ(State::characterSubtitle(character), "") << "an empty tagline gives the description, even an empty one";
    character.description.reset();
    EXPECT_EQ(State::characterSubtitle(character), "Old") << "no description: the backstory";
    character.tagline = "Curious";
    EXPECT_EQ(State::characterSubtitle(character), "Curious");

    ScenarioCard scene = ScenarioCard::fromMap({{"summary", "In short"}}, "s1");
    // With neither title nor description, the scene gets a fixed title and its summary as
    // subtitle.
    EXPECT_EQ(State::sceneTitle(scene), "Scene");
    EXPECT_EQ(State::sceneSubtitle(scene), "In short");
    scene.description = "Long";
    EXPECT_EQ(State::sceneSubtitle(scene), "Long");
}

TEST(DesktopExploreCards, OnlyReadySongsAreShelved) {
    // The status is optional because a song without one counts as ready.
    auto song = [](const char *name, const char *url, std::optional<QString> status) {
        MusicTrack t;
        t.name = name;
        t.url = url;
        t.status = std::move(status);
        return t;
    };
    // Of the five, "b" is still generating, "d" failed and "c" has no address. That leaves "a",
    // with no status, and "e", which is done.
    const QList<MusicTrack> ready =
        State::readySongs({song("a", "https://a", std::nullopt), song("b", "https://b", "generating"), song("c", "", std::nullopt),
                           song("d", "https://d", "failed"), song("e", "https://e", "done")});
    ASSERT_EQ(ready.size(), 2);
    EXPECT_EQ(ready.at(0).name, "a");
    EXPECT_EQ(ready.at(1).name, "e");
}

// The object of that name under `top`, through QObject and visual children both.
QObject *within(QObject *top, const QString &name) {
    // A breadth-first search. QML delegates often have a visual parent but no QObject parent, so
    // findChild alone could miss them.
    std::vector<QObject *> queue{top};
    // Walks by index because the vector grows during the loop and iterators would become invalid.
    // An item found by both routes is queued twice, which does no harm as the first match returns.
    for (size_t i = 0; i < queue.size(); ++i) {
        QObject *o = queue[i];
        if (!o) continue;
        if (o->objectName() == name) return o;
        for (QObject *child : o->children()) queue.push_back(child);
        if (auto *item = qobject_cast<QQuickItem *>(o))
            for (QQuickItem *child : item->childItems()) queue.push_back(child);
    }
    return nullptr;
}

class DesktopExploreTest : public SignedInCloudTest {
protected:
    // Each test its own avatar: the music recommendations keep their last answer per avatar.
    void enter(const char *avatarId) {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        // The avatar is stored before the controller is created, so by the end of settle() the
        // controller can have picked it up.
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", avatarId}, {"name", "Nova"}}}});
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
    }
    // Each route wraps its list under its own key; characters arrive under "recommendations",
    // unlike the other three.
    void recommend(const Json &music, const Json &avatars, const Json &characters, const Json &scenes) {
        server.on("GET", "/api/music/recommendations/{id}").replyJson(200, {{"music", music}});
        server.on("GET", "/avatars/recommendations/{id}").replyJson(200, {{"avatars", avatars}});
        server.on("GET", "/character/recommendations/{id}").replyJson(200, {{"recommendations", characters}});
        server.on("GET", "/scenario/recommendations/{id}").replyJson(200, {{"scenarios", scenes}});
    }
    std::unique_ptr<State> open() {
        auto state = std::make_unique<State>();
        // These two calls are what the QML engine makes on a parser-status object. Made from C++
        // the state needs them by hand, and it is loading as soon as the second returns.
        state->classBegin();
        state->componentComplete();
        return state;
    }
    static Json song(const char *id, const char *title) {
        return {{"music_id", id}, {"music_title", title}, {"artist", "Bo"}, {"music_url", std::string("https://a/") + id + ".mp3"}};
    }
    // The description is left empty, so a subtitle seen on a card must have come from the cloud
    // document.
    static Json sceneItem(const char *id) { return {{"scenario_id", id}, {"description", ""}, {"creator_id", "bob_bobAv"}}; }
    static QStringList titles(const QVariantList &cards) {
        QStringList out;
        for (const QVariant &c : cards) out << c.toMap().value("title").toString();
        return out;
    }
    std::shared_ptr<HomeController> home;
};

TEST_F(DesktopExploreTest, ALoadFillsFourShelvesAndReadsTheRecommendedStoriesInTheServersOrder) {
    enter("a1");
    // The tagline stands only in this document and not in the recommendation, so "Curious" on the
    // card shows that the document was read.
    admin.set("characters/c2", {{"name", "Ada"}, {"tagline", "Curious"}, {"isPublic", true}});
    admin.set("characters/c3", {{"name", "Bo"}, {"isPublic", "yes"}});  // unreadable: left out
    admin.set("scenarios/s1", {{"description", "A quiet harbour"}, {"isPublic", true}});
    recommend(Json::array({song("m1", "Rain")}),
              Json::array({{{"id", "bobAv"}, {"name", "Bobby"}, {"user_id", "bob"}, {"match_score", 87}}, {{"id", "cyAv"}, {"name", "Cy"}, {"user_id", "cy"}}}),
              Json::array({{{"character_id", "gone"}, {"name", "Gone"}}, {{"character_id", "c3"}, {"name", "Bo"}}, {{"character_id", "c2"}, {"name", "Ada"}}}),
              Json::array({sceneItem("s1")}));
    auto state = open();
    // Checked before any events run, so the wait that follows starts from a real load.
    EXPECT_TRUE(state->loading());
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));

    EXPECT_EQ(titles(state->trending()), QStringList({"Rain"}));
    ASSERT_EQ(state->avatars().size(), 2);
    EXPECT_EQ(state->avatars().at(0).toMap().value("subtitle"), "87% match");
    EXPECT_EQ(state->avatars().at(1).toMap().value("subtitle"), "");
    // Three were recommended: "gone" has no document, and c3 holds text where a boolean belongs.
    // The rest keep the server's order.
    EXPECT_EQ(titles(state->characters()), QStringList({"Ada"})) << "a missing and an unreadable character are left out";
    EXPECT_EQ(state->characters().at(0).toMap().value("subtitle"), "Curious");
    EXPECT_EQ(titles(state->scenes()), QStringList({"Scene"}));
    EXPECT_EQ(state->scenes().at(0).toMap().value("subtitle"), "A quiet harbour");

    const auto asked = server.requestsTo("GET", "/character/recommendations/{id}");
    ASSERT_EQ(asked.size(), 1);
    // The route's id is the current avatar's, not the signed-in user's.
    EXPECT_EQ(asked.first().params.value("id"), "a1");
    EXPECT_EQ(asked.first().query.queryItemValue("limit"), "40");
    EXPECT_EQ(server.requestsTo("GET", "/avatars/recommendations/{id}").first().query.queryItemValue("limit"), "40");
}

TEST_F(DesktopExploreTest, EachFailedSourceIsAnEmptyShelfAndTheOthersStillShow) {
    enter("a2");
    admin.set("scenarios/s1", {{"title", "Harbour"}, {"isPublic", true}});
    // Three of the four sources fail, with two different server errors; each must end as an empty
    // shelf and still let loading finish.
    server.on("GET", "/api/music/recommendations/{id}").reply(500, "{}");
    server.on("GET", "/avatars/recommendations/{id}").reply(500, "{}");
    server.on("GET", "/character/recommendations/{id}").reply(503, "{}");
    server.on("GET", "/scenario/recommendations/{id}").replyJson(200, {{"scenarios", Json::array({sceneItem("s1")})}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_TRUE(state->trending().isEmpty());
    EXPECT_TRUE(state->avatars().isEmpty());
    EXPECT_TRUE(state->characters().isEmpty());
    EXPECT_EQ(titles(state->scenes()), QStringList({"Harbour"}));
    // The page counts as empty only when no shelf has a card, so the one scene is enough.
    EXPECT_FALSE(state->empty()) << "one shelf has something";
}

TEST_F(DesktopExploreTest, TheFirstPersonFindsAnEmptyStateNotABlankPage) {
    enter("a9");
    recommend(Json::array(), Json::array(), Json::array(), Json::array());
    auto state = open();
    // An empty page is a verdict on a finished load. Reported earlier, the empty state would flash
    // before the cards arrive.
    EXPECT_FALSE(state->empty()) << "still loading";
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_TRUE(state->empty());
}

TEST_F(DesktopExploreTest, ThePersonsOwnStoriesFollowTheRecommendedOnes) {
    enter("a8");
    admin.set("characters/c2", {{"name", "Ada"}, {"isPublic", true}});
    // Private, yet it must show, because it is the person's own.
    admin.set("characters/mine", {{"name", "River Keeper"}, {"isPublic", false}});
    admin.set("users/u1/characters/mine", {{"id", "mine"}, {"created_at", "2026-12-01T08:00:00Z"}});
    // Lists c2 among the person's own characters as well as among the recommended ones, to see
    // that it is shown once.
    admin.set("users/u1/characters/c2", {{"id", "c2"}, {"created_at", "2026-11-01T08:00:00Z"}});
    admin.set("scenarios/crossing", {{"title", "Night Crossing"}, {"isPublic", true}});
    admin.set("users/u1/scenarios/crossing", {{"id", "crossing"}, {"created_at", "2026-12-01T08:00:00Z"}});
    recommend(Json::array(), Json::array(), Json::array({{{"character_id", "c2"}, {"name", "Ada"}}}), Json::array());
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    // Ada keeps her recommended place and is not repeated in the person's own part.
    EXPECT_EQ(titles(state->characters()), QStringList({"Ada", "River Keeper"})) << "recommended first, each once";
    EXPECT_EQ(titles(state->scenes()), QStringList({"Night Crossing"})) << "a scene the person made";
    EXPECT_FALSE(state->empty());

    // A character made while the page is open shows without Refresh, and the shelves stay meanwhile.
    admin.set("characters/new", {{"name", "Lantern Girl"}, {"isPublic", false}});
    admin.set("users/u1/characters/new", {{"id", "new"}, {"created_at", "2026-12-02T08:00:00Z"}});
    ASSERT_TRUE(waitUntil([&] { return titles(state->characters()).contains("Lantern Girl"); }));
    EXPECT_FALSE(state->loading());
    // The recommended one leads; behind it the person's own run newest first, so the 2nd of
    // December comes before the 1st.
    EXPECT_EQ(titles(state->characters()), QStringList({"Ada", "Lantern Girl", "River Keeper"}));
    // The count is taken after the new card is visible, and must not grow while everything
    // settles.
    const auto asks = server.requestsTo("GET", "/character/recommendations/{id}").size();
    settle();
    EXPECT_EQ(server.requestsTo("GET", "/character/recommendations/{id}").size(), asks) << "one load for one change";
}

TEST_F(DesktopExploreTest, SignedOutAsksForNoStories) {
    // The routes are ready to answer, so the zero counts below mean that nobody asked. There is no
    // sign-in and no home controller here.
    recommend(Json::array(), Json::array(), Json::array(), Json::array());
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_TRUE(state->characters().isEmpty());
    EXPECT_EQ(server.requestsTo("GET", "/character/recommendations/{id}").size(), 0);
    EXPECT_EQ(server.requestsTo("GET", "/scenario/recommendations/{id}").size(), 0);
}

TEST_F(DesktopExploreTest, RefreshKeepsTheShelvesUntilTheNewOnesArriveAndAnAvatarSwitchStartsAfresh) {
    enter("a3");
    admin.set("characters/c1", {{"name", "Ada"}, {"isPublic", true}});
    admin.set("characters/c2", {{"name", "Cy"}, {"isPublic", true}});
    recommend(Json::array(), Json::array(), Json::array({{{"character_id", "c1"}, {"name", "Ada"}}}), Json::array());
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    ASSERT_EQ(titles(state->characters()), QStringList({"Ada"}));

    // Asks for the same route again to change its reply. The reference is kept, as the answer
    // changes once more for the second avatar.
    auto &characters = server.on("GET", "/character/recommendations/{id}");
    characters.replyJson(200, {{"recommendations", Json::array({{{"character_id", "c2"}, {"name", "Cy"}}})}});
    state->refresh();
    EXPECT_FALSE(state->loading()) << "Refresh keeps the shown result";
    // Read right after refresh(), before the new reply can have arrived, so the old card must
    // still be there.
    EXPECT_EQ(titles(state->characters()), QStringList({"Ada"}));
    ASSERT_TRUE(waitUntil([&] { return titles(state->characters()) == QStringList({"Cy"}); }));

    // Another avatar: its page starts from the spinner and never shows the earlier avatar's cards.
    characters.replyJson(200, {{"recommendations", Json::array({{{"character_id", "c1"}, {"name", "Ada"}}})}});
    bool sawOld = false;
    // Looks at the shelf on every change signal. A brief return of the old card would be over
    // before the final check and go unseen.
    QObject::connect(state.get(), &State::changed, state.get(), [&] {
        if (titles(state->characters()) == QStringList({"Cy"})) sawOld = true;
    });
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a3b"}, {"name", "Other"}}}});
    // Waits on the controller's avatar and not on the page, so the next line catches the state
    // just after the switch.
    ASSERT_TRUE(waitUntil([&] { return home->currentAvatarIdSync() == QStringLiteral("a3b"); }));
    EXPECT_TRUE(state->loading());
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_EQ(titles(state->characters()), QStringList({"Ada"}));
    EXPECT_FALSE(sawOld);
    EXPECT_EQ(server.requestsTo("GET", "/character/recommendations/{id}").last().params.value("id"), "a3b");
}

TEST_F(DesktopExploreTest, ACardOpensItsStoryWithTheIdAsOneSegmentAnAvatarItsProfileAndMoreTheLibrary) {
    enter("a4");
    auto &nav = platform::Navigator::instance();
    // The navigator is shared, so the routes this test visits are registered here. The ":id" parts
    // match a single segment.
    for (const char *pattern : {"/base", "/character/:id", "/scenario/:id", "/profile", "/characters-scenarios"}) nav.addRoute(platform::Route{.pattern = QString::fromLatin1(pattern)});
    // Leaves one known page at the bottom of the stack, the one each back() returns to.
    platform::fireAndForget(nav.replaceAll("/base"), "test");
    // In an address "?" starts the query and "#" the fragment. Put in unescaped, "c?1" would
    // arrive as "c", so these ids show that the segment is encoded and decoded again.
    admin.set("characters/c?1", {{"name", "Ada"}, {"isPublic", true}});
    admin.set("scenarios/s#1", {{"title", "Harbour"}, {"isPublic", true}});
    recommend(Json::array(), Json::array({{{"id", "bobAv"}, {"name", "Bobby"}, {"user_id", "bob"}}}),
              Json::array({{{"character_id", "c?1"}, {"name", "Ada"}}}), Json::array({sceneItem("s#1")}));
    auto state = open();
    // Index 0 is used on these shelves below, so the wait also covers their sizes.
    ASSERT_TRUE(waitUntil([&] { return !state->loading() && state->scenes().size() == 1 && state->characters().size() == 1; }));
    // The stack may have no top for a moment; an empty name then stands in for it.
    auto top = [&] { return nav.top() ? nav.top()->name : QString(); };

    state->openCharacter(0);
    ASSERT_TRUE(waitUntil([&] { return top().startsWith("/character/"); }));
    EXPECT_EQ(nav.top()->params.value("id").toString(), "c?1");
    nav.back();
    state->openScene(0);
    ASSERT_TRUE(waitUntil([&] { return top().startsWith("/scenario/"); }));
    EXPECT_EQ(nav.top()->params.value("id").toString(), "s#1");
    nav.back();
    state->openAvatar(0);
    ASSERT_TRUE(waitUntil([&] { return top() == "/profile"; }));
    // The profile gets its ids as arguments and not in the path, so they are read from the route's
    // argument map.
    const QVariantMap arguments = nav.top()->arguments.toMap();
    EXPECT_EQ(arguments.value("avatarId"), "bobAv");
    EXPECT_EQ(arguments.value("userId"), "bob");
    nav.back();
    // The shelves' "More": the library on the shelf's own tab.
    for (int tab : {1, 0}) {
        state->openLibrary(tab);
        ASSERT_TRUE(waitUntil([&] { return top() == "/characters-scenarios"; }));
        // Tab 1 is the telling case: a missing argument would also read as 0.
        EXPECT_EQ(nav.top()->arguments.toMap().value("initialTab").toInt(), tab);
        nav.back();
        // Waits until the library is gone; otherwise the next round could be satisfied by the page
        // that is just closing.
        ASSERT_TRUE(waitUntil([&] { return top() == "/base"; }));
    }
}

TEST_F(DesktopExploreTest, ThePageInLightAndDark) {
    enter("a5");
    admin.set("characters/c1", {{"name", "Ada"}, {"tagline", "Thinks in questions"}, {"isPublic", true}});
    admin.set("scenarios/s1", {{"title", "The harbour at dawn"}, {"description", "Ask the ferryman for passage."}, {"isPublic", true}});
    recommend(Json::array({song("m1", "Rain on the river"), song("m2", "Slow tide")}),
              Json::array({{{"id", "bobAv"}, {"name", "Bobby"}, {"user_id", "bob"}, {"match_score", 87}}}),
              Json::array({{{"character_id", "c1"}, {"name", "Ada"}}}), Json::array({sceneItem("s1")}));
    renderGalleryBoth("shell/pages/explore/DesktopExploreView.qml", "desktop-explore", {}, [&](QmlHarness &h) {
        h.window()->resize(1200, 900);
        // The window and the root item are sized separately, so both must be set for the page to
        // fill the window.
        qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(1200, 900));
        // The scenes card appears only once the data has loaded and the delegates exist, so the
        // checks below wait for it.
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("exploreCard_scenes_0") != nullptr; }));
        // The section exists but stays hidden: the recommended songs belong to the trending shelf,
        // not to this one.
        EXPECT_FALSE(h.find<QQuickItem>("exploreSection_music")->isVisible()) << "no ready song, no section";
        EXPECT_TRUE(h.find<QQuickItem>("exploreSection_trending")->isVisible());
        EXPECT_EQ(h.find<QQuickItem>("exploreCard_avatars_0")->property("subtitle").toString(), "87% match");
        EXPECT_TRUE(h.find<QQuickItem>("exploreMore_characters")->isVisible());
        EXPECT_TRUE(h.find<QQuickItem>("exploreMore_scenes")->isVisible());
        EXPECT_FALSE(h.find<QQuickItem>("exploreMore_trending")->isVisible()) << "only the story shelves lead to the library";
        h.waitForFrames(3);
    });
}

TEST_F(DesktopExploreTest, AWheelOverAShelfScrollsThePageAndItsRightArrowShowsOnlyWithMoreCards) {
    enter("a6");
    Json songs = Json::array();
    // Twelve cards are more than a page 1000 wide can show at once, which the right arrow check at
    // the end needs.
    for (int i = 0; i < 12; ++i) songs.push_back(song(("m" + std::to_string(i)).c_str(), "Song"));
    admin.set("characters/c1", {{"name", "Ada"}, {"isPublic", true}});
    admin.set("scenarios/s1", {{"title", "Harbour"}, {"isPublic", true}});
    recommend(songs, Json::array({{{"id", "bobAv"}, {"name", "Bobby"}, {"user_id", "bob"}}}),
              Json::array({{{"character_id", "c1"}, {"name", "Ada"}}}), Json::array({sceneItem("s1")}));
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("shell/pages/explore/DesktopExploreView.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(1000, 600);
    root->setSize(QSizeF(1000, 600));
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("exploreCard_scenes_0") != nullptr; }));
    h.waitForFrames(2);
    auto *list = h.find<QQuickItem>("exploreList");
    auto *shelf = h.find<QQuickItem>("exploreShelf_trending");
    // The middle of the shelf in scene coordinates, so the wheel events land on a shelf and not on
    // the page between shelves.
    const QPointF over = shelf->mapToScene(QPointF(shelf->width() / 2, shelf->height() / 2));
    // The page works out its speed from the events' times, as a real wheel gives them.
    ulong at = 1'000'000;
    for (int i = 0; i < 5; ++i) {
        // An angle delta of -120 is one notch of an ordinary wheel, turned downward. The pixel
        // delta stays empty, as it does for a mouse.
        QWheelEvent wheel(over, h.window()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // The time is advanced before use, so five events run from 1,000,050 to 1,000,250 in steps
        // of 50 ms.
        wheel.setTimestamp(at += 50);
        QCoreApplication::sendEvent(h.window(), &wheel);
        h.waitForFrames(1);
    }
    // The page may still be gliding after the last event, so its position is waited for and not
    // read once.
    EXPECT_TRUE(waitUntil([&] { return list->property("contentY").toReal() > 100; })) << list->property("contentY").toReal();
    // A position of 0 shows that the shelf did not turn the vertical wheel into sideways movement.
    EXPECT_EQ(shelf->findChild<QQuickItem *>("zqShelfList")->property("contentX").toReal(), 0) << "the shelf stays put";

    // Under the pointer, a shelf offers its right arrow only when cards lie beyond its edge.
    auto rightArrow = [&](const char *name) {
        QQuickItem *s = h.find<QQuickItem>(name);
        // Searched under this one shelf, because the shelves share the same inner object names and
        // a search from the root could find another's.
        auto *controller = qobject_cast<ZqShelfController *>(within(s, "zqShelfController"));
        auto *arrow = within(s, "zqShelfRightArrow");
        if (!controller || !arrow) {
            // The fatal ASSERT macros need a function that returns void. This lambda returns a
            // bool, so it records the failure and leaves by hand.
            ADD_FAILURE() << "no shelf parts in " << name;
            return false;
        }
        // Sets the hover state directly, so no pointer has to be moved; the frame then lets the
        // arrow's binding update.
        controller->setHovering(true);
        h.waitForFrames(1);
        return arrow->property("shown").toBool();
    };
    EXPECT_TRUE(rightArrow("exploreShelf_trending")) << "twelve songs";
    // One card fits with room to spare, so hovering alone must not bring up the arrow.
    EXPECT_FALSE(rightArrow("exploreShelf_avatars")) << "one avatar";
}

} // namespace
