/*
 * Decides which of an agent's tools the model sees now and which stay in a named group until it
 * calls `load_tools`. groupOf() merges the local tool table, the core list and the group table
 * into one index, and _inAGroup() and isDeferred() use it to tell visible names from hidden ones.
 * offered() produces the list for a step; load() and notLoadedYet() append to the caller's
 * `loadedGroups`, and the next offered() call shows the added tools. That list is the only state
 * that changes here: the tables are built on first use and then only read.
 */
#include "services/agent/tools/tool_loading.h"

#include <QHash>

#include "platform/text/text_forms.h"
#include "services/agent/tools/local_tools.h"
#include "services/device/dispatcher/device_tool_names.h"

namespace qh {

namespace {

QString joined(const QStringList &names) { return names.join(QStringLiteral(", ")); }

// The table's tools of one offer set, in table order.
const QStringList &offeredIn(ToolSpec::Offer set) {
    // Built once, on the first call, and shared by the three accessors below, which hand out
    // references into it.
    static const QHash<unsigned, QStringList> sets = [] {
        QHash<unsigned, QStringList> out;
        for (const ToolSpec &tool : kLocalTools()) {
            // A tool may carry several offer flags and is then added to each matching set.
            for (ToolSpec::Offer each : {ToolSpec::kAlwaysOffered, ToolSpec::kEditorProduction, ToolSpec::kCoordinator})
                if (tool.offeredIn(each)) out[each].append(tool.name);
        }
        return out;
    }();
    return *sets.constFind(set);
}

} // namespace

// The order of this table is the order in which groupsOf() answers, and when a name stands in two
// groups, groupOf() takes the first. A local tool's group must be spelled as it is here, because
// groupsOf() walks these keys and would leave out a group it does not find. That is why "stories"
// has a row with no names: local tools can still be gathered under it. The names under "computer"
// are never deferred, so they do not come back from groupsOf().
const ToolLoading::Groups &ToolLoading::_groupTools() {
    static const Groups groups{
        {QStringLiteral("activity"), QStringList{
            QStringLiteral("calendar"),
        }},
        {QStringLiteral("social"), QStringList{
            QStringLiteral("draft_social_interaction"), QStringLiteral("content_plan"),
            QStringLiteral("content_schedule"), QStringLiteral("sheet_post"), QStringLiteral("get_post_comments"),
            QStringLiteral("get_social_activity"), QStringLiteral("social_scraper"), QStringLiteral("blog_post"),
            QStringLiteral("fetch_inspiration_tone"), QStringLiteral("social_media_upload"),
            QStringLiteral("manage_scheduled_posts"),
        }},
        {QStringLiteral("feed"), QStringList{
            QStringLiteral("feed_timeline"), QStringLiteral("feed_comments"), QStringLiteral("feed_post"),
            QStringLiteral("feed_comment"), QStringLiteral("feed_like"), QStringLiteral("feed_follow"),
            QStringLiteral("feed_delete"),
        }},
        {QStringLiteral("make"), QStringList{
            QStringLiteral("meditation_generation"), QStringLiteral("carousel_generation"),
            QStringLiteral("gen_catalog"), QStringLiteral("gen_scene_audio"), QStringLiteral("voice_catalog"),
            QStringLiteral("model_note"), QStringLiteral("music_track_search"), QStringLiteral("transcribe"),
        }},
        {QStringLiteral("video"), QStringList{
            QStringLiteral("manage_project"), QStringLiteral("create_media"), QStringLiteral("add_library_media"),
            QStringLiteral("add_slide"), QStringLiteral("add_text"), QStringLiteral("cut_by_transcript"),
            QStringLiteral("record_on_phone"), QStringLiteral("present_screenplay"),
            QStringLiteral("start_music_video"), QStringLiteral("start_project_from_media"),
            QStringLiteral("materialize_media"), QStringLiteral("measure_audio"), QStringLiteral("export_video"),
            QStringLiteral("make_video_project"), QStringLiteral("render_video"),
            QStringLiteral("sync_project_media"), QStringLiteral("publish_project_assets"),
            QStringLiteral("read_screenplay"), QStringLiteral("app_demo"), QStringLiteral("app_demo_compose"),
            QStringLiteral("app_demo_scout"), QStringLiteral("hyperframes"), QStringLiteral("recordings"),
        }},
        {QStringLiteral("work"), QStringList{
            QStringLiteral("read_project"), QStringLiteral("read_image_project"),
            QStringLiteral("recall_past_projects"), QStringLiteral("duplicate_project"),
            QStringLiteral("rename_project"),
        }},
        {QStringLiteral("library"), QStringList{
            QStringLiteral("list_local_files"), device_tool::kLocalFiles,
            QStringLiteral("mark_media_library_asset"), QStringLiteral("rate_media_library_asset"),
            QStringLiteral("use_media_library_asset"), QStringLiteral("import_web_media"),
            QStringLiteral("find_web_media"), QStringLiteral("fetch_to_library"), QStringLiteral("read_document"),
            QStringLiteral("read_file"), QStringLiteral("library_search"), QStringLiteral("library_thumb"),
            QStringLiteral("library_promote"),
        }},
        {QStringLiteral("catalog"), QStringList{
            QStringLiteral("collections"), QStringLiteral("collection_publish"), QStringLiteral("episode_delete"),
            QStringLiteral("series_pricing"), QStringLiteral("series_insights"), QStringLiteral("publish_item"),
            QStringLiteral("save_track"), QStringLiteral("set_track_cover"), QStringLiteral("regenerate_cover"),
        }},
        {QStringLiteral("courses"), QStringList{
            QStringLiteral("courses"), QStringLiteral("course_publish"), QStringLiteral("course_funnel"),
            QStringLiteral("course_emails"),
        }},
        {QStringLiteral("avatar"), QStringList{
            QStringLiteral("avatar_profile"), QStringLiteral("avatar_delete"), QStringLiteral("avatar_automation"),
            QStringLiteral("avatar_journal"), QStringLiteral("avatar_life"), QStringLiteral("avatar_memory"),
            QStringLiteral("find_avatars_in_sync"),
        }},
        {QStringLiteral("stories"), QStringList{}},
        {QStringLiteral("life"), QStringList{
            QStringLiteral("journal_search"), QStringLiteral("recall_journal"), QStringLiteral("get_inner_state"),
            QStringLiteral("get_inner_story"), QStringLiteral("get_user_wellness_state"),
            QStringLiteral("life_track"), QStringLiteral("coaching"), QStringLiteral("whatsapp_learn"),
            QStringLiteral("whatsapp_status"), QStringLiteral("whatsapp_link"), QStringLiteral("whatsapp_unlink"),
            QStringLiteral("whatsapp_settings"), QStringLiteral("whatsapp_chats"), QStringLiteral("whatsapp_read"),
            QStringLiteral("whatsapp_search"), QStringLiteral("whatsapp_send"), QStringLiteral("whatsapp_leads"),
            QStringLiteral("whatsapp_sales"), QStringLiteral("whatsapp_connect"),
        }},
        {QStringLiteral("blocks"), QStringList{
            QStringLiteral("find_blocks"), QStringLiteral("get_block"), QStringLiteral("browse_shared_blocks"),
            QStringLiteral("use_shared_block"), QStringLiteral("publish_block"), QStringLiteral("delete_block"),
        }},
        {QStringLiteral("computer"), QStringList{
            QStringLiteral("run_command"), QStringLiteral("run_python"), QStringLiteral("browser_use"),
            QStringLiteral("gen_install"), QStringLiteral("gen_start"), QStringLiteral("gen_status"),
            QStringLiteral("gen_restart"), QStringLiteral("gen_cancel"), QStringLiteral("gen_adopt"),
            QStringLiteral("gen_maintenance"), QStringLiteral("android_create"), QStringLiteral("android_destroy"),
            QStringLiteral("android_list"), QStringLiteral("android_status"), QStringLiteral("android_screen_open"),
            QStringLiteral("android_screen_close"), QStringLiteral("android_screen_answer"),
            QStringLiteral("android_screen_sources"), QStringLiteral("music_control"),
        }}
    };
    return groups;
}

// A second table with the same keys as the group table. description() and parameters() read the
// group names from here while load() checks them against the other table, so a group added to one
// needs its row in the other. Both readers skip the "computer" row.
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
    static const QStringList tools = [] {
        QStringList out{
            QStringLiteral("ask_linked_editor"), QStringLiteral("delegate"), QStringLiteral("list_open_tabs"),
            QStringLiteral("read_open_tab"), QStringLiteral("credits"), QStringLiteral("find_skills"),
            QStringLiteral("use_skill"), QStringLiteral("save_skill"), QStringLiteral("read_page"),
            QStringLiteral("analyze_video"), QStringLiteral("search_media"), QStringLiteral("recall_conversations"),
            QStringLiteral("calculator"),
        };
        // Local tools join by their flag, after the fixed names. The flag only puts them on this
        // list; groupOf() still goes by the group in their own row.
        for (const ToolSpec &tool : kLocalTools()) {
            if (tool.offeredIn(ToolSpec::kCoreListed)) out.append(tool.name);
        }
        return out;
    }();
    return tools;
}

