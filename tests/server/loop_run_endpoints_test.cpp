/*
 * Follows the run attached to a card from the queue to its end through the server's HTTP routes.
 * An executor claims a queued run and receives a claim_id, which its beats and its report must
 * carry to count. An answer or a continue puts the run back in the queue, and a holder that falls
 * silent can lose it through reclaim. The run's state lives in the loop document and its talk in a
 * conversation, and both are read back through CloudAdmin. Time is a manual clock, so limits and
 * the repeat timer are reached by advancing it.
 */
#include <gtest/gtest.h>

#include "cloud_admin.h"
#include "server_fixture.h"

#include "platform/cloud/db/cloud_json.h"
#include "platform/time/clock.h"
#include "platform/time/repeat_rule.h"
#include "platform/text/text_forms.h"
#include "services/loops/model/loop.h"
#include "server/loops/loop_run_endpoints.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class LoopRunEndpointsTest : public test::ServerFixture {
protected:
    // A member, so it is built before gtest calls SetUp(). The server that start() brings up
    // therefore finds the manual clock already in place.
    platform::ScopedManualClock clock;
    QString token;

    void SetUp() override {
        start();
        token = idTokenFor(QStringLiteral("ann"));
    }
    // Writes past the server, which lets a test begin from a run state that would otherwise take
    // several calls to reach.
    void store(const QString &id, const Json &doc) {
        test::CloudAdmin(cloud().db()).set("users/ann/loops/" + id, CloudMap::fromJson(doc));
    }
    // The read result is dereferenced without a check, so the card must exist. Tests for a missing
    // card look at the status of a call instead.
    Json stored(const QString &id) {
        return platform::cloud::toJson(*test::CloudAdmin(cloud().db()).read("users/ann/loops/" + id));
    }
    // Returns the status along with the body because many cases here expect a refusal. Parsing
    // runs with exceptions off, so a body that is not JSON gives a discarded value and the status
    // can still be checked.
    std::pair<int, Json> post(const QString &id, const char *verb, const Json &body) {
        const auto r = call("POST", "/api/v1/loops/" + id + "/run/" + verb, QByteArray::fromStdString(body.dump()), token);
        return {r.status, Json::parse(r.body.toStdString(), nullptr, false)};
    }
    // With no argument the executor offers nothing, which is enough for a run without requirements
    // and too little for one that lists any.
    static Json executor(Json can = Json::array()) {
        return {{"executor", {{"id", "zqd_a"}, {"name", "host"}, {"display_name", "Desk"}, {"can", can}}}};
    }
};

} // namespace

TEST_F(LoopRunEndpointsTest, OneHolderPerRun) {
    store("lp_1", {{"text", "Summarise"}, {"run", {{"status", "queued"}, {"prompt", "Summarise the week"}, {"requires", {"files"}}}}});
    // The executor must be able to do what the run needs.
    EXPECT_EQ(post("lp_1", "claim", executor()).second, (Json{{"claimed", false}, {"reason", "cannot_do"}}));

    // The refused claim left the run queued, so the same run can be granted now that the executor
    // offers files.
    const auto [status, granted] = post("lp_1", "claim", executor({"files"}));
    ASSERT_EQ(status, 200);
    EXPECT_EQ(granted["claimed"], true);
    EXPECT_EQ(granted["prompt"], "Summarise the week");
    EXPECT_EQ(granted["conversation_id"], "chat_run_lp_1");
    const Json run = stored("lp_1")["run"];
    EXPECT_EQ(run["status"], "running");
    EXPECT_EQ(run["claim_id"], granted["claim_id"]);
    EXPECT_EQ(run["executor_device"], "zqd_a");
    // The reply carries the card as it stands after the claim, so the new holder sees its own
    // claim_id in it without a second read.
    EXPECT_EQ(granted["loop"]["run"]["claim_id"], granted["claim_id"]);

    // A second claim finds it taken.
    EXPECT_EQ(post("lp_1", "claim", executor({"files"})).second["reason"], "taken");

    // Each of these is a run the executor may not take, with its own reason: an image agent needs
    // an editor this executor does not offer, a run that needs input waits for the person, and a
    // run bound to zqd_b is not handed to zqd_a.
    store("lp_ed", {{"run", {{"status", "queued"}, {"agent_id", "image"}}}});
    EXPECT_EQ(post("lp_ed", "claim", executor()).second["reason"], "cannot_open_editors");
    store("lp_ask", {{"run", {{"status", "needs_input"}}}});
    EXPECT_EQ(post("lp_ask", "claim", executor()).second["reason"], "needs_person");
    store("lp_other", {{"run", {{"status", "queued"}, {"executor_device", "zqd_b"}}}});
    EXPECT_EQ(post("lp_other", "claim", executor()).second["reason"], "other_device");
    EXPECT_EQ(post("lp_none", "claim", executor()).first, 404);
    // The card exists and is taken, yet the answer is 400: a claim without an executor is refused
    // as malformed, not with a reason.
    EXPECT_EQ(post("lp_1", "claim", Json::object()).first, 400);
}

