#include "services/device/dispatcher/device_runtime.h"

#include <QCoreApplication>
#include "base/cloud/cloud_link_watch.h"

#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "services/device/dispatcher/device_tool_service.h"
#include "services/device/channel/user_activity.h"

namespace qh {

namespace {

// Runs a hook from a frame of its own, so a capturing hook outlives the caller's copy.
QCoro::Task<> runRuntimeHook(std::function<QCoro::Task<>()> hook) {
    QCoro::Task<> task = hook();
    co_await std::move(task);
}

} // namespace

DeviceRuntime::DeviceRuntime(DeviceChannelPeers peers) : _peers(std::move(peers)) {}

DeviceRuntime::~DeviceRuntime() {
    QObject::disconnect(_quit);
    _authState.cancel();
    _disconnect();
}

DeviceRuntime &DeviceRuntime::instance() {
    static DeviceRuntime runtime;
    return runtime;
}

DeviceToolService *DeviceRuntime::service() const { return _service; }

void DeviceRuntime::start() {
    if (_started) return;
    _started = true;
    _peers = _peers.withDefaults();
    UserActivity::watchOwnInput();
    // The channel closes while the event loop still runs, not in a static destructor.
    if (QCoreApplication *app = QCoreApplication::instance())
        _quit = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { _disconnect(); });
    platform::cloud::CloudAuth *auth = _peers.auth();
    if (!auth) throw std::runtime_error("no cloud authentication");
    _authState = auth->authStateChanges([this](const std::optional<platform::cloud::CloudUser> &user) {
        if (!user) {
            _disconnect();
            return;
        }
        // Another person's channel never stays open for the new one.
        if (_service && _uid != user->uid) _disconnect();
        platform::fireAndForget(_connect(user->uid), QStringLiteral("[DeviceRuntime]"));
    });
}

QCoro::Task<> DeviceRuntime::_connect(QString uid) {
    if (_service) co_return;
    _uid = uid;
    auto *service = new DeviceToolService(_peers.makeTools(), _peers);
    _service = service;
    _link = std::make_unique<CloudLinkWatch>();
    QObject::connect(_link.get(), &CloudLinkWatch::onlineChanged, service, [service](bool online) {
        if (online) service->retryNow();
    });
    platform::fireAndForget(runRuntimeHook(_peers.ensureBrowserConnected), QStringLiteral("[DeviceRuntime] browser"));
    QCoro::Task<> starting = service->start();
    co_await std::move(starting);
}

void DeviceRuntime::_disconnect() {
    DeviceToolService *service = _service;
    _service = nullptr;
    _uid.clear();
    _link.reset();
    if (!service) return;
    service->dispose();
    // Tool runs still in flight hold their own references and check for the service.
    service->deleteLater();
}

} // namespace qh
