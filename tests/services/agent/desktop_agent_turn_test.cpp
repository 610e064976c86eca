/*
 * Runs whole turns of the desktop service with the model call replaced by a function of the test,
 * and checks the event stream, the request the model receives and the state left afterwards.
 * submit() returns a stream that is read either to its end at once or in the background, while a
 * held model call keeps the turn open. A held turn ends only when it is stopped, so such tests
 * wait for the hold, stop or replace the turn, then wait for the stream to end. The last tests
 * cover model settings, an account switch and the attachment text.
 */
#include <gtest/gtest.h>
#include "services/agent/delegation/agent_registry.h"
#include "platform/registry/registry.h"
#include "cloud_auth_admin.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/skills/skill_registry.h"
#include "temp_home.h"
#include <QDir>
#include <QFile>

using namespace qh;
using platform::cloud::CloudProject;
using test::runTask;
using test::waitUntil;

namespace {

using S = DesktopAgentService;

// A stream read to its end in the background.
struct Reading {
    QList<S::EventPtr> events;
    // Turns true only after the stream has run out, so a test that waits for it knows that no more
    // events will come.
    bool ended = false;

    // Shows only chunks, full answers, errors and the end mark. Steps and status lines are left
    // out, so these tests do not depend on them.
    QString text() const {
        QStringList out;
        for (const auto &e : events) {
            if (auto c = e->as<ChunkEvent>()) out << "chunk:" + c->text;
            else if (auto f = e->as<FullResponseEvent>()) out << "full:" + f->text;
            else if (e->as<DoneEvent>()) out << "done";
            else if (auto err = e->as<ErrorEvent>()) out << "error:" + err->message;
        }
        return out.join('|');
    }
};

// Both parameters are taken by value: the coroutine outlives the call that starts it, and
// references to the caller's objects would dangle after its first suspension.
QCoro::Task<> readAll(QCoro::AsyncGenerator<S::EventPtr> stream, std::shared_ptr<Reading> into) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        into->events << *it;
        co_await ++it;
    }
    into->ended = true;
}

std::shared_ptr<Reading> startReading(QCoro::AsyncGenerator<S::EventPtr> stream) {
    auto reading = std::make_shared<Reading>();
    // A QCoro task starts running at once and goes on when its handle is dropped, so nothing has
    // to await it. The shared pointer keeps the record alive for both sides.
    readAll(std::move(stream), reading);
    return reading;
}

std::shared_ptr<Reading> readToEnd(QCoro::AsyncGenerator<S::EventPtr> stream) {
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    // After a time-out the caller gets what was read so far.
    auto reading = startReading(std::move(stream));
    EXPECT_TRUE(waitUntil([&] { return reading->ended; }));
    return reading;
}

class DesktopTurn : public ::testing::Test {
protected:
    std::shared_ptr<S> service = S::create();
    // Holds one entry for each call of the model made through reply() or hold(). An unchanged size
    // therefore shows that a message was handled without asking the model.
    QList<InferenceRequest> requests;
    // Set while a held model call waits; the call answers once the turn is stopped.
    bool holding = false;

    // The registry is shared by the whole process, so what one test leaves there would be seen by
    // the next.
    void TearDown() override { platform::Registry::instance().clear(); }

    // Each call streams the reply in two pieces and ends the turn.
    void reply(const QString &text) {
        service->loop().setModelCall([this, text](InferenceRequest req) -> QCoro::Task<InferenceResult> {
            requests << req;
            // The cut is after two characters: "Done." arrives as "Do" and "ne.", which is why the
            // expected chunks below look broken. The whole text is also returned as the result's
            // content.
            req.onText(text.left(2));
            req.onText(text.mid(2));
            InferenceResult r;
            r.content = text;
            co_return r;
        });
    }
    // Each call waits until the turn's token is cancelled. The waiting call is a member
    // coroutine, not the lambda: a later reply() replaces (and frees) the lambda mid-wait.
    void hold() {
        service->loop().setModelCall([this](InferenceRequest req) { return held(std::move(req)); });
    }
    QCoro::Task<InferenceResult> held(InferenceRequest req) {
        requests << req;
        // Shared, because both this coroutine and the cancel callback need the slot, and neither
        // should depend on the other still being there.
        auto released = std::make_shared<platform::ResultSlot<void>>();
        auto sub = platform::onCancel(req.cancel, [released] { released->setValue({}); });
        // Set only after the cancel callback is in place. A test that sees the flag can stop the
        // turn at once, and the waiting call is sure to be woken.
        holding = true;
        co_await released->wait();
        holding = false;
        // An empty result, so any text seen after a stop comes from the service's stop marker and
        // not from the model.
        co_return InferenceResult();
    }
};

