#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/approval/approval_policy.h"
#include "local_files_fixture.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/prepared_delete.h"
#include "services/device/files/prepared_transfer.h"
#include "services/device/files/trash.h"

using namespace qh;

namespace {

bool movesThere(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString movesLinkText(const QString &path) {
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    return n < 0 ? QString() : QString::fromLocal8Bit(buffer.left(n));
}

class LocalFilesMoves : public ::testing::Test {
protected:
    void SetUp() override {
        home = QDir::homePath();
        desktop = home + "/Desktop";
        ws = home + "/Quarnhold";
        trash = Trash::folder();
    }
    Json run(const QString &action, Json args) { return test::runLocalFiles(tool, action, std::move(args)); }
    QString failure(const QString &action, Json args) { return test::localFilesFailure(tool, action, std::move(args)); }
    static Json args(const QString &path, Json more = Json::object()) {
        more["path"] = path.toStdString();
        return more;
    }
    static Json fromTo(const QString &from, const QString &to, Json more = Json::object()) {
        more["path"] = from.toStdString();
        more["to"] = to.toStdString();
        return more;
    }

    LocalFilesTool tool{[](QString) -> QCoro::Task<LocalFilesTool::OpenOutcome> { co_return LocalFilesTool::OpenOutcome{}; }};
    QString home, desktop, ws, trash;
};

const Json kMovesTrashNote = "Moved to the Trash. It can be restored from there; say so when you tell the user it is gone.";

} // namespace

TEST_F(LocalFilesMoves, OwnFilesGoToTheTrashWhereTheDesktopCanPutThemBack) {
    const QString file = desktop + "/my notes.txt";
    test::putFile(file, "keep me");
    const Json r = run("delete", args(file));
    EXPECT_EQ(r, (Json{{"path", file.toStdString()}, {"deleted", "file"}, {"moved_to", "Trash"}, {"note", kMovesTrashNote}}));
    EXPECT_FALSE(movesThere(file));
    EXPECT_EQ(trash, home + "/.local/share/Trash") << "the test home's XDG_DATA_HOME";
    QFile info(trash + "/info/my notes.txt.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(info.readAll());
    EXPECT_TRUE(text.startsWith("[Trash Info]\nPath=" + QString::fromUtf8(QUrl::toPercentEncoding(file, "/")) + "\nDeletionDate="))
        << text.toStdString();
    EXPECT_TRUE(text.contains("my%20notes.txt"));

    // The desktop's own tools read and restore it.
    const QString list = QStandardPaths::findExecutable("trash-list");
    const QString restore = QStandardPaths::findExecutable("trash-restore");
    ASSERT_FALSE(list.isEmpty() || restore.isEmpty()) << "trash-cli is installed by scripts/bootstrap";
    QProcess p;
    p.start(list, {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(file)) << "trash-list names the former place";
    p.setWorkingDirectory(desktop);
    QDir().mkpath(desktop);
    p.start(restore, {file});
    p.write("0\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(20000));
    QFile back(file);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
    EXPECT_EQ(back.readAll(), "keep me");
}

TEST_F(LocalFilesMoves, WorkspaceFilesAndFilesMadeHereAreDeletedForGood) {
    test::putFile(ws + "/draft.txt");
    EXPECT_EQ(run("delete", args(ws + "/draft.txt")), (Json{{"path", (ws + "/draft.txt").toStdString()}, {"deleted", "file"}}));
    test::putFile(desktop + "/made/out.txt");
    ApprovalPolicy::noteCreated(desktop + "/made");
    EXPECT_EQ(run("delete", args(desktop + "/made/out.txt"))["deleted"], "file");
    EXPECT_FALSE(movesThere(desktop + "/made/out.txt"));
    EXPECT_FALSE(movesThere(trash + "/files/draft.txt"));
    EXPECT_FALSE(movesThere(trash + "/files/out.txt"));
    EXPECT_EQ(failure("delete", args(desktop + "/gone.txt")), "No such file or folder: " + desktop + "/gone.txt");
}

TEST_F(LocalFilesMoves, FoldersNeedRecursiveUnlessEmpty) {
    test::putFile(desktop + "/photos/a.jpg");
    test::putFile(desktop + "/photos/.hidden");
    EXPECT_EQ(failure("delete", args(desktop + "/photos")),
              "That folder is not empty (2 items). Pass recursive: true to delete it and everything inside.");
    EXPECT_TRUE(movesThere(desktop + "/photos/a.jpg"));
    EXPECT_EQ(run("delete", args(desktop + "/photos", {{"recursive", true}}))["moved_to"], "Trash");
    EXPECT_TRUE(movesThere(trash + "/files/photos/a.jpg")) << "the whole folder";

    QDir().mkpath(desktop + "/empty");
    const Json r = run("delete", args(desktop + "/empty"));
    EXPECT_EQ(r["deleted"], "dir");
    EXPECT_EQ(r["moved_to"], "Trash");

    test::putFile(ws + "/tree/x/y");
    EXPECT_EQ(run("delete", args(ws + "/tree", {{"recursive", true}})), (Json{{"path", (ws + "/tree").toStdString()}, {"deleted", "dir"}}));
    EXPECT_FALSE(movesThere(ws + "/tree"));
}

TEST_F(LocalFilesMoves, DeletingALinkNeverTouchesWhatItPointsTo) {
    test::putFile(desktop + "/real/keep.txt");
    QDir().mkpath(ws);
    ASSERT_TRUE(QFile::link(desktop + "/real", ws + "/shortcut"));
    EXPECT_EQ(run("delete", args(ws + "/shortcut", {{"recursive", true}}))["deleted"], "file");
    EXPECT_FALSE(movesThere(ws + "/shortcut"));
    EXPECT_TRUE(movesThere(desktop + "/real/keep.txt"));
}

TEST_F(LocalFilesMoves, ANameAlreadyInTheTrashGetsTheTimeInMilliseconds) {
    platform::ManualClock clock(platform::Timestamp::fromMillis(1'700'000'000'123));
    platform::Clock::setCurrent(&clock);
    test::putFile(desktop + "/report.pdf", "one");
    run("delete", args(desktop + "/report.pdf"));
    test::putFile(desktop + "/report.pdf", "two");
    run("delete", args(desktop + "/report.pdf"));
    QFile second(trash + "/files/report 1700000000123.pdf");
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), "two");
    EXPECT_TRUE(movesThere(trash + "/info/report 1700000000123.pdf.trashinfo"));
    platform::Clock::setCurrent(nullptr);

    const struct {
        const char *name, *stamped;
    } names[] = {{"report.pdf", "report 5.pdf"}, {".env", ".env 5"}, {"archive.tar.gz", "archive.tar 5.gz"}, {"README", "README 5"}};
    for (const auto &n : names) EXPECT_EQ(Trash::_stampedName(n.name, 5), n.stamped);
}

TEST_F(LocalFilesMoves, ATrashOnAnotherDiskTakesNothingAndNothingIsDeleted) {
    QTemporaryDir otherDisk("/dev/shm/qh-trash-XXXXXX");
    ASSERT_TRUE(otherDisk.isValid());
    qputenv("XDG_DATA_HOME", otherDisk.path().toUtf8());
    test::putFile(desktop + "/stay.txt");
    EXPECT_EQ(failure("delete", args(desktop + "/stay.txt")),
              "Could not move that to the Trash, so nothing was deleted: " + desktop + "/stay.txt");
    EXPECT_TRUE(movesThere(desktop + "/stay.txt"));
    EXPECT_TRUE(QDir(otherDisk.path() + "/Trash/info").isEmpty()) << "no record of a move that did not happen";
}

TEST_F(LocalFilesMoves, CopyMakesFoldersAndReplacesOnlyWhenAsked) {
    test::putFile(desktop + "/a.txt", "new");
    const QString to = ws + "/deep/er/a.txt";
    const Json r = run("copy", fromTo(desktop + "/a.txt", to));
    EXPECT_EQ(r, (Json{{"from", (desktop + "/a.txt").toStdString()}, {"to", to.toStdString()}, {"moved", false}, {"type", "file"}}));
    test::putFile(desktop + "/a.txt", "newer");
    EXPECT_EQ(failure("copy", fromTo(desktop + "/a.txt", to)),
              "Something already exists at " + to + ". Pass overwrite: true to replace it.");
    run("copy", fromTo(desktop + "/a.txt", to, {{"overwrite", true}}));
    QFile copy(to);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "newer");
    EXPECT_TRUE(movesThere(desktop + "/a.txt"));

    // Reading is enough to copy; moving takes it away, which needs write access.
    EXPECT_EQ(run("copy", fromTo("/etc/hostname", desktop + "/hostname"))["type"], "file");
    EXPECT_EQ(failure("move", fromTo("/etc/hostname", desktop + "/hostname2")),
              "Quarnhold can read that, but will not modify system or program files: /etc/hostname");
}

TEST_F(LocalFilesMoves, AReplacedFileOfThePersonsGoesToTheTrash) {
    const QString downloads = home + "/Downloads";
    for (const bool move : {true, false}) {
        const QString name = move ? "report" : "summary";
        test::putFile(downloads + "/" + name, "the old one");
        test::putFile(downloads + "/new-" + name, "the new one");
        const Json r = run(move ? "move" : "copy", fromTo(downloads + "/new-" + name, downloads + "/" + name, {{"overwrite", true}}));
        EXPECT_EQ(r["replaced_moved_to"], "Trash") << name.toStdString();
        QFile now(downloads + "/" + name), old(trash + "/files/" + name);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.readAll(), "the new one");
        ASSERT_TRUE(old.open(QIODevice::ReadOnly)) << "the replaced file is in the Trash";
        EXPECT_EQ(old.readAll(), "the old one");
        EXPECT_TRUE(movesThere(trash + "/info/" + name + ".trashinfo"));
    }
    // The agent's own files are replaced in place.
    test::putFile(ws + "/draft.txt", "old");
    test::putFile(ws + "/draft2.txt", "new");
    EXPECT_FALSE(run("move", fromTo(ws + "/draft2.txt", ws + "/draft.txt", {{"overwrite", true}})).contains("replaced_moved_to"));
    EXPECT_FALSE(movesThere(trash + "/files/draft.txt"));
}

