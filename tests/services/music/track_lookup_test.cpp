// Songs by id: the person's library with its word-timed lyrics, and the public catalogue.
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_map.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;

// The service is a single shared instance, so its cache is cleared before and after: songs held by
// an earlier test could answer a lookup here, and songs held here could answer one in the next
// test.
class TrackLookup : public test::SignedInCloudTest {
protected:
    TrackLookup() { MusicService::instance().clearCache(); }
    ~TrackLookup() override { MusicService::instance().clearCache(); }

    std::optional<MusicTrack> published(const QString &id) {
        return test::runTask(MusicService::getPublishedTrackById(id));
    }
    std::optional<MusicTrack> own(const QString &id) { return test::runTask(MusicService::getTrackByMusicId(id)); }
};

TEST_F(TrackLookup, CatalogueEntriesArePlayableOnlyWhenPublicWithAudio) {
    struct Case { const char *name; Json doc; bool found; };
    // A present but blank musicUrl is not replaced by music_url, so the good link under the second
    // key does not help that song. A title of the wrong kind gives no song instead of an
    // exception. The last case has no mediaPrivate and still counts as public.
    const Case cases[] = {
        {"private", Json{{"musicUrl", "https://a/p.mp3"}, {"title", "P"}, {"mediaPrivate", true}}, false},
        {"blank audio", Json{{"musicUrl", "  "}, {"music_url", "https://a/x.mp3"}, {"title", "B"}}, false},
        {"title of the wrong kind", Json{{"musicUrl", "https://a/n.mp3"}, {"title", 12}}, false},
        {"snake-case audio", Json{{"music_url", "https://a/s.mp3"}}, true},
    };
    for (const Case &c : cases) {
        admin.set(QStringLiteral("music/") + c.name, CloudMap::fromJson(c.doc));
        // Lets the admin write arrive before the service reads it.
        settle();
        EXPECT_EQ(published(QString::fromLatin1(c.name)).has_value(), c.found) << c.name;
    }
    EXPECT_FALSE(published(QStringLiteral("missing")));

    // This document holds a link and nothing else, so the name, type, status and published flag
    // checked below are supplied by the lookup, and both ids are the document's own id.
    const std::optional<MusicTrack> t = published(QStringLiteral("snake-case audio"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "Untitled Track");
    EXPECT_EQ(t->url, "https://a/s.mp3");
    EXPECT_EQ(t->type, "music");
    EXPECT_TRUE(t->isPublished);
    EXPECT_EQ(t->musicId, "snake-case audio");
    EXPECT_EQ(t->globalMusicId, "snake-case audio");
    EXPECT_EQ(t->status, "completed");
}

TEST_F(TrackLookup, ACatalogueSongCarriesItsFieldsAndFallsBackToItsCreationDate) {
    admin.set(QStringLiteral("music/m1"),
              CloudMap::fromJson(Json{{"musicUrl", "https://a/m1.mp3"}, {"title", "Rain"}, {"artist", "Kai"},
                                      {"createdAt", "2026-12-01T10:00:00Z"}, {"image_url", "https://a/m1.jpg"},
                                      {"lyrics_plain", "la la"}, {"viewCount", 7}, {"durationMs", 61000},
                                      {"tags", Json::array({"calm", "night"})}, {"videoUrl", "https://a/m1.mp4"}}));
    settle();
    const std::optional<MusicTrack> t = published(QStringLiteral("m1"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, "Rain");
    EXPECT_EQ(t->rawArtist, "Kai");
    EXPECT_EQ(t->artworkUrl, "https://a/m1.jpg");
    // No lyrics flag is stored; the plain lyrics alone set it, and they do not count as word
    // lyrics.
    EXPECT_TRUE(t->hasLyrics);
    EXPECT_FALSE(t->hasWordLyrics);
    // The count comes from viewCount, as the document has no play count.
    EXPECT_EQ(t->playCount, 7);
    // The key durationMs is already in milliseconds, so 61000 is taken unchanged.
    EXPECT_EQ(t->durationMs, 61000);
    EXPECT_EQ(t->tags, (QStringList{"calm", "night"}));
    EXPECT_EQ(t->videoUrl, "https://a/m1.mp4");
    // Asserted first, because two absent dates would also compare equal in the next check. The
    // document has no publishing date, so the creation date stands in for it.
    ASSERT_TRUE(t->createdAt);
    EXPECT_EQ(t->publishedAt, t->createdAt);
}

TEST_F(TrackLookup, OwnSongsGetTheirWordLyricsFromTheirOwnDocument) {
    EXPECT_FALSE(own(QStringLiteral("w1"))) << "signed out";
    signIn(QStringLiteral("u1"));
    // Three held songs share everything but their ids. They are marked as having word lyrics but
    // carry no lyrics text, so the text has to be fetched from the music_lyrics document named by
    // the song's id.
    MusicTrack words;
    words.name = QStringLiteral("Words");
    words.musicId = QStringLiteral("w1");
    words.url = words.path = QStringLiteral("https://a/w1.mp3");
    words.hasWordLyrics = true;
    MusicTrack empty = words;
    empty.musicId = QStringLiteral("w2");
    MusicTrack catalogueOnly = words;
    // Without a musicId there is no key for a lyrics document, which is what sends this song to
    // the cloud.
    catalogueOnly.musicId.reset();
    catalogueOnly.globalMusicId = QStringLiteral("g3");
    MusicService::instance().setCachedTracks(QList<MusicTrack>{words, empty, catalogueOnly});
    admin.set(QStringLiteral("users/u1/music_lyrics/w1"), CloudMap::fromJson(Json{{"lyrics_json", "[{\"w\":\"la\"}]"}}));
    // The blanks around the brackets check that the text is trimmed before it is taken for an
    // empty list.
    admin.set(QStringLiteral("users/u1/music_lyrics/w2"), CloudMap::fromJson(Json{{"lyrics_json", " [] "}}));
    admin.set(QStringLiteral("users/u1/music/2026-12-19"),
              CloudMap::fromJson(Json{{"songs", Json::array({Json{{"music_id", "w3"}, {"globalMusicId", "g3"},
                                                                  {"title", "From the cloud"},
                                                                  {"music_url", "https://a/w3.mp3"}}})}}));
    settle();
    // The held song supplies the fields and the lyrics document supplies lyricsJson, stored text
    // unchanged.
    const std::optional<MusicTrack> a = own(QStringLiteral("w1"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->lyricsJson, "[{\"w\":\"la\"}]");
    const std::optional<MusicTrack> b = own(QStringLiteral("w2"));
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->lyricsJson) << "an empty list is no lyrics";
    // No held song has g3 as its musicId. The day bucket's entry matches through its
    // globalMusicId, and the answer carries that entry's own id, w3.
    const std::optional<MusicTrack> c = own(QStringLiteral("g3"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->musicId, "w3") << "a held song known only by its catalogue id is looked up in the cloud";
}

// A song found in the day buckets carries the entry's texts as stored, "Unknown" when untitled,
// its duration read as seconds, and no status or dates; a wrong kind gives no song.
TEST_F(TrackLookup, AnOwnSongFromTheCloudCarriesItsEntryAsStored) {
    signIn(QStringLiteral("u1"));
    // The text entry must be stepped over, not end the search. The numeric mood spoils the song
    // with the id bad; it stands in another bucket than s1, whose lookup must still succeed.
    admin.set(QStringLiteral("users/u1/music/2026-12-18"),
              CloudMap::fromJson(Json{{"songs", Json::array({Json("not a map"),
                                                             Json{{"music_id", "bad"}, {"music_url", "https://a/b.mp3"}, {"mood", 3}}})}}));
    // There is no title here, while status and created_at are present, so their absence from the
    // result below comes from the lookup and not from the data.
    admin.set(QStringLiteral("users/u1/music/2026-12-19"),
              CloudMap::fromJson(Json{{"songs", Json::array({Json{{"music_id", "s1"},
                                                                  {"music_url", "https://a/s1.mp3"},
                                                                  {"artwork_url", "https://a/s1.jpg"},
                                                                  {"artist", "Ana\u00c3\u00a9"},
                                                                  {"duration", 185},
                                                                  {"status", "completed"},
                                                                  {"created_at", "2026-12-19T09:00:00Z"},
                                                                  {"lyrics_plain", "la la"},
                                                                  {"has_lyrics", true},
                                                                  {"style_tags", "pop, warm"},
                                                                  {"tags", Json::array({"calm", 4})}}})}}));
    settle();
    const std::optional<MusicTrack> t = own(QStringLiteral("s1"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "Unknown");
    // The fallback goes into the name alone; title stays absent, so a caller can still tell that
    // the song is untitled.
    EXPECT_FALSE(t->title);
    EXPECT_EQ(t->url, "https://a/s1.mp3");
    EXPECT_EQ(t->artworkUrl, "https://a/s1.jpg");
    EXPECT_EQ(t->rawArtist, QString::fromUtf8("Ana\u00c3\u00a9")) << "texts are taken as stored";
    // 185 is read as seconds: 185 times 1000 gives 185000 milliseconds.
    EXPECT_EQ(t->durationMs, 185'000);
    EXPECT_FALSE(t->status);
    EXPECT_FALSE(t->createdAt);
    EXPECT_EQ(t->lyricsPlain, "la la");
    EXPECT_TRUE(t->hasLyrics);
    EXPECT_EQ(t->styleTags, "pop, warm");
    // The number 4 inside the list is left out without failing the song, whereas a number in a
    // text field such as mood does fail it.
    EXPECT_EQ(t->tags, (QStringList{"calm"}));
    // The wrong kind ends as an empty answer here, the same as an id that is nowhere, so callers
    // need no handler for it.
    EXPECT_FALSE(own(QStringLiteral("bad"))) << "a value of the wrong kind";
    EXPECT_FALSE(own(QStringLiteral("none")));
}

} // namespace
} // namespace qh
