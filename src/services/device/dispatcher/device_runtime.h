#pragma once
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "services/device/channel/device_channel_peers.h"

namespace qh {

class CloudLinkWatch;
class DeviceToolService;

// Keeps the device channel in step with sign-in: a service (and a fresh tool set) while
// someone is signed in, none while signed out. A switch to another account closes the old
// person's channel before the new one opens. Started once by the start-up sequence.
class DeviceRuntime {
public:
    explicit DeviceRuntime(DeviceChannelPeers peers = {});
    ~DeviceRuntime();
    static DeviceRuntime &instance();

    // Before start(): what the channel asks of the rest of the app.
    void setPeers(DeviceChannelPeers peers) { _peers = std::move(peers); }
    // Once; later calls return at once. Follows the authentication state from then on.
    void start();
    bool isStarted() const { return _started; }
    DeviceToolService *service() const;

private:
    QCoro::Task<> _connect(QString uid);
    void _disconnect();

    DeviceChannelPeers _peers;
    bool _started = false;
    QPointer<DeviceToolService> _service;
    // The data link coming back means the server answers again: the channel's retry goes now.
    std::unique_ptr<CloudLinkWatch> _link;
    QString _uid;
    platform::Subscription _authState;
    QMetaObject::Connection _quit;
};

} // namespace qh
