#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "support/json_fixtures.h"
#include "services/agent/delegation/todo_tree.h"

using namespace qh;

namespace {

using test::j;

QString statusOf(const TodoTree &tree, const QString &id) {
    const TaskItem *item = tree.find(id);
    return item ? taskStatusWord(item->status) : QStringLiteral("(none)");
}

QStringList topIds(const TodoTree &tree) {
    QStringList ids;
    for (const TaskItem &item : tree.items) ids << item.id;
    return ids;
}

TEST(TodoTree, UnreadableTreeChangesNothing) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"a","title":"A"}])"), QString("a"), QString("So far"));
    const Json before = tree.toJson();
    for (const char *sent : {"[]", R"("just text")", R"([{"title":"  "},"   ",{"task":""},5])"}) {
        const Json result = tree.replace(j(sent), QString("other"), QString("Other summary"));
        EXPECT_EQ(result.dump(), R"({"error":"That list was empty or unreadable. Send [{title, status}, …] with at )"
                                 R"(least one item; nest with `children`.","success":false})");
        EXPECT_EQ(tree.toJson(), before);
        EXPECT_EQ(tree.focusId, QString("a"));
        EXPECT_EQ(tree.summary, "So far");
    }
}

TEST(TodoTree, MergeKeepsDoneAndFinishedItems) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"a","title":"A","status":"done"},{"id":"b","title":"B"},
                       {"id":"c","title":"C","status":"dropped","note":"Not needed"},
                       {"id":"d","title":"D","status":"dropped","note":"Left out of the updated plan"},
                       {"id":"e","title":"E","status":"dropped"},{"id":"f","title":"F"}])"));
    // A done item sent as in progress stays done; left-out items go unless finished.
    tree.replace(j(R"([{"id":"f","title":"F","status":"in_progress"}])"));
    EXPECT_EQ(topIds(tree), QStringList({"a", "c", "f"}));
    tree.replace(j(R"([{"id":"a","title":"A","status":"in_progress"},{"id":"f","title":"F"}])"));
    EXPECT_EQ(statusOf(tree, "a"), "done");
    tree.replace(j(R"([{"id":"a","title":"A","status":"dropped"},{"id":"f","title":"F"}])"));
    EXPECT_EQ(statusOf(tree, "a"), "dropped");
}

TEST(TodoTree, KeptItemsStayInTheirOldPlace) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"x","title":"X","status":"done"},{"id":"a","title":"A"},
                       {"id":"y","title":"Y","status":"done"},{"id":"b","title":"B"},{"id":"z","title":"Z","status":"done"}])"));
    tree.replace(j(R"([{"id":"b","title":"B"},{"id":"n","title":"New"}])"));
    EXPECT_EQ(topIds(tree), QStringList({"x", "y", "b", "z", "n"}));
}

TEST(TodoTree, TitleMatchAcrossDepthsAndFieldMerge) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"g","title":"Group","children":[
                         {"id":"deep","title":"Write the Intro!","status":"blocked","note":"why","summary":"S",
                          "ref":{"kind":"job","jobId":"J1"}}]}])"));
    // Sent without an id at the top: it matches the nested item by its title's key.
    tree.replace(j(R"([{"title":"write the   intro","status":"blocked"},{"id":"g","title":"Group","children":[
                         {"title":"Other"}]}])"));
    const TaskItem &moved = tree.items.at(0);
    EXPECT_EQ(moved.id, "deep");
    EXPECT_EQ(moved.note, "why");  // same status: the stored note stays
    EXPECT_EQ(moved.summary, "S");
    ASSERT_TRUE(moved.ref);
    EXPECT_EQ(moved.ref->value, "J1");
    const TaskItem *group = tree.find("g");
    ASSERT_EQ(group->children.size(), 1u);
    EXPECT_EQ(group->children[0].title, "Other");

    // A changed status without a note clears it; waiting keeps who it waits on.
    tree.replace(j(R"([{"id":"deep","title":"Write the Intro!","status":"waiting","waiting_on":"Ann"},{"id":"g","title":"Group"}])"));
    EXPECT_EQ(tree.find("deep")->note, "");
    tree.replace(j(R"([{"id":"deep","title":"Write the Intro!","status":"waiting"},{"id":"g","title":"Group"}])"));
    EXPECT_EQ(tree.find("deep")->waitingOn, "Ann");
    // A group sent without children keeps its stored ones.
    EXPECT_EQ(tree.find("g")->children.size(), 1u);
}

TEST(TodoTree, OneItemInProgressAndTheResultMap) {
    TodoTree tree;
    const Json result = tree.replace(j(R"([{"id":"p","title":"Parent","children":[
                                               {"id":"c1","title":"Child","status":"active"}]},
                                           {"id":"s","title":"Sibling","status":"in_progress"},
                                           {"id":"d","title":"Done one","status":"completed"}])"));
    EXPECT_EQ(statusOf(tree, "c1"), "in_progress");
    EXPECT_EQ(statusOf(tree, "s"), "todo");
    EXPECT_EQ(result.dump(),
              R"({"progress":"1/3","focus":"Child","warning":"More than one item was in_progress; only the first )"
              R"(was kept. Work one at a time.","reminder":"This is your intent, not the state of the world. Check )"
              R"(the real thing before you mark anything completed.","success":true})");
}

