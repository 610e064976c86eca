#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/app_bindings.h"
#include "platform/registry/registry.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/approval/remembered_answers.h"
#include "services/device/files/local_files_rules.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/path_probe.h"

using namespace qh;

namespace {

void factsTouch(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

class LocalFilesFacts : public ::testing::Test {
protected:
    void SetUp() override {
        home = QDir::homePath();
        ws = home + "/Quarnhold";
        docs = home + "/Documents";
        desktop = home + "/Desktop";
        probe = PathProbe::forFolders(home, docs, desktop, home + "/Downloads");
        AppBindings::bindLocalFilesRules();
    }
    ApprovalFacts facts(const QString &action, const QString &path, const QString &to = {}) {
        Json args = {{"action", action.toStdString()}, {"path", path.toStdString()}};
        if (!to.isEmpty()) args["to"] = to.toStdString();
        return LocalFilesTool::facts(action, args, probe);
    }
    QString home, ws, docs, desktop;
    PathProbe probe;
};

QString factsCheckError(const QString &path, bool write) {
    try {
        LocalFilesTool::_check(path, write);
    } catch (const LocalFilesError &e) {
        return e.toolText();
    }
    return "passed";
}

} // namespace

TEST_F(LocalFilesFacts, TheTableClassesEachAction) {
    factsTouch(ws + "/old.txt");
    factsTouch(ws + "/other.txt");
    factsTouch(desktop + "/a.txt");
    factsTouch(docs + "/b.txt");
    factsTouch(home + "/made/c.txt");
    QDir().mkpath(ws + "/dir");
    ApprovalPolicy::noteCreated(home + "/made");

    struct Case {
        const char *name;
        QString action, path, to;
        ApprovalClass cls;
        QString what, target, reason;
        std::optional<QString> remember;
        QStringList created, deleted;
    };
    const auto D = [](const QString &a, const QString &b) { return a + " → " + b; };
    const Case cases[] = {
        {"read", "read", docs + "/b.txt", {}, ApprovalClass::read, "Read a file", docs + "/b.txt", "", {}, {}, {}},
        {"look", "search", docs, {}, ApprovalClass::read, "Look at files", docs, "", {}, {}, {}},
        {"mkdir outside", "mkdir", docs + "/new", {}, ApprovalClass::editOutside, "Make a folder", docs + "/new",
         "it makes a new folder outside your Quarnhold folder", docs, {docs + "/new"}, {}},
        {"mkdir inside", "mkdir", ws + "/new", {}, ApprovalClass::createNew, "Make a folder", ws + "/new", "", {}, {ws + "/new"}, {}},
        {"mkdir in a folder made here", "mkdir", home + "/made/sub", {}, ApprovalClass::createNew, "Make a folder",
         home + "/made/sub", "", {}, {home + "/made/sub"}, {}},
        {"mkdir of a folder already there", "mkdir", docs, {}, ApprovalClass::createNew, "Make a folder", docs, "", {}, {}, {}},
        {"copy to a new place", "copy", docs + "/b.txt", desktop + "/b.txt", ApprovalClass::createNew, "Copy a file",
         D(docs + "/b.txt", desktop + "/b.txt"), "", {}, {desktop + "/b.txt"}, {}},
        {"copy over a workspace file", "copy", docs + "/b.txt", ws + "/old.txt", ApprovalClass::changeInside,
         "Replace a file in your Quarnhold folder", D(docs + "/b.txt", ws + "/old.txt"), "", {}, {}, {}},
        {"copy over a file made here", "copy", docs + "/b.txt", home + "/made/c.txt", ApprovalClass::createNew, "Copy a file",
         D(docs + "/b.txt", home + "/made/c.txt"), "", {}, {home + "/made/c.txt"}, {}},
        {"copy over a file outside", "copy", ws + "/old.txt", desktop + "/a.txt", ApprovalClass::editOutside, "Replace a file",
         D(ws + "/old.txt", desktop + "/a.txt"), "it replaces " + desktop + "/a.txt, which is already there", desktop, {}, {}},
        {"move from the Desktop into the workspace", "move", desktop + "/a.txt", ws + "/a.txt", ApprovalClass::removeOutside,
         "Move a file", D(desktop + "/a.txt", ws + "/a.txt"),
         "it is outside your Quarnhold folder, and moving it takes it from where it is", desktop, {ws + "/a.txt"}, {}},
        {"move inside the workspace", "move", ws + "/old.txt", ws + "/new.txt", ApprovalClass::changeInside, "Move a file",
         D(ws + "/old.txt", ws + "/new.txt"), "", {}, {ws + "/new.txt"}, {}},
        {"move made-here out", "move", home + "/made/x", desktop + "/x", ApprovalClass::createNew, "Move a file",
         D(home + "/made/x", desktop + "/x"), "", {}, {desktop + "/x"}, {}},
        {"move onto a workspace file", "move", ws + "/old.txt", ws + "/other.txt", ApprovalClass::changeInside,
         "Move a file in your Quarnhold folder", D(ws + "/old.txt", ws + "/other.txt"), "", {}, {}, {}},
        {"move onto a file outside", "move", ws + "/old.txt", docs + "/b.txt", ApprovalClass::editOutside, "Replace a file",
         D(ws + "/old.txt", docs + "/b.txt"), "it replaces " + docs + "/b.txt, which is already there", docs, {}, {}},
        {"delete Documents", "delete", docs, {}, ApprovalClass::wipe, "Delete everything in " + docs, docs,
         "it removes a whole personal folder or drive; it goes to the Trash, so it can be undone", {}, {}, {docs}},
        {"delete a workspace file", "delete", ws + "/old.txt", {}, ApprovalClass::changeInside,
         "Delete a file in your Quarnhold folder", ws + "/old.txt", "", {}, {}, {}},
        {"delete a workspace folder", "delete", ws + "/dir", {}, ApprovalClass::changeInside,
         "Delete a folder in your Quarnhold folder", ws + "/dir", "", {}, {}, {}},
        {"delete made here", "delete", home + "/made/y", {}, ApprovalClass::createNew, "Remove a file made in this conversation",
         home + "/made/y", "", {}, {}, {}},
        {"delete outside", "delete", desktop + "/a.txt", {}, ApprovalClass::removeOutside, "Delete a file", desktop + "/a.txt",
         "it is outside your Quarnhold folder; it goes to the Trash, so it can be undone", desktop, {}, {desktop + "/a.txt"}},
        {"write over a file outside", "edit", docs + "/b.txt", {}, ApprovalClass::editOutside, "Change a file", docs + "/b.txt",
         "it is outside your Quarnhold folder and is already there", docs, {}, {}},
        {"write over a workspace file", "write", ws + "/old.txt", {}, ApprovalClass::changeInside,
         "Change a file in your Quarnhold folder", ws + "/old.txt", "", {}, {}, {}},
        {"write a file made here", "write", home + "/made/z.txt", {}, ApprovalClass::createNew, "Create a file",
         home + "/made/z.txt", "", {}, {home + "/made/z.txt"}, {}},
        {"an unknown action", "Read", docs + "/b.txt", {}, ApprovalClass::ordinary, "Use the file tool", docs + "/b.txt", "", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ApprovalFacts f = facts(c.action, c.path, c.to);
        EXPECT_EQ(f.approvalClass, c.cls) << approvalClassName(f.approvalClass).toStdString();
        EXPECT_EQ(f.what, c.what);
        EXPECT_EQ(f.target, c.target);
        EXPECT_EQ(f.reason, c.reason);
        EXPECT_EQ(f.rememberNote, c.remember);
        EXPECT_EQ(f.createdPaths, c.created);
        EXPECT_EQ(f.deletedPaths, c.deleted);
        EXPECT_FALSE(f.oncePerRun);
    }
}

TEST_F(LocalFilesFacts, ABulkDeleteReadsAsAWipeWithTheTally) {
    probe.addsUpToWipe = [](const QStringList &) { return true; };
    ApprovalFacts f = facts("delete", docs + "/n1");
    EXPECT_EQ(f.approvalClass, ApprovalClass::wipe);
    EXPECT_EQ(f.what, "Delete most of " + docs) << "no tally";
    probe.wipeTally = [](const QStringList &) { return std::optional<WipeWatch::Tally>(WipeWatch::Tally{12, 10}); };
    f = facts("delete", docs + "/n1");
    EXPECT_EQ(f.what, "Delete 10 of the 12 things in " + docs);
    EXPECT_EQ(f.deletedPaths, QStringList{docs + "/n1"});
}

TEST_F(LocalFilesFacts, ReadingAFileThatHoldsASecretNamesIt) {
    const ApprovalFacts f = facts("read", ws + "/app/.env");
    EXPECT_EQ(f.approvalClass, ApprovalClass::secretRead);
    EXPECT_EQ(f.what, "Read a file that usually holds a password or key");
    EXPECT_EQ(f.reason, "it reads .env, which usually holds a password or key");
    // Through a link with a harmless name, too.
    factsTouch(home + "/keys/.env");
    ASSERT_TRUE(QFile::link(home + "/keys/.env", home + "/notes.txt"));
    EXPECT_EQ(facts("read", home + "/notes.txt").approvalClass, ApprovalClass::secretRead);
}

TEST_F(LocalFilesFacts, TheAgentsConsentFilesAlwaysGoToThePerson) {
    const QString hidden = home + "/.quarnhold";
    factsTouch(hidden + "/device-policy.json");
    factsTouch(hidden + "/mcp.json");
    factsTouch(hidden + "/skills/tidy/SKILL.md");
    ApprovalPolicy::noteCreated(hidden + "/skills");
    struct Case {
        QString action, path, to;
    };
    const Case cases[] = {
        {"write", hidden + "/device-policy.json", {}},
        {"write", hidden + "/approval.json", {}},
        {"write", hidden + "/notes.txt", {}},
        {"write", hidden + "/skills/tidy/SKILL.md", {}},
        {"write", hidden + "/skills/new/SKILL.md", {}},
        {"mkdir", hidden + "/skills/other", {}},
        {"write", hidden + "/runtime/node/bin/node", {}},
        {"delete", hidden + "/device-policy.json", {}},
        {"delete", hidden, {}},
        {"move", hidden + "/skills/tidy", ws + "/tidy"},
        {"move", ws + "/mine.json", hidden + "/MCP.json"},
        {"copy", ws + "/policy.json", hidden + "/device-policy.json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.action + " " + c.path + " " + c.to).toStdString());
        const ApprovalFacts f = facts(c.action, c.path, c.to);
        EXPECT_EQ(f.approvalClass, ApprovalClass::system);
        EXPECT_EQ(f.what, "Change a file that decides what Quarnhold may do");
        EXPECT_TRUE(f.reason.endsWith(", which decides what Quarnhold may do without asking you")) << f.reason.toStdString();
        EXPECT_TRUE(f.createdPaths.isEmpty()) << "never recorded as made here, so the next change asks again";
        EXPECT_TRUE(f.alwaysAsk);
    }
}

// Every consent control asks in every mode, auto mode with no outside words included.
TEST_F(LocalFilesFacts, ConsentControlsAskEvenInAutoModeWithNothingRead) {
    struct Case {
        QString action, path, to;
    };
    const Case cases[] = {
        {"write", home + "/.quarnhold/approval.json", {}},
        {"write", home + "/.bashrc", {}},
        {"write", home + "/.config/fish/config.fish", {}},
        {"mkdir", home + "/.config/systemd/user", {}},
        {"write", home + "/.config/autostart/x.desktop", {}},
        {"write", ws + "/proj/.git/hooks/pre-commit", {}},
        {"edit", ws + "/proj/.git/config", {}},
        {"write", home + "/.claude/skills/x/SKILL.md", {}},
        {"copy", ws + "/unit", home + "/.config/systemd/user/x.service"},
        {"delete", home + "/.config", {}},  // it holds the autostart folder
        {"write", ws + "/crontab", {}},     // by the shell's rows
    };
    const RememberedAnswers everything{{"/"}, true};
    for (const Case &c : cases) {
        SCOPED_TRACE((c.action + " " + c.path + " " + c.to).toStdString());
        const ApprovalFacts f = facts(c.action, c.path, c.to);
        EXPECT_TRUE(f.alwaysAsk);
        EXPECT_TRUE(std::holds_alternative<AskFirst>(ApprovalPolicy::decide(f, true, true, everything, false)));
    }
    EXPECT_FALSE(facts("write", ws + "/proj/notes.txt").alwaysAsk);
}

// MCP files (their entries carry env and headers) and shell histories are credentials: no
// change of one is offered on a card, each is refused (reads are refused when they run).
TEST_F(LocalFilesFacts, CredentialPlacesAreRefusedOutrightForEveryAction) {
    const QStringList places = {home + "/.claude.json", home + "/.claude/mcp.json",
                                home + "/Library/Application Support/Claude/claude_desktop_config.json",
                                home + "/.quarnhold/mcp.json", home + "/.bash_history",
                                home + "/.local/share/fish/fish_history", home + "/.python_history",
                                home + "/.config/Quarnhold/Quarnhold.conf"};
    for (const QString &p : places)
        for (const QString &action : {"write", "edit", "delete", "mkdir"}) {
            SCOPED_TRACE((action + " " + p).toStdString());
            const ApprovalFacts f = facts(action, p);
            EXPECT_EQ(f.approvalClass, ApprovalClass::forbidden);
            EXPECT_TRUE(std::holds_alternative<RefuseIt>(ApprovalPolicy::decide(f, true, true, {}, false)));
        }
    EXPECT_EQ(facts("copy", home + "/.claude/mcp.json", ws + "/copy.json").approvalClass, ApprovalClass::forbidden);
    EXPECT_EQ(facts("copy", ws + "/mine.json", home + "/.claude/mcp.json").approvalClass, ApprovalClass::forbidden);
}

TEST_F(LocalFilesFacts, FilesThatRunLaterAreSystemChanges) {
    struct Case {
        QString action, path, to, reason;
    };
    const Case cases[] = {
        {"write", home + "/.bashrc", {}, "it changes a shell profile, which runs in every new terminal"},
        {"edit", home + "/.profile", {}, "it changes a shell profile, which runs in every new terminal"},
        {"write", ws + "/repo/.git/hooks/pre-commit", {}, "it changes a git hook, which runs on its own later"},
        {"write", home + "/.config/autostart/sync.desktop", {}, "it puts something in the autostart folder, which runs at every sign-in"},
        {"copy", ws + "/unit", home + "/.config/systemd/user/sync.service", "it changes a systemd user unit, which runs on its own later"},
        {"move", ws + "/agent.plist", home + "/Library/LaunchAgents/a.plist", "it changes a launch agent, which runs on its own later"},
        {"write", ws + "/crontab", {}, "it schedules something to run later"},
        {"write", home + "/.zlogin", {}, "it changes a shell profile, which runs in every new terminal"},
        {"edit", home + "/.xsessionrc", {}, "it changes a sign-in script, which runs at every sign-in"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.action + " " + c.path).toStdString());
        const ApprovalFacts f = facts(c.action, c.path, c.to);
        EXPECT_EQ(f.approvalClass, ApprovalClass::system);
        EXPECT_EQ(f.what, "Change a file that runs on its own later");
        EXPECT_EQ(f.reason, c.reason);
        EXPECT_TRUE(f.createdPaths.isEmpty());
        EXPECT_TRUE(f.alwaysAsk);
    }
    EXPECT_EQ(facts("write", ws + "/notes/bashrc.txt").approvalClass, ApprovalClass::createNew);
}

TEST_F(LocalFilesFacts, ALinkInTheWorkspaceIsJudgedByWhereItLeads) {
    factsTouch(docs + "/taxes.txt");
    QDir().mkpath(ws);
    ASSERT_TRUE(QFile::link(docs, ws + "/docs"));
    const ApprovalFacts f = facts("write", ws + "/docs/taxes.txt");
    EXPECT_EQ(f.approvalClass, ApprovalClass::editOutside);
    EXPECT_EQ(facts("delete", ws + "/docs/taxes.txt").approvalClass, ApprovalClass::removeOutside);
    ASSERT_TRUE(QFile::link(home + "/.bashrc", ws + "/rc"));
    EXPECT_EQ(facts("write", ws + "/rc").approvalClass, ApprovalClass::system);
}

TEST_F(LocalFilesFacts, AWorkspaceKeptElsewhereThroughALinkIsStillOurs) {
    factsTouch(home + "/disk2/Quarnhold/a.txt");
    ASSERT_TRUE(QFile::link(home + "/disk2/Quarnhold", ws));
    EXPECT_EQ(facts("write", ws + "/a.txt").approvalClass, ApprovalClass::changeInside);
    EXPECT_EQ(facts("delete", ws + "/a.txt").approvalClass, ApprovalClass::changeInside);
    EXPECT_FALSE(LocalFilesTool::_binned(ws + "/a.txt")) << "deleted for good, like any workspace file";
}

TEST_F(LocalFilesFacts, TheWorkspaceIsOursInAnyCaseUnlessAnotherFolderHasThatName) {
    factsTouch(ws + "/old.txt");
    EXPECT_EQ(facts("delete", home + "/quarnhold/old.txt").approvalClass, ApprovalClass::changeInside);
    const ApprovalFacts out = facts("move", home + "/QUARNHOLD/old.txt", desktop + "/new.txt");
    EXPECT_EQ(out.approvalClass, ApprovalClass::createNew) << "moved out of our own folder";
    EXPECT_EQ(out.createdPaths, QStringList{desktop + "/new.txt"});

    factsTouch(home + "/QUARNHOLD/a.txt");
    EXPECT_EQ(facts("write", home + "/QUARNHOLD/a.txt").approvalClass, ApprovalClass::editOutside)
        << "another folder on a case-sensitive disk";
}

TEST(LocalFilesCheck, RefusalsAndPasses) {
    const QString home = QDir::homePath();
    const QString roots = LocalFilesTool::_roots();
    struct Case {
        QString path;
        bool write;
        QString expected;
    };
    const Case cases[] = {
        {"/Users/a/.ssh/config", false, "That location holds credentials, so Quarnhold will not open it: /Users/a/.ssh/config"},
        {"/Users/a/.ssh/config", true, "That location holds credentials, so Quarnhold will not open it: /Users/a/.ssh/config"},
        {"/Users/a/.sshx/notes", false, "That location holds credentials, so Quarnhold will not open it: /Users/a/.sshx/notes"},
        {"C:\\Users\\a\\.aws\\credentials", false,
         "That location holds credentials, so Quarnhold will not open it: C:\\Users\\a\\.aws\\credentials"},
        {"/etc/hosts", false, "passed"},
        {"/etc/hosts", true, "Quarnhold can read that, but will not modify system or program files: /etc/hosts"},
        {"/LIBRARY/Fonts/x.ttf", true, "Quarnhold can read that, but will not modify system or program files: /LIBRARY/Fonts/x.ttf"},
        {home + "/Library/notes.txt", true, "passed"},
        {"/Volumes/Disk/a.txt", true,
         "Quarnhold can read that, but only writes inside your own folders (" + roots + "): /Volumes/Disk/a.txt"},
        {"  ", false, "Invalid argument(s): path is required"},
    };
    for (const Case &c : cases) EXPECT_EQ(factsCheckError(c.path, c.write), c.expected) << c.path.toStdString() << " " << c.write;
    EXPECT_TRUE(roots.startsWith(home + ", ")) << roots.toStdString();
    EXPECT_EQ(LocalFilesTool::_check("notes.txt", false), QDir::currentPath() + "/notes.txt");
    EXPECT_EQ(LocalFilesTool::_check(home + "//a/./b/../c.txt", true), home + "/a/c.txt");
}

TEST(LocalFilesCheck, LinksAreFollowedBeforeTheRulesApply) {
    const QString home = QDir::homePath();
    QDir().mkpath(home + "/.ssh");
    ASSERT_TRUE(QFile::link(home + "/.ssh", home + "/keys"));
    EXPECT_EQ(factsCheckError(home + "/keys/id_ed25519", false),
              "That location holds credentials, so Quarnhold will not open it: " + home + "/keys/id_ed25519");
    ASSERT_TRUE(QFile::link("/etc", home + "/etc-link"));
    EXPECT_EQ(factsCheckError(home + "/etc-link/hosts", true),
              "Quarnhold can read that, but will not modify system or program files: " + home + "/etc-link/hosts");
    EXPECT_EQ(factsCheckError(home + "/etc-link/hosts", false), "passed") << "reading stays allowed";
    // A link to a place that does not exist yet: writing through it would create the target.
    ASSERT_TRUE(QFile::link("/opt/quarnhold-test-nowhere/file", home + "/dangling"));
    EXPECT_TRUE(factsCheckError(home + "/dangling", true).contains("only writes inside your own folders"));
}

TEST(LocalFilesRulesBinding, TheAppsBindingsLendTheShellRulesOnce) {
    const QString home = QDir::homePath();
    // A file only the shell's rows name (the profiles are in the tool's own table).
    const Json args = {{"path", (home + "/jobs/crontab").toStdString()}};
    const PathProbe probe = PathProbe::forFolders(home, "", "", "");
    ASSERT_EQ(LocalFilesRules::bound(), nullptr);
    EXPECT_EQ(LocalFilesTool::facts("write", args, probe).approvalClass, ApprovalClass::createNew)
        << "unbound, only the tool's own table applies";
    AppBindings::dependencies(platform::Registry::instance());
    const auto rules = LocalFilesRules::bound();
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(LocalFilesTool::facts("write", args, probe).approvalClass, ApprovalClass::system);
    AppBindings::bindLocalFilesRules();
    EXPECT_EQ(LocalFilesRules::bound(), rules);
}
