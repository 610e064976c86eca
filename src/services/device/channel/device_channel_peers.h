#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh::platform::cloud { class CloudAuth; }

namespace qh {

class DeviceFacts;
class DeviceTools;

// What the device channel needs of the rest of the app. The channel sits below the services
// that own these answers (MCP apps, skills, agent profiles, presence, runs, exports, the
// companion, notifications), so start-up hands them in; an entry left empty answers as the
// missing owner would: nothing to announce, nobody to tell, nothing running.
struct DeviceChannelPeers {
    // ---- Sign-in and address -------------------------------------------------------------
    // The app's authentication; none counts as signed out.
    std::function<platform::cloud::CloudAuth *()> auth;
    // The default channel address (QUARNHOLD_DEVICE_CHANNEL_URL still wins over it).
    std::function<QString()> channelUrl;
    // How long a ping may go unanswered before the channel is taken for gone.
    std::chrono::milliseconds pongLimit = std::chrono::seconds(5);

    // ---- What this computer announces --------------------------------------------------------
    // A fresh tool set for a new sign-in (default settings, attended).
    std::function<std::shared_ptr<DeviceTools>()> makeTools;
    // Tool names the channel offers, in order; and the service names of the manifest.
    std::function<QCoro::Task<QStringList>(DeviceTools &tools)> capabilities;
    std::function<QCoro::Task<QStringList>(DeviceTools &tools)> services;
    // Rows {"key", "running"[, "toolCount"]} of the MCP apps, and {"name", "description"} of the skills.
    std::function<QCoro::Task<Json>()> apps;
    std::function<QCoro::Task<Json>()> skills;
    // The primary agent profile's scope; empty (no profile loaded) allows everything.
    std::function<bool(const QString &app)> allowsMcpApp;
    std::function<bool(const QString &skill)> allowsSkill;
    // This computer's registration {"id", "name", "platform", "form", "version", "machineId"}.
    std::function<Json()> registerPayload;
    // Whether a screen-share session of this computer is live.
    std::function<bool()> screenShareLive;
    // Change signals that call for a new announcement.
    std::function<platform::Subscription(std::function<void()>)> onSkillsChanged;
    std::function<platform::Subscription(std::function<void()>)> onMcpChanged;
    std::function<platform::Subscription(std::function<void()>)> onPolicyChanged;
    std::function<platform::Subscription(std::function<void()>)> onScreenShareChanged;

    // ---- Readings ---------------------------------------------------------------------------
    // Default: DeviceFacts::instance().
    DeviceFacts *facts = nullptr;
    // Default: UserActivity::idleSeconds.
    std::function<std::optional<int>()> idleSeconds;

    // ---- Device presence ----------------------------------------------------------------------
    // Connected: seed this computer into an empty roster and re-send a stored target.
    // Disconnected: clear the roster.
    std::function<void(bool connected)> presenceConnected;
    std::function<void(const Json &devices)> applyRoster;
    // Whether the roster shows another device of the person than this computer. Until one
    // does, nothing that comes over the channel may act here, whatever the policy says.
    // Default: DevicePresence's roster.
    std::function<bool()> otherDeviceShown;

    // ---- Frames owned by others ----------------------------------------------------------------
    std::function<QCoro::Task<>(Json frame)> notification;
    std::function<void(const Json &frame)> companionLease;
    std::function<void(const Json &frame)> senseEvent;

    // ---- Remote stops and control -----------------------------------------------------------------
    // The result map of stopping a run by id (conversation, run, scope).
    std::function<QCoro::Task<Json>(QString conversationId, QString runId, QString scope)> stopRun;
    // Whether an id names a video export job, and cancelling one (true when it was running).
    std::function<bool(const QString &id)> isExportJobId;
    std::function<QCoro::Task<bool>(QString jobId)> cancelExport;
    // The result map of another control action (action, conversation, message, scope).
    std::function<QCoro::Task<Json>(QString action, QString conversationId, QString message, QString scope)> remoteControl;
    // The live desktop run of a conversation, and stopping it with a reason.
    std::function<std::optional<QString>(const QString &conversationId)> liveRunForChat;
    std::function<void(const QString &runId, const QString &reason)> stopLiveRun;
    // This computer's host name as stop answers name it.
    std::function<QString()> deviceName;

    // ---- Side work at connect and sign-in ----------------------------------------------------------
    std::function<void()> reconcileComputerUse;
    std::function<QCoro::Task<>()> ensureBrowserConnected;

    // Every empty entry filled with its default.
    DeviceChannelPeers withDefaults() const;
};

} // namespace qh