TEST_F(DesktopTurn, ATurnStreamsItsReplyAndRunsAsALiveDesktopRun) {
    bool liveDuringTurn = false;
    service->loop().setModelCall([&](InferenceRequest req) -> QCoro::Task<InferenceResult> {
        requests << req;
        const auto turn = service->currentTurn();
        // Has to be looked up inside the model call: once the turn ends, the run is no longer
        // registered. No run id was passed in, so the handle must not claim one from the caller.
        liveDuringTurn = turn && DeskRunStops::isLive(turn->runId) && !DeskRunStops::live(turn->runId)->hasCallerRunId;
        req.onText("Hel");
        req.onText("lo");
        InferenceResult r;
        r.content = "Hello";
        co_return r;
    });
    S::SubmitOptions options;
    options.history = {Json{{"role", "user"}, {"content", "earlier"}}, Json{{"role", "assistant"}, {"content", "ok"}}};
    options.activityContext = "Card: tidy the garage";
    options.context = RunContext().withConversationId("chat_1");
    // 1572864 bytes are 1.5 times 1048576, hence "1.5 MB" below. The second attachment has no
    // address and must not appear in the message.
    options.attachments = {Json{{"url", " https://x/a.png "}, {"type", "image"}, {"title", "a.png"},
                                {"metadata", {{"size_bytes", 1572864}}}},
                           Json{{"type", "file"}}};
    const auto reading = readToEnd(service->submit(nullptr, "hi", options));

    EXPECT_EQ(reading->text(), "chunk:Hel|chunk:lo|full:Hello|done");
    EXPECT_TRUE(liveDuringTurn);
    const auto turn = service->currentTurn();
    ASSERT_TRUE(turn);
    EXPECT_TRUE(turn->finished);
    EXPECT_TRUE(turn->runId.startsWith("drun_"));
    bool base36 = false;
    // Skips the five characters of "drun_" and reads the rest as a base 36 number. The flag is
    // false if a character does not belong or the value does not fit 64 bits.
    turn->runId.mid(5).toLongLong(&base36, 36);
    EXPECT_TRUE(base36);
    EXPECT_FALSE(DeskRunStops::isLive(turn->runId)) << "the run is unregistered when its turn ends";

    ASSERT_FALSE(requests.isEmpty());
    const Json &messages = requests.first().messages;
    // The expected order is the base prompt, the two history messages, the activity note and then
    // the user's message. The size is asserted first because the lines below index up to 4.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(json::string(messages[0], "role"), "system");
    EXPECT_TRUE(json::string(messages[0], "content").startsWith("You are the user's Quarnhold assistant"));
    EXPECT_EQ(json::string(messages[1], "content"), "earlier");
    EXPECT_EQ(json::string(messages[2], "content"), "ok");
    EXPECT_EQ(json::string(messages[3], "role"), "system");
    EXPECT_EQ(json::string(messages[3], "content"), "Card: tidy the garage");
    const QString user = json::string(messages[4], "content");
    EXPECT_TRUE(user.startsWith("hi\n\n[Files attached to this message:\n  - type: image, filename: a.png, size: 1.5 MB, "
                                "URL: https://x/a.png\nThese are real, fetchable URLs."))
        << user.toStdString();
}

// A skill put in the folder while the thread is open is listed on the next turn: the list
// follows the folder, not the moment the thread began.
TEST_F(DesktopTurn, ASkillAddedWhileTheThreadIsOpenIsToldToTheNextTurn) {
    reply("ok");
    // Looks at the newest request each time it is called, so the same helper serves both turns.
    const auto systemText = [&] { return json::string(requests.last().messages[0], "content"); };
    readToEnd(service->submit(nullptr, "first", {}));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_FALSE(systemText().contains("tea-ritual")) << "no such skill yet";

    // The folder is inside the test's temporary home, so the user's real skills are neither read
    // nor changed.
    const QString dir = test::TempHome::current()->path() + "/.quarnhold/skills/tea-ritual";
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile file(dir + "/SKILL.md");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("---\nname: tea-ritual\ndescription: How the user likes tea made\n---\nSteep four minutes.\n");
    // QFile buffers what is written. Closing it here makes sure the text is on disk before the
    // next turn looks at the folder.
    file.close();
    readToEnd(service->submit(nullptr, "second", {}));
    EXPECT_TRUE(systemText().contains("tea-ritual — How the user likes tea made")) << systemText().toStdString();
}

