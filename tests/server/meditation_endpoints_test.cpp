/*
 * Drives the meditation endpoints over HTTP against a fake model endpoint, then checks the voice
 * and script classes directly. In the endpoint tests the model's scripted answer is set up first,
 * a generation is posted, and the id in the reply's header leads on to the timings, history,
 * stored session and replay. The model has to be configured before a generation can succeed, since
 * the server answers 503 otherwise. The plain TEST cases use no server: they call word alignment,
 * real speech and the cutting of a script into pieces. The two that speak skip themselves when the
 * voice reports a sample rate of 0.
 */
#include <QDir>
#include <QFile>
#include "fake_server.h"
#include "model_proxy_fixture.h"
#include "platform/json_fields.h"
#include "platform/os/shared_library.h"
#include "server/meditation/espeak_voice.h"
#include "server/meditation/meditation_script.h"

using namespace qh;
using namespace qh::test;

namespace {

// The meditation is dumped to a string before it goes into "content", because a chat completion
// carries the model's words as text. The server therefore has to parse JSON twice: the completion,
// then the answer inside it.
FakeReply scriptCompletion(const Json &content) {
    return FakeReply::jsonValue(200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", content.dump()}}}}}}});
}

// The title holds blanks and a comma so that header encoding shows. The script holds 28 spoken
// words and one pause marker, and it contains "of the" and "on the", pairs that the voice may
// report as one event.
const Json kMeditation = {{"title", "Quiet Morning, Soft Light"},
                          {"goal", "Settle after a restless week."},
                          {"chakras", {"Heart", "Root"}},
                          {"script", "Close your eyes and breathe in slowly. [pause:2] Let the breath leave you. Feel the weight of the day settle on the floor, "
                                     "steady and warm. Your shoulders soften."}};

// Accepts an ID3 tag or a bare MPEG frame, whose first eleven bits are all set: for FF FB, FB & E0
// gives E0. The casts to uchar matter where char is signed, as a byte of FF would then compare as
// -1. The size check keeps bytes[1] in range.
bool isMp3(const QByteArray &bytes) {
    return bytes.startsWith("ID3") || (bytes.size() > 1 && uchar(bytes[0]) == 0xFF && (uchar(bytes[1]) & 0xE0) == 0xE0);
}

class MeditationEndpointsTest : public ModelEndpointFixture {
protected:
    // The body names ann whoever asks; "as" replaces only the token. That lets a test send a body
    // and a token that disagree. An empty "as" means the fixture's own token.
    platform::net::Response generate(int minutes = 4, const QString &as = {}) {
        const Json body = {{"uid", "ann"},
                           {"journal_data", {{"entries", {{{"text", "I could not sleep, work kept circling."}, {"date", "2026-12-17T08:00:00Z"}}}},
                                             {"avatar", {{"name", "Ann"}}}}},
                           {"voice", "nathaniel"},
                           {"speed", 0.8},
                           {"duration", minutes},
                           {"custom_prompt", "letting go of work"}};
        return call("POST", "/meditation/generate_stream", dumpJson(body), as.isEmpty() ? token : as);
    }
    Json timestampsOf(const QString &id, int *status = nullptr) {
        const auto answer = call("GET", "/meditation/timestamps/" + id + "?uid=ann", {}, token);
        if (status) *status = answer.status;
        return parseJson(answer.body);
    }
};

TEST_F(MeditationEndpointsTest, AGenerationStreamsMp3WithItsHeadersThenTimesEveryWordAndKeepsTheSession) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(scriptCompletion(kMeditation));
    const auto answer = generate();
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_TRUE(isMp3(answer.body)) << answer.body.left(8).toHex().toStdString();
    const QString id = QString::fromUtf8(answer.header("x-meditation-id"));
    ASSERT_FALSE(id.isEmpty());
    // The title travels percent-encoded here, so the comma becomes %2C and each blank %20. The
    // replay further down gives the same title in plain text, so the two headers can't share one
    // expectation.
    EXPECT_EQ(answer.header("x-meditation-title"), "Quiet%20Morning%2C%20Soft%20Light");
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(answer.header("x-meditation-script"))), QString::fromStdString(kMeditation["script"]));
    EXPECT_EQ(answer.header("x-meditation-chakras"), "Heart,Root");
    // The generation's own reply carries no timings, only an empty list and the address to ask.
    // That is why the test polls for them below instead of reading this header.
    EXPECT_EQ(answer.header("x-meditation-timestamps"), "[]");
    // At 120 words a minute, 28 words last about 14 seconds and the marked pause adds 2, so a
    // duration above 40 can't come from speech alone.
    EXPECT_GT(answer.header("x-meditation-duration").toDouble(), 40) << "silences lengthen a short script towards the chosen minutes";
    EXPECT_TRUE(answer.header("x-meditation-timestamps-url").startsWith("/meditation/timestamps/" + id.toUtf8()));
    const Json asked = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    // Index 1 is the message that must hold both the journal entry and the custom prompt; a change
    // in the order of the prompt's messages breaks the two checks below.
    const std::string prompt = asked["messages"][1]["content"];
    EXPECT_NE(prompt.find("work kept circling"), std::string::npos);
    EXPECT_NE(prompt.find("letting go of work"), std::string::npos);

    Json timed;
    // Each poll overwrites "timed", so once the wait succeeds it holds the complete answer.
    // "words" below is a reference into it, so "timed" must not be assigned again while the test
    // still reads the words.
    ASSERT_TRUE(waitUntil([&] { timed = timestampsOf(id); return json::isTrue(timed, "complete"); }));
    const Json &words = timed["word_timestamps"];
    ASSERT_GE(words.size(), 17u);
    EXPECT_EQ(words[0]["word"], "Close");
    // Starting at -1 lets the first word begin at 0. Equal starts are accepted here; only a step
    // backwards fails.
    double last = -1;
    bool sawPause = false;
    for (const Json &w : words) {
        EXPECT_GE(w["start"].get<double>(), last) << "words come in spoken order";
        EXPECT_GE(w["end"].get<double>(), w["start"].get<double>());
        last = w["start"];
        sawPause |= w["word"] == "[pause:2]";
    }
    EXPECT_TRUE(sawPause);
    // The transcript is the script's own words, in its order (the voice joins "of the").
    QStringList shown;
    for (const Json &w : words) shown << QString::fromStdString(w["word"].get<std::string>());
    // Joining with single blanks works because the script has single blanks throughout. One lost,
    // doubled or moved word, or a missing pause marker, changes the string and fails the check.
    EXPECT_EQ(shown.join(' '), QString::fromStdString(kMeditation["script"]));

    const Json history = parseJson(call("GET", "/meditation/history?uid=ann&limit=20", {}, token).body);
    ASSERT_EQ(history["meditations"].size(), 1u);
    EXPECT_EQ(history["meditations"][0]["doc_id"], id.toStdString());
    EXPECT_EQ(history["meditations"][0]["voice"], "nathaniel");
    const Json details = parseJson(call("GET", "/meditation/session/" + id + "?uid=ann", {}, token).body)["meditation"];
    EXPECT_EQ(details["title"], kMeditation["title"]);
    EXPECT_EQ(details["word_timestamps"].size(), words.size());
    // The margin of 30 seconds leaves room for the stored duration and the end of the last word to
    // differ, for instance through silence after that word.
    EXPECT_NEAR(details["duration_seconds"].get<double>(), words.back()["end"].get<double>(), 30);

    const auto replayed = call("GET", "/meditation/replay/" + id + "?uid=ann", {}, token);
    ASSERT_EQ(replayed.status, 200);
    EXPECT_TRUE(isMp3(replayed.body));
    // The replay may be up to 4096 bytes shorter than the streamed audio, so the two need not
    // match byte for byte, but a file cut off early still fails.
    EXPECT_GE(replayed.body.size(), answer.body.size() - 4096) << "the stored audio is the whole meditation";
    EXPECT_EQ(replayed.header("x-meditation-title"), "Quiet Morning, Soft Light");
    // Unlike the first reply, the replay carries the full timings in its header, one entry for
    // each word that the timestamps endpoint gave.
    EXPECT_EQ(parseJson(replayed.header("x-meditation-timestamps")).size(), words.size());
}

