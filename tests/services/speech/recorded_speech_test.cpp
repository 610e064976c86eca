/*
 * Runs recorded dictation and speech output against a product server started on this computer. A
 * scripted input takes the microphone's place and passes samples to the recording engine, whose
 * transcript a session or the chat composer types at the cursor. Environment variables decide
 * whether the offline engine or a fake endpoint does the work. The speech tests swap the player
 * for a lambda that keeps the bytes. SetUp must bring up the secret store, the server, the origins
 * and the sign-in in that order before the engine is used, and TearDown undoes them before the
 * fixture's members go.
 */
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "kit/voice/desktop_voice_service.h"
#include "fake_server.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/home/scripted_lifecycle.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/media/wav_audio.h"
#include "run_task.h"
#include "server/product_server.h"
#include "services/speech/audio_input.h"
#include "services/speech/dictation_session.h"
#include "services/speech/dictation_target.h"
#include "services/speech/recorded_speech_to_text.h"
#include "services/speech/text_to_speech.h"
#include "spoken_speech.h"

using namespace qh;
using namespace qh::test;

namespace {

// A microphone that "records" the samples a test gives it.
class ScriptedInput final : public AudioInput {
public:
    bool present = true;
    bool running = false;
    bool available() const override { return present; }
    // Assigns and returns in one step: with no device, running stays false and the caller learns
    // that the start failed.
    bool start() override { return running = present; }
    void stop() override { running = false; }
    // Sends the samples in pieces of 3200 bytes, the last one shorter if need be: 16000 bytes make
    // five pieces, 8000 make 3200, 3200 and 1600, and empty input sends nothing. It does not look
    // at running, so a test starts the dictation first.
    void say(const QByteArray &pcm) {
        for (qsizetype at = 0; at < pcm.size(); at += 3200) emit samples(pcm.mid(at, 3200));
    }
};

struct NoteField final : DictationTarget {
    QString value;
    int at = -1;
    QString text() const override { return value; }
    int cursor() const override { return at; }
    void setText(const QString &t, int c) override {
        value = t;
        at = c;
    }
};

// What espeak-ng says, as the 16 kHz mono samples the microphone would give.
QByteArray spoken16k(const QString &words) {
    const std::optional<QByteArray> pcm = platform::WavAudio::mono16k(spokenWav(words));
    // EXPECT, not ASSERT, because a function that returns a value cannot use ASSERT; the next line
    // then gives empty samples instead of reading a missing result.
    EXPECT_TRUE(pcm) << "espeak-ng is installed by scripts/bootstrap";
    return pcm.value_or(QByteArray());
}

// Sets an environment variable for one scope and puts the earlier state back at the end. The name
// is kept as a pointer, so it must outlive the object, as a string literal does.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QString &value) : _name(name), _old(qgetenv(name)), _was(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedVariable() { _was ? qputenv(_name, _old) : qunsetenv(_name); }

private:
    const char *_name;
    QByteArray _old;
    // Tells an unset variable from an empty one, since qgetenv returns an empty array for both. It
    // is read in the initialiser list, before the constructor body overwrites the variable.
    bool _was;
};

// The app's side against the real product server of this computer, signed in as "ann".
class SpeechOnThisComputer : public ::testing::Test {
protected:
    void SetUp() override {
        // Swapped before the server starts and "ann" signs in, so whatever they store goes to
        // memory and not to the system's keychain.
        platform::keychain::SecretStore::setCurrent(&keychain);
        // Settings from the shell that runs the tests would otherwise send the offline cases to a
        // real endpoint.
        for (const char *name : {"QUARNHOLD_MODEL_BASE_URL", "QUARNHOLD_TRANSCRIBE_MODEL", "QUARNHOLD_SPEECH_MODEL"}) qunsetenv(name);
        server = std::make_unique<server::ProductServer>(server::ProductServer::Options{0, data.path(), &cloud()});
        ASSERT_TRUE(server->start());
        // The origin is asked of the server after its start, and the app's side is pointed at it
        // before anything signs in.
        EnvConfig::overrideOrigins(server->origin(), server->origin());
        CloudAuthAdmin admin(cloud());
        runTask(cloud().auth().signInWithCustomToken(admin.mintCustomToken(QStringLiteral("ann"))));
        // The engine owns the input; the raw pointer kept here is for the tests and is valid only
        // while the engine lives.
        engine = std::make_shared<RecordedSpeechToText>(std::unique_ptr<AudioInput>(input = new ScriptedInput));
    }
    void TearDown() override {
        engine.reset();
        // The server holds a pointer to the cloud project, so it has to go before the project is
        // shut down.
        server.reset();
        EnvConfig::resetOrigins();
        platform::cloud::CloudProject::shutdown();
        // The global pointer refers to a member of this fixture and must be cleared before that
        // member is destroyed.
        platform::keychain::SecretStore::setCurrent(nullptr);
    }
    // Called anew at each use; the server, the admin and the sign-in rely on getting the same
    // project back.
    platform::cloud::CloudProject &cloud() { return platform::cloud::CloudProject::initializeApp(); }

