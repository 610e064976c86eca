/*
 * Sends notifications to a fake server and checks both the request body and the answer handed back
 * for each outcome. A test sets the route's reply, runs send() to its end, then compares the
 * returned JSON or the last request the server recorded. The agent id in the body comes from a
 * registered AgentsSeen, which one test supplies for a single block.
 */
#include <gtest/gtest.h>
#include "registered.h"
#include "services/device/dispatcher/agents_seen.h"

#include "run_task.h"
#include "signed_in_cloud.h"
#include "services/device/channel/user_ping.h"

using namespace qh;
using qh::test::runTask;

namespace {

// Reports a primary agent and no active one, so an agentId found in the body must have come from
// primaryId().
class PrimaryAgent final : public AgentsSeen {
public:
    explicit PrimaryAgent(QString id) : _id(std::move(id)) {}
    std::optional<AgentSeen> active() const override { return std::nullopt; }
    std::optional<QString> primaryId() const override { return _id; }

private:
    QString _id;
};

class UserPingTest : public qh::test::SignedInCloudTest {
protected:
    const QString route = "/api/v1/notifications/agent-ping";
    // Null when nothing was posted. A body that is not JSON comes back as a discarded value
    // instead of throwing.
    Json lastBody() {
        const auto sent = server.requestsTo("POST", route);
        return sent.isEmpty() ? Json() : Json::parse(sent.last().body.toStdString(), nullptr, false);
    }
};

} // namespace

TEST_F(UserPingTest, ClipKeepsTheLimit) {
    const QString eighty(80, u'a');
    EXPECT_EQ(UserPing::_clip(eighty, 80), eighty);
    // The text has 81 characters, so it is cut to 79 to leave room for the ellipsis. That cut ends
    // in a space, which is dropped too, and 79 characters remain in all.
    EXPECT_EQ(UserPing::_clip(QString(78, u'a') + "  b", 80), QString(78, u'a') + QChar(0x2026));
    EXPECT_EQ(UserPing::_clip(eighty + "b", 80), QString(79, u'a') + QChar(0x2026));
}

TEST_F(UserPingTest, SendsTheRequestTheServerExpects) {
    signIn("ada");
    server.on("POST", route).replyJson(200, Json{{"delivered", true}});
    UserPing::Extras extras;
    // Five options go in and the first three are sent.
    extras.options = {"a", "b", "c", "d", "e"};
    extras.deviceApprovalId = " files_1 ";
    extras.loopId = "L1";
    extras.conversationId = " chat_7 ";
    extras.replyLabel = "  Reply ";
    const Json answer = runTask(UserPing::send(QString(81, u't'), "  the body ", " agent ", extras));
    EXPECT_EQ(answer, (Json{{"ok", true}, {"delivered", true}}));
    const Json body = lastBody();
    EXPECT_EQ(body["title"], (QString(79, u't') + QChar(0x2026)).toStdString());
    EXPECT_EQ(body["body"], "the body");
    EXPECT_EQ(body["route"], "agent");
    // With no agent registered the key is still sent, as null. body is const, and the const
    // operator[] needs an existing key, so contains() is asked first.
    EXPECT_TRUE(body.contains("agentId") && body["agentId"].is_null());
    EXPECT_EQ(body["options"], (Json{"a", "b", "c"}));
    EXPECT_EQ(body["loop_id"], "L1");
    EXPECT_EQ(body["conversationId"], "chat_7");
    EXPECT_EQ(body["reply_label"], "Reply");
    EXPECT_EQ(body["device_approval_id"], "files_1");
    EXPECT_FALSE(body.contains("ask"));
    const auto sent = server.requestsTo("POST", route);
    EXPECT_TRUE(sent.last().header("Authorization").startsWith("Bearer "));

    {
        const test::Registered<AgentsSeen> agents(std::make_shared<PrimaryAgent>("agent-7"));
        // Cleared so that the missing route and options below show that unset fields are left out
        // of the body.
        extras = {};
        extras.ask = true;
        runTask(UserPing::send("t", "b", {}, extras));
    }
    EXPECT_EQ(lastBody()["agentId"], "agent-7");
    EXPECT_EQ(lastBody()["ask"], true);
    EXPECT_FALSE(lastBody().contains("route"));
    EXPECT_FALSE(lastBody().contains("options"));
}

TEST_F(UserPingTest, AnswersForEachOutcome) {
    // Nobody is signed in yet, so this error also shows that the texts are checked before the
    // sign-in. A title of spaces counts as missing.
    EXPECT_EQ(runTask(UserPing::send(" ", "b")),
              (Json{{"ok", false}, {"error", "A notification needs both a title and a body."}}));
    EXPECT_EQ(runTask(UserPing::send("t", "b")),
              (Json{{"ok", false}, {"error", "Not signed in, so there is no phone to reach."}}));
    signIn("ada");
    struct Case {
        int status;
        QByteArray body;
        Json answer;
    };
    // "yes" is a string and not the JSON value true, so the first case counts as undelivered
    // although the server answered 200.
    const std::vector<Case> cases = {
        {200, R"({"delivered":"yes"})",
         Json{{"ok", true},
              {"delivered", false},
              {"note", "Sent, but no device was reachable — their phone may be off or signed out. Tell them here "
                       "instead; do not send it again."}}},
        {503, "{}", Json{{"ok", false}, {"error", "The server refused the notification (503)."}}},
    };
    for (const Case &c : cases) {
        server.on("POST", route).reply(c.status, c.body);
        EXPECT_EQ(runTask(UserPing::send("t", "b")), c.answer) << c.status;
    }
    // Valid JSON, but not an object: the call must turn it into an error answer. Just the start of
    // the message is compared.
    server.on("POST", route).reply(200, "[1]");
    const Json odd = runTask(UserPing::send("t", "b"));
    EXPECT_EQ(odd["ok"], false);
    EXPECT_TRUE(odd["error"].get<std::string>().starts_with("Could not send it: "));
}
