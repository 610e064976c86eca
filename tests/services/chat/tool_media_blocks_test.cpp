/*
 * Checks how a tool call turns into a media block and how a message row gains such blocks. The
 * first two tests pass single calls, built by tool(), to toolCallMediaBlock; the last passes whole
 * rows to withToolMedia, which adds the media a tool block lacks, puts media in the order of the
 * tools and returns rows with nothing to do unchanged.
 */
#include <gtest/gtest.h>
#include "services/chat/tool_media_blocks.h"

using namespace qh;

namespace {

// The extra keys are merged over the defaults, so a status of error replaces ok.
Json tool(const char *name, Json output, Json extra = Json::object()) {
    Json t = {{"name", name}, {"status", "ok"}, {"output", output}};
    t.update(extra);
    return t;
}

// An absent block becomes the word none, which lets one table cover accepted and rejected calls.
std::string kindOf(const Json &t) {
    auto b = ToolMediaBlocks::toolCallMediaBlock(t);
    return b ? (*b)["mediaType"].get<std::string>() : "none";
}

TEST(ToolMediaBlocks, WhichCallsMakeMedia) {
    struct Case { Json tool; const char *kind; };
    // A failure counts whether it is told by the call's status, by ok being false or by a status
    // inside the output. A telling tool name beats the extension: render_video with a .png is a
    // video. For make_thing the extension decides, with the query ignored. An http url is passed
    // over, so the https video_url next to it wins and makes the generate_image call a video.
    const Case cases[] = {
        {tool("generate_image", {{"data", {{"imageUrl", "https://x/a"}}}}), "image"},
        {tool("generate_image", {{"imageUrl", "https://x/a"}}, {{"status", "error"}}), "none"},
        {tool("generate_image", {{"ok", false}, {"imageUrl", "https://x/a"}}), "none"},
        {tool("generate_image", {{"status", "Cancelled"}, {"imageUrl", "https://x/a"}}), "none"},
        {tool("render_video", {{"url", "https://x/a.png"}}), "video"},
        {tool("generate_image", {{"url", "https://x/a.png"}}), "image"},
        {tool("make_thing", {{"url", "https://x/a.mp3?x=1"}}), "music"},
        {tool("compose_song", {{"url", "https://x/a"}}), "music"},
        {tool("generate_image", {{"url", "http://x/a.png"}}), "none"},
        {tool("read_file", {{"url", "https://x/a.png"}}), "none"},
        {tool("generate_image", {{"url", "http://x/a"}, {"video_url", "https://x/v"}}), "video"},
        {tool("generate_image", "text"), "none"},
    };
    for (const Case &c : cases) EXPECT_EQ(kindOf(c.tool), c.kind) << c.tool.dump();
}

TEST(ToolMediaBlocks, BlockForm) {
    // The url loses its padding but keeps its case, and HTTPS in capitals is accepted. Of the
    // three references, the http one and the number are dropped. Comparing the dump also pins the
    // order of the keys.
    auto b = ToolMediaBlocks::toolCallMediaBlock(
        tool("generate_image", {{"url", "  HTTPS://X/Pic.png "}},
             {{"input", {{"aspect_ratio", "9:16"}, {"references", {"https://r/1", "http://r/2", 5}}, {"title", " In "}}}}));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->dump(), R"({"type":"media","mediaType":"image","url":"HTTPS://X/Pic.png","title":"In",)"
                         R"("context":{"aspectRatio":"9:16","references":["https://r/1"]}})");
    // With no title in the input, the output's name serves, cut from 250 to 200 characters. A
    // prompt alone gives no context.
    b = ToolMediaBlocks::toolCallMediaBlock(tool("render_video", {{"url", "https://x/v"}, {"name", std::string(250, 'n')}},
                                                 {{"input", {{"prompt", "p"}}}}));
    EXPECT_EQ((*b)["title"].get<std::string>().size(), 200u);
    EXPECT_FALSE(b->contains("context"));
}

TEST(ToolMediaBlocks, RowsGainAndOrderMedia) {
    const Json a = {{"type", "tool"}, {"tool", tool("generate_image", {{"url", "https://x/u1"}})}};
    const Json b = {{"type", "tool"}, {"tool", tool("generate_image", {{"url", "https://x/u2"}})}};
    const Json m2 = {{"type", "media"}, {"mediaType", "image"}, {"url", "https://x/u2"}};
    const Json row = {{"id", "r"}, {"blocks", {a, b, m2}}};
    // The row has media for u2 but none for u1: one block is added, u2's is not doubled, and u1
    // goes first because its tool does.
    const Json out = ToolMediaBlocks::withToolMedia(row);
    ASSERT_EQ(out["blocks"].size(), 4u);
    EXPECT_EQ(out["blocks"][2]["url"], "https://x/u1");
    EXPECT_EQ(out["blocks"][3]["url"], "https://x/u2");
    EXPECT_EQ(out["id"], "r");

    // These blocks have no mediaType, so the url is what ties them to their tools.
    const Json media1 = {{"type", "media"}, {"url", "https://x/u1"}};
    const Json media2 = {{"type", "media"}, {"url", "https://x/u2"}};
    const Json reversed = {{"blocks", {b, a, media1, media2}}};
    // The tool for u2 comes first, so its media block moves ahead of u1's.
    const Json reordered = ToolMediaBlocks::withToolMedia(reversed);
    EXPECT_EQ(reordered["blocks"][2]["url"], "https://x/u2");
    EXPECT_EQ(reordered["blocks"][3]["url"], "https://x/u1");

    // With no tool blocks there is no order to impose, and a blocks value that is not a list
    // passes through as it is.
    const Json settled = {{"blocks", {{{"type", "text"}}, media1, media2}}};
    EXPECT_EQ(ToolMediaBlocks::withToolMedia(settled), settled);
    const Json noList = {{"blocks", "x"}};
    EXPECT_EQ(ToolMediaBlocks::withToolMedia(noList), noList);
}

} // namespace
