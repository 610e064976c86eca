#include "platform/os/quick_accessibility.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <utility>

namespace qh::platform {

namespace {

constexpr const char *kLabelledBy = "labelledBy";
constexpr const char *kDisabled = "accessibleDisabled";

// Set while Qt makes the node this layer wraps, so that the factory lets Qt's own answer.
bool g_makingQtsNode = false;

bool disabled(const QQuickItem *item) { return !item->isEnabled() || item->property(kDisabled).toBool(); }

// Tells a reader when an item turns disabled or back; once per change, however many of the
// properties it follows moved.
class DisabledWatch : public QObject {
    Q_OBJECT
public:
    explicit DisabledWatch(QQuickItem *item) : _item(item), _disabled(disabled(item)) {
        const QMetaMethod changed = metaObject()->method(metaObject()->indexOfSlot("changed()"));
        connect(item, &QQuickItem::enabledChanged, this, &DisabledWatch::changed);
        const QMetaObject *meta = item->metaObject();
        if (const int index = meta->indexOfProperty(kDisabled); index >= 0 && meta->property(index).hasNotifySignal())
            connect(item, meta->property(index).notifySignal(), this, changed);
    }

public slots:
    void changed() {
        if (!_item || disabled(_item) == _disabled) return;
        _disabled = !_disabled;
        QAccessible::State state;
        state.disabled = true;
        QAccessibleStateChangeEvent event(_item, state);
        QAccessible::updateAccessibility(&event);
    }

private:
    QPointer<QQuickItem> _item;
    bool _disabled;
};

// Set while this layer tells a text change of its own (TextWatch below).
bool g_tellingText = false;
// The text items whose changes TextWatch tells; compared, never followed.
QSet<QObject *> g_watchedTexts;

// Qt 6.4 tells a text input's change only when the app sets its text, and as the whole text
// gone and the whole text back; a key typed is a caret move alone. A reader hears neither a
// typed letter nor words the app puts in (a dictation, a restored draft, a completion). This
// tells each change of an editable text as what was taken out and put in, where; a secret
// edit's as dots (maskSecrets), and Qt's own change events for it no longer.
class TextWatch : public QObject {
    Q_OBJECT
public:
    explicit TextWatch(QQuickItem *item) : _item(item) {
        const bool text = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        // A rich text's "text" is its markup, not what a reader reads.
        if (!text || item->property("textFormat").toInt() == Qt::RichText) return;
        _text = item->property("text").toString();
        connect(item, SIGNAL(textChanged()), this, SLOT(changed()));
        g_watchedTexts.insert(item);
    }
    ~TextWatch() override { g_watchedTexts.remove(_key); }

public slots:
    // Told when the event loop's turn ends: a field being made gets its text before the
    // binding that makes it secret, and what it is then decides how its change is told.
    void changed() {
        if (std::exchange(_scheduled, true)) return;
        QTimer::singleShot(0, this, [this] {
            _scheduled = false;
            tell();
        });
    }

private:
    void tell() {
        if (!_item) return;
        const QString now = _item->property("text").toString();
        const QString was = std::exchange(_text, now);
        if (now == was || !QAccessible::isActive()) return;
        qsizetype start = 0;
        while (start < was.size() && start < now.size() && was[start] == now[start]) ++start;
        qsizetype wasEnd = was.size(), nowEnd = now.size();
        while (wasEnd > start && nowEnd > start && was[wasEnd - 1] == now[nowEnd - 1]) --wasEnd, --nowEnd;
        const QString removed = was.mid(start, wasEnd - start), inserted = now.mid(start, nowEnd - start);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(_item);
        if (!node) return;
        const int cursor = _item->property("cursorPosition").toInt();
        g_tellingText = true;
        if (removed.isEmpty()) {
            QAccessibleTextInsertEvent event(node, int(start), inserted);
            event.setCursorPosition(cursor);
            QAccessible::updateAccessibility(&event);
        } else if (inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(node, int(start), removed);
            event.setCursorPosition(cursor);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(node, int(start), removed, inserted);
            event.setCursorPosition(cursor);
            QAccessible::updateAccessibility(&event);
        }
        g_tellingText = false;
    }