TEST(TodoTree, RefsOnDisk) {
    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    const QString folder = dir.filePath("sub");
    QDir().mkpath(folder);
    TodoTree tree;
    const Json sent = {
        {{"id", "f"}, {"title", "File"}, {"status", "done"}, {"ref", {{"kind", "file"}, {"path", file.toStdString()}}}},
        {{"id", "d"}, {"title", "Dir"}, {"status", "done"}, {"ref", {{"kind", "DIR"}, {"value", folder.toStdString()}}}},
        {{"id", "j"}, {"title", "Job"}, {"status", "done"}, {"ref", {{"kind", "job"}, {"jobId", "J"}}}},
        {{"id", "x"}, {"title", "Bad ref"}, {"ref", {{"kind", "url"}, {"value", "v"}}}},
    };
    Json result = tree.replace(sent);
    EXPECT_EQ(result["progress"], "1/4");
    EXPECT_EQ(result["unverified"],
              Json({"\"File\" — claimed done, file not found", "\"Dir\" — claimed done, dir not found"}));
    EXPECT_EQ(result["note"], "Those are marked done but their artefact is missing. Either the work did not land or "
                              "the ref is wrong — check before moving on.");
    // A done leaf whose artefact is missing is still open for the focus.
    EXPECT_EQ(tree.resolveFocus()->id, "f");
    EXPECT_FALSE(tree.find("x")->ref);

    for (const QString &path : {file, folder + "/a"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    result = tree.replace(sent);
    EXPECT_EQ(result["progress"], "3/4");
    EXPECT_FALSE(result.contains("unverified"));
    EXPECT_EQ(tree.toJson()[2]["ref"], j(R"({"kind":"job","jobId":"J"})"));
    EXPECT_EQ(tree.toJson()[1]["ref"]["kind"], "dir");
}

TEST(TodoTree, CountsOfGroups) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"g","title":"G","children":[{"title":"a","status":"dropped"},{"title":"b","status":"cancelled"}]},
                       {"id":"h","title":"H","children":[{"title":"c","status":"done"},{"title":"d"}]}])"));
    const TaskItem *g = tree.find("g");
    EXPECT_TRUE(g->dropped());
    EXPECT_FALSE(g->complete());
    EXPECT_EQ(g->leafCount(), 0);
    EXPECT_EQ(tree.find("h")->doneCount(), 1);
    EXPECT_EQ(tree.find("h")->leafCount(), 2);
}

TEST(TodoTree, MintingAndLimits) {
    TodoTree tree;
    tree.replace(j(R"(["first", {"task":"second"}])"));
    EXPECT_EQ(topIds(tree), QStringList({"t1", "t2"}));

    // After a reset and a restore holding t1, the next minted id skips it.
    tree.reset();
    tree.replace(j(R"([{"id":"t1","title":"Restored"}])"));
    tree.replace(j(R"([{"id":"t1","title":"Restored"},"new"])"));
    EXPECT_EQ(tree.items.at(1).id, "t2");

    TodoTree cut;
    const QString longTitle(200, QLatin1Char('T'));
    cut.replace(Json::array({Json{{"title", longTitle.toStdString()}}}), std::nullopt, QString(1500, QLatin1Char('s')));
    EXPECT_EQ(cut.items.at(0).title.size(), 140);
    EXPECT_EQ(cut.summary, QString(1200, QLatin1Char('s')) + "…");

    // Ten levels: the tenth is ignored.
    Json nested = Json::array({Json{{"id", "L10"}, {"title", "L10"}}});
    for (int level = 9; level >= 1; --level)
        nested = Json::array({Json{{"id", "L" + std::to_string(level)}, {"title", "x"}, {"children", nested}}});
    TodoTree deep;
    deep.replace(nested);
    EXPECT_TRUE(deep.find("L9"));
    EXPECT_FALSE(deep.find("L10"));

    Json many = Json::array();
    for (int i = 1; i <= 301; ++i) many.push_back("item " + std::to_string(i));
    TodoTree big;
    big.replace(many);
    EXPECT_EQ(big.items.size(), 300u);
    EXPECT_EQ(big.items.back().title, "item 300");
}

TEST(TodoTree, JsonReadsBackIntoTheSameTree) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"a","title":"A","status":"waiting","waitingOn":"Bo","note":"n","summary":"s",
                       "children":[{"id":"b","title":"B","status":"blocked"}]},{"id":"c","title":"C"}])"));
    const Json stored = tree.toJson();
    EXPECT_EQ(stored[0].dump(), R"({"id":"a","title":"A","status":"waiting","note":"n","waiting_on":"Bo","summary":"s",)"
                                R"("children":[{"id":"b","title":"B","status":"blocked"}]})");
    TodoTree restored;
    restored.replace(stored);
    EXPECT_EQ(restored.toJson(), stored);
}

TEST(TodoTree, LinkJobAndHandoffStep) {
    TodoTree tree;
    tree.replace(j(R"([{"id":"a","title":"A","status":"done"},{"id":"b","title":"B"},{"id":"c","title":"C"}])"));
    EXPECT_EQ(tree.stepForHandoff()->id, "b");
    tree.linkJob("b", "J9");
    EXPECT_EQ(statusOf(tree, "b"), "in_progress");
    EXPECT_EQ(tree.focusId, QString("b"));
    EXPECT_EQ(tree.stepForHandoff()->id, "c");  // a job-linked step is not offered again
    tree.linkJob("a", "J1");
    EXPECT_EQ(statusOf(tree, "a"), "done");
    tree.linkJob("missing", "J2");
    EXPECT_EQ(tree.linkedJobIds(), QStringList({"J1", "J9"}));
}

} // namespace
