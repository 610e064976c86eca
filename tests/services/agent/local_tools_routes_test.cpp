/*
 * Checks how a tool call from the model becomes a route: a tag saying who handles the call, and
 * the arguments that handler receives. A table of cases parses argument text, runs it through the
 * row's route and compares both results. Further tests walk the full tool table for the name
 * passed along in "_tool", try WhatsApp actions that must be refused, and check which tags count
 * as device tools. Together they hold the rule that the model's arguments cannot override the
 * action, op or tool name that a route sets itself.
 */
#include <gtest/gtest.h>

#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/local_tool_rows.h"

using namespace qh;

namespace {

struct RouteCase {
    const char *tool;
    const char *arguments;  // what the model sent, as JSON text
    // Must equal the route's tag exactly. Bare names such as local_files are device tools; names
    // that start with two underscores go to other handlers.
    const char *tag;
    const char *sent;       // what the route sends, as compact JSON text (key order counts)
};

// Two patterns recur. Some routes keep the model's map and set one key: read turns
// "action":"delete" into "read" in place, and a key that was absent goes last. Others build a new
// map: glob moves "pattern" to "name", keeps path and limit, and drops "junk". A missing pattern
// gives glob a null "name", while grep leaves "name" out. WhatsApp's action is trimmed and
// lowercased, so " Read " becomes whatsapp_read, and an empty one means status. Python's literals
// use the delimiter j because print(1)" contains the sequence that would end a plain raw string.
const RouteCase kCases[] = {
    // Files: the action is the tool's own, whatever the model put there.
    {"read", R"({"path":"/a.txt","action":"delete"})", "local_files", R"({"path":"/a.txt","action":"read"})"},
    {"edit", R"({"path":"/a","old_string":"x","new_string":"y"})", "local_files",
     R"({"path":"/a","old_string":"x","new_string":"y","action":"edit"})"},
    {"write", R"({"path":"/a","content":"c"})", "local_files", R"({"path":"/a","content":"c","action":"write"})"},
    {"list_dir", R"({"path":"/d","recursive":true})", "local_files", R"({"path":"/d","recursive":true,"action":"list"})"},
    {"glob", R"({"limit":5,"pattern":"**/*.py","path":"/src","junk":1})", "local_files",
     R"({"action":"search","path":"/src","name":"**/*.py","limit":5})"},
    {"glob", R"({"path":"/src"})", "local_files", R"({"action":"search","path":"/src","name":null})"},
    {"grep", R"({"path":"/p","query":"TODO","limit":3,"pattern":"*.cpp","case_sensitive":true,"regex":false,"x":1})",
     "local_files",
     R"({"action":"search","path":"/p","contains":"TODO","name":"*.cpp","regex":false,"case_sensitive":true,"limit":3})"},
    {"grep", R"({"path":"/p","query":"a|b","context":2})", "local_files",
     R"({"action":"search","path":"/p","contains":"a|b","context":2})"},
    {"workspace_info", R"({"path":"/etc","action":"delete"})", "local_files", R"({"action":"info"})"},
    {"file_op", R"({"action":"delete","path":"/h/Documents","recursive":true,"confirmed":"yes delete all 14"})",
     "local_files", R"({"action":"delete","path":"/h/Documents","recursive":true,"confirmed":"yes delete all 14"})"},
    {"bash", R"({"command":"ls","cwd":"/tmp"})", "run_command", R"({"command":"ls","cwd":"/tmp"})"},
    {"python", R"j({"code":"print(1)"})j", "run_python", R"j({"code":"print(1)"})j"},
    {"browse", R"({"task":"t"})", "browser_use", R"({"task":"t"})"},
    {"mcp_call", R"({"app":"A","tool":"t","arguments":{"k":1}})", "mcp_call",
     R"({"app":"A","tool":"t","arguments":{"k":1}})"},
    // Device tools with fixed arguments.
    {"sense_now", R"({"detail":"full"})", "sense_now", R"({})"},
    {"life_day", R"({})", "life_day", R"({"date":""})"},
    {"life_day", R"({"date":"2026-01-02","extra":true})", "life_day", R"({"date":"2026-01-02"})"},
    // Server, website and video tools carry their name.
    {"get_recent_posts", R"({"limit":3})", "__server__", R"({"limit":3,"_tool":"get_recent_posts"})"},
    {"ads_management", R"({"action":"status"})", "__server__", R"({"action":"status","_tool":"ads_management"})"},
    {"loops", R"({"action":"today"})", "__server_user__", R"({"action":"today","_tool":"loops"})"},
    {"list_devices", R"({})", "__server_user__", R"({"_tool":"list_devices"})"},
    {"activity_run", R"({"action":"start","_tool":"publish"})", "__website__",
     R"({"action":"start","_tool":"activity_run"})"},
    {"video_project", R"({"title":"T"})", "__website__", R"({"title":"T","_tool":"video_project"})"},
    {"video_render", R"({"project_id":"p1","deliver":true})", "__video_driver__",
     R"({"project_id":"p1","deliver":true,"_tool":"video_render"})"},
    {"video_wait", R"({"project_id":"p1"})", "__video_driver__", R"({"project_id":"p1","_tool":"video_wait"})"},
    // WhatsApp: the action names the server tool and leaves the arguments.
    {"whatsapp", R"({})", "__server_user__", R"({"_tool":"whatsapp_status"})"},
    {"whatsapp", R"({"action":"send","chat":"Mum","text":"hi"})", "__server_user__",
     R"({"chat":"Mum","text":"hi","_tool":"whatsapp_send"})"},
    {"whatsapp", R"({"action":" Read ","chat":"Mum"})", "__server_user__", R"({"chat":"Mum","_tool":"whatsapp_read"})"},
    {"whatsapp", R"({"action":""})", "__server_user__", R"({"_tool":"whatsapp_status"})"},
    // Editor hand-off.
    {"ask_editor", R"({"editor":"board","message":"m"})", "__editor__", R"({"editor":"board","message":"m","op":"ask"})"},
    {"check_editor", R"({})", "__editor__", R"({"op":"check"})"},
    {"stop_editor", R"({"job_id":"j","op":"ask"})", "__editor__", R"({"job_id":"j","op":"stop"})"},
    // Tags whose handlers shape the call: the arguments go as they came.
    {"publish", R"({"action":"publish_video","project_id":"p"})", "__publish__",
     R"({"action":"publish_video","project_id":"p"})"},
    {"web_search", R"({"query":"q"})", "__web_search__", R"({"query":"q"})"},
    {"recall", R"({"query":"q"})", "__recall__", R"({"query":"q"})"},
    {"journal", R"({})", "__journal__", R"({})"},
    {"sessions", R"({"stop_card_id":"  "})", "__sessions__", R"({"stop_card_id":"  "})"},
    {"inspect_media", R"({"urls":["/tmp/a.png"]})", "__inspect__", R"({"urls":["/tmp/a.png"]})"},
    {"code", R"({"action":"status"})", "__code__", R"({"action":"status"})"},
    {"task", R"({"action":"list"})", "__task__", R"({"action":"list"})"},
    // Arguments that are not a map are read as an empty one.
    {"read", R"(["/a"])", "local_files", R"({"action":"read"})"},
    {"get_recent_posts", R"(null)", "__server__", R"({"_tool":"get_recent_posts"})"},
};

ToolRoute routeOf(const char *tool, const Json &arguments) {
    const ToolSpec *row = LocalTools::find(QString::fromUtf8(tool));
    // Records the failure and falls through, since the next line handles the null row itself.
    if (!row) ADD_FAILURE() << "no tool " << tool;
    // A default route lets the caller finish its checks and move on to the next case, with no null
    // row to dereference.
    return row ? row->route(arguments) : ToolRoute{};
}

} // namespace

