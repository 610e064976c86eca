/*
 * Tests the local object storage from its references and uploads to the HTTP server that serves
 * download links. The parameterized fixture runs most cases twice, with the object index in SQLite
 * and in PostgreSQL, over a data folder inside the temporary home. A typical case uploads through
 * put(), asks for a link and fetches it with a plain HTTP client, so that what the index recorded
 * and what the server sends are compared. Failures are checked by their error codes, taken from
 * awaited tasks by storageFailureCode() and from direct calls by throwCode(). The plain tests at
 * the end cover link shapes, port keeping and opening the index ahead.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>
#include <httplib.h>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_link_mender.h"
#include "platform/cloud/storage/upload_task.h"
#include "postgres_test_database.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform::cloud;

namespace {

struct Fetched {
    // Stays 0 when no answer came at all, so it cannot be mistaken for an HTTP status.
    int status = 0;
    std::string body;
    std::string contentType;
    std::string contentRange;
};

Fetched fetch(const QString &url, const httplib::Headers &headers = {}) {
    const QUrl u(url);
    httplib::Client client(u.host().toStdString(), u.port(80));
    // Path and query are sent in their encoded form. Decoding %2F would turn an object's single
    // path segment into several and change which address is asked for.
    const QString target = u.path(QUrl::FullyEncoded) + (u.hasQuery() ? "?" + u.query(QUrl::FullyEncoded) : QString());
    auto res = client.Get(target.toStdString(), headers);
    if (!res) return {};
    return {res->status, res->body, res->get_header_value("Content-Type"), res->get_header_value("Content-Range")};
}

// Runs the task to its end and gives the code it failed with, or "(no error)" if it succeeded. It
// also checks that the error names the storage service. Exceptions of other types pass through and
// fail the test.
template <typename T>
QString storageFailureCode(QCoro::Task<T> task) {
    try {
        test::runTask(std::move(task));
    } catch (const CloudException &e) {
        EXPECT_EQ(e.service(), CloudService::Storage);
        return e.code();
    }
    return QStringLiteral("(no error)");
}

// The same for calls that throw at once and do not return a task.
QString throwCode(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const CloudException &e) {
        return e.code();
    }
    return QStringLiteral("(no error)");
}

// Every case runs with the index in SQLite beside the files and in PostgreSQL (a server's store).
class CloudStorageTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The parameter is true for PostgreSQL. When no database can be had the case is skipped
        // before storage is opened, so storage stays null and the body does not run.
        if (GetParam()) {
            database = std::make_unique<PostgresTestDatabase>();
            if (!database->ok()) GTEST_SKIP() << database->why().toStdString();
        }
        storage = open();
    }
    // Opens a storage on the same folder and, for PostgreSQL, the same database each time, so a
    // test can call it again to play a restart.
    std::unique_ptr<CloudStorage> open() {
        StorageSettings settings;
        if (database) settings.store = database->uri();
        return std::make_unique<CloudStorage>(dataDir, std::move(settings));
    }

    // Declared before storage and therefore destroyed after it: the index connection is gone
    // before the test database is.
    std::unique_ptr<PostgresTestDatabase> database;
    QString dataDir = test::TempHome::current()->path() + "/cloud";
    std::unique_ptr<CloudStorage> storage;

    // Uploads and waits for the end, returning the metadata that was recorded.
    StorageMetadata put(const QString &path, const QByteArray &bytes, SettableMetadata meta = {}) {
        return test::runTask(storage->ref(path).putData(bytes, std::move(meta))->result());
    }
    // Where an object's bytes lie on disk: the bucket is a folder and the object's path continues
    // below it.
    QString objectFile(const QString &path) const {
        return dataDir + "/storage/" + storage->bucket() + "/" + path;
    }
};

} // namespace

TEST_P(CloudStorageTest, ReferencesNavigateAndRefuseBadPaths) {
    // Slashes at both ends are dropped, so this is the same place as "users/u1".
    const StorageReference r = storage->ref("/users/u1/");
    EXPECT_EQ(r.fullPath(), "users/u1");
    const StorageReference c = r.child("photos/cat.png");
    EXPECT_EQ(c.fullPath(), "users/u1/photos/cat.png");
    EXPECT_EQ(c.name(), "cat.png");
    EXPECT_EQ(c.bucket(), storage->bucket());
    EXPECT_EQ(c.toString(), "gs://" + storage->bucket() + "/users/u1/photos/cat.png");
    EXPECT_EQ(c.parent()->fullPath(), "users/u1/photos");
    EXPECT_TRUE(c.root().isRoot());
    // The root has no parent, which ends any walk upwards.
    EXPECT_FALSE(c.root().parent());

    // Each path is tried from the root and as a child, because child() must not let through what
    // ref() refuses.
    for (const char *bad : {"../x", "a/../../x", "a//b", "a\\b", "./a"}) {
        EXPECT_EQ(throwCode([&] { storage->ref(bad); }), "invalid-argument") << bad;
        EXPECT_EQ(throwCode([&] { r.child(bad); }), "invalid-argument") << bad;
    }
    // The root names no object. Making the reference is allowed; the operation is what fails, and
    // through its task.
    EXPECT_EQ(storageFailureCode(storage->ref().getDownloadURL()), "invalid-root-operation");
}

TEST_P(CloudStorageTest, PutRecordsMetadataAndReportsProgress) {
    // 600 KiB is more than the upload moves in one step, so the progress signal comes at least
    // twice.
    const QByteArray bytes(600 * 1024, 'x');
    SettableMetadata meta;
    meta.cacheControl = "public, max-age=60";
    meta.customMetadata = {{"owner", "u1"}};
    auto task = storage->ref("users/u1/cat.png").putData(bytes, meta);
    QList<std::pair<qint64, qint64>> steps;
    // Connected before the event loop runs, or the first steps could be missed.
    QObject::connect(task.get(), &UploadTask::progress, [&](qint64 done, qint64 total) { steps.append({done, total}); });
    EXPECT_EQ(task->stateName(), "running");
    const StorageMetadata m = test::runTask(task->result());
    EXPECT_EQ(test::runTask(task->result()).md5Hash, m.md5Hash) << "a later wait gets the same metadata";
    EXPECT_EQ(test::runTask(task->result()).fullPath, "users/u1/cat.png");

    EXPECT_EQ(task->stateName(), "success");
    ASSERT_GE(steps.size(), 2) << "a large upload reports progress more than once";
    // Strictly rising, so no step may be reported twice, the last included.
    for (qsizetype i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i].first, steps[i - 1].first);
    EXPECT_EQ(steps.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    EXPECT_EQ(task->bytesTransferred(), bytes.size());

    EXPECT_EQ(m.fullPath, "users/u1/cat.png");
    EXPECT_EQ(m.name, "cat.png");
    EXPECT_EQ(m.size, bytes.size());
    EXPECT_EQ(m.contentType, "image/png") << "inferred from the extension";
    EXPECT_EQ(m.cacheControl, "public, max-age=60");
    EXPECT_EQ(m.customMetadata.value("owner"), "u1");
    // The hash is kept as base64 of the 16 raw bytes and not as hex digits.
    EXPECT_EQ(m.md5Hash, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64()));
    EXPECT_EQ(test::runTask(storage->ref("users/u1/cat.png").getMetadata()).md5Hash, m.md5Hash);

    SettableMetadata typed;
    typed.contentType = "audio/wav";
    EXPECT_EQ(put("a/sound.png", "RIFF", typed).contentType, "audio/wav") << "an explicit type wins";
    // Without an extension or an explicit type there is nothing to infer from, so the generic type
    // is used.
    EXPECT_EQ(put("a/blob", "??").contentType, "application/octet-stream");
}

TEST_P(CloudStorageTest, DownloadUrlsHaveTheExpectedShapeAndServeTheObject) {
    put("users/u1/My song (1).mp3", "ID3-bytes-0123456789");
    const QString url = test::runTask(storage->ref("users/u1/My song (1).mp3").getDownloadURL());

    const QUrl u(url);
    EXPECT_TRUE(url.startsWith(storage->downloadBase().toString()));
    // The object's whole path has to fit after /o/ with its slashes encoded, which is how the
    // bucket and the object are told apart.
    const auto match = QRegularExpression("^/v0/b/([^/]+)/o/(.+)$").match(u.path(QUrl::FullyEncoded));
    ASSERT_TRUE(match.hasMatch()) << url.toStdString();
    EXPECT_EQ(match.captured(1), storage->bucket());
    EXPECT_EQ(match.captured(2), "users%2Fu1%2FMy%20song%20(1).mp3");
    EXPECT_EQ(QUrlQuery(u).queryItemValue("alt"), "media");
    EXPECT_FALSE(QUrlQuery(u).queryItemValue("token").isEmpty());

    Fetched whole = fetch(url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "ID3-bytes-0123456789");
    EXPECT_EQ(whole.contentType, "audio/mpeg");

    // Both ends of a range count: bytes 4 to 8 of "ID3-bytes-0123456789" are the five letters
    // "bytes", out of a total of 20.
    Fetched part = fetch(url, {{"Range", "bytes=4-8"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "bytes");
    EXPECT_EQ(part.contentRange, "bytes 4-8/20");

    // Makes the server act like one without range support: the full body with status 200, which
    // clients must be able to tell from a 206.
    storage->setIgnoreRange(true);
    Fetched ignored = fetch(url, {{"Range", "bytes=4-8"}});
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body, "ID3-bytes-0123456789");
    EXPECT_TRUE(ignored.contentRange.empty());

    QUrlQuery wrong(u);
    // The rest of the query stays, so the missing token is the only reason for the refusal.
    // Because alt=media is still there, a guessed token can be appended with "&".
    wrong.removeAllQueryItems("token");
    QUrl noToken = u;
    noToken.setQuery(wrong);
    EXPECT_EQ(fetch(noToken.toString(QUrl::FullyEncoded)).status, 403);
    EXPECT_EQ(fetch(noToken.toString(QUrl::FullyEncoded) + "&token=guess").status, 403);
}

TEST_P(CloudStorageTest, PublicObjectsAreServedWithoutAToken) {
    SettableMetadata flagged;
    flagged.customMetadata = {{"public", "true"}};
    put("users/u1/shared.json", "{}", flagged);
    // Carries no flag: this object is public because of the folder it is in.
    put("character_display_images/hero.png", "png");
    put("users/u1/private.png", "secret");

    for (const char *path : {"users/u1/shared.json", "character_display_images/hero.png"}) {
        const QString url = storage->publicUrlFor(path);
        EXPECT_FALSE(url.contains("token=")) << path;
        EXPECT_EQ(fetch(url).status, 200) << path;
    }
    // A private object answers 403, while a missing one in a public folder answers 404.
    EXPECT_EQ(fetch(storage->publicUrlFor("users/u1/private.png")).status, 403);
    EXPECT_EQ(fetch(storage->publicUrlFor("character_display_images/missing.png")).status, 404);
}

TEST_P(CloudStorageTest, RefFromUrlAcceptsOwnAddressesOnly) {
    // The space and the ampersand have to survive encoding into the link and decoding back out of
    // it.
    put("a b/c&d.png", "x");
    const QString tokenUrl = test::runTask(storage->ref("a b/c&d.png").getDownloadURL());
    EXPECT_EQ(storage->refFromURL(tokenUrl).fullPath(), "a b/c&d.png");
    EXPECT_EQ(storage->refFromURL(storage->publicUrlFor("a b/c&d.png")).fullPath(), "a b/c&d.png");
    const StorageReference gs = storage->refFromURL("gs://other-bucket.example.com/x/y.txt");
    EXPECT_EQ(gs.bucket(), "other-bucket.example.com");
    EXPECT_EQ(gs.fullPath(), "x/y.txt");

    const QUrl base = storage->downloadBase();
    const QString host = base.host();
    const QString port = QString::number(base.port());
    // The part that would be accepted after the right scheme, host and port. The addresses built
    // on it below are wrong in front of it only.
    const QString good = "/v0/b/" + storage->bucket() + "/o/a%2Fb.png?alt=media";
    // Most entries break one thing: the scheme, the port, the version in the path, an encoded step
    // upwards, an empty object name, a bad bucket name or a user name before the host. The port is
    // moved by one, so that an address on the same machine alone is not enough.
    const QString foreign[] = {
        "https://example.com" + good,
        "http://" + host + ":" + QString::number(base.port() + 1) + good,
        "https://" + host + ":" + port + good,
        "http://" + host + ":" + port + "/v1/b/" + storage->bucket() + "/o/a.png",
        "http://" + host + ":" + port + "/v0/b/" + storage->bucket() + "/o/a%2F..%2Fb.png",
        "http://" + host + ":" + port + "/v0/b/" + storage->bucket() + "/o/",
        "http://" + host + ":" + port + "/v0/b/../o/a.png",
        "http://user@" + host + ":" + port + good,
        "gs://",
        "gs://UPPER/x",
        "gs://b..x/y",
        "gs://bucket.example.com/a/../b",
        "not a url",
        "file:///etc/passwd",
    };
    for (const QString &url : foreign) EXPECT_EQ(throwCode([&] { storage->refFromURL(url); }), "invalid-url") << url.toStdString();
}

TEST_P(CloudStorageTest, DeleteThroughADownloadUrlAndMissingObjects) {
    put("d/x.txt", "x");
    // Taken while the object exists, as asking for a link to a missing object fails, as the end of
    // this test shows.
    const QString url = test::runTask(storage->ref("d/x.txt").getDownloadURL());
    test::runTask(storage->refFromURL(url).deleteObject());
    EXPECT_FALSE(QFile::exists(objectFile("d/x.txt")));
    // The old token is still in the link, yet the answer is 404 because the object itself is gone.
    EXPECT_EQ(fetch(url).status, 404);

    // Deleting twice is an error and not a silent success.
    EXPECT_EQ(storageFailureCode(storage->ref("d/x.txt").deleteObject()), "object-not-found");
    EXPECT_EQ(storageFailureCode(storage->ref("d/x.txt").getMetadata()), "object-not-found");
    EXPECT_EQ(storageFailureCode(storage->ref("d/x.txt").getDownloadURL()), "object-not-found");
}

TEST_P(CloudStorageTest, CancelledFailedAndPausedUploads) {
    // At 2 MiB the upload needs several steps, so the cancel from the first progress signal lands
    // in the middle of it.
    auto cancelled = storage->ref("up/cancel.bin").putData(QByteArray(2 * 1024 * 1024, 'c'));
    QObject::connect(cancelled.get(), &UploadTask::progress, cancelled.get(), [&](qint64, qint64) { cancelled->cancel(); });
    EXPECT_EQ(storageFailureCode(cancelled->result()), "canceled");
    EXPECT_EQ(cancelled->stateName(), "canceled");
    // Some bytes had moved before the cancel, so there was partial data to clear away.
    EXPECT_GT(cancelled->bytesTransferred(), 0);

    // Set before the upload is started, as it applies to the next put.
    storage->failNext(CloudStorage::Operation::Put, "quota-exceeded");
    auto failed = storage->ref("up/fail.bin").putData("data");
    EXPECT_EQ(storageFailureCode(failed->result()), "quota-exceeded");
    EXPECT_EQ(failed->stateName(), "error");

    // A missing source file does not throw from putFile(); the error arrives with the result.
    auto missingFile = storage->ref("up/file.bin").putFile(dataDir + "/no-such-file");
    EXPECT_EQ(storageFailureCode(missingFile->result()), "invalid-argument");

    for (const char *path : {"up/cancel.bin", "up/fail.bin", "up/file.bin"}) {
        EXPECT_EQ(storageFailureCode(storage->ref(path).getMetadata()), "object-not-found") << path;
        EXPECT_FALSE(QFile::exists(objectFile(path))) << path;
    }
    // Hidden files are listed too, since a half-written upload may lie under a hidden name.
    EXPECT_TRUE(QDir(objectFile("up")).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no temporary file is left";

    auto paused = storage->ref("up/paused.bin").putData(QByteArray(600 * 1024, 'p'));
    bool pausedOnce = false;
    QObject::connect(paused.get(), &UploadTask::progress, paused.get(), [&](qint64, qint64) {
        // Asks again at the next step if pause() was refused, and stops asking once it was
        // accepted; otherwise the upload would be paused again after resume().
        if (!pausedOnce) pausedOnce = paused->pause();
    });
    ASSERT_TRUE(test::waitUntil([&] { return pausedOnce; }));
    // Lets steps that were already queued run out before the state and the byte count are read.
    // The second drain then gives a wrongly running upload the chance to move.
    test::drainEvents();
    EXPECT_EQ(paused->stateName(), "paused");
    const qint64 sofar = paused->bytesTransferred();
    test::drainEvents();
    EXPECT_EQ(paused->bytesTransferred(), sofar) << "nothing moves while paused";
    EXPECT_TRUE(paused->resume());
    EXPECT_EQ(test::runTask(paused->result()).size, 600 * 1024);
}

TEST_P(CloudStorageTest, PutFileStoresTheFileAndAnOverwriteKeepsTheToken) {
    const QString local = dataDir + "/local.json";
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"a":1})");
    f.close();
    const StorageMetadata m = test::runTask(storage->ref("docs/blob").putFile(local)->result());
    // The text {"a":1} is seven bytes long.
    EXPECT_EQ(m.size, 7);
    const QString url = test::runTask(storage->ref("docs/blob").getDownloadURL());
    EXPECT_EQ(fetch(url).body, R"({"a":1})");

    // Links already handed out must keep working after an overwrite, so the second upload has to
    // take over the first one's token.
    put("docs/blob", "second");
    EXPECT_EQ(test::runTask(storage->ref("docs/blob").getDownloadURL()), url);
    EXPECT_EQ(fetch(url).body, "second");
}

TEST_P(CloudStorageTest, ObjectsSurviveARestart) {
    put("keep/me.txt", "kept");
    const QString url = test::runTask(storage->ref("keep/me.txt").getDownloadURL());
    // The old storage is closed before a new one opens the same folder and index; assigning open()
    // directly would have both alive for a moment.
    storage.reset();
    storage = open();
    EXPECT_EQ(test::runTask(storage->ref("keep/me.txt").getMetadata()).size, 4);
    const QString again = test::runTask(storage->ref("keep/me.txt").getDownloadURL());
    // Only the tokens are compared, so this case does not depend on the port the server gets after
    // the restart.
    EXPECT_EQ(QUrlQuery(QUrl(again)).queryItemValue("token"), QUrlQuery(QUrl(url)).queryItemValue("token"));
    EXPECT_EQ(fetch(again).body, "kept");
}

TEST_P(CloudStorageTest, LinksCannotLeadOutOfTheBucket) {
    const QString outside = test::TempHome::current()->path() + "/outside";
    QDir().mkpath(outside);
    // Nothing has been uploaded yet, so the bucket's folder is made by hand to hold the link.
    QDir().mkpath(objectFile(""));
    ASSERT_TRUE(QFile::link(outside, objectFile("escape")));
    // The path looks harmless as text. Only following the link on disk shows that the file would
    // land outside the bucket.
    auto task = storage->ref("escape/x.txt").putData("owned");
    EXPECT_EQ(storageFailureCode(task->result()), "invalid-argument");
    // A refusal that came after the bytes were written would leave a file here, perhaps a hidden
    // one.
    EXPECT_TRUE(QDir(outside).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(storageFailureCode(storage->ref("escape/x.txt").getMetadata()), "object-not-found");
}

// Bool() yields false and true, and the names printed for them match the choice made in SetUp().
INSTANTIATE_TEST_SUITE_P(Index, CloudStorageTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(CloudStorageBase, ConfiguredBaseShapesUrlsAndIsTheOnlyHostAccepted) {
    StorageSettings settings;
    // A base with a path of its own, so that a link has to keep "/storage" in front of the usual
    // /v0/b part.
    settings.downloadBase = QUrl("https://files.quarnhold.test/storage");
    CloudStorage storage(test::TempHome::current()->path() + "/cloud", settings);
    EXPECT_EQ(storage.publicUrlFor("character_display_images/a b.png"),
              "https://files.quarnhold.test/storage/v0/b/" + storage.bucket() + "/o/character_display_images%2Fa%20b.png?alt=media");
    EXPECT_EQ(storage.refFromURL("https://files.quarnhold.test:443/storage/v0/b/" + storage.bucket() + "/o/x%2Fy?alt=media&token=t")
                  .fullPath(),
              "x/y")
        << "an explicit default port is the same address";
    // Once a base is configured, even the address the server really listens on is refused in
    // links.
    EXPECT_EQ(throwCode([&] { storage.refFromURL(storage.serverAddress().toString() + "/v0/b/" + storage.bucket() + "/o/x"); }),
              "invalid-url");
}

TEST(StorageLinkMender, RewritesOnlyLoopbackDownloadLinksOfAnotherPort) {
    // The address links should lead to, so port 5000 counts as current and other loopback ports as
    // stale.
    const QString now = "http://127.0.0.1:5000";
    const QString obj = "/v0/b/bkt.example.com/o/users%2Fu1%2Fp.png?alt=media&token=t-1";
    struct Case {
        QString text;
        QString expected;  // empty: untouched
    };
    const Case cases[] = {
        {"http://127.0.0.1:60583" + obj, now + obj},
        {"http://localhost:60583" + obj, now + obj},
        {"http://[::1]:60583" + obj, now + obj},
        {"![p](http://127.0.0.1:1" + obj + ") and http://127.0.0.1:2/v0/b/b/o/x", "![p](" + now + obj + ") and " + now + "/v0/b/b/o/x"},
        {now + obj, {}},
        {"http://localhost:5000" + obj, {}},
        {"http://127.0.0.1:60583/api/v1/x/v0/b/y", {}},
        {"http://127.0.0.1:60583/v0/b/", {}},
        {"https://127.0.0.1:60583" + obj, {}},
        {"http://127.0.0.10:60583" + obj, {}},
        {"http://example.com:60583" + obj, {}},
        {"no link at all", {}},
    };
    const StorageLinkMender mender{QUrl(now)};
    for (const Case &c : cases) {
        QString text = c.text;
        // mend() changes the text in place and returns whether it did, so both are checked: an
        // untouched text must give false and stay equal.
        EXPECT_EQ(mender.mend(text), !c.expected.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(text, c.expected.isEmpty() ? c.text : c.expected) << c.text.toStdString();
    }

    QString link = now + obj;
    EXPECT_TRUE(StorageLinkMender(QUrl("https://files.quarnhold.test/storage/")).mend(link))
        << "with a configured base even today's loopback links point at it";
    // The slash at the end of the base is not doubled in front of /v0/b.
    EXPECT_EQ(link, "https://files.quarnhold.test/storage" + obj);
}

// Documents keep download links, so the server must come back where it was, and never
// share its port with another live server (the HTTP library's default would allow that).
TEST(CloudStorageServer, KeepsItsPortAcrossRestartsAndNeverSharesIt) {
    const QString home = test::TempHome::current()->path();
    auto storage = std::make_unique<CloudStorage>(home + "/a");
    const int port = storage->serverAddress().port();
    ASSERT_GT(port, 0);
    test::runTask(storage->ref("x.txt").putData("first")->result());
    const QString url = test::runTask(storage->ref("x.txt").getDownloadURL());
    // Two rounds, because the second shows that a restarted server keeps the port as well as the
    // first one did.
    for (int restart = 0; restart < 2; ++restart) {
        // The running server must let go of the port first. Making the new one while the old still
        // lives would force it onto another port.
        storage.reset();
        storage = std::make_unique<CloudStorage>(home + "/a");
        EXPECT_EQ(storage->serverAddress().port(), port) << "restart " << restart;
        EXPECT_EQ(fetch(url).body, "first");
    }

    // Asks outright for the port the first server is using.
    StorageSettings samePort;
    samePort.port = port;
    {
        CloudStorage other(home + "/b", samePort);
        EXPECT_GT(other.serverAddress().port(), 0);
        EXPECT_NE(other.serverAddress().port(), port) << "a port in use is not shared";
        // If the port were shared, the system could hand a connection to either server, and a
        // single request might reach the right one by luck.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(fetch(url).body, "first") << "every request reaches the first server";
    }

    // Someone else holds the kept port at a start: that run serves elsewhere, and the next
    // start goes back to the kept port rather than to the stand-in.
    storage.reset();
    {
        // Opened while the first storage is closed, so this time it does get the port it asks for.
        // It must outlive the start of the displaced one.
        CloudStorage squatter(home + "/b", samePort);
        ASSERT_EQ(squatter.serverAddress().port(), port);
        CloudStorage displaced(home + "/a");
        EXPECT_GT(displaced.serverAddress().port(), 0);
        EXPECT_NE(displaced.serverAddress().port(), port);
    }
    // Both servers of the scope are gone, so the port is free again.
    CloudStorage back(home + "/a");
    EXPECT_EQ(back.serverAddress().port(), port);
    EXPECT_EQ(fetch(url).body, "first");
}

// Start-up opens the index on a worker: the storage made next for that folder takes it, one made
// for another folder opens its own, and a folder that cannot hold an index fails as it does
// without the worker.
TEST(CloudStorageIndex, OpenedAheadServesOnlyTheStorageOfItsFolder) {
    const QString home = test::TempHome::current()->path();
    const QString kept = home + "/kept", other = home + "/other";
    {
        // Leaves an object in the folder, by which an index opened later can be recognized.
        CloudStorage earlier(kept);
        test::runTask(earlier.ref("a.txt").putData("one")->result());
    }
    CloudStorage::openIndexAhead(kept);
    {
        CloudStorage again(kept);
        // Size 3 is that of "one", so the index opened ahead is the one belonging to this folder.
        EXPECT_EQ(test::runTask(again.ref("a.txt").getMetadata()).size, 3);
        test::runTask(again.ref("b.txt").putData("two!")->result());
    }
    // The next storage is made for a different folder on purpose. It must find "two!", 4 bytes, in
    // its own index and not be given the one opened for other.
    CloudStorage::openIndexAhead(other);
    CloudStorage notAhead(kept);
    EXPECT_EQ(test::runTask(notAhead.ref("b.txt").getMetadata()).size, 4);
    CloudStorage fresh(other);
    // An empty index answers that the object is missing. Finding a.txt here would mean that the
    // index of the kept folder had been handed over.
    EXPECT_EQ(storageFailureCode(fresh.ref("a.txt").getMetadata()), "object-not-found");

    const QString blocked = home + "/blocked";
    QDir().mkpath(blocked);
    // A plain file stands where the storage folder has to go, so the folder cannot be created.
    QFile file(blocked + "/storage");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Tried first without the worker and then with it, as a failure on the worker has to reach the
    // constructor too instead of being lost.
    EXPECT_ANY_THROW(CloudStorage{blocked});
    CloudStorage::openIndexAhead(blocked);
    EXPECT_ANY_THROW(CloudStorage{blocked});
}

TEST_P(CloudStorageTest, ListsAFoldersObjectsInTheOrderOfTheirPaths) {
    // Byte order, as SQLite compares text: upper case before lower, "-" before "/", accents last.
    for (const char *path : {"a/é.txt", "a/b.txt", "a/B.txt", "a-c.txt", "a/c/d.txt", "ab.txt"}) put(QString::fromUtf8(path), "x");
    QStringList paths;
    // The slash at the end of the prefix keeps out "a-c.txt" and "ab.txt", which only begin with
    // the same letter. Objects in deeper folders, such as a/c/d.txt, are included.
    for (const StorageMetadata &m : storage->objectsUnder(storage->bucket(), "a/")) paths << m.fullPath;
    // By first byte after "a/" this is B (0x42), b (0x62), c (0x63) and then é, whose UTF-8 form
    // starts with 0xC3. Both index stores must agree on it, whatever the database's own sorting
    // rules are.
    EXPECT_EQ(paths, (QStringList{"a/B.txt", "a/b.txt", "a/c/d.txt", QString::fromUtf8("a/é.txt")}));
    test::runTask(storage->ref("a/b.txt").deleteObject());
    // Four objects were listed and one was deleted, so the listing must follow the index as it is
    // now.
    EXPECT_EQ(storage->objectsUnder(storage->bucket(), "a/").size(), 3);
}