TEST_F(LoopRunEndpointsTest, BeatsCarryStopsAndNotesToTheHolderOnly) {
    store("lp_1", {{"run", {{"status", "queued"}}}});
    const QString claim = QString::fromStdString(post("lp_1", "claim", executor()).second["claim_id"]);
    // Merged and not set, so that the claim just written stays beside the notes. Replacing the
    // document would take the run away from its holder.
    test::CloudAdmin(cloud().db()).merge("users/ann/loops/lp_1", CloudMap::fromJson({{"run", {{"notes", {"Use the blue one"}}}}}));

    // A beat with a foreign claim is told to stop and is given no notes. It does not use them up
    // either, since the real holder's beat right after still receives the note.
    EXPECT_EQ(post("lp_1", "beat", {{"claim_id", "clm_other"}}).second,
              (Json{{"current", false}, {"stop", true}, {"status", "running"}, {"notes", Json::array()}}));
    const Json beat = post("lp_1", "beat", {{"claim_id", toStd(claim)}}).second;
    EXPECT_EQ(beat["current"], true);
    EXPECT_EQ(beat["stop"], false);
    // A single string in braces makes a JSON array with one element, which is the shape the notes
    // arrive in.
    EXPECT_EQ(beat["notes"], (Json{"Use the blue one"}));
    EXPECT_EQ(post("lp_1", "beat", {{"claim_id", toStd(claim)}}).second["notes"], Json::array());  // once only

    test::CloudAdmin(cloud().db()).merge("users/ann/loops/lp_1", CloudMap::fromJson({{"run", {{"stop_requested", true}}}}));
    EXPECT_EQ(post("lp_1", "beat", {{"claim_id", toStd(claim)}}).second["stop"], true);
}