TEST_F(LocalFilesMoves, AFolderCopyKeepsLinksAsLinks) {
    test::putFile(desktop + "/site/index.html");
    ASSERT_TRUE(QFile::link("index.html", desktop + "/site/home.html"));
    const Json r = run("copy", fromTo(desktop + "/site", ws + "/site"));
    EXPECT_EQ(r["type"], "dir");
    EXPECT_TRUE(QFileInfo(ws + "/site/home.html").isSymLink());
    EXPECT_EQ(movesLinkText(ws + "/site/home.html"), "index.html") << "a relative link stays relative";
    EXPECT_TRUE(movesThere(desktop + "/site/home.html"));
}

TEST_F(LocalFilesMoves, AFolderMoveKeepsEverythingEvenAcrossDisks) {
    // The temporary folder is a writable root; here it lies on another file system, where a
    // rename cannot go, so the move copies and then deletes.
    QTemporaryDir otherDisk("/dev/shm/qh-move-XXXXXX");
    ASSERT_TRUE(otherDisk.isValid());
    struct TmpDir {
        explicit TmpDir(const QString &path) { qputenv("TMPDIR", path.toUtf8()); }
        ~TmpDir() { qunsetenv("TMPDIR"); }
    } tmpdir(otherDisk.path());
    for (const QString &to : {otherDisk.path() + "/proj", ws + "/moved"}) {
        test::putFile(desktop + "/proj/src/main.c");
        ASSERT_TRUE(QFile::link("src/main.c", desktop + "/proj/entry"));
        const Json r = run("move", fromTo(desktop + "/proj", to));
        EXPECT_EQ(r["moved"], true);
        EXPECT_EQ(r["type"], "dir");
        EXPECT_TRUE(movesThere(to + "/src/main.c")) << to.toStdString();
        EXPECT_EQ(movesLinkText(to + "/entry"), "src/main.c");
        EXPECT_FALSE(movesThere(desktop + "/proj"));
    }
}

