/*
 * Pins how story cards are read from loosely typed data, how they are ordered, and how the
 * services list, like and delete them in a test cloud. The StoryCards tests work on plain values.
 * The service tests write documents through admin, run a service call to its end with runTask,
 * then check the answer and the documents left behind. The fixture signs in as u1 first, and
 * withAvatar has to run before a service call that depends on the current avatar.
 */
#include <gtest/gtest.h>

#include "features/home/home_controller.h"
#include "core/cards/character_card.h"
#include "core/chat/newest_first.h"
#include "core/cards/scenario_card.h"
#include "features/characters/store/character_service.h"
#include "features/characters/store/scenario_service.h"
#include "features/characters/store/user_creations_service.h"
#include "platform/text/text_forms.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

TEST(StoryCards, CharacterCardsReadTheirDefaultsNumbersAndTypes) {
    const CharacterCard bare = CharacterCard::fromJson({{"id", "c1"}});
    EXPECT_EQ(bare.name, "Unknown Character");
    EXPECT_EQ(bare.category, "Uncategorized");
    struct Case {
        Json likes;
        qint64 expected;
    };
    // Only whole numbers count, as a number or as text: 3.5 is not cut to 3 but gives 0, as do
    // null and text without a number. A bad count never throws here, unlike a bad name or flag
    // below.
    for (const Case &c : std::vector<Case>{{12, 12}, {"12", 12}, {3.5, 0}, {"many", 0}, {nullptr, 0}})
        EXPECT_EQ(CharacterCard::fromJson({{"likes", c.likes}}).likes, c.expected) << c.likes.dump();
    EXPECT_EQ(CharacterCard::fromJson({{"creator_id", "u1_a1"}}).creatorId, "u1_a1");
    EXPECT_ANY_THROW(CharacterCard::fromJson({{"name", 5}}));
    EXPECT_ANY_THROW(CharacterCard::fromJson({{"isPublic", "yes"}}));
    EXPECT_ANY_THROW(CharacterCard::fromJson({{"creation_timestamp", {{"__timestamp", 1}}}})) << "a stored time is no text";

    CharacterCard full = CharacterCard::fromJson({{"id", "c2"}, {"creatorId", "u"}, {"name", "Ada"}, {"metadata", {{"k", 1}}},
                                                  {"likes", 3}, {"isPublic", true}, {"creation_timestamp", "2026-01-01T00:00:00Z"}});
    const Json cached = full.toCacheJson();
    EXPECT_EQ(cached.size(), 20u);
    EXPECT_EQ(cached.begin().key(), "id");
    EXPECT_EQ(CharacterCard::fromJson(cached), full);
    EXPECT_EQ(full.toString(), "CharacterCard(id: c2, name: Ada, creatorId: u, category: Uncategorized)");
}

TEST(StoryCards, ScenesReadListsCountsAndTimes) {
    // Holds time still, so the present taken while parsing equals the one taken in the check
    // further down.
    platform::ScopedManualClock clock;
    const ScenarioCard s = ScenarioCard::fromMap({{"title", "Heist"}, {"tags", {"a", nullptr, 3}}, {"characters", "none"},
                                                  {"likes", "7"}, {"interaction_count", 2.5}, {"creation_timestamp", {{"_seconds", 1}}}},
                                                 "s1");
    // List elements are turned into text one by one, null included, so the list keeps its length.
    // A value that is no list at all, as for characters, gives an empty list and does not throw.
    EXPECT_EQ(s.tags, (QStringList{"a", "null", "3"}));
    EXPECT_TRUE(s.characters.isEmpty());
    EXPECT_EQ(s.likes, 7);
    EXPECT_EQ(s.interactionCount, 0);
    EXPECT_EQ(s.scenarioId, "s1");
    EXPECT_EQ(s.creationTimestamp, platform::text::isoLocal(platform::now())) << "a serialised time reads as now";
    EXPECT_FALSE(ScenarioCard::fromMap({{"creation_timestamp", {{"__timestamp", 5}}}}, "s2").creationTimestamp);
    EXPECT_ANY_THROW(ScenarioCard::fromMap({{"intro", "text"}}, "s3"));
    const Json map = s.toMap();
    EXPECT_EQ(map.size(), 23u);
    // The id is the document's name and travels as a separate argument, so it is not repeated
    // among the stored fields.
    EXPECT_FALSE(map.contains("id"));
    EXPECT_EQ(map.begin().key(), "title");
    EXPECT_EQ(s.toString(), "ScenarioCard(id: s1, title: Heist, interactionCount: 0)");
}

