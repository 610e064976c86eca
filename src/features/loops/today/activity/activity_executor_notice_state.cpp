/*
 * Combines a switch set by the owner with the device roster to decide whether the notice shows.
 * The answer is worked out afresh on each read of shown(), so changed is only a prompt to read
 * again, raised when the switch flips, the roster is replaced or its devices change.
 */
#include "features/loops/today/activity/activity_executor_notice_state.h"
#include <QDesktopServices>
#include "base/config/env_config.h"
#include "features/loops/today/activity/loop_run_chip.h"
#include "services/agent/runs/contract_tables.h"
#include "services/device/channel/device_presence.h"

namespace qh {

ActivityExecutorNoticeState::ActivityExecutorNoticeState(QObject *parent) : QObject(parent) {
    openLink = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    setPresence(&DevicePresence::instance());
}

QString ActivityExecutorNoticeState::noComputer() { return ActivityContract::word(QStringLiteral("deviceNotice")); }

QUrl ActivityExecutorNoticeState::downloadUrl() { return QUrl(EnvConfig::websiteOrigin() + QStringLiteral("/download")); }

void ActivityExecutorNoticeState::setPresence(DevicePresence *presence) {
    // Let go of the former roster first, or it would go on raising changed here after being
    // replaced.
    QObject::disconnect(_watching);
    _presence = presence;
    if (presence) _watching = connect(presence, &DevicePresence::devicesChanged, this, &ActivityExecutorNoticeState::changed);
    emit changed();
}

void ActivityExecutorNoticeState::setShow(bool show) {
    if (show == _show) return;
    _show = show;
    emit changed();
}

bool ActivityExecutorNoticeState::shown() const {
    if (!_show) return false;
    // Having no roster counts as having no online device, so the notice shows.
    return !_presence || LoopRunChip::onlineDevices(_presence->devices()).isEmpty();
}

void ActivityExecutorNoticeState::openDownload() {
    if (openLink) openLink(downloadUrl());
}

} // namespace qh
