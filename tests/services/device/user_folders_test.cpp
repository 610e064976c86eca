/*
 * Checks how a person's Documents, Desktop and Downloads folders are worked out. resolve() takes
 * the home from an environment, uses the entries of its user-dirs.dirs file and falls back to the
 * usual names for the rest. _xdgDirs() parses the text of that file, promptSection() puts the
 * result into words, and current() keeps one result for the whole process. The last test writes
 * into the HOME of the process itself, not a temporary one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "services/device/files/user_folders.h"

using namespace qh;

namespace {

// Starts from an empty environment, so a variable that isn't listed is absent and nothing leaks in
// from the machine.
QProcessEnvironment envWith(std::initializer_list<std::pair<const char *, QString>> vars) {
    QProcessEnvironment env;
    for (const auto &[name, value] : vars) env.insert(QString::fromLatin1(name), value);
    return env;
}

void writeUserDirs(const QString &home, const QByteArray &text) {
    QDir().mkpath(home + QStringLiteral("/.config"));
    QFile file(home + QStringLiteral("/.config/user-dirs.dirs"));
    // A failed ASSERT returns from this helper only, and the calling test goes on. WriteOnly
    // empties an existing file, so a second call replaces the text.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(UserFoldersTest, ReadsTheLinesOfAUserDirsFile) {
    const QString home = QStringLiteral("/home/ada");
    struct Case {
        const char *text;
        // Keyed by the part of the name between XDG_ and _DIR.
        QHash<QString, QString> dirs;
    };
    // $HOME stands for the home passed in, not the one of the process. Spaces before the name and
    // around the equals sign are accepted.
    const Case cases[] = {
        {R"(XDG_DOCUMENTS_DIR="$HOME/Papers")", {{"DOCUMENTS", "/home/ada/Papers"}}},
        {R"(  XDG_DOWNLOAD_DIR = "/mnt/big/dl")", {{"DOWNLOAD", "/mnt/big/dl"}}},
        {R"(XDG_PUBLICSHARE_DIR="$HOME/Public")", {{"PUBLICSHARE", "/home/ada/Public"}}},
        // The home folder itself, and paths that are not absolute, name no folder.
        {R"(XDG_DESKTOP_DIR="$HOME/")", {}},
        {R"(XDG_DESKTOP_DIR="$HOME")", {}},
        {R"(XDG_DESKTOP_DIR="Desktop")", {}},
        {R"(XDG_DESKTOP_DIR="")", {}},
        // Commented out, lower case, or unquoted: not a line of the file's format.
        {R"(# XDG_DESKTOP_DIR="/d")", {}},
        {R"(xdg_desktop_dir="/d")", {}},
        {R"(XDG_DESKTOP_DIR=/d)", {}},
        // A later line of the same kind wins.
        {"XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/b\"\n", {{"MUSIC", "/b"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UserFolders::_xdgDirs(QString::fromUtf8(c.text), home), c.dirs) << c.text;
    // No text at all, unlike an empty one, is passed as nullopt and also gives no folders.
    EXPECT_TRUE(UserFolders::_xdgDirs(std::nullopt, home).isEmpty());
}

TEST(UserFoldersTest, FollowsTheFileTheDesktopToolWrites) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-user-dirs-update"));
    if (tool.isEmpty()) GTEST_SKIP() << "xdg-user-dirs-update is not installed";
    QTemporaryDir dir;
    const QString home = dir.path();
    // HOME and XDG_CONFIG_HOME both lie in the temporary folder, so the tool leaves the real
    // settings alone. PATH has to be handed over because the environment starts empty.
    QProcessEnvironment env = envWith({{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"LC_ALL", "C"},
                                       {"PATH", qEnvironmentVariable("PATH")}});
    // An ASSERT that fails in here leaves only the lambda, so the later runs and checks still
    // happen.
    const auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool, args);
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // The plain run writes the file with its defaults, and each --set after it changes one entry.
    run({});
    run({QStringLiteral("--set"), QStringLiteral("DOCUMENTS"), home + QStringLiteral("/Papers")});
    run({QStringLiteral("--set"), QStringLiteral("DOWNLOAD"), QStringLiteral("/srv/incoming")});
    // The tool writes "$HOME/" for a folder set to home itself: the usual name is used then.
    run({QStringLiteral("--set"), QStringLiteral("DESKTOP"), home});

    // Gets the same environment as the tool, so both mean the same file.
    const UserFolders f = UserFolders::resolve(env);
    EXPECT_EQ(f.home, home);
    EXPECT_EQ(f.documents, home + "/Papers");
    EXPECT_EQ(f.downloads, "/srv/incoming");
    EXPECT_EQ(f.desktop, home + "/Desktop");
}

TEST(UserFoldersTest, UsualNamesUnderHomeWithoutAFile) {
    QTemporaryDir dir;
    // The temporary home has no file and no subfolders: the names are built without the folders
    // having to exist.
    const UserFolders f = UserFolders::resolve(envWith({{"HOME", dir.path()}}));
    EXPECT_EQ(f.home, dir.path());
    EXPECT_EQ(f.documents, dir.path() + "/Documents");
    EXPECT_EQ(f.desktop, dir.path() + "/Desktop");
    EXPECT_EQ(f.downloads, dir.path() + "/Downloads");

    // USERPROFILE comes before HOME; a file in another home is not read.
    QTemporaryDir other;
    writeUserDirs(other.path(), R"(XDG_DOCUMENTS_DIR="/elsewhere")");
    // Following HOME would give "/elsewhere" for the documents, so the check below also shows that
    // the file of the other home was left alone.
    const UserFolders g = UserFolders::resolve(envWith({{"USERPROFILE", dir.path()}, {"HOME", other.path()}}));
    EXPECT_EQ(g.home, dir.path());
    EXPECT_EQ(g.documents, dir.path() + "/Documents");
}

TEST(UserFoldersTest, WithoutAHomeEverythingIsEmpty) {
    // Without a home there is no base for a path, so the fallback must not yield a relative
    // "Documents" and the prompt section disappears altogether.
    const UserFolders f = UserFolders::resolve(QProcessEnvironment());
    EXPECT_TRUE(f.home.isEmpty());
    EXPECT_TRUE(f.documents.isEmpty());
    EXPECT_TRUE(f.desktop.isEmpty());
    EXPECT_TRUE(f.downloads.isEmpty());
    EXPECT_EQ(f.promptSection(), QString());
}

TEST(UserFoldersTest, PromptSectionNamesTheRealFolders) {
    // The order is home, documents, desktop, downloads. All four are strings, so a swapped pair
    // would still compile.
    const UserFolders f{"/home/ada", "/home/ada/Papers", "/home/ada/Desktop", "/srv/dl"};
    EXPECT_EQ(f.promptSection(),
              QStringLiteral("\n\n## THIS COMPUTER\nHome: /home/ada\nDocuments: /home/ada/Papers\nDesktop: /home/ada/Desktop\n"
                             "Downloads: /srv/dl\nThese are the real folders on this computer. Use them exactly as "
                             "written; never guess a path such as `C:\\Users\\user\\…`."));
}

TEST(UserFoldersTest, CurrentIsWorkedOutOnce) {
    const QString home = qEnvironmentVariable("HOME");
    // This has to come before the first current() in the process. An earlier call, even from
    // another test in the same program, would already have fixed the folders.
    writeUserDirs(home, R"(XDG_DOWNLOAD_DIR="$HOME/Inbox")");
    const UserFolders &first = UserFolders::current();
    EXPECT_EQ(first.downloads, home + "/Inbox");
    writeUserDirs(home, R"(XDG_DOWNLOAD_DIR="$HOME/Changed")");
    EXPECT_EQ(UserFolders::current().downloads, home + "/Inbox") << "folders are not refreshed while the app runs";
}
