#include "services/screen_share/atspi_focus.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcorofuture.h>
#include "platform/async/with_timeout.h"

namespace qh {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// AT-SPI roles of controls that take typed text: combo box, password text, terminal, text,
// edit bar and entry.
constexpr quint32 kTextRoles[] = {11, 40, 60, 61, 77, 79};

struct Element {
    QString service;
    QString path;
};

// One connection to the accessibility bus, for one probe on one thread.
class A11yBus {
public:
    explicit A11yBus(const QString &address)
        : _name(QStringLiteral("qh-atspi-%1").arg(counter().fetchAndAddRelaxed(1))),
          _bus(QDBusConnection::connectToBus(address, _name)) {}
    ~A11yBus() { QDBusConnection::disconnectFromBus(_name); }
    bool connected() const { return _bus.isConnected(); }

    std::optional<QDBusMessage> call(const Element &e, const QString &method) {
        const QDBusMessage request = QDBusMessage::createMethodCall(e.service, e.path, kAccessible, method);
        const QDBusMessage reply = _bus.call(request, QDBus::Block, AtspiFocus::CallLimitMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply;
    }
    QList<Element> children(const Element &e) {
        QList<Element> out;
        const std::optional<QDBusMessage> reply = call(e, QStringLiteral("GetChildren"));
        if (!reply) return out;
        const QDBusArgument list = reply->arguments().first().value<QDBusArgument>();
        if (list.currentType() != QDBusArgument::ArrayType) return out;
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            out << Element{service, path.path()};
        }
        list.endArray();
        return out;
    }
    QList<quint32> states(const Element &e) {
        const std::optional<QDBusMessage> reply = call(e, QStringLiteral("GetState"));
        if (!reply) return {};
        return qdbus_cast<QList<quint32>>(reply->arguments().first());
    }
    std::optional<quint32> role(const Element &e) {
        const std::optional<QDBusMessage> reply = call(e, QStringLiteral("GetRole"));
        if (!reply) return std::nullopt;
        return reply->arguments().first().toUInt();
    }

private:
    static QAtomicInt &counter() {
        static QAtomicInt n;
        return n;
    }
    QString _name;
    QDBusConnection _bus;
};

// The focused element under `start`, looking only into what is on screen.
std::optional<Element> focusedUnder(A11yBus &bus, const Element &start, int &budget) {
    QList<Element> queue{start};
    while (!queue.isEmpty() && budget-- > 0) {
        const Element e = queue.takeFirst();
        const QList<quint32> states = bus.states(e);
        if (AtspiFocus::hasState(states, AtspiFocus::StateFocused)) return e;
        if (e.path != start.path && !AtspiFocus::hasState(states, AtspiFocus::StateShowing)) continue;
        queue << bus.children(e);
    }
    return std::nullopt;
}

} // namespace

bool AtspiFocus::hasState(const QList<quint32> &states, int bit) {
    const int word = bit / 32;
    return word < states.size() && (states[word] >> (bit % 32)) & 1u;
}

bool AtspiFocus::takesText(quint32 role, const QList<quint32> &states) {
    if (hasState(states, StateEditable)) return true;
    for (const quint32 r : kTextRoles)
        if (r == role) return true;
    return false;
}

std::optional<QString> AtspiFocus::busAddress() {
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, CallLimitMs);
    if (!reply.isValid() || reply.value().trimmed().isEmpty()) return std::nullopt;
    return reply.value().trimmed();
}

std::optional<bool> AtspiFocus::probe(const QString &busAddress) {
    A11yBus bus(busAddress);
    if (!bus.connected()) return std::nullopt;
    const Element root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    int budget = MaxElements;
    for (const Element &app : bus.children(root)) {
        // Only the window the person is in holds the keyboard focus.
        for (const Element &window : bus.children(app)) {
            if (budget <= 0) return std::nullopt;
            if (!hasState(bus.states(window), StateActive)) continue;
            const std::optional<Element> focused = focusedUnder(bus, window, budget);
            if (!focused) continue;
            const std::optional<quint32> role = bus.role(*focused);
            if (!role) return std::nullopt;
            return takesText(*role, bus.states(*focused));
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<bool>> AtspiFocus::focusTakesTextOn(QString busAddress) {
    // A walk left behind by the limit finishes on its own; its answer is dropped.
    auto answer = std::make_shared<std::optional<bool>>();
    QFuture<std::optional<bool>> walking = QtConcurrent::run([busAddress] { return probe(busAddress); });
    auto finished = [](QFuture<std::optional<bool>> future) -> QCoro::Task<std::optional<bool>> {
        co_return co_await future;
    };
    try {
        auto waiting = platform::withTimeout(finished(walking), Limit);
        co_return co_await std::move(waiting);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> AtspiFocus::focusTakesText() {
    const std::optional<QString> address = busAddress();
    if (!address) co_return std::nullopt;
    auto asking = focusTakesTextOn(*address);
    co_return co_await std::move(asking);
}

} // namespace qh
