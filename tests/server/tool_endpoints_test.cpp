#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "server/tools/tool_endpoints.h"
#include "server_fixture.h"

#include <QDate>

using namespace qh;
using namespace qh::test;
using qh::server::ToolEndpoints;

namespace {

Json replyOf(const platform::net::Response &response) { return parseJson(response.body); }

class ToolEndpointsTest : public ServerFixture {
protected:
    void SetUp() override { start(); }
    platform::net::Response post(const QString &path, const Json &body, const QString &token) {
        return call("POST", path, dumpJson(body), token);
    }
    void writeAsServer(const QString &path, const Json &data) {
        platform::cloud::AdminAccess::core(cloud().db())
            .adminWrite({platform::cloud::detail::Mutation::set(path, platform::cloud::CloudMap::fromJson(data), false)});
    }
};

TEST(ToolFetch, OnlyPublicWebAddressesMayBeFetched) {
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://example.com/a?b=1", true}, {"http://93.184.216.34/", true},  {"ftp://example.com/", false},
        {"file:///etc/passwd", false},       {"http://localhost:8080/", false}, {"http://127.0.0.1/", false},
        {"http://10.1.2.3/", false},         {"http://192.168.1.1/", false},   {"http://169.254.169.254/", false},
        {"http://[::1]/", false},            {"http://[::ffff:10.0.0.1]/", false}, {"http://printer.local/", false},
        {"https://user:pw@example.com/", false}, {"http://intranet/", false},
    };
    for (const auto &c : cases) EXPECT_EQ(ToolEndpoints::mayFetch(QUrl(c.url)), c.allowed) << c.url;
}

TEST(ToolFetch, PageTextDropsScriptsStylesAndTags) {
    EXPECT_EQ(ToolEndpoints::pageText("<html><head><style>p{}</style><script>var a='<b>';</script></head>"
                                      "<body><h1>Hi &amp; bye</h1>\n<p>one<br>two</p><!-- x --></body></html>"),
              "Hi & bye one two");
}

TEST_F(ToolEndpointsTest, EveryRouteNeedsThePerson) {
    for (const char *path : {"/api/agent/web", "/api/studio/approval-policy", "/api/studio/attachment-registered",
                             "/api/agent/tools/x/execute"})
        EXPECT_EQ(post(path, Json::object(), {}).status, 401) << path;
    EXPECT_EQ(call("GET", "/api/agent/journal").status, 401);
}

TEST_F(ToolEndpointsTest, WhatThisComputerCannotServeSaysSoIn501) {
    const QString token = idTokenFor("ann");
    const struct {
        const char *path;
        Json body;
    } cases[] = {
        {"/api/agent/server-tools/editors/execute", Json::object()},
        {"/api/agent/website-tools/publish/execute", Json::object()},
        {"/api/agent/web", Json{{"op", "search"}, {"query", "x"}}},
        {"/api/auth/browser-handoff", Json::object()},
    };
    for (const auto &c : cases) {
        const auto response = post(c.path, c.body, token);
        EXPECT_EQ(response.status, 501) << c.path;
        EXPECT_FALSE(replyOf(response)["detail"].get<std::string>().empty()) << c.path;
    }
    EXPECT_EQ(call("GET", "/api/agent/recall?query=x", {}, token).status, 501);
    EXPECT_EQ(post("/api/agent/web", Json{{"op", "fetch"}, {"url", "http://127.0.0.1:1/"}}, token).status, 400);
    EXPECT_EQ(post("/api/agent/web", Json{{"op", "other"}}, token).status, 400);
}

