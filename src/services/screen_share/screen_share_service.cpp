#include "services/screen_share/screen_share_service.h"
#include "services/screen_share/atspi_focus.h"
#include "services/screen_share/gst_rtc.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "services/screen_share/xtest_input_backend.h"

namespace qh {

using namespace std::chrono_literals;
using platform::Micros;

namespace {

const char *const kTag = "[screenshare]";

Micros micros(auto d) { return std::chrono::duration_cast<Micros>(d); }

std::runtime_error failure(const QString &text) { return std::runtime_error(text.toStdString()); }

QList<ScreenShareService::Screen> displayScreens() {
    QList<ScreenShareService::Screen> list;
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen *s = screens[i];
        const qreal dpr = s->devicePixelRatio();
        const QRect g = s->geometry();
        const QRect pixels(qRound(g.x() * dpr), qRound(g.y() * dpr), qRound(g.width() * dpr), qRound(g.height() * dpr));
        list << ScreenShareService::Screen{QString::number(i), s->name(), pixels, s == primary};
    }
    return list;
}

} // namespace

struct ScreenShareService::Session {
    QString id;
    QString sourceName;
    std::unique_ptr<RtcSession> peer;
    QPointer<RtcDataChannel> control;
    QPointer<RtcDataChannel> motion;
    platform::TimerHandle linkTimer, idleCheck, statsTimer, statsFirst, focusTimer, sourceCheck;
    platform::Timestamp lastInputAt;
    QSet<QString> caps;
    bool helloSent = false;
    InputOrder order;
    bool busy = false;
    QList<Json> pending;
    std::optional<QString> lastNotice;
    // The last "ime" sent; none before the first.
    std::optional<bool> imeOn;
    int fps = 15;
    int capKbps = 0;
    double scaleDown = 1.0;
    std::optional<QString> path;
    std::optional<QString> lastLimitation;
    bool sampling = false;
    qint64 bytesSent = 0;
    std::optional<platform::Timestamp> sampledAt;

    void cancelTimers() {
        for (platform::TimerHandle *t : {&linkTimer, &idleCheck, &statsTimer, &statsFirst, &focusTimer, &sourceCheck}) t->cancel();
    }
};

ScreenShareService &ScreenShareService::instance() {
    static ScreenShareService service;
    static const bool engine = [] {
        // The engine is looked for at the first share, not when the banner is made with the
        // first screen: that would start GStreamer, and its first run scans every plug-in,
        // before the window shows. A missing plug-in then makes no session, which open reports
        // as sharing not available here.
        service.setRtcFactory([](const RtcSession::Options &options) -> std::unique_ptr<RtcSession> {
            static const RtcSessionFactory found = gst_rtc::hostFactory();
            return found ? found(options) : nullptr;
        });
        return true;
    }();
    Q_UNUSED(engine);
    return service;
}

ScreenShareService::ScreenShareService() {
    if (auto *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr)
        connect(clipboard, &QClipboard::dataChanged, this, [this] { ++_clipChanges; });
    _clipboard.text = []() -> std::optional<QString> {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
        if (!data || !data->hasText()) return std::nullopt;
        return data->text();
    };
    _clipboard.setText = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        clipboard->setText(text);
        return clipboard->text() == text;
    };
    _clipboard.changeCount = [this] { return _clipChanges; };
}

ScreenShareService::~ScreenShareService() {
    for (auto &[id, s] : _sessions) {
        s->cancelTimers();
        if (s->peer) s->peer->close();
    }
    _clipWatch.cancel();
}

RemoteInput &ScreenShareService::input() {
    if (!_input) _input = std::make_unique<RemoteInput>(std::make_unique<XTestInputBackend>());
    return *_input;
}

std::shared_ptr<ScreenShareService::Session> ScreenShareService::find(const QString &id) const {
    const auto it = _sessions.find(id);
    return it == _sessions.end() ? nullptr : it->second;
}

void ScreenShareService::setNeedsAccessibility(bool on) {
    if (_needsAccessibility == on) return;
    _needsAccessibility = on;
    emit needsAccessibilityChanged();
}

