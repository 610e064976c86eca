#pragma once
#include <QObject>
#include <QHash>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "shell/pages/music/track_table_row.h"
#include "features/music/music_row_cache.h"
#include "features/music/music_track_selection.h"
#include "platform/models/keyed_list_model.h"
#include "services/music/music_track.h"

namespace qh {

class BackgroundMusicService;
class MusicLibraryController;

// The desktop music page: the sidebar's selection, the header's title, counts and search, which
// body shows (first load, home, nothing found, the track table), the table's rows as the
// player moves, and the song menu's entries and actions. Works on the one library controller.
class DesktopMusicViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // "loading", "home", "empty" or "table".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(bool hasQuery READ hasQuery NOTIFY changed)
    // Play all and Shuffle have something to play: a ready song in the list shown.
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    // The query the field starts with (typed earlier, perhaps elsewhere).
    Q_PROPERTY(QString initialQuery READ initialQuery CONSTANT)
    Q_PROPERTY(QObject *tracks READ tracksModel CONSTANT)
    // The home's shelves: picked up, trending, made for the avatar, recently added.
    Q_PROPERTY(QObject *shelves READ shelvesModel CONSTANT)
    Q_PROPERTY(QObject *sidebar READ sidebarModel CONSTANT)
    // {id, name} of each playlist, for "Add to playlist".
    Q_PROPERTY(QVariantList playlistChoices READ playlistChoices NOTIFY changed)
public:
    explicit DesktopMusicViewState(QObject *parent = nullptr);
    // On a controller and player of its own (tests).
    DesktopMusicViewState(MusicLibraryController *controller, BackgroundMusicService *player, QObject *parent = nullptr);
    ~DesktopMusicViewState() override;

    QString title() const;
    QString subtitle() const;
    QString body() const;
    bool hasQuery() const;
    bool canPlay() const;
    QString emptyTitle() const;
    QString emptyText() const;
    QString emptyIcon() const;
    QString initialQuery() const { return _initialQuery; }
    QObject *tracksModel() { return &_rows; }
    QObject *shelvesModel() { return &_shelves; }
    const platform::KeyedListModel<MusicShelfRow> &shelfRows() const { return _shelves; }
    QObject *sidebarModel() { return &_sidebar; }
    const platform::KeyedListModel<TrackTableRow> &rows() const { return _rows; }
    const platform::KeyedListModel<MusicSidebarRow> &sidebarRows() const { return _sidebar; }
    QVariantList playlistChoices() const;

    // The table makes the rows of its first FirstRows songs, and FirstRows more each time it
    // is scrolled to within a few rows of its end; counts, play and search cover every song.
    static constexpr int FirstRows = 60;
    Q_INVOKABLE void scrolled(qreal offset, qreal maximum);

    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void clearSearch();
    // "" the home, "__all__", "recently_played" or a playlist id.
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void playAll();
    Q_INVOKABLE void shuffle();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openCreate();
    // A row's song with the table's list as the queue, when it is playable.
    Q_INVOKABLE void play(const QString &key);
    // The hover button: the current row pauses or resumes, another one plays.
    Q_INVOKABLE void pressRowButton(const QString &key);
    // [{key, label, icon}] of the song menu.
    Q_INVOKABLE QVariantList menuFor(const QString &key) const;
    // Runs a menu entry; "rename" and "delete" ask first (askRename, askDelete).
    Q_INVOKABLE void choose(const QString &key, const QString &entry);
    Q_INVOKABLE void confirmDelete(const QString &key);
    // A new title from the rename dialog; nothing for an empty or unchanged one.
    Q_INVOKABLE void rename(const QString &key, const QString &text);
    Q_INVOKABLE void createPlaylist(const QString &name);
    Q_INVOKABLE void addToPlaylist(const QString &key, const QString &playlistId);
    // A home shelf's Play all, and a card of it with the shelf as the queue.
    Q_INVOKABLE void playShelf(const QString &shelf);
    Q_INVOKABLE void playCard(const QString &shelf, const QString &key);
    // While the pointer is over the shelves they keep their cards and order (a play would
    // otherwise move the card just clicked); the change lands when the pointer leaves.
    Q_INVOKABLE void holdShelves(bool held);

    struct HomeShelf {
        QString key, title, subtitle;
        QList<MusicTrack> tracks;
    };
    // The shelves that have songs, in the home's order; a song picked up again shows in no
    // later shelf of the person's own, unless that shelf would be left empty.
    static QList<HomeShelf> homeShelvesOf(const MusicLibraryController &controller);
    // {key, title ("Untitled" when blank), artist (trimmed display artist), artworkUrl}.
    static QVariantMap cardOf(const MusicTrack &track);

    // The table's column set for a width: 0 all, 1 artist and plays, 2 artist, 3 title only.
    Q_INVOKABLE static int columnSet(double width);
    static double titleRoom(int set, double width);
    // "about 2 min", "about a minute".
    static QString etaLabel(qint64 seconds);
    static TrackTableRow rowOf(const MusicTrack &track, const std::optional<MusicTrack> &current, bool playing);
    // What a row reads from outside its song: the avatar's live name and the picture to show.
    struct RowReads {
        std::optional<QString> liveAvatarName;
        QString artworkUrl;
    };
    static TrackTableRow rowOf(const MusicTrack &track, const std::optional<MusicTrack> &current, bool playing, const RowReads &reads);
    static bool isCurrent(const MusicTrack &track, const std::optional<MusicTrack> &current);
    struct MenuEntry {
        QString key, label, icon;
    };
    static QList<MenuEntry> menuOf(const MusicTrack &track, bool own);
    static QString deleteQuestion(const MusicTrack &track);
    static QString renameResultText(const QString &title, const std::optional<QString> &refusal);

signals:
    void changed();
    void askRename(const QString &key, const QString &oldTitle);
    void askDelete(const QString &key, const QString &question);
    void renameFinished(const QString &title, const QString &text);

private:
    MusicLibraryController &controller() const;
    BackgroundMusicService &player() const;
    void rebuild();
    void rebuildList();
    void refreshRows();
    void rebuildSidebar();
    std::optional<MusicTrack> trackOf(const QString &key) const;
    QList<MusicTrack> readyOf(const QList<MusicTrack> &list) const;
    // The picture a row shows, its data address made once per picture rather than per build.
    QString artworkFor(const MusicTrack &track);

    QPointer<MusicLibraryController> _controller;
    BackgroundMusicService *_player = nullptr;
    QString _initialQuery;
    MusicTrackSelection _shown;
    // How many of _shown have rows; a new search or selection starts again at FirstRows.
    int _window = FirstRows;
    platform::KeyedListModel<TrackTableRow> _rows;
    platform::KeyedListModel<MusicShelfRow> _shelves;
    QHash<QString, QList<MusicTrack>> _shelfTracks;
    bool _shelvesHeld = false;
    bool _shelvesStale = false;
    platform::KeyedListModel<MusicSidebarRow> _sidebar;
    // A song's address to its key in the picture memory (a pure reading of the address).
    QHash<QString, QString> _artKeys;
    // A song's key to the picture bytes it showed last and their data address.
    struct ArtShown {
        QByteArray bytes;
        QString url;
    };
    QHash<QString, ArtShown> _artShown;
    // Each shown song's row texts, with the avatar name they were made with.
    struct MadeRow {
        TrackTableRow row;
        std::optional<QString> liveAvatarName;
    };
    MusicRowCache<MadeRow> _madeRows;
};

} // namespace qh
