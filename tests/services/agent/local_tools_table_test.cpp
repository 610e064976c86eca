/*
 * Compares the table behind kLocalTools() with a copy written out by hand in kRows, then looks at
 * the schemas, shared texts, approvals and groups of the same entries. The row test matches by
 * index, so the order of kRows is part of what is checked. The later tests reach the table by
 * other ways in, such as LocalTools::find, LocalToolRunner and ToolLoading, and expect them to
 * agree with it. Adding or moving a tool means changing kRows, the counts of 84 and, when it sits
 * ahead of the video tools, the offset 48 together.
 */
#include <gtest/gtest.h>
#include <QSet>

#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/tool_loading.h"
#include "services/device/dispatcher/device_tool_spec.h"
#include "services/agent/tools/local_tool_rows.h"

using namespace qh;

namespace {

// Bit values, so one row can carry both: astrology has RO | Slow, which is 3. Combining two of
// them gives an int, which is why Row stores int and not Flag.
enum Flag { None = 0, RO = 1, Slow = 2 };

struct Row {
    const char *name;
    int flags;
    // The tag expected from route() when it is called with an empty argument object. A route that
    // looks at its arguments is pinned here for that one input.
    const char *tag;
};

// The table in its order: name, flags, and the tag its route gives.
const Row kRows[] = {
    {"read", RO, "local_files"},
    {"edit", None, "local_files"},
    {"write", None, "local_files"},
    {"glob", RO, "local_files"},
    {"grep", RO, "local_files"},
    {"list_dir", RO, "local_files"},
    {"file_op", None, "local_files"},
    {"workspace_info", RO, "local_files"},
    {"bash", Slow, "run_command"},
    {"python", Slow, "run_python"},
    {"web_search", RO, "__web_search__"},
    {"fetch_page", RO, "__fetch_page__"},
    {"sense_now", RO, "sense_now"},
    {"life_day", RO, "life_day"},
    {"recall", RO, "__recall__"},
    {"journal", RO, "__journal__"},
    {"sessions", Slow, "__sessions__"},
    {"list_devices", None, "__server_user__"},
    {"loops", None, "__server_user__"},
    {"connectors", None, "__server_user__"},
    {"whatsapp", None, "__server_user__"},
    {"astrology", RO | Slow, "__astrology__"},
    {"manage_tasks", None, "__todos__"},
    {"load_tools", None, "__load_tools__"},
    {"task", None, "__task__"},
    {"activity_run", None, "__website__"},
    {"publish", Slow, "__publish__"},
    {"draft_post", Slow, "__draft_post__"},
    {"image_generation", Slow, "__image__"},
    {"music_generation", Slow, "__song__"},
    {"ask_editor", None, "__editor__"},
    {"get_recent_posts", RO, "__server__"},
    {"sync_social_analytics", Slow, "__server__"},
    {"content_ideas", Slow, "__server__"},
    {"stories", None, "__server__"},
    {"story_create", Slow, "__server__"},
    {"story_publish", None, "__server__"},
    {"story_update", None, "__server__"},
    {"story_redraw_picture", Slow, "__server__"},
    {"directives", None, "__server__"},
    {"customize_avatar", None, "__server__"},
    {"ads_management", None, "__server__"},
    {"editors", RO, "__website__"},
    {"recall_recent_work", RO, "__website__"},
    {"research_board", None, "__website__"},
    {"read_board", RO, "__website__"},
    {"playbook", RO, "__website__"},
    {"video_model_quote", RO, "__website__"},
    {"video_project", None, "__website__"},
    {"video_make_shots", None, "__website__"},
    {"video_make_sound", None, "__website__"},
    {"video_review", None, "__website__"},
    {"video_wait", Slow, "__video_driver__"},
    {"video_render", Slow, "__video_driver__"},
    {"model_guide", RO, "__website__"},
    {"search_library", RO, "__website__"},
    {"get_song_lyrics", RO, "__website__"},
    {"request_decision", None, "__website__"},
    {"avatars", RO, "__avatars__"},
    {"inspect_media", RO, "__inspect__"},
    {"check_editor", RO, "__editor__"},
    {"stop_editor", None, "__editor__"},
    {"code", Slow, "__code__"},
    {"open_editor", Slow, "open_editor"},
    {"close_editor", None, "close_editor"},
    {"browse", Slow, "browser_use"},
    {"list_blocks", RO, "list_blocks"},
    {"save_block", None, "save_block"},
    {"render_composition", Slow, "render_composition"},
    {"export_project", Slow, "export_project"},
    {"hyperframes_add", None, "hyperframes_add"},
    {"record_app_demo", Slow, "record_app_demo"},
    {"social_post_browser", Slow, "social_post_browser"},
    {"account_sign_in", Slow, "account_sign_in"},
    {"linkedin_sponsor_browser", Slow, "linkedin_sponsor_browser"},
    {"plugins", RO, "__plugins__"},
    {"mcp_tools", RO, "mcp_tools"},
    {"mcp_call", None, "mcp_call"},
    {"read_skill", RO, "read_skill"},
    {"install_from_url", None, "install_from_url"},
    {"notify_user", None, "notify_user"},
    {"manage_scheduled_posts", None, "__server_user__"},
    {"fetch_to_library", Slow, "fetch_to_library"},
    {"music_control", None, "music_control"},
};

// Used for membership in the schema test, where order does not matter. The position test keeps its
// own ordered list of the same six names, so a renamed video tool has to be changed in both and in
// kRows.
const QSet<QString> kVideoNames{"video_project", "video_make_shots", "video_make_sound",
                                "video_review",  "video_wait",       "video_render"};

// Expects an array of strings. An element of another type makes get<std::string>() throw, which
// fails the running test instead of skipping the element.
QStringList stringsOf(const Json &array) {
    QStringList out;
    for (const Json &v : array) out.append(fromStd(v.get<std::string>()));
    return out;
}

// Checks one schema node and everything under it; `where` names it in failures.
void checkSchema(const Json &node, const std::string &where) {
    // An ASSERT in this helper returns from the current call alone. The caller goes on with the
    // sibling nodes, so one run can report several broken places.
    ASSERT_TRUE(node.is_object()) << where;
    if (node.contains("anyOf")) {
        // A union node needs no type of its own: its options are checked one by one and the
        // function returns before the type rule below.
        for (const Json &option : node["anyOf"]) checkSchema(option, where + "|anyOf");
        return;
    }
    ASSERT_TRUE(node.contains("type")) << where;
    const std::string type = node["type"].get<std::string>();
    EXPECT_TRUE(type == "string" || type == "integer" || type == "number" || type == "boolean" ||
                type == "object" || type == "array")
        << where << " " << type;
    // A description may be missing, but one that is present must hold some text.
    if (node.contains("description")) EXPECT_FALSE(node["description"].get<std::string>().empty()) << where;
    if (node.contains("enum")) {
        // Enums are limited to string nodes, which also matches what stringsOf can read on the
        // next line.
        EXPECT_EQ(type, "string") << where;
        const QStringList values = stringsOf(node["enum"]);
        EXPECT_FALSE(values.isEmpty()) << where;
        // Turning the list into a set drops repeats, so the sizes differ when a value occurs
        // twice: a, b, a gives 2 against 3.
        EXPECT_EQ(QSet<QString>(values.cbegin(), values.cend()).size(), values.size()) << where;
    }
    if (type == "array") {
        ASSERT_TRUE(node.contains("items")) << where;
        // The path grows with the depth: the elements of an array property p of tool t are
        // reported as "t.p[]", and a field q inside them as "t.p[].q".
        checkSchema(node["items"], where + "[]");
    }
    // An object node without properties is accepted as a free-form object.
    if (type == "object" && node.contains("properties")) {
        const Json &properties = node["properties"];
        ASSERT_TRUE(properties.is_object()) << where;
        for (auto it = properties.begin(); it != properties.end(); ++it) checkSchema(it.value(), where + "." + it.key());
        if (node.contains("required")) {
            EXPECT_FALSE(node["required"].empty()) << where << ": an empty required list is left out";
            for (const QString &name : stringsOf(node["required"]))
                EXPECT_TRUE(properties.contains(toStd(name))) << where << " requires unknown " << name.toStdString();
        }
    }
}

} // namespace

