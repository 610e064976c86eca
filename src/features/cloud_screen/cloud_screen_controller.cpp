/*
 * Runs the viewer's side of one remote screen session at a time: it opens the session through the
 * signalling calls, answers the offer with a video viewer, and passes input and clipboard over the
 * data channels. connectOnce builds a session, releaseSession takes it down, and retry does both
 * in turn. Events from the viewer, the host, the timers and the app's lifecycle end in set(),
 * lost() or endedByHost(), which decide the text shown and whether another try follows. Coroutines
 * and timer callbacks may outlive a session or this object, so they check a QPointer, the disposed
 * flag or the viewer's identity before touching state.
 */
#include "features/cloud_screen/cloud_screen_controller.h"
#include "features/cloud_screen/cloud_screen_controller_detail.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include "kit/core/desktop_window_service.h"
#include "kit/core/shell_immersive.h"
#include "features/cloud_screen/remote_typing.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/media/media_engine.h"
#include "platform/registry/registry.h"
#include "services/cloud/node_nicknames.h"
#include "services/screen_share/gst_rtc.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "common/widgets/full_bleed_policy.h"

namespace qh {

using namespace std::chrono_literals;

namespace {
using cloud_screen_detail::kTag;
// The longest the viewer may take to produce its local answer, which connectOnce waits for before
// the host hears anything.
constexpr auto GatherLimit = 6s;
// How long a disconnected or early-failed connection may recover before it counts as lost.
constexpr auto Grace = 8s;
// Multiplied by the number of the try: 700 ms before the first automatic reopening, 1400 ms before
// the second.
constexpr auto RetryStep = 700ms;
// Bounds the wait for the old session's close in retry, so a server that does not answer cannot
// hold up the new session.
constexpr auto CloseLimit = 6s;

using cloud_screen_detail::micros;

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

// The system clipboard; pictures as PNG.
CloudScreenController::Clipboard systemClipboard() {
    CloudScreenController::Clipboard c;
    c.text = []() -> std::optional<QString> {
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
        if (!data || !data->hasText()) return std::nullopt;
        return data->text();
    };
    c.setText = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    c.readPng = []() -> QCoro::Task<std::optional<QByteArray>> {
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
        if (!data) co_return std::nullopt;
        // PNG bytes already on the clipboard are passed on as they are; only other picture formats
        // go through decoding and encoding again.
        if (data->hasFormat(QStringLiteral("image/png"))) {
            const QByteArray png = data->data(QStringLiteral("image/png"));
            if (!png.isEmpty()) co_return png;
        }
        if (!data->hasImage()) co_return std::nullopt;
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull()) co_return std::nullopt;
        // Encoding a large picture takes a while: off the UI thread, sharing nothing.
        const auto encode = [image] {
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            return image.save(&buffer, "PNG") ? out : QByteArray();
        };
        const QByteArray png = co_await QtConcurrent::run(encode);
        if (png.isEmpty()) co_return std::nullopt;
        co_return png;
    };
    c.writePng = [](QByteArray png) -> QCoro::Task<bool> {
        // Bytes that are not a PNG are refused before the clipboard is touched, so its present
        // content stays.
        if (!isPng(png)) co_return false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard) co_return false;
        auto *data = new QMimeData;
        // The picture is offered both as raw PNG and as a decoded image, so programs that take
        // either form can paste it. The clipboard takes ownership of the QMimeData.
        data->setData(QStringLiteral("image/png"), png);
        data->setImageData(QImage::fromData(png, "PNG"));
        clipboard->setMimeData(data);
        co_return true;
    };
    return c;
}
} // namespace