TEST_F(LoopRunEndpointsTest, ReportsLandOnTheCardOnce) {
    store("lp_1", {{"text", "Job"}, {"state", "committed"}, {"run", {{"status", "queued"}}}});
    const std::string claim = post("lp_1", "claim", executor()).second["claim_id"];
    // A report from someone who does not hold the run is refused with 409 and leaves it running,
    // so the true holder can still report below.
    EXPECT_EQ(post("lp_1", "report", {{"claim_id", "clm_other"}, {"outcome", "completed"}}).first, 409);
    // Kept in a variable because the very same report is sent twice, to show that only the first
    // one changes the card.
    const Json body = {{"claim_id", claim}, {"outcome", "completed"}, {"reason", ""}, {"error", ""},
                       {"reply", {{"text", "All done."}, {"blocks", Json::array()}}}};
    EXPECT_EQ(post("lp_1", "report", body).second, (Json{{"accepted", true}, {"transitioned", true}, {"status", "done"}}));
    const Json card = stored("lp_1");
    EXPECT_EQ(card["state"], "done");
    EXPECT_EQ(card["run"]["status"], "done");
    EXPECT_EQ(card["run"]["phase"], "done") << "a finished run is not left reading as running";
    EXPECT_EQ(card["run"]["reply_text"], "All done.");
    // The same report again (a retry that crossed the first): taken, nothing changes.
    EXPECT_EQ(post("lp_1", "report", body).second, (Json{{"accepted", true}, {"transitioned", false}, {"status", "done"}}));

    // The run's thread: the card's words from the claim, then the reply once, after them.
    test::CloudAdmin admin(cloud().db());
    const auto thread = admin.read("users/ann/conversations/chat_run_lp_1");
    ASSERT_TRUE(thread) << "the claim opens the run's thread";
    const Json row = platform::cloud::toJson(*thread);
    EXPECT_EQ(row["title"], "Job");
    // One line from the claim and one from the report. The report arrived twice by now, so a 3
    // here, or an m000002 below, would mean the retry had been written again.
    EXPECT_EQ(row["messageCount"], 2);
    EXPECT_EQ(row["lastMessageRole"], "assistant");
    const Json asked = platform::cloud::toJson(*admin.read("users/ann/conversations/chat_run_lp_1/messages/m000000"));
    const Json replied = platform::cloud::toJson(*admin.read("users/ann/conversations/chat_run_lp_1/messages/m000001"));
    EXPECT_EQ(asked["role"], "user");
    EXPECT_EQ(asked["text"], "Job");
    EXPECT_EQ(replied["role"], "assistant");
    EXPECT_EQ(replied["text"], "All done.");
    EXPECT_FALSE(admin.read("users/ann/conversations/chat_run_lp_1/messages/m000002"));

    store("lp_2", {{"run", {{"status", "queued"}}}});
    const std::string second = post("lp_2", "claim", executor()).second["claim_id"];
    // The outcome is only "interrupted". That the person did the stopping is said by stopped_by,
    // and the run ends as stopped.
    post("lp_2", "report", {{"claim_id", second}, {"outcome", "interrupted"}, {"stopped_by", "user"}});
    EXPECT_EQ(stored("lp_2")["run"]["status"], "stopped");
    EXPECT_EQ(post("lp_2", "report", {{"claim_id", "x"}, {"outcome", "sideways"}}).first, 409);
    EXPECT_FALSE(card["run"].contains("declined")) << "an ordinary completion is no refusal";

    // Completed only because the person said no to every step: the run keeps that.
    store("lp_3", {{"text", "Post it"}, {"state", "committed"}, {"run", {{"status", "queued"}}}});
    // The outcome is the same "completed" as for lp_1, and declined is what sets the two apart.
    // The run itself still finishes as done, but the card stays committed and gets no closed_at.
    const std::string third = post("lp_3", "claim", executor()).second["claim_id"];
    post("lp_3", "report", {{"claim_id", third}, {"outcome", "completed"}, {"declined", true}});
    EXPECT_EQ(stored("lp_3")["run"]["status"], "done");
    EXPECT_EQ(stored("lp_3")["run"]["declined"], true);
    EXPECT_EQ(stored("lp_3")["state"], "committed") << "nothing was done: the card is not closed as done";
    EXPECT_FALSE(stored("lp_3").contains("closed_at"));
}

TEST_F(LoopRunEndpointsTest, TheCardsTalkAndItsRunShareOneThread) {
    store("lp_1", {{"text", "Tidy the notes"}, {"state", "committed"}, {"run", {{"status", "queued"}}}});
    // Talking about the card first marks the thread without a message in it.
    const auto opened = call("POST", "/api/v1/card-threads", QByteArray::fromStdString(Json{{"kind", "loop"}, {"id", "lp_1"}}.dump()), token);
    ASSERT_EQ(opened.status, 200);
    // The id is taken from the reply and not assumed. The checks below read under it, so they pass
    // only if the claim and the report write to the thread that was opened here.
    const std::string thread = Json::parse(opened.body.toStdString())["conversation_id"];
    const std::string claim = post("lp_1", "claim", executor()).second["claim_id"];
    // The reply has one tool step and no text. It must still become a message, because otherwise a
    // run that only acted would leave no trace in the thread.
    const Json step = {{"type", "tool"}, {"name", "shell"}, {"status", "done"}};
    post("lp_1", "report", {{"claim_id", claim}, {"outcome", "completed"}, {"reply", {{"text", ""}, {"blocks", {step}}}}});

    test::CloudAdmin admin(cloud().db());
    const QString path = "users/ann/conversations/" + QString::fromStdString(thread);
    Json row = platform::cloud::toJson(*admin.read(path));
    EXPECT_EQ(row["cardRef"]["id"], "lp_1") << "the run keeps the card's mark";
    EXPECT_EQ(row["title"], "Tidy the notes");
    EXPECT_EQ(row["visible"], true);
    // Opening the thread added no message, so the two counted are the claim's line and the
    // report's, and they start at m000000.
    EXPECT_EQ(row["messageCount"], 2);
    const auto asked = admin.read(path + "/messages/m000000");
    ASSERT_TRUE(asked) << "the run's first line";
    EXPECT_EQ(platform::cloud::toJson(*asked)["text"], "Tidy the notes");
    // A run that only acted still shows its steps.
    const auto replied = admin.read(path + "/messages/m000001");
    ASSERT_TRUE(replied);
    EXPECT_EQ(platform::cloud::toJson(*replied)["blocks"], Json::array({step}));
    // Times are the database's own, so the run's lines sort among the person's by createdAt.
    for (const auto &doc : {*asked, *replied}) {
        // Looked up in the raw document, because the JSON form would not show whether the value is
        // a real timestamp or just text that looks like one.
        const platform::cloud::CloudValue *created = doc.find(QStringLiteral("createdAt"));
        ASSERT_TRUE(created);
        EXPECT_EQ(created->type(), platform::cloud::CloudValue::Type::Timestamp);
    }
}

