#include "dunst_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include "run_task.h"

namespace qh::test {

DunstSession::DunstSession() {
    for (const char *program : {"dbus-daemon", "Xvfb", "dunst", "dunstctl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            _error = QStringLiteral("%1 is not installed (scripts/bootstrap installs it)").arg(QLatin1String(program));
            return;
        }
    _bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
    if (!_bus.waitForStarted(5000) || !waitUntil([this] { return _bus.canReadLine() || _bus.state() == QProcess::NotRunning; })) {
        _error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    _display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("640x480x24")});
    if (!_display.waitForStarted(5000) ||
        !waitUntil([this] { return _display.canReadLine() || _display.state() == QProcess::NotRunning; })) {
        _error = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(_display.readAllStandardError());
        return;
    }
    _displayName = QLatin1Char(':') + QString::fromUtf8(_display.readLine()).trimmed();
    _dunst.setProcessEnvironment(environment());
    // An empty configuration: dunst's defaults, whatever the developer has set up.
    _dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), QStringLiteral("/nonexistent/dunstrc")});
    _busName = QStringLiteral("dunst-test-") + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus = QDBusConnection::connectToBus(_address, _busName);
    const bool owned = bus.isConnected() && waitUntil([&] {
        return _dunst.state() == QProcess::NotRunning ||
               bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    });
    if (!owned || _dunst.state() == QProcess::NotRunning)
        _error = QStringLiteral("dunst did not take the notification name: ") + QString::fromUtf8(_dunst.readAllStandardError());
}

DunstSession::~DunstSession() {
    if (!_busName.isEmpty()) QDBusConnection::disconnectFromBus(_busName);
    for (QProcess *p : {&_dunst, &_display, &_bus}) {
        p->kill();
        p->waitForFinished(3000);
    }
}

QProcessEnvironment DunstSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    env.insert(QStringLiteral("DISPLAY"), _displayName);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString DunstSession::dunstctl(const QStringList &arguments) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("dunstctl"), arguments);
    // dunst answers on its own; the test's event loop keeps the app's side of the bus alive.
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

Json DunstSession::closeAllAndReadHistory() const {
    dunstctl({QStringLiteral("close-all")});
    const Json raw = Json::parse(dunstctl({QStringLiteral("history")}).toStdString(), nullptr, false);
    Json out = Json::array();
    if (!raw.is_object() || !raw.contains("data") || !raw["data"].is_array() || raw["data"].empty()) return out;
    for (const Json &n : raw["data"][0]) {
        auto field = [&](const char *key) { return n.contains(key) && n[key].contains("data") ? n[key]["data"] : Json(); };
        out.push_back(Json{{"summary", field("summary")}, {"body", field("body")}, {"id", field("id")}, {"icon", field("icon_path")}});
    }
    return out;
}

void DunstSession::clickNewest() const { dunstctl({QStringLiteral("action"), QStringLiteral("0")}); }

} // namespace qh::test
