#include "services/device/channel/device_presence.h"

#include <QRandomGenerator>
#include <QSysInfo>

#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
const QString kDeviceIdKey = QStringLiteral("zq_device_id");
}

DevicePresence &DevicePresence::instance() {
    static DevicePresence presence;
    return presence;
}

QString DevicePresence::id() {
    if (!_id.isEmpty()) return _id;
    auto &prefs = platform::prefs::Prefs::instance();
    const QString stored = prefs.getString(kDeviceIdKey, {});
    if (!stored.isEmpty()) return _id = stored;
    // The time says when, the random part tells apart two installs started in the same microsecond.
    const qint64 micros = platform::now().micros();
    const quint32 salt = QRandomGenerator::global()->generate() & 0x3fffffff;
    _id = QStringLiteral("zqd_") + QString::number(micros, 36) + u'_' + QString::number(salt, 36);
    prefs.setString(kDeviceIdKey, _id);
    return _id;
}

QString DevicePresence::label() const { return QSysInfo::machineHostName().trimmed(); }

} // namespace qh
