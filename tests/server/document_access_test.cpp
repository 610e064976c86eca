#include "cloud_admin.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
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

CloudMap owned(const char *uid) { return {{"userId", QString::fromLatin1(uid)}, {"note", "written"}}; }
CloudMap like(const char *uid) { return {{"userId", QString::fromLatin1(uid)}, {"likedAt", CloudValue::serverTimestamp()}}; }
CloudMap follow(const char *uid) { return {{"userId", QString::fromLatin1(uid)}, {"followedAt", CloudValue::serverTimestamp()}}; }
CloudMap comment(const char *uid) {
    return {{"creatorId", QString::fromLatin1(uid)}, {"creatorName", "N"}, {"text", "hello"}, {"createdAt", CloudValue::serverTimestamp()},
            {"likesCount", 0}, {"likes", platform::cloud::CloudArray{}}, {"parentCommentId", CloudValue()}, {"replyCount", 0}};
}

struct Row {
    const char *path;
    CloudMap seed;  // as the server holds it before the row's writes
    // Each person's read, and the write they try (their own version of the document).
    bool anaReads, benReads;
    CloudMap anaWrites, benWrites;
    bool anaWrite, benWrite, anaDelete, benDelete;
};

TEST_F(DocumentAccess, EachCollectionForTheOwnerAnotherPersonAndNobody) {
    // Another person's things that the entries below hang on.
    admin().set("avatars/avB", {{"userId", "ben"}, {"name", "Ben's"}});
    admin().set("music/m1", {{"userId", "ana"}, {"likeCount", 0}});
    for (const char *top : {"journals/j2", "avatars/av2", "music/m3", "conversations/cv2", "videos/v2"})
        admin().set(QString::fromLatin1(top), {{"userId", "ana"}});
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
        {"avatars/avP", privateProfile, true, false, privateProfile, owned("ben"), true, false, true, false},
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
        // One person's records outside their folder.
        {"conversations/cv1", anas, true, false, owned("ana"), owned("ben"), true, false, true, false},
        {"conversations/cv2/messages/ben", {{"text", "private"}}, true, false, {{"text", "a"}}, {{"text", "b"}}, true, false, true, false},
        {"course_enrollments/ce1", anas, true, false, owned("ana"), owned("ben"), true, false, true, false},
        {"generation_processes/g1", anas, true, false, owned("ana"), owned("ben"), true, false, true, false},
        {"task_id_mappings/t1", anas, true, false, owned("ana"), owned("ben"), true, false, true, false},
        {"social_post_drafts/d1", anas, true, false, owned("ana"), owned("ben"), true, false, true, false},
        {"avatar_automation_subscriptions/ana", {{"on", true}}, true, false, {{"on", false}}, {{"on", true}}, true, false, true, false},
        {"following/ana/avatars/avB", {{"avatarId", "avB"}}, true, false, {{"avatarId", "avB"}}, {{"avatarId", "x"}}, true, false, true, false},
        // A follow: the follower's, seen also by the avatar's owner.
        {"followers/avB/users/ana", follow("ana"), true, true, follow("ana"), follow("ben"), true, false, true, false},
        // A like: its liker's alone, with a like's fields.
        {"music/m1/likes/ana", like("ana"), true, false, like("ana"), like("ben"), true, false, true, false},
        {"videos/v2/likes/ana", like("ana"), true, false, like("ana"), like("ben"), true, false, true, false},
        {"characters/ch2/liked_by/ana", {{"timestamp", 1}}, true, false, {{"timestamp", 2}}, {{"timestamp", 3}}, true, false, true, false},
        // A comment: read by all, changed and deleted by its author.
        {"avatars/av3/comments/c1", comment("ana"), true, true, comment("ana"), comment("ben"), true, false, true, false},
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

        // Nobody signed in: no stream at all, and the rules themselves give nothing.
        server::AccessRules rules([&](const QString &p) { return platform::cloud::AdminAccess::core(cloud().db()).adminRead(p); });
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

// The entries the app writes under another person's document: likes (a song's, a video's, a
// story's), follows, comments, a like on a comment, a reply's count and the counters they move.
TEST_F(DocumentAccess, AnotherPersonsLikeFollowAndCommentAndNothingMore) {
    admin().set("music/m1", {{"userId", "ana"}, {"title", "Song"}, {"likeCount", 4}});
    admin().set("videos/v1", {{"userId", "ana"}, {"likeCount", 0}});
    admin().set("avatars/av1", {{"userId", "ana"}, {"followersCount", 2}});
    admin().set("avatars/av1/comments/c1", comment("ana"));
    admin().set("quarn_feed_posts/p1", {{"userId", "ana"}});
    admin().set("quarn_feed_posts/p1/comments/c1", comment("ana"));
    admin().set("characters/ch1", {{"userId", "ana"}, {"likes", 0}});
    admin().set("scenarios/sc1", {{"userId", "ana"}, {"likes", 0}});
    auto ana = appOf("ana", anaToken), ben = appOf("ben", benToken);
    // As toggling a like on a comment writes it: the whole list and its length.
    const CloudMap benLikesC1{{"likes", platform::cloud::CloudArray{CloudValue("ben")}}, {"likesCount", 1}};
    const CloudMap carlLikesC1{{"likes", platform::cloud::CloudArray{CloudValue("ben"), CloudValue("carl")}}, {"likesCount", 2}};
    const CloudMap miscounted{{"likes", platform::cloud::CloudArray{}}, {"likesCount", 7}};

    const struct {
        const char *what;
        Op op;
        const char *path;
        CloudMap data;
        bool allowed;
    } cases[] = {
        {"a like of one's own", Op::Set, "music/m1/likes/ben", like("ben"), true},
        {"the counter moved by one", Op::Update, "music/m1", {{"likeCount", 5}}, true},
        {"the counter moved by more", Op::Update, "music/m1", {{"likeCount", 50}}, false},
        {"another field of the track", Op::Update, "music/m1", {{"title", "Mine now"}}, false},
        {"a like with more than a like's fields", Op::Set, "videos/v1/likes/ben", {{"userId", "ben"}, {"text", "words"}}, false},
        {"a like in another's name", Op::Set, "videos/v1/likes/carl", like("carl"), false},
        {"a like naming another", Op::Set, "videos/v1/likes/ben", like("carl"), false},
        {"a like on a video, counted", Op::Set, "videos/v1/likes/ben", like("ben"), true},
        {"", Op::Update, "videos/v1", {{"likeCount", CloudValue::increment(std::int64_t(1))}}, true},
        {"a follow", Op::Set, "followers/av1/users/ben", follow("ben"), true},
        {"a follow in another's name", Op::Set, "followers/av1/users/carl", follow("carl"), false},
        {"a follow with other fields", Op::Set, "followers/av1/users/ben", {{"userId", "ben"}, {"note", "x"}}, false},
        {"one's own list of follows", Op::Set, "following/ben/avatars/av1", {{"avatarId", "av1"}}, true},
        {"another's list of follows", Op::Set, "following/ana/avatars/av1", {{"avatarId", "av1"}}, false},
        {"the avatar's follower count", Op::Update, "avatars/av1", {{"followersCount", CloudValue::increment(std::int64_t(1))}}, true},
        {"the avatar's name", Op::Update, "avatars/av1", {{"name", "Ben's now"}}, false},
        {"a comment of one's own", Op::Set, "avatars/av1/comments/c2", comment("ben"), true},
        {"a comment in another's name", Op::Set, "avatars/av1/comments/c3", comment("ana"), false},
        {"a comment with a field no comment has", Op::Set, "avatars/av1/comments/c4", [] { CloudMap m = comment("ben"); m.insert("x", 1); return m; }(), false},
        {"a feed post's comment goes through the server", Op::Set, "quarn_feed_posts/p1/comments/c2", comment("ben"), false},
        {"one's like on another's comment", Op::Update, "avatars/av1/comments/c1", benLikesC1, true},
        {"a like on a feed post's comment", Op::Update, "quarn_feed_posts/p1/comments/c1", benLikesC1, true},
        {"a like in another's name on a comment", Op::Update, "avatars/av1/comments/c1", carlLikesC1, false},
        {"a comment's likes miscounted", Op::Update, "avatars/av1/comments/c1", miscounted, false},
        {"a reply counted", Op::Update, "avatars/av1/comments/c1", {{"replyCount", 1}}, true},
        {"another's comment rewritten", Op::Update, "avatars/av1/comments/c1", {{"text", "ben's words"}}, false},
        {"another's comment deleted", Op::Delete, "avatars/av1/comments/c1", {}, false},
        {"a story like of one's own", Op::Set, "characters/ch1/liked_by/ben", {{"timestamp", CloudValue::serverTimestamp()}}, true},
        {"the story's like counter", Op::Update, "characters/ch1", {{"likes", CloudValue::increment(std::int64_t(1))}}, true},
        {"a story like in another's name", Op::Set, "scenarios/sc1/liked_by/carl", {{"timestamp", CloudValue::serverTimestamp()}}, false},
        {"a story like with other fields", Op::Set, "scenarios/sc1/liked_by/ben", {{"userId", "ben"}}, false},
        {"a feed post's comment count mirrored", Op::Update, "quarn_feed_posts/p1", {{"commentCount", CloudValue::increment(std::int64_t(1))}}, true},
        {"one's own comment deleted", Op::Delete, "avatars/av1/comments/c2", {}, true},
        {"one's own like taken back", Op::Delete, "music/m1/likes/ben", {}, true},
        {"one's follow taken back", Op::Delete, "followers/av1/users/ben", {}, true},
    };
    for (const auto &c : cases) EXPECT_EQ(wrote(*ben, c.op, QString::fromLatin1(c.path), c.data), c.allowed) << c.what << ' ' << c.path;

    EXPECT_EQ(admin().read("music/m1")->value("title"), CloudValue("Song"));
    EXPECT_EQ(admin().read("videos/v1")->value("likeCount"), CloudValue(std::int64_t(1)));
    EXPECT_EQ(admin().read("avatars/av1")->value("followersCount"), CloudValue(std::int64_t(3)));
    // The owner of a track may not write likes in another's name either.
    EXPECT_FALSE(wrote(*ana, Op::Set, "music/m1/likes/carl", like("carl")));
    // Ana, the avatar's owner, sees who follows it; ben sees his follow, nobody else's likes.
    EXPECT_TRUE(wrote(*ben, Op::Set, "followers/av1/users/ben", follow("ben")));
    EXPECT_TRUE(wrote(*ana, Op::Set, "music/m1/likes/ana", like("ana")));
    settleStream(*ana);
    settleStream(*ben);
    EXPECT_TRUE(runTask(ana->doc("followers/av1/users/ben").get(Source::Server)).exists());
    EXPECT_FALSE(runTask(ben->doc("music/m1/likes/ana").get(Source::Server)).exists());
}

} // namespace
