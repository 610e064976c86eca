/*
 * Brings up a private dbus-daemon, an Xvfb display and then dunst, which comes last because its
 * environment needs the bus address and display number the other two print. The constructor stops
 * at the first failure it sees and leaves the reason in the error text, so a caller checks that
 * before using the session. The other methods drive dunst through dunstctl and read what it
 * prints; the menu also passes its choice and its lines through files in a temporary folder,
 * shared with a small shell script.
 */
#include "dunst_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include "run_task.h"

namespace qh::test {

namespace {
void writeFile(const QString &path, const QString &text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
}
} // namespace

DunstSession::DunstSession() {
    // Looked up before anything starts, so a missing program is reported by name and the
    // destructor finds no process to end.
    for (const char *program : {"dbus-daemon", "Xvfb", "dunst", "dunstctl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            _error = QStringLiteral("%1 is not installed (scripts/bootstrap installs it)").arg(QLatin1String(program));
            return;
        }
    _bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
    // The wait also ends when the process exits, so an early death is not waited out.
    if (!_bus.waitForStarted(5000) || !waitUntil([this] { return _bus.canReadLine() || _bus.state() == QProcess::NotRunning; })) {
        _error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    // With -displayfd Xvfb picks a free display number itself and prints it on descriptor 1, so
    // sessions running side by side do not fight over one number.
    _display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("640x480x24")});
    if (!_display.waitForStarted(5000) ||
        !waitUntil([this] { return _display.canReadLine() || _display.state() == QProcess::NotRunning; })) {
        _error = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(_display.readAllStandardError());
        return;
    }
    // A printed 99 becomes ":99", the form DISPLAY takes.
    _displayName = QLatin1Char(':') + QString::fromUtf8(_display.readLine()).trimmed();
    // Must come after both reads: environment() copies the address and display name as they stand
    // now.
    _dunst.setProcessEnvironment(environment());
    // dunst's defaults, whatever the developer has set up, but for the menu of buttons: a script
    // in place of dmenu that keeps the offered lines and answers the one the test asks for.
    _menuFolder = QDir::tempPath() + QStringLiteral("/qh-dunst-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(_menuFolder);
    const QString script = _menuFolder + QStringLiteral("/pick.sh");
    // tee keeps the offered lines while grep prints the first one holding the wanted text, taken
    // literally (-F) and even when it starts with a dash (--). With "Open" wanted and "Reply" and
    // "Open link" offered, dunst gets "Open link".
    writeFile(script, QStringLiteral("#!/bin/sh\ntee '%1/offered' | grep -F -m1 -- \"$(cat '%1/wanted')\"\n").arg(_menuFolder));
    writeFile(_menuFolder + QStringLiteral("/dunstrc"), QStringLiteral("[global]\n    dmenu = /bin/sh %1\n").arg(script));
    _dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), _menuFolder + QStringLiteral("/dunstrc")});
    // Qt keeps bus connections by name for the whole process, so a fresh name keeps two sessions
    // apart.
    _busName = QStringLiteral("dunst-test-") + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus = QDBusConnection::connectToBus(_address, _busName);
    // A started process is not enough: notifications can reach dunst only once it owns the service
    // name on the bus.
    const bool owned = bus.isConnected() && waitUntil([&] {
        return _dunst.state() == QProcess::NotRunning ||
               bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    });
    // The wait also succeeds when dunst exits, so its state is asked again here.
    if (!owned || _dunst.state() == QProcess::NotRunning)
        _error = QStringLiteral("dunst did not take the notification name: ") + QString::fromUtf8(_dunst.readAllStandardError());
}

DunstSession::~DunstSession() {
    // The name is still empty when the constructor returned before connecting.
    if (!_busName.isEmpty()) QDBusConnection::disconnectFromBus(_busName);
    // Clients go before the servers they are connected to: dunst first, the bus last.
    for (QProcess *p : {&_dunst, &_display, &_bus}) {
        p->kill();
        p->waitForFinished(3000);
    }
    // The check matters: an empty path makes QDir mean the working directory, which would then be
    // deleted.
    if (!_menuFolder.isEmpty()) QDir(_menuFolder).removeRecursively();
}

QProcessEnvironment DunstSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    env.insert(QStringLiteral("DISPLAY"), _displayName);
    // Left in place, it could lead dunst to the developer's Wayland desktop instead of the private
    // X display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Gives an empty string when dunstctl cannot start, since a failed start also leaves the state at
// NotRunning.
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
    // Parsed without exceptions: bad or empty output becomes a discarded value, which fails
    // is_object() below and gives an empty array.
    const Json raw = Json::parse(dunstctl({QStringLiteral("history")}).toStdString(), nullptr, false);
    Json out = Json::array();
    if (!raw.is_object() || !raw.contains("data") || !raw["data"].is_array() || raw["data"].empty()) return out;
    for (const Json &n : raw["data"][0]) {
        // dunst wraps each property with its type, so {"summary": {"type": "STRING", "data":
        // "Hi"}} yields "Hi". A missing property yields null.
        auto field = [&](const char *key) { return n.contains(key) && n[key].contains("data") ? n[key]["data"] : Json(); };
        out.push_back(Json{{"summary", field("summary")}, {"body", field("body")}, {"id", field("id")}, {"icon", field("icon_path")}});
    }
    return out;
}

void DunstSession::clickNewest() const { dunstctl({QStringLiteral("action"), QStringLiteral("0")}); }

QStringList DunstSession::pickFromMenu(const QString &label) const {
    // Lines left from an earlier menu would otherwise pass for this one's. The wanted label is
    // written before the menu opens, because the script reads it as it runs.
    QFile::remove(_menuFolder + QStringLiteral("/offered"));
    writeFile(_menuFolder + QStringLiteral("/wanted"), label);
    dunstctl({QStringLiteral("context")});
    // The menu is done once the script's answer has reached dunst: the lines stop growing.
    QFile offered(_menuFolder + QStringLiteral("/offered"));
    qint64 last = -1;
    int still = 0;
    waitUntil([&] {
        // A new QFileInfo each time, because one object caches the size it first read.
        const qint64 size = QFileInfo(offered.fileName()).size();
        // Sizes 0, 40, 40, 40, 40, 40, 40 count 0, 0, 1, 2, 3, 4, 5 and end the wait. A missing or
        // empty file has size 0 and keeps the count at 0.
        still = size > 0 && size == last ? still + 1 : 0;
        last = size;
        return still >= 5;
    });
    if (!offered.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(offered.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace qh::test
