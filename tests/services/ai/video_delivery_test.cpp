/*
 * Checks how a finished video is read out of a tool's output, and which addresses count as the
 * app's own storage. The fixture opens a cloud project with configured hosts and a bucket, because
 * reading a delivery compares its addresses with the project that is open at that moment. The
 * address rule itself is also tested with hosts and bucket passed in, which needs no project.
 * Further tests cover the field limits, the cost and link of a stored card, and the media and post
 * draft events.
 */
#include <gtest/gtest.h>
#include "platform/cloud/cloud_project.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/video_delivery.h"
#include "temp_home.h"

using namespace qh;
using platform::cloud::CloudProject;

namespace {

// A bucket with a domain suffix, and download and object hosts of their own, as configured.
const char *kVideo = "https://media.example/v0/b/clips.quarnhold.example/o/videos%2Fa.mp4?alt=media&token=t1";
// The cover names the bucket in its host and the video names it in its path, so a default delivery
// covers two of the accepted address forms.
const char *kCover = "https://clips.quarnhold.example.objects.example/covers/a.jpg";

// Takes the output by value because ofToolOutput wants a pointer, and the parameter gives it an
// object that lives through the call.
std::optional<VideoDelivery> read(Json output) { return VideoDelivery::ofToolOutput(&output); }

// Starts from a valid delivery and lets extra replace or add keys, so a test states only what it
// changes. Passing video_url, for example, swaps the default address.
Json delivery(Json extra = Json::object()) {
    Json d = {{"video_url", kVideo}, {"cover_url", kCover}};
    d.update(extra);
    return d;
}

// The cloud project open with storage settings of a deployment.
class VideoDeliveryTest : public ::testing::Test {
protected:
    // The data directory lies in the test's temporary home. The project is global, so it is opened
    // for each test and shut down after it, and no settings leak into the next one.
    VideoDeliveryTest() {
        CloudProject::Options o;
        o.dataDirectory = test::TempHome::current()->path() + QStringLiteral("/cloud");
        o.storage.bucket = QStringLiteral("clips.quarnhold.example");
        o.storage.downloadBase = QUrl(QStringLiteral("https://media.example"));
        o.storage.objectHost = QStringLiteral("objects.example");
        CloudProject::initializeApp(o);
    }
    ~VideoDeliveryTest() override { CloudProject::shutdown(); }
};

TEST_F(VideoDeliveryTest, WhereTheDeliveryIsRead) {
    // The delivery may sit under "data" or at the top level, and the top level wins when both are
    // there. An output with "ok" set to false yields nothing, even with a complete delivery.
    EXPECT_TRUE(read({{"data", {{"delivery", delivery()}}}}));
    auto top = read({{"delivery", delivery({{"title", "top"}})}, {"data", {{"delivery", delivery({{"title", "data"}})}}}});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->title, "top");
    EXPECT_EQ(top->coverUrl, kCover);
    EXPECT_FALSE(read({{"ok", false}, {"delivery", delivery()}}));
    EXPECT_FALSE(read({{"delivery", "x"}}));
    EXPECT_FALSE(VideoDelivery::ofToolOutput(nullptr));
}

