/*
 * Gets one position by talking to GeoClue over D-Bus. askAsync puts a time bound around askOn,
 * which opens a Bus of its own, obtains a client, sets its properties, starts it, polls for a
 * location, reads that with readFix and stops the client. A failure in a required step comes back
 * as no position rather than an error. textOf stands apart and formats a fix as text.
 */
#include "services/location/geoclue_fix.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcorodbus.h>
#include <qcorofuture.h>
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kClient = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocation = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallMs = 2000;
constexpr std::chrono::milliseconds kLookEvery{100};

// Makes connection names unique, as in qh-geoclue-0 and qh-geoclue-1. connectToBus hands back the
// existing connection for a name already in use, so two asks under one name would share a
// connection and not have one each.
QAtomicInt &counter() {
    static QAtomicInt n;
    return n;
}

// One private connection for one ask; closed with it. Calls are asynchronous, so the ask runs
// on the UI thread without blocking it.
class Bus {
public:
    explicit Bus(QString name) : _name(std::move(name)) {}
    ~Bus() {
        if (_bus) QDBusConnection::disconnectFromBus(_name);
    }

    // Connecting waits for the bus's greeting: done off the UI thread.
    QCoro::Task<bool> connect(QString address) {
        QFuture<bool> connecting = QtConcurrent::run([address, name = _name] {
            return (address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                      : QDBusConnection::connectToBus(address, name))
                .isConnected();
        });
        const bool connected = co_await connecting;
        _bus.emplace(_name);  // the named connection just made
        co_return connected;
    }

    QCoro::Task<std::optional<QDBusMessage>> call(QString path, QString iface, QString method, QVariantList args = {}) {
        QDBusMessage request = QDBusMessage::createMethodCall(kService, path, iface, method);
        request.setArguments(args);
        const QDBusPendingCall pending = _bus->asyncCall(request, kCallMs);
        const QDBusMessage reply = co_await pending;
        // A timeout after kCallMs arrives as an error message, so it ends here just like a refusal
        // by the service.
        if (reply.type() != QDBusMessage::ReplyMessage) co_return std::nullopt;
        co_return reply;
    }
    QCoro::Task<std::optional<QVariant>> get(QString path, QString iface, QString name) {
        // Built before the await: g++ 12 miscompiles a braced list inside a co_await.
        QVariantList args{iface, name};
        const auto reply = co_await call(path, kProperties, QStringLiteral("Get"), std::move(args));
        if (!reply || reply->arguments().isEmpty()) co_return std::nullopt;
        co_return reply->arguments().first().value<QDBusVariant>().variant();
    }
    QCoro::Task<bool> set(QString path, QString iface, QString name, QVariant value) {
        // Set takes its third argument as a D-Bus variant; a bare value would go out under its own
        // type and not match the method's signature.
        QVariantList args{iface, name, QVariant::fromValue(QDBusVariant(value))};
        const auto reply = co_await call(path, kProperties, QStringLiteral("Set"), std::move(args));
        co_return reply.has_value();
    }

private:
    QString _name;
    std::optional<QDBusConnection> _bus;
};

std::optional<QString> pathOf(const std::optional<QVariant> &value) {
    if (!value) return std::nullopt;
    const QString path = value->value<QDBusObjectPath>().path();
    // The path "/" counts as no location yet, and so does a failed read, so the polling in askOn
    // goes on after either.
    if (path.isEmpty() || path == u"/") return std::nullopt;
    return path;
}