TEST(LocalToolsRoutes, RewriteTheArgumentsAsEachToolSays) {
    for (const RouteCase &c : kCases) {
        // The tool name alone would not identify the case, because whatsapp, glob and others
        // appear more than once; the argument text tells them apart.
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const Json model = parseJson(c.arguments);
        // A separate copy, taken before the route runs, so that the last check of the loop has
        // something unchanged to compare with.
        const Json before = model;
        const ToolRoute route = routeOf(c.tool, model);
        EXPECT_EQ(route.tag, c.tag);
        // Compared as text so that key order counts: ask_editor's "op" has to come after the keys
        // the model sent.
        EXPECT_EQ(route.arguments.dump(), c.sent);
        // A route must build its own arguments and leave the caller's alone, even when it removes
        // a key, as WhatsApp does with "action".
        EXPECT_EQ(model, before);
    }
}

TEST(LocalToolsRoutes, TagsWithANameCarryTheToolsOwnName) {
    // Every server, website and video-driver row names itself, except whatsapp whose action
    // picks the server tool.
    int named = 0;
    // Walks the real table and not a list kept here, so a newly added row is checked without
    // editing the loop.
    for (const ToolSpec &tool : kLocalTools()) {
        // "status" is an action WhatsApp accepts. With one it refuses, its row would get the
        // refused tag, be skipped below and leave the count one short.
        const ToolRoute route = tool.route(Json{{"action", "status"}});
        if (route.tag != route_tag::kServer && route.tag != route_tag::kServerUser && route.tag != route_tag::kWebsite &&
            route.tag != route_tag::kVideoDriver)
            continue;
        ++named;
        const QString expected = tool.name == "whatsapp" ? QStringLiteral("whatsapp_status") : tool.name;
        EXPECT_EQ(fromStd(route.arguments["_tool"].get<std::string>()), expected) << tool.name.toStdString();
    }
    // The total is 33. It guards the loop against passing emptily: if the tags changed so that
    // rows were skipped, no name check would fail, but this would. Adding or removing a row with
    // one of these four tags means updating the sum.
    EXPECT_EQ(named, 11 + 4 + 15 + 2 + 1);
}

