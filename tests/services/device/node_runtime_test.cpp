/*
 * Checks how a folder holding `node` is chosen, from comparing version names and listing candidate
 * folders to the probe itself and the PATH built from its answer. The probe's order is tested on
 * plain inputs over fake folders in a temporary root, while the search path, environment and
 * process-wide tests read the real machine. Their expected values are therefore taken from the
 * same machine at run time. The answer of binDir is kept for the process, so its test accepts
 * whichever answer came first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "run_task.h"
#include "services/device/composition/node_runtime.h"
#include "services/device/files/user_path.h"

using namespace qh;
using namespace qh::test;

namespace {

// Folders that may hold a fake `node` (and `npx`).
class NodeFolders {
public:
    QString folder(const QString &relative) {
        const QString path = QDir(root.path()).filePath(relative);
        QDir().mkpath(path);
        return path;
    }
    // The folder is made before the files, because opening a file for writing does not create its
    // parents.
    QString withNode(const QString &relative, bool npx = false) {
        const QString dir = folder(relative);
        put(dir + QStringLiteral("/node"));
        if (npx) put(dir + QStringLiteral("/npx"));
        return dir;
    }
    // Deleted with everything in it when the object goes, so the returned paths are good only
    // while the NodeFolders lives.
    QTemporaryDir root;

private:
    // A file that QFile creates has no execute bit, so it is set here to make the stub look like a
    // program.
    static void put(const QString &file) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Leaving out `which` stands for a search path without Node.
NodeRuntime::ProbeInputs inputs(QString chosen, QString bundled, QStringList candidates, std::optional<QString> which = std::nullopt) {
    NodeRuntime::ProbeInputs in;
    in.chosenBin = std::move(chosen);
    in.bundledBin = std::move(bundled);
    in.candidates = std::move(candidates);
    // Captured by value, since the lambda runs after this function has returned and a reference
    // would dangle.
    in.whichNode = [which]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(which); };
    return in;
}

TEST(NodeRuntime, ComparesVersionNames) {
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"v20.11.1", "v18.19.0", 1}, {"20.11.1", "v18.19.0", 1}, {"v20.9.0", "v20.11.1", -1},
        {"20", "20.0.0", 0},         {"v20.x.1", "20.0.1", 0},   {"v1.2.3.9", "1.2.3", 0},
    };
    // Both directions are checked, so the sign must flip and equal names must give 0 either way.
    // Parts compare as numbers: 20.9.0 is below 20.11.1 because 9 < 11, though as text "9" sorts
    // after "1". A missing or unreadable part counts as 0, and a fourth part is ignored.
    for (const Case &c : cases) {
        EXPECT_EQ(NodeRuntime::_compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(NodeRuntime::_compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(NodeRuntime, ListsTheInstallFoldersThenNvmVersionsNewestFirst) {
    NodeFolders f;
    const QString home = f.folder("home");
    for (const char *v : {"v18.19.0", "v20.11.1", "v20.9.0"}) f.folder(QStringLiteral("home/.nvm/versions/node/") + v);
    QFile stray(home + "/.nvm/versions/node/v99.0.0");  // a file, not a version folder
    stray.open(QIODevice::WriteOnly);
    // Apart from the nvm versions none of the home folders was created, so the list names places
    // to look, not places that exist. Were the stray file counted, v99.0.0 would lead the nvm
    // rows.
    const QStringList dirs = NodeRuntime::_candidates(home);
    EXPECT_EQ(dirs.mid(0, 4), (QStringList{"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin"}));
    EXPECT_EQ(dirs.mid(4, 4), (QStringList{home + "/.local/bin", home + "/.volta/bin", home + "/.local/share/fnm/aliases/default/bin",
                                           home + "/Library/Application Support/fnm/aliases/default/bin"}));
    EXPECT_EQ(dirs.mid(8), (QStringList{home + "/.nvm/versions/node/v20.11.1/bin", home + "/.nvm/versions/node/v20.9.0/bin",
                                        home + "/.nvm/versions/node/v18.19.0/bin"}));
    EXPECT_EQ(NodeRuntime::_candidates(QString()).size(), 4) << "no home, no home rows";
}

TEST(NodeRuntime, ProbesInOrderAndSkipsFoldersWithoutNode) {
    NodeFolders f;
    const QString chosen = f.withNode("chosen");
    const QString emptyChosen = f.folder("chosen-empty");
    const QString bundled = f.withNode("bundled");
    const QString whichDir = f.withNode("which");
    const QString emptyInstall = f.folder("usr/local/bin");
    const QString install = f.withNode("usr/bin");
    const QStringList candidates{emptyInstall, install};
    // Each row takes away one more source while later ones still hold node, so a wrong order would
    // return a different folder.
    struct Case {
        const char *what;
        NodeRuntime::ProbeInputs in;
        std::optional<QString> found;
    } cases[] = {
        {"the chosen folder first", inputs(chosen, bundled, candidates, whichDir), chosen},
        {"a chosen folder without node is ignored", inputs(emptyChosen, bundled, candidates, whichDir), bundled},
        {"then the person's search path", inputs({}, f.folder("no-bundle"), candidates, whichDir), whichDir},
        {"then the first install folder holding node", inputs({}, {}, candidates), install},
        {"nothing anywhere", inputs({}, {}, {emptyInstall}), std::nullopt},
    };
    for (Case &c : cases) EXPECT_EQ(runTask(NodeRuntime::_probe(c.in)), c.found) << c.what;
}

TEST(NodeRuntime, FindsTheNodeOnThePersonsSearchPath) {
    // The build machine has Node (scripts/bootstrap installs it).
    const std::optional<QString> found = runTask(NodeRuntime::_whichNode());
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(QFileInfo(*found + "/node").isFile());
}

TEST(NodeRuntime, PutsTheBinFolderFirstAndThePersonsSearchPathLast) {
    const QString userPath = runTask(UserPath::value());
    // The caller's PATH is joined in between instead of replacing the person's, while other
    // variables pass through unchanged.
    const QHash<QString, QString> withExtra =
        runTask(NodeRuntime::_environmentWith(QStringLiteral("/opt/node/bin"), {{"PATH", "/extra/bin"}, {"NODE_ENV", "production"}}));
    EXPECT_EQ(withExtra.value("PATH"), "/opt/node/bin:/extra/bin:" + userPath);
    EXPECT_EQ(withExtra.value("NODE_ENV"), "production");
    EXPECT_EQ(runTask(NodeRuntime::_environmentWith(QStringLiteral("/opt/node/bin"), {})).value("PATH"), "/opt/node/bin:" + userPath);
    // Without a bin folder the PATH must not begin with a colon, which a POSIX search reads as the
    // current folder.
    EXPECT_EQ(runTask(NodeRuntime::_environmentWith(std::nullopt, {})).value("PATH"), userPath);
}

TEST(NodeRuntime, KeepsTheFirstAnswerForTheLifeOfTheProcess) {
    const std::optional<QString> first = runTask(NodeRuntime::binDir());
    EXPECT_EQ(runTask(NodeRuntime::isAvailable()), first.has_value());
    NodeFolders f;
    const QString later = f.withNode("installed-later", /*npx=*/false);
    qputenv(NodeRuntime::BinVariable, later.toUtf8());
    EXPECT_EQ(runTask(NodeRuntime::binDir()), first) << "a Node installed meanwhile is found only after a restart";
    // The environment belongs to the whole process, so the variable is removed before later tests
    // run.
    qunsetenv(NodeRuntime::BinVariable);
    if (first) EXPECT_EQ(runTask(NodeRuntime::node()), QDir(*first).filePath("node"));
    else EXPECT_FALSE(runTask(NodeRuntime::node()));
}

// The path is worked out as text, so the folder need not exist: an executable in /app/bin looks
// under /app/lib.
TEST(NodeRuntime, ShipsItsOwnRuntimeBesideTheExecutable) {
    EXPECT_EQ(NodeRuntime::bundledBinDir(), QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../lib/quarnhold/node/bin"));
}

} // namespace
