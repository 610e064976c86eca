/*
 * Plays story conversations against scripted event streams and an embedded database, then checks
 * the screen's rules and the state around a thread. In the conversation tests, beat() builds a
 * server answer, make() creates a controller and keep() stores messages as if the server had
 * written them. Two kinds of time are in play: replies arrive on real time, while retries,
 * recovery and polling wait on a manual clock that the tests advance. The pump helpers combine the
 * two. Reply scripts have to be in place before the call that sends a turn, and turn counts run on
 * through a whole test, across its controllers.
 */
#include <gtest/gtest.h>

#include "fake_stream.h"
#include "features/story/story_controller.h"
#include "features/story/story_screen_state.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/text/text_forms.h"
#include "services/story/story_provenance.h"
#include "services/story/story_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;
using qh::test::FakeReply;
using qh::test::FakeStream;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// The offset counts from the platform clock that the tests advance; a negative one lies in the
// past.
platform::Timestamp shifted(std::chrono::microseconds by) { return platform::Timestamp::fromMicros(platform::now().micros() + by.count()); }

Json choices() { return Json::array({Json{{"energy", "heart"}, {"text", "Wait for her"}}, Json{{"energy", "root"}, {"text", "Run"}}}); }

// Builds one complete answer in the order start, text, optional move score, choices, done. The
// closing reply repeats the content and the choices and adds the id and time under which the beat
// is kept.
FakeStream beat(const QString &id, const QString &text, Json moves = choices(), std::optional<Json> move = std::nullopt) {
    FakeStream s;
    s.event(Json{{"type", "start"}}).event(Json{{"type", "text"}, {"content", text.toStdString()}});
    if (move) s.event(*move);
    Json reply = Json::object();
    reply["id"] = id.toStdString();
    reply["content"] = text.toStdString();
    // The time is taken when the script is built, which is before the player's line is sent. The
    // controller therefore has to place the line ahead of a reply that looks older.
    reply["time"] = platform::text::isoUtc(platform::now()).toStdString();
    reply["choices"] = moves;
    s.event(Json{{"type", "choices"}, {"choices", moves}}).event(Json{{"type", "done"}, {"reply", reply}});
    return s;
}

class StoryControllerTest : public test::SignedInCloudTest {
protected:
    StoryControllerTest() { signIn("ada"); }
    // Without a thread the controller finds or creates one itself; fresh asks for a new one even
    // if an earlier thread exists. An empty avatar stands for a player who has none.
    std::unique_ptr<StoryController> make(std::optional<QString> thread = std::nullopt, bool fresh = false,
                                          std::optional<QString> avatar = QString("ada_av")) {
        auto c = std::make_unique<StoryController>(thread, "nell", fresh, StoryKind::Character);
        // The avatar is captured by value because the controller asks for it after make() has
        // returned.
        c->setAvatarSourceForTesting([avatar]() -> QCoro::Task<std::optional<QString>> { co_return avatar; });
        return c;
    }
    QList<test::RecordedRequest> turns() const { return server.requestsTo("POST", "/story/turn"); }
    // A message the server keeps, as the recovery and the back-fill read it.
    void keep(const QString &thread, const QString &id, const QString &role, const QString &content, platform::Timestamp at,
              CloudMap extra = {}) {
        // Extra fields join the usual three; the recovery test uses this to add reply_id, which
        // ties a player's line to the beat answering it.
        CloudMap data{{"role", role}, {"content", content}, {"timestamp", at}};
        for (const auto &[key, value] : extra) data.insert(key, value);
        admin.set("users/ada/Conversations/" + thread + "/Messages/" + id, data);
    }
    // Moves the manual clock on in steps until pred holds; the network's answers come on real time.
    bool pump(const std::function<bool()> &pred, std::chrono::milliseconds step, int rounds = 40) {
        // Each round gives real replies up to 300 ms before the clock moves. With the defaults and
        // a 1 s step that covers 40 s of manual time in about 12 s at worst, and the check after
        // the loop catches what the last step set off.
        for (int i = 0; i < rounds; ++i) {
            if (waitUntil(pred, 300ms)) return true;
            advance(step);
        }
        return pred();
    }
    void waitIdle(StoryController &c) { ASSERT_TRUE(waitUntil([&] { return !c.busy() && !c.loading(); })); }
};

} // namespace