// Each run after the first opens its turn with its brief, a person-side line the app draws as
// "Task details": the asks a run raises and its live card fall under that run, not the one before.
TEST_F(LoopRunEndpointsTest, EachRunOfACardOpensItsOwnTurnInTheThread) {
    store("lp_1", {{"text", "Tidy the downloads"}, {"state", "committed"}, {"run", {{"status", "queued"}, {"prompt", "Tidy the downloads"}}}});
    const auto answer = [&](const char *text) {
        const auto r = call("POST", "/api/v1/loops/lp_1/answer", QByteArray::fromStdString(Json{{"text", text}}.dump()), token);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
    };
    // Plays one whole run. Time moves before the claim and again before the report, so that the
    // lines written by each can carry different times; the order check below wants createdAt to
    // rise strictly.
    const auto run = [&](const char *outcome, const char *reason, const char *reply) {
        clock->advance(std::chrono::seconds(5));
        const std::string claim = post("lp_1", "claim", executor()).second["claim_id"];
        clock->advance(std::chrono::seconds(5));
        post("lp_1", "report", {{"claim_id", claim}, {"outcome", outcome}, {"reason", reason}, {"reply", {{"text", reply}, {"blocks", Json::array()}}}});
    };
    run("waiting", "Delete the old installers?", "Delete the old installers?");
    answer("Keep them");
    // The reason and the reply differ on purpose. The next brief must quote the reason, "Move the
    // photos to Pictures?", and not the reply with its "Kept them." in front.
    run("waiting", "Move the photos to Pictures?", "Kept them. Move the photos to Pictures?");
    answer("Yes");
    run("completed", "", "Moved the photos.");

    test::CloudAdmin admin(cloud().db());
    const QString path = QStringLiteral("users/ann/conversations/chat_run_lp_1");
    struct Line {
        std::string role, author, text;
        qint64 at;
    };
    std::vector<Line> lines;
    for (int i = 0;; ++i) {
        // The number is padded to six digits, so 3 reads m000003. Reading ends at the first id
        // that is absent, which makes a gap in the numbering show up as a wrong line count.
        const auto doc = admin.read(path + QStringLiteral("/messages/m%1").arg(i, 6, 10, QLatin1Char('0')));
        if (!doc) break;
        const Json m = platform::cloud::toJson(*doc);
        const platform::cloud::CloudValue *created = doc->find(QStringLiteral("createdAt"));
        ASSERT_TRUE(created && created->type() == platform::cloud::CloudValue::Type::Timestamp);
        lines.push_back({m.value("role", ""), m.value("author", ""), m.value("text", ""), created->toTimestamp().micros()});
    }
    // Three runs make two lines each. The first opens with the card's own words and no author,
    // while the later ones open with a brief marked system:run_brief, built from the question and
    // the answer.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected{
        {"user", "", "Tidy the downloads"},
        {"assistant", "", "Delete the old installers?"},
        {"user", "system:run_brief", "You asked me: Delete the old installers?\n\nMy answer: Keep them"},
        {"assistant", "", "Kept them. Move the photos to Pictures?"},
        {"user", "system:run_brief", "You asked me: Move the photos to Pictures?\n\nMy answer: Yes"},
        {"assistant", "", "Moved the photos."}};
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The tie of references is compared with the expected tuple as a whole, so role, author
        // and text must all match on the same line.
        EXPECT_EQ(std::tie(lines[i].role, lines[i].author, lines[i].text), expected[i]) << "line " << i;
        if (i > 0) EXPECT_LT(lines[i - 1].at, lines[i].at) << "the thread reads in createdAt order";
    }
    const Json row = platform::cloud::toJson(*admin.read(path));
    EXPECT_EQ(row["messageCount"], 6);
    EXPECT_EQ(row["lastMessageId"], "m000005");
}

