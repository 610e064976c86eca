#include "services/screen_share/screen_share_service.h"
#include "services/device/channel/device_channel_peers.h"
#include "services/device/composition/video_export_runner.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <stdexcept>

#include "platform/cloud/cloud_project.h"
#include "services/device/channel/device_facts.h"
#include "services/device/channel/device_presence.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/channel/user_activity.h"

namespace qh {

namespace {

[[noreturn]] void channelPeerMissing(const char *what) {
    throw std::runtime_error(std::string(what) + " is not available on this computer");
}

} // namespace

DeviceChannelPeers DeviceChannelPeers::withDefaults() const {
    DeviceChannelPeers p = *this;
    if (!p.auth)
        p.auth = []() -> platform::cloud::CloudAuth * {
            auto *project = platform::cloud::CloudProject::instance();
            return project ? &project->auth() : nullptr;
        };
    if (!p.channelUrl) p.channelUrl = [] { return QString(); };
    if (!p.makeTools) p.makeTools = [] { return std::make_shared<DeviceTools>(); };
    if (!p.capabilities) p.capabilities = [](DeviceTools &) -> QCoro::Task<QStringList> { co_return QStringList(); };
    if (!p.services) p.services = [](DeviceTools &) -> QCoro::Task<QStringList> { co_return QStringList(); };
    if (!p.apps) p.apps = []() -> QCoro::Task<Json> { co_return Json::array(); };
    if (!p.skills) p.skills = []() -> QCoro::Task<Json> { co_return Json::array(); };
    if (!p.registerPayload) p.registerPayload = [] { return DevicePresence::instance().registerPayload(); };
    if (!p.screenShareLive) p.screenShareLive = [] { return ScreenShareService::instance().sharing(); };
    if (!p.facts) p.facts = &DeviceFacts::instance();
    if (!p.idleSeconds) p.idleSeconds = [] { return UserActivity::idleSeconds(); };
    if (!p.presenceConnected)
        p.presenceConnected = [](bool connected) {
            DevicePresence &presence = DevicePresence::instance();
            if (!connected) {
                presence.onDisconnected();
                return;
            }
            // Only a new connection seeds this computer and re-sends the choice: a "devices"
            // frame that empties the roster leaves it empty.
            const bool fresh = !presence.connected();
            presence.setConnected(true);
            if (!fresh) return;
            presence.seedSelf();
            presence.resendTarget();
        };
    if (!p.applyRoster) p.applyRoster = [](const Json &devices) { DevicePresence::instance().applyRoster(devices); };
    if (!p.otherDeviceShown)
        p.otherDeviceShown = [] { return !DevicePresence::instance().otherDevices().isEmpty(); };
    if (!p.notification) p.notification = [](Json) -> QCoro::Task<> { co_return; };
    if (!p.companionLease) p.companionLease = [](const Json &) {};
    if (!p.senseEvent) p.senseEvent = [](const Json &) {};
    if (!p.stopRun) p.stopRun = [](QString, QString, QString) -> QCoro::Task<Json> { channelPeerMissing("Stopping desktop runs"); co_return Json(); };
    if (!p.isExportJobId) p.isExportJobId = [](const QString &id) { return VideoExportRunner::isJobId(id.trimmed()); };
    // A stop for an export's job id cancels it in this computer's export runner, waiting or running.
    if (!p.cancelExport)
        p.cancelExport = [](QString jobId) -> QCoro::Task<bool> { co_return VideoExportRunner::instance().cancel(jobId); };
    if (!p.remoteControl)
        p.remoteControl = [](QString, QString, QString, QString) -> QCoro::Task<Json> {
            co_return Json{{"handled", false}, {"reason", "unsupported"}};
        };
    if (!p.liveRunForChat) p.liveRunForChat = [](const QString &) { return std::optional<QString>(); };
    if (!p.stopLiveRun) p.stopLiveRun = [](const QString &, const QString &) {};
    if (!p.deviceName) p.deviceName = [] { return QSysInfo::machineHostName(); };
    if (!p.reconcileComputerUse) p.reconcileComputerUse = [] {};
    if (!p.ensureBrowserConnected) p.ensureBrowserConnected = []() -> QCoro::Task<> { co_return; };
    return p;
}

} // namespace qh