// Walks the table and kRows side by side, then checks that the index by name covers the same
// entries.
TEST(LocalToolsTable, RowsInOrderWithTheirFlagsAndRoutes) {
    const QList<ToolSpec> &tools = kLocalTools();
    // Both sizes are asserted before the loop, because kRows[i] is read with an index that runs
    // over the other list and would otherwise leave the array.
    ASSERT_EQ(tools.size(), 84);
    ASSERT_EQ(std::size(kRows), 84u);
    for (int i = 0; i < tools.size(); ++i) {
        const Row &row = kRows[i];
        const ToolSpec &tool = tools[i];
        SCOPED_TRACE(row.name);
        // The message counts from 1, as the name of the video position test does, while i counts
        // from 0.
        EXPECT_EQ(tool.name, row.name) << "position " << i + 1;
        // Masking with RO leaves 0 or 1 here, and for Slow below 0 or 2. The comparison with 0
        // turns either into the bool the spec holds.
        EXPECT_EQ(tool.readOnly, (row.flags & RO) != 0);
        EXPECT_EQ(tool.slow, (row.flags & Slow) != 0);
        EXPECT_EQ(tool.route(Json::object()).tag, row.tag);
        EXPECT_FALSE(tool.description.trimmed().isEmpty());
    }
    // A name used twice would share one key, so 84 entries here also show that the 84 names
    // differ.
    EXPECT_EQ(kLocalToolsByName().size(), 84);
    for (const ToolSpec &tool : tools) EXPECT_EQ(kLocalToolsByName().value(tool.name), &tool);
}

