/*
 * Calls the server's account, storage, block list, standing and time zone endpoints over HTTP as
 * two people, ann and bob. ServerFixture runs the server, while admin and putObject write
 * documents and objects directly, so a test can seed state and check what an endpoint left behind.
 * Most tests give bob similar data to show that a call made with ann's token does not reach it.
 * The storage tests share one flow: objects and open reservations count against a person's quota,
 * attesting names an object's kind, and release gives reserved room back.
 */
#include <QFile>
#include <QFileInfo>

#include "cloud_admin.h"
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "server/sign_in/refresh_token_store.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "server/account/account_endpoints.h"
#include "server/account/storage_endpoints.h"
#include "server/cloud/storage_object_endpoints.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using server::StorageEndpoints;

namespace {

class AccountEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        bob = idTokenFor("bob");
        ann = idTokenFor("ann");
    }
    // Made anew for each call over the same database, so what one handle writes the next one
    // reads.
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    // Stores real content of the given length and waits for the upload, so the object exists with
    // that size when the next line runs. The length is narrowed to int, so it must stay below 2
    // GiB.
    void putObject(const QString &path, qint64 bytes, const QString &type) {
        auto task = cloud().storage().ref(path).putData(QByteArray(int(bytes), 'x'), {type, std::nullopt, {}});
        runTask(task->result());
    }
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After
    // a wrong status it still goes on to parse the body.
    Json usage(const QString &token) {
        const auto answer = call("GET", "/api/v2/storage/usage", {}, token);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return parseJson(answer.body)["usage"];
    }
    platform::net::Response post(const QString &path, const Json &body, const QString &token) {
        return call("POST", path, dumpJson(body), token);
    }
    QString ann, bob;
};

TEST_F(AccountEndpointsTest, UsageCountsOnlyThePersonsOwnObjectsByTheirAttestedOrStoredKind) {
    // Ann's objects add up to 3000 + 5000 + 1000 = 9000 bytes, with user_selfies counted beside
    // users.
    putObject("users/ann/library/a.png", 3000, "image/png");
    putObject("users/ann/clips/b.mp4", 5000, "video/mp4");
    putObject("user_selfies/ann/1.jpg", 1000, "image/jpeg");
    putObject("users/anna/x.png", 7000, "image/png");  // a uid that merely starts like ann's
    putObject("users/bob/c.png", 9000, "image/png");
    // Attesting files the clip under scene_video. The two pictures are never attested, so their
    // stored content types make the 3000 + 1000 = 4000 bytes of image.
    EXPECT_EQ(post("/api/v2/storage/attest", {{"path", "users/ann/clips/b.mp4"}, {"category", "scene_video"}}, ann).status, 200);

    const Json u = usage(ann);
    EXPECT_EQ(u["billed_bytes"], 9000);
    EXPECT_EQ(u["quota_bytes"], StorageEndpoints::QuotaBytes);
    EXPECT_EQ(u["available_bytes"], StorageEndpoints::QuotaBytes - 9000);
    EXPECT_EQ(u["by_category"], (Json{{"image", 4000}, {"scene_video", 5000}}));
    EXPECT_EQ(u["over_quota"], false);
    // Bob's figure is c.png alone; it equals ann's total only because of the sizes chosen.
    EXPECT_EQ(usage(bob)["billed_bytes"], 9000);
}