void ScreenShareService::setSession(std::optional<RemoteSession> session) {
    _session = std::move(session);
    emit sessionChanged();
}

// ---- pure parts

double ScreenShareService::downscaleFor(int longest, int maxSize) {
    if (longest <= 0 || maxSize <= 0) return 1;
    const double r = double(longest) / maxSize;
    if (r < 1.5) return 1;
    for (double step : {1.5, 2.0, 3.0, 4.0})
        if (step >= r) return step;
    return 4;
}

QString ScreenShareService::screenLabel(const QString &name, int index, std::optional<QSize> size, bool primary) {
    QString label = name.trimmed();
    if (label.isEmpty()) label = QStringLiteral("Screen %1").arg(index + 1);
    if (!size) return label;
    label += QStringLiteral(" · %1×%2").arg(size->width()).arg(size->height());
    if (primary) label += QStringLiteral(" · Main");
    return label;
}

Json ScreenShareService::fallbackIceServers() {
    return Json::array({Json{{"urls", Json::array({"stun:stun.l.google.com:19302"})}}});
}

ScreenShareService::StatsSample ScreenShareService::readStats(const Json &reports) {
    StatsSample sample;
    const Json *video = nullptr;
    std::map<std::string, QString> kinds;
    const Json *pair = nullptr;
    if (!reports.is_array()) return sample;
    for (const Json &r : reports) {
        const QString type = json::string(r, "type");
        if (type == QLatin1String("outbound-rtp")) {
            const QString kind = json::present(r, "kind") ? json::string(r, "kind") : json::string(r, "mediaType");
            if (kind == QLatin1String("video")) video = &r;
        } else if (type == QLatin1String("local-candidate") || type == QLatin1String("remote-candidate")) {
            kinds[toStd(json::string(r, "id"))] = json::string(r, "candidateType");
        } else if (type == QLatin1String("candidate-pair") && json::string(r, "state") == QLatin1String("succeeded")) {
            if (!pair || json::isTrue(r, "nominated")) pair = &r;
        }
    }
    if (pair) {
        const bool relay = kinds[toStd(json::string(*pair, "localCandidateId"))] == QLatin1String("relay")
                           || kinds[toStd(json::string(*pair, "remoteCandidateId"))] == QLatin1String("relay");
        sample.path = relay ? QStringLiteral("relay") : QStringLiteral("direct");
        if (const auto rtt = json::optNumber(json::member(*pair, "currentRoundTripTime")))
            sample.rttMs = qint64(std::llround(*rtt * 1000));
    }
    if (!video) return sample;
    sample.hasVideo = true;
    sample.fps = int(json::roundedInt(json::member(*video, "framesPerSecond")).value_or(0));
    sample.width = int(json::roundedInt(json::member(*video, "frameWidth")).value_or(0));
    sample.height = int(json::roundedInt(json::member(*video, "frameHeight")).value_or(0));
    sample.bytesSent = json::truncatedInt(json::member(*video, "bytesSent")).value_or(0);
    sample.limitation = json::text(json::member(*video, "qualityLimitationReason"));
    sample.encoder = json::text(json::member(*video, "encoderImplementation"));
    return sample;
}

// ---- sources and sessions

Json ScreenShareService::sources() {
    const QList<Screen> screens = _screens ? _screens() : displayScreens();
    Json list = Json::array();
    for (int i = 0; i < screens.size(); ++i) {
        const Screen &s = screens[i];
        const bool resolved = !s.geometry.isEmpty();
        Json record{{"id", toStd(s.id)}, {"name", toStd(s.name)}, {"type", "screen"}, {"ordinal", i},
                    {"label", toStd(screenLabel(s.name, i, resolved ? std::optional(s.geometry.size()) : std::nullopt, s.primary))}};
        if (resolved) {
            record["left"] = s.geometry.x();
            record["top"] = s.geometry.y();
            record["width"] = s.geometry.width();
            record["height"] = s.geometry.height();
            record["primary"] = s.primary;
        }
        list.push_back(std::move(record));
    }
    for (const InputBackend::Window &w : input().backend().windows())
        list.push_back(Json{{"id", toStd(QString::number(w.id))}, {"name", toStd(w.name)}, {"type", "window"}, {"label", toStd(w.name)}});
    return list;
}

