/*
 * Answers the typed query with one list, destinations before songs, and carries out the row that
 * is picked. The list is not stored: results() works it out from _query and the song source on
 * each call, so the view, move() and run() agree as long as the query and the library stay the
 * same. Songs come through two callbacks, one to read and one to play, which lets a test replace
 * the library.
 */
#include "desktop/shell/command_palette.h"

#include <QJSEngine>

#include <algorithm>
#include "desktop/shell/desktop_destinations.h"
#include "desktop/shell/shell_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

// A song names its track by the track's path: unique in the library and always present.
PaletteSong paletteSongOf(const MusicTrack &t) {
    return PaletteSong{.id = t.path, .title = t.title.value_or(QString()), .fileName = t.name,
                       .artist = t.artist().value_or(QString()), .avatarName = t.avatarName().value_or(QString())};
}

// Keeps library order, which the play queue and the order of equally ranked songs both rest on.
QList<MusicTrack> readyTracks(const MusicLibraryController &library) {
    QList<MusicTrack> ready;
    for (const MusicTrack &t : library.tracks())
        if (t.isReady()) ready << t;
    return ready;
}

// The registered music library's ready songs, played through the library with the whole list
// as the queue.
ZqCommandPalette::SongSource librarySongs() {
    // Both callbacks look the library up when called rather than holding it, so the palette may be
    // made before the library is registered. No library gives nullopt, a library without ready
    // songs an empty list.
    ZqCommandPalette::SongSource source;
    source.readySongs = []() -> std::optional<QList<PaletteSong>> {
        const auto library = platform::Registry::instance().tryFind<MusicLibraryController>();
        if (!library) return std::nullopt;
        QList<PaletteSong> songs;
        for (const MusicTrack &t : readyTracks(*library)) songs << paletteSongOf(t);
        return songs;
    };
    // The offered list is ignored, since the library queues its own tracks: they are read afresh
    // and the song is found by path. A song that is no longer ready by then plays nothing.
    source.playInContext = [](const PaletteSong &song, const QList<PaletteSong> &) {
        const auto library = platform::Registry::instance().tryFind<MusicLibraryController>();
        if (!library) return;
        const QList<MusicTrack> ready = readyTracks(*library);
        for (const MusicTrack &t : ready)
            if (t.path == song.id) {
                platform::fireAndForget(library->playInContext(t, ready), QStringLiteral("[palette] play"));
                return;
            }
    };
    return source;
}

} // namespace

ZqCommandPalette *ZqCommandPalette::create(QQmlEngine *, QJSEngine *) {
    return &instance();
}

ZqCommandPalette::ZqCommandPalette(QObject *parent) : QObject(parent), _songs(librarySongs()) {}

ZqCommandPalette &ZqCommandPalette::instance() {
    // A permanent registry entry: one per process, marked as C++'s own for every engine.
    return *platform::Registry::instance().obtain<ZqCommandPalette>(
        [] { return std::shared_ptr<ZqCommandPalette>(new ZqCommandPalette); }, {.permanent = true});
}

// All three fields are set before the first signal, so a handler that reads them sees the fresh
// state. An already open palette keeps its query.
void ZqCommandPalette::show() {
    if (_isOpen) return;
    _query.clear();
    _selectedIndex = 0;
    _isOpen = true;
    emit resultsChanged();
    emit selectedIndexChanged();
    emit isOpenChanged();
}

void ZqCommandPalette::close() {
    if (!_isOpen) return;
    _isOpen = false;
    emit isOpenChanged();
}

void ZqCommandPalette::setQuery(const QString &query) {
    if (query == _query) return;
    _query = query;
    emit resultsChanged();
    setSelectedIndex(0);
}

// Takes an index as given; move() wraps it and run() clamps it.
void ZqCommandPalette::setSelectedIndex(int index) {
    if (index == _selectedIndex) return;
    _selectedIndex = index;
    emit selectedIndexChanged();
}

