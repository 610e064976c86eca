// The trim window of a song chosen for a music video.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include "clock_support.h"
#include "features/music/music_trim_state.h"
#include "qml_harness.h"
#include "services/music/scripted_audio_engine.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

// Checks the trim window in three layers: the arithmetic on a bare MusicTrimState, the same state
// playing through a scripted engine on a manual clock, and the QML dialog bound to it. Handles set
// the window as fractions of the song and results come out in milliseconds, so a length must be
// loaded first. The rules tested throughout are a minimum of ten seconds, edges that stay inside
// the song, and playback that returns to the window's start. windowOf gives the window as text in
// whole seconds; checks on exact milliseconds read selectedMs or startMs.
QString windowOf(const MusicTrimState &t) {
    return MusicTrimState::formatDuration(t.startMs()) + "-" + MusicTrimState::formatDuration(t.endMs());
}

TEST(MusicTrim, OpensOnTheFirstThirtySecondsOrTheWholeShortSong) {
    MusicTrimState t;
    EXPECT_FALSE(t.canGenerate()) << "not loaded: too short";
    t.setPreset(30);
    EXPECT_EQ(t.selectedMs(), 0) << "no length known: presets do nothing";

    t.load(180000);
    EXPECT_EQ(windowOf(t), "0:00-0:30");
    EXPECT_TRUE(t.presetHighlighted(30));
    EXPECT_FALSE(t.presetHighlighted(-1));

    // A new load starts the window over. The song is shorter than the usual 30 s, so the end sits
    // at 1.0, and the minimum takes 10 / 20 = 0.5 of it.
    t.load(20000);
    EXPECT_EQ(t.endFraction(), 1.0);
    EXPECT_DOUBLE_EQ(t.minRatio(), 0.5);
}

TEST(MusicTrim, PresetsKeepTheStartOrEndAtTheSongsEnd) {
    MusicTrimState t;
    t.load(180000);
    // The second argument is the width the pixels are measured against. At 180 for a 180 s song
    // one pixel is one second, and the drag of 1000 is cut to the 150 that fit.
    t.dragWindow(1000, 180);  // the band as far right as it goes
    EXPECT_EQ(windowOf(t), "2:30-3:00");
    t.setPreset(10);
    EXPECT_EQ(windowOf(t), "2:30-2:40");
    // The start lands at 170 s, past the old end at 160 s, so the end is pushed to 180 s to keep
    // the ten seconds.
    t.updateStart(170.0 / 180.0);
    EXPECT_EQ(windowOf(t), "2:50-3:00");
    // From 170 s a 60 s clip would end at 230 s, so it is set against the song's end: 180 - 60 =
    // 120 s.
    t.setPreset(60);
    EXPECT_EQ(windowOf(t), "2:00-3:00");
    t.setPreset(-1);
    EXPECT_EQ(windowOf(t), "0:00-3:00");

    t.load(60000);
    t.setPreset(-1);
    EXPECT_TRUE(t.presetHighlighted(-1));
    EXPECT_TRUE(t.presetHighlighted(60)) << "several chips may light at once";

    t.load(45000);
    t.setPreset(60);
    EXPECT_EQ(windowOf(t), "0:00-0:45");
    t.updateStart(30.0 / 45.0);
    t.setPreset(t.minPresetSeconds());
    EXPECT_EQ(windowOf(t), "0:30-0:40");
    EXPECT_EQ(t.minPresetLabel(), "Min (10s)");
}

TEST(MusicTrim, DragsStopAtTenSecondsAndAtTheEdges) {
    MusicTrimState t;
    t.load(180000);
    // Unlike updateStart, which pushes the end along, dragging the start stops ten seconds before
    // the end: 30 - 10 = 20 s.
    t.dragStart(500, 180);
    EXPECT_EQ(t.selectedMs(), 10000);
    EXPECT_EQ(t.startMs(), 20000);
    t.updateStart(0);
    t.setPreset(60);
    t.dragEnd(-500, 180);
    EXPECT_EQ(t.selectedMs(), 10000);
    EXPECT_EQ(t.startMs(), 0);

    t.setPreset(30);
    t.dragWindow(-50, 180);
    EXPECT_EQ(windowOf(t), "0:00-0:30") << "past the start: the length stays";
    t.dragWindow(400, 180);
    EXPECT_EQ(windowOf(t), "2:30-3:00") << "past the end: the length stays";
}

// No window inside 8 s can reach the minimum, so presets and drags leave it whole instead of
// growing it past the song.
TEST(MusicTrim, ASongShorterThanTheMinimumStaysWholeAndTooShort) {
    MusicTrimState t;
    t.load(8000);
    for (int preset : {10, 15, 30, 60, -1}) {
        t.setPreset(preset);
        EXPECT_EQ(windowOf(t), "0:00-0:08") << preset;
    }
    t.dragStart(50, 100);
    t.dragEnd(-50, 100);
    t.dragWindow(30, 100);
    EXPECT_EQ(windowOf(t), "0:00-0:08");
    EXPECT_FALSE(t.canGenerate());
}

