/*
 * Runs WipeWatch against real folders in a temporary directory to pin down when a group of
 * deletions would take too much of a personal folder. The fixture creates folders and lists them
 * as watched, and the watch gets that list through a callback. Tests first delete, note or plan
 * some paths, then ask for a tally, which pairs the entries a folder had with the entries gone or
 * going. The same numbers decide wouldWipe, unless the whole step belongs to a batch that was
 * already allowed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "services/device/files/wipe_watch.h"

using namespace qh;

namespace {

// Personal folders on disk, each filled with numbered files.
class WipeWatchTest : public ::testing::Test {
protected:
    // The order of calls is the order of the watched list, which decides the folder a mixed step
    // is tallied for.
    QString folder(const QString &name, int entries) {
        const QString path = _root.path() + u'/' + name;
        QDir().mkpath(path);
        for (int i = 0; i < entries; ++i) touch(path + QStringLiteral("/file%1.txt").arg(i));
        _watched << path;
        return path;
    }
    // Returns void because a failing ASSERT_TRUE leaves the function with a plain return. The
    // caller carries on after such a failure.
    static void touch(const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The range is half open: from 4 to 9 gives file4 to file8, five paths. The names are only
    // built, so the files need not exist.
    static QStringList files(const QString &folder, int from, int to) {
        QStringList paths;
        for (int i = from; i < to; ++i) paths << folder + QStringLiteral("/file%1.txt").arg(i);
        return paths;
    }
    // Deletes for real and tells the watch, as the dispatcher does after an action ran.
    static void deleteNoted(WipeWatch &watch, const QStringList &paths) {
        for (const QString &p : paths) {
            ASSERT_TRUE(QFile::remove(p));
            watch.noteDeleted(p);
        }
    }
    WipeWatch watch() {
        // The lambda captures the fixture and reads _watched when it is called, so the watch must
        // not outlive the test.
        return WipeWatch(&WipeWatch::entriesIn, [this] { return _watched; });
    }

    QTemporaryDir _root;
    QStringList _watched;
};

} // namespace

TEST(WipeWatchKeys, KeysAndParents) {
    const std::pair<const char *, const char *> keys[] = {
        {"  /Home/Ada/Documents/  ", "/home/ada/documents"},
        {"C:\\Users\\Ada\\", "c:/users/ada"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
    };
    for (const auto &[path, key] : keys) EXPECT_EQ(WipeWatch::_key(QString::fromUtf8(path)), key) << path;
    // The parent of "/etc" is empty and not "/", so an entry directly under the root belongs to no
    // folder.
    const std::pair<const char *, const char *> parents[] = {
        {"/home/ada/x", "/home/ada"}, {"/etc", ""}, {"/", ""}, {"name", ""}, {"a/b", "a"},
    };
    for (const auto &[key, parent] : parents) EXPECT_EQ(WipeWatch::_parent(QString::fromUtf8(key)), parent) << key;
}

TEST_F(WipeWatchTest, WhatTheRunDeletedBeforeCountsToward) {
    const QString docs = folder("Documents", 18);
    WipeWatch w = watch();
    deleteNoted(w, files(docs, 0, 4));
    // The four noted files are gone from disk, so the 18 in the next tally is 14 present plus 4
    // remembered.
    ASSERT_EQ(WipeWatch::entriesIn(docs), 14);

    const QStringList asked = files(docs, 4, 9);
    EXPECT_EQ(w.tally(asked), (WipeWatch::Tally{18, 9}));
    EXPECT_FALSE(w.wouldWipe(asked)) << "9 entries are fewer than 10";

    // The plan repeats the five asked paths and adds file9. Paths in both count once: 4 deleted
    // plus 6 planned is 10.
    w.planRound(files(docs, 4, 10));
    EXPECT_EQ(w.tally(asked), (WipeWatch::Tally{18, 10}));
    EXPECT_TRUE(w.wouldWipe(asked)) << "10 of 18 is at least half";

    // After a reset only the disk and the question count: 14 entries left, 5 asked.
    w.reset();
    EXPECT_EQ(w.tally(asked), (WipeWatch::Tally{14, 5}));
    EXPECT_FALSE(w.wouldWipe(asked));
}

TEST_F(WipeWatchTest, AtLeastTenAndAtLeastHalf) {
    struct Case {
        int entries;
        int deleting;
        bool wipe;
    };
    // Both limits are tried from each side: 10 of 20 is exactly half, 10 of 21 falls short, and 9
    // of 9 empties the folder yet stays under ten.
    const Case cases[] = {{12, 10, true}, {30, 10, false}, {20, 10, true}, {21, 10, false}, {9, 9, false}, {10, 10, true}};
    for (const Case &c : cases) {
        _watched.clear();
        const QString dir = folder(QStringLiteral("Folder%1-%2").arg(c.entries).arg(c.deleting), c.entries);
        WipeWatch w = watch();
        const QStringList step = files(dir, 0, c.deleting);
        w.planRound(step);
        EXPECT_EQ(w.wouldWipe(step), c.wipe) << c.deleting << " of " << c.entries;
    }
}

TEST_F(WipeWatchTest, AnAllowedBatchIsNotAskedAgain) {
    const QString docs = folder("Documents", 12);
    WipeWatch w = watch();
    const QStringList step = files(docs, 0, 10);
    w.planRound(step);
    ASSERT_TRUE(w.wouldWipe(step));

    // Naming one path of the planned round allows the whole round.
    w.allowBatch(step.first());
    for (const QString &p : step) EXPECT_TRUE(w.batchAllowed(p)) << "the step's other deletes come with it";
    EXPECT_FALSE(w.wouldWipe(step));
    EXPECT_FALSE(w.wouldWipe({step.last()}));
    // A delete outside the batch is judged on its own, with the batch still counted.
    const QStringList more = step + files(docs, 10, 11);
    EXPECT_TRUE(w.wouldWipe(more));
}

TEST_F(WipeWatchTest, SpellingsOfOnePathAreOneEntry) {
    const QString docs = folder("Documents", 12);
    WipeWatch w = watch();
    QStringList step = files(docs, 0, 9);
    const QString tenth = files(docs, 9, 10).first();
    // Upper case, backslashes, a trailing slash and leading spaces all reduce to the key of file9,
    // so these four add one entry to the nine before.
    step << tenth.toUpper() << QString(tenth).replace(u'/', u'\\') << tenth + u'/' << QStringLiteral("  ") + tenth;
    EXPECT_EQ(w.tally(step), (WipeWatch::Tally{12, 10}));
}

TEST_F(WipeWatchTest, OnlyDirectEntriesOfTheFirstPersonalFolderCount) {
    const QString docs = folder("Documents", 14);
    const QString downloads = folder("Downloads", 3);
    WipeWatch w = watch();

    // Downloads comes after Documents: its files are left out of the Documents tally.
    const QStringList step = files(downloads, 0, 3) + files(docs, 0, 12);
    EXPECT_EQ(w.tally(step), (WipeWatch::Tally{14, 12}));
    EXPECT_TRUE(w.wouldWipe(step));
    EXPECT_EQ(w.tally(files(downloads, 0, 3)), (WipeWatch::Tally{3, 3}));

    // Deeper files and paths elsewhere are not tallied, and not remembered as deleted.
    QDir().mkpath(docs + "/deep");
    // With no path directly inside a watched folder there is no tally at all, which differs from a
    // tally of zero.
    EXPECT_EQ(w.tally({docs + "/deep/a.txt", "/etc/hosts"}), std::nullopt);
    w.noteDeleted(docs + "/deep/a.txt");
    w.noteDeleted("/etc/hosts");
    EXPECT_EQ(w.tally(files(docs, 0, 1)), (WipeWatch::Tally{15, 1})) << "15 entries with the new folder";

    EXPECT_EQ(w.tally({}), std::nullopt);
    EXPECT_FALSE(w.wouldWipe({}));
}

TEST(WipeWatchRoot, APathUnderTheRootHasNoFolder) {
    WipeWatch w([](const QString &) { return 1; }, [] { return QStringList{"/"}; });
    EXPECT_EQ(w.tally({"/etc"}), std::nullopt);
    w.noteDeleted("/etc");
    EXPECT_FALSE(w.wouldWipe({"/etc"}));
}

TEST_F(WipeWatchTest, CountsEveryDirectEntryOfAFolder) {
    const QString dir = folder("Pictures", 3);
    touch(dir + "/.hidden");
    QDir().mkpath(dir + "/album/deeper");
    touch(dir + "/album/deeper/photo.jpg");
    ASSERT_TRUE(QFile::link(dir + "/nowhere", dir + "/dangling"));
    // Three numbered files, the hidden one, the album folder and the dangling link make six. What
    // lies inside album is not counted.
    EXPECT_EQ(WipeWatch::entriesIn(dir), 6);
    EXPECT_EQ(WipeWatch::entriesIn(dir + "/missing"), 0);
    EXPECT_EQ(WipeWatch::entriesIn(QString()), 0);
}
