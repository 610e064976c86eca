/*
 * Turns a typed query into rows of destinations, pages and songs, and carries out the row that is
 * picked. resultsFor() does the matching and ordering from its arguments alone. The singleton adds
 * the open flag, the query and the selected index, and rebuilds the rows on each read instead of
 * storing them, so the index is only a position in a list that may have changed. Songs come
 * through a pair of callbacks, by default bound to the registered music library. Choosing a row
 * closes the palette first, then goes to a section, pushes a route or starts a song.
 */
#include "shell/command_palette.h"

#include <QJSEngine>

#include <algorithm>
#include "shell/desktop_destinations.h"
#include "shell/shell_controller.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

// A song names its track by the track's path: unique in the library and always present.
PaletteSong paletteSongOf(const MusicTrack &t) {
    return PaletteSong{.id = t.path, .title = t.title.value_or(QString()), .fileName = t.name,
                       .artist = t.artist().value_or(QString()), .avatarName = t.avatarName().value_or(QString())};
}

QList<MusicTrack> readyTracks(const MusicLibraryController &library) {
    QList<MusicTrack> ready;
    for (const MusicTrack &t : library.tracks())
        if (t.isReady()) ready << t;
    return ready;
}

// The registered music library's ready songs, played through the library with the whole list
// as the queue.
ZqCommandPalette::SongSource librarySongs() {
    ZqCommandPalette::SongSource source;
    source.readySongs = []() -> std::optional<QList<PaletteSong>> {
        // Looked up at each call, not once when the source is made, so a library registered later
        // is still found.
        const auto library = platform::Registry::instance().tryFind<MusicLibraryController>();
        if (!library) return std::nullopt;
        QList<PaletteSong> songs;
        for (const MusicTrack &t : readyTracks(*library)) songs << paletteSongOf(t);
        return songs;
    };
    source.playInContext = [](const PaletteSong &song, const QList<PaletteSong> &) {
        const auto library = platform::Registry::instance().tryFind<MusicLibraryController>();
        if (!library) return;
        // The library is read afresh and the song found again by its path, as a PaletteSong is
        // only a copy of the track's texts. The list passed in is not used; the queue is what is
        // ready now. A track that has gone or is no longer ready plays nothing.
        const QList<MusicTrack> ready = readyTracks(*library);
        for (const MusicTrack &t : ready)
            if (t.path == song.id) {
                platform::fireAndForget(library->playInContext(t, ready), QStringLiteral("[palette] play"));
                return;
            }
    };
    return source;
}

// The words people use for a section beside its label.
QString wordsOf(ZqDest dest) {
    // The last three have no row in the rail's table, so their search words stand in
    // palettePages() instead.
    switch (dest) {
    case ZqDest::reminders: return QStringLiteral("reminders tasks today to-do todo cards");
    case ZqDest::journal: return QStringLiteral("diary entries write thoughts");
    case ZqDest::agent: return QStringLiteral("companion agent assistant chat ai");
    case ZqDest::dashboard: return QStringLiteral("dashboard discover trending for you home");
    case ZqDest::music: return QStringLiteral("songs tracks player");
    case ZqDest::mediaLibrary: return QStringLiteral("photos pictures images files import");
    case ZqDest::videos: return QStringLiteral("reels loops clips watch");
    case ZqDest::feed: return QStringLiteral("posts public timeline");
    case ZqDest::meditation: return QStringLiteral("meditation meditations breathe calm relax");
    case ZqDest::places: return QStringLiteral("map locations visits");
    case ZqDest::analytics: return QStringLiteral("post analytics insights stats statistics");
    case ZqDest::messages: return QStringLiteral("inbox mail conversations avatar chats");
    case ZqDest::notifications: return QStringLiteral("notification history alerts");
    case ZqDest::settings: return QStringLiteral("preferences options account backup appearance theme dark light mode");
    case ZqDest::profile: return QStringLiteral("me my account public");
    case ZqDest::videoStudio:
    case ZqDest::scheduler:
    case ZqDest::approvals: break;
    }
    return {};
}

// A page that the rail has no row for: a section of the workspace, or a page opened over it by
// its route. Each of the phone menu's pages is here or is a rail destination.
struct PalettePage {
    const char *title;
    const char *words;
    const char *icon;
    // Each row sets either dest or route, and leaves the other empty. A row with neither would be
    // listed but do nothing when run.
    std::optional<ZqDest> dest;
    const char *route;
};

