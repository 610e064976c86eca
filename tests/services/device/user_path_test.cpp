#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <optional>

#include "clock_support.h"
#include "run_task.h"
#include "services/device/files/user_path.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is read before the body overwrites it. qgetenv gives a null array for an unset
    // variable and an empty one for a variable set to nothing, and the destructor relies on that
    // difference.
    ScopedEnv(const char *name, const QString &value) : _name(name), _saved(qgetenv(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (_saved.isNull()) qunsetenv(_name);
        else qputenv(_name, _saved);
    }
private:
    // Kept as a bare pointer, so the name has to outlive the object; string literals do.
    const char *_name;
    QByteArray _saved;
};

// A stand-in login shell: a /bin/sh script that gets the "-l -c <command>" arguments.
class FakeShell {
public:
    explicit FakeShell(const QByteArray &body) : _path(_dir.path() + QStringLiteral("/shell")) {
        QFile f(_path);
        f.open(QIODevice::WriteOnly);
        // DIR is put ahead of the body so a script can write to "$DIR/name" and the test can find
        // it with file("name").
        f.write("#!/bin/sh\nDIR='" + _dir.path().toUtf8() + "'\n" + body);
        // Closed before anyone runs it: the bytes must be on file, and Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        _env.emplace("SHELL", _path);
    }
    QString file(const char *name) const { return _dir.path() + u'/' + QLatin1String(name); }
    // Empty until the file exists and holds a number above 1. Zero or a negative number would make
    // kill address a process group instead of one process.
    std::optional<qint64> pidIn(const char *name) const {
        QFile f(file(name));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        bool ok = false;
        const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
        return ok && pid > 1 ? std::optional(pid) : std::nullopt;
    }
private:
    // The order matters: _path is built from _dir, and _env, being last, is destroyed first, so
    // SHELL is restored before the script's folder is deleted.
    QTemporaryDir _dir;
    QString _path;
    std::optional<ScopedEnv> _env;
};

