#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/reels/reel_row.h"
#include "services/music/music_track.h"
#include "platform/time/clock.h"

class QVideoSink;

namespace qh::platform { class VideoPlayerHandle; }

namespace qh {

class ReelsRepository;

// The vertical reels feed: which list it shows and from where it starts, one playing video at
// a time across page changes, swipes, covering pages and a hidden window, the end-of-video
// advance, paging five from the end, view reports after 2 s on a page, and likes.
class ReelsFeedController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::ReelsListModel *model READ model CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString situation READ situation NOTIFY stateChanged)
    Q_PROPERTY(bool standalonePlayer READ standalonePlayer NOTIFY stateChanged)
    Q_PROPERTY(bool showPauseFlash READ showPauseFlash NOTIFY stateChanged)
    Q_PROPERTY(bool currentPlaying READ currentPlaying NOTIFY playbackChanged)
    Q_PROPERTY(bool currentUsable READ currentUsable NOTIFY playbackChanged)
    Q_PROPERTY(double currentPositionMs READ currentPositionMs NOTIFY playbackChanged)
    Q_PROPERTY(double currentDurationMs READ currentDurationMs NOTIFY playbackChanged)
    Q_PROPERTY(QString currentAvatarId READ currentAvatarId NOTIFY stateChanged)
    // The empty situation's words: a failed load says so, an empty one says to come back.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY stateChanged)
public:
    static constexpr std::chrono::milliseconds RetryDelay{500};
    static constexpr std::chrono::milliseconds ViewDwell{2000};
    static constexpr std::chrono::seconds ViewTimeout{15};
    static constexpr std::chrono::milliseconds PauseFlash{800};
    static constexpr std::chrono::milliseconds AdvanceClear{350};
    static constexpr std::chrono::milliseconds SecondPreload{400};

    explicit ReelsFeedController(QObject *parent = nullptr);
    ~ReelsFeedController() override;

    ReelsListModel *model() { return &_model; }
    int currentIndex() const { return _currentIndex; }
    // "loading", "empty" or "feed".
    QString situation() const;
    bool standalonePlayer() const { return _standalone; }
    bool showPauseFlash() const { return _showPauseFlash; }
    bool currentPlaying() const;
    bool currentUsable() const;
    double currentPositionMs() const;
    double currentDurationMs() const;
    QString currentAvatarId() const { return _currentAvatarId; }
    bool isActive() const { return _isActive; }
    bool loadFailed() const { return _loadFailed; }
    QString emptyTitle() const;
    QString emptyLine() const;
    // "Try Again": the start-up's load afresh.
    Q_INVOKABLE void tryAgain();

    // Start-up. initialIndex < 0 means the repository's saved index; loopId opens at one loop
    // on a fresh start; initialPositionMs < 0 means none.
    Q_INVOKABLE void start(int initialIndex, bool standalonePlayer, const QString &loopId = {},
                           double initialPositionMs = -1);
    // The pager settled on another page.
    Q_INVOKABLE void pageChanged(int index);
    // The pager left (or came back to rest on) a whole page.
    Q_INVOKABLE void scrollingChanged(bool scrolling, int nearestPage);
    // The page at this index shows its video through this sink.
    Q_INVOKABLE void attachSink(int index, QObject *videoSink);
    // The page's surface is going away.
    Q_INVOKABLE void detachSink(int index, QObject *videoSink);
    Q_INVOKABLE bool isUsable(int index) const;
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seekToFraction(double fraction);
    Q_INVOKABLE void dragStarted();
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void like(int index);
    // The loop's link: its feed post's ("/p/") when it stands for one, else its own ("/video/").
    Q_INVOKABLE QString shareLink(int index) const;
    // "Copy Link" of the share sheet: copies the link, records the share; the toast to show.
    Q_INVOKABLE QString copyShareLink(int index);
    // "Share via...": this computer has no share sheet, so the message goes to the clipboard
    // ready to paste; records the share; the toast to show (empty when nothing was shared).
    Q_INVOKABLE QString shareVia(int index);
    // Another page of the pane's own navigator covers the feed (true) or the feed is on top
    // again (false).
    Q_INVOKABLE void setCovered(bool covered);
    // The root navigator's page that holds the feed: its covered and uncovered events pause and
    // resume the feed as the pane's own do. A negative id watches nothing.
    Q_INVOKABLE void observePage(int pageId);
    // The window was minimised or hidden (false) or shown again (true); focus plays no part.
    Q_INVOKABLE void setWindowShown(bool shown);
    Q_INVOKABLE void pauseAll();
    // Closes the page the feed was pushed as.
    Q_INVOKABLE void goBack();
    // The sound chip: the reel pauses and its soundtrack plays as a song in the music player.
    Q_INVOKABLE void playSound(int index);
    // The song the sound chip plays for an item.
    static MusicTrack soundTrackOf(const Json &item);
    // A side-menu entry: every video pauses first, then the entry's page opens over the feed
    // ("feed" puts the journal's feed in the feed's place).
    Q_INVOKABLE void menuSelected(const QString &item);
    // The creator row: the creator's profile by their avatar id; an item without a creator id
    // or without an avatar id opens nothing.
    Q_INVOKABLE void openCreator(int index);
    static std::optional<QVariantMap> creatorProfileArguments(const Json &item);
    // Commenting needs someone signed in; otherwise the reel keeps playing and the screen says so.
    Q_INVOKABLE bool canComment() const;
    // The comments sheet holds the video while it is open.
    Q_INVOKABLE void pauseCurrent();
    Q_INVOKABLE void resumeCurrent();
    // The screen is going away: pause, remember where the person was.
    Q_INVOKABLE void close();

    // Internal steps, public for their tests.
    QCoro::Task<> _loadInitialVideos(bool isRetry, QString loopId);
    QCoro::Task<> _playVideo(int index, std::optional<qint64> seekToMs = std::nullopt);
    QCoro::Task<> _trackVideoView(int index);
    QCoro::Task<> _loadMoreVideos();
    QCoro::Task<> _onLike(int index);