const std::vector<PalettePage> &palettePages() {
    static const std::vector<PalettePage> pages{
        {"Recordings", "record recording voice audio memo transcript transcribe import", "mic_rounded", {}, "/recordings"},
        {"Music Studio", "make create song compose studio write music", "music_note_rounded", {}, "/music-studio"},
        {"Post Creator", "new post write compose thread publish", "post_add_rounded", {}, "/post-creator"},
        {"Scheduler", "scheduled posts schedule calendar queue planned posting", "calendar_month_rounded",
         ZqDest::scheduler, nullptr},
        {"Approvals", "approve approval waiting pending", "fact_check_rounded", ZqDest::approvals, nullptr},
        {"Video Studio", "make create edit editor scenes video", "movie_creation_rounded", ZqDest::videoStudio, nullptr},
        {"Video Reviews", "review videos made for you", "video_settings_rounded", {}, "/video-reviews"},
        {"Characters & Scenes", "character characters scene scenes scenario story stories create", "theater_comedy_rounded",
         {}, "/characters-scenarios"},
        {"Story Chats", "chat chats home characters scenes story stories", "forum_rounded", {}, "/chat-home"},
        {"Avatars", "avatar avatars persona look portrait", "face_rounded", {}, "/avatars"},
        {"Connections", "connect connected accounts integrations apps", "link_rounded", {}, "/connections"},
        {"Your Standing", "standing real person verified verification trust reputation", "verified_rounded", {}, "/your-standing"},
        {"Life Model", "life model memory about me knowledge", "psychology_rounded", {}, "/life-model"},
    };
    return pages;
}

// Each word of the query begins a word of the label or of the common words: inside a word
// it would find "story" in "history" and rank Notifications above Story Chats.
bool matches(const QStringList &queryWords, const QString &label, const QString &words) {
    // Only the label is lower-cased here. The common words must be written in lower case in their
    // tables, and the query words must arrive lower-cased, or they would not match. The space
    // keeps the first common word from running into the label.
    const QString haystack = label.toLower() + u' ' + words;
    return std::all_of(queryWords.begin(), queryWords.end(), [&](const QString &w) {
        // Goes on past a hit inside a word, since a later one may begin a word: "st" is first
        // found in "post" for Analytics, which is refused, and then in "stats", which counts. A
        // hyphen also starts a word, so "do" finds "to-do".
        for (qsizetype at = haystack.indexOf(w); at >= 0; at = haystack.indexOf(w, at + 1))
            if (at == 0 || !haystack.at(at - 1).isLetterOrNumber()) return true;
        return false;
    });
}

