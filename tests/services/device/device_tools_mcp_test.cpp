/*
 * Runs DeviceTools' MCP calls against small Node apps and checks which guard answers, what the
 * model is told and which progress entries the person sees. The fixture writes an mcp.json into
 * the temporary home, loads a registry from it and installs a scripted approval gate; call() then
 * sends one tool call through and collects its progress. A call can be stopped by scope, a wrong
 * app name, a hand-over rule or a browser rule before the gate is consulted, so the gate's counter
 * and the registry's clients show how far it came. The last test does the same with the real
 * filesystem server.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <chrono>

#include "../mcp/mcp_test_servers.h"
#include "fake_signed_in_user.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// An MCP app as the device tools meet them: a tool that sends, a read-only one, one that
// declares the files it made, and one that fails.
const char *kCreativeApp = R"JS(
const readline = require('readline');
const out = (m) => process.stdout.write(JSON.stringify(m) + '\n');
const text = (t) => ({ content: [{ type: 'text', text: t }] });
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const m = JSON.parse(line);
  if (m.method === 'initialize')
    return out({ jsonrpc: '2.0', id: m.id, result: { protocolVersion: '2024-11-05', capabilities: {}, serverInfo: { name: 'creative', version: '1' } } });
  if (m.method === 'tools/list')
    return out({ jsonrpc: '2.0', id: m.id, result: { tools: [
      { name: 'send_message', description: 'Sends a message', inputSchema: { type: 'object' } },
      { name: 'list_things', description: 'Lists', inputSchema: { type: 'object' }, annotations: { readOnlyHint: true } },
      { name: 'make_media', description: 'Makes pictures', inputSchema: { type: 'object' }, annotations: { readOnlyHint: true } },
      { name: 'tidy', description: 'Tidies', inputSchema: { type: 'object' }, annotations: { destructiveHint: true } },
    ] } });
  if (m.method === 'tools/call') {
    const a = m.params.arguments || {};
    if (m.params.name === 'make_media')
      return out({ jsonrpc: '2.0', id: m.id, result: text(JSON.stringify({ ok: true, _quarnhold_media: a.paths.map((p) => ({ path: p, title: 'Made' })) })) });
    return out({ jsonrpc: '2.0', id: m.id, result: text(m.params.name + ' ' + JSON.stringify(a)) });
  }
});
)JS";

// A gate that answers as told and records what it was given.
struct McpCallGate {
    // Read at each call, so a test can change it between calls. Without a value the gate lets the
    // call run and reports no card.
    std::optional<ApprovalAnswer> answer = ApprovalAnswer::allowed;
    // Times the tools consulted the gate. Zero means the call was settled without it, either
    // refused earlier or found harmless.
    int calls = 0;
    std::chrono::seconds timeout{0};
    // How the latest call described its run; the tests read `attended` to tell local from remote.
    ApprovalRun run;

    // The returned function keeps a pointer to this object, which therefore has to stay in place
    // and outlive the DeviceTools it is given to.
    McpApproval::Gate gate() {
        return [this](ApprovalFacts, ApprovalRun r, QString, QString, std::chrono::seconds t,
                      std::function<void(const QString &)> onAsked) -> QCoro::Task<GateOutcome> {
            ++calls;
            timeout = t;
            run = r;
            if (!answer) co_return GateOutcome::run();
            // Announces the card before the answer is given, as the first progress entry needs
            // this id. The callback can be empty, hence the check.
            if (onAsked) onAsked("app_1");
            co_return GateOutcome::answered(*answer);
        };
    }
};

// Registry and gate are declared before `tools`, which holds pointers into both, so they are
// destroyed after it.
class DeviceToolsMcpTest : public ::testing::Test {
protected:
    McpRegistry registry;
    McpCallGate gate;
    DeviceTools tools;
    // Entries of the latest call() only, so index 0 is the first thing that call reported.
    QList<Json> progress;

    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs, with a registry that was
        // never loaded.
        if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
        const QString home = test::TempHome::current()->path();
        QFile js(home + "/creative.js");
        ASSERT_TRUE(js.open(QIODevice::WriteOnly));
        js.write(kCreativeApp);
        // Closed before any app is started, so that Node reads the whole script.
        js.close();
        // Both keys start the same script, so whatever the tools do differently for
        // "browseros-test" follows from the key and not from the program.
        Json servers = Json::object();
        for (const char *key : {"creative", "browseros-test"})
            servers[key] = Json{{"command", toStd(test::nodeProgram())}, {"args", {toStd(js.fileName())}}};
        QDir().mkpath(home + "/.quarnhold");
        QFile config(home + "/.quarnhold/mcp.json");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(dumpJson(Json{{"mcpServers", servers}}));
        config.close();
        // The registry is loaded after the config is written; the apps themselves are started
        // later, by the first call that reaches them.
        runTask(registry.load());
        tools.mcpRegistry = &registry;
        tools.setMcpApprovalGateForTesting(gate.gate());
    }
    void TearDown() override {
        // Each browser lane has a client of its own under key#lane and has to be stopped
        // separately. Keys that the test never started give a null client and are passed over.
        for (const QString &key : {"creative", "browseros-test", "browseros-test#act-1", "browseros-test#post"})
            if (McpClientPtr client = registry.clientUnder(key)) runTask(client->stop());
    }

    // Sends one call through _mcpCall and returns its result. Progress is cleared first so that
    // calls do not mix, and the 60 seconds also cover starting Node.
    DeviceToolResult call(const QString &app, const QString &tool, Json arguments = Json::object(), bool remote = false,
                          DeviceTools::McpCallContext context = {}) {
        progress.clear();
        Json args{{"app", toStd(app)}, {"tool", toStd(tool)}, {"arguments", arguments}};
        return runTask(tools._mcpCall(args, [this](const Json &p) { progress << p; }, remote, context), 60s);
    }
    QStringList summaries() const {
        QStringList s;
        for (const Json &p : progress) s << json::text(p, "summary");
        return s;
    }
};

TEST_F(DeviceToolsMcpTest, AnAppOutsideTheProfileIsRefusedBeforeAnyGuard) {
    DeviceTools::McpCallContext context;
    context.scope = DeviceTools::AppScope{"Scout", QStringList{"other"}};
    const DeviceToolResult r = call("creative", "list_things", Json::object(), false, context);
    // A refusal is an answer for the model, so the outer result is ok and only the inner "ok" is
    // false. Most refusals below have the same shape.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(*r.result, (Json{{"ok", false},
                               {"refused", "out_of_scope"},
                               {"error", "Scout is not set up to use \"creative\". Do not retry it or look for another "
                                         "route — tell the user, and that they can grant it in Settings."}}));
    EXPECT_EQ(gate.calls, 0);
    EXPECT_FALSE(registry.clientUnder("creative"));  // the app was not even started

    context.scope = DeviceTools::AppScope{"Scout", std::nullopt};  // no app list: every app
    EXPECT_EQ(call("creative", "list_things", Json::object(), false, context).result->at("ok"), true);
}

TEST_F(DeviceToolsMcpTest, AWrongOrMissingAppIsAnsweredBeforeAnyCard) {
    // The empty app name is reported with the apps that do exist, while an unknown name is just
    // repeated back.
    const DeviceToolResult none = call("", "write_file", Json{{"path", "/tmp/x"}, {"content", "hi"}});
    ASSERT_TRUE(none.ok && none.result);
    EXPECT_EQ((*none.result)["ok"], false);
    const QString said = json::text(*none.result, "error");
    EXPECT_TRUE(said.startsWith("No app was named: \"app\" must be the key of an MCP app on this computer (")) << said.toStdString();
    EXPECT_TRUE(said.contains("creative")) << "it names the apps there are";
    const DeviceToolResult unknown = call("filesystem", "write_file", Json{{"path", "/tmp/x"}, {"content", "hi"}});
    EXPECT_EQ(json::text(*unknown.result, "error"), "No app called \"filesystem\" is configured on this computer.");
    EXPECT_EQ(gate.calls, 0) << "nobody is asked about an app that is not there";
    // No progress entry means that no card was shown either.
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(DeviceToolsMcpTest, SecretsAreHandedToThePersonBeforeTheApprovalOrTheApp) {
    // The app offers no such tool. The name alone is enough for the refusal, which comes before
    // the app is started or its tools are listed.
    const DeviceToolResult r = call("creative", "fill_saved_password", Json{{"site", "bank"}});
    ASSERT_TRUE(r.ok && r.result);
    EXPECT_EQ((*r.result)["refused"], "hand_over");
    EXPECT_TRUE(QString::fromStdString((*r.result)["error"].get<std::string>()).startsWith("Refused: \"fill_saved_password\" uses the browser's saved passwords."));
    EXPECT_EQ(summaries(), QStringList{"Handed to you"});
    EXPECT_EQ(gate.calls, 0);
    EXPECT_FALSE(registry.clientUnder("creative"));
}

TEST_F(DeviceToolsMcpTest, AHarmlessCallRunsWithoutAQuestion) {
    // list_things is marked read-only, so the gate is not consulted. The app echoes the tool name
    // and arguments, which shows that they arrive unchanged.
    const DeviceToolResult r = call("creative", "list_things", Json{{"q", "x"}});
    ASSERT_TRUE(r.ok && r.result);
    EXPECT_EQ((*r.result)["ok"], true);
    EXPECT_EQ((*r.result)["result"]["content"][0]["text"], "list_things {\"q\":\"x\"}");
    EXPECT_EQ(gate.calls, 0);
    EXPECT_TRUE(progress.isEmpty());
}

// The app's own annotations mark "tidy" destructive: it is asked about even on the app's
// first call, before anything has listed the app's tools.
TEST_F(DeviceToolsMcpTest, AnnotationsAreReadBeforeTheFirstCall) {
    // With a denial the tool does not run, and the answer itself proves that the gate was asked.
    gate.answer = ApprovalAnswer::denied;
    const DeviceToolResult r = call("creative", "tidy");
    EXPECT_EQ(gate.calls, 1);
    EXPECT_EQ(json::text(*r.result, "approval"), "denied");
}

TEST_F(DeviceToolsMcpTest, AnswersOfThePerson) {
    struct Case {
        ApprovalAnswer answer;
        Json expected;
        // The text of the second progress entry, meant for the person; `expected` is what the
        // model gets.
        const char *detail;
    };
    // A denial and a timeout share the person's text but tell the model different things. When
    // nobody could be reached the answer carries "refused" in place of "approval", as no decision
    // was made.
    const Case cases[] = {
        {ApprovalAnswer::denied,
         Json{{"ok", false}, {"approval", "denied"},
              {"error", "The user did not approve running \"send_message\" in creative. Do not retry it or look for "
                        "another way to do the same thing — tell them it was declined and ask what they want instead."}},
         "The request to run send_message in creative was declined or timed out"},
        {ApprovalAnswer::timedOut,
         Json{{"ok", false}, {"approval", "timed_out"},
              {"error", "Nobody answered the approval for \"send_message\" in creative in time, so nothing was done. "
                        "Tell the person it is waiting for their OK and ask them to say when they are ready; do not do "
                        "it another way."}},
         "The request to run send_message in creative was declined or timed out"},
        {ApprovalAnswer::unreachable,
         Json{{"ok", false}, {"refused", "nobody_to_ask"},
              {"error", "This step needs the person's OK, and neither their phone nor their computer could be reached, "
                        "so nothing was done. Tell them, and ask them to open Quarnhold (with notifications on) and "
                        "try again."}},
         "Nobody could be asked: no phone or computer was reached"},
    };
    for (const Case &c : cases) {
        gate.answer = c.answer;
        const DeviceToolResult r = call("creative", "send_message", Json{{"to", "Sam"}});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(*r.result, c.expected);
        // The card first, then its outcome. Checked with ASSERT because the next line indexes the
        // second entry.
        ASSERT_EQ(progress.size(), 2);
        EXPECT_EQ(progress[1], (Json{{"summary", "Not approved"}, {"detail", c.detail}, {"status", "completed"}}));
    }

    gate.answer = ApprovalAnswer::allowed;
    const DeviceToolResult r = call("creative", "send_message", Json{{"to", "Sam"}});
    EXPECT_EQ((*r.result)["result"]["content"][0]["text"], "send_message {\"to\":\"Sam\"}");
    // The approval_id is the one the gate passed to onAsked, which lets the card be matched with
    // its question.
    EXPECT_EQ(progress[0], (Json{{"summary", "Needs your approval"},
                                 {"detail", "creative · send_message (to: Sam)"},
                                 {"status", "approval_required"},
                                 {"approval_id", "app_1"},
                                 {"approval_action", "Run \"send_message\" in creative"},
                                 {"approval_detail", "creative · send_message (to: Sam)"}}));
    EXPECT_EQ(progress[1], (Json{{"summary", "Approved"}, {"detail", "Running send_message in creative"}, {"status", "completed"}}));
    // A local call waits 300 seconds and counts as attended; the remote call in the next test
    // waits 165 and does not.
    EXPECT_EQ(gate.timeout, 300s);
    EXPECT_TRUE(gate.run.attended);
}

TEST_F(DeviceToolsMcpTest, ARemoteCallWaitsLessAndSaysWhereToAnswer) {
    gate.answer = ApprovalAnswer::timedOut;
    const DeviceToolResult r = call("creative", "send_message", Json{{"to", "Sam"}}, /*remote=*/true);
    EXPECT_EQ(json::text(*r.result, "approval"), "timed_out");
    EXPECT_EQ(gate.timeout, 165s);
    EXPECT_FALSE(gate.run.attended);
    // The remote card adds a second line telling the person where to answer.
    EXPECT_EQ(json::text(progress[0], "detail"),
              "creative · send_message (to: Sam)\nAnswer it in the Quarnhold app on your phone or computer.");
}

