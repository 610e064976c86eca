/*
 * Runs a private dbus-daemon as a child process and talks to it over two named connections, one
 * for the service side and one for the client side. The constructor reads the bus address from the
 * daemon's output, and that address then serves as the sign that the bus is up, so a failed start
 * leaves it empty. Calls and child programs wait by spinning the event loop, because the answering
 * object may live on this same thread.
 */
#include "private_bus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QUuid>

#include "run_task.h"

namespace qh::test {

PrivateBus::PrivateBus() {
    // Without forking, the daemon stays the direct child that the destructor can kill. Its address
    // goes to descriptor 1, the standard output read below.
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--nopidfile")});
    if (!_daemon.waitForStarted(5000)) return;
    // Also stops when the daemon exits early; the line read is then empty and so is the address.
    waitUntil([this] { return _daemon.canReadLine() || _daemon.state() == QProcess::NotRunning; });
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    // QtDBus keeps connection names per process, so a unique tag stops two buses from sharing a
    // connection.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    _serviceName = QStringLiteral("svc-") + tag;
    _clientName = QStringLiteral("cli-") + tag;
    if (!QDBusConnection::connectToBus(_address, _serviceName).isConnected()) _address.clear();
}

PrivateBus::~PrivateBus() {
    QDBusConnection::disconnectFromBus(_serviceName);
    QDBusConnection::disconnectFromBus(_clientName);
    _daemon.kill();
    _daemon.waitForFinished(3000);
}

QDBusConnection PrivateBus::service() const { return QDBusConnection(_serviceName); }

// Connects on first use; later calls find the open connection by its name.
QDBusConnection PrivateBus::client() const {
    QDBusConnection c(_clientName);
    if (!c.isConnected()) c = QDBusConnection::connectToBus(_address, _clientName);
    return c;
}

QDBusMessage PrivateBus::call(const QString &service, const QString &path, const QString &interface,
                              const QString &method, const QVariantList &arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // A blocking call would stop this thread from serving the request it waits for. After 5000 ms
    // without an answer the reply is an error message.
    QDBusPendingCall pending = client().asyncCall(message, 5000);
    waitUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

QVariant PrivateBus::property(const QString &service, const QString &path, const QString &interface,
                              const QString &name) const {
    const QDBusMessage reply =
        call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    // An error reply or an empty one gives an invalid QVariant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    // QtDBus delivers containers still packed. A map is unpacked here, and arrays inside it become
    // string lists; other packed values are returned as they came.
    if (value.canConvert<QDBusArgument>()) {
        const auto arg = value.value<QDBusArgument>();
        if (arg.currentType() == QDBusArgument::MapType) {
            QVariantMap map = qdbus_cast<QVariantMap>(arg);
            for (auto it = map.begin(); it != map.end(); ++it)
                if (it->canConvert<QDBusArgument>()) {
                    const auto inner = it->value<QDBusArgument>();
                    if (inner.currentType() == QDBusArgument::ArrayType) *it = qdbus_cast<QStringList>(inner);
                }
            return map;
        }
    }
    return value;
}

std::optional<QString> PrivateBus::run(const QString &program, const QStringList &arguments) const {
    if (QStandardPaths::findExecutable(program).isEmpty()) return std::nullopt;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // The player answers from this thread's event loop, so spin it while the program runs.
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace qh::test