QString goToSubtitle(const std::optional<QString> &chord) {
    return chord ? QStringLiteral("Go to  ·  ") + *chord : QStringLiteral("Go to");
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

void ZqCommandPalette::show() {
    // Asked again while open, it starts afresh too: a new search, not more of the old one.
    const bool wasOpen = _isOpen;
    // Set directly and not through setQuery(), which returns early when the query is already
    // empty. The signals below must go out even then, so that the view reads the rows again and
    // picks up songs that changed while the palette was closed.
    _query.clear();
    _selectedIndex = 0;
    _isOpen = true;
    emit resultsChanged();
    emit selectedIndexChanged();
    if (!wasOpen) emit isOpenChanged();
}

void ZqCommandPalette::close() {
    if (!_isOpen) return;
    _isOpen = false;
    emit isOpenChanged();
}

void ZqCommandPalette::setQuery(const QString &query) {
    if (query == _query) return;
    _query = query;
    // Also the notify signal of the query property. The rows are announced before the selection
    // moves to the first of them.
    emit resultsChanged();
    setSelectedIndex(0);
}

void ZqCommandPalette::setSelectedIndex(int index) {
    if (index == _selectedIndex) return;
    _selectedIndex = index;
    emit selectedIndexChanged();
}

QList<PaletteItem> ZqCommandPalette::resultsFor(const QString &rawQuery, const std::optional<QList<PaletteSong>> &songs) {
    const QString query = rawQuery.trimmed().toLower();
    const QStringList queryWords = query.split(u' ', Qt::SkipEmptyParts);
    QList<PaletteItem> items;
    for (const ZqDestination &d : kDestinationByEnum()) {
        const QString label = d.label();
        // An empty query lets each destination through. Otherwise the words may match in any
        // order, some in the label and others in the common words.
        if (!query.isEmpty() && !matches(queryWords, label, wordsOf(d.dest))) continue;
        items.append({.title = label,
                      .subtitle = goToSubtitle(d.shortcutLabel()),
                      .icon = d.icon,
                      .glyph = d.glyph.value_or(QString()),
                      .dest = zqDestIndex(d.dest),
                      .song = std::nullopt});
    }
    // With an empty query the list stays the rail's own; the other pages are found by typing.
    if (query.isEmpty()) return items;
    for (const PalettePage &p : palettePages()) {
        const QString title = QString::fromUtf8(p.title);
        if (!matches(queryWords, title, QString::fromUtf8(p.words))) continue;
        items.append({.title = title,
                      .subtitle = goToSubtitle(std::nullopt),
                      .icon = QString::fromLatin1(p.icon),
                      .glyph = {},
                      .dest = p.dest ? std::optional<int>(zqDestIndex(*p.dest)) : std::nullopt,
                      .song = std::nullopt,
                      .route = p.route ? std::optional<QString>(QString::fromLatin1(p.route)) : std::nullopt});
    }
    // Pages named by what was typed come before pages found by their other words.
    std::stable_partition(items.begin(), items.end(), [&](const PaletteItem &item) { return matches(queryWords, item.title, {}); });
    // Songs are added after the partition above, so they stay below the pages even when a song's
    // title is the better match.
    if (!songs) return items;

    // Points into the caller's song list, which outlives this call; a song is copied only once it
    // has made the cut.
    struct Ranked {
        int rank;
        const PaletteSong *song;
    };
    std::vector<Ranked> ranked;
    for (const PaletteSong &song : *songs) {
        const QString title = song.shownTitle().toLower();
        int rank = -1;
        // Songs are matched by the whole query as one phrase, inside words too, unlike the pages.
        // For "sun", "Sunrise" gets 0, "Midsun" 1, and a song that only has it in the shown artist
        // 2. The rest keep -1 and are left out.
        if (title.startsWith(query)) rank = 0;
        else if (title.contains(query)) rank = 1;
        else if (song.shownArtist().toLower().contains(query)) rank = 2;
        if (rank >= 0) ranked.push_back({rank, &song});
    }
    // Songs of equal rank keep library order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) { return a.rank < b.rank; });
    // Cut only after sorting, so that a title starting with the query is kept even if it comes
    // late in the library.
    if (ranked.size() > 12) ranked.resize(12);
    for (const Ranked &r : ranked) {
        const QString artist = r.song->shownArtist();
        items.append({.title = r.song->shownTitle(),
                      .subtitle = QStringLiteral("Play  ·  ") + (artist.isEmpty() ? QStringLiteral("Quarnhold") : artist),
                      .icon = QStringLiteral("play_arrow_rounded"),
                      .glyph = {},
                      .dest = std::nullopt,
                      .song = *r.song,
                      .route = std::nullopt});
    }
    return items;
}

QList<PaletteItem> ZqCommandPalette::results() const {
    // The song source is asked at each call, so two calls in a row can give different rows if the
    // library changed between them.
    return resultsFor(_query, _songs.readySongs ? _songs.readySongs() : std::nullopt);
}

QVariantList ZqCommandPalette::resultsForView() const {
    QVariantList out;
    // The view gets no dest, route or song id. It refers to a row by its position, which runAt()
    // looks up in a fresh list.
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
    // In C++ the remainder of a negative number is negative, hence the added count. With 5 rows,
    // going up from 0 gives -1, then 4, the last row; going down from 4 gives 5, then 0.
    setSelectedIndex((((_selectedIndex + step) % count) + count) % count);
    // The keyboard stays in the search field, so a screen reader hears the row the arrows reach.
    const PaletteItem row = results().at(_selectedIndex);
    const QString words = row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle;
    platform::Navigator::instance().announcer().say(QStringLiteral("%1, %2 of %3").arg(words).arg(_selectedIndex + 1).arg(count));
}

void ZqCommandPalette::run() {
    const QList<PaletteItem> items = results();
    if (items.isEmpty()) return;
    // The selection can lie past the end, because runAt() stores its index unchecked and the rows
    // may have become fewer since it was set. The item is a copy, so it stays valid whatever
    // closing sets off.
    const PaletteItem item = items.at(std::clamp(_selectedIndex, 0, static_cast<int>(items.size()) - 1));
    close();
    // A page with a section of its own is shown in the shell; only one without is pushed by its
    // route.
    if (item.dest) {
        DesktopShellController::ensureRegistered().goIndex(*item.dest);
    } else if (item.route) {
        platform::fireAndForget(platform::Navigator::instance().push(*item.route), QStringLiteral("[palette] open"));
    } else if (item.song && _songs.playInContext && _songs.readySongs) {
        // The source is handed its full list of ready songs as the queue, not just the twelve or
        // fewer that matched.
        _songs.playInContext(*item.song, _songs.readySongs().value_or(QList<PaletteSong>{}));
    }
}

void ZqCommandPalette::runAt(int index) {
    // Moves the selection too, so the view is told of the row before the palette closes.
    setSelectedIndex(index);
    run();
}

void ZqCommandPalette::setSongSourceForTesting(SongSource source) {
    // readySongs decides alone whether a source counts as empty; one with only playInContext is
    // replaced by the library as well.
    _songs = source.readySongs ? std::move(source) : librarySongs();
    emit resultsChanged();
}

} // namespace qh
