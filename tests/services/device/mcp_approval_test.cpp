/*
 * Checks when a tool call must be put to a person, and what that person is shown. The rules turn
 * an app, a tool name, arguments, annotations, a description, a page and an element text into
 * optional facts, where no facts means no card. McpApproval::guard combines those rules with the
 * policy and the approved-post flag, and calls a gate only if a card is needed. FakeGate stands at
 * that point, recording what guard hands over and returning a preset answer. One test also runs
 * the rules over the tools listed by two real MCP servers, which are started as Node processes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/approval/device_policy.h"
#include "services/device/approval/mcp_approval.h"
#include "services/device/approval/mcp_approval_rules.h"
#include "services/mcp/mcp_client.h"
#include "../mcp/mcp_test_servers.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

using Rules = McpApprovalRules;

std::optional<Json> readOnly() { return Json{{"readOnlyHint", true}}; }

TEST(McpApprovalRules, WordListsHaveTheirCounts) {
    // Only the sizes are pinned: adding or dropping an entry fails here, but swapping one word for
    // another does not. The list without outbound phrases is two shorter than the full one, 49
    // against 51.
    EXPECT_EQ(Rules::paymentHosts().size(), 25);
    EXPECT_EQ(Rules::moneyOrDestructivePhrases().size(), 51);
    EXPECT_EQ(Rules::moneyOrDestructiveWithoutOutbound().size(), 49);
    EXPECT_EQ(Rules::moneyPhrases().size(), 28);
    EXPECT_EQ(Rules::purchaseNameWords().size(), 6);
    EXPECT_EQ(Rules::readVerbs().size(), 15);
    EXPECT_EQ(Rules::consequentialVerbs().size(), 16);
    EXPECT_EQ(Rules::joiningWords().size(), 3);
    EXPECT_EQ(Rules::pureReadFirstWords().size(), 12);
    EXPECT_EQ(Rules::codeToolNames().size(), 18);
    EXPECT_EQ(Rules::codeArgumentKeys().size(), 6);
}

TEST(McpApprovalRules, TokensAndWords) {
    EXPECT_EQ(Rules::_tokens("deleteRecord"), QStringList({"delete", "record"}));
    // A capital starts a new token only after a lower-case letter, so the run HTTPS stays joined
    // to tatus and gives httpstatus, while the t before H ends get.
    EXPECT_EQ(Rules::_tokens("getHTTPStatus"), QStringList({"get", "httpstatus"}));
    EXPECT_EQ(Rules::_tokens("browser_evaluate-JS 2x"), QStringList({"browser", "evaluate", "js", "2x"}));
    EXPECT_TRUE(Rules::_tokens("__").isEmpty());

    EXPECT_TRUE(Rules::_hasWords("{\"label\":\"Top-Up now\"}", {"top up"}));
    EXPECT_TRUE(Rules::_hasWords("please\\nbuy it", {"buy"}));       // a JSON escape is a break, not a letter
    // The whole six-character escape has to count as one break: dropping just the backslash and
    // the u would leave 00e9send, where send is not a word of its own.
    EXPECT_TRUE(Rules::_hasWords("x\\u00e9send", {"send"}));
    EXPECT_FALSE(Rules::_hasWords("payday loans", {"pay "}));         // whole words only
    EXPECT_FALSE(Rules::_hasWords("buyer", {"buy"}));
    EXPECT_TRUE(Rules::_hasWords("place   your\torder", {"place your order"}));
}

TEST(McpApprovalRules, PaymentAddresses) {
    struct Case { const char *text; bool payment; };
    // A payment host matches whatever its path, but on the social hosts the path decides, and
    // there pay must be a whole segment: /pay, /pay?x=1 and /groups/pay/ match, while
    // /payday_group does not. A billing path on another host, as in example.com/billing, is not
    // enough.
    const Case cases[] = {
        {"https://checkout.stripe.com/c/pay/cs_123", true},
        {"https://www.PayPal.com/checkoutnow", true},
        {"https://business.facebook.com/billing_hub/payment_settings", true},
        {"https://www.facebook.com/ads/manager/add_funds", true},
        {"https://www.meta.com/addfunds", true},
        {"https://www.instagram.com/pay", true},
        {"https://www.instagram.com/pay?x=1", true},
        {"https://www.facebook.com/groups/pay/", true},
        {"https://www.facebook.com/payday_group", false},
        {"https://www.facebook.com/ billing", false},  // the path ends at white space
        {"https://example.com/billing", false},
        {"", false},
    };
    for (const Case &c : cases) EXPECT_EQ(Rules::isPaymentUrl(c.text), c.payment) << c.text;
    // The address here comes from the call's own arguments, so a tool that is about to open a
    // payment page is recognised before any page is current.
    EXPECT_TRUE(Rules::_onPaymentSurface(Json{{"url", "https://razorpay.com/x"}}));
    EXPECT_FALSE(Rules::_onPaymentSurface(Json{{"url", "https://example.com"}}));
}

TEST(McpApprovalRules, WhatNeedsACard) {
    struct Case {
        const char *tool;
        Json arguments;
        std::optional<Json> annotations;
        const char *page;
        const char *target;
        std::optional<ApprovalClass> expected;  // none: no card
    };
    const Json none = Json::object();
    const std::optional<Json> noAnnotations;
    // Each row isolates one reason for a card. In get_and_delete_item the later delete outweighs
    // the leading get. The make_media pair differs only in the read-only hint: with it, "buy now"
    // in the prompt is taken as content and raises nothing; without it, the same words make a
    // purchase. On the same payment page scroll passes, but scroll_and_click asks because it goes
    // on to act.
    const Case cases[] = {
        {"list_orders", none, noAnnotations, "", "", std::nullopt},
        {"get_and_delete_item", none, noAnnotations, "", "", ApprovalClass::appAction},
        {"deleteRecord", none, noAnnotations, "", "", ApprovalClass::appAction},
        // The app's read-only hint is believed unless the tool's own name says it removes, sends or pays.
        {"delete_all", none, readOnly(), "", "", ApprovalClass::appAction},
        {"sendInvoice", none, readOnly(), "", "", ApprovalClass::appAction},
        {"make_media", Json{{"prompt", "a sale poster: buy now"}}, readOnly(), "", "", std::nullopt},
        {"make_media", Json{{"prompt", "a sale poster: buy now"}}, noAnnotations, "", "", ApprovalClass::purchase},
        {"make_media", none, Json{{"destructiveHint", true}}, "", "", ApprovalClass::appAction},
        {"click", Json{{"ref", "e4"}}, noAnnotations, "https://checkout.stripe.com/x", "", ApprovalClass::purchase},
        {"scroll_and_click", none, noAnnotations, "https://paytm.in/x", "", ApprovalClass::purchase},
        {"scroll", none, noAnnotations, "https://paytm.in/x", "", std::nullopt},  // a pure read on a payment page
        {"send_message", Json{{"to", "Sam"}}, noAnnotations, "", "", ApprovalClass::appAction},
        {"click", Json{{"label", "Top up wallet"}}, noAnnotations, "", "", ApprovalClass::purchase},
        {"click", none, noAnnotations, "", "Buy now", ApprovalClass::purchase},
        {"click", none, noAnnotations, "", "Publish", ApprovalClass::appAction},
        {"withdraw_funds", none, noAnnotations, "", "", ApprovalClass::purchase},
        {"browser_evaluate", Json{{"script", "1+1"}}, noAnnotations, "", "", ApprovalClass::system},
        {"run", Json{{"code", "x"}}, noAnnotations, "", "", ApprovalClass::system},
        {"take_note", Json{{"text", "hello"}}, noAnnotations, "", "", std::nullopt},
    };
    for (const Case &c : cases) {
        // The empty fifth argument is the tool's description, so these results rest on the name,
        // arguments, annotations, page and element alone.
        const auto facts = Rules::facts("Shop", c.tool, c.arguments, c.annotations, "", c.page, c.target);
        // Must be an ASSERT: it guarantees that expected holds a value whenever facts does, which
        // the dereference on the next line relies on.
        ASSERT_EQ(facts.has_value(), c.expected.has_value()) << c.tool;
        if (facts) EXPECT_EQ(facts->approvalClass, *c.expected) << c.tool;
    }
}

TEST(McpApprovalRules, CardTexts) {
    const auto send = Rules::facts("Chat", "send_message", Json{{"to", "Sam"}, {"text", "hi"}}, std::nullopt, "",
                                   "https://chat.example/room", "Send button");
    ASSERT_TRUE(send);
    EXPECT_EQ(send->what, "Run \"send_message\" in Chat");
    EXPECT_EQ(send->reason, "it sends, publishes or removes something in Chat");
    // Arguments appear in the order they were given, to before text; sorted keys would swap them.
    // The element and the page each get a line of their own.
    EXPECT_EQ(send->target, "Chat · send_message (to: Sam, text: hi)\nOn: Send button\nPage: https://chat.example/room");
    EXPECT_FALSE(send->rememberNote);
    EXPECT_FALSE(send->oncePerRun);
    EXPECT_TRUE(send->createdPaths.isEmpty() && send->deletedPaths.isEmpty());

    // Neither the tool name nor the arguments speak of money here; the page address alone makes
    // this a purchase and selects the payment wording.
    const auto pay = Rules::facts("BrowserOS", "click", Json{{"ref", "e9"}}, std::nullopt, "",
                                  "https://pay.google.com/x", QString(200, u'x'));
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->what, "Pay or buy on a page");
    EXPECT_EQ(pay->reason, "it spends real money");
    // The element text of 200 characters is cut to 160 and an ellipsis is added, so a long label
    // cannot push the page address off the card.
    EXPECT_TRUE(pay->target.contains("\nOn: " + QString(160, u'x') + "…\nPage: "));

    const QString script(2000, u'a');
    const auto code = Rules::facts("BrowserOS", "browser_evaluate", Json{{"script", toStd(script)}}, std::nullopt, "",
                                   "", "");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->what, "Run code in BrowserOS");
    // Code replaces the bracketed argument list and has its own, larger limit: 600 of the 2000
    // characters are kept, then the ellipsis.
    EXPECT_EQ(code->target, "BrowserOS · browser_evaluate\n" + QString(600, u'a') + "…");
    EXPECT_EQ(code->reason, "it runs code or commands in BrowserOS, and the rules cannot see what they will do");
}

TEST(McpApprovalRules, DescribeShowsThreeArguments) {
    // Five arguments go in and three come out, with no sign that e and f were left out. A number
    // is shown bare and a nested object as compact JSON.
    const Json args = {{"a", "x"}, {"b", 2}, {"c", Json{{"d", true}}}, {"e", "no"}, {"f", "no"}};
    EXPECT_EQ(Rules::describe("App", "tool", args), "App · tool (a: x, b: 2, c: {\"d\":true})");
    EXPECT_EQ(Rules::describe("App", "tool", Json::object()), "App · tool");
    // One character over the limit of 60, so this pins the exact edge: 60 letters remain and the
    // ellipsis takes the place of the last.
    const QString long61(61, u'z');
    EXPECT_EQ(Rules::describe("Phone", "t", Json{{"k", toStd(long61)}}), "Phone · t (k: " + QString(60, u'z') + "…)");
    // No code argument: the card shows the plain description.
    EXPECT_EQ(Rules::_codeOf("App", "exec", Json{{"code", "  "}, {"x", 1}}), "App · exec (code:   , x: 1)");
    // The text under function is trimmed and shown; the number under code is not text and does not
    // take its place.
    EXPECT_EQ(Rules::_codeOf("App", "exec", Json{{"function", " f() "}, {"code", 3}}), "App · exec\nf()");
}

TEST(McpApprovalRules, RunsCodeByNameOrDescription) {
    struct Case { const char *tool; const char *description; bool runs; };
    // Names match by whole words: run_js_snippet and blender.execute count, runner and
    // execution_log do not. For do_it the name says nothing, so the description decides, and
    // running something is not enough there: "Run a query" names no code, script language or
    // shell.
    const Case cases[] = {
        {"browser_evaluate", "", true},
        {"Execute-Script", "", true},
        {"run_js_snippet", "", true},
        {"blender.execute", "", true},
        {"execution_log", "", false},
        {"runner", "", false},
        {"do_it", "Runs arbitrary Python on the host", true},
        {"do_it", "Execute the shell", true},
        {"do_it", "Sends a shell command to the box", true},
        {"do_it", "Run a query", false},
    };
    for (const Case &c : cases) EXPECT_EQ(Rules::runsCode(c.tool, c.description), c.runs) << c.tool << " " << c.description;
}

TEST(McpApprovalRules, OutboundOnly) {
    // True only while sending or publishing is the sole concern. Buying words, a payment page
    // under a harmless "Send", or a delete in the tool name each turn it false.
    EXPECT_TRUE(Rules::isOutboundOnly("click", Json{{"ref", "e3"}}, "https://x.com/compose", "Publish"));
    EXPECT_TRUE(Rules::isOutboundOnly("click", Json::object(), "", "Send"));
    EXPECT_FALSE(Rules::isOutboundOnly("click", Json::object(), "", "Buy now"));
    EXPECT_FALSE(Rules::isOutboundOnly("click", Json::object(), "https://paypal.com/x", "Send"));
    EXPECT_FALSE(Rules::isOutboundOnly("delete_post", Json::object(), "", ""));
}

// The tools the real filesystem and everything servers list, through the rules as the call
// tool sees them (name, annotations, description).
TEST(McpApprovalRules, RealServersTools) {
    const QString fs = test::mcpServerScript("server-filesystem", "dist/index.js");
    const QString everything = test::mcpServerScript("server-everything", "dist/index.js");
    // A server or Node that is not installed shows up as an empty path, and the test is skipped
    // before any process is started.
    if (fs.isEmpty() || everything.isEmpty() || test::nodeProgram().isEmpty())
        GTEST_SKIP() << "run scripts/bootstrap: the pinned MCP servers are not installed";
    // The home directory is passed as the server's allowed root, but this test only lists tools
    // and never calls one, so no file there is changed.
    auto files = std::make_shared<McpClient>(test::stdioConfig("filesystem", "node", {fs, qEnvironmentVariable("HOME")}));
    auto demo = std::make_shared<McpClient>(test::stdioConfig("everything", "node", {everything}));
    ASSERT_TRUE(runTask(files->start(), 60s));
    ASSERT_TRUE(runTask(demo->start(), 60s));
    QStringList carded;
    for (const auto &[app, client] : {std::pair{QString("filesystem"), files}, std::pair{QString("everything"), demo}}) {
        for (const Json &tool : client->tools()) {
            const QString name = json::text(tool, "name");
            // A null pointer, for a tool without an annotations object, becomes nullopt below, so
            // the rules see it as unannotated.
            const Json *annotations = json::object(json::member(tool, "annotations"));
            // With no arguments, page or element, a card can only come from the tool's name,
            // annotations or description.
            const auto facts = Rules::facts(app, name, Json::object(),
                                            annotations ? std::optional<Json>(*annotations) : std::nullopt,
                                            json::text(tool, "description"), "", "");
            if (facts) {
                EXPECT_EQ(facts->approvalClass, ApprovalClass::appAction) << name.toStdString();
                carded << name;
            }
        }
    }
    // Tools arrive in each server's own order; sorting makes the comparison independent of it.
    carded.sort();
    // Exactly the tools that say they destroy something; the rest are reads or harmless toggles.
    EXPECT_EQ(carded, QStringList({"edit_file", "move_file", "write_file"}));
    runTask(files->stop());
    runTask(demo->stop());
}

// A gate that answers as told and records what it was asked.
struct FakeGate {
    // Left empty, the gate lets the call run without asking: it returns run() and onAsked is not
    // called. With a value, it first reports the id app_123 and then gives that answer.
    std::optional<ApprovalAnswer> answer;
    int calls = 0;
    ApprovalFacts facts;
    ApprovalRun run;
    QString kind, where;
    std::chrono::seconds timeout{0};

    McpApproval::Gate gate() {
        // The parameters are taken by value so that the coroutine keeps its own copies. The
        // captured this is read through the closure, so both the closure and the FakeGate must
        // live until the task ends; passing gate.gate() inside the runTask expression ensures
        // that.
        return [this](ApprovalFacts f, ApprovalRun r, QString k, QString w, std::chrono::seconds t,
                      std::function<void(const QString &)> onAsked) -> QCoro::Task<GateOutcome> {
            ++calls;
            facts = f;
            run = r;
            kind = k;
            where = w;
            timeout = t;
            if (!answer) co_return GateOutcome::run();
            if (onAsked) onAsked("app_123");
            co_return GateOutcome::answered(*answer);
        };
    }
};

// The base call for the tests below: it needs a card because of its tool name. Policy, annotations
// and timeout stay at their defaults, so a test sets only what it examines.
McpApproval::Call sendCall() {
    McpApproval::Call call;
    call.app = "Chat";
    call.tool = "send_message";
    call.arguments = Json{{"to", "Sam"}};
    call.attended = false;
    call.tainted = true;
    call.personsMessages = {"tell Sam"};
    call.conversationId = "c1";
    call.agentId = "a1";
    call.requester = Json{{"kind", "phone"}};
    return call;
}

TEST(McpApproval, HarmlessCallsNeverReachTheGate) {
    FakeGate gate;
    McpApproval::Call call = sendCall();
    call.tool = "list_messages";
    const McpApprovalOutcome outcome = runTask(McpApproval::guard(call, gate.gate()));
    EXPECT_TRUE(outcome.approved);
    EXPECT_FALSE(outcome.asked || outcome.unreachable || outcome.timedOut);
    EXPECT_FALSE(outcome.requestId);
    // The count is the real proof: an unset answer would also let the call through if the gate
    // were reached, so approved alone could not tell the two apart.
    EXPECT_EQ(gate.calls, 0);
}

TEST(McpApproval, PutsTheCallToTheGate) {
    struct Case { ApprovalAnswer answer; bool approved, unreachable, timedOut; };
    // A one-time and a lasting yes look the same to the caller. The three refusals all leave
    // approved false, and the flags tell them apart: a plain denial sets neither unreachable nor
    // timedOut.
    const Case cases[] = {
        {ApprovalAnswer::allowed, true, false, false},
        {ApprovalAnswer::always, true, false, false},
        {ApprovalAnswer::denied, false, false, false},
        {ApprovalAnswer::unreachable, false, true, false},
        {ApprovalAnswer::timedOut, false, false, true},
    };
    for (const Case &c : cases) {
        FakeGate gate;
        gate.answer = c.answer;
        QStringList asked;
        McpApproval::Call call = sendCall();
        // The gate reports only the id; guard adds what and target from the facts, so the caller
        // can show the pending card without working them out again.
        call.onAsked = [&](const QString &id, const QString &what, const QString &target) {
            asked << id << what << target;
        };
        const McpApprovalOutcome outcome = runTask(McpApproval::guard(call, gate.gate()));
        EXPECT_EQ(outcome.approved, c.approved);
        EXPECT_TRUE(outcome.asked);
        EXPECT_EQ(outcome.unreachable, c.unreachable);
        EXPECT_EQ(outcome.timedOut, c.timedOut);
        EXPECT_EQ(outcome.requestId, QString("app_123"));
        EXPECT_EQ(asked, QStringList({"app_123", "Run \"send_message\" in Chat", "Chat · send_message (to: Sam)"}));
    }
    FakeGate gate;
    gate.answer = ApprovalAnswer::allowed;
    McpApproval::Call call = sendCall();
    call.timeout = 165s;
    runTask(McpApproval::guard(call, gate.gate()));
    EXPECT_EQ(gate.kind, "app");
    EXPECT_EQ(gate.where, "app://Chat");
    EXPECT_EQ(gate.timeout, 165s);
    EXPECT_FALSE(gate.run.attended);
    EXPECT_TRUE(gate.run.tainted);
    EXPECT_EQ(gate.run.personsMessages, QStringList{"tell Sam"});
    EXPECT_EQ(gate.run.conversationId, QString("c1"));
    EXPECT_EQ(gate.run.agentId, QString("a1"));
    EXPECT_EQ(gate.run.requester, (Json{{"kind", "phone"}}));
    EXPECT_FALSE(gate.run.confirmed);

    // The same gate is used again, so its recorded 165 seconds are overwritten; a call that sets
    // no timeout is given 300.
    runTask(McpApproval::guard(sendCall(), gate.gate()));
    EXPECT_EQ(gate.timeout, 300s);
}

TEST(McpApproval, AskMeFirstAsksBeforeAToolThatDoesNotSayItOnlyReads) {
    // Declared before the policy so that it is destroyed after it, and fresh for each run so that
    // no saved mode can replace the default.
    QTemporaryDir dir;
    DevicePolicy policy(dir.filePath("device-policy.json"));  // a new policy asks first
    struct Case { const char *app, *tool; std::optional<Json> annotations; bool asks; };
    // Only a hint that is true spares a tool: a title alone or a false hint still asks. read_graph
    // and search_nodes pass without any hint because their names are pure reads.
    const Case cases[] = {
        {"memory", "create_entities", std::nullopt, true},
        {"memory", "add_observations", Json{{"title", "Add"}}, true},
        {"memory", "create_entities", Json{{"readOnlyHint", false}}, true},
        {"memory", "read_graph", std::nullopt, false},
        {"memory", "search_nodes", std::nullopt, false},
        {"memory", "open_nodes", Json{{"readOnlyHint", true}}, false},
        {"memory", "get_and_tag", std::nullopt, true},   // a read that goes on to do more
        {"BrowserOS", "click", std::nullopt, false},     // judged by the page and the element
    };
    for (const Case &c : cases) {
        FakeGate gate;
        gate.answer = ApprovalAnswer::allowed;
        McpApproval::Call call;
        call.app = c.app;
        call.tool = c.tool;
        call.arguments = Json{{"entities", Json::array({Json{{"name", "Sam"}}})}};
        call.annotations = c.annotations;
        call.policy = &policy;
        runTask(McpApproval::guard(call, gate.gate()));
        EXPECT_EQ(gate.calls, c.asks ? 1 : 0) << c.tool;
        if (c.asks) {
            // The system class comes from the policy mode here, not from the rules:
            // create_entities reaches no gate once the mode is automatic, as shown below.
            EXPECT_EQ(gate.facts.approvalClass, ApprovalClass::system) << c.tool;
            EXPECT_EQ(gate.facts.what, QString("Run \"") + c.tool + "\" in memory");
            EXPECT_TRUE(gate.facts.target.startsWith(QString("memory · ") + c.tool + " (entities: ")) << gate.facts.target.toStdString();
        }
    }

    // "Run automatically" lets the same call through; what the rules find still asks.
    ASSERT_TRUE(runTask(policy.setApprovalMode(ApprovalMode::automatic)));
    FakeGate gate;
    McpApproval::Call call;
    call.app = "memory";
    call.tool = "create_entities";
    call.policy = &policy;
    EXPECT_TRUE(runTask(McpApproval::guard(call, gate.gate())).approved);
    EXPECT_EQ(gate.calls, 0);
    call.tool = "delete_entities";
    runTask(McpApproval::guard(call, gate.gate()));
    EXPECT_EQ(gate.calls, 1);
}

TEST(McpApproval, AnApprovedScheduledPostSendsWithoutACard) {
    FakeGate gate;
    // The gate would refuse, so an approved outcome can only mean that guard did not ask it.
    gate.answer = ApprovalAnswer::denied;
    McpApproval::Call call;
    call.app = "BrowserOS";
    call.tool = "click";
    call.arguments = Json{{"ref", "e5"}};
    call.targetText = "Publish";
    call.approvedScheduledPost = true;
    EXPECT_TRUE(runTask(McpApproval::guard(call, gate.gate())).approved);
    EXPECT_EQ(gate.calls, 0);

    call.targetText = "Buy boost";  // money is never part of the approved post
    EXPECT_FALSE(runTask(McpApproval::guard(call, gate.gate())).approved);
    EXPECT_EQ(gate.calls, 1);

    // Puts the element text back, so that the app name is the only thing that differs from the
    // approved case.
    call.targetText = "Publish";
    call.app = "Chat";  // only browser apps carry the approved post
    EXPECT_FALSE(runTask(McpApproval::guard(call, gate.gate())).approved);
    call.app = "Browser-OS Lite";
    // The reverse check: the app now counts as a browser, but without the flag the same "Publish"
    // click goes to the gate and is denied.
    call.approvedScheduledPost = false;
    EXPECT_FALSE(runTask(McpApproval::guard(call, gate.gate())).approved);
    EXPECT_TRUE(McpApproval::_browserApp("Browser-OS Lite"));
    EXPECT_TRUE(McpApproval::_browserApp("browser_claw"));
    EXPECT_FALSE(McpApproval::_browserApp("playwright"));
}

} // namespace
