#include "services/device/files/user_path.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <chrono>
#include <memory>
#include <optional>
#include <csignal>
#include <unistd.h>

#include "platform/async/result_slot.h"
#include "platform/async/shared_task.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

struct ResolvedUserPath {
    std::optional<QString> cached;
    platform::SharedTask<QString> resolving;
};

ResolvedUserPath &userPathState() { return platform::processInstance<ResolvedUserPath>(); }

void appendOnce(QStringList &list, const QString &dir) {
    if (!dir.isEmpty() && !list.contains(dir)) list << dir;
}

// A login shell that hangs (an rc file waiting on something) must not stay behind: it runs in
// a session of its own, so the whole group, with anything its start-up files began, goes.
void stopLoginShell(QProcess *process) {
    const qint64 pid = process->processId();
    if (pid > 1) ::kill(static_cast<pid_t>(-pid), SIGKILL);
    process->kill();
}

} // namespace

QCoro::Task<QString> UserPath::value() {
    if (const std::optional<QString> &cached = userPathState().cached) {
        QString path = *cached;
        co_return path;
    }
    QCoro::Task<QString> shared = userPathState().resolving.run([]() -> QCoro::Task<QString> {
        QCoro::Task<QString> resolving = _resolve();
        QString path = co_await std::move(resolving);
        userPathState().cached = path;
        co_return path;
    });
    co_return co_await std::move(shared);
}

QCoro::Task<QHash<QString, QString>> UserPath::environment(QHash<QString, QString> base) {
    QCoro::Task<QString> resolved = value();
    const QString path = co_await std::move(resolved);
    const QString own = base.value(QStringLiteral("PATH"));
    base.insert(QStringLiteral("PATH"), own.isEmpty() ? path : own + u':' + path);
    co_return base;
}

QCoro::Task<QString> UserPath::_resolve() {
    QCoro::Task<QString> login = _loginShellPath();
    const QString loginPath = co_await std::move(login);
    QStringList dirs;
    for (const QString &piece : loginPath.split(u':')) appendOnce(dirs, piece.trimmed());
    for (const QString &piece : qEnvironmentVariable("PATH").split(u':')) appendOnce(dirs, piece.trimmed());
    for (const QString &dir : _fallbackDirs())
        if (QFileInfo(dir).isDir()) appendOnce(dirs, dir);
    co_return dirs.join(u':');
}

QCoro::Task<QString> UserPath::_loginShellPath() {
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty()) shell = QStringLiteral("/bin/zsh");

    auto answer = std::make_shared<platform::ResultSlot<QString>>();
    // Owned by itself: it is deleted once it has ended, also when the answer went out earlier.
    auto *process = new QProcess;
    process->setProgram(shell);
    process->setArguments({QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("printf %s \"$PATH\"")});
    process->setChildProcessModifier([] { ::setsid(); });
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
        const bool clean = status == QProcess::NormalExit && code == 0;
        answer->setValue(clean ? _pathFromOutput(QString::fromUtf8(process->readAllStandardOutput())) : QString());
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        answer->setValue(QString());
        process->deleteLater();
    });
    process->start();
    // Start-up files that read the terminal see its end instead of waiting.
    process->closeWriteChannel();

    platform::TimerHandle limit = platform::Clock::current().singleShot(
        std::chrono::seconds(kLoginShellLimitSeconds), [answer, guarded = QPointer<QProcess>(process)] {
            if (answer->isSet()) return;
            if (guarded && guarded->state() != QProcess::NotRunning) stopLoginShell(guarded);
            answer->setValue(QString());
        });
    QString path = co_await answer->take();
    limit.cancel();
    co_return path;
}

QString UserPath::_pathFromOutput(const QString &output) {
    QString last;
    for (const QString &line : output.trimmed().split(u'\n'))
        if (!line.trimmed().isEmpty()) last = line.trimmed();
    return last.startsWith(u'/') && last.contains(u':') ? last : QString();
}

QStringList UserPath::_fallbackDirs() {
    QStringList dirs = {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/sbin"),
                        QStringLiteral("/usr/local/bin"),    QStringLiteral("/usr/local/sbin"),
                        QStringLiteral("/opt/local/bin"),    QStringLiteral("/opt/local/sbin")};
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        for (const char *under : {"/.local/bin", "/bin", "/.cargo/bin", "/.volta/bin", "/.quarnhold/runtime"})
            dirs << home + QLatin1String(under);
    dirs << QStringLiteral("/usr/bin") << QStringLiteral("/bin") << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin");
    return dirs;
}

} // namespace qh
