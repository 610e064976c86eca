#include "services/agent/tools/tool_loading.h"

#include <QHash>

#include "platform/text/text_forms.h"

namespace qh {

namespace {


const QList<std::pair<QString, QString>> &groupOverrides() {
    // Tool to group, consulted before everything else.
    static const QList<std::pair<QString, QString>> map = [] {
        const ToolLoading::Groups byGroup{
            {QStringLiteral("computer"), QStringList{
                QStringLiteral("read"), QStringLiteral("edit"), QStringLiteral("write"), QStringLiteral("glob"),
                QStringLiteral("grep"), QStringLiteral("list_dir"), QStringLiteral("file_op"),
                QStringLiteral("workspace_info"), QStringLiteral("bash"), QStringLiteral("python"),
                QStringLiteral("code"), QStringLiteral("browse"), QStringLiteral("plugins"),
                QStringLiteral("install_from_url"), QStringLiteral("notify_user"),
            }},
            {QStringLiteral("core"), QStringList{
                QStringLiteral("fetch_page"), QStringLiteral("recall"), QStringLiteral("task"),
                QStringLiteral("close_editor"),
            }},
            {QStringLiteral("social"), QStringList{
                QStringLiteral("draft_post"), QStringLiteral("social_post_browser"),
                QStringLiteral("account_sign_in"), QStringLiteral("linkedin_sponsor_browser"),
            }},
            {QStringLiteral("life"), QStringList{
                QStringLiteral("life_day"), QStringLiteral("journal"), QStringLiteral("whatsapp"),
            }}
        };
        QList<std::pair<QString, QString>> out;
        for (const auto &[group, tools] : byGroup) {
            for (const QString &tool : tools) out.append({tool, group});
        }
        return out;
    }();
    return map;
}

QString joined(const QStringList &names) { return names.join(QStringLiteral(", ")); }

} // namespace

const ToolLoading::Groups &ToolLoading::_groupTools() {
    static const Groups groups{
        {QStringLiteral("activity"), QStringList{
            QStringLiteral("loops"), QStringLiteral("calendar"),
        }},
        {QStringLiteral("social"), QStringList{
            QStringLiteral("publish"), QStringLiteral("draft_social_interaction"),
            QStringLiteral("content_plan"), QStringLiteral("content_schedule"),
            QStringLiteral("content_ideas"), QStringLiteral("sheet_post"), QStringLiteral("get_post_comments"),
            QStringLiteral("get_social_activity"), QStringLiteral("sync_social_analytics"),
            QStringLiteral("social_scraper"), QStringLiteral("ads_management"), QStringLiteral("blog_post"),
            QStringLiteral("fetch_inspiration_tone"), QStringLiteral("social_media_upload"),
            QStringLiteral("manage_scheduled_posts"),
        }},
        {QStringLiteral("feed"), QStringList{
            QStringLiteral("feed_timeline"), QStringLiteral("feed_comments"), QStringLiteral("feed_post"),
            QStringLiteral("feed_comment"), QStringLiteral("feed_like"), QStringLiteral("feed_follow"),
            QStringLiteral("feed_delete"),
        }},
        {QStringLiteral("make"), QStringList{
            QStringLiteral("image_generation"), QStringLiteral("music_generation"),
            QStringLiteral("meditation_generation"), QStringLiteral("carousel_generation"),
            QStringLiteral("gen_catalog"), QStringLiteral("gen_scene_audio"), QStringLiteral("voice_catalog"),
            QStringLiteral("model_guide"), QStringLiteral("model_note"), QStringLiteral("video_model_quote"),
            QStringLiteral("music_track_search"), QStringLiteral("transcribe"),
        }},
        {QStringLiteral("video"), QStringList{
            QStringLiteral("manage_project"), QStringLiteral("create_media"),
            QStringLiteral("add_library_media"), QStringLiteral("add_slide"), QStringLiteral("add_text"),
            QStringLiteral("cut_by_transcript"), QStringLiteral("record_on_phone"),
            QStringLiteral("present_screenplay"), QStringLiteral("start_music_video"),
            QStringLiteral("start_project_from_media"), QStringLiteral("materialize_media"),
            QStringLiteral("measure_audio"), QStringLiteral("export_video"),
            QStringLiteral("make_video_project"), QStringLiteral("render_video"),
            QStringLiteral("video_project"), QStringLiteral("video_make_shots"),
            QStringLiteral("video_make_sound"), QStringLiteral("video_review"), QStringLiteral("video_wait"),
            QStringLiteral("video_render"), QStringLiteral("sync_project_media"),
            QStringLiteral("publish_project_assets"), QStringLiteral("read_screenplay"),
            QStringLiteral("app_demo"), QStringLiteral("app_demo_compose"), QStringLiteral("app_demo_scout"),
            QStringLiteral("hyperframes"), QStringLiteral("get_song_lyrics"), QStringLiteral("recordings"),
            QStringLiteral("export_project"), QStringLiteral("render_composition"),
            QStringLiteral("record_app_demo"), QStringLiteral("hyperframes_add"),
        }},
        {QStringLiteral("work"), QStringList{
            QStringLiteral("read_project"), QStringLiteral("read_image_project"),
            QStringLiteral("recall_past_projects"), QStringLiteral("duplicate_project"),
            QStringLiteral("rename_project"),
        }},
        {QStringLiteral("library"), QStringList{
            QStringLiteral("search_library"), QStringLiteral("list_local_files"),
            QStringLiteral("local_files"), QStringLiteral("mark_media_library_asset"),
            QStringLiteral("rate_media_library_asset"), QStringLiteral("use_media_library_asset"),
            QStringLiteral("import_web_media"), QStringLiteral("find_web_media"),
            QStringLiteral("fetch_to_library"), QStringLiteral("read_document"), QStringLiteral("read_file"),
            QStringLiteral("library_search"), QStringLiteral("library_thumb"),
            QStringLiteral("library_promote"),
        }},
        {QStringLiteral("catalog"), QStringList{
            QStringLiteral("collections"), QStringLiteral("collection_publish"),
            QStringLiteral("episode_delete"), QStringLiteral("series_pricing"),
            QStringLiteral("series_insights"), QStringLiteral("publish_item"), QStringLiteral("save_track"),
            QStringLiteral("set_track_cover"), QStringLiteral("regenerate_cover"),
        }},
        {QStringLiteral("courses"), QStringList{
            QStringLiteral("courses"), QStringLiteral("course_publish"), QStringLiteral("course_funnel"),
            QStringLiteral("course_emails"),
        }},
        {QStringLiteral("avatar"), QStringList{
            QStringLiteral("avatar_profile"), QStringLiteral("avatar_delete"),
            QStringLiteral("avatar_automation"), QStringLiteral("avatar_journal"),
            QStringLiteral("avatar_life"), QStringLiteral("avatar_memory"),
            QStringLiteral("find_avatars_in_sync"),
        }},
        {QStringLiteral("stories"), QStringList{
            QStringLiteral("stories"), QStringLiteral("story_create"), QStringLiteral("story_publish"),
            QStringLiteral("story_update"), QStringLiteral("story_redraw_picture"),
        }},
        {QStringLiteral("life"), QStringList{
            QStringLiteral("journal_search"), QStringLiteral("recall_journal"),
            QStringLiteral("get_inner_state"), QStringLiteral("get_inner_story"),
            QStringLiteral("get_user_wellness_state"), QStringLiteral("life_track"),
            QStringLiteral("sense_now"), QStringLiteral("astrology"), QStringLiteral("coaching"),
            QStringLiteral("connectors"), QStringLiteral("whatsapp_learn"), QStringLiteral("whatsapp_status"),
            QStringLiteral("whatsapp_link"), QStringLiteral("whatsapp_unlink"),
            QStringLiteral("whatsapp_settings"), QStringLiteral("whatsapp_chats"),
            QStringLiteral("whatsapp_read"), QStringLiteral("whatsapp_search"),
            QStringLiteral("whatsapp_send"), QStringLiteral("whatsapp_leads"),
            QStringLiteral("whatsapp_sales"), QStringLiteral("whatsapp_connect"),
        }},
        {QStringLiteral("blocks"), QStringList{
            QStringLiteral("find_blocks"), QStringLiteral("get_block"), QStringLiteral("browse_shared_blocks"),
            QStringLiteral("use_shared_block"), QStringLiteral("publish_block"),
            QStringLiteral("delete_block"), QStringLiteral("list_blocks"), QStringLiteral("save_block"),
        }},
        {QStringLiteral("computer"), QStringList{
            QStringLiteral("run_command"), QStringLiteral("run_python"), QStringLiteral("browser_use"),
            QStringLiteral("mcp_tools"), QStringLiteral("mcp_call"), QStringLiteral("gen_install"),
            QStringLiteral("gen_start"), QStringLiteral("gen_status"), QStringLiteral("gen_restart"),
            QStringLiteral("gen_cancel"), QStringLiteral("gen_adopt"), QStringLiteral("gen_maintenance"),
            QStringLiteral("android_create"), QStringLiteral("android_destroy"),
            QStringLiteral("android_list"), QStringLiteral("android_status"),
            QStringLiteral("android_screen_open"), QStringLiteral("android_screen_close"),
            QStringLiteral("android_screen_answer"), QStringLiteral("android_screen_sources"),
            QStringLiteral("music_control"),
        }}
    };
    return groups;
}

const QList<std::pair<QString, QString>> &ToolLoading::_groupDescriptions() {
    static const QList<std::pair<QString, QString>> descriptions{
        {QStringLiteral("activity"),
         QStringLiteral("The person's Activity list and calendar: reminders, tasks, appointments, follow-ups")},
        {QStringLiteral("social"),
         QStringLiteral("Social media: post drafts and schedules, content plans and calendars, ideas, analytics, comments, ads, blog")},
        {QStringLiteral("feed"),
         QStringLiteral("The Quarnhold feed: read posts and comments, post, comment, like, follow")},
        {QStringLiteral("make"),
         QStringLiteral("Make media in one step: pictures, songs, guided meditations, voice and scene audio, carousels; model and voice catalogues, transcription")},
        {QStringLiteral("video"),
         QStringLiteral("Video projects: start or edit a video or song project, screenplay, cuts, music videos, exports, app demos, motion graphics")},
        {QStringLiteral("work"),
         QStringLiteral("The person's other projects: read a video project or image composition, past projects, duplicate, rename")},
        {QStringLiteral("library"),
         QStringLiteral("Files and media library: search and filter the Library, local files, import from the web, read documents")},
        {QStringLiteral("catalog"),
         QStringLiteral("Music catalogue and series: albums, series, seasons, episodes, pricing, covers, publishing tracks")},
        {QStringLiteral("courses"),
         QStringLiteral("Courses the person sells: drafts, lessons, price, on sale, funnel numbers, course emails")},
        {QStringLiteral("avatar"),
         QStringLiteral("Change an avatar: profile, story and brief, reference images, automation, journal, memory, delete")},
        {QStringLiteral("stories"),
         QStringLiteral("Characters and scenarios: read playthroughs, create, edit, redraw, publish")},
        {QStringLiteral("life"),
         QStringLiteral("The person's own life: journal, inner state and wellness, movement and places, coaching, astrology, WhatsApp (their own and a linked business number, with its lead chats; connecting it; which chats became sales), connected apps")},
        {QStringLiteral("blocks"),
         QStringLiteral("Design blocks: find, read, share and reuse motion-graphic and layout blocks")},
        {QStringLiteral("computer"),
         QStringLiteral("The person's own computer and cloud phone: run commands and Python, local generation, browser automation, their apps (MCP), cloud Android, music playback")}
    };
    return descriptions;
}

const QStringList &ToolLoading::_coreTools() {
    static const QStringList tools{
        QStringLiteral("activity_run"), QStringLiteral("ask_editor"), QStringLiteral("ask_linked_editor"),
        QStringLiteral("open_editor"), QStringLiteral("check_editor"), QStringLiteral("stop_editor"),
        QStringLiteral("editors"), QStringLiteral("delegate"), QStringLiteral("sessions"),
        QStringLiteral("list_devices"), QStringLiteral("list_open_tabs"), QStringLiteral("read_open_tab"),
        QStringLiteral("manage_tasks"), QStringLiteral("request_decision"), QStringLiteral("avatars"),
        QStringLiteral("credits"), QStringLiteral("playbook"), QStringLiteral("directives"),
        QStringLiteral("find_skills"), QStringLiteral("use_skill"), QStringLiteral("save_skill"),
        QStringLiteral("web_search"), QStringLiteral("read_page"), QStringLiteral("inspect_media"),
        QStringLiteral("analyze_video"), QStringLiteral("search_media"),
        QStringLiteral("recall_conversations"), QStringLiteral("recall_recent_work"),
        QStringLiteral("calculator"), QStringLiteral("get_recent_posts"), QStringLiteral("customize_avatar"),
        QStringLiteral("read_skill"), QStringLiteral("research_board"), QStringLiteral("read_board"),
    };
    return tools;
}

const QStringList &ToolLoading::_alwaysOffered() {
    static const QStringList tools{
        QStringLiteral("loops"), QStringLiteral("publish"), QStringLiteral("video_model_quote"),
    };
    return tools;
}

const QStringList &ToolLoading::_editorProductionTools() {
    static const QStringList tools{
        QStringLiteral("editors"), QStringLiteral("open_editor"), QStringLiteral("ask_editor"),
        QStringLiteral("check_editor"), QStringLiteral("stop_editor"), QStringLiteral("activity_run"),
        QStringLiteral("read_skill"), QStringLiteral("manage_tasks"), QStringLiteral("notify_user"),
        QStringLiteral("avatars"), QStringLiteral("get_recent_posts"), QStringLiteral("playbook"),
        QStringLiteral("publish"), QStringLiteral("image_generation"), QStringLiteral("draft_post"),
        QStringLiteral("inspect_media"), QStringLiteral("search_library"), QStringLiteral("export_project"),
        QStringLiteral("recall_recent_work"),
    };
    return tools;
}

const QStringList &ToolLoading::_coordinatorTools() {
    static const QStringList tools{
        QStringLiteral("editors"), QStringLiteral("open_editor"), QStringLiteral("ask_editor"),
        QStringLiteral("check_editor"), QStringLiteral("stop_editor"), QStringLiteral("activity_run"),
        QStringLiteral("publish"), QStringLiteral("inspect_media"), QStringLiteral("search_library"),
        QStringLiteral("export_project"), QStringLiteral("whatsapp"), QStringLiteral("image_generation"),
        QStringLiteral("draft_post"), QStringLiteral("video_model_quote"), QStringLiteral("video_project"),
        QStringLiteral("video_make_shots"), QStringLiteral("video_make_sound"), QStringLiteral("video_review"),
        QStringLiteral("video_wait"), QStringLiteral("video_render"), QStringLiteral("avatars"),
        QStringLiteral("get_recent_posts"), QStringLiteral("playbook"), QStringLiteral("recall_recent_work"),
        QStringLiteral("read_skill"), QStringLiteral("manage_tasks"), QStringLiteral("notify_user"),
        QStringLiteral("loops"), QStringLiteral("web_search"), QStringLiteral("fetch_page"),
        QStringLiteral("plugins"), QStringLiteral("mcp_tools"), QStringLiteral("mcp_call"),
    };
    return tools;
}

QString ToolLoading::groupOf(const QString &tool) {
    // First match wins: overrides, then the core list, then the group table in its order.
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> out;
        for (const auto &[name, group] : groupOverrides()) out.insert(name, group);
        for (const QString &name : _coreTools()) {
            if (!out.contains(name)) out.insert(name, QStringLiteral("core"));
        }
        for (const auto &[group, tools] : _groupTools()) {
            for (const QString &name : tools) {
                if (!out.contains(name)) out.insert(name, group);
            }
        }
        return out;
    }();
    return index.value(tool, QStringLiteral("computer"));
}

