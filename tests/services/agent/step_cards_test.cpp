/*
 * Checks the text that a tool step's card shows: a label and subject taken from the call, a
 * one-line preview taken from the result, and longer blocks for what went in and what came out.
 * Each function under test is a static one that turns a tool name and JSON into a string, so the
 * tests share no state and can run in any order. Most cases are table rows that pair a small JSON
 * text with the exact wording expected.
 */
#include <gtest/gtest.h>
#include "services/agent/runs/desktop_agent_service.h"

using namespace qh;

namespace {

using S = DesktopAgentService;

Json cardJson(const char *text) { return Json::parse(text); }

TEST(StepCards, LabelsAndSubjects) {
    // Three outcomes: a known tool gets its own wording, "delegate" gets an empty label, and a
    // name without wording comes back unchanged.
    EXPECT_EQ(S::_label("list_dir"), "List");
    EXPECT_EQ(S::_label("delegate"), "");
    EXPECT_EQ(S::_label("my_tool"), "my_tool");

    struct Case { const char *tool; const char *args; QString subject; };
    const QString longCommand(300, QLatin1Char('x'));
    // Paths keep their last three parts, so /a/b/c/d/e.txt is shortened while a/b/c already fits.
    // Code gives its first line that is not blank, trimmed. A blank field gives way to the next
    // one, as when a brief of two spaces yields the project. A field of the wrong type, such as
    // platforms given as a plain string, yields an empty subject.
    const Case cases[] = {
        {"read", R"({"path":"/a/b/c/d/e.txt"})", QStringLiteral("…/c/d/e.txt")},
        {"read", R"({"path":"a/b/c"})", "a/b/c"},
        {"python", R"({"code":"\n  import os\nprint 1"})", "import os"},
        {"grep", R"({"query":"todo","path":"/x/y/z/w"})", QStringLiteral("todo in …/y/z/w")},
        {"grep", R"({"query":"todo"})", "todo"},
        {"mcp_call", R"({"app":"Files","tool":"read"})", QStringLiteral("Files · read")},
        {"task", R"({"action":"start"})", "start"},
        {"code", R"({"brief":"  ","project":"site"})", "site"},
        {"notify_user", R"({"title":"Hi","body":""})", "Hi"},
        {"draft_post", R"({"platforms":["x","instagram"]})", "x, instagram"},
        {"draft_post", R"({"platforms":"x"})", ""},
        {"whatsapp", R"({"action":"send","chat":"","query":"Mum"})", QStringLiteral("send · Mum")},
        {"whatsapp", R"({"chat":"Mum"})", "Mum"},
        {"ads_management", R"({"action":"list_adsets"})", "your campaigns"},
        {"ads_management", R"({"action":"fly"})", ""},
        {"linkedin_sponsor_browser", R"({"step":" Approve "})", "approving it as you"},
        {"unknown", R"({"x":1})", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(S::_subject(c.tool, cardJson(c.args)), c.subject) << c.tool << " " << c.args;

    // A subject is cut at 120 characters, so the 300 here become 120 and an ellipsis.
    Json bash = {{"command", longCommand.toStdString()}};
    EXPECT_EQ(S::_subject("bash", bash), QString(120, QLatin1Char('x')) + QStringLiteral("…"));
}

TEST(StepCards, Previews) {
    // nullopt means that the card has no preview at all, which is not the same as an empty one.
    struct Case { const char *tool; const char *result; std::optional<QString> preview; };
    // Being stopped or skipped wins over the tool's own wording: a stopped read says "Stopped",
    // not "? lines". Missing numbers have defaults, so bash without an exitCode counts as exit 0
    // and edit without a count as one replacement. For code, zero seconds are left out, and the
    // killed processes appear beside a state but not beside a summary.
    const Case cases[] = {
        {"bash", R"({"stopped_by_user":true,"may_still_finish":true})", QStringLiteral("Stopped · It may still finish on its own.")},
        {"read", R"({"stopped_by_user":true})", "Stopped"},
        {"bash", R"({"not_run":true})", "Skipped for your new message"},
        {"python", R"({"success":false,"exitCode":2,"stderr":"\nTraceback (most recent)\n  line 3\n"})", QStringLiteral("exit 2 · Traceback (most recent)")},
        {"fetch_page", R"({"success":false})", "failed"},
        {"bash", R"({"exitCode":0,"stdout":"hello\nworld"})", QStringLiteral("exit 0 · hello")},
        {"bash", R"({"stdout":"  "})", "exit 0"},
        {"read", R"({})", "? lines"},
        {"edit", R"({"first_line":12})", "replaced 1 at line 12"},
        {"write", R"({"bytes":40})", "40 bytes"},
        {"grep", R"({"count":1})", "1 match"},
        {"glob", R"({"count":2,"truncated":true})", "2 matches (truncated)"},
        {"list_dir", R"({"count":3})", "3 entries"},
        {"list_dir", R"({"count":1})", "1 entry"},
        {"web_search", R"({"results":[{},{}]})", "2 results"},
        {"web_search", R"({"results":[{}]})", "1 result"},
        {"fetch_page", R"({"content":"abcd"})", "4 chars"},
        {"task", R"({"task_id":"t1"})", "t1"},
        {"task", R"({})", "started"},
        {"code", R"({"state":"running","processes_killed":2,"credits_spent":1.5,"seconds":0})", QStringLiteral("running · 2 process(es) stopped · 1.5 credits")},
        {"code", R"({"summary":"done","processes_killed":2,"approvals_refused":1})", QStringLiteral("done · 1 refused")},
        {"code", R"({"restarted":true})", "restarted"},
        {"research_board", R"({"data":{"state":"writing","title":" Plan "}})", QStringLiteral("On the board · Plan (writing)")},
        {"research_board", R"({"needs_computer":true})", "Not saved: no computer is on"},
        {"research_board", R"({"state":"other","say":"  "})", std::nullopt},
        {"my_tool", R"({"ok":true})", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(S::_preview(c.tool, cardJson(c.result)), c.preview) << c.tool << " " << c.result;
    // No result differs from an empty one: read with {} still gives "? lines".
    EXPECT_EQ(S::_preview("bash", std::nullopt), std::nullopt);

    const QString longError(250, QLatin1Char('e'));
    // Error text has a longer limit than a subject: 250 characters become 200 and an ellipsis.
    Json failed = {{"success", false}, {"error", longError.toStdString()}};
    EXPECT_EQ(S::_preview("web_search", failed), QString(200, QLatin1Char('e')) + QStringLiteral("…"));
}

TEST(StepCards, InBlocks) {
    // Every line of the old text gets its own minus sign, so "a\nb" makes two removed lines before
    // the added one.
    EXPECT_EQ(S::_inBlock("edit", cardJson(R"({"old_string":"a\nb","new_string":"c"})")), "  - a\n  - b\n  + c");
    EXPECT_EQ(S::_inBlock("read", cardJson(R"({"path":"/f","offset":10})")), "  /f  (from line 10)");
    EXPECT_EQ(S::_inBlock("grep", cardJson(R"({"query":"q","path":"/p","pattern":"*.h"})")), "  q\n  in /p  matching *.h");
    EXPECT_EQ(S::_inBlock("task", cardJson(R"({"action":"check","task_id":"t9"})")), "  check  t9");
    EXPECT_EQ(S::_inBlock("code", cardJson(R"({"project":"site","brief":" ","session":"s1"})")), "  project: site\n  session: s1");
    // manage_tasks shows no block even with arguments, while a tool without a layout of its own
    // falls back to indented JSON, or to nothing when the object is empty.
    EXPECT_EQ(S::_inBlock("manage_tasks", cardJson(R"({"x":1})")), "");
    EXPECT_EQ(S::_inBlock("my_tool", cardJson("{}")), "");
    EXPECT_EQ(S::_inBlock("my_tool", cardJson(R"({"a":1})")), "  {\n    \"a\": 1\n  }");
    EXPECT_EQ(S::_inBlock("bash", cardJson(R"({"command":"ls\npwd"})")), "  ls\n  pwd");
}

// A board step's blocks are the document as written and where it went, not the call's JSON.
TEST(StepCards, ABoardStepShowsTheDocumentAndWhereItWent) {
    EXPECT_EQ(S::_inBlock("research_board", cardJson(R"({"title":"Herons","markdown":"## Question\nWhere?"})")),
              "  ## Question\n  Where?");
    // The data sits one level down here, under "result", while the preview rows have it at the
    // top.
    EXPECT_EQ(S::_outBlock("research_board", cardJson(R"({"success":true,"result":{"data":{"title":"Herons","state":"written"}}})")),
              QString::fromUtf8("  On the board \u00B7 Herons"));
}

TEST(StepCards, OutBlocks) {
    EXPECT_EQ(S::_outBlock("read", std::nullopt), "");
    EXPECT_EQ(S::_outBlock("write", cardJson(R"({"success":false})")), "Failed\n  no reason given");
    // A stdout of only spaces counts as empty, so its section is dropped and only stderr is shown.
    EXPECT_EQ(S::_outBlock("python", cardJson(R"({"success":false,"exitCode":1,"stdout":" ","stderr":"boom\nline 2"})")),
              "exit 1\nstderr\n  boom\n  line 2");
    EXPECT_EQ(S::_outBlock("bash", cardJson(R"({"exitCode":0})")), "exit 0\n  (no output)");
    // Three kinds of match: a full one gives file, line and text, one with only a path gives the
    // path, and a bare string is printed as it is.
    EXPECT_EQ(S::_outBlock("grep", cardJson(R"({"matches":[{"relative":"a.h","line":3,"text":"x"},{"path":"/b"},"c"]})")),
              "3 matches\n  a.h:3: x\n  /b\n  c");
    // A plain file is padded by the width of the "[dir]" mark, so that the names line up.
    EXPECT_EQ(S::_outBlock("list_dir", cardJson(R"({"entries":[{"name":"src","type":"dir"},{"name":"a.txt"}]})")),
              "  [dir] src\n        a.txt");
    // The address may come as "url" or as "link"; a blank line separates the results.
    EXPECT_EQ(S::_outBlock("web_search", cardJson(R"({"results":[{"title":"A","url":"u1"},{"title":"B","link":"l2"}]})")),
              "  A\n  u1\n\n  B\n  l2");
    EXPECT_EQ(S::_outBlock("task", cardJson(R"({"recent":["read a"],"result":"ok\nfine","error":"late"})")),
              "  what it did:\n    • read a\n\n  came back with:\n    ok\n    fine\n\n  problem: late");
    EXPECT_EQ(S::_outBlock("manage_tasks", cardJson(R"({"progress":"2/5","focus":"tests"})")), "  2/5  ·  now: tests");

    // A long file: the first 3,000 characters and how many were cut.
    Json read = {{"content", std::string(5000, 'r')}};
    const QString out = S::_outBlock("read", read);
    // The dots have four spaces before them: the two that _clip writes and the two that indent the
    // block.
    EXPECT_TRUE(out.startsWith(QStringLiteral("  ") + QString(3000, QLatin1Char('r')) + QStringLiteral("\n    ... 2000 more characters")))
        << out.right(60).toStdString();
}

TEST(StepCards, ShortPathsAndClips) {
    EXPECT_EQ(S::_short(""), "");
    EXPECT_EQ(S::_short("a/b"), "a/b");
    // Backslashes separate parts too, and the shortened path is joined with forward slashes.
    EXPECT_EQ(S::_short("C:\\Users\\me\\Documents\\x.txt"), QStringLiteral("…/me/Documents/x.txt"));
    // Text exactly as long as the limit is left whole; with eight characters and a limit of six,
    // the two cut off are counted.
    EXPECT_EQ(S::_clip("abcdef", 6), "abcdef");
    EXPECT_EQ(S::_clip("abcdefgh", 6), "abcdef\n  ... 2 more characters");
    EXPECT_EQ(S::_firstLine(QString(90, QLatin1Char('y'))), QString(80, QLatin1Char('y')) + QStringLiteral("…"));
}

} // namespace