TEST(StoryCards, NewestFirstPutsUndatedItemsLastAndKeepsTies) {
    using Item = std::pair<QString, std::optional<QString>>;
    // Once its spaces are trimmed, jan3b has the same time as jan3, so the two keep their input
    // order. The items none and bad have no usable time and follow in input order as well.
    const QList<Item> items = {{"jan2", "2026-01-02T00:00:00Z"}, {"none", std::nullopt}, {"jan3", "2026-01-03T00:00:00Z"},
                               {"bad", "soon"}, {"jan3b", " 2026-01-03T00:00:00Z "}};
    QStringList order;
    for (const Item &i : newestFirst<Item>(items, [](const Item &i) { return i.second; })) order << i.first;
    EXPECT_EQ(order, (QStringList{"jan3", "jan3b", "jan2", "none", "bad"}));
}

class StoryServicesTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
    }
    // Makes the given avatar the current one of u1. Both documents are written before the
    // controller is created, so its first load can already find them, and settle lets that work
    // finish. Creations of this avatar then carry the creator id "u1_" plus the avatar id, such as
    // u1_a1.
    void withAvatar(const QString &id) {
        admin.set("avatars/" + id, {{"userId", "u1"}, {"name", "Nova"}});
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", id}}}});
        platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
    }
};

TEST_F(StoryServicesTest, APublicPageLeavesOutAnUnreadableCharacterAndKeepsPaging) {
    for (int i = 0; i < 3; ++i) admin.set(QStringLiteral("characters/c%1").arg(i), {{"name", "C"}, {"isPublic", true}});
    // The stored time makes this document unreadable, since the card accepts only text there. It
    // is still public, so the query returns it and it takes up a place in the page.
    admin.set("characters/c1", {{"isPublic", true}, {"creation_timestamp", CloudValue(platform::Timestamp::fromMillis(5))}});
    admin.set("characters/private", {{"isPublic", false}});
    CharacterService service;
    const auto page = runTask(service.fetchCharactersWithPagination(3));
    // The query returns c0, c1 and c2, and c1 is dropped while reading, leaving two cards. Both
    // hasMore and the cursor must go by documents: counting cards would give 2 of 3 and end the
    // paging early. The price is one further page that may be empty, as here.
    ASSERT_EQ(page.characters.size(), 2);
    EXPECT_TRUE(page.hasMore) << "three documents came back for a page of three";
    ASSERT_TRUE(page.lastDoc);
    EXPECT_EQ(page.lastDoc->id(), "c2");
    const auto next = runTask(service.fetchCharactersWithPagination(3, page.lastDoc));
    EXPECT_TRUE(next.characters.isEmpty());
    EXPECT_FALSE(next.hasMore);
    EXPECT_FALSE(runTask(service.fetchCharacterById("c1"))) << "unreadable alone too";
    EXPECT_EQ(runTask(service.fetchCharacterById("c0"))->name, "C");
}

TEST_F(StoryServicesTest, LikesMoveTheCounterByOneAndAMissingItemWritesNothing) {
    admin.set("scenarios/s1", {{"title", "T"}, {"likes", 4}});
    ScenarioService scenes;
    // The answer is the new state: true for liked, false for no longer liked, and nullopt when
    // nothing could be switched because the scene is missing or nobody is signed in.
    EXPECT_EQ(runTask(scenes.toggleLikeScenario("s1")), true);
    EXPECT_TRUE(runTask(scenes.hasUserLikedScenario("s1")));
    EXPECT_EQ(admin.read("scenarios/s1")->value("likes").toInt(), 5);
    EXPECT_EQ(runTask(scenes.toggleLikeScenario("s1")), false);
    EXPECT_EQ(admin.read("scenarios/s1")->value("likes").toInt(), 4);
    EXPECT_EQ(runTask(scenes.toggleLikeScenario("gone")), std::nullopt);
    // A like record under a missing scene would be left without a parent, so the toggle has to
    // stop before writing it.
    EXPECT_FALSE(admin.read("scenarios/gone/liked_by/u1"));
    signOut();
    EXPECT_EQ(runTask(scenes.toggleLikeScenario("s1")), std::nullopt);
}