TEST_F(AccountEndpointsTest, TheLedgerRefusesOtherPeoplesAndMissingObjectsAndReservationsBeyondTheQuota) {
    putObject("users/bob/c.png", 10, "image/png");
    EXPECT_EQ(post("/api/v2/storage/attest", {{"path", "users/bob/c.png"}, {"category", "image"}}, ann).status, 403);
    EXPECT_EQ(post("/api/v2/storage/attest", {{"path", "users/ann/none.png"}, {"category", "image"}}, ann).status, 404);
    // The path begins with ann's folder but its dot segments lead to bob's. The answer is 403, as
    // for bob's plain path, not the 404 of a missing object.
    EXPECT_EQ(post("/api/v2/storage/attest", {{"path", "users/ann/../bob/c.png"}}, ann).status, 403);

    // Leaves 100 bytes free, so the 200 asked for next are refused with 402 although nothing has
    // been uploaded for ann.
    const auto granted = post("/api/v2/storage/reserve", {{"declared_bytes", StorageEndpoints::QuotaBytes - 100}}, ann);
    ASSERT_EQ(granted.status, 200);
    const Json grant = parseJson(granted.body);
    EXPECT_EQ(grant["allowed"], true);
    // The outstanding reservation counts until it is released.
    EXPECT_EQ(post("/api/v2/storage/reserve", {{"declared_bytes", 200}}, ann).status, 402);
    EXPECT_EQ(post("/api/v2/storage/reserve", {{"declared_bytes", 200}}, bob).status, 200) << "bob's room is his own";
    post("/api/v2/storage/release", {{"reservation_id", grant["reservation_id"]}}, ann);
    EXPECT_EQ(post("/api/v2/storage/reserve", {{"declared_bytes", 200}}, ann).status, 200);
    // A request without declared_bytes is malformed and gets 400; it is not read as a reservation
    // of zero, which would be granted.
    EXPECT_EQ(post("/api/v2/storage/reserve", Json::object(), ann).status, 400);
}

TEST_F(AccountEndpointsTest, AReservationNamesAWholeNumberOfBytesWithinTheQuota) {
    // The amounts are raw JSON text, so the server receives the exact spelling: 100.0 is a whole
    // number written as a fraction, and 18446744073709551615 is 2^64 - 1, too large for a signed
    // 64-bit integer.
    const struct {
        const char *declared;
        int status;
    } cases[] = {
        // 1e300 used to become an undefined cast, and with it a reservation that let everything in.
        {"1e300", 400},
        {"-1", 400},
        {"-0.5", 400},
        {"1.5", 400},
        {"18446744073709551615", 400},
        {"5368709121", 400},  // the quota and one byte
        {"\"100\"", 400},
        {"true", 400},
        {"null", 400},
        {"[100]", 400},
        {"100.0", 200},
        {"0", 200},
        {"5368709120", 200},  // the whole quota
    };
    for (const auto &c : cases) {
        // The body is joined by hand because building it from a Json value could change how the
        // number is written.
        const auto answer = call("POST", "/api/v2/storage/reserve", QByteArray("{\"declared_bytes\": ") + c.declared + "}", ann);
        EXPECT_EQ(answer.status, c.status) << c.declared;
        if (c.status == 400) {
            // The wording is checked as well, so a 400 given for another reason does not pass.
            EXPECT_TRUE(parseJson(answer.body)["detail"].get<std::string>().find("whole number") != std::string::npos) << c.declared;
        }
        // Each grant is handed back before the next row. If the 100 bytes of 100.0 stayed
        // reserved, the last row's whole quota would get 402 instead of 200.
        if (c.status == 200) post("/api/v2/storage/release", {{"reservation_id", parseJson(answer.body)["reservation_id"]}}, ann);
    }
    // Ties the literals in the table to the constant: changing the quota stops compilation until
    // the rows at its edge are changed too.
    static_assert(StorageEndpoints::QuotaBytes == 5368709120);
    // After all of that the room is still the quota's.
    EXPECT_EQ(post("/api/v2/storage/reserve", {{"declared_bytes", StorageEndpoints::QuotaBytes}}, ann).status, 200);
    // The full reservation above is still open, so even one byte more is refused.
    EXPECT_EQ(post("/api/v2/storage/reserve", {{"declared_bytes", 1}}, ann).status, 402);
}

