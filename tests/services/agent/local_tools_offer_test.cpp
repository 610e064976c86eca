#include <gtest/gtest.h>

#include "services/agent/delegation/agent_registry.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/tool_offering.h"

using namespace qh;

namespace {

QStringList namesOf(const QList<Json> &entries) {
    QStringList out;
    for (const Json &e : entries) out.append(fromStd(e["function"]["name"].get<std::string>()));
    return out;
}

QSet<QString> allNames() {
    const QStringList names = LocalTools::instance().names();
    return QSet<QString>(names.cbegin(), names.cend());
}

// A profile that allows everything, so the active agent of the process plays no part.
const AgentProfile kAnyAgent{.id = "a1", .name = "Any"};

// With group loading and nothing loaded: the core and computer tools and the three always
// offered, in table order, then load_tools.
const QStringList kUngrouped{
    "read", "edit", "write", "glob", "grep", "list_dir", "file_op", "workspace_info", "bash", "python", "web_search",
    "fetch_page", "recall", "sessions", "list_devices", "loops", "manage_tasks", "task", "activity_run", "publish",
    "ask_editor", "get_recent_posts", "directives", "customize_avatar", "editors", "recall_recent_work",
    "research_board", "read_board", "playbook", "video_model_quote", "request_decision", "avatars", "inspect_media",
    "check_editor", "stop_editor", "code", "open_editor", "close_editor", "browse", "plugins", "mcp_tools", "mcp_call",
    "read_skill", "install_from_url", "notify_user", "music_control"};

} // namespace

TEST(LocalToolsOffer, WithoutGroupLoadingEveryKeptToolInTableOrder) {
    const QStringList names = namesOf(localToolsAsProviderJson(kAnyAgent));
    QStringList expected = LocalTools::instance().names();
    expected.removeAll("load_tools");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.size(), 83);

    // Exclusions and a profile's list both narrow it; neither brings load_tools.
    const AgentProfile narrow{.id = "n", .name = "N", .tools = QStringList{"journal", "read", "bash", "load_tools"}};
    EXPECT_EQ(namesOf(localToolsAsProviderJson(narrow, {"bash"})), (QStringList{"read", "journal"}));
}

TEST(LocalToolsOffer, GroupLoadingOrdersLoadedGroupsAfterLoadTools) {
    QStringList expected = kUngrouped;
    expected.append("load_tools");
    EXPECT_EQ(namesOf(localToolsAsProviderJson(kAnyAgent, {}, std::nullopt, QStringList{})), expected);

    expected.append({"video_project", "video_make_shots", "video_make_sound", "video_review", "video_wait",
                     "video_render", "get_song_lyrics", "render_composition", "export_project", "hyperframes_add",
                     "record_app_demo"});
    expected.append({"sense_now", "life_day", "journal", "connectors", "whatsapp", "astrology"});
    EXPECT_EQ(namesOf(localToolsAsProviderJson(kAnyAgent, {}, std::nullopt, QStringList{"video", "life"})), expected);
}

TEST(LocalToolsOffer, EdgesOfTheOffer) {
    const QSet<QString> everything = allNames();
    // Nothing kept: empty without loading, only load_tools once a group is loaded.
    EXPECT_TRUE(localToolsAsProviderJson(kAnyAgent, everything).isEmpty());
    EXPECT_TRUE(localToolsAsProviderJson(kAnyAgent, everything, std::nullopt, QStringList{}).isEmpty());
    EXPECT_EQ(namesOf(localToolsAsProviderJson(kAnyAgent, everything, std::nullopt, QStringList{"video"})),
              (QStringList{"load_tools"}));

    // `only` turns group loading off, even with groups loaded.
    const QSet<QString> only{"journal", "read", "load_tools", "video_render"};
    EXPECT_EQ(namesOf(localToolsAsProviderJson(kAnyAgent, {}, only, QStringList{"video"})),
              (QStringList{"read", "journal", "video_render"}));

    // A profile with an empty list offers nothing, except load_tools once something is loaded.
    const AgentProfile none{.id = "z", .name = "Z", .tools = QStringList{}};
    EXPECT_TRUE(localToolsAsProviderJson(none, {}, std::nullopt, QStringList{}).isEmpty());
    EXPECT_EQ(namesOf(localToolsAsProviderJson(none, {}, std::nullopt, QStringList{"life"})), (QStringList{"load_tools"}));

    // Only core and computer tools kept: nothing is hidden, so no load_tools.
    const AgentProfile coreOnly{.id = "c", .name = "C", .tools = QStringList{"read", "ask_editor", "loops"}};
    EXPECT_EQ(namesOf(localToolsAsProviderJson(coreOnly, {}, std::nullopt, QStringList{})),
              (QStringList{"read", "loops", "ask_editor"}));

    // The entries are the table's own provider JSON.
    const QList<Json> entries = localToolsAsProviderJson(kAnyAgent, {}, QSet<QString>{"load_tools"}, std::nullopt);
    EXPECT_TRUE(entries.isEmpty());
    const QList<Json> one = localToolsAsProviderJson(kAnyAgent, {}, QSet<QString>{"grep"}, std::nullopt);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0], LocalTools::find("grep")->toProviderJson());
}

TEST(LocalToolsOffer, AbsentAgentMeansTheActiveProfile) {
    AgentRegistry &registry = AgentRegistry::instance();
    registry.talkTo(AgentProfile{.id = "w", .name = "Writer", .tools = QStringList{"journal", "read"}});
    const QStringList withGroups = namesOf(localToolsAsProviderJson(std::nullopt, {}, std::nullopt, QStringList{}));
    const QStringList plain = namesOf(localToolsAsProviderJson());
    registry.clearSelected();
    EXPECT_EQ(withGroups, (QStringList{"read", "load_tools"}));
    EXPECT_EQ(plain, (QStringList{"read", "journal"}));
}

TEST(LocalToolsOffer, TheLoopsOfferingOverTheTableMatches) {
    // The loop reaches the same pick through its offering; both must agree round for round.
    ToolOffering offering(LocalTools::instance(), {"bash"});
    Json loadArgs{{"groups", Json::array({"stories", "make"})}};
    offering.load(loadArgs, LocalTools::instance().names());
    ASSERT_EQ(offering.loadedGroups(), (QStringList{"stories", "make"}));
    EXPECT_EQ(offering._offeredTools(false, ToolOffering::Agent{}, {"read"}, /*onDemand=*/true),
              localToolsAsProviderJson(kAnyAgent, {"bash", "read"}, std::nullopt, offering.loadedGroups()));
    EXPECT_EQ(offering._offeredTools(false, ToolOffering::Agent{}),
              localToolsAsProviderJson(kAnyAgent, {"bash"}));
}
