/*
 * Checks on real files that OwnerOnly takes group and other access away from folders, files and
 * whole trees, without touching parents it found or the targets of links. Each test builds its own
 * layout under base() with exact modes, calls OwnerOnly, then reads modes and contents back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "file_modes.h"
#include "platform/os/owner_only.h"
#include "temp_home.h"

using qh::platform::os::OwnerOnly;
using qh::test::modeOf;

namespace {

// Needs a TempHome to be current at the time of the call.
QString base() { return qh::test::TempHome::current()->path() + QStringLiteral("/base"); }

// The mode is set by chmod after writing, because the one a file gets on creation depends on the
// umask. A failed ASSERT ends only this helper; the calling test is marked failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes, int mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// Only the last folder gets the given mode; parents made on the way keep what the umask left them.
void makeDir(const QString &path, int mode) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// The marker text keeps a file that cannot be opened apart from an empty one.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(OwnerOnly, FoldersItMakesArePrivateWhateverTheUmaskAndTheParentsItFoundAreLeftAlone) {
    // With a umask of 0 nothing is masked off, so a 0700 found below must come from OwnerOnly
    // itself and not from the environment.
    const qh::test::ScopedUmask open(0);
    makeDir(base(), 0755);
    ASSERT_TRUE(OwnerOnly::makeFolder(base() + "/a/b/c"));
    EXPECT_EQ(modeOf(base()), 0755) << "a folder it did not make and was not asked for is not its to narrow";
    for (const char *made : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(modeOf(base() + made), 0700) << made;

    makeDir(base() + "/older", 0775);
    ASSERT_TRUE(OwnerOnly::makeFolder(base() + "/older"));
    EXPECT_EQ(modeOf(base() + "/older"), 0700) << "the folder asked for is narrowed when it was already there";
}

TEST(OwnerOnly, FilesAreMadePrivateAndOlderOnesNarrowedInPlace) {
    const qh::test::ScopedUmask open(0);
    makeDir(base(), 0700);
    ASSERT_TRUE(OwnerOnly::makeFile(base() + "/new"));
    EXPECT_EQ(modeOf(base() + "/new"), 0600);
    EXPECT_EQ(QFileInfo(base() + "/new").size(), 0);

    writeFile(base() + "/older", "kept", 0664);
    ASSERT_TRUE(OwnerOnly::makeFile(base() + "/older"));
    EXPECT_EQ(modeOf(base() + "/older"), 0600);
    EXPECT_EQ(contents(base() + "/older"), "kept") << "narrowed, never recreated";

    writeFile(base() + "/script", "#!/bin/sh", 0755);
    // narrow keeps the owner's execute bit, 0755 to 0700, where makeFile brings a file to 0600. A
    // missing path counts as success.
    ASSERT_TRUE(OwnerOnly::narrow(base() + "/script"));
    EXPECT_EQ(modeOf(base() + "/script"), 0700) << "the owner's own bits are the owner's";
    EXPECT_TRUE(OwnerOnly::narrow(base() + "/missing"));
}

TEST(OwnerOnly, ATreeIsNarrowedWithoutFollowingALinkOut) {
    makeDir(base() + "/store/bucket/deep", 0755);
    writeFile(base() + "/store/bucket/deep/photo.jpg", "jpeg", 0644);
    writeFile(base() + "/store/index", "idx", 0640);
    makeDir(base() + "/elsewhere", 0755);
    writeFile(base() + "/elsewhere/shared.txt", "theirs", 0644);
    // One link to a folder and one to a file, both leading out of the tree: chmod follows links,
    // so a walk that applied it to every entry would change the modes in /elsewhere.
    ASSERT_TRUE(QFile::link(base() + "/elsewhere", base() + "/store/bucket/out"));
    ASSERT_TRUE(QFile::link(base() + "/elsewhere/shared.txt", base() + "/store/file-link"));

    OwnerOnly::narrowTree(base() + "/store");
    for (const char *folder : {"/store", "/store/bucket", "/store/bucket/deep"}) EXPECT_EQ(modeOf(base() + folder), 0700) << folder;
    EXPECT_EQ(modeOf(base() + "/store/bucket/deep/photo.jpg"), 0600);
    EXPECT_EQ(modeOf(base() + "/store/index"), 0600);
    EXPECT_EQ(contents(base() + "/store/bucket/deep/photo.jpg"), "jpeg");

    // Named directly, a link is accepted too, yet its target must keep 0644.
    EXPECT_TRUE(OwnerOnly::makeFile(base() + "/store/file-link"));
    EXPECT_TRUE(OwnerOnly::narrow(base() + "/store/file-link"));
    EXPECT_EQ(modeOf(base() + "/elsewhere"), 0755) << "a link inside never reaches what it points at";
    EXPECT_EQ(modeOf(base() + "/elsewhere/shared.txt"), 0644);
}

TEST(OwnerOnly, SaysWhenItCannotMakeTheThingAsked) {
    makeDir(base(), 0700);
    writeFile(base() + "/plain", "x", 0600);
    EXPECT_FALSE(OwnerOnly::makeFolder(base() + "/plain")) << "a file is not a folder";
    EXPECT_FALSE(OwnerOnly::makeFolder(base() + "/plain/below"));
    EXPECT_FALSE(OwnerOnly::makeFile(base() + "/no-such-folder/file"));
    // The type has to be checked before the mode is changed: a folder given to makeFile is refused
    // and still has 0755 afterwards.
    makeDir(base() + "/shared-folder", 0755);
    EXPECT_FALSE(OwnerOnly::makeFile(base() + "/shared-folder")) << "a folder is not a file";
    EXPECT_EQ(modeOf(base() + "/shared-folder"), 0755) << "and is not narrowed as one";
    EXPECT_FALSE(OwnerOnly::makeFolder(QString()));
    EXPECT_FALSE(OwnerOnly::makeFile(QString()));
}