// The cases cover a path in place of an action, a listed action with a path behind it, a number,
// and an ordinary word that is not listed. The second shows that matching only the start, "send",
// would not be enough.
TEST(LocalToolsRoutes, WhatsAppRefusesAnActionOutsideItsList) {
    // The action becomes part of the server tool's address: anything unlisted never goes out.
    const struct {
        const char *arguments;
        // The refused value is quoted as it was sent, the number 7 as the text "7", followed by
        // the accepted actions in a fixed order.
        const char *error;
    } cases[] = {
        {R"({"action":"../admin","text":"x"})",
         "whatsapp has no action \"../admin\". Use one of: status, link, chats, read, search, send, learn, settings, "
         "unlink."},
        {R"({"action":"send/../../users"})",
         "whatsapp has no action \"send/../../users\". Use one of: status, link, chats, read, search, send, learn, "
         "settings, unlink."},
        {R"({"action":7})",
         "whatsapp has no action \"7\". Use one of: status, link, chats, read, search, send, learn, settings, unlink."},
        {R"({"action":"sales"})",
         "whatsapp has no action \"sales\". Use one of: status, link, chats, read, search, send, learn, settings, "
         "unlink."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRoute route = routeOf("whatsapp", parseJson(c.arguments));
        EXPECT_EQ(route.tag, route_tag::kRefused);
        // The error is the whole of the arguments: "text":"x" from the first case must not be
        // carried along.
        EXPECT_EQ(route.arguments, (Json{{"error", c.error}}));
        // A refusal must not look like a device tool either, or code that sorts routes by this
        // test would take it for something to run on the device.
        EXPECT_FALSE(route_tag::isDeviceTool(route.tag));
    }
}

// The prefix decides, not a list of known names: two leading underscores mean another handler, one
// does not. An empty tag is not a device tool, although it lacks the prefix.
TEST(LocalToolsRoutes, DeviceToolTagsAreTheBareNames) {
    EXPECT_TRUE(route_tag::isDeviceTool("local_files"));
    EXPECT_TRUE(route_tag::isDeviceTool("run_command"));
    EXPECT_FALSE(route_tag::isDeviceTool(route_tag::kServer));
    EXPECT_FALSE(route_tag::isDeviceTool(route_tag::kVideoDriver));
    EXPECT_FALSE(route_tag::isDeviceTool(""));
    // A name with one leading underscore is still a device tool's.
    EXPECT_TRUE(route_tag::isDeviceTool("_private"));
}

TEST(LocalToolsRoutes, VideoRouteMakers) {
    const Json model{{"project_id", "p"}};
    // Compares tag and arguments together through ToolRoute's own equality. The nested braces with
    // one string pair make a JSON object, {"project_id":"p"}, and not an array.
    EXPECT_EQ(LocalTools::find("video_review")->route(model), (ToolRoute{"__website__", Json{{"project_id", "p"}, {"_tool", "video_review"}}}));
    // Same input and same "_tool" rule as video_review, but a different handler: waiting goes to
    // the video driver, the review to the website.
    EXPECT_EQ(LocalTools::find("video_wait")->route(model), (ToolRoute{"__video_driver__", Json{{"project_id", "p"}, {"_tool", "video_wait"}}}));
    // The text is followed by a blank line, the heading and one line for each hint, with no line
    // break at the end.
    EXPECT_EQ(tool_rows::_withGuidance("Text.", {"one", "two"}), "Text.\n\nTool-specific guidance:\none\ntwo");
}
