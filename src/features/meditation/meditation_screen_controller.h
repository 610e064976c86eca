#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/models/keyed_list_model.h"
#include "services/meditation/meditation_models.h"

namespace qh {

class AudioEngine;
class MeditationService;
class MeditationAudioSource;

struct MeditationHistoryRow {
    QString docId;
    QString title;
    QString dateText;
    QString key() const { return docId; }
    static QList<QByteArray> roleNames() { return {"docId", "title", "dateText"}; }
    QVariant value(int position) const;
};

struct MeditationWordRow {
    int index = 0;
    QString word;
    bool pause = false;
    QString key() const { return QString::number(index); }
    static QList<QByteArray> roleNames() { return {"wordIndex", "word", "pause"}; }
    QVariant value(int position) const;
};

// The meditation page: which view shows (dashboard, loading, player), the history, the flows
// that bring a meditation into the player (new, cached, regenerated), the player's controls,
// the transcript's lit word, and the end of a session with its listened hours.
class MeditationScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString loadingStage READ loadingStage NOTIFY changed)
    Q_PROPERTY(bool showPlayer READ showPlayer NOTIFY changed)
    Q_PROPERTY(bool awaitingStream READ awaitingStream NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY positionChanged)
    // The player's session title, its whole length ("12:30", empty while unknown) and how far
    // it has played (0 to 1).
    Q_PROPERTY(QString sessionTitle READ sessionTitle NOTIFY sessionChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY positionChanged)
    Q_PROPERTY(double progress READ progress NOTIFY positionChanged)
    Q_PROPERTY(int currentWordIndex READ currentWordIndex NOTIFY currentWordChanged)
    Q_PROPERTY(bool endDialogOpen READ endDialogOpen NOTIFY changed)
    Q_PROPERTY(bool hasTimestamps READ hasTimestamps NOTIFY sessionChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The length the dial opens on: the last one generated, 10 minutes at first.
    Q_PROPERTY(int lastMinutes READ lastMinutes NOTIFY changed)
    Q_PROPERTY(QObject *history READ historyModel CONSTANT)
    Q_PROPERTY(QObject *words READ wordsModel CONSTANT)
public:
    explicit MeditationScreenController(QObject *parent = nullptr);
    // Tests hand in their own player.
    MeditationScreenController(std::unique_ptr<AudioEngine> engine, QObject *parent = nullptr);
    ~MeditationScreenController() override;

    Q_INVOKABLE void start();
    int lastMinutes() const;
    static inline const QString LastMinutesKey = QStringLiteral("meditation_last_minutes");
    Q_INVOKABLE void loadHistory();
    // The start card: asks for the dial (or says that nobody is signed in).
    Q_INVOKABLE void startNewSession();
    // The dial's answer: a new meditation of these minutes, with an optional focus.
    Q_INVOKABLE void generate(int minutes, const QString &focus);
    Q_INVOKABLE void openHistoryItem(const QString &docId);
    // After "Regenerate" in the confirmation.
    Q_INVOKABLE void regenerate(const QString &docId);
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void back10();
    Q_INVOKABLE void forward10();
    Q_INVOKABLE void backPressed();
    // The end dialog closed: true for "End Session".
    Q_INVOKABLE void endDialogClosed(bool endSession);

    bool isLoading() const { return _isLoading; }
    QString loadingStage() const { return _loadingStage; }
    bool showPlayer() const { return _showPlayer; }
    bool awaitingStream() const { return _awaitingStream; }
    bool isPlaying() const { return _isPlaying; }
    QString elapsedText() const;
    QString sessionTitle() const;
    QString lengthText() const;
    double progress() const;
    // The length known so far: the player's, else the session's own.
    std::chrono::milliseconds knownLength() const;
    int currentWordIndex() const { return _currentWordIndex; }
    bool endDialogOpen() const { return _endDialogOpen; }
    bool hasTimestamps() const;
    bool hasSession() const;
    QString placeholderText() const;
    QString title() const { return _showPlayer ? QString() : QStringLiteral("Meditation Space"); }
    platform::KeyedListModel<MeditationHistoryRow> *historyModel() { return &_history; }
    platform::KeyedListModel<MeditationWordRow> *wordsModel() { return &_words; }

    std::chrono::milliseconds position() const { return _position; }
    AudioEngine *engine() const { return _engine.get(); }
    MeditationAudioSource *audioSource() const { return _audioSource.get(); }
    // A flow started from the page is still running.
    bool busy() const { return _running > 0; }

signals:
    void changed();
    void positionChanged();
    void currentWordChanged();
    void sessionChanged();
    void durationDialogRequested();
    void regenerateConfirmRequested(const QString &docId, const QString &title);
    void endDialogRequested();

private:
    QCoro::Task<> runGeneration(int minutes, QString focus);
    QCoro::Task<> runHistoryTap(QString docId);
    QCoro::Task<> runReplay(QString docId);
    QCoro::Task<> loadSession(MeditationSession session, bool withSource);
    QCoro::Task<Json> journalData(QString uid);
    QCoro::Task<> onDownloadComplete(QString docId);
    QCoro::Task<> creditHours(std::chrono::milliseconds listened);
    void setupAudioListeners();
    void onCompleted();
    void updateCurrentWord();
    void syncSession();
    void syncHistory();
    void showError(const QString &text, const QString &title = QStringLiteral("Error"));
    void showInNowPlaying();
    void openEndDialog(std::optional<std::chrono::milliseconds> credited);
    void set(bool &field, bool value);
    void setStage(bool loading, const QString &stage);
    QString uid() const;
    void track(QCoro::Task<> task);

    std::shared_ptr<MeditationService> _service;
    std::unique_ptr<AudioEngine> _engine;
    std::unique_ptr<MeditationAudioSource> _audioSource;
    platform::KeyedListModel<MeditationHistoryRow> _history;
    platform::KeyedListModel<MeditationWordRow> _words;
    bool _started = false;
    bool _isLoading = false;
    QString _loadingStage;
    bool _showPlayer = false;
    bool _awaitingStream = false;
    bool _swappingSource = false;
    bool _pausedByUser = false;
    bool _isPlaying = false;
    bool _completed = false;
    bool _endDialogOpen = false;
    // The session was playing when the end dialog opened: "Continue" plays it on.
    bool _resumeAfterEndDialog = false;
    bool _endHandled = false;
    std::chrono::milliseconds _position{0};
    std::chrono::milliseconds _duration{0};
    std::optional<std::chrono::milliseconds> _engineDuration;
    int _currentWordIndex = -1;
    std::chrono::milliseconds _credited{0};
    int _running = 0;
};

} // namespace qh