TEST_F(MeditationEndpointsTest, AnotherPersonAndForgedIdsFindNothing) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(scriptCompletion(kMeditation));
    const auto answer = generate();
    ASSERT_EQ(answer.status, 200);
    const QString id = QString::fromUtf8(answer.header("x-meditation-id"));
    const QString bob = idTokenFor("bob");
    // With his own uid bob is allowed to ask but has no such session, hence 404. With ann's uid
    // his token doesn't match the person named, hence 403 before the id matters.
    EXPECT_EQ(call("GET", "/meditation/session/" + id + "?uid=bob", {}, bob).status, 404);
    EXPECT_EQ(call("GET", "/meditation/session/" + id + "?uid=ann", {}, bob).status, 403);
    EXPECT_EQ(parseJson(call("GET", "/meditation/history?uid=bob", {}, bob).body)["meditations"].size(), 0u);
    // The id here has the form of a file name and belongs to no meditation, so even ann's valid
    // token gets 404.
    EXPECT_EQ(call("GET", "/meditation/replay/model.json?uid=ann", {}, token).status, 404);
    EXPECT_EQ(generate(10, bob).status, 403) << "the body names ann";
}

TEST_F(MeditationEndpointsTest, WithoutAModelOrWithAnUnreadableAnswerTheRefusalSaysWhy) {
    // This call must come before configureModel(), as it is the only point in the test where the
    // server has no model.
    auto none = generate();
    EXPECT_EQ(none.status, 503);
    EXPECT_FALSE(json::string(parseJson(none.body), "detail").isEmpty());

    configureModel();
    // The answer is valid JSON with a title but no script, which counts as unreadable. The same
    // reply serves both attempts, so the second fails like the first and the server gives up with
    // 502.
    auto &route = provider.on("POST", "/v1/chat/completions").reply(scriptCompletion(Json{{"title", "No words"}}));
    const auto refused = generate();
    EXPECT_EQ(refused.status, 502);
    EXPECT_EQ(route.hits(), 2) << "asked once more before refusing";
    // A refused generation must leave no session behind, so the history stays empty after both
    // failures.
    EXPECT_EQ(parseJson(call("GET", "/meditation/history", {}, token).body)["meditations"].size(), 0u);
}

