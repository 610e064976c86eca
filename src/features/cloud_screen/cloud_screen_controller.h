#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/cloud_screen/remote_input_sender.h"
#include "features/cloud_screen/remote_keyboard.h"
#include "features/cloud_screen/remote_pointer.h"
#include "features/cloud_screen/remote_touch_layer.h"
#include "platform/time/clock.h"
#include "services/cloud/cloud_computers.h"
#include "services/screen_share/remote_input_protocol.h"
#include "services/screen_share/rtc_session.h"

class QVideoSink;

namespace qh {

class DictationToggle;
class RemoteTyping;
class SpeechToText;

// The remote screen viewer's one controller: opens a session on another of the person's
// computers through the server's relay, answers its offer, shows its video, follows the
// connection (unstable, lost, ended by the host, paused when idle or in the background,
// reconnects), exchanges the clipboard, and sends the person's pointer, keys and speech.
class CloudScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap computer READ computerMap WRITE setComputerMap NOTIFY computerChanged)
    Q_PROPERTY(QString title READ title NOTIFY computerChanged)
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool ended READ ended NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY changed)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY changed)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY changed)
    Q_PROPERTY(QVariantList sources READ sourcesList NOTIFY sourcesChanged)
    Q_PROPERTY(QString sourceId READ sourceId NOTIFY sourcesChanged)
    Q_PROPERTY(bool canChooseSource READ canChooseSource NOTIFY sourcesChanged)
    Q_PROPERTY(bool immersive READ immersive NOTIFY immersiveChanged)
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY immersiveChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY pointerChanged)
    Q_PROPERTY(bool speaking READ speaking NOTIFY speechChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY speechChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY speechChanged)
    Q_PROPERTY(QString speechWords READ speechWords NOTIFY speechChanged)
    Q_PROPERTY(bool speechPlaceholder READ speechPlaceholder NOTIFY speechChanged)
    Q_PROPERTY(QString micLabel READ micLabel NOTIFY speechChanged)
