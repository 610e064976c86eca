#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <qcorotask.h>
#include "features/cloud_screen/remote_input_sender.h"
#include "platform/time/clock.h"
#include "services/cloud/cloud_computers.h"
#include "services/screen_share/rtc_session.h"

class QVideoSink;

namespace qh {

// The remote screen viewer's one controller: opens a session on another of the person's
// computers through the server's relay, answers its offer, shows its video, follows the
// connection (unstable, lost, ended by the host, reconnects) and sends the person's input.
class CloudScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap computer READ computerMap WRITE setComputerMap NOTIFY computerChanged)
    Q_PROPERTY(QString title READ title NOTIFY computerChanged)
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool ended READ ended NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY changed)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY changed)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY changed)
public:
    // How the viewer reaches the host; by default through CloudComputers.
    struct Signalling {
        std::function<QCoro::Task<ScreenOffer>(CloudComputer, int maxSize)> open;
        std::function<QCoro::Task<>(CloudComputer, QString sessionId, QString answer)> answer;
        std::function<QCoro::Task<>(CloudComputer, QString sessionId)> close;
    };

    explicit CloudScreenController(QObject *parent = nullptr);
    ~CloudScreenController() override;
    void setSignalling(Signalling s) { _signalling = std::move(s); }
    void setViewerFactory(RtcViewerFactory f) { _viewerFactory = std::move(f); }
    void setComputer(CloudComputer computer);
    // What the person calls the computer; by default the node nicknames.
    void setDisplayName(std::function<QString(const CloudComputer &)> f) { _displayName = std::move(f); }

    QVariantMap computerMap() const { return _computer.toMap(); }
    void setComputerMap(const QVariantMap &map);
    QString title() const;
    QObject *videoSink() const;
    void setVideoSink(QObject *sink);
    bool live() const { return _live; }
    bool ended() const { return _ended; }
    bool reconnecting() const { return _reconnecting; }
    QString status() const { return _status; }
    QString statusLine() const;
    QString panelTitle() const;
    QString panelSubtitle() const;
    int frameWidth() const { return _frameWidth; }
    int frameHeight() const { return _frameHeight; }
    const QString &sessionId() const { return _sessionId; }

    // Opens the first session (the page was shown).
    Q_INVOKABLE void start();
    // The panel's Reconnect.
    Q_INVOKABLE void reconnect();
    // The page goes away: the session is released and closed on the host.
    Q_INVOKABLE void dispose();
    // Pointer at fractions of the picture: action 0 press, 1 release, 2 move; X button numbers.
    Q_INVOKABLE void pointer(double x, double y, int action, int button = 1);
    Q_INVOKABLE void scroll(double x, double y, double dy, double dx = 0);
    Q_INVOKABLE void key(int code);
    Q_INVOKABLE void typeText(const QString &text);
    // A key pressed over the picture: true when it went to the remote computer.
    Q_INVOKABLE bool keyPressed(int qtKey, const QString &text, int modifiers);

    QCoro::Task<> connectOnce();
    QCoro::Task<> retry();

    // ---- pure parts
    static QString coverH264Level(const QString &sdp);
    // The wire's key code of a Qt key; 0 for a key that goes as text or not at all.
    static int remoteKeyOf(int qtKey);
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

private:
    void onState(RtcViewer *from, RtcSession::State state);
    void onChannel(RtcViewer *from, RtcDataChannel *channel);
    void onHostMessage(const QString &text);
    void lost();
    void sayHello();
    void endedByHost(const QString &reason);
    void releaseSession();
    QString displayName() const;
    void set(bool live, bool ended, const QString &status);

    CloudComputer _computer;
    Signalling _signalling;
    RtcViewerFactory _viewerFactory;
    std::function<QString(const CloudComputer &)> _displayName;
    std::unique_ptr<RtcViewer> _peer;
    QPointer<RtcDataChannel> _control, _motion;
    QPointer<QVideoSink> _sink;
    RemoteInputSender _sender;
    QString _sessionId;
    QString _status = QStringLiteral("Connecting…");
    bool _live = false, _ended = false, _reconnecting = false, _hostEnded = false, _disposed = false, _started = false;
    bool _helloSent = false;
    int _retries = 0;
    int _frameWidth = 0, _frameHeight = 0;
    Stats _stats;
    std::optional<RtcSession::State> _peerState;
    platform::TimerHandle _graceTimer, _retryTimer;
};

} // namespace qh
