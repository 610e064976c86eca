#pragma once
#include <QObject>
#include <QVariantMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>
#include <qcorotask.h>
#include "features/music/music_cover_prompt_state.h"
#include "features/music/music_track_selection.h"
#include "platform/async/subscription.h"
#include "services/music/lyrics_data.h"
#include "services/music/music_playlist.h"
#include "services/music/music_track.h"
#include "services/music/music_shelf_order.h"
#include "services/music/recommended_music.h"
#include <QDate>
#include <QSet>

namespace qh {

class BackgroundMusicService;

// The music screens' controller: the person's songs kept live from the music service,
// narrowed to the current avatar, the selection and the search over them, playing a song from
// them, publishing, renaming and deleting a song, and the playlists. One for the app, kept in
// the registry once a music screen, a song card or the player made it.
//
// Names: the desktop and phone screens name some members differently; one name is kept here.
//   tracks            = allTracks (every avatar's songs)
//   avatarTracks      = tracks (the current avatar's: what every list and search reads)
//   hasAutoExpanded   = hasAutoExpandedPlayer
//   lastLoadedDate    = nextPageCursor
//   likedPublishedMusicIds = userLikedPublishedMusicIds
//   isSearchOpen, openSearch, closeSearch: the phone page's search bar
class MusicLibraryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY changed)
    Q_PROPERTY(bool playerShown READ playerShown NOTIFY changed)
    Q_PROPERTY(bool playerExpanded READ playerExpanded NOTIFY changed)
