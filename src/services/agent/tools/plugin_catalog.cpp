/*
 * Builds the JSON catalog that tells the agent which editors, connected apps and skills it can use
 * and which tool opens each one. discoverAgentPlugins awaits the two registries in turn and hands
 * their results to agentPluginCatalog, which picks the preferred browser and then converts each
 * source into entries of one common shape. The raw app and skill lists travel in the same result,
 * beside the converted entries.
 */
#include "services/agent/tools/plugin_catalog.h"

#include "platform/json_fields.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"

namespace qh {

// Goes out only when a preferred browser app was found.
const QString kPluginBrowserGuidance = QStringLiteral(
    "For web tasks, use the enabled BrowserOS integration: load its tools with mcp_tools and call them with "
    "mcp_call; prefer its run tool. Name the session after the task, reuse the task's tabs (at most five), leave "
    "the user's tabs and saved results alone, and observe, act, then verify. If BrowserOS is disconnected, report "
    "it; do not fall back to browse, Chrome or Playwright. Quarnhold editors are not web tasks: open and drive "
    "them only with open_editor / ask_editor (Quarnhold places them in BrowserOS or its own managed browser "
    "automatically), and keep an existing editor job in its owning runtime.");

const QString kPluginNextGuidance = QStringLiteral(
    "For a requested integration, use mcp_tools with its exact app name, then mcp_call. Read a relevant method "
    "with read_skill. Local creative applications are opt-in: use them only when the user explicitly requests "
    "that application. Ordinary content creation uses Quarnhold board, image, studio and music editors.");

namespace {

Json editorPlugin(const char *name) {
    return Json{{"id", std::string("editor:") + name}, {"name", name},          {"kind", "editor"},
                {"enabled", true},                     {"status", "available"}, {"explicitOnly", false},
                {"entrypoint", "ask_editor"}};
}

// The "mcp:" prefix keeps an app and a skill with the same name apart. An app that is not the
// preferred browser is marked explicitOnly; the preferred one is not, and also gets defaultFor.
Json appPlugin(const Json &app, const std::optional<QString> &preferred) {
    const QString key = json::text(app, "key");
    // The optional is tested before it is dereferenced, so with no preferred browser every app
    // compares as false.
    const bool isPreferred = preferred && *preferred == key;
    Json entry{{"id", toStd("mcp:" + key)},
               {"name", toStd(key)},
               {"kind", "mcp"},
               {"enabled", true},
               {"status", json::isTrue(app, "running") ? "running" : "available"},
               {"explicitOnly", !isPreferred}};
    if (isPreferred) entry["defaultFor"] = "browser";
    // A missing count leaves the key out, so the reader can tell "unknown" from a count of 0.
    if (const Json *count = json::present(app, "toolCount")) entry["capabilityCount"] = *count;
    entry["entrypoint"] = "mcp_tools";
    return entry;
}

Json skillPlugin(const Json &skill) {
    const QString name = json::text(skill, "name");
    return Json{{"id", toStd("skill:" + name)},
                {"name", toStd(name)},
                {"kind", "skill"},
                {"enabled", true},
                {"status", "available"},
                {"explicitOnly", false},
                {"summary", json::valueOf(skill, "description")},
                {"entrypoint", "read_skill"}};
}

} // namespace

Json agentPluginCatalog(const Json &apps, const Json &skills) {
    // Chosen once over the whole list, so entries and the preferred_browser block below agree on
    // the same app.
    const std::optional<QString> preferred = preferredBrowserApp(apps);
    Json plugins = Json::array();
    for (const char *editor : {"board", "image", "studio", "music"}) plugins.push_back(editorPlugin(editor));
    // Input that is not an array, such as null, adds no entries here but is still copied into
    // "mcp" below.
    if (apps.is_array())
        for (const Json &app : apps) plugins.push_back(appPlugin(app, preferred));
    if (skills.is_array())
        for (const Json &skill : skills) plugins.push_back(skillPlugin(skill));
    // plugins is moved from here, so entries must be added before this line.
    Json result{{"success", true}, {"protocol_version", 2}, {"plugins", std::move(plugins)}, {"mcp", apps}};
    if (preferred) result["preferred_browser"] = Json{{"app", toStd(*preferred)}, {"guidance", toStd(kPluginBrowserGuidance)}};
    result["skills"] = skills;
    result["next"] = toStd(kPluginNextGuidance);
    return result;
}

QCoro::Task<Json> discoverAgentPlugins() {
    const Json apps = co_await McpRegistry::instance().advertisedApps();
    // Starts only after the apps have arrived; the two lookups do not overlap.
    const Json skills = co_await SkillRegistry::instance().advertisedSkills();
    co_return agentPluginCatalog(apps, skills);
}

} // namespace qh
