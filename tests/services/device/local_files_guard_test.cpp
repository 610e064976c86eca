// The file tool against a hostile model: refused places reached by walking, by a second name
// of the same file, by a folder swapped for a link after the check, and the app's own secrets.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

#include "app/app_bindings.h"
#include "local_files_fixture.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/path_probe.h"

using namespace qh;

namespace {

const QByteArray kKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";

class LocalFilesGuard : public ::testing::Test {
protected:
    void SetUp() override {
        home = QDir::homePath();
        test::putFile(home + "/.ssh/id_ed25519", kKey);
        test::putFile(home + "/.aws/credentials", "[default]\naws_secret_access_key = PRIVATE KEY here\n");
        test::putFile(home + "/.config/gh/hosts.yml", "oauth_token: PRIVATE KEY gho_x\n");
        test::putFile(home + "/Documents/notes.txt", "where is my PRIVATE KEY?\n");
    }
    Json run(const QString &action, Json args) { return test::runLocalFiles(tool, action, std::move(args)); }
    QString failure(const QString &action, Json args) { return test::localFilesFailure(tool, action, std::move(args)); }
    QString credentialRefusal(const QString &path) {
        return "That location holds credentials, so Quarnhold will not open it: " + path;
    }

    QString home;
    LocalFilesTool tool{[](QString) -> QCoro::Task<LocalFilesTool::OpenOutcome> { co_return LocalFilesTool::OpenOutcome{}; }};
};

QStringList pathsIn(const Json &list, const char *key) {
    QStringList out;
    for (const Json &e : list[key]) out << QString::fromStdString(e["path"]);
    return out;
}

} // namespace

TEST_F(LocalFilesGuard, SearchAndRecursiveListNeverEnterRefusedFolders) {
    AppBindings::bindLocalFilesRules();
    const Json found = run("search", {{"path", home.toStdString()}, {"contains", "PRIVATE KEY"}});
    EXPECT_EQ(pathsIn(found, "matches"), QStringList{home + "/Documents/notes.txt"});

    const QStringList listed = pathsIn(run("list", {{"path", home.toStdString()}, {"recursive", true}}), "entries");
    EXPECT_TRUE(listed.contains(home + "/Documents/notes.txt"));
    for (const QString &p : listed)
        for (const char *refused : {"/.ssh", "/.aws"}) EXPECT_FALSE(p.contains(refused)) << p.toStdString();

    // Starting inside one is refused as before.
    EXPECT_EQ(failure("search", {{"path", (home + "/.ssh").toStdString()}, {"contains", "KEY"}}),
              credentialRefusal(home + "/.ssh"));
}

TEST_F(LocalFilesGuard, ASecondNameOfARefusedFileIsRefusedEverywhere) {
    const QString alias = home + "/Documents/innocent.txt";
    ASSERT_EQ(::link(QFile::encodeName(home + "/.ssh/id_ed25519").constData(), QFile::encodeName(alias).constData()), 0);
    EXPECT_EQ(failure("read", {{"path", alias.toStdString()}}), credentialRefusal(alias));
    EXPECT_EQ(failure("write", {{"path", alias.toStdString()}, {"content", "x"}}), credentialRefusal(alias));
    const Json found = run("search", {{"path", (home + "/Documents").toStdString()}, {"contains", "OPENSSH"}});
    EXPECT_EQ(found["count"], 0);
    // Nor can a copy give it a third name that reads as an ordinary file.
    EXPECT_EQ(failure("copy", {{"path", alias.toStdString()}, {"to", (home + "/Documents/out.txt").toStdString()}}),
              credentialRefusal(alias));
    EXPECT_FALSE(QFileInfo::exists(home + "/Documents/out.txt"));

    // A hard link between two ordinary files reads as usual.
    const QString twin = home + "/Documents/twin.txt";
    ASSERT_EQ(::link(QFile::encodeName(home + "/Documents/notes.txt").constData(), QFile::encodeName(twin).constData()), 0);
    EXPECT_EQ(run("read", {{"path", twin.toStdString()}, {"numbered", false}})["content"], "where is my PRIVATE KEY?\n");
}