public:
    // How the viewer reaches the host; by default through CloudComputers.
    struct Signalling {
        std::function<QCoro::Task<ScreenOffer>(CloudComputer, int maxSize, std::optional<QString> sourceId)> open;
        std::function<QCoro::Task<>(CloudComputer, QString sessionId, QString answer)> answer;
        std::function<QCoro::Task<>(CloudComputer, QString sessionId)> close;
        std::function<QCoro::Task<QList<ScreenSource>>(CloudComputer)> sources;
    };
    // This computer's clipboard; by default the system's.
    struct Clipboard {
        std::function<std::optional<QString>()> text;
        std::function<void(const QString &)> setText;
        std::function<QCoro::Task<std::optional<QByteArray>>()> readPng;
        std::function<QCoro::Task<bool>(QByteArray)> writePng;
    };
    enum class Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };

    static constexpr auto IdleCheck = std::chrono::seconds(60);
    static constexpr auto IdleLimit = std::chrono::seconds(1200);
    static constexpr auto BackgroundLimit = std::chrono::seconds(60);
    static constexpr auto StatsEvery = std::chrono::seconds(2);
    static constexpr auto ControlsHide = std::chrono::seconds(3);
    static constexpr auto NoticeRepeat = std::chrono::seconds(15);

    explicit CloudScreenController(QObject *parent = nullptr);
    ~CloudScreenController() override;
    void setSignalling(Signalling s) { _signalling = std::move(s); }
    void setViewerFactoryForTesting(RtcViewerFactory f) { _viewerFactory = std::move(f); }
    void setClipboard(Clipboard c) { _clipboard = std::move(c); }
    // The speech engine of the pill's dictation; by default the process's.
    void setSpeechEngine(std::shared_ptr<SpeechToText> engine) { _speechEngine = std::move(engine); }
    void setComputer(CloudComputer computer);

    QVariantMap computerMap() const { return _computer.toMap(); }
    void setComputerMap(const QVariantMap &map);
    QString title() const;
    QObject *videoSink() const;
    void setVideoSink(QObject *sink);
    bool live() const { return _live; }
    bool ended() const { return _ended; }
    bool reconnecting() const { return _reconnecting; }
    bool opening() const { return !_live && !_ended; }
    QString status() const { return _status; }
    QString statusLine() const;
    QString panelTitle() const;
    QString panelSubtitle() const;
    int frameWidth() const { return _frameWidth; }
    int frameHeight() const { return _frameHeight; }
    const QString &sessionId() const { return _sessionId; }
    const QList<ScreenSource> &sources() const { return _sources; }
    QVariantList sourcesList() const;
    QString sourceId() const { return _sourceId.value_or(QString()); }
    bool canChooseSource() const { return _sources.size() > 1; }
    bool immersive() const { return _immersive; }
    bool controlsShown() const { return _controlsShown; }
    double zoom() const { return _pointer.zoom(); }
    bool speaking() const { return _speaking; }
    bool finishing() const { return _finishing; }
    bool listening() const;
    QString speechText() const { return _speechText; }
    // The pill's words, or what it says while there are none.
    QString speechWords() const;
    bool speechPlaceholder() const { return _speechText.trimmed().isEmpty(); }
    QString micLabel() const;
    const QSet<QString> &hostCaps() const { return _sender.hostCaps(); }
    const RemoteInputSender &sender() const { return _sender; }
    RemotePointer &remotePointer() { return _pointer; }

    // Opens the first session (the page was shown).
    Q_INVOKABLE void start();
    // The panel's Reconnect.
    Q_INVOKABLE void reconnect();
    // The page goes away: the session is released and closed on the host.
    Q_INVOKABLE void dispose();

    // ---- input over the picture (positions in the video area of the given size)
    // kind: 0 down, 1 move, 2 up, 3 cancel, 4 hover; buttons: Qt's mask; modifiers: Qt's.
    Q_INVOKABLE void pointerEvent(int kind, double x, double y, double width, double height, int id, int buttons,
                                  int modifiers);
    // A wheel step in Qt's units (120 a notch, positive up); a touchpad's pixels when given.
    Q_INVOKABLE void wheelEvent(double x, double y, double width, double height, double angleX, double angleY,
                                double pixelX, double pixelY, int modifiers, int phase);
    // A key over the picture: true when it was taken (by the remote or the viewer).
    Q_INVOKABLE bool keyEvent(int qtKey, const QString &text, int modifiers, bool repeat, bool up = false);
    // Touch-screen fingers, for the touch layer.
    Q_INVOKABLE void touchDown(int id, double x, double y, qint64 timeMs);
    Q_INVOKABLE void touchMove(int id, double x, double y);
    Q_INVOKABLE void touchUp(int id, qint64 timeMs);
    Q_INVOKABLE void touchCancel(int id);
    Q_INVOKABLE void setAreaSize(double width, double height) { _area = QSizeF(width, height); }
    Q_INVOKABLE QPointF zoomOffset(double width, double height) const { return _pointer.zoomOffset(QSizeF(width, height)); }
    void key(int code) { _sender.key(code); }

    // ---- controls
    Q_INVOKABLE void setImmersive(bool on);
    Q_INVOKABLE void wakeControls();
    Q_INVOKABLE void armControlHide();
    Q_INVOKABLE void holdControls() { _hideTimer.cancel(); }
    // The picker's choice: another source reconnects on it.
    Q_INVOKABLE void pickSource(const QString &id);

    // ---- speech
    Q_INVOKABLE void toggleSpeak();
    Q_INVOKABLE void finishSpeech(bool pressEnter);
    Q_INVOKABLE void cancelSpeech();
    QCoro::Task<> toggleSpeakTask();
    QCoro::Task<> finishSpeechTask(bool pressEnter);
    DictationToggle &mic();

    // ---- the session and its host
    QCoro::Task<> connectOnce();
    QCoro::Task<> retry();
    QCoro::Task<> pause();
    QCoro::Task<> loadSources();
    void onLifecycle(Lifecycle state);
    // The person pressed a paste chord: this computer's clipboard goes to the host first.
    QCoro::Task<> pasteFromHere(QString chord);
    QCoro::Task<> offerClipboard();
    // One receive-statistics tick.
    QCoro::Task<> probeStats();

    // ---- pure parts
    static QString coverH264Level(const QString &sdp);
    struct Stats {
        int width = 0, height = 0, fps = 0, kbps = 0;
        QString limitation, node;
    };
    static QString liveDetail(const Stats &stats);
    static QString endedText(const QString &reason, const QString &displayName);

