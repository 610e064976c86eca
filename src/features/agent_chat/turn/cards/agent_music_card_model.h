#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "features/agent_chat/turn/cards/agent_music_card.h"

namespace qh {

class BackgroundMusicService;
class MusicLibraryController;

// A song card's state for its view: the shown take, its title, cover and counter, the
// stage's words while a take is being made, playback of the shown take through the shared
// player, publishing, sharing and saving the take into Downloads.
class AgentMusicCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(bool generating READ generating WRITE setGenerating NOTIFY changed)
    Q_PROPERTY(bool regenerating READ regenerating WRITE setRegenerating NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString takeChip READ takeChip NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString cover READ cover NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString stageText READ stageText NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(bool published READ published NOTIFY changed)
    Q_PROPERTY(bool publishing READ publishing NOTIFY changed)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY changed)
    // "Edit": the shown take's run in the website's music editor, where the website has one.
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    // Playback of the shown take; these follow the shared player.
    Q_PROPERTY(bool thisTake READ thisTake NOTIFY playerChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY playerChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY playerChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playerChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY playerChanged)
    Q_PROPERTY(bool canSeek READ canSeek NOTIFY playerChanged)
    // The tray: the song's fields for another take, the regenerate action and its error.
    Q_PROPERTY(QObject *takeSource READ takeSource WRITE setTakeSource NOTIFY changed)
    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY changed)
    Q_PROPERTY(bool trayOpen READ trayOpen NOTIFY changed)
    Q_PROPERTY(QString titleField READ titleField WRITE setTitleField NOTIFY fieldsChanged)
    Q_PROPERTY(QString styleField READ styleField WRITE setStyleField NOTIFY fieldsChanged)
    Q_PROPERTY(QString lyricsField READ lyricsField WRITE setLyricsField NOTIFY fieldsChanged)
    Q_PROPERTY(QString regenerateLabel READ regenerateLabel NOTIFY changed)
    Q_PROPERTY(bool canRunRegenerate READ canRunRegenerate NOTIFY changed)
    Q_PROPERTY(QString regenerateError READ regenerateError NOTIFY changed)