    QPointer<QQuickItem> _item;
    QObject *_key = _item.data();
    QString _text;
    bool _scheduled = false;
};

// Whether `item` is an edit that must not tell what it holds: a password edit, or a text
// input that shows no plain text.
bool secret(QQuickItem *item, QAccessibleInterface *node) {
    if (node->state().passwordEdit) return true;
    const QVariant echo = item->property("echoMode");
    return echo.isValid() && echo.toInt() != 0;
}

QString dots(int count) { return QString(std::max(count, 0), QChar(0x2022)); }

// A secret edit's text as a reader gets it: its length in dots; everything else as Qt says.
// Qt's own node gives the typed text itself.
class DottedText final : public QAccessibleTextInterface {
public:
    explicit DottedText(QAccessibleInterface *qts) : _qts(qts) {}
    QAccessibleTextInterface *qts() const { return _qts->textInterface(); }

    void selection(int index, int *start, int *end) const override { qts()->selection(index, start, end); }
    int selectionCount() const override { return qts()->selectionCount(); }
    void addSelection(int start, int end) override { qts()->addSelection(start, end); }
    void removeSelection(int index) override { qts()->removeSelection(index); }
    void setSelection(int index, int start, int end) override { qts()->setSelection(index, start, end); }
    int cursorPosition() const override { return qts()->cursorPosition(); }
    void setCursorPosition(int position) override { qts()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        const int count = characterCount();
        if (end < 0 || end > count) end = count;
        return dots(end - std::clamp(start, 0, end));
    }
    int characterCount() const override { return qts()->characterCount(); }
    QRect characterRect(int offset) const override { return qts()->characterRect(offset); }
    int offsetAtPoint(const QPoint &point) const override { return qts()->offsetAtPoint(point); }
    void scrollToSubstring(int start, int end) override { qts()->scrollToSubstring(start, end); }
    QString attributes(int offset, int *start, int *end) const override { return qts()->attributes(offset, start, end); }

private:
    QAccessibleInterface *_qts;
};

// A container with nothing to say: a page stack or a group without a name. Qt names a page
// stack a layered pane, which a screen reader speaks on every way in and out of a page, and
// tells a focus on whatever plain item holds the keyboard as a focus on the container around it.
bool namelessContainer(QAccessible::Role role, const QString &name) {
    switch (role) {
    case QAccessible::LayeredPane:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::Client:
    case QAccessible::Section:
    case QAccessible::NoRole:
        return name.trimmed().isEmpty();
    default:
        return false;
    }
}

// Qt's node for an item, with the state and the name it leaves out.
class QuickItemNode final : public QAccessibleInterface {
public:
    QuickItemNode(QQuickItem *item, QAccessibleInterface *qts)
        : _item(item), _qts(qts), _qtsId(QAccessible::uniqueId(qts)), _watch(item), _text(item), _dotted(qts) {}
    ~QuickItemNode() override {
        // Qt's node sits in the cache under an id of its own, which nothing else knows: it goes
        // with ours, unless the cache has deleted it already (at the application's end it
        // deletes every node it holds, Qt's before ours as often as not).
        if (QAccessible::accessibleInterface(_qtsId) == _qts) QAccessible::deleteAccessibleInterface(_qtsId);
    }