TEST_F(StoryControllerTest, AFirstStoryOpensWithItsSettingsAndIsContinuedNextTime) {
    // start() itself sends the opening turn, so the reply must already be scripted.
    server.on("POST", "/story/turn").stream(beat("r1", "Fog rolls in."));
    auto c = make();
    c->start();
    ASSERT_TRUE(waitUntil([&] { return c->messages().size() == 1; }));
    waitIdle(*c);
    const Json first = turns().first().json();
    EXPECT_EQ(first["settings"], StorySettings().toMap()) << "the first beat carries the settings";
    // The story opens by itself, so the first request carries no line from the player.
    EXPECT_FALSE(first.contains("message"));
    EXPECT_EQ(c->messages().first().content, "Fog rolls in.");
    EXPECT_EQ(c->moves().size(), 2);
    EXPECT_EQ(c->rows().count(), 1);
    const QString thread = c->conversationId();

    // This controller gets no thread id either, so the same thread can come back only if it was
    // remembered.
    auto again = make();
    again->start();
    ASSERT_TRUE(waitUntil([&] { return again->ready(); }));
    waitIdle(*again);
    EXPECT_EQ(again->conversationId(), thread) << "the index names the latest thread";
    EXPECT_EQ(again->messages().size(), 1) << "shown from the cache, no second opening";
    EXPECT_EQ(turns().size(), 1);

    auto fresh = make(std::nullopt, true);
    fresh->start();
    // The second turn proves that fresh skips the remembered thread and opens a new story.
    ASSERT_TRUE(waitUntil([&] { return turns().size() == 2; }));
    EXPECT_NE(fresh->conversationId(), thread);
}

TEST_F(StoryControllerTest, AMoveTravelsWithItsEnergyAndShowsItsScore) {
    server.on("POST", "/story/turn").stream(beat("r1", "Fog."));
    auto c = make();
    c->start();
    // Choices arrive in the stream before the done event, so their presence alone does not mean
    // that the turn is over; canAct is needed as well.
    ASSERT_TRUE(waitUntil([&] { return c->moves().size() == 2 && c->canAct(); }));
    // This beat offers an empty list of choices, which must clear the two left from the first
    // beat.
    server.on("POST", "/story/turn").stream(beat("r2", "She turns.", Json::array(), Json{{"type", "move"}, {"energy", "heart"}, {"score", 0.75}}));
    c->chooseMove(0);
    // Three messages are the opening beat, the player's line and the answer.
    ASSERT_TRUE(waitUntil([&] { return c->messages().size() == 3 && !c->busy(); }));
    const Json sent = turns().last().json();
    EXPECT_EQ(sent["message"], "Wait for her");
    EXPECT_EQ(sent["chosen_energy"], "heart");
    EXPECT_FALSE(sent.contains("settings")) << "only the first beat carries them";
    const StoryMessage &line = c->messages()[1];
    // The id is made on the client and sent along, so the line on screen and the one the server
    // keeps can be matched later.
    EXPECT_EQ(line.id.toStdString(), sent["message_id"].get<std::string>());
    EXPECT_EQ(line.status, StoryMessageStatus::Sent);
    EXPECT_EQ(line.result, (StoryMoveResult{"heart", 0.75}));
    EXPECT_LT(line.time, c->messages()[2].time);
    EXPECT_TRUE(c->moves().isEmpty()) << "the last beat offered nothing";
}

TEST_F(StoryControllerTest, ALineAnsweredEarlierMovesBeforeItsBeat) {
    const platform::Timestamp old = shifted(-std::chrono::hours(1));
    // The first beat is a minute older than the reply, which leaves room for the line between
    // them.
    keep("t1", "b0", "assistant", "Fog.", platform::Timestamp::fromMicros(old.micros() - 60'000'000));
    FakeStream s;
    // There is no text event here, so the beat's words must come from the reply in the done event.
    s.event(Json{{"type", "start"}}).event(Json{{"type", "done"}, {"reply", {{"id", "r9"}, {"content", "Late."},
                                                                             {"time", platform::text::isoUtc(old).toStdString()}}}});
    server.on("POST", "/story/turn").stream(s);
    auto c = make(QString("t1"));
    c->start();
    waitIdle(*c);
    // The line is sent now but its reply is dated an hour ago. Sorted by sending time it would
    // land below its own answer, so it is moved to 1000 microseconds before the reply, and it is
    // also trimmed.
    c->sendText("  Hello  ");
    ASSERT_TRUE(waitUntil([&] { return c->messages().size() == 3 && !c->busy(); }));
    EXPECT_EQ(c->messages()[1].content, "Hello");
    EXPECT_EQ(c->messages()[1].time.micros(), c->messages()[2].time.micros() - 1000) << "1 ms before the reply";
}

