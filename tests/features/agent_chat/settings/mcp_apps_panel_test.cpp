/*
 * Checks how the applications panel adds, switches on and describes MCP servers. Adding from a
 * link, importing a file and turning on a foreign entry share one path: the panel fills pending()
 * with a card of what would run, and confirmPending() then drops it or carries it out. The work
 * after a yes goes on in the background, so the tests wait for a message or a registry change. The
 * row texts come from static functions that take a server's Json and are checked from tables. One
 * test loads the real QML to check the dialog around this state.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/settings/mcp_apps_panel_state.h"
#include "run_task.h"
#include "qml_harness.h"
#include "pointer_input.h"
#include <QQuickItem>
#include "services/device/approval/gate_outcome.h"
#include "services/mcp/mcp_registry.h"
#include "platform/os/sandbox.h"
#include "../../../services/mcp/mcp_test_servers.h"
#include <QDir>
#include <QFile>

using namespace qh;

namespace {

TEST(McpAppsPanel, AddingFromALinkShowsEachCommandLineBeforeAnythingRuns) {
    McpAppsPanelState panel;
    QList<QUrl> fetched;
    // The second server has a url and no command, so the card must describe both kinds. "/tmp/my
    // notes" holds a space and is expected in single quotes, so that it reads as one argument.
    QByteArray body = R"({"mcpServers":{"notes":{"command":"npx","args":["-y","@acme/notes-mcp","--dir","/tmp/my notes"],"env":{"TOKEN":"s3cret"}},
                                        "remote":{"type":"http","url":"https://mcp.example/x"}}})";
    // Stands in for the network and records each url, which lets the test tell a link refused up
    // front from one that was fetched.
    panel.fetch = [&](QUrl url) -> QCoro::Task<platform::net::Response> {
        fetched << url;
        platform::net::Response r;
        r.status = 200;
        r.body = body;
        co_return r;
    };
    QStringList said;
    QObject::connect(&panel, &McpAppsPanelState::message, [&](const QString &m) { said << m; });

    // Refused by its scheme before fetch is called; the error goes to linkError and no card
    // appears.
    test::runTask(panel._addFromUrl("http://plain.example/mcp.json"));
    EXPECT_TRUE(fetched.isEmpty()) << "only https links are fetched";
    EXPECT_EQ(panel.linkError(), "Use an https:// link.");

    test::runTask(panel._addFromUrl("https://raw.example/mcp.json"));
    EXPECT_TRUE(panel.linkError().isEmpty()) << "a new link starts with no error";
    const QVariantMap pending = panel.pending();
    ASSERT_FALSE(pending.isEmpty());
    EXPECT_EQ(pending.value("title").toString(), "Add these applications? They run:");
    const QStringList lines = pending.value("lines").toStringList();
    ASSERT_EQ(lines.size(), 2);
    // Looked up with contains, so the order of the two servers does not matter. This card prints
    // the variable with its value, unlike the cards for a foreign entry and an imported file,
    // which list names only.
    EXPECT_TRUE(lines.contains("notes: TOKEN=s3cret npx -y @acme/notes-mcp --dir '/tmp/my notes'")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("remote: http https://mcp.example/x"));

    // The installer still goes through the approval gate; here it records and refuses.
    CapabilityInstaller installer;
    QStringList asked;
    // An empty GateOutcome counts as not approved, so the whole path up to the gate runs and
    // nothing gets installed.
    installer.gate = [&](ApprovalFacts, ApprovalRun, QString, QString, std::chrono::seconds) -> QCoro::Task<GateOutcome> {
        asked << QStringLiteral("install");
        co_return GateOutcome{};
    };
    // The panel is handed the address of a local object, so the installer has to exist for as long
    // as the panel may use it.
    panel.installer = &installer;
    panel.confirmPending(false);
    // Lets queued work run first; without this, an install started by mistake might not have
    // reached the gate when asked is checked.
    test::drainEvents();
    EXPECT_TRUE(panel.pending().isEmpty());
    EXPECT_TRUE(asked.isEmpty()) << "declining installs nothing";

    // Declining emptied the card, so the link has to be fetched again before there is anything to
    // confirm.
    test::runTask(panel._addFromUrl("https://raw.example/mcp.json"));
    panel.confirmPending(true);
    // confirmPending returns before the installs are done. A message alone could come from the
    // first server, so the wait also asks that the panel is no longer busy.
    EXPECT_TRUE(test::waitUntil([&] { return !said.isEmpty() && !panel.busy(); }));
    // Two requests also show that the refusal of the first server does not stop the second.
    EXPECT_EQ(asked.size(), 2) << "each server of the shown config goes to the installer";
    EXPECT_EQ(said.last(), "The user did not approve installing this application.");
}

// A link that cannot be fetched keeps the dialog open and says why there.
TEST(McpAppsPanel, AnUnfetchableLinkIsAnsweredInTheDialog) {
    test::QmlHarness h;
    ASSERT_TRUE(h.load("features/agent_chat/settings/McpAppsPanel.qml", {{"width", 600}}))
        << h.errors().join('\n').toStdString();
    h.window()->resize(800, 700);
    // The state object is created by the QML itself, so it is looked up in the loaded tree and not
    // built here.
    auto *panel = h.root()->findChild<McpAppsPanelState *>();
    ASSERT_TRUE(panel);
    // Must be replaced before the click, or the panel would use its real fetch. Only the error
    // kind is set, and the panel turns Connection into "no answer from that address".
    panel->fetch = [](QUrl) -> QCoro::Task<platform::net::Response> {
        platform::net::Response r;
        r.error = platform::net::ErrorKind::Connection;
        co_return r;
    };
    QObject *dialog = h.findObject("mcp_add_dialog");
    ASSERT_TRUE(dialog);
    QMetaObject::invokeMethod(dialog, "open");
    // In Qt Quick Controls, opened turns true only when the opening transition has ended, whereas
    // visible is true from its start; the click below needs the dialog settled.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    h.find<QQuickItem>("mcp_link_field")->setProperty("text", "https://nowhere.invalid/mcp.json");
    test::clickItem(h.find<QQuickItem>("mcp_fetch"));
    auto *error = h.find<QQuickItem>("mcp_link_error");
    ASSERT_TRUE(error);
    ASSERT_TRUE(test::waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->property("text").toString(), "Could not fetch it: no answer from that address.");
    EXPECT_TRUE(dialog->property("visible").toBool()) << "the dialog stays open beside its error";
}

TEST(McpAppsPanel, StatusLineAndTone) {
    // The rows fix which field wins. Disabled beats an old error and gives "off"; exited beats the
    // error text; running without a toolCount reads "0 tools". An enabled server with neither a
    // run nor an error is idle, not bad.
    const struct {
        const char *row;
        const char *line;
        const char *tone;
    } cases[] = {
        {R"({"enabled":true,"running":true,"toolCount":1})", "1 tool", "good"},
        {R"({"enabled":true,"running":true,"toolCount":9})", "9 tools", "good"},
        {R"({"enabled":true,"running":true})", "0 tools", "good"},
        {R"({"enabled":true,"error":"spawn failed"})", "failed", "bad"},
        {R"({"enabled":true})", "not started yet", "idle"},
        {R"({"enabled":false,"error":"old"})", "off", "idle"},
        {R"({"enabled":true,"exited":true,"error":"handshake failed"})", "exited", "bad"},
        {R"({"enabled":false,"needsApproval":true})", "off — from a file Quarnhold does not own", "idle"},
    };
    for (const auto &c : cases) {
        const Json row = Json::parse(c.row);
        EXPECT_EQ(McpAppsPanelState::statusLine(row), c.line) << c.row;
        EXPECT_EQ(McpAppsPanelState::toneOf(row), c.tone) << c.row;
    }
}

// A running server's row names its tools, not only how many there are.
TEST(McpAppsPanel, TheToolsAreNamed) {
    // Names are trimmed, and blanks and non-strings are dropped. Ten names give the first eight
    // and "and 2 more". A count without names gives an empty line, since there is nothing to name.
    const struct {
        const char *row;
        const char *line;
    } cases[] = {
        {R"({"toolNames":["echo","add"]})", "echo, add"},
        {R"({"toolNames":[" echo ","",7,null]})", "echo"},
        {R"({"toolNames":["a","b","c","d","e","f","g","h","i","j"]})", "a, b, c, d, e, f, g, h and 2 more"},
        {R"({"toolCount":3})", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(McpAppsPanelState::toolsLine(Json::parse(c.row)), c.line) << c.row;
}

TEST(McpAppsPanel, TheSandboxLineOfAServerOfThisComputer) {
    // A missing sandboxed field is not the same as false: false warns that the server runs
    // outside, while a missing one leaves the line empty.
    const struct {
        const char *row;
        const char *line;
    } cases[] = {
        {R"({"sandboxed":true})", "Runs in the sandbox: it sees no credentials and writes only in the Quarnhold folder"},
        {R"({"sandboxed":false})", "Runs outside the sandbox: it can reach everything you can"},
        // A server reached over the network has no switch.
        {R"({"transport":"http"})", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(McpAppsPanelState::sandboxLine(Json::parse(c.row)), c.line) << c.row;
    // The network line needs sandboxed to be true; hostNetwork then picks between the two texts.
    // In the third row hostNetwork is true but has no effect.
    const struct {
        const char *row;
        const char *line;
    } network[] = {
        {R"({"sandboxed":true,"hostNetwork":false})", "Reaches the internet, not this computer's own services"},
        {R"({"sandboxed":true,"hostNetwork":true})", "Reaches this computer's own services too (loopback, local network)"},
        // Outside the sandbox, or remote, there is nothing to switch.
        {R"({"sandboxed":false,"hostNetwork":true})", ""},
        {R"({"transport":"http"})", ""},
    };
    for (const auto &c : network) EXPECT_EQ(McpAppsPanelState::networkLine(Json::parse(c.row)), c.line) << c.row;
}

TEST(McpAppsPanel, AnExitedServerShowsItsErrorLines) {
    // A disabled server shows nothing, even with stderr. Otherwise an error marked errorExplains
    // wins, then the stderr lines joined by line breaks, and the plain error when stderr is empty
    // or missing.
    const struct {
        const char *row;
        const char *line;
    } cases[] = {
        {R"({"enabled":true,"exited":true,"error":"handshake failed","stderr":["a","b"]})", "a\nb"},
        {R"({"enabled":true,"exited":true,"error":"handshake failed","stderr":[]})", "handshake failed"},
        {R"({"enabled":true,"error":"could not start: execve"})", "could not start: execve"},
        {R"({"enabled":false,"exited":true,"stderr":["a"]})", ""},
        // What the sandbox hid says more than the end of a stack trace.
        {R"({"enabled":true,"exited":true,"error":"its program /srv/x.js is on this computer","errorExplains":true,"stderr":["    at node:internal/main:1"]})",
         "its program /srv/x.js is on this computer"},
    };
    for (const auto &c : cases) EXPECT_EQ(McpAppsPanelState::errorLine(Json::parse(c.row)), c.line) << c.row;
}

// The switch of an entry from another assistant's file shows one card with what it runs (no
// variable's value); only its yes turns it on, and the server then starts in the sandbox.
TEST(McpAppsPanel, TurningOnAForeignEntryShowsWhatItRunsFirst) {
    const QString node = test::nodeProgram();
    if (node.isEmpty()) GTEST_SKIP() << "node is not installed";
    const QString home = qEnvironmentVariable("HOME");
    const QString script = home + "/fake_mcp.js";
    // This path is passed to the server in MCP_FAKE_TOUCH; finding the file there at the end means
    // the server wrote outside its sandbox.
    const QString escaped = home + "/escaped.txt";
    QFile js(script);
    ASSERT_TRUE(js.open(QIODevice::WriteOnly));
    js.write(test::kScriptedMcpServer);
    // QFile buffers its writes, so the script has to be closed before node reads it. The same
    // holds for the config before _refresh.
    js.close();
    QDir().mkpath(home + "/.claude");
    QFile file(home + "/.claude/mcp.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The entry asks for "sandbox": false on purpose: the approval must switch the server on
    // without granting that wish.
    file.write(dumpJson(Json{{"mcpServers",
                              {{"notes",
                                {{"command", toStd(node)},
                                 {"args", {toStd(script)}},
                                 {"sandbox", false},
                                 {"env", {{"NOTES_TOKEN", "s3cret-value"}, {"MCP_FAKE_TOUCH", toStd(escaped)}}}}}}}}));
    file.close();
    McpAppsPanelState panel;
    test::runTask(panel._refresh());
    ASSERT_EQ(panel.rows().size(), 1);
    EXPECT_FALSE(panel.rows()[0].toMap().value("enabled").toBool());
    EXPECT_TRUE(panel.rows()[0].toMap().value("needsApproval").toBool());

    // For an entry that needs approval this only puts up the card; the registry still reports it
    // as off until confirmPending(true).
    test::runTask(panel._setEnabled("notes", true));
    QVariantMap card = panel.pending();
    EXPECT_EQ(card.value("title").toString(), "Turn on this application? It runs:");
    // The variable names come in alphabetical order, although NOTES_TOKEN is written first above.
    EXPECT_EQ(card.value("lines").toStringList(),
              (QStringList{"notes: " + node + " " + script, "with its own variables: MCP_FAKE_TOUCH, NOTES_TOKEN"}));
    EXPECT_EQ(card.value("link").toString(), home + "/.claude/mcp.json");
    // Gathers the text of every field of the card, so a value leaking into the title or link would
    // be caught as well as one in the lines.
    QString shown;
    for (const QVariant &value : card) shown += value.toString() + value.toStringList().join(u' ');
    EXPECT_FALSE(shown.contains("s3cret")) << "no variable's value is shown";
    EXPECT_FALSE(McpRegistry::instance().isOn("notes"));
    panel.confirmPending(false);
    test::drainEvents();
    EXPECT_FALSE(McpRegistry::instance().isOn("notes"));

    test::runTask(panel._setEnabled("notes", true));
    ASSERT_FALSE(panel.pending().isEmpty());
    panel.confirmPending(true);
    EXPECT_TRUE(test::waitUntil([] { return McpRegistry::instance().isOn("notes"); }));
    // Being on does not yet mean running: probe gets the server started, and the row reports it
    // once it is up.
    panel.probe("notes");
    EXPECT_TRUE(test::waitUntil([&] { return !panel.rows().isEmpty() && panel.rows()[0].toMap().value("running").toBool(); }));
    // The card's yes did not carry the file's exemption with it.
    EXPECT_TRUE(panel.rows()[0].toMap().value("sandboxed").toBool());
    // The file's absence is required only where bubblewrap is the sandbox in use; with another
    // kind this check is skipped.
    if (test::runTask(platform::os::Sandbox::kind()) == platform::os::SandboxKind::bubblewrap)
        EXPECT_FALSE(QFile::exists(escaped)) << "it ran outside the sandbox";
    // The registry is one instance for the whole process, so the server is switched off again and
    // does not stay on for later tests.
    test::runTask(McpRegistry::instance().setEnabled("notes", false));
    EXPECT_FALSE(McpRegistry::instance().isOn("notes"));
}

} // namespace

namespace {

// Importing a picked file shows what it would add first, and adds exactly that, sandboxed.
TEST(McpAppsPanel, ImportingAFileShowsWhatItRunsAndAddsWhatWasShown) {
    const QString home = qEnvironmentVariable("HOME");
    const QString picked = home + "/Downloads/servers.json";
    // Opening with WriteOnly empties the file, so a second call replaces the first config, and the
    // QFile closes when the lambda ends. A failed ASSERT_TRUE leaves only the lambda: the failure
    // is recorded, but the test goes on.
    const auto plant = [&](const QByteArray &command) {
        QDir().mkpath(home + "/Downloads");
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"mcpServers": {"notes": {"command": ")" + command +
                   R"(", "args": ["serve"], "sandbox": false, "env": {"NOTES_TOKEN": "s3cret-value"}}}})");
    };
    plant("notes-mcp");
    McpAppsPanelState panel;
    QStringList said;
    QObject::connect(&panel, &McpAppsPanelState::message, [&](const QString &m) { said << m; });
    test::runTask(panel._import(picked));
    const QVariantMap card = panel.pending();
    EXPECT_EQ(card.value("title").toString(), "Import this application? It runs:");
    EXPECT_EQ(card.value("lines").toStringList(), (QStringList{"notes: notes-mcp serve", "with its own variables: NOTES_TOKEN"}));
    const QString own = home + "/.quarnhold/mcp.json";
    EXPECT_FALSE(QFile::exists(own)) << "nothing is imported before the yes";

    // The file changes between the card and the yes. Reading it again on confirmation would import
    // "something-else", which the user was not shown.
    plant("something-else");
    panel.confirmPending(true);
    ASSERT_TRUE(test::waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said.last(), "Imported notes");
    QFile file(own);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json entry = parseJson(file.readAll())["mcpServers"]["notes"];
    // Compared as a whole, so an extra key would fail. The type is filled in, "sandbox": false is
    // gone, and the variable keeps its real value although the card named only NOTES_TOKEN.
    EXPECT_EQ(entry, (Json{{"type", "stdio"}, {"command", "notes-mcp"}, {"args", {"serve"}}, {"env", {{"NOTES_TOKEN", "s3cret-value"}}}}));
}

} // namespace