TEST_F(AccountEndpointsTest, CleanUpDeletesOnlyIntermediateFilesAndSaysWhatItFreed) {
    // Two of ann's files are to go: this one under tmp and k.png, attested as a keyframe below.
    // That frees 400 + 100 = 500 bytes and leaves the 1000 of final.mp4.
    putObject("users/ann/renders/tmp/frag1.mp4", 400, "video/mp4");
    putObject("users/ann/renders/k.png", 100, "image/png");
    putObject("users/ann/final.mp4", 1000, "video/mp4");
    // Also under tmp, but bob's, so a clean-up called by ann must leave its 50 bytes.
    putObject("users/bob/tmp/b.mp4", 50, "video/mp4");
    post("/api/v2/storage/attest", {{"path", "users/ann/renders/k.png"}, {"category", "keyframe"}}, ann);

    const auto answer = call("DELETE", "/users/storage-cleanup", {}, ann);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json result = parseJson(answer.body);
    EXPECT_EQ(result["deleted_count"], 2);
    EXPECT_EQ(result["freed_bytes"], 500);
    EXPECT_EQ(usage(ann)["billed_bytes"], 1000);
    EXPECT_EQ(usage(bob)["billed_bytes"], 50);
    // A second run finds nothing left and still answers with a count, so the call can be repeated.
    EXPECT_EQ(parseJson(call("DELETE", "/users/storage-cleanup", {}, ann).body)["deleted_count"], 0);
}

TEST_F(AccountEndpointsTest, DeletingAnAccountRemovesAllOfThePersonsDataAndNoOneElses) {
    // Ann's traces lie in her own tree and outside it: a public avatar with its followers, her
    // presence, a post, a like on bob's post and bob's block of her. Bob's documents sit right
    // beside them, so a purge that is too wide shows up as well.
    admin().set("users/ann", {{"name", "Ann"}});
    admin().set("users/ann/journal_entries/2026-12-01", {{"entries", "x"}});
    admin().set("users/ann/avatars/av1", {{"name", "Annie"}});
    admin().set("avatars/av1", {{"userId", "ann"}, {"name", "Annie"}});
    admin().set("avatars/av1/followers/bob", {{"at", 1}});
    admin().set("presence/ann", {{"online", true}});
    admin().set("quarn_feed_posts/p1", {{"userId", "ann"}, {"avatarName", "Annie"}, {"avatarImage", "https://x/a.png"}, {"content", "hi"}});
    admin().set("quarn_feed_posts/p2", {{"userId", "bob"}, {"avatarName", "Bobby"}, {"content", "yo"}});
    admin().set("quarn_feed_posts/p2/likes/ann", {{"at", 1}});
    admin().set("quarn_feed_posts/p2/likes/bob", {{"at", 1}});
    admin().set("users/bob", {{"name", "Bob"}});
    admin().set("users/bob/blocked_users/ann", {{"avatarId", "av1"}});
    admin().set("users/bob/journal_entries/2026-12-01", {{"entries", "y"}});
    putObject("users/ann/a.png", 10, "image/png");
    putObject("users/bob/b.png", 10, "image/png");

    // Ann's token with bob's id is refused. The checks on users/bob and his journal below also
    // show that the refusal deleted nothing.
    EXPECT_EQ(call("DELETE", "/users/account", dumpJson(Json{{"user_id", "bob"}}), ann).status, 403);
    const auto answer = call("DELETE", "/users/account", dumpJson(Json{{"user_id", "ann"}}), ann);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(parseJson(answer.body)["success"], true);

    for (const char *gone : {"users/ann", "users/ann/journal_entries/2026-12-01", "users/ann/avatars/av1", "avatars/av1",
                             "avatars/av1/followers/bob", "presence/ann", "quarn_feed_posts/p2/likes/ann", "users/bob/blocked_users/ann"})
        EXPECT_FALSE(admin().read(QString::fromLatin1(gone))) << gone;
    for (const char *kept : {"users/bob", "users/bob/journal_entries/2026-12-01", "quarn_feed_posts/p2", "quarn_feed_posts/p2/likes/bob"})
        EXPECT_TRUE(admin().read(QString::fromLatin1(kept))) << kept;
    // A missing post becomes an empty map, so the test fails on the content below instead of
    // reading an empty optional.
    const CloudMap post = admin().read("quarn_feed_posts/p1").value_or(CloudMap());
    EXPECT_EQ(post.value("content").toString(), "hi") << "public posts stay";
    // The post keeps its text but no longer points to its author: the name is replaced, the
    // picture and the user id are emptied.
    EXPECT_EQ(post.value("avatarName").toString(), "Deleted account");
    EXPECT_EQ(post.value("avatarImage").toString(), "");
    EXPECT_EQ(post.value("userId").toString(), "");
    EXPECT_TRUE(cloud().storage().objectsUnder(cloud().storage().bucket(), "users/ann/").isEmpty());
    EXPECT_EQ(usage(bob)["billed_bytes"], 10);
    // Nor in the store's bytes: its file and its log.
    const QString file = cloud().db().directory() + QStringLiteral("/server.sqlite");
    if (!QFileInfo::exists(file)) return;  // the documents are on PostgreSQL
    QByteArray bytes;
    // With SQLite's write-ahead log, recent pages may be in the -wal file and not yet in the main
    // one, so both are searched. A file that cannot be opened adds nothing.
    for (const char *suffix : {"", "-wal"}) {
        QFile in(file + QLatin1String(suffix));
        if (in.open(QIODevice::ReadOnly)) bytes += in.readAll();
    }
    // Without this check, reading no bytes at all would make the search below succeed.
    ASSERT_FALSE(bytes.isEmpty());
    // SQLite can leave deleted content in free pages, so removing the rows alone does not
    // guarantee this; the old bytes have to be overwritten in the file and the log.
    EXPECT_EQ(bytes.indexOf("Annie"), -1) << "the deleted avatar's name is still in the store's bytes";
}

