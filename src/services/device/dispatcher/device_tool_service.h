#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/device/channel/device_channel_peers.h"

class QWebSocket;

namespace qh {

class DeviceTools;
struct DeviceToolResult;

// This computer's one WebSocket to the product server while someone is signed in: it
// registers the computer and what it offers, reports activity, runs the tools other devices
// ask for and answers remote stops. One per sign-in; a lost connection is retried after
// 1, 2, 4 … 30 s, back to 1 s after each register; a disposed service never reconnects.
class DeviceToolService : public QObject {
public:
    static constexpr int PingIntervalMs = 20'000;
    static constexpr int ActivityIntervalMs = 60'000;
    static constexpr int PowerPollMs = 5'000;
    static constexpr int ReannounceDelayMs = 750;
    static constexpr int FirstBackoffMs = 1'000;
    static constexpr int LongestBackoffMs = 30'000;
    // A server that takes the connection but never answers the upgrade counts as unreachable.
    static constexpr int OpenLimitMs = 30'000;
    static constexpr const char *UrlVariable = "QUARNHOLD_DEVICE_CHANNEL_URL";
    static constexpr const char *ChannelPath = "/ws/device-channel";
    // The answer to a request from "another device" while the person has none signed in.
    static constexpr const char *NoOtherDevice =
        "No other device of this person is signed in to Quarnhold, so this computer does not act for one.";

    DeviceToolService(std::shared_ptr<DeviceTools> tools, DeviceChannelPeers peers, QObject *parent = nullptr);
    ~DeviceToolService() override;

    // The service whose connection is up, or nullptr. Others send their frames through it.
    static DeviceToolService *live();

    // Connects; when that fails, schedules the next attempt. Returns at once when disposed.
    QCoro::Task<> start();
    // Opens the socket and registers. Throws "DeviceToolService: no signed-in user" or the
    // socket's error.
    QCoro::Task<> connect();
    // Ends the service from any state: timers, subscriptions and socket go, no reconnect.
    void dispose();
    // The server answers again (the data link is back): a retry waiting out its backoff is made
    // now, from the first step of the backoff. Nothing while connected or connecting.
    void retryNow();
    // False without a channel; true once handed to the socket (not a delivery receipt).
    bool sendFrame(const Json &frame);

    static Json activityFrame(const Json &facts, std::optional<int> idleSeconds);
    // The register frame's "device": the registration plus "facts" when there are any.
    static Json registerDevice(const Json &registration, const Json &facts);
    // The server base as ws(s) with trailing "/" removed and ChannelPath appended.
    static QString channelUrlFor(const QString &serverBase);
    // QUARNHOLD_DEVICE_CHANNEL_URL as given, else the default address.
    static QUrl channelAddress(const QString &defaultAddress);

    const QUrl &url() const { return _url; }
    bool isDisposed() const { return _disposed; }
    bool isConnected() const { return _socket != nullptr; }
    int backoffMs() const { return _backoffMs; }
    // Answers to this service's pings, over every connection.
    int pongs() const { return _pongs; }
    DeviceTools &tools() { return *_tools; }

private:
    QCoro::Task<> _openSocket(QString token);
    void _forgetChannel();
    void _onDone();
    QCoro::Task<> _reconnect();
    void _startActivityReports();
    QCoro::Task<> _report();
    void _reannounce();
    QCoro::Task<> _announce();
    QCoro::Task<Json> _announcementParts();
    void _send(const Json &frame);
    void _takeSubscriptions();
    void _onMessage(const QString &text);
    QCoro::Task<> _onToolRequest(Json frame);
    QCoro::Task<> _onAgentControl(Json frame);
    QCoro::Task<Json> _agentControlResult(QString action, QString conversationId, QString runId, Json frame);
    // The one call into the tool dispatcher.
    QCoro::Task<DeviceToolResult> _runTool(Json requestId, QString tool, Json arguments, std::optional<QString> agentId);

    std::shared_ptr<DeviceTools> _tools;
    DeviceChannelPeers _peers;
    QUrl _url;
    QWebSocket *_socket = nullptr;
    // Bumped with every socket, so signals of an old one change nothing.
    quint64 _generation = 0;
    bool _listening = false;
    bool _socketEnded = false;
    QStringList _early;
    bool _disposed = false;
    int _backoffMs = FirstBackoffMs;
    bool _reportInFlight = false;
    std::optional<QString> _lastAnnouncement;
    int _pongs = 0;
    // A ping went out and its pong has not come back yet.
    bool _awaitingPong = false;
    platform::TimerHandle _pingTimer, _activityTimer, _powerTimer, _reannounceTimer, _reconnectTimer;
    platform::Subscription _skillsChanges, _mcpChanges, _policyChanges, _screenShareChanges;
    bool _subscribed = false;
    bool _screenShareHook = false;
};

} // namespace qh
