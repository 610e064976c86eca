// The local service runs as the app's child: it ends with the app, and it does not hold the
// app's output open. The app is this test program run again, its output a pipe of ours.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include "core/quarnhold_paths.h"
#include "run_task.h"
#include "services/local/local_service.h"

using namespace qh;

namespace {

// Run only inside the app process the tests below start: the app starts its service, prints
// "service <id> <home>" on its output, and quits or dies as told.
TEST(LocalServiceChild, DISABLED_AppSide) {
    ASSERT_TRUE(test::runTask(LocalService::instance().ensureRunning(), std::chrono::seconds(60)));
    QFile endpoint(QuarnholdPaths::localServiceEndpoint());
    ASSERT_TRUE(endpoint.open(QIODevice::ReadOnly));
    const qint64 pid = parseJson(endpoint.readAll()).value("pid", qint64(0));
    std::printf("service %lld %s %s\n", static_cast<long long>(pid), qgetenv("HOME").constData(),
                QFile::encodeName(endpoint.fileName()).constData());
    std::fflush(stdout);
    if (qgetenv("QH_APP_END") == "die") ::raise(SIGKILL);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

pid_t parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    // "pid (name) state ppid …"; the name may hold spaces, so read after its last ')'.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toInt()) : -1;
}

// Orphans of the app come to this process, so that the service's end can be waited for.
struct Subreaper {
    Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

struct App {
    QProcess process;
    int output = -1;  // our end of the pipe that is the app's standard output
    pid_t service = 0;
    QString home;  // the app's own, made by its test main
    QString endpoint;  // the file the service wrote its address to

    explicit App(const char *end) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        output = fds[0];
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                              QStringLiteral("--gtest_filter=LocalServiceChild.DISABLED_AppSide")});
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QH_APP_END"), QString::fromLatin1(end));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setChildProcessModifier([fd = fds[1]] { ::dup2(fd, STDOUT_FILENO); });
        process.start();
        ::close(fds[1]);
    }
    ~App() {
        if (output >= 0) ::close(output);
        if (process.state() != QProcess::NotRunning) process.kill();
        process.waitForFinished(5000);
        // A killed app leaves its home behind.
        if (home.startsWith(QDir::tempPath() + u'/')) QDir(home).removeRecursively();
    }
    // Reads the app's output up to its "service" line.
    bool readService() {
        QByteArray line;
        char c = 0;
        while (::read(output, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.startsWith("service ")) {
                const QList<QByteArray> parts = line.split(' ');
                service = parts.size() == 4 ? pid_t(parts[1].toLongLong()) : 0;
                home = parts.size() == 4 ? QString::fromLocal8Bit(parts[2]) : QString();
                endpoint = parts.size() == 4 ? QString::fromLocal8Bit(parts[3]) : QString();
                return service > 0;
            }
            line.clear();
        }
        return false;
    }
    // True when the pipe has reached its end now, with no writer left.
    bool outputClosed() const {
        // Never blocks: a writer still holding the pipe is the fault looked for.
        ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
        pollfd p{output, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) return false;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(output, buffer, sizeof buffer)) > 0) {}
        return n == 0;
    }
};

TEST(LocalServiceChild, TheServiceIsTheAppsOwnChildAndEndsWhenTheAppQuits) {
    App app("quit");
    ASSERT_GE(app.output, 0);
    ASSERT_TRUE(app.readService());
    EXPECT_EQ(parentOf(app.service), pid_t(app.process.processId()));
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(app.service)), QStringLiteral("/dev/null"));
    ASSERT_TRUE(app.process.waitForFinished(60000));
    EXPECT_EQ(app.process.exitCode(), 0);
    // Ended and reaped by the app before it went: nothing is left holding our pipe.
    EXPECT_FALSE(alive(app.service));
    EXPECT_TRUE(app.outputClosed());
}

TEST(LocalServiceChild, AnAppThatDiesTakesItsServiceWithIt) {
    Subreaper reaper;
    App app("die");
    ASSERT_GE(app.output, 0);
    ASSERT_TRUE(app.readService());
    ASSERT_TRUE(app.process.waitForFinished(60000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(app.outputClosed());
    // The service, now ours, must end on its own: the app had no chance to end it.
    QDeadlineTimer limit(60000);
    int status = 0;
    pid_t ended = 0;
    while (!limit.hasExpired() && (ended = ::waitpid(app.service, &status, WNOHANG)) == 0) ::usleep(20000);
    ASSERT_EQ(ended, app.service);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // It ended by its own path, which takes back the address it gave.
    ASSERT_TRUE(app.endpoint.startsWith(app.home + u'/'));
    EXPECT_FALSE(QFile::exists(app.endpoint));
}

} // namespace
