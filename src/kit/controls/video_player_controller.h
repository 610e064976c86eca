#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>


namespace qh {

class VideoBackend;

// The state of VideoPlayerWidget: loads one source (a web address when it begins with
// "http://" or "https://", else a file path) into a platform video controller, starts it when
// autoPlay, loops when looping, and says which view shows: loading, error or player.
class VideoPlayerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool autoPlay MEMBER _autoPlay NOTIFY optionsChanged)
    Q_PROPERTY(bool looping MEMBER _looping NOTIFY optionsChanged)
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString view READ view NOTIFY stateChanged)
    Q_PROPERTY(bool hasController READ hasController NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY stateChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY stateChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY stateChanged)
public:
    explicit VideoPlayerController(QObject *parent = nullptr);
    ~VideoPlayerController() override;

    QString source() const { return _source; }
    // A new source releases the current controller, shows the loading view and loads it.
    void setSource(const QString &source);
    // A VideoOutput's sink; anything else shows nothing.
    QObject *videoSink() const;
    void setVideoSink(QObject *sink);

    bool isInitialized() const { return _isInitialized; }
    bool hasError() const { return _hasError; }
    QString errorMessage() const { return _errorMessage; }
    // "error" when the last load failed, "player" once initialised, else "loading".
    QString view() const;
    bool hasController() const { return _controller != nullptr; }
    bool playing() const;
    double aspectRatio() const;
    // position ÷ duration in whole milliseconds; 0 while no filled part shows.
    double progress() const;
    // The filled part shows once the duration is at least 1 ms.
    bool progressShown() const;
    // The controller's position and length; 0 without one.
    qint64 positionMs() const;
    qint64 durationMs() const;
    VideoBackend *controller() const { return _controller.get(); }

    // Pauses when playing, plays otherwise; nothing without a controller.
    Q_INVOKABLE void togglePlayPause();
    // A slider moved to `fraction` of the length: seeks to that point, rounded to the
    // millisecond. Nothing while the length is unknown.
    Q_INVOKABLE void seekToFraction(double fraction);

    static bool isNetworkSource(const QString &source);
    // Stops and releases the controller.
    void disposePlayer();

signals:
    void sourceChanged();
    void optionsChanged();
    void videoSinkChanged();
    void stateChanged();

private:
    void initializeVideo();

    QString _source;
    bool _autoPlay = true;
    bool _looping = false;
    bool _isInitialized = false;
    bool _hasError = false;
    QString _errorMessage;
    std::unique_ptr<VideoBackend> _controller;
    QPointer<QObject> _sink;
    int _generation = 0;
};

} // namespace qh