TEST_F(DesktopTurn, ContextNotesComeInOrderAndAFailingLookupIsNoCard) {
    QStringList draftsAsked;
    std::optional<Json> sectionOf;
    // Says that the thread belongs to the card of draft "d2", which is also one of the ids passed
    // in the options. The overlap is what the order check below relies on.
    service->neighbours.cardRefOf = [](QString) -> QCoro::Task<std::optional<Json>> {
        co_return Json{{"kind", "post_draft"}, {"id", "d2"}};
    };
    service->neighbours.draftContext = [&](QStringList ids) -> QCoro::Task<QString> {
        draftsAsked = ids;
        co_return QStringLiteral("## POST DRAFTS IN THIS CONVERSATION\nd2");
    };
    service->neighbours.cardSection = [&](const std::optional<Json> &card) {
        sectionOf = card;
        return QStringLiteral("## THIS CARD");
    };
    service->neighbours.devicesLine = [](bool typed) -> QCoro::Task<QString> {
        co_return typed ? QStringLiteral("DEVICES ON NOW: typed here") : QString();
    };
    reply("Done.");
    S::SubmitOptions options;
    options.postDraftIds = {"d1", "d2"};
    options.activityContext = "activity";
    options.typedByPerson = true;
    readToEnd(service->submit(nullptr, "go", options));
    // The card's own draft is moved to the front and not asked for twice: "d1", "d2" becomes "d2",
    // "d1".
    EXPECT_EQ(draftsAsked, (QStringList{"d2", "d1"}));
    ASSERT_TRUE(sectionOf.has_value());
    QStringList notes;
    // Leaves out the base prompt, recognised by its opening words, and keeps the first line of
    // every other system message. That is enough to check the order without fixing the whole text.
    for (const Json &m : requests.first().messages) {
        if (json::string(m, "role") == "system" && !json::string(m, "content").startsWith("You are"))
            notes << json::string(m, "content").section('\n', 0, 0);
    }
    // Only the first four are compared, so further notes may follow them.
    EXPECT_EQ(notes.mid(0, 4), (QStringList{"DEVICES ON NOW: typed here", "activity",
                                            "## POST DRAFTS IN THIS CONVERSATION", "## THIS CARD"}));

    // Every lookup failing: the turn still runs, with no notes.
    requests.clear();
    service->neighbours.cardRefOf = [](QString) -> QCoro::Task<std::optional<Json>> {
        throw std::runtime_error("offline");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would be
        // thrown by the call itself and not when the task is awaited, which is how a real lookup
        // fails.
        co_return std::nullopt;
    };
    service->neighbours.draftContext = [](QStringList) -> QCoro::Task<QString> {
        throw std::runtime_error("offline");
        co_return QString();
    };
    service->neighbours.cardSection = [&](const std::optional<Json> &card) {
        sectionOf = card;
        return QString();
    };
    const auto reading = readToEnd(service->submit(nullptr, "again"));
    EXPECT_EQ(reading->text(), "chunk:Do|chunk:ne.|full:Done.|done");
    // The failed lookup reaches the card section as "no card". The section is still asked for,
    // which is why the variable has been overwritten.
    EXPECT_FALSE(sectionOf.has_value());
}

TEST_F(DesktopTurn, ACallerRunIdIsTrimmedAndMarkedAsTheCallers) {
    std::shared_ptr<const DeskRunHandle> handle;
    service->loop().setModelCall([&](InferenceRequest) -> QCoro::Task<InferenceResult> {
        // Found under the trimmed id. The shared handle is kept, so its fields can be read after
        // the turn is over and the run is no longer listed.
        handle = DeskRunStops::live("run_abc");
        InferenceResult r;
        r.content = "ok";
        co_return r;
    });
    S::SubmitOptions options;
    options.runId = "  run_abc ";
    readToEnd(service->submit(nullptr, "hi", options));
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->runId, "run_abc");
    EXPECT_TRUE(handle->hasCallerRunId);
}