QCoro::Task<Json> ScreenShareService::iceServers() {
    if (_ice) {
        QCoro::Task<Json> given = _ice();
        Json servers = co_await std::move(given);
        co_return servers;
    }
    if (_iceCache && _iceCachedAt && platform::now().micros() - _iceCachedAt->micros() < micros(30min).count()) {
        Json cached = *_iceCache;
        co_return cached;
    }
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) co_return fallbackIceServers();
    QPointer self(this);
    try {
        const QString token = co_await auth->getIdToken();
        const QUrl url(EnvConfig::serverOrigin() + QStringLiteral("/api/agent/turn-credentials"));
        platform::net::Headers headers{{"Authorization", "Bearer " + token.toUtf8()}};
        const platform::net::Response r = co_await platform::net::get(url, micros(10s), headers);
        if (!self || !r.ok() || r.status != 200) co_return fallbackIceServers();
        const Json body = parseJson(r.body);
        const Json *servers = json::array(json::member(body, "iceServers"));
        if (!servers || servers->empty()) co_return fallbackIceServers();
        Json list = Json::array();
        for (const Json &s : *servers)
            if (s.is_object()) list.push_back(s);
        _iceCache = list;
        _iceCachedAt = platform::now();
        co_return list;
    } catch (...) {
        co_return fallbackIceServers();
    }
}

