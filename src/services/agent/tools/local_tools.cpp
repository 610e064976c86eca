#include "services/agent/tools/local_tools.h"

#include <QtGlobal>

#include "services/agent/delegation/agent_registry.h"
#include "services/agent/tools/local_tool_rows.h"
#include "services/agent/tools/tool_loading.h"
#include "services/agent/tools/video_route_tools.h"

namespace qh {

namespace {

// The table's order. The video route tools go between the two halves, in their own order.
const char *const kToolsBeforeVideo[] = {
    "read", "edit", "write", "glob", "grep", "list_dir", "file_op", "workspace_info", "bash", "python",
    "web_search", "fetch_page", "sense_now", "life_day", "recall", "journal", "sessions", "list_devices", "loops",
    "connectors", "whatsapp", "astrology", "manage_tasks", "load_tools", "task", "activity_run", "publish",
    "draft_post", "image_generation", "music_generation", "ask_editor", "get_recent_posts",
    "sync_social_analytics", "content_ideas", "stories", "story_create", "story_publish", "story_update",
    "story_redraw_picture", "directives", "customize_avatar", "ads_management", "editors", "recall_recent_work",
    "research_board", "read_board", "playbook", "video_model_quote",
};
const char *const kToolsAfterVideo[] = {
    "model_guide", "search_library", "get_song_lyrics", "request_decision", "avatars", "inspect_media",
    "check_editor", "stop_editor", "code", "open_editor", "close_editor", "browse", "list_blocks", "save_block",
    "render_composition", "export_project", "hyperframes_add", "record_app_demo", "social_post_browser",
    "account_sign_in", "linkedin_sponsor_browser", "plugins", "mcp_tools", "mcp_call", "read_skill",
    "install_from_url", "notify_user",
};

QList<LocalTool> buildLocalTools() {
    QHash<QString, LocalTool> rows;
    for (QList<LocalTool> family : {tool_rows::filesRows(), tool_rows::planningRows(), tool_rows::editorRows(),
                                    tool_rows::mediaRows(), tool_rows::socialRows(), tool_rows::webRows()}) {
        for (LocalTool &tool : family) {
            const QString name = tool.name;
            if (rows.contains(name)) qFatal("kLocalTools: %s is written twice", qPrintable(name));
            rows.insert(name, std::move(tool));
        }
    }
    QList<LocalTool> out;
    auto take = [&rows, &out](const char *name) {
        const auto it = rows.find(QString::fromUtf8(name));
        if (it == rows.end()) qFatal("kLocalTools: no row for %s", name);
        out.append(std::move(it.value()));
        rows.erase(it);
    };
    for (const char *name : kToolsBeforeVideo) take(name);
    out.append(kVideoRouteTools());
    for (const char *name : kToolsAfterVideo) take(name);
    if (!rows.isEmpty()) qFatal("kLocalTools: %s has no place in the order", qPrintable(rows.begin().key()));
    return out;
}

} // namespace

const QList<LocalTool> &kLocalTools() {
    static const QList<LocalTool> tools = buildLocalTools();
    return tools;
}

const QHash<QString, const LocalTool *> &kLocalToolsByName() {
    static const QHash<QString, const LocalTool *> byName = [] {
        QHash<QString, const LocalTool *> out;
        for (const LocalTool &tool : kLocalTools()) out.insert(tool.name, &tool);
        return out;
    }();
    return byName;
}

QStringList offeredLocalToolNames(const QStringList &tableNames, const std::function<bool(const QString &)> &keep,
                                  const std::optional<QStringList> &loadedGroups) {
    QStringList kept;
    for (const QString &name : tableNames) {
        if (name != kLoadTools && (!keep || keep(name))) kept.append(name);
    }
    if (!loadedGroups) return kept;
    return ToolLoading::offered(kept, *loadedGroups);
}

QList<Json> localToolsAsProviderJson(std::optional<AgentProfile> agent, const QSet<QString> &exclude,
                                     const std::optional<QSet<QString>> &only,
                                     const std::optional<QStringList> &loadedGroups) {
    if (!agent) agent = AgentRegistry::instance().active();
    const auto keep = [&](const QString &name) {
        return !exclude.contains(name) && (!only || only->contains(name)) && (!agent || agent->allows(name));
    };
    const QStringList names =
        offeredLocalToolNames(LocalTools::instance().names(), keep, only ? std::nullopt : loadedGroups);
    QList<Json> out;
    out.reserve(names.size());
    for (const QString &name : names) out.append(kLocalToolsByName().value(name)->toProviderJson());
    return out;
}

const LocalTools &LocalTools::instance() {
    static const LocalTools table;
    return table;
}

QStringList LocalTools::names() const {
    static const QStringList names = [] {
        QStringList out;
        for (const LocalTool &tool : kLocalTools()) out.append(tool.name);
        return out;
    }();
    return names;
}

std::optional<Json> LocalTools::providerJson(const QString &name) const {
    const LocalTool *tool = find(name);
    if (!tool) return std::nullopt;
    return tool->toProviderJson();
}

const LocalTool *LocalTools::find(const QString &name) { return kLocalToolsByName().value(name, nullptr); }

} // namespace qh
