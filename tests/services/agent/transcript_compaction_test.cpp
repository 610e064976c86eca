/*
 * Folds long agent transcripts and checks what is left of them. Helpers build chat, tool-call and
 * tool-result messages; compactTranscript replaces the older part with one summary message and
 * keeps a recent tail, and the tests read that summary line by line. compactIfLong gives back
 * nothing while the window is within its limits. A folded window is the start of the next rounds,
 * so a summary has to survive being folded again. The last tests carry a RunningSize from round to
 * round and hold it to a sizing from scratch.
 */
#include <gtest/gtest.h>

#include "support/json_fixtures.h"
#include "services/agent/loop/round_prompt.h"
#include "services/agent/loop/transcript_compaction.h"

using namespace qh;
using TC = TranscriptCompaction;

namespace {

using test::msg;

// The calls of one message share the same args, which travel as a string of JSON, not as an
// object. The tool() messages point back to the ids through tool_call_id.
Json calls(const QList<std::pair<QString, QString>> &idAndName, const QString &args = "{}") {
    Json list = Json::array();
    for (const auto &[id, name] : idAndName)
        list.push_back({{"id", toStd(id)}, {"type", "function"},
                        {"function", {{"name", toStd(name)}, {"arguments", toStd(args)}}}});
    return {{"role", "assistant"}, {"content", ""}, {"tool_calls", list}};
}

Json tool(const QString &id, const QString &content) {
    return {{"role", "tool"}, {"tool_call_id", toStd(id)}, {"content", toStd(content)}};
}

// Throws when content is absent or not a string. calls() sets it to an empty string, so its
// messages can be read here too.
QString text(const Json &m) { return fromStd(m.at("content").get<std::string>()); }

// The index of the summary message, -1 when there is none; fails on two.
int summaryIndex(const Json &messages) {
    int found = -1;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (text(messages[i]).startsWith("CONVERSATION SO FAR (compacted")) {
            // EXPECT_EQ records the failure and goes on, so with two summaries the later index is
            // returned.
            EXPECT_EQ(found, -1) << "two summaries";
            found = int(i);
        }
    }
    return found;
}

// Without a summary the list is empty, so be sure that a fold took place before indexing into it.
QStringList summaryLines(const CompactionResult &r) {
    const int at = summaryIndex(r.messages);
    return at < 0 ? QStringList() : text(r.messages[size_t(at)]).split('\n');
}

// A turn of n short user/assistant exchanges, each message exactly `size` characters.
Json chatter(int n, int size, const QString &tag = "m") {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        QString t = QStringLiteral("%1%2 ").arg(tag).arg(i);
        t += QString(size - t.size(), QLatin1Char('.'));
        list.push_back(msg(i % 2 ? "assistant" : "user", t));
    }
    return list;
}

} // namespace

TEST(TranscriptCompaction, TriggersAboveTheBudgetOrPastOneHundredTwentyMessages) {
    Json transcript = chatter(120, 100);
    // Counting this message would give 121 messages and 17000 characters, past both limits.
    transcript.insert(transcript.begin(), msg("system", QString(5000, QLatin1Char('s'))));
    const CompactionResult same = TC::compactTranscript(transcript, "", 1000, 12000);
    EXPECT_EQ(same.condensed, 0) << "exactly the budget and 120 messages: no change; system text does not count";
    EXPECT_EQ(same.messages, transcript);
    EXPECT_TRUE(same.notes.isEmpty());

    transcript.push_back(msg("user", "one more"));
    // With both sizes at a million, length can neither cause the fold nor trim the tail; the
    // message count alone decides.
    const CompactionResult more = TC::compactTranscript(transcript, "", 1000000, 1000000);
    EXPECT_GT(more.condensed, 0) << "a 121st message triggers compaction however short";
    EXPECT_EQ(more.condensed, 121 - 20) << "the last 20 are kept";
    // One system message, one summary and the 20 kept.
    EXPECT_EQ(more.messages.size(), 1 + 1 + 20u);
    EXPECT_EQ(more.messages[0].at("role"), "system");

    // 30 messages of 100 characters are one over the budget of 2999. The tail may hold 1000
    // characters, which is ten messages, so the other 20 are folded.
    const CompactionResult over = TC::compactTranscript(chatter(30, 100), "", 1000, 2999);
    EXPECT_EQ(over.condensed, 20) << "recent part trimmed to keepRecentChars";
}

