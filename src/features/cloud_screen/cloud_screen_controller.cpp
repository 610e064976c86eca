#include "features/cloud_screen/cloud_screen_controller.h"
#include <QDebug>
#include <QRegularExpression>
#include <QVideoSink>
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "services/cloud/node_nicknames.h"
#include "services/screen_share/gst_rtc.h"
#include "services/screen_share/remote_input_protocol.h"

namespace qh {

using namespace std::chrono_literals;

namespace {
const char *const kTag = "[cloud-screen]";
constexpr auto GatherLimit = 6s;
constexpr auto Grace = 8s;
constexpr auto RetryStep = 700ms;
constexpr auto CloseLimit = 6s;

platform::Micros micros(std::chrono::milliseconds d) { return std::chrono::duration_cast<platform::Micros>(d); }

QString stateName(RtcSession::State s) {
    switch (s) {
    case RtcSession::State::New: return QStringLiteral("new");
    case RtcSession::State::Connecting: return QStringLiteral("connecting");
    case RtcSession::State::Connected: return QStringLiteral("connected");
    case RtcSession::State::Disconnected: return QStringLiteral("disconnected");
    case RtcSession::State::Failed: return QStringLiteral("failed");
    case RtcSession::State::Closed: return QStringLiteral("closed");
    }
    return {};
}
} // namespace

CloudScreenController::CloudScreenController(QObject *parent) : QObject(parent) {
    _signalling.open = [](CloudComputer c, int maxSize) { return CloudComputers::instance().screenOpen(std::move(c), maxSize); };
    _signalling.answer = [](CloudComputer c, QString id, QString answer) {
        return CloudComputers::instance().screenAnswer(std::move(c), std::move(id), std::move(answer));
    };
    _signalling.close = [](CloudComputer c, QString id) { return CloudComputers::instance().screenClose(std::move(c), std::move(id)); };
    _viewerFactory = gst_rtc::viewerFactory();
}

CloudScreenController::~CloudScreenController() { dispose(); }

void CloudScreenController::setComputer(CloudComputer computer) {
    _computer = std::move(computer);
    emit computerChanged();
}

void CloudScreenController::setComputerMap(const QVariantMap &map) {
    CloudComputer c;
    c.node = map.value(QStringLiteral("node")).toString();
    c.nodeId = map.value(QStringLiteral("nodeId")).toString();
    c.nodeIds = map.value(QStringLiteral("nodeIds")).toStringList();
    c.kind = map.value(QStringLiteral("kind")).toString();
    c.name = map.value(QStringLiteral("name")).toString();
    if (map.contains(QStringLiteral("state"))) c.state = map.value(QStringLiteral("state")).toString();
    c.inUse = map.value(QStringLiteral("inUse")).toBool();
    setComputer(std::move(c));
}

QString CloudScreenController::displayName() const {
    if (_displayName) return _displayName(_computer);
    if (NodeNicknames *nicknames = NodeNicknames::instance()) return nicknames->display(_computer.node, _computer.name);
    return _computer.name.isEmpty() ? _computer.node : _computer.name;
}

QString CloudScreenController::title() const { return displayName(); }

QObject *CloudScreenController::videoSink() const { return _sink; }

void CloudScreenController::setVideoSink(QObject *sink) {
    _sink = qobject_cast<QVideoSink *>(sink);
    if (_peer) _peer->setVideoSink(_sink);
    emit videoSinkChanged();
}

QString CloudScreenController::statusLine() const {
    if (!_status.isEmpty()) return _status;
    if (_live) {
        Stats s = _stats;
        if (s.node.isEmpty()) s.node = _computer.node;
        return liveDetail(s);
    }
    return QStringLiteral("Connecting…");
}

QString CloudScreenController::panelTitle() const {
    if (!_live && !_ended) return QStringLiteral("Opening ") + displayName();
    return _status.isEmpty() ? QStringLiteral("Disconnected") : _status;
}

QString CloudScreenController::panelSubtitle() const {
    if (!_live && !_ended) return QStringLiteral("Setting up a private connection");
    return QStringLiteral("The session ended. You can pick it up where you left off.");
}

void CloudScreenController::set(bool live, bool ended, const QString &status) {
    _live = live;
    _ended = ended;
    _status = status;
    emit changed();
}

// ---- pure parts

QString CloudScreenController::coverH264Level(const QString &sdp) { return raiseH264Level(sdp); }

int CloudScreenController::remoteKeyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Up: return 19;
    case Qt::Key_Down: return 20;
    case Qt::Key_Left: return 21;
    case Qt::Key_Right: return 22;
    case Qt::Key_Tab: return RemoteKeys::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return RemoteKeys::Enter;
    case Qt::Key_Backspace: return 67;
    case Qt::Key_PageUp: return 92;
    case Qt::Key_PageDown: return 93;
    case Qt::Key_Escape: return 111;
    case Qt::Key_Delete: return 112;
    case Qt::Key_Home: return 122;
    case Qt::Key_End: return 123;
    case Qt::Key_Insert: return 124;
    default: break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 131 + (qtKey - Qt::Key_F1);
    return 0;
}