TEST_F(StoryServicesTest, TheCreationsOfTheCurrentAvatarComeFromBothPlacesOnceEach) {
    withAvatar("a1");
    admin.set("users/u1/characters/own", {{"persona", "p"}, {"creation_timestamp", "2026-01-05T00:00:00Z"}});
    admin.set("users/u1/characters/otherAvatar", {{"creatorId", "u1_a2"}, {"creation_timestamp", "2026-01-06T00:00:00Z"}});
    admin.set("users/u1/characters/ptr", {{"id", "deleted"}, {"name", "Kept"}, {"creation_timestamp", "2026-01-04T00:00:00Z"}});
    admin.set("users/u1/characters/nullName", {{"name", nullptr}, {"creation_timestamp", "2026-01-03T00:00:00Z"}});
    admin.set("characters/byBareUid", {{"creator_id", "u1"}, {"name", "Bare"}});
    admin.set("characters/byAvatar", {{"creator_id", "u1_a1"}, {"name", "Mine"}, {"creation_timestamp", "2026-01-07T00:00:00Z"}});
    admin.set("characters/own", {{"creator_id", "u1_a1"}, {"name", "Dup"}});
    UserCreationsService service;
    QStringList names;
    for (const CharacterCard &c : runTask(service.fetchUserCharacters(10))) names << c.id + ":" + c.name;
    // Newest first: byAvatar comes from the shared collection, the others from the person's own
    // list. The own copy of "own" wins over the shared one called Dup, and having no name field it
    // reads Unnamed Character, while an explicit null reads Unknown Character. The ptr document
    // goes by the id stored inside it. Left out are otherAvatar, made under u1_a2, and byBareUid,
    // whose creator names no avatar.
    EXPECT_EQ(names, (QStringList{"byAvatar:Mine", "own:Unnamed Character", "deleted:Kept", "nullName:Unknown Character"}));

    signOut();
    EXPECT_TRUE(runTask(service.fetchUserCharacters(10)).isEmpty());
}

TEST_F(StoryServicesTest, DeletingRemovesASharedItemOnlyWhenThisPersonMadeIt) {
    withAvatar("a1");
    admin.set("characters/theirs", {{"creator_id", "u2_b"}, {"name", "Theirs"}});
    admin.set("users/u1/characters/theirs", {{"id", "theirs"}, {"name", "Theirs"}});
    // The creator is matched as the whole uid or as the uid followed by an underscore. A plain
    // prefix test would take u1x_a for an item of u1 and delete it.
    admin.set("characters/u1x", {{"creator_id", "u1x_a"}, {"name", "Lookalike uid"}});
    admin.set("characters/mine", {{"creator_id", "u1_a1"}});
    admin.set("users/u1/characters/mine", {{"id", "mine"}, {"name", "Mine"}});
    // A bare uid as creator, without an avatar part, counts as this person's when deleting.
    admin.set("scenarios/s1", {{"creatorId", "u1"}});
    UserCreationsService service;
    // The answer is true although the shared document stays: leaving the person's own list is
    // enough for success.
    EXPECT_TRUE(runTask(service.deleteCharacter("theirs")));
    EXPECT_TRUE(admin.read("characters/theirs")) << "another person's item stays";
    EXPECT_FALSE(admin.read("users/u1/characters/theirs")) << "it leaves this person's list";
    EXPECT_TRUE(runTask(service.deleteCharacter("u1x")));
    EXPECT_TRUE(admin.read("characters/u1x")) << "a uid that only starts like this person's";
    EXPECT_TRUE(runTask(service.deleteCharacter("mine")));
    EXPECT_FALSE(admin.read("characters/mine"));
    EXPECT_FALSE(admin.read("users/u1/characters/mine"));
    EXPECT_TRUE(runTask(service.deleteScenario("s1")));
    EXPECT_FALSE(admin.read("scenarios/s1"));
    EXPECT_FALSE(runTask(service.deleteCharacter("")));
    signOut();
    EXPECT_FALSE(runTask(service.deleteCharacter("mine")));
}

} // namespace
