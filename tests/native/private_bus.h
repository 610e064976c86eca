#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qh::test {

// A D-Bus session daemon of the test's own, never the developer's session.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool isUp() const { return !_address.isEmpty(); }
    const QString &address() const { return _address; }
    // The application's connection and a second one acting as a desktop's player applet.
    QDBusConnection service() const;
    QDBusConnection client() const;

    // Sends a call from the client and spins the event loop until its answer.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {}) const;
    // A property of an interface, with nested maps unpacked.
    QVariant property(const QString &service, const QString &path, const QString &interface, const QString &name) const;

    // Runs a program with this bus as its session bus; its standard output, or nullopt when
    // it is not installed.
    std::optional<QString> run(const QString &program, const QStringList &arguments) const;

private:
    QProcess _daemon;
    QString _address;
    QString _serviceName;
    QString _clientName;
};

} // namespace qh::test