TEST(VideoDeliveryAddress, ThreeFormsOnTheConfiguredHostsAndBucketOnly) {
    const QUrl base(QStringLiteral("https://media.example"));
    const QString objects = QStringLiteral("objects.example");
    const QString bucket = QStringLiteral("clips.quarnhold.example");
    // object is the name expected within the bucket, or empty when the address must be refused.
    struct Case { const char *url; std::optional<QString> object; };
    // The first row shows the decoding: after /o/ the name is percent-encoded, so
    // videos%2Fa%20b.mp4 becomes "videos/a b.mp4" and the query is dropped. The fourth row shows
    // what is forgiven: outer blanks, the case of the host, the default port 443 and leading
    // slashes. Dot segments and backslashes are refused in their encoded form too, as %2E and %5C,
    // so these checks must see the decoded name.
    const Case cases[] = {
        // the three forms
        {"https://media.example/v0/b/clips.quarnhold.example/o/videos%2Fa%20b.mp4?alt=media&token=t", QStringLiteral("videos/a b.mp4")},
        {"https://objects.example/clips.quarnhold.example/videos/a.mp4", QStringLiteral("videos/a.mp4")},
        {"https://clips.quarnhold.example.objects.example/videos/a.mp4", QStringLiteral("videos/a.mp4")},
        {" https://MEDIA.example:443/v0/b/clips.quarnhold.example/o/%2F%2Flead.mp4 ", QStringLiteral("lead.mp4")},
        // another scheme, user, port, host or bucket
        {"http://media.example/v0/b/clips.quarnhold.example/o/a.mp4", std::nullopt},
        {"https://me@media.example/v0/b/clips.quarnhold.example/o/a.mp4", std::nullopt},
        {"https://media.example:8443/v0/b/clips.quarnhold.example/o/a.mp4", std::nullopt},
        {"https://evil.example/v0/b/clips.quarnhold.example/o/a.mp4", std::nullopt},
        {"https://media.example/v0/b/other-bucket/o/a.mp4", std::nullopt},
        {"https://objects.example/other-bucket/a.mp4", std::nullopt},
        {"https://other.objects.example/a.mp4", std::nullopt},
        {"https://media.example/clips.quarnhold.example/a.mp4", std::nullopt},  // path form on the download host
        {"https://objects.example/v0/b/clips.quarnhold.example/o/a.mp4", std::nullopt},
        {"gs://clips.quarnhold.example/a.mp4", std::nullopt},
        // objects that escape or name nothing
        {"https://media.example/v0/b/clips.quarnhold.example/o/a%2F..%2Fb.mp4", std::nullopt},
        {"https://objects.example/clips.quarnhold.example/a/%2E/b.mp4", std::nullopt},
        {"https://objects.example/clips.quarnhold.example/a%5Cb.mp4", std::nullopt},
        {"https://clips.quarnhold.example.objects.example/", std::nullopt},
        {"https://objects.example/clips.quarnhold.example/", std::nullopt},
        {"https://media.example/v0/b/clips.quarnhold.example/o/", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VideoDelivery::storageObjectOf(QString::fromLatin1(c.url), base, objects, bucket), c.object) << c.url;

    // A download base with a path of its own.
    const QUrl under(QStringLiteral("https://media.example/store/"));
    // The base's own path must stand before /v0/b/. The same address without /store is refused,
    // although host and bucket match.
    EXPECT_EQ(VideoDelivery::storageObjectOf("https://media.example/store/v0/b/clips.quarnhold.example/o/a.mp4", under, objects, bucket), "a.mp4");
    EXPECT_FALSE(VideoDelivery::storageObjectOf("https://media.example/v0/b/clips.quarnhold.example/o/a.mp4", under, objects, bucket));
}

TEST_F(VideoDeliveryTest, StorageAddressesOfTheOpenProjectOnly) {
    for (const char *ours : {kVideo, kCover, "https://objects.example/clips.quarnhold.example/v.mp4"})
        EXPECT_TRUE(VideoDelivery::isOurStorageUrl(QString::fromLatin1(ours))) << ours;
    // The two addresses weigh differently. A foreign video address discards the whole delivery,
    // while a foreign cover only leaves coverUrl empty.
    EXPECT_FALSE(read({{"delivery", delivery({{"video_url", "https://evil.example/a.mp4"}})}}));
    auto d = read({{"delivery", delivery({{"cover_url", "https://media.example/v0/b/other/o/c.jpg"}})}});
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->coverUrl.isEmpty());

    // Closing the project early means the fixture's destructor calls shutdown a second time, so
    // that call has to be harmless with nothing open.
    CloudProject::shutdown();
    EXPECT_FALSE(VideoDelivery::isOurStorageUrl(QString::fromLatin1(kVideo))) << "no storage open: nothing is ours";
}