bool CloudScreenController::keyPressed(int qtKey, const QString &text, int modifiers) {
    if (!_live) return false;
    if (const int code = remoteKeyOf(qtKey)) {
        key(code);
        return true;
    }
    // Chords stay with this computer's shortcuts; plain characters go over as text.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    typeText(text);
    return true;
}

QString CloudScreenController::liveDetail(const Stats &s) {
    QStringList parts{QStringLiteral("Live")};
    if (s.width > 0 && s.height > 0) parts << QStringLiteral("%1×%2").arg(s.width).arg(s.height);
    if (s.fps > 0) parts << QStringLiteral("%1 fps").arg(s.fps);
    if (s.kbps > 0)
        parts << (s.kbps < 1000 ? QStringLiteral("%1 kbps").arg(s.kbps) : QStringLiteral("%1 Mbps").arg(QString::number(s.kbps / 1000.0, 'f', 1)));
    if (s.limitation == QLatin1String("bandwidth")) parts << QStringLiteral("slow connection");
    else if (s.limitation == QLatin1String("cpu")) parts << QStringLiteral("computer busy");
    else parts << s.node;
    return parts.join(QStringLiteral("  ·  "));
}

QString CloudScreenController::endedText(const QString &reason, const QString &name) {
    if (reason == QLatin1String("replaced")) return QStringLiteral("Opened on another device");
    if (reason == QLatin1String("idle")) return QStringLiteral("Paused to save data. Reconnect when you need it.");
    return QStringLiteral("The session was ended on ") + name;
}

// ---- the session

void CloudScreenController::start() {
    if (_started || _disposed) return;
    _started = true;
    platform::fireAndForget(connectOnce(), QStringLiteral("cloud-screen connect"));
}

QCoro::Task<> CloudScreenController::connectOnce() {
    QPointer self(this);
    try {
        const int maxSize = _computer.isDesktop() ? 1920 : 1280;
        QCoro::Task<ScreenOffer> opening = _signalling.open(_computer, maxSize);
        const ScreenOffer offer = co_await std::move(opening);
        if (!self || _disposed) {
            if (self) platform::fireAndForget(_signalling.close(_computer, offer.sessionId), QStringLiteral("cloud-screen close"));
            co_return;
        }
        _sessionId = offer.sessionId;
        _frameWidth = int(offer.width);
        _frameHeight = int(offer.height);
        if (!_viewerFactory) throw std::runtime_error("this computer cannot show a remote screen: " + gst_rtc::missingForViewer().join(", ").toStdString());
        std::unique_ptr<RtcViewer> peer = _viewerFactory(offer.iceServers);
        if (!peer) throw std::runtime_error("the video engine did not start");
        RtcViewer *raw = peer.get();
        _peer = std::move(peer);
        _peer->setVideoSink(_sink);
        connect(raw, &RtcViewer::stateChanged, this, [this, raw](RtcSession::State s) { onState(raw, s); });
        connect(raw, &RtcViewer::dataChannel, this, [this, raw](RtcDataChannel *ch) { onChannel(raw, ch); });
        connect(raw, &RtcViewer::frameSizeChanged, this, [this](QSize size) {
            if (size.width() < 1 || size.height() < 1) return;
            _frameWidth = size.width();
            _frameHeight = size.height();
            emit changed();
        });
        QCoro::Task<QString> answering = raw->answer(offer.offer, GatherLimit);
        const QString local = co_await std::move(answering);
        if (!self || _disposed || _peer.get() != raw) co_return;
        if (local.isEmpty()) throw std::runtime_error("no local description");
        const QString answer = coverH264Level(local);
        QCoro::Task<> handing = _signalling.answer(_computer, _sessionId, answer);
        co_await std::move(handing);
        if (!self || _disposed) co_return;
        if (!_live) set(false, false, QStringLiteral("Waiting for video…"));
    } catch (...) {
        if (!self || _disposed) co_return;
        set(false, true, QStringLiteral("Could not open the screen: ") + platform::errorText(std::current_exception()));
    }
}

