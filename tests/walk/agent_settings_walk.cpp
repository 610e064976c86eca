// A new person sets up their agents: from an empty home folder they sign up, open the
// Companion's settings, add an agent with a picture, limit its tools and find the limit kept
// after a restart, pick a chat model from their endpoint's list, switch the approval mode, test
// an MCP server and switch a skill, then open Connections with nothing to connect.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include "fake_model_provider.h"
#include "platform/os/pickers.h"
#include "platform/registry/navigator.h"
#include "platform/async/fire_and_forget.h"
#include "server/model/model_settings.h"
#include "services/mcp/mcp_test_servers.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kAgentSettingsHomeVariable = "QH_AGENT_SETTINGS_WALK_HOME";

class AgentSettingsPicturePicker : public platform::Pickers {
public:
    explicit AgentSettingsPicturePicker(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        std::optional<QString> chosen = _path;
        co_return chosen;
    }

private:
    QString _path;
};

void writeFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The first of the items named prefix + 0, 1, … that says `text` (exactly, or at its start).
QQuickItem *saying(Walk &walk, const QString &prefix, const QString &text, bool startOnly = false) {
    for (int i = 0; i < 40; ++i) {
        QQuickItem *item = walk.find(prefix + QString::number(i));
        if (!item) continue;
        bool seen = false;
        visit(item, [&](QQuickItem *inner) {
            const QString shown = inner->property("text").toString().trimmed();
            seen = seen || (startOnly ? shown.startsWith(text) : shown == text);
            return seen;
        });
        if (seen) return item;
    }
    return nullptr;
}

void openSettings(Walk &walk) {
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.click("header_settings");
    ASSERT_TRUE(walk.wait("settings_scroll"));
    ASSERT_TRUE(walk.wait("agent_row_0", 30s));
}