TEST_F(DesktopTurn, ATypedAnswerToAnOpenCardRunsNoTurn) {
    int guardCalls = 0;
    // Stands in for the check that decides whether typed words answer an open card. submit() asks
    // with both flags false, even while a turn is running; answerTypedReply() sets both.
    service->neighbours.readTypedReply = [&](QString, QString text, bool live, bool answerOnly)
        -> QCoro::Task<std::optional<S::TypedReply>> {
        ++guardCalls;
        EXPECT_FALSE(live);
        EXPECT_FALSE(answerOnly);
        if (text != "yes") co_return std::nullopt;
        co_return S::TypedReply{Json{{"id", "req1"}}, "Approved: post the picture.", ""};
    };
    hold();
    const auto running = startReading(service->submit(nullptr, "make a picture"));
    // Waits until the first turn is inside its model call. Only then is there a running turn that
    // the typed answer could disturb.
    ASSERT_TRUE(waitUntil([&] { return holding; }));
    const auto runningTurn = service->currentTurn();

    S::SubmitOptions typed;
    typed.typedByPerson = true;
    const auto answered = readToEnd(service->submit(nullptr, "yes", typed));
    EXPECT_EQ(answered->text(), "chunk:Approved: post the picture.|full:Approved: post the picture.|done");
    EXPECT_EQ(answered->events.size(), 3);
    // The same turn object as before: answering the card neither made a turn of its own nor
    // replaced the current one. The request count of 1 confirms that the model was not asked
    // again.
    EXPECT_EQ(service->currentTurn(), runningTurn);
    EXPECT_FALSE(runningTurn->stopped) << "the running turn is left alone";
    EXPECT_EQ(requests.size(), 1);

    // The guard's question which card was meant is the reply when no card was answered.
    service->neighbours.readTypedReply = [](QString, QString, bool, bool) -> QCoro::Task<std::optional<S::TypedReply>> {
        // No card is given, and the third field holds the question. It is streamed in the same
        // shape as an approval: one chunk, the full text and the end.
        co_return S::TypedReply{std::nullopt, "", "Which one do you mean: A or B?"};
    };
    EXPECT_EQ(readToEnd(service->submit(nullptr, "that one", typed))->text(),
              "chunk:Which one do you mean: A or B?|full:Which one do you mean: A or B?|done");

    // With an attachment the message always runs a turn (which stops the running one).
    guardCalls = 0;
    typed.attachments = {Json{{"url", "https://x/a.png"}}};
    reply("Seen.");
    const auto withFile = readToEnd(service->submit(nullptr, "yes", typed));
    EXPECT_EQ(guardCalls, 0);
    // These are the model's words, cut after two characters, so this time the message did run a
    // turn. The card check still in place would have answered with its question.
    EXPECT_EQ(withFile->text(), "chunk:Se|chunk:en.|full:Seen.|done");
    EXPECT_TRUE(runningTurn->stopped);
    EXPECT_TRUE(waitUntil([&] { return running->ended; }));
}

TEST_F(DesktopTurn, ANewTurnStopsTheUnfinishedOneWhichStillEndsProperly) {
    hold();
    const auto first = startReading(service->submit(nullptr, "first"));
    ASSERT_TRUE(waitUntil([&] { return holding; }));
    const auto firstTurn = service->currentTurn();
    reply("Second.");
    const auto second = readToEnd(service->submit(nullptr, "second"));
    // The second stream has ended by now, but the first ends on its own account, so it needs a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return first->ended; }));

    EXPECT_TRUE(firstTurn->stopped);
    // Still known after the run has ended, whereas isLive() forgets a run at that point.
    EXPECT_TRUE(DeskRunStops::wasStopped(firstTurn->runId));
    // The stopped turn gets its full closing sequence, so whoever reads the old stream is not left
    // waiting.
    EXPECT_EQ(first->text(), "error:Stopped|chunk:_Stopped._|full:_Stopped._|done");
    EXPECT_EQ(second->text(), "chunk:Se|chunk:cond.|full:Second.|done");
    EXPECT_FALSE(service->currentTurn()->stopped);
}