public:
    // How another take is made, registered where the chat controller is known: its
    // addMusicTake, whether a song's context can have more takes, and the person's words for
    // a failure.
    struct TakeHooks {
        std::function<QCoro::Task<Json>(QObject *source, std::optional<Json> context, QString url, QString lyrics,
                                        QString style, QString title)>
            addMusicTake;
        std::function<bool(const std::optional<Json> &context)> canTake;
        std::function<QString(std::exception_ptr)> messageFor;
    };

    explicit AgentMusicCardModel(QObject *parent = nullptr);
    ~AgentMusicCardModel() override;

    QVariantMap attachment() const { return _attachment; }
    void setAttachment(const QVariantMap &attachment);
    bool generating() const { return _generating; }
    void setGenerating(bool g);
    bool regenerating() const { return _regenerating; }
    void setRegenerating(bool r);

    QString title() const { return _state.shownTitle(); }
    QString takeChip() const { return busy() ? QStringLiteral("Generating") : _state.takeChip(); }
    QString url() const { return _state.url(); }
    QString cover() const;
    bool busy() const { return _generating || _regenerating || _regeneratingHere; }
    // "Composing your track…" before the first take, "Composing another take…" after.
    QString stageText() const;
    bool canGoBack() const { return _state.index() > 0; }
    bool canGoForward() const { return _state.index() < _state.takes().size() - 1; }
    bool published() const { return _state.published(); }
    bool publishing() const { return _state.publishing(); }
    // Publishing needs a library id or a run id for the shown take.
    bool canPublish() const { return _state.shownMusicId() || _state.shownExecId(); }
    bool canEdit() const;
    // The website's music editor for a run: "/ai?fromSceneList=" and the id.
    static QUrl musicEditorUrl(const QString &executionId);
    // The floating notice when the browser would not open the editor.
    static QString editorOnTheWeb();

    // The player's current track is the shown take.
    bool thisTake() const;
    bool playing() const;
    bool loading() const;
    bool showsProgress() const { return !busy() && !_state.takes().isEmpty(); }
    double fraction() const;
    QString positionText() const;
    QString totalText() const;
    bool canSeek() const;
    // The shown take's length in whole seconds: from the inputs, else learnt from the player.
    std::optional<qint64> durationSec() const;

    QObject *takeSource() const { return _takeSource; }
    void setTakeSource(QObject *source);
    bool canRegenerate() const;
    bool trayOpen() const { return _trayOpen; }
    QString titleField() const { return _titleField; }
    void setTitleField(const QString &t);
    QString styleField() const { return _styleField; }
    void setStyleField(const QString &t);
    QString lyricsField() const { return _lyricsField; }
    void setLyricsField(const QString &t);
    QString regenerateLabel() const { return busy() ? QStringLiteral("Generating\u2026") : QStringLiteral("Regenerate"); }
    bool canRunRegenerate() const { return canRegenerate() && !busy(); }
    QString regenerateError() const { return _regenerateError; }

    // A tap on the bar; an opening tray is filled from the shown take first.
    Q_INVOKABLE void toggleTray();
    // Asks the chat for another take with the tray's fields; the returned context is shown
    // until the thread's own copy has caught up.
    Q_INVOKABLE void regenerate();
    QCoro::Task<> runRegenerate();

    Q_INVOKABLE void show(int delta);
    // Pauses or resumes the shown take, or starts it in the shared player.
    Q_INVOKABLE void toggle();
    // Seeks the shown take to a fraction of its length (a tap on the progress line).
    Q_INVOKABLE void seekTo(double fraction);
    Q_INVOKABLE void setPublished(bool publish);
    // Copies the shown take's public link with the song's title (no share sheet here).
    Q_INVOKABLE void share();
    // Saves the shown take as audio, or says the song is still being made.
    Q_INVOKABLE void download();
    Q_INVOKABLE void edit();

    const AgentMusicCardState &state() const { return _state; }
    // The take as the player and the library see it.
    MusicTrack shownTrack() const;
    // Another player and library than the app's (tests).
    void setPlayer(BackgroundMusicService *player);
    void setLibrary(MusicLibraryController *library);

    // "1:05"; "0:00" below zero.
    static QString clockText(qint64 seconds);
    static void rememberDuration(const QString &address, qint64 ms);
    // The length of an http take as a throw-away player finds it (15 s at most); none else.
    static QCoro::Task<std::optional<qint64>> probeDurationMs(QString address);
    // How the card learns a take's length; tests give their own.
    std::function<QCoro::Task<std::optional<qint64>>(QString)> probe = &AgentMusicCardModel::probeDurationMs;
    static std::optional<qint64> knownDurationMs(const QString &address);

signals:
    void changed();
    void playerChanged();
    // The published library ids of the song after a publish or unpublish by the person.
    void publishedIdsRecorded(const QStringList &ids);
    void fieldsChanged();

private:
    void rebuild();
    // Fills the fields from the shown take, once per take and take count, so what the person
    // typed stays until another take is shown.
    void seedFields();
    BackgroundMusicService &player() const;
    MusicLibraryController &library() const;
    void leaveShownTake();
    void learnShownDuration();
    QCoro::Task<> start(MusicTrack track);
    QCoro::Task<> runPublish(bool publish);
    QCoro::Task<> runShare();
    std::optional<qint64> totalMs() const;
    void connectPlayer();

    QVariantMap _attachment;
    bool _generating = false;
    bool _regenerating = false;
    bool _starting = false;
    QPointer<QObject> _takeSource;
    bool _trayOpen = false;
    bool _regeneratingHere = false;
    QString _titleField, _styleField, _lyricsField, _seededKey, _regenerateError;
    AgentMusicCardState _state;
    QPointer<BackgroundMusicService> _player;
    QPointer<MusicLibraryController> _library;
    QList<QMetaObject::Connection> _playerConnections;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