TEST_F(DeviceToolsMcpTest, DeclaredMediaAreFiledAndListed) {
    test::FakeSignedInUser user;
    // The user id becomes part of the path the files are stored under, checked at the end of this
    // test.
    user.signIn("u1");
    QStringList paths;
    for (const char *name : {"a.png", "b.wav"}) {
        QFile f(test::TempHome::current()->path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Not real picture or sound data, so the kind "sfx" found below cannot come from decoding
        // the content.
        f.write("bytes");
        paths << f.fileName();
    }
    Json list = Json::array();
    for (const QString &p : paths) list.push_back(toStd(p));
    // make_media is read-only, so no card appears and the last progress entry is the one about
    // filing.
    const DeviceToolResult r = call("creative", "make_media", Json{{"paths", list}});
    const Json &result = *r.result;
    ASSERT_EQ(result["quarnhold_library"].size(), 2u) << dumpJson(result).toStdString();
    EXPECT_EQ(result["quarnhold_library"][0]["filed"], true);
    EXPECT_EQ(result["quarnhold_library"][1]["kind"], "sfx");
    // The declarations are taken out of what the model reads.
    EXPECT_EQ(result["result"]["content"][0]["text"], R"({"ok":true})");
    // Two files are reported as a count with the app's name; a single file, as in the next call,
    // is reported by its stored path.
    EXPECT_EQ(progress.back(), (Json{{"summary", "Saved to your library"}, {"detail", "2 files from creative"}, {"status", "completed"}}));

    call("creative", "make_media", Json{{"paths", Json::array({toStd(paths[0])})}});
    EXPECT_TRUE(json::text(progress.back(), "detail").startsWith("quarnhold-projects/u1/agent/frames/"));
}

TEST_F(DeviceToolsMcpTest, CampaignManagerSpendAndHandFinishedScriptsAreRefusedBeforeTheApproval) {
    // The page is the ad manager and the code sets a budget; together they are refused as
    // "spend_control" before anybody is asked.
    const Json budget{{"page_url", "https://www.linkedin.com/campaignmanager/accounts/501"}, {"code", "campaign.budget = 500"}};
    DeviceToolResult r = call("browseros-test", "run", budget);
    ASSERT_TRUE(r.ok && r.result);
    EXPECT_EQ((*r.result)["refused"], "spend_control");
    EXPECT_EQ(gate.calls, 0);

    DeviceTools::McpCallContext context;
    // During a takeover a script tool is refused outright, even for a harmless expression such as
    // "1".
    context.sponsorTakeover = true;
    r = call("browseros-test", "evaluate", Json{{"expression", "1"}}, false, context);
    ASSERT_TRUE(r.ok && r.result);
    EXPECT_EQ((*r.result)["refused"], "no_scripts");
    EXPECT_EQ(gate.calls, 0);
    // Outside a takeover the same call goes on to its approval.
    call("browseros-test", "evaluate", Json{{"expression", "1"}});
    // The count goes from 0 to 1, so the earlier refusal came from the takeover flag alone.
    EXPECT_EQ(gate.calls, 1);
}

TEST_F(DeviceToolsMcpTest, BrowserLanes) {
    DeviceTools::McpCallContext context;
    context.activityId = "act-1";
    context.sponsorTakeover = true;
    // Both lane sources are now set, an activity id and a browser left open, so the first call
    // shows which one takes precedence.
    SocialPostBrowser::instance().setLeftOpen(SocialPostBrowser::LeftOpen{});
    // The takeover flag is still on, but list_things runs no script and is let through.
    call("browseros-test", "list_things", Json::object(), false, context);
    EXPECT_TRUE(registry.clientUnder("browseros-test#act-1"));  // the activity id wins

    context.activityId.reset();
    call("browseros-test", "list_things", Json::object(), false, context);
    EXPECT_TRUE(registry.clientUnder("browseros-test#post"));  // the lane the posting browser left open
    // The posting browser is a single shared instance, so its state is cleared here or it would
    // carry over into later tests in the same process.
    SocialPostBrowser::instance().setLeftOpen(std::nullopt);
}

// The run's values come in with the device call, as the local tool dispatcher passes them.
TEST_F(DeviceToolsMcpTest, TheRunsTakeoverAndActivityReachTheCallThroughTheDispatcher) {
    // Enters through execute() by tool name instead of calling _mcpCall directly, so the options
    // have to be carried over into the call's context on the way.
    const auto execute = [this](const QString &tool, const DeviceTools::ExecuteOptions &options) {
        const Json args{{"app", "browseros-test"}, {"tool", toStd(tool)}, {"arguments", Json{{"expression", "1"}}}};
        return runTask(tools.execute("mcp_call", args, {}, options), 60s);
    };
    DeviceTools::ExecuteOptions takeover;
    takeover.sponsorTakeover = true;
    const DeviceToolResult refused = execute("evaluate", takeover);
    ASSERT_TRUE(refused.ok && refused.result);
    EXPECT_EQ((*refused.result)["refused"], "no_scripts");
    EXPECT_EQ(gate.calls, 0);

    // Fresh options without the takeover flag, so that only the activity id is at work in this
    // call.
    DeviceTools::ExecuteOptions carded;
    carded.activityId = "act-1";
    execute("list_things", carded);
    EXPECT_TRUE(registry.clientUnder("browseros-test#act-1"));
}

// The real filesystem server: its write tool says it is destructive, so nothing is written
// until the person allows it; its failures reach the model as an answer.
TEST(DeviceToolsMcpRealServer, FilesystemWritesWaitForTheOk) {
    const QString script = test::mcpServerScript("server-filesystem", "dist/index.js");
    if (script.isEmpty() || test::nodeProgram().isEmpty()) GTEST_SKIP() << "run scripts/bootstrap: the pinned MCP servers are not installed";
    const QString home = test::TempHome::current()->path();
    QDir().mkpath(home + "/.quarnhold");
    QFile config(home + "/.quarnhold/mcp.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    Json entry = Json::object();
    entry["command"] = toStd(test::nodeProgram());
    // The arguments after the script are the folders the server may work in, so the target has to
    // lie under the home folder.
    entry["args"] = Json::array({toStd(script), toStd(home)});
    // Trusted with the whole home folder, outside the sandbox: only the approval is tested here.
    entry["sandbox"] = false;
    Json servers = Json::object();
    servers["files"] = entry;
    config.write(dumpJson(Json{{"mcpServers", servers}}));
    config.close();
    McpRegistry registry;
    runTask(registry.load());
    McpCallGate gate;
    gate.answer = ApprovalAnswer::denied;
    DeviceTools tools;
    tools.mcpRegistry = &registry;
    tools.setMcpApprovalGateForTesting(gate.gate());
    const QString target = home + "/note.txt";
    const Json args{{"app", "files"}, {"tool", "write_file"}, {"arguments", {{"path", toStd(target)}, {"content", "hi"}}}};
    // Passes no progress callback and returns the inner answer. It dereferences the result, so it
    // suits calls that are known to produce one.
    auto run = [&](const Json &a) { return *runTask(tools._mcpCall(a, {}, false), 60s).result; };

    // The same arguments are sent twice, first denied and then allowed, so the file's presence
    // depends on the answer alone.
    EXPECT_EQ(json::text(run(args), "approval"), "denied");
    EXPECT_FALSE(QFile::exists(target));
    gate.answer = ApprovalAnswer::allowed;
    EXPECT_EQ(run(args)["ok"], true);
    EXPECT_TRUE(QFile::exists(target));
    // One question for the denied write and one for the allowed write; an earlier answer is not
    // reused.
    EXPECT_EQ(gate.calls, 2);

    // The path lies inside the allowed folder, so the failure is about the missing file and not
    // about access.
    const Json missing = run(Json{{"app", "files"}, {"tool", "read_text_file"}, {"arguments", {{"path", toStd(home + "/none.txt")}}}});
    EXPECT_EQ(missing["ok"], false);
    EXPECT_FALSE(json::text(missing, "error").isEmpty());
    EXPECT_EQ(gate.calls, 2);  // reads never ask
    // Stops the server process while the registry that holds its client still exists.
    if (McpClientPtr client = registry.clientUnder("files")) runTask(client->stop());
}

} // namespace