TEST_F(DesktopTurn, TheCallersTokenStopsTheTurnOnce) {
    hold();
    auto token = platform::CancellationToken::create();
    const auto reading = startReading(service->submit(token, "work"));
    ASSERT_TRUE(waitUntil([&] { return holding; }));
    const auto turn = service->currentTurn();
    EXPECT_TRUE(service->steer("also this")) << "a live loop takes a steer";
    token->cancel();
    // Checked right after cancel(), with no wait in between: the stop is marked before cancel()
    // returns, although the stream ends later.
    EXPECT_TRUE(turn->stopped);
    EXPECT_FALSE(service->steer("too late")) << "between the stop and the end a steer goes to the stopped loop";
    // The token is cancelled a second time while the turn is winding down. The count of "done"
    // below shows that this does not end the turn twice.
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return reading->ended; }));
    EXPECT_EQ(reading->text().count("done"), 1);
    // The caller's token may live much longer than the turn, so the service has to take its
    // listener off when the turn ends.
    EXPECT_EQ(token->listenerCount(), 0);
    EXPECT_FALSE(service->steer("idle"));
}

TEST_F(DesktopTurn, ARemoteStopReachesTheTurnByItsRunId) {
    hold();
    S::SubmitOptions options;
    options.runId = "run_remote";
    options.context = RunContext().withConversationId("chat_9");
    const auto reading = startReading(service->submit(nullptr, "work", options));
    ASSERT_TRUE(waitUntil([&] { return holding; }));
    // The stop goes through the list of live runs and needs only the id, not the service or the
    // token. True means that a run with this id was found.
    EXPECT_TRUE(DeskRunStops::stop("run_remote", "remote"));
    ASSERT_TRUE(waitUntil([&] { return reading->ended; }));
    EXPECT_TRUE(reading->text().endsWith("full:_Stopped._|done"));
    EXPECT_FALSE(DeskRunStops::isLive("run_remote"));
    EXPECT_FALSE(DeskRunStops::live("run_remote"));
}

TEST_F(DesktopTurn, ThePlanIsSnapshottedAndRestored) {
    EXPECT_FALSE(service->planSnapshot().has_value());
    service->restorePlan(Json{{"tasks", Json::array({Json{{"id", "t1"}, {"title", "Draft"}, {"status", "in_progress"}}})},
                              {"focus_id", "t1"},
                              {"summary", "  writing  "}});
    const auto snapshot = service->planSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(json::string(*snapshot, "focus_id"), "t1");
    // The summary is trimmed on the way in. A snapshot therefore holds the cleaned form, and
    // restoring it gives an equal snapshot.
    EXPECT_EQ(json::string(*snapshot, "summary"), "writing");
    ASSERT_EQ((*snapshot)["tasks"].size(), 1u);
    EXPECT_EQ(json::string((*snapshot)["tasks"][0], "title"), "Draft");

    // Restoring the snapshot gives the same plan back.
    service->restorePlan(snapshot);
    EXPECT_EQ(service->planSnapshot(), snapshot);

    service->restorePlan(Json::object());
    EXPECT_FALSE(service->planSnapshot().has_value());
    // Puts a real plan back first. Otherwise the next check would pass simply because the plan was
    // already empty.
    service->restorePlan(snapshot);
    service->restorePlan(Json{{"tasks", "not a list"}});
    EXPECT_FALSE(service->planSnapshot().has_value()) << "a malformed snapshot leaves the plan empty";
}

TEST_F(DesktopTurn, AnswerTypedReplyIsTrueOnlyWhenACardWasAnswered) {
    // With no reader set up, no card can be answered, so the result is false and not an error.
    EXPECT_FALSE(runTask(service->answerTypedReply("yes")));
    service->neighbours.readTypedReply = [](QString, QString text, bool live,
                                            bool answerOnly) -> QCoro::Task<std::optional<S::TypedReply>> {
        // Both flags must be true here, or the first check below would fail: the reader is told
        // that a turn may be live and that only an answer is wanted.
        if (!live || !answerOnly) co_return std::nullopt;
        if (text == "boom") throw std::runtime_error("down");
        if (text == "which") co_return S::TypedReply{std::nullopt, "", "Which one?"};
        // An empty object is still a card. What counts is that the field is set, not what it
        // holds.
        co_return S::TypedReply{Json::object(), "Done.", ""};
    };
    EXPECT_TRUE(runTask(service->answerTypedReply("yes")));
    EXPECT_FALSE(runTask(service->answerTypedReply("which")));
    EXPECT_FALSE(runTask(service->answerTypedReply("boom")));
}

