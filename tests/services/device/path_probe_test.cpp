/*
 * Checks the path rules behind approvals: which folders are personal, what exists, what the agent
 * made itself, which remembered folders cover a path and when deletions add up to a wipe. Most
 * tests feed plain strings to one function. The DeviceTools test instead follows a probe through
 * planning a round, starting a run and starting a conversation, and shows which of these resets
 * what. Created paths are kept by static calls on ApprovalPolicy and outlive a test, so both tests
 * that add to them also clear them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/files/path_probe.h"
#include "services/device/approval/remembered_answers.h"
#include "services/device/files/wipe_watch.h"

using namespace qh;

TEST(PathProbeTest, PersonalFoldersInOrder) {
    // The empty third folder is dropped instead of leaving an empty row. The given folders keep
    // their order, and the media folders built from home follow them.
    const PathProbe p = PathProbe::forFolders("/home/ada", "/home/ada/Papers", "", "/srv/dl");
    EXPECT_EQ(p.personalFolders, QStringList({"/home/ada", "/home/ada/Papers", "/srv/dl", "/home/ada/Pictures",
                                              "/home/ada/Music", "/home/ada/Videos", "/home/ada/Movies"}));
    EXPECT_EQ(p.home, "/home/ada");
    EXPECT_EQ(p.downloads, "/srv/dl");
    EXPECT_TRUE(PathProbe::forFolders("", "", "", "").personalFolders.isEmpty()) << "no home, no media folders";
}

TEST(PathProbeTest, AnythingAtAPathExists) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/file";
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(dir.path() + "/gone", dir.path() + "/dangling"));
    // An ordinary existence check follows links and would report the dangling one as missing, so
    // the link itself has to be looked at too.
    const PathProbe p = PathProbe::machine();
    EXPECT_TRUE(p.exists(file));
    EXPECT_TRUE(p.exists(dir.path()));
    EXPECT_TRUE(p.exists(dir.path() + "/dangling")) << "a link that leads nowhere is still there";
    EXPECT_FALSE(p.exists(dir.path() + "/gone"));
    EXPECT_FALSE(p.exists(""));
}

TEST(PathProbeTest, TheDeviceToolsProbeWatchesThisComputersFolders) {
    const QString home = QDir::homePath();
    const QString docs = home + "/Documents";
    QDir().mkpath(docs);
    for (int i = 0; i < 12; ++i) QFile(docs + QStringLiteral("/n%1").arg(i)).open(QIODevice::WriteOnly);

    DeviceTools tools;
    PathProbe probe = tools._probe();
    EXPECT_EQ(probe.home, home);
    EXPECT_EQ(probe.personalFolders.mid(0, 4), QStringList({home, docs, home + "/Desktop", home + "/Downloads"}));
    // Ten of the twelve files, n0 to n9, make up the step. The tally gives the folder's 12 entries
    // first and the 10 counted against them second.
    QStringList step;
    for (int i = 0; i < 10; ++i) step << docs + QStringLiteral("/n%1").arg(i);
    // The probe was taken before this round was planned and still counts it, so it shares the
    // tools' wipe watch rather than holding a copy.
    tools.wipeWatch().planRound(step);
    EXPECT_TRUE(probe.addsUpToWipe(step));
    EXPECT_EQ(probe.wipeTally(step), (WipeWatch::Tally{12, 10}));

    // A new run starts the tally afresh.
    tools.beginRun("", "tidy up", {"tidy up"});
    // One path now gives 1, where the ten from the earlier run would otherwise still be counted.
    EXPECT_EQ(probe.wipeTally(step.mid(0, 1)), (WipeWatch::Tally{12, 1}));

    // Noted through the static call, yet seen by the probe, and cleared again by newConversation.
    ApprovalPolicy::noteCreated(docs + "/made");
    EXPECT_TRUE(probe.madeHere(docs + "/made/inside.txt"));
    tools.newConversation();
    EXPECT_FALSE(probe.madeHere(docs + "/made/inside.txt")) << "a new conversation forgets what the agent made";
}

TEST(CreatedPathsTest, TheFolderAndWhatIsInside) {
    ApprovalPolicy::noteCreated("/home/ada/Project/");
    // A blank path must not be kept: as a prefix it would cover everything, and the "" and "/"
    // rows below would turn true.
    ApprovalPolicy::noteCreated("   ");
    ApprovalPolicy::noteCreated("C:\\Work\\Out");
    // Case, slash direction and a closing slash make no difference. A match must end at a folder
    // boundary, so Project2 is not inside Project although its text begins the same.
    const std::pair<const char *, bool> cases[] = {
        {"/home/ada/project", true},
        {"/home/ada/Project/src/main.cpp", true},
        {"/HOME/ADA/PROJECT/", true},
        {"/home/ada/Project2", false},
        {"/home/ada/Projec", false},
        {"/home/ada", false},
        {"c:/work/out/a.txt", true},
        {"", false},
        {"/", false},
    };
    for (const auto &[path, made] : cases) EXPECT_EQ(ApprovalPolicy::madeHere(QString::fromUtf8(path)), made) << path;
    ApprovalPolicy::forgetCreated();
    EXPECT_FALSE(ApprovalPolicy::madeHere("/home/ada/project"));
}

TEST(RememberedAnswersTest, NormalFormAndCoveredFolders) {
    // Backslashes become slashes, letters become lower case and closing slashes go, however many
    // there are. A lone "/" stays, since stripping it would leave an empty path.
    const std::pair<const char *, const char *> norms[] = {
        {"C:\\Users\\Ada\\", "c:/users/ada"},
        {"/Home/Ada//", "/home/ada"},
        {"/", "/"},
        {" /a/ ", " /a/ "},  // not trimmed: the blank keeps the slash from being the last character
        {"", ""},
    };
    for (const auto &[path, norm] : norms) EXPECT_EQ(RememberedAnswers::_norm(QString::fromUtf8(path)), norm) << path;

    // The empty second folder must cover nothing; the refusals below would fail if it matched as a
    // prefix.
    const RememberedAnswers answers{{"/home/ada/Work/", ""}, false};
    EXPECT_TRUE(answers.coversFolder(QString("/home/ada/work")));
    EXPECT_TRUE(answers.coversFolder(QString("/home/ada/Work/a/b.txt")));
    EXPECT_FALSE(answers.coversFolder(QString("/home/ada/Workshop")));
    EXPECT_FALSE(answers.coversFolder(QString("  ")));
    EXPECT_FALSE(answers.coversFolder(std::nullopt));
}

TEST(ApprovalFactsTest, WithTargetChangesOnlyTheTarget) {
    // The fields are filled in first, so that a copy which lost one would show up in the
    // comparisons.
    ApprovalFacts facts;
    facts.approvalClass = ApprovalClass::removeOutside;
    facts.what = "Delete the old builds";
    facts.target = "/home/ada/build";
    facts.reason = "outside the workspace";
    facts.rememberNote = "/home/ada";
    facts.createdPaths = {"/tmp/a"};
    facts.deletedPaths = {"/home/ada/build/x"};
    facts.oncePerRun = true;

    const ApprovalFacts moved = facts.withTarget("/srv/build");
    EXPECT_EQ(moved.target, "/srv/build");
    EXPECT_EQ(facts.target, "/home/ada/build") << "the original is unchanged";
    EXPECT_EQ(moved.approvalClass, facts.approvalClass);
    EXPECT_EQ(moved.what, facts.what);
    EXPECT_EQ(moved.reason, facts.reason);
    EXPECT_EQ(moved.rememberNote, facts.rememberNote);
    EXPECT_EQ(moved.createdPaths, facts.createdPaths);
    EXPECT_EQ(moved.deletedPaths, facts.deletedPaths);
    EXPECT_EQ(moved.oncePerRun, facts.oncePerRun);
}

TEST(BrowserApprovalServiceTest, SameThread) {
    struct Case {
        const char *a;
        const char *b;
        bool same;
    };
    // Both ids are trimmed and lose one c_legacy_ prefix before an exact comparison. An id that
    // ends up empty matches nothing, not even another empty one. In the last row the left side
    // becomes c_legacy_x and the right side x, so they differ.
    const Case cases[] = {
        {"c_legacy_abc", "  abc ", true},
        {"abc", "c_legacy_abc", true},
        {"abc", "abd", false},
        {"", "", false},
        {"  ", "", false},
        {"c_legacy_", "", false},
        {"abc", "ABC", false},
        {"c_legacy_c_legacy_x", "c_legacy_x", false},  // only one prefix is dropped
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserApprovalService::sameThread(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " | " << c.b;
}