QCoro::Task<Json> ScreenShareService::open(int fps, std::optional<QString> sourceId, int maxSize) {
    if (RemoteInput::waylandSession())
        throw failure(QStringLiteral("This computer runs a Wayland session, and Quarnhold can share only an X11 session's "
                                     "screen. On the computer: log out, choose an X11 (Xorg) session at sign-in, then try again."));
    if (!_factory) throw failure(QStringLiteral("Screen sharing is not available on this computer yet."));
    closeAll();

    const QList<Screen> screens = _screens ? _screens() : displayScreens();
    std::optional<Screen> source;
    std::optional<qint64> window;
    if (!sourceId) {
        if (screens.isEmpty()) throw failure(QStringLiteral("no screen to share"));
        for (const Screen &s : screens)
            if (!source && s.primary && !s.geometry.isEmpty()) source = s;
        if (!source) source = screens.first();
    } else {
        for (const Screen &s : screens)
            if (!source && s.id == *sourceId) source = s;
        if (!source) {
            // Windows are asked for only now: listing them walks every client of the display.
            QString name;
            for (const InputBackend::Window &w : input().backend().windows())
                if (!window && QString::number(w.id) == *sourceId) {
                    window = w.id;
                    name = w.name;
                }
            if (!window) throw failure(QStringLiteral("no such screen or window"));
            const std::optional<QRectF> bounds = input().backend().windowBounds(*window);
            source = Screen{*sourceId, name, bounds ? bounds->toRect() : QRect(), false};
        }
    }
    const int nativeW = source->geometry.width(), nativeH = source->geometry.height();

    QPointer self(this);
    QCoro::Task<Json> asking = iceServers();
    const Json ice = co_await std::move(asking);
    if (!self) throw failure(QStringLiteral("the share was stopped"));

    RtcSession::Options options;
    options.iceServers = ice;
    options.sourceId = source->id;
    options.geometry = source->geometry;
    options.window = window.value_or(0);
    options.fps = fps;
    options.maxWidth = nativeW >= 1 ? nativeW : maxSize;
    options.maxHeight = nativeH >= 1 ? nativeH : maxSize;
    auto s = std::make_shared<Session>();
    s->peer = _factory(options);
    if (!s->peer) throw failure(QStringLiteral("Screen sharing is not available on this computer yet."));
    // Two opens within one microsecond still get ids of their own.
    _lastIdMicros = std::max(platform::now().micros(), _lastIdMicros + 1);
    s->id = QString::number(_lastIdMicros, 16);
    s->sourceName = source->name;
    s->lastInputAt = platform::now();
    s->fps = fps;
    s->capKbps = OpenKbps;
    s->scaleDown = downscaleFor(std::max(nativeW, nativeH), maxSize);
    s->control = s->peer->createDataChannel(remote_protocol::Control, true, std::nullopt);
    const QString id = s->id;
    _sessions[id] = s;

    if (s->control) {
        connect(s->control, &RtcDataChannel::message, this, [this, id](const QString &text) { onInput(id, text, true); });
        connect(s->control, &RtcDataChannel::opened, this, [this, id] {
            if (auto live = find(id)) sayHello(live);
        });
    }
    connect(s->peer.get(), &RtcSession::stateChanged, this, [this, id](RtcSession::State state) { onState(id, state); });
    // The viewer would otherwise sit on the last picture of a window that is gone.
    const auto endLost = [self, id] {
        if (!self || !self->find(id)) return;
        qDebug().noquote() << kTag << "the shared source is gone; ending session" << id;
        self->close(id, QString::fromLatin1(SourceClosedReason));
    };
    connect(s->peer.get(), &RtcSession::sourceLost, this, endLost);
    // The capture keeps sending a closed window's last picture without a word, so look.
    if (window)
        s->sourceCheck = platform::Clock::current().periodic(micros(SourceCheck), [self, endLost, w = *window] {
            if (self && self->_input && !self->input().backend().windowBounds(w)) endLost();
        });
    s->linkTimer = platform::Clock::current().singleShot(micros(LinkLimit), [self, id] {
        if (self) self->close(id);
    });
    s->idleCheck = platform::Clock::current().periodic(micros(IdleCheck), [self, id] {
        if (!self) return;
        if (auto live = self->find(id); live && platform::now().micros() - live->lastInputAt.micros() > micros(IdleLimit).count())
            self->close(id, QStringLiteral("idle"));
    });

    QCoro::Task<QString> offering = s->peer->createOffer(std::chrono::duration_cast<std::chrono::milliseconds>(GatherLimit));
    const QString offer = co_await std::move(offering);
    if (!self || !self->find(id)) throw failure(QStringLiteral("the share was stopped"));
    qDebug().noquote() << kTag << "tune applied=" + s->peer->tune(s->fps, s->capKbps, s->scaleDown)
                       << QStringLiteral("(asked %1)").arg(s->scaleDown);

    if (window) {
        input().configure(source->geometry.x(), source->geometry.y(), nativeW, nativeH, *window);
    } else {
        input().configure(source->geometry.x(), source->geometry.y(), nativeW, nativeH);
        input().recheck();
    }
    setSession(RemoteSession{id, source->name, platform::now()});

    Json result{{"sessionId", toStd(id)},
                {"offer", toStd(offer)},
                {"width", nativeW >= 1 ? nativeW : maxSize},
                {"height", nativeH >= 1 ? nativeH : maxSize},
                {"iceServers", ice},
                {"iceTransportPolicy", "all"},
                {"source", Json{{"id", toStd(source->id)}, {"name", toStd(source->name)}}}};
    co_return result;
}

QCoro::Task<> ScreenShareService::answer(QString sessionId, QString sdp) {
    const auto s = find(sessionId);
    if (!s) throw failure(QStringLiteral("no such session"));
    QCoro::Task<> applying = s->peer->setAnswer(sdp);
    co_await std::move(applying);
}

