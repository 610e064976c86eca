/*
 * Pins the wording that StepWording gives to an agent's tool calls, from single step lines and
 * subjects up to summaries, worked time and step details. The tests build ActivityTool values with
 * one local helper, pass them to static StepWording calls and compare the exact strings, links and
 * counts that come back. No state is shared between tests, so they can run in any order. Tool
 * results are passed as raw text, some JSON and some not, so the parsing of results is exercised
 * along with the wording.
 */
#include <gtest/gtest.h>

#include <limits>
#include "features/agent_chat/turn/steps/step_wording.h"

using namespace qh;

namespace {

// Null args leave the tool's own default args untouched, so a case can pass nullptr to skip them
// and still give a result or a wording. The last two parameters stay unset unless given, which
// keeps "no result" distinct from an empty one.
ActivityTool tool(const char *name, const char *status, Json args = nullptr, std::optional<QString> result = {},
                  std::optional<QString> wording = {}) {
    ActivityTool t;
    t.name = QString::fromUtf8(name);
    t.status = QString::fromUtf8(status);
    if (!args.is_null()) t.args = args;
    t.result = result;
    t.wording = wording;
    return t;
}

TEST(StepWording, ClassifiesToolsByTheFirstRuleThatApplies) {
    // Names match without regard to case, as Update_Card shows. A shared beginning is not enough:
    // readme starts like read_file but lands on the general verb.
    const std::pair<const char *, ActivityVerb> cases[] = {
        {"web_search", ActivityVerb::searched},       {"read_page", ActivityVerb::page},
        {"read_file", ActivityVerb::read},            {"read_skill", ActivityVerb::skill},
        {"image_generation", ActivityVerb::generated}, {"music_generation", ActivityVerb::music},
        {"social_media_upload", ActivityVerb::published}, {"run_command", ActivityVerb::used},
        {"Update_Card", ActivityVerb::edited},        {"history_lookup", ActivityVerb::searched},
        {"readme", ActivityVerb::used},
    };
    for (const auto &[name, verb] : cases) EXPECT_EQ(StepWording::classifyTool(name), verb) << name;
    EXPECT_EQ(StepWording::stepKind("WEB_SEARCH"), StepKind::webSearch);
    // The file kind also needs a known name: read_pdf has it, while read_files, one letter longer
    // than a listed tool, falls to other.
    EXPECT_EQ(StepWording::stepKind("read_pdf"), StepKind::file);
    EXPECT_EQ(StepWording::stepKind("fetch_url"), StepKind::webPage);
    EXPECT_EQ(StepWording::stepKind("read_files"), StepKind::other);
}

TEST(StepWording, StepLinesPickTheTenseFromTheStatus) {
    // Only the done rows change tense; pending, ERROR and skipped keep the present form. A blank
    // query gives way to q, so "  " and "dogs" yield "dogs", and with no usable subject the
    // separator goes too. Wording comes from the tool itself or from the second argument, and its
    // tail after the dot survives the change of tense, except that text from the double-spaced
    // arrow on is cut. For a page, a title found in the result replaces the host.
    const struct {
        ActivityTool tool;
        QString wording;
        QString line;
    } cases[] = {
        {tool("web_search", "done", {{"query", "cats"}}), {}, "Searched the web \u00B7 \"cats\""},
        {tool("web_search", "pending", {{"query", "  "}, {"q", "dogs"}}), {}, "Searching the web \u00B7 \"dogs\""},
        {tool("web_search", "done", {{"query", ""}}), {}, "Searched the web"},
        {tool("run_command", "done", nullptr, {}, QString("Running a command \u00B7 ls")), {}, "Ran a command \u00B7 ls"},
        {tool("run_command", "ERROR", nullptr, {}, QString("Running a command \u00B7 ls")), {}, "Running a command \u00B7 ls"},
        {tool("post", "done"), "Publishing", "Prepared a post"},
        {tool("think", "done"), "Thinking\u2026", "Thinking\u2026"},
        {tool("x", "done", {{"command", " make  "}}), {}, "Worked \u00B7 make"},
        {tool("x", "pending"), "Editing \u00B7 a.txt  \u2192  b.txt", "Editing \u00B7 a.txt"},
        {tool("read_file", "done", {{"path", "/home/me/1712345678901_Report%20Q1.pdf"}}), {}, "Read \u00B7 Report Q1.pdf"},
        {tool("read_page", "skipped", {{"url", "https://www.example.com:8443/x"}}), {}, "Reading \u00B7 example.com:8443"},
        {tool("read_page", "done", {{"link", "https://a.org/"}}, QString(R"({"data":{"title":"A page"}})")), {}, "Read \u00B7 A page"},
    };
    for (const auto &c : cases) EXPECT_EQ(StepWording::stepLine(c.tool, c.wording), c.line) << c.line.toStdString();
}

TEST(StepWording, SubjectsAreClippedToEightyWithTheQuotesOutside) {
    // The limit of 80 includes the ellipsis but not the quotes: 100 letters become 79 plus the
    // ellipsis, 82 characters once quoted. The second value of the pair keeps the full text, so
    // two long subjects that look alike when clipped can still be told apart.
    const QString longQuery(100, 'q');
    const auto [shown, id] = StepWording::stepSubject(tool("web_search", "done", {{"query", longQuery.toStdString()}}));
    EXPECT_EQ(shown, "\"" + QString(79, 'q') + "\u2026\"");
    EXPECT_EQ(id, longQuery);
    const auto other = StepWording::stepSubject(tool("x", "done", {{"id", QString(90, 'i').toStdString()}}));
    EXPECT_EQ(other.first.size(), 80);
    EXPECT_EQ(other.second.size(), 90);
}

TEST(StepWording, PastTenseLooksUpTheFirstWordOnly) {
    // The lookup ignores case, outer spaces and trailing dots or an ellipsis on the first word;
    // what follows is kept as it was, even a tab. "Thinking…" comes back unchanged, ellipsis
    // included, and "publishing" becomes a whole phrase rather than one word.
    const std::pair<QString, QString> cases[] = {
        {"Reading your notes", "Read your notes"}, {"Reading\u2026 the file", "Read the file"},
        {"  publishing ", "Prepared a post"},     {"Thinking\u2026", "Thinking\u2026"},
        {"setting up", "Set up"},                 {"Copying...", "Copied"},
        {"writing\tcode", "Wrote\tcode"},         {"Planning", "Planned"},
        {"", ""},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(StepWording::pastTense(in), out) << in.toStdString();
}

TEST(StepWording, HostsAndFileNames) {
    // A port is dropped only when it is the default of its scheme, so 443 disappears under https
    // but stays under http. Text that is no URL, or a URL without a host, gives an empty string.
    EXPECT_EQ(StepWording::hostOf("https://www.example.com:8443/a"), "example.com:8443");
    EXPECT_EQ(StepWording::hostOf("https://www.example.com:443/a"), "example.com");
    EXPECT_EQ(StepWording::hostOf("http://site.org:443/"), "site.org:443");
    EXPECT_EQ(StepWording::hostOf("not a url"), "");
    EXPECT_EQ(StepWording::hostOf("file:///tmp/x"), "");
    // Percent escapes are decoded for a path but left alone in a bare name, where they may be part
    // of the name. The upload prefix is a long run of digits with an underscore, optionally
    // followed by a short id; nine digits are too few. When stripping would leave nothing, the
    // name stays whole. A URL that ends in a slash, or whose escapes break off inside a UTF-8
    // character, falls back to "Document".
    EXPECT_EQ(StepWording::fileNameOf("1712345678901_a1b2c3d4_Report%20Q1.pdf"), "Report%20Q1.pdf");
    EXPECT_EQ(StepWording::fileNameOf("/Users/me/1712345678901_Report%20Q1.pdf"), "Report Q1.pdf");
    EXPECT_EQ(StepWording::fileNameOf("https://host/dir/"), "Document");
    EXPECT_EQ(StepWording::fileNameOf("C:\\docs\\plan.txt"), "plan.txt");
    EXPECT_EQ(StepWording::fileNameOf("1712345678901_"), "1712345678901_");
    EXPECT_EQ(StepWording::attachmentFileName("https://h/a/%E0%A4"), "Document");
    EXPECT_EQ(StepWording::withoutUploadPrefix("123456789_x"), "123456789_x");
}

TEST(StepWording, SummariesCountDistinctSubjectsPerVerb) {
    // The two notes paths differ only in case and count as one subject, so three reads give "2
    // files". The declined read is left out altogether. The total still counts calls rather than
    // subjects: three reads, one search and one command make 5. The failed search stays in the
    // text and is also counted in failed.
    const QList<ActivityTool> work{
        tool("read_file", "done", {{"path", "/a/notes.txt"}}), tool("read_file", "done", {{"path", "/A/NOTES.txt"}}),
        tool("read_file", "done", {{"path", "/a/other.txt"}}), tool("web_search", "error", {{"query", "cats"}}),
        tool("run_command", "done"),
        tool("read_file", "done", {{"path", "/x"}}, QString(R"({"declined": true})")),
    };
    const ActivitySummary s = StepWording::summariseActivity(work);
    EXPECT_EQ(s.text, "Read 2 files, ran 1 search, used 1 tool");
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.total, 5);

    // At most three verbs are spelled out, in order of first use, and an ellipsis stands for the
    // rest. A call without a subject still counts as one.
    const QList<ActivityTool> four{tool("read_page", "done"), tool("read_file", "done"), tool("web_search", "done"),
                                   tool("skill_read", "done"), tool("run", "done"), tool("run", "done")};
    EXPECT_EQ(StepWording::summariseActivity(four).text, "Read 1 page, read 1 file, ran 1 search, \u2026");

    EXPECT_EQ(StepWording::summariseActivity({tool("publish_post", "done")}).text, "Prepared a post");
    EXPECT_EQ(StepWording::summariseActivity({tool("publish_post", "done", {{"title", "a"}}),
                                              tool("publish_post", "done", {{"title", "b"}})})
                  .text,
              "Prepared 2 posts");
    // A call waiting for approval has not done any work, so it is left out like a declined one.
    // The marker counts even when its value is an empty object, and also when it sits one level
    // down under result.
    const ActivitySummary declined = StepWording::summariseActivity(
        {tool("x", "done", nullptr, QString(R"({"needs_approval":{}})")),
         tool("y", "done", nullptr, QString(R"({"result":{"awaiting_approval":true}})"))});
    EXPECT_TRUE(declined.text.isEmpty());
    EXPECT_EQ(declined.total, 0);
    // With no countable work the text is empty even though a time was given. Otherwise the time
    // leads and the summary after it starts in lower case; without a time it keeps its capital.
    EXPECT_EQ(StepWording::workSummaryText({tool("x", "done", nullptr, QString(R"({"declined":true})"))}, 5000), "");
    EXPECT_EQ(StepWording::workSummaryText({tool("read_file", "done")}, 65'000), "Worked for 1m 05s \u00B7 read 1 file");
    EXPECT_EQ(StepWording::workSummaryText({tool("read_file", "done")}, std::nullopt), "Read 1 file");
}

TEST(StepWording, ClockAndWallTime) {
    // Rounding to whole seconds comes before the split into minutes, so 59'500 turns into 1m 00s
    // and never 60s. Anything shorter than a second shows as 1s, and minutes run on past 60
    // without an hour part.
    EXPECT_EQ(StepWording::workClock(499), "1s");
    EXPECT_EQ(StepWording::workClock(42'400), "42s");
    EXPECT_EQ(StepWording::workClock(59'500), "1m 00s");
    EXPECT_EQ(StepWording::workClock(4'500'000), "75m 00s");

    const double inf = std::numeric_limits<double>::infinity();
    // The third value is time already spent when the first stamp was taken, so the first block
    // starts at 1'000 - 500 = 500 and 5'000 - 500 gives 4'500. Zero, negative and infinite stamps
    // are ignored, yet the third block's end of 9'000 still counts once the bound reaches it,
    // giving 8'500.
    QList<StampedBlock> blocks{{1'000, 5'000, 500}, {0, inf, std::nullopt}, {-3, 9'000, std::nullopt}};
    EXPECT_EQ(StepWording::workedWallMs(blocks, 1), 4'500);
    EXPECT_EQ(StepWording::workedWallMs(blocks, 99), 8'500);
    EXPECT_EQ(StepWording::workedWallMs(blocks, -1), std::nullopt);
    EXPECT_EQ(StepWording::workedWallMs({{std::nullopt, std::nullopt, 100}}, 1), std::nullopt);
    EXPECT_EQ(StepWording::workedWallMs({{2'000, 3'000, std::nullopt}}, 1), 1'000);
    // This span is 3'600'001 ms, just over an hour, and is refused rather than shown. In the next
    // case, taking 9'000 from 5'000 would put the start below zero, so no time is given either.
    EXPECT_EQ(StepWording::workedWallMs({{1, 3'600'002, std::nullopt}}, 1), std::nullopt);
    EXPECT_EQ(StepWording::workedWallMs({{5'000, 5'000, 9'000}}, 1), std::nullopt);
}

TEST(StepWording, SearchDetailKeepsEightWebLinks) {
    Json hits = Json::array();
    hits.push_back({{"url", "ftp://files.org/x"}, {"title", "ftp"}});
    hits.push_back({{"link", "/relative"}});
    for (int i = 0; i < 12; ++i) hits.push_back({{"link", "https://www.site" + std::to_string(i) + ".org/p"}});
    const StepDetail d = StepWording::stepDetail(
        tool("web_search", "done", {{"query", "cats"}}, QString::fromStdString(Json{{"organic", hits}}.dump())));
    EXPECT_EQ(d.lines, QStringList{"\"cats\""});
    ASSERT_EQ(d.links.size(), 8);
    EXPECT_EQ(d.links[0], (StepLink{"site0.org", "https://www.site0.org/p"}));
    EXPECT_EQ(StepWording::stepDetail(tool("web_search", "done")).lines, QStringList{"No results came back."});
    EXPECT_TRUE(StepWording::stepDetail(tool("web_search", "error")).lines.isEmpty());
}

TEST(StepWording, PageAndFileDetails) {
    // The title is trimmed for display and the link label loses scheme and www, but the link
    // target stays exactly as the tool received it, capitals included.
    const StepDetail page = StepWording::stepDetail(
        tool("read_page", "done", {{"url", "HTTPS://www.news.org/today"}}, QString(R"({"title":" Today "})")));
    EXPECT_EQ(page.lines, QStringList{"Today"});
    EXPECT_EQ(page.links, (QList<StepLink>{{"news.org/today", "HTTPS://www.news.org/today"}}));
    // A page count may be a number or a list whose length is used, under several key spellings, at
    // the top level or inside data. A result that does not parse leaves just the file name.
    const struct {
        const char *result;
        QString line;
    } files[] = {
        {R"({"pages": 3})", "a.pdf \u00B7 3 pages"},
        {R"({"data": {"page_count": 1}})", "a.pdf \u00B7 1 page"},
        {R"({"pages": [1, 2]})", "a.pdf \u00B7 2 pages"},
        {R"({"pageCount": 2.5})", "a.pdf \u00B7 2.5 pages"},
        {"not json", "a.pdf"},
    };
    for (const auto &f : files)
        EXPECT_EQ(StepWording::stepDetail(tool("read_file", "done", {{"file", "a.pdf"}}, QString(f.result))).lines,
                  QStringList{f.line})
            << f.result;
    EXPECT_TRUE(StepWording::stepDetail(tool("read_file", "done")).lines.isEmpty());
}

TEST(StepWording, OtherDetailsLabelArgumentsThenOneResultLine) {
    // Each label appears once: path and file both mean File, and path wins. Keys match in any
    // case, runs of spaces shrink to one, a blank query gives way to q, and 2.0 prints as 2.
    // Arguments without a label, such as count and extra, are left out.
    const Json args = {{"path", "  /tmp/a  b "}, {"file", "/tmp/c"}, {"CMD", "ls   -la"}, {"count", 3},
                       {"query", ""},         {"q", 2.0},            {"extra", "skip"}};
    // A message or summary is preferred as the result line, then a counted list with its singular
    // or plural noun. A bare array has no name to count under, so it ends as "Done." just like a
    // missing result.
    const struct {
        std::optional<QString> result;
        const char *status;
        QString last;
    } cases[] = {
        {QString(R"({"message": "  all\n good "})"), "done", "Result: all good"},
        {QString(R"({"output": {"summary": 7}})"), "done", "Result: 7"},
        {QString(R"({"matches": [1]})"), "done", "1 match"},
        {QString(R"({"files": []})"), "done", "0 files"},
        {QString(R"({"tasks": [1]})"), "done", "1 task"},
        {QString("plain   words"), "done", "Result: plain words"},
        {QString("[1, 2]"), "done", "Done."},
        {std::nullopt, "done", "Done."},
    };
    for (const auto &c : cases) {
        const StepDetail d = StepWording::stepDetail(tool("do_thing", c.status, args, c.result));
        EXPECT_EQ(d.lines, (QStringList{"File: /tmp/a b", "Command: ls -la", "Query: 2", c.last})) << c.last.toStdString();
    }
    EXPECT_EQ(StepWording::stepDetail(tool("do_thing", "error", args, QString(R"({"message":"x"})"))).lines.size(), 3);
}

// The board has no page here: its step shows what was written and the sources it names.
TEST(StepWording, ABoardStepShowsWhatWasWrittenAndItsSources) {
    // The title in the result differs from the one in the arguments, and the result's title is the
    // one shown. Of the three listed sources one link remains: the file address is not a web link,
    // and the repeated address is kept once.
    const Json args = {{"title", "Visas"},
                       {"markdown", "## Short answer\nLikely.\n\n## Sources\n- [USCIS](https://uscis.example/o1), 2025\n"
                                    "- [Local](file:///etc/passwd)\n- [USCIS](https://uscis.example/o1)"}};
    const QString result = R"({"success": true, "result": {"data": {"board_id": "brd_1", "title": "O-1 visas", "state": "written"}}})";
    const StepDetail d = StepWording::stepDetail(tool("research_board", "done", args, result));
    ASSERT_EQ(d.lines.size(), 2);
    EXPECT_EQ(d.lines[0], QString::fromUtf8("On the board \u00B7 O-1 visas"));
    EXPECT_TRUE(d.lines[1].startsWith("## Short answer\nLikely.")) << d.lines[1].toStdString();
    EXPECT_EQ(d.links, (QList<StepLink>{{"USCIS", "https://uscis.example/o1"}}));
    // This computer's own step carries its blocks as text.
    const QString blocks = QString::fromUtf8("  ## Sources\n  - [City parks](https://parks.example/herons)\n\n  On the board \u00B7 Herons");
    const StepDetail own = StepWording::stepDetail(tool("research_board", "done", nullptr, blocks));
    EXPECT_EQ(own.lines, QStringList{QString::fromUtf8("## Sources\n- [City parks](https://parks.example/herons)\n\nOn the board \u00B7 Herons")});
    EXPECT_EQ(own.links, (QList<StepLink>{{"City parks", "https://parks.example/herons"}}));
    // A failed write keeps the ordinary failure detail.
    EXPECT_EQ(StepWording::stepDetail(tool("research_board", "error", args, result)).lines, QStringList{"Title: Visas"});
}

} // namespace
