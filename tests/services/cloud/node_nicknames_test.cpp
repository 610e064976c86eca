/*
 * Checks how nicknames in a person's cloud document become a lookup map, first through the static
 * parser alone, then through a registered service that follows sign-in. The second test writes
 * both people's documents before anyone signs in and waits for each change to arrive, because
 * updates reach the map asynchronously.
 */
#include "signed_in_cloud.h"

#include "services/cloud/node_nicknames.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

TEST(NodeNicknamesMap, KeepsTrimmedTextsOnly) {
    // Only strings with text left after trimming survive: "  Desk  " becomes "Desk", while the
    // blank x, the number y and the null z drop out.
    const auto map = NodeNicknames::mapOf(parseJson(R"({"device:d1":"  Desk  ","pc/screen":"Big","x":"   ","y":3,"z":null})"));
    EXPECT_EQ(map, (QMap<QString, QString>{{"device:d1", "Desk"}, {"pc/screen", "Big"}}));
    EXPECT_TRUE(NodeNicknames::mapOf(parseJson(R"(["a"])")).isEmpty());
}

class NodeNicknamesTest : public test::SignedInCloudTest {
protected:
    NodeNicknames &registered() {
        return *platform::Registry::instance().put(std::make_shared<NodeNicknames>(), {.permanent = true});
    }
};

TEST_F(NodeNicknamesTest, FollowsThePersonsDocumentAndEmptiesAtSignOut) {
    admin.set("users/ann", {{"nodeNicknames", CloudMap{{"device:d1", " Desk "}, {"pc/screen", "Big screen"}}}});
    admin.set("users/bob", {{"nodeNicknames", CloudMap{{"device:d9", "Bob's"}}}});
    signIn("ann");
    NodeNicknames &names = registered();
    ASSERT_EQ(NodeNicknames::instance(), &names);
    ASSERT_TRUE(test::waitUntil([&] { return !names.map().isEmpty(); }));
    EXPECT_EQ(names.displayDevice("d1"), "Desk");
    EXPECT_EQ(names.displayDevice("d2"), "");
    EXPECT_EQ(names.display("pc", "screen"), "Big screen");
    EXPECT_EQ(names.display("pc", "other"), "other");

    // A rename reaches the map; a document without the object leaves it as it is.
    admin.merge("users/ann", {{"nodeNicknames", CloudMap{{"device:d1", "Office"}}}});
    ASSERT_TRUE(test::waitUntil([&] { return names.displayDevice("d1") == "Office"; }));
    // Unlike merge, set replaces the whole document, so nodeNicknames is gone. No change is
    // expected, so there is nothing to wait for and settle() gives a wrong update time to show.
    admin.set("users/ann", {{"name", "Ann"}});
    settle();
    EXPECT_EQ(names.displayDevice("d1"), "Office");

    signOut();
    ASSERT_TRUE(test::waitUntil([&] { return names.map().isEmpty(); }));
    signIn("bob");
    ASSERT_TRUE(test::waitUntil([&] { return names.displayDevice("d9") == "Bob's"; }));
    EXPECT_EQ(names.displayDevice("d1"), "");
}

} // namespace