    platform::keychain::MemorySecretStore keychain;
    QTemporaryDir data;
    std::unique_ptr<server::ProductServer> server;
    ScriptedInput *input = nullptr;
    std::shared_ptr<RecordedSpeechToText> engine;
    std::shared_ptr<NoteField> field = std::make_shared<NoteField>();
    QStringList fatal;
    // The callbacks write into the fixture, so the session must end before it does, as a local of
    // the test body will.
    std::unique_ptr<DictationSession> session() {
        return std::make_unique<DictationSession>(engine, field, [] {}, [this](const QString &m) { fatal << m; });
    }
};

TEST_F(SpeechOnThisComputer, DictationTypesWhatEspeakSaidThroughTheOfflineEngine) {
    field->value = QStringLiteral("Note: ");
    // Position 6 is the end of "Note: ". That text already ends in a space, so no second one is
    // added before the words.
    field->at = 6;
    auto dictation = session();
    ASSERT_TRUE(runTask(dictation->start()));
    EXPECT_TRUE(input->running);
    input->say(spoken16k(QStringLiteral("the door is open")));
    // Recognition is real work here, so runTask is given 60 seconds.
    runTask(dictation->stop(), std::chrono::seconds(60));
    EXPECT_FALSE(input->running);
    EXPECT_EQ(field->value, "Note: the door is open");
    EXPECT_TRUE(fatal.isEmpty());
}

TEST_F(SpeechOnThisComputer, DictationTypesTheTranscriptionEndpointsWords) {
    FakeServer endpoint;
    endpoint.on("POST", "/v1/audio/transcriptions").replyJson(200, {{"text", "Call the bakery at noon."}});
    // The server and the engine exist already, so these settings work only if they are read at the
    // time of use. Being declared after the endpoint, they are also put back before it goes away.
    ScopedVariable base("QUARNHOLD_MODEL_BASE_URL", endpoint.url("/v1").toString());
    ScopedVariable model("QUARNHOLD_TRANSCRIBE_MODEL", "whisper-1");
    auto dictation = session();
    ASSERT_TRUE(runTask(dictation->start()));
    // Silence is enough, as the endpoint's answer is scripted and does not depend on the sound.
    input->say(QByteArray(16000, '\0'));
    runTask(dictation->stop());
    EXPECT_EQ(field->value, "Call the bakery at noon.");
    ASSERT_EQ(endpoint.requests().size(), 1) << "no partial results are asked of a paid endpoint";
    // The raw samples were wrapped in a WAV header for the upload.
    EXPECT_TRUE(endpoint.requests().first().body.contains("RIFF"));
}

// The chat composer's microphone, end to end: recorded from the input, transcribed by the
// endpoint through the product server, typed at the composer's cursor.
TEST_F(SpeechOnThisComputer, DictationIntoTheChatComposerTypesTheEndpointsWords) {
    FakeServer endpoint;
    endpoint.on("POST", "/v1/audio/transcriptions").replyJson(200, {{"text", "Water the plants."}});
    ScopedVariable base("QUARNHOLD_MODEL_BASE_URL", endpoint.url("/v1").toString());
    ScopedVariable model("QUARNHOLD_TRANSCRIBE_MODEL", "whisper-1");
    auto chat = std::make_shared<SearchAgentController>(std::make_unique<ScriptedLifecycle>());
    chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
    chat->setSpeechEngine(engine);
    chat->composer()->setComposerText(QStringLiteral("Today: "));
    // Position 7 is the end of "Today: ", where the transcript has to go.
    chat->composer()->setComposerCursor(7);
    runTask(chat->toggleRecording());
    ASSERT_TRUE(chat->isRecording());
    EXPECT_TRUE(input->running);
    input->say(QByteArray(32000, '\0'));
    // The second toggle stops the recording and runs until the transcript has been typed, so the
    // text can be checked straight after.
    runTask(chat->toggleRecording(), std::chrono::seconds(30));
    EXPECT_FALSE(chat->isRecording());
    EXPECT_FALSE(input->running);
    EXPECT_EQ(chat->composer()->composerText(), "Today: Water the plants.");
}

TEST_F(SpeechOnThisComputer, WithoutAMicrophoneDictationDoesNotStart) {
    // The flag is read on demand, so clearing it after the engine was built still counts.
    input->present = false;
    auto dictation = session();
    EXPECT_FALSE(runTask(dictation->start()));
    EXPECT_FALSE(input->running);
    // The toast names the cause, which the person can mend.
    EXPECT_EQ(dictation->unavailableReason(), "no microphone was found, or no sound server is running");
}

