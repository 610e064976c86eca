#include <QBuffer>
#include <QFile>
#include <QImage>
#include "clock_support.h"
#include "fake_server.h"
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
QByteArray pngOf(QColor colour, int size = 32) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

FakeReply pictureAnswer(const QByteArray &bytes) {
    return FakeReply::jsonValue(200, {{"created", 1}, {"data", {{{"b64_json", bytes.toBase64().toStdString()}}}}});
}

// What espeak-ng says, as a WAV file at its own rate.
QByteArray spokenWav(const QString &text) {
    // The Klatt variant is the espeak-ng voice the US English model hears best.
    const auto spoken = server::EspeakVoice::speak(text, QStringLiteral("en-us+klatt2"), 150);
    EXPECT_TRUE(spoken.ok);
    return platform::WavAudio::wrap(spoken.pcm, server::EspeakVoice::sampleRate());
}

const QByteArray kMp3 = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(200, '\x55');

class MediaEndpointsTest : public ModelEndpointFixture {
protected:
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
};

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
    EXPECT_EQ(speech.endpoint.baseUrl, provider.url("/v1").toString());
    EXPECT_EQ(speech.endpoint.apiKey, "sk-shared-key");
    EXPECT_EQ(speech.voice, "alloy");

    // Its own base URL wins; the file's keys count when no variable is set.
    env.set(MediaSettings::SpeechBaseUrlVariable, "http://127.0.0.1:9/v1/");
    QFile file(server->context().dataDirectory + "/model.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"transcribe_model": "whisper-1", "speech_voice": "nova"})");
    file.close();
    speech = runTask(MediaSettings::load(server->context().dataDirectory, MediaSettings::Kind::Speech));
    EXPECT_EQ(speech.endpoint.baseUrl, "http://127.0.0.1:9/v1");
    EXPECT_EQ(speech.voice, "nova");
    const auto hearing = runTask(MediaSettings::load(server->context().dataDirectory, MediaSettings::Kind::Transcription));
    EXPECT_EQ(hearing.endpoint.model, "whisper-1");
    EXPECT_EQ(hearing.endpoint.baseUrl, provider.url("/v1").toString());

    // A model without any endpoint says which base variable to set.
    const auto homeless = MediaSettings::of(MediaSettings::Kind::Image, {}, "gpt-image-1");
    EXPECT_TRUE(homeless.problem.contains("QUARNHOLD_IMAGE_BASE_URL")) << homeless.problem.toStdString();
}

