#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The road of one entry from the phone-layout journal screen: a placeholder at once, the
// picture and video uploaded, then the text and the media handed to the home controller. Two
// watchers guard the placeholder. It outlives the screen on purpose (the uploads and watchers
// go on); toasts and the time-out's conversion happen only while the screen is there.
class JournalSubmitPath : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The screen it serves; gone means no toasts.
    Q_PROPERTY(QObject *screen READ screen WRITE setScreen NOTIFY screenChanged)
public:
    explicit JournalSubmitPath(QObject *parent = nullptr);
    ~JournalSubmitPath() override;

    static constexpr auto Timeout = std::chrono::seconds(30);
    static constexpr auto WatchInterval = std::chrono::seconds(1);
    static constexpr int WatchTicks = 60;

    static inline const QString ServerIssue = QStringLiteral("Server issue encountered. Please try again later.");
    static inline const QString ImageDropped = QStringLiteral("Couldn't attach the image - saving your entry without it.");
    static inline const QString VideoDropped = QStringLiteral("Couldn't attach the video - saving your entry without it.");
    static inline const QString ImageFailed = QStringLiteral("Error uploading image. Please try again.");
    static inline const QString VideoFailed = QStringLiteral("Error uploading video. Please try again.");
    static inline const QString TimedOut = QStringLiteral("Analysis timed out. Tap retry to try again.");

    QObject *screen() const { return _screen; }
    void setScreen(QObject *screen);

    Q_INVOKABLE void send(const QString &text, const QString &imagePath = {}, const QString &videoPath = {});
    void _processJournalWithImmediateUI(QString text, std::optional<QString> imagePath, std::optional<QString> videoPath);
    QCoro::Task<> _processWithMediaUpload(QString text, QString tempId, std::optional<QString> imagePath,
                                          std::optional<QString> videoPath);
    void _storeImageUrlForEntry(const QString &text, const QString &url) { _imageUrls.insert(text, url); }
    std::optional<QString> _getStoredImageUrl(const QString &text) const;
    void _monitorProcessingTimeout(const QString &text);
    void _monitorForErrorEntries(const QString &text);
    void _handleProcessingTimeout(const QString &entryId, const QString &text);

signals:
    void screenChanged();
    void errorToast(const QString &message);

private:
    void toast(const QString &message);
    // One tick of the error watcher; false when the watcher stops.
    bool watchTick(const QString &text, int tick);

    QPointer<QObject> _screen;
    // Submitted text → download URL of its picture; kept while this object lives.
    QHash<QString, QString> _imageUrls;
};

} // namespace qh
