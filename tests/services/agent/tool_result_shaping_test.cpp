/*
 * Checks what the model gets to read when a step ran on the website, waits for an OK or repeats an
 * earlier read. websiteToolResult flattens the different reply forms into one result with a
 * success flag, and turns a reply with needs_approval into a waiting result. WaitingServerSteps
 * takes note of such results and refuses further calls of the same tool. ReadsOfThisTurn answers a
 * repeated read from a kept note as long as the file's size and time have not changed.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "services/agent/tools/reads_of_this_turn.h"
#include "services/agent/runs/waiting_server_steps.h"
#include "services/agent/tools/website_tool_result.h"

using namespace qh;

namespace {

const char *kCannotRead = "This step came back in a form this app cannot read, so it is not known whether it ran. "
                          "Do not run it again: say in one sentence that it could not be confirmed.";

// A failure at either level wins. An outer success of true with an inner ok of false gives false,
// and an outer false turns an inner success of true into false. The error text comes from error,
// else from message, else it is the generic sentence.
TEST(WebsiteToolResult, ShapesEveryReplyForm) {
    struct Case {
        const char *reply;
        const char *expected;
    };
    // The text is pasted into JSON unescaped, so it must not contain quotes or backslashes. The
    // cases below keep pointers into this string, which therefore has to outlive them.
    const std::string cannot = std::string(R"({"success":false,"error":")") + kCannotRead + "\"}";
    const Case cases[] = {
        // Failed reply without a data map: the result's error, else the generic text.
        {R"({"success":false,"result":{"error":"quota"}})", R"({"success":false,"error":"quota"})"},
        {R"({"success":false,"result":{"data":[1]}})", R"({"success":false,"error":"The operation failed."})"},
        {R"({"success":false})", R"({"success":false,"error":"The operation failed."})"},
        // A data map is copied with success set, its own keys in place.
        {R"({"success":true,"result":{"data":{"ok":false,"message":"no room","n":1}}})",
         R"({"ok":false,"message":"no room","n":1,"success":false,"error":"no room"})"},
        {R"({"result":{"data":{"ok":true,"n":2}}})", R"({"ok":true,"n":2,"success":true})"},
        {R"({"success":false,"result":{"data":{"success":true,"error":"late"}}})",
         R"({"success":false,"error":"late"})"},
        {R"({"result":{"data":{"success":false}}})", R"({"success":false,"error":"The operation failed."})"},
        // Data that is no map.
        {R"({"success":true,"result":{"data":["a","b"]}})", R"({"success":true,"result":["a","b"]})"},
        // A top-level ok without a result.
        {R"({"ok":true,"x":1})", R"({"ok":true,"x":1,"success":true})"},
        {R"({"ok":false,"message":"m"})", R"({"ok":false,"message":"m","success":false,"error":"m"})"},
        // Shapes that cannot be read.
        {R"({"x":1})", cannot.c_str()},
        {R"({"ok":"yes"})", cannot.c_str()},
        {R"({"ok":true,"result":{"other":1}})", cannot.c_str()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(websiteToolResult(Json::parse(c.reply)), Json::parse(c.expected)) << c.reply;
    }
    // Key order is what the model reads.
    EXPECT_EQ(dumpJson(websiteToolResult(Json::parse(R"({"result":{"data":{"ok":false,"error":"e"}}})"))),
              R"({"ok":false,"error":"e","success":false})");
}

TEST(WebsiteToolResult, HeldStepsBecomeTheWaitingResult) {
    // Texts are trimmed and blanks count as missing: the question falls back to the standard
    // sentence, " ap1 " becomes "ap1", and the empty conversation_id gets no key. Of the options
    // just Yes and No remain, without the blank and without Maybe.
    const Json fromData = websiteToolResult(Json::parse(
        R"({"success":true,"result":{"data":{"needs_approval":{"question":"  ","approval_id":" ap1 ",
            "options":["Yes"," ","Maybe","No "],"expires_at":"2026-01-01","conversation_id":"","activity_id":" a1 ",
            "event_id":"ev"}}}})"));
    const Json expected = Json::parse(R"({"success":false,"awaiting_approval":true,"approval_id":"ap1",
        "event_id":"ev","question":"This step needs your OK.","options":["Yes","No"],"expires_at":"2026-01-01",
        "activity_id":"a1",
        "error":"Not run yet. It waits for the user's OK: \"This step needs your OK.\" The question is on a card in this chat, in their Activity (Waiting on you) and in notifications.",
        "_instruction":"Do not call this tool again in this turn, with these or other arguments: the card covers this step. Carry on with whatever does not need it. If the request cannot be finished without it, tell the user in one sentence what needs their OK. When they answer, the step is carried out and you continue by yourself."})");
    // Compared as text so that the order of the keys is checked too.
    EXPECT_EQ(dumpJson(fromData), dumpJson(expected));

    // At the top level, with a reason and a single option (no options key then).
    const Json top = websiteToolResult(Json::parse(
        R"({"needs_approval":{"question":"Post it?","reason":"It is public","options":["Yes"]}})"));
    // A missing approval_id is kept as an empty text, while a missing event_id has no key at all.
    EXPECT_EQ(top["approval_id"], "");
    EXPECT_FALSE(top.contains("options"));
    EXPECT_FALSE(top.contains("event_id"));
    EXPECT_EQ(top["reason"], "It is public");
    EXPECT_EQ(top["error"], "Not run yet. It waits for the user's OK: \"Post it?\" (It is public) The question is on "
                            "a card in this chat, in their Activity (Waiting on you) and in notifications.");
}

TEST(WaitingServerSteps, RefusesEveryLaterCallOfAWaitingTool) {
    WaitingServerSteps steps;
    // Neither result counts as waiting: the first has a blank approval_id, and the second has the
    // text "true" where the boolean is required.
    steps.note("publish", Json::parse(R"({"success":false,"awaiting_approval":true,"approval_id":"  "})"));
    steps.note("publish", Json::parse(R"({"success":false,"awaiting_approval":"true","approval_id":"a"})"));
    EXPECT_FALSE(steps.refusal("publish"));

    // The refusal goes by tool name alone, without looking at arguments, so another tool such as
    // draft_post is still free to run.
    steps.note("publish", heldStepResult(Json::parse(R"({"needs_approval":{"approval_id":"ap9"}})")));
    const auto refusal = steps.refusal("publish");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(dumpJson(*refusal),
              R"({"success":false,"not_run":true,"error":"Not run: publish already waits for the user's OK on its card in this chat. Do not call it again in this turn; carry on with what does not need it, or tell them in one sentence what needs their OK."})");
    EXPECT_FALSE(steps.refusal("draft_post"));
}

TEST(ReadsOfThisTurn, ReadKeys) {
    // A key is the path, the offset and the line limit joined by bars. The path is trimmed,
    // lowercased and given forward slashes, so two spellings of one Windows path share a key.
    auto key = [](const char *args) { return ReadsOfThisTurn::readKey(Json::parse(args)); };
    EXPECT_EQ(key(R"({"path":" C:\\Docs\\Notes.TXT "})"), "c:/docs/notes.txt|0|0");
    EXPECT_EQ(key(R"({"path":"c:/docs/notes.txt","offset":0,"max_lines":0})"), "c:/docs/notes.txt|0|0");
    // url is used when there is no path, and a limit given as the text "5" counts as the number 5.
    // If both are present, as in the next case, path wins.
    EXPECT_EQ(key(R"({"url":"HTTPS://X.org/A","offset":20,"max_lines":"5"})"), "https://x.org/a|20|5");
    EXPECT_EQ(key(R"({"path":"/a","url":"/b"})"), "/a|0|0");
    EXPECT_EQ(key(R"({})"), "|0|0");
}

class ReadsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.filePath("notes.txt");
        // These are 14 bytes, which the size check in a later test relies on. The file is not
        // opened in text mode, so the line end stays one byte on Windows too.
        write("first version\n");
    }
    // The file is closed when f goes out of scope, so the bytes are on disk before a test asks for
    // the size and time.
    void write(const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    Json args(int offset = 0) const {
        Json a{{"path", toStd(path)}};
        // A zero offset is left out, which gives the same key as an explicit 0.
        if (offset) a["offset"] = offset;
        return a;
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(ReadsFixture, RepeatedReadOfAnUnchangedFileIsAnsweredFromTheNote) {
    ReadsOfThisTurn reads;
    const Json ok = Json{{"success", true}, {"content", "first version"}};
    reads.noteRead("read", args(), ok);
    // No note yet: the transcript was never condensed.
    EXPECT_FALSE(reads.answerFromNote("read", args()));

    // An answer needs both parts: the size and time noted at the read, and the note handed over
    // here under the same key.
    reads.folded({{ReadsOfThisTurn::readKey(args()), "Read earlier: notes.txt, 1 line."}});
    const auto answer = reads.answerFromNote("read", args());
    ASSERT_TRUE(answer);
    EXPECT_EQ(dumpJson(*answer),
              dumpJson(Json{{"success", true},
                            {"already_read", true},
                            {"path", toStd(path)},
                            {"note", "Read earlier: notes.txt, 1 line."},
                            {"message", "Not read again: you read this earlier in this turn and the file has not "
                                        "changed since. What was kept of it is in \"note\". If you need more, read "
                                        "only the part you need (offset and max_lines) or search it, and write down "
                                        "what you need from it before you read anything else."}}));
    // Another range, another tool: the read runs.
    EXPECT_FALSE(reads.answerFromNote("read", args(10)));
    EXPECT_FALSE(reads.answerFromNote("grep", args()));
    // An answer from the note is no fresh read and changes nothing.
    reads.noteRead("read", args(), *answer);
    EXPECT_TRUE(reads.answerFromNote("read", args()));

    // Written in between: the read runs again.
    write("a longer second version\n");
    // The file grew from 14 to 24 bytes, so the change is seen even if both writes fall within the
    // same clock tick.
    EXPECT_FALSE(reads.answerFromNote("read", args()));
}

TEST_F(ReadsFixture, OnlyFreshSuccessfulReadsAreRemembered) {
    const QString key = ReadsOfThisTurn::readKey(args());
    for (const char *result : {R"({"success":false})", R"({"ok":false})", R"({"already_read":true})"}) {
        // The note is there from the start, so a missing answer can only mean that noteRead did
        // not take this result for a fresh read.
        ReadsOfThisTurn reads({{key, "Read earlier: x"}});
        reads.noteRead("read", args(), Json::parse(result));
        EXPECT_FALSE(reads.answerFromNote("read", args())) << result;
    }
    // A missing file has an empty fingerprint, which never matches.
    ReadsOfThisTurn missing({{"/nope|0|0", "Read earlier: x"}});
    missing.noteRead("read", Json{{"path", "/nope"}}, Json{{"success", true}});
    EXPECT_FALSE(missing.answerFromNote("read", Json{{"path", "/nope"}}));
    EXPECT_EQ(ReadsOfThisTurn::_sizeAndTime("/nope"), "");
    // The fingerprint is the size in bytes, a bar and then the time.
    EXPECT_TRUE(ReadsOfThisTurn::_sizeAndTime(path).startsWith("14|"));
}

TEST(ReadsOfThisTurn, ASameSizeRewriteWithANewTimeRunsAgain) {
    QString stamp = "10|1000";
    // The second argument replaces the lookup of size and time. It reads stamp by reference, so
    // assigning to stamp imitates a change to the file.
    ReadsOfThisTurn reads({{"/f|0|0", "Read earlier: f"}}, [&](const QString &) { return stamp; });
    // A result with neither success nor ok counts as a successful read, unlike one where either of
    // them is false.
    reads.noteRead("read", Json{{"path", "/f"}}, Json::object());
    EXPECT_TRUE(reads.answerFromNote("read", Json{{"path", "/f"}}));
    // The size stays 10 and just the time moves from 1000 to 1001, which is enough to make the
    // read run again.
    stamp = "10|1001";
    EXPECT_FALSE(reads.answerFromNote("read", Json{{"path", "/f"}}));
}

} // namespace