TEST_F(AccountEndpointsTest, DeletingAnAccountEndsItsSignInAndItsRefreshTokens) {
    const QString annRefresh = server->context().refreshTokens->issue("ann");
    const QString bobRefresh = server->context().refreshTokens->issue("bob");
    const auto refresh = [&](const QString &token) {
        return call("POST", "/api/v2/auth/device/refresh", dumpJson(Json{{"refresh_token", token.toStdString()}})).status;
    };
    // Shows that the token works before the deletion, which gives the 401 afterwards its meaning.
    ASSERT_EQ(refresh(annRefresh), 200);

    // With no body, the account deleted is the one the token belongs to.
    ASSERT_EQ(call("DELETE", "/users/account", {}, ann).status, 200);
    EXPECT_FALSE(cloud().authBackend().user("ann")) << "the sign-in account is gone";
    EXPECT_FALSE(server->context().refreshTokens->uidFor(annRefresh)) << "its refresh tokens are revoked";
    EXPECT_EQ(refresh(annRefresh), 401);
    EXPECT_EQ(call("GET", "/api/v2/storage/usage", {}, ann).status, 401) << "its ID token is refused from now on";
    // Repeating the deletion is 401, since the token no longer stands for an account.
    EXPECT_EQ(call("DELETE", "/users/account", {}, ann).status, 401);
    EXPECT_TRUE(cloud().authBackend().user("bob"));
    EXPECT_EQ(refresh(bobRefresh), 200);
}