void ScreenShareService::close(const QString &sessionId, std::optional<QString> reason) {
    const auto it = _sessions.find(sessionId);
    if (it == _sessions.end()) return;
    std::shared_ptr<Session> s = it->second;
    _sessions.erase(it);
    s->cancelTimers();
    const auto finish = [done = std::make_shared<bool>(false)](const std::shared_ptr<Session> &s) {
        if (!s || std::exchange(*done, true)) return;
        if (s->motion) s->motion->close();
        if (s->control) s->control->close();
        if (s->peer) s->peer->close();
    };
    if (reason && s->control && s->control->isOpen()) {
        // The picture stops now; the connection stays until the viewer has read the reason,
        // which it says by closing its end of the control channel. A busy computer can take
        // longer than any fixed moment for that; a viewer that does not answer gets ByeLimit.
        if (s->peer) s->peer->stopPictures();
        sendTo(s, Json{{"t", "bye"}, {"reason", toStd(*reason)}});
        // The channel's own connection holds its session weakly.
        connect(s->control, &RtcDataChannel::closed, this, [finish, weak = std::weak_ptr(s)] { finish(weak.lock()); },
                Qt::SingleShotConnection);
        platform::Clock::current().singleShot(micros(ByeLimit), [finish, s] { finish(s); });
    } else {
        finish(s);
    }
    if (_input) _input->releaseAll();
    if (_session && _session->sessionId == sessionId) setSession(std::nullopt);
    if (_sessions.empty()) setNeedsAccessibility(false);
    stopClipboardWatchIfUnused();
}

void ScreenShareService::closeAll() {
    std::vector<QString> ids;
    for (const auto &[id, s] : _sessions) ids.push_back(id);
    for (const QString &id : ids) close(id, QStringLiteral("replaced"));
}

QCoro::Task<Json> ScreenShareService::runTool(QString tool, Json arguments) {
    if (tool == QLatin1String("android_screen_sources")) co_return Json{{"sources", sources()}};
    if (tool == QLatin1String("android_screen_open")) {
        const int fps = int(json::truncatedInt(json::member(arguments, "fps")).value_or(15));
        const int maxSize = int(json::truncatedInt(json::member(arguments, "maxSize")).value_or(1280));
        std::optional<QString> sourceId;
        if (const Json *id = json::member(arguments, "sourceId"); id && !id->is_null()) sourceId = json::text(id);
        QCoro::Task<Json> opening = open(fps, sourceId, maxSize);
        Json result = co_await std::move(opening);
        co_return result;
    }
    if (tool == QLatin1String("android_screen_answer")) {
        QCoro::Task<> answering = answer(json::text(json::member(arguments, "sessionId")), json::text(json::member(arguments, "answer")));
        co_await std::move(answering);
        co_return Json{{"ok", true}};
    }
    if (tool == QLatin1String("android_screen_close")) {
        close(json::text(json::member(arguments, "sessionId")));
        co_return Json{{"ok", true}};
    }
    throw failure(QStringLiteral("\"%1\" is not a screen tool.").arg(tool));
}

// ---- connection

void ScreenShareService::sendTo(const std::shared_ptr<Session> &s, const Json &message) {
    if (s && s->control && s->control->isOpen()) s->control->send(QString::fromUtf8(dumpJson(message)));
}

void ScreenShareService::sayHello(const std::shared_ptr<Session> &s) {
    if (s->helloSent || find(s->id) != s) return;
    if (!s->control || !s->control->isOpen()) return;
    s->helloSent = true;
    Json caps = Json::array();
    for (const QString &c : RemoteCaps::host()) caps.push_back(toStd(c));
    sendTo(s, Json{{"t", "hello"}, {"v", remote_protocol::Version}, {"caps", caps}, {"os", "linux"}});
}

void ScreenShareService::onState(const QString &id, RtcSession::State state) {
    const auto s = find(id);
    if (!s) return;
    QPointer self(this);
    switch (state) {
    case RtcSession::State::Closed:
    case RtcSession::State::Failed: close(id); break;
    case RtcSession::State::Disconnected:
        if (_input) _input->releaseAll();
        s->linkTimer.cancel();
        s->linkTimer = platform::Clock::current().singleShot(micros(RelinkLimit), [self, id] {
            if (self) self->close(id);
        });
        break;
    case RtcSession::State::Connected:
        s->linkTimer.cancel();
        startStats(s);
        sayHello(s);
        break;
    default: break;
    }
}

