#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/clock.h"
#include "services/music/music_track.h"

namespace qh {

class MusicLibraryController;

// The preview of a new cover while the server draws it: follows the job's process document
// (and reads it again every 15 s), gives up after 5 minutes, and keeps or discards the picture.
class MusicCoverPreviewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the cover flow")
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool applying READ applying NOTIFY changed)
    // "Preview Ready", "Generation Failed" or "Creating Cover...".
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
public:
    static constexpr std::chrono::seconds PollEvery{15};
    static constexpr std::chrono::seconds GiveUpAfter{300};

    MusicCoverPreviewState(MusicLibraryController *controller, MusicTrack track, QString executionId, QObject *parent = nullptr);
    ~MusicCoverPreviewState() override;

    // Starts following the job.
    void start();
    QString status() const { return _status; }
    QString imageUrl() const { return _imageUrl; }
    QString error() const { return _error; }
    bool applying() const { return _applying; }
    QString title() const;
    QString statusLine() const;

    // A process document as the preview reads it: status ("not_found" for none), the picture's
    // address, the error.
    static QVariantMap normalize(bool exists, const platform::cloud::CloudMap &data);
    void apply(const QVariantMap &process);

    // "Keep This": the picture becomes the song's cover; closes on success.
    Q_INVOKABLE void keep();
    // "Discard" and "Cancel": the job's bookkeeping goes, then the preview closes.
    Q_INVOKABLE void discard();

signals:
    void changed();
    void closeRequested();

private:
    void stopTimers();
    static QCoro::Task<> poll(QPointer<MusicCoverPreviewState> self);
    static QCoro::Task<> keeping(QPointer<MusicCoverPreviewState> self);
    static QCoro::Task<> discarding(QPointer<MusicCoverPreviewState> self);

    QPointer<MusicLibraryController> _controller;
    MusicTrack _track;
    QString _executionId;
    QString _status = QStringLiteral("generating");
    QString _imageUrl;
    QString _error;
    bool _applying = false;
    platform::Subscription _process;
    platform::TimerHandle _poll;
    platform::TimerHandle _giveUp;
};

} // namespace qh
