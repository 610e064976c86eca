/*
 * Covers where the logs live and how logs from older places are brought there. logFolder follows
 * XDG_STATE_HOME and falls back to .local/state under the home folder, and logPath names a file
 * inside it. moveOldLogs gathers files from several former folders and returns how many it moved.
 * The tests build those folders under a temporary home, then check both ends of the move.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/log/log_folder.h"
#include "temp_home.h"

using namespace qh::platform::log;

namespace {

// Creates missing parent folders, so a test can name any path. The file is flushed and closed when
// f goes out of scope.
void write(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(LogFolder, IsTheStateFolderOfTheAppAndIgnoresARelativeOne) {
    const QString home = qh::test::TempHome::current()->path();
    EXPECT_EQ(logFolder(), home + "/.local/state/Quarnhold");
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // The XDG rules accept absolute paths only, so a relative value has to count as unset.
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(logFolder(), home + "/.local/state/Quarnhold");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(logPath("mesh.log"), home + "/.local/state/Quarnhold/mesh.log");
    // The environment belongs to the whole process, so the saved value goes back for later tests.
    // The checks above use EXPECT, which lets this line run even when one fails.
    qputenv("XDG_STATE_HOME", saved);
}

TEST(LogFolder, OldLogsMoveOnceIntoTheOneFolderAndNothingIsOverwritten) {
    const QString home = qh::test::TempHome::current()->path();
    // On Linux this is the same folder as AppDataLocation below, so Logs and logs are two
    // neighbours that differ only in case.
    const QString dataLocal = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    write(home + "/Quarnhold/startup.log", "start");
    write(home + "/Quarnhold/notifications.log", "old taps");
    write(home + "/Quarnhold/README.txt", "not a log");
    write(home + "/Quarnhold/logs/mesh.log", "mesh");
    write(dataLocal + "/Logs/window.log", "window");
    write(data + "/logs/companion.log", "companion");
    write(data + "/logs/companion.1.log", "companion before");
    // A newer file of the same name is already in the new folder: it wins, the old one stays.
    write(logPath("notifications.log"), "new taps");

    // Seven old files were laid out and five move: the README is not a log, and notifications.log
    // already exists at the target.
    EXPECT_EQ(moveOldLogs(), 5);
    EXPECT_EQ(read(logPath("startup.log")), "start");
    EXPECT_EQ(read(logPath("mesh.log")), "mesh");
    EXPECT_EQ(read(logPath("window.log")), "window");
    EXPECT_EQ(read(logPath("companion.1.log")), "companion before");
    EXPECT_EQ(read(logPath("notifications.log")), "new taps");
    EXPECT_EQ(read(home + "/Quarnhold/notifications.log"), "old taps") << "never deleted";
    EXPECT_TRUE(QFileInfo::exists(home + "/Quarnhold/README.txt"));
    // Old log folders are removed once emptied, whereas the Quarnhold folder still holds two
    // files.
    EXPECT_FALSE(QFileInfo::exists(home + "/Quarnhold/logs"));
    EXPECT_FALSE(QFileInfo::exists(dataLocal + "/Logs"));
    EXPECT_FALSE(QFileInfo::exists(data + "/logs"));
    EXPECT_EQ(QFileInfo(logFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "the logs are the person's alone";

    // The old notifications.log is still in its place, but a file that stays behind is not
    // counted.
    EXPECT_EQ(moveOldLogs(), 0) << "a second start finds nothing to move";
}
