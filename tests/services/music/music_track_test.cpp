/*
 * Checks MusicTrack as a value: the states it derives from status, url and age, the artist it
 * shows, its JSON form, partial copies and text repair. State and artist are worked out when asked
 * for, so the tests change one field at a time on the same track and ask again. Age is measured
 * against a manual clock, and live avatar names come from a registry shared beyond the single
 * track.
 */
#include <gtest/gtest.h>

#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/music_track.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

MusicTrack songAt(const QString &url) {
    MusicTrack t;
    t.name = QStringLiteral("Song");
    t.url = t.path = url;
    return t;
}

TEST(MusicTrackState, ReadyGeneratingFailedAndStalled) {
    platform::ScopedManualClock clock;
    MusicTrack t = songAt(QStringLiteral("https://x/a.mp3"));
    EXPECT_TRUE(t.isReady());
    t.url.clear();
    // A track with neither url nor status is not ready, generating or failed, so code must not
    // take one state from the absence of the others.
    EXPECT_FALSE(t.isReady());
    EXPECT_FALSE(t.isGenerating());
    EXPECT_FALSE(t.isFailed());

    t.status = QStringLiteral("generating");
    EXPECT_FALSE(t.isStalled()) << "no creation time: never stalled";
    // The limit is exclusive: 30 minutes to the microsecond is still in time, and one microsecond
    // more makes the track stalled.
    t.createdAt = platform::Timestamp::fromMicros(clock->now().micros() - 30LL * 60 * 1'000'000);
    EXPECT_FALSE(t.isStalled()) << "exactly 30 minutes";
    t.createdAt = platform::Timestamp::fromMicros(t.createdAt->micros() - 1);
    EXPECT_TRUE(t.isStalled());
    EXPECT_TRUE(t.isUnfinished());
    // The age is still past the limit, but only a generating track can stall. A failed one remains
    // unfinished.
    t.status = QStringLiteral("failed");
    EXPECT_FALSE(t.isStalled());
    EXPECT_TRUE(t.isUnfinished());
}

TEST(MusicTrackState, ArtistFollowsTheAvatarsLiveName) {
    MusicTrack t = songAt(QStringLiteral("u"));
    EXPECT_FALSE(t.artist());
    t.avatarId = QStringLiteral("av-artist-test");
    t.rawAvatarName = QStringLiteral("Old");
    t.rawArtist = QStringLiteral("Old");
    // A stored artist equal to the stored avatar name is treated as the avatar's own, so it
    // follows the live name once one is known. A different artist, such as "Band" below, is kept.
    EXPECT_EQ(t.artist(), QStringLiteral("Old"));
    LiveAvatarNames::remember(QStringLiteral("av-artist-test"), QStringLiteral("New"));
    EXPECT_EQ(t.artist(), QStringLiteral("New"));
    t.rawArtist = QStringLiteral("Band");
    EXPECT_EQ(t.artist(), QStringLiteral("Band"));
    // The app's stand-in, written while the name was unknown, gives way to the avatar's name.
    for (const char *standIn : {"Quarnhold", " "}) {
        t.rawArtist = QString::fromLatin1(standIn);
        EXPECT_EQ(t.artist(), QStringLiteral("New")) << standIn;
    }
    // The registry outlives this test, so the name is removed again; this also shows the fallback
    // to the name stored in the track.
    LiveAvatarNames::forget(QStringLiteral("av-artist-test"));
    EXPECT_EQ(t.artist(), QStringLiteral("Old")) << "no live name: the stored one";
    t.avatarId.reset();
    t.rawAvatarName.reset();
    t.rawArtist = MusicTrack::StandInArtist;
    EXPECT_EQ(t.artist(), QStringLiteral("Quarnhold")) << "no avatar at all: the stand-in stays";
}

