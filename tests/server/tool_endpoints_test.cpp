/*
 * Checks the server's tool routes: fetching web pages, the journal, the approval policy,
 * attachment records and card threads. The fetch tests start with the separate checks on a URL and
 * on an address, then follow redirects against a fake site, and then go through a running server.
 * A resolver built by namesOf takes the place of real name lookup there, so the test decides what
 * each name stands for and sees which names were asked. The route tests post as a signed-in
 * person, and several seed or read the database directly to see what the routes read or left
 * behind.
 */
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "server/tools/page_fetch.h"
#include "server/tools/tool_endpoints.h"
#include "fake_server.h"
#include "server_fixture.h"

#include <QDate>
#include <map>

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
    // Writes straight to the database core instead of through a route, so a test can seed
    // documents for ann or bob that no request here would create.
    void writeAsServer(const QString &path, const Json &data) {
        platform::cloud::AdminAccess::core(cloud().db())
            .adminWrite({platform::cloud::detail::Mutation::set(path, platform::cloud::CloudMap::fromJson(data), false)});
    }
};

TEST(ToolFetch, OnlyPublicWebAddressesMayBeFetched) {
    // mayFetch judges the URL text alone, without looking a name up. It turns down other schemes,
    // a user and password in the URL, names without a dot, .local names, and literal addresses
    // inside, also when an IPv4 one is wrapped in IPv6 as in ::ffff:10.0.0.1. A public-looking
    // name that stands for an inside address passes here, and is left to the check on the resolved
    // address.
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

TEST(ToolFetch, OnlyPublicAddressesMayBeConnectedTo) {
    const struct {
        const char *address;
        bool allowed;
    } cases[] = {
        {"93.184.216.34", true},       {"2606:4700::1111", true},     {"64:ff9b::5db8:d822", true},
        {"127.0.0.1", false},          {"127.8.9.10", false},         {"0.0.0.0", false},
        {"10.0.0.1", false},           {"172.20.1.1", false},         {"192.168.1.1", false},
        {"169.254.169.254", false},    {"100.64.0.1", false},         {"224.0.0.251", false},
        {"240.0.0.1", false},          {"255.255.255.255", false},    {"192.0.2.1", false},
        {"::1", false},                {"::", false},                 {"::ffff:127.0.0.1", false},
        {"fe80::1", false},            {"fd12:3456::1", false},       {"ff02::1", false},
        {"64:ff9b::7f00:1", false},    {"2002:c0a8:101::1", false},   {"2001:db8::1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server::PageFetch::isPublicAddress(QHostAddress(QString::fromLatin1(c.address))), c.allowed) << c.address;
}

// A resolver of the test's own: names the test gives, and nothing else.
server::HostResolver namesOf(std::map<QString, QList<QHostAddress>> names, std::shared_ptr<QStringList> asked) {
    // Each lookup is written down before it is answered, so unknown names show up in the record
    // too; those get an empty list. The record is shared, because the resolver is copied or moved
    // away while the test still reads it.
    return [names = std::move(names), asked](QString host) -> QCoro::Task<QList<QHostAddress>> {
        asked->append(host);
        const auto it = names.find(host);
        co_return it == names.end() ? QList<QHostAddress>() : it->second;
    };
}

// The arguments are taken by value, so the coroutine owns them for as long as the fetch runs.
QCoro::Task<server::PageFetch::Page> fetchWith(QUrl url, server::HostResolver resolve, server::PageFetch::AddressCheck allowed) {
    auto fetching = server::PageFetch::fetch(std::move(url), std::move(resolve), std::move(allowed), {});
    co_return co_await std::move(fetching);
}

TEST(ToolFetch, EveryHopIsResolvedCheckedAndConnectedToAtTheCheckedAddress) {
    FakeServer site;
    const QString port = QString::number(site.port());
    site.on("GET", "/start").reply(FakeReply::text(302, "").header("Location", "/next"));
    site.on("GET", "/next").reply(FakeReply::text(200, "<html><title>Next</title></html>", "text/html"));
    site.on("GET", "/to-inside").reply(FakeReply::text(302, "").header("Location", ("http://inside.example:" + port + "/secret").toUtf8()));
    site.on("GET", "/to-literal").reply(FakeReply::text(302, "").header("Location", ("http://127.0.0.2:" + port + "/secret").toUtf8()));
    site.on("GET", "/loop").reply(FakeReply::text(302, "").header("Location", "/loop"));
    site.on("GET", "/secret").reply(FakeReply::text(200, "the local service's token"));
    auto asked = std::make_shared<QStringList>();
    // "Public" stands here for the fake site's own address: the only one these fetches may reach.
    const auto resolve = namesOf({{"site.example", {QHostAddress("127.0.0.1")}},
                                  {"inside.example", {QHostAddress("127.0.0.2")}},
                                  {"split.example", {QHostAddress("127.0.0.1"), QHostAddress("127.0.0.2")}}},
                                 asked);
    const auto allowed = [](const QHostAddress &a) { return a == QHostAddress("127.0.0.1"); };
    const auto at = [&](const QString &name, const QString &path) { return QUrl("http://" + name + ":" + port + path); };

    // site.example is no name the system knows: the page came from the address checked here,
    // asked for under its own name.
    const auto followed = runTask(fetchWith(at("site.example", "/start"), resolve, allowed));
    EXPECT_TRUE(followed.refused.isEmpty()) << followed.refused.toStdString();
    EXPECT_EQ(followed.head.status, 200);
    EXPECT_EQ(followed.finalUrl, at("site.example", "/next"));
    // Two hops, /start and /next, give two lookups, even though the name stays the same. A second
    // lookup within a hop would show here as an extra name, and could return a different address
    // from the one that was checked.
    EXPECT_EQ(*asked, (QStringList{"site.example", "site.example"})) << "each hop resolved once";
    ASSERT_EQ(site.requestsTo("GET", "/next").size(), 1);
    EXPECT_EQ(site.requestsTo("GET", "/next").first().header("Host"), ("site.example:" + port).toUtf8());

    // Each case ends at a different point: at the first lookup, after a redirect to a name or a
    // literal address, or when redirects go on too long. For split.example one address inside is
    // enough to refuse, although the other one is allowed.
    const struct {
        const char *what;
        QUrl url;
    } refusals[] = {
        {"a name that stands for an address inside", at("inside.example", "/secret")},
        {"a name that stands for one address outside and one inside", at("split.example", "/secret")},
        {"a redirect to a name inside", at("site.example", "/to-inside")},
        {"a redirect to a literal address inside", at("site.example", "/to-literal")},
        {"redirects without end", at("site.example", "/loop")},
        {"a name no one knows", at("nowhere.example", "/secret")},
    };
    for (const auto &r : refusals) {
        const auto page = runTask(fetchWith(r.url, resolve, allowed));
        // A refusal and a network error are both accepted, as long as no page body comes back.
        EXPECT_TRUE(!page.refused.isEmpty() || page.head.error != platform::net::ErrorKind::None) << r.what;
        EXPECT_TRUE(page.body.isEmpty()) << r.what;
    }
    EXPECT_TRUE(site.requestsTo("GET", "/secret").isEmpty()) << "nothing inside was ever asked";
}

TEST_F(ToolEndpointsTest, TheFetchToolRefusesANameThatStandsForThisComputer) {
    FakeServer inside;
    inside.on("GET", "/token").reply(FakeReply::text(200, "secret"));
    auto asked = std::make_shared<QStringList>();
    // SetUp has already started a server. It is destroyed before the new one is built, because
    // assigning over it would build the second while the first still held the same data directory
    // and database.
    server.reset();
    server = std::make_unique<server::ProductServer>(server::ProductServer::Options{
        0, TempHome::current()->appData() + "/server", &cloud(), {},
        namesOf({{"rebound.example", {QHostAddress("127.0.0.1")}}, {"v6.example", {QHostAddress("::1")}}}, asked)});
    start();
    const QString token = idTokenFor("ann");
    // Both names look public, so the URL check lets them through and the refusal has to come from
    // the resolved address. The recorded lookups below confirm that the resolver was reached, and
    // the fake's empty request list that nothing connected.
    for (const char *name : {"rebound.example", "v6.example"}) {
        const QString address = QStringLiteral("http://%1:%2/token").arg(QLatin1String(name)).arg(inside.port());
        const auto answer = post("/api/agent/web", Json{{"op", "fetch"}, {"url", address.toStdString()}}, token);
        EXPECT_EQ(answer.status, 400) << name;
        EXPECT_NE(replyOf(answer)["detail"].get<std::string>().find("this computer"), std::string::npos) << name;
    }
    EXPECT_EQ(*asked, (QStringList{"rebound.example", "v6.example"}));
    EXPECT_TRUE(inside.requests().isEmpty());
}

TEST(ToolFetch, PageTextDropsScriptsStylesAndTags) {
    // The script holds a tag inside a string, so its whole content must go, not just what looks
    // like a tag. A removed tag leaves a space, or "one<br>two" would become "onetwo", and runs of
    // white space shrink to one.
    EXPECT_EQ(ToolEndpoints::pageText("<html><head><style>p{}</style><script>var a='<b>';</script></head>"
                                      "<body><h1>Hi &amp; bye</h1>\n<p>one<br>two</p><!-- x --></body></html>"),
              "Hi & bye one two");
}

TEST_F(ToolEndpointsTest, EveryRouteNeedsThePerson) {
    // The bodies are empty and there is no token. The answer has to be 401, not a complaint about
    // the body, so the person is checked first.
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
        {"/api/agent/website-tools/publish/execute", Json::object()},
        {"/api/auth/browser-handoff", Json::object()},
    };
    for (const auto &c : cases) {
        const auto response = post(c.path, c.body, token);
        EXPECT_EQ(response.status, 501) << c.path;
        EXPECT_FALSE(replyOf(response)["detail"].get<std::string>().empty()) << c.path;
    }
    // The web route is served here, so a refused address or an unknown op is the caller's mistake:
    // 400, not 501.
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
    // Within a day the later entry comes first as well, so t2 precedes t1. The entry from 40 days
    // ago falls outside days=30, and b1 belongs to bob.
    EXPECT_EQ(ids(replyOf(all)), QStringList({"t2", "t1", "y1"}));
    EXPECT_EQ(replyOf(all)["entries"][0]["day"], toStd(today));
    // The search ignores case, and the limit counts matches only. "Coffee" does not match, so the
    // two are t2 and y1; taking the newest two entries before searching would leave just t2.
    EXPECT_EQ(ids(replyOf(call("GET", "/api/agent/journal?limit=2&days=30&query=DOG", {}, token))), QStringList({"t2", "y1"}));
    // days=1 means today alone, so yesterday's entry is already out.
    EXPECT_EQ(ids(replyOf(call("GET", "/api/agent/journal?limit=20&days=1", {}, token))), QStringList({"t2", "t1"}));
}

TEST_F(ToolEndpointsTest, ApprovalPolicyIsKeptPerPerson) {
    const QString ann = idTokenFor("ann");
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "get"}}, ann)),
              Json({{"policy", {{"mode", "careful"}, {"publish", "ask"}}}})) << "the starting policy of a new account";
    EXPECT_EQ(post("/api/studio/approval-policy", Json{{"action", "save"}, {"policy", Json::array()}}, ann).status, 400);
    // This policy has no "publish", and the reply must equal it exactly: a saved policy replaces
    // the starting one and is not merged with it.
    const Json policy{{"mode", "ask"}, {"spend", {{"limit", 5}}}};
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "save"}, {"policy", policy}}, ann)),
              Json({{"policy", policy}}));
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "get"}}, ann)), Json({{"policy", policy}}));
    // Kept where the account's contract says, so the server's own tools read the same choice.
    EXPECT_TRUE(runTask(cloud().db().doc("users/ann/agent_settings/approvals").get()).exists());
    // cy has saved nothing through the route, so the policy at this other path is what the route
    // must find. It too comes back as stored, without the starting "publish".
    runTask(cloud().db().doc("users/cy/settings/approval_policy").set(
        platform::cloud::CloudMap::fromJson(Json{{"policy", {{"mode", "auto"}}}})));
    EXPECT_EQ(replyOf(post("/api/studio/approval-policy", Json{{"action", "get"}}, idTokenFor("cy"))),
              Json({{"policy", {{"mode", "auto"}}}})) << "a policy an older build saved";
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

    // Each of these was a 500 once the store refused the record.
    const std::string huge(1024 * 1024, 'a');
    // The base has the path and link of an ordinary record, and each case changes or adds one
    // field on a fresh copy, so a 400 points to that field. The detail must not be empty, so the
    // caller learns why.
    const Json base{{"path", "users/ann/chat/b.jpg"}, {"url", "https://f/b"}};
    const struct {
        const char *what;
        const char *key;
        Json value;
    } cases[] = {
        {"a 1 MB path", "path", huge}, {"a 1 MB link", "url", huge},    {"a 1 MB name", "name", huge},
        {"nested lists as the size", "bytes", Json::array({Json::array({1})})}, {"a text as the size", "bytes", "12"},
        {"a negative size", "bytes", -4}, {"an object as the kind", "kind", Json{{"a", 1}}},
    };
    for (const auto &c : cases) {
        Json body = base;
        body[c.key] = c.value;
        const auto refused = post("/api/studio/attachment-registered", body, token);
        EXPECT_EQ(refused.status, 400) << c.what;
        EXPECT_FALSE(replyOf(refused)["detail"].get<std::string>().empty()) << c.what;
    }
    // The one record is the attachment accepted at the start of this test.
    EXPECT_EQ(platform::cloud::AdminAccess::core(cloud().db()).adminDump("users/ann/attachments").size(), 1u) << "nothing refused was kept";
}

} // namespace

