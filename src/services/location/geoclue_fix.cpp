#include "services/location/geoclue_fix.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include "platform/async/with_timeout.h"

namespace qh {

namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kClient = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocation = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallMs = 2000;

QAtomicInt &counter() {
    static QAtomicInt n;
    return n;
}

// One connection for one ask on one thread; closed with it.
class Bus {
public:
    explicit Bus(const QString &address)
        : _name(QStringLiteral("qh-geoclue-%1").arg(counter().fetchAndAddRelaxed(1))),
          _bus(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, _name)
                                 : QDBusConnection::connectToBus(address, _name)) {}
    ~Bus() { QDBusConnection::disconnectFromBus(_name); }
    bool connected() const { return _bus.isConnected(); }

    std::optional<QDBusMessage> call(const QString &path, const QString &iface, const QString &method,
                                     const QVariantList &args = {}) {
        QDBusMessage request = QDBusMessage::createMethodCall(kService, path, iface, method);
        request.setArguments(args);
        QDBusMessage reply = _bus.call(request, QDBus::Block, kCallMs);
        if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
        return reply;
    }
    std::optional<QVariant> get(const QString &path, const QString &iface, const QString &name) {
        const auto reply = call(path, kProperties, QStringLiteral("Get"), {iface, name});
        if (!reply || reply->arguments().isEmpty()) return std::nullopt;
        return reply->arguments().first().value<QDBusVariant>().variant();
    }
    bool set(const QString &path, const QString &iface, const QString &name, const QVariant &value) {
        return call(path, kProperties, QStringLiteral("Set"), {iface, name, QVariant::fromValue(QDBusVariant(value))}).has_value();
    }

private:
    QString _name;
    QDBusConnection _bus;
};

std::optional<QString> pathOf(const std::optional<QVariant> &value) {
    if (!value) return std::nullopt;
    const QString path = value->value<QDBusObjectPath>().path();
    if (path.isEmpty() || path == u"/") return std::nullopt;
    return path;
}

} // namespace

std::optional<PositionFix> GeoClueFix::ask(const QString &busAddress, unsigned accuracyLevel, std::chrono::milliseconds limit) {
    Bus bus(busAddress);
    if (!bus.connected()) return std::nullopt;
    const auto made = bus.call(QStringLiteral("/org/freedesktop/GeoClue2/Manager"), QStringLiteral("org.freedesktop.GeoClue2.Manager"),
                               QStringLiteral("GetClient"));
    if (!made || made->arguments().isEmpty()) return std::nullopt;
    const QString client = made->arguments().first().value<QDBusObjectPath>().path();
    if (client.isEmpty()) return std::nullopt;
    // GeoClue refuses to start a client that has not said which application it is.
    if (!bus.set(client, kClient, QStringLiteral("DesktopId"), QString::fromLatin1(DesktopId))) return std::nullopt;
    bus.set(client, kClient, QStringLiteral("RequestedAccuracyLevel"), QVariant::fromValue(accuracyLevel));
    if (!bus.call(client, kClient, QStringLiteral("Start"))) return std::nullopt;

    // The first fix shows as the client's Location path; asking it is simpler than waiting
    // for LocationUpdated on a thread with no event loop.
    std::optional<QString> location;
    QElapsedTimer waited;
    waited.start();
    while (!(location = pathOf(bus.get(client, kClient, QStringLiteral("Location"))))) {
        if (waited.elapsed() >= limit.count()) break;
        QThread::msleep(100);
    }
    std::optional<PositionFix> fix;
    if (location) {
        const auto lat = bus.get(*location, kLocation, QStringLiteral("Latitude"));
        const auto lon = bus.get(*location, kLocation, QStringLiteral("Longitude"));
        bool latOk = false, lonOk = false;
        const double latitude = lat ? lat->toDouble(&latOk) : 0;
        const double longitude = lon ? lon->toDouble(&lonOk) : 0;
        if (latOk && lonOk && latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180) {
            fix = PositionFix{latitude, longitude, 0, {}};
            if (const auto accuracy = bus.get(*location, kLocation, QStringLiteral("Accuracy"))) fix->accuracyMetres = accuracy->toDouble();
            if (const auto description = bus.get(*location, kLocation, QStringLiteral("Description")))
                fix->description = description->toString().trimmed();
        }
    }
    bus.call(client, kClient, QStringLiteral("Stop"));
    return fix;
}

QCoro::Task<std::optional<PositionFix>> GeoClueFix::askAsync(QString busAddress, unsigned accuracyLevel, std::chrono::milliseconds limit) {
    QFuture<std::optional<PositionFix>> asking =
        QtConcurrent::run([busAddress, accuracyLevel, limit] { return ask(busAddress, accuracyLevel, limit); });
    auto finished = [](QFuture<std::optional<PositionFix>> future) -> QCoro::Task<std::optional<PositionFix>> {
        co_return co_await future;
    };
    try {
        // The worker's own calls are bounded too, so a late ask ends by itself.
        auto waiting = platform::withTimeout(finished(asking), limit + std::chrono::milliseconds(500));
        co_return co_await std::move(waiting);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QString GeoClueFix::textOf(const PositionFix &fix, bool precise) {
    const int places = precise ? 5 : 2;
    QString text = QString::number(fix.latitude, 'f', places) + QStringLiteral(", ") + QString::number(fix.longitude, 'f', places);
    if (precise && !fix.description.isEmpty()) text += QStringLiteral(" (") + fix.description + u')';
    return text;
}

} // namespace qh
