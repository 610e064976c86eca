/*
 * Checks the short notes that remind the model what it has already done and read, so that it need
 * not repeat it. _sideEffect turns one tool call and its result into a phrase, or nothing if the
 * call changed nothing; _ledger walks the messages, matches results to calls by id and merges the
 * phrases with earlier lines. _readNote does the same kind of work for reads, giving a key, a name
 * and a line. Results are handed over as raw text, since a tool may answer with something that is
 * not JSON.
 */
#include <gtest/gtest.h>

#include "services/agent/tools/read_key.h"
#include "services/agent/tools/side_effect_ledger.h"

using namespace qh;
using L = SideEffectLedger;

namespace {

std::optional<QString> effect(const char *tool, const char *args, const char *result) {
    return L::_sideEffect(tool, Json::parse(args), QString::fromUtf8(result));
}

// All calls in the message share the same args. They go in as a string, because the chat format
// carries a call's arguments as JSON text and not as an object.
Json callsMessage(const QList<std::pair<QString, QString>> &idAndName, const QString &args = "{}") {
    Json calls = Json::array();
    for (const auto &[id, name] : idAndName)
        calls.push_back({{"id", toStd(id)}, {"type", "function"},
                         {"function", {{"name", toStd(name)}, {"arguments", toStd(args)}}}});
    return {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}};
}

// The id is the link back to the call; the tool's name is not repeated here.
Json toolMessage(const QString &id, const QString &content) {
    return {{"role", "tool"}, {"tool_call_id", toStd(id)}, {"content", toStd(content)}};
}

// args is passed on unparsed, so a test can hand in broken JSON.
Json readCall(const char *args) {
    return {{"id", "c1"}, {"function", {{"name", "read"}, {"arguments", args}}}};
}

} // namespace

