/*
 * Posts notifications over D-Bus and routes the server's answers back to one tap handler. show()
 * subscribes to the server's signals and holds notifications back until its capabilities are
 * known; post() then sends Notify and files the notification under the id the server returns. Two
 * tables work together from there: _serverIdOfKey leads from the caller's key to the server's id
 * for replacing and closing, and _posted leads from that id back to the key, payload and expanded
 * actions when a signal arrives.
 */
#include "platform/os/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QUrl>

namespace qh::platform {

namespace {
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kInlineReply = QStringLiteral("inline-reply");
} // namespace

DesktopNotifier::DesktopNotifier(QString service, QObject *parent, QString busName)
    : QObject(parent), _service(std::move(service)), _busName(std::move(busName)) {}

// The server's signals only ever name notifications this notifier posted, so they are followed
// from the first one on; made at start-up, the notifier does not wait for the bus.
void DesktopNotifier::followServer(QDBusConnection &connection) {
    // Sets the flag and reads its old value in one step, so only the first show() that finds a
    // connected bus subscribes.
    if (std::exchange(_following, true)) return;
    connection.connect(_service, kNotifyPath, kNotifyInterface, QStringLiteral("ActionInvoked"), this,
                       SLOT(onActionInvoked(quint32, QString)));
    connection.connect(_service, kNotifyPath, kNotifyInterface, QStringLiteral("NotificationReplied"), this,
                       SLOT(onReplied(quint32, QString)));
    connection.connect(_service, kNotifyPath, kNotifyInterface, QStringLiteral("NotificationClosed"), this,
                       SLOT(onClosed(quint32, quint32)));
}

DesktopNotifier::~DesktopNotifier() = default;

DesktopNotifier &DesktopNotifier::instance() {
    // A heap object behind a static pointer: its destructor does not run at exit, when the Qt
    // application object may already be gone.
    static DesktopNotifier *notifier = new DesktopNotifier();  // lives as long as the process
    return *notifier;
}

// A named connection must have been opened under that name beforehand: the constructor used here
// only looks it up, and an unknown name gives an unconnected one, which show() then logs.
QDBusConnection DesktopNotifier::bus() const {
    return _busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(_busName);
}

DesktopNotifier::Expanded DesktopNotifier::expand(const QList<Action> &actions, bool serverHasInlineReply) {
    Expanded out;
    for (const Action &action : actions) {
        // One action can have the server's field, so the first text input takes it. With a field,
        // the actions reply (text), mute, note (text) become the keys inline-reply, mute, note,
        // and only note lands in fieldlessReplies; without one, the keys are reply, mute, note and
        // both text inputs land there.
        if (action.textInput && serverHasInlineReply && out.replyActionId.isEmpty()) {
            out.replyActionId = action.id;
            out.actions << kInlineReply << action.title;
            out.hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), action.placeholder);
            out.hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), action.buttonTitle);
            out.hints.insert(QStringLiteral("x-quarnhold-reply-action"), action.id);
            continue;
        }
        if (action.textInput) out.fieldlessReplies.insert(action.id);
        out.actions << action.id << action.title;
    }
    return out;
}

QVariantMap DesktopNotifier::hintsFor(const Notification &n, const Expanded &expanded) {
    QVariantMap hints = expanded.hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopEntry));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(n.urgency)));  // a byte on the bus
    // The hint takes a URI or an icon name, so the plain path becomes a file URL.
    if (!n.imagePath.isEmpty()) hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(n.imagePath).toString());
    if (n.silent) hints.insert(QStringLiteral("suppress-sound"), true);
    return hints;
}

void DesktopNotifier::show(const Notification &n) {
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        qDebug().noquote() << "[desktop-notify] no session bus; not shown";
        return;
    }
    followServer(connection);
    // Tests whether the answer is known, not whether it is yes: a stored false posts at once too.
    if (_inlineReply) {
        post(n);
        return;
    }
    _waiting.append(n);
    // One question serves the whole queue: three notifications shown before the answer cause one
    // GetCapabilities and then three Notify calls, in the order shown.
    if (_asking) return;
    _asking = true;
    const QDBusMessage ask = QDBusMessage::createMethodCall(_service, kNotifyPath, kNotifyInterface,
                                                            QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(ask, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        _asking = false;
        // An error, including no answer within 5000 ms, is stored as false, so the queue is still
        // posted, with plain buttons, and the question is not repeated.
        _inlineReply = !reply.isError() && reply.value().contains(kInlineReply);
        // Emptied before the walk: post() runs the category resolver, and the list must not change
        // under the loop if that calls show().
        const QList<Notification> waiting = std::exchange(_waiting, {});
        for (const Notification &n : waiting) post(n);
    });
}

