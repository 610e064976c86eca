#include <gtest/gtest.h>
#include "support/json_fixtures.h"
#include "services/agent/delegation/todo_tree.h"

using namespace qh;

namespace {

using test::j;

const QString kHead = "YOUR PLAN (» is where you are; collapsed groups are still on the list):";
const QString kTail =
    "Keep it current with manage_tasks — send the whole tree (merged by id: done stays done, an open item you leave "
    "out is dropped), set focus_id as you move, and write a group's summary when you finish it so it can collapse. "
    "It is what you INTENDED: verify against the real thing before marking anything done.";

// The block's lines between its head and its closing instruction.
QStringList planLines(const TodoTree &tree) {
    QStringList lines = tree.promptBlock().value_or(QString()).split('\n');
    EXPECT_EQ(lines.last(), kTail);
    lines.removeLast();
    const qsizetype head = lines.indexOf(kHead);
    EXPECT_GE(head, 0);
    return lines.mid(head + 1);
}

Json flatList(int n, int doneUpTo) {
    Json list = Json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back({{"id", "i" + std::to_string(i)}, {"title", "Item " + std::to_string(i)},
                        {"status", i <= doneUpTo ? "done" : "todo"}});
    return list;
}

TEST(TodoTreePlan, EmptyTreeHasNoBlockAndSummaryHeads) {
    TodoTree tree;
    EXPECT_FALSE(tree.promptBlock());
    tree.replace(j(R"([{"id":"a","title":"A","note":"soon"}])"));
    EXPECT_EQ(*tree.promptBlock(), kHead + "\n» [ ] A — soon\n" + kTail);
    tree.replace(j(R"([{"id":"a","title":"A"}])"), std::nullopt, QString("Halfway"));
    EXPECT_TRUE(tree.promptBlock()->startsWith("WHERE THIS JOB HAS GOT TO:\nHalfway\n\n" + kHead + "\n"));
}

TEST(TodoTreePlan, LongListsCollapseAroundTheAnchor) {
    TodoTree whole;
    whole.replace(flatList(13, 0));
    EXPECT_EQ(planLines(whole).size(), 13);

    TodoTree fourteen;
    fourteen.replace(flatList(14, 0));  // anchor: the first open item, i1
    QStringList lines = planLines(fourteen);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.first(), "» [ ] Item 1");
    EXPECT_EQ(lines.last(), "… 7 more items (0/7 done) — collapsed, still on the list");

    TodoTree middle;
    middle.replace(flatList(14, 7));  // anchor i8: i2..i14 shown, one hidden before
    lines = planLines(middle);
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.first(), "… 1 earlier item (1/1 done) — collapsed, still on the list");
    EXPECT_EQ(lines.at(1), "[x] Item 2");
    EXPECT_EQ(lines.at(7), "» [ ] Item 8");
    EXPECT_EQ(lines.last(), "[ ] Item 14");
}

TEST(TodoTreePlan, FocusExpandsItsPathAndOtherGroupsCollapse) {
    TodoTree tree;
    tree.replace(j(R"([
        {"id":"g1","title":"Research","summary":"found three","children":[
            {"id":"a","title":"A","status":"done"},{"id":"b","title":"B","status":"done"},{"id":"c","title":"C","status":"done"}]},
        {"id":"g2","title":"Build","children":[
            {"id":"x","title":"X","status":"done"},
            {"id":"g3","title":"Inner","children":[{"id":"deep","title":"Deep","status":"in_progress"},{"id":"e","title":"E","status":"dropped"}]},
            {"id":"y","title":"Y","note":"later"}]},
        {"id":"g4","title":"Ship","children":[{"id":"s1","title":"S1","status":"done"},{"id":"s2","title":"S2"},{"id":"s3","title":"S3"}]}
    ])"),
                 QString("deep"));
    EXPECT_EQ(planLines(tree), QStringList({
                                   "[ ] Research — 3 done: found three",
                                   "Build",
                                   "  [x] X",
                                   "  Inner",
                                   "    » [»] Deep",
                                   "    [-] E",
                                   "  [ ] Y — later",
                                   "[ ] Ship — 1/3 done",
                               }));
}

TEST(TodoTreePlan, UnverifiedRemarkReplacesTheNote) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"f","title":"Report","status":"done","note":"wrote it",
                        "ref":{"kind":"file","value":"/nonexistent/quarnhold/report.pdf"}}])"));
    EXPECT_EQ(planLines(tree), QStringList({"» [x] Report — claimed done, file not found"}));
}

