/*
 * Sends content ideas through the generate-from-idea endpoint of a server run by the fixture, with
 * a fake provider playing the model, and checks the HTTP answer, the prompt the model got and the
 * documents left in the cloud database. A text idea goes to the chat model and ends as a draft
 * plus a review event, while carousel and music ideas end as generation process records. Each test
 * seeds its avatar first when the request names one, and the state of the model setup at the
 * moment of the call decides between a 503 and a real attempt.
 */
#include "model_proxy_fixture.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"
#include "server/media/media_settings.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class GenerateFromIdeaTest : public ModelEndpointFixture {
protected:
    // A missing document comes back as JSON null, so callers assert is_object() before they look
    // at fields, and a document that was never written fails there with a clear message.
    Json read(const QString &path) {
        const auto snap = runTask(cloud().db().doc(path).get());
        if (!snap.exists()) return nullptr;
        return platform::cloud::toJson(snap.data(), platform::cloud::CloudJsonForm{.plain = true});
    }
    // Fills in the caller's id and an event id where the body lacks them. value() falls back when
    // the key is absent, so a case that brings its own user_id, such as "bob", keeps it and can
    // test the refusal.
    platform::net::Response generate(Json body) {
        body["user_id"] = body.value("user_id", "ann");
        body["event_id"] = body.value("event_id", "idea-1");
        return call("POST", "/api/v1/content-plans/generate-from-idea", QByteArray::fromStdString(body.dump()), token);
    }
};

TEST_F(GenerateFromIdeaTest, ATextIdeaIsWrittenByTheModelIntoADraftAwaitingApproval) {
    configureModel();
    runTask(cloud().db().doc("users/ann/avatars/av1").set(CloudMap{{"name", "Nova"}}));
    // The JSON sits behind a few words of prose, so the server has to find the object inside the
    // text. The tags also need cleaning: "#coffee" is stored as "coffee" and " slow " as "slow".
    provider.on("POST", "/v1/chat/completions")
        .reply(completion(R"(Here it is: {"caption": "Mornings run on quiet coffee.", "hashtags": ["#coffee", " slow ", ""]})"));
    const auto made = generate({{"avatar_id", "av1"},
                                {"content_type", "TEXT"},
                                {"brief", "Hook: quiet mornings\nCaption: coffee first"},
                                {"platforms", {"x", "linkedin"}}});
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const Json answer = parseJson(made.body);
    EXPECT_EQ(answer["mode"], "generation");
    const QString id = json::string(answer, "draft_id");
    ASSERT_FALSE(id.isEmpty());

    const std::string prompt = provider.requestsTo("POST", "/v1/chat/completions").first().json()["messages"][1]["content"];
    EXPECT_NE(prompt.find("quiet mornings"), std::string::npos) << "the plan reaches the model";
    EXPECT_NE(prompt.find("x, linkedin"), std::string::npos);

    const Json draft = read("users/ann/social_post_drafts/" + id);
    ASSERT_TRUE(draft.is_object());
    EXPECT_EQ(draft["content"], "Mornings run on quiet coffee.");
    EXPECT_EQ(draft["hashtags"], Json::array({"coffee", "slow"}));
    EXPECT_EQ(draft["platforms"], Json::array({"x", "linkedin"}));
    EXPECT_EQ(draft["status"], "pending_approval");
    EXPECT_EQ(draft["avatar_name"], "Nova");
    EXPECT_EQ(draft["user_id"], "ann");
    // The review event's id is built from the draft's id, which is how the test finds it without
    // searching the collection.
    const Json review = read("users/ann/action_required_events/post-review-" + id);
    ASSERT_TRUE(review.is_object()) << "the person is asked to approve it";
    EXPECT_EQ(review["status"], "pending");
    EXPECT_EQ(review["reviewId"], id.toStdString());
}

TEST_F(GenerateFromIdeaTest, OtherFormatsBadCallsAndModelFailuresSayWhy) {
    struct Case {
        Json body;
        int status;
        const char *detail;  // part of the detail
    };
    // These run before configureModel(). The 501, 400 and 403 rows therefore also show that
    // format, brief and ownership are judged ahead of the model check, and the last row gets past
    // them all to reach the 503.
    const Case cases[] = {
        {{{"content_type", "video"}, {"brief", "a clip"}}, 501, "hosted generation service"},
        {{{"content_type", "text"}, {"brief", "  "}}, 400, "nothing to write"},
        {{{"content_type", "text"}, {"brief", "x"}, {"user_id", "bob"}}, 403, "another person"},
        {{{"content_type", "text"}, {"brief", "x"}, {"event_id", ""}}, 400, "event_id"},
        {{{"content_type", "text"}, {"brief", "x"}}, 503, ""},  // no model configured yet
    };
    for (const Case &c : cases) {
        const auto answer = generate(c.body);
        EXPECT_EQ(answer.status, c.status) << c.body.dump();
        EXPECT_NE(answer.body.indexOf(c.detail), -1) << answer.body.toStdString();
    }

    // With a model in place the same kind of request gets as far as the provider, whose answer has
    // no JSON object in it, and that is reported as a 502.
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(completion("I cannot help with that."));
    const auto unreadable = generate({{"content_type", "text"}, {"brief", "x"}});
    EXPECT_EQ(unreadable.status, 502);
    EXPECT_NE(unreadable.body.indexOf("held no post"), -1);
}

TEST_F(GenerateFromIdeaTest, SongAndPictureIdeasGoToTheSongMakerAndThePictureRoute) {
    configureModel();
    env.set(server::MediaSettings::ImageModelVariable, "fake-image");
    runTask(cloud().db().doc("users/ann/avatars/av1").set(CloudMap{{"name", "Nova"}}));
    const auto carousel = generate({{"avatar_id", "av1"}, {"content_type", "carousel"}, {"brief", "Three comets"}, {"slides", 3}});
    ASSERT_EQ(carousel.status, 200) << carousel.body.toStdString();
    const Json slides = parseJson(carousel.body);
    ASSERT_EQ(slides["execution_ids"].size(), 3u);
    // Three slides give three processes. Index 2 is the third id, and its record carries
    // post_number 3 because posts are numbered from one.
    const Json process = read("generation_processes/" + QString::fromStdString(slides["execution_ids"][2].get<std::string>()));
    ASSERT_TRUE(process.is_object());
    EXPECT_EQ(process["kind"], "post_image");
    EXPECT_EQ(process["post_number"], 3);
    EXPECT_EQ(process["userId"], "ann");

    const auto song = generate({{"avatar_id", "av1"}, {"content_type", "music"}, {"brief", "A song about comets"}});
    ASSERT_EQ(song.status, 200) << song.body.toStdString();
    // A song is a single process, so the answer has one execution_id instead of the carousel's
    // list.
    const QString execution = json::string(parseJson(song.body), "execution_id");
    ASSERT_FALSE(execution.isEmpty());
    EXPECT_EQ(read("generation_processes/" + execution)["kind"], "music_generation");
}

}  // namespace
