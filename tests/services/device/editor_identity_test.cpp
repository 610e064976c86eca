/*
 * Checks how editor tabs and windows are told apart and how an avatar's name is resolved. The URL,
 * identity and mint tests compare plain calls with fixed strings, so they need no cloud state. The
 * avatar tests store documents through the fixture, run the asynchronous lookup to its end with
 * test::runTask, and compare the result. In those tests the order of sign-in, writes and clock
 * steps is part of what is checked.
 */
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_map.h"
#include "run_task.h"
#include "services/device/browser/editor_avatar.h"
#include "services/device/channel/editor_tab_identity.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;

TEST(EditorDocument, TheWantedUrlDecidesWhichKeysMustMatch) {
    const struct {
        // The arguments are not interchangeable: a wanted URL without a board accepts a tab
        // showing b7, because the keys of the wanted URL set the conditions.
        const char *wanted;
        const char *tab;
        bool same;
    } cases[] = {
        {"https://s.test/ai/board?board=b1", "https://s.test/ai/board?board=b1&focus=x#f", true},
        {"https://s.test/ai/board?board=b1", "http://s.test/ai/board?board=b1", false},
        {"https://s.test/ai/board?board=b1", "https://s.test:8443/ai/board?board=b1", false},
        {"https://s.test/ai/board?board=b1", "https://s.test/ai/board?board=b2", false},
        {"https://s.test/ai/board?board=b1", "https://s.test/ai/image?board=b1", false},
        {"mailto:a@s.test", "mailto:a@s.test", false},
        {"about:blank", "about:blank", false},
        // Without a document key the mode decides: the studio is not the music studio.
        {"https://s.test/ai?mode=music", "https://s.test/ai?mode=music&resume=r1", true},
        {"https://s.test/ai?mode=music", "https://s.test/ai", false},
        {"https://s.test/ai", "https://s.test/ai?mode=music", false},
        // A board named ignores the mode; no board named takes any board.
        {"https://s.test/ai/board?board=b1", "https://s.test/ai/board?board=b1&mode=x", true},
        {"https://s.test/ai/board", "https://s.test/ai/board?board=b7", true},
        // A new document matches its own preset, or a tab that has become a project since.
        {"https://s.test/ai/image?new=post", "https://s.test/ai/image?new=post", true},
        {"https://s.test/ai/image?new=post", "https://s.test/ai/image?new=story", false},
        {"https://s.test/ai/image?new=post", "https://s.test/ai/image?new=story&project=p1", true},
        // The aspect counts only for a studio document not resumed.
        {"https://s.test/ai?aspect=9:16", "https://s.test/ai?aspect=16:9", false},
        {"https://s.test/ai?aspect=9:16&resume=r", "https://s.test/ai?aspect=16:9&resume=r", true},
        {"https://s.test/ai/image?src=a.png", "https://s.test/ai/image?src=b.png", false},
    };
    // EXPECT_EQ carries on after a failure, so the streamed pair is what identifies the failing
    // row.
    for (const auto &c : cases) EXPECT_EQ(sameEditorDocument(c.wanted, c.tab), c.same) << c.wanted << " vs " << c.tab;
}

TEST(EditorDocument, WindowIdentitiesAndCreationMints) {
    // A document id outranks activity, conversation and key, and the padding around " board " and
    // " b1 " is trimmed before joining.
    EXPECT_EQ(editorWindowIdentity(" board ", " b1 ", "u", "act", "conv", "key", true), "u:doc:board:b1");
    EXPECT_EQ(editorWindowIdentity("image", "", "u", " act ", "conv", " key ", true), "u:activity:act:image:key");
    EXPECT_EQ(editorWindowIdentity("image", "", "u", "act", "conv", "", true), "u:activity:act:image");
    // With no activity the conversation takes its place, and the key is left out even though one
    // is given.
    EXPECT_EQ(editorWindowIdentity("image", "", "u", "", "conv", "key", true), "u:conversation:conv:image");
    // The activity is given but not used here, and the empty conversation keeps its slot, hence
    // the two colons in a row.
    EXPECT_EQ(editorWindowIdentity("image", "", "u", "act", "", "", false), "u:conversation::image");
    // The first 16 hex digits of SHA-1 over "u:doc:image:p1|post|My title", worked out apart.
    EXPECT_EQ(editorCreationMint("u:doc:image:p1", "post", "My title"), "d96e19e236b94529b");
}

namespace {
class EditorAvatarTest : public test::SignedInCloudTest {
protected:
    // The path alone decides whether the avatar belongs to one user or is shared.
    void avatar(const QString &path, const char *name) { admin.set(path, CloudMap::fromJson(Json{{"name", name}})); }
};
} // namespace

// Each row falls one step further: a blank avatar_name counts as absent, s1 is found only among
// the shared avatars, and "  grace " matches a2 by name despite case and padding, returning the
// stored spelling. An id that matches nothing gives an empty name.
TEST_F(EditorAvatarTest, NamesComeFromTheArgumentsTheOwnDocumentTheSharedOneOrTheOwnNames) {
    signIn("u1");
    avatar("users/u1/avatars/a1", " Ada ");
    avatar("users/u1/avatars/a2", "Grace");
    avatar("avatars/s1", "Shared One");
    const struct {
        Json arguments;
        const char *name;
    } cases[] = {
        {Json{{"avatar_name", " Zed "}, {"avatar_id", "a1"}}, "Zed"},
        {Json{{"avatar_name", "   "}, {"avatar_id", "a1"}}, "Ada"},
        {Json{{"avatar_id", "s1"}}, "Shared One"},
        {Json{{"avatar_id", "  grace "}}, "Grace"},
        {Json{{"avatar_id", "nobody"}}, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(test::runTask(editorAvatarName(c.arguments)), c.name) << c.arguments.dump();
}

TEST_F(EditorAvatarTest, OwnNamesAreReadOnceAMinuteAndAgainForAnotherPerson) {
    signIn("u1");
    avatar("users/u1/avatars/a1", "Ada");
    // This first read must come before Grace is stored, since it fills the list that the next read
    // is expected to repeat.
    EXPECT_EQ(test::runTask(ownAvatarNames()), QStringList{"Ada"});
    avatar("users/u1/avatars/a2", "Grace");
    EXPECT_EQ(test::runTask(ownAvatarNames()), QStringList{"Ada"});
    // 61 seconds is just past the one-minute lifetime, so the next read picks up Grace.
    advance(61s);
    EXPECT_EQ(test::runTask(ownAvatarNames()), (QStringList{"Ada", "Grace"}));

    signOut();
    EXPECT_TRUE(test::runTask(ownAvatarNames()).isEmpty());
    // Signed out, only the shared avatars are read.
    avatar("avatars/s1", "Shared One");
    EXPECT_EQ(test::runTask(editorAvatarName(Json{{"avatar_id", "s1"}})), "Shared One");
    // The name "ada" belongs to u1's own avatar, so an empty result shows that the names read
    // earlier no longer count after sign-out.
    EXPECT_EQ(test::runTask(editorAvatarName(Json{{"avatar_id", "ada"}})), "");

    signIn("u2");
    avatar("users/u2/avatars/b1", "Bea");
    // The clock has not moved since u1's last read, so Bea appears because the person changed, not
    // because the minute ran out.
    EXPECT_EQ(test::runTask(ownAvatarNames()), QStringList{"Bea"});
}
