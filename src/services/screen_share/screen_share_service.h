#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/screen_share/remote_input.h"
#include "services/screen_share/remote_input_protocol.h"
#include "services/screen_share/rtc_session.h"

namespace qh {

// The share this computer is hosting.
struct RemoteSession {
    QString sessionId;
    QString sourceName;
    platform::Timestamp startedAt;
};

// Makes this computer a host of remote screen sessions: lists its screens, opens a session
// for one (capture, peer connection, offer), takes the viewer's answer, replays the viewer's
// input, keeps the two clipboards in step and ends sessions. One per process.
class ScreenShareService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sharing READ sharing NOTIFY sessionChanged)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY sessionChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sessionChanged)
    Q_PROPERTY(qint64 startedAtMs READ startedAtMs NOTIFY sessionChanged)
    Q_PROPERTY(bool needsAccessibility READ needsAccessibility WRITE setNeedsAccessibility NOTIFY needsAccessibilityChanged)
public:
    static constexpr auto LinkLimit = std::chrono::seconds(45);
    static constexpr auto RelinkLimit = std::chrono::seconds(12);
    static constexpr auto IdleCheck = std::chrono::seconds(60);
    static constexpr auto IdleLimit = std::chrono::minutes(30);
    static constexpr auto GatherLimit = std::chrono::seconds(4);
    // The longest a "bye" holds the connection open for the viewer to read it.
    static constexpr auto ByeLimit = std::chrono::seconds(5);
    // The "bye" reason when the shared screen or window went away.
    static constexpr const char *SourceClosedReason = "source_closed";
    static constexpr auto SourceCheck = std::chrono::seconds(1);
    static constexpr auto ClipboardCheck = std::chrono::milliseconds(500);
    static constexpr auto FirstStats = std::chrono::milliseconds(800);
    static constexpr auto StatsEvery = std::chrono::seconds(2);
    static constexpr int OpenKbps = 4000;

    static ScreenShareService &instance();
    ScreenShareService();
    ~ScreenShareService() override;

    // Why a viewer's input would be dropped now; `fresh` skips the short cache.
    InputBlockerKind inputBlockerKind(bool fresh = false) {
        if (fresh) input().recheck();
        return input().inputBlockerKind();
    }

    // ---- seams: the media engine and the input layer
    void setRtcFactory(RtcSessionFactory factory) { _factory = std::move(factory); }
    void setInput(std::unique_ptr<RemoteInput> input) { _input = std::move(input); }
    // Screens as (id, name, geometry in pixels, primary); by default this display's screens.
    struct Screen {
        QString id;
        QString name;
        QRect geometry;
        bool primary = false;
    };
    void setScreensForTesting(std::function<QList<Screen>()> screens) { _screens = std::move(screens); }
    // This computer's clipboard as plain text, with a count that grows at every change; by
    // default the system's.
    struct Clipboard {
        std::function<std::optional<QString>()> text;
        std::function<bool(const QString &)> setText;
        std::function<quint64()> changeCount;
    };
    void setClipboard(Clipboard clipboard) { _clipboard = std::move(clipboard); }
    // The ICE servers a session offers; by default the product server's, else a public STUN server.
    void setIceServersForTesting(std::function<QCoro::Task<Json>()> ice) { _ice = std::move(ice); }
    // The focus probe; the accessibility bus's unless a test gives its own.
    void setFocusProbeForTesting(std::function<QCoro::Task<std::optional<bool>>()> probe) { _focusProbe = std::move(probe); }
    // After a release or a Tab, the focus is looked at once things settle.
    static constexpr std::chrono::milliseconds FocusProbeDelay{220};

    // ---- the set-up calls
    Json sources();
    // Throws std::runtime_error with the text for the viewer.
    QCoro::Task<Json> open(int fps, std::optional<QString> sourceId = std::nullopt, int maxSize = 1920);
    QCoro::Task<> answer(QString sessionId, QString sdp);
    void close(const QString &sessionId, std::optional<QString> reason = std::nullopt);
    Q_INVOKABLE void stop(const QString &sessionId) { close(sessionId, QStringLiteral("owner")); }
    void closeAll();
    // The host's diagnostic, reported in "[screenshare-selftest] " log lines.
    QCoro::Task<> selfTest();
    // The device tools "android_screen_sources", "_open", "_answer" and "_close": their results.
    QCoro::Task<Json> runTool(QString tool, Json arguments);

    // ---- observable state
    const std::optional<RemoteSession> &session() const { return _session; }
    bool sharing() const { return _session.has_value(); }
    QString sessionId() const { return _session ? _session->sessionId : QString(); }
    QString sourceName() const { return _session ? _session->sourceName : QString(); }
    qint64 startedAtMs() const { return _session ? _session->startedAt.millis() : 0; }
    bool needsAccessibility() const { return _needsAccessibility; }
    void setNeedsAccessibility(bool on);
    int sessionCount() const { return int(_sessions.size()); }

    // ---- pure parts
    static double downscaleFor(int longest, int maxSize);
    static QString screenLabel(const QString &name, int index, std::optional<QSize> size, bool primary);
    static Json fallbackIceServers();
    // The viewer's "stats" message from a sample's reports.
    struct StatsSample {
        std::optional<QString> path;
        bool hasVideo = false;
        int fps = 0, width = 0, height = 0;
        qint64 bytesSent = 0;
        QString limitation, encoder;
        std::optional<qint64> rttMs;
    };
    static StatsSample readStats(const Json &reports);
    // Hands one data-channel message of a session to the input side.
    void onInput(const QString &sessionId, const QString &text, bool reliable = true);

signals:
    void sessionChanged();
    void needsAccessibilityChanged();

private:
    struct Session;
    std::shared_ptr<Session> find(const QString &id) const;
    RemoteInput &input();
    QCoro::Task<Json> iceServers();
    void sayHello(const std::shared_ptr<Session> &s);
    void sendTo(const std::shared_ptr<Session> &s, const Json &message);
    void onState(const QString &id, RtcSession::State state);
    void startStats(const std::shared_ptr<Session> &s);
    QCoro::Task<> sampleStats(QString id);
    void apply(const std::shared_ptr<Session> &s, const Json &message);
    void afterBusy(const QString &id);
    QCoro::Task<> applyClip(QString id, Json message);
    void onViewerHello(const std::shared_ptr<Session> &s, const Json &message);
    void openMotion(const std::shared_ptr<Session> &s);
    void watchClipboard();
    void checkClipboard();
    void stopClipboardWatchIfUnused();
    void reportBlocker(const std::shared_ptr<Session> &s);
    void probeFocusSoon(const std::shared_ptr<Session> &s);
    QCoro::Task<> tellFocus(QString id);
    void setSession(std::optional<RemoteSession> session);

    RtcSessionFactory _factory;
    std::unique_ptr<RemoteInput> _input;
    std::function<QList<Screen>()> _screens;
    std::function<QCoro::Task<Json>()> _ice;
    std::function<QCoro::Task<std::optional<bool>>()> _focusProbe;
    std::map<QString, std::shared_ptr<Session>> _sessions;
    std::optional<RemoteSession> _session;
    bool _needsAccessibility = false;
    std::optional<Json> _iceCache;
    std::optional<platform::Timestamp> _iceCachedAt;
    platform::TimerHandle _clipWatch;
    bool _clipWatching = false;
    quint64 _clipSeq = 0;
    quint64 _clipChanges = 0;
    std::optional<QString> _lastClip;
    Clipboard _clipboard;
    bool _clipChecking = false;
    std::int64_t _lastIdMicros = 0;
};

} // namespace qh
