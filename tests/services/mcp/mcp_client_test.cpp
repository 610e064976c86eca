/*
 * Checks an MCP client over both of its transports, a child process on stdio and Streamable HTTP,
 * from handshake to tool calls, failures and restart. Most stdio tests run a small scripted server
 * under node, and the HTTP ones script a fake server in the test process; the last three use
 * published servers and are skipped when these are not installed. A start sends initialize, then
 * the initialized notification and tools/list, and later calls rely on the session and tools this
 * leaves behind. Failures reach the caller as a result with isError, or as false from start with
 * the reason in lastError.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include "claimed_port.h"
#include "fake_server.h"
#include "mcp_test_servers.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "registered.h"
#include "services/mcp/mcp_client.h"
#include "services/mcp/mcp_node_runtime.h"
#include "services/mcp/streamable_http_transport.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;

namespace {

// Builds a client for the scripted server without starting it. The variables in env choose how the
// script behaves, so each test can ask for another failure.
McpClientPtr scriptedClient(const QMap<QString, QString> &env = {}) {
    const QString script = qEnvironmentVariable("HOME") + QStringLiteral("/fake_mcp.js");
    QFile file(script);
    // Tests that share a home share the script, and only the first writes it. The file is closed
    // when this function returns, so its content is on disk before a caller can start node.
    if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write(test::kScriptedMcpServer);
    return std::make_shared<McpClient>(test::stdioConfig("fake", test::nodeProgram(), {script}, env));
}

QStringList toolNames(const Json &tools) {
    QStringList names;
    for (const Json &t : tools) names << json::text(t, "name");
    return names;
}

// Text of the first content item. The result must have a content list with at least one item, as
// neither the path nor begin is checked.
QString contentText(const Json &result) { return json::text(*json::path(result, {"content"})->begin(), "text"); }

} // namespace

TEST(McpClientStdio, HandshakeListsToolsAndCallsThem) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    auto client = scriptedClient();
    ASSERT_TRUE(runTask(client->start())) << client->lastError().value_or("").toStdString();
    EXPECT_TRUE(client->isRunning());
    // The nameless entry and the number are dropped; input_schema is taken when inputSchema is absent.
    ASSERT_EQ(toolNames(client->tools()), (QStringList{"echo", "snake"}));
    // Annotations are passed on as the server gave them, and a tool without them gets no empty
    // entry, as the check on the second tool shows.
    EXPECT_EQ(client->tools()[0]["annotations"], (Json{{"readOnlyHint", true}}));
    EXPECT_EQ(client->tools()[1]["input_schema"]["properties"], (Json{{"a", Json::object()}}));
    EXPECT_FALSE(client->tools()[1].contains("annotations"));

    const Json echoed = runTask(client->callTool("echo", Json{{"x", 1}}));
    // The script echoes the arguments as compact JSON, so this also shows that they arrived
    // unchanged.
    EXPECT_EQ(contentText(echoed), R"({"x":1})");
    // A server request (ping) and an answer nobody waits for are dropped; the call still ends.
    EXPECT_EQ(runTask(client->callTool("ping-me", Json::object())), (Json{{"content", Json::array()}}));
    // A tool's own failure and a JSON-RPC error look alike to the caller: both come back as a
    // result with isError true. For the latter the error object is turned into text.
    EXPECT_EQ(runTask(client->callTool("fail", {}))["isError"], true);
    EXPECT_EQ(runTask(client->callTool("rpc-error", {})), (Json{{"isError", true}, {"error", "{code: 5, message: bad}"}}));
    EXPECT_TRUE(runTask(client->checkAlive()));
    runTask(client->stop());
    // Stopping drops the transport but keeps the tool list, so the tools can still be listed while
    // the server is not running.
    EXPECT_FALSE(client->hasTransport());
    EXPECT_EQ(toolNames(client->tools()), (QStringList{"echo", "snake"}));
}

// A runtime whose "node" is a wrapper that notes the variable the runtime's environment sets.
class WrappedNode final : public McpNodeRuntime {
public:
    QString wrapper;
    // Records each name asked for, so a test can tell whether the runtime was consulted at all.
    QStringList asked;
    QCoro::Task<std::optional<QString>> tool(QString name) override {
        asked << name;
        // Only "node" is answered with a program; nullopt means that this runtime has none for the
        // name.
        co_return name == "node" ? std::optional(wrapper) : std::nullopt;
    }
    QCoro::Task<QHash<QString, QString>> environment(QHash<QString, QString> extra) override {
        // Derives its variable from the server entry's own OWN. With OWN set to "entry" it becomes
        // "yes:entry", which proves that the entry's variables were passed in and the returned
        // ones were used.
        extra.insert("FROM_RUNTIME", "yes:" + extra.value("OWN"));
        co_return extra;
    }
};

// A command written as plain "node" is replaced by the registered runtime's program and gets its
// environment.
TEST(McpClientStdio, NodeCommandsRunTheRegisteredRuntimeWithItsEnvironment) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    const QString home = qEnvironmentVariable("HOME");
    auto runtime = std::make_shared<WrappedNode>();
    runtime->wrapper = home + "/own-node";
    QFile wrapper(runtime->wrapper);
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    // The line goes to stderr because stdout carries the protocol. With exec, node takes over the
    // shell's process, so the client's pipes and signals reach node directly.
    wrapper.write(("#!/bin/sh\necho \"own node: $FROM_RUNTIME\" >&2\nexec '" + test::nodeProgram() + "' \"$@\"\n").toUtf8());
    wrapper.close();
    // A new file is not executable. The permissions come after close, since Linux refuses to run a
    // file that is still open for writing.
    wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Keeps the runtime registered until the end of this test, which covers both clients below.
    const test::Registered<McpNodeRuntime> registered(runtime);

    const QString script = home + "/fake_mcp.js";
    QFile file(script);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write(test::kScriptedMcpServer);
    // Writes out what is still buffered before node reads the script.
    file.close();
    auto client = std::make_shared<McpClient>(test::stdioConfig("fake", "node", {script}, {{"OWN", "entry"}}));
    ASSERT_TRUE(runTask(client->start())) << client->lastError().value_or("").toStdString();
    EXPECT_TRUE(client->stderrTail().contains("own node: yes:entry")) << client->stderrTail().toStdString();
    // One start asks for one tool, so nothing but the command itself was looked up.
    EXPECT_EQ(runtime->asked, QStringList{"node"});
    runTask(client->stop());

    // Any other command is run as written.
    runtime->asked.clear();
    // Runs the same node by its own path instead of the bare name, so the runtime must not be
    // asked.
    auto other = std::make_shared<McpClient>(test::stdioConfig("other", test::nodeProgram(), {script}));
    ASSERT_TRUE(runTask(other->start()));
    EXPECT_TRUE(runtime->asked.isEmpty());
    runTask(other->stop());
}

// A start that fails at any step returns false, names that step in lastError and leaves no
// transport behind.
TEST(McpClientStdio, FailedStartsSayWhy) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    auto initError = scriptedClient({{"MCP_FAKE_MODE", "init-error"}});
    EXPECT_FALSE(runTask(initError->start()));
    // The whole error object is in the text, including its data, in the form that valueText gives.
    EXPECT_EQ(initError->lastError().value_or(""), "initialize failed: {code: -32600, message: nope, data: [1, x]}");
    EXPECT_FALSE(initError->hasTransport());

    // Here the handshake succeeds and only the listing fails, which still makes the whole start
    // fail.
    auto listError = scriptedClient({{"MCP_FAKE_MODE", "list-error"}});
    EXPECT_FALSE(runTask(listError->start()));
    EXPECT_EQ(listError->lastError().value_or(""), "tools/list failed: {code: -1, message: no tools}");
    EXPECT_FALSE(listError->hasTransport());

    auto missing = std::make_shared<McpClient>(test::stdioConfig("ghost", "/nonexistent/mcp-server", {}));
    // A call on a client that is not running starts it first, so the failed start comes back as
    // the result of the call.
    const Json result = runTask(missing->callTool("x", {}));
    EXPECT_TRUE(json::isTrue(result, "isError"));
    // Only the beginning is compared, because the rest is the reason given for this machine.
    EXPECT_TRUE(json::text(result, "error").startsWith(R"(the "ghost" app is not running: could not start: )"))
        << json::text(result, "error").toStdString();
}

// Node's stack trace for a program the sandbox hides becomes what happened and what to do.
TEST(McpClientStdio, AProgramTheSandboxHidesIsNamedWithTheWayOut) {
    // The process id keeps test processes that run side by side out of each other's folder.
    const QString dir = QDir::tempPath() + "/mcp-hidden-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    // An empty file is enough: the program is never run, it only has to exist.
    QFile program(dir + "/index.js");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    const QString trace = QStringLiteral("node:internal/modules/cjs/loader:1080\n  throw err;\n  ^\n\nError: Cannot find module '%1'\n"
                                         "    at Module._resolveFilename (node:internal/modules/cjs/loader:1077:15) {\n  code: 'MODULE_NOT_FOUND',")
                              .arg(program.fileName());
    // The trace says the file cannot be found, yet it is there on disk. This contradiction is what
    // points to the sandbox.
    const std::optional<QString> said = McpClient::hiddenBySandboxText(trace);
    ASSERT_TRUE(said.has_value());
    EXPECT_TRUE(said->contains(dir + " is not visible inside the sandbox")) << said->toStdString();
    // The temporary folder may lie elsewhere, for example through TMPDIR, so the sentence about
    // /tmp is expected exactly when the path starts there.
    EXPECT_EQ(said->contains("a /tmp of its own"), dir.startsWith("/tmp/"));
    EXPECT_TRUE(said->contains("Move the server's folder into your home folder"));
    EXPECT_TRUE(said->contains("switch its Sandbox off under Applications (MCP)"));

    // Every other kind of program's words for the same.
    QFile script(dir + "/server.py");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    const QString s = script.fileName();
    // The path stands in a different place in each message: in quotes, between colons, at the end
    // or before a bracket. It has to be found in all of these forms.
    for (const QString &said : {QStringLiteral("/usr/bin/python3: can't open file '%1': [Errno 2] No such file or directory").arg(s),
                                QStringLiteral("bwrap: execvp %1: No such file or directory").arg(s),
                                QStringLiteral("sh: 0: cannot open %1: No such file").arg(s),
                                QStringLiteral("sh: 0: Can't open %1").arg(s),
                                QStringLiteral("bash: %1: No such file or directory").arg(s),
                                QStringLiteral("zsh: no such file or directory: %1").arg(s),
                                QStringLiteral("Can't open perl script \"%1\": No such file or directory").arg(s),
                                QStringLiteral("ruby: No such file or directory -- %1 (LoadError)").arg(s)}) {
        // The empty list of places keeps the hint from depending on what this computer would hide
        // by itself.
        const std::optional<QString> hint = McpClient::hiddenBySandboxText(said, QList<platform::os::CredentialPlace>());
        ASSERT_TRUE(hint.has_value()) << said.toStdString();
        EXPECT_TRUE(hint->contains("its program " + s + " is on this computer, but its folder " + dir +
                                   " is not visible inside the sandbox")) << hint->toStdString();
    }

    // The reason is the place the sandbox hides, before its /tmp of its own (a home may lie in /tmp).
    using platform::os::CredentialKind;
    const QString trace2 = QStringLiteral("bash: %1: No such file or directory").arg(s);
    // The same message with the folder listed as a hidden place: now the passwords or keys are
    // given as the reason, and /tmp is not mentioned even if the folder lies there.
    const std::optional<QString> credential =
        McpClient::hiddenBySandboxText(trace2, QList<platform::os::CredentialPlace>{{dir, true, CredentialKind::codingCli}});
    ASSERT_TRUE(credential);
    EXPECT_TRUE(credential->contains(", which hides " + dir + " from every program because it holds passwords or keys."))
        << credential->toStdString();
    EXPECT_FALSE(credential->contains("a /tmp of its own"));
    // Here the file itself is the listed place, and its kind changes the wording to the app's own
    // data.
    const std::optional<QString> own =
        McpClient::hiddenBySandboxText(trace2, QList<platform::os::CredentialPlace>{{s, false, CredentialKind::appPrivate}});
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->contains(", which keeps " + s + " (Quarnhold's own data) hidden.")) << own->toStdString();
    // The path exists nowhere, so the interpreter's message is simply true and gets no hint.
    EXPECT_FALSE(McpClient::hiddenBySandboxText("python3: can't open file '/nowhere/server.py': [Errno 2] No such file or directory"));

    EXPECT_FALSE(McpClient::hiddenBySandboxText("Error: Cannot find module 'left-pad'")) << "a missing package is its own fault";
    EXPECT_FALSE(McpClient::hiddenBySandboxText("Error: Cannot find module '/nowhere/at/all.js'")) << "not there at all";
    // An error about writing names no program that could be hidden.
    EXPECT_FALSE(McpClient::hiddenBySandboxText("EROFS: read-only file system"));
    QDir(dir).removeRecursively();
}

// When the process ends, each open request is answered at once with the same error, not only the
// one that caused the exit.
TEST(McpClientStdio, ServerExitFailsEveryWaitingRequestAndKeepsTheStderrTail) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    auto client = scriptedClient({{"MCP_FAKE_STDERR", "100"}});
    ASSERT_TRUE(runTask(client->start()));
    // Not awaited yet, so this request is still open when the next call makes the server exit.
    auto waiting = client->callTool("silent", {});
    const Json exited = runTask(client->callTool("exit", {}));
    const Json silent = runTask(std::move(waiting));
    const Json expected{{"isError", true}, {"error", R"(MCP server "fake" exited)"}};
    EXPECT_EQ(exited, expected);
    EXPECT_EQ(silent, expected);
    EXPECT_FALSE(client->isRunning());
    // Unlike after stop, the transport stays after an unexpected exit, and the last stderr lines
    // can still be read.
    EXPECT_TRUE(client->hasTransport());
    EXPECT_EQ(client->lastError().value_or(""), "the server stopped");
    const QStringList tail = client->stderrTail().split(u'\n');
    ASSERT_EQ(tail.size(), 40);
    // Only the last 40 lines are kept. "leaving now" is one of them, so 39 numbered lines fit
    // before it: err 61 to err 99.
    EXPECT_EQ(tail.first(), "err 61");
    EXPECT_EQ(tail.last(), "leaving now");
    // The next call starts a new run.
    EXPECT_EQ(contentText(runTask(client->callTool("echo", Json{{"a", "b"}}))), R"({"a":"b"})");
    runTask(client->stop());
}

TEST(McpClientStdio, RequestsTimeOutOnThePlatformClock) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    auto client = scriptedClient();
    ASSERT_TRUE(runTask(client->start()));
    // Installed only after the start, so the handshake with the real process runs on real time.
    platform::ScopedManualClock clock;
    auto waiting = client->callTool("silent", {});
    // The two steps add up to 120 seconds, by which time the unanswered request has been given up.
    clock->advance(119s);
    clock->advance(1s);
    EXPECT_EQ(runTask(std::move(waiting)),
              (Json{{"isError", true}, {"error", R"(TimeoutException: tools/call timed out on "fake")"}}));
    // A timeout ends only the request; the server process is kept for later calls.
    EXPECT_TRUE(client->isRunning());
    runTask(client->stop());
}

// Form used in error messages: neither keys nor strings are quoted, so it is for reading and
// cannot be parsed back as JSON.
TEST(McpClientText, ValueTextForms) {
    EXPECT_EQ(McpClient::valueText(Json("plain")), "plain");
    EXPECT_EQ(McpClient::valueText(Json(nullptr)), "null");
    EXPECT_EQ(McpClient::valueText(Json::parse(R"({"a": [1, "b", true], "c": {"d": null}})")), "{a: [1, b, true], c: {d: null}}");
}

// ---- Streamable HTTP ------------------------------------------------------------------

namespace {

Json rpcBody(const test::RecordedRequest &request) { return request.json(); }

// Copies the id of the request into the answer, as JSON-RPC requires for matching the two.
test::FakeReply rpcAnswer(const Json &request, Json result) {
    return test::FakeReply::jsonValue(200, Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", std::move(result)}});
}

// The extra pair of braces makes the value a list with one tool. Without it the JSON library would
// build a single object.
const Json kListedTools = Json{{"tools", {{{"name", "t"}, {"description", "d"}}}}};

} // namespace

TEST(McpHttpTransport, SessionVersionAndHeadersTravelWithEveryPost) {
    test::FakeServer server;
    // Gives a session id only with the initialize answer, together with a newer protocol version
    // than the client offers, so later posts show whether both were taken over.
    server.on("POST", "/mcp").handle([](const test::RecordedRequest &r) {
        const Json body = rpcBody(r);
        const QString method = json::text(body, "method");
        if (method == "initialize")
            return rpcAnswer(body, Json{{"protocolVersion", "2025-03-26"}}).header("Mcp-Session-Id", "s-1");
        if (method == "notifications/initialized") return test::FakeReply::text(202, "");
        return rpcAnswer(body, kListedTools);
    });
    // The entry's own Accept header has to replace the transport's default, and X-Key has to be
    // added to every post.
    auto client = std::make_shared<McpClient>(
        test::httpConfig("web", server.url("/mcp").toString(), {{"Accept", "application/json"}, {"X-Key", "k"}}));
    ASSERT_TRUE(runTask(client->start())) << client->lastError().value_or("").toStdString();
    // The notification is not awaited: it may reach the server after the listing's answer.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("POST", "/mcp").size() >= 3; }));
    const auto posts = server.requestsTo("POST", "/mcp");
    ASSERT_EQ(posts.size(), 3);
    // The first post is initialize, sent before there is a session, so the header is absent, not
    // just empty.
    EXPECT_TRUE(posts[0].header("Mcp-Session-Id").isNull());
    // Before the handshake the client names the version it offers. The listing below already
    // carries 2025-03-26, the one the server chose.
    EXPECT_EQ(posts[0].header("MCP-Protocol-Version"), "2024-11-05");
    EXPECT_EQ(posts[0].header("accept"), "application/json");
    EXPECT_EQ(posts[0].header("X-Key"), "k");
    EXPECT_EQ(rpcBody(posts[0])["params"],
              Json::parse(R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"quarnhold","version":"1.0.0"}})"));
    // The notification and the listing are posted side by side: either may arrive first.
    const auto &note = json::text(rpcBody(posts[1]), "method") == "tools/list" ? posts[2] : posts[1];
    // note refers to an element of posts, so comparing addresses tells which of the two was taken,
    // and list becomes the other.
    const auto &list = &note == &posts[1] ? posts[2] : posts[1];
    EXPECT_EQ(rpcBody(note), (Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    EXPECT_EQ(list.header("Mcp-Session-Id"), "s-1");
    EXPECT_EQ(list.header("MCP-Protocol-Version"), "2025-03-26");
    runTask(client->stop());
}

TEST(McpHttpTransport, ReadsEventStreamsBatchesAndErrorStatuses) {
    // Nothing is sent through this transport. The bodies are handed straight to its parsing
    // methods, so the address is never contacted.
    auto transport = std::make_shared<StreamableHttpTransport>(test::httpConfig("web", "http://127.0.0.1:1/mcp"));
    QList<Json> seen;
    auto listening = transport->listen([&](const Json &m) { seen << m; });
    // Two data lines of one event are joined before parsing, and the line that starts with a colon
    // is a comment. The last event has no blank line after it and is still delivered at the end of
    // the body.
    transport->_readSse("event: message\ndata: {\"id\":1,\ndata:   \"result\":{}}\n\n: comment\ndata: {\"id\":2}");
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], (Json{{"id", 1}, {"result", Json::object()}}));
    EXPECT_EQ(seen[1], (Json{{"id", 2}}));
    seen.clear();
    // A batch is handed on message by message; the 4 is no object and is left out.
    transport->_emitJson(R"( [{"id": 3}, 4, {"id": 5}] )");
    EXPECT_EQ(seen, (QList<Json>{Json{{"id", 3}}, Json{{"id", 5}}}));
    // Listeners get nothing for a body that cannot be parsed. It is noted in the diagnostics
    // instead, with the parser's reason in brackets.
    transport->_emitJson("{oops");
    EXPECT_TRUE(transport->diagnosticTail().startsWith("unparseable body (")) << transport->diagnosticTail().toStdString();
    EXPECT_TRUE(transport->diagnosticTail().endsWith("): {oops"));

    test::FakeServer server;
    server.on("POST", "/mcp").reply(test::FakeReply::text(500, QByteArray(1000, 'x')));
    auto live = std::make_shared<StreamableHttpTransport>(test::httpConfig("web", server.url("/mcp").toString()));
    runTask(live->start());
    QList<Json> answers;
    auto sub = live->listen([&](const Json &m) { answers << m; });
    // A notification has no id, so nobody waits for an answer, and the 500 produces no message.
    runTask(live->send(Json{{"jsonrpc", "2.0"}, {"method", "note"}}));
    EXPECT_TRUE(answers.isEmpty());
    // With an id the caller is waiting, so the transport builds an error answer for id 7 from the
    // HTTP status.
    runTask(live->send(Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "m"}}));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0], Json::parse(QStringLiteral(R"({"jsonrpc":"2.0","id":7,"error":{"code":500,"message":"HTTP 500 from web"}})").arg(server.port()).toStdString()));
    // The body had 1000 characters, of which 300 are kept. Only the last line is compared, because
    // the diagnostics gather earlier entries too.
    EXPECT_EQ(live->diagnosticTail().split(u'\n').last(), "HTTP 500: " + QString(300, u'x'));
    runTask(live->stop());
}

TEST(McpHttpTransport, AServerThatCannotBeReachedAnswersTheRequestWithAnErrorAfterTwentySeconds) {
    // Set before the transport is used, so the connect limit is counted on this clock and the test
    // need not last 20 seconds.
    platform::ScopedManualClock clock;
    QTcpServer silent;  // takes the connection, never answers the TLS handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The https scheme matters: the TCP connection succeeds, and only the TLS handshake stays
    // open.
    auto transport = std::make_shared<StreamableHttpTransport>(
        test::httpConfig("web", QStringLiteral("https://127.0.0.1:%1/mcp").arg(silent.serverPort())));
    runTask(transport->start());
    QList<Json> answers;
    auto sub = transport->listen([&](const Json &m) { answers << m; });
    auto sending = transport->send(Json{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/list"}});
    // Time must not move before the attempt is under way, or the limit would be counted from a
    // later moment.
    ASSERT_TRUE(test::waitUntil([&] { return silent.hasPendingConnections(); }));
    clock->advance(19s);
    // Gives an answer that came too early the chance to be delivered, so the check for none means
    // something.
    test::drainEvents();
    EXPECT_TRUE(answers.isEmpty());
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers[0], (Json{{"jsonrpc", "2.0"}, {"id", 9}, {"error", {{"code", -32000}, {"message", "Could not connect within 20 s"}}}}));
    EXPECT_EQ(transport->diagnosticTail(), "Could not connect within 20 s");
    runTask(transport->stop());
}

// A 404 for a known session means that it has expired. The client then starts again and sends the
// call a second time, without the caller noticing.
TEST(McpHttpClient, AnExpiredSessionRestartsOnceAndResends) {
    test::FakeServer server;
    int initializes = 0;
    bool forgetSession = false;
    server.on("POST", "/mcp").handle([&](const test::RecordedRequest &r) {
        const Json body = rpcBody(r);
        const QString method = json::text(body, "method");
        if (method == "initialize") {
            ++initializes;
            // The session id is the number of the initialize call, so "2" in an answer proves that
            // it came after a restart.
            return rpcAnswer(body, Json::object()).header("Mcp-Session-Id", QByteArray::number(initializes));
        }
        if (method == "notifications/initialized") return test::FakeReply::text(202, "");
        // Refuses only session 1, so the resent call in the new session goes through.
        if (forgetSession && r.header("Mcp-Session-Id") == "1") return test::FakeReply::text(404, "gone");
        if (method == "tools/list") return rpcAnswer(body, kListedTools);
        return rpcAnswer(body, Json{{"content", Json::array()}, {"session", r.header("Mcp-Session-Id").toStdString()}});
    });
    auto client = std::make_shared<McpClient>(test::httpConfig("web", server.url("/mcp").toString()));
    // Two calls on a stopped client share one start.
    auto first = client->callTool("t", {});
    auto second = client->callTool("t", {});
    EXPECT_EQ(runTask(std::move(first))["session"], "1");
    EXPECT_EQ(runTask(std::move(second))["session"], "1");
    EXPECT_EQ(initializes, 1);
    forgetSession = true;
    EXPECT_EQ(runTask(client->callTool("t", {}))["session"], "2");
    EXPECT_EQ(initializes, 2);
    const auto calls = server.requestsTo("POST", "/mcp");
    int resent = 0;
    // Adds 1 for each tools/call in session 2. The refused try carried session 1 and is not
    // counted.
    for (const auto &r : calls) resent += json::text(rpcBody(r), "method") == "tools/call" && r.header("Mcp-Session-Id") == "2";
    EXPECT_EQ(resent, 1);
    runTask(client->stop());
}

TEST(McpHttpClient, AFailedRecoveryReturnsTheFirstErrorAnswer) {
    test::FakeServer server;
    int initializes = 0;
    server.on("POST", "/mcp").handle([&](const test::RecordedRequest &r) {
        const Json body = rpcBody(r);
        const QString method = json::text(body, "method");
        if (method == "initialize") {
            // The first start works and any later one fails, so the recovery after the expired
            // session cannot succeed.
            if (++initializes > 1) return test::FakeReply::text(503, "down");
            return rpcAnswer(body, Json::object()).header("Mcp-Session-Id", "s");
        }
        if (method == "notifications/initialized") return test::FakeReply::text(202, "");
        if (method == "tools/list") return rpcAnswer(body, kListedTools);
        return test::FakeReply::text(404, "gone");
    });
    auto client = std::make_shared<McpClient>(test::httpConfig("web", server.url("/mcp").toString()));
    ASSERT_TRUE(runTask(client->start()));
    // The caller gets the 404 that began it all and not the 503 of the failed restart, since the
    // first error explains the call.
    EXPECT_EQ(runTask(client->callTool("t", {})),
              (Json{{"isError", true}, {"error", "{code: 404, message: HTTP 404 from web, data: {sessionExpired: true}}"}}));
    // One start and one recovery: a failed restart is not tried again.
    EXPECT_EQ(initializes, 2);
    EXPECT_FALSE(client->hasTransport());
}

// ---- Real servers from the npm registry ---------------------------------------------------

TEST(McpRealServers, EverythingOverStdio) {
    // Gives an empty path when the server is not installed, and the test is then skipped instead
    // of failed.
    const QString script = test::mcpServerScript("server-everything", "dist/index.js");
    if (script.isEmpty() || test::nodeProgram().isEmpty()) GTEST_SKIP() << "run scripts/bootstrap: the pinned MCP servers are not installed";
    auto client = std::make_shared<McpClient>(test::stdioConfig("everything", "node", {script, "stdio"}));
    // A real server takes longer to load than the script above, so it gets a limit of its own.
    ASSERT_TRUE(runTask(client->start(), 60s)) << client->lastError().value_or("").toStdString();
    EXPECT_TRUE(toolNames(client->tools()).contains("echo"));
    const Json echoed = runTask(client->callTool("echo", Json{{"message", "hello"}}));
    EXPECT_TRUE(contentText(echoed).contains("hello")) << dumpJson(echoed).toStdString();
    // Whether the server answers with a JSON-RPC error or with a failed tool result, the client
    // has to show isError, so only that is checked.
    const Json bad = runTask(client->callTool("no-such-tool", Json::object()));
    EXPECT_TRUE(json::isTrue(bad, "isError")) << dumpJson(bad).toStdString();
    runTask(client->stop());
}

TEST(McpRealServers, EverythingOverStreamableHttp) {
    const QString script = test::mcpServerScript("server-everything", "dist/index.js");
    if (script.isEmpty() || test::nodeProgram().isEmpty()) GTEST_SKIP() << "run scripts/bootstrap: the pinned MCP servers are not installed";
    // Stays in scope until the end of the test, as the server uses the port that long.
    const test::ClaimedPort claim;
    ASSERT_GT(claim.number(), 0);
    const int port = claim.number();
    QProcess server;
    auto env = QProcessEnvironment::systemEnvironment();
    // The server takes its port from this variable. The rest of the system environment is kept,
    // because node may need it.
    env.insert("PORT", QString::number(port));
    server.setProcessEnvironment(env);
    // The banner is then found on whichever channel the server writes it to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(test::nodeProgram(), {script, "streamableHttp"});
    ASSERT_TRUE(server.waitForStarted());
    // Output arrives in pieces, so it is gathered until the word is complete. The loop also ends
    // when no output comes for 15 seconds, and the check after it then fails with what was read.
    QByteArray banner;
    while (!banner.contains("listening") && server.waitForReadyRead(15000)) banner += server.readAll();
    ASSERT_TRUE(banner.contains("listening")) << banner.toStdString();

    // Connects only after the banner, because before it nothing may be listening on the port yet.
    auto client = std::make_shared<McpClient>(test::httpConfig("everything-http", QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)));
    ASSERT_TRUE(runTask(client->start(), 60s)) << client->lastError().value_or("").toStdString() << client->stderrTail().toStdString();
    const Json echoed = runTask(client->callTool("echo", Json{{"message", "over http"}}));
    EXPECT_TRUE(contentText(echoed).contains("over http")) << dumpJson(echoed).toStdString();
    EXPECT_TRUE(runTask(client->checkAlive()));
    runTask(client->stop());
    // This process was started by the test and not by the client, so stopping the client does not
    // end it. Waiting afterwards lets it finish before the QProcess object is destroyed.
    server.kill();
    server.waitForFinished();
}

TEST(McpRealServers, FilesystemToolsCarryAnnotations) {
    const QString script = test::mcpServerScript("server-filesystem", "dist/index.js");
    if (script.isEmpty() || test::nodeProgram().isEmpty()) GTEST_SKIP() << "run scripts/bootstrap: the pinned MCP servers are not installed";
    // The home folder is also the server's argument, the root its file tools may work in, so the
    // note has to lie inside it.
    const QString root = qEnvironmentVariable("HOME");
    QFile note(root + "/note.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("from the test");
    // Closing writes the text to disk, where the other process can read it.
    note.close();
    auto client = std::make_shared<McpClient>(test::stdioConfig("files", "node", {script, root}));
    ASSERT_TRUE(runTask(client->start(), 60s)) << client->lastError().value_or("").toStdString();
    bool annotated = false;
    // One tool with annotations is enough; the test does not ask that every tool has them.
    for (const Json &tool : client->tools()) annotated = annotated || tool.contains("annotations");
    EXPECT_TRUE(annotated);
    const Json read = runTask(client->callTool("read_text_file", Json{{"path", toStd(root + "/note.txt")}}));
    EXPECT_EQ(contentText(read), "from the test") << dumpJson(read).toStdString();
    runTask(client->stop());
}