TEST(TranscriptCompaction, NeverSplitsAToolGroupAndKeepsAtLeastTwoMessages) {
    // Only boundary at 0: one call message and nothing but its results.
    Json onlyGroup = Json::array({calls({{"a", "grep"}, {"b", "grep"}, {"c", "grep"}})});
    for (const char *id : {"a", "b", "c"}) onlyGroup.push_back(tool(id, QString(500, QLatin1Char('r'))));
    // The results alone hold 1500 characters against a budget of 100, yet a cut anywhere after the
    // start would part results from their call, so nothing is folded.
    EXPECT_EQ(TC::compactTranscript(onlyGroup, "req", 10, 100).condensed, 0);

    // A last tool group larger than keepRecentChars stays whole.
    Json big = chatter(6, 50);
    big.push_back(calls({{"x", "read"}, {"y", "read"}}));
    big.push_back(tool("x", QString(3000, QLatin1Char('x'))));
    big.push_back(tool("y", QString(3000, QLatin1Char('y'))));
    // The group holds over 6000 characters against 100 to keep. The cut still falls before its
    // call message, so just the six short messages go.
    CompactionResult r = TC::compactTranscript(big, "req", 100, 1000);
    EXPECT_EQ(r.condensed, 6);
    ASSERT_EQ(r.messages.size(), 1 + 3u);
    // The call comes straight after the summary, so both results still follow the ids they answer.
    EXPECT_TRUE(r.messages[1].contains("tool_calls"));

    // However large the last two messages are, both stay.
    Json huge = chatter(10, 50);
    huge.push_back(msg("user", QString(5000, QLatin1Char('u'))));
    huge.push_back(msg("assistant", QString(5000, QLatin1Char('a'))));
    // The floor of two messages wins over the size: 10000 characters stay where 100 were asked
    // for.
    r = TC::compactTranscript(huge, "req", 100, 1000);
    EXPECT_EQ(r.condensed, 10);
    EXPECT_EQ(r.messages.size(), 1 + 2u);
}

TEST(TranscriptCompaction, KeepsTheLastPlanNoteAndSystemMessagesFirst) {
    Json t = Json::array();
    t.push_back(msg("system", "You are the agent."));
    // Two messages carry the _zqPlan marker, and the fold keeps the later one.
    Json plan1 = msg("system", "PLAN 1");
    plan1["_zqPlan"] = true;
    t.push_back(plan1);
    for (const Json &m : chatter(60, 40)) t.push_back(m);
    Json plan2 = msg("system", "PLAN 2");
    plan2["_zqPlan"] = true;
    t.push_back(plan2);
    t.push_back(msg("user", "tail"));
    Json request = msg("system", "CURRENT REQUEST: x");
    request["_zqRequest"] = true;
    t.push_back(request);

    // 60 × 40 + 4 = 2404 characters exceed the budget of 1000. The size to keep is far larger than
    // the whole transcript, so the 20-message tail sets the cut.
    const CompactionResult r = TC::compactTranscript(t, "", 100000, 1000);
    ASSERT_GT(r.condensed, 0);
    EXPECT_EQ(text(r.messages[0]), "You are the agent.");
    EXPECT_EQ(text(r.messages[1]), "PLAN 2");
    // The request note came last in the input, and now stands with the other system messages ahead
    // of the summary.
    EXPECT_EQ(text(r.messages[2]), "CURRENT REQUEST: x");
    EXPECT_EQ(r.messages[2].at("_zqRequest"), true) << "markers travel with their messages";
    EXPECT_EQ(summaryIndex(r.messages), 3);
    for (const Json &m : r.messages) EXPECT_NE(text(m), "PLAN 1");
}