public:
    // What the publish dialog is opened with, and what the person chose in it.
    struct PublishAsk {
        QString avatarName;
        QStringList connectedPlatforms;
        QString description;
        QString title;
        Json socialAccountDetails = Json::object();
        QString thumbnailUrl;
        std::optional<QString> avatarImageUrl;
    };
    struct PublishChoice {
        QStringList platforms;
        QStringList platformNames;  // as the dialog shows them
        QString title;
        QString description;
    };
    // The dialogs and notices the publish flows show; each has a working default.
    struct Prompts {
        // The publish dialog (music); none when it was closed.
        std::function<QCoro::Task<std::optional<PublishChoice>>(PublishAsk)> askPublish;
        // "Unpublish Music?"; true only for the Unpublish button.
        std::function<QCoro::Task<bool>(QString songTitle)> confirmUnpublish;
        std::function<void()> showProgress;
        std::function<void()> closeProgress;
        // title, message, background colour ("#E6…"), seconds shown
        std::function<void(QString, QString, QString, int)> snackbar;
        std::function<void(QString, QString)> toast;
        // The text to pass on to outside platforms (copied, no share sheet here); false when
        // it could not be handed on.
        std::function<bool(QString)> share;
        // Asks the song maker for a song again (context, mood, style, title); none when it
        // could not be started. Unset: the journal-music workflow, which the app always uses.
        std::function<QCoro::Task<std::optional<Json>>(QString, QString, QString, std::optional<QString>)> startSongForTesting;
        // The trim dialog for a music video: {"start_ms", "end_ms", "duration_ms",
        // "creative_brief"}, none when cancelled.
        std::function<QCoro::Task<std::optional<QVariantMap>>(MusicTrack)> askTrim;
        // "Create Video": "queue", "now", or "" when closed.
        std::function<QCoro::Task<QString>(QString songName)> askVideoChoice;
        // Opens a route with its arguments; throws when it cannot.
        std::function<void(QString, QVariant)> openRoute;
        // The lyrics read from the song's file (cached); empty when none.
        std::function<QCoro::Task<LyricsDataPtr>(QString url)> lyricsOf;
        // The agent chat seeded with the request, following the job (user text, assistant
        // text, execution id).
        std::function<void(QString, QString, QString)> openVideoChat;
        // Half a second after the chat opened: the seeded thread is saved and follows the job's
        // reviews (execution id), so the finished video lands in it.
        std::function<void(QString)> followVideoJob;
        // "Regenerate Cover": the prompt and the reference pictures, none when cancelled.
        std::function<QCoro::Task<std::optional<MusicCoverPromptState::Answer>>(MusicTrack, QString uploadScopeId)>
            askCoverPrompt;
        // The preview of the job; completes when it has closed.
        std::function<QCoro::Task<>(class MusicCoverPreviewState *)> showCoverPreview;
    };

    explicit MusicLibraryController(QObject *parent = nullptr);
    // On its own player and prompts (tests, hosts with their own dialogs).
    MusicLibraryController(BackgroundMusicService *player, Prompts prompts, QObject *parent = nullptr);
    ~MusicLibraryController() override;

    // The registered controller; a new one is registered permanently, and started, when there
    // is none.
    static MusicLibraryController &getOrCreate();

    // Start-up, once: the player's start-up, the current avatar, the live library and the
    // playlists.
    void onInit();
    bool isLoading() const { return _isLoading; }
    std::optional<QString> currentAvatarId() const { return _currentAvatarId; }
    std::optional<QString> currentAvatarName() const { return _currentAvatarName; }
    // "N:" then per song "id|status|stageLabel|error|UAVP;" (U url, A artwork, V video,
    // P published, each 1 or 0): an update with the same text is not applied again.
    static QString librarySignature(const QList<MusicTrack> &tracks);
    // The live library's lists; each replaces the songs unless its signature repeats the last
    // one from the same source.
    void applyLibraryList(const QList<MusicTrack> &list);
    void applyOptimisticList(const QList<MusicTrack> &list);
    // Takes the list unless its signature is the one `last` holds (then only its plays):
    // loading ends either way.
    bool _adoptList(const QList<MusicTrack> &list, std::optional<QString> &last);
    // Plays and last-played times of `list` onto the rows held; true when any changed.
    bool takePlaysFrom(const QList<MusicTrack> &list);
    // The playing song's row keeps the play already shown for it; true when any row changed.
    void completeCurrentTrack(const QList<MusicTrack> &list) const;
    bool keepPlayOfCurrentTrack(QList<MusicTrack> &list) const;
    // The merged list the music service holds now (after the form added its placeholders).
    void applyMergedSnapshotFromMusicService();
    QCoro::Task<> syncCurrentAvatarFromHomeController(bool forceReload = false, bool reloadTrending = false);
    // The first 20 songs again; a failure reaches the caller.
    QCoro::Task<> loadTracks();
    QCoro::Task<> loadMoreTracks();
    QCoro::Task<> refreshTracks();
    std::optional<QString> lastLoadedDate() const { return _lastLoadedDate; }
    bool hasMoreTracks() const { return _hasMoreTracks; }
    static constexpr int FirstPage = 20;
    static constexpr int MorePage = 15;
    static constexpr int PreResolveLimit = 30;

    // Selection: none (the library home), AllTracks, RecentlyPlayed or a playlist id.
    static inline const QString AllTracks = QStringLiteral("__all__");
    static inline const QString RecentlyPlayed = QStringLiteral("recently_played");
    std::optional<QString> selectedPlaylistId() const { return _selectedPlaylistId; }
    void selectPlaylist(std::optional<QString> id);
    // "All tracks", "Recently played", the playlist's name, "Playlist" for an unknown id;
    // "Library" with none.
    QString selectedPlaylistLabel() const;
    const QList<MusicPlaylist> &playlists() const { return _playlists; }
    const std::optional<MusicPlaylist> &recentlyPlayedPlaylist() const { return _recentlyPlayedPlaylist; }
    void setPlaylists(QList<MusicPlaylist> playlists);
    void setRecentlyPlayedPlaylist(std::optional<MusicPlaylist> playlist);

    // Search over the current avatar's songs, on every call.
    QString searchQuery() const { return _searchQuery; }
    void setSearchQuery(const QString &query);
    bool hasSearchQuery() const { return !_searchQuery.trimmed().isEmpty(); }
    void clearSearch() { setSearchQuery(QString()); }
    // The phone page's search: opening asks the field for focus (caret at the end); closing
    // clears it.
    bool isSearchOpen() const { return _isSearchOpen; }
    void openSearch();
    void closeSearch();
    // The search opened on a mood; a blank mood changes nothing.
    void searchMood(const QString &mood);
    // Moods of two ready songs or more, exactly as written: each group best first, the groups by
    // their songs' scores (then size).
    QList<std::pair<QString, QList<MusicTrack>>> getTracksByMood() const;
    QStringList getTopMoodLabels(int count) const;
    // The first mood group's label, else "All moods".
    QString topMoodLabel() const;
    bool isLoadingMore() const { return _isLoadingMore; }
    // The search's matches within the selection (the whole avatar's songs on the home).
    QList<MusicTrack> getSearchResultsForCurrentContext() const;
    // The list the library shows: the search's results, else the selection's songs.
    QList<MusicTrack> getFilteredTracks() const;
    QList<MusicTrack> getSearchResults(const QList<MusicTrack> &candidates) const;
    // The same lists without a copy of each song, for the pages that rebuild at each keystroke.
    MusicTrackSelection searchSelectionForCurrentContext() const;
    MusicTrackSelection filteredSelection() const;
    MusicTrackSelection searchSelection(QList<MusicTrack> candidates) const;
    QList<MusicTrack> getRecentlyPlayed(std::optional<int> limit = std::nullopt) const;
    struct HistoryRow {
        std::optional<platform::Timestamp> playedAt;
        MusicTrack track;
    };
    QList<HistoryRow> historyRows() const;
    // Plays of the current avatar's ready songs.
    qint64 totalPlayCount() const;
    // A song of the person's own library (by library id), the only ones edits may touch.
    bool isOwnTrack(const MusicTrack &track) const;

    // Shelves of the current avatar's songs, computed on every call.
    // Generating and failed songs, newest first; local placeholders only until the server's
    // own rows exist, and for five minutes at most.
    QList<MusicTrack> getGeneratingTracks() const;
    std::optional<MusicTrack> getTopTrack() const;
    QList<MusicTrack> getSpeedDialTracks() const;
    QList<MusicTrack> getQuickPicks(const QSet<QString> &exclude = {}) const;
    // At most recentlyAddedLimit songs.
    QList<MusicTrack> getRecentlyAdded(const std::optional<QSet<QString>> &exclude = std::nullopt) const;
    int getTotalRecentlyAddedCount() const;
    int recentlyAddedLimit() const { return _recentlyAddedLimit; }
    // Four more while fewer than the ready songs are shown.
    void loadMoreRecentlyAdded();
    // The avatar's name, else "Your avatar".
    QString currentAvatarDisplayName() const;
    // A catalogue song the person liked (by catalogue id, else library id).
    bool isLikedPublished(const MusicTrack &track) const;
    // Plays the list's ready songs from the first, the list as the queue.
    QCoro::Task<> playAll(QList<MusicTrack> list);

    // Published songs recommended for the current avatar; a failure keeps the list.
    QCoro::Task<> loadTrendingMusic(bool force = false);
    const QList<RecommendedMusic> &trendingMusic() const { return _trendingMusic; }
    bool isLoadingTrending() const { return _isLoadingTrending; }
    void setTrendingMusic(QList<RecommendedMusic> list);
    static constexpr int TrendingLimit = 12;
    // The catalogue ids of the songs the person liked, from their likes anywhere in the
    // catalogue.
    QCoro::Task<> refreshUserLikedPublishedMusicIds();
    const QStringList &likedPublishedMusicIds() const { return _likedPublishedMusicIds; }
    void setLikedPublishedMusicIds(QStringList ids);
    // The segment after "music" of each like's path, once each, in order.
    static QStringList likedIdsFromPaths(const QStringList &paths);

    static QString normalizeSearchText(const std::optional<QString> &text);
    static int fieldSearchScore(const QString &field, const QString &query, int contained, int exact, int prefix);
    // -1 when a token occurs in no field.
    static int searchMatchScore(const MusicTrack &track, const QString &query, const QStringList &tokens);
    // A song's searchable text, normalised; the avatar's name is left out as it can change
    // while the song does not.
    struct SearchText {
        QString fields[8];  // title, artist, (avatar name), genre, mood, style, tags, lyrics
        QString energy;
        QString joined;  // every present field but the avatar's name
        bool artistIsAvatar = false;  // the artist shown is the avatar's (live) name
        MusicTrack source;  // what the text was made from, to tell a changed song by its key
        bool madeFrom(const MusicTrack &track) const;
    };
    static SearchText searchTextOf(const MusicTrack &track);
    static int searchMatchScore(const MusicTrack &track, const SearchText &text, const QString &avatarName, const QString &query,
                                const QStringList &tokens);
    // Generating songs first, then newest first.
    static QList<MusicTrack> sortTracksForList(QList<MusicTrack> tracks);

    // Removes the song everywhere: its library entry first (one transaction; a song found in no
    // entry is a failure), then its mirror, files and catalogue copy. Shows the outcome.
    QCoro::Task<bool> deleteTrack(MusicTrack track);
    // None on success, else the sentence to show. The rename is queued like every write: shown
    // and on disk at once, online or not; a later refusal by the server puts the name back.
    QCoro::Task<std::optional<QString>> updateTrackTitle(MusicTrack track, QString title);
    static QString renameRefusalPublished();
    // Playlists; each shows its outcome.
    QCoro::Task<std::optional<MusicPlaylist>> createPlaylist(QString name);
    QCoro::Task<bool> addTrackToPlaylist(QString playlistId, MusicTrack track);
    QCoro::Task<> removeTrackFromPlaylist(QString playlistId, MusicTrack track);
    QCoro::Task<> shareMusic(MusicTrack track);
    // Unfinished songs: clear one (its siblings of the same request too), or ask for it again.
    QCoro::Task<> clearUnfinishedTrack(MusicTrack track, bool quiet = false);
    QCoro::Task<> retryUnfinishedTrack(MusicTrack track);
    // "Create Video": the video studio's automation queue, or a video at once.
    QCoro::Task<> showMusicVideoOptionsDialog(MusicTrack track);
    // The video studio opened with the song, to make its scenes for the automation queue.
    QCoro::Task<> addMusicTrackToQueue(MusicTrack track);
    // {"musicTrack": {...}, "autoGenerateScenes": true} for "/video-studio".
    static QVariantMap videoStudioArguments(const MusicTrack &track);
    // A music video from the chosen clip of a song with its lyrics: the job is asked of the
    // server, and its refusal shows the server's own words. True when the job started.
    QCoro::Task<bool> createMusicVideo(MusicTrack track);
    // The chat's opening lines for a started video.
    static QString videoRequestUserText(const MusicTrack &track);
    static QString videoRequestAssistantText(const MusicTrack &track);
    // The song with the lyrics read from its file, its display artist and live avatar name.
    static MusicTrack withExtractedLyrics(const MusicTrack &track, const LyricsData &lyrics);
    // The cover flow: the prompt, the job, then its preview until kept or discarded. Pictures
    // picked for it upload under the scope, else under the song.
    QCoro::Task<> showMusicCoverRegen(MusicTrack track, QString uploadScopeId = {});
    // A new cover for one of the person's own songs: the job's execution id, none after a
    // refusal or failure (shown).
    QCoro::Task<std::optional<QString>> startCoverRegeneration(MusicTrack track, QStringList images, std::optional<QString> prompt,
                                                               std::optional<bool> includeAvatar);
    // Keeps the job's picture as the song's cover: stored as the person's, written to the song's
    // entry (none is a failure) and its mirror; the old cover goes when it is an unused one of
    // theirs. True when kept.
    QCoro::Task<bool> confirmCoverImage(MusicTrack track, QString tempImageUrl, QString executionId);
    // Removes the job's bookkeeping; never fails.
    QCoro::Task<> cancelCoverRegeneration(QString executionId);
    static QString defaultCoverPrompt(const MusicTrack &track);
    // One key for the addresses of one stored picture (tokens and host style aside).
    static QString mediaKey(const QString &address);
    // The images to send besides the avatar's portrait, once each.
    static QStringList dedupeContextImages(const QString &avatarUrl, const QStringList &images);
    static QString formatDateDocId(const QDate &date);
    static bool isCoverExecutionId(const QString &id);
    // An object under music_cover_images/{uid}/ and nothing else.
    static bool isRemovableCoverPath(const QString &objectPath, const QString &uid);

    // Removes every failed song of the person, then reloads; a failed sweep says so.
    QCoro::Task<> cleanupAllFailedTracks();
    // The title without a trailing "(Ver. 2)", "(Track 1)" or "(3)".
    static QString retryTitleFor(const MusicTrack &track);

    // currentTrack is not null.
    bool hasCurrentTrack() const { return !_currentTrackId.isEmpty(); }
    QString currentTrackId() const { return _currentTrackId; }
    bool playerShown() const { return _playerShown; }
    bool playerExpanded() const { return _playerExpanded; }
    bool hasAutoExpanded() const { return _hasAutoExpanded; }

    void setCurrentTrackId(const QString &id);
    void setPlayerShown(bool shown);
    void setPlayerExpanded(bool expanded);
    void expandPlayer() { setPlayerExpanded(true); }
    void collapsePlayer() { setPlayerExpanded(false); }
    // The shared player's pause or resume.
    QCoro::Task<> togglePlayPause();

    // The library as the screens list it, and the current avatar's songs.
    const QList<MusicTrack> &tracks() const { return _tracks; }
    const QList<MusicTrack> &avatarTracks() const { return _avatarTracks; }
    void setTracks(QList<MusicTrack> tracks);
    void setAvatarTracks(QList<MusicTrack> tracks);
    void setCurrentAvatar(std::optional<QString> id, std::optional<QString> name);

    // Plays a ready song in the shared player; the queue becomes the library's list unless
    // skipPlaylistUpdate. Only the first play of the run may open the full player.
    QCoro::Task<> play(MusicTrack track, bool autoExpandFirstTime = true, bool skipPlaylistUpdate = false);
    // Plays a song with `list` as the queue; an empty list plays it in the library's list.
    QCoro::Task<> playInContext(MusicTrack track, QList<MusicTrack> list);
    // An incoming link (a notification, the route's arguments): a text is a song id; a map
    // names "globalMusicId", else "musicId", and perhaps "trackUrl" (http, https or gs only),
    // "trackTitle", "trackCover"; "showAllTracks" selects all songs. The song is found among
    // the person's, else the published ones, else built from the link, and played with the
    // full player open. The same link twice in a row is handled once.
    QCoro::Task<> handleNavigationArguments(QVariant arguments);
    static std::optional<QString> extractIncomingMusicId(const QVariant &arguments);
    static std::optional<QString> strArg(const QVariant &arguments, const QString &key);
    // A link's address the player may be given: http(s) or gs:// only.
    static bool isPlayableLinkAddress(const QString &address);
    static MusicTrack trackFromNotificationPayload(const QVariant &arguments, const QString &address, const std::optional<QString> &id);

    // Never throw: every failure ends in a snackbar. True only when the song's published
    // state really changed (a closed dialog or a failure is false).
    QCoro::Task<bool> publishMusic(MusicTrack track);
    QCoro::Task<bool> unpublishMusic(MusicTrack track);

    // Same library id when the entry has one, else same path.
    static bool isSameTrack(const MusicTrack &entry, const MusicTrack &reference);
    // "2025-03-07": the day document that should hold the song.
    static QString songDateOf(const MusicTrack &track);
    // "Remove "Rain" from public?"
    static QString unpublishQuestion(const QString &songTitle);

