/*
 * Checks what the now-playing views show. The first tests call the static rules that turn a track,
 * a time or a level into text and icons; the later ones attach a display to a player and its
 * controller. There, changes go in through the player, the controller, the scripted engine or the
 * display's own commands, and come out as the display's values and change signals. The library's
 * track cache is shared by the whole process, so the tests that fill it clear it before and after.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "../../services/music/scripted_audio_engine.h"
#include "kit/player/now_playing_controller.h"
#include "kit/player/now_playing_display.h"
#include <QDir>
#include <QFile>
#include "services/music/lyrics_extractor.h"
#include "services/music/music_service.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using Repeat = BackgroundMusicService::RepeatMode;

// How often a signal fired since it was made.
struct Count {
    int n = 0;
    template <class Sender, class Signal>
    Count(Sender *sender, Signal signal) {
        // The lambda takes no arguments, so it fits a signal whatever that signal carries.
        QObject::connect(sender, signal, sender, [this] { ++n; });
    }
    int count() const { return n; }
};

// The path also serves as the name and the end of the address, so two calls with the same path
// describe the same song. Without a duration the track has no stored length, which is not the same
// as a length of zero.
MusicTrack song(const QString &path, std::optional<qint64> durationMs = std::nullopt) {
    MusicTrack t;
    t.name = path;
    t.path = path;
    t.url = QStringLiteral("https://cdn.test/") + path;
    t.durationMs = durationMs;
    return t;
}

TEST(NowPlayingDisplay, LinesFallBackInTheirOrder) {
    MusicTrack t;
    t.name = "file name";
    // An empty title counts as missing, so the name stands in. The fields below are filled from
    // the weakest to the strongest, so each check shows the newer one winning: the avatar's name
    // over the default, then the artist over the avatar.
    t.title = "";
    EXPECT_EQ(NowPlayingDisplay::titleLine(t), "file name");
    t.title = "Rain";
    EXPECT_EQ(NowPlayingDisplay::titleLine(t), "Rain");
    EXPECT_EQ(NowPlayingDisplay::artistLine(t), "Quarnhold");
    t.rawAvatarName = "Mira";
    EXPECT_EQ(NowPlayingDisplay::artistLine(t), "Mira");
    t.rawArtist = "Band";
    EXPECT_EQ(NowPlayingDisplay::artistLine(t), "Band");
}

TEST(NowPlayingDisplay, ATakeWithoutItsAvatarIsNamedAfterTheLibrarysEntry) {
    MusicTrack filed;
    filed.musicId = "m1";
    filed.avatarId = "av1";
    filed.rawAvatarName = "Nova";
    MusicService::instance().clearCache();
    MusicService::instance().setCachedTracks(QList<MusicTrack>{filed});
    MusicTrack take;
    take.musicId = "m1";
    take.rawArtist = MusicTrack::StandInArtist;
    EXPECT_EQ(NowPlayingDisplay::artistLine(take), "Nova");
    take.avatarId = "av2";
    take.rawAvatarName = "Mira";
    EXPECT_EQ(NowPlayingDisplay::artistLine(take), "Mira") << "its own avatar wins";
    MusicTrack other;
    // No entry in the library has m2, so only the default is left.
    other.musicId = "m2";
    EXPECT_EQ(NowPlayingDisplay::artistLine(other), "Quarnhold");
    MusicService::instance().clearCache();
}

TEST(NowPlayingDisplay, TimesAndProgress) {
    // 187 s is 3 × 60 + 7, and the minutes are not padded. 3725 s is 1 h, 2 min and 5 s; once
    // hours are shown, the minutes take two digits.
    EXPECT_EQ(NowPlayingDisplay::timeText(187'000), "3:07");
    EXPECT_EQ(NowPlayingDisplay::timeText(3'725'000), "1:02:05");
    EXPECT_EQ(NowPlayingDisplay::timeText(std::nullopt), "0:00");
    // An unknown or zero length gives 0 instead of a division by zero.
    EXPECT_EQ(NowPlayingDisplay::progress(5000, std::nullopt), 0);
    EXPECT_EQ(NowPlayingDisplay::progress(5000, 0), 0);
    EXPECT_DOUBLE_EQ(NowPlayingDisplay::progress(30'000, 120'000), 0.25);
}

TEST(NowPlayingDisplay, TagChipsTakeMoodAndGenreElseTheStylesFirstPart) {
    // Chips are trimmed and not repeated, so calm as both mood and genre gives one chip. The style
    // counts only when mood and genre are both blank, and then only up to its first comma: " lo-fi
    // , chill" gives lo-fi, while ",chill" has an empty first part and gives nothing.
    struct Case { const char *mood, *genre, *style; QStringList chips; };
    const Case cases[] = {
        {"calm", "calm", "", {"calm"}},
        {" calm ", "jazz", "ignored, here", {"calm", "jazz"}},
        {"", "", " lo-fi , chill", {"lo-fi"}},
        {" ", "", "  ", {}},
        {"", "", ",chill", {}},
    };
    for (const Case &c : cases) {
        MusicTrack t = song("a");
        t.mood = QString::fromUtf8(c.mood);
        t.genre = QString::fromUtf8(c.genre);
        t.style = QString::fromUtf8(c.style);
        EXPECT_EQ(NowPlayingDisplay::tagChipsOf(t), c.chips) << c.mood << "|" << c.genre << "|" << c.style;
    }
}

TEST(NowPlayingDisplay, RepeatVolumeAndSeekRules) {
    // None and All share an icon, so only the tooltip and the active flag tell them apart.
    struct RepeatCase { Repeat mode; const char *icon, *tooltip; bool active; };
    for (const RepeatCase &c : {RepeatCase{Repeat::None, "repeat_rounded", "Repeat off", false},
                                RepeatCase{Repeat::Single, "repeat_one_rounded", "Repeat track", true},
                                RepeatCase{Repeat::All, "repeat_rounded", "Repeat all", true}}) {
        const auto look = NowPlayingDisplay::repeatLookOf(c.mode);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.tooltip, c.tooltip);
        EXPECT_EQ(look.active, c.active);
    }
    struct VolumeCase { double level; const char *icon; };
    // The levels stand on both sides of each limit: 0.001 still shows as off and 0.002 does not,
    // 0.499 is down and 0.5 is already up.
    for (const VolumeCase &c : {VolumeCase{0, "volume_off_rounded"}, VolumeCase{0.001, "volume_off_rounded"},
                                VolumeCase{0.002, "volume_down_rounded"}, VolumeCase{0.499, "volume_down_rounded"},
                                VolumeCase{0.5, "volume_up_rounded"}})
        EXPECT_EQ(NowPlayingDisplay::volumeIconOf(c.level), c.icon) << c.level;
    EXPECT_EQ(NowPlayingDisplay::seekTargetMs(0.3333, 1000), 333);
    // 0.0005 × 1000 is 0.5 and gives 1, so the target is rounded, not cut. Below, 1.4 would give
    // 1400 and is held to the length.
    EXPECT_EQ(NowPlayingDisplay::seekTargetMs(0.0005, 1000), 1);
    EXPECT_EQ(NowPlayingDisplay::seekTargetMs(1.4, 1000), 1000);
}

TEST(NowPlayingDisplay, VideoIsOfferedOnlyForATrackWithAVideo) {
    const auto labels = [](const QVariantList &options) {
        QStringList out;
        for (const QVariant &o : options) out << o.toMap().value("label").toString();
        return out;
    };
    MusicTrack t = song("a");
    EXPECT_EQ(labels(NowPlayingDisplay::tabOptionsOf(std::nullopt)), (QStringList{"Song", "Lyrics"}));
    // An empty address counts as no video, the same as one never set.
    t.videoUrl = "";
    EXPECT_EQ(labels(NowPlayingDisplay::tabOptionsOf(t)), (QStringList{"Song", "Lyrics"}));
    t.videoUrl = "https://cdn.test/v.mp4";
    EXPECT_EQ(labels(NowPlayingDisplay::tabOptionsOf(t)), (QStringList{"Song", "Lyrics", "Video"}));
    // The value carries the tab's enum number, so a choice can be passed on without reading its
    // label.
    EXPECT_EQ(NowPlayingDisplay::tabOptionsOf(t).at(2).toMap().value("value").toInt(), int(ZqPlayerTab::video));
}

class NowPlayingDisplayPlayerTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // Owned by player; kept here to report positions, set the length and read the last seek.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    NowPlayingController controller{nullptr};
    // Declared last, so it is destroyed before the controller and the player it is attached to.
    NowPlayingDisplay display{nullptr};

    void SetUp() override {
        controller.attachPlayer(&player);
        display.attach(&player, &controller);
    }
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 10ms); }
    // The current row gets a star, so one comparison covers the titles, their order and which row
    // is marked.
    QStringList rowTitles() const {
        QStringList out;
        for (const NowPlayingQueueRow &r : display.queue().rows()) out << r.title + (r.current ? "*" : "");
        return out;
    }
};

TEST_F(NowPlayingDisplayPlayerTest, NoSongShowsQuarnholdAndZeroTimes) {
    EXPECT_FALSE(display.hasTrack());
    EXPECT_EQ(display.titleLine(), "Quarnhold");
    EXPECT_EQ(display.artistLine(), "Quarnhold");
    EXPECT_EQ(display.positionText(), "0:00");
    EXPECT_EQ(display.durationText(), "0:00");
    EXPECT_EQ(display.progressValue(), 0);
    EXPECT_FALSE(display.canSeek());
    EXPECT_EQ(display.queue().count(), 0);
}

// A take played from the song's card before the library listed it: the lines name the
// avatar as soon as the library does, without another track change.
TEST_F(NowPlayingDisplayPlayerTest, TheArtistLineFollowsTheLibraryListingTheTake) {
    MusicService::instance().clearCache();
    MusicTrack take = song("take.mp3");
    take.musicId = "m1";
    take.rawArtist = MusicTrack::StandInArtist;
    run(player.playTrack(take));
    EXPECT_EQ(display.artistLine(), "Quarnhold");
    // Connected after the track change, so what it counts comes from the library alone.
    Count artist(&display, &NowPlayingDisplay::artistChanged);
    MusicTrack filed = take;
    filed.avatarId = "av1";
    filed.rawAvatarName = "Nova";
    MusicService::instance().setCachedTracks(QList<MusicTrack>{filed});
    EXPECT_GE(artist.count(), 1) << "the bar and the full player read the line again";
    EXPECT_EQ(display.artistLine(), "Nova");
    MusicService::instance().clearCache();
}

TEST_F(NowPlayingDisplayPlayerTest, TheQueueMarksTheCurrentRowAndARowClickPlaysIt) {
    player.setPlaylist({song("a", 187'000), song("b"), song("c")});
    // This is a separate copy of the playlist's first entry, so the current row has to be found by
    // matching the song.
    run(player.playTrack(song("a", 187'000)));
    EXPECT_EQ(rowTitles(), (QStringList{"a*", "b", "c"}));
    EXPECT_EQ(display.queue().at(0).durationText, "3:07");
    // A row without a stored length shows no text, not 0:00. Rows are addressed from 0, but the
    // number shown starts at 1.
    EXPECT_EQ(display.queue().at(1).durationText, "");
    EXPECT_EQ(display.queue().at(2).number, 3);

    display.playQueueRow(2);
    // playQueueRow gives nothing to wait for, so an empty task is run to let the started playback
    // get through.
    run([]() -> QCoro::Task<> { co_return; }());
    EXPECT_EQ(player.currentIndex(), 2);
    EXPECT_EQ(rowTitles(), (QStringList{"a", "b", "c*"}));
    display.playQueueRow(9);  // out of range: nothing
    EXPECT_EQ(player.currentIndex(), 2);
}

TEST_F(NowPlayingDisplayPlayerTest, TimesFollowThePlayerAndASeekLandsOnTheShownLength) {
    run(player.playTrack(song("a")));
    // The song has no stored length, so this is the engine's own 90 s; the 45 s reported below is
    // therefore half of it.
    EXPECT_EQ(display.durationText(), "1:30");
    EXPECT_TRUE(display.canSeek());
    Count time(&display, &NowPlayingDisplay::timeChanged);
    Count track(&display, &NowPlayingDisplay::trackChanged);
    engine->reportPosition(45s);
    EXPECT_GE(time.count(), 1);
    EXPECT_EQ(track.count(), 0);  // a tick does not touch the track's rows
    EXPECT_DOUBLE_EQ(display.progressValue(), 0.5);
    // The length the bar was showing is passed along with the fraction: 0.25 × 90 000 is 22 500
    // ms.
    display.seekFraction(0.25, 90'000);
    ASSERT_TRUE(engine->lastSeek);
    EXPECT_EQ(*engine->lastSeek, 22'500ms);
    // Cleared so that the next check can only see a new seek; with a length of 0 none may reach
    // the engine.
    engine->lastSeek.reset();
    display.seekFraction(0.5, 0);  // a bar built before the length was known
    EXPECT_FALSE(engine->lastSeek);
}

TEST_F(NowPlayingDisplayPlayerTest, TheLengthShownIsTheSongsOwnLikeInTheLists) {
    // A song restored at start-up, not loaded yet.
    player.refreshCurrentTrack(song("a", 13'000));
    EXPECT_EQ(display.durationText(), "0:13");
    EXPECT_FALSE(display.canSeek()) << "nothing to seek in before it is loaded";
    // Times drop the part of a second, so 12 960 ms reads 0:12 and the text tells which length was
    // used.
    engine->length = 12'960ms;
    run(player.playTrack(song("a", 13'000)));
    EXPECT_EQ(display.durationText(), "0:13") << "the decoder's 12.96 s would read 0:12";
    run(player.playTrack(song("b")));
    EXPECT_EQ(display.durationText(), "0:12") << "a song without a stored length shows the player's";
}

TEST_F(NowPlayingDisplayPlayerTest, MutedShowsZeroAndTheMutedSpeaker) {
    player.setVolume(0.8);
    EXPECT_EQ(display.volumeIcon(), "volume_up_rounded");
    EXPECT_EQ(display.muteTooltip(), "Mute");
    Count volume(&display, &NowPlayingDisplay::volumeChanged);
    controller.toggleMute();
    EXPECT_GE(volume.count(), 1);
    EXPECT_EQ(display.shownVolume(), 0);
    EXPECT_EQ(display.volumeIcon(), "volume_off_rounded");
    EXPECT_EQ(display.muteTooltip(), "Unmute");
    // Ends the mute, so 0.3 is shown and not the 0.8 from before; being under 0.5, it gets the
    // lower speaker icon.
    controller.setVolume(0.3);
    EXPECT_DOUBLE_EQ(display.shownVolume(), 0.3);
    EXPECT_EQ(display.volumeIcon(), "volume_down_rounded");
}

TEST_F(NowPlayingDisplayPlayerTest, RepeatAndShuffleFollowTheirToggles) {
    Count settings(&display, &NowPlayingDisplay::settingsChanged);
    display.toggleRepeatMode();
    EXPECT_EQ(display.repeatIcon(), "repeat_one_rounded");
    EXPECT_TRUE(display.repeatActive());
    display.toggleRepeatMode();
    EXPECT_EQ(display.repeatTooltip(), "Repeat all");
    display.toggleShuffle();
    EXPECT_TRUE(display.shuffle());
    // Two repeat presses and one shuffle. The count is exact, so a toggle that signalled twice
    // would fail.
    EXPECT_EQ(settings.count(), 3);
}

// A song without a cover address shows the picture inside its file once it is found; a cover
// address wins, and a picture found for an earlier song never shows on the next one.
TEST_F(NowPlayingDisplayPlayerTest, ASongWithoutACoverShowsThePictureInItsFile) {
    // Only the PNG signature followed by filler, so it could not be drawn. The test asks just that
    // the same bytes come back.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'p');
    MusicTrack tagged = song("tagged.mp3");
    QDir().mkpath(MusicService::artCacheDir());
    // Puts the picture in the art folder under the name made from the song's address, so it can be
    // found although no audio file exists.
    QFile file(MusicService::artCacheDir() + u'/' +
               MusicService::artFileNameForKey(LyricsExtractor::stableStoragePathFromUrlOrPath(tagged.url)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    // Closed before playing, so that no bytes are still in the write buffer when the picture is
    // looked for.
    file.close();

    run(player.playTrack(tagged));
    run([]() -> QCoro::Task<> { co_return; }());
    ASSERT_TRUE(display.artworkUrl().startsWith("data:image/png;base64,")) << display.artworkUrl().left(40).toStdString();
    // Everything after the first comma is the base64 data.
    EXPECT_EQ(QByteArray::fromBase64(display.artworkUrl().section(u',', 1).toLatin1()), png);

    // Same path and address as before, so the stored picture still matches and the cover address
    // has to win over it.
    MusicTrack covered = song("tagged.mp3");
    covered.artworkUrl = QStringLiteral("https://cdn.test/cover.jpg");
    run(player.playTrack(covered));
    EXPECT_EQ(display.artworkUrl(), "https://cdn.test/cover.jpg");

    run(player.playTrack(song("plain.mp3")));
    run([]() -> QCoro::Task<> { co_return; }());
    EXPECT_EQ(display.artworkUrl(), "") << "no picture in this song's file";
}

} // namespace
} // namespace qh
