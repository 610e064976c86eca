#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include "platform/os/child_process.h"

using namespace qh::platform;

namespace {

// A program started on its own keeps none of our pipes: with our write end closed, the read
// end is at its end though the program still runs, and its standard streams are the null device.
TEST(StartOnItsOwn, TheProgramHoldsNoPipeOfOursAndReadsAndWritesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("fds"));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);  // inheritable, as a caller's pipe on our output would be

    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    // The shell's streams are read before any redirection of its own; its descriptors are
    // listed by a child, which sees only what the shell holds open.
    process.setArguments({QStringLiteral("-c"),
                          QStringLiteral("s=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"; "
                                         "fds=\"$(ls /proc/$$/fd | tr '\\n' ' ')\"; "
                                         "printf '%s\\n%s\\n' \"$s\" \"$fds\" > \"$1.part\"; mv \"$1.part\" \"$1\"; exec sleep 30"),
                          QStringLiteral("sh"), report});
    qint64 pid = 0;
    ASSERT_TRUE(startOnItsOwn(process, &pid));
    ASSERT_GT(pid, 0);
    ::close(ends[1]);

    QDeadlineTimer deadline(20000);
    while (!QFile::exists(report) && !deadline.hasExpired()) QThread::msleep(20);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the program never ran";
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char byte;
    const ssize_t got = ::read(ends[0], &byte, 1);
    const int readError = errno;
    ::close(ends[0]);  // its number stays in `ends` for the check below
    EXPECT_EQ(::kill(pid_t(pid), 0), 0) << "the program should still run";
    ::kill(pid_t(pid), SIGKILL);

    EXPECT_EQ(got, 0) << "the pipe is still held open (errno " << readError << ")";
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "/dev/null /dev/null /dev/null");
    // An inherited descriptor keeps its number in the program.
    const QStringList held = lines[1].split(u' ', Qt::SkipEmptyParts);
    EXPECT_FALSE(held.contains(QString::number(ends[0])) || held.contains(QString::number(ends[1]))) << lines[1].toStdString();
}

TEST(StartOnItsOwn, AProgramThatIsNotThereDoesNotStart) {
    QProcess process;
    process.setProgram(QStringLiteral("/nonexistent/quarnhold-no-such-program"));
    EXPECT_FALSE(startOnItsOwn(process));
}

} // namespace
