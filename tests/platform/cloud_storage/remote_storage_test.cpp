/*
 * Starts a product server inside the test process and reaches its storage over HTTP from one
 * CloudStorage client per signed-in person, to check uploads, links, listing, deletion and
 * refusals. SetUp brings the server up first, because computerOf builds its clients from the
 * server's origin. Tests drive the storage coroutines to their end with runTask, and look at the
 * server's own copy through the shared CloudProject. A refusal arrives as a CloudException, which
 * remoteStorageCode turns into a comparable string.
 */
#include <gtest/gtest.h>

#include "cloud_auth_admin.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/auth/remote_auth_gateway.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/net/http.h"
#include "run_task.h"
#include "server/product_server.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform;
using namespace qh::platform::cloud;

namespace {

// Runs the task to its end and gives the code of the CloudException it throws. A task that
// succeeds gives "(no error)", so an operation that was wrongly allowed shows up as a mismatch; an
// exception of another type passes on to the test.
template <typename T>
QString remoteStorageCode(QCoro::Task<T> task) {
    try {
        test::runTask(std::move(task));
    } catch (const CloudException &e) {
        return e.code();
    }
    return QStringLiteral("(no error)");
}

// The pointer is a parameter, so it is copied into the coroutine's frame and does not depend on
// the lambda that made the call. The CloudAuth itself must outlive the task. With no one signed in
// the token is empty.
QCoro::Task<QString> remoteTokenOf(CloudAuth *auth) {
    if (!auth->currentUser()) co_return QString();
    co_return co_await auth->getIdToken();
}

// The server's storage in this process, and a computer's storage that reaches it over HTTP
// for one signed-in person.
class RemoteStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<server::ProductServer>(
            server::ProductServer::Options{0, test::TempHome::current()->appData() + "/server", &serverCloud()});
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a server
        // that did not start.
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    ~RemoteStorageTest() override {
        // The order matters: clients go before the server they point at, and the server goes
        // before the project whose address it was given. Left to the members' own destruction,
        // both would still be alive when the project shuts down.
        computers.clear();
        server.reset();
        CloudProject::shutdown();
    }
    CloudProject &serverCloud() { return CloudProject::initializeApp(); }

    // The storage's token callback holds a raw pointer to auth. Members are destroyed in reverse
    // order, so storage goes first and the pointer never dangles; keep auth declared above it.
    struct Computer {
        std::unique_ptr<CloudAuth> auth;
        std::unique_ptr<CloudStorage> storage;
    };
    // Gives the person a directory and a session of their own, creating the account on the
    // server's project if it is not there yet, then signing in with a token minted for that uid.
    // The returned reference survives later calls: the vector may move its pointers, but each
    // Computer stays where it is on the heap.
    CloudStorage &computerOf(const QString &uid) {
        const QString dir = test::TempHome::current()->appData() + "/computer-" + uid;
        auto c = std::make_unique<Computer>();
        c->auth = std::make_unique<CloudAuth>(std::make_shared<RemoteAuthGateway>(QUrl(server->origin()), dir, uid), uid);
        test::CloudAuthAdmin admin(serverCloud());
        if (!admin.user(uid)) admin.createUser(uid);
        test::runTask(c->auth->signInWithCustomToken(admin.mintCustomToken(uid)));
        StorageSettings settings;
        // Storage gets a function rather than a fixed token, so the token is asked of auth at the
        // time it is needed.
        settings.remote = RemoteStorageSettings{QUrl(server->origin()), [auth = c->auth.get()] { return remoteTokenOf(auth); }};
        c->storage = std::make_unique<CloudStorage>(dir, settings);
        computers.push_back(std::move(c));
        return *computers.back()->storage;
    }
    // Sends no sign-in of any kind, so what it can open is opened by the URL alone.
    net::Response fetch(const QString &url) { return test::runTask(net::get(QUrl(url))); }

    std::unique_ptr<server::ProductServer> server;
    std::vector<std::unique_ptr<Computer>> computers;
};

} // namespace

