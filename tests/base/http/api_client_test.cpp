#include <gtest/gtest.h>

#include <limits>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "base/http/api_client.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "message_capture.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudProject;
using test::FakeServer;
using test::runTask;

namespace {

// A call left running while the test moves the clock; its outcome lives in shared state.
class Pending {
public:
    explicit Pending(QCoro::Task<ApiClient::Response> call) { run(std::move(call), _state); }
    bool done() const { return _state->done; }
    bool timedOut() const { return _state->timedOut; }

private:
    struct State {
        bool done = false;
        bool timedOut = false;
    };
    static QCoro::Task<> run(QCoro::Task<ApiClient::Response> call, std::shared_ptr<State> state) {
        try {
            co_await std::move(call);
        } catch (const platform::TimeoutError &) {
            state->timedOut = true;
        } catch (...) {
        }
        state->done = true;
    }
    std::shared_ptr<State> _state = std::make_shared<State>();
};

class ApiClientTest : public ::testing::Test {
protected:
    FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};

    ~ApiClientTest() override { CloudProject::shutdown(); }

    QString signIn(const QString &uid) {
        authAdmin.createUser(uid);
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(uid)));
        return runTask(project.auth().getIdToken());
    }
    // Position of a header in the request as it went out; -1 when absent.
    static int indexOf(const test::RecordedRequest &r, QByteArrayView name) {
        for (int i = 0; i < r.headers.size(); ++i)
            if (r.headers[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    template <typename T>
    static std::optional<ApiClientError::Kind> errorKind(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const ApiClientError &e) {
            return e.kind();
        }
        return std::nullopt;
    }
};

TEST_F(ApiClientTest, SignedOutHeadersHoldOnlyTheContentType) {
    EXPECT_EQ(runTask(ApiClient::getAuthHeaders()), ApiClient::Headers({{"Content-Type", "application/json"}}));
    EXPECT_EQ(runTask(ApiClient::getAuthHeaders("application/json; charset=UTF-8")),
              ApiClient::Headers({{"Content-Type", "application/json; charset=UTF-8"}}));
}

TEST_F(ApiClientTest, SignedInRequestsCarryTheBearerTokenAfterTheContentType) {
    const QString token = signIn("ada");
    EXPECT_EQ(runTask(ApiClient::getAuthHeaders()),
              ApiClient::Headers({{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}}));

    server.on("GET", "/users/me").reply(200, "{}");
    runTask(ApiClient::get("/users/me"));
    const auto sent = server.requests().last();
    const QByteArray bearer = sent.header("Authorization");
    ASSERT_TRUE(bearer.startsWith("Bearer "));
    const Json claims = project.verifyIdToken(QString::fromUtf8(bearer.mid(7)));
    EXPECT_EQ(claims["user_id"], "ada");
}

TEST_F(ApiClientTest, TokenFailureSendsTheRequestWithoutAuthorizationAndLogsOnce) {
    signIn("ada");
    authAdmin.failNextTokenCall();
    server.on("POST", "/journal").reply(401, R"({"detail":"no"})");
    test::MessageCapture capture;
    const auto response = runTask(ApiClient::post("/journal", Json{{"a", 1}}));
    EXPECT_EQ(response.status, 401) << "the refusal reaches the caller as an ordinary response";
    EXPECT_EQ(indexOf(server.requests().last(), "Authorization"), -1);
    const QStringList lines = capture.texts().filter("Failed to get Firebase ID token");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("⚠️ ApiClient: Failed to get Firebase ID token: ")) << lines[0].toStdString();
    EXPECT_EQ(capture.messages.back().category, "ApiClient");
}

