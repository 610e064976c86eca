/*
 * Runs ApiService against a scripted local HTTP server and checks what goes on the wire and how
 * each status and body becomes a result or an ApiError. A test scripts a route, runs the call's
 * coroutine to its end and then reads the recorded request. Scripting a route again replaces its
 * reply, so one test can walk through several outcomes. Failures that throw are read as text
 * through errorOf, while seedLifeContext reports its failures in the returned JSON.
 */
#include "api_fixture.h"

#include "base/api/api_service.h"

using namespace qh;

namespace {

class ApiServiceTest : public test::ApiTest {
protected:
    // The base class builds the server before this member, so its address is already known here.
    ApiService api{server.baseUrl().toString()};
};

// A raw "/" would split the name into two path segments and a raw "?" would start the query. Other
// text is escaped by its UTF-8 bytes, so "ë" becomes %C3%AB.
TEST(ApiServicePaths, DisplayNameIsEncodedAsOneUriComponent) {
    struct Case {
        QString name, path;
    } cases[] = {
        {"Ada Lovelace", "/avatars/check-availability/Ada%20Lovelace"},
        {"a/b", "/avatars/check-availability/a%2Fb"},
        {"x?y#z&w=1", "/avatars/check-availability/x%3Fy%23z%26w%3D1"},
        {"Zoë", "/avatars/check-availability/Zo%C3%AB"},
        {"it's(1)!*~-._", "/avatars/check-availability/it's(1)!*~-._"},
    };
    for (const Case &c : cases) EXPECT_EQ(ApiService::availabilityPath(c.name), c.path) << c.name.toStdString();
}

TEST_F(ApiServiceTest, NameCheckReachesTheServerEncodedAndOnlyA200Counts) {
    server.on("GET", "/avatars/check-availability/{name}").reply(200, R"({"available":true,"name":"Ada Lovelace"})");
    EXPECT_EQ(test::runTask(api.validateAvatarName("Ada Lovelace"))["available"], true);
    EXPECT_EQ(server.requests().last().params["name"], "Ada Lovelace");

    // The body still says available, so the refusal can only come from the status.
    server.on("GET", "/avatars/check-availability/{name}").reply(201, R"({"available":true})");
    EXPECT_EQ(errorOf(api.validateAvatarName("Ada")), "Unable to validate display name");
}

TEST_F(ApiServiceTest, StartSendsEveryMemberInOrderWithNullForAbsentTexts) {
    server.on("POST", "/avatars/start").reply(200, R"({"success":true,"execution_id":"ex1"})");
    ApiService::AvatarCreation request;
    request.userId = "u1";
    request.username = "ada";
    request.isUsernameProvided = true;
    request.bio = "Curious";
    EXPECT_EQ(test::runTask(api.startAvatarCreation(request))["execution_id"], "ex1");
    // Comparing the dumped text pins the member order and the explicit nulls as well as the
    // values.
    EXPECT_EQ(lastBody().dump(),
              R"({"user_id":"u1","username":"ada","is_username_provided":true,"age":null,"gender":null,"bio":"Curious",)"
              R"("avatar_description":null,"reference_image_url":null,"requested_style":null,"skip_image_generation":false})");

    server.on("POST", "/avatars/start").reply(409, R"({"detail":"busy"})");
    EXPECT_EQ(errorOf(api.startAvatarCreation(request)), R"(Failed to start avatar creation - 409: {"detail":"busy"})");
}

TEST_F(ApiServiceTest, JobStatusAndFinaliseTreatAnyOtherStatusAsFailure) {
    server.on("GET", "/avatars/job-status/{id}").reply(200, R"({"status":"ready_to_finalize","image_url":"u"})");
    EXPECT_EQ(test::runTask(api.getAvatarJobStatus("ex1"))["status"], "ready_to_finalize");
    server.on("GET", "/avatars/job-status/{id}").reply(404, "gone");
    EXPECT_EQ(errorOf(api.getAvatarJobStatus("ex1")), "Failed to get avatar job status - 404: gone");

    // A 201 is refused even with success true in its body, yet the request was sent, so its body
    // can still be checked.
    server.on("POST", "/avatars/finalize").reply(201, R"({"success":true})");
    EXPECT_EQ(errorOf(api.finalizeAvatar("ex1", "https://x/a.png")), R"(Failed to finalize avatar - 201: {"success":true})");
    EXPECT_EQ(lastBody(), Json({{"execution_id", "ex1"}, {"image_url", "https://x/a.png"}}));
    server.on("POST", "/avatars/finalize").reply(200, "[]");
    EXPECT_NE(errorOf(api.finalizeAvatar("ex1", "u")), "(no error)") << "a 200 whose body is no object fails";
}

TEST_F(ApiServiceTest, SeedLifeContextNeverThrows) {
    server.on("POST", "/avatars/seed-life-context").reply(500, "");
    EXPECT_EQ(test::runTask(api.seedLifeContext("av1", "u1")), Json({{"success", false}, {"status", 500}}));
    EXPECT_EQ(lastBody(), Json({{"user_id", "u1"}, {"avatar_id", "av1"}}));

    // A second server is used because it gets shut down. Its address is read first, and with
    // nobody answering there is no HTTP status to report, only an error.
    test::FakeServer gone;
    ApiService offline(gone.baseUrl().toString());
    gone.shutdown();
    const Json failed = test::runTask(offline.seedLifeContext("av1", "u1"));
    EXPECT_EQ(failed["success"], false);
    EXPECT_TRUE(failed.contains("error"));
}

// A 200 alone is not enough: success must also be true in the reply.
TEST_F(ApiServiceTest, DeleteAccountSendsADeleteWithABodyAndNeedsTheServersConfirmation) {
    server.on("DELETE", "/users/account").reply(200, R"({"success":true,"deleted":3})");
    EXPECT_EQ(test::runTask(api.deleteAccount("u1"))["deleted"], 3);
    EXPECT_EQ(server.requests().last().method, "DELETE");
    EXPECT_EQ(lastBody(), Json({{"user_id", "u1"}}));

    server.on("DELETE", "/users/account").reply(200, R"({"success":false})");
    EXPECT_EQ(errorOf(api.deleteAccount("u1")), "Account cleanup is incomplete. Please retry.");
    server.on("DELETE", "/users/account").reply(500, "boom");
    EXPECT_EQ(errorOf(api.deleteAccount("u1")), "Failed to delete account - 500: boom");
}

} // namespace
