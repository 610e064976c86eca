/*
 * Checks that the server lists exactly the tools it can run, and that web search works against a
 * fake search server. The first test calls ToolCapabilities::served on a hand-built route table,
 * so no server is needed there. The fixture tests send requests to a running server with a token
 * for ann, and turn web search on by writing search.json into its data directory. The server has
 * to notice that file while it runs, so a test names a search server first and then asks again.
 */
#include "server/tools/tool_capabilities.h"
#include "server/tools/web_search.h"
#include "fake_server.h"
#include "server_fixture.h"

#include <QDir>
#include <QFile>
#include <QSet>

using namespace qh;
using namespace qh::test;
using qh::server::ToolCapabilities;

namespace {

Json capabilityReply(const platform::net::Response &response) { return parseJson(response.body); }

QStringList capabilityNames(const Json &list) {
    QStringList out;
    for (const Json &name : list) out << QString::fromStdString(name.get<std::string>());
    return out;
}

server::Handler answersNothing() {
    return [](server::Request) -> QCoro::Task<server::Reply> { co_return server::Reply::json(Json::object()); };
}

TEST(ToolCapabilityList, ListsExactToolRoutesThatAnswerAndNothingElse) {
    server::RouteTable routes;
    // A name is taken only from a route that spells the tool out. These two patterns match
    // whatever name is asked for, and counting them would put the literal text {tool} on the list.
    routes.add("POST", "/api/agent/tools/{tool}/execute", server::Access::Person, answersNothing());
    routes.add("POST", "/api/agent/server-tools/{tool}/execute", server::Access::Person, answersNothing());
    routes.add("POST", "/api/agent/tools/list_devices/execute", server::Access::Person, answersNothing());
    routes.add("POST", "/api/agent/server-tools/editors/execute", server::Access::Person, answersNothing());
    // Served on both paths: named once.
    routes.add("POST", "/api/agent/tools/editors/execute", server::Access::Person, answersNothing());
    // A route that only says why it cannot answer serves answersNothing.
    routes.add("POST", "/api/agent/tools/whatsapp_learn/execute", server::Access::Person, answersNothing(), "no service");
    // Not an execute route, and not a POST.
    routes.add("POST", "/api/agent/tools/loops/plan", server::Access::Person, answersNothing());
    routes.add("GET", "/api/agent/tools/sessions/execute", server::Access::Person, answersNothing());
    bool searchReady = false;
    routes.add("POST", "/api/agent/tools/web_search/execute", server::Access::Person, answersNothing()).available = [&] { return searchReady; };
    routes.add("GET", "/api/agent/recall", server::Access::Person, answersNothing(), "no index");

    // QStringList compares in order. list_devices was added before editors and still comes second,
    // so the result does not follow the order of adding.
    EXPECT_EQ(ToolCapabilities::served(routes), (QStringList{"editors", "list_devices"}));
    // Asked again, the availability check is asked again.
    searchReady = true;
    EXPECT_EQ(ToolCapabilities::served(routes), (QStringList{"editors", "list_devices", "web_search"}));
    // The recall route added earlier with a reason stays in the table. It must not hide this
    // second one, which does answer, so served has to look past the first match.
    routes.add("GET", "/api/agent/recall", server::Access::Person, answersNothing());
    EXPECT_TRUE(ToolCapabilities::served(routes).contains("recall"));
    // The export worker script: listed only while its route really answers.
    routes.add("GET", ToolCapabilities::ExportWorkerPath, server::Access::Public, answersNothing(), "comes with the website");
    EXPECT_FALSE(ToolCapabilities::served(routes).contains("export_worker"));
    routes.add("GET", ToolCapabilities::ExportWorkerPath, server::Access::Public, answersNothing());
    EXPECT_TRUE(ToolCapabilities::served(routes).contains("export_worker"));
}

class ToolCapabilitiesTest : public ServerFixture {
protected:
    void SetUp() override { start(); }
    QString dataDirectory() const { return TempHome::current()->appData() + "/server"; }
    // Replaces any earlier search.json. The file closes when the function returns, so its text is
    // written out before the caller's next request. A failed ASSERT_TRUE leaves only this helper,
    // not the test that called it.
    void nameSearchServer(const QString &url) {
        QDir().mkpath(dataDirectory());
        QFile file(QDir(dataDirectory()).filePath("search.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(dumpJson(Json{{"url", toStd(url)}}));
    }
    platform::net::Response post(const QString &path, const Json &body, const QString &token) {
        return call("POST", path, dumpJson(body), token);
    }
};

TEST_F(ToolCapabilitiesTest, TheRunningServerPublishesItsOwnToolsForThePersonOnly) {
    EXPECT_EQ(call("GET", ToolCapabilities::Path).status, 401);
    const QString token = idTokenFor("ann");
    const auto answer = call("GET", ToolCapabilities::Path, {}, token);
    ASSERT_EQ(answer.status, 200);
    const QStringList tools = capabilityNames(capabilityReply(answer)["tools"]);
    EXPECT_TRUE(tools.contains("list_devices"));
    EXPECT_TRUE(tools.contains("manage_scheduled_posts"));
    EXPECT_FALSE(tools.contains("whatsapp_learn"));
    EXPECT_FALSE(tools.contains("export_worker")) << "this computer serves no export worker, so no project export is offered";
    EXPECT_FALSE(tools.contains("{tool}"));
    // No search server named: web search is not offered.
    EXPECT_FALSE(tools.contains("web_search"));
    // Every listed tool really answers on its own route (never the fallback's 501).
    for (const QString &tool : tools) {
        // recall is listed for its GET route, so posting to an execute path would say nothing
        // about it.
        if (tool == "recall") continue;
        const auto a = post("/api/agent/tools/" + tool + "/execute", Json{{"arguments", Json::object()}}, token);
        const auto b = post("/api/agent/server-tools/" + tool + "/execute", Json{{"arguments", Json::object()}}, token);
        // One path is enough, because a tool is listed when either one serves it. The empty
        // arguments may be turned down with another status, which still counts as an answer; only
        // 501 from both fails.
        EXPECT_TRUE(a.status != 501 || b.status != 501) << tool.toStdString();
    }
}

TEST_F(ToolCapabilitiesTest, NoTwoRoutesShareAMethodAndPattern) {
    // A second route for the same path would never answer: the first one added wins.
    QSet<QString> seen;
    for (const server::Route &route : server->routes().routes()) {
        // The key is method, space, pattern, such as "GET /api/agent/recall". Patterns are
        // compared as text, so two that differ only in the name inside the braces count as
        // different.
        const QString key = QString::fromLatin1(route.method) + u' ' + route.pattern;
        EXPECT_FALSE(seen.contains(key)) << key.toStdString() << " is added twice";
        seen.insert(key);
    }
}

// What a SearXNG server answers for /search?format=json, cut to the fields read.
const char *kSearxAnswer = R"searx({
  "query": "otter habitat",
  "number_of_results": 3,
  "results": [
    {"url": "https://en.example.org/wiki/Otter", "title": "Otter - Encyclopedia", "content": "Otters live in  rivers\nand seas.", "engine": "wikipedia", "score": 3.1},
    {"url": "javascript:alert(1)", "title": "bad", "content": "x", "engine": "evil"},
    {"url": "https://zoo.example.com/otters", "title": "Our otters", "content": "Meet the otters.", "engine": "duckduckgo", "publishedDate": "2025-05-01T00:00:00"},
    {"url": "https://third.example.net/", "title": "Third", "content": "Three.", "engine": "brave"}
  ],
  "answers": [], "suggestions": ["sea otter"], "unresponsive_engines": []
})searx";

TEST_F(ToolCapabilitiesTest, WebSearchAsksTheNamedSearchServerAndIsListedOnlyWhileOneIsNamed) {
    const QString token = idTokenFor("ann");
    // Without one, the web route says how to add one.
    const auto unset = post("/api/agent/web", Json{{"op", "search"}, {"query", "otters"}}, token);
    EXPECT_EQ(unset.status, 503);
    EXPECT_NE(capabilityReply(unset)["detail"].get<std::string>().find("QUARNHOLD_SEARCH_URL"), std::string::npos);

    FakeServer searx;
    searx.on("GET", "/search").reply(200, kSearxAnswer);
    // Only the base address is given. The fake answers at /search, so the server has to add that
    // path, and it has to pick up the file without a restart.
    nameSearchServer(searx.baseUrl().toString());
    EXPECT_TRUE(capabilityNames(capabilityReply(call("GET", ToolCapabilities::Path, {}, token))["tools"]).contains("web_search"));

    // The blanks at both ends must be trimmed. The & has to travel percent-encoded, or it would
    // end the q value after "otter".
    const auto answer = post("/api/agent/web", Json{{"op", "search"}, {"query", " otter & habitat+ "}, {"limit", 2}}, token);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json reply = capabilityReply(answer);
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["untrusted"], true);
    // The bad link has to go before the limit is applied: of four results the second is dropped,
    // and the first two of the remaining three are kept. Cutting to two first would leave only
    // one.
    ASSERT_EQ(reply["results"].size(), 2u);  // the limit, and the javascript: link dropped
    EXPECT_EQ(reply["results"][0]["title"], "Otter - Encyclopedia");
    EXPECT_EQ(reply["results"][0]["link"], "https://en.example.org/wiki/Otter");
    EXPECT_EQ(reply["results"][0]["snippet"], "Otters live in rivers and seas.");
    EXPECT_EQ(reply["results"][1]["link"], "https://zoo.example.com/otters");
    const auto asked = searx.requestsTo("GET", "/search");
    // Just one request, although the tool list was also read after the server was named: listing
    // web_search must not cost a search.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].query.queryItemValue("q", QUrl::FullyDecoded), "otter & habitat+");
    EXPECT_EQ(asked[0].query.queryItemValue("format"), "json");

