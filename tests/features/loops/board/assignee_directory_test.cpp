/*
 * Tests the directory of those a job can be given to: the person, agents and avatars, and the
 * filter menu built from it. Most tests fill the directory by hand through a callback and setters,
 * with no cloud behind it. They look people up by id, alias or name and check what happens when
 * the person changes. The last test lets the registered directory load by itself as people sign in
 * and out.
 */
#include <gtest/gtest.h>

#include "features/loops/board/assignee_directory.h"

using namespace qh;

namespace {

// A directory for person "u1" with two agent profiles (one is the person, one an editor's) and
// three avatars, two of them sharing a name.
struct AdFixture {
    AssigneeDirectory directory;
    AdFixture() {
        // Only primary and Coach come out of agents(). The profile u1 is the person, and Studio
        // and board are taken by the built-in video and board agents.
        directory.agentProfiles = [] {
            return QList<Assignee>{{"primary", "Nova", QString("https://x/nova.png"), AssigneeKind::agent},
                                   {"u1", "Me again", std::nullopt, AssigneeKind::agent},
                                   {"Studio", "Studio", std::nullopt, AssigneeKind::agent},
                                   {"board", "Board", std::nullopt, AssigneeKind::agent},
                                   {"Coach", "Coach", std::nullopt, AssigneeKind::agent}};
        };
        // The person has to be set first, because avatar documents given for anyone else are
        // ignored.
        directory.setUser("u1");
        // The document whose id is the person's own supplies their photo and is not listed as an
        // avatar. Its blank image_url is passed over for photoUrl, which is trimmed.
        directory.setAvatarDocuments("u1", {{"u1", {{"image_url", "  "}, {"photoUrl", " https://x/own.png "}}},
                                            {"av_1", {{"name", " Luna "}, {"imageUrl", "https://x/luna.png"}}},
                                            {"av_2", {{"name", "Twin"}}},
                                            {"av_3", {{"name", "twin"}}},
                                            {"av_4", {{"name", "   "}}}});
    }
};

QStringList adIds(const QList<Assignee> &list) {
    QStringList out;
    for (const Assignee &a : list) out << a.id;
    return out;
}

} // namespace

TEST(AssigneeDirectoryLookups, FindCanonicalAndNames) {
    AdFixture f;
    const AssigneeDirectory &d = f.directory;
    // No id and an empty id both mean the person, while an id that matches nobody is named as
    // unavailable.
    EXPECT_EQ(d.nameFor(std::nullopt), "Me");
    EXPECT_EQ(d.nameFor(QString()), "Me");
    EXPECT_EQ(d.nameFor("studio"), "Video agent");
    EXPECT_EQ(d.nameFor("nobody"), "Agent unavailable");
    // Lookups ignore case and outer spaces, and "studio" is another name for the video agent, so
    // the profile called Studio is not returned.
    EXPECT_EQ(d.find("  STUDIO ")->id, "video");
    EXPECT_EQ(d.find("u1")->kind, AssigneeKind::me);
    EXPECT_EQ(d.find("__me__")->kind, AssigneeKind::me);
    EXPECT_EQ(d.find("LUNA")->id, "av_1");
    EXPECT_FALSE(d.find("twin"));  // two avatars share the name
    EXPECT_EQ(d.canonicalId("Studio"), "video");
    // An unknown id is kept, only trimmed, so it is not lost. A known one comes back in its stored
    // spelling: "coach" gives "Coach".
    EXPECT_EQ(d.canonicalId("  ghost "), "ghost");
    EXPECT_EQ(d.canonicalId("luna"), "av_1");
    EXPECT_EQ(d.canonicalId("coach"), "Coach");
    EXPECT_TRUE(d.isAvatar("av_1"));
    EXPECT_FALSE(d.isAvatar("primary"));

    // The person's own profile and editors' agents are never listed as agents.
    EXPECT_EQ(adIds(d.agents()), QStringList({"primary", "Coach"}));
    // The order is the person, the agents, then the avatars. The video agent is not in this list
    // although find resolves it.
    EXPECT_EQ(adIds(d.everyone()), QStringList({"__me__", "primary", "Coach", "av_1", "av_2", "av_3", "av_4"}));
    EXPECT_EQ(d.find("av_4")->name, "Unnamed avatar");
    // "studio" and "video" are the same agent and count once, primary is the second, "nobody" is
    // unknown and av_1 is not of a wanted kind.
    EXPECT_EQ(d.resolveMany({"studio", "video", "primary", "nobody", "av_1"}, {AssigneeKind::agent, AssigneeKind::objectAgent}).size(), 2);
}

TEST(AssigneeDirectoryLookups, MePhotoAndAChangeOfPerson) {
    AdFixture f;
    AssigneeDirectory &d = f.directory;
    // The person's own avatar document wins over the user document's current avatar.
    d.setCurrentAvatar({{"avatarUrl", "https://x/current.png"}});
    EXPECT_EQ(d.mePhoto(), "https://x/own.png");
    // A blank own photo falls back to the current avatar, trimmed.
    EXPECT_EQ(AssigneeDirectory::chooseMePhoto(" https://x/current.png ", "  "), "https://x/current.png");
    EXPECT_EQ(AssigneeDirectory::_firstUrl({{"image_url", " "}, {"photoUrl", " p "}}), "p");
    // A value that is not text counts as no address, so a number gives nothing.
    EXPECT_FALSE(AssigneeDirectory::_firstUrl({{"imageUrl", 3}}));

    // Another person: nothing of the first one stays, and a late read for the first publishes nothing.
    d.setUser("u2");
    EXPECT_TRUE(d.avatars().isEmpty());
    EXPECT_FALSE(d.loaded());
    EXPECT_EQ(d.mePhoto(), "");
    d.setAvatarDocuments("u1", {{"av_9", {{"name", "Old"}}}});
    EXPECT_TRUE(d.avatars().isEmpty());
}