TEST(TranscriptCompaction, SummaryHoldsRequestReadsDoneAndBudgetedExchanges) {
    Json t = Json::array();
    t.push_back(msg("user", "EARLIER IN THIS CONVERSATION: 3 earlier messages are not shown in full any more."));
    // The summary squeezes the spaces, so this becomes "Write the report". That equals the request
    // passed in below, which then gets no "current request" line of its own.
    t.push_back(msg("user", "  Write   the report "));
    t.push_back(calls({{"r1", "read"}}, R"({"path":"/w/a.md"})"));
    t.push_back(tool("r1", R"({"success":true,"total_lines":3,"first_line":1,"last_line":3,"content":"alpha line\nomega line"})"));
    t.push_back(msg("assistant", "Read it."));
    t.push_back(calls({{"g1", "image_generation"}, {"q1", "grep"}}));
    t.push_back(tool("g1", QString(R"({"success":true,"url":"https://i/1.png","note":"%1"})").arg(QString(200, 'n'))));
    t.push_back(tool("q1", QString(R"({"success":false,"error":"%1"})").arg(QString(300, 'e'))));
    for (const Json &m : chatter(20, 20, "tail")) t.push_back(m);

    const CompactionResult r = TC::compactTranscript(t, "Write the report", 100000, 500);
    // The 20 tail messages stay. The eight include the replayed history at index 0, although that
    // message is also kept whole.
    ASSERT_EQ(r.condensed, 8);
    EXPECT_EQ(text(r.messages[0]), text(t[0])) << "the replayed history stays whole, ahead of the summary";
    EXPECT_EQ(summaryIndex(r.messages), 1);
    // The prefix "  → " takes 4 characters, and a successful result keeps 140 after it: 48 of JSON
    // up to the note's text, then 92 of its 200 letters. A failed result keeps 260, so more of its
    // error can be read.
    const QString toolOk = QString(R"(  → {"success":true,"url":"https://i/1.png","note":"%1)").arg(QString(200, 'n'));
    const QString toolFailed = QString(R"(  → {"success":false,"error":"%1)").arg(QString(300, 'e'));
    const QStringList expected{
        "CONVERSATION SO FAR (compacted — the earlier turns of this job, condensed).",
        "The original request: Write the report",
        R"(Read earlier: /w/a.md, 3 lines. It starts "alpha line" and ends "omega line"}". You then said: "Read it.")",
        "Already done (do not redo): made a picture https://i/1.png",
        "You were asked: Write the report",
        "You ran: read",
        "  → " + text(t[3]),
        "You replied: Read it.",
        "You ran: image_generation, grep",
        toolOk.left(4 + 140) + "…",
        toolFailed.left(4 + 260) + "…",
        "What the tools returned before this point (file contents, pages, listings) is no longer in front of you; only "
        "the short lines above are. Do not read it all again. From here on, each time you read something you will need "
        "later, write down what you need from it straight away (in the file you are producing, or in your task list) "
        "before you read the next thing.",
        "Treat the above as things you already did. Do not repeat that work — but do not trust it as the state of the "
        "world either: check anything you are about to depend on.",
    };
    EXPECT_EQ(summaryLines(r), expected);
    // Notes are keyed by the path and two numbers, both 0 for this read, whose arguments hold
    // nothing but a path. The value is the same line the summary shows.
    EXPECT_EQ(r.notes.keys(), QStringList{"/w/a.md|0|0"});
    EXPECT_EQ(r.notes.value("/w/a.md|0|0"), expected[2]);

    const CompactionResult other = TC::compactTranscript(t, "Now also a summary", 100000, 500);
    // A request that differs from the original gets its own line right after it, which moves the
    // read lines down by one.
    EXPECT_EQ(summaryLines(other)[2], "The current request: Now also a summary");
}

TEST(TranscriptCompaction, SecondCompactionAbsorbsTheFirstSummary) {
    Json t = Json::array();
    t.push_back(msg("user", "EARLIER IN THIS CONVERSATION: 2 earlier messages are not shown in full any more."));
    t.push_back(msg("user", "First request"));
    for (const Json &m : chatter(40, 30, "a")) t.push_back(m);
    const CompactionResult first = TC::compactTranscript(t, "First request", 100000, 100);
    ASSERT_GT(first.condensed, 0);

    // The folded window, summary included, is the start of the longer transcript, as it is for a
    // turn that goes on after a fold.
    Json next = first.messages;
    next.push_back(calls({{"r9", "read"}}, R"({"path":"/w/b.md"})"));
    // There is no line count here and the next message is not an assistant reply, so the read line
    // expected below holds just the path.
    next.push_back(tool("r9", R"({"success":true})"));
    for (const Json &m : chatter(40, 30, "b")) next.push_back(m);
    const CompactionResult second = TC::compactTranscript(next, "Second ask", 100000, 100);
    ASSERT_GT(second.condensed, 0);
    // Index 1 comes right after the replayed history. A first summary left beside the second would
    // fail inside summaryIndex.
    EXPECT_EQ(summaryIndex(second.messages), 1);
    EXPECT_TRUE(text(second.messages[0]).startsWith("EARLIER IN THIS CONVERSATION"));
    const QStringList lines = summaryLines(second);
    // The user message with this request went in the first fold, so the words can now come only
    // from the first summary.
    EXPECT_EQ(lines[1], "The original request: First request");
    EXPECT_EQ(lines[2], "The current request: Second ask");
    EXPECT_EQ(lines[3], "Read earlier: /w/b.md.");
    EXPECT_TRUE(lines.contains("You were asked: First request")) << "the first summary's exchanges carry on";
    EXPECT_TRUE(lines.contains("You ran: read"));
    EXPECT_EQ(lines.filter("What the tools returned").size(), 1);
}

TEST(TranscriptCompaction, OmittedExchangesAreCountedSingularAndPlural) {
    auto omittedLine = [](int bigReplies) {
        Json t = Json::array();
        t.push_back(msg("user", "go"));
        // Each reply squashes to "You replied: " + 160 + "…" = 174; the other budget is 3000 less the request line.
        for (int i = 0; i < bigReplies; ++i) t.push_back(msg("assistant", QString(300, QChar('a' + i % 26))));
        // These 20 form the kept tail, so what gets folded is the request and the big replies.
        for (const Json &m : chatter(20, 10)) t.push_back(m);
        const QStringList lines = summaryLines(TC::compactTranscript(t, "go", 100000, 10));
        // value(0) gives an empty string when no line matches, which is what the case with nothing
        // omitted expects.
        return lines.filter("earlier exchange").value(0);
    };
    // 3000 - len("The original request: go") = 2976 → 17 replies of 174 fit.
    EXPECT_EQ(omittedLine(17), "");
    // 17 × 174 = 2958 fits in 2976, while an 18th reply would bring it to 3132. With 20 replies,
    // three are left out.
    EXPECT_EQ(omittedLine(18), "…(1 earlier exchange omitted)");
    EXPECT_EQ(omittedLine(20), "…(3 earlier exchanges omitted)");
}

TEST(TranscriptCompaction, ReadLinesAreReplacedByPathAndCappedAtForty) {
    QString prior = "CONVERSATION SO FAR (compacted — the earlier turns of this job, condensed).\n"
                    "The original request: read all";
    for (int i = 0; i < 41; ++i) prior += QStringLiteral("\nRead earlier: /f/%1.txt, 10 lines.").arg(i);
    prior += "\nRead earlier: /f/keep.txtx, 2 lines.";
    // The earlier summary arrives as an ordinary user message, so its read lines have to be
    // recovered from the text.
    Json t = Json::array({msg("user", prior), calls({{"r", "read"}}, R"({"path":"/f/40.txt"})"),
                          tool("r", R"({"success":true,"total_lines":12})")});
    for (const Json &m : chatter(20, 10)) t.push_back(m);
    const QStringList reads = summaryLines(TC::compactTranscript(t, "read all", 100000, 10)).filter("Read earlier: ");
    // The 42 prior lines lose the one for 40.txt and gain its new version, so there are still 42
    // and the cap drops 0.txt and 1.txt. Files 2 to 39 fill the first 38 places, which puts
    // keep.txtx at index 38.
    ASSERT_EQ(reads.size(), 40);
    EXPECT_EQ(reads.first(), "Read earlier: /f/2.txt, 10 lines.") << "41 prior + 1 other + 1 new: the oldest two go";
    EXPECT_EQ(reads[38], "Read earlier: /f/keep.txtx, 2 lines.") << "a longer path is not the same file";
    EXPECT_EQ(reads.last(), "Read earlier: /f/40.txt, 12 lines.");
    EXPECT_EQ(reads.filter("/f/40.txt,").size(), 1) << "the new read replaced the prior line";
}

// The window's size is its UTF-16 length, escapes of printed tool calls included, whatever
// the bytes: one unit over the limit folds, the limit itself does not.
TEST(TranscriptCompaction, FoldsOneUnitPastTheLimitWhateverTheTextsBytes) {
    // The first four texts are 300 units each but take 300, 600, 900 and 600 bytes, and the astral
    // one has just 150 code points. Counting bytes or code points would therefore give other
    // sizes.
    const struct {
        const char *what;
        Json tail;
    } cases[] = {
        {"plain", msg("user", QString(300, QLatin1Char('a')))},
        {"accented (two bytes a unit)", msg("user", QString(300, QChar(0xe9)))},
        {"wide (three bytes a unit)", msg("user", QString(300, QChar(0x4e2d)))},
        {"astral (four bytes, two units)", msg("user", QString::fromUcs4(std::u32string(150, U'\U0001F600').data(), 150))},
        {"tool calls with escapes", calls({{"c1", "write"}}, QStringLiteral("{\"text\":\"a\\nb\\u0001\\\"\"}").repeated(20))},
    };
    for (const auto &c : cases) {
        Json transcript = chatter(30, 100);
        transcript.push_back(c.tail);
        // The measured size serves as the limit itself, so no total is worked out by hand. With 31
        // messages the limit of 120 plays no part.
        const qint64 exact = TC::windowSize(transcript);
        EXPECT_FALSE(TC::compactIfLong(transcript, "", 1000, exact)) << c.what;
        const auto folded = TC::compactIfLong(transcript, "", 1000, exact - 1);
        ASSERT_TRUE(folded) << c.what;
        EXPECT_GT(folded->condensed, 0) << c.what;
    }
}

namespace {

// The window as the compaction sizes it from scratch: every message but the system ones.
std::pair<qint64, qsizetype> freshSize(const Json &transcript) {
    qint64 chars = 0;
    qsizetype count = 0;
    for (const Json &m : transcript) {
        if (m.value("role", std::string()) == "system") continue;
        chars += TC::_sizeOf(m);
        ++count;
    }
    return {chars, count};
}

} // namespace

// The size kept from round to round equals a fresh sizing after each edit the loop makes to
// its transcript, and after edits it cannot follow step by step.
TEST(TranscriptCompaction, ARunningSizeEqualsAFreshSizingAfterEveryKindOfEdit) {
    Json transcript = Json::array({msg("user", "do the work")});
    // One size object lives through the whole test, so it meets each edit with what it remembers
    // from the steps before.
    TC::RunningSize size;
    int step = 0;
    const auto check = [&](const char *what) {
        ++step;
        // Updating first means that each check covers the edits made since the previous one.
        size.update(transcript);
        const auto [chars, count] = freshSize(transcript);
        EXPECT_EQ(size.chars(), chars) << what << " (step " << step << ")";
        EXPECT_EQ(size.messages(), count) << what << " (step " << step << ")";
    };
    check("first message");
    RoundPrompt::noteRequest(transcript, "do the work");
    check("a request note");
    transcript.push_back(calls({{"c1", "edit"}}, QStringLiteral("{\"path\":\"caf\u00e9\\n\"}")));
    transcript.push_back(tool("c1", QString::fromUcs4(std::u32string(40, U'\U0001F600').data(), 40)));
    check("a call and its astral result");
    transcript.push_back(msg("system", QString(900, QLatin1Char('s'))));
    check("a system note (not counted)");
    check("nothing new");
    RoundPrompt::noteRequest(transcript, "now something else");
    check("the request note taken out from the middle and a new one put at the end");
    transcript.push_back(msg("assistant", QString(300, QChar(0x4e2d))));
    check("a reply after the new note");

    // The last message read taken away and another, of another size, put in its place.
    transcript.erase(transcript.size() - 1);
    transcript.push_back(msg("user", "short"));
    check("the last message replaced");
    // Same place and same count again; just the text grows, from 5 to 77 characters.
    transcript.back()["content"] = toStd(QString(77, QLatin1Char('x')));
    check("the last message changed in place");
    // The remaining messages all move down one index, so positions remembered from before no
    // longer match.
    transcript.erase(0);
    check("the first message taken out");

    // Grows past the limit, folds, and goes on from the new window.
    for (int i = 0; i < 130; ++i) transcript.push_back(msg(i % 2 ? "assistant" : "user", QStringLiteral("turn %1").arg(i)));
    check("grown past 120 messages");
    const Json before = transcript;
    auto compacted = TC::compactIfLong(transcript, "do the work", 1000, 100000, size);
    ASSERT_TRUE(compacted);
    EXPECT_EQ(compacted->messages, TC::compactIfLong(before, "do the work", 1000, 100000)->messages)
        << "the same fold as one told by a fresh sizing";
    transcript = std::move(compacted->messages);
    {
        // update() has not run since the fold, so these numbers must have been set by
        // compactIfLong itself.
        const auto [chars, count] = freshSize(transcript);
        EXPECT_EQ(size.chars(), chars) << "the size follows the compaction's own window";
        EXPECT_EQ(size.messages(), count);
    }
    check("the compacted window");
    transcript.push_back(msg("user", "after the fold"));
    check("a message after the fold");

    // Shorter than the window before it and with nothing in common, so no earlier part can be
    // reused.
    transcript = Json::array({msg("user", QString(12, QLatin1Char('n'))), msg("assistant", "other")});
    check("a whole other transcript");
    transcript = Json::object();
    check("not a list");
    transcript = Json::array();
    check("empty");
}

// Whether a growing turn folds, and into what, is the same told from the running size as from
// a fresh look at the transcript each round.
TEST(TranscriptCompaction, ARunningSizeFoldsAtTheSameRoundsIntoTheSameWindow) {
    Json kept = Json::array({msg("user", "the job")});
    Json fresh = kept;
    TC::RunningSize size;
    int folds = 0;
    for (int round = 0; round < 60; ++round) {
        // Both transcripts get the same messages, so a difference later on can come only from how
        // the size was kept.
        for (Json *t : {&kept, &fresh}) {
            t->push_back(calls({{QStringLiteral("c%1").arg(round), "read"}}, "{\"path\":\"/f\"}"));
            t->push_back(tool(QStringLiteral("c%1").arg(round), QString(400, QLatin1Char('r'))));
        }
        RoundPrompt::noteRequest(kept, "the job");
        RoundPrompt::noteRequest(fresh, "the job");
        // `size` is not updated beforehand; compactIfLong has to take in the new messages itself
        // before it decides.
        auto a = TC::compactIfLong(kept, "the job", 3000, 9000, size);
        auto b = TC::compactIfLong(fresh, "the job", 3000, 9000);
        ASSERT_EQ(bool(a), bool(b)) << "round " << round;
        if (!a) continue;
        ++folds;
        EXPECT_EQ(a->messages, b->messages) << "round " << round;
        // Each side goes on from its own folded window, so a difference in one fold would carry
        // into the rounds after it.
        kept = std::move(a->messages);
        fresh = std::move(b->messages);
    }
    // The results alone add 400 characters a round and pass 9000 by the 23rd of the 60. A second
    // fold shows that the size still holds after the first one replaced the window.
    EXPECT_GE(folds, 2) << "the turn folded more than once";
}
