/*
 * Checks that stored media paths are re-rooted into the current recordings folder by file name,
 * and that a path counts as contained only when it is a regular file really inside that folder.
 * The lookups return at once and depend on an earlier warmUp or dir task, so call order matters.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include "run_task.h"
#include "services/storage/local_media_store.h"
#include "temp_home.h"

using namespace qh;
using qh::test::runTask;

TEST(LocalMediaStore, ReRootsStoredPathsOnceTheFolderIsKnown) {
    const QString old = QStringLiteral("/old/install/Documents/recordings/watch_r1.m4a");
    // Must run before warmUp; until then the path comes back unchanged.
    EXPECT_EQ(LocalMediaStore::resolve(old, "recordings"), old) << "before the folder is known";
    runTask(LocalMediaStore::warmUp());
    runTask(LocalMediaStore::warmUp());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recordings";
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(LocalMediaStore::resolve(old, "recordings"), folder + "/watch_r1.m4a");
    // A trailing slash leaves no file name to re-root, so the path is kept.
    EXPECT_EQ(LocalMediaStore::resolve("/ends/with/", "recordings"), "/ends/with/");
    EXPECT_EQ(LocalMediaStore::resolveOrNull(std::nullopt), std::nullopt);
    EXPECT_EQ(LocalMediaStore::resolveOrNull(QString("")), QString(""));
}

// A stored path chooses nothing outside the recordings folder: links and climbs are refused.
TEST(LocalMediaStore, OnlyARegularFileInsideTheFolderIsContained) {
    const QString folder = runTask(LocalMediaStore::dir("recordings"));
    const QString outside = test::TempHome::current()->path() + "/secret.txt";
    // Creates an empty file, so the link below has a real target.
    QFile(outside).open(QIODevice::WriteOnly);
    QFile inside(folder + "/watch_r2.m4a");
    inside.open(QIODevice::WriteOnly);
    inside.close();
    QFile::link(outside, folder + "/link.m4a");
    // The result is canonical, so the expected path is canonicalised too.
    EXPECT_EQ(LocalMediaStore::containedFile(folder + "/watch_r2.m4a", "recordings"), QFileInfo(inside).canonicalFilePath());
    EXPECT_EQ(LocalMediaStore::containedFile(folder + "/link.m4a", "recordings"), "");
    EXPECT_EQ(LocalMediaStore::containedFile(folder + "/../../secret.txt", "recordings"), "");
    EXPECT_EQ(LocalMediaStore::containedFile(folder, "recordings"), "");
    // Unlike resolve, an unknown folder gives an empty string, not the input path.
    EXPECT_EQ(LocalMediaStore::containedFile(folder + "/watch_r2.m4a", "teleprompter_takes"), "") << "folder not resolved";
}