TEST_F(LocalFilesMoves, AMoveAcrossDisksKeepsASourceHoldingWhatItDoesNotCopy) {
    QTemporaryDir otherDisk("/dev/shm/qh-move-XXXXXX");
    ASSERT_TRUE(otherDisk.isValid());
    qputenv("TMPDIR", otherDisk.path().toUtf8());
    test::putFile(desktop + "/proj/main.c");
    test::putFile(desktop + "/proj/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const QString text = failure("move", fromTo(desktop + "/proj", otherDisk.path() + "/proj"));
    qunsetenv("TMPDIR");
    EXPECT_TRUE(text.startsWith("Copied to " + otherDisk.path() + "/proj, but ")) << text.toStdString();
    EXPECT_TRUE(movesThere(desktop + "/proj/.ssh/id_ed25519")) << "deleting the source would lose the key";
    EXPECT_TRUE(movesThere(otherDisk.path() + "/proj/main.c"));
    EXPECT_FALSE(movesThere(otherDisk.path() + "/proj/.ssh"));
}

TEST_F(LocalFilesMoves, NothingIsCopiedOrMovedIntoItself) {
    test::putFile(desktop + "/box/item");
    for (const char *action : {"copy", "move"}) {
        for (const QString &to : {desktop + "/box/inner", desktop + "/box", desktop + "/box/./"}) {
            const QString text = failure(action, fromTo(desktop + "/box", to));
            EXPECT_TRUE(text.startsWith("The destination is the source itself or lies inside it, so nothing was "))
                << action << " " << to.toStdString() << " " << text.toStdString();
        }
    }
    EXPECT_TRUE(movesThere(desktop + "/box/item"));
    EXPECT_FALSE(movesThere(desktop + "/box/inner"));
    EXPECT_EQ(failure("copy", fromTo(desktop + "/none", desktop + "/x")), "No such file or folder: " + desktop + "/none");
}

// The races, made deterministic: each operation is prepared on the paths that passed the
// rules, a folder on the way is then swapped for a link into ~/.ssh, and the act must touch
// only what was checked. Swapped before the prepare, the prepare refuses.
namespace {

const QByteArray kMovesKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";

QByteArray movesRead(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class LocalFilesMoveRaces : public LocalFilesMoves {
protected:
    void SetUp() override {
        LocalFilesMoves::SetUp();
        ssh = home + "/.ssh";
        // Under the name the harmless files have too: what a swapped path would reach.
        for (const char *name : {"/id_ed25519", "/notes.txt"}) test::putFile(ssh + name, kMovesKey);
        QDir().mkpath(ws);
    }
    void TearDown() override {
        for (const char *name : {"/id_ed25519", "/notes.txt"})
            EXPECT_EQ(movesRead(ssh + name), kMovesKey) << name << ": the keys stay where they are, unchanged";
        EXPECT_EQ(QDir(ssh).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name),
                  (QStringList{"id_ed25519", "notes.txt"}))
            << "nothing is written into ~/.ssh";
    }
    // The folder becomes a link to ~/.ssh; what it held is kept beside it.
    QString swapForSsh(const QString &folder) {
        const QString kept = folder + ".checked";
        EXPECT_TRUE(QFile::rename(folder, kept));
        EXPECT_TRUE(QFile::link(ssh, folder));
        return kept;
    }
    QString ssh;
};

} // namespace

TEST_F(LocalFilesMoveRaces, ACopyOrMoveReadsOnlyTheSourceThatWasChecked) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const QString box = desktop + (move ? "/mbox" : "/cbox");
        test::putFile(box + "/notes.txt", "harmless");
        const QString from = LocalFilesTool::_check(box + "/notes.txt", move);
        const QString to = LocalFilesTool::_check(ws + (move ? "/moved" : "/copied"), true);
        PreparedTransfer prepared = PreparedTransfer::prepare(from, to, move, false);
        const QString kept = swapForSsh(box);
        prepared.run();
        EXPECT_EQ(movesRead(to), "harmless");
        EXPECT_EQ(movesThere(kept + "/notes.txt"), !move);

        // Swapped between the rules and the prepare: refused, nothing made.
        const QString other = desktop + (move ? "/mbox2" : "/cbox2");
        test::putFile(other + "/notes.txt", "harmless");
        const QString from2 = LocalFilesTool::_check(other + "/notes.txt", move);
        swapForSsh(other);
        EXPECT_THROW(PreparedTransfer::prepare(from2, ws + "/second", move, false), LocalFilesError);
        EXPECT_FALSE(movesThere(ws + "/second"));
    }
}