    bool isValid() const override { return _item && _qts->isValid(); }
    // The item itself, not Qt's node's answer: the cache asks it of a node it is deleting, when
    // Qt's may be gone.
    QObject *object() const override { return _item; }
    QWindow *window() const override { return _qts->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        auto found = _qts->relations(match);
        if (match & QAccessible::Label)
            if (QAccessibleInterface *label = labelNode()) found.append({label, QAccessible::Label});
        return found;
    }
    QAccessibleInterface *focusChild() const override { return _qts->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return _qts->childAt(x, y); }
    QAccessibleInterface *parent() const override { return _qts->parent(); }
    QAccessibleInterface *child(int index) const override { return _qts->child(index); }
    int childCount() const override { return _qts->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return _qts->indexOfChild(child); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value && _item && secret(_item, _qts)) return dots(_qts->text(t).size());
        QString said = _qts->text(t);
        if (t != QAccessible::Name || !said.isEmpty() || !_item) return said;
        if (QQuickItem *label = labelItem()) {
            if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(label)) said = node->text(QAccessible::Name);
            if (said.isEmpty()) said = label->property("text").toString();
        }
        if (said.isEmpty() && _qts->state().passwordEdit) said = _qts->text(QAccessible::Description);
        return said;
    }
    void setText(QAccessible::Text t, const QString &text) override { _qts->setText(t, text); }
    QRect rect() const override { return _qts->rect(); }
    // A page stack without a name is a plain container: a screen reader skips it. So is a
    // popup that holds a list alone (a drop-down's), which Qt makes a dialog like any popup.
    QAccessible::Role role() const override {
        const QAccessible::Role role = _qts->role();
        if (role == QAccessible::LayeredPane && text(QAccessible::Name).trimmed().isEmpty()) return QAccessible::Client;
        if (role == QAccessible::Dialog && _item && _item->inherits("QQuickPopupItem"))
            if (auto *content = qvariant_cast<QQuickItem *>(_item->property("contentItem")))
                if (QAccessibleInterface *inside = QAccessible::queryAccessibleInterface(content); inside && inside->role() == QAccessible::List)
                    return QAccessible::Client;
        return role;
    }
    QAccessible::State state() const override {
        QAccessible::State state = _qts->state();
        if (_item && disabled(_item)) state.disabled = true;
        // A focus scope around the keyboard's control has Qt's active focus too: only the
        // control says it is focused.
        if (state.focused && namelessContainer(role(), text(QAccessible::Name))) state.focused = false;
        return state;
    }
    QColor foregroundColor() const override { return _qts->foregroundColor(); }
    QColor backgroundColor() const override { return _qts->backgroundColor(); }
    void virtual_hook(int id, void *data) override { _qts->virtual_hook(id, data); }
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface && _qts->textInterface() && _item && secret(_item, _qts))
            return static_cast<QAccessibleTextInterface *>(&_dotted);
        return _qts->interface_cast(type);
    }

private:
    QQuickItem *labelItem() const { return _item ? qvariant_cast<QQuickItem *>(_item->property(kLabelledBy)) : nullptr; }
    QAccessibleInterface *labelNode() const {
        QQuickItem *label = labelItem();
        return label ? QAccessible::queryAccessibleInterface(label) : nullptr;
    }

    QPointer<QQuickItem> _item;
    QAccessibleInterface *_qts;
    QAccessible::Id _qtsId;
    DisabledWatch _watch;
    TextWatch _text;
    DottedText _dotted;
};

// Qt Quick puts the typed characters themselves into a text edit's change events, which the
// bridge sends as they are: a secret edit's go on as dots, one per character.
void maskSecrets(QAccessibleEvent *event);

// A handler that was there before ours: it hears what we pass on.
QAccessible::UpdateHandler g_earlier = nullptr;