// The touch callbacks work out the video rectangle at the time of each gesture, so a changed view
// area or frame shape counts at once.
CloudScreenController::CloudScreenController(QObject *parent)
    : QObject(parent), _pointer(_sender, [this] { emit pointerChanged(); }),
      _touch(RemoteTouchLayer::Callbacks{
          [this](QPointF d) { _pointer.cursorBy(d, RemotePointer::videoRect(_area, _frameWidth, _frameHeight).size()); },
          [this](int b) { _pointer.clickRemote(b); }, [this] { _pointer.dragStart(); }, [this] { _pointer.dragEnd(); },
          [this](double v, double h) { _pointer.touchScroll(v, h); }, [this](double s, QPointF) { _pointer.pinch(s); }}) {
    _signalling.open = [](CloudComputer c, int maxSize, std::optional<QString> sourceId) {
        return CloudComputers::instance().screenOpen(std::move(c), maxSize, 30, std::move(sourceId));
    };
    _signalling.answer = [](CloudComputer c, QString id, QString answer) {
        return CloudComputers::instance().screenAnswer(std::move(c), std::move(id), std::move(answer));
    };
    _signalling.close = [](CloudComputer c, QString id) { return CloudComputers::instance().screenClose(std::move(c), std::move(id)); };
    _signalling.sources = [](CloudComputer c) { return CloudComputers::instance().screenSources(std::move(c)); };
    _clipboard = systemClipboard();
    _viewerFactory = gst_rtc::viewerFactory();
    _lastActivity = platform::now();
    QPointer self(this);
    // The idle check runs for the life of the object but acts only while live. The later of the
    // last activity and the last input sent counts, so either one keeps the session open.
    _idleTimer = platform::Clock::current().periodic(micros(IdleCheck), [self] {
        if (!self || !self->_live) return;
        const qint64 last = std::max(self->_lastActivity.micros(), self->_sender.lastInput().micros());
        if (platform::now().micros() - last > micros(IdleLimit).count())
            platform::fireAndForget(self->pause(), QStringLiteral("cloud-screen pause"));
    });
    // The cast gives null when the application has no GUI part; then no lifecycle events arrive
    // here.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            switch (s) {
            case Qt::ApplicationActive: onLifecycle(Lifecycle::Resumed); break;
            case Qt::ApplicationInactive: onLifecycle(Lifecycle::Inactive); break;
            case Qt::ApplicationHidden: onLifecycle(Lifecycle::Hidden); break;
            case Qt::ApplicationSuspended: onLifecycle(Lifecycle::Paused); break;
            }
        });
    if (DesktopWindowService *window = DesktopWindowService::registered())
        connect(window, &DesktopWindowService::windowStateChanged, this, [this, window] {
            // Acts only when the window left full screen while this view still held it so, for
            // instance through the system's own controls.
            if (window->isFullScreen() || !_windowFullScreen || _disposed) return;
            // Cleared first, so that setImmersive(false) restores the shell without asking the
            // window to leave full screen a second time.
            _windowFullScreen = false;
            setImmersive(false);
        });
    // The viewer is laid out edge to edge while it is open.
    FullBleedPolicy::enter();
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
    // A map without a state leaves the default of CloudComputer in place, which an empty string
    // would overwrite.
    if (map.contains(QStringLiteral("state"))) c.state = map.value(QStringLiteral("state")).toString();
    c.inUse = map.value(QStringLiteral("inUse")).toBool();
    setComputer(std::move(c));
}

// Without a nickname store the computer's own name is shown, and its node when that name is empty.
QString CloudScreenController::displayName() const {
    if (NodeNicknames *nicknames = NodeNicknames::instance()) return nicknames->display(_computer.node, _computer.name);
    return _computer.name.isEmpty() ? _computer.node : _computer.name;
}

QString CloudScreenController::title() const { return displayName(); }

QObject *CloudScreenController::videoSink() const { return _sink; }

void CloudScreenController::setVideoSink(QObject *sink) {
    // An object that is no usable video sink is stored as null. A viewer that is already running
    // gets the new sink at once; otherwise connectOnce hands it over when the viewer is made.
    _sink = media::videoSinkOf(sink) ? sink : nullptr;
    if (_peer) _peer->setVideoSink(media::videoSinkOf(_sink));
    emit videoSinkChanged();
}

// A non-empty status wins even while live, so a warning such as an unstable connection covers the
// figures until it is cleared.
QString CloudScreenController::statusLine() const {
    if (!_status.isEmpty()) return _status;
    if (_live) {
        Stats s = _stats;
        s.node = _computer.node;
        return liveDetail(s);
    }
    return QStringLiteral("Connecting…");
}

QString CloudScreenController::panelTitle() const {
    if (opening()) return QStringLiteral("Opening ") + displayName();
    return _status.isEmpty() ? QStringLiteral("Disconnected") : _status;
}

QString CloudScreenController::panelSubtitle() const {
    if (_reconnecting) return QStringLiteral("Reopening the session");
    if (opening()) return QStringLiteral("Setting up a private connection");
    return QStringLiteral("The session ended. You can pick it up where you left off.");
}

QVariantList CloudScreenController::sourcesList() const {
    QVariantList out;
    for (const ScreenSource &s : _sources) {
        QVariantMap m{{QStringLiteral("id"), s.id}, {QStringLiteral("label"), s.label}, {QStringLiteral("type"), s.type},
                      {QStringLiteral("primary"), s.primary}, {QStringLiteral("isScreen"), s.type == QLatin1String("screen")}};
        m.insert(QStringLiteral("left"), double(s.left.value_or(0)));
        m.insert(QStringLiteral("top"), double(s.top.value_or(0)));
        m.insert(QStringLiteral("width"), double(s.width.value_or(0)));
        m.insert(QStringLiteral("height"), double(s.height.value_or(0)));
        // Only a screen with a positive width and height counts as placed. Missing numbers became
        // 0 above, so without this flag an unknown position would look like a screen at the
        // origin.
        m.insert(QStringLiteral("placed"), s.type == QLatin1String("screen") && s.width.value_or(0) > 0 && s.height.value_or(0) > 0);
        out << m;
    }
    return out;
}