    // The tool route answers in the tool envelope.
    const auto tool = post("/api/agent/tools/web_search/execute", Json{{"arguments", {{"query", "otters"}}}}, token);
    ASSERT_EQ(tool.status, 200);
    // No limit is sent, so the three results with web links all come back. Here they sit under
    // "result", while the web route puts them at the top level.
    EXPECT_EQ(capabilityReply(tool)["result"]["results"].size(), 3u);
}

TEST_F(ToolCapabilitiesTest, WebSearchFailuresAreReadable) {
    const QString token = idTokenFor("ann");
    FakeServer searx;
    // SearXNG answers 403 when its JSON output is not turned on, which is why the error is
    // expected to speak of the JSON format.
    searx.on("GET", "/search").reply(403, "{}");
    nameSearchServer(searx.baseUrl().toString() + "/search");
    const struct {
        Json body;
        int status;
        const char *words;
    } cases[] = {
        {Json{{"op", "search"}, {"query", "  "}}, 400, "needs a query"},
        {Json{{"op", "search"}, {"query", std::string(500, 'q')}}, 400, "too long"},
    };
    for (const auto &c : cases) {
        const auto answer = post("/api/agent/web", c.body, token);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_NE(capabilityReply(answer)["detail"].get<std::string>().find(c.words), std::string::npos);
    }
    // This query is acceptable, so the request goes on to the search server and fails there. That
    // is reported as success false with an "error" text, while a bad query gets a 400 with a
    // "detail".
    const Json refused = capabilityReply(post("/api/agent/web", Json{{"op", "search"}, {"query", "x"}}, token));
    EXPECT_EQ(refused["success"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("JSON format"), std::string::npos);

    // An address that is not http counts as no search server, so the tool leaves the list as well.
    nameSearchServer("ftp://example.com");
    EXPECT_NE(capabilityReply(post("/api/agent/web", Json{{"op", "search"}, {"query", "x"}}, token))["detail"].get<std::string>().find("not an http"),
              std::string::npos);
    EXPECT_FALSE(capabilityNames(capabilityReply(call("GET", ToolCapabilities::Path, {}, token))["tools"]).contains("web_search"));
}

} // namespace
