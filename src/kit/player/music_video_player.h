#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "kit/player/music_video_controller.h"

namespace qh {

class BackgroundMusicService;

// The full player's video stage: the track's music video as a silent, looping picture that
// follows the audio player. It plays while the video tab is shown and the audio plays, pauses
// otherwise, and jumps to the audio position whenever the two are more than SyncTolerance
// apart. Nothing is downloaded until the tab is first shown. A video that failed to load stays
// failed for that URL; a new URL tries again.
class MusicVideoPlayer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString videoUrl READ videoUrl WRITE setVideoUrl NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY inputsChanged)
    // The audio player whose position the video follows.
    Q_PROPERTY(QObject *positionSource READ positionSource WRITE setPositionSource NOTIFY inputsChanged)
    // The VideoOutput's videoSink.
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(View view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY viewChanged)
public:
    enum class View { NoVideo, Failed, Loading, Video };
    Q_ENUM(View)
    using Micros = MusicVideoController::Micros;
    static constexpr Micros SyncTolerance{300'000};

    struct Inputs {
        QString videoUrl;
        BackgroundMusicService *positions = nullptr;
        bool active = false;
        bool playing = false;
    };

    // On QtMultimedia (QML).
    explicit MusicVideoPlayer(QObject *parent = nullptr);
    // On controllers made by `makeController` (tests).
    MusicVideoPlayer(MusicVideoControllerMaker makeController, QObject *parent = nullptr);
    ~MusicVideoPlayer() override;

    // The first inputs, then each new set of them.
    void start(const Inputs &inputs);
    void update(const Inputs &inputs);

    QString videoUrl() const { return _inputs.videoUrl; }
    bool active() const { return _inputs.active; }
    bool playing() const { return _inputs.playing; }
    QObject *positionSource() const;
    QObject *videoSink() const { return _videoSink; }
    void setVideoUrl(const QString &url);
    void setActive(bool active);
    void setPlaying(bool playing);
    void setPositionSource(QObject *source);
    void setVideoSink(QObject *sink);

    View view() const;
    QString errorMessage() const { return _errorMessage.value_or(QString()); }
    bool hasController() const { return _controller != nullptr; }
    bool initialized() const { return _initialized; }
    bool failed() const { return _failed; }
    bool syncing() const { return bool(_sync); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    void videoSinkChanged();
    void viewChanged();

private:
    bool shouldPlay() const { return _inputs.active && _inputs.playing; }
    void take(Inputs inputs);
    QCoro::Task<> initializeVideo();
    void applyPlaybackState();
    void syncWithAudio();
    void cancelSync();
    void followAudioPosition();
    void disposeController();

    MusicVideoControllerMaker _makeController;
    Inputs _inputs;
    QPointer<BackgroundMusicService> _positions;
    bool _started = false;
    // Shared so that a load under way keeps its controller alive when the view lets it go.
    std::shared_ptr<MusicVideoController> _controller;
    QMetaObject::Connection _sync;
    bool _initialized = false;
    bool _failed = false;
    std::optional<QString> _errorMessage;
    QPointer<QObject> _videoSink;
};

} // namespace qh
