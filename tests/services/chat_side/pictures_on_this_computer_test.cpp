/*
 * Follows a picture from the agent's tool call to its pixels: the dispatcher runs the tool, the
 * product server started here passes the prompt to the endpoint named in the environment, and the
 * picture is fetched back from the returned address. The fixture brings up keychain, server,
 * origins, session and media hooks in that order, and each test sets only the variables it needs.
 */
#include <gtest/gtest.h>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include "app/app_bindings.h"
#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "picture_bytes.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/net/http.h"
#include "run_task.h"
#include "server/product_server.h"
#include "services/agent/tools/local_tool_dispatcher.h"

using namespace qh;
using namespace qh::test;

namespace {

// Sets an environment variable for one scope and then puts the former state back. _was tells a
// variable that was unset from one that was set but empty. Only the pointer to the name is kept,
// so the name must outlive the object, as a string literal does.
class ScopedVariable {
public:
    // The old value is read in the initializer list, before the body overwrites it.
    ScopedVariable(const char *name, const QString &value) : _name(name), _old(qgetenv(name)), _was(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedVariable() { _was ? qputenv(_name, _old) : qunsetenv(_name); }

private:
    const char *_name;
    QByteArray _old;
    bool _was;
};

QByteArray pngOf(QColor colour) { return qh::test::pngBytes(24, 24, colour); }

// The agent's image tool as the app wires it, against the real product server of this
// computer and a fake picture endpoint, signed in as "ann".
class AgentPicturesOnThisComputer : public ::testing::Test {
protected:
    void SetUp() override {
        platform::keychain::SecretStore::setCurrent(&keychain);
        // Clears what the surrounding shell may have set, so that the test without an endpoint
        // really runs without one.
        for (const char *name : {"QUARNHOLD_MODEL_BASE_URL", "QUARNHOLD_IMAGE_MODEL", "QUARNHOLD_IMAGE_BASE_URL", "QUARNHOLD_MODEL_API_KEY"})
            qunsetenv(name);
        server = std::make_unique<server::ProductServer>(server::ProductServer::Options{0, data.path(), &cloud()});
        ASSERT_TRUE(server->start());
        // The origin is taken from the server after it has started, and both overrides point to
        // it.
        EnvConfig::overrideOrigins(server->origin(), server->origin());
        CloudAuthAdmin admin(cloud());
        runTask(cloud().auth().signInWithCustomToken(admin.mintCustomToken(QStringLiteral("ann"))));
        AppBindings::installMediaHooks();
    }
    void TearDown() override {
        // The server goes first because it was given a pointer to the cloud project that is shut
        // down below. The keychain is detached last, before the member it points to is destroyed.
        server.reset();
        EnvConfig::resetOrigins();
        platform::cloud::CloudProject::shutdown();
        platform::keychain::SecretStore::setCurrent(nullptr);
    }
    platform::cloud::CloudProject &cloud() { return platform::cloud::CloudProject::initializeApp(); }
    Json makePicture(const char *prompt) {
        auto dispatcher = std::make_shared<LocalToolDispatcher>();
        return runTask(dispatcher->runLocalTool(RunContext().withConversationId(QStringLiteral("c1")), QStringLiteral("image_generation"),
                                                Json{{"prompt", prompt}, {"aspect_ratio", "1:1"}}, {}),
                       std::chrono::seconds(30));
    }

    platform::keychain::MemorySecretStore keychain;
    QTemporaryDir data;
    std::unique_ptr<server::ProductServer> server;
};

TEST_F(AgentPicturesOnThisComputer, TheAgentsPictureComesFromTheEndpoint) {
    FakeServer endpoint;
    endpoint.on("POST", "/v1/images/generations")
        .replyJson(200, Json{{"data", {{{"b64_json", pngOf(Qt::magenta).toBase64().toStdString()}}}}});
    // The server is already running at this point, so the variables have to be read when a picture
    // is requested. Both are restored before the endpoint goes away, since locals are destroyed in
    // reverse order.
    ScopedVariable base("QUARNHOLD_MODEL_BASE_URL", endpoint.url("/v1").toString());
    ScopedVariable model("QUARNHOLD_IMAGE_MODEL", "fake-image");
    const Json made = makePicture("a magenta kite");
    ASSERT_EQ(made["success"], true) << made.dump();
    EXPECT_EQ(made["model"], "fake-image");
    const auto fetched = runTask(platform::net::get(QUrl(QString::fromStdString(made["url"]))));
    ASSERT_EQ(fetched.status, 200);
    // PNG keeps colours exactly, so an exact match is possible here; a lossy format on the way
    // could shift the value.
    EXPECT_EQ(QImage::fromData(fetched.body).pixelColor(4, 4), QColor(Qt::magenta)) << "the card shows the endpoint's picture";
    EXPECT_EQ(endpoint.requestsTo("POST", "/v1/images/generations").first().json()["prompt"], "a magenta kite");
}

TEST_F(AgentPicturesOnThisComputer, WithoutAnEndpointTheAgentIsToldWhichVariableToSet) {
    // A missing setting comes back as an ordinary result with success false, not as an exception,
    // and its error text has to name the variable.
    const Json refused = makePicture("a kite");
    EXPECT_EQ(refused["success"], false);
    EXPECT_TRUE(json::string(refused, "error").contains("QUARNHOLD_IMAGE_MODEL")) << refused.dump();
}

} // namespace
