/*
 * Runs one turn of a coding session end to end against a fake HTTP server: a signed-in user, a
 * scripted model reply and a small Python program in the agent's place. The reply text has to come
 * back as the turn's answer, and the single request recorded by the server has to carry the
 * prompt. The origin override and the sign-in are in place before the session starts its agent.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "product_server_stand_in.h"
#include "run_task.h"
#include "services/agent/delegation/codex_session.h"
#include "services/device/coding/codex_app_server.h"
#include "services/device/coding/codex_runtime.h"

using namespace qh;
using platform::cloud::CloudProject;
using test::runTask;

namespace {

// The coding agent's whole model path: the agent process reads the configuration, calls the
// loopback shim with its token, and the shim's bridge reaches the product server's model proxy.
TEST(CodexModelPath, TheAgentsModelCallReachesTheModelProxyThroughTheShim) {
    test::FakeServer server;
    test::ProductServerStandIn product{server};
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    authAdmin.createUser(QStringLiteral("u1"));
    runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));
    product.modelReply(test::ModelEvents().text("Renamed the function.").done(Json{{"credits_charged", 0}}));

    // Takes the runtime the app installs and swaps two hooks: locate points at the Python caller
    // under QH_SOURCE_DIR, and reapOrphans reports zero without looking at any process.
    CodexSession::Runtime runtime = CodexSession::installed();
    runtime.locate = []() -> QCoro::Task<std::optional<QString>> {
        co_return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + QStringLiteral("/tests/services/agent/fake_codex_model_caller.py");
    };
    runtime.reapOrphans = []() -> QCoro::Task<int> { co_return 0; };
    {
        CodexSession session(std::move(runtime));
        // ensureReady() yields an error text or nothing, so false means the agent is up.
        EXPECT_FALSE(runTask(session.ensureReady()));
        const auto budget = session.shim()->openBudget();
        const QString thread = runTask(session.server()->startThread(QStringLiteral("/tmp"), session.model()));
        EXPECT_EQ(runTask(session.server()->startTurn(QStringLiteral("rename foo"), thread), std::chrono::seconds(30)),
                  "Renamed the function.");
        const auto sent = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
        ASSERT_EQ(sent.size(), 1);
        const Json body = sent[0].json();
        EXPECT_NE(body.dump().find("rename foo"), std::string::npos);
        // A missing, null or empty model all count as leaving the choice to the proxy.
        EXPECT_TRUE(!body.contains("model") || body["model"].is_null() || body["model"] == "") << "auto asks the proxy: " << body.dump();
        EXPECT_EQ(budget->spent(), 0) << "the model proxy here charges nothing";
        runTask(session.shutdown());
    }
    CloudProject::shutdown();
}

} // namespace