TEST_F(StoryControllerTest, ADropAfterStartIsRecoveredFromTheCloud) {
    keep("t1", "b0", "assistant", "Fog.", shifted(-std::chrono::hours(1)));
    auto c = make(QString("t1"));
    c->start();
    waitIdle(*c);
    FakeStream dropped;
    // The cut comes after start, so the server has taken the turn on and may still finish it. That
    // is why the controller looks in the cloud and does not report a failure.
    dropped.event(Json{{"type", "start"}}).event(Json{{"type", "text"}, {"content", "Half"}}).cut();
    server.on("POST", "/story/turn").stream(dropped);
    c->sendText("Hello");
    ASSERT_TRUE(waitUntil([&] { return c->liveText() == "Half"; }));
    ASSERT_TRUE(waitUntil([&] { return turns().size() == 1; }));
    // The controller chose this id, so it is read back from the request to store the line under
    // the same one.
    const QString lineId = QString::fromStdString(turns().last().json()["message_id"].get<std::string>());
    // The server kept the line and its beat although the connection broke.
    keep("t1", lineId, "user", "Hello", platform::now(), {{"reply_id", "r1"}});
    // One second later than the line, so that the beat sorts after it.
    keep("t1", "r1", "assistant", "The whole beat.", shifted(1s));
    // The recovery waits on the manual clock between its looks, so waiting on real time alone
    // would not move it on.
    ASSERT_TRUE(pump([&] { return !c->busy(); }, 1s));
    EXPECT_FALSE(c->error());
    ASSERT_EQ(c->messages().size(), 3);
    EXPECT_EQ(c->messages()[1].id, lineId);
    EXPECT_EQ(c->messages()[2].content, "The whole beat.");
}

TEST_F(StoryControllerTest, ADropBeforeStartFailsAtOnceAndTheLineCanBeRetried) {
    keep("t1", "b0", "assistant", "Fog.", shifted(-std::chrono::hours(1)));
    auto c = make(QString("t1"));
    c->start();
    waitIdle(*c);
    // Nothing was received, not even start, so there is no beat to look for and the turn fails
    // without any clock step.
    server.on("POST", "/story/turn").reply(FakeReply::dropConnection());
    c->sendText("Hello");
    ASSERT_TRUE(waitUntil([&] { return c->error().has_value(); }));
    EXPECT_EQ(*c->error(), StoryController::Unreachable);
    ASSERT_EQ(c->messages().size(), 2);
    EXPECT_EQ(c->messages()[1].status, StoryMessageStatus::Failed);
    EXPECT_EQ(c->rows().at(1).status, "failed");
    const QString lineId = c->messages()[1].id;

    server.on("POST", "/story/turn").stream(beat("r1", "Again."));
    c->retryMessage(lineId);
    // Three messages, not four: the retry reuses the failed line and does not add another.
    ASSERT_TRUE(waitUntil([&] { return c->messages().size() == 3 && !c->busy(); }));
    EXPECT_EQ(turns().last().json()["message_id"], lineId.toStdString()) << "the same line id is sent again";
    EXPECT_FALSE(c->error());
}

TEST_F(StoryControllerTest, ABusyThreadFailsThenTheWatchFindsTheBeat) {
    keep("t1", "b0", "assistant", "Fog.", shifted(-std::chrono::hours(1)));
    auto c = make(QString("t1"));
    c->start();
    waitIdle(*c);
    // 409 means that the thread is already being written to, a state that may pass, so the
    // controller tries again before giving up.
    server.on("POST", "/story/turn").reply(409, R"({"detail":"writing"})");
    c->unfold();
    ASSERT_TRUE(pump([&] { return c->error().has_value(); }, 500ms));
    // The first request and three repeats. The repeats are spaced on the manual clock, hence the
    // pump above.
    EXPECT_EQ(turns().size(), 4);
    EXPECT_EQ(*c->error(), StoryService::StillWriting);
    EXPECT_EQ(c->moves().isEmpty(), true) << "the last beat offered nothing to fall back on";
    keep("t1", "b1", "assistant", "The earlier beat lands.", platform::now());
    // After giving up, the controller still watches the thread and clears the error itself once a
    // new beat appears. The pump allows 14 steps of 5 s, 70 s of manual time.
    ASSERT_TRUE(pump([&] { return !c->error().has_value(); }, 5s, 14));
    EXPECT_EQ(c->messages().last().content, "The earlier beat lands.");
}