TEST(LocalToolsTable, VideoRouteToolsSitAtPositions49To54) {
    using namespace tool_rows;
    // These come straight from the functions that build the specs, in the order the table must
    // have them, so the loop can compare index by index.
    const QList<ToolSpec> video{videoProjectSpec(), videoMakeShotsSpec(), videoMakeSoundSpec(),
                                videoReviewSpec(),  videoWaitSpec(),       videoRenderSpec()};
    ASSERT_EQ(video.size(), 6);
    const QStringList order{"video_project", "video_make_shots", "video_make_sound",
                            "video_review",  "video_wait",       "video_render"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(video[i].name, order[i]);
        // The list counts from 0, so 48 + i covers indexes 48 to 53, which are positions 49 to 54.
        EXPECT_EQ(kLocalTools()[48 + i].name, order[i]);
        EXPECT_EQ(kLocalTools()[48 + i].toProviderJson(), video[i].toProviderJson());
    }
    // Four carry guidance after their own text; the two followed here do not.
    for (const ToolSpec &tool : video) {
        const bool guided = tool.description.contains("\n\nTool-specific guidance:\n");
        // The equality works in both directions: the marker has to be in the four descriptions and
        // must not turn up in video_wait or video_render.
        EXPECT_EQ(guided, tool.name != "video_wait" && tool.name != "video_render") << tool.name.toStdString();
    }
}

TEST(LocalToolsTable, SchemasAreWellFormed) {
    for (const ToolSpec &tool : kLocalTools()) {
        SCOPED_TRACE(tool.name.toStdString());
        const Json &schema = tool.parameters;
        ASSERT_TRUE(schema.is_object());
        // This needs Json to keep keys in the order they were written. Sorted by name,
        // "properties" would come before "type" and the check would fail.
        EXPECT_EQ(schema.begin().key(), "type");
        EXPECT_EQ(schema["type"], "object");
        ASSERT_TRUE(schema.contains("properties"));
        checkSchema(schema, tool.name.toStdString());
        // Only the video route tools close their top level.
        EXPECT_EQ(schema.contains("additionalProperties"), kVideoNames.contains(tool.name));
        // Having the key is not enough: a value of true or a nested schema would leave the top
        // level open.
        if (schema.contains("additionalProperties")) EXPECT_EQ(schema["additionalProperties"], false);
    }
}

TEST(LocalToolsTable, LoadToolsOffersEveryGroupButComputer) {
    const ToolSpec *load = LocalTools::find("load_tools");
    ASSERT_TRUE(load);
    QStringList groups;
    // The names are collected in the order _groupTools() yields them, and the enum is compared as
    // a list, so the order of the offered groups is pinned as well.
    for (const auto &[group, tools] : ToolLoading::_groupTools())
        if (group != "computer") groups.append(group);
    // Counted after computer is left out. A new group changes this number and the enum.
    ASSERT_EQ(groups.size(), 13);
    const Json &property = load->parameters["properties"]["groups"];
    EXPECT_EQ(property["type"], "array");
    EXPECT_EQ(stringsOf(property["items"]["enum"]), groups);
    EXPECT_EQ(load->parameters["required"], Json::array({"groups"}));
    EXPECT_EQ(load->description, ToolLoading::description());
    EXPECT_TRUE(load->description.startsWith("Your tool list holds what most work needs."));
    EXPECT_TRUE(load->description.endsWith(
        "- blocks: Design blocks: find, read, share and reuse motion-graphic and layout blocks"));
}