// _inAGroup() checks this set first, so a tool in it stays visible even when its row names a group
// that can be deferred.
const QStringList &ToolLoading::_alwaysOffered() { return offeredIn(ToolSpec::kAlwaysOffered); }

// offered() reads neither this set nor the coordinator set.
const QStringList &ToolLoading::_editorProductionTools() { return offeredIn(ToolSpec::kEditorProduction); }

const QStringList &ToolLoading::_coordinatorTools() { return offeredIn(ToolSpec::kCoordinator); }

// Answers from an index built on the first call, so a lookup does not search the tables again. For
// example, "feed_like" gives "feed" through the group table unless a local row or the core list
// claims it first. The fallback matters: _inAGroup() treats "computer" as never deferred, so a
// tool that no table knows stays in the model's list instead of being hidden in a group nobody
// could load.
QString ToolLoading::groupOf(const QString &tool) {
    // The table's tools carry their group; the server's are found in the core list, then the
    // group table in its order.
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> out;
        for (const ToolSpec &row : kLocalTools()) out.insert(row.name, row.group);
        // The core list also holds local names, which already have an entry from their row. The
        // check keeps that entry, so a local tool is "core" only if its row says so.
        for (const QString &name : _coreTools()) {
            if (!out.contains(name)) out.insert(name, QStringLiteral("core"));
        }
        // The first group to list a name keeps it, and names already indexed are left as they are.
        for (const auto &[group, tools] : _groupTools()) {
            for (const QString &name : tools) {
                if (!out.contains(name)) out.insert(name, group);
            }
        }
        return out;
    }();
    return index.value(tool, QStringLiteral("computer"));
}

