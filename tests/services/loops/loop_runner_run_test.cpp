/*
 * Runs queued cards through the shared loop runner from start to finish. A card goes in through
 * drainQueued, the fake server answers its claim, a scripted model call plays the agent, and the
 * test reads back the requests and progress that were recorded. The runner is one object for the
 * whole process, so the fixture saves its hooks before replacing them and puts them back once the
 * runner is idle. Time moves when a test calls advance, which is how beats, back-off and claim
 * timeouts come due. The last test leaves the runner out and writes progress straight through the
 * repository.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "platform/async/cancellation_token.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/chat/thread_documents.h"
#include "services/loops/loop_runner.h"
#include "services/loops/loops_repository.h"

using namespace qh;
using test::waitUntil;

namespace {

// The stamp goes on both the card and its run, so a later one stands for a card that has changed
// since. The refusal test relies on this: moving from 10:00 to 10:05 earns the card a second
// claim.
Json queuedCard(const char *updated = "2026-05-01T10:00:00.000Z") {
    return {{"text", "Book the table"}, {"state", "committed"}, {"updated_at", updated},
            {"run", {{"status", "queued"}, {"updated_at", updated}}}};
}

// The runner against the fake product server, with a scripted model and recorded progress.
class LoopRunnerRun : public test::SignedInCloudTest {
protected:
    LoopRunner &runner = LoopRunner::instance();
    LoopRunner saved;  // the seams as installed, put back after each test
    QList<Json> progress;
    QStringList filedStops;
    QList<Json> companion;
    std::shared_ptr<DesktopAgentService> agent;
    // True while the scripted model call is suspended. Tests wait for it so that a stop lands in
    // the middle of a turn and not before the turn has begun.
    bool holding = false;
    // An empty text switches the scripted model from answering to holding until it is cancelled.
    QString replyText = QStringLiteral("All done.");

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        // The save has to come before the assignments below, or the fakes would be kept as the
        // installed hooks.
        keep(saved, runner);
        runner.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("render")}; };
        runner.hostsEditors = []() -> QCoro::Task<bool> { co_return true; };
        runner.browserChats = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        runner.pendingApproval = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // Claim and conversation ids are folded into the recorded JSON, so a test can check where
        // the progress was addressed as well as what it said.
        runner.writeProgressForTesting = [this](QString claim, QString conversation, Json p) -> QCoro::Task<bool> {
            p["claim_id"] = claim.toStdString();
            p["conversation"] = conversation.toStdString();
            progress << p;
            co_return true;
        };
        runner.fileStop = [this](QString card) -> QCoro::Task<bool> {
            filedStops << card;
            co_return true;
        };
        runner.companionEvent = [this](Json e) { companion << e; };
        // Each run gets a fresh agent whose model call is the fixture's own. The member holds the
        // latest one.
        runner.setNewAgentForTesting([this](const LoopRunner::AgentSpec &) {
            agent = DesktopAgentService::create();
            agent->loop().setModelCall([this](InferenceRequest req) { return model(std::move(req)); });
            return agent;
        });
        server.on("POST", "/api/v1/loops/{id}/run/report").replyJson(200, {{"transitioned", true}, {"status", "needs_input"}});
    }
    void TearDown() override {
        // Claims still waiting for an answer time out and leave.
        advance(std::chrono::seconds(31));
        // Runs get up to three seconds to leave before the hooks are put back. The fakes capture
        // this fixture, so a run that called them after the test would reach a destroyed object.
        waitUntil([&] { return runner.hasCapacity() && runner.live() == 0; }, std::chrono::seconds(3));
        // Retaining no cards forgets every refusal. Without this a card id refused in one test
        // could still be held back in the next, because the runner outlives them both.
        runner.retainBackoffFor({});
        keep(runner, saved);
    }
    // Copies hooks in either direction: runner to saved in SetUp, saved to runner in TearDown. A
    // hook newly faked in SetUp has to be added here too, or the fake stays in the runner for
    // later tests.
    static void keep(LoopRunner &to, const LoopRunner &from) {
        to.installCan = from.installCan;
        to.hostsEditors = from.hostsEditors;
        to.browserChats = from.browserChats;
        to.pendingApproval = from.pendingApproval;
        to.writeProgressForTesting = from.writeProgressForTesting;
        to.fileStop = from.fileStop;
        to.companionEvent = from.companionEvent;
        to.setNewAgentForTesting(from._scriptedAgent);
    }

    // With a reply text it answers at once. With none it waits on a slot that is filled by
    // cancellation alone, so a test that clears replyText must also end the run, or the turn stays
    // suspended.
    QCoro::Task<InferenceResult> model(InferenceRequest req) {
        if (replyText.isEmpty()) {
            auto released = std::make_shared<platform::ResultSlot<void>>();
            auto sub = platform::onCancel(req.cancel, [released] { released->setValue({}); });
            holding = true;
            co_await released->wait();
            holding = false;
            co_return InferenceResult();
        }
        // The same text is streamed and returned, so the progress mirror and the final report can
        // both be compared with replyText.
        req.onText(replyText);
        InferenceResult r;
        r.content = replyText;
        co_return r;
    }

    // Makes the server grant every claim. The conversation id is fixed and does not follow the
    // card id, which is why the first test expects chat_run_lp_x for the card lp_q.
    void grant(const char *claim) {
        Json loop = queuedCard();
        loop["run"]["prompt"] = "Book a table for two at eight";
        server.on("POST", "/api/v1/loops/{id}/run/claim")
            .replyJson(200, {{"claimed", true}, {"claim_id", claim}, {"prompt", "Book a table for two at eight"},
                             {"conversation_id", "chat_run_lp_x"}, {"loop", loop}});
    }
    // Two flags, because took is false both for a card that was turned away and for a drain still
    // in progress. Read took once ended is true.
    struct Drain {
        bool ended = false;
        bool took = false;
    };
    // Starts a drain without waiting for it, so several can be in flight together. The lambda
    // captures nothing and takes the runner, card and state as parameters: those are copied into
    // the coroutine frame, while the lambda object itself is gone as soon as this function
    // returns.
    std::shared_ptr<Drain> drain(const QString &id, const Json &data = queuedCard()) {
        auto state = std::make_shared<Drain>();
        auto go = [](LoopRunner *r, Loop card, std::shared_ptr<Drain> s) -> QCoro::Task<> {
            QCoro::Task<bool> taking = r->drainQueued(std::move(card));
            s->took = co_await std::move(taking);
            s->ended = true;
        };
        go(&runner, Loop::fromFirestore(id, data), state);
        return state;
    }
    // Gives a null value when nothing was reported. Reports pile up over a test, so the last one
    // belongs to the latest run that reported.
    Json lastReport() {
        const auto reports = server.requestsTo("POST", "/api/v1/loops/{id}/run/report");
        return reports.isEmpty() ? Json() : reports.last().json();
    }
    // Counts claim requests that reached the server, for one card or, with no id, for all of them.
    // A drain held back locally adds nothing, which is how tests tell it from a refusal by the
    // server.
    int claims(const QString &card = {}) {
        int n = 0;
        for (const auto &r : server.requestsTo("POST", "/api/v1/loops/{id}/run/claim"))
            if (card.isEmpty() || r.params.value("id") == card) ++n;
        return n;
    }
};

} // namespace

// The reply closes with a numbered question in bold. The reason must be the bare sentence, without
// the asterisks and the "1. ", while the reply in the report keeps the full text as the model
// wrote it.
TEST_F(LoopRunnerRun, AClaimedRunMirrorsItsProgressAndReportsTheQuestionItEndsWith) {
    grant("claim_q");
    replyText = QStringLiteral("I found two places.\n\n**1. Shall I book the one by the river?**");
    const auto d = drain(QStringLiteral("lp_q"));
    ASSERT_TRUE(waitUntil([&] { return d->ended; }));
    EXPECT_TRUE(d->took);

    const Json claim = server.requestsTo("POST", "/api/v1/loops/{id}/run/claim").last().json();
    EXPECT_EQ(claim["executor"]["can"], Json::array({"render"}));

    const Json report = lastReport();
    EXPECT_EQ(json::text(report, "claim_id"), "claim_q");
    EXPECT_EQ(json::text(report, "outcome"), "waiting");
    EXPECT_EQ(json::text(report, "reason"), "Shall I book the one by the river?");
    EXPECT_EQ(json::text(report["reply"], "text"), replyText);
    EXPECT_TRUE(report["reply"]["blocks"].is_array() && !report["reply"]["blocks"].empty());
    EXPECT_FALSE(report.contains("stopped_by"));

    ASSERT_FALSE(progress.isEmpty()) << "the final flush mirrors the reply";
    EXPECT_EQ(json::text(progress.last(), "transcript"), replyText);
    EXPECT_EQ(json::text(progress.last(), "claim_id"), "claim_q");
    EXPECT_EQ(json::text(progress.last(), "conversation"), "chat_run_lp_x");

    // The fixture's default answer says the report moved the card to needs_input, and exactly one
    // event of that kind is expected.
    ASSERT_EQ(companion.size(), 1);
    EXPECT_EQ(json::text(companion[0], "kind"), "needs_input");
    EXPECT_FALSE(runner.isRunning("lp_q"));
}

// Each row holds a run inside the model call and ends it another way. A stop by the person carries
// stopped_by and its own reason; an end learned from the beat carries neither. The filed column
// counts fileStop calls: a stop made here files one, while a stop that came from the card, passed
// as true, files none.
TEST_F(LoopRunnerRun, StopsFromThePersonTheServerAndTheBeatReportAsInterrupted) {
    enum class End { Here, OnCard, Superseded, BeatStop };
    struct Row {
        const char *name;
        End end;
        const char *reason;
        bool stoppedBy;
        int filed;
    };
    const std::vector<Row> rows = {
        {"stopped here", End::Here, "Stopped by you", true, 1},
        {"stopped on the card", End::OnCard, "Stopped by you", true, 0},
        {"superseded at the beat", End::Superseded, "Stopped — pick it up when you like", false, 0},
        {"stop at the beat", End::BeatStop, "Stopped — pick it up when you like", false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("POST", "/api/v1/loops/{id}/run/report").replyJson(200, {{"transitioned", false}});
        grant("claim_s");
        // Rows share the fixture, so the count starts again for each, and the empty reply makes
        // the model hold.
        filedStops.clear();
        replyText.clear();
        const auto d = drain(QStringLiteral("lp_s"));
        ASSERT_TRUE(waitUntil([&] { return holding; }));
        EXPECT_TRUE(runner.isRunning("lp_s"));
        switch (row.end) {
        case End::Here: EXPECT_TRUE(runner.stop("lp_s")); break;
        case End::OnCard: EXPECT_TRUE(runner.stop("lp_s", true)); break;
        case End::Superseded:
        case End::BeatStop:
            server.on("POST", "/api/v1/loops/{id}/run/beat")
                .replyJson(200, row.end == End::Superseded ? Json{{"current", false}, {"status", "running"}}
                                                           : Json{{"current", true}, {"stop", true}});
            // Thirty seconds bring the next beat due, and its answer ends the run. One row says
            // the claim is no longer current, the other that it is current but should stop.
            advance(std::chrono::seconds(30));
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return d->ended; }));
        const Json report = lastReport();
        EXPECT_EQ(json::text(report, "outcome"), "interrupted");
        EXPECT_EQ(json::text(report, "reason"), row.reason);
        EXPECT_EQ(report.contains("stopped_by"), row.stoppedBy);
        EXPECT_EQ(filedStops.size(), row.filed);
        EXPECT_FALSE(runner.isRunning("lp_s"));
        // The next row drains the same card id with the same stamp, so a hold left from this row
        // would keep it from being claimed.
        runner.retainBackoffFor({});
    }
}

// Two kinds of refusal hold a card back differently. After needs_person the card waits until its
// stamp changes, however often it is offered. After a 409 it waits for a time that doubles:
// refused at 0 s it may try at 30 s, and refused again there it may try at 90 s, so the offer at
// 60 s sends nothing.
TEST_F(LoopRunnerRun, RefusalsHoldTheCardBackByTheirKind) {
    server.on("POST", "/api/v1/loops/{id}/run/claim").replyJson(200, {{"claimed", false}, {"reason", "needs_person"}});
    // The drain ends with took false whether the server refused or the runner never asked, so the
    // claim counts between the calls carry the real check.
    auto once = [&](const QString &id, const Json &data) {
        const auto d = drain(id, data);
        EXPECT_TRUE(waitUntil([&] { return d->ended; }));
        EXPECT_FALSE(d->took);
    };
    once("lp_np", queuedCard());
    once("lp_np", queuedCard());
    EXPECT_EQ(claims("lp_np"), 1) << "not for this computer until the card changes";
    once("lp_np", queuedCard("2026-05-01T10:05:00.000Z"));
    EXPECT_EQ(claims("lp_np"), 2);

    server.on("POST", "/api/v1/loops/{id}/run/claim").reply(409, "{}");
    once("lp_busy", queuedCard());
    once("lp_busy", queuedCard());
    EXPECT_EQ(claims("lp_busy"), 1);
    advance(std::chrono::seconds(30));
    once("lp_busy", queuedCard());
    EXPECT_EQ(claims("lp_busy"), 2);
    advance(std::chrono::seconds(30));
    once("lp_busy", queuedCard());
    EXPECT_EQ(claims("lp_busy"), 2) << "the second refusal waits 60 s";
    advance(std::chrono::seconds(30));
    once("lp_busy", queuedCard());
    EXPECT_EQ(claims("lp_busy"), 3);
}

// Six drains start while the installCan hook waits at a gate. Indexes 0, 2, 3 and 4 take the four
// places; index 1 repeats lp_c1 and index 5 is one too many.
TEST_F(LoopRunnerRun, DrainsThatWaitSideBySideNeverPassFourOrClaimACardTwice) {
    auto gate = std::make_shared<platform::ResultSlot<void>>();
    runner.installCan = [gate]() -> QCoro::Task<QStringList> {
        co_await gate->wait();
        co_return QStringList{QStringLiteral("render")};
    };
    Json needs = queuedCard();
    // The card needs render, which the gated hook names, so the waiting drains cannot settle that
    // before the gate opens.
    needs["agent_task"] = {{"requires", {"render"}}};
    // The claims get no answer, so the four drains keep their places and the later capacity check
    // still finds the runner full. The time advanced in TearDown lets them go.
    server.on("POST", "/api/v1/loops/{id}/run/claim").never();
    QList<std::shared_ptr<Drain>> drains;
    for (const char *id : {"lp_c1", "lp_c1", "lp_c2", "lp_c3", "lp_c4", "lp_c5"}) drains << drain(id, needs);
    // Places are held from the start of the call: while four wait, the sweep sees no room, the
    // repeated card and the fifth are turned away at once.
    settle();
    EXPECT_FALSE(runner.hasCapacity());
    EXPECT_TRUE(drains[1]->ended && !drains[1]->took);
    EXPECT_TRUE(drains[5]->ended && !drains[5]->took);
    gate->setValue({});
    ASSERT_TRUE(waitUntil([&] { return claims() == 4; }));
    // The wait above returns the moment the fourth claim shows up. Settling once more gives a
    // wrong fifth one the chance to appear before the count is checked.
    settle();
    EXPECT_EQ(claims(), 4);
    EXPECT_FALSE(runner.hasCapacity());
    QStringList claimed;
    for (const auto &r : server.requestsTo("POST", "/api/v1/loops/{id}/run/claim")) claimed << r.params.value("id");
    EXPECT_EQ(claimed.count("lp_c1"), 1);
}

// The claim has already been granted when the card turns out unreadable, so the run must still
// report failed under that claim id and free its place.
TEST_F(LoopRunnerRun, ACardTheServerHoldsInAnUnreadableShapeStillEndsItsRun) {
    Json loop = queuedCard();
    loop["text"] = 42;  // not text: the card cannot be read
    server.on("POST", "/api/v1/loops/{id}/run/claim")
        .replyJson(200, {{"claimed", true}, {"claim_id", "claim_bad"}, {"prompt", "x"}, {"conversation_id", "chat_run_lp_bad"},
                         {"loop", loop}});
    const auto d = drain(QStringLiteral("lp_bad"));
    ASSERT_TRUE(waitUntil([&] { return d->ended; }));
    const Json report = lastReport();
    EXPECT_EQ(json::text(report, "claim_id"), "claim_bad");
    EXPECT_EQ(json::text(report, "outcome"), "failed");
    EXPECT_FALSE(runner.isRunning("lp_bad")) << "the run leaves its slot";
    EXPECT_EQ(runner.live(), 0);
}

TEST_F(LoopRunnerRun, FourLiveRunsLeaveAFifthCardUnclaimed) {
    server.on("POST", "/api/v1/loops/{id}/run/claim").reply(409, "{}");
    // Fills all four places directly, without any claim request, so the count below starts at
    // zero.
    for (int i = 0; i < 4; ++i) runner.beginRun(QStringLiteral("lp_live%1").arg(i), QStringLiteral("claim_live%1").arg(i));
    const auto d = drain(QStringLiteral("lp_fifth"));
    ASSERT_TRUE(waitUntil([&] { return d->ended; }));
    EXPECT_EQ(claims(), 0);
    // Runs are ended by claim id, not card id. One free place is enough for the same card to be
    // claimed on the next offer.
    runner.endRun(QStringLiteral("claim_live0"));
    const auto again = drain(QStringLiteral("lp_fifth"));
    ASSERT_TRUE(waitUntil([&] { return again->ended; }));
    EXPECT_EQ(claims(), 1);
    // These runs have no agent that would end them, and TearDown waits for the live count to reach
    // zero.
    for (int i = 1; i < 4; ++i) runner.endRun(QStringLiteral("claim_live%1").arg(i));
}

// Three cards the runner must pass over unasked: one needs video_driver while the hook offers
// render, one was answered on web:tab1 at this very moment, and one is assigned to board. A 409
// would make took false as well, so the claim count of zero at the end is what proves that none
// was requested.
TEST_F(LoopRunnerRun, ACardItCannotDoOrThatAnotherDeviceJustAnsweredIsNotClaimed) {
    server.on("POST", "/api/v1/loops/{id}/run/claim").reply(409, "{}");
    Json video = queuedCard();
    video["agent_task"] = {{"requires", {"video_driver"}}};
    Json answered = queuedCard();
    answered["run"]["answered_on"] = "web:tab1";
    // Taken from the platform clock, so the answer is brand new by the runner's own reckoning.
    answered["run"]["answered_on_at"] = platform::text::isoUtc(platform::now()).toStdString();
    Json editorCard = queuedCard();
    editorCard["agent_task"] = {{"assignee", "board"}};
    editorCard["assignee"] = "board";
    for (const auto &[id, data] : std::vector<std::pair<QString, Json>>{{"lp_v", video}, {"lp_w", answered}, {"lp_e", editorCard}}) {
        const auto d = drain(id, data);
        ASSERT_TRUE(waitUntil([&] { return d->ended; }));
        EXPECT_FALSE(d->took) << id.toStdString();
    }
    EXPECT_EQ(claims(), 0);
}

TEST_F(LoopRunnerRun, ProgressGoesOnlyIntoAThreadThatExists) {
    using platform::cloud::CloudMap;
    // The document name is derived from the chat id by the same function the chat uses, not
    // written out by hand.
    const QString thread = QStringLiteral("users/u1/conversations/") + ThreadDocuments::conversationIdFor("chat_run_lp_p");
    const Json progress = {{"transcript", "Working"}, {"events", Json::array()}};
    EXPECT_FALSE(test::runTask(LoopsRepository().writeProgress("claim_p", "chat_run_lp_p", progress)));
    EXPECT_FALSE(admin.read(thread)) << "a missing thread is not created";

    admin.set(thread, CloudMap::fromJson(Json{{"title", "Run"}}));
    // The spaces around the id are dropped, so the write lands in the thread stored above. The
    // title checked below shows that progress is merged in and does not replace the document.
    EXPECT_TRUE(test::runTask(LoopsRepository().writeProgress("claim_p", " chat_run_lp_p ", progress)));
    const Json stored = platform::cloud::toJson(*admin.read(thread));
    EXPECT_EQ(json::text(stored, "title"), "Run");
    EXPECT_EQ(json::text(stored["streamingProgress"], "transcript"), "Working");
    EXPECT_EQ(json::text(stored["streamingProgress"], "claim_id"), "claim_p");

    // An id with slashes in it gives false, so it cannot steer the write to a document such as a
    // loop.
    EXPECT_FALSE(test::runTask(LoopsRepository().writeProgress("claim_p", "x/../../loops/lp_p", progress)));
}
