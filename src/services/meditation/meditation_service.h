#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/net/stream_reply.h"
#include "platform/registry/registry.h"
#include "services/meditation/meditation_models.h"

namespace qh {

// A new meditation: the session and the live response whose body (the MP3) is still coming.
struct MeditationGenerationResult {
    MeditationSession session;
    std::shared_ptr<platform::net::StreamReply> response;
};

// The one way the screens reach the product server's meditations: generation (streamed),
// replay from the local cache or the server, history, session details, the word timestamps,
// the voices and the speech status. A permanent registry entry.
class MeditationService : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
public:
    MeditationService();
    ~MeditationService() override;

    // The registered service, or a new one registered permanently; starts init without waiting.
    static std::shared_ptr<MeditationService> ensureRegistered();

    QCoro::Task<> init();
    void onClose() override;
    bool isInitialized() const { return _isInitialized; }

    QCoro::Task<std::optional<TTSStatus>> fetchTTSStatus();
    QCoro::Task<QList<VoiceOption>> fetchAvailableVoices();
    QCoro::Task<std::optional<MeditationGenerationResult>> generateMeditationStream(std::optional<QString> customPrompt, int duration,
                                                                                   Json journalData, QString uid);
    void markSessionStarted(const QString &id);
    void markAudioDownloadComplete(const QString &id);
    QCoro::Task<QList<MeditationHistoryItem>> fetchHistory(QString uid);
    QCoro::Task<std::optional<MeditationSession>> getSessionDetails(QString uid, QString id);
    QCoro::Task<std::optional<MeditationSession>> replayMeditation(QString id, QString uid);
    // The cached MP3 of a meditation, when it is there (only ids fit for a file name are cached).
    std::optional<QString> getCachedAudioPath(const QString &id);
    // Where a meditation's MP3 is cached; empty for an id unfit for a file name.
    QString audioCachePath(const QString &id);

    // Word timestamps: polls the server until it calls them final (or 900 s pass).
    QCoro::Task<> fetchTimestampsAfterStreaming(QString uid, QString id, bool forceServerFetch = false);
    QList<WordTimestamp> getCachedTimestamps(const QString &id);

    const std::optional<MeditationSession> &currentSession() const { return _currentSession; }
    void setCurrentSession(std::optional<MeditationSession> session);
    const QList<MeditationHistoryItem> &history() const { return _history; }
    bool isGenerating() const { return _isGenerating; }
    bool generationComplete() const { return _generationComplete; }
    bool isLoadingHistory() const { return _isLoadingHistory; }
    QString generationStatus() const { return _generationStatus; }
    const std::optional<TTSStatus> &ttsStatus() const { return _ttsStatus; }
    const QList<VoiceOption> &availableVoices() const { return _availableVoices; }
    bool isPolling(const QString &id) const { return _pollingInFlight.contains(id); }

    // The documents folder (tests point it elsewhere).
    void setDocumentsDirectory(QString path) { _documentsDirectory = std::move(path); }
    QString documentsDirectory();

    // Waits before each poll attempt (1-based): none, then 1 s, 2 s, 5 s.
    static std::chrono::milliseconds pollDelay(int attempt);

signals:
    void currentSessionChanged();
    void historyChanged();
    void isGeneratingChanged();
    void isLoadingHistoryChanged();

private:
    struct FetchResult {
        QList<WordTimestamp> wordTimestamps;
        QString sttSource;
        bool isComplete = false;
    };
    QCoro::Task<> _performInit();
    QCoro::Task<FetchResult> _fetchFullTimestampsWithSource(QUrl url);
    void _applyTimestampsToCurrentSession(const QString &id, const QList<WordTimestamp> &words);
    bool _saveTimestampsToCache(const QString &id, const QList<WordTimestamp> &words);
    QList<WordTimestamp> _loadTimestampsFromCache(const QString &id);
    std::optional<QString> _saveAudioToCache(const QString &id, const QByteArray &bytes);
    void setGenerating(bool on);
    void setStatus(const QString &status);
    void setGenerationComplete(bool on);
    static QUrl address(const QString &path, const QList<std::pair<QString, QString>> &query = {});

    std::optional<MeditationSession> _currentSession;
    QList<MeditationHistoryItem> _history;
    bool _isGenerating = false;
    bool _generationComplete = false;
    QSet<QString> _pollingInFlight;
    QHash<QString, bool> _audioDownloadComplete;
    bool _isLoadingHistory = false;
    QString _generationStatus;
    std::optional<TTSStatus> _ttsStatus;
    QList<VoiceOption> _availableVoices;
    QString _documentsDirectory;
    bool _isInitialized = false;
    platform::SharedTask<void> _initFuture;
    QHash<QString, QDateTime> _firstHighlightAt;
    QHash<QString, QDateTime> _sessionStartedAt;
};

} // namespace qh
