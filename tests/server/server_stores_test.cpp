#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

#include "cloud_admin.h"
#include "postgres_test_database.h"
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/postgres/postgres.h"
#include "platform/time/clock.h"
#include "server/scheduler/job_claims.h"
#include "server/server_context.h"
#include "server/sign_in/device_codes.h"
#include "server/sign_in/form_tickets.h"
#include "server/sign_in/password_throttle.h"
#include "server/sign_in/refresh_token_store.h"
#include "server/tools/recall_index.h"

using namespace qh;
using platform::cloud::AuthBackend;
using platform::cloud::AuthSession;
using platform::cloud::CloudMap;
using platform::cloud::CloudUser;

namespace {

// The server's own stores, each run on SQLite (the default) and on PostgreSQL. Two objects made
// on one store stand for two server processes: on SQLite they share the folder, on PostgreSQL
// only the database (each has a folder of its own).
class ServerStoresTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (!GetParam()) return;
        database = std::make_unique<PostgresTestDatabase>();
        if (!database->ok()) GTEST_SKIP() << database->why().toStdString();
        store = database->uri();
    }
    bool postgres() const { return !store.isEmpty(); }
    QString folder(int process) const {
        const QString path = postgres() ? dir.path() + "/process" + QString::number(process) : dir.path();
        QDir().mkpath(path);
        return path;
    }

    platform::ScopedManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<PostgresTestDatabase> database;
    QString store;
};

CloudUser userNamed(const QString &uid, const QString &email) {
    CloudUser user;
    user.uid = uid;
    user.email = email;
    return user;
}

} // namespace