TEST_F(LoopRunEndpointsTest, ASilentRunGoesBackToTheQueue) {
    store("lp_1", {{"run", {{"status", "queued"}}}});
    const std::string claim = post("lp_1", "claim", executor()).second["claim_id"];
    // Reaching the limit exactly is not enough. The run can be reclaimed only once the silence is
    // longer than ReclaimAfterSeconds, which the extra second below brings about.
    clock->advance(std::chrono::seconds(server::LoopRunEndpoints::ReclaimAfterSeconds));
    EXPECT_EQ(post("lp_1", "reclaim", {{"claim_id", claim}}).second["reclaimed"], false);
    clock->advance(std::chrono::seconds(1));
    // The time is up by now, so this refusal comes from the claim alone: a reclaim has to name the
    // claim it means to end, or it could take the run from a newer holder.
    EXPECT_EQ(post("lp_1", "reclaim", {{"claim_id", "clm_other"}}).second["reclaimed"], false);
    EXPECT_EQ(post("lp_1", "reclaim", {{"claim_id", claim}}).second["reclaimed"], true);
    const Json run = stored("lp_1")["run"];
    EXPECT_EQ(run["status"], "queued");
    // The device goes together with the claim. Were it left behind, the run would stay tied to the
    // silent computer and others would be refused as other_device.
    EXPECT_FALSE(run.contains("claim_id"));
    EXPECT_FALSE(run.contains("executor_device"));
    // Its old holder's beat now learns it lost the run.
    EXPECT_EQ(post("lp_1", "beat", {{"claim_id", claim}}).second["current"], false);
}