// Hands an event on to the bridge, which Qt calls only while no handler is installed; the
// handler in place (ours, or one that hears what ours passes on) is put back after.
void passOn(QAccessibleEvent *event) {
    if (g_earlier) return g_earlier(event);
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

// As a card grows in, layout moves every item of the view many times over, and the bindings of
// each new item give it its name: each was an event on the bus, hundreds at a card's arrival,
// which a screen reader drops as a flood, with the card's announcement among them. An item's
// changes of name, description and place go on once, when the event loop's turn ends, and not
// at all for an item whose node was made in that turn: a reader reads those with the node.
// A page that shows, hides, or turns enabled or disabled does so for every item on it, one
// event each (Qt goes down the whole page): hundreds at each page switch. Those go on at the
// turn's end for the outermost item that changed alone (what lies inside it changed with it),
// and not for a new node either; what a reader speaks as it shows goes on at once.
class Coalesced : public QObject {
public:
    static Coalesced &instance() {
        static auto *coalesced = new Coalesced;  // lives to the process's end, as Qt's cache does
        return *coalesced;
    }
    static bool takes(QAccessibleEvent *event) {
        if (event->child() >= 0 || !event->object() || !event->object()->isQuickItemType()) return false;
        switch (event->type()) {
        case QAccessible::NameChanged:
        case QAccessible::DescriptionChanged:
        case QAccessible::LocationChanged:
            return true;
        case QAccessible::ObjectShow:
        case QAccessible::ObjectHide:
            // What a reader speaks as it shows comes at once and alone.
            return !spokenAsItShows(event->accessibleInterface());
        case QAccessible::StateChanged:
            return enabling(static_cast<QAccessibleStateChangeEvent *>(event)->changedStates());
        default:
            return false;
        }
    }
    void made(QObject *item) {
        _fresh.insert(item);
        schedule();
    }
    void hold(QAccessibleEvent *event) {
        QObject *item = event->object();
        const Kind kind = kindOf(event->type());
        const std::pair<QObject *, int> change{item, int(kind)};
        // A node made in this turn is new to every reader, which reads it as it is now.
        if (_fresh.contains(item)) return;
        if (_held.contains(change)) return;
        _held.insert(change);
        _pending.append({item, kind});
        schedule();
    }

private:
    // Shown and hidden are one kind: the item's state when the turn ends is what is told.
    enum class Kind { Name, Description, Location, Shown, Enabled };
    static Kind kindOf(QAccessible::Event type) {
        switch (type) {
        case QAccessible::NameChanged: return Kind::Name;
        case QAccessible::DescriptionChanged: return Kind::Description;
        case QAccessible::ObjectShow:
        case QAccessible::ObjectHide: return Kind::Shown;
        case QAccessible::StateChanged: return Kind::Enabled;
        default: return Kind::Location;
        }
    }
    // Qt's change of an item's enabled state (disabled, with focusable), or ours (disabled).
    static bool enabling(const QAccessible::State &changed) {
        if (!changed.disabled) return false;
        QAccessible::State others = changed;
        others.disabled = others.focusable = false;
        static_assert(sizeof(QAccessible::State) == sizeof(quint64));
        quint64 bits = 0;
        std::memcpy(&bits, &others, sizeof bits);
        return bits == 0;
    }
    static bool spokenAsItShows(QAccessibleInterface *node) {
        if (!node) return false;
        switch (node->role()) {
        case QAccessible::Notification:
        case QAccessible::AlertMessage:
        case QAccessible::Dialog:
        case QAccessible::PopupMenu:
        case QAccessible::ToolTip:
        case QAccessible::StatusBar:
            return true;
        default:
            return false;
        }
    }

    void schedule() {
        if (std::exchange(_scheduled, true)) return;
        QTimer::singleShot(0, this, [this] { flush(); });
    }
    void flush() {
        _scheduled = false;
        const auto pending = std::exchange(_pending, {});
        const auto held = std::exchange(_held, {});
        _fresh.clear();
        for (const auto &[item, kind] : pending) {
            if (!item) continue;
            if (kind == Kind::Shown || kind == Kind::Enabled) {
                // Told with the outermost item of this turn's change around it.
                bool inside = false;
                for (QQuickItem *up = static_cast<QQuickItem *>(item.data())->parentItem(); up && !inside; up = up->parentItem())
                    inside = held.contains({up, int(kind)});
                if (inside) continue;
            }
            // A hidden item's enabled state is nothing to a reader: a page that goes turns
            // disabled with it.
            if (kind == Kind::Enabled && !static_cast<QQuickItem *>(item.data())->isVisible()) continue;
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
            if (!node || !node->isValid()) continue;
            if (kind == Kind::Enabled) {
                QAccessible::State changed;
                changed.disabled = true;
                QAccessibleStateChangeEvent event(node, changed);
                passOn(&event);
                continue;
            }
            const QAccessible::Event type = kind == Kind::Name          ? QAccessible::NameChanged
                                            : kind == Kind::Description ? QAccessible::DescriptionChanged
                                            : kind == Kind::Shown       ? (static_cast<QQuickItem *>(item.data())->isVisible() ? QAccessible::ObjectShow
                                                                                                                             : QAccessible::ObjectHide)
                                                                        : QAccessible::LocationChanged;
            QAccessibleEvent event(node, type);
            passOn(&event);
        }
    }

    QList<std::pair<QPointer<QObject>, Kind>> _pending;
    QSet<std::pair<QObject *, int>> _held;
    // Compared, never followed.
    QSet<QObject *> _fresh;
    bool _scheduled = false;
};

// Qt 6.4's bridge knows no toggle button: a checkable button reaches the bus as a push button,
// whose checked state no screen reader speaks. The bridge's object on its bus is wrapped once
// it is there: a reader's question for the role of a checkable button is answered "toggle
// button", and every other message goes on to the bridge as it came.
class ToggleRoles final : public QDBusVirtualObject {
public:
    // The bridge registers its object as a reader turns accessibility on, right after telling
    // that: the wrapping waits for the event loop.
    static void wrapLater() {
        if (s_wrapped || std::exchange(s_queued, true)) return;
        QTimer::singleShot(0, qGuiApp, [] {
            s_queued = false;
            wrap();
        });
    }

    struct Observer final : QAccessible::ActivationObserver {
        void accessibilityActiveChanged(bool active) override {
            if (active) wrapLater();
        }
    };

    QString introspect(const QString &path) const override { return _qts->introspect(path); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.type() == QDBusMessage::MethodCallMessage && message.interface() == QLatin1String("org.a11y.atspi.Accessible")) {
            const QString member = message.member();
            const bool role = member == QLatin1String("GetRole");
            if ((role || member == QLatin1String("GetRoleName") || member == QLatin1String("GetLocalizedRoleName")) && toggle(message.path())) {
                connection.send(role ? message.createReply(QVariant::fromValue(uint(kToggleButton)))
                                     : message.createReply(QStringLiteral("toggle button")));
                return true;
            }
        }
        return _qts->handleMessage(message, connection);
    }

private:
    static constexpr const char *kPath = "/org/a11y/atspi/accessible";
    static constexpr uint kToggleButton = 62;  // ATSPI_ROLE_TOGGLE_BUTTON
    inline static bool s_wrapped = false;
    inline static bool s_queued = false;

    explicit ToggleRoles(QDBusVirtualObject *qts) : _qts(qts) {}

    static void wrap() {
        QDBusConnection bus(QStringLiteral("a11y"));
        if (s_wrapped || !bus.isConnected()) return;
        auto *qts = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(QLatin1String(kPath)));
        if (!qts) return;
        // Lives as long as the bridge's own object, to the process's end.
        auto *wrapper = new ToggleRoles(qts);
        bus.unregisterObject(QLatin1String(kPath), QDBusConnection::UnregisterTree);
        if (bus.registerVirtualObject(QLatin1String(kPath), wrapper, QDBusConnection::SubPath)) {
            s_wrapped = true;
            return;
        }
        bus.registerVirtualObject(QLatin1String(kPath), qts, QDBusConnection::SubPath);
        delete wrapper;
    }

    // Whether the node at a bus path (the bridge's prefix and the node's id) is a checkable button.
    static bool toggle(const QString &path) {
        const QString prefix = QLatin1String(kPath) + u'/';
        if (!path.startsWith(prefix)) return false;
        bool number = false;
        const uint id = QStringView(path).mid(prefix.size()).toUInt(&number);
        QAccessibleInterface *node = number ? QAccessible::accessibleInterface(id) : nullptr;
        return node && node->isValid() && node->role() == QAccessible::Button && node->state().checkable;
    }

    QDBusVirtualObject *_qts;
};

