#include "cloud_admin.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

class AvatarEndpointsTest : public ServerFixture {
protected:
    Json json(const platform::net::Response &response) { return parseJson(response.body); }
};

TEST_F(AvatarEndpointsTest, APhotoUsedAsIsBecomesTheAvatarAndGenerationIsRefusedClearly) {
    start();
    const QString token = idTokenFor("u1");

    // A picture to generate: this computer cannot, and says so.
    auto refused = call("POST", "/avatars/start", R"({"user_id":"u1","username":"Nova","skip_image_generation":false})", token);
    EXPECT_EQ(refused.status, 501);
    EXPECT_NE(json(refused).value("detail", "").find("cannot generate"), std::string::npos);
    EXPECT_EQ(call("POST", "/avatars/start", "{}").status, 401) << "only for a signed-in person";

    const auto started = call("POST", "/avatars/start",
                              R"({"user_id":"u1","username":"Nova","avatar_description":"calm","reference_image_url":"https://img/me.jpg","skip_image_generation":true})",
                              token);
    ASSERT_EQ(started.status, 200);
    const Json job = json(started);
    EXPECT_EQ(job["success"], true);
    EXPECT_EQ(job["name"], "Nova");
    const std::string id = job["execution_id"];
    const std::string avatarId = job["avatar_id"];

    // Its status document is the one the app listens to.
    const auto status = runTask(cloud().db().doc("generation_processes/" + QString::fromStdString(id)).get());
    EXPECT_EQ(status.data().value("status").toString(), "completed");
    EXPECT_EQ(status.data().value("image_url").toString(), "https://img/me.jpg");
    EXPECT_EQ(json(call("GET", "/avatars/job-status/" + QString::fromStdString(id), {}, token))["status"], "ready_to_finalize");

    const auto finalized = call("POST", "/avatars/finalize",
                                QByteArray::fromStdString(Json{{"execution_id", id}, {"image_url", "https://img/me.jpg"}}.dump()), token);
    ASSERT_EQ(finalized.status, 200);
    EXPECT_EQ(json(finalized)["success"], true);
    EXPECT_EQ(json(finalized)["avatar_id"], avatarId);
    const auto avatar = runTask(cloud().db().doc("avatars/" + QString::fromStdString(avatarId)).get());
    EXPECT_EQ(avatar.data().value("userId").toString(), "u1");
    EXPECT_TRUE(runTask(cloud().db().doc("users/u1/avatars/" + QString::fromStdString(avatarId)).get()).exists());
    EXPECT_EQ(json(call("GET", "/avatars/job-status/" + QString::fromStdString(id), {}, token))["status"], "finalized");

    // Another person never sees the job.
    const QString other = idTokenFor("u2");
    EXPECT_EQ(json(call("GET", "/avatars/job-status/" + QString::fromStdString(id), {}, other))["status"], "not_found");
    EXPECT_EQ(call("POST", "/avatars/finalize", QByteArray::fromStdString(Json{{"execution_id", id}}.dump()), other).status, 404);

    EXPECT_EQ(call("POST", "/avatars/seed-life-context", R"({"user_id":"u2","avatar_id":"x"})", other).status, 501);
    EXPECT_EQ(json(call("GET", "/avatars/check-availability/Nova%20Two", {}, other))["available"], true);
}

} // namespace
