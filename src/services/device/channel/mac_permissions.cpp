#include "services/device/channel/mac_permissions.h"

#include <QVariantMap>

#include "platform/channels/channel_exception.h"
#include "platform/channels/method_channel.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {

using platform::channels::ChannelFailure;
using platform::channels::MethodChannel;
using platform::channels::MissingPluginException;

struct MacPermissionsState {
    bool channelMissing = false;
};

MacPermissionsState &permissionsState() { return platform::processInstance<MacPermissionsState>(); }

bool isGranted(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

} // namespace

bool MacPermissions::channelMissing() { return permissionsState().channelMissing; }

QCoro::Task<MacGrants> MacPermissions::status() {
    const MacGrants allGranted{true, true, true};
    if (channelMissing()) co_return allGranted;
    try {
        const MethodChannel channel(kChannel);
        QCoro::Task<QVariant> calling = channel.invokeMethod(QStringLiteral("status"));
        const QVariantMap answer = (co_await std::move(calling)).toMap();
        co_return MacGrants{isGranted(answer.value(QStringLiteral("accessibility"))),
                            isGranted(answer.value(QStringLiteral("screenRecording"))),
                            isGranted(answer.value(QStringLiteral("fullDiskAccess")))};
    } catch (const MissingPluginException &) {
        permissionsState().channelMissing = true;
    } catch (const ChannelFailure &) {
    }
    co_return allGranted;
}

QCoro::Task<bool> MacPermissions::_request(QString method) {
    if (channelMissing()) co_return true;
    try {
        const MethodChannel channel(kChannel);
        QCoro::Task<QVariant> calling = channel.invokeMethod(method);
        co_return isGranted(co_await std::move(calling));
    } catch (const MissingPluginException &) {
        permissionsState().channelMissing = true;
        co_return true;
    } catch (const ChannelFailure &) {
    }
    co_return false;
}

QCoro::Task<bool> MacPermissions::requestAccessibility() { return _request(QStringLiteral("requestAccessibility")); }

QCoro::Task<bool> MacPermissions::requestScreenRecording() { return _request(QStringLiteral("requestScreenRecording")); }

QCoro::Task<bool> MacPermissions::openSettings(QString pane) {
    if (channelMissing()) co_return false;
    try {
        const MethodChannel channel(kChannel);
        QCoro::Task<QVariant> calling =
            channel.invokeMethod(QStringLiteral("openSettings"), QVariantMap{{QStringLiteral("pane"), pane}});
        co_return isGranted(co_await std::move(calling));
    } catch (const MissingPluginException &) {
        permissionsState().channelMissing = true;
    } catch (const ChannelFailure &) {
    }
    co_return false;
}

} // namespace qh
