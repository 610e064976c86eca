// A new person's music library, through the real application: from an empty home folder they
// sign up, open Music and make a song with the form. Its rows show the song being made, then
// the two takes, which play from the table. They search, make a playlist and put a song in it,
// rename a song, publish and unpublish it, trim one for a music video (the server has no video
// model and says so), look at the home's shelves and delete the other, in the light and the dark
// look.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAccessible>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "assistive.h"
#include "fake_model_provider.h"
#include "song_writer.h"
#include "features/music/music_library_controller.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "server/music/tune_renderer.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kMusicLibraryTitle = "Kettle Rain";


// Every shown song row of the table.
QList<QQuickItem *> songRows(QQuickWindow *window) {
    QList<QQuickItem *> rows;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible()) return;
        if (item->objectName().startsWith(QLatin1String("trackRow_"))) rows << item;
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(window->contentItem());
    return rows;
}

QString titleOf(QQuickItem *row) { return row->objectName().mid(int(qstrlen("trackRow_"))); }

// Every shown song card of the phone-layout library.
QList<QQuickItem *> libraryCards(QQuickWindow *window) {
    QList<QQuickItem *> cards;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible()) return;
        if (item->objectName().startsWith(QLatin1String("libraryCard_"))) cards << item;
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(window->contentItem());
    return cards;
}

// The cards of each request on each of the desktop home's shelves (shelf -> request -> cards).
QHash<QString, QHash<QString, int>> homeCardRequests(QQuickWindow *window) {
    QHash<QString, QHash<QString, int>> out;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible()) return;
        const QString name = item->objectName();
        if (name.startsWith(QLatin1String("musicHomeCard_"))) {
            const QString song = name.section(u'_', 2, -1);
            ++out[name.section(u'_', 1, 1)][song.section(QStringLiteral("_track_"), 0, 0)];
        }
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(window->contentItem());
    return out;
}

// The player bar's buttons at the window's present width: each shown within the bar and
// none over another.
void expectBarControlsApart(Walk &walk, QQuickWindow *window) {
    QQuickItem *bar = walk.find(QStringLiteral("desktopNowPlayingBar"));
    ASSERT_TRUE(bar && shown(bar)) << walk.screen().toStdString();
    const QRectF within = bar->mapRectToScene(QRectF(QPointF(), bar->size()));
    QList<QPair<QString, QRectF>> boxes;
    for (const char *name : {"nowPlayingIdentity", "nowPlayingShuffle", "nowPlayingPrevious", "nowPlayingBarPlay",
                             "nowPlayingNext", "nowPlayingRepeat", "nowPlayingLyrics", "nowPlayingQueue", "nowPlayingMute",
                             "nowPlayingVolumeSlider", "nowPlayingToPill", "nowPlayingBarClose"}) {
        QQuickItem *item = walk.find(QString::fromLatin1(name), bar);
        if (!item || !shown(item)) continue;
        const QRectF box = item->mapRectToScene(QRectF(QPointF(), item->size()));
        EXPECT_TRUE(within.contains(box)) << name << " leaves the bar at width " << window->width();
        for (const auto &[other, seen] : boxes)
            EXPECT_FALSE(box.intersects(seen)) << name << " lies over " << other.toStdString() << " at width " << window->width();
        boxes.append({QString::fromLatin1(name), box});
    }
    for (const char *name : {"nowPlayingNext", "nowPlayingLyrics", "nowPlayingMute", "nowPlayingToPill"})
        EXPECT_TRUE(boxes.end() != std::find_if(boxes.begin(), boxes.end(), [&](const auto &b) { return b.first == QLatin1String(name); }))
            << name << " is not shown at width " << window->width();
}