// Whether a focus event is one a reader should speak: Qt tells the keyboard on a plain item
// (a page that took it while its control is made) as a focus on the container around it.
bool focusWorthTelling(QAccessibleEvent *event) {
    if (event->type() != QAccessible::Focus) return true;
    QAccessibleInterface *node = event->accessibleInterface();
    return !node || !namelessContainer(node->role(), node->text(QAccessible::Name));
}

void maskSecrets(QAccessibleEvent *event) {
    if (Coalesced::takes(event)) return Coalesced::instance().hold(event);
    if (!focusWorthTelling(event)) return;
    const QAccessible::Event type = event->type();
    if (type != QAccessible::TextInserted && type != QAccessible::TextRemoved && type != QAccessible::TextUpdated)
        return passOn(event);
    // Qt's own word of a text TextWatch follows: the watch tells it.
    if (!g_tellingText && g_watchedTexts.contains(event->object())) return;
    QAccessibleInterface *node = event->accessibleInterface();
    auto *item = node ? qobject_cast<QQuickItem *>(node->object()) : nullptr;
    if (!item || !secret(item, node)) return passOn(event);
    if (type == QAccessible::TextInserted) {
        const auto *said = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent masked(node, said->changePosition(), dots(int(said->textInserted().size())));
        masked.setCursorPosition(said->cursorPosition());
        return passOn(&masked);
    }
    if (type == QAccessible::TextRemoved) {
        const auto *said = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent masked(node, said->changePosition(), dots(int(said->textRemoved().size())));
        masked.setCursorPosition(said->cursorPosition());
        return passOn(&masked);
    }
    const auto *said = static_cast<QAccessibleTextUpdateEvent *>(event);
    QAccessibleTextUpdateEvent masked(node, said->changePosition(), dots(int(said->textRemoved().size())),
                                      dots(int(said->textInserted().size())));
    masked.setCursorPosition(said->cursorPosition());
    passOn(&masked);
}