// With nothing configured the app's own loopback addresses are its storage addresses.
TEST(VideoDeliveryAddress, TheAppsOwnDownloadAddressesPass) {
    // Only the data directory is set, so hosts and bucket come from the project's defaults.
    CloudProject::Options o;
    o.dataDirectory = test::TempHome::current()->path() + QStringLiteral("/cloud");
    CloudProject &project = CloudProject::initializeApp(o);
    const QString url = project.storage().publicUrlFor(QStringLiteral("videos/a b.mp4"));
    EXPECT_TRUE(url.startsWith(project.storage().serverAddress().toString())) << url.toStdString();
    EXPECT_TRUE(VideoDelivery::isOurStorageUrl(url)) << url.toStdString();
    const QUrl host = project.storage().serverAddress();
    // The form with the bucket as the first path segment is accepted on the loopback server as
    // well.
    EXPECT_TRUE(VideoDelivery::isOurStorageUrl(host.toString() + "/" + project.storage().bucket() + "/videos/a.mp4"));
    // The port is part of the comparison: the same loopback host on port 1 is not ours.
    EXPECT_FALSE(VideoDelivery::isOurStorageUrl("http://127.0.0.1:1/v0/b/" + project.storage().bucket() + "/o/a.mp4"));
    // No fixture cleans up here. The checks above are all EXPECT, which do not leave the test
    // early, so this line is reached after a failed check too.
    CloudProject::shutdown();
}

TEST_F(VideoDeliveryTest, FieldLimits) {
    const QString id129 = QString(129, u'a');
    struct Case { Json projectId; QString expected; };
    // A character outside the allowed set empties the id, and so does a number. An id that is
    // merely too long is cut, 129 letters to 128. In each case the delivery itself still stands.
    const Case cases[] = {{"abc_12-Z", "abc_12-Z"}, {"abc/12", ""}, {id129.toStdString(), QString(128, u'a')}, {5, ""}};
    for (const Case &c : cases) {
        auto d = read({{"delivery", delivery({{"project_id", c.projectId}})}});
        ASSERT_TRUE(d);
        EXPECT_EQ(d->projectId, c.expected) << c.projectId.dump();
    }
    auto d = read({{"delivery", delivery({{"duration_sec", -3}, {"cost_credits", "2"}, {"title", std::string(200, 'x')},
                                          {"durationSec", 9}})}});
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->durationSec);  // the first key holds a value, even a refused one
    // A cost given as text is refused, not converted.
    EXPECT_FALSE(d->costCredits);
    EXPECT_EQ(d->title.size(), 120);
    d = read({{"delivery", delivery({{"costCredits", 1.5}, {"project_id", "p1"}})}});
    // The context uses camelCase keys whichever spelling came in, and holds only the fields that
    // have a value. The video and cover addresses are not part of it.
    EXPECT_EQ(d->context().dump(), R"({"delivery":{"projectId":"p1","costCredits":1.5}})");
}

