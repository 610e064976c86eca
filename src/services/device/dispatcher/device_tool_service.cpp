#include "services/device/dispatcher/device_tool_service.h"

#include "platform/net/own_requests.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <stdexcept>

#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/net/refused_certificates.h"
#include "services/device/channel/device_facts.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

namespace {

const QString kChannelTag = QStringLiteral("[DeviceToolService]");
DeviceToolService *g_liveDeviceToolService = nullptr;

// Calls a hook from a frame of its own, so the hook outlives a service that goes meanwhile.
QCoro::Task<> runChannelHook(std::function<QCoro::Task<>(Json)> hook, Json frame) {
    QCoro::Task<> task = hook(std::move(frame));
    co_await std::move(task);
}

// A text field of a frame: missing or null reads as empty; none when it holds something else.
std::optional<QString> channelFrameText(const Json &frame, std::string_view key) {
    const Json *v = json::member(frame, key);
    if (!v || v->is_null()) return QString();
    if (!v->is_string()) return std::nullopt;
    return fromStd(v->get<std::string>()).trimmed();
}

} // namespace

DeviceToolService::DeviceToolService(std::shared_ptr<DeviceTools> tools, DeviceChannelPeers peers, QObject *parent)
    : QObject(parent), _tools(std::move(tools)), _peers(peers.withDefaults()) {
    _url = channelAddress(_peers.channelUrl());
}

DeviceToolService::~DeviceToolService() { dispose(); }

DeviceToolService *DeviceToolService::live() { return g_liveDeviceToolService; }

QString DeviceToolService::channelUrlFor(const QString &serverBase) {
    QString base = serverBase.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    if (base.startsWith(QLatin1String("https://"))) base.replace(0, 8, QStringLiteral("wss://"));
    else if (base.startsWith(QLatin1String("http://"))) base.replace(0, 7, QStringLiteral("ws://"));
    return base + QLatin1String(ChannelPath);
}

QUrl DeviceToolService::channelAddress(const QString &defaultAddress) {
    if (qEnvironmentVariableIsSet(UrlVariable)) return QUrl(qEnvironmentVariable(UrlVariable));
    return QUrl(defaultAddress);
}

Json DeviceToolService::activityFrame(const Json &facts, std::optional<int> idleSeconds) {
    Json frame{{"type", "user_activity"}};
    if (idleSeconds) frame["idle_s"] = *idleSeconds;
    if (facts.is_object() && !facts.empty()) frame["facts"] = facts;
    return frame;
}

Json DeviceToolService::registerDevice(const Json &registration, const Json &facts) {
    Json device = registration.is_object() ? registration : Json::object();
    if (facts.is_object() && !facts.empty()) device["facts"] = facts;
    return device;
}

QCoro::Task<> DeviceToolService::start() {
    if (_disposed) co_return;
    QPointer<DeviceToolService> self(this);
    try {
        QCoro::Task<> connecting = connect();
        co_await std::move(connecting);
    } catch (const std::exception &e) {
        if (!self) co_return;
        qDebug().noquote() << kChannelTag << "connect failed:" << QString::fromUtf8(e.what());
        _forgetChannel();
        _onDone();
    }
}

QCoro::Task<> DeviceToolService::_reconnect() {
    if (_disposed) co_return;
    QCoro::Task<> starting = start();
    co_await std::move(starting);
}