// Changes the three values together and signals once, so a listener does not see a new status with
// an old live flag. It signals even when nothing differs.
void CloudScreenController::set(bool live, bool ended, const QString &status) {
    _live = live;
    _ended = ended;
    _status = status;
    emit changed();
}

// ---- pure parts

QString CloudScreenController::coverH264Level(const QString &sdp) { return raiseH264Level(sdp); }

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

// Reasons not listed here, the empty one included, fall through to the general text at the end.
QString CloudScreenController::endedText(const QString &reason, const QString &name) {
    if (reason == QLatin1String("replaced")) return QStringLiteral("Opened on another device");
    if (reason == QLatin1String("idle")) return QStringLiteral("Paused to save data. Reconnect when you need it.");
    // This computer's host also ends a share whose window was closed; say so rather than that
    // someone ended it.
    if (reason == QLatin1String("source_closed")) return QStringLiteral("The shared window was closed on ") + name;
    return QStringLiteral("The session was ended on ") + name;
}

// ---- the session

void CloudScreenController::start() {
    // Only the first call connects; later sessions come from retry(), which closes the old one
    // first.
    if (_started || _disposed) return;
    _started = true;
    platform::fireAndForget(connectOnce(), QStringLiteral("cloud-screen connect"));
}

// Builds one session in a fixed order: open it, make the viewer from the offer's servers, gather
// the answer, hand it to the host. Each wait may end after dispose() or after the viewer was
// replaced, so the state is checked again before going on. Any exception becomes the ended status
// with its text and is not retried from here.
QCoro::Task<> CloudScreenController::connectOnce() {
    QPointer self(this);
    try {
        const int maxSize = _computer.isDesktop() ? 1920 : 1280;
        QCoro::Task<ScreenOffer> opening = _signalling.open(_computer, maxSize, _sourceId);
        const ScreenOffer offer = co_await std::move(opening);
        // dispose() had no session id yet if it ran during the wait, so the session that opened
        // meanwhile is closed here.
        if (!self || _disposed) {
            if (self) platform::fireAndForget(_signalling.close(_computer, offer.sessionId), QStringLiteral("cloud-screen close"));
            co_return;
        }
        _sessionId = offer.sessionId;
        // Runs beside the connecting; the video does not wait for the list of sources, and a
        // failure there does not end the session.
        platform::fireAndForget(loadSources(), QStringLiteral("cloud-screen sources"));
        _frameWidth = int(offer.width);
        _frameHeight = int(offer.height);
        _pointer.setFrame(_frameWidth, _frameHeight);
        // Thrown inside the try, so the names of the missing parts reach the person through the
        // status line.
        if (!_viewerFactory) throw std::runtime_error("this computer cannot show a remote screen: " + gst_rtc::missingForViewer().join(", ").toStdString());
        std::unique_ptr<RtcViewer> peer = _viewerFactory(offer.iceServers);
        if (!peer) throw std::runtime_error("the video engine did not start");
        // The raw pointer serves as the viewer's identity: handlers and later checks compare it
        // with _peer to tell this viewer from one that has replaced it.
        RtcViewer *raw = peer.get();
        _peer = std::move(peer);
        // Cleared before the signals are connected, so an early failure of the new viewer is not
        // judged by the previous session's answer.
        _answerHanded = false;
        _peer->setVideoSink(media::videoSinkOf(_sink));
        connect(raw, &RtcViewer::stateChanged, this, [this, raw](RtcSession::State s) { onState(raw, s); });
        connect(raw, &RtcViewer::dataChannel, this, [this, raw](RtcDataChannel *ch) { onChannel(raw, ch); });
        // The decoded size can differ from the size in the offer, and pointer positions depend on
        // the frame's shape.
        connect(raw, &RtcViewer::frameSizeChanged, this, [this, raw](QSize size) {
            if (raw == _peer.get()) adoptFrameShape(size);
        });
        QCoro::Task<QString> answering = raw->answer(offer.offer, GatherLimit);
        const QString local = co_await std::move(answering);
        // A different or missing viewer means this session was released during gathering; its
        // answer must not go out under the newer session's id.
        if (!self || _disposed || _peer.get() != raw) co_return;
        if (local.isEmpty()) throw std::runtime_error("no local description");
        const QString answer = coverH264Level(local);
        QCoro::Task<> handing = _signalling.answer(_computer, _sessionId, answer);
        co_await std::move(handing);
        if (!self || _disposed) co_return;
        if (_peer.get() == raw) {
            _answerHanded = true;
            // The agent gave up on checks the host could not answer yet; the host's own checks,
            // which start now, can still bring the connection up.
            if (_peerState == RtcSession::State::Failed) holdOn();
        }
        // The connection may have come up while the answer was still travelling; then the live
        // status stays.
        if (!_live) set(false, false, QStringLiteral("Waiting for video…"));
    } catch (...) {
        if (!self || _disposed) co_return;
        set(false, true, QStringLiteral("Could not open the screen: ") + platform::errorText(std::current_exception()));
    }
}