TEST(MusicTrackJson, WritesEveryKeyInOrderAndReadsBack) {
    MusicTrack t = songAt(QStringLiteral("https://x/a.mp3"));
    t.durationMs = 183000;
    t.tags = {QStringLiteral("calm")};
    // The digits below a millisecond are not zero, so a round trip that lost precision would fail
    // the comparison.
    t.createdAt = platform::Timestamp::fromMicros(1'700'000'000'123'456);
    t.documentId = QStringLiteral("2026-01-02");
    t.artworkBytes = "png";
    const Json j = t.toJson();
    // Fields without a value are still written, as null, so the number of keys does not depend on
    // which fields are set.
    ASSERT_EQ(j.size(), 41u);
    EXPECT_EQ(j.begin().key(), "name");
    EXPECT_EQ((--j.end()).key(), "publishedAt");
    EXPECT_TRUE(j["updatedAt"].is_null());
    EXPECT_TRUE(j["artist"].is_null());

    const MusicTrack back = MusicTrack::fromJson(j);
    EXPECT_EQ(back.createdAt, t.createdAt);
    EXPECT_EQ(back.durationMs, 183000);
    EXPECT_EQ(back.tags, t.tags);
    EXPECT_FALSE(back.updatedAt);
    // The document id and the artwork bytes were set above but do not survive the round trip, so
    // code that needs them after reading must set them again.
    EXPECT_FALSE(back.documentId);
    EXPECT_TRUE(back.artworkBytes.isEmpty());
}

TEST(MusicTrackJson, StrictKeysFailTheWholeTrack) {
    const Json base = songAt(QStringLiteral("u")).toJson();
    // A wrong type in a strict key rejects the whole track; even 12.0 fails for the whole-number
    // duration. Other keys are lenient: an unparsable date, a count given as text, a fractional
    // eta or a missing name still lets the track load.
    struct Case {
        const char *key;
        Json value;
        bool fails;
    } cases[] = {
        {"url", nullptr, true},          {"path", 3, true},           {"durationMs", 12.0, true},
        {"trackIndex", "1", true},       {"title", 5, true},          {"hasLyrics", "yes", true},
        {"createdAt", 17, true},         {"createdAt", "not a date", false},
        {"playCount", "0x1F", false},    {"etaSeconds", 4.9, false},  {"name", nullptr, false},
    };
    for (const Case &c : cases) {
        Json j = base;
        // A null in the table means that the key is removed, not that it is written as null.
        if (c.value.is_null()) j.erase(c.key);
        else j[c.key] = c.value;
        if (c.fails) EXPECT_THROW(MusicTrack::fromJson(j), MusicTrack::FormatError) << c.key;
        else EXPECT_NO_THROW(MusicTrack::fromJson(j)) << c.key;
    }
    Json j = base;
    j["playCount"] = "0x1F";
    j["etaSeconds"] = 4.9;
    j["createdAt"] = "not a date";
    j.erase("name");
    const MusicTrack t = MusicTrack::fromJson(j);
    // The lenient values are converted: "0x1F" is read as hexadecimal, 16 + 15 = 31, and 4.9 loses
    // its fraction to become 4.
    EXPECT_EQ(t.playCount, 31);
    EXPECT_EQ(t.etaSeconds, 4);
    EXPECT_FALSE(t.createdAt);
    EXPECT_EQ(t.name, QString());
}

TEST(MusicTrackCopy, SetsButNeverClearsAndCleansTexts) {
    MusicTrack t = songAt(QStringLiteral("u"));
    t.title = QStringLiteral("Kept");
    t.genre = QStringLiteral("pop");
    // Only fields set in the changes are applied. An unset one means "keep", so a copy made this
    // way cannot clear the title or genre. The new name also passes through the text repair, which
    // turns the three misread characters into one apostrophe.
    MusicTrack::Changes changes;
    changes.name = QString::fromUtf16(u"It\u00E2\u20AC\u2122s");
    const MusicTrack c = t.copyWith(changes);
    EXPECT_EQ(c.name, QStringLiteral("It's"));
    EXPECT_EQ(c.title, QStringLiteral("Kept"));
    EXPECT_EQ(c.genre, QStringLiteral("pop"));
}

TEST(MusicTrackSanitize, RepairsMisreadUtf8RowByRow) {
    // Most sequences become the single character they stood for, but curly double quotes come out
    // as plain ones. Leftovers that form no known sequence, as in the x, y, z row, are dropped.
    struct Case {
        QString in, out;
    } cases[] = {
        {QString::fromUtf16(u"a\u00E2\u20AC\u00A2b"), QString::fromUtf16(u"a\u2022b")},
        {QString::fromUtf16(u"\u00E2\u0080\u0093"), QString::fromUtf16(u"\u2013")},
        {QString::fromUtf16(u"\u00E2\u20AC\u201D"), QString::fromUtf16(u"\u2014")},
        {QString::fromUtf16(u"wait\u00E2\u20AC\u00A6"), QString::fromUtf16(u"wait\u2026")},
        {QString::fromUtf16(u"\u00E2\u20AC\u0153hi\u00E2\u20AC\u009D"), QStringLiteral("\"hi\"")},
        {QString::fromUtf16(u"\u00C2\u00A92024"), QString::fromUtf16(u"\u00A92024")},
        {QString::fromUtf16(u"\u00E2\u201E\u00A2"), QString::fromUtf16(u"\u2122")},
        {QString::fromUtf16(u"\u00E2\u201A\u00AC5"), QString::fromUtf16(u"\u20AC5")},
        {QString::fromUtf16(u"\u00C2\u00A3\u00C2\u00A5\u00C2\u00A2"), QString::fromUtf16(u"\u00A3\u00A5\u00A2")},
        {QString::fromUtf16(u"x\uFFFDy\u00C2z\u0085"), QStringLiteral("xyz")},
        {QString(), QString()},
    };
    for (const Case &c : cases) EXPECT_EQ(MusicTrack::sanitizeText(c.in), c.out) << c.in.toStdString();
    EXPECT_FALSE(MusicTrack::sanitizeText(std::nullopt));
}

} // namespace
} // namespace qh