TEST_F(StoryControllerTest, TheWaitsThatOutliveTheScreenStopQuietly) {
    keep("t1", "b0", "assistant", "Fog.", shifted(-std::chrono::hours(1)));
    auto c = make(QString("t1"));
    c->start();
    waitIdle(*c);
    FakeStream dropped;
    dropped.event(Json{{"type", "start"}}).cut();
    server.on("POST", "/story/turn").stream(dropped);
    c->sendText("Hello");
    ASSERT_TRUE(waitUntil([&] { return turns().size() == 1; }));
    // Lets the controller notice the cut and begin its recovery, so that the reset falls in the
    // middle of that wait.
    settle();
    c.reset();  // the screen goes while the recovery waits
    // Moves 60 s on, so that waits left by the destroyed controller fall due while the test is
    // watching.
    for (int i = 0; i < 12; ++i) advance(5s);
    settle();
    EXPECT_EQ(turns().size(), 1);

    // The watch after a 409 as well.
    auto d = make(QString("t1"));
    d->start();
    waitIdle(*d);
    server.on("POST", "/story/turn").reply(409, "{}");
    d->unfold();
    ASSERT_TRUE(pump([&] { return d->error().has_value(); }, 500ms));
    d.reset();
    // A watch that was still running would have this beat to find.
    keep("t1", "b1", "assistant", "Late.", platform::now());
    for (int i = 0; i < 3; ++i) advance(5s);
    // One turn from the first controller and four from the second, which tried three more times
    // after its 409.
    EXPECT_EQ(turns().size(), 5) << "nothing more was asked once the screen went";
}

TEST_F(StoryControllerTest, WithoutAnAvatarNothingIsSent) {
    auto c = make(std::nullopt, false, std::nullopt);
    c->start();
    ASSERT_TRUE(waitUntil([&] { return c->error().has_value(); }));
    EXPECT_EQ(*c->error(), StoryController::NoAvatar);
    // No reply is scripted because the missing avatar has to stop the turn before any request.
    EXPECT_TRUE(turns().isEmpty());
}

TEST_F(StoryControllerTest, SettingsTravelWithTheFirstBeatThenArePut) {
    server.on("PUT", "/story/{thread}/settings").replyJson(200, Json{{"settings", {{"life", true}, {"intensity", "gentle"}, {"direction", "Rain"}}}});
    auto c = make(std::nullopt, true, std::nullopt);  // no avatar: the thread stays without a beat
    c->start();
    ASSERT_TRUE(waitUntil([&] { return c->ready() && !c->loading(); }));
    // Success here means that the choice is held locally; it will travel with the first beat's
    // request.
    EXPECT_TRUE(runTask(c->updateSettings(StorySettings{false, "gentle", ""})));
    EXPECT_TRUE(server.requestsTo("PUT", "/story/{thread}/settings").isEmpty()) << "nothing to put before the first beat";

    keep("t1", "b0", "assistant", "Fog.", shifted(-std::chrono::hours(1)));
    auto later = make(QString("t1"));
    later->start();
    waitIdle(*later);
    // This thread already has a beat, so its settings can no longer ride on the first request and
    // are put at once.
    EXPECT_TRUE(runTask(later->updateSettings(StorySettings{true, "gentle", "Rain"})));
    EXPECT_EQ(server.requestsTo("PUT", "/story/{thread}/settings").size(), 1);
    EXPECT_EQ(later->settings().direction, "Rain");
    server.on("PUT", "/story/{thread}/settings").reply(500, "{}");
    // A failed put is reported through the result, but the local value is not rolled back to the
    // last one the server accepted.
    EXPECT_FALSE(runTask(later->updateSettings(StorySettings{true, "unfiltered", ""})));
    EXPECT_EQ(later->settings().intensity, "unfiltered") << "the player's choice stays";
}