TEST_F(SpeechOnThisComputer, AFailingEndpointEndsTheDictationWithoutWordsAndWithoutHanging) {
    FakeServer endpoint;
    endpoint.on("POST", "/v1/audio/transcriptions").reply(500, R"({"error":{"message":"down"}})");
    ScopedVariable base("QUARNHOLD_MODEL_BASE_URL", endpoint.url("/v1").toString());
    ScopedVariable model("QUARNHOLD_TRANSCRIBE_MODEL", "whisper-1");
    QStringList errors;
    // Watches the engine itself, one level below the session, to see the failure's own text.
    QObject::connect(engine.get(), &SpeechToText::error, [&](const QString &e) { errors << e; });
    auto dictation = session();
    ASSERT_TRUE(runTask(dictation->start()));
    input->say(QByteArray(16000, '\0'));
    runTask(dictation->stop());
    EXPECT_FALSE(dictation->isListening());
    EXPECT_EQ(field->value, "");
    ASSERT_EQ(errors.size(), 1);
    // Both the endpoint's status and the message inside its JSON body must survive the way through
    // the server.
    EXPECT_TRUE(errors.first().contains("answered 500: down")) << errors.first().toStdString();
}

TEST_F(SpeechOnThisComputer, SpeechOutComesFromTheEndpointElseFromEspeak) {
    TextToSpeech tts;
    QList<QByteArray> played;
    // Stands in for the player: it keeps the bytes and reports success, so no sound device is
    // needed.
    tts.play = [&](QByteArray bytes, QByteArray) -> QCoro::Task<bool> {
        played << bytes;
        co_return true;
    };
    EXPECT_TRUE(runTask(tts.speak(QStringLiteral("Good morning"))));
    ASSERT_EQ(played.size(), 1);
    EXPECT_TRUE(played[0].startsWith("RIFF")) << "espeak-ng's WAV";
    EXPECT_FALSE(tts.speaking());

    FakeServer endpoint;
    // The length 10 is given because the literal contains zero bytes; without it the array would
    // end at the first one.
    const QByteArray mp3 = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(100, 'x');
    endpoint.on("POST", "/v1/audio/speech").reply(FakeReply::text(200, mp3, "audio/mpeg"));
    ScopedVariable base("QUARNHOLD_MODEL_BASE_URL", endpoint.url("/v1").toString());
    ScopedVariable model("QUARNHOLD_SPEECH_MODEL", "tts-1");
    EXPECT_TRUE(runTask(tts.speak(QStringLiteral("Good morning"))));
    ASSERT_EQ(played.size(), 2);
    EXPECT_EQ(played[1], mp3);

    // A failing endpoint: nothing plays, and speaking ends.
    endpoint.on("POST", "/v1/audio/speech").reply(503, R"({"error":{"message":"busy"}})");
    // The choice of espeak-ng depends on the settings, not on the outcome: once an endpoint is
    // set, its failure does not bring espeak-ng back.
    EXPECT_FALSE(runTask(tts.speak(QStringLiteral("Good morning"))));
    EXPECT_EQ(played.size(), 2);
    EXPECT_FALSE(tts.speaking());
}

// A reply read aloud: cleaned for speech, spoken by the speech endpoint through the product
// server, and played.
TEST_F(SpeechOnThisComputer, ASpokenReplyComesFromTheSpeechEndpoint) {
    FakeServer endpoint;
    const QByteArray mp3 = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(300, 'y');
    endpoint.on("POST", "/v1/audio/speech").reply(FakeReply::text(200, mp3, "audio/mpeg"));
    ScopedVariable base("QUARNHOLD_MODEL_BASE_URL", endpoint.url("/v1").toString());
    ScopedVariable model("QUARNHOLD_SPEECH_MODEL", "tts-1");
    ScopedVariable voice("QUARNHOLD_SPEECH_VOICE", "nova");
    DesktopVoiceService voiceService;
    voiceService.start();
    QList<QByteArray> played;
    voiceService.tts().play = [&](QByteArray bytes, QByteArray) -> QCoro::Task<bool> {
        played << bytes;
        co_return true;
    };
    runTask(voiceService.speak(QStringLiteral("**Done.** See [the list](https://x.test/l) below.")));
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played[0], mp3);
    const RecordedRequest sent = endpoint.requestsTo("POST", "/v1/audio/speech").first();
    // The bold marks and the link's address are dropped, while the link's label stays in the
    // sentence.
    EXPECT_EQ(sent.json()["input"], "Done. See the list below.");
    EXPECT_EQ(sent.json()["voice"], "nova");
    EXPECT_EQ(sent.json()["model"], "tts-1");
    EXPECT_FALSE(voiceService.speaking());
}

} // namespace
