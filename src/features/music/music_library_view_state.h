#pragma once
#include <QColor>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "features/music/music_library_rows.h"
#include "features/music/music_row_cache.h"
#include "features/music/music_track_selection.h"
#include "platform/async/subscription.h"
#include "platform/models/keyed_list_model.h"
#include "services/music/music_playlist.h"
#include "services/music/music_track.h"

namespace qh {

class BackgroundMusicService;
class MusicLibraryController;

// The phone-layout music page over the one library controller: the bar's title and search, the
// selection strip, which body shows, the song cards of a selection or a search, the home's
// sections, the listening history, and what the cards, tiles and dialogs do.
class MusicLibraryViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool showClear READ showClear NOTIFY changed)
    // "loading", "search", "home", "history" or "tracks".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QObject *chips READ chipsModel CONSTANT)
    Q_PROPERTY(QObject *cards READ cardsModel CONSTANT)
    Q_PROPERTY(QObject *sections READ sectionsModel CONSTANT)
    Q_PROPERTY(QObject *history READ historyModel CONSTANT)
    // The card list's header (search results on the home) and empty state.
    Q_PROPERTY(bool hasHeader READ hasHeader NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // A page of songs was loading when the list was built: a spinner ends it.
    Q_PROPERTY(bool cardsLoadingMore READ cardsLoadingMore NOTIFY changed)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY changed)
    // A pull on a list is being answered.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool refreshIndicatorShown READ refreshIndicatorShown NOTIFY changed)
    // The open "Add to Playlist" picker: the person has no playlists (the controller's list),
    // the live list has not answered yet, and its rows.
    Q_PROPERTY(bool pickerNoPlaylists READ pickerNoPlaylists NOTIFY pickerChanged)
    Q_PROPERTY(bool pickerWaiting READ pickerWaiting NOTIFY pickerChanged)
    Q_PROPERTY(QObject *picker READ pickerModel CONSTANT)
public:
    explicit MusicLibraryViewState(QObject *parent = nullptr);
    // On a controller and player of its own (tests).
    MusicLibraryViewState(MusicLibraryController *controller, BackgroundMusicService *player, QObject *parent = nullptr);
    ~MusicLibraryViewState() override;

    QString title() const;
    bool searchOpen() const;
    QString query() const;
    bool showClear() const;
    QString body() const;
    QColor accent() const;
    QObject *chipsModel() { return &_chips; }
    QObject *cardsModel() { return &_cards; }
    QObject *sectionsModel() { return &_sections; }
    QObject *historyModel() { return &_history; }
    const platform::KeyedListModel<LibraryChipRow> &chipRows() const { return _chips; }
    const platform::KeyedListModel<LibraryCardRow> &cardRows() const { return _cards; }
    const platform::KeyedListModel<MusicHomeSectionRow> &sectionRows() const { return _sections; }
    const platform::KeyedListModel<MusicHistoryItemRow> &historyRows() const { return _history; }
    bool hasHeader() const { return body() == QLatin1String("search"); }
    QString headerTitle() const;
    QString headerSubtitle() const;
    QString emptyIcon() const;
    QString emptyText() const;
    bool cardsLoadingMore() const { return _cardsLoadingMore; }
    bool historyLoading() const;
    bool refreshing() const { return _refreshing; }
    // A pull's spinner over the home, the song lists and the history; the loading body has its own.
    bool refreshIndicatorShown() const { return _refreshing && body() != QLatin1String("loading"); }
    bool pickerNoPlaylists() const { return _pickerNoPlaylists; }
    bool pickerWaiting() const { return _pickerWaiting; }
    QObject *pickerModel() { return &_picker; }
    const platform::KeyedListModel<PlaylistPickerRow> &pickerRows() const { return _picker; }

    // The bar and the search.
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void cleanupFailed();
    // The side menu's entry, by name ("feed", "musicStudio", …).
    Q_INVOKABLE void menuSelected(const QString &item);
    // "" the home.
    Q_INVOKABLE void select(const QString &id);
    // The create dialogs: false keeps the dialog open (a blank name); else the playlist is made
    // and, from the strip, selected once made.
    Q_INVOKABLE bool createPlaylist(const QString &name, bool selectIt);
    Q_INVOKABLE void refresh();
    // A pull's refresh, with the indicator shown until it ends (a failure ends it too).
    QCoro::Task<> pulled(QCoro::Task<> work);
    // The lists' scroll: the next page near their end. `search` lists never ask at rest.
    Q_INVOKABLE void listScrolled(double offset, double maxExtent, bool search);
    Q_INVOKABLE void homeScrolled(double offset, double maxExtent);
    Q_INVOKABLE void historyShown();
    Q_INVOKABLE void historyRefresh();
    // Less than 600 pixels left below the visible part.
    Q_INVOKABLE void historyScrolled(double remaining);

    // A card: a tap, its play button, its menu and the menu's entries.
    Q_INVOKABLE void cardTapped(const QString &key);
    Q_INVOKABLE void cardPlayPressed(const QString &key);
    // [{value, label, icon, danger}]
    Q_INVOKABLE QVariantList cardMenu(const QString &key) const;
    // "edit_title", "add_to_playlist" and "delete" ask first (askTitle, askPlaylist, askDelete).
    Q_INVOKABLE void cardChoose(const QString &key, const QString &value);
    Q_INVOKABLE void retry(const QString &key);
    Q_INVOKABLE void clear(const QString &key);
    Q_INVOKABLE void openCreator(const QString &key);
    // The dialogs' answers.
    Q_INVOKABLE void confirmDelete(const QString &key);
    Q_INVOKABLE void saveTitle(const QString &key, const QString &text);
    // The picker for a song follows the person's playlists live until it closes.
    Q_INVOKABLE void openPicker(const QString &key);
    Q_INVOKABLE void closePicker();
    // A row of the open picker: out of the playlist when the song is in it, else into it.
    Q_INVOKABLE void togglePlaylist(const QString &playlistId);

    // The home's sections and the history's songs.
    Q_INVOKABLE void playSection(const QString &section);
    Q_INVOKABLE void playTile(const QString &section, const QString &key);
    Q_INVOKABLE void heroShuffle();
    Q_INVOKABLE void searchMood(const QString &mood);
    Q_INVOKABLE void loadMoreRecentlyAdded();

    // The rules, for the tests and the other screens.
    // The lists' near-end rule: past 80 % of the scroll; a short song list (extent 0) pulled
    // past its end asks too, the search's results and the home never do.
    static bool wantsNextPage(double offset, double maxExtent, bool shortListAsks);
    static QString bodyFor(bool loading, const std::optional<QString> &selection, bool hasQuery);
    static QString tracksEmptyText(const QString &query, const QString &selectionLabel);
    static QString searchEmptyText(const QString &query);
    static QString searchHeaderTitle(int count, const QString &label);
    static QString searchHeaderSubtitle(const QString &query);
    struct MenuEntry {
        QString value, label, icon;
    };
    // The card menu: only the person's own songs can be renamed, re-covered, published or
    // deleted.
    static QList<MenuEntry> cardMenuOf(const MusicTrack &track);
    // "Are you sure you want to delete "…"? This action cannot be undone."
    static QString deleteQuestion(const MusicTrack &track);
    // The new title to save; none for a blank or unchanged one.
    static std::optional<QString> titleEdit(const QString &oldTitle, const QString &text);
    static QString keyOf(const MusicTrack &track);
    static bool isCurrent(const MusicTrack &track, const std::optional<MusicTrack> &current);
    static LibraryCardRow cardOf(const MusicTrack &track, const std::optional<MusicTrack> &current, bool playing);
    // The home's section ids in order, from what the controller holds now.
    static QStringList homeSectionIds(const MusicLibraryController &controller);

