#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QVideoSink;

namespace qh {

namespace platform { class VideoPlayerHandle; }
class ReelsRepository;

// A running video player on its way from a feed card to the full-screen video screen. The
// screen takes the player out; a hand-off nobody takes keeps it until it is deleted.
class FeedVideoHandOff : public QObject {
    Q_OBJECT
public:
    using Player = std::shared_ptr<platform::VideoPlayerHandle>;
    explicit FeedVideoHandOff(Player player, QObject *parent = nullptr) : QObject(parent), _player(std::move(player)) {}
    Player take() { return std::exchange(_player, nullptr); }

private:
    Player _player;
};

// The video of a feed card: the poster, and over it a silent looping preview. The player is
// made from 30 % in view, plays from 65 %, pauses below 65 % and is released at 0 %. A tap hands
// the running player to the video screen; back in view the card takes it again, directly or
// through the reels repository's hand-back slot, instead of loading the video anew.
class FeedVideoThumbnail : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString videoUrl MEMBER _videoUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString postId MEMBER _postId NOTIFY inputsChanged)
    // The picture the player draws into (a VideoOutput's videoSink).
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY inputsChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool handedOff READ handedOff NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
public:
    using Player = std::shared_ptr<platform::VideoPlayerHandle>;
    static constexpr double CreateShare = 0.3;
    static constexpr double PlayShare = 0.65;

    explicit FeedVideoThumbnail(QObject *parent = nullptr);
    ~FeedVideoThumbnail() override;
    void classBegin() override {}
    void componentComplete() override {}

    QObject *videoSink() const;
    void setVideoSink(QObject *sink);
    bool ready() const { return _ready; }
    bool muted() const { return _muted; }
    bool handedOff() const { return _handedOff; }
    bool playing() const;
    bool visible() const { return _visible; }
    bool initialising() const { return _initialising; }
    const Player &player() const { return _player; }

    // The visible fraction of the thumbnail (0 to 1) changed.
    Q_INVOKABLE void visibilityChanged(double fraction);
    Q_INVOKABLE void toggleMute();
    // A tap on the picture: the player goes to the video screen (tapped carries it).
    Q_INVOKABLE void handOff();
    // The card is going away for good; a handed-off player stays the video screen's.
    Q_INVOKABLE void unmount();

    // Tests: called with the position (ms, or none) and the player before `tapped`.
    void setTapActionForTesting(std::function<void(std::optional<qint64>, Player)> action) { _tapAction = std::move(action); }
    // The repository whose slot a returned player is taken from (the registered one unless set).
    void setRepository(std::shared_ptr<ReelsRepository> repo) { _repo = std::move(repo); }

    // Completes when a player is ready or the attempt has ended.
    QCoro::Task<> ensureVideo();
    void disposeVideo();

signals:
    void inputsChanged();
    void changed();
    // The tap's hand-off for QML: the position in ms (-1 when none) and the player's holder,
    // owned by the receiver.
    void tapped(double positionMs, QObject *handOff);

private:
    std::shared_ptr<ReelsRepository> repository();
    void attach();
    void playIfVisible();

    QString _videoUrl;
    QString _postId;
    QPointer<QObject> _sink;
    Player _player;
    bool _ready = false;
    bool _visible = false;
    bool _initialising = false;
    bool _muted = true;
    bool _handedOff = false;
    bool _mounted = true;
    std::function<void(std::optional<qint64>, Player)> _tapAction;
    std::shared_ptr<ReelsRepository> _repo;
};

} // namespace qh