// False for three kinds of tool: those always offered, the core ones, and those of "computer". The
// other methods rely on this one test to decide what may be hidden, so a new group that must stay
// visible has to be excluded here.
bool ToolLoading::_inAGroup(const QString &tool) {
    if (_alwaysOffered().contains(tool)) return false;
    const QString group = groupOf(tool);
    return group != QLatin1String("core") && group != QLatin1String("computer");
}

// With nothing loaded, a tool of the "feed" group is deferred; once `loadedGroups` holds "feed" it
// is not. `load_tools` is ruled out by name, because hiding it would leave the model no way to
// load anything.
bool ToolLoading::isDeferred(const QString &tool, const QStringList &loadedGroups) {
    if (tool == kLoadTools || !_inAGroup(tool)) return false;
    return !loadedGroups.contains(groupOf(tool));
}

// The outer loop over the table fixes the order of the groups, and the inner one keeps the tools
// in the order given. Whether a group is already loaded plays no part, so load() can use the
// result as the full set of groups available to the agent.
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

// Builds the list in three parts: the tools that are never deferred, then `load_tools`, then the
// loaded groups. Given credits, feed_like and course_emails with "feed" loaded, and each grouped
// as in the tables above, it returns credits, load_tools, feed_like; course_emails stays hidden.
// For the same tools, loading one more group only adds names at the end and leaves the earlier
// ones in place.
QStringList ToolLoading::offered(const QStringList &tools, const QStringList &loadedGroups) {
    QStringList names = tools;
    // Taken out first so that the name appears at most once, at its own place, and not at all when
    // there is nothing to load.
    names.removeAll(kLoadTools);
    QStringList out;
    bool anyDeferred = false;
    for (const QString &tool : names) {
        if (!_inAGroup(tool)) out.append(tool);
        else if (isDeferred(tool, loadedGroups)) anyDeferred = true;
    }
    // Stays in the list after the last group is loaded, since `loadedGroups` is no longer empty
    // then.
    if (anyDeferred || !loadedGroups.isEmpty()) out.append(kLoadTools);
    for (const QString &group : loadedGroups) {
        for (const QString &tool : names) {
            // The first test keeps out tools that the loop above has already added, such as an
            // always offered tool whose row names this group. A loaded group with no tools among
            // the given names adds nothing.
            if (_inAGroup(tool) && groupOf(tool) == group) out.append(tool);
        }
    }
    return out;
}