TEST_F(StoryControllerTest, SettingsChangedDuringATurnAreNotLost) {
    server.on("PUT", "/story/{thread}/settings").replyJson(200, Json{{"settings", {{"life", true}, {"intensity", "gentle"}, {"direction", ""}}}});
    const auto puts = [&] { return server.requestsTo("PUT", "/story/{thread}/settings").size(); };

    // During a later beat that then fails: put at once, not held for a beat that never lands.
    keep("t1", "b0", "assistant", "Fog.", shifted(-std::chrono::hours(1)));
    auto c = make(QString("t1"));
    c->start();
    waitIdle(*c);
    FakeStream failing;
    // hold() stops the stream after start until server.release(), which keeps the turn in flight
    // while the settings change.
    failing.event(Json{{"type", "start"}}).hold().event(Json{{"type", "error"}, {"message", "No."}});
    server.on("POST", "/story/turn").stream(failing);
    c->unfold();
    ASSERT_TRUE(waitUntil([&] { return c->busy() && turns().size() == 1; }));
    EXPECT_TRUE(runTask(c->updateSettings(StorySettings{true, "gentle", ""})));
    EXPECT_EQ(puts(), 1);
    server.release();
    ASSERT_TRUE(waitUntil([&] { return c->error().has_value(); }));
    // Still one after the failure: the change was already sent and must not be put a second time.
    EXPECT_EQ(puts(), 1);

    // During the first beat: put once that beat lands.
    FakeStream first = beat("r1", "Dawn.");
    FakeStream held;
    held.event(Json{{"type", "start"}}).hold();
    // Copies what beat() would write to behind the hold, so the whole first beat, its own start
    // event included, waits for the release.
    for (const auto &step : first.steps())
        if (step.kind == FakeStream::Step::Kind::Write) held.raw(step.bytes);
    server.on("POST", "/story/turn").stream(held);
    auto d = make(std::nullopt, true);
    d->start();
    ASSERT_TRUE(waitUntil([&] { return d->busy() && turns().size() == 2; }));
    EXPECT_TRUE(runTask(d->updateSettings(StorySettings{false, "unfiltered", ""})));
    // The count still holds the one put from the first controller. The opening request has already
    // left with the old settings, so the new ones have to wait until the beat lands.
    EXPECT_EQ(puts(), 1) << "nothing is put while the first beat is written";
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !d->busy() && puts() == 2; }));
    EXPECT_EQ(server.requestsTo("PUT", "/story/{thread}/settings").last().json().value("intensity", ""), "unfiltered");
}

TEST(StoryMerge, ClaimsByIdThenBySameWordsAndKeepsTimeOrder) {
    // Times are given in whole seconds to keep the distances between messages easy to read.
    auto msg = [](QString id, bool user, QString text, qint64 seconds, StoryMessageStatus st = StoryMessageStatus::Sent) {
        return StoryMessage{id, user, text, platform::Timestamp::fromMicros(seconds * 1'000'000), {}, std::nullopt, st, std::nullopt};
    };
    const QList<StoryMessage> local = {msg("legacy-0", false, "Fog.", 10), msg("a", true, "Hi", 20),
                                       msg("p", true, "Hey", 30, StoryMessageStatus::Failed)};
    const QList<StoryMessage> incoming = {msg("c1", false, " Fog. ", 500), msg("c2", true, "Hi", 200), msg("c3", true, "Hey", 31)};
    // "Fog." matches " Fog. " once trimmed and takes over c1 with its time, 500, although 490 s
    // lie between them. "Hi" at 20 and at 200 stay two messages. "Hey" at 30 has failed, so c3 at
    // 31 joins it and does not replace it. Sorted by time that gives 20, 30, 31, 200, 500.
    const QList<StoryMessage> out = StoryController::merged(local, incoming);
    QStringList ids;
    for (const StoryMessage &m : out) ids << m.id;
    // legacy ids match whatever the time; "Hi" is 180 s away (not the same); a failed line is
    // replaced only by its own id.
    EXPECT_EQ(ids, (QStringList{"a", "p", "c3", "c2", "c1"}));
}

TEST(StoryScreenRules, APortraitWithoutAPictureShowsTheNamesFirstLetter) {
    EXPECT_EQ(StoryScreenState::initialOf("river keeper"), "R");
    EXPECT_EQ(StoryScreenState::initialOf("\"Ansel\""), "A") << "quotes are no initial";
    EXPECT_EQ(StoryScreenState::initialOf(""), "");
}

