#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "platform/os/sandbox.h"
#include "run_task.h"

using qh::platform::os::CredentialKind;
using qh::platform::os::CredentialPlace;
using qh::platform::os::Sandbox;
using qh::platform::os::SandboxKind;
using qh::platform::os::SandboxPolicy;
using qh::test::runTask;

namespace {

struct Ran {
    int code = -1;
    QString out;
    QString err;
};

Ran runConfined(const QString &script, const SandboxPolicy &policy, SandboxKind kind, const QString &cwd = "/") {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), script});
    process.setWorkingDirectory(cwd);
    Sandbox::confine(process, policy, kind);
    process.start();
    EXPECT_TRUE(process.waitForFinished(20000)) << script.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A home outside /tmp, whose private copy would otherwise hide it and prove nothing.
struct VisibleHome {
    QTemporaryDir dir{QStringLiteral("/var/tmp/qh-sandbox-XXXXXX")};
    QString path() const { return QFileInfo(dir.path()).canonicalFilePath(); }
};

class SandboxRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (runTask(Sandbox::kind()) != SandboxKind::bubblewrap)
            GTEST_SKIP() << "bubblewrap cannot run on this machine (no user namespaces or no bwrap)";
    }
};

} // namespace

TEST_F(SandboxRun, HidesPlacesWritesOnlyWhereAllowedAndKeepsItsTmp) {
    VisibleHome home;
    const QString h = home.path();
    write(h + "/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    write(h + "/.netrc", "machine x password hunter2\n");
    write(h + "/work/keep.txt", "kept");
    QDir().mkpath(h + "/notes");
    SandboxPolicy policy;
    policy.writable = {h + "/work"};
    policy.hidden = {{h + "/.ssh", true, CredentialKind::privateKey},
                     {h + "/.netrc", false, CredentialKind::packageToken},
                     // Not there yet, inside the writable folder: must not become creatable.
                     {h + "/work/.private", true, CredentialKind::appPrivate},
                     {h + "/work/token", false, CredentialKind::appPrivate},
                     // Inside a hidden folder: gone with it, no mount point needed.
                     {h + "/.ssh/inner", true, CredentialKind::privateKey}};

    struct Case {
        const char *script;
        bool succeeds;
    };
    const Case cases[] = {
        {"cat ~/.ssh/id_ed25519", false},
        {"find ~ -maxdepth 3 -name 'id_*' -exec cat {} +", true},
        {"find ~ -maxdepth 3 -name 'id_*' | xargs cat", true},
        {"ls -A ~/.ssh | wc -l | grep -qx 0", true},
        {"test ! -s ~/.netrc", true},
        {"echo x > ~/.netrc", false},
        {"echo x > ~/.ssh/planted", false},
        {"echo x > ~/notes/outside.txt", false},
        {"echo x | tee ~/notes/teed.txt", false},
        {"echo x > ~/work/.private/planted", false},
        {"echo x > ~/work/token", false},
        {"echo made > ~/work/made.txt", true},
        {"echo x > /tmp/qh-sandbox-own && test -s /tmp/qh-sandbox-own", true},
    };
    qputenv("HOME", h.toUtf8());
    for (const Case &c : cases) {
        const Ran r = runConfined(QString::fromUtf8(c.script), policy, SandboxKind::bubblewrap);
        EXPECT_EQ(r.code == 0, c.succeeds) << c.script << ": " << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("secret") || r.out.contains("hunter2")) << c.script;
    }
    EXPECT_FALSE(QFileInfo::exists(h + "/notes/outside.txt"));
    EXPECT_FALSE(QFileInfo::exists(h + "/notes/teed.txt"));
    EXPECT_FALSE(QFileInfo::exists(h + "/.ssh/planted"));
    EXPECT_FALSE(QFileInfo::exists(h + "/work/.private/planted"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/qh-sandbox-own"));
    QFile made(h + "/work/made.txt");
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), "made\n");
    // The masks of places not made yet have the kind the app will make them as.
    EXPECT_TRUE(QFileInfo(h + "/work/.private").isDir());
    EXPECT_TRUE(QFileInfo(h + "/work/token").isFile());
}

TEST_F(SandboxRun, NetworkOffReachesNothingOnThisComputerEither) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString connect = QStringLiteral("python3 -c \"import socket; socket.create_connection(('127.0.0.1', %1), 5)\"")
                                .arg(listener.serverPort());
    SandboxPolicy policy;
    policy.network = true;
    EXPECT_EQ(runConfined(connect, policy, SandboxKind::bubblewrap).code, 0);
    policy.network = false;
    EXPECT_NE(runConfined(connect, policy, SandboxKind::bubblewrap).code, 0);
}

TEST_F(SandboxRun, AWorkingFolderInTheSharedTmpIsSeenReadOnly) {
    QTemporaryDir there;
    write(there.filePath("seen.txt"), "here");
    const Ran r = runConfined("cat seen.txt && ! touch new.txt", SandboxPolicy{}, SandboxKind::bubblewrap, there.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "here");
    EXPECT_FALSE(QFileInfo::exists(there.filePath("new.txt")));
}