// The limit itself passes: 0.1 of 100 s is exactly 10000 ms. The 9999 ms case needs a shorter
// song, because in a longer one the window is held at the minimum.
TEST(MusicTrim, TheButtonNeedsTenFullSeconds) {
    MusicTrimState t;
    t.load(100000);
    t.updateEnd(0.1);
    EXPECT_EQ(t.selectedMs(), 10000);
    EXPECT_TRUE(t.canGenerate());
    t.load(9999);
    EXPECT_EQ(t.selectedMs(), 9999);
    EXPECT_FALSE(t.canGenerate());
}

TEST(MusicTrim, TheShortestPresetIsNeverAMillisecondTooShort) {
    // Fractions made from times must come back as the same whole milliseconds.
    for (qint64 length = 10001; length < 400000; length += 977) {
        MusicTrimState t;
        t.load(length);
        // The end is kept through a fraction such as 10000 / 10001, which has no exact binary
        // form. Cutting the product down to whole milliseconds could give 9999, and the button
        // would stay off on the shortest preset.
        t.setPreset(t.minPresetSeconds());
        ASSERT_EQ(t.selectedMs(), 10000) << length;
        ASSERT_TRUE(t.canGenerate()) << length;
        t.setPreset(15);
        if (length > 15000) ASSERT_EQ(t.selectedMs(), 15000) << length;
    }
}

TEST(MusicTrim, PlaybackJumpsStayWithinTheSongAndTheWindowLoops) {
    MusicTrimState t;
    t.load(180000);
    EXPECT_EQ(t.forwardTarget(175000), 180000);
    EXPECT_EQ(t.backTarget(4000), 0);
    EXPECT_EQ(t.backTarget(60000), 50000) << "not bounded by the window";
    // -1 means no jump. The end is exclusive: at 29999 ms play goes on, at 30000 ms it returns to
    // the start.
    EXPECT_EQ(t.loopSeek(29999), -1);
    EXPECT_EQ(t.loopSeek(30000), 0);
}

TEST(MusicTrim, TimesAndTheHandedOnResult) {
    // An hour appears only when there is one: 3723 s is 3600 + 2 * 60 + 3, hence 1:02:03.
    for (auto [ms, text] : {std::pair{5000LL, "0:05"}, {187000LL, "3:07"}, {3599000LL, "59:59"}, {3723000LL, "1:02:03"}})
        EXPECT_EQ(MusicTrimState::formatDuration(ms), text);

    MusicTrimState t;
    t.load(180000);
    // Half of 180 s is 90 s, past the opening end at 30 s, so the end is pushed to 100 s.
    t.updateStart(0.5);
    const QVariantMap r = t.result("   ");
    EXPECT_EQ(r.value("start_ms").toLongLong(), 90000);
    EXPECT_EQ(r.value("end_ms").toLongLong(), 100000);
    EXPECT_EQ(r.value("duration_ms").toLongLong(), 10000);
    EXPECT_EQ(r.value("creative_brief").toString(), "");
    EXPECT_EQ(t.result(QString(600, 'a')).value("creative_brief").toString().size(), MusicTrimState::kBriefLimit);
}

// Name and title differ in case, so a check can tell which one is shown. With no picture or
// picture address, a cover can come only from the lookups unless a test adds one.
MusicTrack trimSong() {
    MusicTrack t;
    t.name = "rain";
    t.title = "Rain";
    t.rawArtist = "Nia";
    t.url = t.path = "https://cdn.test/rain.mp3";
    return t;
}

// The dialog's own player on a scripted engine, and cover lookups that count their calls.
struct TrimPreview {
    // Declared before the state, so the state and its player are destroyed while the manual clock
    // still stands.
    platform::ScopedManualClock clock;
    // Points at the engine that the state owns, so it is valid only while the state lives.
    test::ScriptedAudioEngine *engine = nullptr;
    int cacheCalls = 0, downloads = 0;
    std::optional<QByteArray> cached, downloaded;
    std::unique_ptr<MusicTrimState> state;