// Only a change of shape counts, not of size. Going from 1920x1080 to 1280x720 keeps a ratio of
// 1.78 and is ignored, while 1080x1920 gives 0.56 and is adopted. Without a known height the old
// ratio is 0, so the first real size is taken.
void CloudScreenController::adoptFrameShape(QSize size) {
    if (size.width() <= 0 || size.height() <= 0 || _disposed) return;
    const double now = double(size.width()) / size.height();
    const double was = _frameHeight > 0 ? double(_frameWidth) / _frameHeight : 0;
    if (std::abs(now - was) < 0.01) return;
    _frameWidth = size.width();
    _frameHeight = size.height();
    _pointer.setFrame(_frameWidth, _frameHeight);
    emit changed();
}

QCoro::Task<> CloudScreenController::loadSources() {
    // A list once received is kept across reconnects; an empty or failed answer leaves room to ask
    // again with the next session.
    if (!_sources.isEmpty() || !_signalling.sources) co_return;
    QPointer self(this);
    QCoro::Task<QList<ScreenSource>> asking = _signalling.sources(_computer);
    const QList<ScreenSource> list = co_await std::move(asking);
    if (!self || _disposed || list.isEmpty()) co_return;
    _sources = list;
    // Marks what the host is presumably showing already: the primary source, or else the first.
    // This does not reopen the session, but the id goes along with the next open. A source the
    // person has picked is left alone.
    if (!_sourceId) {
        const auto primary = std::find_if(list.begin(), list.end(), [](const ScreenSource &s) { return s.primary; });
        _sourceId = primary != list.end() ? primary->id : list.first().id;
    }
    emit sourcesChanged();
}

// The source is passed only when a session opens, so switching means reopening. Picking the
// current one does nothing.
void CloudScreenController::pickSource(const QString &id) {
    if (_disposed || id.isEmpty() || id == _sourceId) return;
    _sourceId = id;
    emit sourcesChanged();
    platform::fireAndForget(retry(), QStringLiteral("cloud-screen retry"));
}

void CloudScreenController::onState(RtcViewer *from, RtcSession::State state) {
    // Late events of a replaced viewer would otherwise end or revive the present session.
    if (_disposed || from != _peer.get()) return;
    // Stored even for states that need no action now: connectOnce looks for an early failure here,
    // and the control channel's closing is read by it.
    _peerState = state;
    qDebug().noquote() << kTag << "connection" << stateName(state);
    switch (state) {
    case RtcSession::State::Closed: lost(); break;
    case RtcSession::State::Failed:
        // The ICE agent checks the host's candidates from the offer on, but the host answers
        // them only once it has this side's answer, which waits for gathering and then travels
        // through the server: a failure before then is the agent giving up early, not the
        // connection's end (the answer's hand-over looks again).
        if (_answerHanded) lost();
        break;
    // This state can heal by itself, so the picture stays live with a warning while the grace time
    // runs.
    case RtcSession::State::Disconnected:
        if (_live) set(true, false, QStringLiteral("Connection unstable, holding on…"));
        holdOn();
        break;
    case RtcSession::State::Connected:
        // The connection is up, so a pending grace timer must not declare it lost, and a later
        // loss gets its full number of retries again.
        _graceTimer.cancel();
        _retries = 0;
        set(true, false, QString());
        startStatsProbe();
        break;
    case RtcSession::State::New:
    case RtcSession::State::Connecting: break;
    }
}

void CloudScreenController::onChannel(RtcViewer *from, RtcDataChannel *channel) {
    const bool motion = channel->label() == remote_protocol::Motion;
    qDebug().noquote() << kTag << (motion ? "motion channel" : "control channel") << channel->label()
                       << (channel->isOpen() ? "open" : "opening");
    if (from != _peer.get()) return;
    if (motion) {
        _motion = channel;
        // Motion has a channel of its own and may arrive before or after the control channel; each
        // order ends with the sender knowing both.
        _sender.setMotion(channel);
        return;
    }
    _control = channel;
    _sender.setChannels(_control, _motion);
    connect(channel, &RtcDataChannel::message, this, [this, channel](const QString &text) {
        // A control channel that has been replaced can still deliver; only the present one is
        // heard.
        if (channel == _control) onHostMessage(text);
    });
    connect(channel, &RtcDataChannel::opened, this, [this, channel] {
        qDebug().noquote() << kTag << "control channel open";
        if (channel == _control) sayHello();
    });
    // With webrtcbin the host's hello may pass before the channel reaches here, so the viewer
    // greets as soon as the channel is open and again answers no later hello.
    sayHello();
    connect(channel, &RtcDataChannel::closed, this, [this, channel, from] {
        qDebug().noquote() << kTag << "control channel closed";
        if (_disposed || channel != _control || from != _peer.get()) return;
        // With the connection itself still up, the closing channel means the host ended the
        // session, and no retry follows. Otherwise it is a symptom of a broken connection and goes
        // the way of lost(), which does retry.
        if (_peerState == RtcSession::State::Connected) endedByHost(std::nullopt);
        else lost();
    });
}

