/*
 * These tests take an avatar from /avatars/start through its generation job to /avatars/finalize,
 * with a drawn portrait or with the person's own photo as the picture. The execution_id from the
 * start reply ties the steps together: it names the document in generation_processes and is what
 * job-status and finalize are asked with. The portrait drawing is also tested alone, without a
 * server.
 */
#include <QImage>
#include "cloud_admin.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "server/sign_in/avatar_portrait.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

class AvatarEndpointsTest : public ServerFixture {
protected:
    Json json(const platform::net::Response &response) { return parseJson(response.body); }
};

TEST_F(AvatarEndpointsTest, WithoutAPhotoTheAvatarGetsAPortraitDrawnHere) {
    start();
    const QString token = idTokenFor("u1");
    // The same path with no token: the request is turned away before it can create a job.
    EXPECT_EQ(call("POST", "/avatars/start", "{}").status, 401) << "only for a signed-in person";

    // No photo, and a photo the person wanted a picture made from: both end with a drawn portrait.
    for (const char *body : {R"({"user_id":"u1","username":"Nova","skip_image_generation":false})",
                             R"({"user_id":"u1","username":"Nova","reference_image_url":"https://img/me.jpg"})"}) {
        const auto started = call("POST", "/avatars/start", body, token);
        // An ASSERT, because the fields of the reply are read without defaults below.
        ASSERT_EQ(started.status, 200) << body;
        const Json job = json(started);
        EXPECT_EQ(job["success"], true);
        const QString id = QString::fromStdString(job["execution_id"].get<std::string>());
        const QString avatarId = QString::fromStdString(job["avatar_id"].get<std::string>());
        // The document is read once, with no waiting: the job must already be completed when the
        // start call returns.
        const auto status = runTask(cloud().db().doc("generation_processes/" + id).get());
        EXPECT_EQ(status.data().value("status").toString(), "completed");
        const QString picture = status.data().value("image_url").toString();
        // The second body gives a photo but does not ask to skip the image generation, so the
        // photo itself must not become the picture.
        EXPECT_NE(picture, "https://img/me.jpg");

        // The picture is a square PNG kept under the person's own path, and its address answers.
        const auto ref = cloud().storage().refFromURL(picture);
        EXPECT_EQ(ref.fullPath(), "users/u1/avatars/" + avatarId + ".png");
        const auto fetched = runTask(platform::net::get(QUrl(picture)));
        ASSERT_EQ(fetched.status, 200);
        const QImage image = QImage::fromData(fetched.body, "PNG");
        // A null QImage is 0 by 0 and would pass the square check below, so decoding has to be
        // confirmed first.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), image.height());
    }
}

TEST(AvatarPortrait, OneNameOnePictureAndNamesDiffer) {
    const QByteArray nova = server::drawnPortrait("Nova", 64);
    // Blanks around the name and letter case make no difference, and the result is compared byte
    // for byte.
    EXPECT_EQ(server::drawnPortrait(" nova ", 64), nova) << "the same name draws the same picture";
    const QImage a = QImage::fromData(nova, "PNG");
    const QImage b = QImage::fromData(server::drawnPortrait("Orion", 64), "PNG");
    ASSERT_EQ(a.size(), QSize(64, 64));
    // The pixel near the corner lies away from the initial, so this compares the two backgrounds.
    EXPECT_NE(a.pixel(1, 1), b.pixel(1, 1)) << "another name, other colours";
    // The initial is drawn: the centre differs from the gradient around it.
    EXPECT_NE(a.pixelColor(32, 32).lightness() > 200, a.pixelColor(2, 32).lightness() > 200);
    EXPECT_FALSE(QImage::fromData(server::drawnPortrait("", 16), "PNG").isNull()) << "no name, still a picture";
    // In a QString the emoji takes two UTF-16 units, so the first QChar alone is only half a
    // character. The drawing must still give a picture that decodes.
    EXPECT_FALSE(QImage::fromData(server::drawnPortrait("😀 face", 16), "PNG").isNull());
}

// With skip_image_generation set, the photo's own address is carried through the job unchanged.
TEST_F(AvatarEndpointsTest, APhotoUsedAsIsBecomesTheAvatar) {
    start();
    const QString token = idTokenFor("u1");

    // The photo as the app uploads it: into the person's own storage.
    const QString photo = cloud().storage().publicUrlFor("user_selfies/u1/me.jpg");
    const auto started = call("POST", "/avatars/start",
                              QByteArray::fromStdString(Json{{"user_id", "u1"}, {"username", "Nova"}, {"avatar_description", "calm"},
                                                             {"reference_image_url", photo.toStdString()}, {"skip_image_generation", true}}.dump()),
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
    EXPECT_EQ(status.data().value("image_url").toString(), photo);
    // The stored status and the reported one use different words: "completed" in the document is
    // reported as "ready_to_finalize", and as "finalized" once finalize has run.
    EXPECT_EQ(json(call("GET", "/avatars/job-status/" + QString::fromStdString(id), {}, token))["status"], "ready_to_finalize");

    const auto finalized = call("POST", "/avatars/finalize",
                                QByteArray::fromStdString(Json{{"execution_id", id}, {"image_url", photo.toStdString()}}.dump()), token);
    ASSERT_EQ(finalized.status, 200);
    EXPECT_EQ(json(finalized)["success"], true);
    EXPECT_EQ(json(finalized)["avatar_id"], avatarId);
    // Finalizing must leave the avatar in both places, the top-level collection and the owner's
    // own, under the id already promised by the start reply.
    const auto avatar = runTask(cloud().db().doc("avatars/" + QString::fromStdString(avatarId)).get());
    EXPECT_EQ(avatar.data().value("userId").toString(), "u1");
    EXPECT_TRUE(runTask(cloud().db().doc("users/u1/avatars/" + QString::fromStdString(avatarId)).get()).exists());
    EXPECT_EQ(json(call("GET", "/avatars/job-status/" + QString::fromStdString(id), {}, token))["status"], "finalized");

    // Another person never sees the job.
    const QString other = idTokenFor("u2");
    // For someone else's job the status call puts "not_found" in its answer, while finalize
    // replies with a 404. Neither tells this person that the job exists.
    EXPECT_EQ(json(call("GET", "/avatars/job-status/" + QString::fromStdString(id), {}, other))["status"], "not_found");
    EXPECT_EQ(call("POST", "/avatars/finalize", QByteArray::fromStdString(Json{{"execution_id", id}}.dump()), other).status, 404);

    // The uid matches the token here, so the 404 comes from the avatar and not from a wrong
    // person.
    EXPECT_EQ(call("POST", "/avatars/seed-life-context", R"({"user_id":"u2","avatar_id":"x"})", other).status, 404) << "not an avatar of theirs";
    EXPECT_EQ(json(call("GET", "/avatars/check-availability/Nova%20Two", {}, other))["available"], true);
}

} // namespace