void ScreenShareService::startStats(const std::shared_ptr<Session> &s) {
    s->statsTimer.cancel();
    s->statsFirst.cancel();
    QPointer self(this);
    const QString id = s->id;
    s->statsFirst = platform::Clock::current().singleShot(micros(FirstStats), [self, id] {
        if (!self) return;
        platform::fireAndForget(self->sampleStats(id), QStringLiteral("[screenshare] stats"));
        if (auto live = self->find(id))
            live->statsTimer = platform::Clock::current().periodic(micros(StatsEvery), [self, id] {
                if (self) platform::fireAndForget(self->sampleStats(id), QStringLiteral("[screenshare] stats"));
            });
    });
}

QCoro::Task<> ScreenShareService::sampleStats(QString id) {
    auto s = find(id);
    if (!s || s->sampling) co_return;
    s->sampling = true;
    QPointer self(this);
    QCoro::Task<Json> reading = s->peer->stats();
    Json reports;
    try {
        reports = co_await std::move(reading);
    } catch (...) {
        reports = Json::array();
    }
    s->sampling = false;
    if (!self || find(id) != s) co_return;
    const StatsSample sample = readStats(reports);
    if (sample.path && sample.path != s->path) {
        s->path = sample.path;
        const int cap = *sample.path == QLatin1String("relay") ? 4000 : 8000;
        if (cap != s->capKbps) {
            s->capKbps = cap;
            qDebug().noquote() << kTag << "tune applied=" + s->peer->tune(s->fps, cap, s->scaleDown);
        }
    }
    if (!sample.hasVideo) co_return;
    if (sample.limitation != s->lastLimitation) {
        s->lastLimitation = sample.limitation;
        qDebug().noquote() << QStringLiteral("%1 %2 %3x%4 %5 fps, limited by %6, encoder %7, cap %8 kbps")
                                  .arg(QLatin1String(kTag), s->path.value_or(QStringLiteral("?")))
                                  .arg(sample.width).arg(sample.height).arg(sample.fps)
                                  .arg(sample.limitation.isEmpty() ? QStringLiteral("-") : sample.limitation,
                                       sample.encoder.isEmpty() ? QStringLiteral("?") : sample.encoder)
                                  .arg(s->capKbps);
    }
    if (!s->caps.contains(QStringLiteral("stats"))) co_return;
    const platform::Timestamp now = platform::now();
    const qint64 elapsed = s->sampledAt ? (now.micros() - s->sampledAt->micros()) / 1000 : 0;
    const qint64 kbps = elapsed < 1 || sample.bytesSent < s->bytesSent
                            ? 0
                            : qint64(std::llround(double(sample.bytesSent - s->bytesSent) * 8 / double(elapsed)));
    s->bytesSent = sample.bytesSent;
    s->sampledAt = now;
    Json message{{"t", "stats"}, {"fps", sample.fps}, {"w", sample.width}, {"h", sample.height}, {"kbps", kbps},
                 {"cap", s->capKbps}, {"lim", toStd(sample.limitation)}, {"path", toStd(s->path.value_or(QString()))}};
    if (sample.rttMs) message["rtt"] = *sample.rttMs;
    sendTo(s, message);
}

// ---- the viewer's input

void ScreenShareService::onInput(const QString &sessionId, const QString &text, bool reliable) {
    const auto s = find(sessionId);
    if (!s) return;
    s->lastInputAt = platform::now();
    const std::optional<Json> message = parseRemoteMessage(text);
    if (!message) return;
    const QString t = json::string(*message, "t");
    if (t == QLatin1String("hello")) {
        if (reliable) onViewerHello(s, *message);
        return;
    }
    const bool move = t == QLatin1String("touch") && json::truncatedInt(json::member(*message, "a")).value_or(2) == 2;
    if (!reliable && !move) return;
    if (!s->order.admit(json::truncatedInt(json::member(*message, "n")), reliable)) return;
    if (s->busy && !move) {
        s->pending << *message;
        return;
    }
    apply(s, *message);
}