TEST_F(LocalFilesMoveRaces, ACopyOrMoveWritesOnlyIntoTheFolderThatWasChecked) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const QString source = desktop + (move ? "/to-move.txt" : "/to-copy.txt");
        test::putFile(source, "mine");
        const QString drop = desktop + (move ? "/mdrop" : "/cdrop");
        QDir().mkpath(drop);
        const QString to = LocalFilesTool::_check(drop + "/drop.txt", true);
        PreparedTransfer prepared = PreparedTransfer::prepare(source, to, move, false);
        const QString kept = swapForSsh(drop);
        prepared.run();
        EXPECT_EQ(movesRead(kept + "/drop.txt"), "mine");
        EXPECT_EQ(movesThere(source), !move);
    }
    // A missing folder on the way is made one step at a time, never through a link.
    test::putFile(desktop + "/deep.txt", "mine");
    QDir().mkpath(desktop + "/made");
    const QString to = LocalFilesTool::_check(desktop + "/made/new/er/drop.txt", true);
    swapForSsh(desktop + "/made");
    EXPECT_THROW(PreparedTransfer::prepare(desktop + "/deep.txt", to, false, false), LocalFilesError);
}

TEST_F(LocalFilesMoveRaces, AFolderCopyNeverFollowsALinkInsideEitherTree) {
    test::putFile(desktop + "/site/sub/page.html", "page");
    test::putFile(desktop + "/site/index.html", "index");
    PreparedTransfer prepared = PreparedTransfer::prepare(desktop + "/site", ws + "/site", false, false);
    swapForSsh(desktop + "/site/sub");
    prepared.run();
    EXPECT_FALSE(movesThere(ws + "/site/sub")) << "a link into a refused place is not copied, nor entered";
    EXPECT_EQ(movesRead(ws + "/site/sub.checked/page.html"), "page");
    EXPECT_EQ(movesRead(ws + "/site/index.html"), "index");

    // Merging into a tree where a folder is a link into ~/.ssh writes nothing there.
    test::putFile(desktop + "/more/sub/new.txt", "new");
    QDir().mkpath(ws + "/more");
    ASSERT_TRUE(QFile::link(ssh, ws + "/more/sub"));
    EXPECT_THROW(run("copy", fromTo(desktop + "/more", ws + "/more", {{"overwrite", true}})), LocalFilesError);
}