TEST_F(MeditationEndpointsTest, VoicesAndSpeechStatusAnswerInTheirShapes) {
    const Json voices = parseJson(call("GET", "/meditation/voices", {}, token).body)["voices"];
    // The number of voices is fixed here and again in the speech status below; adding or removing
    // a voice means changing both.
    ASSERT_EQ(voices.size(), 5u);
    EXPECT_EQ(voices[0]["id"], "nathaniel");
    EXPECT_EQ(voices[0]["description"], "Engaging, British and calm — warm male meditation voice");
    const Json status = parseJson(call("GET", "/meditation/tts_status", {}, token).body);
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["available_voices"], 5);
    EXPECT_EQ(call("GET", "/meditation/voices").status, 401);
}

TEST(EspeakVoice, EveryWordOfTheTextIsTimedInOrderWhateverTheVoiceReports) {
    struct Case {
        const char *name;
        QString text;
        // Each event pairs a character offset in the text with a time in milliseconds. Offsets may
        // fall on a blank, inside a word or behind an earlier event.
        QList<std::pair<int, int>> events;
        int totalMs;
        QList<server::EspeakVoice::Word> expected;
    };
    // In the first case "of the" has one event at 200 and the next comes at 400. The 200 ms are
    // shared by letters, 2 for "of" and 3 for "the", so "the" starts at 200 + 200 * 2 / 5 = 280.
    // "on the" gives 680 in the same way. Without events the total is shared likewise: "ab cd"
    // over 1000 ms puts "cd" at 1000 * 2 / 4 = 500.
    const QList<Case> cases = {
        // The voice gives "of the" and "on the" one event each.
        {"joined words", "rest of the day on the floor.", {{0, 0}, {5, 200}, {12, 400}, {16, 600}, {23, 800}}, 1200,
         {{"rest", 0}, {"of", 200}, {"the", 280}, {"day", 400}, {"on", 600}, {"the", 680}, {"floor.", 800}}},
        // An event at the blank before a word times that word, not the one before it.
        {"event on a blank", "warm. Your hands.", {{0, 0}, {5, 500}, {11, 900}}, 1300, {{"warm.", 0}, {"Your", 500}, {"hands.", 900}}},
        // Two events in one token ("well-being") and one going back are one word each.
        {"repeats and back steps", "a well-being now", {{0, 0}, {2, 100}, {7, 250}, {1, 260}, {13, 400}}, 600,
         {{"a", 0}, {"well-being", 100}, {"now", 400}}},
        // No events at all: the words share the piece by length.
        {"no events", "ab cd", {}, 1000, {{"ab", 0}, {"cd", 500}}},
    };
    for (const Case &c : cases) {
        const auto got = server::EspeakVoice::alignWords(c.text, c.events, c.totalMs);
        // This has to be an ASSERT, because the loop below uses indexes of "got" to read
        // "expected" and would run past its end if the sizes differed.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.name << " word " << i;
            EXPECT_EQ(got[i].startMs, c.expected[i].startMs) << c.name << " word " << i;
        }
    }
}

