/*
 * Fetches the desktop's light or dark preference over the session bus and keeps it current.
 * start() subscribes to the portal's change signal, then makes one blocking read. The reply and
 * later signals both end in take(), which decodes the value through fromPortalValue(), stores it
 * and emits changed() when it differs.
 */
#include "kit/theme/desktop_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace qh {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
    // Stops at the first value that is not a D-Bus variant, after three layers at most: a 1 inside
    // two variants takes two passes.
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
} // namespace

DesktopColorScheme::DesktopColorScheme(QObject *parent) : QObject(parent) {}

std::optional<Brightness> DesktopColorScheme::fromPortalValue(const QVariant &value) {
    bool ok = false;
    const uint v = unwrapped(value).toUInt(&ok);
    if (!ok) return std::nullopt;
    if (v == 1) return Brightness::dark;
    if (v == 2) return Brightness::light;
    return std::nullopt;
}

bool DesktopColorScheme::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Subscribing before the read keeps a change made between the two from being lost. The
    // subscription outlives a failed read, so a preference can still arrive after start() returned
    // false.
    bus.connect(kService, kPath, kSettings, QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kSettings, QStringLiteral("Read"));
    read << kGroup << kKey;
    // Short: a desktop without the portal must not hold the start.
    const QDBusMessage reply = bus.call(read, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    take(reply.arguments().constFirst());
    return true;
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage &message) {
    const QVariantList args = message.arguments();
    if (args.size() < 3 || args.at(0).toString() != kGroup || args.at(1).toString() != kKey) return;
    take(args.at(2));
}

void DesktopColorScheme::take(const QVariant &value) {
    const std::optional<Brightness> next = fromPortalValue(value);
    // Two empty optionals compare equal, so a first reading without a preference emits nothing,
    // while going from dark to none does.
    if (next == _preferred) return;
    _preferred = next;
    emit changed();
}

} // namespace qh
