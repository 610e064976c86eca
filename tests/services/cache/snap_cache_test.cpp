/*
 * Tests small JSON snapshots kept in the local key-value box, one set per signed-in person. A
 * snapshot is wrapped with its time of saving and stored as text under a key that includes the
 * user id, so switching accounts changes what read can find. The tests also look at the raw box,
 * both to check the stored form and to plant damaged values.
 */
#include <gtest/gtest.h>
#include "fake_signed_in_user.h"
#include "platform/prefs/kv_box.h"
#include "platform/time/clock.h"
#include "services/cache/snap_cache.h"

using qh::Json;
using qh::SnapCache;
using qh::platform::prefs::KvBox;

namespace {

class SnapCacheTest : public ::testing::Test {
protected:
    qh::test::FakeSignedInUser auth;
    qh::platform::ManualClock clock;
    void SetUp() override { qh::platform::Clock::setCurrent(&clock); }
    // The clock is a member of the fixture, so the global pointer to it has to be cleared before
    // the fixture is destroyed.
    void TearDown() override { qh::platform::Clock::setCurrent(nullptr); }
};

} // namespace

TEST_F(SnapCacheTest, StoresPerPersonWithSavedAt) {
    auth.signIn("alice");
    SnapCache::write("profile:self", Json{{"name", "Alice"}, {"n", 1}});

    // The full key is "snap:", the user id, then the caller's key, with "anon" in place of the id
    // when signed out.
    EXPECT_EQ(SnapCache::_fullKey("profile:self"), "snap:alice:profile:self");
    const Json stored = Json::parse(KvBox::instance().getString("snap:alice:profile:self", "").toStdString());
    // savedAt can be compared exactly because the manual clock has not moved since the write.
    EXPECT_EQ(stored.dump(), Json({{"savedAt", clock.now().millis()}, {"data", {{"name", "Alice"}, {"n", 1}}}}).dump());

    auth.signIn("bob");
    EXPECT_FALSE(SnapCache::read("profile:self"));
    auth.signOut();
    EXPECT_EQ(SnapCache::_fullKey("x"), "snap:anon:x");
    EXPECT_FALSE(SnapCache::read("profile:self"));

    auth.signIn("alice");
    clock.advance(std::chrono::hours(24 * 365));  // no expiry
    EXPECT_EQ(SnapCache::read("profile:self"), (Json{{"name", "Alice"}, {"n", 1}}));

    SnapCache::remove("profile:self");
    EXPECT_FALSE(SnapCache::read("profile:self"));
}

TEST_F(SnapCacheTest, ListsKeepOnlyMaps) {
    auth.signIn("alice");
    SnapCache::writeList("loops:home_grid", {Json{{"id", 1}}, Json("text"), Json{{"id", 2}}, Json::array()});
    const auto items = SnapCache::readList("loops:home_grid");
    ASSERT_TRUE(items);
    // Two of the four entries survive, in their old order; the text and the array are dropped
    // without failing the write.
    EXPECT_EQ(*items, (QList<Json>{Json{{"id", 1}}, Json{{"id", 2}}}));

    SnapCache::write("music_recs:k", Json{{"id", 1}});  // a map snapshot has no "items"
    EXPECT_FALSE(SnapCache::readList("music_recs:k"));
    EXPECT_EQ(SnapCache::readList("nothing"), std::nullopt);
}

TEST_F(SnapCacheTest, DamagedOrUnencodableValuesGiveNothing) {
    auth.signIn("alice");
    KvBox &box = KvBox::instance();
    struct Case { const char *name; std::function<void()> store; };
    const Case cases[] = {
        {"not json", [&] { box.setString("snap:alice:k", "{oops"); }},
        {"not text", [&] { box.setInt("snap:alice:k", 5); }},
        {"data not a map", [&] { box.setString("snap:alice:k", R"({"savedAt":1,"data":[1]})"); }},
        {"not an object", [&] { box.setString("snap:alice:k", "[1,2]"); }},
    };
    // Each case overwrites the same key, so a value that read refuses never needs clearing first.
    for (const Case &c : cases) {
        c.store();
        EXPECT_FALSE(SnapCache::read("k")) << c.name;
    }

    SnapCache::write("k2", Json{{"ok", true}});
    SnapCache::write("k2", Json{{"bad", std::string("\xff\xfe")}});  // not UTF-8: nothing stored
    // The text is built before the box is touched, so a snapshot that cannot be encoded leaves the
    // earlier one in place.
    EXPECT_EQ(SnapCache::read("k2"), (Json{{"ok", true}}));
}
