/*
 * Sends requests to the media routes of a test server as the person "ann", while a scripted
 * provider plays the model endpoint. The checks look at the HTTP answer, the request the provider
 * recorded, and the documents and pictures left in the cloud. Test pictures are one flat colour,
 * so a single pixel tells which scripted reply a stored picture came from. Settings take effect
 * between requests, so a test can call a route unconfigured, set the variables and call it again
 * on the same server. Background work is followed by polling its document, and the provider's last
 * request should be read only after that wait. The two tests at the end call the WAV conversion
 * and the picture endpoint directly, without a route.
 */
#include <QFile>
#include <QImage>
#include "clock_support.h"
#include "cloud_admin.h"
#include "fake_server.h"
#include "picture_bytes.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "server/sign_in/avatar_portrait.h"
#include "model_proxy_fixture.h"
#include "platform/json_fields.h"
#include "server/media/media_endpoint.h"
#include "server/media/media_endpoints.h"
#include "server/media/media_settings.h"
#include "server/media/offline_transcriber.h"
#include "platform/media/wav_audio.h"
#include "server/meditation/espeak_voice.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using server::MediaEndpoint;
using server::MediaSettings;

namespace {

// A small picture of one colour, as the endpoint's b64_json carries it.
QByteArray pngOf(QColor colour) { return qh::test::pngBytes(32, 32, colour); }

// Encodes whatever bytes it gets without looking at them, so a test can also wrap bytes that are
// no picture and have them fail after the base64 is decoded.
FakeReply pictureAnswer(const QByteArray &bytes) {
    // The extra braces around the b64_json pair make "data" an array holding one object. With one
    // pair less it would be the object itself.
    return FakeReply::jsonValue(200, {{"created", 1}, {"data", {{{"b64_json", bytes.toBase64().toStdString()}}}}});
}

// What espeak-ng says, as a WAV file at its own rate.
QByteArray spokenWav(const QString &text) {
    // The Klatt variant is the espeak-ng voice the US English model hears best.
    const auto spoken = server::EspeakVoice::speak(text, QStringLiteral("en-us+klatt2"), 150);
    // An ASSERT cannot stand here, since it returns void from a function that returns a value.
    // After a failure the code therefore runs on and wraps whatever samples there are.
    EXPECT_TRUE(spoken.ok);
    // The header has to state the rate the samples were made at, or the listener would hear them
    // too fast or too slow.
    return platform::WavAudio::wrap(spoken.pcm, server::EspeakVoice::sampleRate());
}

// The length 10 is given because the text holds zero bytes: built from the bare literal, the array
// would end after the fourth byte. The whole is 210 bytes, recognised by its "ID3" start; the
// filler is not playable sound.
const QByteArray kMp3 = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(200, '\x55');

// Adds picture settings and short readers to the base fixture. A test starts with no media model
// set, which the "unset" checks rely on, and the token belongs to "ann", so a body naming "bob" is
// expected to be refused.
class MediaEndpointsTest : public ModelEndpointFixture {
protected:
    // The default key is the exact text that later checks look for in the Authorization header and
    // in failed answers. An empty key leaves the key variable untouched rather than clearing it.
    void configureImages(const QString &key = QStringLiteral("sk-media-secret-99")) {
        configureModel();
        env.set(MediaSettings::ImageModelVariable, "fake-image");
        if (!key.isEmpty()) env.set(server::ModelSettings::ApiKeyVariable, key);
    }
    platform::net::Response picture(const Json &body) {
        return call("POST", server::MediaEndpoints::PicturePath, dumpJson(body), token);
    }
    Json json(const platform::net::Response &r) { return parseJson(r.body); }
    QString detail(const platform::net::Response &r) { return json::string(json(r), "detail"); }
    // Reads the document anew on each call, which is what lets waitUntil see the status change. A
    // kept copy would stay at its first state.
    platform::cloud::CloudMap process(const QString &id) {
        return runTask(cloud().db().doc("generation_processes/" + id).get()).data();
    }
};

// Walks through the sources in order: nothing set, the shared text endpoint, then a variable or
// file entry of the kind's own. The steps build on each other, since the variables set early stay
// set to the end.
TEST_F(MediaEndpointsTest, SettingsFallBackToTheTextEndpointAndNameTheVariableToSet) {
    // Nothing set: the problem names the model variable.
    auto none = runTask(MediaSettings::load(server->context().dataDirectory, MediaSettings::Kind::Image));
    EXPECT_FALSE(none.usable());
    EXPECT_TRUE(none.problem.contains("QUARNHOLD_IMAGE_MODEL")) << none.problem.toStdString();

    // The model alone uses the text endpoint and its key.
    configureModel();
    env.set(server::ModelSettings::ApiKeyVariable, "sk-shared-key");
    env.set(MediaSettings::SpeechModelVariable, "tts-1");
    auto speech = runTask(MediaSettings::load(server->context().dataDirectory, MediaSettings::Kind::Speech));
    ASSERT_TRUE(speech.usable()) << speech.problem.toStdString();
    // No speech address is set yet, so this is the text endpoint's address.
    EXPECT_EQ(speech.endpoint.baseUrl, provider.url("/v1").toString());
    EXPECT_EQ(speech.endpoint.apiKey, "sk-shared-key");
    // Neither the environment nor a file names a voice at this point, so this is the built-in
    // default.
    EXPECT_EQ(speech.voice, "alloy");

    // Its own base URL wins; the file's keys count when no variable is set.
    env.set(MediaSettings::SpeechBaseUrlVariable, "http://127.0.0.1:9/v1/");
    QFile file(server->context().dataDirectory + "/model.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file names no speech model, so speech keeps "tts-1" from the environment while
    // transcription gets its model from here.
    file.write(R"({"transcribe_model": "whisper-1", "speech_voice": "nova"})");
    // Closing writes out what QFile still buffers; the load below opens the file by its path and
    // could otherwise find it empty.
    file.close();
    // Settings are a value fixed at loading, so the changed variable and the new file show only
    // after another load.
    speech = runTask(MediaSettings::load(server->context().dataDirectory, MediaSettings::Kind::Speech));
    // The address was set as ".../v1/" and comes back without its last slash, so a path that
    // starts with a slash can be appended to it.
    EXPECT_EQ(speech.endpoint.baseUrl, "http://127.0.0.1:9/v1");
    EXPECT_EQ(speech.voice, "nova");
    const auto hearing = runTask(MediaSettings::load(server->context().dataDirectory, MediaSettings::Kind::Transcription));
    EXPECT_EQ(hearing.endpoint.model, "whisper-1");
    // The address set for speech does not carry over: transcription has none of its own and still
    // falls back to the text endpoint.
    EXPECT_EQ(hearing.endpoint.baseUrl, provider.url("/v1").toString());

    // A model without any endpoint says which base variable to set.
    const auto homeless = MediaSettings::of(MediaSettings::Kind::Image, {}, "gpt-image-1");
    // Here the model is known and the address is empty, so the problem names the address variable,
    // not the model variable as in the first step.
    EXPECT_TRUE(homeless.problem.contains("QUARNHOLD_IMAGE_BASE_URL")) << homeless.problem.toStdString();
}

TEST_F(MediaEndpointsTest, AnImageTakeComesFromTheEndpointAndIsKeptUnderThePersonsPath) {
    configureImages();
    // The reply has to be in place before the request, because the route calls the provider while
    // the caller waits.
    provider.on("POST", "/v1/images/generations").reply(pictureAnswer(pngOf(Qt::red)));
    const auto made = picture({{"prompt", "a red square"}, {"aspectRatio", "9:16"}, {"surface", "agent_chat"}});
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString url = json::string(json(made), "url");
    EXPECT_EQ(json::string(json(made), "modelId"), "fake-image");

    const RecordedRequest sent = provider.requestsTo("POST", "/v1/images/generations").first();
    EXPECT_EQ(sent.json()["model"], "fake-image");
    EXPECT_EQ(sent.json()["prompt"], "a red square");
    // The tall "9:16" shape is sent as a pixel size, 1024x1536, which is 2:3 and not exactly the
    // shape asked for.
    EXPECT_EQ(sent.json()["size"], "1024x1536");
    EXPECT_EQ(sent.json()["response_format"], "b64_json");
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-media-secret-99");

    // Only the start of the path is compared, since the rest of the name is chosen by the server.
    // The "users/ann/" part ties the picture to the person who asked.
    EXPECT_TRUE(cloud().storage().refFromURL(url).fullPath().startsWith("users/ann/generated/studio_imggen-"));
    // Fetches by the address alone, with no token passed, as a picture view given just the URL
    // would.
    const auto fetched = runTask(platform::net::get(QUrl(url)));
    ASSERT_EQ(fetched.status, 200);
    // Decoding and comparing one pixel proves that the stored bytes are the provider's picture; a
    // status of 200 alone would not.
    EXPECT_EQ(QImage::fromData(fetched.body).pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(MediaEndpointsTest, PictureRequestsWithoutAnEndpointSayWhichVariableToSet) {
    const auto refused = picture({{"prompt", "a cat"}, {"aspectRatio", "1:1"}});
    EXPECT_EQ(refused.status, 501);
    EXPECT_TRUE(detail(refused).contains("QUARNHOLD_IMAGE_MODEL"));
    EXPECT_EQ(json::string(json(refused), "message"), detail(refused)) << "the image take reads \"message\"";
    // The same route without a token answers 401 although no model is set, so the sign-in check
    // comes before the settings check.
    EXPECT_EQ(call("POST", server::MediaEndpoints::PicturePath, R"({"prompt":"x"})").status, 401);
}

// Runs one table of bad replies through the same route. Each row gives the provider's reply, the
// status the caller must see and words the detail must contain.
TEST_F(MediaEndpointsTest, BadPictureAnswersAreReadableFailuresThatNeverQuoteTheKey) {
    configureImages();
    struct Case {
        const char *what;
        FakeReply reply;
        int status;
        const char *says;
    };
    // The provider's own 401 reaches the caller as 424, so it cannot be mistaken for this server's
    // 401 for a missing sign-in. A 200 whose content is unusable becomes 502. The first row puts
    // the key into the provider's message on purpose, to show it replaced by "***".
    const std::vector<Case> cases{
        {"refusal", FakeReply::jsonValue(401, {{"error", {{"message", "bad key sk-media-secret-99"}}}}), 424, "answered 401: bad key ***"},
        {"not a picture", pictureAnswer("GIF89a but not really"), 502, "not a picture"},
        {"no b64_json", FakeReply::jsonValue(200, {{"data", {{{"url", "https://elsewhere/x.png"}}}}}), 502, "no \"b64_json\""},
        {"not JSON", FakeReply::text(200, "<html>busy</html>", "text/html"), 502, "sent no picture"},
    };
    for (const Case &c : cases) {
        // Setting the same route again puts the new reply in place of the last, so each round sees
        // its own row.
        provider.on("POST", "/v1/images/generations").reply(c.reply);
        const auto failed = picture({{"prompt", "anything"}});
        EXPECT_EQ(failed.status, c.status) << c.what;
        EXPECT_TRUE(detail(failed).contains(QString::fromUtf8(c.says))) << c.what << ": " << detail(failed).toStdString();
        // Searches the whole raw body and not just the detail, so a key leaking through another
        // field is caught too.
        EXPECT_FALSE(failed.body.contains("sk-media-secret-99")) << c.what;
    }
    // Too long a prompt never leaves.
    const int before = provider.requests().size();
    // One character over the limit is the shortest prompt that must be refused.
    const auto tooLong = picture({{"prompt", QString(MediaEndpoint::PromptLimit + 1, u'a').toStdString()}});
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(provider.requests().size(), before);
}

TEST_F(MediaEndpointsTest, AvatarPortraitsComeFromTheEndpointAndAreDrawnHereWhenItFails) {
    configureImages();
    provider.on("POST", "/v1/images/generations").reply(pictureAnswer(pngOf(Qt::blue)));
    // The endpoint may take minutes: the job is answered at once and the picture lands on it.
    const auto started = call("POST", "/avatars/start", R"({"username":"Nova","avatar_description":"a calm astronomer"})", token);
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const QString job = json::string(json(started), "execution_id");
    // The start answer carries only an id, so the test polls the process document. On a timeout
    // the message shows the status it was stuck at.
    ASSERT_TRUE(waitUntil([&] { return process(job).value("status").toString() == "completed"; })) << "status "
        << process(job).value("status").toString().toStdString();
    // This local name hides the picture() helper for the rest of the test, so the helper cannot be
    // called by its bare name below.
    const QString picture = process(job).value("image_url").toString();
    EXPECT_EQ(QImage::fromData(runTask(platform::net::get(QUrl(picture))).body).pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_TRUE(QString::fromStdString(provider.requests().last().json()["prompt"]).contains("a calm astronomer"));

    // Another portrait for the avatar dialog: an execution id whose process document the
    // dialog listens to; then the same with the endpoint down.
    const auto made = call("POST", "/avatars/generate-image",
                           R"({"user_id":"ann","avatar_name":"Nova","description":"smiling","requested_style":"watercolour"})", token);
    ASSERT_EQ(made.status, 200);
    const QString again = json::string(json(made), "execution_id");
    ASSERT_FALSE(again.isEmpty());
    // The wait must come before the provider's last request is read: until the job has run, the
    // last request may still be the one for the first portrait.
    ASSERT_TRUE(waitUntil([&] { return process(again).value("status").toString() == "completed"; }));
    EXPECT_TRUE(QString::fromStdString(provider.requests().last().json()["prompt"]).contains("watercolour"));
    EXPECT_EQ(QImage::fromData(runTask(platform::net::get(QUrl(process(again).value("image_url").toString()))).body).pixelColor(1, 1),
              QColor(Qt::blue));

    // From here the provider answers 500. The job must still end as "completed", now with a
    // portrait drawn by the server itself.
    provider.on("POST", "/v1/images/generations").reply(500, R"({"error":{"message":"down"}})");
    const auto drawn = call("POST", "/avatars/generate-image", R"({"user_id":"ann","avatar_name":"Nova"})", token);
    ASSERT_EQ(drawn.status, 200);
    const QString third = json::string(json(drawn), "execution_id");
    ASSERT_TRUE(waitUntil([&] { return process(third).value("status").toString() == "completed"; }));
    const QByteArray png = runTask(platform::net::get(QUrl(process(third).value("image_url").toString()))).body;
    // Compares the files byte for byte, which works only as long as drawing the same name gives
    // the same PNG each time.
    EXPECT_EQ(png, server::drawnPortrait("Nova"));
    // The token is ann's while the body names bob: the person in the body must be the one signed
    // in.
    EXPECT_EQ(call("POST", "/avatars/generate-image", R"({"user_id":"bob","avatar_name":"X"})", token).status, 403);
}

TEST_F(MediaEndpointsTest, WithoutAnEndpointTheAvatarDialogsPortraitIsDrawnBeforeTheAnswer) {
    const auto made = call("POST", "/avatars/generate-image", R"({"user_id":"ann","avatar_name":"Orion"})", token);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString job = json::string(json(made), "execution_id");
    // Read once, without waitUntil, on purpose: with no endpoint the document must already be
    // complete when the answer arrives. Polling here would hide a late write.
    EXPECT_EQ(process(job).value("status").toString(), "completed") << "the dialog's first read finds it";
    // The picture address is both in the answer and on the document, and the two must agree.
    EXPECT_EQ(process(job).value("image_url").toString(), json::string(json(made), "image_url"));
    EXPECT_EQ(runTask(platform::net::get(QUrl(json::string(json(made), "image_url")))).body, server::drawnPortrait("Orion"));
}

TEST_F(MediaEndpointsTest, APostPictureIsMadeInTheBackgroundOnItsProcessDocument) {
    // The valid request. The refusals below copy it and change one field each, so a refusal can be
    // traced to that field.
    const Json post{{"user_id", "ann"},
                    {"post_image_data",
                     {{"post_text", "Sunday hike"}, {"image_description", "a foggy ridge at dawn"}, {"avatar_data", {{"name", "Nova"}}},
                      {"use_reference_images", false}, {"reference_images", Json::array()}}},
                    {"post_list_id", "default"},
                    {"post_number", 2}};
    const auto unset = call("POST", server::MediaEndpoints::PostPicturePath, dumpJson(post), token);
    EXPECT_EQ(unset.status, 501);
    EXPECT_TRUE(json::string(json(unset), "message").contains("QUARNHOLD_IMAGE_MODEL")) << unset.body.toStdString();
    // This route reports failure in a "success" flag and a "message" besides the status, so both
    // are checked.
    EXPECT_EQ(json(unset)["success"], false);

    configureImages();
    Json other = post;
    other["user_id"] = "bob";
    EXPECT_EQ(call("POST", server::MediaEndpoints::PostPicturePath, dumpJson(other), token).status, 403);
    Json empty = post;
    // Replaces the whole object, so the image description and the avatar go too. What is left is
    // one blank, which does not count as something to draw.
    empty["post_image_data"] = {{"post_text", " "}};
    EXPECT_EQ(call("POST", server::MediaEndpoints::PostPicturePath, dumpJson(empty), token).status, 400);
    // None of the three refused requests may have reached the provider, which could charge for a
    // picture.
    EXPECT_EQ(provider.requests().size(), 0);

    provider.on("POST", "/v1/images/generations").reply(pictureAnswer(pngOf(Qt::green)));
    const auto started = call("POST", server::MediaEndpoints::PostPicturePath, dumpJson(post), token);
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    EXPECT_EQ(json(started)["success"], true);
    const QString id = json::string(json(started), "execution_id");
    ASSERT_TRUE(waitUntil([&] { return process(id).value("status").toString() == "completed"; }));
    EXPECT_EQ(process(id).value("execution_id").toString(), id) << "the creator ignores documents of other executions";
    const QString url = process(id).value("image_url").toString();
    EXPECT_TRUE(cloud().storage().refFromURL(url).fullPath().startsWith("users/ann/generated/post_image-"));
    EXPECT_EQ(QImage::fromData(runTask(platform::net::get(QUrl(url))).body).pixelColor(2, 2), QColor(Qt::green));
    const QString prompt = QString::fromStdString(provider.requests().last().json()["prompt"]);
    // Both the wanted scene and the avatar's name must reach the provider, though they sit in
    // different parts of the request.
    EXPECT_TRUE(prompt.contains("a foggy ridge at dawn") && prompt.contains("Nova")) << prompt.toStdString();

    // An answer that is not a picture fails the process with words, and nothing is stored.
    provider.on("POST", "/v1/images/generations").reply(pictureAnswer("not a picture at all"));
    // The start still gives an execution id. The bad picture comes to light only in the
    // background, so the failure is read from the process document and not from this answer.
    const QString failing = json::string(json(call("POST", server::MediaEndpoints::PostPicturePath, dumpJson(post), token)), "execution_id");
    ASSERT_TRUE(waitUntil([&] { return process(failing).value("status").toString() == "failed"; }));
    EXPECT_TRUE(process(failing).value("error_message").toString().contains("not a picture"));
    // The field must be absent, not just empty, so a listener that tests for its presence does not
    // show a broken picture.
    EXPECT_FALSE(process(failing).contains("image_url"));
    EXPECT_FALSE(process(failing).value("error_message").toString().contains("foggy")) << "the prompt is not repeated";
}

// Starts each test with a stored carousel draft of ann's. The draft has three pictures but words
// for the first slide only, so tests can tell stored words from missing ones.
class CarouselSlides : public MediaEndpointsTest {
protected:
    // The base SetUp has to run first, because writing the draft needs the cloud it brings up. The
    // path member is already set by then, since members are initialised on construction.
    void SetUp() override {
        MediaEndpointsTest::SetUp();
        CloudAdmin(cloud().db()).set(draft, platform::cloud::CloudMap::fromJson(Json{
            {"content_type", "carousel"},
            {"image_urls", {"https://c/0.png", "https://c/1.png", "https://c/2.png"}},
            {"slides", {{{"scene_prompt", "a bright kitchen"}, {"headline", "Start here"}}}}}));
    }
    platform::net::Response slideInfo(const char *user = "ann", const char *id = "draft-carousel-7") {
        return call("POST", "/api/v1/content-plans/carousel/slide-info", dumpJson(Json{{"user_id", user}, {"draft_id", id}}), token);
    }
    // Takes the body by value and fills in the person and the draft only where the test left them
    // out, so a test can still name another draft, as the 404 check does.
    platform::net::Response regenerate(Json body) {
        body["user_id"] = body.value("user_id", "ann");
        body["draft_id"] = body.value("draft_id", "draft-carousel-7");
        return call("POST", "/api/v1/content-plans/carousel/regenerate-slide", dumpJson(body), token);
    }
    // The last part must stay equal to the default draft id in the two helpers above, or they
    // would ask for a draft that was never stored.
    const QString draft = QStringLiteral("users/ann/social_post_drafts/draft-carousel-7");
};

TEST_F(CarouselSlides, SlideInfoReadsThePersonsDraft) {
    const auto info = slideInfo();
    ASSERT_EQ(info.status, 200) << info.body.toStdString();
    const Json slides = json(info)["slides"];
    ASSERT_EQ(slides.size(), 3u) << "one per picture, though only the first keeps its words";
    EXPECT_EQ(slides[0]["slot"], 0);
    EXPECT_EQ(slides[0]["scene_prompt"], "a bright kitchen");
    EXPECT_EQ(slides[2]["slot"], 2);
    EXPECT_EQ(slides[2]["image_url"], "https://c/2.png");
    // Null means that no slide is being made again. The field is there even though the stored
    // draft does not have it.
    EXPECT_TRUE(json(info)["regen_slot"].is_null());
    EXPECT_EQ(slideInfo("bob").status, 403);
    EXPECT_EQ(slideInfo("ann", "draft-carousel-none").status, 404);
    // An id that holds a path gets the same 404 as an id without a draft, so the answer tells
    // nothing about other documents.
    EXPECT_EQ(slideInfo("ann", "../../x").status, 404);
}

TEST_F(CarouselSlides, ASlideIsMadeAgainThroughThePictureEndpoint) {
    // Slots count from zero: slot 1 is the second slide, and with three pictures the valid slots
    // are 0 to 2.
    const auto unset = regenerate({{"slot", 1}, {"scene_prompt", "a rainy street"}});
    EXPECT_EQ(unset.status, 501);
    EXPECT_TRUE(detail(unset).contains("QUARNHOLD_IMAGE_MODEL")) << "the viewer's sheet shows the detail";

    configureImages();
    EXPECT_EQ(regenerate({{"slot", 3}, {"scene_prompt", "x"}}).status, 400) << "no slide 4";
    EXPECT_EQ(regenerate({{"slot", "one"}}).status, 400);
    // Only slot 0 has a stored scene, so slot 1 without a prompt leaves nothing to draw from. The
    // same call for slot 0 is accepted further down.
    EXPECT_EQ(regenerate({{"slot", 1}}).status, 400) << "nothing says what slide 2 shows";
    EXPECT_EQ(regenerate({{"slot", 1}, {"draft_id", "draft-carousel-8"}, {"scene_prompt", "x"}}).status, 404);
    // Bad slots, missing words and an unknown draft are all refused before the provider is called.
    EXPECT_EQ(provider.requests().size(), 0);

    provider.on("POST", "/v1/images/generations").reply(pictureAnswer(pngOf(Qt::yellow)));
    const auto accepted =
        regenerate({{"slot", 1}, {"scene_prompt", "a rainy street"}, {"headline", "Step two"}, {"user_references", {"https://r/1.jpg"}}});
    ASSERT_EQ(accepted.status, 200) << accepted.body.toStdString();
    // Asks the server for the draft again on each use, so the wait and the checks after it see the
    // current state of the second slide.
    auto slide = [&] { return json(slideInfo())["slides"][1]; };
    // Waits for both signs: the new picture is in place and the slot is free again. While the slot
    // is taken, another request for the draft would be answered 409.
    ASSERT_TRUE(waitUntil([&] { return slide()["image_url"] != "https://c/1.png" && json(slideInfo())["regen_slot"].is_null(); }));
    const QString url = QString::fromStdString(slide()["image_url"]);
    EXPECT_EQ(QImage::fromData(runTask(platform::net::get(QUrl(url))).body).pixelColor(1, 1), QColor(Qt::yellow));
    EXPECT_TRUE(cloud().storage().refFromURL(url).fullPath().startsWith("users/ann/generated/carousel-"));
    EXPECT_EQ(slide()["scene_prompt"], "a rainy street");
    EXPECT_EQ(slide()["headline"], "Step two");
    // References go in as plain addresses and come back as objects with a "url" field.
    EXPECT_EQ(slide()["references"][0]["url"], "https://r/1.jpg");
    EXPECT_EQ(json(slideInfo())["slides"][0]["image_url"], "https://c/0.png") << "the other slides stay";
    const QString prompt = QString::fromStdString(provider.requests().last().json()["prompt"]);
    EXPECT_TRUE(prompt.contains("a rainy street") && prompt.contains("Step two")) << prompt.toStdString();
    // The request named no shape, so the tall size is the route's own choice for carousel slides.
    EXPECT_EQ(provider.requests().last().json()["size"], "1024x1536");

    // The stored words serve when none are given; a failure frees the slot and keeps the picture.
    provider.on("POST", "/v1/images/generations").reply(500, R"({"error":{"message":"down"}})");
    // Accepted with 200 although the provider is down, since the provider is called only
    // afterwards. The failure shows up on the draft.
    ASSERT_EQ(regenerate({{"slot", 0}}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return json(slideInfo()).contains("regen_error"); }));
    // Read right after the error appears, without another wait, so the slot must be freed no later
    // than the error is written.
    EXPECT_TRUE(json(slideInfo())["regen_slot"].is_null());
    EXPECT_EQ(json(slideInfo())["slides"][0]["image_url"], "https://c/0.png");
    EXPECT_TRUE(QString::fromStdString(provider.requests().last().json()["prompt"]).contains("a bright kitchen"));

    // One slide at a time.
    CloudAdmin(cloud().db()).set(draft, platform::cloud::CloudMap::fromJson(Json{{"image_urls", {"https://c/0.png"}}, {"regen_slot", 0}}));
    // The regen_slot on the draft is enough to refuse. It was written by hand above, with no job
    // running behind it.
    EXPECT_EQ(regenerate({{"slot", 0}, {"scene_prompt", "x"}}).status, 409);
}

// Uses one server before and after a speech model is set, which shows the choice of engine being
// made per request.
TEST_F(MediaEndpointsTest, SpeechComesFromTheEndpointElseFromEspeak) {
    // No endpoint: espeak-ng speaks a WAV.
    const auto local = call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"Hello there"})", token);
    ASSERT_EQ(local.status, 200) << local.body.toStdString();
    EXPECT_EQ(local.header("x-speech-engine"), "espeak-ng");
    // Judges the type by the bytes themselves, so this holds whatever content type the answer
    // states.
    EXPECT_EQ(MediaEndpoint::audioTypeOf(local.body), "audio/wav");
    EXPECT_GT(local.body.size(), 10000) << "a second of speech or so";

    configureModel();
    env.set(MediaSettings::SpeechModelVariable, "tts-1");
    env.set(MediaSettings::SpeechVoiceVariable, "nova");
    provider.on("POST", "/v1/audio/speech").reply(FakeReply::text(200, kMp3, "audio/mpeg"));
    const auto spoken = call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"Hello there"})", token);
    ASSERT_EQ(spoken.status, 200);
    // The provider's audio is passed on byte for byte and is not converted to WAV.
    EXPECT_EQ(spoken.body, kMp3);
    EXPECT_EQ(spoken.header("content-type"), "audio/mpeg");
    const Json sent = provider.requests().last().json();
    EXPECT_EQ(sent["input"], "Hello there");
    EXPECT_EQ(sent["voice"], "nova");
    EXPECT_EQ(sent["model"], "tts-1");

