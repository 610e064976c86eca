/*
 * Drives the server's video routes through call() against a store the tests fill through
 * CloudAdmin, then checks both the JSON answers and the documents left behind. The first fixture
 * covers recommendations, view counting and series with a handful of documents written by hand.
 * The second compares recommendation pages with everyLoopRead(), which works out the expected
 * answer from the stored loops, after each step in a chain of changes to loops, avatars and the
 * server. The last test asks LoopRecommendations directly, because it also checks how many loops
 * each ask read.
 */
#include <algorithm>
#include <functional>
#include "cloud_admin.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "server/videos/loop_recommendations.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
namespace cloud = platform::cloud;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

CloudValue at(qint64 ms) { return CloudValue(platform::Timestamp::fromMillis(ms)); }

// The constructor writes the loops before a test calls start(), and admin is a member so that it
// exists by the time the constructor body runs. Three loops may be offered: old at 1000 ms, mid at
// 3000 and new at 5000.
class VideoEndpointsTest : public ServerFixture {
protected:
    CloudAdmin admin{cloud().db()};
    VideoEndpointsTest() {
        admin.set("videos/old", CloudMap{{"videoUrl", "https://x/old.mp4"}, {"creatorId", "u2"}, {"sceneText", "Old"},
                                         {"thumbnailUrl", "https://x/old.jpg"}, {"createdAt", at(1000)}});
        admin.set("videos/new", CloudMap{{"videoUrl", "https://x/new.mp4"}, {"creatorId", "u3"}, {"sceneText", "New"},
                                         {"createdAt", at(5000)}, {"viewCount", CloudValue(0)}});
        admin.set("videos/mid", CloudMap{{"videoUrl", "https://x/mid.mp4"}, {"creatorId", "u2"}, {"createdAt", at(3000)}});
        // The loops that must stay out are dated 8000 or 9000, later than the three that may
        // appear, so one that slipped through would stand at the head of the list and not hide
        // behind the end of a page.
        admin.set("videos/gone", CloudMap{{"videoUrl", "https://x/g.mp4"}, {"isDeleted", true}, {"createdAt", at(9000)}});
        admin.set("videos/removed", CloudMap{{"videoUrl", "https://x/r.mp4"}, {"status", "deleted"}, {"createdAt", at(9000)}});
        admin.set("videos/silent", CloudMap{{"videoUrl", "  "}, {"createdAt", at(9000)}});
        // Nothing in this loop itself holds it back; its avatar does, being private and owned by
        // u9 while u1 does the asking.
        admin.set("videos/hidden", CloudMap{{"videoUrl", "https://x/h.mp4"}, {"avatarId", "secret"}, {"createdAt", at(8000)}});
        admin.set("avatars/secret", CloudMap{{"userId", "u9"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
    }
    // Keeps the order of the answer, so comparing with a list checks the ranking as well as the
    // membership.
    QStringList ids(const Json &answer) {
        QStringList out;
        for (const Json &v : answer["videos"]) out << QString::fromStdString(v["video_id"].get<std::string>());
        return out;
    }
};

TEST_F(VideoEndpointsTest, RecommendationsArePublicLoopsNewestFirstWithoutTheExcludedOnes) {
    start();
    const QString token = idTokenFor("u1");
    auto reply = call("GET", "/videos/recommendations/a1?limit=10&offset=0", {}, token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    Json answer = parseJson(reply.body);
    EXPECT_EQ(ids(answer), (QStringList{"new", "mid", "old"})) << "deleted, unplayable and private loops are left out";
    EXPECT_EQ(answer["total_count"], 3);
    // JSON numbers 3 and 3.0 compare equal, so the check on the value alone would let a
    // floating-point total through.
    EXPECT_TRUE(answer["total_count"].is_number_integer());
    EXPECT_EQ(answer["recommendation_type"], "recent");
    EXPECT_EQ(answer["user_profile_used"], false);
    // Index 2 is old, the one seeded loop that has a thumbnail.
    EXPECT_EQ(answer["videos"][2]["thumbnail_url"], "https://x/old.jpg");
    EXPECT_EQ(answer["videos"][2]["creator_id"], "u2");
    EXPECT_EQ(answer["videos"][0]["loop_id"], "new");

    reply = call("GET", "/videos/recommendations/a1?limit=10&offset=3&exclude_ids=new,mid", {}, token);
    answer = parseJson(reply.body);
    EXPECT_EQ(ids(answer), QStringList{"old"}) << "with exclusions the offset does not skip a second time";
    // Without exclusions the offset does skip: of new, mid, old, offset 1 passes over new and
    // limit 1 stops after mid.
    reply = call("GET", "/videos/recommendations/a1?limit=1&offset=1", {}, token);
    EXPECT_EQ(ids(parseJson(reply.body)), QStringList{"mid"});

    EXPECT_EQ(call("GET", "/videos/recommendations/a1", {}, QString()).status, 401);
}

TEST_F(VideoEndpointsTest, AViewCountsOncePerPersonWithinTheWindow) {
    start();
    const QString token = idTokenFor("u1");
    // The seeded viewCount is 0, so the stored number equals the views counted so far: 1 after
    // both calls by u1, 2 after the first by u2.
    auto reply = call("POST", "/api/v1/content/videos/new/view", R"({"userId":"u1"})", token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(parseJson(reply.body)["counted"], true);
    reply = call("POST", "/api/v1/content/videos/new/view", R"({"userId":"u1"})", token);
    EXPECT_EQ(parseJson(reply.body)["counted"], false) << "the same person again within the window";
    EXPECT_EQ(admin.read("videos/new")->value("viewCount").toInt(), 1);

    const QString other = idTokenFor("u2");
    reply = call("POST", "/api/v1/content/videos/new/view", R"({"userId":"u2"})", other);
    EXPECT_EQ(parseJson(reply.body)["counted"], true);
    EXPECT_EQ(admin.read("videos/new")->value("viewCount").toInt(), 2);

    EXPECT_EQ(call("POST", "/api/v1/content/videos/nothing/view", R"({})", other).status, 404);

    // Its creator's views count for nothing, and leave the public document as it was.
    const auto before = admin.read("videos/new");
    const QString creator = idTokenFor("u3");
    for (int i = 0; i < 2; ++i) {
        reply = call("POST", "/api/v1/content/videos/new/view", R"({"userId":"u3"})", creator);
        EXPECT_EQ(parseJson(reply.body)["counted"], false);
    }
    // Whole documents are compared, so a touched timestamp or an added field fails here just as a
    // higher count would.
    EXPECT_EQ(admin.read("videos/new"), before);
    // A viewer entry lives beneath the video, outside the document just compared, and so needs a
    // check of its own.
    EXPECT_FALSE(admin.read("videos/new/viewers/u3"));
}

TEST_F(VideoEndpointsTest, SeriesBrowseAndItemsComeFromTheSeriesCollection) {
    start();
    auto reply = call("GET", "/api/series/browse?store=videos&limit=24");
    ASSERT_EQ(reply.status, 200) << "the catalogue is public";
    EXPECT_EQ(parseJson(reply.body)["series"].size(), 0u) << "nothing published yet";

    // Stored with a seasonCount of 0, yet the browse answer below is expected to give 1 for it.
    admin.set("series/s1", CloudMap{{"title", "Walks"}, {"itemStore", "videos"}, {"avatarId", "a2"}, {"avatarName", "Ann"},
                                    {"seasonCount", CloudValue(0)}, {"updatedAt", at(2000)}});
    admin.set("series/s2", CloudMap{{"title", "Tales"}, {"itemStore", "music"}, {"avatarId", "a3"}});
    // The second item is written first, so the order of writing cannot produce the e1, e2 expected
    // below.
    admin.set("series/s1/items/e2", CloudMap{{"title", "Second"}, {"videoUrl", "https://x/2.mp4"}, {"position", CloudValue(2)}});
    admin.set("series/s1/items/e1", CloudMap{{"title", "First"}, {"videoUrl", "https://x/1.mp4"}, {"position", CloudValue(1)},
                                             {"durationMs", CloudValue(4000)}});

    Json answer = parseJson(call("GET", "/api/series/browse?store=videos&limit=24").body);
    ASSERT_EQ(answer["series"].size(), 1u);
    EXPECT_EQ(answer["series"][0]["id"], "s1");
    EXPECT_EQ(answer["series"][0]["avatarId"], "a2");
    EXPECT_EQ(answer["series"][0]["seasonCount"], 1);
    // No store is named here: the avatar alone finds s2, which its music store kept out of the
    // videos listing.
    EXPECT_EQ(parseJson(call("GET", "/api/series/browse?avatarId=a3").body)["series"][0]["id"], "s2");

    answer = parseJson(call("GET", "/api/studio/collections/s1?season=1&limit=50").body);
    ASSERT_EQ(answer["items"].size(), 2u);
    EXPECT_EQ(answer["items"][0]["id"], "e1") << "in the series' order";
    EXPECT_EQ(answer["items"][0]["durationMs"], 4000);
    EXPECT_EQ(call("GET", "/api/studio/collections/nope?season=1").status, 404);
}

// ---- the recommendations a page at a time, against every loop read as the route once did

struct Answer {
    QStringList ids;
    // No count can be -1, so an Answer whose total was never filled in cannot equal a real one.
    qint64 total = -1;
    bool operator==(const Answer &) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it when two Answers differ, giving
// for example "3 [new,mid,old]" where it would otherwise print the bytes of the struct.
void PrintTo(const Answer &a, std::ostream *os) { *os << a.total << " [" << a.ids.join(u',').toStdString() << "]"; }

// Every stored loop read, as the route answered before it kept anything: playable loops but
// those of someone else's private avatar, newest first by a timestamp or whole milliseconds
// (anything else is 0), equal times in path order, the offset only without exclusions.
Answer everyLoopRead(CloudAdmin &admin, const QString &uid, int limit, int offset, const QStringList &excluded) {
    struct Loop {
        QString id;
        std::int64_t at;
    };
    std::vector<Loop> loops;
    for (const auto &[path, data] : admin.dump(QStringLiteral("videos"))) {
        // A loop's path has exactly one slash. Documents nested below a loop, such as
        // videos/t00/likes/u1 with three, are not loops themselves.
        if (path.count(u'/') != 1) continue;
        const CloudValue deleted = data.value(QStringLiteral("isDeleted"));
        const CloudValue status = data.value(QStringLiteral("status"));
        const CloudValue video = data.value(QStringLiteral("videoUrl"));
        // The type counts as much as the value: isDeleted hides a loop only as a boolean true, so
        // the text "yes" leaves it in, while a videoUrl holding the number 5 is no video at all.
        if ((deleted.type() == CloudValue::Type::Bool && deleted.toBool()) ||
            (status.type() == CloudValue::Type::String && status.toString() == "deleted") ||
            video.type() != CloudValue::Type::String || video.toString().trimmed().isEmpty())
            continue;
        const CloudValue avatar = data.value(QStringLiteral("avatarId"));
        // An avatarId that is empty or not text means there is no avatar whose privacy could
        // matter. One that names no stored avatar lets the loop through too, since the flag then
        // stays a null value.
        if (avatar.type() == CloudValue::Type::String && !avatar.toString().isEmpty()) {
            const auto owner = admin.read("avatars/" + avatar.toString());
            const CloudValue flag = owner ? owner->value(QStringLiteral("profileSettings")).toMap().value(QStringLiteral("privateProfile")) : CloudValue();
            const CloudValue ownerId = owner ? owner->value(QStringLiteral("userId")) : CloudValue();
            // The owner still sees the loops of a private avatar: those of sec are dropped for u1
            // and kept for u9. The text "true" stored on half is not a boolean and hides nothing.
            if (flag.type() == CloudValue::Type::Bool && flag.toBool() && !(ownerId.type() == CloudValue::Type::String && ownerId.toString() == uid))
                continue;
        }
        const CloudValue created = data.value(QStringLiteral("createdAt"));
        // Both kinds of time end up in microseconds, so that they can tie: at(5001) and the
        // integer 5001 each give 5001000.
        const std::int64_t at = created.type() == CloudValue::Type::Timestamp ? created.toTimestamp().micros()
                                : created.type() == CloudValue::Type::Integer ? created.toInt() * 1000
                                                                              : 0;
        // Cuts off the seven characters of "videos/", leaving the bare id that the route answers
        // with.
        loops.push_back({path.mid(7), at});
    }
    // The comparison sees times alone, so loops of one instant keep the order in which dump() gave
    // them. A sort that is not stable could shuffle them across the edge of a page.
    std::stable_sort(loops.begin(), loops.end(), [](const Loop &a, const Loop &b) { return a.at > b.at; });
    // The total is taken before the excluded loops are removed: exclusions shorten the list being
    // paged, not the count.
    Answer out{{}, qint64(loops.size())};
    std::erase_if(loops, [&](const Loop &l) { return excluded.contains(l.id); });
    // An offset past the end, such as 1000, stops the walk at once and gives an empty page that
    // still carries the total.
    for (size_t i = excluded.isEmpty() ? size_t(offset) : 0; i < loops.size() && out.ids.size() < limit; ++i) out.ids << loops[i].id;
    return out;
}

// With std::nullopt the createdAt field is left out altogether, which is a different document from
// one holding CloudValue(), where the field is present and null. The seed has one of each.
CloudMap loop(const QString &avatar, std::optional<CloudValue> created) {
    CloudMap m{{"videoUrl", "https://x/l.mp4"}, {"avatarId", avatar}};
    if (created) m.insert(QStringLiteral("createdAt"), *created);
    return m;
}

// Two users ask throughout, because privacy makes their lists differ: u1 and u9 each own a private
// avatar whose loops the other must not get. The server is already running when a test begins to
// write.
class LoopRecommendationPages : public ServerFixture {
protected:
    void SetUp() override {
        start();
        tokens["u1"] = idTokenFor("u1");
        tokens["u9"] = idTokenFor("u9");
    }
    // Fetched anew on each call, so that code running after terminate() does not go on using a
    // reference taken before it.
    cloud::detail::DbCore &core() { return cloud::AdminAccess::core(cloud().db()); }

    // Sends the ask through the route and reduces the reply to the form everyLoopRead() returns.
    // The uid has to be one SetUp() made a token for: any other would add an empty entry to the
    // map and go out without a token.
    Answer ask(const QString &uid, int limit, int offset, const QStringList &excluded) {
        QString path = QStringLiteral("/videos/recommendations/a1?limit=%1&offset=%2").arg(limit).arg(offset);
        if (!excluded.isEmpty()) path += "&exclude_ids=" + excluded.join(u',');
        const auto reply = call("GET", path, {}, tokens[uid]);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const Json body = parseJson(reply.body);
        Answer out{{}, body["total_count"].get<qint64>()};
        for (const Json &v : body["videos"]) out.ids << QString::fromStdString(v["video_id"].get<std::string>());
        return out;
    }

    // Ties everywhere (timestamps and whole milliseconds meeting on one instant, across the walk's
    // chunks), every avatar's kind of privacy, and each kind of loop that is not offered or that
    // has no time the index orders.
    void seed() {
        admin.set("avatars/pub", CloudMap{{"userId", "u5"}, {"profileSettings", CloudMap{{"privateProfile", false}}}});
        admin.set("avatars/sec", CloudMap{{"userId", "u9"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
        admin.set("avatars/mine", CloudMap{{"userId", "u1"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
        admin.set("avatars/half", CloudMap{{"userId", "u5"}, {"profileSettings", CloudMap{{"privateProfile", "true"}}}});
        // An avatarId may itself contain slashes. Joined to "avatars/", deep/s/t names a nested
        // document, whose privacy has to hold like that of the others.
        admin.set("avatars/deep/s/t", CloudMap{{"userId", "u9"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
        const QStringList avatars{"", "pub", "sec", "mine", "half", "deep/s/t"};
        // Times repeat every 23 loops and avatars every 6, so one instant mixes several kinds of
        // avatar. For example t05, t28, t51 and t74 all fall on 5001 ms, where n05 joins them with
        // the same time as an integer.
        for (int i = 0; i < 90; ++i)
            admin.set(QStringLiteral("videos/t%1").arg(i, 2, 10, QLatin1Char('0')), loop(avatars[i % 6], at(1000LL * (i % 23) + 1)));
        for (int i = 0; i < 20; ++i)
            admin.set(QStringLiteral("videos/n%1").arg(i, 2, 10, QLatin1Char('0')), loop(avatars[(i + 1) % 6], CloudValue(1000LL * (i % 23) + 1)));
        // The newest: two instants each held by more loops than the walk reads at a time, the
        // first as timestamps, the second mostly as whole milliseconds, so that the first pages
        // are settled by path alone.
        std::vector<cloud::detail::Mutation> ties;
        for (int i = 0; i < 40; ++i)
            ties.push_back(cloud::detail::Mutation::set(QStringLiteral("videos/top%1").arg(i, 2, 10, QLatin1Char('0')),
                                                        loop(avatars[(i + 2) % 6], at(31000)), false));
        // Ten of the eighty, tie01, tie09 and so on up to tie73, hold a timestamp and the rest the
        // integer 30000. All mean the same instant, so they have to be interleaved by path and not
        // grouped by type.
        for (int i = 0; i < 80; ++i)
            ties.push_back(cloud::detail::Mutation::set(QStringLiteral("videos/tie%1").arg(i, 2, 10, QLatin1Char('0')),
                                                        loop(avatars[i % 6], i % 8 == 1 ? at(30000) : CloudValue(30000)), false));
        core().adminWrite(ties);
        // The double, the text, the absent field, the null and the epoch all rank as 0. Below them
        // come x_negint at -3 ms and x_neg at -5000 ms, which close the list.
        admin.set("videos/x_double", loop("pub", CloudValue(5.0e6)));
        admin.set("videos/x_text", loop("pub", CloudValue("2030-01-01T00:00:00.000Z")));
        admin.set("videos/x_none", loop("", std::nullopt));
        admin.set("videos/x_null", loop("pub", CloudValue()));
        admin.set("videos/x_epoch", loop("pub", at(0)));
        admin.set("videos/x_neg", loop("", at(-5000)));
        admin.set("videos/x_negint", loop("pub", CloudValue(-3)));
        admin.set("videos/x_avatar_number", CloudMap{{"videoUrl", "https://x/a.mp4"}, {"avatarId", 7}, {"createdAt", at(4500)}});
        // Dated 90000, the loops that must not be offered would lead the first page if they were
        // let in. The exception is d_flag_text, which has text for its flag and therefore stays in
        // the list at 8000.
        admin.set("videos/d_flag", CloudMap{{"videoUrl", "https://x/d.mp4"}, {"isDeleted", true}, {"createdAt", at(90000)}});
        admin.set("videos/d_status", CloudMap{{"videoUrl", "https://x/d.mp4"}, {"status", "deleted"}, {"createdAt", at(90000)}});
        admin.set("videos/d_flag_text", CloudMap{{"videoUrl", "https://x/d.mp4"}, {"isDeleted", "yes"}, {"createdAt", at(8000)}});
        admin.set("videos/v_blank", CloudMap{{"videoUrl", "  "}, {"createdAt", at(90000)}});
        admin.set("videos/v_none", CloudMap{{"createdAt", at(90000)}});
        admin.set("videos/v_number", CloudMap{{"videoUrl", 5}, {"createdAt", at(90000)}});
        // Has the fields of a playable loop and a later time than the seeded loops, but sits in a
        // subcollection, so it would show up only if nested documents were taken for loops.
        admin.set("videos/t00/likes/u1", loop("pub", at(99000)));
    }

    // Puts twelve asks to each of the two users and compares every reply with a fresh full read.
    // EXPECT_EQ lets the run go on after a mismatch, so one step can report several wrong pages,
    // each labelled with the step and the ask.
    void expectEveryAskAsBefore(const char *step) {
        struct Case {
            int limit, offset;
            QStringList excluded;
        };
        // Excluding all forty of these takes a whole instant out of the list. Other cases exclude
        // an id that no loop has, and pass an offset of 2 along with exclusions, where it must be
        // ignored.
        QStringList tops;
        for (int i = 0; i < 40; ++i) tops << QStringLiteral("top%1").arg(i, 2, 10, QLatin1Char('0'));
        // Straight after seed() u1 may see 162 loops and u9 201. Offset 150 with limit 30
        // therefore gives u1 a short page of 12, and offset 200 gives u9 a single loop and u1
        // none.
        const std::vector<Case> cases = {
            {10, 0, {}}, {3, 4, {}}, {7, 13, {}}, {50, 0, {}}, {50, 60, {}}, {10, 95, {}}, {30, 150, {}}, {40, 200, {}}, {10, 1000, {}},
            {5, 2, {"t05", "n03", "x_text", "nothing"}}, {10, 0, tops}, {12, 0, {"t22", "t45", "t68", "n02", "t21", "t44", "t67", "x_avatar_number"}},
        };
        for (const QString uid : {"u1", "u9"})
            for (const Case &c : cases)
                EXPECT_EQ(ask(uid, c.limit, c.offset, c.excluded), everyLoopRead(admin, uid, c.limit, c.offset, c.excluded))
                    << step << ", " << uid.toStdString() << ", limit " << c.limit << " offset " << c.offset << " excluding "
                    << c.excluded.join(u',').toStdString();
    }

    CloudAdmin admin{cloud().db()};
    std::map<QString, QString> tokens;
};

TEST_F(LoopRecommendationPages, EveryPageIsTheOneEveryLoopReadGivesThroughEveryChange) {
    seed();
    // 2^53 + 1 is the first whole number a double cannot hold; it would round to 2^53. Multiplied
    // by 1000 it still fits in 64 bits, so everyLoopRead() can turn it into microseconds.
    const std::int64_t huge = (std::int64_t(1) << 53) + 1;
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The steps build on one another, each starting from the store as the last one left it, so
    // their order matters: x_huge must exist before it is dated again, and pub turns private
    // before it is made public. The restart and the reopening come after several changes, whose
    // effect has to outlast them.
    const std::vector<Step> steps = {
        {"the first ask", [] {}},
        {"asked again", [] {}},
        {"a newer loop written by the app", [&] {
             // Written through the client interface with the time left to the server. That makes
             // it the newest loop at this point, since the seeded ones lie within seconds of the
             // epoch.
             runTask(cloud().db().doc("videos/app_new").set(loop("pub", CloudValue::serverTimestamp())));
         }},
        {"a loop's video taken away", [&] { admin.merge("videos/t10", {{"videoUrl", ""}}); }},
        {"a loop deleted", [&] { admin.remove("videos/t11"); }},
        {"a loop marked deleted", [&] { admin.merge("videos/t12", {{"isDeleted", true}}); }},
        {"an avatar made private, no loop written", [&] {
             // The loops of pub vanish for u1 but stay for u9, the new owner. No loop document
             // changes, so a total that followed loop writes alone would be wrong from here on.
             admin.set("avatars/pub", CloudMap{{"userId", "u9"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
         }},
        {"a loop moved to another avatar", [&] { admin.merge("videos/t13", {{"avatarId", "mine"}}); }},
        {"a loop dated by a number beyond a double's whole numbers", [&] { admin.set("videos/x_huge", loop("", CloudValue(huge))); }},
        {"that loop dated again", [&] { admin.merge("videos/x_huge", {{"createdAt", at(2500)}}); }},
        {"the server started again", [&] { restart(); }},
        {"the store opened again", [&] { cloud().db().terminate(); }},
        {"a loop deleted and written again", [&] {
             // t14 was dated 14001 ms and comes back at 22001, beside t22, t45 and t68, so its old
             // place must be forgotten.
             admin.remove("videos/t14");
             admin.set("videos/t14", loop("sec", at(22001)));
         }},
        {"the loops dated 0 or earlier gone", [&] {
             for (const char *id : {"x_double", "x_text", "x_none", "x_null", "x_epoch", "x_neg", "x_negint"}) admin.remove(QStringLiteral("videos/") + id);
         }},
        {"an avatar public again", [&] { admin.merge("avatars/pub", {{"profileSettings", CloudMap{{"privateProfile", false}}}}); }},
    };
    for (const Step &step : steps) {
        step.change();
        expectEveryAskAsBefore(step.name);
    }

    // A loop written between two pages is placed as a full read places it when the next is asked.
    EXPECT_EQ(ask("u1", 5, 0, {}), everyLoopRead(admin, "u1", 5, 0, {}));
    // At 21500 ms it ranks well below the loops that fill the first two pages, so the second page
    // keeps its ids and only the total rises by one.
    admin.set("videos/between", loop("", at(21500)));
    EXPECT_EQ(ask("u1", 5, 5, {}), everyLoopRead(admin, "u1", 5, 5, {}));

    for (const auto &[path, data] : admin.dump("videos")) admin.remove(path);
    EXPECT_EQ(ask("u1", 10, 0, {}), (Answer{{}, 0})) << "every loop gone";
}

// What a page costs: a page's rows of the index, and for the total only the loops written since
// the last ask; after a new start the kept counts, no loop.
TEST_F(LoopRecommendationPages, APageReadsItsOwnLoopsAndTheTotalOnlyWhatChanged) {
    std::vector<cloud::detail::Mutation> writes;
    // The loops l000 to l599 are one second apart and spread over avatars a0 to a9. Only a3 gets a
    // document, private to u9, so u1 loses 60 of the 600 and the total is 540. That is also why
    // l593 is skipped in the expected page.
    for (int i = 0; i < 600; ++i)
        writes.push_back(cloud::detail::Mutation::set(QStringLiteral("videos/l%1").arg(i, 3, 10, QLatin1Char('0')),
                                                      loop(QStringLiteral("a%1").arg(i % 10), at(1000LL * i)), false));
    core().adminWrite(writes);
    admin.set("avatars/a3", CloudMap{{"userId", "u9"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
    const server::LoopRecommendations::Ask first{"u1", 10, 0, {}};
    auto idsOf = [](const server::LoopRecommendations::Page &p) {
        QStringList ids;
        for (const auto &doc : p.loops) ids << doc->path.mid(7);
        return ids;
    };

    // Used without the route in between, since lastLoopsRead() is asked of this object. Each bound
    // on it is checked before the next page() call, so that it speaks of the ask just made.
    server::LoopRecommendations loops;
    auto page = loops.page(core(), first);
    EXPECT_EQ(page.total, 540);
    EXPECT_EQ(idsOf(page), (QStringList{"l599", "l598", "l597", "l596", "l595", "l594", "l592", "l591", "l590", "l589"}));
    EXPECT_GE(loops.lastLoopsRead(), 600) << "the first ask counts every loop once";
    page = loops.page(core(), first);
    EXPECT_EQ(page.total, 540);
    EXPECT_LE(loops.lastLoopsRead(), 64) << "a page, not the collection";

    admin.set("videos/l600", loop("a1", at(600000)));
    page = loops.page(core(), first);
    EXPECT_EQ(page.total, 541);
    EXPECT_EQ(idsOf(page).first(), "l600");
    // One more than the bound for an unchanged ask, which leaves room for l600 itself.
    EXPECT_LE(loops.lastLoopsRead(), 65);

    admin.remove("videos/l599");
    page = loops.page(core(), first);
    EXPECT_EQ(page.total, 540);
    EXPECT_LE(loops.lastLoopsRead(), 64) << "a deletion is counted from what was kept";

    cloud().db().terminate();
    // A new object has no counts in memory. Staying within 64 loops, where the very first ask took
    // at least 600, means its total comes from what the earlier object left in the store.
    server::LoopRecommendations restarted;
    page = restarted.page(core(), first);
    EXPECT_EQ(page.total, 540);
    EXPECT_EQ(idsOf(page).first(), "l600");
    EXPECT_LE(restarted.lastLoopsRead(), 64) << "a new start reads the kept counts";
}

} // namespace