TEST_F(MediaEndpointsTest, AnImageTakeComesFromTheEndpointAndIsKeptUnderThePersonsPath) {
    configureImages();
    provider.on("POST", "/v1/images/generations").reply(pictureAnswer(pngOf(Qt::red)));
    const auto made = picture({{"prompt", "a red square"}, {"aspectRatio", "9:16"}, {"surface", "agent_chat"}});
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString url = json::string(json(made), "url");
    EXPECT_EQ(json::string(json(made), "modelId"), "fake-image");

    const RecordedRequest sent = provider.requestsTo("POST", "/v1/images/generations").first();
    EXPECT_EQ(sent.json()["model"], "fake-image");
    EXPECT_EQ(sent.json()["prompt"], "a red square");
    EXPECT_EQ(sent.json()["size"], "1024x1536");
    EXPECT_EQ(sent.json()["response_format"], "b64_json");
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-media-secret-99");

    EXPECT_TRUE(cloud().storage().refFromURL(url).fullPath().startsWith("users/ann/generated/studio_imggen-"));
    const auto fetched = runTask(platform::net::get(QUrl(url)));
    ASSERT_EQ(fetched.status, 200);
    EXPECT_EQ(QImage::fromData(fetched.body).pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(MediaEndpointsTest, PictureRequestsWithoutAnEndpointSayWhichVariableToSet) {
    const auto refused = picture({{"prompt", "a cat"}, {"aspectRatio", "1:1"}});
    EXPECT_EQ(refused.status, 501);
    EXPECT_TRUE(detail(refused).contains("QUARNHOLD_IMAGE_MODEL"));
    EXPECT_EQ(json::string(json(refused), "message"), detail(refused)) << "the image take reads \"message\"";
    EXPECT_EQ(call("POST", server::MediaEndpoints::PicturePath, R"({"prompt":"x"})").status, 401);
}

TEST_F(MediaEndpointsTest, BadPictureAnswersAreReadableFailuresThatNeverQuoteTheKey) {
    configureImages();
    struct Case {
        const char *what;
        FakeReply reply;
        int status;
        const char *says;
    };
    const std::vector<Case> cases{
        {"refusal", FakeReply::jsonValue(401, {{"error", {{"message", "bad key sk-media-secret-99"}}}}), 424, "answered 401: bad key ***"},
        {"not a picture", pictureAnswer("GIF89a but not really"), 502, "not a picture"},
        {"no b64_json", FakeReply::jsonValue(200, {{"data", {{{"url", "https://elsewhere/x.png"}}}}}), 502, "no \"b64_json\""},
        {"not JSON", FakeReply::text(200, "<html>busy</html>", "text/html"), 502, "sent no picture"},
    };
    for (const Case &c : cases) {
        provider.on("POST", "/v1/images/generations").reply(c.reply);
        const auto failed = picture({{"prompt", "anything"}});
        EXPECT_EQ(failed.status, c.status) << c.what;
        EXPECT_TRUE(detail(failed).contains(QString::fromUtf8(c.says))) << c.what << ": " << detail(failed).toStdString();
        EXPECT_FALSE(failed.body.contains("sk-media-secret-99")) << c.what;
    }
    // Too long a prompt never leaves.
    const int before = provider.requests().size();
    const auto tooLong = picture({{"prompt", QString(MediaEndpoint::PromptLimit + 1, u'a').toStdString()}});
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(provider.requests().size(), before);
}

TEST_F(MediaEndpointsTest, AvatarPortraitsComeFromTheEndpointAndAreDrawnHereWhenItFails) {
    configureImages();
    provider.on("POST", "/v1/images/generations").reply(pictureAnswer(pngOf(Qt::blue)));
    const auto started = call("POST", "/avatars/start", R"({"username":"Nova","avatar_description":"a calm astronomer"})", token);
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const QString job = json::string(json(started), "execution_id");
    const QString picture = runTask(cloud().db().doc("generation_processes/" + job).get()).data().value("image_url").toString();
    EXPECT_EQ(QImage::fromData(runTask(platform::net::get(QUrl(picture))).body).pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_TRUE(QString::fromStdString(provider.requests().last().json()["prompt"]).contains("a calm astronomer"));

    // The picture route for another portrait, then the same with the endpoint down.
    const auto made = call("POST", "/avatars/generate-image",
                           R"({"user_id":"ann","avatar_name":"Nova","description":"smiling","requested_style":"watercolour"})", token);
    ASSERT_EQ(made.status, 200);
    EXPECT_TRUE(QString::fromStdString(provider.requests().last().json()["prompt"]).contains("watercolour"));
    provider.on("POST", "/v1/images/generations").reply(500, R"({"error":{"message":"down"}})");
    const auto drawn = call("POST", "/avatars/generate-image", R"({"user_id":"ann","avatar_name":"Nova"})", token);
    ASSERT_EQ(drawn.status, 200);
    const QByteArray png = runTask(platform::net::get(QUrl(json::string(json(drawn), "image_url")))).body;
    EXPECT_EQ(png, server::drawnPortrait("Nova"));
    EXPECT_EQ(call("POST", "/avatars/generate-image", R"({"user_id":"bob","avatar_name":"X"})", token).status, 403);
}

TEST_F(MediaEndpointsTest, SpeechComesFromTheEndpointElseFromEspeak) {
    // No endpoint: espeak-ng speaks a WAV.
    const auto local = call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"Hello there"})", token);
    ASSERT_EQ(local.status, 200) << local.body.toStdString();
    EXPECT_EQ(local.header("x-speech-engine"), "espeak-ng");
    EXPECT_EQ(MediaEndpoint::audioTypeOf(local.body), "audio/wav");
    EXPECT_GT(local.body.size(), 10000) << "a second of speech or so";

    configureModel();
    env.set(MediaSettings::SpeechModelVariable, "tts-1");
    env.set(MediaSettings::SpeechVoiceVariable, "nova");
    provider.on("POST", "/v1/audio/speech").reply(FakeReply::text(200, kMp3, "audio/mpeg"));
    const auto spoken = call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"Hello there"})", token);
    ASSERT_EQ(spoken.status, 200);
    EXPECT_EQ(spoken.body, kMp3);
    EXPECT_EQ(spoken.header("content-type"), "audio/mpeg");
    const Json sent = provider.requests().last().json();
    EXPECT_EQ(sent["input"], "Hello there");
    EXPECT_EQ(sent["voice"], "nova");
    EXPECT_EQ(sent["model"], "tts-1");

    provider.on("POST", "/v1/audio/speech").replyJson(200, {{"ok", true}});
    const auto notAudio = call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"Hello"})", token);
    EXPECT_EQ(notAudio.status, 502);
    EXPECT_TRUE(detail(notAudio).contains("not audio"));
    EXPECT_EQ(call("POST", server::MediaEndpoints::SpeechPath, R"({"text":"  "})", token).status, 400);
    const std::string tooLong = "{\"text\":\"" + std::string(MediaEndpoint::SpeechTextLimit + 1, 'a') + "\"}";
    EXPECT_EQ(call("POST", server::MediaEndpoints::SpeechPath, QByteArray::fromStdString(tooLong), token).status, 413);
}

