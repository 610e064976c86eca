/*
 * Checks how an attachment's JSON is turned into a card and into the data that card needs. cardFor
 * makes the choice from type, address and flags, and the other helpers read the slides, expiry
 * texts or song takes out of the same JSON. The input is loosely typed, so many cases feed blanks,
 * numbers in place of strings, or missing fields, and expect a fallback.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/media/media_bubble.h"

using namespace qh;

namespace {

TEST(MediaBubble, PicksTheCardForTheAttachment) {
    using C = MediaBubble::Card;
    // The caller supplies the test for delivered addresses; this one goes by a path segment.
    const auto delivered = [](const QString &url) { return url.contains("/deliveries/"); };
    // The rows fix the precedence. Expiry wins over a working address, and a local path or
    // local_only wins over the web player. An empty context counts as none, so the image gets the
    // plain card. Types are case-sensitive, which sends "Image" to generic, and a carousel needs
    // at least one web address among its slides.
    const std::pair<Json, C> cases[] = {
        {{{"type", "video"}, {"url", "https://h/v.mp4"}, {"expired", true}}, C::expired},
        {{{"type", "image"}, {"url", "https://h/a.png"}, {"context", {{"prompt", "x"}}}}, C::imageCard},
        {{{"type", "image"}, {"url", "https://h/a.png"}, {"context", Json::object()}}, C::image},
        {{{"type", "image"}, {"url", "/Users/me/a.png"}}, C::localOnlyImage},
        {{{"type", "image"}, {"url", "a.png"}}, C::generic},
        {{{"type", "music"}, {"url", ""}}, C::music},
        {{{"type", "video"}, {"url", "https://h/deliveries/p1.mp4"}}, C::deliveredVideo},
        {{{"type", "video"}, {"url", "https://h/v.mp4"}, {"local_path", "renders/v.mp4"}}, C::localVideo},
        {{{"type", "video"}, {"url", "https://h/v.mp4"}, {"local_only", true}}, C::localVideo},
        {{{"type", "video"}, {"url", "/home/me/v.mp4"}}, C::localVideo},
        {{{"type", "video"}, {"url", "https://h/v.mp4"}}, C::videoPlayer},
        {{{"type", "carousel"}, {"metadata", {{"image_urls", {"https://h/1.png", "/local.png", "https://h/2.png"}}}}}, C::carousel},
        {{{"type", "carousel"}, {"metadata", {{"image_urls", {"/local.png"}}}}}, C::generic},
        {{{"type", "Image"}, {"url", "https://h/a.png"}}, C::generic},
    };
    for (const auto &[a, card] : cases) EXPECT_EQ(MediaBubble::cardFor(a, delivered), card) << a.dump();
    // Index 11 is the first carousel row, so a row inserted above it must shift this number. The
    // local slide is dropped and the order of the others kept.
    EXPECT_EQ(MediaBubble::carouselSlides(cases[11].first), (QStringList{"https://h/1.png", "https://h/2.png"}));
    EXPECT_EQ(MediaBubble::carouselHeader(2), "2-slide carousel");
}

TEST(MediaBubble, ExpiredNotices) {
    EXPECT_EQ(MediaBubble::expiredHeading({{"type", "audio"}}), "This track is no longer available");
    // Carousels share the image wording.
    EXPECT_EQ(MediaBubble::expiredHeading({{"type", "carousel"}}), "This image is no longer available");
    // The title is trimmed before it is quoted, and a blank one turns into "it".
    EXPECT_EQ(MediaBubble::expiredExplanation({{"title", " Sunset "}}),
              "The link expired before it was saved. Ask again to recreate \u201CSunset\u201D.");
    EXPECT_EQ(MediaBubble::expiredExplanation({{"title", "  "}}), "The link expired before it was saved. Ask again to recreate it.");
}

TEST(MediaBubble, SongCardsReadTheirTakesFromTheContext) {
    const Json song = {{"type", "music"},
                       {"url", " https://h/first.mp3 "},
                       {"duration", 95},
                       {"execution_id", "run7"},
                       {"metadata", {{"music_id", "meta_m"}}},
                       {"context",
                        {{"takes", {" https://h/a.mp3 ", "", 4, "https://h/b.mp3"}},
                         {"durations", {61.9, "x"}},
                         {"takeIndex", 7.8},
                         {"musicIds", {"m1", 2}},
                         {"is_published", true},
                         {"prompt", "  la la "}}}};
    // Takes are trimmed, and the blank and the number are dropped, so four entries give two takes.
    EXPECT_EQ(MediaBubble::musicTakesOf(song), (QStringList{"https://h/a.mp3", "https://h/b.mp3"}));
    // Durations hold their positions: 61.9 is cut to 61, and "x" becomes an empty slot instead of
    // vanishing.
    EXPECT_EQ(MediaBubble::musicDurationsOf(song), (QList<std::optional<qint64>>{61, std::nullopt}));
    // 7.8 lies beyond the two takes, so the last index, 1, is returned.
    EXPECT_EQ(MediaBubble::musicTakeIndexOf(song), 1);
    // The id in the metadata wins over the musicIds list of the context.
    EXPECT_EQ(MediaBubble::musicIdOf(song), QString("meta_m"));
    EXPECT_EQ(MediaBubble::musicExecutionIdOf(song), QString("run7"));
    EXPECT_TRUE(MediaBubble::musicPublishedOf(song));
    const AgentMusicCardInput in = MediaBubble::musicInputOf(song);
    EXPECT_EQ(in.prompt, "la la");
    EXPECT_EQ(in.musicIds, (QStringList{"m1", ""}));

    // Without a context the attachment's own url and duration form the single take.
    const Json bare = {{"type", "music"}, {"url", "https://h/only.mp3"}, {"duration", 30}};
    EXPECT_EQ(MediaBubble::musicTakesOf(bare), QStringList{"https://h/only.mp3"});
    EXPECT_EQ(MediaBubble::musicDurationsOf(bare), (QList<std::optional<qint64>>{30}));
    EXPECT_TRUE(MediaBubble::musicTakesOf({{"type", "music"}, {"url", "  "}}).isEmpty());
    // With no takes at all the index is 0, whatever takeIndex says.
    EXPECT_EQ(MediaBubble::musicTakeIndexOf({{"url", ""}, {"context", {{"takeIndex", 3}}}}), 0);
}

} // namespace
