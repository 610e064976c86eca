/*
 * Exercises the secret stores: a JSON file readable by its owner only, an in-memory one, and the
 * system one that falls back to such a file when no secret service answers. The calls are
 * asynchronous, so runTask drives each to its result. The system store tests put a private D-Bus
 * daemon behind DBUS_SESSION_BUS_ADDRESS and look at the process's memory map to see whether
 * libsecret was loaded. Both the loaded library and Qt's session bus connection last for the whole
 * process, so the order of those tests matters and some skip themselves when an earlier one got
 * there first.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>

#include "platform/keychain/file_secret_store.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/keychain/system_secret_store.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh::platform::keychain;
using qh::test::runTask;

namespace {

// Nothing in this binary may reach the developer's real keyring: without a private bus the
// session bus address leads nowhere.
const bool kNoRealSessionBus = [] {
    // Runs while statics are initialised, before main, and so before a test can make Qt open and
    // cache its session bus connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarnhold-test-bus");
    return true;
}();

// Collects Qt log messages for as long as it lives, without passing them on, and then puts the
// earlier handler back. Only one may exist at a time, because the handler finds its target through
// the single static s_current.
class LogCapture {
public:
    LogCapture() { _previous = qInstallMessageHandler(&LogCapture::handle); s_current = this; }
    ~LogCapture() { qInstallMessageHandler(_previous); s_current = nullptr; }
    QStringList lines;
private:
    // Static because Qt takes a plain function pointer, which cannot carry an object.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &msg) { s_current->lines.append(msg); }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler _previous = nullptr;
};

// A session bus of our own on which no secret service is registered or can be activated
// (a desktop-less machine with D-Bus). Falls back to "no bus at all" when dbus-daemon is missing.
class PrivateSessionBus {
public:
    // Each early return leaves address empty, which tells the tests there is no bus and tells the
    // destructor that the environment was not changed.
    PrivateSessionBus() {
        const QString config = qh::test::TempHome::current()->path() + "/session-bus.conf";
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return;
        // No service directory is configured, so the daemon has nothing it could activate on
        // demand. The open policy lets a test claim any name, as the last test does.
        f.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        // Closing flushes the configuration to disk before the daemon reads it.
        f.close();
        // With --nofork the daemon stays the direct child of this QProcess, so terminate() reaches
        // it. The 1 is standard output, where the address is read from below.
        _daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!_daemon.waitForStarted(10000)) return;
        // Output may arrive in pieces, so this waits for a whole line. It gives up after ten
        // seconds without data or when the daemon exits, and address then normally ends up empty.
        while (!_daemon.canReadLine() && _daemon.waitForReadyRead(10000)) {}
        address = QString::fromUtf8(_daemon.readLine()).trimmed();
        if (!address.isEmpty()) {
            _saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        }
    }
    ~PrivateSessionBus() {
        // The old address goes back before the daemon stops, so the variable does not name a dead
        // bus.
        if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", _saved);
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.terminate();
            _daemon.waitForFinished(10000);
        }
    }
    QString address;
private:
    QProcess _daemon;
    QByteArray _saved;
};

// Gives the nine permission bits without the file type. A missing file gives 0, so a comparison
// with 0600 fails for it too.
unsigned mode(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Linux lists each mapped file in /proc/self/maps, so a library loaded at run time shows up there
// by name. If the list cannot be read the answer is false.
bool keychainLibraryLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libsecret-1");
}

QString keychainFolder() { return qh::test::TempHome::current()->appData() + "/keychain"; }

} // namespace

TEST(FileSecretStore, KeepsSecretsOwnerOnlyAcrossReopening) {
    const QString path = keychainFolder() + "/secrets.json";
    ASSERT_TRUE(QDir().mkpath(keychainFolder()));
    {
        QFile loose(path);  // left behind with wide permissions by someone else
        ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
        loose.write("{}");
        loose.close();
        // The file starts as 0644, so the 0600 expected further down shows that writing through
        // the store tightens a file that already exists. The folder, made by a plain mkpath, has
        // to end as 0700.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                    | QFileDevice::ReadOther));
    }
    {
        FileSecretStore s(path);
        EXPECT_TRUE(runTask(s.write("token", "old")));
        EXPECT_TRUE(runTask(s.write("token", "t0k€n")));
        EXPECT_TRUE(runTask(s.write("other", "x")));
        EXPECT_TRUE(runTask(s.remove("other")));
        // Removing a key that does not exist counts as success.
        EXPECT_TRUE(runTask(s.remove("never-there")));
    }
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(keychainFolder()), 0700u);

    // A new object has nothing in memory, so these answers come from the disk.
    FileSecretStore reopened(path);
    EXPECT_EQ(runTask(reopened.read("token")), QString("t0k€n"));
    EXPECT_EQ(runTask(reopened.read("other")), std::nullopt);
    EXPECT_EQ(runTask(reopened.keys()), QStringList({"token"}));
    EXPECT_TRUE(runTask(reopened.removeAll()));
    // removeAll deletes the file itself instead of leaving an empty map, and reading afterwards is
    // simply "not found".
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(runTask(reopened.read("token")), std::nullopt);
}

TEST(FileSecretStore, GarbageFileReadsAsEmptyAndIsReplacedOnWrite) {
    const QString path = keychainFolder() + "/secrets.json";
    ASSERT_TRUE(QDir().mkpath(keychainFolder()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not json at all {");
    f.close();

    FileSecretStore s(path);
    EXPECT_EQ(runTask(s.read("token")), std::nullopt);
    EXPECT_TRUE(runTask(s.write("token", "v")));
    // Reading through a fresh store shows that the write left a valid file in place of the
    // garbage.
    EXPECT_EQ(runTask(FileSecretStore(path).read("token")), QString("v"));
}

TEST(SecretStore, CurrentStoreCanBeReplacedAndPutBack) {
    MemorySecretStore memory;
    // The store is registered by address and lives on this test's stack, so it has to be
    // unregistered before the test returns.
    SecretStore::setCurrent(&memory);
    EXPECT_EQ(&SecretStore::current(), &memory);
    EXPECT_TRUE(runTask(SecretStore::current().write("a", "1")));
    EXPECT_TRUE(runTask(SecretStore::current().write("b", "2")));
    EXPECT_EQ(runTask(memory.read("a")), QString("1"));
    EXPECT_EQ(runTask(memory.keys()), QStringList({"a", "b"}));

    memory.setRefusing(true);  // a locked keychain
    EXPECT_EQ(runTask(memory.read("a")), std::nullopt);
    EXPECT_FALSE(runTask(memory.write("a", "3")));
    EXPECT_FALSE(runTask(memory.remove("a")));
    memory.setRefusing(false);
    // The value is still "1": refusing hid the contents without losing them, and the refused write
    // of "3" left no trace.
    EXPECT_EQ(runTask(memory.read("a")), QString("1"));
    EXPECT_TRUE(runTask(memory.removeAll()));
    EXPECT_TRUE(runTask(memory.keys()).isEmpty());

    // Null means "no replacement", after which current() hands out the system store.
    SecretStore::setCurrent(nullptr);
    auto *system = dynamic_cast<SystemSecretStore *>(&SecretStore::current());
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->fallbackFilePath().startsWith(qh::test::TempHome::current()->appData() + "/"))
        << "the system store was made for another data folder";
    SecretStore::setCurrent(nullptr);
}

TEST(SystemSecretStore, WithoutASecretServiceFallsBackToTheOwnerOnlyFileAndSaysSoOnce) {
    PrivateSessionBus bus;
    SCOPED_TRACE(bus.address.isEmpty() ? "no session bus" : "session bus without a secret service");
    const QString secret = QStringLiteral("rt-5ecret-value-§");
    // Installed before the store is made, so messages from its constructor are caught as well.
    LogCapture log;
    {
        SystemSecretStore store(QStringLiteral("Quarnhold-test"), keychainFolder());
        EXPECT_TRUE(runTask(store.write("zq_desktop_refresh_token", secret)));
        EXPECT_TRUE(store.usesFallback());
        EXPECT_TRUE(runTask(store.write("zq_account_vault_key_v1", "key")));
        EXPECT_EQ(runTask(store.read("zq_desktop_refresh_token")), secret);
        EXPECT_EQ(runTask(store.read("missing")), std::nullopt);
        // The keys come back sorted, not in the order they were written.
        EXPECT_EQ(runTask(store.keys()), QStringList({"zq_account_vault_key_v1", "zq_desktop_refresh_token"}));
        EXPECT_EQ(mode(store.fallbackFilePath()), 0600u);
    }
    // Two writes, three reads and a key listing went through the fallback, yet only one line may
    // announce it.
    EXPECT_EQ(log.lines.filter("[keychain]").size(), 1) << log.lines.join('\n').toStdString();
    for (const QString &line : log.lines) EXPECT_FALSE(line.contains(secret)) << "the secret reached the log";

    // The next run finds what this one kept, and can delete everything.
    SystemSecretStore next(QStringLiteral("Quarnhold-test"), keychainFolder());
    EXPECT_EQ(runTask(next.read("zq_desktop_refresh_token")), secret);
    EXPECT_TRUE(runTask(next.remove("zq_desktop_refresh_token")));
    EXPECT_EQ(runTask(next.read("zq_desktop_refresh_token")), std::nullopt);
    EXPECT_TRUE(runTask(next.removeAll()));
    EXPECT_TRUE(runTask(next.keys()).isEmpty());
}

// Kept before the next test: once loaded, the library stays for the rest of the process.
TEST(SystemSecretStore, WithNoKeychainOnTheBusTheKeychainLibraryIsNeverLoaded) {
    // A library loaded earlier would still be mapped and make the last expectation fail for no
    // fault of this store.
    if (keychainLibraryLoaded()) GTEST_SKIP() << "an earlier test in this process loaded it";
    PrivateSessionBus bus;
    SystemSecretStore store(QStringLiteral("Quarnhold-test"), keychainFolder());
    EXPECT_EQ(runTask(store.read("zq_desktop_refresh_token")), std::nullopt);
    EXPECT_TRUE(store.usesFallback());
    EXPECT_TRUE(runTask(store.write("zq_desktop_refresh_token", "rt")));
    EXPECT_EQ(runTask(store.read("zq_desktop_refresh_token")), "rt");
    EXPECT_FALSE(keychainLibraryLoaded());
}

TEST(SystemSecretStore, AKeychainNameOnTheBusIsStillAskedThroughTheLibrary) {
    PrivateSessionBus bus;
    if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
    // Qt creates this connection on first use and then keeps it. If an earlier test made it
    // against another address, the store could not see the name registered below.
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "this process's session bus was made earlier";
    // Owns the name and answers nothing else: the library is asked, hears no service, and
    // the store falls back as before.
    QDBusConnection owner = QDBusConnection::connectToBus(bus.address, QStringLiteral("keychain-owner"));
    // The name is held by a second connection, so to the store it looks like a service run by
    // someone else.
    ASSERT_TRUE(owner.registerService(QStringLiteral("org.freedesktop.secrets")));
    {
        SystemSecretStore store(QStringLiteral("Quarnhold-test"), keychainFolder());
        EXPECT_EQ(runTask(store.read("zq_desktop_refresh_token")), std::nullopt);
        EXPECT_TRUE(keychainLibraryLoaded());
    }
    // Qt keeps a named connection until it is told to drop it, so this one is closed before the
    // bus goes away.
    QDBusConnection::disconnectFromBus(QStringLiteral("keychain-owner"));
}