TEST(StoryScreenRules, LinkIdsAreOneSegment) {
    // An id becomes one part of a document path, so an empty one, a slash or a dot segment would
    // point somewhere else.
    for (const char *bad : {"", "a/b", ".", ".."}) EXPECT_FALSE(StoryScreenState::isOneSegment(bad)) << bad;
    EXPECT_TRUE(StoryScreenState::isOneSegment("lighthouse-keeper"));
    StoryScreenState state;
    state.setStoryId("characters/x");
    state.start();
    EXPECT_TRUE(state.notFound());
    EXPECT_EQ(state.controller(), nullptr) << "no document path is built from it";
    StoryScreenState scene;
    scene.setKind("scenario");
    scene.setStoryId("a b/c");
    // The route is built from any id, so the space and the slash are percent-encoded and the id
    // stays one segment.
    EXPECT_EQ(scene.storyRoute(), "/scenario/a%20b%2Fc");
}

TEST(StoryScreenRules, ComposerKeys) {
    // The first six fields are the input; consume and send are what is expected. Consumed means
    // that the text field does not get the key.
    struct Case {
        int key;
        bool shift, composing, repeat, enabled;
        QString text;
        bool consume, send;
    };
    // Shift with Return and a Return during input composition are left to the text field. A
    // repeated Return, a blank text or a disabled composer swallows the key without sending, so no
    // stray line break appears.
    const std::vector<Case> cases = {
        {Qt::Key_Return, false, false, false, true, "hi", true, true},
        {Qt::Key_Enter, false, false, false, true, "hi", true, true},
        {Qt::Key_Return, true, false, false, true, "hi", false, false},
        {Qt::Key_Return, false, true, false, true, "hi", false, false},
        {Qt::Key_Return, false, false, true, true, "hi", true, false},
        {Qt::Key_Return, false, false, false, true, "   ", true, false},
        {Qt::Key_Return, false, false, false, false, "hi", true, false},
        {Qt::Key_A, false, false, false, true, "hi", false, false},
    };
    for (const Case &c : cases) {
        const auto d = StoryScreenState::composerKey(c.key, c.shift, c.composing, c.repeat, c.enabled, c.text);
        EXPECT_EQ(d.consume, c.consume) << c.key << c.shift << c.composing << c.repeat << c.enabled;
        EXPECT_EQ(d.send, c.send) << c.key << c.shift << c.composing << c.repeat << c.enabled;
    }
}

TEST(StoryScreenRules, ProseSpans) {
    using S = StoryScreenState::Span;
    struct Case {
        QString text;
        QList<S> spans;
    };
    // A marker left open runs to the end of its line, so half-written text already shows its
    // style, but neither emphasis nor speech crosses a line break. In "*a\nb* more" the first
    // asterisk therefore stays literal and the second opens " more". A marker with nothing after
    // it is plain text, the surplus asterisk in "**word*" is kept, and a quotation has to close
    // with the kind of mark that opened it.
    const std::vector<Case> cases = {
        {"a *soft* b", {{S::Plain, "a "}, {S::Italic, "soft"}, {S::Plain, " b"}}},
        {"**bold** ***also***", {{S::Bold, "bold"}, {S::Plain, " "}, {S::Bold, "also"}}},
        {"**word*", {{S::Plain, "*"}, {S::Italic, "word"}}},
        {"*one* plain *open", {{S::Italic, "one"}, {S::Plain, " plain "}, {S::Italic, "open"}}},
        {"ends with **", {{S::Plain, "ends with **"}}},
        {"*a\nb*", {{S::Plain, "*a\nb*"}}},
        {"*a\nb* more", {{S::Plain, "*a\nb"}, {S::Italic, " more"}}},
        {"She said \"go\" and “stay”.", {{S::Plain, "She said "}, {S::Speech, "\"go\""}, {S::Plain, " and "}, {S::Speech, "“stay”"}, {S::Plain, "."}}},
        {"\"a\nb\"", {{S::Plain, "\"a\nb\""}}},
        {"\"mixed”", {{S::Plain, "\"mixed”"}}},
    };
    for (const Case &c : cases) EXPECT_EQ(StoryScreenState::proseSpans(c.text), c.spans) << c.text.toStdString();
    // The second argument adds the writing cursor at the end of the text.
    EXPECT_TRUE(StoryScreenState::proseHtml("x", true, QColor("#000000"), QColor("#ff00ff")).contains(" ▍"));
    EXPECT_FALSE(StoryScreenState::proseHtml("<b>", false, QColor("#000000"), QColor("#ff00ff")).contains("<b>")) << "the model's words are escaped";
}