TEST(AgentSettingsWalk, AgentsModelsApprovalsAppsAndConnections) {
    if (!qEnvironmentVariableIsEmpty(kAgentSettingsHomeVariable)) GTEST_SKIP() << "the restarted half runs in its own process";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    endpoint.provider().models({"fake-model", "qwen3-coder"});
    SignInBrowserStandIn browser;

    // What this computer has: an MCP server from npm and one skill of the person's.
    const QString everything = mcpServerScript("server-everything", "dist/index.js");
    ASSERT_FALSE(everything.isEmpty()) << "scripts/bootstrap installs the MCP servers from npm";
    const Json config{{"mcpServers", {{"everything", {{"command", nodeProgram().toStdString()}, {"args", {everything.toStdString()}}}}}}};
    writeFile(home + "/.quarnhold/mcp.json", QByteArray::fromStdString(config.dump(2)));
    writeFile(home + "/.claude/skills/tidy-notes/SKILL.md",
              "---\nname: tidy-notes\ndescription: Sorts a folder of notes into dated subfolders.\n---\nMove each note.\n");

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("agents.walk@example.com"));
    if (HasFatalFailure()) return;
    openSettings(walk);
    if (HasFatalFailure()) return;
    walk.shot("a01-settings");

    // A new agent with a picture.
    walk.click("new_agent");
    walk.type(walk.wait("new_agent_name"), "Scout");
    walk.click("new_agent_create");
    QQuickItem *scout = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (scout = saying(walk, "agent_row_", "Scout")) != nullptr; })) << walk.screen().toStdString();
    const QString picture = home + QStringLiteral("/Pictures/scout.png");
    QDir().mkpath(QFileInfo(picture).absolutePath());
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0x3B, 0x82, 0xF6));
    ASSERT_TRUE(image.save(picture));
    AgentSettingsPicturePicker picker(picture);
    platform::Pickers::setCurrent(&picker);
    walk.click(walk.find("agent_face", scout));
    ASSERT_TRUE(walk.waitFor([&] {
        scout = saying(walk, "agent_row_", "Scout");
        QQuickItem *shown = scout ? walk.find("agent_picture", scout) : nullptr;
        return shown != nullptr;
    }, 30s)) << "the picture never showed; " << walk.screen().toStdString();
    platform::Pickers::setCurrent(nullptr);
    walk.shot("a02-new-agent");

    // Its tools: a new agent starts limited to nothing; it may use the first tool only.
    const QString scoutRow = scout->objectName();
    walk.click(walk.find("agent_options_" + scoutRow.mid(QStringLiteral("agent_row_").size())));
    walk.click("menu_scope");
    ASSERT_TRUE(walk.wait("scope_tools"));
    QQuickItem *firstTool = walk.findPrefix("scope_switch_");
    ASSERT_TRUE(firstTool) << walk.screen().toStdString();
    walk.click(firstTool);
    walk.shot("a03-scope");
    walk.click("scope_done");
    ASSERT_TRUE(walk.waitFor([&] {
        scout = saying(walk, "agent_row_", "Scout");
        QQuickItem *line = scout ? walk.find("agent_subtitle", scout) : nullptr;
        return line && line->property("text").toString().startsWith("Limited to");
    })) << walk.screen().toStdString();

    // The chat model from the endpoint's own list.
    walk.click("model_agent");
    QQuickItem *coder = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (coder = saying(walk, "option_", "qwen3-coder", true)) != nullptr; }, 30s)) << walk.screen().toStdString();
    walk.shot("a04-models");
    walk.click(coder);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("model_agent")->property("text").toString().startsWith("qwen3-coder"); }))
        << walk.screen().toStdString();

    // Run automatically.
    walk.click("approval_mode_auto");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("approval_mode_auto")->property("selected").toBool(); }));
    EXPECT_FALSE(walk.find("mode_error"));

    // Test the MCP server, then switch the skill off.
    QQuickItem *app_ = walk.wait("mcp_row_everything", 30s);
    ASSERT_TRUE(app_);
    walk.scrollTo(app_);
    walk.click(walk.find("mcp_test", app_));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *row = walk.find("mcp_row_everything");
        QQuickItem *status = row ? walk.find("mcp_status", row) : nullptr;
        return status && status->property("text").toString().endsWith(" tools");
    }, 60s)) << walk.screen().toStdString();
    QQuickItem *skill = walk.wait("skill_row_tidy-notes");
    ASSERT_TRUE(skill);
    walk.scrollTo(skill);
    walk.click(walk.find("skill_switch", skill));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *row = walk.find("skill_row_tidy-notes");
        QQuickItem *toggle = row ? walk.find("skill_switch", row) : nullptr;
        return toggle && !toggle->property("checked").toBool();
    })) << walk.screen().toStdString();
    walk.shot("a05-this-computer");
    // Remote use is on by default: the screen row says whether a phone can see and drive this screen.
    QQuickItem *screenRow = walk.wait("screen_text");
    ASSERT_TRUE(screenRow);
    walk.scrollTo(screenRow);
    EXPECT_FALSE(screenRow->property("text").toString().isEmpty());
    walk.shot("a05a-screen-and-control");

    // A link the panel refuses: said in the add dialog, which stays open over the sheet.
    QQuickItem *addApp = walk.wait("mcp_add");
    ASSERT_TRUE(addApp);
    walk.scrollTo(addApp);
    walk.click("mcp_add");
    walk.type("mcp_link_field", "http://example.com/mcp.json");
    walk.click("mcp_fetch");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *error = walk.find("mcp_link_error");
        return error && error->isVisible() && error->property("text").toString() == "Use an https:// link.";
    })) << walk.screen().toStdString();
    for (const char *name : {"messengerBar", "snackbarBar"}) {
        auto *under = app.window->findChild<QQuickItem *>(name);
        EXPECT_TRUE(under && !under->isVisible()) << name << ": the window's own bar, under the sheet, stays empty";
    }
    walk.shot("a05b-link-refused-in-dialog");
    QTest::keyClick(app.window, Qt::Key_Escape);
    walk.click("settings_close");

    // Connections: nothing the server can link, and mail it cannot serve.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/connections")), QStringLiteral("[walk]"));
    ASSERT_TRUE(walk.wait("connections_empty"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("email_error") != nullptr; })) << walk.screen().toStdString();
    walk.shot("a06-connections");

    restartInChild(kAgentSettingsHomeVariable, home, QStringLiteral("AgentSettingsWalk.TheLimitIsKeptAfterARestart"),
                   {QString::fromLatin1(server::ModelSettings::BaseUrlVariable), QString::fromLatin1(server::ModelSettings::ModelVariable)});
}

TEST(AgentSettingsWalk, TheLimitIsKeptAfterARestart) {
    const QString home = qEnvironmentVariable(kAgentSettingsHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by AgentsModelsApprovalsAppsAndConnections";
    useHome(home);

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    ASSERT_TRUE(walk.wait("railItem_2", 40s)) << "the returning person did not reach the shell";
    openSettings(walk);
    if (HasFatalFailure()) return;
    QQuickItem *scout = nullptr;
    ASSERT_TRUE(walk.waitFor([&] {
        scout = saying(walk, "agent_row_", "Scout");
        QQuickItem *line = scout ? walk.find("agent_subtitle", scout) : nullptr;
        return line && line->property("text").toString().startsWith("Limited to");
    }, 30s)) << walk.screen().toStdString();
    walk.shot("a07-after-restart");
}

} // namespace