void CloudScreenController::onState(RtcViewer *from, RtcSession::State state) {
    if (_disposed || from != _peer.get()) return;
    _peerState = state;
    qDebug().noquote() << kTag << "connection" << stateName(state);
    switch (state) {
    case RtcSession::State::Closed:
    case RtcSession::State::Failed: lost(); break;
    case RtcSession::State::Disconnected: {
        if (_live) set(true, false, QStringLiteral("Connection unstable, holding on…"));
        QPointer self(this);
        _graceTimer.cancel();
        _graceTimer = platform::Clock::current().singleShot(micros(Grace), [self] {
            if (self) self->lost();
        });
        break;
    }
    case RtcSession::State::Connected:
        _graceTimer.cancel();
        _retries = 0;
        set(true, false, QString());
        break;
    case RtcSession::State::New:
    case RtcSession::State::Connecting: break;
    }
}

void CloudScreenController::onChannel(RtcViewer *from, RtcDataChannel *channel) {
    qDebug().noquote() << kTag << (channel->label() == remote_protocol::Motion ? "motion" : "control") << "channel"
                       << channel->label() << (channel->isOpen() ? "open" : "opening");
    if (from != _peer.get()) return;
    if (channel->label() == remote_protocol::Motion) {
        _motion = channel;
        _sender.setMotion(channel);
        return;
    }
    _control = channel;
    _sender.setChannels(_control, _motion);
    connect(channel, &RtcDataChannel::message, this, [this](const QString &text) { onHostMessage(text); });
    connect(channel, &RtcDataChannel::opened, this, [this] {
        qDebug().noquote() << kTag << "control channel open";
        sayHello();
    });
    // The host's own hello may pass before the channel reaches here: the viewer speaks first.
    sayHello();
    connect(channel, &RtcDataChannel::closed, this, [this, channel, from] {
        qDebug().noquote() << kTag << "control channel closed";
        if (_disposed || channel != _control || from != _peer.get()) return;
        if (_peerState == RtcSession::State::Connected) endedByHost(QString());
        else lost();
    });
}

void CloudScreenController::onHostMessage(const QString &text) {
    const std::optional<Json> message = parseRemoteMessage(text);
    if (!message) return;
    const QString t = json::string(*message, "t");
    if (t == QLatin1String("hello")) {
        _sender.setHostCaps(RemoteCaps::parse(json::valueOf(*message, "caps")));
        sayHello();
    } else if (t == QLatin1String("stats")) {
        _stats.fps = int(json::roundedInt(json::member(*message, "fps")).value_or(0));
        _stats.kbps = int(json::roundedInt(json::member(*message, "kbps")).value_or(0));
        _stats.width = int(json::roundedInt(json::member(*message, "w")).value_or(0));
        _stats.height = int(json::roundedInt(json::member(*message, "h")).value_or(0));
        _stats.limitation = json::string(*message, "lim");
        emit changed();
    } else if (t == QLatin1String("bye")) {
        const QString reason = json::string(*message, "reason");
        endedByHost(reason.isEmpty() ? QStringLiteral("owner") : reason);
    }
}

