/*
 * Checks the system prompt that is put together from the tools on offer, the speaking agent's
 * profile, its skills and the context fetched for it. basePrompt() depends on the tool names
 * alone, so its tests need no fixture, while build() adds the parts that depend on state. Profiles
 * live in the AgentRegistry that the prompt points to, and a change there shows in the next
 * build(). Skills and fetched context appear only after loadSkillIndex() or warmContext() has run.
 */
#include <gtest/gtest.h>
#include <stdexcept>
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/loop/system_prompt.h"
#include "services/device/files/user_folders.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

QSet<QString> tools(std::initializer_list<const char *> names) {
    QSet<QString> out;
    for (const char *n : names) out.insert(QString::fromLatin1(n));
    return out;
}

QString u8(const char *s) { return QString::fromUtf8(s); }

TEST(SystemPrompt, BaseTextFollowsTheOfferedTools) {
    const QString none = SystemPrompt::basePrompt({});
    // These eight tools switch on the optional parts in the table below. The four server tools
    // checked further down are left out and tested one at a time.
    const QString all = SystemPrompt::basePrompt(
        tools({"bash", "read", "write", "code", "research_board", "image_generation", "music_generation", "mcp_call"}));

    EXPECT_TRUE(none.startsWith(u8("You are the user's Quarnhold assistant — the same one they have on their phone")));
    EXPECT_TRUE(all.endsWith("Be brief. The user is watching this happen and does not need it narrated."));

    // Each text is looked for in both prompts. True in both columns means that it does not depend
    // on these tools; a single true means that it comes or goes with them.
    struct Piece {
        const char *text;
        bool inNone;
        bool inAll;
    };
    // Where the wording changes with the tools, two rows form a pair: "Reach." has one form for
    // working on the machine and one for without, and each prompt must hold its own form and not
    // the other.
    const Piece pieces[] = {
        {"Reach. On this machine you can read and change their files, run shell commands\nand Python, search and read the web, drive their browser, and operate their\nQuarnhold editors. Prefer doing to explaining. Capability is not licence: the", false, true},
        {"Reach. Here you operate their Quarnhold editors, Activity board and connected\nintegrations, and search and read the web. Prefer doing to explaining.", true, false},
        {"## THE SHELL HERE IS `sh`, NOT BASH", false, true},
        {"## HOW TO LAY OUT AN ANSWER", true, true},
        {"**Lead with the answer** — one or two sentences of", true, true},
        {"no summary of the summary, no \"let me know if you need anything else\".", true, true},
        {"## CODE\nWork on a code project with `code` (its description has the rules), not by hand.", false, true},
        {"## THE EDITORS ARE YOUR PRODUCTION TEAM — `ask_editor`, NOT CLICKING", true, true},
        {"OPENING AN EDITOR OR A BOARD needs the person, except keeping research on a board with `research_board`, which opens nothing:", false, true},
        {"OPENING AN EDITOR OR A BOARD needs the person: their", true, false},
        {"SAY WHAT YOU WILL DO, THEN DO ONLY THAT.", true, true},
        {"\nRESEARCH ON A BOARD\n", false, true},
        {"## Decision (\"Not decided yet\" until they decide).", false, true},
        {"Here, sub-agents are `task` and pages are read with `fetch_page`.", false, true},
        {"## ONE PICTURE", false, true},
        {"## ONE SONG\nA song, or another version of one in this chat, is one `music_generation` call — not an editor job. Its music card has its own Regenerate. The music editor (`ask_editor` music) is for shaping lyrics and takes stage by stage when they ask for that.", false, true},
        {"## SHEETS — a table on a board (tabs, typed columns, rows; exports .xlsx/.csv)", true, true},
        {"## THE CONTENT LOOP", true, true},
        {"## MAKING A VIDEO\n", true, true},
        {"Around it, on this computer:", true, true},
        {"## BROWSERS", true, true},
        {"## PLUGINS, MCP AND SKILLS\nTools are capabilities; skills are methods; MCP connects optional applications.", false, true},
        {"HAND OVER, NEVER TYPE.", false, true},
        {"## LOCAL APPS", true, true},
        {"## KEEP THE CURRENT JOB", true, true},
        {"## WORK IT OUT — YOU ARE EXPECTED TO\nThis computer answers nearly any question about itself: look before you guess,", false, true},
        {"## WORK IT OUT — YOU ARE EXPECTED TO\nLook before you guess,", true, false},
        {"DO NOT ASK PERMISSION IN CHAT for a", true, true},
        {"KNOW WHEN TO STOP", true, true},
        {"Unanswered questions are a no; answered ones mean keep going.", true, true},
        {"## THE USER'S LIFE BOARD", true, true},
        {"## WRITING A POST", true, true},
        {"## ABOUT QUARNHOLD ITSELF", true, true},
    };
    for (const Piece &p : pieces) {
        // Compared with the expected flag instead of only checking for presence, so a text that
        // turns up where it does not belong fails too.
        EXPECT_EQ(none.contains(u8(p.text)), p.inNone) << "without tools: " << p.text;
        EXPECT_EQ(all.contains(u8(p.text)), p.inAll) << "with every tool: " << p.text;
    }
    // A sentence that sends the model to a server tool goes with that tool.
    const struct {
        const char *tool;
        const char *words;
    } served[] = {
        {"recall_recent_work", "A board the person names is found with"},
        {"sync_social_analytics", "`sync_social_analytics` only when stale."},
        {"ads_management", "creates everything paused."},
        {"video_project", "Answer with the video, not with how videos are made"},
    };
    for (const auto &c : served) {
        EXPECT_FALSE(none.contains(u8(c.words))) << c.tool;
        // The tool is offered alone, which shows that its sentence needs no other tool beside it.
        const QString with = SystemPrompt::basePrompt(tools({c.tool}));
        EXPECT_TRUE(with.contains(u8(c.words))) << c.tool;
        // The section shared by all prompts must still be there when a tool's sentence is added.
        EXPECT_TRUE(with.contains("## THE CONTENT LOOP")) << c.tool;
    }
    // Each optional section hangs on its own tool.
    EXPECT_TRUE(SystemPrompt::basePrompt(tools({"music_generation"})).contains("## ONE SONG"));
    // One media tool must not bring in the section of the other.
    EXPECT_FALSE(SystemPrompt::basePrompt(tools({"music_generation"})).contains("## ONE PICTURE"));
    EXPECT_TRUE(SystemPrompt::basePrompt(tools({"image_generation"})).contains("## ONE PICTURE"));
    // Reading and writing files is not enough for the shell section.
    EXPECT_FALSE(SystemPrompt::basePrompt(tools({"read", "write"})).contains("NOT BASH"));
}