TEST(SideEffectLedger, FailedDryAndReadOnlyCallsGiveNoDoneLine) {
    // The first two results cannot be parsed and are judged by the failure words in their text. A
    // dry run counts whether the arguments or the result say so, and a blank result proves nothing
    // was done. The last rows succeed but leave no line: write gives none even for create, loops
    // gives none without an action or with list, and search_notes is taken as a read from its
    // name.
    const struct {
        const char *tool, *args, *result;
    } none[] = {
        {"draft_post", "{}", R"(not json but "success":false here)"},
        {"draft_post", "{}", R"(oops "error" text)"},
        {"draft_post", "{}", R"({"success":false,"id":"d1"})"},
        {"draft_post", "{}", R"({"ok":false,"id":"d1"})"},
        {"draft_post", "{}", R"({"not_run":true,"id":"d1"})"},
        {"draft_post", "{}", R"({"stopped_by_user":true})"},
        {"draft_post", "{}", R"({"error":"quota","id":"d1"})"},
        {"draft_post", R"({"dry_run":true})", R"({"success":true})"},
        {"draft_post", "{}", R"({"success":true,"dry_run":true})"},
        {"draft_post", "{}", "   "},
        {"write", R"({"action":"create"})", R"({"success":true})"},
        {"loops", "{}", R"({"success":true})"},
        {"loops", R"({"action":"list"})", R"({"success":true})"},
        {"whatsapp", R"({"action":"read","chat":"Mum"})", R"({"success":true})"},
        {"mcp_call", R"({"app":"notes","tool":"search_notes"})", R"({"success":true})"},
    };
    for (const auto &c : none) EXPECT_EQ(effect(c.tool, c.args, c.result), std::nullopt) << c.tool << " " << c.result;
    // An error beside an explicit success still counts as done.
    EXPECT_TRUE(effect("image_generation", "{}", R"({"success":true,"error":"slow","url":"https://i/1"})"));
}

TEST(SideEffectLedger, DescribesEachKindOfChange) {
    // A draft_id in the arguments makes it "updated", one found in the result alone makes it
    // "made". Blank platforms are skipped, and a plain string works as well as a list. A song with
    // just an execution_id is "started", since there is no address for it yet. The video address
    // is found even in text that does not parse, and a missing platform shows as "?". For
    // story_create the id in the result's block beats the one in the arguments.
    const struct {
        const char *tool, *args, *result, *expected;
    } cases[] = {
        {"draft_post", R"({"platforms":["x"," ","linkedin"],"scheduled_time":"tomorrow 9:00","image_url":"https://i/p.png"})",
         R"({"success":true,"data":{"draft_id":"d7"}})",
         "made post draft d7, for x, linkedin, scheduled tomorrow 9:00, picture https://i/p.png"},
        {"draft_post", R"({"draft_id":"d7","platforms":"  x  "})", R"({"success":true})", "updated post draft d7, for x"},
        {"image_generation", "{}", R"({"success":true,"result":{"image_url":"https://i/2.png"}})",
         "made a picture https://i/2.png"},
        {"music_generation", "{}", R"({"success":true,"execution_id":"ex9"})", "started a song ex9"},
        {"video_generation", "{}", R"(garbled "video_url": "https://v/1.mp4" text)", "made a video https://v/1.mp4"},
        {"publish", R"({"action":"schedule","project_id":"p1"})", R"({"success":true,"awaiting_approval":true})",
         "publish schedule project p1, waiting for their approval"},
        {"social_post_browser", R"({"draft_id":"d2"})", R"({"success":true,"post_url":"https://s/9"})",
         "posted on ?, draft d2, https://s/9"},
        {"whatsapp", R"({"action":"send","chat":"Mum"})", R"({"success":true,"waiting_for_approval":true})",
         "WhatsApp message to Mum, waiting for their tap"},
        {"notify_user", R"({"text":"Your   video is ready"})", R"({"success":true})", "told the person: Your video is ready"},
        {"ask_editor", R"({"editor":"studio","doc_id":"doc5"})", R"({"success":true})", "handed work to the studio editor, doc5"},
        {"story_create", R"({"id":"from-args"})", R"({"success":true,"block":{"story_id":"s3"}})", "story_create, s3"},
        {"mcp_call", R"({"app":"notes","tool":"notes_create_page"})", R"({"success":true})", "ran notes notes_create_page"},
        {"mcp_call", R"({"app":"crm","tool":"UpdateContact"})", R"({"success":true})", "ran crm UpdateContact"},
        {"loops", R"({"action":"SaveDraft","text":"Every   morning at 8"})", R"({"success":true,"loop_id":"l4"})",
         "loops SaveDraft, l4, \"Every morning at 8\""},
        {"boards", R"({"action":"settings","board_id":"b1"})", R"({"success":true})", "boards settings, b1"},
    };
    // The tool name is printed on failure, so several rows for one tool are told apart by the
    // expected text.
    for (const auto &c : cases) EXPECT_EQ(effect(c.tool, c.args, c.result), QString::fromUtf8(c.expected)) << c.tool;
}

TEST(SideEffectLedger, PickSearchesPlacesBeforeKeysAndSkipsBlankOrNestedValues) {
    const Json result = Json::parse(R"({"id":" ","doc_id":{"x":1},"data":{"id":"from-data"},"result":{"doc_id":"r"}})");
    // At the top level doc_id is an object and id is blank, so both are skipped. Next comes data,
    // where id gives "from-data". Going key by key instead would have found doc_id in result first
    // and returned "r".
    EXPECT_EQ(L::pick({"doc_id", "id"}, result, Json::object(), "", true), "from-data");
    // The last argument says whether the call's arguments may be searched too; the number 5 comes
    // back as text. With false, the same lookup finds nothing.
    EXPECT_EQ(L::pick({"nope"}, result, Json{{"nope", 5}}, "", true), "5");
    EXPECT_EQ(L::pick({"nope"}, result, Json{{"nope", 5}}, "", false), "");
}

TEST(SideEffectLedger, LedgerKeepsEachLineOnceAtItsNewestPlaceAndAtMostTwenty) {
    Json messages = Json::array();
    // Each round adds the same draft line and a new picture line. The draft line moves to its
    // newest place each time, so it ends up between pictures 1 and 2 and not at the front.
    for (int round = 0; round < 3; ++round) {
        const QString id = QStringLiteral("u%1").arg(round);
        messages.push_back(callsMessage({{id, "draft_post"}}, R"({"draft_id":"d1"})"));
        messages.push_back(toolMessage(id, R"({"success":true})"));
        const QString other = QStringLiteral("g%1").arg(round);
        messages.push_back(callsMessage({{other, "image_generation"}}));
        messages.push_back(toolMessage(other, QStringLiteral(R"({"success":true,"url":"https://i/%1"})").arg(round)));
    }
    // No call has this id, so the result adds no line.
    messages.push_back(toolMessage("unknown", R"({"success":true})"));
    const QStringList lines = L::_ledger({"Already done (do not redo): earlier thing"}, messages);
    EXPECT_EQ(lines, (QStringList{"Already done (do not redo): earlier thing",
                                  "Already done (do not redo): made a picture https://i/0",
                                  "Already done (do not redo): made a picture https://i/1",
                                  "Already done (do not redo): updated post draft d1",
                                  "Already done (do not redo): made a picture https://i/2"}));

    QStringList prior;
    // 20 lines are already the limit. The new one makes 21, so the oldest, thing 0, falls out and
    // thing 1 becomes the first.
    for (int i = 0; i < 20; ++i) prior << QStringLiteral("Already done (do not redo): thing %1").arg(i);
    Json one = Json::array({callsMessage({{"n", "whatsapp"}}, R"({"action":"send","chat":"Ann"})"),
                            toolMessage("n", R"({"success":true})")});
    const QStringList pushed = L::_ledger(prior, one);
    ASSERT_EQ(pushed.size(), 20);
    EXPECT_EQ(pushed.first(), "Already done (do not redo): thing 1");
    EXPECT_EQ(pushed.last(), "Already done (do not redo): WhatsApp message to Ann");
}

TEST(SideEffectLedger, ReadNotesGiveRangeSnippetAndReply) {
    const QString whole =
        R"({"success":true,"path":"/a/b.txt","total_lines":200,"first_line":1,"last_line":200,"content":"1\tfirst \"line\" here\n2\tx\n200\tlast line"})";
    // The tool result is JSON text, so its line breaks and tabs arrive escaped.
    const QString wholeText = QString::fromStdString(Json::parse(whole.toStdString()).dump());
    auto note = L::_readNote(readCall(R"({"path":"C:\\Docs\\B.txt"})"), wholeText, "  It has   two parts. ");
    ASSERT_TRUE(note);
    // The key is the path in lower case with forward slashes, then offset and max_lines, with 0
    // where the call gave none. Different spellings of one path therefore share a key, while the
    // note itself keeps the path as the call wrote it.
    EXPECT_EQ(note->key, "c:/docs/b.txt|0|0");
    EXPECT_EQ(note->what, "C:\\Docs\\B.txt");
    EXPECT_EQ(note->line, "Read earlier: C:\\Docs\\B.txt, 200 lines. It starts \"first \"line\" here\" and ends "
                          "\"last line\"}\". You then said: \"It has two parts.\"");

    const QString part = R"({"success":true,"content":"1\tonly line","total_lines":200,"first_line":1,"last_line":50})";
    // The range goes into the key, so a read of part of a file does not stand for a read of the
    // whole.
    note = L::_readNote(readCall(R"({"path":"b.txt","offset":1,"max_lines":50})"),
                        QString::fromStdString(Json::parse(part.toStdString()).dump()), "");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->key, "b.txt|1|50");
    // There is a single numbered line, so the note gives no ending, and the empty reply adds no
    // "You then said".
    EXPECT_EQ(note->line, "Read earlier: b.txt, lines 1 to 50 of 200. It starts \"only line\",\"total_lines\":200,"
                          "\"first_line\":1,\"last_line\":50}\".");

    // For fetch_page the address takes the place of the path. Without numbered lines in the result
    // there is nothing to quote, but the note is still made.
    Json page = {{"id", "c2"}, {"function", {{"name", "fetch_page"}, {"arguments", R"({"url":"https://e.org/A"})"}}}};
    note = L::_readNote(page, "no markers at all", "");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->line, "Read earlier: https://e.org/A.");
    EXPECT_EQ(note->key, "https://e.org/a|0|0");

    // No note comes from a failed read, arguments that do not parse, a blank path or, last, a tool
    // such as grep, even though it has a path.
    EXPECT_FALSE(L::_readNote(readCall(R"({"path":"b.txt"})"), R"({"success":false,"error":"gone"})", ""));
    EXPECT_FALSE(L::_readNote(readCall("not json"), "{}", ""));
    EXPECT_FALSE(L::_readNote(readCall(R"({"path":"  "})"), "{}", ""));
    Json other = {{"id", "c3"}, {"function", {{"name", "grep"}, {"arguments", R"({"path":"b"})"}}}};
    EXPECT_FALSE(L::_readNote(other, "{}", ""));
}