// The app asks whether speech is ready at every start: the answer leaves the voice library (and
// the audio libraries it brings) closed, keeps its answer, and speech afterwards still works.
TEST(EspeakVoice, AskingWhetherItCanSpeakLeavesItsLibraryClosed) {
    // A library that another test has already opened in this process would make the closed check
    // meaningless, so the test skips instead of failing.
    if (platform::symbolIfLoaded("libespeak-ng.so.1", "espeak_Synth")) GTEST_SKIP() << "speech already began in this process";
    const int rate = server::EspeakVoice::sampleRate();
    // This check has to stand before speak(), which opens the library and keeps it open.
    EXPECT_EQ(platform::symbolIfLoaded("libespeak-ng.so.1", "espeak_Synth"), nullptr);
    EXPECT_EQ(server::EspeakVoice::sampleRate(), rate);
    if (rate == 0) GTEST_SKIP() << "espeak-ng has no data files here";
    const auto spoken = server::EspeakVoice::speak("Breathe in slowly.", "en-gb+m3", 130);
    ASSERT_TRUE(spoken.ok);
    // The bound follows the rate: at 22050 it is 2205. It catches an "ok" that comes with next to
    // no sound.
    EXPECT_GT(spoken.pcm.size(), rate / 10) << "at least a tenth of a second of speech";
    EXPECT_EQ(spoken.words.size(), 3);
    EXPECT_NE(platform::symbolIfLoaded("libespeak-ng.so.1", "espeak_Synth"), nullptr) << "kept while speech is in use";
    EXPECT_EQ(server::EspeakVoice::sampleRate(), rate);
}

TEST(EspeakVoice, TheRealVoiceTimesEveryWordOfASentence) {
    if (server::EspeakVoice::sampleRate() == 0) GTEST_SKIP() << "espeak-ng has no data files here";
    const QString text = "Feel the rest of the day on the floor, steady and warm.";
    const auto spoken = server::EspeakVoice::speak(text, "en-gb+m3", 130);
    ASSERT_TRUE(spoken.ok);
    QStringList words;
    int last = -1;
    for (const auto &w : spoken.words) {
        words << w.text;
        // Starts must rise strictly, so words that the voice joins, such as "of the", have to be
        // split into different times; giving both the time of their shared event would fail.
        EXPECT_GT(w.startMs, last) << w.text.toStdString();
        last = w.startMs;
    }
    // Each word keeps its punctuation, as in "floor," and "warm.", or the joined words would not
    // equal the sentence.
    EXPECT_EQ(words.join(' '), text);
}

TEST(MeditationScript, SilencesStretchTheScriptTowardsTheChosenLengthAndKeepItsMarkers) {
    const QString script = "One two three four five. Six seven eight nine ten! [pause:5] Eleven twelve.";
    // The arguments ask for 4 minutes at 120 words a minute. The script has far too little speech
    // for 240 seconds, which pushes each added gap up to its limit.
    const auto pieces = server::MeditationScript::pieces(script, 4, 120);
    QStringList spoken;
    QStringList markers;
    // A piece may leave its text or its marker empty, so the two are gathered separately. Pauses
    // must come back as markers and never inside the spoken text.
    for (const auto &p : pieces) {
        if (!p.text.isEmpty()) spoken << p.text;
        if (!p.marker.isEmpty()) markers << p.marker;
    }
    EXPECT_EQ(spoken, (QStringList{"One two three four five.", "Six seven eight nine ten!", "Eleven twelve."}));
    EXPECT_EQ(markers, QStringList{"[pause:5]"});
    // Three gaps of at most the longest gap each, plus the marked 5 s, plus 12 words of speech.
    const double seconds = server::MeditationScript::estimatedSeconds(pieces, 120);
    // 12 words at 120 a minute are 6 seconds. With the marked 5 that makes 11, far from 240, so
    // the three gaps stand at LongestGap.
    EXPECT_NEAR(seconds, 6 + 5 + 3 * server::MeditationScript::LongestGap, 0.01);
    // A long script is not stretched at all.
    const auto full = server::MeditationScript::pieces(QString("word ").repeated(599) + "word.", 4, 120);
    // 600 words at 120 a minute take 300 seconds, already more than the 240 asked for. The text is
    // a single sentence, so just one ordinary SentenceGap is added.
    EXPECT_NEAR(server::MeditationScript::estimatedSeconds(full, 120), 300 + server::MeditationScript::SentenceGap, 0.01);
}

} // namespace
