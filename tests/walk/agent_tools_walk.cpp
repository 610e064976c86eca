// The server's agent tools in a real turn, through the real application and its own product
// server: from an empty home folder a new person signs up, with a search server named on this
// computer, and asks the Companion two things. The scripted model searches the web (the search
// server hears the query, the model reads the results) and then looks in the person's library
// (empty for a new person, and said so); each turn ends with the model's answer in the thread,
// and the tools offered to the model are the ones the server says it serves.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

#include "fake_model_provider.h"
#include "fake_server.h"
#include "platform/json_fields.h"
#include "server/tools/web_search.h"
#include "services/agent/tools/served_tools.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kSearchAnswer = "Otters live along rivers and coasts.";
constexpr const char *kLibraryAnswer = "Your library has no songs yet.";

// What a SearXNG server answers for /search?format=json, cut to the fields read.
const char *kSearxResults = R"searx({"query": "otter habitat", "results": [
  {"url": "https://en.example.org/wiki/Otter", "title": "Otter - Encyclopedia", "content": "Otters live in rivers and seas.", "engine": "wikipedia"}
]})searx";

// The endpoint's side: a question about otters searches the web, one about songs reads the
// library, and a tool's result is answered in words.
class ToolsModel {
public:
    explicit ToolsModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;
    QStringList offered;  // the tool names of the latest request

private:
    FakeReply answer(const Json &body) {
        offered.clear();
        if (const Json *tools = json::array(json::member(body, "tools")))
            for (const Json &t : *tools) offered << json::text(json::path(t, {"function", "name"}));
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        FakeReply reply;
        const bool toolResult = json::string(last, "role") == u"tool";
        const QString result = toolResult ? json::string(last, "content") : QString();
        if (toolResult) toolResults << result;
        // A tool of a group not loaded yet: the group loads and the model calls again, as told.
        if (toolResult && !result.contains(QStringLiteral("\"not_run\":true"))) {
            reply.stream = FakeModelProvider::textReply({result.contains(QStringLiteral("Otter - Encyclopedia"))
                                                             ? QString::fromLatin1(kSearchAnswer)
                                                             : QString::fromLatin1(kLibraryAnswer)})
                               .stream();
            return reply;
        }
        if (!toolResult) _otters = json::string(last, "content").contains(QStringLiteral("otters"));
        const bool otters = _otters;
        const QString tool = otters ? QStringLiteral("web_search") : QStringLiteral("search_library");
        const Json args = otters ? Json{{"query", "otter habitat"}} : Json{{"type", "music"}};
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_") + tool, tool)
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
    bool _otters = false;
};

void agentToolsAsk(Walk &walk, const QString &words) {
    walk.type("composer_field", words);
    walk.key(Qt::Key_Return);
}

TEST(AgentToolsWalk, WebSearchAndTheLibraryInRealTurns) {
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    FakeServer searx;
    searx.on("GET", "/search").reply(200, kSearxResults);
    qputenv(server::SearchSettings::UrlVariable, searx.baseUrl().toString().toUtf8());

    ConfiguredModelEndpoint endpoint;
    ToolsModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("tools.walk@example.com"));
    if (HasFatalFailure()) return;

    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    agentToolsAsk(walk, QStringLiteral("Where do otters live?"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kSearchAnswer)); }, 60s))
        << "no answer; the model read: " << model.toolResults.join(QStringLiteral(" || ")).toStdString() << "; "
        << walk.screen().toStdString();
    const auto asked = searx.requestsTo("GET", "/search");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].query.queryItemValue("q", QUrl::FullyDecoded), "otter habitat");
    // Offered because the server serves it; every server tool offered is one the server lists.
    EXPECT_TRUE(model.offered.contains("web_search")) << model.offered.join(u',').toStdString();
    const auto &served = ServedTools::instance().served();
    ASSERT_TRUE(served.has_value()) << "the server's tool list was not read at sign-in";
    for (const QString &name : model.offered) {
        const auto server = ServedTools::serverToolOf(name);
        EXPECT_TRUE(!server || served->contains(*server)) << name.toStdString() << " is offered but not served";
    }
    walk.shot("t01-searched");

    agentToolsAsk(walk, QStringLiteral("Which songs do I have?"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kLibraryAnswer)); }, 60s))
        << "no answer; the model read: " << model.toolResults.join(QStringLiteral(" || ")).toStdString();
    ASSERT_GE(model.toolResults.size(), 2);
    EXPECT_TRUE(model.toolResults.last().contains(QStringLiteral("\"items\":[]"))) << model.toolResults.last().toStdString();
    for (const QString &result : model.toolResults) EXPECT_FALSE(result.contains(QStringLiteral("does not offer"))) << result.toStdString();
    walk.shot("t02-library");
    qunsetenv(server::SearchSettings::UrlVariable);
}

} // namespace