// The AT-SPI bridge hands every key press and release, with its text and key codes, to each
// keystroke listener on the bus (a screen reader's, and any other program's) before the app
// gets it. While a secret edit holds the keyboard, a printable key without Ctrl, Alt or Meta
// reaches the edit as typed and the bridge gets it masked: a dot, no key code. A reader's own
// commands (with Ctrl, Alt or its own modifier held, or keys that type nothing) pass as they are.
class SecretKeys final : public QObject {
public:
    static SecretKeys &instance() {
        static auto *keys = new SecretKeys;  // lives to the process's end, as the bridge does
        return *keys;
    }
    void install() {
        connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, &SecretKeys::focusMoved);
        qGuiApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // A masked key goes to the bridge alone: what it hands back, or lets through, is dropped.
        if (masked(key)) return true;
        if (!event->spontaneous()) return false;
        // A screen reader's own modifier (Insert or Caps Lock) held: what comes with it is its command.
        if (key->key() == Qt::Key_Insert || key->key() == Qt::Key_CapsLock) {
            _readerKeyHeld = event->type() == QEvent::KeyPress;
            return false;
        }
        if (_readerKeyHeld || !QAccessible::isActive() || !typesInSecret(key)) return false;
        QKeyEvent real(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()), key->device());
        real.setTimestamp(key->timestamp());
        QCoreApplication::sendEvent(watched, &real);
        Mask::apply(key);
        return false;
    }

private:
    bool _readerKeyHeld = false;
    struct Mask : QKeyEvent {
        static void apply(QKeyEvent *event) {
            auto *key = static_cast<Mask *>(event);
            key->m_text = QString(QChar(0x2022));
            key->m_key = Qt::Key_unknown;
            key->m_scanCode = 0;
            key->m_virtualKey = 0;
        }
    };
    static bool masked(const QKeyEvent *key) {
        return key->key() == Qt::Key_unknown && key->nativeScanCode() == 0 && key->nativeVirtualKey() == 0 &&
               key->text() == QString(QChar(0x2022));
    }
    static bool typesInSecret(const QKeyEvent *key) {
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        const QString text = key->text();
        if (text.isEmpty() || !text.at(0).isPrint()) return false;
        auto *item = qobject_cast<QQuickItem *>(QGuiApplication::focusObject());
        QAccessibleInterface *node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return node && secret(item, node);
    }
    // Filters run last installed first: ahead of the bridge's (made once a reader turned it on)
    // by the time a secret edit has the keyboard, and on its window, where a masked key the
    // bridge lets through arrives after the application's filters.
    void focusMoved(QObject *focused) {
        auto *item = qobject_cast<QQuickItem *>(focused);
        if (!item || !QAccessible::isActive()) return;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        if (!node || !secret(item, node)) return;
        qGuiApp->removeEventFilter(this);
        qGuiApp->installEventFilter(this);
        if (QWindow *window = item->window()) {
            window->removeEventFilter(this);
            window->installEventFilter(this);
        }
    }
};

QAccessibleInterface *quickItemNodes(const QString &className, QObject *object) {
    // Asked once per class from the most derived up: answered at the first, before Qt's own
    // factory answers at QQuickItem.
    if (g_makingQtsNode || !object || !object->isQuickItemType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    g_makingQtsNode = true;
    QAccessibleInterface *qts = QAccessible::queryAccessibleInterface(object);
    g_makingQtsNode = false;
    if (!qts) return nullptr;
    Coalesced::instance().made(object);
    return new QuickItemNode(static_cast<QQuickItem *>(object), qts);
}

} // namespace

void QuickAccessibility::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&quickItemNodes);
    g_earlier = QAccessible::installUpdateHandler(&maskSecrets);
    QAccessible::installActivationObserver(new ToggleRoles::Observer);  // for the process's life
    if (QAccessible::isActive()) ToggleRoles::wrapLater();
    if (qGuiApp) SecretKeys::instance().install();
}

} // namespace qh::platform

#include "quick_accessibility.moc"