signals:
    void changed();
    void askDelete(const QString &key, const QString &question);
    void askTitle(const QString &key, const QString &oldTitle);
    void askPlaylist(const QString &key);
    // The search field should take the focus (caret at its end).
    void focusSearch();
    void pickerChanged();

private:
    MusicLibraryController &controller() const;
    BackgroundMusicService &player() const;
    void rebuild();
    void rebuildChips();
    void rebuildCards();
    void rebuildSections();
    void rebuildHistory();
    std::optional<MusicTrack> trackOf(const QString &key) const;
    QVariantMap tileOf(const MusicTrack &track, int number, const std::optional<MusicTrack> &current) const;
    QVariantList columnsOf(const QList<MusicTrack> &tracks, const std::optional<MusicTrack> &current) const;
    void playIn(const MusicTrack &track, const QList<MusicTrack> &queue);
    void fillPicker(const QList<MusicPlaylist> &playlists);
    void bindPicker();
    void pickerFollowsPlaylists();

    QPointer<MusicLibraryController> _controller;
    BackgroundMusicService *_player = nullptr;
    MusicTrackSelection _shown;
    bool _cardsLoadingMore = false;
    QHash<QString, QList<MusicTrack>> _sectionTracks;
    QList<MusicTrack> _historyTracks;
    std::optional<MusicTrack> _hero;
    platform::KeyedListModel<LibraryChipRow> _chips;
    platform::KeyedListModel<LibraryCardRow> _cards;
    // Each shown song's card texts.
    MusicRowCache<LibraryCardRow> _madeCards;
    platform::KeyedListModel<MusicHomeSectionRow> _sections;
    platform::KeyedListModel<MusicHistoryItemRow> _history;
    bool _refreshing = false;
    platform::Subscription _pickerSubscription;
    std::optional<MusicTrack> _pickerTrack;
    bool _pickerNoPlaylists = false, _pickerWaiting = false;
    platform::KeyedListModel<PlaylistPickerRow> _picker;
};

} // namespace qh