// The text is the same for each agent and does not depend on the tools it has. A group that is
// listed here but has no tools for this agent is answered by load() under `not_available`.
QString ToolLoading::description() {
    QStringList lines;
    for (const auto &[group, text] : _groupDescriptions()) {
        // Its tools are never deferred, so there would be nothing to load.
        if (group != QLatin1String("computer")) lines.append(QStringLiteral("- ") + group + QStringLiteral(": ") + text);
    }
    return QStringLiteral("Your tool list holds what most work needs. The rest is kept in groups: load a group when "
                          "the job needs it, and its tools are in your list from your next step for the rest of this "
                          "conversation. Load before you say something cannot be done; do not load a group you have "
                          "no use for.\n") +
           lines.join(QLatin1Char('\n'));
}

// The enum uses the same table and the same filter as description(), so the model can pick just
// the names it was told about.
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

// Works in three steps: collect the requested names, sort each into loaded now, already loaded or
// not available, then report the lists that are not empty. Only a name from the first kind changes
// `loadedGroups`. The tools themselves appear when the caller next builds its list with offered(),
// which is why the answer tells the model to call them from its next step.
Json ToolLoading::load(const Json &arguments, const QStringList &available, QStringList &loadedGroups) {
    QStringList requested;
    // Cleans a name and drops repeats, so " Feed " and "feed" count as one request.
    auto take = [&](const QString &name) {
        const QString clean = name.trimmed().toLower();
        if (!clean.isEmpty() && !requested.contains(clean)) requested.append(clean);
    };
    // More lenient than the schema: a single `group` string is accepted next to the `groups`
    // array, and both are merged. Values of another shape are passed over, and if no name is left
    // the model gets the list of groups to choose from.
    if (arguments.is_object()) {
        if (auto it = arguments.find("groups"); it != arguments.end() && it->is_array()) {
            for (const Json &element : *it) take(platform::text::defaultText(element));
        }
        if (auto it = arguments.find("group"); it != arguments.end() && it->is_string()) {
            take(fromStd(it->get<std::string>()));
        }
    }

    // Holds just the groups in which this agent has at least one deferrable tool. `hereNames` runs
    // parallel to it, so a position found in one is valid in the other.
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
        // Checked before availability, so a group loaded earlier is reported as loaded even if the
        // agent has none of its tools now.
        if (loadedGroups.contains(name)) {
            alreadyLoaded.append(name);
            continue;
        }
        // "computer" also ends as not available, because groupsOf() never returns it.
        const qsizetype at = hereNames.indexOf(name);
        if (at < 0) {
            notAvailable.append(name);
            continue;
        }
        // Added once at most, since repeats were dropped and loaded names skipped. A double entry
        // would make offered() list the group's tools twice.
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
    // One usable name is enough: asking for "feed" and an unknown name succeeds when "feed" is
    // available, and the other goes under `not_available`. Asking for the unknown name alone
    // fails.
    out["success"] = !loadedNow.empty() || !alreadyLoaded.isEmpty();
    if (!loadedNow.empty()) out["loaded"] = loadedNow;
    if (!alreadyLoaded.isEmpty()) out["already_loaded"] = list(alreadyLoaded);
    if (!notAvailable.isEmpty()) {
        out["not_available"] = list(notAvailable);
        out["note_not_available"] = toStd(QStringLiteral("Nothing to load under ") + joined(notAvailable) +
                                          QStringLiteral(" on this computer. The groups here are: ") +
                                          joined(hereNames) + QLatin1Char('.'));
    }
    // Left out when the groups were all loaded before, as their tools are already in the list.
    if (!loadedNow.empty()) {
        out["note"] = "These tools are in your list from your next step. Call them then, with the arguments their "
                      "definitions ask for.";
    }
    return out;
}

// The call is refused, not carried out late, because the model wrote its arguments without having
// seen the tool's definition. `not_run` states that nothing happened, so repeating the call does
// not do the work twice. Unlike load(), this takes the group as it is, without checking it against
// the agent's available tools.
Json ToolLoading::notLoadedYet(const QString &tool, QStringList &loadedGroups) {
    const QString group = groupOf(tool);
    // The whole group is loaded, not just this tool, and the check keeps it from being entered
    // twice when several such calls come in one step.
    if (!loadedGroups.contains(group)) loadedGroups.append(group);
    return Json{{"success", false},
                {"not_run", true},
                {"error", toStd(QLatin1Char('"') + tool + QStringLiteral("\" was not in your tool list yet. Its group, \"") +
                                group + QStringLiteral("\", is loaded now: call it again from your next step, with the "
                                                       "arguments its definition asks for."))}};
}

} // namespace qh
