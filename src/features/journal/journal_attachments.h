#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

struct MediaResult;

// The picture and the video attached to the thought being written on the phone-layout journal
// screen, with a thumbnail of the video. The two are independent: a thought can carry both.
class JournalAttachments : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY changed)
    // The picture as a file URL for an Image: a path may hold "#", "?" or "%".
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString videoPath READ videoPath NOTIFY changed)
    // The thumbnail as a data URL for an Image; empty while it is made or when it failed.
    Q_PROPERTY(QString thumbnail READ thumbnailUrl NOTIFY changed)
public:
    explicit JournalAttachments(QObject *parent = nullptr);

    static constexpr int ThumbnailWidth = 640;
    static constexpr int ThumbnailQuality = 60;
    static inline const QString SelectFailed = QStringLiteral("Error selecting media. Please try again.");

    QString imagePath() const { return _imagePath; }
    QUrl imageUrl() const { return _imagePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(_imagePath); }
    QString videoPath() const { return _videoPath; }
    const QByteArray &thumbnail() const { return _thumbnail; }
    QString thumbnailUrl() const;

    Q_INVOKABLE void selectMedia();
    QCoro::Task<> _selectMedia();
    // A picked file: a video replaces the video (and starts its thumbnail), anything else the picture.
    void apply(const MediaResult &picked);
    QCoro::Task<> _generateVideoThumb(QString videoPath);
    Q_INVOKABLE void removeImage();
    Q_INVOKABLE void removeVideo();
    // The video full screen, looping, over everything (a dialog route of its own).
    Q_INVOKABLE void openVideoPreview(const QString &videoPath);
    // After sending: nothing attached any more.
    Q_INVOKABLE void clear();

signals:
    void changed();
    void errorToast(const QString &message);

private:
    QString _imagePath;
    QString _videoPath;
    QByteArray _thumbnail;
};

} // namespace qh