// The race, made deterministic: the path passes the check, then its folder (or the file) is
// swapped for a link before the open.
TEST_F(LocalFilesGuard, AFolderSwappedForALinkAfterTheCheckIsNeverReadOrWritten) {
    // A key under a name that passes the check anywhere but in ~/.ssh.
    test::putFile(home + "/.ssh/work_key", kKey);
    const QString folder = home + "/Documents/box";
    test::putFile(folder + "/work_key", "harmless");
    const QString path = LocalFilesTool::_check(folder + "/work_key", false);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(home + "/.ssh", folder));
    EXPECT_THROW(LocalFilesTool::_readChecked(path, path), LocalFilesError);
    EXPECT_THROW(LocalFilesTool::_writeChecked(path, path, "overwritten", false, false), LocalFilesError);
    EXPECT_THROW(LocalFilesTool::_writeChecked(path, path, "overwritten", false, true), LocalFilesError);

    // The file itself swapped for a link to the key after the parent was resolved.
    const QString plain = home + "/Documents/plain.txt";
    ASSERT_TRUE(QFile::link(home + "/.ssh/id_ed25519", plain));
    EXPECT_THROW(LocalFilesTool::_readChecked(plain, plain), LocalFilesError);

    QFile key(home + "/.ssh/work_key");
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), kKey) << "the key was never written";
    EXPECT_FALSE(QFileInfo::exists(home + "/.ssh/.work_key.quarnhold-" + QString::number(::getpid())));
}

TEST_F(LocalFilesGuard, WritesAndEditsStillWorkThroughTheCheckedFolder) {
    const QString path = home + "/Documents/notes.txt";
    EXPECT_EQ(run("write", {{"path", path.toStdString()}, {"content", "one\n"}, {"append", true}})["created"], false);
    EXPECT_EQ(run("edit", {{"path", path.toStdString()}, {"old_string", "one"}, {"new_string", "two"}})["replaced"], 1);
    EXPECT_EQ(run("read", {{"path", path.toStdString()}, {"numbered", false}})["content"], "where is my PRIVATE KEY?\ntwo\n");
    EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::ReadOwner, QFileDevice::ReadOwner);
    // Writing through a link to an ordinary file writes the file it leads to.
    ASSERT_TRUE(QFile::link(path, home + "/Documents/shortcut.txt"));
    EXPECT_EQ(run("write", {{"path", (home + "/Documents/shortcut.txt").toStdString()}, {"content", "via link"}})["created"], false);
    EXPECT_EQ(run("read", {{"path", path.toStdString()}, {"numbered", false}})["content"], "via link");
}

TEST_F(LocalFilesGuard, TheAppsOwnSecretsAreForbiddenToEveryAction) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QStringList secrets = {data + "/cloud/auth-signing.key", data + "/cloud/auth.sqlite", data + "/cloud/auth.sqlite-wal",
                                 data + "/keychain/secrets.json", data + "/server/sign_in.sqlite"};
    for (const QString &s : secrets) test::putFile(s, "PRIVATE KEY material");
    test::putFile(data + "/cloud/cache.sqlite", "documents");
    const PathProbe probe = PathProbe::forFolders(home, home + "/Documents", home + "/Desktop", home + "/Downloads");
    for (const QString &s : secrets) {
        EXPECT_EQ(failure("read", {{"path", s.toStdString()}}), credentialRefusal(s));
        EXPECT_EQ(failure("write", {{"path", s.toStdString()}, {"content", "x"}}), credentialRefusal(s));
        for (const char *action : {"read", "write", "delete", "info"})
            EXPECT_EQ(LocalFilesTool::facts(action, {{"path", s.toStdString()}}, probe).approvalClass, ApprovalClass::forbidden)
                << action << " " << s.toStdString();
        EXPECT_EQ(LocalFilesTool::facts("copy", {{"path", s.toStdString()}, {"to", (home + "/k").toStdString()}}, probe)
                      .approvalClass,
                  ApprovalClass::forbidden);
    }
    // A link to the signing key is the key.
    ASSERT_TRUE(QFile::link(secrets.first(), home + "/Documents/key"));
    EXPECT_EQ(failure("read", {{"path", (home + "/Documents/key").toStdString()}}), credentialRefusal(home + "/Documents/key"));
    // The app's data folder as a whole is its own: a search does not start there.
    EXPECT_EQ(failure("search", {{"path", data.toStdString()}, {"contains", "PRIVATE KEY"}}), credentialRefusal(data));
    EXPECT_EQ(LocalFilesTool::facts("read", {{"path", (data + "/cloud/cache.sqlite").toStdString()}}, probe).approvalClass,
              ApprovalClass::read);
}
