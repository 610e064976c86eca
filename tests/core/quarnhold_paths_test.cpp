/*
 * Checks where QuarnholdPaths puts folders and files, which of them it creates, and what it
 * removes. Tests run under a temporary home, and several change environment variables or the
 * working directory, which belong to the whole process. The root, once found, is remembered, so
 * clearing the registry stands for a restart. Names from outside are either slugged or refused
 * before they become part of a path, and the local service's token and endpoint live in a private
 * folder apart from the root. Old files are taken over or deleted according to their place and
 * content.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include "core/quarnhold_paths.h"
#include "platform/json.h"
#include "platform/registry/registry.h"
#include "temp_home.h"

using qh::QuarnholdPaths;
using qh::QuarnholdPathsError;

namespace {

class QuarnholdPathsTest : public ::testing::Test {
protected:
    static QString home() { return qh::test::TempHome::current()->path(); }
    static void writeFile(const QString &path, const QByteArray &content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    static QByteArray readFile(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Sets the modification time of a file or folder to `secondsAgo` before now.
    static void age(const QString &path, int secondsAgo) {
        const timespec t{static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - secondsAgo), 0};
        // utimensat takes the access time first and the modification time second; it also works on
        // folders, which QFile cannot open.
        const timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

} // namespace

TEST_F(QuarnholdPathsTest, RootIsMadeOnceWithItsReadme) {
    const QString root = QuarnholdPaths::root();
    EXPECT_EQ(root, home() + "/Quarnhold");
    const QString readme = QString::fromUtf8(readFile(root + "/README.txt"));
    EXPECT_TRUE(readme.startsWith("Quarnhold\n=========\n\nOne local folder for everything Quarnhold makes on your "
                                  "computer \u2014 the\n"));
    EXPECT_TRUE(readme.contains("      compositions/  assets/            installed blocks \u2014 kept\n"));
    EXPECT_TRUE(readme.endsWith("You\ncan move, back up, or delete anything in here safely.\n"));

    // The person's edits survive, and the folder is remembered even when HOME changes.
    writeFile(root + "/README.txt", "mine");
    qh::platform::Registry::instance().clear();  // a new process
    EXPECT_EQ(QuarnholdPaths::root(), root);
    EXPECT_EQ(readFile(root + "/README.txt"), "mine");
    QTemporaryDir other;
    qputenv("HOME", other.path().toUtf8());
    // HOME now points elsewhere, yet root answers from memory, so paths handed out earlier stay
    // under the same folder.
    EXPECT_EQ(QuarnholdPaths::root(), root);
    EXPECT_EQ(QuarnholdPaths::resolve("a/b"), root + "/a/b");
}

TEST_F(QuarnholdPathsTest, HomeFallsBackToTheWorkingDirectory) {
    QTemporaryDir profile;
    qputenv("USERPROFILE", profile.path().toUtf8());
    // USERPROFILE is asked before HOME, which is still set here.
    EXPECT_EQ(QuarnholdPaths::_home(), profile.path());
    qunsetenv("USERPROFILE");
    EXPECT_EQ(QuarnholdPaths::_home(), home());

    qunsetenv("HOME");
    const QString before = QDir::currentPath();
    QTemporaryDir cwd;
    QDir::setCurrent(cwd.path());
    const QString root = QuarnholdPaths::root();
    // The working directory is shared by the process, so it is put back before any check and
    // before the temporary folder goes.
    QDir::setCurrent(before);
    EXPECT_EQ(root, cwd.path() + "/Quarnhold");
    EXPECT_TRUE(QFileInfo(root + "/README.txt").isFile());
}

TEST_F(QuarnholdPathsTest, SlugsSegmentsAndStamps) {
    // A run of other characters becomes a single dash, so x!!!y gives x-y. Case is kept and dashes
    // at the ends stay.
    const std::pair<QString, QString> segments[] = {
        {"a/b c", "a-b-c"}, {"Ab_9-z", "Ab_9-z"}, {"x!!!y", "x-y"}, {"\u00e9t\u00e9", "-t-"}};
    for (const auto &[in, out] : segments) EXPECT_EQ(QuarnholdPaths::safeUidSegment(in), out) << in.toStdString();

    // Slugs are lowercased, lose dashes at both ends and are cut to 64 characters, while dots,
    // underscores and inner dashes stay. An empty result is allowed here; blockDir is the one that
    // refuses it below.
    const std::pair<QString, QString> slugs[] = {
        {"  My Video!!  ", "my-video"},
        {"v1.2_final-cut", "v1.2_final-cut"},
        {"!!!", ""},
        {"--a--", "a"},
        {QString(100, 'b'), QString(64, 'b')},
        // dot names would point at a parent folder
        {"..", ""},
        {" . ", ""},
        {"...", ""},
        {"a..", "a.."},
    };
    for (const auto &[in, out] : slugs) EXPECT_EQ(QuarnholdPaths::safeSlug(in), out) << in.toStdString();

    EXPECT_EQ(QuarnholdPaths::renderStamp(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 59))), "2024-03-07-0905");
    // Month, day, hour and minute are padded to two digits, but the year is written as it is.
    EXPECT_EQ(QuarnholdPaths::renderStamp(QDateTime(QDate(987, 12, 31), QTime(23, 0))), "987-12-31-2300");
}

TEST_F(QuarnholdPathsTest, FoldersOfProjectsBlocksAndRuns) {
    const QString root = QuarnholdPaths::root();
    const std::pair<const char *, const char *> kinds[] = {
        {"narration", "narrations"}, {"video", "videos"}, {"image", "frames"}, {"music", "music"},
        {"sfx", "sfx"}, {"render", "renders"}, {"recording", "recordings"}};
    for (const auto &[kind, folder] : kinds) {
        // The arguments run kind, project, uid, while the path runs uid, project, kind; the
        // project is slugged to lower case.
        const QString dir = QuarnholdPaths::projectMediaDir(kind, "My Film", "a/b c");
        EXPECT_EQ(dir, root + "/quarnhold-projects/a-b-c/my-film/" + folder);
        EXPECT_TRUE(QFileInfo(dir).isDir()) << kind;
    }
    try {
        QuarnholdPaths::projectMediaDir("gif", "p", "u");
        // Without this line the test would pass when nothing is thrown; the catch is there to
        // compare the text.
        ADD_FAILURE() << "unknown kind accepted";
    } catch (const QuarnholdPathsError &e) {
        EXPECT_STREQ(e.what(), "unknown media kind: gif");
    }
    EXPECT_EQ(QuarnholdPaths::agentProjectRoot("u1"), root + "/quarnhold-projects/u1/agent");

    EXPECT_EQ(QuarnholdPaths::blocksDir("user"), root + "/.hyperframes/blocks/user");
    EXPECT_EQ(QuarnholdPaths::blocksDir("anything"), root + "/.hyperframes/blocks/starter");
    EXPECT_EQ(QuarnholdPaths::blockDir("user", "Lower Third!"), root + "/.hyperframes/blocks/user/lower-third");
    // Unlike projectMediaDir, blockDir just names the folder and doesn't make it.
    EXPECT_FALSE(QFileInfo::exists(root + "/.hyperframes/blocks/user/lower-third"));
    for (const char *name : {"!!!", ".."}) {
        try {
            QuarnholdPaths::blockDir("user", name);
            ADD_FAILURE() << name;
        } catch (const QuarnholdPathsError &e) {
            EXPECT_STREQ(e.what(), "block name is empty after slugging");
        }
    }

    EXPECT_EQ(QuarnholdPaths::hyperframesProject(), root + "/.hyperframes");
    EXPECT_TRUE(QFileInfo(root + "/.hyperframes/.runs").isDir());
    EXPECT_EQ(QuarnholdPaths::hyperframesRuns(), root + "/.hyperframes/.runs");

    EXPECT_EQ(QuarnholdPaths::browserRun("run-7"), root + "/.agent-cache/browser/run-7");
    EXPECT_TRUE(QFileInfo(root + "/.agent-cache/browser/run-7").isDir());
    // Run ids with a separator, a parent name or nothing in them are refused and not slugged into
    // shape.
    for (const char *bad : {"..", "../x", "", "a/b"})
        EXPECT_THROW(QuarnholdPaths::browserRun(bad), QuarnholdPathsError) << bad;
    // The step is padded to two digits, so 3 gives 03, and a longer number such as 123 is written
    // whole.
    EXPECT_EQ(QuarnholdPaths::browserShotRelative("run-7", 3), ".agent-cache/browser/run-7/step_03.png");
    EXPECT_EQ(QuarnholdPaths::browserShotRelative("r", 123), ".agent-cache/browser/r/step_123.png");
    EXPECT_EQ(QuarnholdPaths::browserWorkerLog(), root + "/.agent-cache/browser/worker.log");
}

TEST_F(QuarnholdPathsTest, TheLocalServicesFilesLiveInThePrivateFolderOnly) {
    // The place is chosen in order: QUARNHOLD_PRIVATE_DIR, then XDG_RUNTIME_DIR, then the app data
    // folder. A value left over from the surroundings would win over the others, so it is cleared
    // first.
    qunsetenv("QUARNHOLD_PRIVATE_DIR");
    const QString appDefault = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/local-service";
    EXPECT_EQ(QuarnholdPaths::localServicePrivateDir(), appDefault);
    EXPECT_FALSE(QFileInfo::exists(appDefault));
    // The session's runtime folder when there is one; a name that is no folder is passed over.
    qputenv("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(QuarnholdPaths::localServicePrivateDir(), appDefault);
    const QString runtime = home() + "/run";
    QDir().mkpath(runtime);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    EXPECT_EQ(QuarnholdPaths::localServicePrivateDir(), runtime + "/quarnhold");
    EXPECT_EQ(QuarnholdPaths::localServiceEndpoint(), runtime + "/quarnhold/endpoint.json");
    EXPECT_EQ(QuarnholdPaths::localServiceLog(), runtime + "/quarnhold/service.log");
    // In Qt's permission flags 0x0077 covers the group and everyone else, so neither may have any
    // right to the folder.
    EXPECT_EQ(QFileInfo(runtime + "/quarnhold").permissions() & 0x0077, 0);
    EXPECT_TRUE(QuarnholdPaths::privatePlaces().contains(runtime + "/quarnhold"));
    QTemporaryDir priv;
    qputenv("QUARNHOLD_PRIVATE_DIR", (" " + priv.path() + " ").toUtf8());
    EXPECT_EQ(QuarnholdPaths::localServicePrivateDir(), priv.path());
    qunsetenv("XDG_RUNTIME_DIR");

    // A token in the product folder, which the agent writes, is never read.
    const QByteArray t31(31, 'p'), t40(40, 'r');
    // Long enough to count as a token, so its place is the one reason it is not returned.
    writeFile(QuarnholdPaths::root() + "/.local-service/token", QByteArray(64, 'q'));
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), "");
    // Forty characters are accepted once the blanks and the line break are trimmed, and the 31
    // written next are too few, so the minimum lies between the two.
    writeFile(priv.path() + "/token", "  " + t40 + "\n");
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), QString::fromLatin1(t40));
    writeFile(priv.path() + "/token", t31);
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), "");
    qunsetenv("QUARNHOLD_PRIVATE_DIR");
}

TEST_F(QuarnholdPathsTest, OnlyTheAppsOwnOldFilesAreRemovedAndNeverThroughALink) {
    const QString old = QuarnholdPaths::oldLocalServiceDir();
    EXPECT_EQ(old, home() + "/Quarnhold/.local-service");
    // A link in the old folder's place, to a folder of the person's that has files of the same names.
    const QString person = home() + "/Documents/notes";
    writeFile(person + "/endpoint.json", R"({"port":4100})");
    writeFile(person + "/token", QByteArray(64, 'a'));
    QDir().mkpath(home() + "/Quarnhold");
    ASSERT_TRUE(QFile::link(person, old));
    QuarnholdPaths::removeOldLocalServiceFiles();
    EXPECT_TRUE(QFile::exists(person + "/endpoint.json"));
    EXPECT_TRUE(QFile::exists(person + "/token"));
    ASSERT_TRUE(QFile::remove(old));

    // The real old folder: its endpoint and token go, a link named like them and the person's other files stay.
    writeFile(old + "/endpoint.json", R"({"port":4100,"host":"127.0.0.1","pid":7})");
    // The token still counts as the app's with a line break after it.
    writeFile(old + "/token", QByteArray(64, 'b') + "\n");
    writeFile(old + "/service.log", "log\n");
    QuarnholdPaths::removeOldLocalServiceFiles();
    EXPECT_FALSE(QFile::exists(old + "/endpoint.json"));
    EXPECT_FALSE(QFile::exists(old + "/token"));
    EXPECT_TRUE(QFile::exists(old + "/service.log"));

    // Names alone do not decide: this file has the right name but not the form of a token, so it
    // stays.
    writeFile(old + "/token", "my own words, not a token");
    ASSERT_TRUE(QFile::link(person + "/endpoint.json", old + "/endpoint.json"));
    QuarnholdPaths::removeOldLocalServiceFiles();
    EXPECT_TRUE(QFile::exists(old + "/token"));
    EXPECT_TRUE(QFileInfo(old + "/endpoint.json").isSymLink());
    EXPECT_TRUE(QFile::exists(person + "/endpoint.json"));

    // Emptied of what was the app's, the folder goes too.
    ASSERT_TRUE(QDir(old).removeRecursively());
    writeFile(old + "/endpoint.json", R"({"port":4100})");
    QuarnholdPaths::removeOldLocalServiceFiles();
    // With service.log in it the folder stayed; here the endpoint is the last file, so the folder
    // is removed with it.
    EXPECT_FALSE(QFileInfo::exists(old));
}

TEST_F(QuarnholdPathsTest, TheLibraryChoiceIsTakenOverOnceAndOnlyFromOutsideTheProductFolder) {
    const QString pointer = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/library.json";
    const QString outside = home() + "/Media/library";
    const QString inside = home() + "/Quarnhold/mine";
    // A folder counts as a library when it holds _index; the Media folder above this one exists
    // too but has none, which gives the last case.
    QDir().mkpath(outside + "/_index");
    QDir().mkpath(inside + "/_index");
    const struct {
        const char *name;
        QByteArray old;      // the old pointer file, or none
        // The text serves as a yes or no mark: a value that isn't null means the outside path is
        // expected.
        const char *taken;   // the path taken over, or null
    } cases[] = {
        {"none", QByteArray(), nullptr},
        {"outside", R"({"path":")" + outside.toUtf8() + R"("})", "outside"},
        {"bare path", outside.toUtf8() + "\n", "outside"},
        // The agent could have made that one a library and pointed the file at it.
        {"inside", R"({"path":")" + inside.toUtf8() + R"("})", nullptr},
        {"relative inside", R"({"path":"mine"})", nullptr},
        {"no library there", R"({"path":")" + home().toUtf8() + R"(/Media"})", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go so that each case starts as a first call; a pointer left from the case
        // before would stop the old file from being looked at.
        QFile::remove(pointer);
        QFile::remove(QuarnholdPaths::oldLibraryPointer());
        // A default QByteArray is null, which means no old file at all, unlike one that is empty.
        if (!c.old.isNull()) writeFile(QuarnholdPaths::oldLibraryPointer(), c.old);
        EXPECT_EQ(QuarnholdPaths::libraryPointer(), pointer);
        const qh::Json taken = qh::parseJson(readFile(pointer));
        // A refusal is written down too, as a null path, and that record keeps later calls from
        // reading the old file again.
        if (c.taken) EXPECT_EQ(taken.value("path", ""), outside.toStdString());
        else EXPECT_TRUE(taken.contains("path") && taken["path"].is_null());
        EXPECT_EQ(QFileInfo(pointer).permissions() & 0x0077, 0);
    }
    // Once: an old file written later is never read.
    writeFile(QuarnholdPaths::oldLibraryPointer(), R"({"path":")" + outside.toUtf8() + R"("})");
    QuarnholdPaths::libraryPointer();
    EXPECT_TRUE(qh::parseJson(readFile(pointer))["path"].is_null());
}

TEST_F(QuarnholdPathsTest, PruningKeepsTheNewest) {
    QuarnholdPaths::pruneBrowserRuns();  // nothing there yet
    for (int i = 0; i < 21; ++i) {
        const QString run = QuarnholdPaths::browserRun(QString("run%1").arg(i));
        writeFile(run + "/step_01.png", "png");
        // Writing the step file updates the folder's own time, so the age is set after it.
        age(run, 1000 - i);  // run0 is the oldest
    }
    QuarnholdPaths::browserWorkerLog();
    writeFile(QuarnholdPaths::browserWorkerLog(), "log");
    age(QuarnholdPaths::browserWorkerLog(), 5000);
    // Twenty runs are kept, so of 21 just run0 goes. The log is older than all of them and still
    // stays.
    QuarnholdPaths::pruneBrowserRuns();
    const QString browser = QuarnholdPaths::root() + "/.agent-cache/browser";
    EXPECT_FALSE(QFileInfo::exists(browser + "/run0"));
    for (int i = 1; i < 21; ++i) EXPECT_TRUE(QFileInfo::exists(browser + QString("/run%1").arg(i))) << i;
    EXPECT_TRUE(QFileInfo::exists(browser + "/worker.log"));

    const QString runs = QuarnholdPaths::hyperframesRuns();
    for (int i = 0; i < 11; ++i) {
        writeFile(runs + QString("/s%1.mp4").arg(i), "x");
        age(runs + QString("/s%1.mp4").arg(i), 1000 - i);
    }
    // This folder is the oldest thing here, yet it stays and takes none of the ten places: of 11
    // files, s0 alone goes.
    QDir().mkpath(runs + "/keep-folder");
    age(runs + "/keep-folder", 9000);
    QuarnholdPaths::pruneHyperframesRuns();
    EXPECT_FALSE(QFileInfo::exists(runs + "/s0.mp4"));
    for (int i = 1; i < 11; ++i) EXPECT_TRUE(QFileInfo::exists(runs + QString("/s%1.mp4").arg(i))) << i;
    EXPECT_TRUE(QFileInfo::exists(runs + "/keep-folder"));
}
