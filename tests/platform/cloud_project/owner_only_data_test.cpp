/*
 * Fills every kind of local store with personal data and checks that the files and folders made
 * for it can be used by their owner only. EveryStore writes through preferences, the key-value
 * box, the cloud project and the secret store, and can read the same values back. notOwnerOnly()
 * then turns a walk of the data folder into a list of offenders. One test starts from nothing
 * under an open umask; the other widens the modes of existing data and expects opening the stores
 * to narrow them without losing anything.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "cloud_auth_admin.h"
#include "file_modes.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/services/cloud_messaging.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/keychain/file_secret_store.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/sqlite/sqlite.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform::cloud;

namespace {

QString dataFolder() { return test::TempHome::current()->appData(); }

// The stores a person's data goes into, each given something of theirs; left open, so the
// files SQLite keeps beside an open store are there to be looked at.
struct EveryStore {
    // Auth, database, storage and messaging all hang off this one project, so they stay open as
    // long as the struct lives.
    CloudProject project;
    platform::keychain::FileSecretStore secrets{dataFolder() + QStringLiteral("/keychain/secrets.json")};

    // Each task is waited for, so the data is on disk before the caller looks at the folder.
    void fill() {
        platform::prefs::Prefs::instance().setString("theme", "dark");
        platform::prefs::KvBox::instance().setInt("visits", 3);
        test::CloudAuthAdmin admin(project);
        test::runTask(project.auth().signInWithCustomToken(admin.mintCustomToken("u1")));
        test::runTask(project.db().doc("users/u1/notes/n1").set({{"text", "private"}}));
        test::runTask(project.storage().ref("users/u1/photo.jpg").putData("jpeg bytes")->result());
        test::runTask(project.messaging().getToken());
        ASSERT_TRUE(test::runTask(secrets.write("model-key", "sk-secret")));
    }

    // Reads back what fill() stored, through every store.
    void expectFilled() {
        EXPECT_EQ(platform::prefs::Prefs::instance().getString("theme", ""), "dark");
        EXPECT_EQ(platform::prefs::KvBox::instance().getInt("visits", 0), 3);
        EXPECT_TRUE(test::runTask(project.db().doc("users/u1/notes/n1").get()).exists());
        // The uploaded "jpeg bytes" is 10 bytes long.
        EXPECT_EQ(test::runTask(project.storage().ref("users/u1/photo.jpg").getMetadata()).size, 10);
        EXPECT_FALSE(test::runTask(project.messaging().getToken()).isEmpty());
        EXPECT_EQ(test::runTask(secrets.read("model-key")).value_or(""), "sk-secret");
    }
};

// Every entry under the data folder (the folder itself included) that is not owner-only, with
// its mode; empty when all are.
std::string notOwnerOnly(const QMap<QString, int> &modes) {
    QStringList wide;
    // The walk lists what is under the folder but not the folder itself, so its own mode is
    // checked here. Modes are printed in base 8 to read like chmod's.
    if (const int own = test::modeOf(dataFolder()); own != 0700) wide << QStringLiteral("./ %1").arg(own, 0, 8);
    for (auto it = modes.begin(); it != modes.end(); ++it) {
        // The walk marks folders with a trailing slash. They need the execute bit to be entered,
        // hence 0700 against 0600 for files.
        const int wanted = it.key().endsWith(u'/') ? 0700 : 0600;
        if (it.value() != wanted) wide << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 8);
    }
    return wide.join(QStringLiteral(", ")).toStdString();
}

// Preferences and the key-value box are process-wide, so the end of an EveryStore does not close
// them. Without this reset the second half of a test would go on using the open instances and skip
// the opening being tested.
void closeProcessStores() {
    platform::prefs::Prefs::resetInstance();
    platform::prefs::KvBox::resetInstance();
}

} // namespace

TEST(OwnerOnlyData, EveryStoreMakesOnlyOwnerOnlyFilesAndFoldersWhateverTheUmask) {
    // With a umask of 0 the system removes no bits, so the modes found are the ones the stores
    // themselves asked for. It has to be set before the stores create anything.
    const test::ScopedUmask open(0);
    EveryStore stores;
    stores.fill();
    // Taken while the stores are still open, since SQLite normally removes the -wal and -shm files
    // at the last close.
    const QMap<QString, int> modes = test::modesUnder(dataFolder());
    // What each store makes, so that an empty walk cannot pass.
    for (const char *made : {"prefs.sqlite", "prefs.sqlite-wal", "prefs.sqlite-shm", "kv_box.sqlite-wal",
                             "cloud/", "cloud/auth.sqlite-wal", "cloud/firestore/", "cloud/firestore/server.sqlite-wal",
                             "cloud/firestore/cache.sqlite-shm", "cloud/storage/index.sqlite-wal", "cloud/messaging-token",
                             "cloud/storage/server-port", "keychain/secrets.json"})
        EXPECT_TRUE(modes.contains(QString::fromLatin1(made))) << made;
    // Looks for the path anywhere in the name, as the object lies some folders below the data
    // folder.
    EXPECT_FALSE(modes.keys().filter(QStringLiteral("users/u1/photo.jpg")).isEmpty()) << "the stored file";
    EXPECT_EQ(notOwnerOnly(modes), "");
    EXPECT_EQ(test::modeOf(QFileInfo(dataFolder()).absolutePath()), 0700) << "the folder made above the data folder";
}

TEST(OwnerOnlyData, WhatAnEarlierVersionLeftWiderIsNarrowedInPlaceWhenOpened) {
    {
        // The scope and the explicit reset together close all stores, so that the next EveryStore
        // really opens the files again.
        EveryStore stores;
        stores.fill();
        closeProcessStores();
    }
    {
        // Earlier versions never marked the storage index as narrowed.
        platform::sqlite::Database index(dataFolder() + QStringLiteral("/cloud/storage/index.sqlite"));
        index.exec("PRAGMA user_version = 0");
    }
    // Listed before the modes change; the same list later shows whether anything was deleted
    // instead of narrowed.
    const QMap<QString, int> before = test::modesUnder(dataFolder());
    for (auto it = before.begin(); it != before.end(); ++it)
        ::chmod(QFile::encodeName(dataFolder() + u'/' + it.key()).constData(), it.key().endsWith(u'/') ? 0755 : 0644);
    ::chmod(QFile::encodeName(dataFolder()).constData(), 0755);

    const test::ScopedUmask open(0);
    EveryStore stores;
    // Comes before the second walk because it reaches the stores that open on first use, and it
    // proves that the contents survived the narrowing.
    stores.expectFilled();
    const QMap<QString, int> after = test::modesUnder(dataFolder());
    // The -wal and -shm files may be missing, as SQLite makes and removes them by itself. Any
    // other entry must still be there.
    for (const QString &entry : before.keys())
        EXPECT_TRUE(after.contains(entry) || entry.endsWith(QLatin1String("-wal")) || entry.endsWith(QLatin1String("-shm")))
            << qPrintable(entry) << " was removed";
    EXPECT_EQ(notOwnerOnly(after), "");
}