// The phone layout's library, from the window narrowed under 620 pixels: its selection strip,
// a song card and its menu, the search, the home, then the side menu's Music Studio page and
// "/music-library" from there.
void walkThePhoneLibrary(Walk &walk, QQuickWindow *window, const QString &look, int songs) {
    window->resize(540, 900);
    ASSERT_TRUE(walk.wait("musicLibraryView")) << walk.screen().toStdString();
    walk.waitFor([&] {
        QQuickItem *bar = walk.find(QStringLiteral("desktopNowPlayingBar"));
        return bar && bar->width() <= 540;
    });
    expectBarControlsApart(walk, window);
    ASSERT_TRUE(walk.wait("playlistChip_Road Trip")) << walk.screen().toStdString();
    walk.click("playlistChip_All");
    ASSERT_TRUE(walk.waitFor([&] { return libraryCards(window).size() == songs; }, 20s))
        << songs << " songs; " << walk.screen().toStdString();
    walk.shot("musiclib12-phone-tracks-" + look);
    QQuickItem *card = libraryCards(window).first();
    walk.click(walk.find(QStringLiteral("libraryCardMore"), card));
    ASSERT_TRUE(walk.wait("libraryCardMenu_share")) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find(QStringLiteral("libraryCardMenu_delete")));
    walk.shot("musiclib12b-phone-menu-" + look);
    // A press outside closes the menu.
    walk.click("musicLibraryTitle");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *entry = walk.find(QStringLiteral("libraryCardMenu_share"));
        return !entry || !entry->isVisible();
    }));

    // The card's own dialogs: the title editor opens on the song's title and the delete
    // question names it; cancelling either changes nothing.
    const QString cardTitle = walk.find(QStringLiteral("libraryCardTitle"), libraryCards(window).first())->property("text").toString();
    walk.click(walk.find(QStringLiteral("libraryCardMore"), libraryCards(window).first()));
    walk.click(walk.wait("libraryCardMenu_edit_title"));
    QQuickItem *titleField = walk.wait("trackTitleField");
    ASSERT_TRUE(titleField) << walk.screen().toStdString();
    EXPECT_EQ(titleField->property("text").toString(), cardTitle);
    walk.shot("musiclib12e-phone-edit-title-" + look);
    walk.click("trackTitleCancel");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("trackTitleField")) == nullptr; }));
    walk.click(walk.find(QStringLiteral("libraryCardMore"), libraryCards(window).first()));
    walk.click(walk.wait("libraryCardMenu_delete"));
    ASSERT_TRUE(walk.wait("trackDeleteConfirm")) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText(QStringLiteral("Are you sure you want to delete \"") + cardTitle + QStringLiteral("\"? This action cannot be undone.")));
    walk.shot("musiclib12f-phone-delete-" + look);
    walk.click("trackDeleteCancel");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("trackDeleteConfirm")) == nullptr; }));
    EXPECT_EQ(libraryCards(window).size(), songs) << "a cancelled delete keeps the song";

    // The assistant floats over the page.
    QQuickItem *assistant = walk.find(QStringLiteral("floatingAIAssistantButton"));
    EXPECT_TRUE(assistant && assistant->isVisible());

    // "Add to Playlist" lists the live playlists with the song's own ticked; a tap moves the
    // song in or out, and the picker shows it the next time.
    const auto openPicker = [&] {
        walk.click(walk.find(QStringLiteral("libraryCardMore"), libraryCards(window).first()));
        walk.click(walk.wait("libraryCardMenu_add_to_playlist"));
        return walk.wait("pickerRow_Road Trip");
    };
    const auto ticked = [&](QQuickItem *row) {
        QQuickItem *tick = walk.find(QStringLiteral("pickerRowContained"), row);
        return tick && tick->isVisible();
    };
    QQuickItem *road = openPicker();
    ASSERT_TRUE(road) << walk.screen().toStdString();
    walk.shot("musiclib12d-phone-picker-" + look);
    const bool wasIn = ticked(road);
    walk.click(road);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("pickerRow_Road Trip")) == nullptr; }));
    QTest::qWait(500);
    road = openPicker();
    ASSERT_TRUE(road) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return ticked(walk.find(QStringLiteral("pickerRow_Road Trip"))) != wasIn; }, 20s))
        << "the tap did not move the song " << (wasIn ? "out of" : "into") << " the playlist";
    walk.click("addToPlaylistDialogClose");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("pickerRow_Road Trip")) == nullptr; }));

    // Search is one toggle whose name stays as the field opens and its glyph turns to a cross.
    QAccessible::setActive(true);
    EXPECT_EQ(Assistive::spoken(walk.find("musicLibrarySearch")), QStringLiteral("Search|off"));
    walk.click("musicLibrarySearch");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Search library")); }));
    EXPECT_EQ(Assistive::spoken(walk.find("musicLibraryCloseSearch")), QStringLiteral("Search|on"));
    walk.type("musicLibrarySearchField", "zzz");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("No tracks match \"zzz\" in all tracks.")); }))
        << walk.screen().toStdString();
    walk.shot("musiclib12c-phone-search-" + look);
    walk.click("musicLibraryCloseSearch");
    ASSERT_TRUE(walk.waitFor([&] { return libraryCards(window).size() == songs; }));

    walk.click("playlistChip_Home");
    ASSERT_TRUE(walk.wait("musicHome_added")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("musicHome_hero")) << walk.screen().toStdString();
    // The shelves draw their songs, not only their headings.
    for (const QString shelf : {QStringLiteral("pickup"), QStringLiteral("speeddial")}) {
        QQuickItem *tile = nullptr;
        ASSERT_TRUE(walk.waitFor([&] { return (tile = walk.findPrefix("homeTile_" + shelf + "_")) != nullptr; }))
            << "no song on the " << shelf.toStdString() << " shelf; " << walk.screen().toStdString();
        EXPECT_GT(tile->width(), 0);
        EXPECT_GT(tile->height(), 0);
    }
    QTest::qWait(400);
    walk.shot("musiclib13-phone-home-" + look);

    // The side menu's Music Studio opens the routed form; its library button opens the page.
    walk.click("musicLibraryMenu");
    walk.click(walk.wait("commonTopMenuItem_musicStudio"));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *bar = walk.find(QStringLiteral("musicStudioBar"));
        return bar && bar->isVisible();
    })) << walk.screen().toStdString();
    // A song has played (the player raised itself then): the page still shows its form.
    {
        QQuickItem *form = walk.find(QStringLiteral("musicStudioForm"));
        EXPECT_TRUE(form && form->isVisible() && form->height() > 0) << walk.screen().toStdString();
    }
    walk.shot("musiclib14-phone-studio-" + look);
    walk.click("musicStudioLibrary");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *bar = walk.find(QStringLiteral("musicStudioBar"));
        return !(bar && bar->isVisible()) && walk.find(QStringLiteral("musicLibraryView"));
    })) << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("musicHome_added")) << "the route opens on the home; " << walk.screen().toStdString();
    walk.shot("musiclib15-phone-route-" + look);
}

