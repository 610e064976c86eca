#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QTemporaryDir;

namespace qh {
namespace platform {
class VideoPlayerHandle;
}

// The voice sample panel of the avatar detail screen: one audio file of the avatar's voice,
// taken from the computer, previewed with the panel's own player or removed. Nothing is stored
// until the host's save asks for uploadVoiceSample. Copies of taken files go into a folder of
// the panel's own (owner-only, unguessable name, removed with the panel), never straight into
// the shared temporary folder.
class VoiceSampleRecorderWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the avatar detail screen owns it")
    Q_PROPERTY(bool disabled READ disabled NOTIFY changed)
    Q_PROPERTY(bool showsSample READ showsSample NOTIFY changed)
    Q_PROPERTY(bool isNewSample READ isNewSample NOTIFY changed)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
public:
    static constexpr qint64 MaxBytes = 62'914'560;
    static constexpr qint64 ShortClipSeconds = 60;
    static constexpr quint32 Red = 0xFFE53935;
    static constexpr quint32 Orange = 0xFFFB8C00;
    static inline const QString TooLarge = QStringLiteral("Audio too large. Max 60 MB.");
    static inline const QString ShortClipTip = QStringLiteral(
        "Tip: a 1–2 minute sample clones the voice much more accurately. This shorter clip will still work.");
    static inline const QString RecordUnavailable =
        QStringLiteral("Recording isn't available on desktop yet — use \"Upload audio file\" instead.");

    explicit VoiceSampleRecorderWidgetState(std::optional<QString> voiceSampleUrl, QObject *parent = nullptr);
    ~VoiceSampleRecorderWidgetState() override;

    struct AudioFormat {
        QString extension, contentType;
    };
    // From the text after the last "." of the path, lower-cased; ("aac", "audio/aac") otherwise.
    static AudioFormat audioFormatOf(const QString &path);
    // mm:ss, and h:mm:ss from an hour up (a long clip must not read as a short one).
    static QString _formatDuration(qint64 ms);

    bool disabled() const { return _disabled; }
    void setDisabled(bool disabled);
    bool showsSample() const { return _savedUrl || (_isNewSample && _pendingPath); }
    bool isNewSample() const { return _isNewSample; }
    bool isUploading() const { return _isUploading; }
    bool isPlaying() const { return _isPlaying; }
    QString title() const;
    QString subtitle() const;
    double sliderValue() const;
    QString positionText() const { return _formatDuration(_position); }
    QString durationText() const { return _formatDuration(_duration); }
    const std::optional<QString> &savedUrl() const { return _savedUrl; }
    const std::optional<QString> &pendingPath() const { return _pendingPath; }
    qint64 position() const { return _position; }
    qint64 duration() const { return _duration; }
    // The sample the panel opened with was removed and nothing was taken since: the host's save
    // clears the stored field.
    bool removedStoredSample() const { return _removed && !_pendingPath && _openedUrl && !_openedUrl->isEmpty(); }
    const std::optional<QString> &openedUrl() const { return _openedUrl; }

    // The file picker; tests put their own in.
    using Picker = std::function<QCoro::Task<std::optional<QString>>()>;
    void setPickerForTesting(Picker picker) { _picker = std::move(picker); }

    Q_INVOKABLE void recordTapped();
    Q_INVOKABLE void pickAudioFile();
    Q_INVOKABLE void togglePlayback();
    // The slider moved to value (0..1 of the length).
    Q_INVOKABLE void seek(double value);
    Q_INVOKABLE void removeVoiceSample();
    // The panel is no longer shown: later answers change nothing.
    Q_INVOKABLE void dispose();

    QCoro::Task<> _pickAudioFile();
    // The path to take: the private copy, else the picked file itself; none when refused.
    QCoro::Task<std::optional<QString>> _processAudioFile(QString picked);
    QCoro::Task<> _togglePlayback();
    // The new download URL, the unchanged saved one when nothing is pending, or none when the
    // upload failed (shown by the panel). A refused reservation throws StorageFullException.
    QCoro::Task<std::optional<QString>> uploadVoiceSample();

signals:
    void changed();

private:
    bool shown() const { return _shown; }
    void stopPlayer();
    // A new player for the source, following its position, length and state.
    void attachPlayer(bool network, const QString &source);
    void followPlayer();
    QString privateCopyPath(const QString &extension);

    std::optional<QString> _openedUrl, _savedUrl, _pendingPath;
    bool _disabled = false, _isNewSample = false, _isUploading = false, _isPlaying = false;
    bool _removed = false;
    bool _shown = true;
    qint64 _position = 0, _duration = 0;
    // The taken file's length as measured before its player reports one.
    qint64 _measuredLength = 0;
    std::shared_ptr<platform::VideoPlayerHandle> _player;
    std::unique_ptr<QTemporaryDir> _copies;
    Picker _picker;
};

} // namespace qh