TEST_F(ToolEndpointsTest, JournalReadsThePersonsOwnRecentDaysNewestFirst) {
    const QString token = idTokenFor("ann");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QString old = QDate::currentDate().addDays(-40).toString(Qt::ISODate);
    writeAsServer("users/ann/journal_entries/" + yesterday, Json{{"entries", {{{"id", "y1"}, {"text", "Walked the dog"}}}}});
    writeAsServer("users/ann/journal_entries/" + today,
                  Json{{"entries", {{{"id", "t1"}, {"text", "Coffee"}}, {{"id", "t2"}, {"text", "Dog park"}}}}});
    writeAsServer("users/ann/journal_entries/" + old, Json{{"entries", {{{"id", "o1"}, {"text", "dog"}}}}});
    writeAsServer("users/bob/journal_entries/" + today, Json{{"entries", {{{"id", "b1"}, {"text", "dog"}}}}});

    auto ids = [](const Json &reply) {
        QStringList out;
        for (const Json &e : reply["entries"]) out << QString::fromStdString(e["id"].get<std::string>());
        return out;
    };
    const auto all = call("GET", "/api/agent/journal?limit=20&days=30", {}, token);
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(ids(replyOf(all)), QStringList({"t2", "t1", "y1"}));
    EXPECT_EQ(replyOf(all)["entries"][0]["day"], toStd(today));
    EXPECT_EQ(ids(replyOf(call("GET", "/api/agent/journal?limit=2&days=30&query=DOG", {}, token))), QStringList({"t2", "y1"}));
    EXPECT_EQ(ids(replyOf(call("GET", "/api/agent/journal?limit=20&days=1", {}, token))), QStringList({"t2", "t1"}));
}

TEST_F(ToolEndpointsTest, ApprovalPolicyIsKeptPerPerson) {
    const QString ann = idTokenFor("ann");
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "get"}}, ann)),
              Json({{"policy", {{"mode", "careful"}, {"publish", "ask"}}}})) << "the starting policy of a new account";
    EXPECT_EQ(post("/api/studio/approval-policy", Json{{"action", "save"}, {"policy", Json::array()}}, ann).status, 400);
    const Json policy{{"mode", "ask"}, {"spend", {{"limit", 5}}}};
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "save"}, {"policy", policy}}, ann)),
              Json({{"policy", policy}}));
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "get"}}, ann)), Json({{"policy", policy}}));
    const QString bob = idTokenFor("bob");
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "get"}}, bob)),
              Json({{"policy", {{"mode", "careful"}, {"publish", "ask"}}}}));
}

TEST_F(ToolEndpointsTest, AttachmentRegistrationIsRecordedUnderThePerson) {
    const QString token = idTokenFor("ann");
    EXPECT_EQ(post("/api/studio/attachment-registered", Json{{"path", " "}, {"url", "u"}}, token).status, 400);
    const auto response = post("/api/studio/attachment-registered",
                               Json{{"path", "users/ann/chat/a.jpg"}, {"url", "https://f/a"}, {"kind", "image"}, {"surface", "chat"}}, token);
    ASSERT_EQ(response.status, 200);
    const std::string id = replyOf(response)["id"].get<std::string>();
    const auto stored = platform::cloud::AdminAccess::core(cloud().db()).adminRead("users/ann/attachments/" + fromStd(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.toJson()["url"], "https://f/a");
}

} // namespace

TEST_F(ToolEndpointsTest, ACardsThreadIsMarkedWithTheCard) {
    const QString ann = idTokenFor("ann");
    writeAsServer("users/ann/loops/l1", Json{{"title", " Weekly plan "}});
    const Json answer = replyOf(post("/api/v1/card-threads", Json{{"kind", "loop"}, {"id", "l1"}}, ann));
    ASSERT_EQ(answer, (Json{{"conversation_id", "card_loop_l1"}}));
    const auto thread = platform::cloud::AdminAccess::core(cloud().db()).adminRead("users/ann/conversations/card_loop_l1");
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->data.toJson()["cardRef"], (Json{{"kind", "loop"}, {"id", "l1"}, {"title", "Weekly plan"}}));

    for (const Json &bad : {Json{{"kind", "avatar"}, {"id", "x"}}, Json{{"kind", "loop"}, {"id", "a/b"}},
                            Json{{"kind", "approval"}, {"id", ".."}}, Json{{"kind", "post_draft"}}})
        EXPECT_EQ(post("/api/v1/card-threads", bad, ann).status, 400) << bad.dump();
}
