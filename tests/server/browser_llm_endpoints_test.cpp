/*
 * Sends browser-agent steps to the server over real HTTP and checks what comes back and what
 * reached the scripted model provider. The requests go through step(), with a body usually built
 * by messages(), while the fixture's provider records whatever is forwarded to it. A test has to
 * call configureModel() before a step can succeed, since without it the endpoint answers 503. The
 * last test leaves the model aside and fetches the page at /ai.
 */
#include "model_proxy_fixture.h"
#include "server_fixture.h"
#include "platform/json_fields.h"
#include "server/tools/browser_llm_endpoints.h"

using namespace qh;
using namespace qh::test;

namespace {

class BrowserLlmEndpointsTest : public ModelEndpointFixture {
protected:
    // An empty bearer leaves the Authorization header out altogether, which is how the 401 case is
    // made.
    platform::net::Response step(const Json &body, const QString &bearer) {
        platform::net::Headers headers{platform::net::Header("Content-Type", "application/json")};
        if (!bearer.isEmpty()) headers.append(platform::net::Header("Authorization", "Bearer " + bearer.toUtf8()));
        return runTask(platform::net::request("POST", url("/api/agent/browser/llm"), headers, dumpJson(body), std::chrono::seconds(10)));
    }
    // userChars sets only the length of the user text, so the size limit can be passed by exactly
    // one character while the roles stay valid.
    static Json messages(qsizetype userChars = 20) {
        return Json{{"messages", Json::array({{{"role", "system"}, {"content", "drive"}},
                                              {{"role", "user"}, {"content", std::string(size_t(userChars), 'x')}}})}};
    }
};

} // namespace

TEST_F(BrowserLlmEndpointsTest, TheWorkersStepGoesToThePersonsModel) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(completion(R"({"action": "click", "index": 2})"));
    const auto answer = step(messages(), token);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(parseJson(answer.body), (Json{{"content", R"({"action": "click", "index": 2})"}, {"model", "fake-model"}}));
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    EXPECT_EQ(sent["model"], "fake-model");
    // The conversation must reach the provider unchanged, system message included.
    EXPECT_EQ(sent["messages"], messages()["messages"]);
}

TEST_F(BrowserLlmEndpointsTest, RefusalsAreBoundedAndReadable) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(completion("{}"));
    const struct {
        const char *what;
        Json body;
        int status;
    } cases[] = {
        {"no messages", Json{{"messages", Json::array()}}, 400},
        {"a role from nowhere", Json{{"messages", Json::array({{{"role", "tool"}, {"content", "x"}}})}}, 400},
        {"content that is not text", Json{{"messages", Json::array({{{"role", "user"}, {"content", 3}}})}}, 400},
        {"too many messages", Json{{"messages", Json::array()}}, 400},
        {"too long", messages(server::BrowserLlmEndpoints::MaxChars + 1), 413},
    };
    Json many = Json::array();
    // The loop runs up to and including MaxMessages, so the list holds one message more than the
    // limit.
    for (int i = 0; i <= server::BrowserLlmEndpoints::MaxMessages; ++i) many.push_back({{"role", "user"}, {"content", "x"}});
    // Each case is copied, because the body of one of them is replaced below while the table
    // itself is const.
    for (auto c : cases) {
        if (QString(c.what) == "too many messages") c.body["messages"] = many;
        const auto answer = step(c.body, token);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_FALSE(json::string(parseJson(answer.body), "detail").isEmpty()) << c.what;
    }
    // The provider would have answered, so an empty request list shows that every case was refused
    // before the model was asked.
    EXPECT_TRUE(provider.requestsTo("POST", "/v1/chat/completions").isEmpty());
    EXPECT_EQ(step(messages(), {}).status, 401) << "only a signed-in person";
}

TEST_F(BrowserLlmEndpointsTest, NoModelOrAFailingOneIsSaid) {
    // This has to come before configureModel(): 503 stands for no model at all, 502 below for a
    // model that answered with an error.
    EXPECT_EQ(step(messages(), token).status, 503);
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(500, R"({"error": "boom"})");
    const auto failing = step(messages(), token);
    EXPECT_EQ(failing.status, 502);
    EXPECT_FALSE(json::string(parseJson(failing.body), "detail").isEmpty());
}

TEST_F(BrowserLlmEndpointsTest, TheAgentBrowsersHomeTabIsAPage) {
    for (const char *path : {"/ai", "/ai/"}) {
        const auto home = runTask(platform::net::get(url(path), std::chrono::seconds(10)));
        EXPECT_EQ(home.status, 200) << path;
        EXPECT_TRUE(home.body.contains("<title>Quarnhold agent browser</title>")) << path;
    }
    // The same path with a fromSceneList query must not fall through to the home page.
    EXPECT_EQ(runTask(platform::net::get(url("/ai?fromSceneList=s1"), std::chrono::seconds(10))).status, 501)
        << "an editor's address is not the home page";
}