TEST_F(LoopRunEndpointsTest, AnAnswerOrAContinueQueuesTheRunAgain) {
    // Differs from post() in its path: answer and continue sit directly under the card, without
    // the /run/ that the executor's verbs have.
    const auto send = [&](const char *id, const char *verb, const Json &body) {
        const auto r = call("POST", QStringLiteral("/api/v1/loops/%1/%2").arg(id, verb), QByteArray::fromStdString(body.dump()), token);
        return std::pair(r.status, Json::parse(r.body.toStdString(), nullptr, false));
    };
    // The old claim_id is there to be removed. If it outlived the answer, its former holder would
    // still pass for the current one.
    store("lp_q", {{"text", "Book"}, {"state", "committed"},
                   {"run", {{"status", "needs_input"}, {"needs", "Which day?"}, {"prompt", "Book a table"}, {"claim_id", "clm_old"}}}});
    // Blank text is refused before it touches the run, which is still waiting when the real answer
    // follows.
    EXPECT_EQ(send("lp_q", "answer", {{"text", "  "}}).first, 400);
    EXPECT_EQ(send("lp_q", "answer", {{"text", "Friday"}, {"question_id", "q1"}, {"answered_on", "web:tab"}}).second,
              (Json{{"accepted", true}, {"resumed", true}, {"status", "queued"}}));
    Json run = stored("lp_q")["run"];
    EXPECT_EQ(run["status"], "queued");
    EXPECT_FALSE(run.contains("claim_id"));
    EXPECT_EQ(run["answers"][0]["text"], "Friday");
    EXPECT_EQ(run["answers"][0]["question_id"], "q1");
    EXPECT_EQ(run["answered_on"], "web:tab");
    EXPECT_EQ(run["prompt"], "Book a table") << "the brief stays";
    // The next claim starts from the answer, in the form the runner reads it.
    EXPECT_EQ(post("lp_q", "claim", executor()).second["prompt"], "You asked me: Which day?\n\nMy answer: Friday");
    EXPECT_EQ(send("lp_q", "answer", {{"text", "Saturday"}}).first, 409) << "a running task waits for no answer";
    EXPECT_EQ(send("lp_q", "continue", Json::object()).first, 409);

    // A stopped run on a finished card, bound to zqd_b and with an old resume_prompt. Continuing
    // has to undo each of these: the card opens again, the device is let go, and the next claim by
    // zqd_a receives "Tidy up" and not "old".
    store("lp_s", {{"text", "Tidy"}, {"state", "done"},
                   {"run", {{"status", "stopped"}, {"executor_device", "zqd_b"}, {"resume_prompt", "old"}, {"prompt", "Tidy up"}}}});
    const auto continued = send("lp_s", "continue", {{"note", "Only the photos"}, {"executor_policy", "any"}});
    EXPECT_EQ(continued.first, 200);
    EXPECT_EQ(continued.second["continued"], true);
    const Json card = stored("lp_s");
    EXPECT_EQ(card["state"], "committed");
    EXPECT_EQ(card["run"]["status"], "queued");
    EXPECT_FALSE(card["run"].contains("executor_device"));
    // The person's note is kept beside the run, not mixed into its prompt, as the claim below
    // shows.
    EXPECT_EQ(card["run"]["person_notes"][0]["text"], "Only the photos");
    EXPECT_EQ(post("lp_s", "claim", executor()).second["prompt"], "Tidy up");

    // A card that never had a run has nothing to continue, so it gets 409. A card that does not
    // exist gets 404.
    store("lp_n", {{"text", "Plain"}});
    EXPECT_EQ(send("lp_n", "continue", Json::object()).first, 409);
    EXPECT_EQ(send("lp_missing", "answer", {{"text", "Hi"}}).first, 404);
}

// ---- the agent's card tools ----

namespace {

class LoopToolsTest : public LoopRunEndpointsTest {
protected:
    // A tool that fails still answers 200 and tells its failure through success and error in the
    // body. The status check here therefore fits the refused calls too, and tests look at success.
    Json tool(const char *name, const Json &arguments) {
        const auto r = call("POST", QStringLiteral("/api/agent/tools/%1/execute").arg(name),
                            QByteArray::fromStdString(Json{{"arguments", arguments}}.dump()), token);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return Json::parse(r.body.toStdString(), nullptr, false);
    }
};

} // namespace

