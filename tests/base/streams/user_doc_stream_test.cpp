/*
 * Runs UserDocStream against a local database in a temporary home and a test sign-in service, with
 * time on a manual clock. An admin handle writes or blocks documents from the server's side,
 * signing in chooses whose document is followed, and a Watcher records the snapshots and errors
 * that come through watch(). Changes travel through the event loop in several steps, so each test
 * settles before it looks at the result. The stream is shared by the whole process, so the fixture
 * clears it between tests.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "cloud_admin.h"
#include "cloud_auth_admin.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform::cloud;
using namespace std::chrono_literals;

namespace {

class UserDocStreamTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // The order of these members matters: the two admin helpers are built from the project and the
    // database declared before them. Members are destroyed only after the destructor body, so the
    // database is still there while the registry is cleared.
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    CloudDb db{test::TempHome::current()->path() + QStringLiteral("/clouddb")};
    test::CloudAdmin admin{db};

    UserDocStreamTest() { AppCloud::setDb(&db); }
    ~UserDocStreamTest() override {
        // The shared stream goes with the process state, before the database it listens to.
        platform::Registry::instance().clear();
        AppCloud::setDb(nullptr);
        CloudProject::shutdown();
    }

    // Creates the account only when it is absent, so a test can sign the same person in again
    // after signing out. It returns once the sign-in has finished.
    void signIn(const QString &uid) {
        if (!authAdmin.user(uid)) authAdmin.createUser(uid);
        test::runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(uid)));
    }
    static void settle() {
        // A delivered event may queue another one, so a single drain could stop halfway through a
        // chain. Ten passes give it room and still end if something keeps queueing.
        for (int i = 0; i < 10; ++i) test::drainEvents();
    }
    void advance(platform::Micros d) {
        clock->advance(d);
        settle();
    }
};

// "uid:name" for each snapshot a watcher saw.
struct Watcher {
    QStringList seen;
    QStringList errors;
    platform::Subscription watch() {
        // A document without a name, or no document at all, is written as the id and a colon, such
        // as "ada:", because the absent value converts to empty text.
        return UserDocStream::watch(
            [this](const DocumentSnapshot &s) { seen << s.id() + ":" + s.data().value("name").toString(); },
            [this](std::exception_ptr e) {
                try {
                    // The cloud exception is caught first so that its code, such as
                    // "permission-denied", is recorded and not its message text.
                    std::rethrow_exception(e);
                } catch (const CloudException &ex) {
                    errors << ex.code();
                } catch (const std::exception &ex) {
                    errors << QString::fromUtf8(ex.what());
                }
            });
    }
};

TEST_F(UserDocStreamTest, WatchDeliversTheSignedInPersonsDocumentAndLatestDataCachesIt) {
    admin.set("users/ada", {{"name", "Ada"}, {"currentAvatar", CloudMap{{"id", "av1"}}}});
    signIn("ada");
    EXPECT_FALSE(UserDocStream::latestData()) << "nobody has listened yet";

    Watcher w;
    auto h = w.watch();
    settle();
    EXPECT_EQ(w.seen, QStringList({"ada:Ada"}));
    admin.merge("users/ada", {{"name", "Ada L."}});
    settle();
    EXPECT_EQ(w.seen, QStringList({"ada:Ada", "ada:Ada L."}));
    ASSERT_TRUE(UserDocStream::latestData());
    EXPECT_EQ(UserDocStream::latestData()->value("name").toString(), "Ada L.");
}

TEST_F(UserDocStreamTest, LatestDataIsNullForAMissingDocument) {
    signIn("ada");
    Watcher w;
    auto h = w.watch();
    settle();
    // Watchers do receive the snapshot, but latestData() stays empty because there are no fields
    // to give.
    EXPECT_EQ(w.seen, QStringList({"ada:"})) << "a missing document is still a snapshot of the person";
    EXPECT_FALSE(UserDocStream::latestData());
}

TEST_F(UserDocStreamTest, SignOutYieldsNullAndASwitchDropsTheFormerPersonsSnapshotInFlight) {
    admin.set("users/ada", {{"name", "Ada"}});
    admin.set("users/bob", {{"name", "Bob"}});
    signIn("ada");
    Watcher w;
    auto h = w.watch();
    QStringList raw;  // the shared stream itself, before the watch filter
    // Listening next to the watcher shows what the filter in watch() removes: null and snapshots
    // of someone no longer signed in appear in this list only.
    auto hr = UserDocStream::shared().listen(
        [&raw](const UserDocStream::Value &v) { raw << (v ? v->id() : QStringLiteral("null")); });
    settle();

    test::runTask(project.auth().signOut());
    settle();
    EXPECT_EQ(raw.last(), "null");
    EXPECT_FALSE(UserDocStream::latestData());

    signIn("ada");
    settle();
    // A snapshot of ada is on its way when bob signs in (the sign-in completes inside the call).
    admin.merge("users/ada", {{"name", "Ada (late)"}});
    if (!authAdmin.user("bob")) authAdmin.createUser("bob");
    // The task is kept and the loop settled first, so ada's snapshot is delivered when bob is
    // already the current person. Settling before this call would deliver it while she still was,
    // and the filter would not be tested.
    auto signingIn = project.auth().signInWithCustomToken(authAdmin.mintCustomToken("bob"));
    settle();
    test::runTask(std::move(signingIn));

    EXPECT_EQ(raw, QStringList({"ada", "null", "ada", "ada", "bob"})) << "the late snapshot of ada did pass the stream";
    // Of the five raw events the watcher misses two: the null after signing out and the fourth
    // one, ada's late snapshot.
    EXPECT_EQ(w.seen, QStringList({"ada:Ada", "ada:Ada", "bob:Bob"}));
    ASSERT_TRUE(UserDocStream::latestData());
    EXPECT_EQ(UserDocStream::latestData()->value("name").toString(), "Bob");
}

TEST_F(UserDocStreamTest, ADeniedReadReachesWatchersAndTheStreamReconnects) {
    admin.set("users/ada", {{"name", "Ada"}});
    admin.denyPath("users/ada");
    signIn("ada");
    Watcher w;
    auto h = w.watch();
    settle();
    EXPECT_EQ(w.errors, QStringList({"permission-denied"}));
    EXPECT_EQ(UserDocStream::shared().state(), UserDocStream::Stream::State::BackingOff);

    // Access is restored before the first retry, due 2 s after the error, so that the reconnection
    // succeeds without a new watcher.
    admin.allowPath("users/ada");
    advance(2s);
    EXPECT_EQ(w.seen, QStringList({"ada:Ada"}));
}

TEST_F(UserDocStreamTest, StaysSubscribedForTwoMinutesAfterTheLastWatcher) {
    signIn("ada");
    Watcher w;
    auto h = w.watch();
    settle();
    h.cancel();
    advance(119s);
    EXPECT_EQ(UserDocStream::shared().state(), UserDocStream::Stream::State::Lingering);
    // 119 s and this one make exactly 120 s, at which the stream already lets go.
    advance(1s);
    EXPECT_EQ(UserDocStream::shared().state(), UserDocStream::Stream::State::Idle);
}

} // namespace
