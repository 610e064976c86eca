/*
 * Pins which tool results count as words from outside: a tool may count by its listed name, by a
 * fragment of its name in any letter case, or by an untrusted flag in its result. The flag must be
 * the boolean true, at the top level or one level down under data, result or output.
 */
#include <gtest/gtest.h>
#include "services/agent/loop/outside_words.h"

using namespace qh;

namespace {

TEST(OutsideWords, ToolsThatAlwaysBringThem) {
    const auto &tools = kOutsideWordTools();
    // A sample of the set, not its full content, so adding a tool elsewhere does not break this
    // test.
    for (const char *name : {"web_search", "read_board", "connectors", "fetch_page", "browse", "whatsapp",
                             "inspect_media", "install_from_url"})
        EXPECT_TRUE(tools.contains(name)) << name;
    // Being absent from the set makes run_command the neutral name for the table below, where just
    // the result can decide.
    EXPECT_FALSE(tools.contains("run_command"));
    // The same set every time: it is built once.
    EXPECT_EQ(&tools, &kOutsideWordTools());
}

TEST(OutsideWords, ByNameFragmentOrFlag) {
    // Reused at different depths below. The rows with the text "true" or the number 1 show that no
    // other type is converted.
    const Json untrusted = {{"untrusted", true}};
    const struct {
        const char *tool;
        Json result;
        // For a name that matches, this is true whatever the result holds, even for a null Json.
        bool outside;
    } rows[] = {
        // A failed fetch still counts: the name decides.
        {"fetch_page", {{"success", false}, {"error", "timeout"}}, true},
        {"inspect_media", Json(), true},
        {"read_webpage_text", Json::object(), true},  // "web"
        {"Gmail_Inbox_List", Json::object(), true},   // lower-cased "inbox"
        {"my_SHEET_tool", Json::object(), true},
        {"run_command", Json::object(), false},
        {"run_command", untrusted, true},
        {"run_command", {{"untrusted", "true"}}, false},
        {"run_command", {{"untrusted", 1}}, false},
        {"run_command", {{"untrusted", false}}, false},
        {"run_command", {{"data", untrusted}}, true},
        {"run_command", {{"result", untrusted}}, true},
        {"run_command", {{"output", {{"a", 1}, {"untrusted", true}}}}, true},
        {"run_command", {{"data", {{"untrusted", "true"}}}}, false},
        // Only one level down, and only under those three keys.
        {"run_command", {{"payload", untrusted}}, false},
        {"run_command", {{"data", {{"inner", untrusted}}}}, false},
        {"run_command", {{"data", Json::array({untrusted})}}, false},
        {"run_command", Json::array({untrusted}), false},
        {"run_command", Json("untrusted"), false},
        {"", Json::object(), false},
    };
    // The tool and the dumped result go into the message, since many rows share the same tool
    // name.
    for (const auto &row : rows)
        EXPECT_EQ(bringsOutsideWords(row.tool, row.result), row.outside) << row.tool << " " << row.result.dump();
}

} // namespace