TEST_F(LoopToolsTest, ARemindMeCardInTheAppsOwnForm) {
    // Two minutes ahead, in microseconds. It is then written with an offset of one hour and
    // without fractions, so the server has to honour the offset, and times are compared in whole
    // seconds.
    const platform::Timestamp inTwo = platform::Timestamp::fromMicros(clock->now().micros() + 120'000'000);
    const QString when = inTwo.toDateTime().toOffsetFromUtc(3600).toString(Qt::ISODate);
    const Json made = tool("loops", {{"action", "create"}, {"text", " Stretch "}, {"when", toStd(when)}});
    ASSERT_EQ(made["success"], true) << made.dump();
    const QString id = QString::fromStdString(made["result"]["id"]);
    EXPECT_TRUE(id.startsWith("lp_"));
    // The card is read raw and also through Loop::fromFirestore(), which shows that what the tool
    // stored is what the app's own model understands.
    const Json doc = stored(id);
    const Loop card = Loop::fromFirestore(id, doc);
    EXPECT_EQ(card.text, "Stretch");
    EXPECT_EQ(card.state, "scheduled");
    EXPECT_TRUE(card.hasTime);
    EXPECT_EQ(card.nextFireAt->seconds(), inTwo.seconds());
    EXPECT_EQ(card.dueAt, card.nextFireAt);
    // The until key is present and holds null: no end to the repeat is written out, not left away.
    EXPECT_TRUE(doc["repeat"]["until"].is_null());

    // Instructions are a series' own: an update carrying them stores nothing and says so.
    const Json refused = tool("loops", {{"action", "update"}, {"loop_id", toStd(id)}, {"text", "Stretch twice"},
                                        {"instructions", "Always ten minutes."}});
    EXPECT_EQ(refused["success"], false) << refused.dump();
    EXPECT_EQ(refused["error"], "This card is not a series, so it keeps no standing instructions: nothing was changed. "
                                "Tell the person that instead of saying it is done.");
    EXPECT_EQ(stored(id)["text"], "Stretch") << "nothing of it was written";
    const Json snoozed = tool("loops", {{"action", "snooze"}, {"loop_id", toStd(id)}, {"minutes", 30}});
    EXPECT_EQ(snoozed["result"]["say"], "Snoozed for 30 minutes.");
    // The snooze counts from the card's fire time and not from now: 120 + 1800 puts it 1920
    // seconds after the test's clock.
    EXPECT_EQ(Loop::fromFirestore(id, stored(id)).nextFireAt->seconds(), inTwo.seconds() + 1800);
    EXPECT_EQ(tool("loops", {{"action", "done"}, {"loop_id", toStd(id)}})["result"]["state"], "done");
    // The plain list leaves finished cards out, so the card just done shows up only when all
    // states are asked for.
    EXPECT_EQ(tool("loops", {{"action", "list"}})["result"]["count"], 0);
    EXPECT_EQ(tool("loops", {{"action", "list"}, {"state", "all"}})["result"]["count"], 1);

    EXPECT_EQ(tool("loops", {{"action", "plan"}}),
              (Json{{"success", false}, {"error", "Planning videos on a board is not offered on this computer."}}));
    EXPECT_EQ(tool("loops", {{"action", "done"}, {"loop_id", "lp_none"}})["success"], false);
    // A time that cannot be read fails the call; it does not turn into a card without a time.
    EXPECT_EQ(tool("loops", {{"action", "create"}, {"text", "x"}, {"when", "soon"}})["success"], false);
}

TEST_F(LoopToolsTest, AgentWorkForNowIsQueuedAndAStopReachesTheHoldersNextBeat) {
    // No time is given, so work for the agent is queued at once, and the card's text serves as the
    // run's prompt.
    const Json made = tool("loops", {{"action", "create"}, {"text", "Summarise my week"}, {"for_agent", true}});
    const QString id = QString::fromStdString(made["result"]["id"]);
    const Loop card = Loop::fromFirestore(id, stored(id));
    EXPECT_EQ(card.runStatus(), "queued");
    EXPECT_EQ(card.assignee, "primary");
    EXPECT_EQ(card.runPrompt(), "Summarise my week");

    const std::string claim = post(id, "claim", executor()).second["claim_id"];
    const Json listed = tool("sessions", Json::object());
    ASSERT_EQ(listed["result"]["count"], 1);
    EXPECT_EQ(listed["result"]["sessions"][0]["status"], "running");
    // A session goes by its card's id. Stopping only leaves a request on the run, and the holder
    // hears of it at its next beat, so the run is not cut off here.
    EXPECT_EQ(tool("sessions", {{"action", "stop"}, {"session_id", toStd(id)}, {"initiated_by", "user"}})["result"]["stopped"], true);
    EXPECT_EQ(post(id, "beat", {{"claim_id", claim}}).second["stop"], true);
}

