/*
 * Tests a log file that appends lines and keeps its size in check by moving the full file aside.
 * Each append adds a newline and reports by its return value whether the line was written. Tests
 * read the files back from disk, so they see what another program would see.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/log/log_file.h"
#include "temp_home.h"

using qh::platform::log::LogFile;

namespace {
// The marker keeps a file that cannot be opened apart from one that is merely empty.
QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}
QString home() { return qh::test::TempHome::current()->path(); }
} // namespace

TEST(LogFile, CreatesParentFoldersAndAppendsLinesInOrder) {
    // Neither a nor b exists yet, so the first append has to create them. The limit of 1 << 20
    // bytes is far above what is written, which keeps rotation out of this test.
    LogFile log(home() + "/a/b/window.log", 1 << 20);
    EXPECT_TRUE(log.append("[zq-window] first"));
    EXPECT_TRUE(log.append("second — ✓"));
    EXPECT_EQ(readAll(log.path()), QStringLiteral("[zq-window] first\nsecond — ✓\n"));
    // A second writer on the same file appends rather than truncating.
    LogFile again(log.path(), 1 << 20);
    EXPECT_TRUE(again.append("third"));
    EXPECT_EQ(readAll(log.path()), QStringLiteral("[zq-window] first\nsecond — ✓\nthird\n"));
}

TEST(LogFile, RotatesOnceTheFileIsLongerThanTheLimitKeepingOneOlderFile) {
    const QString dir = home() + "/logs";
    LogFile log(dir + "/notifications.log", 10);
    for (const char *line : {"aaaa", "bbbb", "cccc"}) ASSERT_TRUE(log.append(line));
    // 10 bytes is not longer than the limit, so "cccc" still joined the first file.
    EXPECT_EQ(readAll(log.path()), QStringLiteral("aaaa\nbbbb\ncccc\n"));
    EXPECT_FALSE(QFile::exists(log.rotatedPath()));

    // Length is checked before writing: the file holds 15 bytes, more than 10, so it is moved
    // aside first and "dddd" starts a new one.
    ASSERT_TRUE(log.append("dddd"));
    EXPECT_EQ(readAll(log.rotatedPath()), QStringLiteral("aaaa\nbbbb\ncccc\n"));
    EXPECT_EQ(readAll(log.path()), QStringLiteral("dddd\n"));

    for (const char *line : {"eeee", "ffff", "gggg"}) ASSERT_TRUE(log.append(line));
    // The second rotation replaces the older file, so the lines from "aaaa" to "cccc" are gone for
    // good.
    EXPECT_EQ(readAll(log.rotatedPath()), QStringLiteral("dddd\neeee\nffff\n"));
    EXPECT_EQ(readAll(log.path()), QStringLiteral("gggg\n"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{"notifications.log", "notifications.log.1"}));
}

TEST(LogFile, ALineThatCannotBeWrittenIsDroppedWithoutThrowing) {
    QFile blocker(home() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir().mkpath(home() + "/is-a-folder.log");
    // Two ways to fail: a plain file stands where a parent folder is needed, or a folder has the
    // log's own name.
    for (const QString &path : {home() + "/blocker/sub/x.log", home() + "/is-a-folder.log"}) {
        LogFile log(path, 10);
        EXPECT_FALSE(log.append("lost")) << path.toStdString();
        EXPECT_FALSE(log.append("lost again")) << path.toStdString();
    }
    // The blocking file is still there and still empty, since a null QString equals an empty one.
    EXPECT_EQ(readAll(home() + "/blocker"), QString());
}