TEST(LocalToolsTable, SharedConfirmedTextOnTheToolsThatChangeThings) {
    // The adjacent literals join into one string that is compared in full, so a change of one
    // space in the shared text has to be repeated here.
    const std::string confirmed =
        "ONLY when the user has JUST said yes to exactly this step, in answer to your question about it: their own "
        "words, copied exactly from their latest message. They are then not asked again by a card. Leave it out in "
        "every other case. Before emptying a whole personal folder or a drive, your question must name the folder "
        "and how many things go (\"That is 14 files in Documents. Delete all 14?\"); otherwise a card asks them.";
    const QSet<QString> carriers{"edit", "write", "file_op", "bash", "python"};
    for (const ToolSpec &tool : kLocalTools()) {
        const bool has = tool.parameters["properties"].contains("confirmed");
        // Checked for each tool in the table, so a carrier that loses the property fails, and so
        // does a sixth tool that gains it.
        EXPECT_EQ(has, carriers.contains(tool.name)) << tool.name.toStdString();
        if (has) {
            EXPECT_EQ(tool.parameters["properties"]["confirmed"], (Json{{"type", "string"}, {"description", confirmed}}));
            // Optional wherever it appears.
            for (const QString &name : stringsOf(tool.parameters.value("required", Json::array())))
                EXPECT_NE(name, "confirmed");
        }
    }
}

TEST(LocalToolsTable, RunnerReadsTheTableByDefault) {
    // A runner that only dispatches: the table and the flags are the real table's.
    class Runner : public LocalToolRunner {
    public:
        // Needed to make the class complete. No call in this test dispatches a tool, so the empty
        // object is never read.
        QCoro::Task<Json> runLocalTool(RunContext, QString, Json, CallHooks) override { co_return Json::object(); }
    } runner;
    EXPECT_EQ(runner.table().names().size(), 84);
    EXPECT_TRUE(runner.table().providerJson("notify_user").has_value());
    // An unknown name gives an empty optional, not an empty schema.
    EXPECT_FALSE(runner.table().providerJson("no_such_tool").has_value());
    EXPECT_TRUE(runner.isReadOnly("grep"));
    EXPECT_FALSE(runner.isReadOnly("edit"));
    EXPECT_TRUE(runner.isSlow("video_render"));
    EXPECT_FALSE(runner.isSlow("video_make_shots"));
    // The two flags are independent, and astrology is the row that has both.
    EXPECT_TRUE(runner.isReadOnly("astrology") && runner.isSlow("astrology"));
    // For an unknown name both answers must be false, so it counts as neither read-only nor slow.
    EXPECT_FALSE(runner.isReadOnly("no_such_tool") || runner.isSlow("no_such_tool"));
}

TEST(LocalToolsTable, ApprovalIsTheDeviceToolsOwn) {
    struct Case {
        const char *tool;
        // Empty means that the tool has no device approval at all, which is different from any of
        // the enum's values.
        std::optional<DeviceApproval> approval;
    };
    const Case cases[] = {
        {"read", DeviceApproval::gate},        {"glob", DeviceApproval::gate},      {"bash", DeviceApproval::gate},
        {"list_blocks", DeviceApproval::read}, {"notify_user", DeviceApproval::read},
        {"open_editor", DeviceApproval::policy}, {"sense_now", DeviceApproval::policy},
        // Not a device tool of this computer: nothing to approve here.
        {"web_search", std::nullopt},          {"publish", std::nullopt},           {"video_wait", std::nullopt},
        {"whatsapp", std::nullopt},
    };
    for (const Case &c : cases) {
        const ToolSpec *tool = LocalTools::find(c.tool);
        // Ends the test at the first name that is not found, before the pointer is used below.
        ASSERT_TRUE(tool) << c.tool;
        EXPECT_EQ(tool->approval, c.approval) << c.tool;
    }
}

TEST(LocalToolsTable, EveryToolWaitsInAKnownGroup) {
    // "core" is put in by hand, so a tool of that group passes whether or not _groupTools() lists
    // it.
    QSet<QString> known{"core"};
    for (const auto &[group, tools] : ToolLoading::_groupTools()) known.insert(group);
    for (const ToolSpec &tool : kLocalTools()) {
        EXPECT_TRUE(known.contains(tool.group)) << tool.name.toStdString() << " in " << tool.group.toStdString();
        // The group is held by the spec and also answered by ToolLoading. Moving a tool to another
        // group has to change both answers.
        EXPECT_EQ(ToolLoading::groupOf(tool.name), tool.group) << tool.name.toStdString();
    }
}