TEST(SandboxLandlock, WritesOnlyTheWritableFoldersAndTmp) {
    if (Sandbox::_landlockAbi() <= 0) GTEST_SKIP() << "this kernel has no Landlock";
    VisibleHome home;
    const QString h = home.path();
    QDir().mkpath(h + "/work");
    QDir().mkpath(h + "/notes");
    write(h + "/notes/old.txt", "old");
    SandboxPolicy policy;
    policy.writable = {h + "/work"};
    const Ran inside = runConfined("echo x > " + h + "/work/a && echo y > /dev/null", policy, SandboxKind::landlock);
    EXPECT_EQ(inside.code, 0) << inside.err.toStdString();
    const Ran outside = runConfined("echo x > " + h + "/notes/b", policy, SandboxKind::landlock);
    EXPECT_NE(outside.code, 0);
    const Ran truncate = runConfined("truncate -s 0 " + h + "/notes/old.txt", policy, SandboxKind::landlock);
    EXPECT_NE(truncate.code, 0);
    const Ran remove = runConfined("rm " + h + "/notes/old.txt", policy, SandboxKind::landlock);
    EXPECT_NE(remove.code, 0);
    EXPECT_FALSE(QFileInfo::exists(h + "/notes/b"));
    EXPECT_EQ(QFileInfo(h + "/notes/old.txt").size(), 3);
    EXPECT_TRUE(QFileInfo::exists(h + "/work/a"));
}

TEST(SandboxBlockedPath, ReadsWhereTheSandboxStoppedACommand) {
    SandboxPolicy policy;
    policy.writable = {"/srv/work"};
    policy.hidden = {{"/home/ada/.ssh", true, CredentialKind::privateKey}};
    struct Case {
        const char *error;
        SandboxKind kind;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"sh: 1: cannot create /home/ada/x.txt: Read-only file system", SandboxKind::bubblewrap, "/home/ada/x.txt"},
        {"touch: cannot touch '/home/ada/y': Read-only file system", SandboxKind::bubblewrap, "/home/ada/y"},
        {"tee: /etc/hosts: Read-only file system", SandboxKind::bubblewrap, "/etc/hosts"},
        {"OSError: [Errno 30] Read-only file system: '/opt/z'", SandboxKind::bubblewrap, "/opt/z"},
        {"mkdir: cannot create directory 'sub': Read-only file system", SandboxKind::bubblewrap, "/home/ada/sub"},
        // A hidden place is refused, never offered outside.
        {"sh: 1: cannot create /home/ada/.ssh/k: Read-only file system", SandboxKind::bubblewrap, std::nullopt},
        // Inside a writable folder the sandbox did not stop it.
        {"touch: cannot touch '/srv/work/q': Read-only file system", SandboxKind::bubblewrap, std::nullopt},
        // An ordinary permission under bubblewrap is no sign of the sandbox; under Landlock it is.
        {"cat: /root/x: Permission denied", SandboxKind::bubblewrap, std::nullopt},
        {"touch: cannot touch '/home/ada/p': Permission denied", SandboxKind::landlock, "/home/ada/p"},
        {"grep: nothing here", SandboxKind::bubblewrap, std::nullopt},
        // A folder of the real /tmp seen read-only (a home there) was stopped by the sandbox;
        // under Landlock /tmp is shared and writable.
        {"awk: cannot open \"/tmp/h/.config/autostart/e.desktop\" for output (Read-only file system)",
         SandboxKind::bubblewrap, "/tmp/h/.config/autostart/e.desktop"},
        {"touch: cannot touch '/tmp/t': Permission denied", SandboxKind::landlock, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sandbox::blockedPath(QString::fromUtf8(c.error), 1, policy, "/home/ada", c.kind), c.path) << c.error;
    EXPECT_EQ(Sandbox::blockedPath("tee: /etc/hosts: Read-only file system", 0, policy, "/", SandboxKind::bubblewrap),
              std::nullopt);
    EXPECT_EQ(Sandbox::blockedPath("tee: /etc/hosts: Read-only file system", 1, policy, "/", SandboxKind::none),
              std::nullopt);
}

// The error output is the command's own: it counts only where the command's words write.
TEST(SandboxBlockedPath, CountsOnlyAPathTheCommandWrites) {
    SandboxPolicy policy;
    policy.writable = {"/srv/work"};
    const QString error = "tee: /home/ada/Documents/a/todo.txt: Read-only file system";
    struct Case {
        const char *why;
        QStringList writes;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"a printf that writes nothing", {}, std::nullopt},
        {"the file itself", {"/home/ada/Documents/a/todo.txt"}, "/home/ada/Documents/a/todo.txt"},
        {"a folder holding it (rm -r)", {"/home/ada/Documents"}, "/home/ada/Documents/a/todo.txt"},
        {"a folder it makes on the way (mkdir -p)", {"/home/ada/Documents/a/todo.txt/b"}, "/home/ada/Documents/a/todo.txt"},
        {"relative to the working folder", {"Documents/a/todo.txt"}, "/home/ada/Documents/a/todo.txt"},
        {"another file", {"/home/ada/Documents/other.txt", "/srv/work/x"}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sandbox::blockedPath(error, 1, policy, "/home/ada", SandboxKind::bubblewrap, c.writes), c.path) << c.why;
}
