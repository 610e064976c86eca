#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "platform/json.h"

namespace qh {

namespace platform { class VideoPlayerHandle; }
class ReelsRepository;

// A video post of the feed, full screen in the reels player: the post becomes the one entry of
// the repository's playlist (with the card's running player, so playback goes on), related
// videos follow it, and on leaving the player goes back to the hand-back slot for the card.
class FeedVideoPlayerState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariantMap post MEMBER _post NOTIFY inputsChanged)
    // The card's FeedVideoHandOff (optional): its player is taken when the screen starts.
    Q_PROPERTY(QObject *handOff MEMBER _handOff NOTIFY inputsChanged)
    // Where the first video goes on, in ms; below 0 from the start.
    Q_PROPERTY(double seekPositionMs MEMBER _seekPositionMs NOTIFY inputsChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    using Player = std::shared_ptr<platform::VideoPlayerHandle>;

    explicit FeedVideoPlayerState(QObject *parent = nullptr);
    ~FeedVideoPlayerState() override;
    void classBegin() override {}
    void componentComplete() override;

    bool ready() const { return _ready; }

    // The reels video a feed post plays as; none without a video address or an id.
    static std::optional<Json> mapSingleToReelsVideo(const Json &post);

    // Tests: the repository, set before seeding (else the registered one).
    void setRepository(std::shared_ptr<ReelsRepository> repo) { _repo = std::move(repo); }
    void setPost(const Json &post);

    void seedReelsPlaylist();
    // Leaving: the first video's player goes to the hand-back slot, the others are released.
    Q_INVOKABLE void close();
    // The back arrow: the screen leaves the navigator.
    Q_INVOKABLE void goBack();

signals:
    void inputsChanged();
    void readyChanged();

private:
    void markReady();

    QVariantMap _post;
    QPointer<QObject> _handOff;
    double _seekPositionMs = -1;
    bool _ready = false;
    bool _seeded = false;
    bool _closed = false;
    Player _existing;
    std::shared_ptr<ReelsRepository> _repo;
};

} // namespace qh