TEST_F(DesktopTurn, ANewThreadForgetsThePlanAndEachTurnLoadsItsSpeakersContext) {
    QStringList warmed;
    // Notes each agent id in the order it is asked for, one per turn, so the final list shows both
    // who spoke and that nobody was loaded twice.
    service->neighbours.loadAgentContext = [&](QString agentId) { warmed << agentId; };
    service->restorePlan(Json{{"tasks", Json::array({Json{{"id", "t1"}, {"title", "Old"}}})}});
    service->resetConversationState();
    EXPECT_FALSE(service->planSnapshot().has_value());
    // The agent the person chose speaks when the service names none.
    AgentRegistry &agents = AgentRegistry::instance();
    const AgentProfile writer{.id = "w", .name = "Writer"};
    agents.setProfiles({writer});
    agents.talkTo(writer);
    reply("Hi.");
    readToEnd(service->submit(nullptr, "hello"));
    // An agent the registry does not know is named by its id once nobody else is active.
    agents.clearSelected();
    // Both the chosen and the primary agent are cleared, as either could still count as active and
    // speak in place of "a7".
    agents.clearPrimary();
    service->agentId = "a7";
    readToEnd(service->submit(nullptr, "hello"));
    EXPECT_EQ(warmed, (QStringList{"w", "a7"}));
    // The agent registry is reached through instance() and outlasts this test, so the profile is
    // taken out again.
    agents.setProfiles({});
}

// A model call that fails is the loop's error: one fatal error, its words as the reply.
TEST_F(DesktopTurn, AFailingModelCallEndsTheTurnWithTheLoopsWords) {
    service->loop().setModelCall([](InferenceRequest) -> QCoro::Task<InferenceResult> {
        throw std::runtime_error("socket closed");
        // Here too the unreachable co_return makes the lambda a coroutine, so the failure arrives
        // when the loop awaits the call.
        co_return InferenceResult();
    });
    const auto reading = readToEnd(service->submit(nullptr, "hi"));
    ASSERT_EQ(reading->events.size(), 4);
    const auto *error = reading->events[0]->as<ErrorEvent>();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isFatal);
    EXPECT_FALSE(error->message.isEmpty());
    // The wording belongs to the loop, so it is read from the error event and only the repetition
    // is checked: the same words as error, as chunk and as full answer.
    EXPECT_EQ(reading->text(), "error:" + error->message + "|chunk:" + error->message + "|full:" + error->message + "|done");
}

TEST(DesktopTurnSettings, ATurnsModelAndEffortReachTheModelInTheirRoutableForm) {
    auto service = S::create({.maxCredits = std::nullopt, .model = QStringLiteral("quarnhold/auto"), .tools = nullptr});
    // The service was given its automatic model, and the loop stores that as no model at all,
    // leaving the choice open in each request.
    EXPECT_FALSE(service->loop().model().has_value());
    std::optional<InferenceRequest> seen;
    service->loop().setModelCall([&](InferenceRequest req) -> QCoro::Task<InferenceResult> {
        seen = req;
        co_return InferenceResult();
    });
    const auto turnWith = [&](const std::optional<QString> &model, const std::optional<QString> &effort) {
        // Cleared before each turn. If a turn never reached the model, the result would be empty,
        // and not the previous turn's request.
        seen.reset();
        S::SubmitOptions options;
        options.model = model;
        options.reasoningEffort = effort;
        readToEnd(service->submit(nullptr, "hi", options));
        return seen;
    };
    struct Case { std::optional<QString> in; std::optional<QString> out; };
    // The name is trimmed. "auto", blanks and no value at all come to the same thing: the request
    // names no model.
    for (const Case &c : {Case{" gpt-x ", "gpt-x"}, Case{"auto", std::nullopt}, Case{"  ", std::nullopt},
                          Case{std::nullopt, std::nullopt}}) {
        const auto request = turnWith(c.in, std::nullopt);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->model, c.out) << c.in.value_or("(none)").toStdString();
    }
    const auto high = turnWith(std::nullopt, " high ");
    ASSERT_TRUE(high);
    // Unlike the model's name, the effort is passed on with its blanks. Only an empty value is
    // turned into none.
    EXPECT_EQ(high->reasoningEffort, " high ");
    const auto blank = turnWith(std::nullopt, QString());
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->reasoningEffort.has_value());
    // A turn's model is its own: the next turn without one is back on the service's.
    const auto picked = turnWith(QStringLiteral("gpt-x"), std::nullopt);
    const auto next = turnWith(std::nullopt, std::nullopt);
    ASSERT_TRUE(picked && next);
    EXPECT_EQ(picked->model, "gpt-x");
    EXPECT_FALSE(next->model.has_value());
}