TEST(StoryScreenRules, ThreadListRows) {
    const platform::Timestamp tuesday = platform::Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 4), QTime(12, 0)));
    // The second thread has neither a time nor a first line, which leads to an empty subtitle and
    // the title "Untitled".
    const QList<StoryThreadEntry> threads{{tuesday, "t2", "Fog rolls in."}, {std::nullopt, "t1", ""}};
    const QVariantList rows = StoryScreenState::threadRowsOf(threads, "t1");
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap newest = rows[0].toMap(), open = rows[1].toMap();
    EXPECT_EQ(newest.value("title"), "Fog rolls in.");
    EXPECT_EQ(newest.value("subtitle"), "Tue, Mar 4");
    EXPECT_FALSE(newest.value("current").toBool());
    EXPECT_EQ(open.value("title"), "Untitled");
    EXPECT_EQ(open.value("subtitle"), "");
    EXPECT_TRUE(open.value("current").toBool()) << "the thread now open is marked";
}

namespace {

// The screen around a thread: the card it reads, who made it, its picture.
class StoryScreenTest : public test::SignedInCloudTest {
protected:
    StoryScreenTest() { signIn("ada"); }
    // Kind and id are set before start(), which reads them to find the card's document.
    std::unique_ptr<StoryScreenState> open(const QString &kind, const QString &id) {
        auto s = std::make_unique<StoryScreenState>();
        s->setKind(kind);
        s->setStoryId(id);
        s->start();
        return s;
    }
    // Moves the manual clock on in steps until pred holds; reads answer on real time.
    bool pump(const std::function<bool()> &pred, std::chrono::seconds step, int rounds = 60) {
        for (int i = 0; i < rounds; ++i) {
            if (waitUntil(pred, 300ms)) return true;
            advance(step);
        }
        return pred();
    }
    // The same for what reads the embedded database alone: its answers come in the event loop,
    // which each step drains, so no step waits on real time.
    bool pumpLocal(const std::function<bool()> &pred, std::chrono::seconds step, int rounds = 60) {
        // Settling comes before the check, so a result that is already there is seen without
        // moving the clock past it.
        for (int i = 0; i < rounds; ++i) {
            settle();
            if (pred()) return true;
            advance(step);
        }
        return pred();
    }
};

} // namespace

TEST_F(StoryScreenTest, TheCardNamesItsMakerAndTheIntroFallsBackInOrder) {
    admin.set("avatars/wren", {{"name", " Wren "}});
    // The blank tagline is skipped and the trimmed description is used before about. The part of
    // creator_id after the underscore, wren, names the avatar document that holds the maker's
    // name.
    admin.set("characters/nell", {{"name", "Nell"}, {"tagline", " "}, {"description", "  Keeps the light.  "}, {"about", "Old"},
                                  {"creator_id", "bo_wren"}, {"picture", "https://pictures.example/nell.png"}});
    // The creator begins with the signed-in user's id, so the card says "Yours" and adds whether
    // it is public.
    admin.set("characters/mine", {{"name", "Mine"}, {"about", "Mine alone"}, {"creator_id", "ada_av"}, {"isPublic", true}});
    // No avatar document exists for this creator; the label comes from the name within the id.
    admin.set("scenarios/harbour", {{"title", "The harbour"}, {"description", "Gulls."}, {"creator_id", "bo_Quarnhold"}});
    struct Case {
        QString kind, id;
        QString title, intro, provenance, hint;
    };
    const std::vector<Case> cases = {
        {"character", "nell", "Nell", "Keeps the light.", "by Wren", "Say anything to Nell…"},
        {"character", "mine", "Mine", "Mine alone", "Yours \u00B7 public", "Say anything to Mine…"},
        {"scenario", "harbour", "The harbour", "Gulls.", "Quarnhold Original", "Do or say anything…"},
        {"character", "gone", "", "", "", "Say anything to them…"},
    };
    for (const Case &c : cases) {
        auto s = open(c.kind, c.id);
        // The title and the maker's label come from separate reads, so both are waited for before
        // the rest is compared.
        ASSERT_TRUE(waitUntil([&] { return s->title() == c.title && s->provenance() == c.provenance; })) << c.id.toStdString()
            << " title " << s->title().toStdString() << " provenance " << s->provenance().toStdString();
        EXPECT_EQ(s->introText(), c.intro) << c.id.toStdString();
        EXPECT_EQ(s->hint(), c.hint) << c.id.toStdString();
    }
    auto nell = open("character", "nell");
    ASSERT_TRUE(waitUntil([&] { return !nell->picture().isEmpty(); }));
    EXPECT_EQ(nell->picture(), "https://pictures.example/nell.png");
    EXPECT_EQ(nell->pictureReads(), 0) << "a card with a picture waits for none";
}