void DesktopNotifier::post(const Notification &n) {
    QList<Action> actions = n.actions;
    // An id the resolver does not know gives no list, and the notification keeps just its own
    // actions.
    if (!n.category.isEmpty() && _categories)
        if (const auto more = _categories(n.category)) actions += *more;
    // Kept for the signals, which carry only the server's id and an action key or text, not the
    // caller's key or payload.
    Posted posted{n.key, n.payload, expand(actions, _inlineReply.value_or(false))};
    // The body click comes back as the "default" action.
    QStringList keys{QStringLiteral("default"), QStringLiteral("Open")};
    keys += posted.expanded.actions;
    const QVariantMap hints = hintsFor(n, posted.expanded);
    QDBusMessage call = QDBusMessage::createMethodCall(_service, kNotifyPath, kNotifyInterface, QStringLiteral("Notify"));
    // 0 asks for a new notification; a known id makes the server replace that one.
    const quint32 replaces = _serverIdOfKey.value(n.key, 0);
    // Order and integer types follow Notify's signature; -1 leaves the time on screen to the
    // server.
    call << QStringLiteral("Quarnhold") << replaces << QString::fromLatin1(AppIcon) << n.title << n.body << keys << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, posted](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            qDebug().noquote() << "[desktop-notify] not shown:" << reply.error().message();
            return;
        }
        const quint32 id = reply.value();
        // The server may answer a replacement with a new id. If the key moves from 7 to 9, the
        // entry for 7 is dropped, so a late signal for 7 finds nothing.
        if (const quint32 old = _serverIdOfKey.value(posted.key, 0); old && old != id) _posted.remove(old);
        _serverIdOfKey.insert(posted.key, id);
        _posted.insert(id, posted);
        emit this->posted(posted.key, id);
    });
}

void DesktopNotifier::close(quint32 key) {
    if (const quint32 id = _serverIdOfKey.value(key, 0)) closeServerId(id);
}

// Leaves both tables alone; onClosed() clears them once the server reports the notification gone.
void DesktopNotifier::closeServerId(quint32 id) {
    QDBusMessage call = QDBusMessage::createMethodCall(_service, kNotifyPath, kNotifyInterface, QStringLiteral("CloseNotification"));
    call << id;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError()) qDebug().noquote() << "[desktop-notify] not closed:" << w->error().message();
    });
}

void DesktopNotifier::onActionInvoked(quint32 id, const QString &action) {
    const auto found = _posted.constFind(id);
    if (found == _posted.cend() || !_onTap) return;  // another program's notification
    if (action == kInlineReply) return;              // the reply itself comes as NotificationReplied
    // The response holds its own key and payload, and `found` is not used after the handler has
    // run, since the handler may run an event loop in which _posted changes.
    Response response{found->key, action == u"default" ? QString() : action, QString(), found->payload, false};
    response.replyWithoutField = found->expanded.fieldlessReplies.contains(action);
    _onTap(response);
    // Answered: a server that keeps a notification after its action (or one picked from its
    // menu) would show it until it expires. The server's id, not the key: the answer may have
    // posted the key's next notification meanwhile.
    if (_posted.contains(id)) closeServerId(id);
}

void DesktopNotifier::onReplied(quint32 id, const QString &text) {
    const auto found = _posted.constFind(id);
    // The signal does not name an action, so the reply is credited to the one expand() put behind
    // the field; without such an action it is dropped.
    if (found == _posted.cend() || !_onTap || found->expanded.replyActionId.isEmpty()) return;
    _onTap(Response{found->key, found->expanded.replyActionId, text, found->payload, false});
    if (_posted.contains(id)) closeServerId(id);
}

// The key is looked up by the server's id, so a late close of a replaced id 7 leaves a key that
// now maps to 9 in place.
void DesktopNotifier::onClosed(quint32 id, quint32) {
    _posted.remove(id);
    for (auto it = _serverIdOfKey.begin(); it != _serverIdOfKey.end(); ++it)
        if (it.value() == id) {
            _serverIdOfKey.erase(it);
            break;
        }
}

} // namespace qh::platform
