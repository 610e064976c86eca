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
    EXPECT_EQ(QuarnholdPaths::root(), root);
    EXPECT_EQ(QuarnholdPaths::resolve("a/b"), root + "/a/b");
}

TEST_F(QuarnholdPathsTest, HomeFallsBackToTheWorkingDirectory) {
    QTemporaryDir profile;
    qputenv("USERPROFILE", profile.path().toUtf8());
    EXPECT_EQ(QuarnholdPaths::_home(), profile.path());
    qunsetenv("USERPROFILE");
    EXPECT_EQ(QuarnholdPaths::_home(), home());

    qunsetenv("HOME");
    const QString before = QDir::currentPath();
    QTemporaryDir cwd;
    QDir::setCurrent(cwd.path());
    const QString root = QuarnholdPaths::root();
    QDir::setCurrent(before);
    EXPECT_EQ(root, cwd.path() + "/Quarnhold");
    EXPECT_TRUE(QFileInfo(root + "/README.txt").isFile());
}

TEST_F(QuarnholdPathsTest, SlugsSegmentsAndStamps) {
    const std::pair<QString, QString> segments[] = {
        {"a/b c", "a-b-c"}, {"Ab_9-z", "Ab_9-z"}, {"x!!!y", "x-y"}, {"\u00e9t\u00e9", "-t-"}};
    for (const auto &[in, out] : segments) EXPECT_EQ(QuarnholdPaths::safeUidSegment(in), out) << in.toStdString();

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
    EXPECT_EQ(QuarnholdPaths::renderStamp(QDateTime(QDate(987, 12, 31), QTime(23, 0))), "987-12-31-2300");
}

TEST_F(QuarnholdPathsTest, FoldersOfProjectsBlocksAndRuns) {
    const QString root = QuarnholdPaths::root();
    const std::pair<const char *, const char *> kinds[] = {
        {"narration", "narrations"}, {"video", "videos"}, {"image", "frames"}, {"music", "music"},
        {"sfx", "sfx"}, {"render", "renders"}, {"recording", "recordings"}};
    for (const auto &[kind, folder] : kinds) {
        const QString dir = QuarnholdPaths::projectMediaDir(kind, "My Film", "a/b c");
        EXPECT_EQ(dir, root + "/quarnhold-projects/a-b-c/my-film/" + folder);
        EXPECT_TRUE(QFileInfo(dir).isDir()) << kind;
    }
    try {
        QuarnholdPaths::projectMediaDir("gif", "p", "u");
        ADD_FAILURE() << "unknown kind accepted";
    } catch (const QuarnholdPathsError &e) {
        EXPECT_STREQ(e.what(), "unknown media kind: gif");
    }
    EXPECT_EQ(QuarnholdPaths::agentProjectRoot("u1"), root + "/quarnhold-projects/u1/agent");

    EXPECT_EQ(QuarnholdPaths::blocksDir("user"), root + "/.hyperframes/blocks/user");
    EXPECT_EQ(QuarnholdPaths::blocksDir("anything"), root + "/.hyperframes/blocks/starter");
    EXPECT_EQ(QuarnholdPaths::blockDir("user", "Lower Third!"), root + "/.hyperframes/blocks/user/lower-third");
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
    for (const char *bad : {"..", "../x", "", "a/b"})
        EXPECT_THROW(QuarnholdPaths::browserRun(bad), QuarnholdPathsError) << bad;
    EXPECT_EQ(QuarnholdPaths::browserShotRelative("run-7", 3), ".agent-cache/browser/run-7/step_03.png");
    EXPECT_EQ(QuarnholdPaths::browserShotRelative("r", 123), ".agent-cache/browser/r/step_123.png");
    EXPECT_EQ(QuarnholdPaths::browserWorkerLog(), root + "/.agent-cache/browser/worker.log");

    EXPECT_EQ(QuarnholdPaths::localServiceEndpoint(), root + "/.local-service/endpoint.json");
    EXPECT_EQ(QuarnholdPaths::localServiceLog(), root + "/.local-service/service.log");
}

TEST_F(QuarnholdPathsTest, PrivateDirectoryAndLocalServiceToken) {
    qunsetenv("QUARNHOLD_PRIVATE_DIR");
    const QString appDefault = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/local-service";
    EXPECT_EQ(QuarnholdPaths::localServicePrivateDir(), appDefault);
    qputenv("QUARNHOLD_PRIVATE_DIR", "   ");
    EXPECT_EQ(QuarnholdPaths::localServicePrivateDir(), appDefault);
    QTemporaryDir priv;
    qputenv("QUARNHOLD_PRIVATE_DIR", (" " + priv.path() + " ").toUtf8());
    EXPECT_EQ(QuarnholdPaths::localServicePrivateDir(), priv.path());
    EXPECT_FALSE(QFileInfo::exists(appDefault));

    const QString inProduct = QuarnholdPaths::root() + "/.local-service/token";
    const QByteArray t31(31, 'p'), t32(32, 'q'), t40(40, 'r');
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), "");
    writeFile(inProduct, "  " + t31 + "\n");
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), "");
    writeFile(inProduct, t32 + "\n");
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), QString::fromLatin1(t32));
    writeFile(priv.path() + "/token", t40);
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), QString::fromLatin1(t40));
    writeFile(priv.path() + "/token", t31);  // too short: the product folder's token is next
    EXPECT_EQ(QuarnholdPaths::localServiceToken(), QString::fromLatin1(t32));
    qunsetenv("QUARNHOLD_PRIVATE_DIR");
}

TEST_F(QuarnholdPathsTest, PruningKeepsTheNewest) {
    QuarnholdPaths::pruneBrowserRuns();  // nothing there yet
    for (int i = 0; i < 21; ++i) {
        const QString run = QuarnholdPaths::browserRun(QString("run%1").arg(i));
        writeFile(run + "/step_01.png", "png");
        age(run, 1000 - i);  // run0 is the oldest
    }
    QuarnholdPaths::browserWorkerLog();
    writeFile(QuarnholdPaths::browserWorkerLog(), "log");
    age(QuarnholdPaths::browserWorkerLog(), 5000);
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
    QDir().mkpath(runs + "/keep-folder");
    age(runs + "/keep-folder", 9000);
    QuarnholdPaths::pruneHyperframesRuns();
    EXPECT_FALSE(QFileInfo::exists(runs + "/s0.mp4"));
    for (int i = 1; i < 11; ++i) EXPECT_TRUE(QFileInfo::exists(runs + QString("/s%1.mp4").arg(i))) << i;
    EXPECT_TRUE(QFileInfo::exists(runs + "/keep-folder"));
}