QCoro::Task<> DeviceToolService::_openSocket(QString token) {
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    const quint64 generation = ++_generation;
    _listening = false;
    _socketEnded = false;
    _early.clear();
    auto ready = std::make_shared<platform::ResultSlot<QString>>();
    QPointer<DeviceToolService> self(this);
    QObject::connect(socket, &QWebSocket::connected, socket, [ready] { ready->setValue(QString()); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [self, ready, socket, generation] {
        const QString why = socket->errorString().isEmpty() ? QStringLiteral("the channel closed") : socket->errorString();
        if (ready->setValue(why)) return;  // still opening: connect fails with it
        if (!self || self->_generation != generation) return;
        if (!self->_listening) {
            self->_socketEnded = true;
            return;
        }
        self->_forgetChannel();
        self->_onDone();
    });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket, [ready, socket](QAbstractSocket::SocketError) {
        ready->setValue(socket->errorString().isEmpty() ? QStringLiteral("the channel failed") : socket->errorString());
    });
    QObject::connect(socket, &QWebSocket::sslErrors, socket, [url = _url, socket](const QList<QSslError> &errors) {
        platform::net::RefusedCertificates::instance().note(url, errors, socket->sslConfiguration().peerCertificate());
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [self, generation](const QString &text) {
        if (!self || self->_generation != generation) return;
        if (!self->_listening) self->_early << text;
        else self->_onMessage(text);
    });
    QObject::connect(socket, &QWebSocket::pong, socket, [self, generation] {
        if (!self || self->_generation != generation) return;
        ++self->_pongs;
        self->_awaitingPong = false;
    });

    QNetworkRequest request(_url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    socket->open(request);
    platform::TimerHandle limit = platform::Clock::current().singleShot(std::chrono::milliseconds(OpenLimitMs), [ready] {
        ready->setValue(QStringLiteral("the channel did not open in time"));
    });
    const QString failure = co_await ready->take();
    limit.cancel();
    if (!self) co_return;
    if (!failure.isEmpty() || generation != _generation) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
        throw std::runtime_error(failure.isEmpty() ? "the channel was replaced" : failure.toStdString());
    }
    _socket = socket;
    _awaitingPong = false;
    _pingTimer.cancel();
    // A peer that leaves a ping unanswered past the pong limit is gone (a laptop that slept, a
    // network that dropped without a word): the connection ends, the pill says so, and the
    // retries begin. The limit runs in real time: a test's manual clock jumping past it must
    // not take a live peer for gone.
    _pingTimer = platform::Clock::current().periodic(std::chrono::milliseconds(PingIntervalMs), [self, generation] {
        if (!self || !self->_socket || self->_generation != generation) return;
        if (self->_awaitingPong && self->_listening) {
            self->_forgetChannel();
            self->_onDone();
            return;
        }
        self->_awaitingPong = true;
        self->_socket->ping();
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(self->_peers.pongLimit);
        QTimer::singleShot(limit, self, [self, generation, pongs = self->_pongs] {
            if (!self || !self->_socket || self->_generation != generation || !self->_awaitingPong) return;
            if (self->_pongs != pongs || !self->_listening) return;
            qDebug().noquote() << "[DeviceToolService] the channel left a ping unanswered: reconnecting";
            self->_forgetChannel();
            self->_onDone();
        });
    });
}

QCoro::Task<> DeviceToolService::connect() {
    QPointer<DeviceToolService> self(this);
    platform::cloud::CloudAuth *auth = _peers.auth();
    if (!auth || !auth->currentUser()) throw std::runtime_error("DeviceToolService: no signed-in user");
    const QString uid = auth->currentUser()->uid;
    QString token;
    try {
        QCoro::Task<QString> idToken = auth->getIdToken(false);
        token = co_await std::move(idToken);
    } catch (...) {
        token.clear();
    }
    if (!self || _disposed) co_return;

    QCoro::Task<> opening = _openSocket(token);
    co_await std::move(opening);
    if (!self) co_return;
    if (_disposed) {
        _forgetChannel();
        co_return;
    }
    g_liveDeviceToolService = this;

    QCoro::Task<Json> announcing = _announcementParts();
    const Json parts = co_await std::move(announcing);
    if (!self) co_return;
    DeviceFacts *facts = _peers.facts;
    QCoro::Task<Json> reading = facts->within();
    const Json factsMap = co_await std::move(reading);
    if (!self || _disposed || !_socket) co_return;

    Json frame{{"type", "register"}, {"uid", toStd(uid)}};
    for (const auto &[key, value] : parts.items()) frame[key] = value;
    frame["device"] = registerDevice(_peers.registerPayload(), factsMap);
    _send(frame);

    _peers.presenceConnected(true);
    _startActivityReports();
    _takeSubscriptions();
    try {
        _peers.reconcileComputerUse();
    } catch (...) {
    }
    _backoffMs = FirstBackoffMs;
    _listening = true;
    const QStringList early = std::exchange(_early, {});
    for (const QString &text : early) _onMessage(text);
    if (_socketEnded && self && _socket) {
        _forgetChannel();
        _onDone();
    }
}

void DeviceToolService::_forgetChannel() {
    QWebSocket *socket = std::exchange(_socket, nullptr);
    ++_generation;
    _listening = false;
    _socketEnded = false;
    _early.clear();
    _pingTimer.cancel();
    if (!socket) return;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->close();
    socket->deleteLater();
}

void DeviceToolService::_onDone() {
    if (g_liveDeviceToolService == this) g_liveDeviceToolService = nullptr;
    _activityTimer.cancel();
    _powerTimer.cancel();
    _peers.presenceConnected(false);
    _lastAnnouncement.reset();
    _reannounceTimer.cancel();
    if (_disposed) return;
    const int wait = _backoffMs;
    _backoffMs = std::clamp(_backoffMs * 2, FirstBackoffMs, LongestBackoffMs);
    _reconnectTimer.cancel();
    _reconnectTimer = platform::Clock::current().singleShot(std::chrono::milliseconds(wait),
        [self = QPointer<DeviceToolService>(this)] {
            if (self && !self->_disposed) platform::fireAndForget(self->_reconnect(), kChannelTag);
        });
}

void DeviceToolService::retryNow() {
    if (_disposed || _socket || !_reconnectTimer.isActive()) return;
    _reconnectTimer.cancel();
    _backoffMs = FirstBackoffMs;
    platform::fireAndForget(_reconnect(), kChannelTag);
}

void DeviceToolService::dispose() {
    if (_disposed) return;
    _disposed = true;
    _activityTimer.cancel();
    _powerTimer.cancel();
    _reannounceTimer.cancel();
    _reconnectTimer.cancel();
    _skillsChanges.cancel();
    _mcpChanges.cancel();
    _policyChanges.cancel();
    _screenShareChanges.cancel();
    const bool wasOpen = _socket != nullptr;
    _forgetChannel();
    // The end of the connection as any other: presence hears of it, nothing reconnects.
    if (wasOpen) _onDone();
    if (g_liveDeviceToolService == this) g_liveDeviceToolService = nullptr;
}

bool DeviceToolService::sendFrame(const Json &frame) {
    if (!_socket) return false;
    _send(frame);
    return true;
}

void DeviceToolService::_send(const Json &frame) {
    if (!_socket) return;
    try {
        _socket->sendTextMessage(QString::fromUtf8(dumpJson(frame)));
    } catch (...) {
        // A frame that cannot be written goes nowhere.
    }
}

void DeviceToolService::_startActivityReports() {
    _activityTimer.cancel();
    _powerTimer.cancel();
    platform::fireAndForget(_report(), kChannelTag);
    QPointer<DeviceToolService> self(this);
    _activityTimer = platform::Clock::current().periodic(std::chrono::milliseconds(ActivityIntervalMs), [self] {
        if (self) platform::fireAndForget(self->_report(), kChannelTag);
    });
    _powerTimer = platform::Clock::current().periodic(std::chrono::milliseconds(PowerPollMs), [self] {
        if (self && self->_peers.facts->powerSourceChanged()) platform::fireAndForget(self->_report(), kChannelTag);
    });
}

QCoro::Task<> DeviceToolService::_report() {
    if (_reportInFlight || !_socket) co_return;
    _reportInFlight = true;
    QPointer<DeviceToolService> self(this);
    Json facts = Json::object();
    try {
        QCoro::Task<Json> reading = _peers.facts->within();
        facts = co_await std::move(reading);
    } catch (...) {
        facts = Json::object();
    }
    if (!self) co_return;
    std::optional<int> idle;
    const Json *idleS = json::member(facts, "idleS");
    if (idleS && idleS->is_number_integer()) {
        idle = idleS->get<int>();
    } else {
        try {
            idle = _peers.idleSeconds();
        } catch (...) {
            idle.reset();
        }
    }
    sendFrame(activityFrame(facts, idle));
    _reportInFlight = false;
}

void DeviceToolService::_reannounce() {
    _reannounceTimer.cancel();
    _reannounceTimer = platform::Clock::current().singleShot(std::chrono::milliseconds(ReannounceDelayMs),
        [self = QPointer<DeviceToolService>(this)] {
            if (self) platform::fireAndForget(self->_announce(), kChannelTag);
        });
}

QCoro::Task<> DeviceToolService::_announce() {
    QPointer<DeviceToolService> self(this);
    try {
        QCoro::Task<Json> announcing = _announcementParts();
        const Json parts = co_await std::move(announcing);
        if (!self) co_return;
        Json frame{{"type", "capabilities_changed"}};
        for (const auto &[key, value] : parts.items()) frame[key] = value;
        const QString text = QString::fromUtf8(dumpJson(frame));
        if (_lastAnnouncement == text) co_return;
        _lastAnnouncement = text;
        _send(frame);
    } catch (...) {
        // This announcement is dropped; the next change announces again.
    }
}

QCoro::Task<Json> DeviceToolService::_announcementParts() {
    QPointer<DeviceToolService> self(this);
    const std::shared_ptr<DeviceTools> tools = _tools;
    auto capabilitiesOf = _peers.capabilities;
    auto servicesOf = _peers.services;
    auto appsHook = _peers.apps;
    auto skillsHook = _peers.skills;
    const auto allowsApp = _peers.allowsMcpApp;
    const auto allowsSkill = _peers.allowsSkill;

    QCoro::Task<QStringList> capabilitiesTask = capabilitiesOf(*tools);
    const QStringList capabilities = co_await std::move(capabilitiesTask);
    QCoro::Task<QStringList> servicesTask = servicesOf(*tools);
    const QStringList serviceNames = co_await std::move(servicesTask);
    if (!self) throw std::runtime_error("the channel is gone");

    Json services = Json::array();
    for (const QString &name : serviceNames) services.push_back(toStd(name));
    const QString screenName = json::string(_peers.registerPayload(), "name");
    services.push_back(Json{{"kind", "desktop.screen"},
                            {"name", toStd(screenName.isEmpty() ? QStringLiteral("This computer") : screenName)},
                            {"state", "running"},
                            {"platform", "linux"},
                            {"inUse", _peers.screenShareLive()}});

    Json apps = Json::array();
    if (capabilities.contains(QStringLiteral("mcp_call"))) {
        try {
            QCoro::Task<Json> rows = appsHook();
            for (const Json &row : co_await std::move(rows))
                if (!allowsApp || allowsApp(json::text(row, "key"))) apps.push_back(row);
        } catch (...) {
            apps = Json::array();
        }
    }
    Json skills = Json::array();
    if (capabilities.contains(QStringLiteral("read_skill"))) {
        try {
            QCoro::Task<Json> rows = skillsHook();
            for (const Json &row : co_await std::move(rows))
                if (!allowsSkill || allowsSkill(json::text(row, "name"))) skills.push_back(row);
        } catch (...) {
            skills = Json::array();
        }
    }
    Json names = Json::array();
    for (const QString &c : capabilities) names.push_back(toStd(c));
    co_return Json{{"capabilities", names}, {"services", services}, {"apps", apps}, {"skills", skills}};
}

void DeviceToolService::_takeSubscriptions() {
    QPointer<DeviceToolService> self(this);
    const auto reannounce = [self] {
        if (self) self->_reannounce();
    };
    if (!_subscribed) {
        _subscribed = true;
        if (_peers.onSkillsChanged) _skillsChanges = _peers.onSkillsChanged(reannounce);
        if (_peers.onMcpChanged) _mcpChanges = _peers.onMcpChanged(reannounce);
        if (_peers.onPolicyChanged)
            _policyChanges = _peers.onPolicyChanged([self] {
                if (!self) return;
                try {
                    self->_peers.reconcileComputerUse();
                } catch (...) {
                }
                self->_reannounce();
            });
    }
    if (!_screenShareHook) {
        _screenShareHook = true;
        if (_peers.onScreenShareChanged) _screenShareChanges = _peers.onScreenShareChanged(reannounce);
    }
}

void DeviceToolService::_onMessage(const QString &text) {
    const Json frame = parseJson(text.toUtf8());
    if (!frame.is_object()) return;
    const QString type = json::string(frame, "type");
    try {
        if (type == QLatin1String("notification")) {
            platform::fireAndForget(runChannelHook(_peers.notification, frame), kChannelTag);
        } else if (type == QLatin1String("companion_lease")) {
            _peers.companionLease(frame);
        } else if (type == QLatin1String("sense_event")) {
            _peers.senseEvent(frame);
        } else if (type == QLatin1String("devices")) {
            const Json *devices = json::member(frame, "devices");
            _peers.applyRoster(devices && devices->is_array() ? *devices : Json::array());
            _peers.presenceConnected(true);
        } else if (type == QLatin1String("agent_control") || type == QLatin1String("tool_request")) {
            // This app's own request (this computer's screen watched from its roster) is the
            // person at it; the word goes before the tool sees its arguments.
            Json request = frame;
            bool own = false;
            if (auto args = request.find("args"); args != request.end() && args->is_object() && args->contains(platform::OwnRequests::ArgumentKey)) {
                own = platform::OwnRequests::take(json::string(*args, platform::OwnRequests::ArgumentKey));
                args->erase(platform::OwnRequests::ArgumentKey);
            }
            // Nothing acts here for "another device" before one of the person's is there to see.
            if (!own && !_peers.otherDeviceShown()) {
                if (const Json *id = json::member(frame, "request_id"); id && id->is_string())
                    sendFrame(Json{{"type", "tool_response"}, {"request_id", *id}, {"ok", false}, {"error", NoOtherDevice}});
                return;
            }
            if (type == QLatin1String("agent_control")) platform::fireAndForget(_onAgentControl(request), kChannelTag);
            else platform::fireAndForget(_onToolRequest(request), kChannelTag);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << kChannelTag << type << "failed:" << QString::fromUtf8(e.what());
    }
}

QCoro::Task<DeviceToolResult> DeviceToolService::_runTool(Json requestId, QString tool, Json arguments,
                                                          std::optional<QString> agentId) {
    // Kept alive here: a sign-out may drop the service while the tool runs.
    const std::shared_ptr<DeviceTools> tools = _tools;
    QPointer<DeviceToolService> self(this);
    DeviceTools::Progress progress = [self, requestId](const Json &report) {
        if (!self) return;
        Json frame{{"type", "tool_progress"}, {"request_id", requestId}};
        if (report.is_object())
            for (const auto &[key, value] : report.items()) frame[key] = value;
        self->sendFrame(frame);
    };
    DeviceTools::ExecuteOptions options;
    options.agentId = std::move(agentId);
    options.remote = true;
    try {
        QCoro::Task<DeviceToolResult> running = tools->execute(std::move(tool), std::move(arguments), std::move(progress), std::move(options));
        co_return co_await std::move(running);
    } catch (const std::exception &e) {
        co_return DeviceToolResult::failed(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DeviceToolService::_onToolRequest(Json frame) {
    const Json *requestId = json::member(frame, "request_id");
    const Json *tool = json::member(frame, "tool");
    if (!requestId || !requestId->is_string() || !tool || !tool->is_string()) co_return;
    Json arguments = Json::object();
    if (const Json *args = json::member(frame, "args"); args && !args->is_null()) {
        if (!args->is_object()) co_return;
        arguments = *args;
    }
    std::optional<QString> agentId;
    if (const Json *agent = json::member(frame, "agent_id"); agent && agent->is_string()) {
        const QString trimmed = fromStd(agent->get<std::string>()).trimmed();
        if (!trimmed.isEmpty()) agentId = trimmed;
    }
    QPointer<DeviceToolService> self(this);
    const Json id = *requestId;
    QCoro::Task<DeviceToolResult> running = _runTool(id, fromStd(tool->get<std::string>()), std::move(arguments), std::move(agentId));
    const DeviceToolResult result = co_await std::move(running);
    if (!self) co_return;
    Json answer{{"type", "tool_response"}, {"request_id", id}, {"ok", result.ok}};
    if (result.ok) answer["result"] = result.result.value_or(Json::object());
    else answer["error"] = toStd(result.error);
    sendFrame(answer);
}

QCoro::Task<> DeviceToolService::_onAgentControl(Json frame) {
    const Json *requestId = json::member(frame, "request_id");
    if (!requestId || !requestId->is_string()) co_return;
    const std::optional<QString> action = channelFrameText(frame, "action");
    const std::optional<QString> conversationId = channelFrameText(frame, "conversation_id");
    const std::optional<QString> runId = channelFrameText(frame, "run_id");
    if (!action || !conversationId || !runId) co_return;
    QPointer<DeviceToolService> self(this);
    const Json id = *requestId;
    QCoro::Task<Json> handling = _agentControlResult(*action, *conversationId, *runId, std::move(frame));
    const Json result = co_await std::move(handling);
    if (!self) co_return;
    sendFrame(Json{{"type", "tool_response"}, {"request_id", id}, {"ok", true}, {"result", result}});
}

QCoro::Task<Json> DeviceToolService::_agentControlResult(QString action, QString conversationId, QString runId, Json frame) {
    // Copies: the hooks must outlive a service dropped while a stop is awaited.
    const DeviceChannelPeers peers = _peers;
    const bool stop = action == QLatin1String("stop");
    try {
        const std::optional<QString> givenScope = channelFrameText(frame, "scope");
        if (!givenScope) throw std::invalid_argument("scope is not text");
        const QString scope = json::member(frame, "scope") && !frame["scope"].is_null() ? *givenScope : QStringLiteral("turn");
        if (stop && !runId.isEmpty()) {
            QCoro::Task<Json> stopping = peers.stopRun(conversationId, runId, scope);
            co_return co_await std::move(stopping);
        }
        if (stop && peers.isExportJobId(conversationId)) {
            QCoro::Task<bool> cancelling = peers.cancelExport(conversationId);
            const bool cancelled = co_await std::move(cancelling);
            Json result{{"handled", cancelled}};
            if (cancelled) result["stopped"] = "tool";
            else result["reason"] = "no-such-export";
            result["device"] = toStd(peers.deviceName());
            co_return result;
        }
        const std::optional<QString> message = channelFrameText(frame, "message");
        if (!message) throw std::invalid_argument("message is not text");
        QCoro::Task<Json> controlling = peers.remoteControl(action, conversationId, *message, scope);
        Json result = co_await std::move(controlling);
        if (stop && scope != QLatin1String("tool") && !json::isTrue(result, "handled")) {
            if (const std::optional<QString> live = peers.liveRunForChat(conversationId)) {
                peers.stopLiveRun(*live, QStringLiteral("remote"));
                result = Json{{"handled", true}, {"stopped", "turn"}, {"run_id", toStd(*live)}, {"device", toStd(peers.deviceName())}};
            }
        }
        co_return result;
    } catch (const std::exception &e) {
        co_return Json{{"handled", false}, {"reason", "error: " + std::string(e.what())}};
    }
}

} // namespace qh