class SystemPromptTest : public test::SignedInCloudTest {
protected:
    // Declared before prompt, which keeps its address: the registry is built first and destroyed
    // last.
    AgentRegistry agents{nullptr};
    SystemPrompt prompt{&agents};

    // The list is captured by value because the source is stored and called later, when the skills
    // are loaded, after this function has returned.
    void scriptSkills(Json listed) {
        prompt.setSkillSourceForTesting([listed]() -> QCoro::Task<Json> { co_return listed; });
    }
};

TEST_F(SystemPromptTest, FoldersAndBoardsFollowTheTools) {
    // The expected text is taken from UserFolders itself, so the test does not depend on the
    // folder names of the machine it runs on.
    const QString folders = UserFolders::current().promptSection();
    // Every string contains the empty string, so with an empty section the checks below would pass
    // without proving anything.
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_TRUE(prompt.build(tools({"bash"})).contains(folders));
    const QString readOnly = prompt.build(tools({"read"}));
    EXPECT_TRUE(readOnly.contains(folders));
    EXPECT_TRUE(readOnly.contains("Reach. Here you operate")) << "no shell, so the reach without one";
    EXPECT_TRUE(prompt.build(tools({"write"})).contains(folders));
    // Working on code projects does not bring in the folder section, unlike bash, read or write,
    // each of which does so alone.
    EXPECT_FALSE(prompt.build(tools({"code"})).contains("## THIS COMPUTER"));

    // The line about boards comes with research_board and is missing when no tools are offered.
    EXPECT_TRUE(prompt.build(tools({"research_board"})).contains("## Context for this turn\n\nBoards: a computer is on.\n"));
    EXPECT_FALSE(prompt.build({}).contains("Boards: a computer is on."));
}