    explicit TrimPreview(std::optional<std::chrono::microseconds> length = 180s) {
        auto e = std::make_unique<test::ScriptedAudioEngine>();
        e->length = length;
        engine = e.get();
        MusicTrimState::ArtLookup art;
        // Both lookups reach the counters through this, so the object must stay where it was
        // built.
        art.cacheOnly = [this](QString) -> QCoro::Task<std::optional<QByteArray>> { ++cacheCalls; co_return cached; };
        art.download = [this](QString) -> QCoro::Task<std::optional<QByteArray>> { ++downloads; co_return downloaded; };
        state = std::make_unique<MusicTrimState>(std::move(e), std::move(art));
    }
    // The 1 ms step lets a normal load finish before the checks. A test that watches the loading
    // state sets a longer loadTime or calls open on the state itself.
    void open(const MusicTrack &song = trimSong()) {
        state->open(song);
        clock.clock.advance(1ms);
    }
};

TEST(MusicTrimPreview, LoadsTheSongOnItsOwnPlayerAndPlaysTheWindowInALoop) {
    TrimPreview p;
    p.engine->loadTime = 2s;
    p.state->open(trimSong());
    EXPECT_TRUE(p.state->loading());
    EXPECT_FALSE(p.state->canGenerate());
    p.clock.clock.advance(2s);
    ASSERT_FALSE(p.state->loading());
    EXPECT_EQ(p.engine->sources.value(0).toString(), "https://cdn.test/rain.mp3");
    EXPECT_EQ(windowOf(*p.state), "0:00-0:30");
    EXPECT_EQ(p.state->songTitle(), "Rain");

    // Paused: the position may pass the window's end without a jump.
    p.engine->reportPosition(40s);
    EXPECT_EQ(p.state->positionMs(), 40000);
    EXPECT_FALSE(p.engine->lastSeek);

    // Play begins at the window's start, also after a pause elsewhere.
    p.state->updateStart(60.0 / 180.0);
    p.state->togglePlayPause();
    ASSERT_TRUE(p.state->playing());
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(60s));
    p.engine->reportPosition(85s);
    p.state->togglePlayPause();
    EXPECT_FALSE(p.state->playing());
    p.state->togglePlayPause();
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(60s)) << "not where it stopped";

    // Reaching the window's end jumps back to its start.
    p.engine->reportPosition(89999ms);
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(60s));
    // Cleared because the earlier seek also went to 60 s; only a new one can satisfy the next
    // check.
    p.engine->lastSeek.reset();
    p.engine->reportPosition(90s);
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(60s));

    // Ten seconds back and on are bounded by the song, not the window (paused: no loop).
    p.state->togglePlayPause();
    // 175 + 10 is cut to the song's 180 s, and 4 - 10 below is raised to 0.
    p.engine->reportPosition(175s);
    p.state->forward10();
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(180s));
    p.engine->reportPosition(4s);
    p.state->back10();
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(0s));
}

TEST(MusicTrimPreview, AHandleMovedPastThePlayheadWhilePlayingGoesBackToTheWindowsStart) {
    TrimPreview p;
    p.open();
    ASSERT_FALSE(p.state->loading());
    p.state->togglePlayPause();
    ASSERT_TRUE(p.state->playing());
    p.engine->reportPosition(20s);
    p.engine->lastSeek.reset();

    // The end moves to 15 s with the playhead at 20 s, so the jump must come at once, without
    // waiting for another position report.
    p.state->updateEnd(15.0 / 180.0);
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(0s)) << "the end moved before the playhead";
    p.engine->reportPosition(5s);
    p.engine->lastSeek.reset();
    // A start at 10 s with the end at 15 s would leave 5 s, so the end moves to 20 s. The playhead
    // at 5 s now lies before the window and is sent to its start.
    p.state->updateStart(10.0 / 180.0);
    EXPECT_EQ(windowOf(*p.state), "0:10-0:20");
    EXPECT_EQ(p.engine->lastSeek, std::chrono::microseconds(10s)) << "the start moved past the playhead";

    // The end handle leaves a playhead before the start alone; paused, nothing seeks.
    p.engine->reportPosition(3s);
    p.engine->lastSeek.reset();
    p.state->updateEnd(100.0 / 180.0);
    EXPECT_FALSE(p.engine->lastSeek);
    p.state->togglePlayPause();
    ASSERT_FALSE(p.state->playing());
    p.engine->reportPosition(150s);
    p.engine->lastSeek.reset();
    // Paused, the playhead at 150 s may stay far past the new end of 20 s, since the next play
    // seeks to the start anyway.
    p.state->updateStart(0.0);
    p.state->updateEnd(20.0 / 180.0);
    EXPECT_FALSE(p.engine->lastSeek);
}