QCoro::Task<std::optional<PositionFix>> readFix(Bus &bus, QString location) {
    const auto lat = co_await bus.get(location, kLocation, QStringLiteral("Latitude"));
    const auto lon = co_await bus.get(location, kLocation, QStringLiteral("Longitude"));
    bool latOk = false, lonOk = false;
    const double latitude = lat ? lat->toDouble(&latOk) : 0;
    const double longitude = lon ? lon->toDouble(&lonOk) : 0;
    // The flags are needed because the 0 put in for a failed read is itself a valid coordinate and
    // would pass the range test.
    if (!latOk || !lonOk || latitude < -90 || latitude > 90 || longitude < -180 || longitude > 180) co_return std::nullopt;
    PositionFix fix{latitude, longitude, 0, {}};
    // A failed read from here on costs only the detail: accuracy stays 0 or the description stays
    // empty.
    if (const auto accuracy = co_await bus.get(location, kLocation, QStringLiteral("Accuracy"))) fix.accuracyMetres = accuracy->toDouble();
    if (const auto description = co_await bus.get(location, kLocation, QStringLiteral("Description")))
        fix.description = description->toString().trimmed();
    co_return fix;
}

// The ask itself. It owns everything it uses: given up on by the caller, it still stops its client.
QCoro::Task<std::optional<PositionFix>> askOn(QString busAddress, unsigned accuracyLevel, std::chrono::milliseconds limit) {
    // Counted from before connecting, so set-up uses up the limit too: with 10 s allowed and 3 s
    // spent on it, about 7 s are left for polling.
    const qint64 until = platform::now().micros() + std::chrono::duration_cast<platform::Micros>(limit).count();
    auto bus = std::make_unique<Bus>(QStringLiteral("qh-geoclue-%1").arg(counter().fetchAndAddRelaxed(1)));
    if (!co_await bus->connect(busAddress)) co_return std::nullopt;
    const auto made = co_await bus->call(QStringLiteral("/org/freedesktop/GeoClue2/Manager"),
                                         QStringLiteral("org.freedesktop.GeoClue2.Manager"), QStringLiteral("GetClient"));
    if (!made || made->arguments().isEmpty()) co_return std::nullopt;
    const QString client = made->arguments().first().value<QDBusObjectPath>().path();
    if (client.isEmpty()) co_return std::nullopt;
    // GeoClue refuses to start a client that has not said which application it is.
    if (!co_await bus->set(client, kClient, QStringLiteral("DesktopId"), QString::fromLatin1(GeoClueFix::DesktopId))) co_return std::nullopt;
    // The answer is not looked at, so a failure here does not end the ask. The level must stay
    // unsigned, which Qt sends as the uint32 this property has.
    co_await bus->set(client, kClient, QStringLiteral("RequestedAccuracyLevel"), QVariant::fromValue(accuracyLevel));
    if (!co_await bus->call(client, kClient, QStringLiteral("Start"))) co_return std::nullopt;

    // The first fix shows as the client's Location path.
    std::optional<QString> location;
    for (;;) {
        location = pathOf(co_await bus->get(client, kClient, QStringLiteral("Location")));
        // The location is read before the clock is tested, so there is at least one look, and a
        // location found at the last one still counts.
        if (location || platform::now().micros() >= until) break;
        co_await platform::sleepFor(kLookEvery);
    }
    std::optional<PositionFix> fix;
    if (location) fix = co_await readFix(*bus, *location);
    co_await bus->call(client, kClient, QStringLiteral("Stop"));
    co_return fix;
}

} // namespace

QCoro::Task<std::optional<PositionFix>> GeoClueFix::askAsync(QString busAddress, unsigned accuracyLevel, std::chrono::milliseconds limit) {
    try {
        // Each call is bounded too, so an ask given up on here ends by itself.
        auto waiting = platform::withTimeout(askOn(std::move(busAddress), accuracyLevel, limit), limit + std::chrono::milliseconds(500));
        co_return co_await std::move(waiting);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// For 52.374031, 4.889690 the approximate text is "52.37, 4.89" and the precise one starts
// "52.37403, 4.88969". The description is kept out of the approximate text, as it could name the
// place more closely than two decimals do.
QString GeoClueFix::textOf(const PositionFix &fix, bool precise) {
    const int places = precise ? 5 : 2;
    QString text = QString::number(fix.latitude, 'f', places) + QStringLiteral(", ") + QString::number(fix.longitude, 'f', places);
    if (precise && !fix.description.isEmpty()) text += QStringLiteral(" (") + fix.description + u')';
    return text;
}

} // namespace qh