// The app leaves repeating agent cards to the server: its timer queues each occurrence, and a
// completed run leaves the card on its schedule.
TEST_F(LoopRunEndpointsTest, ARepeatingCardRunsAgainAtEachOccurrence) {
    // Times are written with milliseconds, the form they are stored in, so the checks below can
    // compare them as text.
    const auto iso = [](platform::Timestamp t) { return toStd(platform::text::isoUtc(t, platform::text::IsoFraction::Millis)); };
    const platform::Timestamp first = platform::Timestamp::fromMicros(clock->now().micros() + 60'000'000);
    store("lp_d", {{"text", "Summarise my day"}, {"state", "scheduled"}, {"has_time", true},
                   {"repeat", {{"freq", "daily"}, {"weekdays", Json::array()}}}, {"assignee", "primary"},
                   {"agent_task", {{"prompt", "Summarise my day"}, {"requires", Json::array()}}},
                   {"due_at", iso(first)}, {"next_fire_at", iso(first)}});
    // A one-off agent card is the app's to fire; the server leaves it alone.
    store("lp_once", {{"text", "Once"}, {"state", "scheduled"}, {"agent_task", {{"prompt", "Once"}}},
                      {"due_at", iso(first)}, {"next_fire_at", iso(first)}});

    // The card is due after 60 seconds. At 30 nothing may have happened yet; the next step leads
    // to 90, when the timer must have queued it.
    clock->advance(std::chrono::seconds(30));
    EXPECT_FALSE(stored("lp_d").contains("run")) << "not due yet";
    clock->advance(std::chrono::seconds(60));
    Json card = stored("lp_d");
    ASSERT_TRUE(card.contains("run")) << card.dump();
    EXPECT_EQ(card["run"]["status"], "queued");
    EXPECT_EQ(card["run"]["prompt"], "Summarise my day");
    EXPECT_FALSE(card["run"].contains("executor_device")) << "any of the person's computers may take it";
    EXPECT_EQ(card["state"], "scheduled");
    // Counted from the planned occurrence and not from the moment the timer noticed it. Otherwise
    // each round would push the daily time a little later.
    const platform::Timestamp tomorrow = *platform::RepeatRule{"daily", {}, std::nullopt, true}.next(first);
    EXPECT_EQ(card["next_fire_at"], iso(tomorrow));
    EXPECT_EQ(card["due_at"], iso(tomorrow));
    EXPECT_FALSE(stored("lp_once").contains("run"));

    const std::string claim = post("lp_d", "claim", executor()).second["claim_id"];
    post("lp_d", "report", {{"claim_id", claim}, {"outcome", "completed"}, {"reply", {{"text", "Done for today."}}}});
    card = stored("lp_d");
    EXPECT_EQ(card["state"], "scheduled") << "a repeating card keeps its repeat after a run";
    EXPECT_EQ(card["next_fire_at"], iso(tomorrow));
    EXPECT_EQ(card["run"]["status"], "done");
    EXPECT_TRUE(card["closed_at"].is_null());
    EXPECT_FALSE(card["last_done_at"].get<std::string>().empty());

    // The next day it runs again, once.
    clock->advance(std::chrono::hours(24));
    card = stored("lp_d");
    EXPECT_EQ(card["run"]["status"], "queued");
    EXPECT_EQ(card["next_fire_at"], iso(*platform::RepeatRule{"daily", {}, std::nullopt, true}.next(tomorrow)));
}

// Calls completedFields() directly with a card and a time, so no server or clock is involved. The
// result holds the fields a completed run changes: a card without a repeat closes, one with a
// repeat gets its next time.
TEST(LoopRunCompletion, OneOffCardsCloseAndRepeatingOnesMovePastNow) {
    const platform::Timestamp now = platform::Timestamp::fromMillis(1'780'000'000'000);
    const auto iso = [](platform::Timestamp t) { return toStd(platform::text::isoUtc(t, platform::text::IsoFraction::Millis)); };
    const Json once = server::LoopRunEndpoints::completedFields({{"state", "committed"}}, now);
    EXPECT_EQ(once["state"], "done");
    EXPECT_FALSE(once["closed_at"].is_null());

    // Run by hand while its stored occurrence had passed: the next one is after now.
    const platform::Timestamp past = platform::Timestamp::fromMicros(now.micros() - 3'600'000'000);
    const Json weekly = server::LoopRunEndpoints::completedFields(
        {{"state", "scheduled"}, {"has_time", true}, {"repeat", {{"freq", "weekly"}, {"weekdays", Json::array()}}},
         {"next_fire_at", iso(past)}},
        now);
    EXPECT_EQ(weekly["state"], "scheduled");
    // Parsed back into a time because the rule to hold is an order: the next occurrence must lie
    // strictly after now. due_at has to move along with it, so that the two do not drift apart.
    const auto next = platform::text::parseIso(QString::fromStdString(weekly["next_fire_at"].get<std::string>()));
    ASSERT_TRUE(next);
    EXPECT_GT(*next, now);
    EXPECT_EQ(weekly["due_at"], weekly["next_fire_at"]);
}