// After an account switch nothing of the previous person's work may carry over.
TEST(DesktopTurnAccounts, ASwitchOfSignedInUserDropsThePreviousPersonsState) {
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    authAdmin.createUser(QStringLiteral("u1"));
    authAdmin.createUser(QStringLiteral("u2"));
    // Signed in before the service is created, so the service begins with the first user and the
    // later sign-in is a real change of person.
    runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));

    auto service = S::create();
    service->restorePlan(Json{{"tasks", Json::array({Json{{"id", "t1"}, {"title", "u1's plan"}}})}});
    bool holding = false;
    // The lambda stays installed until the test ends, so its captures remain valid while the call
    // waits. It ends when the turn's token is cancelled, as in the fixture's held().
    service->loop().setModelCall([&](InferenceRequest req) -> QCoro::Task<InferenceResult> {
        auto released = std::make_shared<platform::ResultSlot<void>>();
        auto sub = platform::onCancel(req.cancel, [released] { released->setValue({}); });
        holding = true;
        co_await released->wait();
        co_return InferenceResult();
    });
    S::SubmitOptions options;
    options.context = RunContext().withConversationId("chat_secret");
    const auto reading = startReading(service->submit(nullptr, "u1's request", options));
    ASSERT_TRUE(waitUntil([&] { return holding; }));
    // Lets waiting events through first. A late notice of the first sign-in must not be taken for
    // a switch, and if it were, the next check would show the plan gone.
    test::drainEvents();
    ASSERT_TRUE(service->planSnapshot().has_value()) << "the same person keeps the plan";
    ASSERT_EQ(service->conversationId(), "chat_secret");

    runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u2"))));
    // The test itself never stops the turn. The stream can end only because the change of user
    // stopped it.
    ASSERT_TRUE(waitUntil([&] { return reading->ended; }));
    EXPECT_FALSE(service->planSnapshot().has_value());
    EXPECT_TRUE(service->conversationId().isEmpty());
    EXPECT_TRUE(service->currentTurn()->stopped);
    // The project is shared by the process, so the session is closed and the project shut down
    // before another test can meet them.
    runTask(project.auth().signOut());
    CloudProject::shutdown();
}

} // namespace

namespace {

TEST(DesktopTurnTexts, TheAttachmentBlockListsFilesThatHaveAnAddress) {
    struct Case { Json attachment; QString line; };
    // The cases cover the fallbacks: a null type counts as missing and becomes "file", a blank
    // title gives way to the original file name, and a size of 0 is left out. 104857 bytes are
    // just under 0.1 of 1048576 and are shown as "0.1 MB".
    const Case cases[] = {
        {Json{{"url", "https://x/a"}}, "  - type: file, URL: https://x/a"},
        {Json{{"url", "https://x/a"}, {"type", nullptr}}, "  - type: file, URL: https://x/a"},
        {Json{{"url", "https://x/a"}, {"type", " video "}, {"title", "  "},
              {"metadata", {{"original_filename", " clip.mp4 "}, {"size_bytes", 0}}}},
         "  - type: video, filename: clip.mp4, URL: https://x/a"},
        {Json{{"url", "https://x/a"}, {"title", "t.pdf"}, {"metadata", {{"size_bytes", 104857}}}},
         "  - type: file, filename: t.pdf, size: 0.1 MB, URL: https://x/a"},
    };
    for (const Case &c : cases) {
        // Each attachment is passed alone, so the line must stand directly between the heading and
        // the closing note, with nothing extra around it.
        const QString block = S::_attachmentBlock({c.attachment});
        EXPECT_TRUE(block.startsWith("\n\n[Files attached to this message:\n" + c.line + "\nThese are real"))
            << block.toStdString();
        EXPECT_TRUE(block.endsWith("the result comes back here as a new picture.]"));
    }
    // A blank address counts as none. If no attachment is left, the whole block is dropped,
    // heading included, and the user's message stays as typed.
    EXPECT_EQ(S::_attachmentBlock({Json{{"url", "  "}}, Json{{"type", "image"}}}), QString());
    EXPECT_EQ(S::_attachmentBlock({}), QString());
}

} // namespace