TEST_F(AccountEndpointsTest, ALargeAccountIsDeletedInRoundsWhileOthersAreServed) {
    constexpr int notes = 4000;
    auto &db = platform::cloud::AdminAccess::core(cloud().db());
    // Each batch writes 500 notes, so notes must stay a multiple of 500; otherwise the last batch
    // would overshoot and the deleted count below would not match.
    for (int first = 0; first < notes; first += 500) {
        std::vector<platform::cloud::detail::Mutation> writes;
        for (int i = first; i < first + 500; ++i)
            writes.push_back(platform::cloud::detail::Mutation::set(QStringLiteral("users/ann/notes/n%1").arg(i, 4, 10, QChar('0')),
                                                                    CloudMap{{"text", QString(200, u'x')}}, false));
        db.adminWrite(std::move(writes));
    }
    admin().set("users/bob", {{"name", "Bob"}});
    // The number is padded to four digits, n0000 to n3999, so the order of names equals the order
    // of numbers. The test depends on this when it takes the first note's absence and the last
    // one's presence as a purge half done.
    const auto exists = [&](int i) { return bool(admin().read(QStringLiteral("users/ann/notes/n%1").arg(i, 4, 10, QChar('0')))); };

    platform::net::Headers headers{platform::net::Header("Authorization", "Bearer " + ann.toUtf8())};
    // Sent without waiting, unlike call, which returns the finished answer. The request stays in
    // flight while the test looks at the store and makes bob's call.
    auto deleting = platform::net::request("DELETE", url("/users/account"), headers, {}, std::chrono::seconds(60));
    ASSERT_TRUE(waitUntil([&] { return !exists(0); })) << "the purge started";
    // Stops here if the purge has already ended, since bob's call would then prove nothing.
    ASSERT_TRUE(exists(notes - 1));
    // Another person's call, sent while the purge is under way, is answered before it ends.
    const auto meanwhile = call("GET", "/api/v1/moderation/me", {}, bob);
    EXPECT_EQ(meanwhile.status, 200);
    EXPECT_TRUE(exists(notes - 1)) << "the event loop was held until the whole store was read";

    const auto done = runTask(std::move(deleting), std::chrono::seconds(60));
    ASSERT_EQ(done.status, 200) << done.body.toStdString();
    // The notes are the only documents this test writes for ann, so the count must be exactly
    // 4000.
    EXPECT_EQ(parseJson(done.body)["deleted_documents"], notes);
    // Samples both ends, the middle and the neighbours of 256 instead of reading back every note.
    for (int i : {0, 1, 255, 256, 257, notes / 2, notes - 1}) EXPECT_FALSE(exists(i)) << i;
    EXPECT_TRUE(admin().read("users/bob"));
}

TEST_F(AccountEndpointsTest, BlocksListNamesAndHideBothWaysAndUnblockRemovesOnlyThatPerson) {
    admin().set("avatars/bobAv", {{"userId", "bob"}, {"name", "Bobby"}});
    admin().set("users/carl", {{"name", "Carl"}});
    // The two entries take different routes to a name: bobAv exists and gives Bobby, while no
    // avatar called gone exists, so Carl comes from users/carl.
    admin().set("users/ann/blocked_users/bob", {{"avatarId", "bobAv"}});
    admin().set("users/ann/blocked_users/carl", {{"avatarId", "gone"}});

    const Json list = parseJson(call("GET", "/api/v1/blocks", {}, ann).body);
    // Must hold before the entries are indexed below, hence ASSERT.
    ASSERT_EQ(list["blocked"].size(), 2u);
    EXPECT_EQ(list["blocked"][0]["userId"], "bob");
    EXPECT_EQ(list["blocked"][0]["name"], "Bobby");
    EXPECT_EQ(list["blocked"][1]["name"], "Carl") << "an avatar that is gone falls back to the person's name";
    // Bob has blocked nobody, yet ann is hidden from him because she blocked him.
    EXPECT_EQ(parseJson(call("GET", "/api/v1/blocks", {}, bob).body)["hidden"], Json::array({"ann"}));

    EXPECT_EQ(call("DELETE", "/api/v1/blocks/bob", {}, ann).status, 200);
    // The first call removed the block, so the same request now finds none and gets 404.
    EXPECT_EQ(call("DELETE", "/api/v1/blocks/bob", {}, ann).status, 404);
    const Json after = parseJson(call("GET", "/api/v1/blocks", {}, ann).body);
    ASSERT_EQ(after["blocked"].size(), 1u);
    EXPECT_EQ(after["blocked"][0]["userId"], "carl");
}