TEST_F(LocalFilesMoveRaces, ADeleteRemovesOnlyWhatWasChecked) {
    // Deleted for good, a file and a whole tree.
    test::putFile(ws + "/box/notes.txt", "harmless");
    PreparedDelete file = PreparedDelete::prepare(LocalFilesTool::_check(ws + "/box/notes.txt", true));
    QString kept = swapForSsh(ws + "/box");
    file.remove(false);
    EXPECT_FALSE(movesThere(kept + "/notes.txt"));

    test::putFile(ws + "/tree/sub/a.txt");
    PreparedDelete tree = PreparedDelete::prepare(ws + "/tree");
    ASSERT_TRUE(tree.isFolder());
    swapForSsh(ws + "/tree/sub");
    tree.remove(true);
    EXPECT_FALSE(movesThere(ws + "/tree"));

    // To the Trash: the checked file goes there, and the Trash's own folders are not links.
    test::putFile(desktop + "/tbox/notes.txt", "harmless");
    PreparedDelete binned = PreparedDelete::prepare(desktop + "/tbox/notes.txt");
    swapForSsh(desktop + "/tbox");
    ASSERT_TRUE(binned.toTrash());
    EXPECT_EQ(movesRead(trash + "/files/notes.txt"), "harmless");

    test::putFile(desktop + "/late/notes.txt", "harmless");
    const QString checked = LocalFilesTool::_check(desktop + "/late/notes.txt", true);
    swapForSsh(desktop + "/late");
    EXPECT_THROW(PreparedDelete::prepare(checked), LocalFilesError);
    EXPECT_FALSE(Trash::move(checked)) << "the Trash takes nothing out of a credential place";

    ASSERT_TRUE(QDir(trash + "/files").removeRecursively());
    ASSERT_TRUE(QFile::link(ssh, trash + "/files"));
    test::putFile(desktop + "/last.txt");
    EXPECT_FALSE(Trash::move(desktop + "/last.txt"));
    EXPECT_TRUE(movesThere(desktop + "/last.txt"));
}