TEST_F(ApiClientTest, VerbsSendTheirMethodBodyAndExtraHeadersAndHandBackAnyStatus) {
    server.on("GET", "/g").reply(404, R"({"detail":"missing"})");
    server.on("POST", "/p").reply(500, "oops");
    server.on("PUT", "/u").reply(200, "{}");
    server.on("DELETE", "/d").reply(204);
    server.on("PATCH", "/pa").reply(200, "{}");

    EXPECT_EQ(runTask(ApiClient::get("/g?q=a%20b", {{"X-Trace", "t1"}})).status, 404);
    const auto post = runTask(ApiClient::post("/p", Json{{"z", 1}, {"a", "x"}}, {{"content-type", "text/plain"}}));
    EXPECT_EQ(post.status, 500);
    EXPECT_EQ(post.body, "oops");
    EXPECT_EQ(runTask(ApiClient::put("/u", Json{{"k", true}})).status, 200);
    EXPECT_EQ(runTask(ApiClient::del("/d")).status, 204);
    EXPECT_EQ(runTask(ApiClient::patch("/pa", Json::object())).status, 200);

    const auto &r = server.requests();
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].query.queryItemValue("q"), "a b");
    EXPECT_EQ(r[0].header("X-Trace"), "t1");
    EXPECT_EQ(r[1].body, R"({"z":1,"a":"x"})") << "members keep their order";
    EXPECT_EQ(r[1].header("Content-Type"), "text/plain") << "an extra header replaces the one of the same name";
    EXPECT_EQ(r[2].method, "PUT");
    EXPECT_EQ(r[2].body, R"({"k":true})");
    EXPECT_EQ(r[3].method, "DELETE");
    EXPECT_TRUE(r[3].body.isEmpty());
    EXPECT_EQ(r[4].method, "PATCH");
}

TEST_F(ApiClientTest, EachVerbTimesOutAfterItsOwnLimitOnTheClock) {
    platform::ScopedManualClock clock;
    struct Case {
        const char *name;
        std::function<QCoro::Task<ApiClient::Response>()> call;
        std::chrono::milliseconds limit;
    } cases[] = {
        {"get", [] { return ApiClient::get("/slow"); }, 30s},
        {"get 8 s", [] { return ApiClient::get("/slow", {}, 8s); }, 8s},
        {"post", [] { return ApiClient::post("/slow", Json::object()); }, 60s},
        {"post 120 s", [] { return ApiClient::post("/slow", Json::object(), {}, 120s); }, 120s},
        {"put", [] { return ApiClient::put("/slow", Json::object()); }, 30s},
        {"delete", [] { return ApiClient::del("/slow"); }, 30s},
        {"patch", [] { return ApiClient::patch("/slow", Json::object()); }, 60s},
    };
    for (const Case &c : cases) {
        // A fresh server each time: unanswered requests hold the client's connections to a host.
        FakeServer slow;
        for (const char *verb : {"GET", "POST", "PUT", "DELETE", "PATCH"}) slow.on(verb, "/slow").never();
        EnvConfig::ScopedOverride at{slow.baseUrl().toString(), std::nullopt};
        Pending pending(c.call());
        ASSERT_TRUE(test::waitUntil([&] { return slow.requests().size() == 1; })) << c.name;
        clock->advance(c.limit - 1ms);
        test::drainEvents();
        EXPECT_FALSE(pending.done()) << c.name << " gave up early";
        clock->advance(1ms);
        EXPECT_TRUE(test::waitUntil([&] { return pending.done(); })) << c.name;
        EXPECT_TRUE(pending.timedOut()) << c.name;
        clock->advance(10min);
        test::drainEvents();
        EXPECT_EQ(slow.requests().size(), 1) << c.name << ": no retry follows a time-out";
    }
}

TEST_F(ApiClientTest, BadAddressesAndBodiesFailBeforeSendingAndTransportErrorsReachTheCaller) {
    using Kind = ApiClientError::Kind;
    EXPECT_EQ(errorKind(ApiClient::get("/a b")), Kind::Format);
    EXPECT_EQ(errorKind(ApiClient::get("/bad%zz")), Kind::Format);
    EXPECT_EQ(errorKind(ApiClient::post("/p", Json{{"x", std::numeric_limits<double>::quiet_NaN()}})), Kind::Encoding);
    EXPECT_EQ(errorKind(ApiClient::put("/p", Json{{"x", std::string("\xff\xfe")}})), Kind::Encoding);
    EXPECT_TRUE(server.requests().isEmpty());

    FakeServer gone;
    EnvConfig::ScopedOverride closed{gone.baseUrl().toString(), std::nullopt};
    gone.shutdown();
    EXPECT_EQ(errorKind(ApiClient::get("/x")), Kind::Transport);
}

} // namespace