TEST_F(RemoteStorageTest, AnUploadIsKeptByTheServerAndItsLinkOpensFromAnywhere) {
    CloudStorage &ann = computerOf("ann");
    // 8 + 300 * 1024 = 307208 bytes, the size that the metadata and the last progress report must
    // both show.
    const QByteArray bytes = QByteArray("picture ") + QByteArray(300 * 1024, 'p');
    auto task = ann.ref("users/ann/library/a.png").putData(bytes, {QStringLiteral("image/png"), std::nullopt, {{"k", "v"}}});
    qint64 lastProgress = 0;
    // Connected before the result is awaited, and keeps only the latest count, so the check below
    // is about the final report.
    QObject::connect(task.get(), &UploadTask::progress, [&](qint64 sent, qint64) { lastProgress = sent; });
    const StorageMetadata stored = test::runTask(task->result());
    EXPECT_EQ(stored.size, bytes.size());
    EXPECT_EQ(stored.contentType, "image/png");
    EXPECT_EQ(stored.customMetadata.value("k"), "v");
    EXPECT_EQ(lastProgress, bytes.size());

    // Nothing of it on this computer; the server holds it.
    EXPECT_EQ(test::runTask(serverCloud().storage().metadata(serverCloud().storage().bucket(), "users/ann/library/a.png")).size,
              bytes.size());
    const QString link = test::runTask(ann.ref("users/ann/library/a.png").getDownloadURL());
    EXPECT_TRUE(link.startsWith(server->origin() + "/v0/b/")) << link.toStdString();
    const net::Response got = fetch(link);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, bytes);
    EXPECT_EQ(ann.refFromURL(link).fullPath(), "users/ann/library/a.png") << "a stored link reads back as its object";
    // The link's token is what opens it: without it, nothing.
    EXPECT_EQ(fetch(QUrl(link).adjusted(QUrl::RemoveQuery).toString() + "?alt=media").status, 403);

    EXPECT_EQ(test::runTask(ann.ref("users/ann/library/a.png").getMetadata()).md5Hash, stored.md5Hash);
}

TEST_F(RemoteStorageTest, ListingAndDeletingActOnThePersonsObjectsOnTheServer) {
    CloudStorage &ann = computerOf("ann");
    for (const char *path : {"users/ann/clips/1.mp4", "users/ann/clips/2.mp4", "users/ann/notes/n.txt"})
        test::runTask(ann.ref(path).putData("x")->result());
    test::runTask(computerOf("bob").ref("users/bob/clips/3.mp4").putData("y")->result());

    QStringList listed;
    for (const StorageMetadata &m : test::runTask(ann.list(ann.bucket(), "users/ann/clips/"))) listed << m.fullPath;
    // List equality includes order, so the two clips must come back in name order and the note
    // outside the prefix must be absent.
    EXPECT_EQ(listed, (QStringList{"users/ann/clips/1.mp4", "users/ann/clips/2.mp4"}));
    listed.clear();
    for (const StorageMetadata &m : test::runTask(ann.list(ann.bucket(), "users/"))) listed << m.fullPath;
    EXPECT_FALSE(listed.contains("users/bob/clips/3.mp4")) << "a wide prefix still lists only ann's";

    test::runTask(ann.ref("users/ann/clips/1.mp4").deleteObject());
    // A deleted object is gone for reads, and a second delete reports that too instead of passing
    // quietly.
    EXPECT_EQ(remoteStorageCode(ann.ref("users/ann/clips/1.mp4").getMetadata()), "object-not-found");
    EXPECT_EQ(remoteStorageCode(ann.ref("users/ann/clips/1.mp4").deleteObject()), "object-not-found");
}

TEST_F(RemoteStorageTest, APersonIsRefusedAnotherPersonsObjects) {
    CloudStorage &ann = computerOf("ann");
    CloudStorage &bob = computerOf("bob");
    test::runTask(ann.ref("users/ann/private.txt").putData("secret")->result());

    EXPECT_EQ(remoteStorageCode(bob.ref("users/ann/private.txt").getMetadata()), "permission-denied");
    EXPECT_EQ(remoteStorageCode(bob.ref("users/ann/private.txt").getDownloadURL()), "permission-denied");
    EXPECT_EQ(remoteStorageCode(bob.ref("users/ann/private.txt").deleteObject()), "permission-denied");
    EXPECT_EQ(remoteStorageCode(bob.ref("users/ann/private.txt").putData("mine now")->result()), "permission-denied");
    // A path outside "users/" is refused as well, not only one under another person's folder.
    EXPECT_EQ(remoteStorageCode(bob.ref("ann/avatars/cover.png").putData("x")->result()), "permission-denied");
    // "secret" has 6 bytes and "mine now" has 8, so the size also shows that bob's refused write
    // changed nothing.
    EXPECT_EQ(test::runTask(ann.ref("users/ann/private.txt").getMetadata()).size, 6) << "ann's object is untouched";
}