TEST_F(AccountEndpointsTest, StandingComesFromThisServersDataAndPaymentsAndCallsSayWhyTheyAreMissing) {
    admin().set("users/ann/avatars/av1", {{"name", "Annie"}});
    const Json reach = parseJson(call("GET", "/api/v1/reach/me", {}, ann).body);
    EXPECT_EQ(reach["real_person"]["status"], "not_yet");
    ASSERT_EQ(reach["avatars"].size(), 1u);
    EXPECT_EQ(reach["avatars"][0]["avatar_id"], "av1");
    EXPECT_EQ(reach["avatars"][0]["level"], "new");
    // The state is stored with a capital and expected back as suspended, in lower case, while the
    // message must return unchanged.
    admin().set("users/ann", {{"moderation", CloudMap{{"state", "Suspended"}, {"message", "Paused for review"}}}});
    const Json moderation = parseJson(call("GET", "/api/v1/moderation/me?avatar_id=av1", {}, ann).body);
    EXPECT_EQ(moderation["state"], "suspended");
    EXPECT_EQ(moderation["message"], "Paused for review");
    // Bob has no moderation entry and sends an empty avatar_id; both lead to the plain ok.
    EXPECT_EQ(parseJson(call("GET", "/api/v1/moderation/me?avatar_id=", {}, bob).body)["state"], "ok");

    // These routes must answer 501 with an explanation, so a client can tell a feature this server
    // lacks from an address it does not know.
    for (const auto &[method, path] : std::vector<std::pair<QByteArray, QString>>{
             {"POST", "/api/v2/referral/generate-link"}, {"GET", "/api/v2/referral/stats/month"},
             {"PUT", "/api/v2/referral/payout-profile"}, {"GET", "/api/calls/me"}, {"POST", "/api/calls/consent"}}) {
        const auto answer = call(method, path, method == "GET" ? QByteArray() : QByteArray("{}"), ann);
        EXPECT_EQ(answer.status, 501) << path.toStdString();
        // A reply without detail yields an empty string here, so it fails the check and does not
        // throw.
        EXPECT_FALSE(QString::fromStdString(parseJson(answer.body).value("detail", "")).isEmpty()) << path.toStdString();
    }
}

TEST(AccountRules, ReachLevelsAndObjectOwnership) {
    EXPECT_EQ(server::AccountEndpoints::levelForDays(6), "new");
    // Seven days is the first day of verified, with 6 still new. Trusted is checked at 20 only, so
    // these lines do not fix where it begins.
    EXPECT_EQ(server::AccountEndpoints::levelForDays(7), "verified");
    EXPECT_EQ(server::AccountEndpoints::levelForDays(20), "trusted");
    EXPECT_TRUE(server::StorageObjectEndpoints::ownedBy("users/ann/a.png", "ann"));
    EXPECT_TRUE(server::StorageObjectEndpoints::ownedBy("agent_avatars/ann/x/a.png", "ann"));
    // The uid has to match a whole path segment: anna begins with ann but is another person. The
    // lines below also refuse a folder with no object in it, an empty segment before the uid and
    // an empty uid.
    EXPECT_FALSE(server::StorageObjectEndpoints::ownedBy("users/anna/a.png", "ann"));
    EXPECT_FALSE(server::StorageObjectEndpoints::ownedBy("users/ann", "ann"));
    EXPECT_FALSE(server::StorageObjectEndpoints::ownedBy("users//ann/a.png", "ann"));
    EXPECT_FALSE(server::StorageObjectEndpoints::ownedBy("users/ann/a.png", ""));
}

} // namespace

TEST_F(AccountEndpointsTest, TheTimeZoneReportIsKeptForThePersonAndAWrongNameRefused) {
    // The blanks around the name are trimmed before it is checked, and both the answer and the
    // stored document hold the trimmed form.
    const auto answer = post("/users/me/timezone", {{"timezone", " Europe/Paris "}}, ann);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(parseJson(answer.body)["timezone"], "Europe/Paris");
    const auto stored = admin().read("users/ann/settings/timezone");
    ASSERT_TRUE(stored);
    EXPECT_EQ(platform::cloud::toJson(*stored)["timezone"], "Europe/Paris");
    EXPECT_FALSE(admin().read("users/bob/settings/timezone")) << "only the reporting person's";

    // An unknown zone, an empty name, a missing timezone key and a name shaped like a path are
    // each refused with 400.
    for (const Json &body : {Json{{"timezone", "Mars/Olympus"}}, Json{{"timezone", ""}}, Json{{"zone", "Europe/Paris"}},
                             Json{{"timezone", "../../etc"}}})
        EXPECT_EQ(post("/users/me/timezone", body, bob).status, 400) << body.dump();
    // The zone is valid, so the 401 comes from the empty token alone.
    EXPECT_EQ(call("POST", "/users/me/timezone", dumpJson(Json{{"timezone", "Europe/Paris"}}), "").status, 401);
}