signals:
    void currentIndexChanged();
    void stateChanged();
    void playbackChanged();
    // The pager moves to this page (end-of-video advance, start index).
    void scrollToPage(int index, bool animated);
    // A page's video became ready: its surface can show it.
    void videoReady(int index);

private:
    QCoro::Task<> _initializeFeed(int initialIndex, QString loopId, double initialPositionMs);
    QCoro::Task<> _loadCurrentUserAvatar();
    void _syncFromRepository();
    void _preloadVideos(int from, int to);
    void _pauseVideoSync(int index);
    void _watch(const std::shared_ptr<platform::VideoPlayerHandle> &player);
    void _recordShare(int index);
    void _unwatch();
    void _onVideoValue();
    void _setShowPauseFlash(bool show);
    void _applyCovered();
    std::shared_ptr<ReelsRepository> repository() const { return _repository; }

    std::shared_ptr<ReelsRepository> _repository;
    ReelsListModel _model;
    int _currentIndex = 0;
    // Counts landings on a page: a view counts only when its landing is still the last one.
    quint64 _landing = 0;
    bool _standalone = false;
    bool _isLoading = false;
    bool _hasMore = true;
    bool _loadFailed = false;
    bool _started = false;
    bool _showPauseFlash = false;
    bool _isAdvancing = false;
    bool _advanceAfterLoad = false;
    qsizetype _advanceFromLength = 0;
    bool _isActive = true;
    bool _paneCovered = false;
    bool _pageCovered = false;
    QMetaObject::Connection _pageCoveredWatch;
    QMetaObject::Connection _pageUncoveredWatch;
    bool _isDisposed = false;
    bool _isScrolling = false;
    bool _dragWasPlaying = false;
    QString _currentAvatarId;
    QHash<int, qint64> _savedPositions;
    QHash<int, QPointer<QObject>> _sinks;
    std::shared_ptr<platform::VideoPlayerHandle> _activeController;
    QMetaObject::Connection _activeWatch;
    QMetaObject::Connection _feedVersionWatch;
    QMetaObject::Connection _itemWatch;
    platform::TimerHandle _flashTimer;
};

} // namespace qh
