/*
 * Pins down what a signed-in person is told over HTTP when no outside accounts, mail service or
 * WhatsApp link are available: each test starts the fixture's server, takes a token for one user
 * and checks the status and, for some calls, the body.
 */
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

using ConnectionEndpointsTest = ServerFixture;

TEST_F(ConnectionEndpointsTest, NoAccountsAreLinkedAndConnectingIsNotAvailable) {
    start();
    const QString token = idTokenFor("ada");
    const auto list = call("GET", "/api/v1/connectors", {}, token);
    ASSERT_EQ(list.status, 200);
    // Compared as parsed JSON, so spacing is free but an extra key beside the empty list fails.
    EXPECT_EQ(parseJson(list.body), Json::parse(R"({"connectors":[]})"));
    EXPECT_EQ(call("GET", "/api/v1/connectors/calendar/connect", {}, token).status, 503);
    EXPECT_EQ(call("DELETE", "/api/v1/connectors/calendar", {}, token).status, 404);
    // The same path that gave 200 above, now without a token.
    EXPECT_EQ(call("GET", "/api/v1/connectors").status, 401);
}

TEST_F(ConnectionEndpointsTest, MailAndWhatsAppAsksSayWhyTheyAreNotServed) {
    start();
    const QString token = idTokenFor("ada");
    const std::pair<QByteArray, QString> asks[] = {
        {"GET", "/api/v1/asks/email/status"},          {"POST", "/api/v1/asks/email/address"},
        {"DELETE", "/api/v1/asks/email/address"},      {"POST", "/api/v1/asks/email/address/rotate"},
        {"POST", "/api/v1/asks/email/allow-sender"},   {"POST", "/api/v1/asks/email/block-sender"},
    };
    for (const auto &[method, path] : asks) {
        // The POSTs carry an empty object, with no address or sender in it, and must still get 501
        // rather than a complaint about missing fields.
        const auto reply = call(method, path, method == "POST" ? QByteArray("{}") : QByteArray(), token);
        EXPECT_EQ(reply.status, 501) << path.toStdString();
        EXPECT_EQ(parseJson(reply.body)["detail"], "Email forwarding needs a mail service, which this computer does not run.");
    }
    const auto learn = call("POST", "/api/agent/tools/whatsapp_learn/execute", "{}", token);
    EXPECT_EQ(learn.status, 501);
    EXPECT_EQ(parseJson(learn.body)["detail"], "WhatsApp linking is not available on this computer.");
}