void ScreenShareService::apply(const std::shared_ptr<Session> &s, const Json &m) {
    const QString t = json::string(m, "t");
    const double x = json::optNumber(json::member(m, "x")).value_or(0.0);
    const double y = json::optNumber(json::member(m, "y")).value_or(0.0);
    const bool press = t == QLatin1String("touch") && json::truncatedInt(json::member(m, "a")) == 0;
    if (press || t == QLatin1String("text") || t == QLatin1String("combo") || t == QLatin1String("key")) reportBlocker(s);
    if (!find(s->id)) return;
    RemoteInput &in = input();
    if (t == QLatin1String("touch")) {
        const RemoteTouch touch = RemoteTouch::fromJson(m);
        if (touch.action == RemoteTouch::Press) {
            in.buttonDown(touch.button, touch.x, touch.y);
        } else if (touch.action == RemoteTouch::Release) {
            in.buttonUp(touch.button, touch.x, touch.y);
            probeFocusSoon(s);
        } else {
            in.moveTo(touch.x, touch.y);
        }
    } else if (t == QLatin1String("scroll")) {
        const double dy = json::optNumber(json::member(m, "dy")).value_or(0.0);
        if (dy != 0) in.scroll(dy > 0 ? 1 : -1, x, y);
    } else if (t == QLatin1String("wheel")) {
        in.wheel(int(json::truncatedInt(json::member(m, "dy")).value_or(0)), x, y,
                 int(json::truncatedInt(json::member(m, "dx")).value_or(0)));
    } else if (t == QLatin1String("clip")) {
        s->busy = true;
        QPointer self(this);
        const QString id = s->id;
        auto run = [](QPointer<ScreenShareService> self, QString id, Json m) -> QCoro::Task<> {
            try {
                QCoro::Task<> applying = self->applyClip(id, std::move(m));
                co_await std::move(applying);
            } catch (...) {
            }
            if (self) self->afterBusy(id);
        };
        platform::fireAndForget(run(self, id, m), QStringLiteral("[screenshare] clip"));
    } else if (t == QLatin1String("text")) {
        if (const QString text = json::string(m, "s"); !text.isEmpty()) in.typeText(text);
    } else if (t == QLatin1String("combo")) {
        if (const QString chord = json::string(m, "s"); !chord.isEmpty()) in.pressCombo(chord);
    } else if (t == QLatin1String("key")) {
        if (json::truncatedInt(json::member(m, "a")).value_or(0) != 0) return;
        const auto code = json::truncatedInt(json::member(m, "k"));
        const QString name = code ? RemoteKeys::nameOf(int(*code)) : QString();
        if (name.isEmpty()) return;
        in.pressNamed(name);
        if (name == QLatin1String("Tab")) probeFocusSoon(s);
    }
}

void ScreenShareService::afterBusy(const QString &id) {
    auto s = find(id);
    if (!s) return;
    s->busy = false;
    while (!s->pending.isEmpty() && !s->busy) {
        if (find(id) != s) return;
        apply(s, s->pending.takeFirst());
    }
}

QCoro::Task<> ScreenShareService::applyClip(QString id, Json message) {
    const std::optional<QString> text = clipForWire(json::optString(message, "s"));
    const std::optional<QString> chord = pasteChordOf(json::member(message, "paste"));
    bool written = false;
    if (text) {
        _lastClip = *text;
        written = _clipboard.setText && _clipboard.setText(*text);
        _clipSeq = _clipboard.changeCount ? _clipboard.changeCount() : 0;
        if (!written) qDebug().noquote() << kTag << "could not set the clipboard: the clipboard did not take the text";
    }
    auto s = find(id);
    if (chord && s) {
        reportBlocker(s);
        if (!text || written) input().pressCombo(*chord);
        else input().typeText(*text);
    }
    co_return;
}