TEST_F(StoryScreenTest, ABlankMakerNameIsReadOnceAndAFailedOneIsNotKept) {
    admin.set("avatars/quiet", {{"name", "  "}});
    // A blank name gives an empty label, not a bare "by".
    EXPECT_EQ(test::runTask(StoryProvenance::provenanceLabel(QString("bo_quiet"), false)), "");
    // Now that a name exists, a second read would give "by Quiet"; the empty label that follows
    // shows that none took place.
    admin.set("avatars/quiet", {{"name", "Quiet"}});
    EXPECT_EQ(test::runTask(StoryProvenance::provenanceLabel(QString("bo_quiet"), false)), "") << "a blank name is not read again";
    EXPECT_EQ(test::runTask(StoryProvenance::provenanceLabel(QString("_quiet"), false)), "") << "an owner alone reads no avatar";
}

TEST_F(StoryScreenTest, APendingPictureIsReadSixTimesOverTheWaitsThenLeft) {
    admin.set("scenarios/fog", {{"title", "Fog"}, {"picture_status", "pending"}});
    // Taken before the screen opens, because the first read happens at once and the waits count
    // from there.
    const auto began = platform::now();
    auto s = open("scenario", "fog");
    // Six reads have five waits between them, 115 s in total. The pump may go on to 400 s, which
    // leaves ample room for steps that overshoot a wait.
    ASSERT_TRUE(pumpLocal([&] { return s->pictureReads() == 6; }, 5s, 80)) << s->pictureReads();
    EXPECT_GE(platform::now().micros() - began.micros(), std::chrono::microseconds(115s).count()) << "8 + 12 + 20 + 30 + 45 s";
    admin.set("scenarios/fog", {{"title", "Fog"}, {"picture_status", "pending"}, {"picture", "late.png"}});
    // Long enough for a seventh read to fall due; it would find the picture just stored.
    advance(std::chrono::minutes(5));
    settle();
    EXPECT_EQ(s->pictureReads(), 6);
    EXPECT_EQ(s->picture(), "") << "the wait is over";
}

TEST_F(StoryScreenTest, APictureDrawnMeanwhileReplacesTheCardAndOtherStatusesReadOnce) {
    admin.set("scenarios/fog", {{"title", "Fog"}, {"picture_status", "pending"}});
    auto s = open("scenario", "fog");
    // The first read must have seen the pending status before the document changes, or the later
    // read would not be tested.
    ASSERT_TRUE(waitUntil([&] { return s->pictureReads() == 1; }));
    admin.set("scenarios/fog", {{"title", "Fog at dawn"}, {"picture_status", "done"}, {"picture", "https://pictures.example/fog.png"}});
    ASSERT_TRUE(pumpLocal([&] { return !s->picture().isEmpty(); }, 2s));
    EXPECT_EQ(s->picture(), "https://pictures.example/fog.png");
    EXPECT_EQ(s->title(), "Fog at dawn") << "the card is the one rebuilt from the document";

    // Only a pending status is worth waiting on. A failed drawing is read once and then left, even
    // after three more minutes.
    admin.set("characters/plain", {{"name", "Plain"}, {"picture_status", "failed"}});
    auto plain = open("character", "plain");
    ASSERT_TRUE(waitUntil([&] { return plain->pictureReads() == 1; }));
    advance(std::chrono::minutes(3));
    settle();
    EXPECT_EQ(plain->pictureReads(), 1);
}

TEST_F(StoryScreenTest, SendingWaitsForTheStoryAndThePostRequestNamesTheThread) {
    admin.set("characters/nell", {{"name", "Nell"}});
    auto s = open("character", "nell");
    s->setComposerText("  Hello  ");
    // Sent straight after opening, before the thread is ready. The text stays exactly as typed,
    // spaces included, so the player can send it again.
    s->send();
    EXPECT_EQ(s->composerText(), "  Hello  ") << "the story is still loading: the text stays";
    ASSERT_TRUE(waitUntil([&] { return s->title() == "Nell" && s->controller()->ready(); }));
    // The request names the thread by its id as well as by title, since one character can have
    // several threads.
    EXPECT_EQ(s->postRequest(), "Make a post from my conversation with \"Nell\" (story thread " + s->controller()->conversationId()
                                    + "). Read it first, then offer me three beats to choose from.");
}
