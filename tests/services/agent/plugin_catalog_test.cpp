/*
 * Checks the JSON catalog of plugins that an agent is given, first from hand-written app and skill
 * lists, then from configuration on disk. The pure tests feed agentPluginCatalog and compare key
 * order, entry order and whole entries, so the layout of the JSON is itself pinned. Direct tests
 * of the browser choice and of the front matter parser follow. The last test writes its
 * configuration under the temporary home and sets the disabled lists in the shared KvBox before it
 * runs discoverAgentPlugins, because discovery takes its input from there.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/prefs/kv_box.h"
#include "run_task.h"
#include "services/agent/tools/plugin_catalog.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"
#include "services/chat_side/side_fixture.h"
#include "temp_home.h"

using namespace qh;
using test::keysOf;
using test::runTask;

namespace {

TEST(AgentPluginCatalog, EditorsAloneWhenNothingIsConfigured) {
    const Json catalog = agentPluginCatalog(Json::array(), Json::array());
    // The lists compare in order, so a key that moves fails as well as one that is missing. With
    // no apps given there is no preferred_browser key at all, rather than a null one.
    EXPECT_EQ(keysOf(catalog), QStringList({"success", "protocol_version", "plugins", "mcp", "skills", "next"}));
    EXPECT_EQ(catalog["protocol_version"], 2);
    ASSERT_EQ(catalog["plugins"].size(), 4u);
    EXPECT_EQ(catalog["plugins"][0],
              parseJson(R"({"id":"editor:board","name":"board","kind":"editor","enabled":true,"status":"available","explicitOnly":false,"entrypoint":"ask_editor"})"));
    EXPECT_EQ(catalog["plugins"][3]["id"], "editor:music");
    EXPECT_EQ(catalog["mcp"], Json::array());
    EXPECT_EQ(catalog["next"], toStd(kPluginNextGuidance));
}

TEST(AgentPluginCatalog, ThePreferredBrowserIsTheDefaultAndTheOthersAreExplicitOnly) {
    const Json apps = parseJson(R"([{"key":"Notes","running":true,"toolCount":3},{"key":"Browser-OS","running":false},{"key":"files","running":false}])");
    const Json skills = parseJson(R"([{"name":"carousel-design","description":"Slides."}])");
    const Json catalog = agentPluginCatalog(apps, skills);
    EXPECT_EQ(keysOf(catalog), QStringList({"success", "protocol_version", "plugins", "mcp", "preferred_browser", "skills", "next"}));
    EXPECT_EQ(catalog["preferred_browser"], Json({{"app", "Browser-OS"}, {"guidance", toStd(kPluginBrowserGuidance)}}));
    const Json &plugins = catalog["plugins"];
    // Four editors come first, then the three apps, then the one skill: 4 + 3 + 1 = 8, which puts
    // the apps at 4 to 6 and the skill at 7.
    ASSERT_EQ(plugins.size(), 8u);
    EXPECT_EQ(plugins[4], parseJson(R"({"id":"mcp:Notes","name":"Notes","kind":"mcp","enabled":true,"status":"running","explicitOnly":true,"capabilityCount":3,"entrypoint":"mcp_tools"})"));
    // Without a toolCount in the input, the entry has no capabilityCount; Notes above turns its
    // toolCount of 3 into one.
    EXPECT_EQ(plugins[5], parseJson(R"({"id":"mcp:Browser-OS","name":"Browser-OS","kind":"mcp","enabled":true,"status":"available","explicitOnly":false,"defaultFor":"browser","entrypoint":"mcp_tools"})"));
    EXPECT_EQ(plugins[6]["explicitOnly"], true);
    EXPECT_EQ(plugins[7], parseJson(R"({"id":"skill:carousel-design","name":"carousel-design","kind":"skill","enabled":true,"status":"available","explicitOnly":false,"summary":"Slides.","entrypoint":"read_skill"})"));
    // The input lists come back unchanged beside the flattened plugin entries.
    EXPECT_EQ(catalog["mcp"], apps);
    EXPECT_EQ(catalog["skills"], skills);
}

TEST(PreferredBrowserApp, MatchesBrowserKindsInAnySpellingAndSkipsDisabledOnes) {
    // The first app matches but is disabled, so the second is chosen. It has no key, so its name
    // is both matched and returned, and the underscore and capitals do not prevent the match.
    EXPECT_EQ(preferredBrowserApp(parseJson(R"([{"key":"Browser OS","enabled":false},{"name":"my_BrowserClaw"}])")),
              std::optional<QString>("my_BrowserClaw"));
    // Neither half of the name is enough alone.
    EXPECT_EQ(preferredBrowserApp(parseJson(R"([{"key":"browser"},{"key":"os"}])")), std::nullopt);
}

TEST(SkillFile, FrontMatterRules) {
    // One text holds several rules: a blank line and indent before the opening fence are accepted,
    // both kinds of quotes are stripped, and a comma inside parentheses does not split a tool. The
    // inline list thus gives two tools, and the dashed line after it adds Write as the third.
    const auto skill = SkillRegistry::parse(
        "\n  ---\nname: \"carousel\"\ndescription: 'Make slides'\nallowed-tools: [Read, Bash(git add, git commit)]\n  - Write\n---\nBody",
        "/d", "quarnhold");
    ASSERT_TRUE(skill);
    EXPECT_EQ(skill->name, "carousel");
    EXPECT_EQ(skill->description, "Make slides");
    EXPECT_EQ(skill->allowedTools, QStringList({"Read", "Bash(git add, git commit)", "Write"}));
    EXPECT_FALSE(SkillRegistry::parse("---\nname: x\ndescription: y\n", "/d", "quarnhold"));  // never closed
    EXPECT_FALSE(SkillRegistry::parse("---\nname: x\n---\n", "/d", "quarnhold"));             // no description
}

// The registries read this computer's own configuration under the home folder.
TEST(AgentPluginCatalog, DiscoversTheEnabledAppsAndSkillsOfThisComputer) {
    const QString home = test::TempHome::current()->path();
    QDir().mkpath(home + "/.quarnhold/skills/life");
    QFile mcp(home + "/.quarnhold/mcp.json");
    ASSERT_TRUE(mcp.open(QIODevice::WriteOnly));
    mcp.write(R"({"mcpServers":{"browseros":{"type":"http","url":"http://x"},"off":{"command":"y"}}})");
    // Closing flushes what QFile has buffered, so the whole text is on disk before discovery reads
    // it.
    mcp.close();
    QFile skill(home + "/.quarnhold/skills/life/SKILL.md");
    ASSERT_TRUE(skill.open(QIODevice::WriteOnly));
    // 301 characters is one more than the catalog keeps: 300 stay and an ellipsis follows.
    skill.write("---\nname: life\ndescription: " + QByteArray(301, 'a') + "\n---\n");
    skill.close();
    platform::prefs::KvBox::instance().setStringList(McpRegistry::DisabledKey, {"off"});
    // The skills that ship with the app are switched off, so that only this one is listed.
    platform::prefs::KvBox::instance().setStringList(SkillRegistry::DisabledKey, SkillRegistry::shippedNames());

    const Json catalog = runTask(discoverAgentPlugins());
    EXPECT_EQ(catalog["mcp"], parseJson(R"([{"key":"browseros","running":false}])"));
    EXPECT_EQ(catalog["preferred_browser"]["app"], "browseros");
    ASSERT_EQ(catalog["skills"].size(), 1u);
    EXPECT_EQ(catalog["skills"][0]["description"], toStd(QString(300, 'a') + "…"));
    // The box is shared through instance(), so the disabled apps are cleared for whatever runs
    // next in this process.
    platform::prefs::KvBox::instance().setStringList(McpRegistry::DisabledKey, {});
}

} // namespace