void ScreenShareService::onViewerHello(const std::shared_ptr<Session> &s, const Json &message) {
    s->caps = RemoteCaps::parse(json::valueOf(message, "caps"));
    // The host's first hello can reach the viewer before its page listens to the channel:
    // the viewer's hello is answered with the host's, once more.
    s->helloSent = false;
    sayHello(s);
    if (s->caps.contains(QStringLiteral("clip"))) watchClipboard();
    if (s->caps.contains(QStringLiteral("motion")) && !s->motion) openMotion(s);
}

void ScreenShareService::openMotion(const std::shared_ptr<Session> &s) {
    RtcDataChannel *motion = s->peer->createDataChannel(remote_protocol::Motion, false, 0);
    if (!motion) {
        qDebug().noquote() << kTag << "motion channel not opened: the connection refused it";
        return;
    }
    if (find(s->id) != s) {
        motion->close();
        return;
    }
    s->motion = motion;
    const QString id = s->id;
    connect(motion, &RtcDataChannel::message, this, [this, id](const QString &text) { onInput(id, text, false); });
}

void ScreenShareService::watchClipboard() {
    if (_clipWatching) return;
    _clipWatching = true;
    _clipSeq = _clipboard.changeCount ? _clipboard.changeCount() : 0;
    QPointer self(this);
    _clipWatch = platform::Clock::current().periodic(micros(ClipboardCheck), [self] {
        if (self) self->checkClipboard();
    });
}

void ScreenShareService::stopClipboardWatchIfUnused() {
    for (const auto &[id, s] : _sessions)
        if (s->caps.contains(QStringLiteral("clip"))) return;
    _clipWatch.cancel();
    _clipWatching = false;
}

void ScreenShareService::checkClipboard() {
    const quint64 count = _clipboard.changeCount ? _clipboard.changeCount() : 0;
    if (_clipChecking || count == _clipSeq) return;
    _clipSeq = count;
    _clipChecking = true;
    const std::optional<QString> text = clipForWire(_clipboard.text ? _clipboard.text() : std::nullopt);
    if (text && text != _lastClip) {
        _lastClip = *text;
        for (const auto &[id, s] : _sessions)
            if (s->caps.contains(QStringLiteral("clip"))) sendTo(s, Json{{"t", "clip"}, {"s", toStd(*text)}});
    }
    _clipChecking = false;
}

void ScreenShareService::reportBlocker(const std::shared_ptr<Session> &s) {
    const InputBlockerKind kind = input().inputBlockerKind();
    if (find(s->id) != s) return;
    // This computer's counterpart of the missing permission: the display takes no injected input.
    setNeedsAccessibility(kind == InputBlockerKind::notTrusted);
    if (kind == InputBlockerKind::none) {
        s->lastNotice.reset();
        return;
    }
    const QString sentence = RemoteInput::blockerSentence(kind);
    if (s->lastNotice == sentence) return;
    s->lastNotice = sentence;
    sendTo(s, Json{{"t", "notice"}, {"s", toStd(sentence)}});
}

void ScreenShareService::probeFocusSoon(const std::shared_ptr<Session> &s) {
    if (!s) return;
    // A burst of clicks probes once.
    QPointer<ScreenShareService> self(this);
    s->focusTimer.cancel();
    s->focusTimer = platform::Clock::current().singleShot(micros(FocusProbeDelay), [self, id = s->id] {
        if (self) platform::fireAndForget(self->tellFocus(id), QStringLiteral("[screen-share] focus"));
    });
}

QCoro::Task<> ScreenShareService::tellFocus(QString id) {
    QPointer<ScreenShareService> self(this);
    auto probing = _focusProbe ? _focusProbe() : AtspiFocus::focusTakesText();
    const std::optional<bool> takesText = co_await std::move(probing);
    if (!self || !takesText) co_return;
    const std::shared_ptr<Session> s = self->find(id);
    if (!s) co_return;
    // A field that takes text is told every time; the end of one only once after it.
    if (!*takesText && s->imeOn == false) co_return;
    s->imeOn = *takesText;
    self->sendTo(s, Json{{"t", "ime"}, {"on", *takesText}});
}

} // namespace qh
