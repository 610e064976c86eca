#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "features/characters/store/character_service.h"
#include "services/avatar/avatar_social_service.h"
#include "services/music/music_engagement_service.h"
#include "services/posts/comments_service.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/async/subscription.h"
#include "server/cloud/access_rules.h"
#include "server_fixture.h"
#include "stream_server.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudDb;
using platform::cloud::CloudException;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::Source;

namespace {

// What each person may do with each document the app keeps, through the product server's own
// document stream (an HTTP upgrade on its port, its token check, its rules).
class DocumentAccess : public ServerFixture {
protected:
    void SetUp() override {
        start();
        anaToken = idTokenFor("ana");
        benToken = idTokenFor("ben");
    }
    std::unique_ptr<CloudDb> appOf(const QString &name, const QString &token) {
        platform::cloud::CloudDbSettings settings;
        platform::cloud::RemoteDbSettings remote;
        QUrl stream(server->origin() + QStringLiteral("/cloud/v1/db"));
        stream.setScheme(QStringLiteral("ws"));
        remote.streamUrl = stream;
        remote.idToken = [token]() -> QCoro::Task<QString> { co_return token; };
        settings.remote = remote;
        auto db = std::make_unique<CloudDb>(TempHome::current()->path() + u'/' + name, settings);
        platform::cloud::AdminAccess::core(*db).ensureOpen();
        EXPECT_TRUE(settleStream(*db)) << name.toStdString() << " never caught up";
        return db;
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    QString anaToken, benToken;
};

enum class Op { Set, Update, Delete };

// Awaits the server's answer: true when it took the write.
bool wrote(CloudDb &db, Op op, const QString &path, const CloudMap &data) {
    try {
        switch (op) {
        case Op::Set: runTask(db.doc(path).set(data)); break;
        case Op::Update: runTask(db.doc(path).update(data)); break;
        case Op::Delete: runTask(db.doc(path).remove()); break;
        }
        return true;
    } catch (const CloudException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied")) << path.toStdString();
        return false;
    }
}

struct Sight {
    bool read = false, list = false, listen = false;
};

Sight sightOf(CloudDb &db, const QString &path) {
    Sight s;
    s.read = runTask(db.doc(path).get(Source::Server)).exists();
    const QString parent = path.section(u'/', 0, -2), id = path.section(u'/', -1);
    for (const auto &d : runTask(db.collection(parent).get(Source::Server)).docs()) s.list = s.list || d.id() == id;
    bool heard = false;
    auto listening = db.doc(path).onSnapshot([&](const platform::cloud::DocumentSnapshot &snap) { heard = snap.exists(); });
    settleStream(db);
    s.listen = heard;
    return s;
}

// A download link of this server's storage into the person's own objects.
QString picture(const char *uid, const char *file = "face.png") {
    return platform::cloud::CloudProject::initializeApp().storage().publicUrlFor(QStringLiteral("users/%1/%2").arg(QString::fromLatin1(uid), QString::fromLatin1(file)));
}

CloudMap owned(const char *uid) { return {{"userId", QString::fromLatin1(uid)}, {"note", "written"}}; }
CloudMap like(const char *uid) { return {{"userId", QString::fromLatin1(uid)}, {"likedAt", CloudValue::serverTimestamp()}}; }
CloudMap follow(const char *uid) { return {{"userId", QString::fromLatin1(uid)}, {"followedAt", CloudValue::serverTimestamp()}}; }
CloudMap comment(const char *uid) {
    return {{"creatorId", QString::fromLatin1(uid)}, {"creatorName", "Anonymous"}, {"text", "hello"}, {"createdAt", CloudValue::serverTimestamp()},
            {"likesCount", 0}, {"likes", platform::cloud::CloudArray{}}, {"parentCommentId", CloudValue()}, {"replyCount", 0}};
}

struct Row {
    const char *path;
    CloudMap seed;  // as the server holds it before the row's writes
    // Each person's read, and the write they try (their own version of the document).
    bool anaReads, benReads;
    CloudMap anaWrites, benWrites;
    // A delete is "taken" as its answer says: one of a document the person may not read answers
    // as it would were the document missing, and leaves it there.
    bool anaWrite, benWrite, anaDelete, benDelete;
};

TEST_F(DocumentAccess, EachCollectionForTheOwnerAnotherPersonAndNobody) {
    // Another person's things that the entries below hang on.
    admin().set("avatars/avB", {{"userId", "ben"}, {"name", "Ben's"}});
    admin().set("music/m1", {{"userId", "ana"}, {"likeCount", 0}});
    for (const char *top : {"journals/j2", "avatars/av2", "music/m3", "videos/v2", "characters/ch2"})
        admin().set(QString::fromLatin1(top), {{"userId", "ana"}});
    // A conversation the server made between ana and carl; a private profile's comment thread.
    const CloudMap anaAndCarl{{"participantUserIds", platform::cloud::CloudArray{CloudValue("ana"), CloudValue("carl")}}};
    admin().set("conversations/cv2", anaAndCarl);
    admin().set("avatars/avQ", {{"userId", "ana"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
    const CloudMap anas = owned("ana");
    const CloudMap privateProfile{{"userId", "ana"}, {"profileSettings", CloudMap{{"privateProfile", true}}}};
    const std::vector<Row> rows{
        // path, seed, reads (ana, ben), writes (ana's data, ben's data), may write, may delete
        {"users/ana/notes/n1", {{"text", "mine"}}, true, false, {{"text", "a"}}, {{"text", "b"}}, true, false, true, false},
        {"users/ana", {{"name", "Ana"}}, true, false, {{"name", "A"}}, {{"name", "B"}}, true, false, true, false},
        {"users/ana/conversations/c1/messages/ben", {{"text", "mine"}}, true, false, {{"text", "a"}}, {{"text", "b"}}, true, false, true, false},
        // Published: read by everyone signed in, written by the owner.
        {"avatars/av1", anas, true, true, owned("ana"), owned("ben"), true, false, true, false},
        // A private profile is shown to its owner alone.
        {"avatars/avP", privateProfile, true, false, privateProfile, owned("ben"), true, false, true, true},
        {"characters/ch1", anas, true, true, owned("ana"), owned("ben"), true, false, true, false},
        {"scenarios/sc1", anas, true, true, owned("ana"), owned("ben"), true, false, true, false},
        {"quarn_feed_posts/p1", anas, true, true, owned("ana"), owned("ben"), true, false, true, false},
        {"journals/j1", anas, true, true, owned("ana"), owned("ben"), true, false, true, false},
        {"music/m2", anas, true, true, owned("ana"), owned("ben"), true, false, true, false},
        {"videos/v1", anas, true, true, owned("ana"), owned("ben"), true, false, true, false},
        // What hangs under a published document and no Part opens to others is the owner's alone.
        {"journals/j2/entries/ben", {{"text", "diary"}}, true, false, {{"text", "a"}}, {{"text", "b"}}, true, false, true, false},
        {"avatars/av2/private/ben", {{"text", "x"}}, true, false, {{"text", "a"}}, {{"text", "b"}}, true, false, true, false},
        {"music/m3/drafts/ben", {{"text", "x"}}, true, false, {{"text", "a"}}, {{"text", "b"}}, true, false, true, false},
        // A conversation is read by those it lists and written by the server alone: nobody names
        // its people or its id over the stream.
        {"conversations/cv1", anaAndCarl, true, false, anaAndCarl, anaAndCarl, false, false, false, false},
        {"conversations/cv2/messages/ben", {{"text", "private"}}, true, false, {{"text", "a"}}, {{"text", "b"}}, false, false, false, false},
        // One person's records outside their folder.
        {"course_enrollments/ce1", anas, true, false, owned("ana"), owned("ben"), true, false, true, true},
        {"generation_processes/g1", anas, true, false, owned("ana"), owned("ben"), true, false, true, true},
        {"task_id_mappings/t1", anas, true, false, owned("ana"), owned("ben"), true, false, true, true},
        {"social_post_drafts/d1", anas, true, false, owned("ana"), owned("ben"), true, false, true, true},
        {"avatar_automation_subscriptions/ana", {{"on", true}}, true, false, {{"on", false}}, {{"on", true}}, true, false, true, false},
        {"following/ana/avatars/avB", {{"avatarId", "avB"}}, true, false, {{"avatarId", "avB"}}, {{"avatarId", "x"}}, true, false, true, false},
        // A follow: the follower's, seen also by the avatar's owner.
        {"followers/avB/users/ana", follow("ana"), true, true, follow("ana"), follow("ben"), true, false, true, false},
        // A like: its liker's alone, with a like's fields.
        {"music/m1/likes/ana", like("ana"), true, false, like("ana"), like("ben"), true, false, true, false},
        {"videos/v2/likes/ana", like("ana"), true, false, like("ana"), like("ben"), true, false, true, false},
        {"characters/ch2/liked_by/ana", {{"timestamp", CloudValue::serverTimestamp()}}, true, false, {{"timestamp", CloudValue::serverTimestamp()}},
         {{"timestamp", CloudValue::serverTimestamp()}}, true, false, true, false},
        // A comment: read by all, changed and deleted by its author.
        {"avatars/av3/comments/c1", comment("ana"), true, true, comment("ana"), comment("ben"), true, false, true, false},
        // Under a private profile the thread is as private as the profile.
        {"avatars/avQ/comments/c1", comment("ana"), true, false, comment("ana"), comment("ben"), true, false, true, false},
        {"site_config/app_features", {{"on", true}}, true, true, {{"on", false}}, {{"on", false}}, false, false, false, false},
        {"internal_jobs/j1", anas, false, false, owned("ana"), owned("ben"), false, false, false, false},
    };
    for (const Row &r : rows) admin().set(QString::fromLatin1(r.path), r.seed);
    auto ana = appOf("ana", anaToken), ben = appOf("ben", benToken);

    for (const Row &r : rows) {
        const QString path = QString::fromLatin1(r.path);
        SCOPED_TRACE(r.path);
        const Sight a = sightOf(*ana, path), b = sightOf(*ben, path);
        EXPECT_EQ(a.read, r.anaReads);
        EXPECT_EQ(a.list, r.anaReads);
        EXPECT_EQ(a.listen, r.anaReads);
        EXPECT_EQ(b.read, r.benReads);
        EXPECT_EQ(b.list, r.benReads);
        EXPECT_EQ(b.listen, r.benReads);

        EXPECT_EQ(wrote(*ben, Op::Set, path, r.benWrites), r.benWrite) << "ben writes";
        EXPECT_EQ(wrote(*ben, Op::Delete, path, {}), r.benDelete) << "ben deletes";
        ASSERT_TRUE(admin().read(path)) << "still there for its owner";
        EXPECT_EQ(wrote(*ana, Op::Set, path, r.anaWrites), r.anaWrite) << "ana writes";
        EXPECT_EQ(wrote(*ana, Op::Delete, path, {}), r.anaDelete) << "ana deletes";
        EXPECT_EQ(!admin().read(path), r.anaDelete);
        // A deletion reaches only those who could read the document.
        const server::AccessRules told([&](const QString &p) { return platform::cloud::AdminAccess::core(cloud().db()).adminRead(p); }, nullptr);
        if (path.count(u'/') > 1) EXPECT_EQ(told.mayReadDeletion(QStringLiteral("ben"), path), r.benReads) << "ben told of the deletion";
        else {
            // A top document is gone with its data: what was kept of it decides.
            const CloudMap last = server::AccessRules::readersOf(r.seed);
            EXPECT_EQ(told.mayReadDeletion(QStringLiteral("ben"), path, &last), r.benReads) << "ben told of the deletion";
            EXPECT_EQ(told.mayReadDeletion(QStringLiteral("ana"), path, &last), r.anaReads) << "ana told of the deletion";
        }

        // Carl neither follows nor owns the avatar: an unfollow is not his to hear of.
        if (path.startsWith(QLatin1String("followers/"))) EXPECT_FALSE(told.mayReadDeletion(QStringLiteral("carl"), path));
        // Nobody signed in: no stream at all, and the rules themselves give nothing.
        server::AccessRules rules([&](const QString &p) { return platform::cloud::AdminAccess::core(cloud().db()).adminRead(p); }, nullptr);
        EXPECT_FALSE(rules.mayRead(QString(), path, r.seed));
        EXPECT_FALSE(rules.mayReadDeletion(QString(), path));
        EXPECT_FALSE(rules.mayWrite(QString(), path, nullptr, &r.seed));
        EXPECT_FALSE(rules.mayWrite(QString(), path, &r.seed, nullptr));
        // The stream's shortcut for a person's own tree says what the rules say.
        if (const QString only = rules.onlyReaderOf(path); !only.isEmpty()) {
            EXPECT_EQ(only, QStringLiteral("ana")) << "the reader named by the path";
            EXPECT_TRUE(rules.mayRead(QStringLiteral("ana"), path, r.seed));
            EXPECT_FALSE(rules.mayRead(QStringLiteral("ben"), path, r.seed));
            EXPECT_EQ(rules.mayReadDeletion(QStringLiteral("ana"), path), true);
            EXPECT_EQ(rules.mayReadDeletion(QStringLiteral("ben"), path), false);
        } else {
            EXPECT_FALSE(path.startsWith(QLatin1String("users/"))) << "a person's tree is told by its owner alone";
        }
    }
}

// One commit of several writes, as a batch sends them: true when the server took it.
struct Change {
    Op op;
    const char *path;
    CloudMap data;
};

bool committed(CloudDb &db, const std::vector<Change> &changes) {
    platform::cloud::WriteBatch batch = db.batch();
    for (const Change &c : changes) {
        const auto ref = db.doc(QString::fromLatin1(c.path));
        switch (c.op) {
        case Op::Set: batch.set(ref, c.data); break;
        case Op::Update: batch.update(ref, c.data); break;
        case Op::Delete: batch.remove(ref); break;
        }
    }
    try {
        runTask(batch.commit());
        return true;
    } catch (const CloudException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
        return false;
    }
}

CloudValue step(int by) { return CloudValue::increment(std::int64_t(by)); }
platform::cloud::CloudArray uids(std::initializer_list<const char *> ids) {
    platform::cloud::CloudArray out;
    for (const char *id : ids) out.push_back(CloudValue(id));
    return out;
}
CloudMap with(CloudMap m, const char *key, CloudValue v) {
    m.insert(QString::fromLatin1(key), std::move(v));
    return m;
}

// The entries the app writes under another person's document (likes of a song, a video, a
// story; follows; comments, a like on a comment, a reply) and the counters they move: each
// counter only beside the entry it counts, in the same commit, and never below nothing.
TEST_F(DocumentAccess, AnotherPersonsEntriesAndTheCountersTheyMove) {
    admin().set("music/m1", {{"userId", "ana"}, {"title", "Song"}, {"likeCount", 4}});
    admin().set("videos/v1", {{"userId", "ana"}, {"likeCount", 0}});
    admin().set("videos/v1/likes/ben", {{"userId", "ben"}, {"likedAt", CloudValue::serverTimestamp()}});
    admin().set("avatars/av1", {{"userId", "ana"}, {"followersCount", 2}, {"name", "Ana's"}, {"imageUrl", picture("ana")}});
    admin().set("avatars/avB", {{"userId", "ben"}, {"name", "Benny"}, {"imageUrl", picture("ben")}});
    admin().set("avatars/av1/comments/c1", comment("ana"));
    admin().set("avatars/avNameless", {{"userId", "ben"}});
    admin().set("users/ben", {{"displayName", " Ben "}});
    admin().set("journals/j1", {{"userId", "ana"}, {"commentsCount", 0}});
    admin().set("quarn_feed_posts/p1", {{"userId", "ana"}, {"sourceCollection", "journals"}, {"sourceId", "j1"}, {"commentCount", 0}});
    admin().set("quarn_feed_posts/p2", {{"userId", "ana"}, {"sourceCollection", "journals"}, {"sourceId", "j9"}, {"commentCount", 0}});
    admin().set("quarn_feed_posts/p1/comments/c1", comment("ana"));
    admin().set("characters/ch1", {{"userId", "ana"}, {"likes", 0}});
    admin().set("scenarios/sc1", {{"userId", "ana"}, {"likes", 0}});
    auto ana = appOf("ana", anaToken), ben = appOf("ben", benToken);
    // As toggling a like on a comment writes it: the whole list and its length.
    const CloudMap benLikesC1{{"likes", uids({"ben"})}, {"likesCount", 1}};
    const CloudMap carlLikesC1{{"likes", uids({"ben", "carl"})}, {"likesCount", 2}};
    const CloudMap miscounted{{"likes", platform::cloud::CloudArray{}}, {"likesCount", 7}};
    const CloudMap big{{"x", QString(5000, u'x')}};
    const CloudMap asBenny = with(with(with(comment("ben"), "creatorAvatarId", "avB"), "creatorName", "Benny"), "creatorAvatarUrl",
                                  picture("ben"));
    const CloudMap reply = with(comment("ben"), "parentCommentId", "c1");

    const struct {
        const char *what;
        std::vector<Change> changes;
        bool allowed;
    } cases[] = {
        // Counters.
        {"a like and its count, in one commit", {{Op::Set, "music/m1/likes/ben", like("ben")}, {Op::Update, "music/m1", {{"likeCount", 5}}}}, true},
        {"the count alone", {{Op::Update, "music/m1", {{"likeCount", 6}}}}, false},
        {"the count moved twice by one like", {{Op::Set, "videos/v1/likes/carl", like("carl")}, {Op::Update, "music/m1", {{"likeCount", 7}}}}, false},
        {"the like taken back, and the count with it", {{Op::Delete, "music/m1/likes/ben", {}}, {Op::Update, "music/m1", {{"likeCount", step(-1)}}}}, true},
        {"a like already gone taken back again", {{Op::Delete, "music/m1/likes/ben", {}}, {Op::Update, "music/m1", {{"likeCount", step(-1)}}}}, false},
        {"a count below nothing", {{Op::Delete, "videos/v1/likes/ben", {}}, {Op::Update, "videos/v1", {{"likeCount", step(-1)}}}}, false},
        {"another field of the track", {{Op::Update, "music/m1", {{"title", "Mine now"}}}}, false},
        {"a follow and the avatar's count", {{Op::Set, "followers/av1/users/ben", follow("ben")}, {Op::Update, "avatars/av1", {{"followersCount", step(1)}}}}, true},
        {"the follower count alone", {{Op::Update, "avatars/av1", {{"followersCount", step(1)}}}}, false},
        {"a comment and the item's count", {{Op::Set, "journals/j1/comments/k1", comment("ben")}, {Op::Update, "journals/j1", {{"commentsCount", step(1)}}}}, true},
        {"the comment count alone", {{Op::Update, "journals/j1", {{"commentsCount", step(1)}}}}, false},
        {"a reply and its parent's count", {{Op::Set, "avatars/av1/comments/r1", reply}, {Op::Update, "avatars/av1/comments/c1", {{"replyCount", step(1)}}}}, true},
        {"a reply's count alone", {{Op::Update, "avatars/av1/comments/c1", {{"replyCount", step(1)}}}}, false},
        {"a story like and its count", {{Op::Set, "characters/ch1/liked_by/ben", {{"timestamp", CloudValue::serverTimestamp()}}}, {Op::Update, "characters/ch1", {{"likes", step(1)}}}}, true},
        // A feed post's count follows the comments on what it was made from.
        {"a comment counted on its post too",
         {{Op::Set, "journals/j1/comments/k2", comment("ben")}, {Op::Update, "journals/j1", {{"commentsCount", step(1)}}}, {Op::Update, "quarn_feed_posts/p1", {{"commentCount", step(1)}}}}, true},
        {"a comment counted on another post", {{Op::Set, "journals/j1/comments/k3", comment("ben")}, {Op::Update, "quarn_feed_posts/p2", {{"commentCount", step(1)}}}}, false},
        // Each entry's fields, their types and sizes; and a parent.
        {"a like in another's name", {{Op::Set, "videos/v1/likes/carl", like("carl")}}, false},
        {"a like naming another", {{Op::Set, "videos/v1/likes/ben", like("carl")}}, false},
        {"a like with more than a like's fields", {{Op::Set, "music/m1/likes/ben", with(like("ben"), "text", "words")}}, false},
        {"a like whose time is a map", {{Op::Set, "music/m1/likes/ben", {{"userId", "ben"}, {"likedAt", big}}}}, false},
        {"a like of a track that is not there", {{Op::Set, "music/none/likes/ben", like("ben")}}, false},
        {"a follow in another's name", {{Op::Set, "followers/av1/users/carl", follow("carl")}}, false},
        {"a follow whose time is a map", {{Op::Set, "followers/avB/users/ben", {{"userId", "ben"}, {"followedAt", big}}}}, false},
        {"a follow of an avatar that is not there", {{Op::Set, "followers/none/users/ben", follow("ben")}}, false},
        {"a story like whose time is a number", {{Op::Set, "scenarios/sc1/liked_by/ben", {{"timestamp", 7}}}}, false},
        {"a story like in another's name", {{Op::Set, "scenarios/sc1/liked_by/carl", {{"timestamp", CloudValue::serverTimestamp()}}}}, false},
        {"a comment of the longest text", {{Op::Set, "avatars/av1/comments/k4", with(comment("ben"), "text", QString(platform::cloud::kCommentTextMax, u'w'))}}, true},
        {"a comment one longer", {{Op::Set, "avatars/av1/comments/k5", with(comment("ben"), "text", QString(platform::cloud::kCommentTextMax + 1, u'w'))}}, false},
        {"a comment whose time is a map", {{Op::Set, "avatars/av1/comments/k6", with(comment("ben"), "createdAt", big)}}, false},
        {"a comment with a field no comment has", {{Op::Set, "avatars/av1/comments/k7", with(comment("ben"), "x", 1)}}, false},
        {"a comment on an item that is not there", {{Op::Set, "journals/none/comments/k8", comment("ben")}}, false},
        {"a reply to a comment that is not there", {{Op::Set, "avatars/av1/comments/k9", with(comment("ben"), "parentCommentId", "none")}}, false},
        {"a comment in another's name", {{Op::Set, "avatars/av1/comments/k10", comment("ana")}}, false},
        {"a feed post's comment goes through the server", {{Op::Set, "quarn_feed_posts/p1/comments/c2", comment("ben")}}, false},
        // The author's own name and picture.
        {"a comment as one's own avatar", {{Op::Set, "avatars/av1/comments/k11", asBenny}}, true},
        {"a comment as another's avatar", {{Op::Set, "avatars/av1/comments/k12", with(with(asBenny, "creatorAvatarId", "av1"), "creatorName", "Ana's")}}, false},
        {"one's avatar with another's picture", {{Op::Set, "avatars/av1/comments/k13", with(asBenny, "creatorAvatarUrl", picture("ana"))}}, false},
        {"one's avatar under another name", {{Op::Set, "avatars/av1/comments/k14", with(asBenny, "creatorName", "Ana's")}}, false},
        {"one's own name with no avatar", {{Op::Set, "avatars/av1/comments/k16", with(comment("ben"), "creatorName", "Ben")}}, true},
        {"another's name with no avatar", {{Op::Set, "avatars/av1/comments/k17", with(comment("ben"), "creatorName", "Ana")}}, false},
        {"another's name on one's nameless avatar", {{Op::Set, "avatars/av1/comments/k18", with(with(comment("ben"), "creatorAvatarId", "avNameless"), "creatorName", "Ana")}}, false},
        {"one's comment renamed as another", {{Op::Update, "avatars/av1/comments/k11", {{"creatorAvatarId", CloudValue()}, {"creatorAvatarUrl", CloudValue()}, {"creatorName", "Ana"}}}}, false},
        {"a picture with no avatar", {{Op::Set, "avatars/av1/comments/k15", with(comment("ben"), "creatorAvatarUrl", picture("ana"))}}, false},
        // Likes on a comment.
        {"one's like on another's comment", {{Op::Update, "avatars/av1/comments/c1", benLikesC1}}, true},
        {"a like on a feed post's comment", {{Op::Update, "quarn_feed_posts/p1/comments/c1", benLikesC1}}, true},
        {"a like in another's name on a comment", {{Op::Update, "avatars/av1/comments/c1", carlLikesC1}}, false},
        {"a comment's likes miscounted", {{Op::Update, "avatars/av1/comments/c1", miscounted}}, false},
        {"a comment's likes holding more than uids", {{Op::Update, "avatars/av1/comments/c1", {{"likes", platform::cloud::CloudArray{CloudValue(7)}}}}}, false},
        {"another's comment rewritten", {{Op::Update, "avatars/av1/comments/c1", {{"text", "ben's words"}}}}, false},
        {"another's comment deleted", {{Op::Delete, "avatars/av1/comments/c1", {}}}, false},
        {"the avatar's name", {{Op::Update, "avatars/av1", {{"name", "Ben's now"}}}}, false},
        {"one's own list of follows", {{Op::Set, "following/ben/avatars/av1", {{"avatarId", "av1"}}}}, true},
        {"another's list of follows", {{Op::Set, "following/ana/avatars/av1", {{"avatarId", "av1"}}}}, false},
        {"one's own comment deleted, and its count", {{Op::Delete, "journals/j1/comments/k1", {}}, {Op::Update, "journals/j1", {{"commentsCount", step(-1)}}}}, true},
        {"one's follow taken back, and its count", {{Op::Delete, "followers/av1/users/ben", {}}, {Op::Update, "avatars/av1", {{"followersCount", step(-1)}}}}, true},
    };
    for (const auto &c : cases) EXPECT_EQ(committed(*ben, c.changes), c.allowed) << c.what;

    EXPECT_EQ(admin().read("music/m1")->value("title"), CloudValue("Song"));
    EXPECT_EQ(admin().read("music/m1")->value("likeCount"), CloudValue(std::int64_t(4)));
    EXPECT_EQ(admin().read("videos/v1")->value("likeCount"), CloudValue(std::int64_t(0)));
    EXPECT_EQ(admin().read("avatars/av1")->value("followersCount"), CloudValue(std::int64_t(2)));
    EXPECT_EQ(admin().read("quarn_feed_posts/p1")->value("commentCount"), CloudValue(std::int64_t(1)));
    // The owner of a track may not write likes in another's name either.
    EXPECT_FALSE(wrote(*ana, Op::Set, "music/m1/likes/carl", like("carl")));
    // Ana, the avatar's owner, sees who follows it; ben sees his follow, nobody else's likes.
    EXPECT_TRUE(committed(*ben, {{Op::Set, "followers/av1/users/ben", follow("ben")}, {Op::Update, "avatars/av1", {{"followersCount", step(1)}}}}));
    EXPECT_TRUE(committed(*ana, {{Op::Set, "music/m1/likes/ana", like("ana")}, {Op::Update, "music/m1", {{"likeCount", step(1)}}}}));
    settleStream(*ana);
    settleStream(*ben);
    EXPECT_TRUE(runTask(ana->doc("followers/av1/users/ben").get(Source::Server)).exists());
    EXPECT_FALSE(runTask(ben->doc("music/m1/likes/ana").get(Source::Server)).exists());
}

// What a person publishes every reader's stream receives: each collection's size bound, and the
// fields other people's apps show and sort by of the kind they read them as. Fields the app
// leaves out stay optional, and a small field nobody reads is let be.
TEST_F(DocumentAccess, PublishedDocumentsKeepTheirSizeAndTheFieldsOthersRead) {
    auto ana = appOf("ana", anaToken);
    const CloudMap song{{"userId", "ana"}, {"creatorId", "ana"}, {"title", "Song"}, {"musicUrl", "https://a/s.mp3"},
                        {"createdAt", CloudValue::serverTimestamp()}, {"likeCount", 0}, {"lyrics", QString(20000, u'l')}};
    const CloudMap avatar{{"userId", "ana"}, {"name", "Ana's"}, {"persona", QString(200 * 1024, u'p')}};
    const CloudMap map{{"x", 1}};
    const struct {
        const char *what;
        const char *path;
        CloudMap data;
        bool allowed;
    } cases[] = {
        {"a song with its lyrics", "music/s1", song, true},
        {"an avatar with a long persona", "avatars/a1", avatar, true},
        {"nothing but its owner", "journals/j1", {{"userId", "ana"}}, true},
        {"a small field nobody reads", "videos/v1", {{"userId", "ana"}, {"mood", "calm"}}, true},
        {"a song past its bound", "music/s2", with(song, "lyrics", QString(70 * 1024, u'l')), false},
        {"a post past its bound", "quarn_feed_posts/p1", {{"userId", "ana"}, {"text", QString(70 * 1024, u't')}}, false},
        {"an avatar past its bound", "avatars/a2", with(avatar, "persona", QString(300 * 1024, u'p')), false},
        {"a title that is a map", "videos/v2", {{"userId", "ana"}, {"title", map}}, false},
        {"a name past its bound", "characters/c1", {{"userId", "ana"}, {"name", QString(5000, u'n')}}, false},
        {"a time that is a number", "scenarios/s1", {{"userId", "ana"}, {"createdAt", 7}}, false},
        {"a count that is text", "music/s3", with(song, "likeCount", "many"), false},
        {"a count below nothing", "videos/v3", {{"userId", "ana"}, {"viewCount", -3}}, false},
        {"a story's count that is a map", "characters/c2", {{"userId", "ana"}, {"likes", map}}, false},
        {"a creator that is a map", "music/s4", with(song, "creatorId", map), false},
        {"a picture that is a number", "avatars/a3", {{"userId", "ana"}, {"imageUrl", 7}}, false},
    };
    for (const auto &c : cases) EXPECT_EQ(wrote(*ana, Op::Set, QString::fromLatin1(c.path), c.data), c.allowed) << c.what;
    // An update is judged as the document it leaves.
    EXPECT_FALSE(wrote(*ana, Op::Update, "music/s1", {{"title", map}}));
    EXPECT_FALSE(admin().read("music/s2"));
}

// The refusal a person meets is the same whether or not what they may not read is there: an
// update, a write of a field's guessed value, and a transaction's reads.
TEST_F(DocumentAccess, WhatOneMayNotReadAnswersAlikeThereOrNot) {
    admin().set("social_post_drafts/d1", {{"userId", "ana"}, {"text", "draft"}});
    admin().set("avatars/avP", {{"userId", "ana"}, {"secret", "rose"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
    admin().set("users/ana/journal/e1", {{"text", "diary"}});
    auto ben = appOf("ben", benToken);
    const auto answer = [&](auto write) -> QString {
        try {
            write();
            return QStringLiteral("taken");
        } catch (const CloudException &e) {
            return e.code() + u'|' + e.message();
        }
    };
    const auto update = [&](const char *path, CloudMap fields) {
        return answer([&] { runTask(ben->doc(QString::fromLatin1(path)).update(fields)); });
    };
    const QString refused = QStringLiteral("permission-denied|Missing or insufficient permissions.");
    EXPECT_EQ(update("social_post_drafts/d1", {{"text", "mine"}}), refused);
    EXPECT_EQ(update("social_post_drafts/none", {{"text", "mine"}}), refused) << "not not-found";
    // A guess at a private profile's field, right or wrong.
    EXPECT_EQ(update("avatars/avP", {{"secret", "rose"}}), refused);
    EXPECT_EQ(update("avatars/avP", {{"secret", "tulip"}}), refused);
    // A transaction's reads of what ben may not read, there or not, and then his own write.
    const auto reading = [&](const char *path) {
        return answer([&] {
            runTask(ben->runTransaction([&](platform::cloud::Transaction &tx) -> QCoro::Task<> {
                co_await tx.get(ben->doc(QString::fromLatin1(path)));
                tx.set(ben->doc(QStringLiteral("users/ben/notes/n1")), CloudMap{{"text", "mine"}});
            }));
        });
    };
    EXPECT_EQ(reading("users/ana/journal/e1"), reading("users/ana/journal/none"));
    EXPECT_EQ(reading("users/ana/journal/e1"), refused);
    EXPECT_EQ(reading("social_post_drafts/d1"), reading("social_post_drafts/none"));
    EXPECT_EQ(reading("avatars/avP"), reading("avatars/none"));
    // A delete of what ben may not read, there or not; and what is there stays.
    const auto remove = [&](const char *path) { return answer([&] { runTask(ben->doc(QString::fromLatin1(path)).remove()); }); };
    EXPECT_EQ(remove("social_post_drafts/d1"), remove("social_post_drafts/none"));
    EXPECT_EQ(remove("avatars/avP"), remove("avatars/none"));
    EXPECT_EQ(remove("users/ana/journal/e1"), remove("users/ana/journal/none"));
    EXPECT_TRUE(admin().read("social_post_drafts/d1"));
    EXPECT_TRUE(admin().read("avatars/avP"));
    EXPECT_TRUE(admin().read("users/ana/journal/e1"));
}

// What the app's own services write for a like, a follow, a comment (with its avatar, a reply
// and the feed post made from the item) and a like on a comment is what the rules take, counts
// and all; a forged avatar on a comment is shown as nobody's.
TEST_F(DocumentAccess, TheAppsOwnLikesFollowsAndCommentsAreTaken) {
    admin().set("music/m1", {{"userId", "ana"}, {"likeCount", 0}});
    admin().set("characters/ch1", {{"userId", "ana"}, {"likes", 0}});
    admin().set("avatars/av1", {{"userId", "ana"}, {"name", "Ana's"}, {"followersCount", 0}});
    admin().set("avatars/avB", {{"userId", "ben"}, {"name", "Benny"}, {"imageUrl", picture("ben")}});
    admin().set("videos/v1", {{"userId", "ana"}, {"commentCount", 0}});
    admin().set("quarn_feed_posts/p1", {{"userId", "ana"}, {"sourceCollection", "videos"}, {"sourceId", "v1"}, {"commentCount", 0}});
    admin().set("videos/v1/comments/forged", with(with(with(comment("carl"), "creatorAvatarId", "avB"), "creatorName", "Benny"), "creatorAvatarUrl", picture("ben")));
    admin().set("users/ben", {{"name", "Ben B"}});
    auto ben = appOf("ben", benToken);  // the app's sign-in is ben's: his token was minted last
    AppCloud::setDb(ben.get());
    const auto count = [&](const QString &path, const char *field) { return admin().read(path)->value(QString::fromLatin1(field)).toInt(); };

    MusicEngagementService music(ben.get());
    EXPECT_TRUE(runTask(music.toggleLike("m1")));
    EXPECT_EQ(count("music/m1", "likeCount"), 1);
    EXPECT_FALSE(runTask(music.toggleLike("m1")));
    EXPECT_EQ(count("music/m1", "likeCount"), 0);
    EXPECT_EQ(runTask(CharacterService::toggleStoryLike(*ben, "characters", "ch1")), std::optional<bool>(true));
    EXPECT_EQ(count("characters/ch1", "likes"), 1);

    AvatarSocialService social(ben.get());
    EXPECT_TRUE(runTask(social.followAvatar("av1")));
    EXPECT_EQ(count("avatars/av1", "followersCount"), 1);
    admin().update("avatars/av1", {{"followersCount", 0}});  // a count that lost track
    settleStream(*ben);
    EXPECT_TRUE(runTask(social.unfollowAvatar("av1")));
    EXPECT_FALSE(admin().read("followers/av1/users/ben")) << "the relation goes though the count stays at nothing";
    EXPECT_EQ(count("avatars/av1", "followersCount"), 0);

    CommentsService &comments = CommentsService::instance();
    // The caller's copy of the avatar is out of date: the stored one is written.
    const QString first = runTask(comments.addComment("videos", QString("avB"), QString("Ben"), QString("https://old.png"), "Ben",
                                                      std::nullopt, "v1", "Nice", "p1"));
    const auto stored = admin().read("videos/v1/comments/" + first);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("creatorName"), CloudValue("Benny"));
    EXPECT_EQ(stored->value("creatorAvatarUrl"), CloudValue(picture("ben")));
    EXPECT_EQ(count("videos/v1", "commentCount"), 1);
    EXPECT_EQ(count("quarn_feed_posts/p1", "commentCount"), 1);
    const QString reply = runTask(comments.addComment("videos", std::nullopt, std::nullopt, std::nullopt, "Ben", first, "v1", "Me too"));
    EXPECT_EQ(count("videos/v1/comments/" + first, "replyCount"), 1);
    // With no avatar the name is not the caller's to choose but the one of ben's own record.
    EXPECT_EQ(admin().read("videos/v1/comments/" + reply)->value("creatorName"), CloudValue("Ben B"));
    settleStream(*ben);
    runTask(comments.toggleCommentLike("videos", "forged", "v1"));
    EXPECT_EQ(admin().read("videos/v1/comments/forged")->value("likesCount"), CloudValue(std::int64_t(1)));
    EXPECT_THROW(runTask(comments.addComment("videos", std::nullopt, std::nullopt, std::nullopt, "Ben", std::nullopt, "v1",
                                             QString(platform::cloud::kCommentTextMax + 1, u'w'))),
                 CommentRefused);

    CommentsService::Comments shown;
    platform::Subscription thread = comments.getComments("videos", "v1", [&](const CommentsService::Comments &c) { shown = c; });
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 3; }));
    for (const LoopComment &c : shown) {
        SCOPED_TRACE(c.id.toStdString());
        const bool bens = c.creatorId == QLatin1String("ben") && c.creatorAvatarId;
        EXPECT_EQ(c.creatorName, c.id == "forged" ? QString("Anonymous") : bens ? QString("Benny") : QString("Ben B"));
        EXPECT_EQ(c.creatorAvatarUrl.has_value(), bens) << "only ben's own comment shows his avatar";
    }
    thread.cancel();

    runTask(comments.deleteComment("videos", reply, "v1"));
    runTask(comments.deleteComment("videos", first, "v1", "p1"));
    EXPECT_EQ(count("videos/v1", "commentCount"), 0);
    EXPECT_EQ(count("quarn_feed_posts/p1", "commentCount"), 0);
    AppCloud::setDb(nullptr);
}

// What other people see a person by (an avatar's name and picture, a comment's author) cannot be
// another's: a picture is a link into the writer's own storage here, no name speaks for the
// product, and what one commit writes into the writer's own tree does not yet name them. A name
// alone is anyone's (two people may both be "Vera"); what was stored before stays as it is.
TEST_F(DocumentAccess, NobodyIsShownAsAnotherPersonOrAsTheProduct) {
    const QString outside = QStringLiteral("https://evil.example/vera.png");
    // An address elsewhere dressed as this storage's link into ben's own objects.
    QString dressed = picture("ben");
    dressed.replace(QUrl(dressed).host(), QStringLiteral("evil.example"));
    admin().set("avatars/avV", {{"userId", "ana"}, {"name", "Vera"}, {"imageUrl", picture("ana", "vera.png")}});
    admin().set("users/ana", {{"displayName", "Ana"}});
    admin().set("users/ben", {{"displayName", "Ben"}});
    admin().set("users/ben/avatars/avB", {{"userId", "ben"}, {"name", "Benny"}, {"imageUrl", picture("ben")}});
    // Stored before these checks: an outside picture, a name that speaks for the product, and a
    // copy of ana's avatar in ben's own tree that still names her.
    admin().set("avatars/avOld", {{"userId", "ben"}, {"name", "Old"}, {"imageUrl", outside}});
    admin().set("avatars/avSupport", {{"userId", "ben"}, {"name", "Support"}, {"imageUrl", picture("ben")}});
    admin().set("users/ben/avatars/avCopy", {{"userId", "ana"}, {"name", "Vera"}, {"imageUrl", picture("ben")}});
    auto ben = appOf("ben", benToken);

    const auto avatar = [](const QString &name, const QString &image) {
        return CloudMap{{"userId", "ben"}, {"name", name}, {"imageUrl", image}};
    };
    const auto as = [](const char *avatarId, const QString &name, const QString &image) {
        return with(with(with(comment("ben"), "creatorAvatarId", avatarId), "creatorName", name), "creatorAvatarUrl", image);
    };
    const struct {
        const char *what;
        std::vector<Change> changes;
        bool allowed;
    } cases[] = {
        // An avatar's picture.
        {"an avatar named as another's, with one's own picture", {{Op::Set, "avatars/b1", avatar("Vera", picture("ben", "v.png"))}}, true},
        {"another's picture", {{Op::Set, "avatars/b2", avatar("Vee", picture("ana", "vera.png"))}}, false},
        {"a picture from any address", {{Op::Set, "avatars/b3", avatar("Vee", outside)}}, false},
        {"another host dressed as one's storage", {{Op::Set, "avatars/b4", avatar("Vee", dressed)}}, false},
        {"another's storage as the photo", {{Op::Set, "avatars/b5", with(avatar("Vee", QString()), "photoUrl", picture("ana"))}}, false},
        {"another's picture put on one's avatar", {{Op::Update, "avatars/b1", {{"imageUrl", picture("ana", "vera.png")}}}}, false},
        {"an avatar stored with an outside picture, changed otherwise", {{Op::Update, "avatars/avOld", {{"description", "still mine"}}}}, true},
        {"an outside picture swapped for another", {{Op::Update, "avatars/avOld", {{"imageUrl", outside + "?2"}}}}, false},
        // Names that speak for the product, as a word, in any case or spacing.
        {"\"Quarnhold Support\"", {{Op::Set, "avatars/r1", avatar("Quarnhold Support", picture("ben"))}}, false},
        {"\"SUPPORT\"", {{Op::Set, "avatars/r2", avatar("SUPPORT", picture("ben"))}}, false},
        {"\"quarn hold\"", {{Op::Set, "avatars/r3", avatar("quarn hold", picture("ben"))}}, false},
        {"\"Ad min\"", {{Op::Set, "avatars/r4", avatar("Ad min", picture("ben"))}}, false},
        {"\"Security Team\"", {{Op::Set, "avatars/r5", avatar("Security Team", picture("ben"))}}, false},
        {"\"ADM1N\"", {{Op::Set, "avatars/r6", avatar("ADM1N", picture("ben"))}}, false},
        {"\"Ѕupport\" with a Cyrillic letter", {{Op::Set, "avatars/r7", avatar(QStringLiteral("Ѕupport"), picture("ben"))}}, false},
        {"\"QuarnholdHelp\"", {{Op::Set, "avatars/r8", avatar("QuarnholdHelp", picture("ben"))}}, false},
        {"a word that only holds one: \"Supportive Sam\"", {{Op::Set, "avatars/r9", avatar("Supportive Sam", picture("ben"))}}, true},
        {"one's avatar renamed \"Admin\"", {{Op::Update, "avatars/b1", {{"name", "Admin"}}}}, false},
        {"one's own record named \"Quarnhold\"", {{Op::Update, "users/ben", {{"displayName", "Quarnhold"}}}}, false},
        // A comment's author.
        {"a comment as one's own avatar", {{Op::Set, "avatars/avV/comments/k1", as("avB", "Benny", picture("ben"))}}, true},
        {"a copy of another's avatar written into one's tree with the comment",
         {{Op::Set, "users/ben/avatars/avX", avatar("Vera", picture("ana", "vera.png"))}, {Op::Set, "avatars/avV/comments/k2", as("avX", "Vera", picture("ana", "vera.png"))}}, false},
        {"the same copy with one's own picture", {{Op::Set, "users/ben/avatars/avY", avatar("Vera", picture("ben"))}, {Op::Set, "avatars/avV/comments/k3", as("avY", "Vera", picture("ben"))}}, false},
        {"a copy stored earlier that names another as its owner", {{Op::Set, "avatars/avV/comments/k4", as("avCopy", "Vera", picture("ben"))}}, false},
        {"one's record renamed as another with the comment",
         {{Op::Update, "users/ben", {{"displayName", "Ana"}}}, {Op::Set, "avatars/avV/comments/k5", with(comment("ben"), "creatorName", "Ana")}}, false},
        {"one's own stored name", {{Op::Set, "avatars/avV/comments/k6", with(comment("ben"), "creatorName", "Ben")}}, true},
        {"a comment as an avatar stored as \"Support\"", {{Op::Set, "avatars/avV/comments/k7", as("avSupport", "Support", picture("ben"))}}, false},
        {"a comment with an avatar's outside picture", {{Op::Set, "avatars/avV/comments/k8", as("avOld", "Old", outside)}}, false},
        {"the same avatar with no picture", {{Op::Set, "avatars/avV/comments/k9", as("avOld", "Old", QString())}}, true},
    };
    for (const auto &c : cases) EXPECT_EQ(committed(*ben, c.changes), c.allowed) << c.what;
    EXPECT_FALSE(admin().read("avatars/b2"));
    EXPECT_EQ(admin().read("users/ben")->value("displayName"), CloudValue("Ben"));
    EXPECT_EQ(admin().read("avatars/avOld")->value("imageUrl"), CloudValue(outside)) << "what was stored stays readable";
}

} // namespace

// Who alone reads a document, as the share of what others read asks it: the read rules' own
// answer, for a person's tree, a keyed document, a like, an owned record, a private profile and
// what hangs under one, and nobody alone where anyone else may read.
TEST(AccessRulesOnlyReader, IsTheOneTheReadRulesLetReadAndNoOneElse) {
    using platform::cloud::detail::StoredDoc;
    const CloudMap hidden{{"userId", "ana"}, {"profileSettings", CloudMap{{"privateProfile", true}}}};
    const CloudMap shown{{"userId", "ana"}};
    const std::map<QString, CloudMap> stored{{"avatars/hidden", hidden}, {"avatars/shown", shown}, {"characters/c1", shown}};
    const server::AccessRules rules(
        [&](const QString &path) -> platform::cloud::detail::DocPtr {
            const auto it = stored.find(path);
            return it == stored.end() ? nullptr : std::make_shared<StoredDoc>(StoredDoc{path, it->second, {}, {}, 1, 0});
        },
        nullptr);
    const struct {
        const char *path;
        CloudMap data;
        const char *reader;
    } cases[] = {
        {"users/ana/notes/n1", {}, "ana"},
        {"following/ana", {}, "ana"},
        {"avatar_automation_subscriptions/ana", {}, "ana"},
        {"characters/c1/liked_by/ben", {{"timestamp", CloudValue(platform::Timestamp{})}}, "ben"},
        {"social_post_drafts/d1", {{"userId", "ana"}}, "ana"},
        {"course_enrollments/e1", {{"userId", "ana"}}, "ana"},
        {"avatars/hidden", hidden, "ana"},
        {"avatars/hidden/comments/c1", {{"creatorId", "ana"}}, "ana"},
        {"avatars/hidden/comments/c2", {{"creatorId", "ben"}}, ""},  // its author reads it too
        {"avatars/shown", shown, ""},
        {"avatars/shown/comments/c1", {{"creatorId", "ana"}}, ""},
        {"journals/j1", {{"userId", "ana"}}, ""},
        {"characters/c1/comments/c1", {{"creatorId", "ana"}}, ""},
        {"followers/shown/users/ben", {{"userId", "ben"}}, ""},  // and the avatar's owner
        {"conversations/x", {{"participantUserIds", CloudValue(platform::cloud::CloudArray{"ana"})}}, ""},
        {"site_config/app", {}, ""},
        {"social_post_drafts/d2", {}, ""},  // no owner: nobody reads it
    };
    for (const auto &c : cases)
        EXPECT_EQ(rules.onlyReaderOf(QString::fromLatin1(c.path), c.data), QString::fromLatin1(c.reader)) << c.path;
}