// The viewer's hello, once a session: what it takes of the host.
void CloudScreenController::sayHello() {
    if (_helloSent || !_control || !_control->isOpen()) return;
    _helloSent = true;
    _control->send(QStringLiteral(R"({"t":"hello","caps":["stats"]})"));
}

void CloudScreenController::lost() {
    _graceTimer.cancel();
    if (_disposed || _reconnecting || _hostEnded) return;
    set(false, true, QStringLiteral("Connection lost"));
    if (_retries >= 2) return;
    ++_retries;
    QPointer self(this);
    _retryTimer = platform::Clock::current().singleShot(micros(RetryStep * _retries), [self] {
        if (self && !self->_disposed && !self->_live && !self->_reconnecting && !self->_hostEnded)
            platform::fireAndForget(self->retry(), QStringLiteral("cloud-screen retry"));
    });
}

void CloudScreenController::endedByHost(const QString &reason) {
    // An "idle" bye followed by the channel closing keeps the first text.
    if (_hostEnded) return;
    _hostEnded = true;
    _graceTimer.cancel();
    set(false, true, endedText(reason, displayName()));
}

void CloudScreenController::reconnect() {
    _retries = 0;
    platform::fireAndForget(retry(), QStringLiteral("cloud-screen retry"));
}

QCoro::Task<> CloudScreenController::retry() {
    if (_reconnecting || _disposed) co_return;
    _hostEnded = false;
    _reconnecting = true;
    set(false, false, QStringLiteral("Reconnecting…"));
    _graceTimer.cancel();
    const QString id = std::exchange(_sessionId, QString());
    releaseSession();
    QPointer self(this);
    if (!id.isEmpty()) {
        try {
            QCoro::Task<> closing = platform::withTimeout(_signalling.close(_computer, id), CloseLimit);
            co_await std::move(closing);
        } catch (...) {
        }
    }
    if (!self) co_return;
    if (_disposed) {
        _reconnecting = false;
        co_return;
    }
    set(false, false, QStringLiteral("Connecting…"));
    QCoro::Task<> connecting = connectOnce();
    co_await std::move(connecting);
    if (!self) co_return;
    _reconnecting = false;
    emit changed();
}

void CloudScreenController::releaseSession() {
    _sender.release();
    if (_motion) _motion->close();
    if (_control) _control->close();
    _control = nullptr;
    _motion = nullptr;
    _helloSent = false;
    if (_peer) {
        _peer->setVideoSink(nullptr);
        _peer->close();
        // The viewer goes after the events it may still be delivering.
        _peer.release()->deleteLater();
    }
    _peerState.reset();
}

void CloudScreenController::dispose() {
    if (_disposed) return;
    _disposed = true;
    _graceTimer.cancel();
    _retryTimer.cancel();
    const QString id = std::exchange(_sessionId, QString());
    releaseSession();
    if (!id.isEmpty() && _signalling.close) platform::fireAndForget(_signalling.close(_computer, id), QStringLiteral("cloud-screen close"));
}

// ---- input

void CloudScreenController::pointer(double x, double y, int action, int button) {
    if (!_live) return;
    Json m{{"t", "touch"}, {"a", action}, {"x", std::clamp(x, 0.0, 1.0)}, {"y", std::clamp(y, 0.0, 1.0)}, {"b", button}};
    if (action == RemoteTouch::Move) _sender.move(std::move(m));
    else _sender.send(std::move(m));
}

void CloudScreenController::scroll(double x, double y, double dy, double dx) {
    if (!_live) return;
    _sender.send(Json{{"t", "scroll"}, {"x", std::clamp(x, 0.0, 1.0)}, {"y", std::clamp(y, 0.0, 1.0)}, {"dy", dy}, {"dx", dx}});
}

void CloudScreenController::key(int code) {
    if (_live) _sender.key(code);
}

void CloudScreenController::typeText(const QString &text) {
    if (_live && !text.isEmpty()) _sender.send(Json{{"t", "text"}, {"text", toStd(text)}});
}

} // namespace qh