TEST(TodoTreePlan, OwnOpenItemsAndReminder) {
    TodoTree tree;
    Json list = Json::array({
        {{"id", "auto-1"}, {"title", "Loop made"}},
        {{"id", "job-2"}, {"title", "Job made"}},
        {{"id", "linked"}, {"title", "Linked"}, {"ref", {{"kind", "job"}, {"jobId", "J"}}}},
        {{"id", "done"}, {"title", "Done"}, {"status", "done"}},
        {{"id", "wait"}, {"title", "Waiting"}, {"status", "waiting"}},
    });
    for (int i = 1; i <= 20; ++i)
        list.push_back({{"id", "o" + std::to_string(i)}, {"title", (i == 1 ? std::string(90, 'L') : "Own " + std::to_string(i))}});
    tree.replace(list);
    const QStringList own = tree.ownOpenItems();
    ASSERT_EQ(own.size(), 12);
    EXPECT_EQ(own.first(), QString(80, QLatin1Char('L')));
    EXPECT_EQ(own.last(), "Own 12");
    EXPECT_EQ(TodoTree::ownListReminder({"A", "B"}),
              "Your to-do list still shows open items: \"A\", \"B\". Update each to its real status (done, or say why "
              "not) before you finish.");

    const QStringList setAside = tree.setAsideOwnOpen();
    EXPECT_EQ(setAside.size(), 20);
    EXPECT_EQ(taskStatusWord(tree.find("o20")->status), "dropped");
    EXPECT_EQ(taskStatusWord(tree.find("auto-1")->status), "todo");
    EXPECT_EQ(taskStatusWord(tree.find("linked")->status), "todo");
    EXPECT_EQ(taskStatusWord(tree.find("wait")->status), "waiting");
    EXPECT_TRUE(tree.ownOpenItems().isEmpty());
}

TEST(TodoTreePlan, ReplyAsksPerson) {
    const struct {
        const char *reply;
        bool asks;
    } rows[] = {
        {"Here it is.\n\nShall I post it?", true},
        {"He said \"is it done?\u201D", true},
        {"Want the blue one?) ", true},
        {"Is this right?\n\nI made the file.", false},
        {"All done.\n\nLet me know if you want changes.", true},
        {"LET ME KNOW what you think!", true},
        {"Done. Shall I send it to Ann", true},
        {"Tell me. Then I stop. Fine.", false},
        {"Finished the export.", false},
        {"  \n \n ", false},
        {"Should I? Maybe.", true},  // the phrase runs on to the last full stop
    };
    for (const auto &row : rows) EXPECT_EQ(TodoTree::replyAsksPerson(QString::fromUtf8(row.reply)), row.asks) << row.reply;
}

TEST(TodoTreePlan, JobStates) {
    TodoTree tree;
    Json list = Json::array();
    for (const char *id : {"run", "window", "ask", "blank", "coord", "more", "done", "failed", "stopped", "odd", "none", "gone"})
        list.push_back({{"id", id}, {"title", std::string("Step ") + id}, {"note", "old"},
                        {"status", std::string(id) == "gone" ? "dropped" : "todo"},
                        {"ref", {{"kind", "job"}, {"jobId", std::string("J-") + id}}}});
    tree.replace(list);
    QHash<QString, Json> jobs = {
        {"J-run", j(R"({"state":"running"})")},
        {"J-window", j(R"({"state":"running","awaitingWindow":true})")},
        {"J-ask", j(R"({"state":"done","needsInput":{"question":" Which? "}})")},
        {"J-blank", j(R"({"state":"done","needsInput":{"question":"  "}})")},
        {"J-coord", j(R"({"state":"done","needsInput":{"question":"Q"},"decisionRoute":"coordinator"})")},
        {"J-more", j(R"({"state":"done","continuationNeeded":true})")},
        {"J-done", j(R"({"state":"done"})")},
        {"J-failed", j(R"({"state":"abandoned"})")},
        {"J-stopped", j(R"({"state":"stopped"})")},
        {"J-odd", j(R"({"state":"queued"})")},
        {"J-gone", j(R"({"state":"done"})")},
    };
    tree.applyJobStates(jobs);
    const struct {
        const char *id, *status, *note, *waitingOn;
    } rows[] = {
        {"run", "in_progress", "The editor is working on it", ""},
        {"window", "waiting", "Open the editor to continue", "person"},
        {"ask", "waiting", "The editor asked the person something", "person"},
        {"blank", "done", "", ""},
        {"coord", "done", "", ""},
        {"more", "in_progress", "Progress saved; more to do", ""},
        {"done", "done", "", ""},
        {"failed", "blocked", "The editor didn't finish; what's done is saved", ""},
        {"stopped", "blocked", "Stopped", ""},
        {"odd", "todo", "old", ""},
        {"none", "todo", "old", ""},
        {"gone", "dropped", "old", ""},
    };
    for (const auto &row : rows) {
        const TaskItem *item = tree.find(row.id);
        ASSERT_TRUE(item) << row.id;
        EXPECT_EQ(taskStatusWord(item->status), row.status) << row.id;
        EXPECT_EQ(item->note, row.note) << row.id;
        EXPECT_EQ(item->waitingOn, row.waitingOn) << row.id;
    }
    EXPECT_TRUE(tree.linkedJobIds().contains("J-gone"));

    tree.reset();
    EXPECT_TRUE(tree.items.empty());
    EXPECT_FALSE(tree.focusId);
    EXPECT_EQ(tree.mintCounter, 0);
}

} // namespace