bool ToolLoading::_inAGroup(const QString &tool) {
    if (_alwaysOffered().contains(tool)) return false;
    const QString group = groupOf(tool);
    return group != QLatin1String("core") && group != QLatin1String("computer");
}

bool ToolLoading::isDeferred(const QString &tool, const QStringList &loadedGroups) {
    if (tool == kLoadTools || !_inAGroup(tool)) return false;
    return !loadedGroups.contains(groupOf(tool));
}

ToolLoading::Groups ToolLoading::groupsOf(const QStringList &tools) {
    Groups out;
    for (const auto &[group, members] : _groupTools()) {
        QStringList names;
        for (const QString &tool : tools) {
            if (_inAGroup(tool) && groupOf(tool) == group) names.append(tool);
        }
        if (!names.isEmpty()) out.append({group, names});
    }
    return out;
}

QStringList ToolLoading::offered(const QStringList &tools, const QStringList &loadedGroups) {
    QStringList names = tools;
    names.removeAll(kLoadTools);
    QStringList out;
    bool anyDeferred = false;
    for (const QString &tool : names) {
        if (!_inAGroup(tool)) out.append(tool);
        else if (isDeferred(tool, loadedGroups)) anyDeferred = true;
    }
    if (anyDeferred || !loadedGroups.isEmpty()) out.append(kLoadTools);
    for (const QString &group : loadedGroups) {
        for (const QString &tool : names) {
            if (_inAGroup(tool) && groupOf(tool) == group) out.append(tool);
        }
    }
    return out;
}

