/*
 * Drives the journal video route over HTTP against a scripted model provider, then checks both the
 * reply and the scene list left in the database. Each test posts the body from request(), altered
 * where a case needs it, with the fixture's token. configureModel() has to run before a generation
 * can succeed, as the route answers 503 until then. Stored documents are read back through
 * CloudAdmin, past the server.
 */
#include "cloud_admin.h"
#include "fake_server.h"
#include "model_proxy_fixture.h"
#include "platform/cloud/db/cloud_json.h"

using namespace qh;
using namespace qh::test;

namespace {

class JournalVideoEndpointsTest : public ModelEndpointFixture {
protected:
    platform::net::Response generate(const Json &body) {
        return call("POST", "/video/generate-journal-multipart", dumpJson(body), token);
    }
    // One part of 20 seconds is filled by two scenes of 10 seconds, so 1 * 2 = 2 scenes is the
    // count the reply is held to. The user id has to belong to the token's owner.
    static Json request(const char *userId = "ann_av1") {
        return {{"user_id", userId}, {"custom_context", "my week"}, {"number_of_parts", 1}, {"part_duration_seconds", 20},
                {"scenes_per_part", 2}, {"scene_length_seconds", 10}, {"story_style", "cinematic"},
                {"narration_mode", "voiceover"}, {"aspect_ratio", "9:16"},
                {"journal_entries", {{{"content", "Walked by the river at dawn."}, {"timestamp", "2026-01-02T07:00:00"}}}},
                {"avatar_data", {{"id", "av1"}, {"name", "Ava"}}}};
    }
};

TEST_F(JournalVideoEndpointsTest, ScenesAreWrittenByTheModelAndStoredAsASceneList) {
    configureModel();
    // Four scenes come back for two asked. The blank second one is dropped, which moves "Sun
    // rising" up to number 2, and "Third" then falls over the count.
    const Json written{{"title", "River Dawn"},
                       {"scenes", {{{"description", "Mist on water"}, {"narration", "I walked early."}},
                                   {{"description", ""}, {"narration", ""}},
                                   {{"description", "Sun rising"}, {"narration", "The light came."}},
                                   {{"description", "Third"}, {"narration", "One too many."}}}}};
    provider.on("POST", "/v1/chat/completions").reply(completion(QString::fromUtf8(dumpJson(written))));
    const auto answer = generate(request());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json reply = parseJson(answer.body);
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["series_title"], "River Dawn");
    ASSERT_EQ(reply["scenes"].size(), 2u) << "empty scenes dropped, held to the asked count";
    EXPECT_EQ(reply["scenes"][1]["scene_number"], 2);
    EXPECT_EQ(reply["scenes"][1]["duration_seconds"], 10);
    ASSERT_EQ(reply["stored_scene_list_ids"].size(), 1u);

    const QString id = QString::fromStdString(reply["stored_scene_list_ids"][0].get<std::string>());
    const auto stored = CloudAdmin(cloud().db()).read("users/ann/scene_lists/" + id);
    ASSERT_TRUE(stored);
    const Json doc = stored->toJson();
    EXPECT_EQ(doc["title"], "River Dawn");
    EXPECT_EQ(doc["avatar_id"], "av1");
    EXPECT_EQ(doc["total_scenes"], 2);
    EXPECT_EQ(doc["status"], "active");
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    EXPECT_NE(sent["messages"][1]["content"].get<std::string>().find("Walked by the river at dawn."), std::string::npos);
}

TEST_F(JournalVideoEndpointsTest, RefusalsWithoutAModelEntriesOrScenes) {
    const auto noModel = generate(request());
    EXPECT_EQ(noModel.status, 503);
    EXPECT_TRUE(QString::fromStdString(parseJson(noModel.body)["detail"].get<std::string>()).startsWith("No model is set up"));

    configureModel();
    EXPECT_EQ(generate(request("bob_av1")).status, 403);
    Json empty = request();
    empty["journal_entries"] = Json::array();
    EXPECT_EQ(generate(empty).status, 400);
    // Well-formed JSON without a single scene still counts as the model's failure, hence 502 and
    // not an empty success. The dump that follows covers all the refusals above it as well.
    provider.on("POST", "/v1/chat/completions").reply(completion("{\"title\":\"x\",\"scenes\":[]}"));
    EXPECT_EQ(generate(request()).status, 502);
    EXPECT_TRUE(CloudAdmin(cloud().db()).dump("users/ann/scene_lists").empty()) << "nothing stored for a refusal";
}

} // namespace