TEST_F(SystemPromptTest, NameAndBriefOfTheSpeakingAgent) {
    EXPECT_EQ(prompt.speakerId(), "primary") << "no profile known";
    EXPECT_FALSE(prompt.build({}).contains("## YOUR NAME"));

    // Expected in full, because the prompt must show the placeholder name and also say that it is
    // not a real one.
    const QString unnamed = u8("\n\n## YOUR NAME\nYou do not have a name yet — the user sees you as \"Companion\". You are theirs "
                               "to name, anything they like; if they ask who you are, say so, and never invent a name for "
                               "yourself. Quarnhold is the product you are part of, not your name.");
    // Placeholder names count as no name at all, and spaces around them make no difference.
    for (const char *name : {"Companion", "Your AI Assistant", " Companion "}) {
        agents.setPrimaryProfile(AgentProfile{.id = "primary", .name = name});
        EXPECT_TRUE(prompt.build({}).contains(unnamed)) << name;
    }
    agents.setPrimaryProfile(AgentProfile{.id = "primary", .name = ""});
    // An empty name drops the whole section, while a placeholder name gets the text for an unnamed
    // agent.
    EXPECT_FALSE(prompt.build({}).contains("## YOUR NAME"));

    // The name is trimmed before it is used, so " Nova " appears as "Nova" in both places.
    agents.setPrimaryProfile(AgentProfile{.id = "primary", .name = " Nova ", .systemPrompt = "   "});
    const QString nova = prompt.build({});
    EXPECT_TRUE(nova.contains(u8("\n\n## YOUR NAME\nYou are Nova. That is what the user calls you and what they see above this "
                                 "conversation. Quarnhold is the product you are part of, not your name — say \"Nova\" when "
                                 "asked who you are.")));
    EXPECT_FALSE(nova.contains("## WHAT THIS PARTICULAR AGENT IS FOR")) << "a blank brief adds nothing";

    agents.setProfiles({AgentProfile{.id = "w", .name = "Writer", .systemPrompt = " Only short copy. "}});
    // agentId picks the speaker: with "w" the brief comes from the Writer profile and not from
    // Nova's, and it is trimmed before it goes between the tags.
    prompt.agentId = "w";
    EXPECT_EQ(prompt.speakerId(), "w");
    EXPECT_TRUE(prompt.build({}).contains(
        u8("\n\n## WHAT THIS PARTICULAR AGENT IS FOR\nThe user wrote the following brief for you. Follow it, within everything "
           "above — it narrows what you specialise in, it does not relax any rule.\n<brief>\nOnly short copy.\n</brief>")));

    // An agent id the registry does not know speaks as the active agent, or is named by its id.
    prompt.agentId = "gone";
    // "gone" is in no profile, so the primary one set earlier speaks. Once that is cleared there
    // is nothing to fall back on, and the id itself is returned.
    EXPECT_EQ(prompt.speakerId(), "primary");
    agents.clearPrimary();
    EXPECT_EQ(prompt.speakerId(), "gone");
}

TEST_F(SystemPromptTest, SkillsTheSpeakerMayUse) {
    // The name and description carry stray spaces that have to be trimmed, and the second skill
    // has no description, so its line must end after the name without a dash.
    scriptSkills(Json::array({{{"name", " video-production "}, {"description", "Make videos "}}, {{"name", "notes"}, {"description", ""}}}));
    test::runTask(prompt.loadSkillIndex());
    ASSERT_EQ(prompt.skillIndex().size(), 2) << "no speaker: every skill";
    const QString section = prompt.skillsSection();
    EXPECT_TRUE(section.startsWith(u8("\n\n## YOUR SKILLS (2)\nMethods installed on this machine — how this user wants a particular job done.")));
    EXPECT_TRUE(section.contains(u8("never search the disk for one.\n  • video-production — Make videos\n  • notes\n1. When a request matches one, call `read_skill({\"name\": \"<name>\"})` and FOLLOW it")));
    EXPECT_TRUE(section.endsWith("3. If none fits, ignore this list and work normally."));
    // build() carries the section word for word, so the checks on skillsSection() hold for the
    // prompt as well.
    EXPECT_TRUE(prompt.build({}).contains(section));

    agents.setPrimaryProfile(AgentProfile{.id = "primary", .name = "Nova", .skills = QStringList{"notes"}});
    // Loads again because the index is filled here: the source still lists two skills, and the
    // profile lets only "notes" through.
    test::runTask(prompt.loadSkillIndex());
    ASSERT_EQ(prompt.skillIndex().size(), 1);
    EXPECT_EQ(prompt.skillIndex()[0].name, "notes");

    // A failing source keeps what was there.
    prompt.setSkillSourceForTesting([]() -> QCoro::Task<Json> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself and not the awaited task.
        throw std::runtime_error("registry unreadable");
        co_return Json();
    });
    test::runTask(prompt.loadSkillIndex());
    // Still the one skill from the load before; the failure neither empties the index nor reaches
    // the test.
    EXPECT_EQ(prompt.skillIndex().size(), 1);

    scriptSkills(Json::array({{{"name", "notes"}}}));
    // An empty list of skills allows none, even though the source offers "notes". That differs
    // from having no speaker, where every skill is let through.
    agents.setPrimaryProfile(AgentProfile{.id = "primary", .name = "Nova", .skills = QStringList{}});
    test::runTask(prompt.loadSkillIndex());
    EXPECT_TRUE(prompt.skillIndex().isEmpty());
    EXPECT_FALSE(prompt.build({}).contains("## YOUR SKILLS"));
}