QString ToolLoading::description() {
    QStringList lines;
    for (const auto &[group, text] : _groupDescriptions()) {
        if (group != QLatin1String("computer")) lines.append(QStringLiteral("- ") + group + QStringLiteral(": ") + text);
    }
    return QStringLiteral("Your tool list holds what most work needs. The rest is kept in groups: load a group when "
                          "the job needs it, and its tools are in your list from your next step for the rest of this "
                          "conversation. Load before you say something cannot be done; do not load a group you have "
                          "no use for.\n") +
           lines.join(QLatin1Char('\n'));
}

Json ToolLoading::parameters() {
    Json names = Json::array();
    for (const auto &[group, text] : _groupDescriptions()) {
        if (group != QLatin1String("computer")) names.push_back(toStd(group));
    }
    Json groups = Json::object();
    groups["type"] = "array";
    groups["items"] = Json{{"type", "string"}, {"enum", names}};
    groups["description"] = "The groups to load.";
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = Json{{"groups", groups}};
    schema["required"] = Json::array({"groups"});
    return schema;
}

Json ToolLoading::providerJson() {
    Json function = Json::object();
    function["name"] = toStd(kLoadTools);
    function["description"] = toStd(description());
    function["parameters"] = parameters();
    return Json{{"type", "function"}, {"function", function}};
}

