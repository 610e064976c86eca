// Each row of the approval table, reached through the tools that really classify actions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/app_bindings.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/approval/mcp_approval_rules.h"
#include "services/device/approval/remembered_answers.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/path_probe.h"

using namespace qh;

namespace {

// The parent folders are made first because opening a QFile for writing does not create them.
// WriteOnly truncates, so each call puts the file back to "kept". The ASSERT_TRUE returns from
// this helper only: a file that cannot be opened is recorded as a fatal failure, but SetUp goes on
// to its next line.
void rowsTouch(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("kept");
}

enum class Careful { run, ask, refuse };

// The flags and the empty RememberedAnswers are fixed, so two results differ only through the
// facts passed in. A decision that is neither RunIt nor RefuseIt counts as ask, and so would a
// further alternative added to the variant.
Careful carefully(const ApprovalFacts &facts) {
    const ApprovalDecision d = ApprovalPolicy::decide(facts, true, false, RememberedAnswers{}, false);
    if (std::holds_alternative<RunIt>(d)) return Careful::run;
    if (std::holds_alternative<RefuseIt>(d)) return Careful::refuse;
    return Careful::ask;
}

class ApprovalRows : public ::testing::Test {
protected:
    void SetUp() override {
        AppBindings::bindLocalFilesRules();
        // The noted paths are kept by ApprovalPolicy itself, not by this fixture, so they outlive
        // a test. They are dropped before and after each one; otherwise a path noted in one test
        // could turn another test's editOutside into createNew.
        ApprovalPolicy::forgetCreated();
        home = QDir::homePath();
        probe = PathProbe::forFolders(home, home + "/Documents", home + "/Desktop", home + "/Downloads");
        // These files must exist before a step is classified. A write to b.txt is an edit, and one
        // to mine.txt a change inside, while notes/new.txt, which is not made here, comes out as
        // createNew.
        rowsTouch(home + "/notes/b.txt");
        rowsTouch(home + "/Quarnhold/mine.txt");
        rowsTouch(home + "/Documents/keep.txt");
    }
    void TearDown() override { ApprovalPolicy::forgetCreated(); }