// The same through the tool itself, with a link flipped between a harmless folder and ~/.ssh
// as fast as another process could: whatever the interleaving, nothing leaks. (The teardown
// checks ~/.ssh.)
TEST_F(LocalFilesMoveRaces, AFlippingLinkGetsNothingThroughTheTool) {
    struct Case {
        const char *name;
        QString base;  // the folder holding the flipped link "box" and its harmless twin "real"
        std::function<Json(const QString &box, int i)> call;
    };
    const QString source = desktop + "/mine.txt";
    const auto numbered = [](const QString &path, int i) { return (path + QString::number(i)).toStdString(); };
    const std::vector<Case> cases = {
        {"copy out", desktop + "/a", [&](const QString &box, int i) {
             return Json{{"action", "copy"}, {"path", (box + "/notes.txt").toStdString()}, {"to", numbered(ws + "/out", i)}};
         }},
        {"move out", desktop + "/b", [&](const QString &box, int i) {
             return Json{{"action", "move"}, {"path", (box + "/notes.txt").toStdString()}, {"to", numbered(ws + "/moved", i)}};
         }},
        {"copy in", desktop + "/c", [&](const QString &box, int i) {
             return Json{{"action", "copy"}, {"path", source.toStdString()}, {"to", numbered(box + "/in", i)}};
         }},
        {"delete", ws + "/d", [&](const QString &box, int) {
             return Json{{"action", "delete"}, {"path", (box + "/notes.txt").toStdString()}};
         }},
    };
    test::putFile(source, "mine");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString real = c.base + "/real";
        const QByteArray box = QFile::encodeName(c.base + "/box");
        QDir().mkpath(real);
        ASSERT_TRUE(QFile::link(real, c.base + "/box"));
        std::atomic<bool> stop{false};
        std::thread flipper([&] {
            const QByteArray targets[2] = {QFile::encodeName(real), QFile::encodeName(ssh)};
            const QByteArray temp = box + ".next";
            for (unsigned n = 0; !stop; ++n) {
                ::unlink(temp.constData());
                if (::symlink(targets[n % 2].constData(), temp.constData()) == 0) ::rename(temp.constData(), box.constData());
            }
        });
        for (int i = 0; i < 300; ++i) {
            if (!movesThere(real + "/notes.txt")) test::putFile(real + "/notes.txt", "harmless");
            const Json call = c.call(c.base + "/box", i);
            try {
                test::runLocalFiles(tool, QString::fromStdString(call["action"]), call);
            } catch (const LocalFilesError &) {
                // Refused: the check or the descriptors saw ~/.ssh.
            }
            const QString to = QString::fromStdString(call.value("to", ""));
            if (!to.isEmpty() && !to.startsWith(c.base + "/box")) {
                if (movesThere(to)) ASSERT_EQ(movesRead(to), "harmless") << i;
            }
        }
        stop = true;
        flipper.join();
    }
}
