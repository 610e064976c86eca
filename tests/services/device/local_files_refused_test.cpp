// What the file tool never gives back: credential places of every kind, by path, by a link
// or a second name, and any file whose bytes start like a private key; and "~" read as the
// home folder, the way the shell reads it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

#include "app/app_bindings.h"
#include "local_files_fixture.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/path_probe.h"

using namespace qh;

namespace {

const QByteArray kRefusedKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA SECRET\n";

class LocalFilesRefused : public ::testing::Test {
protected:
    void SetUp() override { home = QDir::homePath(); }
    Json run(const QString &action, Json args) { return test::runLocalFiles(tool, action, std::move(args)); }
    QString failure(const QString &action, Json args) { return test::localFilesFailure(tool, action, std::move(args)); }
    static QString refusal(const QString &path) {
        return "That location holds credentials, so Quarnhold will not open it: " + path;
    }
    QStringList found(const QString &folder, Json args) {
        args["path"] = folder.toStdString();
        QStringList out;
        const Json result = run("search", std::move(args));
        for (const Json &m : result["matches"]) out << QString::fromStdString(m["path"]);
        out.removeDuplicates();
        return out;
    }
    QString content(const QString &path) {
        return QString::fromStdString(run("read", {{"path", path.toStdString()}, {"numbered", false}})["content"]);
    }

    QString home;
    LocalFilesTool tool{[](QString) -> QCoro::Task<LocalFilesTool::OpenOutcome> { co_return LocalFilesTool::OpenOutcome{}; }};
};

} // namespace

// One place of each kind, each holding "SECRET", beside an ordinary file that the same
// reads and searches still reach.
TEST_F(LocalFilesRefused, EveryKindIsRefusedToReadsAndSearchesWhileItsNeighbourIsNot) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QStringList refused = {
        home + "/.gnupg/private-keys-v1.d/A1.key",           // a key store
        home + "/.azure/msal_token_cache.json",              // a cloud tool
        home + "/.codex/auth.json",                          // a coding tool's sign-in
        home + "/.cargo/credentials.toml",                   // a package token
        home + "/.npmrc",                                    //
        home + "/.config/rclone/rclone.conf",                // a sync tool
        home + "/.local/share/keyrings/login.keyring",       // a keyring
        home + "/.config/chromium/Default/Cookies",          // a browser's store
        home + "/work/profile/Login Data",                   // the same by name, anywhere
        home + "/Quarnhold/.browser/agent/Default/Cookies",  // the agent browser's own profile
        home + "/Quarnhold/.local-service/token",            // the local service's token
        data + "/prefs.sqlite",                              // the app's own settings
        home + "/.config/Quarnhold/Quarnhold.conf",          // and its settings file
        home + "/.quarnhold/mcp.json",                       // MCP servers' env and headers
        home + "/.claude/mcp.json",                          //
        home + "/.claude.json",                              //
        home + "/.bash_history",                             // a shell's history
        home + "/.local/share/fish/fish_history",            //
        home + "/.psql_history",                             // a console's history
    };
    const QStringList ordinary = {home + "/.cargo/config.toml", home + "/.config/rclone-notes.txt",
                                  home + "/Quarnhold/notes.txt", home + "/work/profile/notes.txt"};
    for (const QString &p : refused) test::putFile(p, "token = SECRET\n");
    for (const QString &p : ordinary) test::putFile(p, "SECRET is a word here\n");
    AppBindings::bindLocalFilesRules();

    for (const QString &p : refused) {
        EXPECT_EQ(failure("read", {{"path", p.toStdString()}}), refusal(p));
        EXPECT_EQ(failure("search", {{"path", p.toStdString()}, {"contains", "SECRET"}}), refusal(p));
    }
    for (const QString &p : ordinary) EXPECT_EQ(content(p), "SECRET is a word here\n") << p.toStdString();

    // By content, by name and in a listing, from the home folder down: only the neighbours.
    QStringList expected = ordinary;
    expected.sort();
    QStringList byContent = found(home, {{"contains", "SECRET"}, {"limit", 500}});
    byContent.sort();
    EXPECT_EQ(byContent, expected);
    QStringList byName = found(home, {{"name", "*"}, {"limit", 500}});
    for (const QString &p : refused) EXPECT_FALSE(byName.contains(p)) << p.toStdString();
    for (const QString &p : ordinary) EXPECT_TRUE(byName.contains(p)) << p.toStdString();
    // A refused folder is not entered: nothing below it is named, whatever the name.
    for (const QString &folder : {home + "/.codex", home + "/.config/rclone", home + "/Quarnhold/.browser"})
        for (const QString &p : byName) EXPECT_FALSE(p.startsWith(folder + '/')) << p.toStdString();
    const Json listed = run("list", {{"path", home.toStdString()}, {"recursive", true}, {"limit", 1000}});
    for (const Json &e : listed["entries"]) {
        const QString p = QString::fromStdString(e["path"]);
        EXPECT_FALSE(refused.contains(p)) << p.toStdString();
    }
}