TEST(MusicTrimPreview, LoadFailuresShowTheirReasonAndKeepTheMainButtonOff) {
    {
        TrimPreview p;
        p.engine->failing << "https://cdn.test/rain.mp3";
        p.open();
        EXPECT_FALSE(p.state->loading());
        EXPECT_EQ(p.state->errorMessage(), "Error loading audio: unplayable");
        EXPECT_FALSE(p.state->canGenerate());
        p.state->togglePlayPause();
        EXPECT_EQ(p.engine->plays, 0);
    }
    {
        TrimPreview p(std::nullopt);
        p.open();
        EXPECT_TRUE(p.state->loading()) << "the length may still come";
        // A load without a length is not an error at first; it becomes one when this limit runs
        // out.
        p.clock.clock.advance(MusicTrimState::kLateLengthLimit);
        EXPECT_FALSE(p.state->loading());
        EXPECT_EQ(p.state->errorMessage(), "Could not load audio duration");
    }
    {
        // Loaded first, the length told a moment later.
        TrimPreview p(std::nullopt);
        p.open();
        emit p.engine->durationChanged(std::chrono::microseconds(120s));
        QCoreApplication::processEvents();
        p.clock.clock.advance(1ms);
        EXPECT_FALSE(p.state->loading());
        EXPECT_EQ(p.state->errorMessage(), "");
        EXPECT_EQ(windowOf(*p.state), "0:00-0:30");
    }
    {
        // A source that never answers is given up at the load limit.
        TrimPreview p;
        // Longer than kLoadLimit, so the limit and not the engine ends the wait. The two steps
        // below stop just short of it and then just past it.
        p.engine->loadTime = 10min;
        p.open();
        p.clock.clock.advance(MusicTrimState::kLoadLimit - 1s);
        EXPECT_TRUE(p.state->loading());
        p.clock.clock.advance(2s);
        EXPECT_FALSE(p.state->loading());
        EXPECT_EQ(p.state->errorMessage(), "Error loading audio: timed out");
    }
}

TEST(MusicTrimPreview, TheCoverIsTheSongsOwnPictureElseCachedElseItsAddressElseOneDownload) {
    {
        TrimPreview p;
        MusicTrack s = trimSong();
        // The bytes begin like a PNG file, and the type in the data address follows from that; the
        // cached bytes in the next case don't and are labelled JPEG.
        s.artworkBytes = QByteArray("\x89PNG....");
        p.open(s);
        EXPECT_TRUE(p.state->artworkSource().startsWith("data:image/png;base64,"));
        EXPECT_EQ(p.cacheCalls + p.downloads, 0) << "no cache or network for a song's own picture";
    }
    {
        TrimPreview p;
        p.cached = QByteArray("jpegbytes");
        p.open();
        EXPECT_TRUE(p.state->artworkSource().startsWith("data:image/jpeg;base64,"));
        EXPECT_EQ(p.downloads, 0);
    }
    {
        TrimPreview p;
        MusicTrack s = trimSong();
        s.artworkUrl = "https://cdn.test/rain.jpg";
        p.open(s);
        EXPECT_EQ(p.state->artworkSource(), "https://cdn.test/rain.jpg");
        EXPECT_EQ(p.downloads, 0);
    }
    {
        TrimPreview p;
        // With no picture, cache entry or address, one download is tried. It finds nothing, and
        // loading must still end so that the placeholder can show.
        p.open();
        EXPECT_EQ(p.downloads, 1);
        EXPECT_EQ(p.state->artworkSource(), "") << "the note placeholder";
        EXPECT_FALSE(p.state->artworkLoading());
        EXPECT_EQ(p.state->songArtist(), "Nia");
    }
}

TEST(MusicTrimDialogView, ShowsTheWindowAndNamesTheMainButtonByTheClipsLength) {
    TrimPreview p;
    p.open();
    // Built after the preview, so the view is destroyed before the state it reads.
    test::QmlHarness h;
    QObject *dialog = h.load("MusicTrimDialog.qml", {{"trim", QVariant::fromValue<QObject *>(p.state.get())}});
    ASSERT_NE(dialog, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find("musicTrimTitle")->property("text").toString(), "Rain");
    EXPECT_EQ(h.find("musicTrimDuration")->property("text").toString(), "Duration: 0:30");
    EXPECT_EQ(h.find("musicTrimGenerate")->property("text").toString(), "Generate Video");
    EXPECT_TRUE(h.find("musicTrimEditor")->property("visible").toBool());
    // Asks for 9999 ms, which updateEnd raises to 10000, so the button keeps its text.
    p.state->updateEnd(p.state->startFraction() + 9999.0 / 180000.0);
    EXPECT_EQ(h.find("musicTrimGenerate")->property("text").toString(), "Generate Video") << "held at the 10 s minimum";
    // The dialog is already open, so its label and enabled flag must follow the new length through
    // their bindings.
    p.state->load(8000);
    EXPECT_EQ(h.find("musicTrimGenerate")->property("text").toString(), "Too Short");
    EXPECT_FALSE(h.find("musicTrimGenerate")->property("enabled").toBool());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
} // namespace qh
