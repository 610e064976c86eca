/*
 * Follows links as the signed-in user "me" and checks that FeedLinkContent returns posts,
 * characters and scenarios in the shape the app's own screens use. The documents are seeded before
 * the first fetch.
 */
#include <gtest/gtest.h>
#include "app/links/feed_link_content.h"
#include "features/home/journal_feed_controller.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

class FeedLinkContentTest : public SignedInCloudTest {};

TEST_F(FeedLinkContentTest, LinksReadPostsCharactersAndScenesThroughTheirOwners) {
    signIn("me");
    admin.set("quarn_feed_posts/p1", {{"userId", "other"}, {"content", "hello"}});
    admin.set("quarn_feed_posts/hidden", {{"userId", "other"}, {"removed", true}});
    admin.set("characters/c1", {{"name", "Ada"}, {"isPublic", true}});
    admin.set("scenarios/s1", {{"title", "Trip"}});
    FeedLinkContent content;

    const auto post = runTask(content.fetchJournalEntryById("p1"));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->value("id"), "p1");
    EXPECT_EQ(post->value("content"), "hello");
    EXPECT_FALSE(runTask(content.fetchJournalEntryById("hidden")));
    // The test itself never registers the controller, so finding it here shows that following the
    // link did.
    EXPECT_TRUE(platform::Registry::instance().isRegistered<JournalFeedController>()) << "registered for the link";

    const auto character = runTask(content.fetchCharacterById("c1"));
    ASSERT_TRUE(character);
    EXPECT_EQ(character->value("name"), "Ada");
    // The seeded character has no category, so this value can't come from the stored document.
    EXPECT_EQ(character->value("category"), "Uncategorized") << "the card's form, with its defaults";
    const auto scene = runTask(content.fetchScenarioById("s1"));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->value("id"), "s1");
    EXPECT_EQ(scene->value("title"), "Trip");
    // An id that holds path parts gives nothing, not a neighbouring document.
    EXPECT_FALSE(runTask(content.fetchCharacterById("../c1")));
}

} // namespace
