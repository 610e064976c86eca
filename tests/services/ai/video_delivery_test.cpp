#include <gtest/gtest.h>
#include "services/ai/media_generated_event.h"
#include "services/ai/post_draft_event.h"
#include "services/ai/video_delivery.h"

using namespace qh;

namespace {

const char *kVideo = "https://storage.example/v0/b/quarnhold-app.storage.test/o/videos%2Fa.mp4?alt=media";
const char *kCover = "https://storage.example/v0/b/quarnhold-app.storage.test/o/covers%2Fa.jpg";

std::optional<VideoDelivery> read(Json output) { return VideoDelivery::ofToolOutput(&output); }

Json delivery(Json extra = Json::object()) {
    Json d = {{"video_url", kVideo}, {"cover_url", kCover}};
    d.update(extra);
    return d;
}

TEST(VideoDelivery, WhereTheDeliveryIsRead) {
    EXPECT_TRUE(read({{"data", {{"delivery", delivery()}}}}));
    auto top = read({{"delivery", delivery({{"title", "top"}})}, {"data", {{"delivery", delivery({{"title", "data"}})}}}});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->title, "top");
    EXPECT_FALSE(read({{"ok", false}, {"delivery", delivery()}}));
    EXPECT_FALSE(read({{"delivery", "x"}}));
    EXPECT_FALSE(VideoDelivery::ofToolOutput(nullptr));
}

TEST(VideoDelivery, StorageAddressesOnly) {
    EXPECT_FALSE(read({{"delivery", delivery({{"video_url", "https://evil.example/a.mp4"}})}}));
    for (const char *bad : {"http://storage.example/v0/b/quarnhold-app.storage.test/o/a.mp4",
                            "https://me@storage.example/v0/b/quarnhold-app.storage.test/o/a.mp4",
                            "https://storage.example/v0/b/other-bucket/o/a.mp4",
                            "https://storage.example/v0/b/quarnhold-app.storage.test/o/a%2F..%2Fb.mp4"})
        EXPECT_FALSE(VideoDelivery::isOurStorageUrl(QString::fromLatin1(bad))) << bad;
    auto d = read({{"delivery", delivery({{"cover_url", "https://evil.example/c.jpg"}})}});
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->coverUrl.isEmpty());
}

TEST(VideoDelivery, FieldLimits) {
    const QString id129 = QString(129, u'a');
    struct Case { Json projectId; QString expected; };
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
    EXPECT_FALSE(d->costCredits);
    EXPECT_EQ(d->title.size(), 120);
    d = read({{"delivery", delivery({{"costCredits", 1.5}, {"project_id", "p1"}})}});
    EXPECT_EQ(d->context().dump(), R"({"delivery":{"projectId":"p1","costCredits":1.5}})");
}

TEST(VideoDelivery, StoredCardCostAndLink) {
    const Json ctx = {{"delivery", {{"costCredits", 2}, {"projectId", "p 1"}}}};
    EXPECT_FALSE(VideoDelivery::ofMedia(&ctx, "image", kVideo));
    EXPECT_FALSE(VideoDelivery::ofMedia(nullptr, "video", kVideo));
    auto card = VideoDelivery::ofMedia(&ctx, "video", kVideo);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->first, 2.0);
    EXPECT_EQ(card->second, "");

    struct Cost { std::optional<double> in; const char *out; };
    const Cost costs[] = {{std::nullopt, ""},          {0.0, "Cost 0.00 credits"},   {0.125, "Cost 0.13 credits"},
                          {1.5, "Cost 1.50 credits"},  {0.375, "Cost 0.38 credits"}, {2.675, "Cost 2.67 credits"},
                          {1.005, "Cost 1.00 credits"}, {-0.125, "Cost -0.13 credits"}, {1234.5, "Cost 1234.50 credits"}};
    for (const Cost &c : costs) EXPECT_EQ(VideoDelivery::costText(c.in), c.out) << c.out;

    EXPECT_EQ(VideoDelivery::editorHref(" a b/c!é "), "/ai?fromSceneList=a%20b%2Fc!%C3%A9&focus=split");
    EXPECT_EQ(VideoDelivery::editorHref("  "), "");
}

TEST(MediaGeneratedEvent, HasMediaAndContextCopy) {
    MediaGeneratedEvent m(QStringLiteral("t"), QStringLiteral("image"), QString());
    EXPECT_FALSE(m.hasMedia());
    m.localPath = QString();
    EXPECT_FALSE(m.hasMedia());
    m.localPath = QStringLiteral("/p");
    EXPECT_TRUE(m.hasMedia());
    m.localOnly = true;
    m.expired = true;
    m.width = 5;
    auto copy = m.withContext({{"delivery", Json::object()}});
    EXPECT_TRUE(copy->localOnly && copy->expired);
    EXPECT_EQ(copy->width, 5);
    EXPECT_EQ(copy->localPath, "/p");
    EXPECT_EQ(copy->context->dump(), R"({"delivery":{}})");
}

TEST(PostDraftEvent, Reading) {
    auto d = PostDraftEvent::fromJson({{"draftId", " d1 "}, {"platforms", "instagram, ,tiktok"}});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->draftId, "d1");
    EXPECT_EQ(d->platforms, QStringList({"instagram", "tiktok"}));
    EXPECT_EQ(d->caption, "");
    EXPECT_TRUE(PostDraftEvent::fromJson({{"draft_id", "x"}, {"platforms", 5}})->platforms.isEmpty());
    EXPECT_EQ(PostDraftEvent::fromJson({{"draft_id", "x"}, {"platforms", {" a ", "", 3}}, {"caption", " c "}})->toJson().dump(),
              R"({"type":"post_draft","draft_id":"x","platforms":["a","3"],"caption":" c "})");
    EXPECT_FALSE(PostDraftEvent::fromJson({{"draft_id", "  "}}));
    EXPECT_EQ(PostDraftEvent::fromToolJson({{"draft_id", "top"}, {"block", {{"type", "post_draft"}, {"draft_id", "b"}}}})->draftId, "b");
    EXPECT_EQ(PostDraftEvent::fromToolJson({{"draft_id", "top"}, {"block", {{"type", "other"}, {"draft_id", "b"}}}})->draftId, "top");
}

} // namespace
