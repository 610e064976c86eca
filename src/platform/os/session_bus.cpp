#include "platform/os/session_bus.h"

#include <QFile>
#include <sys/stat.h>

namespace qh::platform::os {

namespace {

// A D-Bus address value: every byte outside the optionally-escaped set is %-encoded.
QByteArray busEscaped(const QByteArray &raw) {
    QByteArray out;
    for (const char c : raw) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                           c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) out += c;
        else out += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return out;
}

} // namespace

std::optional<QByteArray> SessionBus::_addressFor(const QByteArray &named, const QString &runtimeDir) {
    if (!named.trimmed().isEmpty()) return std::nullopt;
    if (!runtimeDir.isEmpty()) {
        const QByteArray socket = QFile::encodeName(runtimeDir + QStringLiteral("/bus"));
        struct stat info {};
        if (::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + busEscaped(socket);
    }
    // An unknown transport: libdbus and GDBus both fail to connect here, and neither launches.
    return QByteArrayLiteral("disabled:");
}

void SessionBus::keepFromAutolaunching() {
    if (const auto address = _addressFor(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("XDG_RUNTIME_DIR")))
        qputenv("DBUS_SESSION_BUS_ADDRESS", *address);
}

} // namespace qh::platform::os
