/*
 * Runs quarnholdInference against a fake product server and checks both directions: the request
 * body that is sent and the ShimTurn that comes back. The fixture points the configured origin at
 * the fake server and signs a user in before each test. A test then scripts the model's reply
 * through product, runs the call to its end, and reads the last request with sentBody. Refused and
 * failed calls are expected to return as a turn with its error set, not as an exception.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/time/clock.h"
#include "product_server_stand_in.h"
#include "run_task.h"
#include "services/agent/delegation/quarnhold_inference.h"
#include "services/agent/loop/inference_client.h"

using namespace qh;
using platform::cloud::CloudProject;
using test::FakeServer;
using test::ModelEvents;
using test::runTask;

namespace {

// The coding agent's model bridge against the product server's model proxy.
class QuarnholdInferenceTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    FakeServer server;
    test::ProductServerStandIn product{server};
    // Members are built from top to bottom, so the server has to stand above this line, which
    // needs its address.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};

    void SetUp() override {
        authAdmin.createUser(QStringLiteral("u1"));
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));
    }
    // The destructor's body runs before the members are destroyed, so the project shuts down while
    // the fake server and the manual clock still exist.
    ~QuarnholdInferenceTest() override { CloudProject::shutdown(); }

    static ShimInferenceCall call(std::optional<QString> model = std::nullopt) {
        ShimInferenceCall c;
        c.messages = Json::array({Json{{"role", "user"}, {"content", "fix it"}}});
        c.tools = Json::array({Json{{"type", "function"}, {"function", {{"name", "shell"}}}}});
        c.model = std::move(model);
        c.maxTokens = 300;
        return c;
    }
    // Gives a null Json when nothing was sent. Calling value() on null throws, so a request that
    // was never made cannot pass by way of a default value.
    Json sentBody() const {
        const auto sent = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
        return sent.isEmpty() ? Json() : sent.last().json();
    }
};

TEST_F(QuarnholdInferenceTest, AFinishedTurnCarriesTextCallsTokensAndCredits) {
    product.modelReply(ModelEvents()
                           .reasoning("plan")
                           .text("Looking.")
                           .toolCall(QStringLiteral("c1"), "shell", Json{{"cmd", "ls"}})
                           .done(Json{{"usage", {{"prompt_tokens", 120}, {"output_tokens", 7}}}, {"credits_charged", 2.5}}));
    const ShimTurn turn = runTask(quarnholdInference(call()));
    EXPECT_FALSE(turn.error) << turn.error.value_or("").toStdString();
    EXPECT_EQ(turn.text, "Looking.");
    EXPECT_EQ(turn.reasoning, "plan");
    ASSERT_EQ(turn.toolCalls.size(), 1);
    EXPECT_EQ(turn.toolCalls[0].callId, "c1");
    // The arguments arrive as compact JSON text, not as an object, so spacing counts in this
    // comparison.
    EXPECT_EQ(turn.toolCalls[0].arguments, R"({"cmd":"ls"})");
    // The scripted usage mixes two naming styles, prompt_tokens and output_tokens, and both counts
    // must be read.
    EXPECT_EQ(turn.inputTokens, 120);
    EXPECT_EQ(turn.outputTokens, 7);
    EXPECT_EQ(turn.credits, 2.5);
    const Json body = sentBody();
    EXPECT_EQ(body.value("temperature", 0.0), 0.2);
    EXPECT_EQ(body.value("max_tokens", 0), 300);
    // The model may be missing, null or an empty string here; a non-empty string is what fails.
    EXPECT_FALSE(body.contains("model") && body["model"].is_string() && !body["model"].get<std::string>().empty())
        << "no model asks the server for its default: " << body.dump();
}

TEST_F(QuarnholdInferenceTest, RefusalsAndFailuresBecomeTheTurnsError) {
    // Both refusals have status 402. The JSON body names the 12 credits available, so the error
    // ends in "(12 remaining)"; the plain text body has no amount, and the sentence goes without
    // it.
    const struct {
        int status;
        QByteArray body;
        const char *error;
    } cases[] = {{402, R"({"detail":{"error":"insufficient_credits","message":"Top up.","available":12,"required":20}})",
                  "There are not enough Quarnhold credits left to keep going (12 remaining)."},
                 {402, "payment required", "There are not enough Quarnhold credits left to keep going."}};
    for (const auto &c : cases) {
        product.modelRoute().reply(c.status, c.body);
        const ShimTurn turn = runTask(quarnholdInference(call(QStringLiteral("m1"))));
        EXPECT_EQ(turn.error, QString::fromUtf8(c.error));
        // A refused turn carries no partial output, and its credits stay unset rather than zero.
        EXPECT_TRUE(turn.text.isEmpty() && turn.toolCalls.isEmpty() && !turn.credits);
        EXPECT_EQ(sentBody().value("model", ""), "m1");
    }
    product.modelRoute().reply(400, R"({"detail":"bad request"})");
    const ShimTurn failed = runTask(quarnholdInference(call()));
    // This stops the test before an empty optional is dereferenced below. The wording for a 400 is
    // left open; it just may not be blank.
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(failed.error->isEmpty());
}

} // namespace