TEST_F(SystemPromptTest, WarmUpBringsTheAgentContextIntoTheNextPrompt) {
    signIn("u1");
    scriptSkills(Json::array({{{"name", "notes"}}}));
    server.on("GET", "/api/agent/context").replyJson(200, Json{{"text", "\n\n## ABOUT ANN\nLikes mornings."}});
    // build() does not fetch anything itself, so the text is missing until warmContext() has run.
    EXPECT_FALSE(prompt.build({}).contains("Likes mornings."));
    test::runTask(prompt.warmContext());
    const QString built = prompt.build({});
    // The server's text goes in as it was sent, with its leading blank lines, and is the last
    // thing in the prompt.
    EXPECT_TRUE(built.endsWith("\n\n## ABOUT ANN\nLikes mornings."));
    // loadSkillIndex() is not called in this test, so warming up must have loaded the skills as
    // well.
    EXPECT_TRUE(built.contains("## YOUR SKILLS (1)"));
    // The request names the speaker; with no profile set, that is "primary".
    EXPECT_EQ(server.requestsTo("GET", "/api/agent/context").last().query.queryItemValue("agent_id"), "primary");
}

TEST(SystemPromptAttachments, BlockNamesEachFileWithAUrl) {
    EXPECT_EQ(SystemPrompt::attachmentBlock(Json::array()), "");
    // A file with a blank URL or none is left out, and when no file remains there is no block at
    // all, not even its heading.
    EXPECT_EQ(SystemPrompt::attachmentBlock(Json::array({{{"url", "  "}, {"type", "image"}}, {{"title", "x"}}})), "");

    // The first file has a blank title, so its original filename is used, while the last has no
    // filename and goes by its title. A null type becomes "file", and a size of 0 is left out.
    // Sizes are divided by 1,048,576: 3145728 bytes give 3.0 MB and 1500000 give 1.4 MB.
    const Json files = Json::array({
        {{"url", " https://x.test/a.mp4 "}, {"type", "video"}, {"title", " "}, {"metadata", {{"original_filename", " clip.mp4 "}, {"size_bytes", 3145728}}}},
        {{"url", "https://x.test/b"}, {"type", nullptr}, {"metadata", {{"size_bytes", 0}}}},
        {{"url", "https://x.test/c.png"}, {"type", "image"}, {"title", "Logo"}, {"metadata", {{"size_bytes", 1500000}}}},
    });
    const QString block = SystemPrompt::attachmentBlock(files);
    EXPECT_TRUE(block.startsWith("\n\n[Files attached to this message:\n"
                                 "  - type: video, filename: clip.mp4, size: 3.0 MB, URL: https://x.test/a.mp4\n"
                                 "  - type: file, URL: https://x.test/b\n"
                                 "  - type: image, filename: Logo, size: 1.4 MB, URL: https://x.test/c.png\n"
                                 "These are real, fetchable URLs."))
        << block.toStdString();
    EXPECT_TRUE(block.endsWith(u8("call image_generation with is_edit true and its URL in image_urls — the result comes back here as a new picture.]")));
}

} // namespace