// No such process any more (a zombie still answers kill 0).
bool processGone(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Gone, or dead and waiting for whoever adopted it to reap it.
bool processDead(qint64 pid) {
    if (processGone(pid)) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process can be reaped between the two checks, so a missing stat file counts as dead.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself contain ')', so the last one ends it.
    // In "42 (sleep) Z 1" it is at index 9 and the state letter at 11.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

} // namespace

// Only the last line that is not blank is judged, after trimming. When it is no folder list the
// result is empty, and an earlier good line is not used instead: "/a:/b\nbye" gives "".
TEST(UserPathTest, TakesTheLastLineThatIsAFolderList) {
    const std::pair<const char *, const char *> cases[] = {
        {"/usr/bin:/bin", "/usr/bin:/bin"},
        {"Welcome back!\n\n/opt/tools/bin:/usr/bin\n\n", "/opt/tools/bin:/usr/bin"},
        {"  /a:/b  \r\n", "/a:/b"},
        {"/usr/bin", ""},          // one folder only: not trusted as a PATH
        {"bin:/usr/bin", ""},      // not absolute
        {"/a:/b\nbye", ""},        // the last line is the greeting
        {"", ""},
    };
    for (const auto &[output, path] : cases)
        EXPECT_EQ(UserPath::_pathFromOutput(QString::fromUtf8(output)), QString::fromUtf8(path)) << output;
}

TEST(UserPathTest, AsksTheLoginShellForItsPath) {
    // The shell is run directly with "-l -c" and the printf command.
    FakeShell shell(R"(printf '%s\n' "$@" > "$DIR/args"
echo "Good morning"
printf '%s' /opt/shell/bin:/usr/bin
)");
    EXPECT_EQ(test::runTask(UserPath::_loginShellPath()), "/opt/shell/bin:/usr/bin");
    QFile args(shell.file("args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The command arrives with $PATH unexpanded, so the login shell fills it in itself, after its
    // start-up files have changed it.
    EXPECT_EQ(args.readAll(), QByteArray("-l\n-c\nprintf %s \"$PATH\"\n"));
}

TEST(UserPathTest, AShellThatFailsGivesNothing) {
    // Two of the bodies print a usable list first, so it is the exit code 3 or the signal that
    // makes the answer empty.
    const std::pair<const char *, QByteArray> cases[] = {
        {"non-zero exit", "printf %s /a:/b\nexit 3\n"},
        {"one folder", "printf %s /only/one\n"},
        {"nothing printed", "exit 0\n"},
        {"killed by a signal", "printf %s /a:/b\nkill -9 $$\n"},
    };
    for (const auto &[what, body] : cases) {
        FakeShell shell(body);
        EXPECT_EQ(test::runTask(UserPath::_loginShellPath()), QString()) << what;
    }
    // A shell that cannot be started at all must also end in an empty answer.
    ScopedEnv missing("SHELL", QStringLiteral("/nonexistent/shell"));
    EXPECT_EQ(test::runTask(UserPath::_loginShellPath()), QString());
}

TEST(UserPathTest, ReadsARealBashLoginShell) {
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty()) GTEST_SKIP() << "bash is not installed";
    ScopedEnv shell("SHELL", bash);
    // A bash login shell prefers ~/.bash_profile to ~/.bash_login and ~/.profile, so this is the
    // file that changes PATH. Its greeting also puts a line before the list.
    QFile profile(QDir::homePath() + QStringLiteral("/.bash_profile"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("echo 'Hello from the profile'\nexport PATH=\"/opt/from-profile/bin:$PATH\"\n");
    profile.close();
    const QString path = test::runTask(UserPath::_loginShellPath());
    EXPECT_TRUE(path.startsWith("/opt/from-profile/bin:")) << path.toStdString();
}

TEST(UserPathTest, AHangingLoginShellIsKilledWithWhatItStarted) {
    platform::ScopedManualClock clock;
    // Each pid is written to a temporary name and then renamed, so a poll cannot read a
    // half-written number.
    FakeShell shell(R"(echo $$ > "$DIR/shell.pid.tmp" && mv "$DIR/shell.pid.tmp" "$DIR/shell.pid"
/bin/sleep 600 &
echo $! > "$DIR/child.pid.tmp" && mv "$DIR/child.pid.tmp" "$DIR/child.pid"
wait
)");
    // Stays unset until the lookup answers, which keeps "no answer yet" apart from an empty
    // answer.
    std::optional<QString> result;
    auto wait = [&]() -> QCoro::Task<> {
        QCoro::Task<QString> asking = UserPath::_loginShellPath();
        result = co_await std::move(asking);
    };
    QCoro::Task<> waiting = wait();
    // The manual clock stands still while the real processes start, so a slow start uses up none
    // of the limit.
    ASSERT_TRUE(test::waitUntil([&] { return shell.pidIn("shell.pid") && shell.pidIn("child.pid"); }));
    const qint64 shellPid = *shell.pidIn("shell.pid");
    const qint64 childPid = *shell.pidIn("child.pid");

    clock->advance(std::chrono::seconds(UserPath::kLoginShellLimitSeconds) - 1ms);
    EXPECT_FALSE(result.has_value()) << "still within the time limit";
    EXPECT_FALSE(processDead(shellPid));
    clock->advance(1ms);
    // No waiting here: the last millisecond must deliver the answer by itself, while the end of
    // the processes is polled for below.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QString());
    // The shell is killed and reaped; what its start-up began goes with it.
    EXPECT_TRUE(test::waitUntil([&] { return processGone(shellPid); }));
    EXPECT_TRUE(test::waitUntil([&] { return processDead(childPid); }));
}

TEST(UserPathTest, LoginPathThenOwnPathThenExistingFallbacks) {
    FakeShell shell("printf %s ' /opt/login/bin : /usr/bin :: /opt/login/bin'\n");
    ScopedEnv path("PATH", QStringLiteral("/usr/bin:/opt/app/bin: /opt/login/bin"));
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.local/bin"));

    // The shell's list gives /opt/login/bin and /usr/bin once trimmed and freed of empty and
    // repeated entries. The process's own PATH then adds just /opt/app/bin. Neither list is
    // checked for existing folders; the fallbacks are.
    QStringList expected = {"/opt/login/bin", "/usr/bin", "/opt/app/bin"};
    for (const QString &dir : UserPath::_fallbackDirs())
        if (QFileInfo(dir).isDir() && !expected.contains(dir)) expected << dir;
    const QString resolved = test::runTask(UserPath::_resolve());
    EXPECT_EQ(resolved, expected.join(u':'));
    EXPECT_TRUE(resolved.contains(QDir::homePath() + "/.local/bin"));
    EXPECT_FALSE(resolved.contains(QDir::homePath() + "/.cargo/bin")) << "missing folders are left out";
}

TEST(UserPathTest, FallbackFoldersInTheirOrder) {
    ScopedEnv home("HOME", QStringLiteral("/home/ada"));
    EXPECT_EQ(UserPath::_fallbackDirs(),
              QStringList({"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/local/sbin", "/opt/local/bin",
                           "/opt/local/sbin", "/home/ada/.local/bin", "/home/ada/bin", "/home/ada/.cargo/bin",
                           "/home/ada/.volta/bin", "/home/ada/.quarnhold/runtime", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}));
    // A null string leaves HOME set but empty. The five folders under the home drop out, and 15 -
    // 5 leaves 10.
    ScopedEnv noHome("HOME", QString());
    EXPECT_EQ(UserPath::_fallbackDirs().size(), 10);
}

TEST(UserPathTest, OneLoginShellForEveryCaller) {
    FakeShell shell(R"(echo run >> "$DIR/runs"
/bin/sleep 0.2
printf %s /opt/once/bin:/usr/bin
)");
    // A QCoro task starts running when it is called, so the second call arrives while the script
    // is still in its 0.2 s sleep and has to join that run.
    auto first = UserPath::value();
    auto second = UserPath::value();
    EXPECT_TRUE(test::runTask(std::move(first)).startsWith("/opt/once/bin:/usr/bin"));
    const QString shared = test::runTask(std::move(second));
    EXPECT_EQ(test::runTask(UserPath::value()), shared);
    QFile runs(shell.file("runs"));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(runs.readAll(), QByteArray("run\n")) << "the shell ran once";
}

TEST(UserPathTest, EnvironmentPutsTheCallersPathFirst) {
    FakeShell shell("printf %s /opt/login/bin:/usr/bin\n");
    // The expectations are built from this answer and not from the script's text, so they hold for
    // whatever list value() settles on.
    const QString resolved = test::runTask(UserPath::value());
    const QHash<QString, QString> withPath =
        test::runTask(UserPath::environment({{"PATH", "/usr/bin"}, {"LANG", "C.UTF-8"}}));
    EXPECT_EQ(withPath.value("PATH"), "/usr/bin:" + resolved) << "the caller's folders may repeat later";
    EXPECT_EQ(withPath.value("LANG"), "C.UTF-8");
    // An empty PATH counts as none. Joined as it stands it would leave a leading colon, which a
    // PATH search reads as the current folder.
    EXPECT_EQ(test::runTask(UserPath::environment({{"PATH", ""}})).value("PATH"), resolved);
    EXPECT_EQ(test::runTask(UserPath::environment()), (QHash<QString, QString>{{"PATH", resolved}}));
}