void CloudScreenController::onHostMessage(const QString &text) {
    const std::optional<Json> message = parseRemoteMessage(text);
    // Text that does not parse is dropped, and so is a message of a type not named below, so a
    // newer host can send more than this viewer knows.
    if (!message) return;
    const QString t = json::string(*message, "t");
    if (t == QLatin1String("bye")) {
        const QString reason = json::string(*message, "reason");
        // A bye without a reason is treated as "owner", which endedText turns into the general
        // text.
        endedByHost(reason.isEmpty() ? QStringLiteral("owner") : reason);
        // Closing this end tells the host the reason was read: it holds the connection till then.
        if (_control) _control->close();
    } else if (t == QLatin1String("hello")) {
        onHostHello(*message);
    } else if (t == QLatin1String("clip")) {
        onHostClip(*message);
    } else if (t == QLatin1String("clipimg")) {
        onHostClipImage(*message);
    } else if (t == QLatin1String("stats")) {
        onHostStats(*message);
    } else if (t == QLatin1String("notice")) {
        onHostNotice(*message);
    }
}

// Repeated hellos are harmless to the reply: the capabilities are taken again, but sayHello
// answers only once a session.
void CloudScreenController::onHostHello(const Json &message) {
    _sender.setHostCaps(RemoteCaps::parse(json::valueOf(message, "caps")));
    if (_typing) _typing->setHostIsMac(json::string(message, "os") == QLatin1String("macos"));
    sayHello();
}

// The viewer's hello, once a session: everything it takes of the host.
void CloudScreenController::sayHello() {
    // Called when the channel arrives, when it opens and when the host greets; the first call that
    // finds it open sends. releaseSession clears the flag for the next session.
    if (_helloSent || !_control || !_control->isOpen()) return;
    _helloSent = true;
    Json caps = Json::array();
    for (const QString &c : RemoteCaps::viewer()) caps.push_back(toStd(c));
    _sender.sendNow(Json{{"t", "hello"}, {"v", remote_protocol::Version}, {"caps", std::move(caps)}});
}

void CloudScreenController::onHostStats(const Json &m) {
    const QString lim = json::string(m, "lim");
    const QString path = json::string(m, "path");
    const QString cap = QString::number(json::roundedInt(json::member(m, "cap")).value_or(0));
    // The log line is written only when path, limit or cap changes; the frame rate and round trip
    // vary too often to count as a change.
    const QString key = path + u' ' + lim + u' ' + cap;
    if (key != _hostStatsKey) {
        _hostStatsKey = key;
        qDebug().noquote() << QStringLiteral("%1 host: %2 %3x%4 %5 fps limit=%6 cap=%7 rtt=%8ms")
                                  .arg(QLatin1String(kTag), path)
                                  .arg(json::roundedInt(json::member(m, "w")).value_or(0))
                                  .arg(json::roundedInt(json::member(m, "h")).value_or(0))
                                  .arg(json::roundedInt(json::member(m, "fps")).value_or(0))
                                  .arg(lim.isEmpty() ? QStringLiteral("none") : lim, cap)
                                  .arg(json::roundedInt(json::member(m, "rtt")).value_or(0));
    }
    // Any other limit is reduced to an empty string, which means none.
    const QString normal = lim == QLatin1String("bandwidth") || lim == QLatin1String("cpu") ? lim : QString();
    // A limit must be reported twice in a row before it shows. After an empty report, "cpu" sets
    // the count to 1 and a second "cpu" to 2, which shows it; "cpu" followed by an empty report
    // changes nothing, so the line does not flicker.
    _limRepeats = normal == _lastLim ? _limRepeats + 1 : 1;
    _lastLim = normal;
    if (_limRepeats >= 2 && normal != _stats.limitation) {
        _stats.limitation = normal;
        emit changed();
    }
}

void CloudScreenController::onHostNotice(const Json &m) {
    const QString s = json::string(m, "s").trimmed();
    if (s.isEmpty()) return;
    const platform::Timestamp now = platform::now();
    // The same text again within NoticeRepeat is dropped; a different one is shown at once. A
    // dropped repeat does not renew the time, so a notice sent without pause still reappears once
    // per period.
    if (s == _lastNotice && now.micros() - _lastNoticeAt.micros() < micros(NoticeRepeat).count()) return;
    _lastNotice = s;
    _lastNoticeAt = now;
    say(s, 5);
}

