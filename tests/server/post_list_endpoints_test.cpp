/*
 * Checks how a post list is created: what is stored for it under the caller, and which requests
 * are refused. The tests post through the HTTP endpoint and then read the database directly, so
 * they see the stored record and not only the reply. The title rules are also run on their own,
 * without a server.
 */
#include "server_fixture.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "server/social/post_list_endpoints.h"

using namespace qh;
using namespace qh::test;

namespace {

class PostListEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        ann = idTokenFor("ann");
    }
    platform::net::Response make(const Json &body, const QString &token) {
        return call("POST", "/api/v1/post-lists", dumpJson(body), token);
    }
    QString ann;
};

TEST_F(PostListEndpointsTest, AListIsMadeUnderTheCallerWithNoPostsYet) {
    // Outer spaces go and inner runs become one, so "  Morning   swim " is stored as "Morning
    // swim".
    const auto answer = make({{"title", "  Morning   swim "}, {"avatar_id", "annAv"}}, ann);
    ASSERT_EQ(answer.status, 201) << answer.body.toStdString();
    const QString id = QString::fromStdString(parseJson(answer.body)["post_list_id"].get<std::string>());
    // Checked before use, because the id becomes the last part of the document path read next.
    ASSERT_FALSE(id.isEmpty());

    const auto stored = runTask(cloud().db().doc("users/ann/post_lists/" + id).get());
    ASSERT_TRUE(stored.exists());
    const Json doc = platform::cloud::toJson(stored.data(), {.plain = true});
    EXPECT_EQ(doc["post_list_id"], id.toStdString());
    EXPECT_EQ(doc["title"], "Morning swim");
    EXPECT_EQ(doc["avatar_id"], "annAv");
    EXPECT_EQ(doc["total_posts"], 0);
    EXPECT_EQ(doc["status"], "active");
    // The type is checked on the stored value itself, not on the JSON made from it.
    EXPECT_EQ(stored.data().value("updated_at").type(), platform::cloud::CloudValue::Type::Timestamp)
        << "the history pages by updated_at";
    EXPECT_TRUE(runTask(cloud().db().collection("users/ann/post_lists/" + id + "/posts").get()).docs().empty());

    // A second list is a new one; without an avatar it has none.
    const auto other = make(Json::object(), ann);
    ASSERT_EQ(other.status, 201);
    const std::string otherId = parseJson(other.body)["post_list_id"].get<std::string>();
    EXPECT_NE(otherId, id.toStdString());
    const Json bare = platform::cloud::toJson(runTask(cloud().db().doc("users/ann/post_lists/" + QString::fromStdString(otherId)).get()).data(),
                                              {.plain = true});
    // An empty object is a valid request: the title falls back to a default and avatar_id reads
    // back as null.
    EXPECT_EQ(bare["title"], "Untitled Post");
    EXPECT_TRUE(bare["avatar_id"].is_null());
}

TEST_F(PostListEndpointsTest, WrongRequestsAreRefusedAndWriteNothing) {
    EXPECT_EQ(make({{"title", "x"}}, QString()).status, 401);
    EXPECT_EQ(make({{"title", 5}}, ann).status, 400);
    EXPECT_EQ(make({{"avatar_id", Json::array()}}, ann).status, 400);
    // Kept on the list, so a 1 MB one made the store refuse it (a 500).
    const auto huge = make({{"avatar_id", std::string(1024 * 1024, 'a')}}, ann);
    EXPECT_EQ(huge.status, 400);
    EXPECT_FALSE(parseJson(huge.body)["detail"].get<std::string>().empty());
    // A slash separates the parts of a document path, so it is not accepted inside this id.
    EXPECT_EQ(make({{"avatar_id", "a/b"}}, ann).status, 400);
    EXPECT_EQ(call("POST", "/api/v1/post-lists", "[1]", ann).status, 400);
    // One look at the end covers each refusal made with ann's token, since a single stray list
    // would show up here.
    EXPECT_TRUE(runTask(cloud().db().collection("users/ann/post_lists").get()).docs().empty());
}

TEST(PostListTitles, TitlesAreTrimmedCutAndNeverEmpty) {
    // Five characters past the limit, so the stored title must lose exactly those five.
    const QString longTitle(server::PostListEndpoints::TitleLimit + 5, u'a');
    const struct {
        QString asked, stored;
    } cases[] = {{"", "Untitled Post"},
                 {" \n\t ", "Untitled Post"},
                 {"Trip\nto the lake", "Trip to the lake"},
                 {longTitle, longTitle.left(server::PostListEndpoints::TitleLimit)}};
    for (const auto &c : cases) EXPECT_EQ(server::PostListEndpoints::listTitle(c.asked), c.stored) << c.asked.toStdString();
}

} // namespace
