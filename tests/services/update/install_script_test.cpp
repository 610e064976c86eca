/*
 * Runs the update install script in a temporary directory and checks the bundle on disk, the log
 * and the recorded tool calls. Each InstallScriptRun is one sandbox: its constructor lays out an
 * installed bundle, an image, the script and the stub tools, run() executes the script, and read()
 * and exists() inspect the result. Apart from sleep, the stubs append their arguments to a shared
 * calls file, and STUB_ variables passed to run() make a chosen step fail.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "services/update/install_script.h"
#include "platform/crypto/signature.h"

using namespace qh;

namespace {

// Runs the install script under /bin/sh with stand-ins for the macOS tools on PATH.
class InstallScriptRun {
public:
    InstallScriptRun() {
        QDir root(dir.path());
        root.mkpath("stubs");
        root.mkpath("tmp");
        root.mkpath("Applications/Quarnhold.app");
        writeFile("Applications/Quarnhold.app/marker", "old\n");
        writeFile("Quarnhold-6.4.140.dmg", "disk image bytes");
        writeFile("quarnhold-update.sh", InstallScript::text().toUtf8());
        // The stub takes the mount directory from the sixth argument, so it depends on the order
        // in which the script passes them. Attach puts a bundle marked "new" there, and detach
        // removes it, leaving the directory empty as after a real unmount.
        stub("hdiutil", R"(echo "hdiutil $*" >> "$STUB_CALLS"
if [ "$1" = attach ]; then
  [ -n "$STUB_MOUNT_FAIL" ] && exit 1
  [ -z "$STUB_NO_BUNDLE" ] && mkdir -p "$6/Quarnhold.app" && echo new > "$6/Quarnhold.app/marker"
fi
if [ "$1" = detach ]; then rm -rf "$2/Quarnhold.app"; fi
exit 0)");
        stub("spctl", R"(echo "spctl $*" >> "$STUB_CALLS"; exit "${STUB_SPCTL_RC:-0}")");
        // The call is recorded before the failure exit, so a failed copy still shows up in the
        // calls file.
        stub("ditto", R"(echo "ditto $*" >> "$STUB_CALLS"; [ -n "$STUB_DITTO_FAIL" ] && exit 1; cp -R "$1" "$2")");
        stub("open", R"(echo "open $*" >> "$STUB_CALLS")");
        // Returns at once, so the script's wait for a running app takes no real time.
        stub("sleep", "exit 0");
        // Taken from the untouched image. A test that alters the file afterwards makes it differ
        // from the digest that run() passes on.
        digest = *platform::crypto::sha256OfFile(path("Quarnhold-6.4.140.dmg"));
    }

    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    QString bundle() const { return path("Applications/Quarnhold.app"); }
    QString image() const { return path("Quarnhold-6.4.140.dmg"); }

    // The default pid lies above the highest process id macOS or Linux hands out, so it stands for
    // an app that has already quit.
    int run(QStringList extraEnv = {}, qint64 pid = 999999999) {
        QProcess sh;
        // Nothing is inherited from the test's own environment. The stubs come first on PATH, with
        // /usr/bin and /bin behind them for ordinary commands, and TMPDIR points into the sandbox
        // so that leftovers can be seen.
        QStringList env{"PATH=" + path("stubs") + ":/usr/bin:/bin", "TMPDIR=" + path("tmp"), "STUB_CALLS=" + path("calls")};
        sh.setEnvironment(env + extraEnv);
        sh.start("/bin/sh", {path("quarnhold-update.sh"), image(), bundle(), QString::number(pid), digest, path("update.log")});
        EXPECT_TRUE(sh.waitForFinished(30000));
        return sh.exitCode();
    }

    // A file that does not exist reads as an empty string, so "contains" checks on it are simply
    // false.
    QString read(const QString &relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool exists(const QString &relative) const { return QFileInfo::exists(path(relative)); }

    QTemporaryDir dir;
    QString digest;

private:
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the caller.
    void writeFile(const QString &relative, const QByteArray &bytes) {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void stub(const QString &name, const QByteArray &body) {
        writeFile("stubs/" + name, "#!/bin/sh\n" + body + "\n");
        // Without the execute bit the shell could not run the stub from PATH.
        QFile::setPermissions(path("stubs/" + name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

TEST(InstallScript, PassesShellcheck) {
    // A missing linter fails: skipped, the lint would silently never run on a new machine.
    ASSERT_FALSE(QStandardPaths::findExecutable("shellcheck").isEmpty()) << "shellcheck is not installed: run scripts/bootstrap";
    InstallScriptRun run;
    QProcess check;
    check.start("shellcheck", {"-s", "sh", run.path("quarnhold-update.sh")});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}

TEST(InstallScript, SwapsTheBundleAndStartsTheNewVersion) {
    InstallScriptRun run;
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.read("Applications/Quarnhold.app/marker"), "new\n");
    EXPECT_FALSE(run.exists("Applications/Quarnhold.app.old"));
    EXPECT_FALSE(run.exists("Applications/Quarnhold.app.incoming"));
    const QString log = run.read("update.log");
    EXPECT_TRUE(log.startsWith("--- ")) << log.toStdString();
    EXPECT_TRUE(log.contains(": swapping " + run.bundle() + " from " + run.image())) << log.toStdString();
    EXPECT_TRUE(log.contains("installed\n"));
    const QString calls = run.read("calls");
    EXPECT_TRUE(calls.contains("-nobrowse -quiet -mountpoint")) << calls.toStdString();
    EXPECT_TRUE(calls.contains("spctl -a -t exec")) << calls.toStdString();
    // The new app must be opened last: endsWith fails if any recorded call follows it.
    EXPECT_TRUE(calls.endsWith("open " + run.bundle() + "\n")) << calls.toStdString();
    // The mount point is gone again.
    EXPECT_TRUE(QDir(run.path("tmp")).isEmpty());
}

TEST(InstallScript, EveryFailureLeavesTheInstalledBundleInPlace) {
    struct Case {
        const char *name;
        QStringList env;
        bool appStillRunning;
        bool imageTampered;
        const char *logLine;
        bool opensImage;
    };
    // opensImage is false for the two cases that stop before the image has passed its digest
    // check; in the later failures the script opens the image itself.
    const Case cases[] = {
        {"app still running", {}, true, false, "app still running after 60s; aborting", false},
        {"image changed after the check", {}, false, true, "does not match its signed digest", false},
        {"image does not mount", {"STUB_MOUNT_FAIL=1"}, false, false, "could not mount", true},
        {"no bundle in the image", {"STUB_NO_BUNDLE=1"}, false, false, "no Quarnhold.app in the image", true},
        {"Gatekeeper refuses", {"STUB_SPCTL_RC=3"}, false, false,
         "the new app is not accepted by Gatekeeper; refusing to install it", true},
        {"copy fails midway", {"STUB_DITTO_FAIL=1"}, false, false, "swap failed; restoring", true},
    };
    for (const Case &c : cases) {
        InstallScriptRun run;
        if (c.imageTampered) {
            QFile f(run.image());
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("!");
        }
        // The test's own process is certain to be alive for the whole run, which makes it a
        // reliable "still running" app.
        const qint64 pid = c.appStillRunning ? QCoreApplication::applicationPid() : 999999999;
        EXPECT_EQ(run.run(c.env, pid), 1) << c.name;
        EXPECT_EQ(run.read("Applications/Quarnhold.app/marker"), "old\n") << c.name;
        EXPECT_FALSE(run.exists("Applications/Quarnhold.app.incoming")) << c.name;
        EXPECT_TRUE(run.read("update.log").contains(c.logLine)) << c.name << ": " << run.read("update.log").toStdString();
        EXPECT_EQ(run.read("calls").contains("open " + run.image()), c.opensImage) << c.name;
        // Copying may have been attempted only in the case where the copy itself fails; the others
        // have to stop earlier.
        EXPECT_FALSE(run.read("calls").contains("ditto") && !QString(c.name).contains("copy")) << c.name;
        EXPECT_TRUE(QDir(run.path("tmp")).isEmpty()) << c.name;
    }
}