QList<PaletteItem> ZqCommandPalette::resultsFor(const QString &rawQuery, const std::optional<QList<PaletteSong>> &songs) {
    const QString query = rawQuery.trimmed().toLower();
    QList<PaletteItem> items;
    for (const ZqDestination &d : kDestinationByEnum()) {
        const QString label = d.label();
        if (!query.isEmpty() && !label.toLower().contains(query)) continue;
        const auto chord = d.shortcutLabel();
        items.append({.title = label,
                      .subtitle = chord ? QStringLiteral("Go to  ·  ") + *chord : QStringLiteral("Go to"),
                      .icon = d.icon,
                      .glyph = d.glyph.value_or(QString()),
                      .dest = zqDestIndex(d.dest),
                      .song = std::nullopt});
    }
    // An empty query offers destinations only; songs join once something is typed.
    if (query.isEmpty() || !songs) return items;

    // Points into the caller's list, which outlives this call, so only the songs that make the cut
    // are copied.
    struct Ranked {
        int rank;
        const PaletteSong *song;
    };
    std::vector<Ranked> ranked;
    for (const PaletteSong &song : *songs) {
        const QString title = song.shownTitle().toLower();
        // With the query "sun", the title "Sunrise" ranks 0, "Morning Sun" 1, and "Rain" by an
        // artist called "Sunny" 2. A song that matches nowhere stays at -1 and is left out.
        int rank = -1;
        if (title.startsWith(query)) rank = 0;
        else if (title.contains(query)) rank = 1;
        else if (song.shownArtist().toLower().contains(query)) rank = 2;
        if (rank >= 0) ranked.push_back({rank, &song});
    }
    // Songs of equal rank keep library order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) { return a.rank < b.rank; });
    // Cut after sorting, so a late title match is not lost to earlier artist matches.
    if (ranked.size() > 12) ranked.resize(12);
    for (const Ranked &r : ranked) {
        const QString artist = r.song->shownArtist();
        items.append({.title = r.song->shownTitle(),
                      .subtitle = QStringLiteral("Play  ·  ") + (artist.isEmpty() ? QStringLiteral("Quarnhold") : artist),
                      .icon = QStringLiteral("play_arrow_rounded"),
                      .glyph = {},
                      .dest = std::nullopt,
                      .song = *r.song});
    }
    return items;
}

QList<PaletteItem> ZqCommandPalette::results() const {
    return resultsFor(_query, _songs.readySongs ? _songs.readySongs() : std::nullopt);
}

QVariantList ZqCommandPalette::resultsForView() const {
    QVariantList out;
    for (const PaletteItem &item : results())
        out.append(QVariantMap{{QStringLiteral("title"), item.title},
                               {QStringLiteral("subtitle"), item.subtitle},
                               {QStringLiteral("icon"), item.icon},
                               {QStringLiteral("glyph"), item.glyph},
                               {QStringLiteral("isSong"), item.song.has_value()}});
    return out;
}

void ZqCommandPalette::move(int step) {
    const auto count = static_cast<int>(results().size());
    if (count == 0) return;
    // C++ keeps the sign of a remainder, so count is added once more: with 5 results, a step of -1
    // from 0 gives -1, then 4.
    setSelectedIndex((((_selectedIndex + step) % count) + count) % count);
}

void ZqCommandPalette::run() {
    const QList<PaletteItem> items = results();
    if (items.isEmpty()) return;
    // The list may have shrunk since the index was set, so the index is clamped: 7 in a list of 3
    // picks the last, 2.
    const PaletteItem item = items.at(std::clamp(_selectedIndex, 0, static_cast<int>(items.size()) - 1));
    close();
    if (item.dest) {
        DesktopShellController::ensureRegistered().goIndex(*item.dest);
    } else if (item.song && _songs.playInContext && _songs.readySongs) {
        _songs.playInContext(*item.song, _songs.readySongs().value_or(QList<PaletteSong>{}));
    }
}

void ZqCommandPalette::runAt(int index) {
    setSelectedIndex(index);
    run();
}

// A source without readySongs puts the registered library back.
void ZqCommandPalette::setSongSourceForTesting(SongSource source) {
    _songs = source.readySongs ? std::move(source) : librarySongs();
    emit resultsChanged();
}

} // namespace qh