signals:
    void computerChanged();
    void videoSinkChanged();
    void changed();
    void sourcesChanged();
    void immersiveChanged();
    void pointerChanged();
    void speechChanged();
    // A short message over the page.
    void toast(const QString &text, int seconds);

private:
    void onState(RtcViewer *from, RtcSession::State state);
    void onChannel(RtcViewer *from, RtcDataChannel *channel);
    void onHostMessage(const QString &text);
    void onHostHello(const Json &message);
    void onHostStats(const Json &message);
    void onHostNotice(const Json &message);
    void onHostClip(const Json &message);
    void onHostClipImage(const Json &message);
    void sayHello();
    void lost();
    // Gives the connection the grace to come back before it counts as lost.
    void holdOn();
    void endedByHost(const std::optional<QString> &reason);
    void releaseSession();
    void startStatsProbe();
    void resetStatsProbe();
    void adoptFrameShape(QSize size);
    QCoro::Task<> sendChunked(QList<Json> messages);
    void setWindowFullScreen(bool on);
    void say(const QString &text, int seconds = 3) { emit toast(text, seconds); }
    QString displayName() const;
    void set(bool live, bool ended, const QString &status);

    CloudComputer _computer;
    Signalling _signalling;
    Clipboard _clipboard;
    RtcViewerFactory _viewerFactory;
    std::unique_ptr<RtcViewer> _peer;
    QPointer<RtcDataChannel> _control, _motion;
    QPointer<QObject> _sink;
    RemoteInputSender _sender;
    RemotePointer _pointer;
    RemoteTouchLayer _touch;
    QSizeF _area;
    QString _sessionId;
    QString _status = QStringLiteral("Connecting…");
    bool _live = false, _ended = false, _reconnecting = false, _hostEnded = false, _disposed = false, _started = false;
    bool _helloSent = false;
    int _retries = 0;
    int _frameWidth = 0, _frameHeight = 0;
    std::optional<RtcSession::State> _peerState;
    // Whether the host has this connection's answer (it cannot answer the viewer's checks before).
    bool _answerHanded = false;
    platform::TimerHandle _graceTimer, _retryTimer, _statsTimer, _idleTimer, _backgroundTimer, _hideTimer;
    bool _pausedInBackground = false;
    platform::Timestamp _lastActivity;

    // sources
    QList<ScreenSource> _sources;
    std::optional<QString> _sourceId;

    // statistics
    Stats _stats;
    qint64 _prevFrames = 0, _prevBytesForRate = 0, _prevBytesForStall = 0;
    int _stallCount = 0;
    QString _lastLim;
    int _limRepeats = 0;
    QString _hostStatsKey;

    // clipboard and notices
    std::optional<QString> _lastClip;
    PictureAssembler _clipImages;
    QString _lastNotice;
    platform::Timestamp _lastNoticeAt = platform::Timestamp::fromMicros(0);

    // immersive view
    bool _immersive = false, _controlsShown = true, _windowFullScreen = false;

    // speech
    bool _speaking = false, _finishing = false;
    QString _speechText;
    std::shared_ptr<SpeechToText> _speechEngine;
    DictationToggle *_mic = nullptr;
    std::unique_ptr<RemoteTyping> _typing;
};

} // namespace qh