TEST_F(MediaEndpointsTest, DictationGoesToTheTranscriptionEndpointAsAMultipartForm) {
    configureModel();
    env.set(MediaSettings::TranscribeModelVariable, "whisper-1");
    provider.on("POST", "/v1/audio/transcriptions").replyJson(200, {{"text", " Buy milk tomorrow. "}});
    const QByteArray wav = platform::WavAudio::wrap(QByteArray(3200, '\0'), 16000);
    const auto heard = call("POST", server::MediaEndpoints::TranscriptionPath, wav, token);
    ASSERT_EQ(heard.status, 200) << heard.body.toStdString();
    EXPECT_EQ(json::string(json(heard), "text"), "Buy milk tomorrow.");
    EXPECT_EQ(json::string(json(heard), "engine"), "endpoint");
    const RecordedRequest sent = provider.requests().last();
    EXPECT_TRUE(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(sent.body.contains("name=\"model\"\r\n\r\nwhisper-1\r\n")) << sent.body.left(400).toStdString();
    EXPECT_TRUE(sent.body.contains("filename=\"speech.wav\""));
    EXPECT_TRUE(sent.body.contains(wav));

    provider.on("POST", "/v1/audio/transcriptions").reply(429, R"({"error":{"message":"slow down"}})");
    const auto limited = call("POST", server::MediaEndpoints::TranscriptionPath, wav, token);
    EXPECT_EQ(limited.status, 429) << "a rate limit stays one, so the caller may wait and retry";
    EXPECT_TRUE(detail(limited).contains("answered 429: slow down"));
    EXPECT_EQ(call("POST", server::MediaEndpoints::TranscriptionPath, "plain words, no audio", token).status, 400);
}

TEST_F(MediaEndpointsTest, WithoutAnEndpointPocketSphinxHearsWhatEspeakSaid) {
    ASSERT_TRUE(server::OfflineTranscriber::available()) << "pocketsphinx-en-us is installed by scripts/bootstrap";
    struct Case {
        const char *said;
        QStringList mustHear;
    };
    const std::vector<Case> cases{{"open the door please", {"open", "door", "please"}},
                                  {"what time is it", {"time", "is", "it"}},
                                  {"set a timer for ten minutes", {"ten", "minutes"}}};
    for (const Case &c : cases) {
        const auto heard = call("POST", server::MediaEndpoints::TranscriptionPath, spokenWav(c.said), token);
        ASSERT_EQ(heard.status, 200) << heard.body.toStdString();
        EXPECT_EQ(json::string(json(heard), "engine"), "pocketsphinx");
        const QStringList words = json::string(json(heard), "text").split(u' ');
        for (const QString &word : c.mustHear) EXPECT_TRUE(words.contains(word)) << c.said << " heard as: " << words.join(u' ').toStdString();
    }

    // A compressed recording cannot be read here and says what to set instead.
    const auto mp3 = call("POST", server::MediaEndpoints::TranscriptionPath, kMp3, token);
    EXPECT_EQ(mp3.status, 415);
    EXPECT_TRUE(detail(mp3).contains("QUARNHOLD_TRANSCRIBE_MODEL"));
}

TEST(WavAudio, StereoAtAnotherRateBecomesMono16k) {
    // 0.1 s of 48 kHz stereo: left 1000, right 3000.
    QByteArray pcm;
    for (int i = 0; i < 4800; ++i) {
        const qint16 frame[2] = {1000, 3000};
        pcm.append(reinterpret_cast<const char *>(frame), 4);
    }
    QByteArray wav = platform::WavAudio::wrap(pcm, 48000);
    wav[22] = 2;  // channels
    const auto mono = platform::WavAudio::mono16k(wav);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->size(), 1600 * 2);
    EXPECT_NEAR(reinterpret_cast<const qint16 *>(mono->constData())[100], 2000, 20) << "the two channels' mean";
    EXPECT_FALSE(platform::WavAudio::mono16k("RIFF....WAVEjunk"));
    EXPECT_FALSE(platform::WavAudio::mono16k(kMp3));
}

// Manual time: a picture endpoint that never answers ends at the stated limit.
class MediaEndpointTimeTest : public ModelProxyFixture {};

TEST_F(MediaEndpointTimeTest, AnEndpointThatNeverAnswersFailsAtTheTimeLimit) {
    endpoint.on("POST", "/v1/images/generations").never();
    const auto settings = MediaSettings::of(MediaSettings::Kind::Image, provider.baseUrl(), "fake-image");
    ASSERT_TRUE(settings.usable());
    const qint64 start = clock->now().micros();
    const auto result = runWithClock(clock.clock, MediaEndpoint::image(settings, "late", "1024x1024"), 1s);
    EXPECT_EQ(result.status, 504);
    EXPECT_TRUE(result.error.contains("in time")) << result.error.toStdString();
    const auto waited = std::chrono::microseconds(clock->now().micros() - start);
    EXPECT_GE(waited, MediaEndpoint::ImageTimeLimit);
    EXPECT_LT(waited, MediaEndpoint::ImageTimeLimit + 5s);
}

} // namespace