void CloudScreenController::onHostClip(const Json &m) {
    const Json *s = json::member(m, "s");
    // Anything but a non-empty string is ignored, so the local clipboard is not wiped by an empty
    // message.
    if (!s || !s->is_string() || s->get<std::string>().empty()) return;
    const QString text = QString::fromStdString(s->get<std::string>());
    _lastClip = text;
    qDebug().noquote() << kTag << "clipboard from the computer:" << text.size() << "chars";
    if (_clipboard.setText) _clipboard.setText(text);
}

void CloudScreenController::onHostClipImage(const Json &m) {
    const std::optional<PictureAssembler::Picture> picture = _clipImages.take(m);
    // A message that does not yield a picture ends here, and the clipboard is written only with
    // what take() returns.
    if (!picture) return;
    qDebug().noquote() << kTag << "picture from the computer:" << picture->png.size() << "bytes";
    if (_clipboard.writePng) platform::fireAndForget(_clipboard.writePng(picture->png), QStringLiteral("cloud-screen picture"));
}

// ---- statistics

void CloudScreenController::resetStatsProbe() {
    _stallCount = 0;
    _prevFrames = 0;
}

void CloudScreenController::startStatsProbe() {
    // Connected can come more than once in a session, after a short disconnection; the earlier
    // timer is cancelled so that only one probe runs.
    _statsTimer.cancel();
    _prevBytesForStall = 0;
    QPointer self(this);
    _statsTimer = platform::Clock::current().periodic(micros(StatsEvery), [self] {
        if (self) platform::fireAndForget(self->probeStats(), QStringLiteral("cloud-screen stats"));
    });
}

// Reads the viewer's statistics once per period, updates the figures shown, and detects a
// connection that is up but brings no picture. It compares counters with those of the previous
// round, so it relies on the fixed two-second period.
QCoro::Task<> CloudScreenController::probeStats() {
    if (!_peer || _disposed || !_live) co_return;
    QPointer self(this);
    RtcViewer *peer = _peer.get();
    Json reports;
    try {
        QCoro::Task<Json> asking = peer->stats();
        reports = co_await std::move(asking);
    } catch (...) {
        co_return;
    }
    // The session may have ended or changed viewers during the wait; figures of the old one must
    // not reach the counters.
    if (!self || _disposed || !_live || _peer.get() != peer || !reports.is_array()) co_return;
    for (const Json &r : reports) {
        if (json::string(r, "type") != QLatin1String("inbound-rtp")) continue;
        // Engines name the media type either "kind" or "mediaType"; "kind" is preferred when
        // present.
        const QString kind = json::member(r, "kind") ? json::string(r, "kind") : json::string(r, "mediaType");
        if (kind != QLatin1String("video")) continue;
        const qint64 bytes = json::roundedInt(json::member(r, "bytesReceived")).value_or(0);
        const qint64 frames = json::roundedInt(json::member(r, "framesDecoded")).value_or(0);
        const int width = int(json::roundedInt(json::member(r, "frameWidth")).value_or(0));
        const int height = int(json::roundedInt(json::member(r, "frameHeight")).value_or(0));
        // Going from 300 to 360 decoded frames makes 60 in two seconds, so 30 fps. On the first
        // round, or when no frame was added, the last figure is kept.
        const qint64 previousFrames = std::exchange(_prevFrames, frames);
        // The engine may not count frames per second; two seconds of decoded frames stand in.
        const int fps = json::member(r, "framesPerSecond")
                            ? int(json::roundedInt(json::member(r, "framesPerSecond")).value_or(0))
                            : (previousFrames > 0 && frames > previousFrames ? int(std::lround((frames - previousFrames) / 2.0)) : _stats.fps);
        int kbps = _stats.kbps;
        // From 1,000,000 to 1,500,000 bytes are 500,000 bytes, or 4000 kilobits, in two seconds:
        // 2000 kbps. Without an earlier count, or when the count did not grow, the last rate
        // stays.
        if (_prevBytesForRate >= 1 && bytes > _prevBytesForRate) kbps = int(std::lround((bytes - _prevBytesForRate) * 8 / 1000.0 / 2));
        _prevBytesForRate = bytes;
        if (width != _stats.width || height != _stats.height || kbps != _stats.kbps || fps != _stats.fps) {
            _stats.width = width;
            _stats.height = height;
            _stats.kbps = kbps;
            _stats.fps = fps;
            emit changed();
        }
        const qint64 previousBytes = std::exchange(_prevBytesForStall, bytes);
        // New frames prove the picture is moving, so the stall count starts over and a warning
        // still on screen is cleared.
        if (frames > previousFrames) {
            _stallCount = 0;
            if (!_status.isEmpty() && _live) set(true, false, QString());
        } else if (bytes == 0 || bytes - previousBytes > 4000) {
            // Each round counts as two, so the warning comes on the fifth such round in a row,
            // after about ten seconds. Growth of 4000 bytes or less without a new frame resets the
            // count instead, so a quiet connection raises no warning. A status already showing is
            // not replaced.
            _stallCount += 2;
            if (_stallCount >= 10 && _live && _status.isEmpty())
                set(true, false, bytes == 0 ? QStringLiteral("Connected, but no video is arriving")
                                            : QStringLiteral("Receiving video this device cannot decode"));
        } else {
            _stallCount = 0;
        }
    }
}