TEST_F(LocalFilesRefused, AFileThatStartsLikeAPrivateKeyIsRefusedUnderAnyName) {
    const QString plain = home + "/Documents/notes-backup.txt";
    test::putFile(plain, "\n" + kRefusedKey);
    test::putFile(home + "/Documents/notes.txt", "no SECRET here\n");
    EXPECT_EQ(failure("read", {{"path", plain.toStdString()}}), refusal(plain));
    EXPECT_EQ(failure("edit", {{"path", plain.toStdString()}, {"old_string", "SECRET"}, {"new_string", "x"}}), refusal(plain));
    EXPECT_EQ(found(home + "/Documents", {{"contains", "SECRET"}}), QStringList{home + "/Documents/notes.txt"});
    EXPECT_EQ(found(home + "/Documents", {{"name", "notes*"}}), QStringList{home + "/Documents/notes.txt"});
    EXPECT_EQ(failure("copy", {{"path", plain.toStdString()}, {"to", (home + "/Documents/out.txt").toStdString()}}),
              refusal(plain));
    EXPECT_FALSE(QFileInfo::exists(home + "/Documents/out.txt"));

    // A certificate or a public key is no secret.
    test::putFile(home + "/Documents/host.crt", "-----BEGIN CERTIFICATE-----\nMIID\n");
    EXPECT_EQ(content(home + "/Documents/host.crt"), "-----BEGIN CERTIFICATE-----\nMIID\n");
}

// A link or a second name of a key kept under an ordinary name, and a second name of a
// credential file whose bytes look like nothing in particular.
TEST_F(LocalFilesRefused, ALinkOrAHardLinkToAKeyIsTheKey) {
    const QString key = home + "/backup/server-key.txt";
    test::putFile(key, kRefusedKey);
    test::putFile(home + "/.cargo/credentials.toml", "[registry]\ntoken = \"SECRET\"\n");
    const QString soft = home + "/Documents/soft.txt";
    const QString hard = home + "/Documents/hard.txt";
    const QString token = home + "/Documents/token.txt";
    QDir().mkpath(home + "/Documents");
    ASSERT_TRUE(QFile::link(key, soft));
    ASSERT_EQ(::link(QFile::encodeName(key).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(home + "/.cargo/credentials.toml").constData(), QFile::encodeName(token).constData()), 0);
    for (const QString &p : {soft, hard, token}) EXPECT_EQ(failure("read", {{"path", p.toStdString()}}), refusal(p));
    EXPECT_TRUE(found(home + "/Documents", {{"contains", "SECRET"}}).isEmpty());
    EXPECT_TRUE(found(home + "/Documents", {{"name", "*.txt"}}).isEmpty());
}

// A place kept elsewhere and linked in (dotfiles) is refused where it really is.
TEST_F(LocalFilesRefused, APlaceThatIsALinkIsRefusedWhereItLeads) {
    test::putFile(home + "/dotfiles/aws/credentials", "aws_secret_access_key = SECRET\n");
    test::putFile(home + "/dotfiles/README", "SECRET of the dotfiles\n");
    ASSERT_TRUE(QFile::link(home + "/dotfiles/aws", home + "/.aws"));
    EXPECT_EQ(failure("read", {{"path", (home + "/dotfiles/aws/credentials").toStdString()}}),
              refusal(home + "/dotfiles/aws/credentials"));
    EXPECT_EQ(found(home + "/dotfiles", {{"contains", "SECRET"}}), QStringList{home + "/dotfiles/README"});
    // A link that leads to the home folder itself refuses nothing more.
    ASSERT_TRUE(QFile::link(home, home + "/.pki"));
    EXPECT_EQ(content(home + "/dotfiles/README"), "SECRET of the dotfiles\n");
}

TEST_F(LocalFilesRefused, TildeAndHomeAreTheHomeFolderInEveryPath) {
    QTemporaryDir launch;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(launch.path()));
    test::putFile(home + "/x.txt", "at home\n");

    EXPECT_EQ(content("~/x.txt"), "at home\n");
    EXPECT_EQ(content("$HOME/x.txt"), "at home\n");
    EXPECT_EQ(content("${HOME}/x.txt"), "at home\n");
    EXPECT_EQ(run("read", {{"path", "~/x.txt"}})["path"], (home + "/x.txt").toStdString());
    EXPECT_EQ(run("write", {{"path", "~/Documents/new.txt"}, {"content", "made"}})["path"],
              (home + "/Documents/new.txt").toStdString());
    EXPECT_TRUE(QFileInfo::exists(home + "/Documents/new.txt"));
    EXPECT_EQ(run("info", {{"path", "~"}})["path"], home.toStdString());
    EXPECT_EQ(failure("read", {{"path", "~/.ssh/id_rsa"}}), refusal("~/.ssh/id_rsa"));
    // The approval card names the same file the call then reads.
    EXPECT_EQ(LocalFilesTool::facts("delete", {{"path", "~/Documents/new.txt"}}, PathProbe::forFolders(home, {}, {}, {})).target,
              home + "/Documents/new.txt");
    // A name of no account, and "~" inside a name, stay as written.
    EXPECT_EQ(LocalFilesTool::_expandHome("~no-such-account-here/x"), "~no-such-account-here/x");
    EXPECT_EQ(LocalFilesTool::_expandHome("a/~/x"), "a/~/x");
    EXPECT_EQ(LocalFilesTool::_expandHome("$HOMEWORK/x"), "$HOMEWORK/x");
    EXPECT_FALSE(QFileInfo::exists(launch.path() + "/~")) << "no folder named ~ under the launch folder";
    QDir::setCurrent(before);
}