TEST(AssigneeDirectoryLookups, FallbackIcons) {
    EXPECT_EQ(Assignee::objectAgents()[0].fallbackIcon(), "movie");
    EXPECT_EQ(Assignee::me().fallbackIcon(), "person");
    // Id and name are the same in both of these, so the differing icons come from the kind.
    EXPECT_EQ((Assignee{"x", "X", std::nullopt, AssigneeKind::avatar}).fallbackIcon(), "theater_comedy");
    EXPECT_EQ((Assignee{"x", "X", std::nullopt, AssigneeKind::agent}).fallbackIcon(), "smart_toy");
}

TEST(ActivityWhoFilterMenu, ItemsLabelsAndChoices) {
    AdFixture f;
    // "studio" resolves to the video agent and adds no second entry, and "ghost" is unknown and
    // gets none. The divider stands before the first avatar only.
    const auto items = ActivityWhoFilter::items(f.directory, {"Coach", "studio", "ghost"});
    QStringList labels;
    for (const auto &i : items) labels << i.label + "=" + i.value + (i.dividerBefore ? "|" : "");
    EXPECT_EQ(labels, QStringList({"Everyone=__all__", "Me=__me__", "Nova=primary", "Board agent=board", "Image agent=image",
                                   "Video agent=video", "Coach=Coach", "Luna=av:av_1|", "Twin=av:av_2", "twin=av:av_3",
                                   "Unnamed avatar=av:av_4"}));

    EXPECT_EQ(ActivityWhoFilter::label(f.directory, BoardFilter{}), "Everyone");
    EXPECT_FALSE(ActivityWhoFilter::tinted(f.directory, BoardFilter{}));
    // The av: prefix keeps avatar values apart from agent ids. It is removed here, and the id goes
    // into the filter's avatar field.
    const BoardFilter onAvatar = ActivityWhoFilter::choose("av:av_1");
    EXPECT_EQ(onAvatar, (BoardFilter{BoardFilterMode::everything, std::nullopt, QString("av_1")}));
    EXPECT_EQ(ActivityWhoFilter::label(f.directory, onAvatar), "Luna");
    EXPECT_TRUE(ActivityWhoFilter::tinted(f.directory, onAvatar));
    EXPECT_EQ(ActivityWhoFilter::choose("__me__").mode, BoardFilterMode::mine);
    // A filter can still hold an id the menu does not offer, so the label needs words for it.
    EXPECT_EQ(ActivityWhoFilter::label(f.directory, ActivityWhoFilter::choose("ghost")), "Agent unavailable");
    EXPECT_EQ(ActivityWhoFilter::choose("__all__"), BoardFilter{});
}

#include "signed_in_cloud.h"
#include "platform/cloud/db/cloud_json.h"

namespace {
class AssigneeDirectoryLoading : public test::SignedInCloudTest {};
} // namespace

// Registered, the directory follows the signed-in person and reads their avatars once.
TEST_F(AssigneeDirectoryLoading, FollowsThePersonAndReadsTheirAvatars) {
    using platform::cloud::CloudMap;
    // The person's own document has no image, so their photo has to come from the shared
    // avatars/u1 document.
    admin.set("users/u1/avatars/u1", CloudMap::fromJson({{"name", "Me"}}));
    admin.set("avatars/u1", CloudMap::fromJson({{"imageUrl", "https://x/shared.png"}}));
    admin.set("users/u1/avatars/av_1", CloudMap::fromJson({{"name", "Luna"}}));
    // The second person's avatar is there from the start, so finding av_1 alone shows that only
    // the signed-in person's avatars are read.
    admin.set("users/u2/avatars/av_2", CloudMap::fromJson({{"name", "Sol"}}));
    signIn("u1");
    const auto directory = AssigneeDirectory::to();
    ASSERT_TRUE(test::waitUntil([&] { return directory->loaded(); }));
    EXPECT_EQ(directory->userId(), "u1");
    EXPECT_EQ(adIds(directory->avatars()), QStringList({"av_1"}));
    EXPECT_EQ(directory->mePhoto(), "https://x/shared.png");
    EXPECT_EQ(directory->canonicalId("luna"), "av_1");

    signOut();
    EXPECT_TRUE(directory->avatars().isEmpty());
    signIn("u2");
    // Signing out must have reset loaded(), or this wait would end at once on the first person's
    // load.
    ASSERT_TRUE(test::waitUntil([&] { return directory->loaded(); }));
    EXPECT_EQ(adIds(directory->avatars()), QStringList({"av_2"}));
    // The second person has no avatar document of their own, so an empty photo shows that the
    // first person's is gone.
    EXPECT_EQ(directory->mePhoto(), "");
}