TEST_F(VideoDeliveryTest, StoredCardCostAndLink) {
    // A card is made only for a video with a context. The cost 2 comes through as the first part,
    // while the project id "p 1", which contains a blank, leaves the second part empty.
    const Json ctx = {{"delivery", {{"costCredits", 2}, {"projectId", "p 1"}}}};
    EXPECT_FALSE(VideoDelivery::ofMedia(&ctx, "image", kVideo));
    EXPECT_FALSE(VideoDelivery::ofMedia(nullptr, "video", kVideo));
    auto card = VideoDelivery::ofMedia(&ctx, "video", kVideo);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->first, 2.0);
    EXPECT_EQ(card->second, "");

    struct Cost { std::optional<double> in; const char *out; };
    // Exact halves go away from zero: 0.125 gives 0.13 and -0.125 gives -0.13. The doubles nearest
    // to 2.675 and 1.005 lie slightly below those values, so they correctly end as 2.67 and 1.00.
    // No cost at all gives no text, unlike a cost of zero.
    const Cost costs[] = {{std::nullopt, ""},          {0.0, "Cost 0.00 credits"},   {0.125, "Cost 0.13 credits"},
                          {1.5, "Cost 1.50 credits"},  {0.375, "Cost 0.38 credits"}, {2.675, "Cost 2.67 credits"},
                          {1.005, "Cost 1.00 credits"}, {-0.125, "Cost -0.13 credits"}, {1234.5, "Cost 1234.50 credits"}};
    for (const Cost &c : costs) EXPECT_EQ(VideoDelivery::costText(c.in), c.out) << c.out;

    // The id is trimmed, then encoded as UTF-8, so the slash cannot split the query value and é
    // becomes %C3%A9. A blank id gives no link.
    EXPECT_EQ(VideoDelivery::editorHref(" a b/c!é "), "/ai?fromSceneList=a%20b%2Fc!%C3%A9&focus=split");
    EXPECT_EQ(VideoDelivery::editorHref("  "), "");
}

TEST(MediaGeneratedEvent, HasMediaAndContextCopy) {
    MediaGeneratedEvent m(QStringLiteral("t"), QStringLiteral("image"), QString());
    EXPECT_FALSE(m.hasMedia());
    // A local path that is set but empty does not count as media.
    m.localPath = QString();
    EXPECT_FALSE(m.hasMedia());
    m.localPath = QStringLiteral("/p");
    EXPECT_TRUE(m.hasMedia());
    m.localOnly = true;
    m.expired = true;
    m.width = 5;
    // The copy must carry over the flags, the size and the local path. A field added to the event
    // but forgotten in withContext would be lost here.
    auto copy = m.withContext({{"delivery", Json::object()}});
    EXPECT_TRUE(copy->localOnly && copy->expired);
    EXPECT_EQ(copy->width, 5);
    EXPECT_EQ(copy->localPath, "/p");
    EXPECT_EQ(copy->context->dump(), R"({"delivery":{}})");
}

TEST(PostDraftEvent, Reading) {
    // The platforms may be one string split at commas, with blank parts dropped. Either spelling
    // of the draft id works.
    auto d = PostDraftEvent::fromJson({{"draftId", " d1 "}, {"platforms", "instagram, ,tiktok"}});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->draftId, "d1");
    EXPECT_EQ(d->platforms, QStringList({"instagram", "tiktok"}));
    EXPECT_EQ(d->caption, "");
    EXPECT_TRUE(PostDraftEvent::fromJson({{"draft_id", "x"}, {"platforms", 5}})->platforms.isEmpty());
    // In a list the entries are trimmed, blanks dropped and the number 3 turned into "3". The
    // caption keeps its outer spaces, since it is the user's text.
    EXPECT_EQ(PostDraftEvent::fromJson({{"draft_id", "x"}, {"platforms", {" a ", "", 3}}, {"caption", " c "}})->toJson().dump(),
              R"({"type":"post_draft","draft_id":"x","platforms":["a","3"],"caption":" c "})");
    EXPECT_FALSE(PostDraftEvent::fromJson({{"draft_id", "  "}}));
    // A block of type post_draft takes precedence over the keys beside it. A block of another type
    // is ignored and the outer draft id is used.
    EXPECT_EQ(PostDraftEvent::fromToolJson({{"draft_id", "top"}, {"block", {{"type", "post_draft"}, {"draft_id", "b"}}}})->draftId, "b");
    EXPECT_EQ(PostDraftEvent::fromToolJson({{"draft_id", "top"}, {"block", {{"type", "other"}, {"draft_id", "b"}}}})->draftId, "top");
}

} // namespace