Json ToolLoading::load(const Json &arguments, const QStringList &available, QStringList &loadedGroups) {
    QStringList requested;
    auto take = [&](const QString &name) {
        const QString clean = name.trimmed().toLower();
        if (!clean.isEmpty() && !requested.contains(clean)) requested.append(clean);
    };
    if (arguments.is_object()) {
        if (auto it = arguments.find("groups"); it != arguments.end() && it->is_array()) {
            for (const Json &element : *it) take(platform::text::defaultText(element));
        }
        if (auto it = arguments.find("group"); it != arguments.end() && it->is_string()) {
            take(fromStd(it->get<std::string>()));
        }
    }

    const Groups here = groupsOf(available);
    QStringList hereNames;
    for (const auto &[group, tools] : here) hereNames.append(group);
    if (requested.isEmpty()) {
        return Json{{"success", false},
                    {"error", toStd(QStringLiteral("Say which groups to load: ") + joined(hereNames) +
                                    QLatin1Char('.'))}};
    }

    Json loadedNow = Json::object();
    QStringList alreadyLoaded, notAvailable;
    for (const QString &name : requested) {
        if (loadedGroups.contains(name)) {
            alreadyLoaded.append(name);
            continue;
        }
        const qsizetype at = hereNames.indexOf(name);
        if (at < 0) {
            notAvailable.append(name);
            continue;
        }
        loadedGroups.append(name);
        Json tools = Json::array();
        for (const QString &tool : here.at(at).second) tools.push_back(toStd(tool));
        loadedNow[toStd(name)] = tools;
    }

    auto list = [](const QStringList &names) {
        Json out = Json::array();
        for (const QString &n : names) out.push_back(toStd(n));
        return out;
    };
    Json out = Json::object();
    out["success"] = !loadedNow.empty() || !alreadyLoaded.isEmpty();
    if (!loadedNow.empty()) out["loaded"] = loadedNow;
    if (!alreadyLoaded.isEmpty()) out["already_loaded"] = list(alreadyLoaded);
    if (!notAvailable.isEmpty()) {
        out["not_available"] = list(notAvailable);
        out["note_not_available"] = toStd(QStringLiteral("Nothing to load under ") + joined(notAvailable) +
                                          QStringLiteral(" on this computer. The groups here are: ") +
                                          joined(hereNames) + QLatin1Char('.'));
    }
    if (!loadedNow.empty()) {
        out["note"] = "These tools are in your list from your next step. Call them then, with the arguments their "
                      "definitions ask for.";
    }
    return out;
}

Json ToolLoading::notLoadedYet(const QString &tool, QStringList &loadedGroups) {
    const QString group = groupOf(tool);
    if (!loadedGroups.contains(group)) loadedGroups.append(group);
    return Json{{"success", false},
                {"not_run", true},
                {"error", toStd(QLatin1Char('"') + tool + QStringLiteral("\" was not in your tool list yet. Its group, \"") +
                                group + QStringLiteral("\", is loaded now: call it again from your next step, with the "
                                                       "arguments its definition asks for."))}};
}

} // namespace qh
