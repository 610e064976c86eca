#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The full-screen player page's own state: which address it plays, whether the controls
// show, and what it tells the person when the video cannot be played.
class FullScreenVideoPlayer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FullScreenVideoPlayerState)
    Q_PROPERTY(QString videoUrl READ videoUrl WRITE setVideoUrl NOTIFY changed)
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl WRITE setThumbnailUrl NOTIFY changed)
    Q_PROPERTY(QString playableUrl READ playableUrl NOTIFY changed)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
    Q_PROPERTY(bool showControls READ showControls NOTIFY changed)
public:
    using QObject::QObject;

    QString videoUrl() const { return _videoUrl; }
    void setVideoUrl(const QString &url);
    QString thumbnailUrl() const { return _thumbnailUrl; }
    void setThumbnailUrl(const QString &url);
    // The trimmed address once the page started with a valid one; empty before and otherwise.
    QString playableUrl() const { return _started ? _playable : QString(); }
    // The cover shown before the video is ready: any valid address, whole picture.
    QString coverUrl() const;
    bool showControls() const { return _showControls; }

    // Runs once when the page is shown: an address that is no network address is reported
    // and nothing is played.
    Q_INVOKABLE void start();
    // Leaves the page when there is a page to go back to.
    Q_INVOKABLE void close();
    Q_INVOKABLE void reportFailure(const QString &error);
    // A tap on the body outside the play button.
    Q_INVOKABLE void toggleControls();
    // The played position and the whole length under the page: mm:ss within the hour.
    Q_INVOKABLE static QString timeText(qint64 ms);
    static QString failureText(const QString &error) { return QStringLiteral("Failed to load video: ") + error; }

signals:
    void changed();

private:
    QString _videoUrl;
    QString _thumbnailUrl;
    QString _playable;
    bool _started = false;
    bool _failureShown = false;
    bool _showControls = true;
};

} // namespace qh