// ---- losing and ending

void CloudScreenController::holdOn() {
    QPointer self(this);
    // Each call starts the full grace time again; Connected cancels it.
    _graceTimer.cancel();
    _graceTimer = platform::Clock::current().singleShot(micros(Grace), [self] {
        if (self) self->lost();
    });
}

// The end of a connection nobody asked to end. It shows the loss and plans up to two automatic
// retries: the first loss waits 700 ms, the second 1400 ms, and a third leaves the session ended
// until the person reconnects. A session the host ended, or one being reopened, is left alone.
void CloudScreenController::lost() {
    _graceTimer.cancel();
    if (_disposed || _reconnecting || _hostEnded) return;
    _statsTimer.cancel();
    // Buttons held when the connection went must not count as still pressed in the next session.
    _pointer.forgetButtons();
    set(false, true, QStringLiteral("Connection lost"));
    if (_retries >= 2) return;
    ++_retries;
    QPointer self(this);
    _retryTimer = platform::Clock::current().singleShot(micros(RetryStep * _retries), [self] {
        // Checked again when the timer fires, because the connection may have recovered, or the
        // person may have reconnected, during the delay.
        if (self && !self->_disposed && !self->_live && !self->_reconnecting && !self->_hostEnded)
            platform::fireAndForget(self->retry(), QStringLiteral("cloud-screen retry"));
    });
}

void CloudScreenController::endedByHost(const std::optional<QString> &reason) {
    _graceTimer.cancel();
    _statsTimer.cancel();
    if (_disposed) return;
    // Set before anything else can report a loss: lost() returns while it is true, so an ended
    // session is not reopened by itself. retry() clears it.
    const bool already = std::exchange(_hostEnded, true);
    _pointer.forgetButtons();
    // An "idle" bye followed by the channel closing keeps the first text.
    const QString status = !reason && already ? _status : endedText(reason.value_or(QString()), displayName());
    set(false, true, status);
}

QCoro::Task<> CloudScreenController::pause() {
    if (!_live || _disposed) co_return;
    // Shown before the release, so the text about pausing is in place while the session is taken
    // down.
    endedByHost(QStringLiteral("idle"));
    // Taking the id out of the member means that a later dispose() or retry() does not close the
    // same session again.
    const QString id = std::exchange(_sessionId, QString());
    releaseSession();
    if (!id.isEmpty()) platform::fireAndForget(_signalling.close(_computer, id), QStringLiteral("cloud-screen close"));
}

void CloudScreenController::onLifecycle(Lifecycle state) {
    switch (state) {
    case Lifecycle::Hidden:
    case Lifecycle::Paused: {
        // Hidden and Paused can follow one another; the running timer is kept, so the limit counts
        // from the first of them.
        if (_backgroundTimer.isActive()) return;
        QPointer self(this);
        _backgroundTimer = platform::Clock::current().singleShot(micros(BackgroundLimit), [self] {
            if (!self || !self->_live) return;
            // Remembers that the background limit, not idleness, paused the session; only then
            // does coming back reconnect without being asked.
            self->_pausedInBackground = true;
            platform::fireAndForget(self->pause(), QStringLiteral("cloud-screen pause"));
        });
        return;
    }
    case Lifecycle::Resumed:
        _backgroundTimer.cancel();
        platform::fireAndForget(offerClipboard(), QStringLiteral("cloud-screen clipboard"));
        if (_pausedInBackground && !_disposed) {
            _pausedInBackground = false;
            // Coming back counts as a fresh start, with both automatic retries available.
            _retries = 0;
            platform::fireAndForget(retry(), QStringLiteral("cloud-screen retry"));
        }
        return;
    case Lifecycle::Inactive:
    case Lifecycle::Detached: return;
    }
}

void CloudScreenController::reconnect() {
    // The person's own request brings back the automatic retries that earlier losses used up.
    _retries = 0;
    platform::fireAndForget(retry(), QStringLiteral("cloud-screen retry"));
}