TEST_P(ServerStoresTest, AccountsPasswordsAndSessionsAreSharedByEveryProcess) {
    AuthBackend one(folder(1), store);
    AuthBackend two(folder(2), store);
    EXPECT_EQ(one.signingKey(), two.signingKey()) << "a token minted by one process is good at the other";
    EXPECT_GE(one.signingKey().size(), 32);

    const std::uint64_t before = two.accountsVersion();
    one.saveUser(userNamed("ada", "Ada@Example.com"));
    ASSERT_TRUE(two.userByEmail("  ada@example.COM ")) << "e-mail addresses are found whatever their case";
    EXPECT_EQ(two.user("ada")->email, "Ada@Example.com");
    EXPECT_FALSE(two.user("bob"));
    const std::uint64_t saved = two.accountsVersion();
    EXPECT_NE(saved, before) << "another process's write moves the version its caches compare";

    EXPECT_FALSE(two.passwordRecord("ada"));
    one.setPasswordRecord("ada", "scrypt$salt$hash");
    EXPECT_EQ(two.passwordRecord("ada"), "scrypt$salt$hash");

    EXPECT_EQ(two.tokenGeneration("ada"), 0);
    one.revokeTokens("ada");
    EXPECT_EQ(two.tokenGeneration("ada"), 1);
    EXPECT_NE(two.accountsVersion(), saved);

    one.setSession("app", AuthSession{"ada", platform::Timestamp::fromMicros(1'780'000'000'123'456), 1});
    const auto session = two.session("app");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->uid, "ada");
    EXPECT_EQ(session->authTime.micros(), 1'780'000'000'123'456) << "kept to the microsecond";
    EXPECT_EQ(session->generation, 1);
    one.setSession("app", AuthSession{"ada", platform::Timestamp::fromMicros(5), 2});
    EXPECT_EQ(two.session("app")->generation, 2) << "a new sign-in replaces the app's session";
    one.clearSession("app");
    EXPECT_FALSE(two.session("app"));

    one.setSession("other", AuthSession{"ada", platform::Timestamp::fromMicros(7), 1});
    EXPECT_TRUE(two.deleteUser("ada"));
    EXPECT_FALSE(one.user("ada"));
    EXPECT_FALSE(one.session("other")) << "a deleted account's sessions go with it";
    EXPECT_FALSE(two.deleteUser("ada"));
}

TEST_P(ServerStoresTest, RefreshTokensAreSharedByEveryProcess) {
    server::RefreshTokenStore one(folder(1), store);
    server::RefreshTokenStore two(folder(2), store);
    const QString first = one.issue("ada");
    const QString second = one.issue("ada");
    const QString bobs = one.issue("bob");
    EXPECT_NE(first, second);
    EXPECT_EQ(two.uidFor(first), "ada");
    EXPECT_FALSE(two.uidFor(first + "0"));
    EXPECT_FALSE(two.uidFor({}));

    EXPECT_TRUE(two.revoke(first));
    EXPECT_FALSE(one.uidFor(first));
    EXPECT_FALSE(one.revoke(first)) << "only a live token is revoked";

    two.revokeAllOf("ada");
    EXPECT_FALSE(one.uidFor(second));
    EXPECT_EQ(one.uidFor(bobs), "bob");
}

TEST_P(ServerStoresTest, ADeviceCodeIsAuthorisedOnceAndItsTokensTakenOnce) {
    using server::DeviceCodes;
    // In memory the codes are the one process's; in PostgreSQL another process reads them too.
    DeviceCodes one(store);
    DeviceCodes two(store);
    DeviceCodes &other = postgres() ? two : one;
    const QByteArray key = DeviceCodes::keyOf(one.create());
    EXPECT_EQ(other.state(key), DeviceCodes::State::Pending);
    EXPECT_EQ(other.state(DeviceCodes::keyOf("nope")), DeviceCodes::State::Unknown);
    EXPECT_FALSE(one.takeAuthorized(key)) << "nothing to hand out before it is authorised";
    EXPECT_TRUE(other.authorize(key, "ada"));
    EXPECT_FALSE(one.authorize(key, "bob")) << "one person per code";
    EXPECT_EQ(one.state(key), DeviceCodes::State::Authorized);
    EXPECT_EQ(one.takeAuthorized(key), "ada");
    EXPECT_FALSE(other.takeAuthorized(key)) << "handed out once";
    EXPECT_EQ(other.state(key), DeviceCodes::State::Unknown);

    const QByteArray late = DeviceCodes::keyOf(one.create());
    const QByteArray dropped = DeviceCodes::keyOf(one.create());
    other.drop(dropped);
    EXPECT_EQ(one.state(dropped), DeviceCodes::State::Unknown);
    EXPECT_EQ(other.liveCount(), 1);
    clock->advance(DeviceCodes::Lifetime);
    EXPECT_EQ(other.state(late), DeviceCodes::State::Unknown) << "a code lives ten minutes";
    EXPECT_FALSE(other.authorize(late, "ada"));
    EXPECT_EQ(one.liveCount(), 0);
}

TEST_P(ServerStoresTest, AFormTicketIsGoodForOnePost) {
    using server::FormTickets;
    FormTickets one(store);
    FormTickets two(store);
    FormTickets &other = postgres() ? two : one;
    const platform::Timestamp expires = platform::Timestamp::fromMicros(platform::now().micros() + 60'000'000);
    const QString token = one.issue({"codekey", "ada", "ada@example.com", expires});
    EXPECT_FALSE(other.take(token + "0"));
    const auto ticket = other.take(token);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->codeKey, "codekey");
    EXPECT_EQ(ticket->uid, "ada");
    EXPECT_EQ(ticket->email, "ada@example.com");
    EXPECT_EQ(ticket->expires, expires);
    EXPECT_FALSE(one.take(token)) << "used up";
    const QString stale = one.issue({"codekey", {}, {}, expires});
    clock->advance(std::chrono::minutes(1));
    EXPECT_FALSE(other.take(stale)) << "expired";
}

TEST_P(ServerStoresTest, PasswordGuessesSpreadOverProcessesAreCountedTogether) {
    using server::PasswordThrottle;
    PasswordThrottle one(store);
    PasswordThrottle two(store);
    PasswordThrottle &other = postgres() ? two : one;
    const QStringList keys{"ada@example.com", "code"};
    for (int i = 0; i < PasswordThrottle::FreeFailures; ++i)
        EXPECT_FALSE((i % 2 ? other : one).beginAttempt(keys)) << "free attempt " << i;
    EXPECT_EQ(other.lockedFor("ada@example.com"), PasswordThrottle::LockBase);
    EXPECT_EQ(one.beginAttempt(keys), PasswordThrottle::LockBase) << "locked at every process";
    other.refund(keys);
    EXPECT_FALSE(one.lockedFor("code")) << "a refund below the free failures unlocks";
    EXPECT_FALSE(other.beginAttempt(keys));
    EXPECT_TRUE(one.lockedFor("code"));
    other.recordSuccess("code");
    EXPECT_FALSE(one.lockedFor("code"));
    EXPECT_TRUE(one.lockedFor("ada@example.com"));
    clock->advance(PasswordThrottle::ForgetAfter);
    EXPECT_FALSE(other.lockedFor("ada@example.com"));
    EXPECT_FALSE(one.beginAttempt({"ada@example.com"}));
    EXPECT_FALSE(other.lockedFor("ada@example.com")) << "an old run of failures is forgotten";
}

TEST_P(ServerStoresTest, EachOccurrenceOfAJobIsClaimedOnce) {
    server::JobClaims one(store);
    server::JobClaims two(store);
    EXPECT_TRUE(one.claim("scheduled_post", "users/ada/social_post_drafts/d1@100"));
    // SQLite serves one process, which runs every job it finds due.
    EXPECT_EQ(two.claim("scheduled_post", "users/ada/social_post_drafts/d1@100"), !postgres());
    EXPECT_EQ(one.claim("scheduled_post", "users/ada/social_post_drafts/d1@100"), !postgres());
    EXPECT_TRUE(two.claim("scheduled_post", "users/ada/social_post_drafts/d1@200")) << "a new occurrence";
    EXPECT_TRUE(two.claim("repeating_card", "users/ada/social_post_drafts/d1@100")) << "another job";
}

// A process that claimed a job and died (or lost its database) before the work was stored: its
// claim ends with its connection, and the next process to find the job due runs it at once,
// whatever the clocks say. While its holder lives nobody else runs it; a run of its own that
// broke off is tried again by the holder after Lease. A job marked done never runs again.
TEST_P(ServerStoresTest, AClaimWhoseHolderDiedIsTakenOverAtOnce) {
    if (!postgres()) GTEST_SKIP() << "one process serves a SQLite store";
    const QString lost = QStringLiteral("users/ada/social_post_drafts/lost@100");
    const QString finished = QStringLiteral("users/ada/social_post_drafts/finished@100");
    const QString retried = QStringLiteral("users/ada/social_post_drafts/retried@100");
    server::JobClaims crashed(store);
    server::JobClaims other(store);
    ASSERT_TRUE(crashed.claim("scheduled_post", lost));
    ASSERT_TRUE(other.claim("scheduled_post", finished));
    other.done("scheduled_post", finished);
    ASSERT_TRUE(other.claim("scheduled_post", retried));

    clock->advance(server::JobClaims::Lease * 10);
    EXPECT_FALSE(other.claim("scheduled_post", lost)) << "its holder may still be working on it";
    EXPECT_TRUE(other.claim("scheduled_post", retried)) << "a run of its own that broke off, run again";
    EXPECT_FALSE(other.claim("scheduled_post", retried)) << "and not twice at once";

    other.done("scheduled_post", retried);

    // The holder's process dies: its server process ends, and its locks with it.
    platform::postgres::Connection admin(store);
    ASSERT_EQ(admin.query("SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 10000)) FROM pg_locks"
                          " WHERE locktype = 'advisory' AND granted AND pid <> pg_backend_pid()"
                          " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())")
                  .scalarInt64(),
              1)
        << "the one holder left";
    EXPECT_TRUE(other.claim("scheduled_post", lost)) << "taken over at once";
    EXPECT_FALSE(crashed.claim("scheduled_post", lost)) << "and held by the one that took it";
    EXPECT_FALSE(crashed.claim("scheduled_post", finished)) << "a job that was done stays done";
    EXPECT_FALSE(crashed.claim("scheduled_post", retried));
}

// A run whose commit failed (here: left by an exception before its work was stored) lets go of
// its claim as it ends, so another process's next pass runs it, with no lease to wait out; one
// whose work was stored stays done.
TEST_P(ServerStoresTest, ARunThatEndsWithoutItsWorkStoredLetsGoOfItsClaimAtOnce) {
    if (!postgres()) GTEST_SKIP() << "one process serves a SQLite store";
    const QString failed = QStringLiteral("users/ada/social_post_drafts/failed@100");
    const QString stored = QStringLiteral("users/ada/social_post_drafts/stored@100");
    server::ServerContext context;
    context.jobClaims = std::make_shared<server::JobClaims>(store);
    server::JobClaims other(store);
    try {
        auto claim = context.claimJob(QStringLiteral("scheduled_post"), failed);
        ASSERT_TRUE(claim);
        EXPECT_FALSE(other.claim("scheduled_post", failed)) << "held while it runs";
        throw std::runtime_error("canceling statement due to statement timeout");
    } catch (const std::runtime_error &) {}
    EXPECT_TRUE(other.claim("scheduled_post", failed)) << "let go of at once";
    {
        auto claim = context.claimJob(QStringLiteral("scheduled_post"), stored);
        ASSERT_TRUE(claim);
        claim.done();
    }
    EXPECT_FALSE(other.claim("scheduled_post", stored)) << "done stays done";
    EXPECT_FALSE(context.claimJob(QStringLiteral("scheduled_post"), failed)) << "now the other's";
}

TEST_P(ServerStoresTest, TwoProcessesRacingForTheSameJobsRunEachOnce) {
    if (!postgres()) GTEST_SKIP() << "one process serves a SQLite store";
    constexpr int kJobs = 200;
    const auto claimAll = [this] {
        server::JobClaims claims(store);
        int won = 0;
        // Each run's work is done at once, as a job marks it: a claim left open would be taken
        // over once its process ended.
        for (int i = 0; i < kJobs; ++i)
            if (claims.claim("life_model_night", QString::number(i))) {
                ++won;
                claims.done("life_model_night", QString::number(i));
            }
        return won;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(claimAll());
    const int here = claimAll();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(here + WEXITSTATUS(status), kJobs) << "every job ran, none twice";
}

TEST_P(ServerStoresTest, RecallFindsAPersonsOwnMessagesAndForgetsThem) {
    platform::cloud::CloudDb db(dir.path() + "/documents");
    auto &core = platform::cloud::AdminAccess::core(db);
    test::CloudAdmin admin(db);
    const auto message = [&](const QString &uid, const QString &id, const QString &text) {
        admin.set("users/" + uid + "/conversations/c1/messages/" + id,
                  CloudMap::fromJson(Json{{"role", "user"}, {"text", toStd(text)}}));
    };
    const auto found = [](const std::vector<server::RecallIndex::Hit> &hits) {
        QStringList ids;
        for (const auto &hit : hits) ids << hit.messageId;
        return ids;
    };
    message("ada", "m0", "Written before the index existed: the restic repository");
    auto index = std::make_unique<server::RecallIndex>(core, dir.path() + "/recall.sqlite", store);
    message("ada", "m1", "We fixed it by raising proxy_read_timeout in nginx.conf");
    message("ada", "m2", "Buy oat milk and a Crème brûlée");
    message("bob", "m9", "bob's own nginx notes");

    EXPECT_EQ(found(index->search("ada", "restic", 10)), QStringList{"m0"}) << "built from the store";
    const auto hits = index->search("ada", "nginx proxy_read_timeout", 10);
    ASSERT_EQ(found(hits), QStringList{"m1"});
    EXPECT_NE(hits[0].snippet.indexOf("proxy_read_timeout"), -1) << hits[0].snippet.toStdString();
    EXPECT_EQ(hits[0].role, "user");
    EXPECT_EQ(found(index->search("ada", "creme BRULEE", 10)), QStringList{"m2"}) << "accents and case are not compared";
    // No message holds every word: any of them.
    EXPECT_EQ(found(index->search("ada", "oat restic bicycle", 10)).size(), 2);
    EXPECT_TRUE(found(index->search("ada", "\"NEAR( milk* OR ) -bread | !oat & :*", 10)).contains("m2"))
        << "query syntax is only words";
    EXPECT_TRUE(index->search("ada", "zebra", 10).empty());

    message("ada", "m1", "Now about the ferry to Hydra");
    EXPECT_TRUE(index->search("ada", "nginx", 10).empty()) << "a rewritten message is found by its new words";
    EXPECT_EQ(found(index->search("ada", "hydra", 10)), QStringList{"m1"});

    // Written while no index follows: taken in when one opens on the same store again.
    index.reset();
    message("ada", "m3", "Move the borg backups to the attic");
    index = std::make_unique<server::RecallIndex>(core, dir.path() + "/recall.sqlite", store);
    EXPECT_EQ(found(index->search("ada", "borg attic", 10)), QStringList{"m3"});

    index->forget("ada");
    EXPECT_TRUE(index->search("ada", "hydra", 10).empty());
    EXPECT_EQ(found(index->search("bob", "nginx", 10)), QStringList{"m9"});
}

INSTANTIATE_TEST_SUITE_P(Store, ServerStoresTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "PostgreSQL" : "SQLite"; });
