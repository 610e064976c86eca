/*
 * Runs the asynchronous StoragePrefs calls to completion and checks both their answers and the raw
 * preference strings behind them. Values sit under keys ending in the uid, so whoever is signed in
 * decides what a read finds. The avatar name lookup tries the cache first, then the user document,
 * then the avatar document, and caches what it finds. Steps inside a test build on the preferences
 * left by earlier steps, so their order matters.
 */
#include "store_fixture.h"
#include "services/storage/reasoning_effort_store.h"

using namespace qh;
using namespace qh::test;

namespace {
class AvatarPrefs : public StoreTest {};
} // namespace

TEST_F(AvatarPrefs, AvatarCacheIsPerPersonAndGuardedByTheUid) {
    // The map is stored as given, spaces included, while the name also goes under a key of its
    // own, trimmed: "  Nova " reads back as "Nova".
    run(StoragePrefs::cacheCurrentAvatarMap({{"id", "av1"}, {"name", "  Nova "}, {"tags", Json::array({1, 2})}}, uid));
    EXPECT_EQ(prefs().getString("currentAvatarData_u1"), R"({"id":"av1","name":"  Nova ","tags":[1,2]})");
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarName()), "Nova");
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarMap())->value("id", ""), "av1");

    // Another uid, an empty map, a blank name: nothing written over what is there.
    run(StoragePrefs::cacheCurrentAvatarMap({{"id", "x"}, {"name", "X"}}, "someone-else"));
    run(StoragePrefs::cacheCurrentAvatarMap(Json::object(), uid));
    // Map and name are written independently: av2 replaces the stored map, but its blank name
    // leaves "Nova" in the name key.
    run(StoragePrefs::cacheCurrentAvatarMap({{"id", "av2"}, {"name", "   "}}, uid));
    run(StoragePrefs::cacheCurrentAvatarName("   "));
    run(StoragePrefs::cacheCurrentAvatarName("Other", QStringLiteral("someone-else")));
    EXPECT_FALSE(prefs().containsKey("currentAvatarData_someone-else"));
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarMap())->value("id", ""), "av2");
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarName()), "Nova");

    // Another person on the same computer sees nothing of it; signed out answers none.
    auth.signIn("u2");
    EXPECT_FALSE(run(StoragePrefs::getCachedCurrentAvatarName()));
    auth.signOut();
    EXPECT_FALSE(run(StoragePrefs::getCachedCurrentAvatarMap()));
    // Clearing goes by the uid passed in, so it removes both of u1's keys even while signed out.
    run(StoragePrefs::clearCurrentAvatarCache(uid));
    EXPECT_FALSE(prefs().containsKey("currentAvatarData_u1"));
    EXPECT_FALSE(prefs().containsKey("currentAvatarName_u1"));
}

TEST_F(AvatarPrefs, CurrentAvatarNameFromCacheUserDocOrAvatarDoc) {
    // The user document holds only an id here, and " av7 " must be trimmed before it can address
    // avatars/av7.
    admin.set("users/u1", CloudMap{{"currentAvatar", CloudMap{{"id", " av7 "}}}});
    admin.set("users/u1/avatars/av7", CloudMap{{"name", "Seven"}});
    EXPECT_EQ(run(StoragePrefs::_getCurrentAvatarName()), "Seven");
    admin.remove("users/u1/avatars/av7");
    EXPECT_EQ(run(StoragePrefs::_getCurrentAvatarName()), "Seven");  // cached by the first call

    // A null logLine means the log is not checked for that case, not that it must stay silent.
    struct Case { CloudMap user; std::optional<QString> name; const char *logLine; };
    const Case cases[] = {
        {CloudMap{{"currentAvatar", CloudMap{{"id", "a"}, {"name", "Named"}}}}, QStringLiteral("Named"), nullptr},
        {CloudMap{{"currentAvatar", "plain-id"}}, std::nullopt, "Error getting current avatar name: "},
        {CloudMap{{"other", 1}}, std::nullopt, "_getCurrentAvatarName: No currentAvatar field in user doc"},
        {CloudMap{{"currentAvatar", CloudMap{{"id", "gone"}}}}, std::nullopt, "_getCurrentAvatarName: Avatar doc not found for ID: gone"},
    };
    for (const Case &c : cases) {
        // Without this, the name cached by the previous lookup would answer and the new user
        // document would never be read.
        run(StoragePrefs::clearCurrentAvatarCache(uid));
        admin.set("users/u1", c.user);
        EXPECT_EQ(run(StoragePrefs::_getCurrentAvatarName()), c.name);
        if (c.logLine) {
            EXPECT_TRUE(log.has(c.logLine)) << c.logLine;
        }
    }
    run(StoragePrefs::clearCurrentAvatarCache(uid));
    admin.remove("users/u1");
    EXPECT_FALSE(run(StoragePrefs::_getCurrentAvatarName()));
    EXPECT_TRUE(log.has("_getCurrentAvatarName: User document not found"));
}

TEST_F(AvatarPrefs, ModelAndReasoningChoices) {
    run(StoragePrefs::saveSelectedAiModel("  gpt-x "));
    EXPECT_EQ(prefs().getString("selectedAiModel_u1"), "gpt-x");
    EXPECT_EQ(run(StoragePrefs::getSelectedAiModel()), "gpt-x");
    // Saving a blank model is how a choice is undone: the key itself goes, rather than holding an
    // empty value.
    run(StoragePrefs::saveSelectedAiModel("  "));
    EXPECT_FALSE(prefs().containsKey("selectedAiModel_u1"));
    EXPECT_FALSE(run(StoragePrefs::getSelectedAiModel()));

    // Model id and level are both trimmed and the level is lowercased, giving m1 and "high".
    run(StoragePrefs::saveReasoningEffort(" m1 ", QStringLiteral(" HIGH ")));
    run(StoragePrefs::saveReasoningEffort("m2", QStringLiteral("Extra high")));  // names no level: nothing set
    run(StoragePrefs::saveReasoningEffort("  ", QStringLiteral("low")));
    EXPECT_EQ(run(StoragePrefs::getReasoningEfforts()), (Json{{"m1", "high"}}));
    run(StoragePrefs::saveReasoningEffort("m1", std::nullopt));
    EXPECT_FALSE(prefs().containsKey("selectedAiReasoningEffort_u1"));  // the last entry takes the key with it

    // Stored text is cleaned on reading too: " m3 " with "Max" becomes m3 with "max", while m4
    // names no known level and m5 holds a number, so both are dropped.
    prefs().setString("selectedAiReasoningEffort_u1", R"({" m3 ":"Max","":"low","m4":"huge","m5":3})");
    EXPECT_EQ(run(StoragePrefs::getReasoningEfforts()), (Json{{"m3", "max"}}));
    for (const char *stored : {"[1,2]", "not json", ""}) {
        prefs().setString("selectedAiReasoningEffort_u1", stored);
        EXPECT_EQ(run(StoragePrefs::getReasoningEfforts()), Json::object()) << stored;
    }
    // With nobody signed in a save must write nothing, not even under a key whose uid part is
    // empty.
    auth.signOut();
    run(StoragePrefs::saveSelectedAiModel("m"));
    EXPECT_FALSE(prefs().containsKey("selectedAiModel_"));
    EXPECT_EQ(run(StoragePrefs::getReasoningEfforts()), Json::object());
}