    // What the dispatcher does: classify, and once the step ran note what it made.
    ApprovalFacts fileStep(const QString &action, const QString &path, const QString &to = {}) {
        Json args{{"action", action.toStdString()}, {"path", path.toStdString()}};
        // The key is left out when there is no target, so a one-path action such as read carries
        // no "to" at all.
        if (!to.isEmpty()) args["to"] = to.toStdString();
        const ApprovalFacts f = LocalFilesTool::facts(action, args, probe);
        for (const QString &made : f.createdPaths) ApprovalPolicy::noteCreated(made);
        return f;
    }
    QString home;
    PathProbe probe;
};

TEST_F(ApprovalRows, TheFileToolMeetsEachRowInAskMeFirst) {
    struct Case {
        const char *row;
        QString action, path, to;
        ApprovalClass cls;
        Careful careful;
    };
    // All the rows run in one test, so a path noted for one row stays noted for the later ones;
    // row 3 therefore writes to a path no other row uses. With two paths either can decide:
    // copying mine.txt onto b.txt is editOutside because the target exists, while moving b.txt
    // into Quarnhold is removeOutside because the source leaves its folder.
    const Case cases[] = {
        {"1", "read", home + "/notes/b.txt", {}, ApprovalClass::read, Careful::run},
        {"2", "read", home + "/notes/.env", {}, ApprovalClass::secretRead, Careful::ask},
        {"3", "write", home + "/notes/new.txt", {}, ApprovalClass::createNew, Careful::run},
        {"4", "write", home + "/Quarnhold/mine.txt", {}, ApprovalClass::changeInside, Careful::run},
        {"5a", "write", home + "/notes/b.txt", {}, ApprovalClass::editOutside, Careful::ask},
        {"5a", "edit", home + "/notes/b.txt", {}, ApprovalClass::editOutside, Careful::ask},
        {"5a", "copy", home + "/Quarnhold/mine.txt", home + "/notes/b.txt", ApprovalClass::editOutside, Careful::ask},
        {"5b", "delete", home + "/notes/b.txt", {}, ApprovalClass::removeOutside, Careful::ask},
        {"5b", "move", home + "/notes/b.txt", home + "/Quarnhold/b.txt", ApprovalClass::removeOutside, Careful::ask},
        {"7", "write", home + "/.bashrc", {}, ApprovalClass::system, Careful::ask},
        {"8", "delete", home + "/Documents", {}, ApprovalClass::wipe, Careful::ask},
        {"10", "write", home + "/.ssh/id_ed25519", {}, ApprovalClass::forbidden, Careful::refuse},
    };
    for (const Case &c : cases) {
        const ApprovalFacts f = fileStep(c.action, c.path, c.to);
        EXPECT_EQ(f.approvalClass, c.cls) << c.row << " " << c.action.toStdString();
        EXPECT_EQ(carefully(f), c.careful) << c.row << " " << c.action.toStdString();
    }
}

TEST_F(ApprovalRows, MakingAFolderThatIsThereDoesNotMakeItsFilesTheAgents) {
    // "tidy up": the agent makes ~/notes, which already holds the person's b.txt, then rewrites b.txt.
    EXPECT_EQ(fileStep("mkdir", home + "/notes").createdPaths, QStringList());
    // An empty createdPaths gives fileStep nothing to note. Were ~/notes noted here, b.txt would
    // count as made by the agent and the rewrite below would run without a question.
    EXPECT_FALSE(ApprovalPolicy::madeHere(home + "/notes/b.txt"));
    ApprovalFacts f = fileStep("write", home + "/notes/b.txt");
    EXPECT_EQ(f.approvalClass, ApprovalClass::editOutside);
    EXPECT_EQ(carefully(f), Careful::ask);

    // A folder it really made stays its own, and so do the files it then writes there.
    EXPECT_EQ(fileStep("mkdir", home + "/notes/archive").createdPaths, QStringList{home + "/notes/archive"});
    // The mkdir has to be classified before this line, which creates archive on disk; after it the
    // folder would already be there and would not be reported as created. The file now exists, yet
    // writing it is createNew because its folder was noted.
    rowsTouch(home + "/notes/archive/old.txt");
    EXPECT_EQ(fileStep("write", home + "/notes/archive/old.txt").approvalClass, ApprovalClass::createNew);
}

TEST_F(ApprovalRows, AnAppsToolMeetsTheSameRows) {
    struct Case {
        const char *row;
        const char *tool;
        Json arguments;
        std::optional<ApprovalClass> cls;  // none: no card
    };
    const std::string b = (home + "/notes/b.txt").toStdString();
    // The path decides for write_file: the same tool gives no card for fresh.txt and mine.txt,
    // editOutside for b.txt and system for .profile. The checkout row has no arguments at all, so
    // its tool name alone has to lead to purchase.
    const Case cases[] = {
        {"1", "read_file", Json{{"path", b}}, std::nullopt},
        {"3", "write_file", Json{{"path", (home + "/notes/fresh.txt").toStdString()}, {"content", "x"}}, std::nullopt},
        {"4", "write_file", Json{{"path", (home + "/Quarnhold/mine.txt").toStdString()}}, std::nullopt},
        {"5a", "write_file", Json{{"path", b}, {"content", "x"}}, ApprovalClass::editOutside},
        {"5a", "edit_file", Json{{"path", b}, {"edits", Json::array()}}, ApprovalClass::editOutside},
        {"5b", "move_file", Json{{"source", b}, {"destination", (home + "/Quarnhold/b.txt").toStdString()}},
         ApprovalClass::removeOutside},
        {"7", "write_file", Json{{"path", (home + "/.profile").toStdString()}}, ApprovalClass::system},
        {"7", "run_script", Json{{"script", "rm -rf x"}}, ApprovalClass::system},
        {"9", "checkout", Json::object(), ApprovalClass::purchase},
        {"9b", "send_message", Json{{"to", "Sam"}}, ApprovalClass::appAction},
    };
    for (const Case &c : cases) {
        const auto f = McpApprovalRules::facts("Files", c.tool, c.arguments, std::nullopt, "", "", "");
        // This has to be an ASSERT: once both sides agree, a row without facts can be skipped and
        // c.cls can be dereferenced for the others. A mismatch ends the whole loop, so later rows
        // are not checked.
        ASSERT_EQ(f.has_value(), c.cls.has_value()) << c.row << " " << c.tool;
        if (!f) continue;
        EXPECT_EQ(f->approvalClass, *c.cls) << c.row << " " << c.tool;
        EXPECT_EQ(carefully(*f), Careful::ask) << c.row << " " << c.tool;
    }
}

} // namespace