    // A 200 with JSON is what a misdirected endpoint might send. It must become a 502 and not be
    // played as sound.
    provider.on("POST", "/v1/audio/speech").replyJson(200, {{"ok", true}});
    const auto notAudio = call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"Hello"})", token);
    EXPECT_EQ(notAudio.status, 502);
    EXPECT_TRUE(detail(notAudio).contains("not audio"));
    EXPECT_EQ(call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"  "})", token).status, 400);
    // One character over the limit. Too long a text answers 413 here, unlike too long a picture
    // prompt, which answers 400.
    const std::string tooLong = "{\"text\":\"" + std::string(MediaEndpoint::SpeechTextLimit + 1, 'a') + "\"}";
    EXPECT_EQ(call("POST", server::MediaEndpoints::SpeechPath, QByteArray::fromStdString(tooLong), token).status, 413);
}

TEST_F(MediaEndpointsTest, DictationGoesToTheTranscriptionEndpointAsAMultipartForm) {
    configureModel();
    env.set(MediaSettings::TranscribeModelVariable, "whisper-1");
    provider.on("POST", "/v1/audio/transcriptions").replyJson(200, {{"text", " Buy milk tomorrow. "}});
    // 3200 zero bytes are 1600 samples of 16 bits, a tenth of a second of silence at 16 kHz. The
    // content does not matter, since the provider's text is scripted.
    const QByteArray wav = platform::WavAudio::wrap(QByteArray(3200, '\0'), 16000);
    const auto heard = call("POST", server::MediaEndpoints::TranscriptionPath, wav, token);
    ASSERT_EQ(heard.status, 200) << heard.body.toStdString();
    // The scripted text has a blank at each end, which the route trims.
    EXPECT_EQ(json::string(json(heard), "text"), "Buy milk tomorrow.");
    EXPECT_EQ(json::string(json(heard), "engine"), "endpoint");
    const RecordedRequest sent = provider.requests().last();
    EXPECT_TRUE(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
    // In a multipart form an empty line parts a field's headers from its value, hence the double
    // line break. Matching the bytes checks that framing as well as the model name.
    EXPECT_TRUE(sent.body.contains("name=\"model\"\r\n\r\nwhisper-1\r\n")) << sent.body.left(400).toStdString();
    EXPECT_TRUE(sent.body.contains("filename=\"speech.wav\""));
    // The recording must lie in the form unchanged, zero bytes included; code that treated it as
    // text would cut it short.
    EXPECT_TRUE(sent.body.contains(wav));

    provider.on("POST", "/v1/audio/transcriptions").reply(429, R"({"error":{"message":"slow down"}})");
    const auto limited = call("POST", server::MediaEndpoints::TranscriptionPath, wav, token);
    EXPECT_EQ(limited.status, 429) << "a rate limit stays one, so the caller may wait and retry";
    EXPECT_TRUE(detail(limited).contains("answered 429: slow down"));
    // Bytes that are no known audio are the caller's mistake and get 400, even with an endpoint
    // set.
    EXPECT_EQ(call("POST", server::MediaEndpoints::TranscriptionPath, "plain words, no audio", token).status, 400);
}

// A round trip through two real engines: espeak-ng speaks a sentence, the route hears it without
// any endpoint, and the text must hold the main words.
TEST_F(MediaEndpointsTest, WithoutAnEndpointPocketSphinxHearsWhatEspeakSaid) {
    ASSERT_TRUE(server::OfflineTranscriber::available()) << "pocketsphinx-en-us is installed by scripts/bootstrap";
    struct Case {
        const char *said;
        QStringList mustHear;
    };
    // Only words that must be heard are listed. "what", for one, is left out of the second row, so
    // mishearing it does not fail the test.
    const std::vector<Case> cases{{"open the door please", {"open", "door", "please"}},
                                  {"what time is it", {"time", "is", "it"}},
                                  {"set a timer for ten minutes", {"ten", "minutes"}}};
    for (const Case &c : cases) {
        const auto heard = call("POST", server::MediaEndpoints::TranscriptionPath, spokenWav(c.said), token);
        ASSERT_EQ(heard.status, 200) << heard.body.toStdString();
        EXPECT_EQ(json::string(json(heard), "engine"), "pocketsphinx");
        // Splitting at blanks makes the check one of whole words: "it" must be a word of its own
        // and is not found inside "minutes".
        const QStringList words = json::string(json(heard), "text").split(u' ');
        for (const QString &word : c.mustHear) EXPECT_TRUE(words.contains(word)) << c.said << " heard as: " << words.join(u' ').toStdString();
    }

    // A compressed recording cannot be read here and says what to set instead.
    const auto mp3 = call("POST", server::MediaEndpoints::TranscriptionPath, kMp3, token);
    // The format is recognised but cannot be decoded locally, so the answer is 415 and not the 400
    // given to bytes that are no audio.
    EXPECT_EQ(mp3.status, 415);
    EXPECT_TRUE(detail(mp3).contains("QUARNHOLD_TRANSCRIBE_MODEL"));
}

TEST(WavAudio, StereoAtAnotherRateBecomesMono16k) {
    // 0.1 s of 48 kHz stereo: left 1000, right 3000.
    QByteArray pcm;
    // 4800 frames at 48000 a second are 0.1 s. A frame is two 16-bit samples, 4 bytes, so the loop
    // makes 19200 bytes.
    for (int i = 0; i < 4800; ++i) {
        const qint16 frame[2] = {1000, 3000};
        pcm.append(reinterpret_cast<const char *>(frame), 4);
    }
    QByteArray wav = platform::WavAudio::wrap(pcm, 48000);
    // In a WAV header the channel count starts at byte 22, low byte first. wrap() is given no
    // channel count, so the header is changed by hand to match the two-channel samples.
    wav[22] = 2;  // channels
    const auto mono = platform::WavAudio::mono16k(wav);
    // Must stop the test on failure, because the lines below read through the result.
    ASSERT_TRUE(mono);
    // 48 kHz to 16 kHz keeps a third of the frames: 4800 / 3 = 1600 samples, at 2 bytes each 3200
    // bytes.
    EXPECT_EQ(mono->size(), 1600 * 2);
    // (1000 + 3000) / 2 = 2000. Sample 100 lies well inside the sound, away from any effect at its
    // edges, and the margin of 20 allows for rounding in the conversion.
    EXPECT_NEAR(reinterpret_cast<const qint16 *>(mono->constData())[100], 2000, 20) << "the two channels' mean";
    // The right opening words with no usable chunks behind them must give an empty result, and so
    // must a compressed recording.
    EXPECT_FALSE(platform::WavAudio::mono16k("RIFF....WAVEjunk"));
    EXPECT_FALSE(platform::WavAudio::mono16k(kMp3));
}

// Manual time: a picture endpoint that never answers ends at the stated limit.
class MediaEndpointTimeTest : public ModelProxyFixture {};

// Calls the endpoint code directly with settings made in place, so the time measured is that of
// the picture call and no route or job adds to it.
TEST_F(MediaEndpointTimeTest, AnEndpointThatNeverAnswersFailsAtTheTimeLimit) {
    endpoint.on("POST", "/v1/images/generations").never();
    const auto settings = MediaSettings::of(MediaSettings::Kind::Image, provider.baseUrl(), "fake-image");
    ASSERT_TRUE(settings.usable());
    // Taken from the manual clock, as is the time at the end; real time would show almost nothing
    // of the wait.
    const qint64 start = clock->now().micros();
    const auto result = runWithClock(clock.clock, MediaEndpoint::image(settings, "late", "1024x1024"), 1s);
    EXPECT_EQ(result.status, 504);
    EXPECT_TRUE(result.error.contains("in time")) << result.error.toStdString();
    const auto waited = std::chrono::microseconds(clock->now().micros() - start);
    // The two bounds belong together: the call must not give up before the limit, nor run on much
    // beyond it. The 5 s of slack leave room for the clock being moved in steps and not
    // continuously.
    EXPECT_GE(waited, MediaEndpoint::ImageTimeLimit);
    EXPECT_LT(waited, MediaEndpoint::ImageTimeLimit + 5s);
}

} // namespace