// Replaces the session: take down the old viewer, close the old session on the server, then
// connect again. _reconnecting stays true throughout, which turns away a second retry and keeps
// lost() from interfering with the teardown.
QCoro::Task<> CloudScreenController::retry() {
    if (_reconnecting || _disposed) co_return;
    _hostEnded = false;
    // Counts as activity, so a session reopened after an idle pause is not paused again at the
    // next idle check.
    _lastActivity = platform::now();
    _reconnecting = true;
    set(false, false, QStringLiteral("Reconnecting…"));
    _statsTimer.cancel();
    _graceTimer.cancel();
    resetStatsProbe();
    _pointer.forgetButtons();
    const QString id = std::exchange(_sessionId, QString());
    releaseSession();
    QPointer self(this);
    if (!id.isEmpty()) {
        // A close that fails or takes too long is ignored; the old session is given up either way
        // and the new one goes ahead.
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

// Takes down this side of the session and leaves closing it on the server to the caller. Input
// stops first, then the channels, then the viewer. It also works when parts of the session do not
// exist yet.
void CloudScreenController::releaseSession() {
    _sender.release();
    _pointer.release();
    // The limit and its repeat count belong to the old session; the new one starts without a
    // warning.
    _stats.limitation.clear();
    _lastLim.clear();
    _limRepeats = 0;
    _statsTimer.cancel();
    if (_typing) _typing->setHostIsMac(false);
    // Disconnected before it is closed; otherwise our own closing would arrive as the host ending
    // the session.
    if (_control) disconnect(_control, nullptr, this, nullptr);
    if (_motion) _motion->close();
    if (_control) _control->close();
    _control = nullptr;
    _motion = nullptr;
    _helloSent = false;
    if (_peer) {
        // Same order for the viewer: its Closed state must not reach onState and be taken for a
        // loss.
        disconnect(_peer.get(), nullptr, this, nullptr);
        _peer->setVideoSink(nullptr);
        _peer->close();
        // The viewer goes after the events it may still be delivering.
        _peer.release()->deleteLater();
    }
    // A Failed state left from this viewer would make connectOnce start the grace timer for the
    // next one.
    _peerState.reset();
}

void CloudScreenController::dispose() {
    if (_disposed) return;
    // Set first, so that callbacks and suspended coroutines that run from here on see it and stop.
    _disposed = true;
    FullBleedPolicy::exit();
    for (platform::TimerHandle *t : {&_graceTimer, &_retryTimer, &_statsTimer, &_idleTimer, &_backgroundTimer, &_hideTimer}) t->cancel();
    _touch.dispose();
    if (_mic) _mic->dispose();
    // Tells the server about the end without waiting for the answer, since this object may be
    // destroyed right after.
    const QString id = std::exchange(_sessionId, QString());
    if (!id.isEmpty() && _signalling.close) platform::fireAndForget(_signalling.close(_computer, id), QStringLiteral("cloud-screen close"));
    releaseSession();
    // The window outlives this view, so it is given back its normal state and the shell its
    // chrome.
    if (_immersive || _windowFullScreen) setWindowFullScreen(false);
}

// ---- the immersive view

void CloudScreenController::setImmersive(bool on) {
    if (on == _immersive) return;
    _immersive = on;
    // Controls are visible at each change, so the person sees how to get back before they fade.
    _controlsShown = true;
    emit immersiveChanged();
    setWindowFullScreen(on);
    if (on) armControlHide();
}

void CloudScreenController::setWindowFullScreen(bool on) {
    // The shell hides its chrome with the view, also when the window was already full screen.
    if (const auto shell = platform::Registry::instance().tryFind<ShellImmersive>()) shell->setImmersive(on);
    // Asks the window only when the state differs from what was last requested.
    if (on == _windowFullScreen) return;
    // Stored before the window is asked: when leaving, the state-change handler in the constructor
    // then sees false and does not take our own change for one from outside.
    _windowFullScreen = on;
    DesktopWindowService *window = DesktopWindowService::registered();
    if (!window) return;
    try {
        window->setWindowFullScreen(on);
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << "full screen" << (on ? "on" : "off") << "failed:" << e.what();
    }
}

void CloudScreenController::armControlHide() {
    // Starting over on each call makes the delay count from the latest movement rather than the
    // first.
    _hideTimer.cancel();
    QPointer self(this);
    _hideTimer = platform::Clock::current().singleShot(micros(ControlsHide), [self] {
        if (!self || !self->_immersive || !self->_controlsShown) return;
        self->_controlsShown = false;
        emit self->immersiveChanged();
    });
}

void CloudScreenController::wakeControls() {
    if (!_immersive) return;
    // Signals only when hidden controls come back, so frequent pointer movement does not cause an
    // update each time; the hide delay is renewed in both cases.
    if (!_controlsShown) {
        _controlsShown = true;
        emit immersiveChanged();
    }
    armControlHide();
}

} // namespace qh
