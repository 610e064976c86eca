/*
 * Reads linked posts, characters and scenarios from a cloud database kept in a temporary
 * directory, and checks what the viewer "me" gets. Documents are seeded through the admin handle
 * first, then fetched through CloudLinkContent on the same database.
 */
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include "app/links/cloud_link_content.h"
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_db.h"
#include "run_task.h"

using namespace qh;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {
CloudMap map(const Json &json) { return CloudValue::fromJson(json).toMap(); }
} // namespace

TEST(CloudLinkContent, ReadsFeedPostsAsTheFeedRulesAllow) {
    QTemporaryDir dir;
    platform::cloud::CloudDb db(dir.path());
    test::CloudAdmin admin(db);
    // Each document tests one rule. "Draft" shows that the status is matched without regard to
    // case, a null status doesn't hide a post, and the removed flag hides a feed post but not a
    // journals entry.
    admin.set("quarn_feed_posts/pub", map({{"title", "Public"}}));
    admin.set("quarn_feed_posts/draft", map({{"status", "Draft"}, {"userId", "someone"}}));
    admin.set("quarn_feed_posts/mine", map({{"status", "draft"}, {"userId", "me"}}));
    admin.set("quarn_feed_posts/removed", map({{"removed", true}, {"userId", "someone"}}));
    admin.set("quarn_feed_posts/nullstatus", map({{"status", nullptr}}));
    admin.set("journals/old", map({{"title", "Legacy"}, {"removed", true}}));
    admin.set("journals/draft", map({{"title", "Shadowed"}}));
    admin.set("characters/c1", map({{"name", "Ada"}}));
    admin.set("scenarios/s1", map({{"title", "Trip"}}));
    // The viewer comes from this callback, which is why "mine" can be read although it is a draft.
    CloudLinkContent content(db, [] { return QStringLiteral("me"); });

    const std::pair<QString, std::optional<QString>> entries[] = {
        {"pub", "Public"},   {"mine", ""},        {"nullstatus", ""}, {"old", "Legacy"},
        {"draft", std::nullopt},   // a post exists, so the journals copy is not consulted
        {"removed", std::nullopt}, {"missing", std::nullopt}, {"a/b", std::nullopt},
    };
    for (const auto &[id, title] : entries) {
        const auto entry = test::runTask(content.fetchJournalEntryById(id));
        // Stops here on a mismatch, since the title is dereferenced below.
        ASSERT_EQ(entry.has_value(), title.has_value()) << id.toStdString();
        if (entry) {
            EXPECT_EQ(entry->value("id").toString(), id);
            EXPECT_EQ(entry->value("title").toString(), *title) << id.toStdString();
        }
    }

    const auto character = test::runTask(content.fetchCharacterById("c1"));
    ASSERT_TRUE(character);
    // The stored fields come back whole, with the document's id added.
    EXPECT_EQ(*character, (QVariantMap{{"name", "Ada"}, {"id", "c1"}}));
    EXPECT_FALSE(test::runTask(content.fetchCharacterById("c2")));
    EXPECT_EQ(test::runTask(content.fetchScenarioById("s1"))->value("title"), "Trip");
    // Joined to the collection as a path, this id could lead to the character c1, which does
    // exist, so it must give nothing.
    EXPECT_FALSE(test::runTask(content.fetchScenarioById("../characters/c1")));
}
