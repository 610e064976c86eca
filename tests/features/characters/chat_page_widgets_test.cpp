/*
 * Exercises ChatPageWidgetsState, here called Hub: its static rules on hand-made data, its lists
 * and dialogs as a plain object, and ChatPageWidgets.qml loaded in a window. In public mode the
 * lists come from the server's recommendations, or from public cloud documents when those fail; in
 * private mode they are the person's own documents. The chat mode, preferences, registry and
 * navigator are shared by the whole process, so the fixture and several tests put them back.
 * Delays pass by advancing the test clock, with settle or waitUntil letting the work that was
 * waiting run on.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "services/chat/chat_mode_controller.h"
#include "kit/theme/zq_dt_spacing.h"
#include "features/home/home_controller.h"
#include "features/characters/chat_page_widgets.h"
#include "features/characters/fixed_dialogs.h"
#include "features/avatar_chat/basic_question_controller.h"
#include "features/home/scripted_lifecycle.h"
#include "platform/async/fire_and_forget.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "services/recommendations/card_recommendation_service.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using Hub = ChatPageWidgetsState;

namespace {

// An absent or empty tagline becomes "AI Character". The greeting is the first text found among
// the metadata's ai_message, the greeting and the description, and an empty ai_message is passed
// over: the last card shows "G". The featured names are compared exactly, so a small first letter
// or a trailing space loses the mark.
TEST(HubRules, CharacterCardsTextsFeaturedNamesAndArrows) {
    struct Card {
        Json json;
        QString tagline, greeting;
        bool featured;
    };
    for (const Card &c : std::vector<Card>{
             {{{"name", "Vivaz"}, {"metadata", {{"ai_message", "Hi from metadata"}}}, {"greeting", "Hello"}}, "AI Character", "Hi from metadata", true},
             {{{"name", "Zivarevez ero"}, {"greeting", "Hello"}, {"description", "D"}}, "AI Character", "Hello", true},
             {{{"name", "Zivarevez Ero"}, {"tagline", "T"}, {"description", "D"}}, "T", "D", true},
             {{{"name", "vivaz"}, {"tagline", ""}}, "AI Character", "", false},
             {{{"name", "Vivaz "}, {"metadata", {{"ai_message", ""}}}, {"greeting", "G"}}, "AI Character", "G", false},
         }) {
        const QVariantMap item = Hub::characterItem(CharacterCard::fromJson(c.json));
        const std::string name = c.json.value("name", "");
        EXPECT_EQ(item["tagline"].toString(), c.tagline) << name;
        EXPECT_EQ(item["greeting"].toString(), c.greeting) << name;
        EXPECT_EQ(item["featured"].toBool(), c.featured) << name;
    }

    // A target of -1 means the arrow does not move the row.
    struct Arrow {
        int page, count;
        bool left;
        int target;
    };
    // The two directions differ at the ends. Left on the first of three pages goes round to page
    // 2, while right on page 2 gives -1. With a single page neither arrow moves.
    for (const Arrow &a : std::vector<Arrow>{{0, 1, true, -1}, {0, 1, false, -1}, {0, 3, true, 2}, {1, 3, true, 0},
                                             {0, 3, false, 1}, {2, 3, false, -1}, {2, 3, true, 1}})
        EXPECT_EQ(Hub::arrowTarget(a.page, a.count, a.left), a.target) << a.page << "/" << a.count << (a.left ? " left" : " right");
}

TEST(HubRules, RecommendationPagesKeepReadableCardsAndNeedTheirList) {
    // Five entries, two of them readable. The one with only a scenario_id is dropped, as that
    // field does not stand in for a missing id; the number 7 as an id and the number 5 as a title
    // cost their entries too.
    const Json scenes = Json::parse(R"({"scenarios":[{"id":"s1","scenario_id":"other","title":"Rain"},{"scenario_id":"s2"},
        {"id":7,"title":"Number"},{"id":"s3","title":5},{"id":"s4"}]})");
    const QList<ScenarioCard> read = CardRecommendationService::scenariosOf(scenes);
    ASSERT_EQ(read.size(), 2) << "no text id, or a text field of another type, drops the entry only";
    EXPECT_EQ(read[0].id, "s1") << "the card's own id wins over scenario_id";
    EXPECT_EQ(read[1].id, "s4");
    EXPECT_TRUE(CardRecommendationService::charactersOf(Json::parse(R"({"characters":[1,"x",{"tagline":3}]})")).isEmpty())
        << "every entry unreadable: an empty page, not a failure";
    // A missing list throws where unreadable entries merely give an empty list, so a caller can
    // tell a wrong answer from a page with nothing usable in it.
    EXPECT_THROW(CardRecommendationService::charactersOf(Json::parse(R"({"recommendations":[]})")), std::exception)
        << "a body without the list fails";
    // The id is percent-encoded: left as it is, its slash would start another path segment and its
    // question mark the query. The page size is fixed at ten and the last argument becomes the
    // offset.
    EXPECT_EQ(CardRecommendationService::requestPath("scenario", "a/b?c", 20), "/scenario/recommendations/a%2Fb%3Fc?limit=10&offset=20");
}

// Signs in u1 with the current avatar a1, in public mode. Own documents therefore carry the
// creator id "u1_a1", and the recommendations are asked for under a1.
class HubTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        admin.set("avatars/a1", {{"userId", "u1"}, {"name", "Nova"}});
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
        platform::Registry::instance().put(std::make_shared<HomeController>());
        setPublic(true);
        settle();
    }
    // Dialogs and the snackbar belong to the shared navigator. One left open would be counted by
    // the next test that waits for exactly one modal. The settle lets whatever was waiting on a
    // closed dialog finish before the mode goes back to public.
    void TearDown() override {
        modals().clear();
        platform::Navigator::instance().snackbar().dismiss();
        settle();
        setPublic(true);
    }
    static platform::ModalHost &modals() { return platform::Navigator::instance().modals(); }
    // The tests read what they need through this pointer before they close the modal, as the modal
    // belongs to the host.
    static const platform::Modal *topModal() { return modals().find(modals().topId()); }
    // The journal tour's inputs back to a person who has never written.
    void noJournalYet() {
        auto &prefs = platform::prefs::Prefs::instance();
        auto &box = platform::prefs::KvBox::instance();
        // This flag is one of the conditions for the tour; the removals below clear the others, in
        // the preferences, in the box and in the cloud.
        prefs.setBool("firstLoginAfterOnboarding", true);
        prefs.remove("entries");
        box.remove("journal_input_showcased");
        box.remove("journal_button_showcased");
        prefs.remove("coming_from_journal_button_showcase");
        admin.remove("users/u1/journal_entries/e1");
        // Writing the whole document again, not merging into it, also drops the entry total or
        // legacy list that a case may have merged in.
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
    }
    // Runs the hub's journal check through its half-second wait.
    void checkJournalTour(Hub &hub) {
        // Started without waiting for its end, because the check pauses on the test clock and
        // nothing would move that clock while the test waited. The first settle brings the check
        // to its pause, and the second runs what follows once the 500 milliseconds have passed.
        // Advancing first would let the pause begin too late to be covered.
        platform::fireAndForget(hub._checkAndTriggerJournalShowcase(), "test");
        settle();
        clock->advance(std::chrono::milliseconds(500));
        settle();
    }
    // The name is compared with whole paths such as "/settings", or with a beginning such as
    // "/character/" when an id follows. With no page at all the result is empty.
    static QString topRoute() {
        const platform::Page *top = platform::Navigator::instance().top();
        return top ? top->name : QString();
    }
    // The story and settings pages as names only, over a first page.
    static void pagesAsNames() {
        // The routes have a pattern and nothing else, enough to see which page was opened.
        // Replacing the whole stack with "/base" gives each test the same first page, to which
        // back() returns.
        auto &nav = platform::Navigator::instance();
        for (const char *pattern : {"/base", "/settings", "/character/:id", "/scenario/:id"})
            nav.addRoute(platform::Route{.pattern = QString::fromLatin1(pattern)});
        platform::fireAndForget(nav.replaceAll("/base"), "test");
    }
    // The earlier HomeController goes first, so that the avatar of u1 cannot be carried over. The
    // new one is registered after the document of u3, which names no current avatar, has been
    // written.
    void signInWithoutAvatar() {
        platform::Registry::instance().remove<HomeController>();
        signIn("u3");
        admin.set("users/u3", {{"name", "no avatar"}});
        platform::Registry::instance().put(std::make_shared<HomeController>());
    }
    // The controller is switched here by toggling, so the present mode is looked at first;
    // toggling without that would turn a mode that is already right into the wrong one.
    static void setPublic(bool isPublic) {
        if (ChatModeController::instance().isPublic() != isPublic) runTask(ChatModeController::instance().toggleMode());
    }
    // Both ends are included: from 1 to 10 makes ten cards. Scenes need "title" as the name key.
    static Json cards(const QString &prefix, int from, int to, const char *nameKey = "name") {
        Json list = Json::array();
        for (int i = from; i <= to; ++i) list.push_back({{"id", (prefix + QString::number(i)).toStdString()}, {nameKey, "N"}});
        return list;
    }
    template <class Card> static QStringList ids(const QList<std::shared_ptr<Card>> &list) {
        QStringList out;
        for (const auto &c : list) out << c->id;
        return out;
    }
    static QStringList range(const QString &prefix, int from, int to) {
        QStringList out;
        for (int i = from; i <= to; ++i) out << prefix + QString::number(i);
        return out;
    }
    // Higher numbers are older: scene 1 is dated 29 January and scene 12 is dated 18 January, so
    // newest first reads m1, m2 and on. The number may go up to 29 before the day runs out.
    void ownScene(int i) {
        admin.set(QStringLiteral("scenarios/m%1").arg(i),
                  {{"title", QStringLiteral("Mine %1").arg(i)}, {"description", "D"}, {"creator_id", "u1_a1"}, {"isPublic", false},
                   {"creation_timestamp", QStringLiteral("2026-01-%1T10:00:00Z").arg(30 - i, 2, 10, QLatin1Char('0'))}});
    }
};

// The two replies share a path and are told apart by the offset alone, so each counter shows which
// page was asked for.
TEST_F(HubTest, PublicPagesFollowTheRecommendationsAndAskForTheShownCount) {
    auto &first = server.on("GET", "/character/recommendations/a1").whereQuery("offset", "0").replyJson(200, {{"characters", cards("c", 1, 10)}});
    // The second page repeats one record the row already shows.
    auto &second = server.on("GET", "/character/recommendations/a1").whereQuery("offset", "10")
                       .replyJson(200, {{"characters", cards("c", 10, 13)}});
    Hub hub(&db);
    runTask(hub._fetchCharacters(true));
    EXPECT_EQ(first.hits(), 1);
    EXPECT_EQ(ids(hub.characters()), range("c", 1, 10)) << "the server's order";
    EXPECT_TRUE(hub.hasMoreCharacters()) << "a full page lets the row page on";
    EXPECT_FALSE(hub.isLoadingCharacters());

    runTask(hub._loadMoreCharacters());
    EXPECT_EQ(second.hits(), 1) << "the next page starts at the number shown";
    EXPECT_EQ(ids(hub.characters()), range("c", 1, 13)) << "appended once each";
    EXPECT_FALSE(hub.hasMoreCharacters()) << "fewer than ten marks the list complete";
    runTask(hub._loadMoreCharacters());
    EXPECT_EQ(second.hits(), 1) << "nothing more is asked once complete";
}

TEST_F(HubTest, FailedOrEmptyRecommendationsFallBackToShuffledPublicCloudPages) {
    // The public documents carry the same ids, p1 onwards, in both collections, and the hidden
    // scene is there to show that the fallback takes public ones only.
    for (int i = 1; i <= 4; ++i) admin.set(QStringLiteral("scenarios/p%1").arg(i), {{"title", "Public"}, {"isPublic", true}, {"creator_id", "u2_Bo"}});
    admin.set("scenarios/hidden", {{"title", "Hidden"}, {"isPublic", false}, {"creator_id", "u2_Bo"}});
    for (int i = 1; i <= 3; ++i) admin.set(QStringLiteral("characters/p%1").arg(i), {{"name", "Public"}, {"isPublic", true}, {"creator_id", "u2_Bo"}});
    // Two kinds of failure: an error status for the scenes, and for the characters a good status
    // with an empty list. Both lead to the cloud.
    server.on("GET", "/scenario/recommendations/a1").reply(503, R"({"detail":"busy"})");
    server.on("GET", "/character/recommendations/a1").replyJson(200, {{"characters", Json::array()}});

    Hub hub(&db);
    // The hub hands its shuffle a list of positions to reorder. Reversing them in place of a
    // random order makes the result predictable: p1 to p4 come out as p4 to p1.
    hub.shuffle = [](QList<int> &order) { std::reverse(order.begin(), order.end()); };
    runTask(hub._fetchScenarios(true));
    runTask(hub._fetchCharacters(true));
    EXPECT_EQ(ids(hub.scenarios()), (QStringList{"p4", "p3", "p2", "p1"})) << "a 503: the public scenes, shuffled";
    EXPECT_EQ(ids(hub.characters()), (QStringList{"p3", "p2", "p1"})) << "an empty answer counts as a failure";
    EXPECT_FALSE(hub.hasMoreScenarios());
    // The card states have to stay in step with the scenes, one for one, also when the list came
    // from the fallback.
    EXPECT_EQ(hub.scenarioStates().size(), 4) << "one card state per scene";
}

TEST_F(HubTest, WithoutAnAvatarNoRecommendationIsAsked) {
    signInWithoutAvatar();
    admin.set("characters/p1", {{"name", "Public"}, {"isPublic", true}, {"creator_id", "u2_Bo"}});
    // The placeholder matches any avatar id, so a count of zero rules out a request under a wrong
    // or empty id as well as one under a1.
    auto &asked = server.on("GET", "/character/recommendations/{id}").replyJson(200, {{"characters", cards("c", 1, 2)}});
    Hub hub(&db);
    runTask(hub._fetchCharacters(true));
    EXPECT_EQ(asked.hits(), 0);
    EXPECT_EQ(ids(hub.characters()), QStringList{"p1"});
}

TEST_F(HubTest, ASwitchEmptiesTheListsAtOnceAndAPageOfTheEarlierModeIsDropped) {
    // The reply is held back for two seconds of the test clock, which leaves time to look at the
    // hub, or to switch the mode, while the request is on its way.
    server.on("GET", "/character/recommendations/a1")
        .reply(FakeReply::jsonValue(200, {{"characters", cards("c", 1, 3)}}).after(std::chrono::seconds(2)));
    admin.set("characters/mine", {{"name", "Mine"}, {"creator_id", "u1_a1"}, {"isPublic", false}, {"creation_timestamp", "2026-01-02T10:00:00Z"}});
    // Counts the requests that have reached the server, whether or not the delayed reply has gone
    // out, so the test can tell that a load is truly under way.
    auto asked = [&] { return server.requestsTo("GET", "/character/recommendations/a1").size(); };
    setPublic(false);
    Hub hub(&db);
    runTask(hub._fetchCharacters(true));
    ASSERT_EQ(ids(hub.characters()), QStringList{"mine"});

    // To public: the row empties at once and waits for the (slow) recommendations.
    runTask(ChatModeController::instance().toggleMode());
    // The test calls no fetch after the switch: the hub follows the mode by itself, empties the
    // row and starts the next load.
    EXPECT_TRUE(hub.characters().isEmpty()) << "the switch empties the list at once";
    EXPECT_TRUE(hub.isLoadingCharacters());
    ASSERT_TRUE(waitUntil([&] { return asked() == 1; }));
    clock->advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil([&] { return !hub.isLoadingCharacters(); }));
    EXPECT_EQ(ids(hub.characters()), range("c", 1, 3));

    // A public page still on its way when the person switches to private does not land.
    auto publicLoad = hub._fetchCharacters(true);
    // The switch has to wait until the request has left. Only then is there a public page in
    // flight for the hub to drop.
    ASSERT_TRUE(waitUntil([&] { return asked() == 2; }));
    runTask(ChatModeController::instance().toggleMode());
    ASSERT_TRUE(waitUntil([&] { return !hub.isLoadingCharacters(); }));
    EXPECT_EQ(ids(hub.characters()), QStringList{"mine"});
    // Now the two seconds of the old reply are over. Waiting for the old load to end makes the
    // next check one of the final state, not of a moment before a late page could land.
    clock->advance(std::chrono::seconds(3));
    runTask(std::move(publicLoad));
    EXPECT_EQ(ids(hub.characters()), QStringList{"mine"}) << "the earlier mode's page does not land";
    // The load that was dropped must not leave the loading flag on either.
    EXPECT_FALSE(hub.isLoadingCharacters());
}

TEST_F(HubTest, PrivateScenesPageOnWithoutRepeatsAndEndWithAShortPage) {
    setPublic(false);
    // Twelve scenes are one full page of ten and a short one of two, which is what ends the
    // paging.
    for (int i = 1; i <= 12; ++i) ownScene(i);
    Hub hub(&db);
    runTask(hub._fetchScenarios(true));
    EXPECT_EQ(ids(hub.scenarios()), range("m", 1, 10)) << "newest first";
    EXPECT_TRUE(hub.hasMoreScenarios());

    runTask(hub._loadMoreScenarios());
    EXPECT_EQ(ids(hub.scenarios()), range("m", 1, 12)) << "the next page holds only the scenes not shown";
    EXPECT_FALSE(hub.hasMoreScenarios());
    EXPECT_FALSE(hub.isLoadingScenarios());

    // A reload keeps the private flag: ten shown and no further page.
    runTask(hub._fetchScenarios(true));
    EXPECT_EQ(hub.scenarios().size(), 10);
    EXPECT_FALSE(hub.hasMoreScenarios());
}

TEST_F(HubTest, APersonWithoutCreationsSeesEmptyPrivateLists) {
    setPublic(false);
    Hub hub(&db);
    runTask(hub._fetchScenarios(true));
    runTask(hub._fetchCharacters(true));
    EXPECT_TRUE(hub.scenarios().isEmpty());
    EXPECT_FALSE(hub.hasMoreScenarios()) << "fewer than ten own scenes: no further page";
    EXPECT_FALSE(hub.isLoadingScenarios());
    EXPECT_FALSE(hub.isLoadingCharacters());
    // Asking for more of an empty, finished list must end by itself and must not leave the loading
    // flag set.
    runTask(hub._loadMoreScenarios());
    EXPECT_FALSE(hub.isLoadingScenarios());
}

TEST_F(HubTest, RouteArgumentsSetTheShowcaseAndPreferTheCharacterDrawer) {
    Hub hub(&db);
    // Both drawers are asked for, each with its card. The character wins and the scene is not
    // returned, while the showcase flag is taken up independently of either.
    const QVariantMap both{{"openCharacterDrawer", true}, {"character", QVariantMap{{"id", "c1"}, {"name", "Ada"}}},
                           {"openScenarioDrawer", true}, {"scenario", QVariantMap{{"id", "s1"}, {"title", "Rain"}}},
                           {"showNewScenarioShowcase", true}};
    const auto link = hub.readArguments(both);
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->character);
    EXPECT_EQ(link->character->name, "Ada");
    EXPECT_FALSE(link->scenario);
    EXPECT_TRUE(hub.showNewScenarioShowcase());

    const auto scene = hub.readArguments({{"openScenarioDrawer", true}, {"scenario", QVariantMap{{"id", "s1"}, {"title", "Rain"}}}});
    ASSERT_TRUE(scene && scene->scenario);
    EXPECT_EQ(scene->scenario->id, "s1");
    // Here the character is only an id text, not a map with the card's fields, so there is nothing
    // to show in a drawer and no link comes back.
    EXPECT_FALSE(hub.readArguments({{"openCharacterDrawer", true}, {"character", "c1"}})) << "a drawer needs the card itself";
    EXPECT_FALSE(hub.readArguments({{"character", QVariantMap{{"id", "c1"}}}})) << "and its flag";
}

TEST_F(HubTest, WithoutAnAvatarCreatingAndPlayingAskForOneInTheirOwnWords) {
    pagesAsNames();
    signInWithoutAvatar();
    Hub hub(&db);

    hub.openCreateMenu();
    ASSERT_TRUE(waitUntil([&] { return modals().count() == 1; }));
    const platform::Modal *asked = topModal();
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->dismissible) << "a tap outside does not close it";
    EXPECT_EQ(asked->properties.value("title").toString(), "Avatar Required");
    EXPECT_EQ(asked->properties.value("message").toString(),
              "You need to select an avatar before creating a character or scene.\n\nWould you like to select an avatar now?");
    EXPECT_EQ(asked->properties.value("cancelText").toString(), "Cancel");
    EXPECT_EQ(asked->properties.value("confirmText").toString(), "Select Avatar");
    // The value passed to closeTop is the dialog's answer: true stands for the confirm button,
    // false further down for Cancel.
    modals().closeTop(true);
    ASSERT_TRUE(waitUntil([&] { return topRoute() == "/settings"; })) << "Select Avatar opens the settings";
    // Takes the settings page away again, so that the last check can tell that Cancel opened
    // nothing over "/base".
    platform::Navigator::instance().back();

    auto scene = std::make_shared<ScenarioCard>(ScenarioCard::fromMap({{"title", "Rain"}}, "s1"));
    // The task is kept and not run to its end here, because it waits for the answer to the
    // question. It is finished below, after the dialog has been closed.
    auto playing = hub.playScenario(scene);
    ASSERT_TRUE(waitUntil([&] { return modals().count() == 1; }));
    EXPECT_TRUE(topModal()->properties.value("message").toString().startsWith(
        "You need to select an avatar before proceeding with this action."));
    modals().closeTop(false);
    EXPECT_FALSE(runTask(std::move(playing))) << "Cancel: no story";
    EXPECT_EQ(topRoute(), "/base");
}

TEST_F(HubTest, WithAnAvatarTheMenuOpensAndTalkOpensTheStoryUnlessTheIdIsMissing) {
    pagesAsNames();
    Hub hub(&db);
    hub.openCreateMenu();
    ASSERT_TRUE(waitUntil([&] { return modals().count() == 1; }));
    // With a current avatar the same call as in the test before opens a sheet at once, with no
    // question ahead of it.
    EXPECT_EQ(topModal()->kind, platform::Modal::Kind::Sheet);
    EXPECT_TRUE(topModal()->source.toString().endsWith("CreateOptionsSheet.qml"));
    modals().clear();

    // The card has a name but no id. The result is false, the reason is shown in the snackbar and
    // the page on top stays as it was.
    EXPECT_FALSE(runTask(hub.playCharacter(std::make_shared<CharacterCard>(CharacterCard::fromJson({{"name", "No id"}})))));
    EXPECT_EQ(platform::Navigator::instance().snackbar().text(), "Error: Invalid character ID");
    EXPECT_EQ(topRoute(), "/base");

    // The slash in "c/1" is the point: unescaped it would make two segments, and "/character/:id"
    // takes one. The page still receives the id in its plain form. The task ends with the story
    // open on top.
    EXPECT_TRUE(runTask(hub.playCharacter(std::make_shared<CharacterCard>(CharacterCard::fromJson({{"id", "c/1"}, {"name", "Ada"}})))));
    EXPECT_EQ(modals().count(), 0) << "no question with a current avatar";
    ASSERT_TRUE(waitUntil([&] { return topRoute().startsWith("/character/"); }));
    EXPECT_EQ(platform::Navigator::instance().top()->params.value("id").toString(), "c/1") << "the id travels as one path segment";
}

TEST_F(HubTest, TheNewSceneTourOpensTheFirstSceneAndTheArrowsPageTheScenes) {
    for (int i = 1; i <= 3; ++i) admin.set(QStringLiteral("scenarios/p%1").arg(i), {{"title", "Public"}, {"isPublic", true}, {"creator_id", "u2_Bo"}});
    // With both recommendations failing, the scenes come from the three cloud documents and the
    // characters from nowhere, which leaves that row to its empty text.
    server.on("GET", "/scenario/recommendations/a1").reply(503, "{}");
    server.on("GET", "/character/recommendations/a1").reply(503, "{}");
    // The scene tour is made pending by a first login together with a showcase not yet completed.
    platform::prefs::Prefs::instance().setBool("firstLoginAfterOnboarding", true);
    platform::prefs::KvBox::instance().setBool("scenario_showcase_completed", false);
    platform::prefs::KvBox::instance().setBool("journal_input_showcased", true);  // no journal tour here
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("ChatPageWidgets.qml", {{"arguments", QVariantMap{{"showNewScenarioShowcase", true}}}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(1000, 800);
    root->setSize(QSizeF(1000, 800));
    auto *pager = h.find<QQuickItem>("hubScenePager");
    ASSERT_TRUE(waitUntil([&] { return pager->property("count").toInt() == 3; })) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("hubCharactersEmptyText")->isVisible(); }))
        << "no character anywhere: the row's empty text";
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    // A picture is written only when this variable names a folder; an ordinary run leaves no
    // files.
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/hub_scenes.png");

    auto *hubState = h.findObject("chatPageState");
    ASSERT_TRUE(hubState);
    // The fallback is shuffled and no fixed order is set here, so the test asks the hub which
    // scene came first instead of expecting p1.
    const QVariantList scenes = hubState->property("scenarios").toList();
    ASSERT_EQ(scenes.size(), 3);
    const QString firstId = scenes[0].value<QObject *>()->property("scenarioId").toString();
    const QString secondId = scenes[1].value<QObject *>()->property("scenarioId").toString();
    EXPECT_FALSE(h.find<QQuickItem>("scenarioCard_" + firstId)->property("tappable").toBool())
        << "while the showcase is pending the first card takes no plain tap";
    EXPECT_TRUE(h.find<QQuickItem>("scenarioCard_" + secondId)->property("tappable").toBool());

    // The tour's own tap on the first card finishes the tour and opens that scene.
    ASSERT_TRUE(h.find<QQuickItem>("hubTour")->isVisible());
    EXPECT_EQ(h.find<QQuickItem>("journalTourText")->property("text").toString(), "Play any scene in your own life context. Gamify reality!");
    EXPECT_EQ(modals().count(), 0);
    clickItem(h.find<QQuickItem>("journalTourTarget"));
    ASSERT_TRUE(waitUntil([&] { return modals().count() == 1; })) << "the scene's drawer opens";
    EXPECT_FALSE(h.find<QQuickItem>("hubTour")->isVisible());
    // The end of the tour is recorded in two stores. Each default is the opposite of what is
    // expected, so a value that was never written fails the check.
    EXPECT_TRUE(platform::prefs::KvBox::instance().getBool("scenario_showcase_completed", false));
    EXPECT_FALSE(platform::prefs::Prefs::instance().getBool("firstLoginAfterOnboarding", true));
    EXPECT_TRUE(h.find<QQuickItem>("scenarioCard_" + firstId)->property("tappable").toBool())
        << "once the tour is done the first card opens like the others";
    modals().clear();
    settle();

    EXPECT_EQ(pager->property("currentIndex").toInt(), 0);
    clickItem(h.find<QQuickItem>("hubSceneLeft"));
    EXPECT_TRUE(waitUntil([&] { return pager->property("currentIndex").toInt() == 2; })) << "left on the first scene jumps to the last";
    clickItem(h.find<QQuickItem>("hubSceneRight"));
    // Nothing should change, so there is no condition to wait for. Pending work is given its
    // chance to run before the index is compared.
    settle();
    EXPECT_EQ(pager->property("currentIndex").toInt(), 2) << "right on the last scene does nothing";
    // From page 2 of three, left goes one back to page 1; only the first page goes round.
    clickItem(h.find<QQuickItem>("hubSceneLeft"));
    EXPECT_TRUE(waitUntil([&] { return pager->property("currentIndex").toInt() == 1; }));
}

// The character cards fill the bottom row of the page: the composer under them keeps the kit's
// gap, at a short window as at a tall one.
TEST_F(HubTest, TheCharacterCardsKeepAGapAboveTheComposer) {
    server.on("GET", "/scenario/recommendations/a1").reply(503, "{}");
    server.on("GET", "/character/recommendations/a1").replyJson(200, {{"characters", cards("c", 1, 3)}});
    // Both tours are marked as shown, so that no overlay lies over the cards while they are
    // measured.
    platform::prefs::KvBox::instance().setBool("scenario_showcase_completed", true);
    platform::prefs::KvBox::instance().setBool("journal_input_showcased", true);
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("ChatPageWidgets.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // The cards exist only after the recommendations have come in, and the measurements need them.
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("hubCharacter_c1") != nullptr; })) << h.errors().join('\n').toStdString();
    auto *composer = h.find<QQuickItem>("hubComposer");
    ASSERT_TRUE(composer);
    for (const QSize size : {QSize(1000, 750), QSize(1400, 1000)}) {
        h.window()->resize(size);
        root->setSize(size);
        ASSERT_TRUE(h.waitForFrames(2));
        if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty())
            h.savePng(dir + QStringLiteral("/story-chats-%1x%2.png").arg(size.width()).arg(size.height()));
        // Both edges are taken in scene coordinates, as the composer and the cards may sit in
        // different parents. The composer's top minus the card's bottom is the gap, and an overlap
        // would make it negative.
        const qreal composerTop = composer->mapToScene(QPointF(0, 0)).y();
        for (const char *name : {"hubCharacter_c1", "hubCharacter_c2"}) {
            auto *card = h.find<QQuickItem>(name);
            ASSERT_TRUE(card && card->isVisible()) << name;
            const qreal cardBottom = card->mapToScene(QPointF(0, card->height())).y();
            EXPECT_GE(composerTop - cardBottom, ZqDtSpacing::md) << name << " at " << size.width() << "×" << size.height();
        }
    }
}

// Each case starts from a person who has never written and changes one thing. Any sign of writing,
// be it a stored list, a page with entries, a total or a legacy list, prevents the tour and is
// remembered. Empty lists count as nothing written, and so does a total stored as 3.0, which is
// not of a whole-number type.
TEST_F(HubTest, TheJournalTourStartsOnlyForAFirstLoginWithoutEntriesAndOncePerHub) {
    auto &prefs = platform::prefs::Prefs::instance();
    auto &box = platform::prefs::KvBox::instance();
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool tour;
        bool marksWriter;  // "journal_input_showcased" set and the first-login flag ended
    };
    const std::vector<Case> cases{
        {"a first login with nothing written", [] {}, true, false},
        {"no first login", [&] { prefs.remove("firstLoginAfterOnboarding"); }, false, false},
        {"the input was shown already", [&] { box.setBool("journal_input_showcased", true); }, false, false},
        {"an empty stored list", [&] { prefs.setString("entries", "[]"); }, true, false},
        {"a stored list", [&] { prefs.setString("entries", R"([{"entry":"hi"}])"); }, false, true},
        {"a journal page with entries", [&] { admin.set("users/u1/journal_entries/e1", {{"entries", platform::cloud::CloudArray{CloudMap{{"entry", "hi"}}}}}); }, false, true},
        {"a journal page without entries", [&] { admin.set("users/u1/journal_entries/e1", {{"entries", platform::cloud::CloudArray{}}}); }, true, false},
        {"a counted total", [&] { admin.merge("users/u1", {{"journal_entry_total_count", 3}}); }, false, true},
        {"a total that is no whole number", [&] { admin.merge("users/u1", {{"journal_entry_total_count", 3.0}}); }, true, false},
        {"a legacy entry list", [&] { admin.merge("users/u1", {{"journal_entry", platform::cloud::CloudArray{"x"}}}); }, false, true},
    };
    for (const Case &c : cases) {
        // The order matters: clear what the case before left, arrange this one, and only then
        // build the hub. The hub must be a new one each time, since a hub checks once and a second
        // check does nothing.
        noJournalYet();
        c.arrange();
        Hub hub(&db);
        // No page is loaded in this test, so nothing else would report the tour's host as ready.
        hub.tour()->hostReady = true;
        checkJournalTour(hub);
        EXPECT_EQ(hub.tour()->step() == hub.journalShowcaseKey(), c.tour) << c.name;
        // The case that sets the mark itself finds it still set afterwards, although the hub did
        // not write it; hence the exception by name.
        EXPECT_EQ(box.getBool("journal_input_showcased", false), c.marksWriter || std::string(c.name) == "the input was shown already") << c.name;
        if (c.marksWriter) EXPECT_FALSE(prefs.getBool("firstLoginAfterOnboarding", true)) << c.name;
        if (c.tour) {
            // Takes the running step away, so a step seen after the second check could only have
            // been started by that check.
            hub.tour()->dismiss(hub.journalShowcaseKey());
            checkJournalTour(hub);
            EXPECT_EQ(hub.tour()->step(), "") << c.name << ": a second check of the same hub does nothing";
        }
    }
    // The stored values and the changes to the user's document would otherwise outlast this test.
    noJournalYet();
}

TEST_F(HubTest, TheJournalButtonsTourTapRecordsItAndOpensTheJournal) {
    pagesAsNames();
    // The route is added here because the shared set of name-only pages has none for the journal.
    platform::Navigator::instance().addRoute(platform::Route{.pattern = QStringLiteral("/journal")});
    server.on("GET", "/scenario/recommendations/a1").reply(503, "{}");
    server.on("GET", "/character/recommendations/a1").reply(503, "{}");
    noJournalYet();
    // No picture is given, so the card has to fall back to the logo, and being public it reaches
    // the row through the failed recommendations.
    admin.set("characters/c1", {{"name", "Ada"}, {"isPublic", true}});
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("ChatPageWidgets.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(1000, 800);
    root->setSize(QSizeF(1000, 800));
    // The page starts the check by itself at a moment the test does not see, so the clock moves on
    // by 100 milliseconds at every look. The half-second wait is over after five such steps from
    // its start.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(100));
        return h.find<QQuickItem>("journalShowcaseKey") != nullptr;
    }))
        << "the bar's journal button carries the tour's key once the step starts";
    ASSERT_TRUE(waitUntil([&] {
        auto *logo = h.find<QQuickItem>("hubCharacterLogo_c1");
        return logo && logo->isVisible() && logo->property("status").toInt() == 1;
    })) << "a character without a picture shows the logo";
    auto *overlay = h.find<QQuickItem>("hubTour");
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible(); }));
    EXPECT_TRUE(h.findObject("chatPageState")->property("tour").value<QObject *>()->property("circle").toBool());
    EXPECT_FALSE(h.find<QQuickItem>("journalTourBubble")->isVisible()) << "a step without words shows no empty tip";
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/hub_journal_tour.png");

    // The keyboard is on the step's target, named for what it is, and stays there: the dim
    // holds Tab as it holds the pointer. Return takes the step as a tap does.
    auto *target = h.find<QQuickItem>("journalTourTarget");
    // Focus may arrive after the overlay has become visible, so it is waited for. The keys below
    // go to the window and reach whatever item holds the focus.
    ASSERT_TRUE(waitUntil([&] { return target->hasActiveFocus(); })) << "the tour's target never took the keyboard";
    EXPECT_EQ(target->property("name").toString(), "Journal: write your first entry");
    keyClick(h.window(), Qt::Key_Tab);
    EXPECT_TRUE(target->hasActiveFocus()) << "Tab left the tour for the page behind its dim";
    keyClick(h.window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topRoute() == "/journal"; }));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(h.find<QQuickItem>("journalShowcaseKey"), nullptr) << "the key leaves the bar with its step";
    EXPECT_TRUE(platform::prefs::KvBox::instance().getBool("journal_button_showcased", false));
    EXPECT_TRUE(platform::prefs::Prefs::instance().getBool("coming_from_journal_button_showcase", false));
    // Clears the marks this tour has just written, so that other tests do not find the journal
    // button already shown.
    noJournalYet();
    admin.remove("characters/c1");
}

TEST_F(HubTest, ResumeAndAClosedSceneStoryRenewTheQuestionControllerButNotTheLists) {
    pagesAsNames();
    auto &recommended = server.on("GET", "/scenario/recommendations/a1").replyJson(200, {{"scenarios", cards("s", 1, 3, "title")}});
    server.on("GET", "/character/recommendations/a1").replyJson(200, {{"characters", cards("c", 1, 2)}});
    // Without the first-login flag no tour starts, which leaves the hub's start and the resume as
    // the only things going on.
    platform::prefs::Prefs::instance().remove("firstLoginAfterOnboarding");
    auto &registry = platform::Registry::instance();
    {
        // The hub lives in a block of its own, so that the registry can be looked at after it has
        // been destroyed.
        Hub hub(&db);
        auto lifecycle = std::make_unique<ScriptedLifecycle>();
        // The hub takes ownership of the lifecycle source in the next step. This plain pointer is
        // kept to steer it and is used only while the hub lives.
        ScriptedLifecycle *life = lifecycle.get();
        hub.setLifecycleSource(std::move(lifecycle));
        hub.start({});
        // The test holds its own share of the controller. That keeps it readable after the
        // registry has let it go, and while it exists a new controller cannot take its address, so
        // the comparisons by pointer below are sound.
        const auto first = registry.tryFind<BasicQuestionController>();
        ASSERT_TRUE(first);
        EXPECT_EQ(first.get(), hub.questionController());
        EXPECT_FALSE(first->isGenerating) << "its start-up ran, then the hub cleared the flags";
        ASSERT_TRUE(waitUntil([&] { return hub.scenarios().size() == 3 && hub.characters().size() == 2; }));
        // The number of requests so far is the baseline. What counts afterwards is that neither
        // the resume nor the closed story adds to it.
        const int loads = recommended.hits();

        // Being hidden is the step before a resume, and it must leave the registered controller
        // alone.
        life->go(AppLifecycleSource::State::Hidden);
        settle();
        EXPECT_EQ(registry.tryFind<BasicQuestionController>(), first) << "only a resume renews it";
        life->go(AppLifecycleSource::State::Resumed);
        settle();
        const auto resumed = registry.tryFind<BasicQuestionController>();
        ASSERT_TRUE(resumed);
        EXPECT_NE(resumed, first);
        EXPECT_TRUE(first->closed) << "the earlier one was removed from the registry";
        EXPECT_EQ(recommended.hits(), loads) << "a resume reloads no list";
        EXPECT_EQ(hub.scenarios().size(), 3);

        // The scene's task stays pending while the page is open. back() closes the story, and
        // running the task to its end then carries the renewal through before the registry is
        // asked again.
        auto playing = hub.playScenario(hub.scenarios().front());
        ASSERT_TRUE(waitUntil([&] { return topRoute().startsWith("/scenario/"); }));
        EXPECT_EQ(registry.tryFind<BasicQuestionController>(), resumed) << "not while the story shows";
        platform::Navigator::instance().back();
        EXPECT_TRUE(runTask(std::move(playing)));
        EXPECT_NE(registry.tryFind<BasicQuestionController>(), resumed) << "the closed story renews it";
        EXPECT_EQ(recommended.hits(), loads);
    }
    EXPECT_FALSE(registry.isRegistered<BasicQuestionController>()) << "it goes with the hub";
}

} // namespace