signals:
    void changed();
    void tracksChanged();
    void playlistsChanged();
    // The selection or the search text.
    void filterChanged();
    void loadingChanged();
    void trendingChanged();
    void loadingMoreChanged();
    void searchOpenChanged();
    // The search field should take the focus, its caret at the end.
    void searchFocusRequested();

private slots:
    void onAvatarRevision();

private:
    BackgroundMusicService &player() const;
    MusicTrack optimisticallyRecordPlay(const MusicTrack &track);
    void replaceByMusicId(const MusicTrack &updated);
    static Prompts defaultPrompts();
    static void addVideoPrompts(Prompts &p);
    static void addCoverPrompts(Prompts &p);
    void filterTracksByAvatar();
    void setLoading(bool loading);
    void setLoadingTrending(bool loading);
    void setCursorFrom(const QList<MusicTrack> &list);
    void preResolveUrls(const QList<MusicTrack> &list);
    void prefetchArtworkForTracks(const QList<MusicTrack> &list);
    static QCoro::Task<> fillArtwork(QPointer<MusicLibraryController> self, QList<MusicTrack> candidates);
    void setupRealtimeForUser();
    // Follows the home controller's avatar changes: the avatar's songs and trending again.
    void bindAvatarListener();
    void bindPlaylists(std::optional<QString> uid);
    QList<MusicTrack> baseTracksForSelectedPlaylist() const;
    void removeFromLists(const MusicTrack &track);
    void message(const QString &title, const QString &text, const QString &colour, int seconds);
    // The song's name in the lists and the player; with `from`, only while it still reads so.
    void renameShown(const QString &musicId, const std::optional<QString> &from, const QString &to);

    BackgroundMusicService *_player = nullptr;
    Prompts _prompts;
    QString _currentTrackId;
    bool _playerShown = false;
    bool _playerExpanded = false;
    bool _hasAutoExpanded = false;
    QList<MusicTrack> _tracks;
    QList<MusicTrack> _avatarTracks;
    // The avatar's songs in the table's order, kept while _avatarTracks is the same list: holding
    // it makes any change to that list a copy of its own, so its address names it.
    mutable QList<MusicTrack> _sortedFrom, _sortedAvatarTracks;
    const QList<MusicTrack> &sortedAvatarTracks() const;
    // The shelves' orders of the avatar's songs, kept while that list and their ranks hold.
    mutable std::optional<MusicShelfOrder> _shelfOrder;
    const MusicShelfOrder &shelfOrder() const;
    std::optional<QString> _currentAvatarId;
    std::optional<QString> _currentAvatarName;

    bool _started = false;
    bool _isLoading = true;
    bool _realtimeStarted = false;
    bool _avatarListenerBound = false;
    bool _isSearchOpen = false;
    QMetaObject::Connection _avatarConnection;
    bool _isLoadingMore = false;
    bool _hasMoreTracks = true;
    std::optional<QString> _lastLoadedDate;
    std::optional<QString> _lastStreamSignature;
    std::optional<QString> _lastOptimisticSignature;
    std::optional<QString> _selectedPlaylistId;
    QString _searchQuery;
    // Each song's search text by key, made at its first search and made again when the song
    // changed under its key: a keystroke then costs no text work for songs already seen. A node
    // map, so a text stays where it is while others are added.
    mutable std::unordered_map<QString, SearchText> _searchTexts;
    // The last list searched and its songs' texts by position: searching the same list again
    // (the same shared songs; a changed song makes a new list) looks no song up.
    mutable QList<MusicTrack> _searchedList;
    mutable std::vector<const SearchText *> _searchedTexts;
    // The last search of a list: its words, the positions it matched (in the list's order) and
    // the avatar names it read (the name searched under, the live name then).
    struct LastSearch {
        QList<MusicTrack> list;
        QStringList tokens;
        std::vector<qsizetype> matches;
        QHash<QString, QString> names;
        QHash<QString, std::optional<QString>> live;
        // A search for `next` over the same list can match only these songs.
        bool narrowedBy(const QStringList &next) const;
    };
    mutable std::optional<LastSearch> _lastSearch;
    QList<MusicPlaylist> _playlists;
    std::optional<MusicPlaylist> _recentlyPlayedPlaylist;
    std::optional<QString> _playlistsUserId;
    bool _playlistsBound = false;
    platform::Subscription _librarySubscription;
    platform::Subscription _playlistsSubscription;
    platform::Subscription _recentlyPlayedSubscription;
    platform::Subscription _authSubscription;
    QMetaObject::Connection _optimisticConnection;
    std::optional<QString> _lastIncomingKey;
    bool _handlingIncoming = false;
    QList<RecommendedMusic> _trendingMusic;
    bool _isLoadingTrending = false;
    QStringList _likedPublishedMusicIds;
    bool _likedIdsRequested = false;
    int _recentlyAddedLimit = 4;
};

} // namespace qh