TEST_F(ToolEndpointsTest, ACardsThreadIsMarkedWithTheCard) {
    const QString ann = idTokenFor("ann");
    writeAsServer("users/ann/loops/l1", Json{{"title", " Weekly plan "}});
    // A loop's card thread is the one its runs write to.
    const Json answer = replyOf(post("/api/v1/card-threads", Json{{"kind", "loop"}, {"id", "l1"}}, ann));
    // l1 has no run yet, so the thread's id is made from the loop's id: "chat_run_" and "l1". The
    // request also writes the conversation document, with the loop's title trimmed in its cardRef.
    ASSERT_EQ(answer, (Json{{"conversation_id", "chat_run_l1"}}));
    const auto thread = platform::cloud::AdminAccess::core(cloud().db()).adminRead("users/ann/conversations/chat_run_l1");
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->data.toJson()["cardRef"], (Json{{"kind", "loop"}, {"id", "l1"}, {"title", "Weekly plan"}}));
    // Once a run names its conversation, that id is used instead of one made from the loop's id.
    writeAsServer("users/ann/loops/l2", Json{{"run", {{"conversation_id", "chat_run_l2_20260101T0900"}}}});
    EXPECT_EQ(replyOf(post("/api/v1/card-threads", Json{{"kind", "loop"}, {"id", "l2"}}, ann)),
              (Json{{"conversation_id", "chat_run_l2_20260101T0900"}}));
    // An approval card's id is built from kind and id. The test stores nothing for e1, and the
    // route still answers.
    EXPECT_EQ(replyOf(post("/api/v1/card-threads", Json{{"kind", "approval"}, {"id", "e1"}}, ann)),
              (Json{{"conversation_id", "card_approval_e1"}}));

    // The id becomes part of a document path, where "a/b" would add a level, so it is refused
    // along with "..". The other two have an unknown kind and no id at all.
    for (const Json &bad : {Json{{"kind", "avatar"}, {"id", "x"}}, Json{{"kind", "loop"}, {"id", "a/b"}},
                            Json{{"kind", "approval"}, {"id", ".."}}, Json{{"kind", "post_draft"}}})
        EXPECT_EQ(post("/api/v1/card-threads", bad, ann).status, 400) << bad.dump();
}
