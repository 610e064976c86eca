#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

class NotificationEndpointsTest : public ServerFixture {};

// No push service runs on this computer: the ping says so plainly, so the app falls back to
// "nobody could be reached".
TEST_F(NotificationEndpointsTest, AgentPingIsNotDeliverableHere) {
    start();
    const QString token = idTokenFor("person-1");
    EXPECT_EQ(call("POST", "/api/v1/notifications/agent-ping", R"({"title":"a","body":"b"})").status, 401);
    EXPECT_EQ(call("POST", "/api/v1/notifications/agent-ping", R"({"title":" ","body":"b"})", token).status, 400);
    const auto response = call("POST", "/api/v1/notifications/agent-ping", R"({"title":"a","body":"b"})", token);
    EXPECT_EQ(response.status, 501);
    EXPECT_EQ(parseJson(response.body),
              (Json{{"detail", "This server cannot push to a phone: no push service is set up on this computer."}}));
}
