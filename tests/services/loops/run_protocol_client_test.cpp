/*
 * Drives the run client against a loopback server and a cloud store, and checks what it sends,
 * what verdict it returns and what it leaves on disk. A test first registers the server's answers,
 * then runs one client call to its end with runTask, or with finish when the call waits on the
 * manual clock. Reports go through an outbox file per account, which is the state that links one
 * call to the next within a test. Routes also carry over, so an answer stays in force until it is
 * registered again.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "signed_in_cloud.h"

#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/loops/model/loop.h"
#include "services/loops/run_protocol_client.h"

using namespace qh;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

// Signs in u1 and points the client at a folder inside the temporary home, so outbox files stay
// within the test.
class RunProtocolClientTest : public test::SignedInCloudTest {
protected:
    RunProtocolClient client;
    QString folder;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        folder = test::TempHome::current()->path() + QStringLiteral("/support");
        // The callback captures this and reads folder when it is called, so a later change to
        // folder also moves the outbox.
        client.directory = [this] { return folder; };
        // Without a pause between tries, the report tests can run to the end under runTask while
        // the manual clock stands still.
        client.retryBase = std::chrono::microseconds(0);
    }
    // Reads the file anew on each call, so a check sees what was really written and not what the
    // client holds in memory.
    QList<Json> outbox(const QString &account = QStringLiteral("u1")) { return RunProtocolClient::readOutbox(client.outboxFile(account)); }
    QStringList outboxLoops(const QString &account = QStringLiteral("u1")) {
        QStringList out;
        for (const Json &e : outbox(account)) out << json::text(e, "loop_id");
        return out;
    }
    // Runs a task that sleeps on the manual clock: time moves a second at a time until it ends.
    template <typename T> T finish(QCoro::Task<T> task) {
        // The flag and the result are shared with the wrapper coroutine, so both stay valid for
        // whichever side finishes last.
        auto done = std::make_shared<bool>(false);
        auto result = std::make_shared<std::optional<T>>();
        // Captures nothing and takes its state as parameters: a coroutine copies or moves
        // parameters into its own frame, while captures would live only in the lambda object.
        auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<bool> d, std::shared_ptr<std::optional<T>> r) -> QCoro::Task<> {
            *r = co_await std::move(t);
            *d = true;
        };
        auto running = wrapper(std::move(task), done, result);
        // Each simulated second leaves the loopback server some real time to answer.
        for (int i = 0; i < 120 && !*done; ++i) {
            // The wait ends early once the task is done. At most 120 rounds of 50 ms give about 6
            // real seconds for up to 120 simulated ones, so a timeout under test has to be shorter
            // than that.
            test::waitUntil([&] { return *done; }, std::chrono::milliseconds(50));
            if (!*done) advance(std::chrono::seconds(1));
        }
        EXPECT_TRUE(*done);
        return std::move(**result);
    }
    // The claim id identifies the run: enqueue replaces by it, and the move of legacy reports
    // looks for it in the account's loops.
    static Json reportBody(const char *claim, const char *outcome) {
        return {{"claim_id", claim}, {"outcome", outcome}, {"reason", ""}, {"error", ""}};
    }
};

} // namespace

// Only a 200 with a JSON object is read for its verdict. Other statuses become a refusal with the
// number as reason, except 429 and 503, which count as unreachable like a body that cannot be
// read.
TEST_F(RunProtocolClientTest, ClaimAnswersBecomeVerdicts) {
    struct Row {
        int status;
        QByteArray body;
        RunAsk ask;
        const char *reason;
        bool notForMe;
    };
    // 201 is a refusal although it is a success status, and 429 keeps its number as reason where
    // 503 is reported as "network". Only the cannot_open_editors row is marked as not for this
    // computer.
    const std::vector<Row> rows = {
        {200, R"({"claimed":true,"claim_id":"c1","prompt":"Do it","history":[{"content":"hi"},3]})", RunAsk::granted, "", false},
        {200, R"({"claimed":false,"reason":"cannot_open_editors"})", RunAsk::refused, "cannot_open_editors", true},
        {409, "{}", RunAsk::refused, "409", false},
        {201, "{}", RunAsk::refused, "201", false},
        {429, "{}", RunAsk::unreachable, "429", false},
        {200, "[1,2]", RunAsk::unreachable, "network", false},
        {200, "not json", RunAsk::unreachable, "network", false},
        {503, "{}", RunAsk::unreachable, "network", false},
    };
    for (const Row &r : rows) {
        // Registering the same path again replaces the answer of the row before.
        server.on("POST", "/api/v1/loops/{id}/run/claim").reply(r.status, r.body);
        const ClaimResult result = runTask(client.claim(QStringLiteral("lp_1"), Json{{"id", "zqd_a"}, {"can", Json::array()}}));
        EXPECT_EQ(result.ask, r.ask) << r.body.toStdString();
        EXPECT_EQ(result.reason, r.reason) << r.body.toStdString();
        EXPECT_EQ(result.isNotForMe(), r.notForMe) << r.body.toStdString();
    }
    // The loop keeps no result, so the granting row is asked once more, this time with an empty
    // executor that the request check below can compare exactly.
    const ClaimResult granted = [&] {
        server.on("POST", "/api/v1/loops/{id}/run/claim").reply(200, rows[0].body);
        return runTask(client.claim(QStringLiteral("lp_1"), Json::object()));
    }();
    ASSERT_TRUE(granted.claim);
    EXPECT_EQ(granted.claim->claimId(), "c1");
    EXPECT_EQ(granted.claim->accountId, "u1");
    EXPECT_EQ(granted.claim->loop(), Json::object());
    // The history had two entries: the bare 3 is dropped, and the one without a role is taken as
    // said by "user".
    ASSERT_EQ(granted.claim->history().size(), 1);
    EXPECT_EQ(granted.claim->history()[0], (std::pair<QString, QString>{"user", "hi"}));

    // The rows above posted to this path too, so only the last request belongs to the granted
    // claim.
    const auto sent = server.requestsTo("POST", "/api/v1/loops/{id}/run/claim").last();
    EXPECT_TRUE(sent.header("Authorization").startsWith("Bearer "));
    EXPECT_EQ(sent.json(), (Json{{"executor", Json::object()}}));
}

TEST_F(RunProtocolClientTest, BeatsOfAnotherAccountStopWithoutAsking) {
    server.on("POST", "/api/v1/loops/{id}/run/beat").replyJson(200, {{"current", true}, {"stop", false}, {"status", " running "},
                                                                     {"notes", {" ", "", " Use blue ", 42}}});
    // The claim is held for u2 while u1 is signed in. The client answers by itself that the run is
    // no longer current and must stop.
    const std::optional<RunBeat> other = runTask(client.beat(QStringLiteral("lp_1"), QStringLiteral("c1"), QStringLiteral("u2")));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->current);
    EXPECT_TRUE(other->stop);
    // Has to come before the next beat, which does reach the server.
    EXPECT_TRUE(server.requests().isEmpty());

    const std::optional<RunBeat> mine = runTask(client.beat(QStringLiteral("lp_1"), QStringLiteral("c1"), QStringLiteral("u1")));
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->current);
    EXPECT_EQ(mine->status, "running");
    // Of four notes two remain: blank ones go, the others are trimmed, and the number 42 becomes
    // text.
    EXPECT_EQ(mine->notes, (QStringList{"Use blue", "42"}));
    server.on("POST", "/api/v1/loops/{id}/run/beat").reply(403, "{}");
    // A 403 gives no beat at all, which a caller can tell apart from a beat that says stop.
    EXPECT_FALSE(runTask(client.beat(QStringLiteral("lp_1"), QStringLiteral("c1"), QStringLiteral("u1"))));
}

// A report is written to the outbox before its outcome is known. It leaves on acceptance or on a
// 400, and stays after a 403 or when the tries end in 500.
TEST_F(RunProtocolClientTest, AReportStaysKeptUntilTheServerDecides) {
    auto &route = server.on("POST", "/api/v1/loops/{id}/run/report");
    route.reply(403, "{}");
    EXPECT_FALSE(runTask(client.report(QStringLiteral("lp_forbidden"), reportBody("c1", "completed"))));
    EXPECT_EQ(route.hits(), 1);  // a status answer ends the tries
    EXPECT_EQ(outboxLoops(), QStringList{"lp_forbidden"});
    // Nobody else may read the file.
    EXPECT_EQ(QFileInfo(client.outboxFile("u1")).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A 400 is final: lp_bad is gone from the outbox, while the older report still waits.
    server.on("POST", "/api/v1/loops/{id}/run/report").reply(400, "{}");
    EXPECT_FALSE(runTask(client.report(QStringLiteral("lp_bad"), reportBody("c2", "completed"))));
    EXPECT_EQ(outboxLoops(), QStringList{"lp_forbidden"});

    auto &noAnswer = server.on("POST", "/api/v1/loops/{id}/run/report").reply(500, "{}");
    EXPECT_FALSE(runTask(client.report(QStringLiteral("lp_down"), reportBody("c3", "completed"))));
    // A 500 is tried three times. The route matches any loop id, so three hits also show that the
    // waiting lp_forbidden was not sent along.
    EXPECT_EQ(noAnswer.hits(), 3);
    EXPECT_EQ(outboxLoops(), (QStringList{"lp_forbidden", "lp_down"}));

    server.on("POST", "/api/v1/loops/{id}/run/report").replyJson(200, {{"accepted", true}, {"transitioned", true}, {"status", "done"}});
    const std::optional<RunReport> taken = runTask(client.report(QStringLiteral("lp_ok"), reportBody("c4", "completed")));
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->transitioned);
    EXPECT_EQ(taken->status, "done");
    EXPECT_EQ(outboxLoops(), (QStringList{"lp_forbidden", "lp_down"}));

    // With nobody signed in there is no account to keep the report for, so the two entries of u1
    // stay as they were.
    signOut();
    EXPECT_FALSE(runTask(client.report(QStringLiteral("lp_x"), reportBody("c5", "completed"))));
    EXPECT_EQ(outbox().size(), 2);
}

TEST_F(RunProtocolClientTest, OutboxEntriesAndFiles) {
    client.enqueue("u1", "lp_1", reportBody("c1", "waiting"));
    // Same loop and same claim as the line before, so this takes the place of the "waiting"
    // report. The claim c2 on the same loop is another run and gets its own entry.
    const QString later = client.enqueue("u1", "lp_1", reportBody("c1", "completed"));
    client.enqueue("u1", "lp_1", reportBody("c2", "completed"));
    const QList<Json> entries = outbox();
    ASSERT_EQ(entries.size(), 2);  // a newer report of the same run replaces the older one
    EXPECT_EQ(entries[0]["body"]["outcome"], "completed");
    EXPECT_EQ(entries[0]["report_id"], toStd(later));
    EXPECT_EQ(entries[0]["account_id"], "u1");
    EXPECT_TRUE(QRegularExpression("^\\d+_\\d+$").match(later).hasMatch());

    // The account id is percent-encoded, so a slash in it cannot turn into a folder in the path.
    EXPECT_TRUE(client.outboxFile("a/b c").endsWith("quarnhold_run_reports_a%2Fb%20c.json"));

    // Iterates over a list already read from disk, so removing entries from the file does not
    // disturb the loop. Acknowledging the last one deletes the file.
    for (const Json &e : outbox()) client.acknowledge("u1", json::text(e, "report_id"));
    EXPECT_FALSE(QFile::exists(client.outboxFile("u1")));
    EXPECT_FALSE(QFile::exists(client.outboxFile("u1") + ".tmp"));

    QFile broken(client.outboxFile("u9"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"not\": \"a list\"}");
    broken.close();
    // Valid JSON that is not a list throws, so a damaged file is not taken for an empty outbox.
    EXPECT_THROW(RunProtocolClient::readOutbox(client.outboxFile("u9")), std::runtime_error);
}

TEST_F(RunProtocolClientTest, ATransientRefusalStopsTheFlushAndTheReportIsNeverDropped) {
    client.enqueue("u1", "lp_forbidden", reportBody("c1", "completed"));
    client.enqueue("u1", "lp_next", reportBody("c2", "completed"));
    server.on("POST", "/api/v1/loops/{id}/run/report").replyJson(200, {{"accepted", true}});
    // The path for one loop takes precedence over the {id} route, so only lp_forbidden is refused.
    server.on("POST", "/api/v1/loops/lp_forbidden/run/report").reply(403, "{}");
    // However many flushes meet a 403, both reports wait, in order.
    for (int i = 0; i < 8; ++i) runTask(client.flushOutbox());
    EXPECT_EQ(outboxLoops(), (QStringList{"lp_forbidden", "lp_next"}));
    // The flush ends at the first report without a decision. Sending lp_next would have succeeded,
    // but it was not even tried in eight flushes.
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/loops/lp_next/run/report").isEmpty());

    server.on("POST", "/api/v1/loops/lp_forbidden/run/report").replyJson(200, {{"accepted", true}});
    runTask(client.flushOutbox());
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(QFile::exists(client.outboxFile("u1")));  // settled by a flush: an empty list stays

    client.enqueue("u1", "lp_a", reportBody("c3", "completed"));
    client.enqueue("u1", "lp_b", reportBody("c4", "completed"));
    client.enqueue("u1", "lp_c", reportBody("c5", "completed"));
    server.on("POST", "/api/v1/loops/lp_b/run/report").reply(502, "{}");
    runTask(client.flushOutbox());
    // lp_a was accepted and left, lp_b met the 502, and lp_c behind it was not posted.
    EXPECT_EQ(outboxLoops(), (QStringList{"lp_b", "lp_c"}));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/loops/lp_c/run/report").isEmpty());
}

TEST_F(RunProtocolClientTest, LegacyReportsMoveToTheirAccountOnce) {
    // Legacy entries carry neither account nor report id. The owner has to be found by matching
    // the claim id with the loops of the signed-in account.
    RunProtocolClient::writeOutbox(client.legacyFile(),
                                   {Json{{"loop_id", "lp_mine"}, {"body", reportBody("c1", "completed")}},
                                    Json{{"loop_id", "lp_theirs"}, {"body", reportBody("c2", "completed")}},
                                    Json{{"loop_id", "lp_x"}, {"body", {{"outcome", "completed"}}}},
                                    Json{{"loop_id", "a/b"}, {"body", reportBody("c3", "completed")}}});
    // The claim c1 appears only among the reply slots, which is enough to make the report u1's.
    // The other loop holds a different claim.
    admin.set("users/u1/loops/lp_mine", CloudMap::fromJson({{"run", {{"reply_slots", {{"c1", true}}}}}}));
    admin.set("users/u1/loops/lp_theirs", CloudMap::fromJson({{"run", {{"claim_id", "other"}}}}));
    // The 502 keeps the moved report in the outbox, where its new fields can be checked.
    server.on("POST", "/api/v1/loops/{id}/run/report").reply(502, "{}");
    runTask(client.flushOutbox());
    const QList<Json> mine = outbox();
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0]["loop_id"], "lp_mine");
    EXPECT_EQ(mine[0]["account_id"], "u1");
    EXPECT_FALSE(json::text(mine[0], "report_id").isEmpty());
    QStringList left;
    for (const Json &e : RunProtocolClient::readOutbox(client.legacyFile())) left << json::text(e, "loop_id");
    // What cannot be matched stays in the legacy file: another claim, no claim id, or a loop id
    // with a slash.
    EXPECT_EQ(left, (QStringList{"lp_theirs", "lp_x", "a/b"}));

    // Within the hour the legacy file is not looked at again.
    admin.set("users/u1/loops/lp_theirs", CloudMap::fromJson({{"run", {{"claim_id", "c2"}}}}));
    runTask(client.flushOutbox());
    // lp_theirs now holds claim c2 and would match, so the count stays at 1 only because the file
    // was not read again.
    EXPECT_EQ(outbox().size(), 1);
}

TEST_F(RunProtocolClientTest, ALostClaimReplyHandsTheRunBack) {
    // A negative argument gives a time ahead of the clock: started(-30) is 30 seconds from now,
    // which falls within the wait of the claim, since finish moves the clock on. started(180) lies
    // three minutes before it.
    const auto started = [&](int secondsAgo) {
        return toStd(*Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - secondsAgo * 1'000'000LL)));
    };
    server.on("POST", "/api/v1/loops/{id}/run/claim").never();
    server.on("POST", "/api/v1/loops/{id}/run/report").replyJson(200, {{"accepted", true}});
    // The claim took effect, but its answer never came: the run shows this computer.
    admin.set("users/u1/loops/lp_1", CloudMap::fromJson({{"run", {{"status", "running"}, {"claim_id", "c9"},
                                                                   {"executor_device", "zqd_a"}, {"started_at", started(-30)}}}}));
    // The timeout is counted on the manual clock, so this needs finish; runTask would not move the
    // time.
    const ClaimResult lost = finish(client.claim(QStringLiteral("lp_1"), Json{{"id", "zqd_a"}}));
    EXPECT_EQ(lost.ask, RunAsk::unreachable);
    EXPECT_EQ(lost.reason, "timeout");
    // (A try may meet the connection the unanswered claim left behind; the report is then sent again.)
    ASSERT_FALSE(server.requestsTo("POST", "/api/v1/loops/lp_1/run/report").isEmpty());
    const Json sent = server.requestsTo("POST", "/api/v1/loops/lp_1/run/report").last().json();
    // The claim id was read from the cloud, as the claim's own answer never came.
    EXPECT_EQ(sent["claim_id"], "c9");
    EXPECT_EQ(sent["outcome"], "interrupted");
    EXPECT_EQ(sent["failure"]["code"], "transient");

    // Started long ago: not this claim's doing, nothing is sent.
    admin.set("users/u1/loops/lp_2", CloudMap::fromJson({{"run", {{"status", "running"}, {"claim_id", "c8"},
                                                                   {"executor_device", "zqd_a"}, {"started_at", started(180)}}}}));
    // Same device and still running, so the early start is what keeps the client from handing this
    // run back.
    finish(client.claim(QStringLiteral("lp_2"), Json{{"id", "zqd_a"}}));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/loops/lp_2/run/report").isEmpty());
}