// Opens a row's song menu from its "More" button and picks an entry.
void choose(Walk &walk, QQuickItem *row, const QString &entry) {
    walk.hover(row);
    walk.click(walk.find(QStringLiteral("trackRowMore"), row));
    walk.click(entry);
}

// The song menu's "Create music video", "Create Now", then the trim dialog on the loaded song.
void openTrim(Walk &walk, QQuickItem *row) {
    choose(walk, row, QStringLiteral("trackMenu_video"));
    ASSERT_TRUE(walk.wait("musicVideoOptionsDialog")) << walk.screen().toStdString();
    walk.click("musicVideoNow");
    ASSERT_TRUE(walk.wait("musicTrimDialog")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *editor = walk.find(QStringLiteral("musicTrimEditor"));
        return editor && editor->isVisible();
    }, 30s)) << walk.screen().toStdString();
}

void switchLook(Walk &walk, AppThemeService &theme) {
    const bool wasLight = theme.isLightMode();
    walk.click("railItem_16");
    ASSERT_TRUE(walk.wait("settingsView")) << walk.screen().toStdString();
    QQuickItem *chip = walk.wait(wasLight ? "brightnessChip_dark" : "brightnessChip_light");
    QQuickItem *scroller = walk.find(QStringLiteral("settingsScroller"));
    ASSERT_TRUE(chip && scroller);
    const QPointF at = chip->mapToItem(scroller->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
    scroller->setProperty("contentY", std::max(0.0, at.y() - 200));
    QTest::qWait(300);
    walk.click(chip);
    ASSERT_TRUE(walk.waitFor([&] { return theme.isLightMode() != wasLight; }));
    walk.click("railItem_5");
    ASSERT_TRUE(walk.wait("desktopMusicView"));
}

TEST(MusicLibraryWalk, ANewPersonMakesPlaysAndTendsTheirSongs) {
    if (!server::TuneRenderer::missing().isEmpty()) GTEST_SKIP() << "needs abcmidi, fluidsynth and fluid-soundfont-gm";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    answerSongRequests(endpoint.provider(), QString::fromLatin1(kMusicLibraryTitle));
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("library.walk@example.com"));
    if (HasFatalFailure()) return;
    AppThemeService &theme = AppThemeService::fromRegistry();
    const QString look = theme.isLightMode() ? QStringLiteral("light") : QStringLiteral("dark");

    walk.click("railItem_5");
    ASSERT_TRUE(walk.wait("desktopMusicView")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Your library is empty")); })) << walk.screen().toStdString();
    walk.shot("musiclib01-empty-" + look);
    // The series row stands above the empty library even now; with no audio series in the
    // catalogue it takes no room.
    // It hides itself, so the walk's own search (shown items only) would not see it.
    const auto seriesRowUnder = [](QQuickItem *root) -> QQuickItem * {
        QList<QQuickItem *> todo{root};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeLast();
            if (!item) continue;
            if (item->objectName() == QLatin1String("desktop-music-series-row")) return item;
            todo << item->childItems();
        }
        return nullptr;
    };
    {
        QQuickItem *series = seriesRowUnder(walk.find(QStringLiteral("musicHome")));
        ASSERT_NE(series, nullptr) << walk.screen().toStdString();
        EXPECT_EQ(series->height(), 0);
    }

    // The form, in the overlay; a start closes it onto the page, where the song is being made.
    walk.click("musicCreateButton");
    ASSERT_TRUE(walk.wait("musicStudioScreen"));
    walk.type("musicStudioTitle", QString::fromLatin1(kMusicLibraryTitle));
    walk.type("musicStudioDescription", "an afternoon of rain and tea");
    walk.shot("musiclib02-form-" + look);
    walk.click("musicStudioCreate");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicStudioPanel")) == nullptr; })) << walk.screen().toStdString();
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("trackRowPill")) != nullptr; })) << walk.screen().toStdString();
    // Once the song maker has answered, the run's own rows stay behind the form's two rows.
    const auto filedUnderRun = [] {
        for (const auto &[key, rows] : MusicService::instance().executionScopedTracks())
            if (!key.startsWith(QLatin1String("optimistic_"))) return true;
        return false;
    };
    const auto making = [&] { return walk.find(QStringLiteral("trackRowPill")) != nullptr; };
    ASSERT_TRUE(walk.waitFor([&] { return filedUnderRun() || !making(); })) << walk.screen().toStdString();
    walk.waitFor([&] { return songRows(app.window).size() == 2 || !making(); }, 5s);
    for (int i = 0; i < 20 && making(); ++i) {
        EXPECT_EQ(songRows(app.window).size(), 2) << "while making: " << walk.screen().toStdString();
        QTest::qWait(50);
    }
    walk.shot("musiclib03-making-" + look);

    // The two takes replace the rows being made.
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 2 && !walk.find(QStringLiteral("trackRowPill")); }, 180s))
        << walk.screen().toStdString();
    walk.shot("musiclib04-takes-" + look);

    // Play from the table.
    QQuickItem *first = songRows(app.window).first();
    const QString firstTitle = titleOf(first);
    walk.hover(first);
    QAccessible::setActive(true);
    EXPECT_EQ(Assistive::spoken(walk.find(QStringLiteral("trackRowPlay"), first)), QStringLiteral("Play ") + firstTitle + QStringLiteral("|off"));
    walk.click(walk.find(QStringLiteral("trackRowPlay"), first));
    BackgroundMusicService &player = BackgroundMusicService::instance();
    ASSERT_TRUE(walk.waitFor([&] { return player.isPlaying() && player.currentTrack(); }, 30s)) << walk.screen().toStdString();
    // The row's Play keeps its name while the song plays, pressed (a renamed control is not spoken).
    const auto rowPlay = [&] { return Assistive::spoken(walk.find(QStringLiteral("trackRowPlay"), walk.find(QStringLiteral("trackRow_") + firstTitle))); };
    EXPECT_TRUE(walk.waitFor([&] { return rowPlay() == QStringLiteral("Play ") + firstTitle + QStringLiteral("|on"); }, 5s)) << rowPlay().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return player.playlist().size() == 2; }));
    walk.shot("musiclib05-playing-" + look);
    // A play counts once half of the short song was heard (where this machine's audio moves).
    MusicLibraryController &library = MusicLibraryController::getOrCreate();
    const bool heard = walk.waitFor([&] {
        return library.recentlyPlayedPlaylist() && !library.recentlyPlayedPlaylist()->trackIds.isEmpty();
    }, 40s);
    walk.click("nowPlayingBarPlay");
    ASSERT_TRUE(walk.waitFor([&] { return !player.isPlaying(); }));

    // The home: the song just played to pick up again, the rest recently added.
    walk.click("musicSidebarItem_Home");
    ASSERT_TRUE(walk.wait("musicShelf_added")) << walk.screen().toStdString();
    if (heard) ASSERT_TRUE(walk.wait("musicShelf_pickup")) << walk.screen().toStdString();
    walk.shot("musiclib05b-home-" + look);
    ASSERT_NE(seriesRowUnder(walk.find(QStringLiteral("musicHomeShelves"))), nullptr)
        << "the series row goes with the shelves";
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 2; }));

    // Search narrows the rows; the clear button brings them back.
    walk.type("musicSearchField", "zzz");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("No matches")); })) << walk.screen().toStdString();
    walk.click("musicSearchClear");
    walk.type("musicSearchField", "kettle");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 2; })) << walk.screen().toStdString();
    walk.shot("musiclib06-search-" + look);
    walk.click("musicSearchClear");

    // A playlist, and a song put in it.
    walk.click("musicNewPlaylist");
    walk.type("musicPlaylistDialogField", "Road Trip");
    walk.click("musicPlaylistDialogConfirm");
    ASSERT_TRUE(walk.wait("musicSidebarItem_Road Trip", 20s)) << walk.screen().toStdString();
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 2; }));
    choose(walk, songRows(app.window).first(), QStringLiteral("trackMenu_playlist"));
    walk.click("trackMenuPlaylist_Road Trip");
    walk.click("musicSidebarItem_Road Trip");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 1; }, 20s)) << walk.screen().toStdString();
    walk.shot("musiclib07-playlist-" + look);

    // Rename the second take.
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 2; }));
    QQuickItem *second = nullptr;
    for (QQuickItem *row : songRows(app.window))
        if (titleOf(row) != firstTitle) second = row;
    ASSERT_TRUE(second);
    choose(walk, second, QStringLiteral("trackMenu_rename"));
    QQuickItem *field = walk.wait(QStringLiteral("musicRenameDialogField"));
    walk.click(field);
    for (int i = 0; i < 60; ++i) QTest::keyClick(app.window, Qt::Key_Backspace);
    walk.type(field, "Slow Kettle");
    walk.click("musicRenameDialogConfirm");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("This track is now \"Slow Kettle\".")); }, 20s))
        << walk.screen().toStdString();
    walk.click("musicResultDialogConfirm");
    ASSERT_TRUE(walk.wait("trackRow_Slow Kettle")) << walk.screen().toStdString();

    // Publish it, then take it down again.
    choose(walk, walk.find(QStringLiteral("trackRow_Slow Kettle")), QStringLiteral("trackMenu_publish"));
    walk.click("publishButton");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *row = walk.find(QStringLiteral("trackRow_Slow Kettle"));
        return row && walk.find(QStringLiteral("trackRowPublished"), row);
    }, 30s)) << walk.screen().toStdString();
    walk.shot("musiclib08-published-" + look);
    // In Trending now, as the dialog said: the home's trending shelf holds it after a Refresh.
    walk.click("musicSidebarItem_Home");
    walk.click("musicRefresh");
    EXPECT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicShelf_trending")) != nullptr; }, 30s))
        << walk.screen().toStdString();
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.wait("trackRow_Slow Kettle")) << walk.screen().toStdString();
    choose(walk, walk.find(QStringLiteral("trackRow_Slow Kettle")), QStringLiteral("trackMenu_unpublish"));
    walk.click("unpublishConfirm");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *row = walk.find(QStringLiteral("trackRow_Slow Kettle"));
        return row && !walk.find(QStringLiteral("trackRowPublished"), row);
    }, 30s)) << walk.screen().toStdString();

    // A music video from a clip of the other take: the shortest clip and a brief; the server
    // takes the job and the agent chat opens on the request.
    QQuickItem *otherTake = nullptr;
    for (QQuickItem *row : songRows(app.window))
        if (titleOf(row) != QLatin1String("Slow Kettle")) otherTake = row;
    ASSERT_TRUE(otherTake);
    openTrim(walk, otherTake);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(walk.showsText(QStringLiteral("Duration: 0:")));
    walk.click("musicTrimPreset_Min (10s)");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Duration: 0:10")); })) << walk.screen().toStdString();
    walk.type("musicTrimBrief", "Rain on a tin roof at dusk");
    walk.shot("musiclib08b-trim-" + look);
    // The refusal comes as a message that leaves again: every message shown is kept.
    QStringList messages;
    platform::MessageHost &snackbar = platform::Navigator::instance().snackbar();
    const QMetaObject::Connection listening =
        QObject::connect(&snackbar, &platform::MessageHost::changed, [&] { messages << snackbar.title() + ": " + snackbar.text(); });
    walk.click("musicTrimGenerate");
    const bool taken = walk.waitFor([&] {
        return messages.contains(QStringLiteral("Processing: Music video request received. Processing has started!"));
    }, 90s);
    QObject::disconnect(listening);
    ASSERT_TRUE(taken) << messages.join(" | ").toStdString();
    ASSERT_TRUE(walk.wait("searchAgentSheet")) << walk.screen().toStdString();
    walk.shot("musiclib08d-video-request-" + look);
    platform::Navigator::instance().modals().closeTop();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("searchAgentSheet")) == nullptr; })) << walk.screen().toStdString();

    // A new cover: the prompt, then the server's words about the picture model it lacks.
    choose(walk, walk.find(QStringLiteral("trackRow_Slow Kettle")), QStringLiteral("trackMenu_cover"));
    ASSERT_TRUE(walk.wait("musicCoverPromptDialog")) << walk.screen().toStdString();
    walk.type("musicCoverPrompt", "a kettle in the rain, watercolour");
    // The avatar's portrait is offered as the first reference picture.
    ASSERT_TRUE(walk.waitFor([&] {
        return walk.showsText(QStringLiteral("Your avatar is added by default \u2014 remove it above if you don't want it in the art."));
    })) << walk.screen().toStdString();
    walk.shot("musiclib08c-cover-" + look);
    messages.clear();
    const QMetaObject::Connection coverListening =
        QObject::connect(&snackbar, &platform::MessageHost::changed, [&] { messages << snackbar.title() + ": " + snackbar.text(); });
    walk.click("musicCoverPromptGenerate");
    const bool coverRefused = walk.waitFor([&] {
        return std::any_of(messages.cbegin(), messages.cend(), [](const QString &m) {
            return m.startsWith(QLatin1String("Error: Failed to start cover generation: ")) && m.contains(QLatin1String("QUARNHOLD_IMAGE_MODEL"));
        });
    }, 60s);
    QObject::disconnect(coverListening);
    ASSERT_TRUE(coverRefused) << messages.join(" | ").toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicCoverPromptDialog")) == nullptr; }));

    // The other look.
    switchLook(walk, theme);
    if (HasFatalFailure()) return;
    const QString other = theme.isLightMode() ? QStringLiteral("light") : QStringLiteral("dark");
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 2; }));
    walk.shot("musiclib09-table-" + other);
    openTrim(walk, walk.find(QStringLiteral("trackRow_Slow Kettle")));
    if (HasFatalFailure()) return;
    walk.shot("musiclib09b-trim-" + other);
    walk.click("musicTrimCancel");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicTrimDialog")) == nullptr; }));
    walk.click("musicSidebarItem_Home");
    ASSERT_TRUE(walk.wait("musicShelf_added")) << walk.screen().toStdString();
    walk.shot("musiclib09c-home-" + other);
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 2; }));
    choose(walk, walk.find(QStringLiteral("trackRow_Slow Kettle")), QStringLiteral("trackMenu_delete"));
    ASSERT_TRUE(walk.wait("musicDeleteDialogConfirm"));
    walk.shot("musiclib10-delete-" + other);
    walk.click("musicDeleteDialogConfirm");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 1; }, 30s)) << walk.screen().toStdString();
    walk.click("musicCreateButton");
    ASSERT_TRUE(walk.wait("musicStudioScreen"));
    walk.shot("musiclib11-form-" + other);
    walk.click("musicStudioClose");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicStudioPanel")) == nullptr; }));

    // The player bar from the window's smallest width up to its usual one.
    const QSize wide = app.window->size();
    for (const int width : {960, wide.width()}) {
        app.window->resize(width, wide.height());
        walk.waitFor([&] {
            QQuickItem *bar = walk.find(QStringLiteral("desktopNowPlayingBar"));
            return bar && bar->width() <= width;
        });
        expectBarControlsApart(walk, app.window);
    }

    // A second song under the same title is a song of its own: every take is listed, also
    // after Refresh (and in the phone layout below).
    walk.click("musicCreateButton");
    ASSERT_TRUE(walk.wait("musicStudioScreen"));
    walk.type("musicStudioTitle", QString::fromLatin1(kMusicLibraryTitle));
    walk.type("musicStudioDescription", "the same rain, another afternoon");
    walk.click("musicStudioCreate");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicStudioPanel")) == nullptr; })) << walk.screen().toStdString();
    walk.click("musicSidebarItem_All tracks");
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 3 && !walk.find(QStringLiteral("trackRowPill")); }, 180s))
        << "the kept take and the new song's two: " << walk.screen().toStdString();
    walk.click("musicRefresh");
    QTest::qWait(1000);
    ASSERT_TRUE(walk.waitFor([&] { return songRows(app.window).size() == 3; })) << walk.screen().toStdString();
    walk.shot("musiclib11b-same-title-" + other);
    // A shelf holds one card per title: the new song's two takes, titled apart, both stand on
    // Recently added, and the older take under a title already there does not.
    walk.click("musicSidebarItem_Home");
    ASSERT_TRUE(walk.wait("musicShelf_added")) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] {
        const QHash<QString, int> added = homeCardRequests(app.window).value(QStringLiteral("added"));
        return added.size() == 1 && added.begin().value() == 2;
    })) << walk.screen().toStdString();
    walk.shot("musiclib11c-same-title-home-" + other);

    // The phone layout in this look, then in the first one.
    walkThePhoneLibrary(walk, app.window, other, 3);
    if (HasFatalFailure()) return;
    app.window->resize(wide);
    switchLook(walk, theme);
    if (HasFatalFailure()) return;
    walkThePhoneLibrary(walk, app.window, look, 3);
}

} // namespace
