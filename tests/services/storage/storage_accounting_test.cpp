/*
 * Checks the accounting around uploads against a loopback server: room is reserved first, a stored
 * object is attested, the grant is given back, and a deletion is reported. Requests can still be
 * on their way when a call returns, so the tests wait for them or drain events before they count.
 * StorageAccounting is used through static functions and remembers which paths it attested, so
 * tests that record an object use paths of their own.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "base/config/env_config.h"
#include "fake_server.h"
#include "message_capture.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/storage/storage_accounting.h"

using namespace qh;
using namespace std::chrono_literals;
using test::FakeServer;
using test::runTask;

namespace {

// Gives each test its own server and points the configured origin at it for the length of the
// test.
class StorageAccountingTest : public ::testing::Test {
protected:
    FakeServer server;
    // Must stay declared after `server`: members are initialised in order of declaration, and this
    // one reads the server's address. On the way out the override ends before the server does.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};

    // A snapshot of the requests received so far, so the caller has to wait or drain events first.
    int count(const char *path) const { return server.requestsTo("POST", QString::fromLatin1(path)).size(); }
};

TEST(StorageAccountingNormalize, ObjectPathsFromUrlsAndPlainPaths) {
    // An object path is taken from behind `/o/` or, on storage.googleapis.com, from behind the
    // bucket, with percent codes decoded and the query dropped. Plain paths lose outer blanks and
    // leading slashes. An empty result means that no object is named: a bucket alone, a host of
    // neither form, or a URL that cannot be parsed.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"https://host.test/v0/b/bucket/o/users%2Fada%2Flibrary%2Fab12.jpg?alt=media&token=t", "users/ada/library/ab12.jpg"},
        {"http://127.0.0.1:4000/v0/b/bucket/o/users%2Fada%2Fmy%20pic.png", "users/ada/my pic.png"},
        {"https://host.test/v0/b/bucket/o/users/ada/a.jpg", "users/ada/a.jpg"},
        {"https://storage.googleapis.com/bucket/users/ada/v.mp4", "users/ada/v.mp4"},
        {"https://STORAGE.googleapis.com/bucket/a%20b.txt", "a b.txt"},
        {"https://storage.googleapis.com/bucket", ""},
        {"https://other.example/bucket/users/ada/a.jpg", ""},
        {"https://host.test/v0/b/bucket/o", ""},
        {"  ///users/ada/a.jpg  ", "users/ada/a.jpg"},
        {"users/ada/a.jpg", "users/ada/a.jpg"},
        {"   ", ""},
        {"http://[bad", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(StorageAccounting::_normalize(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(StorageAccountingTest, ReserveRefusesOnlyOn402OrAllowedFalse) {
    // The upload is refused by a 402, or by a 200 whose `allowed` is a real false; the number 0
    // does not count. The status comes first, so a 500 still grants although its body says false.
    // Such grants carry no id, and a numeric id such as 42 is turned into text.
    const struct {
        int status;
        const char *body;
        bool refused;
        std::optional<QString> id;
    } cases[] = {
        {402, R"({"detail":"full"})", true, {}},
        {200, R"({"allowed":false,"reservation_id":"r1"})", true, {}},
        {200, R"({"allowed":true,"reservation_id":"r1"})", false, QStringLiteral("r1")},
        {200, R"({"reservation_id":42})", false, QStringLiteral("42")},
        {200, R"({"allowed":0})", false, {}},
        {200, R"([1,2])", false, {}},
        {200, "not json", false, {}},
        {500, R"({"allowed":false})", false, {}},
        {403, "", false, {}},
    };
    for (const auto &c : cases) {
        // Relies on a new script for the same route replacing the earlier one; otherwise later
        // cases would still get the 402.
        server.on("POST", "/api/v2/storage/reserve").reply(c.status, c.body);
        const auto grant = runTask(StorageAccounting::reserve(10));
        EXPECT_EQ(!grant.has_value(), c.refused) << c.status << " " << c.body;
        if (grant) {
            EXPECT_EQ(grant->reservationId(), c.id) << c.status << " " << c.body;
        }
    }
    // The whole body is compared, so an additional field would fail the test as well.
    const Json sent = server.requestsTo("POST", "/api/v2/storage/reserve").last().json();
    EXPECT_EQ(sent, (Json{{"declared_bytes", 10}, {"purpose", "upload"}}));
}

TEST_F(StorageAccountingTest, ReserveSendsNegativeSizesAsZeroAndFileLengths) {
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r"})");
    runTask(StorageAccounting::reserve(-5));
    QTemporaryDir dir;
    QFile file(dir.filePath("clip.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    // Closing writes out the buffered bytes, so that the length looked up by file name is 1234.
    file.close();
    runTask(StorageAccounting::reserveFile(file.fileName()));
    // A file that does not exist declares 0 bytes and the request is still sent.
    runTask(StorageAccounting::reserveFile(dir.filePath("missing.bin")));
    const auto sent = server.requestsTo("POST", "/api/v2/storage/reserve");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].json()["declared_bytes"], 0);
    EXPECT_EQ(sent[1].json()["declared_bytes"], 1234);
    EXPECT_EQ(sent[2].json()["declared_bytes"], 0);
}

TEST_F(StorageAccountingTest, UnreachableServerAllowsWithAGrantThatReleasesNothing) {
    FakeServer gone;
    // The address is taken while the server runs and the server is stopped afterwards, so the
    // reserve finds nobody there. This override lies on top of the fixture's own until the test
    // ends.
    EnvConfig::ScopedOverride closed{gone.baseUrl().toString(), std::nullopt};
    gone.shutdown();
    const auto grant = runTask(StorageAccounting::reserve(100));
    ASSERT_TRUE(grant);
    EXPECT_FALSE(grant->reservationId());
    // Without an id the grant is not even marked, so `released()` tells a grant that was given
    // back from one that had nothing to give.
    grant->release();
    test::drainEvents();
    EXPECT_FALSE(grant->released()) << "nothing to return without an id";
}

TEST_F(StorageAccountingTest, GrantIsReleasedOnceAcrossCopies) {
    server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    StorageGrant grant(QStringLiteral("res-1"));
    // Copies share one released state: whichever copy is released first sends the request, and
    // later calls on either copy do nothing.
    StorageGrant copy = grant;
    grant.release();
    copy.release();
    grant.release();
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v2/storage/release"));
    // The wait above returns at the first request; draining gives a wrongly sent second one time
    // to arrive before the count.
    test::drainEvents();
    EXPECT_EQ(count("/api/v2/storage/release"), 1);
    EXPECT_EQ(server.requests().last().json(), (Json{{"reservation_id", "res-1"}}));
    EXPECT_TRUE(copy.released());

    // An empty id is treated like a missing one.
    StorageGrant empty(QString{});
    empty.release();
    test::drainEvents();
    EXPECT_EQ(count("/api/v2/storage/release"), 1) << "an empty id sends nothing";
}

TEST_F(StorageAccountingTest, RecordingTheSameObjectTwiceAttestsOnceAndReleasesBothGrants) {
    server.on("POST", "/api/v2/storage/attest").reply(200, R"({"bytes":10})");
    server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    // Normalises to users/ada/a.jpg, the same path as the plain one recorded next, so the second
    // call finds the object already taken and only gives back its grant.
    const QString url = server.url("/v0/b/bucket/o/users%2Fada%2Fa.jpg?alt=media").toString();
    StorageAccounting::record(url, "image", StorageGrant(QStringLiteral("g1")));
    StorageAccounting::record("users/ada/a.jpg", "image", StorageGrant(QStringLiteral("g2")));
    // Both releases have to be in before the attests are counted, because the first grant is
    // released only after its attest.
    ASSERT_TRUE(test::waitUntil([&] { return count("/api/v2/storage/release") == 2; }));
    EXPECT_EQ(count("/api/v2/storage/attest"), 1);
    const Json attest = server.requestsTo("POST", "/api/v2/storage/attest").first().json();
    EXPECT_EQ(attest["path"], "users/ada/a.jpg");
    EXPECT_EQ(attest["category"], "image");
    EXPECT_EQ(attest["source"], StorageAccounting::AttestSource.toStdString());
    QStringList released;
    for (const auto &r : server.requestsTo("POST", "/api/v2/storage/release"))
        released << QString::fromStdString(r.json()["reservation_id"].get<std::string>());
    // The two releases may arrive in either order, so the ids are sorted before they are compared.
    released.sort();
    EXPECT_EQ(released, QStringList({"g1", "g2"}));
    // The release of the attested grant follows its attest.
    EXPECT_EQ(server.requests().last().path, "/api/v2/storage/release");
}

TEST_F(StorageAccountingTest, SettlingAnUploadGivesTheRoomBackWhenItFailsAndRecordsItWhenStored) {
    using platform::cloud::CloudProject;
    using platform::cloud::CloudStorage;
    server.on("POST", "/api/v2/storage/attest").reply(200, R"({"bytes":3})");
    server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    CloudProject &project = CloudProject::initializeApp({});
    // Shuts the project down even when an ASSERT leaves the test early, so that the next test does
    // not inherit it. It is declared before `ref`, which is therefore destroyed first.
    struct Shutdown {
        ~Shutdown() { CloudProject::shutdown(); }
    } shutdown;
    const auto ref = project.storage().ref("users/ada/s.jpg");

    // Fails the next put alone; the second upload below goes through without a reset.
    project.storage().failNext(CloudStorage::Operation::Put);
    const StorageGrant lost(QStringLiteral("lost"));
    // The upload's error still reaches the caller, after the grant has been released. `lost` shows
    // this although settle was handed the grant as an argument, since copies share their state.
    EXPECT_ANY_THROW(runTask(StorageAccounting::settle(ref.putData("abc"), ref, "image", lost)));
    EXPECT_TRUE(lost.released());
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v2/storage/release"));
    EXPECT_EQ(server.requests().last().json(), (Json{{"reservation_id", "lost"}}));
    EXPECT_EQ(count("/api/v2/storage/attest"), 0) << "nothing stored, nothing attested";

    const StorageGrant kept(QStringLiteral("kept"));
    runTask(StorageAccounting::settle(ref.putData("abc"), ref, "image", kept));
    // The attest may reach the server after settle has returned, so its arrival is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return count("/api/v2/storage/attest") == 1; }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/storage/attest").first().json()["path"], "users/ada/s.jpg");
}

TEST_F(StorageAccountingTest, UnusablePathOnlyReleasesTheGrant) {
    server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    // The host is of neither known form, so the path normalises to empty: there is nothing to
    // attest, but the reserved room must still go back.
    StorageAccounting::record("https://other.example/bucket/a.jpg", "image", StorageGrant(QStringLiteral("g")));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v2/storage/release"));
    EXPECT_EQ(count("/api/v2/storage/attest"), 0);
}

TEST_F(StorageAccountingTest, AttestOutcomesDecideWhetherTheObjectMayBeAttestedAgain) {
    // A 404 forgets the path, so recording it again sends a second attest. After a 200 or a 500
    // the mark stays and the second record sends none.
    const struct {
        int status;
        bool staysAttested;
    } cases[] = {{200, true}, {404, false}, {500, true}};
    for (const auto &c : cases) {
        // A path per case: a late answer of the previous case must not touch this one.
        const QString path = QStringLiteral("users/ada/x%1.jpg").arg(c.status);
        server.on("POST", "/api/v2/storage/attest").reply(c.status, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        // The server is shared by all cases, so counts are compared with their value at the start
        // of the case. For 404 the attest count goes from 1 to 3, for 500 from 3 to 4.
        const int before = count("/api/v2/storage/attest");
        const int releasesBefore = count("/api/v2/storage/release");
        StorageAccounting::record(path, "image", StorageGrant(QStringLiteral("g")));
        // The grant is released once the attest has ended.
        ASSERT_TRUE(test::waitUntil([&] { return count("/api/v2/storage/release") == releasesBefore + 1; }));
        EXPECT_EQ(StorageAccounting::isAttested(path), c.staysAttested) << c.status;
        // Carries an empty grant, so this call adds no release to the count that the next case
        // starts from.
        StorageAccounting::record(path, "image", StorageGrant());
        test::drainEvents();
        if (!c.staysAttested) {
            ASSERT_TRUE(test::waitUntil([&] { return count("/api/v2/storage/attest") == before + 2; }));
        }
        // Gives an attest that should not be sent time to arrive, since its absence cannot be
        // waited for.
        test::drainEvents();
        EXPECT_EQ(count("/api/v2/storage/attest"), before + (c.staysAttested ? 1 : 2)) << c.status;
    }
}

TEST_F(StorageAccountingTest, DeletionForgetsTheAttestAndTellsTheServer) {
    server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
    server.on("POST", "/api/v2/storage/delete").reply(200, "{}");
    StorageAccounting::record("users/ada/v.mp4", "video", StorageGrant());
    // The object has to be marked as attested before the deletion, or the check that the mark is
    // gone would prove nothing.
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v2/storage/attest"));
    StorageAccounting::released("https://storage.googleapis.com/bucket/users/ada/v.mp4");
    // The mark is gone as soon as `released` returns, without waiting for the server's answer. The
    // URL and the plain path lead to the same mark.
    EXPECT_FALSE(StorageAccounting::isAttested("users/ada/v.mp4"));
    const auto del = server.waitForRequest("POST", "/api/v2/storage/delete");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->json(), (Json{{"path", "users/ada/v.mp4"}}));
    // Names no usable object, so the count of deletions below stays at 1.
    StorageAccounting::released("https://other.example/x");
    test::drainEvents();
    EXPECT_EQ(count("/api/v2/storage/delete"), 1);
}

// Each call gives up after its own limit on the clock; none of them reaches the caller.
TEST_F(StorageAccountingTest, CallsTimeOutOnTheClock) {
    // One call with its limit: `start` launches it without waiting for the end, and `gaveUp` is
    // polled. Reserve reports through a flag; the other calls hand no result back, so their log
    // lines are searched.
    struct Case {
        const char *route;
        std::chrono::milliseconds limit;
        std::function<void()> start;
        std::function<bool()> gaveUp;
    };
    std::optional<StorageGrant> reserved;
    bool reserveDone = false;
    // Keeps the running coroutine alive after `start` has returned. The variables it writes to are
    // declared before it and therefore outlive it.
    std::optional<QCoro::Task<>> reserveTask;
    test::MessageCapture capture;
    auto logged = [&](const QString &start) { return !capture.texts().filter(start).isEmpty(); };
    // Kept here so that `released()` can be asked after `record` has received the grant.
    StorageGrant attestGrant(QStringLiteral("attest-grant"));
    const Case cases[] = {
        {"/api/v2/storage/reserve", 8s,
         [&] {
             // This coroutine lambda takes parameters instead of captures: captures would live in
             // the lambda object, a temporary that is gone after this statement, while parameters
             // are kept in the coroutine's own frame.
             reserveTask.emplace([](std::optional<StorageGrant> &out, bool &done) -> QCoro::Task<> {
                 out = co_await StorageAccounting::reserve(5);
                 done = true;
             }(reserved, reserveDone));
         },
         [&] { return reserveDone; }},
        {"/api/v2/storage/release", 15s, [&] { StorageGrant(QStringLiteral("r")).release(); },
         [&] { return logged("storage release of reservation failed: "); }},
        {"/api/v2/storage/attest", 20s, [&] { StorageAccounting::record("users/ada/t.jpg", "image", attestGrant); },
         [&] { return logged("storage attest failed for users/ada/t.jpg: ") && attestGrant.released(); }},
        {"/api/v2/storage/delete", 15s, [&] { StorageAccounting::released("users/ada/gone.jpg"); },
         [&] { return logged("storage release failed for users/ada/gone.jpg: "); }},
    };
    for (const Case &c : cases) {
        // A line logged by an earlier case must not count as this one giving up.
        capture.messages.clear();
        // Has to be in place before `start`, so that the call's limit runs on this clock.
        platform::ScopedManualClock clock;
        FakeServer slow;
        slow.on("POST", c.route).never();
        slow.on("POST", "/api/v2/storage/release").reply(200, "{}");
        // The line above lets the attest case release its grant, but in the release case it
        // replaces the silent route, which is therefore set again.
        if (QString(c.route) == "/api/v2/storage/release") slow.on("POST", c.route).never();
        EnvConfig::ScopedOverride at{slow.baseUrl().toString(), std::nullopt};
        c.start();
        // Time may only move once the call is under way; the arrival of its request shows that.
        ASSERT_TRUE(slow.waitForRequest("POST", c.route)) << c.route;
        // Stops one millisecond short of the limit. For reserve that is 7999 ms, where it must
        // still be waiting, and the last step reaches 8000.
        clock->advance(c.limit - 1ms);
        test::drainEvents();
        EXPECT_FALSE(c.gaveUp()) << c.route << " gave up early";
        clock->advance(1ms);
        EXPECT_TRUE(test::waitUntil(c.gaveUp)) << c.route;
    }
    ASSERT_TRUE(reserved);
    EXPECT_FALSE(reserved->reservationId()) << "a reserve without answer allows the upload";
    // A timeout clears the mark, unlike a 500 answer, which keeps it.
    EXPECT_FALSE(StorageAccounting::isAttested("users/ada/t.jpg")) << "a failed attest may be tried again";
}

} // namespace
