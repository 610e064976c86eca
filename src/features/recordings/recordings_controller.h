#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "services/recordings/model/recording_session.h"
#include "platform/async/subscription.h"
#include "platform/models/keyed_list_model.h"
#include "platform/registry/registry.h"
#include "services/recordings/recordings_repository.h"

namespace qh {

class AudioEngine;

// One row of the published recordings list.
struct RecordingRow {
    RecordingSession recording;
    QString key() const { return recording.id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
};

class RecordingListModel : public platform::KeyedListModel<RecordingRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedListModel::KeyedListModel;
};

// The capture service. This computer records nothing: no handle, never busy.
class AudioRecorderService {
public:
    QCoro::Task<std::optional<QString>> stop() { co_return std::nullopt; }
    void dispose() { _busy = false; }
    bool busy() const { return _busy; }

private:
    bool _busy = false;
};

// The state of the recordings library: the person's recordings page by page (the first page
// live), one live segment list per listed recording, background upload of audio that exists
// only here, playback and the list's actions. Screens read its values; every action answers the
// sentence the view shows.
class RecordingsController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the recordings screen takes it from the registry")
    Q_PROPERTY(QObject *recordings READ recordingsModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY pagingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY pagingChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)
    // Time since the recording in progress began; 0 with none (this computer captures nothing).
    Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY recordingChanged)
    Q_PROPERTY(QString playingId READ playingIdText NOTIFY playingChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(QStringList uploadingIds READ uploadingIdList NOTIFY uploadingChanged)
public:
    using EngineFactory = std::function<AudioEngine *(QObject *parent)>;
    static constexpr int UploadAfterSeconds = 45;
    static inline const QString DesktopRefusal = QStringLiteral(
        "Recording isn't available in the desktop app yet — record on your phone and it will sync here.");

    // The player defaults to the app's media player; tests give a scripted one.
    explicit RecordingsController(EngineFactory engine = {}, QObject *parent = nullptr);
    ~RecordingsController() override;

    void onInit() override;
    void onClose() override;

    // ---- observable state
    RecordingListModel *recordingsModel() { return &_recordings; }
    const std::vector<RecordingRow> &recordings() const { return _recordings.rows(); }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    bool loadingMore() const { return _loadingMore; }
    bool isRecording() const { return _isRecording; }
    qint64 elapsedMs() const { return _isRecording ? _elapsedMs : 0; }
    std::optional<QString> playingId() const { return _playingId; }
    QString playingIdText() const { return _playingId.value_or(QString()); }
    qint64 positionMs() const { return _positionMs; }
    const QSet<QString> &uploadingIds() const { return _uploadingIds; }
    QStringList uploadingIdList() const { return QStringList(_uploadingIds.begin(), _uploadingIds.end()); }
    // The live segments of a listed recording, in index order; none before it was bound.
    const QList<RecordingSegment> *segmentsOf(const QString &recordingId) const;

    // ---- operations
    QCoro::Task<> loadMore();
    void refreshAll();
    QCoro::Task<std::optional<QString>> toggleRecording();
    QCoro::Task<std::optional<QString>> startRecording();
    QCoro::Task<> stopRecording();
    static QString formatDuration(qint64 ms);
    Q_INVOKABLE QString durationText(qint64 ms) const { return formatDuration(ms); }
    TranscriptStatus rollupStatus(const RecordingSession &recording) const;
    QCoro::Task<QString> transcribeSegment(RecordingSession recording, RecordingSegment segment, bool force = false,
                                           std::optional<QString> language = std::nullopt);
    QCoro::Task<QString> splitSegmentAtPlayhead(RecordingSession recording, RecordingSegment segment);
    QCoro::Task<> setSegmentLanguage(RecordingSegment segment, QString code);
    QCoro::Task<> togglePlayback(RecordingSession recording);
    void _stopPlayback();
    QCoro::Task<> deleteRecording(RecordingSession recording);
    QCoro::Task<> rename(RecordingSession recording, QString title);
    QCoro::Task<std::optional<Json>> loadTranscript(RecordingSegment segment);
    // Throws when the segment has no transcript to hold the edit (the editor says "Couldn't save").
    QCoro::Task<> saveEditedTranscript(RecordingSegment segment, QString text, std::optional<Json> turns);
    void bindSegments(const RecordingSession &recording);

    // ---- the views' side: by id, answers as toasts (title, message)
    Q_INVOKABLE void requestMore();
    Q_INVOKABLE void refresh() { refreshAll(); }
    Q_INVOKABLE void record();
    // Asks for an audio file, makes it a recording of this computer's and transcribes it.
    Q_INVOKABLE void importAudio();
    // The sentence the view shows; the copy, the upload and each window's transcription request.
    QCoro::Task<QString> importAudioFile(QString source);
    static const QStringList ImportFilters;
    Q_INVOKABLE void play(const QString &recordingId);
    Q_INVOKABLE void renameRecording(const QString &recordingId, const QString &title);
    Q_INVOKABLE void remove(const QString &recordingId);
    Q_INVOKABLE void transcribe(const QString &recordingId, const QString &segmentId, bool force, const QString &language);
    Q_INVOKABLE void split(const QString &recordingId, const QString &segmentId);
    Q_INVOKABLE void changeLanguage(const QString &recordingId, const QString &segmentId, const QString &code);
    // Segment maps for a tile: id, index, label, span, status, chip, language, preview, and the
    // decisions the actions row makes (canTranscribe, canReTranscribe, languageEnabled).
    Q_INVOKABLE QVariantList segmentRows(const QString &recordingId) const;
    // A done segment's language as heard: the offline recogniser's is "English (offline)".
    static QString transcriptLanguageLabel(const RecordingSegment &segment);
    // Said under a transcript the offline recogniser wrote; empty otherwise.
    static QString transcriptEngineNote(const RecordingSegment &segment);
    Q_INVOKABLE QString rollupOf(const QString &recordingId) const;
    // "Preparing segments…" or "Audio still uploading…" when a recording shows no segments.
    Q_INVOKABLE QString segmentsPlaceholder(const QString &recordingId) const;
    // Takes the registry's controller out (the screen closed): runs onClose.
    Q_INVOKABLE void release();
    static std::shared_ptr<RecordingsController> obtain();
    // A snackbar at the foot of the window (title and message), and the toast signal.
    Q_INVOKABLE void notify(const QString &title, const QString &message);

    const RecordingSession *recordingById(const QString &id) const;
    const RecordingSegment *segmentById(const QString &recordingId, const QString &segmentId) const;

signals:
    void loadingChanged();
    void pagingChanged();
    void recordingChanged();
    void playingChanged();
    void positionChanged();
    void uploadingChanged();
    void segmentsChanged(const QString &recordingId);
    void toast(const QString &title, const QString &message);

private:
    void _bindRecordings();
    void _publish();
    void _reconcileSegmentBindings();
    void _reconcilePendingUploads();
    QCoro::Task<> _uploadInBackground(RecordingSession recording, QString localPath);
    void _say(QCoro::Task<QString> task, QString title);
    AudioEngine *player();

    RecordingsRepository _repository;
    AudioRecorderService _recorder;
    EngineFactory _engineFactory;
    AudioEngine *_player = nullptr;
    RecordingListModel _recordings;
    bool _loading = true;
    bool _hasMore = false;
    bool _loadingMore = false;
    bool _isRecording = false;
    qint64 _elapsedMs = 0;
    std::optional<QString> _playingId;
    qint64 _positionMs = 0;
    QSet<QString> _uploadingIds;
    QSet<QString> _uploadAttempted;
    QList<RecordingSession> _firstPage;
    QList<RecordingSession> _older;
    std::optional<platform::cloud::DocumentSnapshot> _firstPageCursor;
    std::optional<platform::cloud::DocumentSnapshot> _olderCursor;
    platform::Subscription _firstPageSubscription;
    std::map<QString, platform::Subscription> _segmentSubscriptions;
    QHash<QString, QList<RecordingSegment>> _segmentsByRecording;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
