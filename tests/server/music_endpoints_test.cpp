#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

class MusicEndpointsTest : public ServerFixture {};

// The recommendation index needs the hosted embedding service: the routes say so, after
// checking the call, and publishing goes on without it.
TEST_F(MusicEndpointsTest, TheIndexIsNotBuiltOnThisComputer) {
    start();
    const QString token = idTokenFor("ada");
    const auto indexed = call("POST", "/api/music/embedding/generate", R"({"user_id":"ada","music_id":"m1"})", token);
    EXPECT_EQ(indexed.status, 501);
    EXPECT_EQ(parseJson(indexed.body)["detail"],
              "The recommendation index needs the hosted embedding service, which this computer does not run.");
    EXPECT_EQ(call("POST", "/api/music/embedding/generate", R"({"user_id":"bob","music_id":"m1"})", token).status, 403);
    EXPECT_EQ(call("POST", "/api/music/embedding/generate", R"({"user_id":"ada"})", token).status, 400);
    EXPECT_EQ(call("DELETE", "/api/music/embedding/m1", {}, token).status, 501);
    EXPECT_EQ(call("DELETE", "/api/music/embedding/m1").status, 401);
}
