/*
 * Drives a Qt Quick window through its accessibility tree and its keyboard, and reports as lines
 * of text what a screen reader or keyboard user would stumble on. Assistive finds, reads and acts
 * on accessible nodes, while the free functions walk the item tree or send keys and return a list
 * of faults, empty when none was found. The keyboard checks start from the window's active focus
 * item and leave the keyboard where their last key put it, so their order matters. checkPopupFrom
 * joins these parts: it opens a popup by key, checks its contents, goes round it, closes it with
 * Escape and looks where the keyboard lands. HeardEvents works apart from them and records
 * accessibility events through a process-wide handler.
 */
#include "assistive.h"

#include "walk.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>
#include <memory>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlProperty>
#include <QTest>

namespace qh::test {

namespace {

// isSignalConnected is protected; it also counts a QML handler (onClicked) as a receiver.
struct SignalPeek : QObject {
    // Signals are matched by name alone, so any overload of a listed name counts, and one
    // connected signal is enough.
    static bool connected(const QObject *object, std::initializer_list<const char *> names) {
        const QMetaObject *meta = object->metaObject();
        // Counting from 0 and not from methodOffset() takes in the signals inherited from base
        // classes.
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            for (const char *name : names)
                if (method.name() == name && static_cast<const SignalPeek *>(object)->isSignalConnected(method)) return true;
        }
        return false;
    }
};

// The Accessible attached object QML made for `item`, if any.
QObject *attachedOf(const QObject *item) {
    // The attached object is found as a direct QObject child, by class name, so no private Qt
    // header is needed.
    for (QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached")) return child;
    return nullptr;
}

// An item without an attached object is not ignored.
bool ignored(const QQuickItem *item) {
    const QObject *attached = attachedOf(item);
    return attached && attached->property("ignored").toBool();
}

// isVisible() already takes the parents into account, but opacity() is the item's own. The walks
// below start at a root and turn back at the first item that fails, so a faded or zero-sized
// parent takes its whole subtree out of the check.
bool itemShown(const QQuickItem *item) {
    return item->isVisible() && item->opacity() > 0.01 && item->width() > 0 && item->height() > 0;
}

// The accessible interface is asked first, and the attached property only when that gives nothing.
// Both are trimmed, so a name made of spaces counts as no name.
QString nameOf(QQuickItem *item) {
    if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item))
        if (const QString name = node->text(QAccessible::Name).trimmed(); !name.isEmpty()) return name;
    if (const QObject *attached = attachedOf(item)) return attached->property("name").toString().trimmed();
    return {};
}

// Where an item sits, by the nearest object names up the tree (far enough to tell two rows of
// one list apart) and the first text inside.
QString whereIs(QQuickItem *item) {
    QStringList path;
    // The limit counts names, not levels: parents without an object name are passed over and use
    // up none of the eight.
    for (QQuickItem *up = item; up && path.size() < 8; up = up->parentItem())
        if (!up->objectName().isEmpty()) path << up->objectName();
    QString text;
    // Depth first, the item before its children. Once text is set, the check at the top makes the
    // remaining calls return at once, so the first non-blank text wins.
    std::function<void(QQuickItem *)> firstText = [&](QQuickItem *at) {
        if (!text.isEmpty()) return;
        if (const QVariant value = at->property("text"); value.isValid() && !value.toString().trimmed().isEmpty()) {
            // simplified() folds line breaks into spaces, which keeps each fault on one line.
            text = value.toString().simplified().left(40);
            return;
        }
        for (QQuickItem *child : at->childItems()) firstText(child);
    };
    firstText(item);
    // For an item "save" inside "toolbar" that holds the text Save, this gives: QQuickItem [save <
    // toolbar] showing "Save".
    return QStringLiteral("%1 [%2]%3")
        .arg(QString::fromLatin1(item->metaObject()->className()), path.join(QStringLiteral(" < ")),
             text.isEmpty() ? QString() : QStringLiteral(" showing \"%1\"").arg(text));
}

// Whether the item takes a click of the left button and does something with it.
bool clickable(QQuickItem *item) {
    if (!item->isEnabled()) return false;
    // A button counts without a look at its handlers; a MouseArea or TapHandler must have a
    // receiver connected.
    if (item->inherits("QQuickAbstractButton")) return true;
    if (item->inherits("QQuickMouseArea")) {
        // A MouseArea's own `enabled` switches its input off without disabling the item.
        if (!item->property("enabled").toBool()) return false;
        const auto buttons = Qt::MouseButtons(item->property("acceptedButtons").toInt());
        // An area that only watches hovering or swallows presses has no click receiver and is not
        // counted as a control.
        return (buttons & Qt::LeftButton) && SignalPeek::connected(item, {"clicked", "doubleClicked"});
    }
    // Tap handlers are not items, so they are looked for among the QObject children and not in
    // childItems().
    for (QObject *child : item->children())
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool() &&
            (Qt::MouseButtons(child->property("acceptedButtons").toInt()) & Qt::LeftButton) &&
            SignalPeek::connected(child, {"tapped", "singleTapped", "doubleTapped"}))
            return true;
    return false;
}

// Visits each shown node before its children, but not the node it is first called with. A true
// from visit ends the loop over the current siblings and skips that child's subtree; the levels
// above go on with their own next sibling. The depth limit bounds the recursion.
void walkTree(QAccessibleInterface *node, const std::function<bool(QAccessibleInterface *)> &visit, int depth = 0) {
    if (!node || depth > 200) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        // A hidden node is skipped together with everything under it.
        if (!child || !Assistive::shown(child)) continue;
        if (visit(child)) return;
        walkTree(child, visit, depth + 1);
    }
}

} // namespace

Assistive::Assistive(QQuickWindow *window) : _window(window) {}

// The node's own state is not enough: an item with opacity 0 still counts as visible in Qt, so the
// opacity of the item and of each parent is checked too. A node whose object is not a QQuickItem
// is judged by its state alone. Size plays no part here, unlike in itemShown.
bool Assistive::shown(QAccessibleInterface *node) {
    if (!node || !node->isValid() || node->state().invisible) return false;
    if (auto *item = qobject_cast<QQuickItem *>(node->object()))
        for (QQuickItem *up = item; up; up = up->parentItem())
            if (!up->isVisible() || up->opacity() <= 0.01) return false;
    return true;
}

// The nodes come in tree order, parents before children. Refusing a node in keep leaves out that
// node only; its children are still offered. The pointers belong to Qt's accessibility cache and
// must not be deleted, nor kept past the life of their objects.
QList<QAccessibleInterface *> Assistive::all(const std::function<bool(QAccessibleInterface *)> &keep) const {
    QList<QAccessibleInterface *> out;
    walkTree(QAccessible::queryAccessibleInterface(_window), [&](QAccessibleInterface *node) {
        if (keep(node)) out << node;
        return false;
    });
    return out;
}

QAccessibleInterface *Assistive::find(QAccessible::Role role, const QString &name, bool prefix) const {
    QAccessibleInterface *found = nullptr;
    walkTree(QAccessible::queryAccessibleInterface(_window), [&](QAccessibleInterface *node) {
        // Only the node's text is trimmed, so a name passed in with spaces at its ends cannot
        // match exactly.
        const QString said = node->text(QAccessible::Name).trimmed();
        if (node->role() == role && (prefix ? said.startsWith(name) : said == name)) found = node;
        return found != nullptr;
    });
    return found;
}

// Searches once before looking at the clock, so a limit of zero still gets one try. Each round
// searches the tree anew, because nodes may come and go while qWait runs the event loop. Returns
// null when the time is up.
QAccessibleInterface *Assistive::wait(QAccessible::Role role, const QString &name, std::chrono::milliseconds limit,
                                      bool prefix) const {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (QAccessibleInterface *node = find(role, name, prefix)) return node;
        if (waited.elapsed() > limit.count()) return nullptr;
        QTest::qWait(25);
    }
}

QAccessibleInterface *Assistive::focused() const {
    QAccessibleInterface *found = nullptr;
    walkTree(QAccessible::queryAccessibleInterface(_window), [&](QAccessibleInterface *node) {
        // Each match replaces the one before, and the walk reaches a parent before its children.
        // When a focus scope and a field inside it both report focus, the field is what remains.
        if (node->state().focused) found = node;
        return false;  // the deepest one holds the keyboard
    });
    return found;
}

// True means that the node offered an action and it was sent, not that anything changed. A null
// node gives false, so the result of find or wait can be passed straight in.
bool Assistive::press(QAccessibleInterface *node) {
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions) return false;
    const QStringList names = actions->actionNames();
    // The order is the preference: a node that offers both actions is pressed, not toggled.
    for (const QString &action : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()})
        if (names.contains(action)) {
            actions->doAction(action);
            QTest::qWait(30);
            return true;
        }
    return false;
}

// Judges by the node's state after the wait and not by the list of actions it offers, so true
// means that the focus really arrived.
bool Assistive::focus(QAccessibleInterface *node) {
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions) return false;
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    QTest::qWait(30);
    return node->state().focused;
}

QString Assistive::describe(QAccessibleInterface *node) {
    if (!node) return QStringLiteral("(none)");
    return QStringLiteral("%1 \"%2\"").arg(qAccessibleRoleString(node->role()), node->text(QAccessible::Name));
}

QString Assistive::spoken(QQuickItem *item) {
    // An item with no name of its own is read through its first descendant called zqPressArea. The
    // search is recursive and follows QObject children. If there is none, the item itself is read,
    // with its empty name.
    if (item && item->objectName() != u"zqPressArea") {
        QAccessibleInterface *own = QAccessible::queryAccessibleInterface(item);
        if (!own || own->text(QAccessible::Name).isEmpty()) {
            const auto areas = item->findChildren<QQuickItem *>(QStringLiteral("zqPressArea"));
            if (!areas.isEmpty()) item = areas.first();
        }
    }
    QAccessibleInterface *node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!node) return QStringLiteral("(none)");
    // The name always comes first, even when empty, so the parts keep their places. A checked
    // switch "Sound" with the description "All alerts" gives Sound|All alerts|on.
    QStringList heard{node->text(QAccessible::Name)};
    if (const QString more = node->text(QAccessible::Description); !more.isEmpty()) heard << more;
    if (node->state().checkable) heard << (node->state().checked ? QStringLiteral("on") : QStringLiteral("off"));
    return heard.join(u'|');
}

QString Assistive::tree() const {
    QStringList lines;
    std::function<void(QAccessibleInterface *, int)> dump = [&](QAccessibleInterface *node, int depth) {
        // The 400 lines are counted over the whole dump, since every level adds to the same list.
        // Testing node here makes a missing root give an empty text.
        for (int i = 0; node && i < node->childCount() && lines.size() < 400; ++i) {
            QAccessibleInterface *child = node->child(i);
            if (!child || !shown(child)) continue;
            lines << QString(depth * 2, u' ') + describe(child);
            dump(child, depth + 1);
        }
    };
    dump(QAccessible::queryAccessibleInterface(_window), 0);
    return lines.join(u'\n');
}

// A radio button inside a named group (within two levels) that holds a radio button Tab reaches.
static bool inArrowGroup(QQuickItem *item) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
    if (!node || node->role() != QAccessible::RadioButton || node->text(QAccessible::Name).isEmpty()) return false;
    QQuickItem *group = item->parentItem();
    // Looks at the parent and the grandparent only. The step to the next parent is in the loop
    // header, so it also happens on continue.
    for (int up = 0; group && up < 2; ++up, group = group->parentItem()) {
        QAccessibleInterface *around = QAccessible::queryAccessibleInterface(group);
        if (!around || around->role() != QAccessible::Grouping || around->text(QAccessible::Name).isEmpty()) continue;
        bool stop = false;
        visit(group, [&](QQuickItem *inside) {
            QAccessibleInterface *radio = QAccessible::queryAccessibleInterface(inside);
            // Keeping the earlier value of stop means that a later item cannot undo a hit.
            stop = stop || (radio && radio->role() == QAccessible::RadioButton && inside->activeFocusOnTab() && inside->isVisible());
            return stop;
        });
        // The nearest named group decides. If it has no radio button with a Tab stop, no group
        // further out is tried.
        return stop;
    }
    return false;
}

// A clickable item passes when it, its parent or its grandparent takes the focus and has a name.
// This allows for a click area that lies inside the control that holds the focus.
QStringList unreachableControls(QQuickItem *root) {
    QStringList faults;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item || !itemShown(item)) return;
        // What an ignored item holds is still read: only the item itself is left out.
        if (!ignored(item) && clickable(item)) {
            QList<QQuickItem *> candidates{item};
            // The item itself is the first of the three, so two parents at most are added.
            for (QQuickItem *up = item->parentItem(); up && candidates.size() < 3; up = up->parentItem()) candidates << up;
            bool inert = false;
            QQuickItem *control = nullptr;
            // The loop does not stop once a control is found: an ignored or inactive parent
            // further out must still be able to mark the whole group inert. The nearest focusable
            // candidate stays the control.
            for (QQuickItem *candidate : candidates) {
                if (ignored(candidate)) inert = true;
                // The kit's surfaces say whether they act now (a disabled button still takes the press).
                if (const QVariant actionable = candidate->property("actionable");
                    actionable.isValid() && !actionable.toBool())
                    inert = true;
                if (!control && candidate->activeFocusOnTab()) control = candidate;
                // A radio button of a named group the keyboard enters at its one Tab stop and
                // goes through by the arrows.
                if (!control && inArrowGroup(candidate)) control = candidate;
            }
            if (!inert) {
                if (!control) faults << QStringLiteral("cannot take focus: ") + whereIs(item);
                else if (nameOf(control).isEmpty()) faults << QStringLiteral("has no name: ") + whereIs(control);
            }
        }
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(root);
    // Two click areas inside one unnamed control report the same line, which is kept once.
    faults.removeDuplicates();
    return faults;
}

QStringList ambiguousNames(QQuickItem *root) {
    // Words that name an action and not what it acts on: fine once on a page, a guess when
    // several controls share one.
    static const QSet<QString> bare = {
        QStringLiteral("more"), QStringLiteral("more options"), QStringLiteral("options"), QStringLiteral("menu"),
        QStringLiteral("open"), QStringLiteral("edit"), QStringLiteral("delete"), QStringLiteral("remove"),
        QStringLiteral("copy"), QStringLiteral("share"), QStringLiteral("download"), QStringLiteral("play"),
        QStringLiteral("pause"), QStringLiteral("view"), QStringLiteral("details"), QStringLiteral("info"),
        QStringLiteral("close"), QStringLiteral("retry"), QStringLiteral("add"), QStringLiteral("select"),
        QStringLiteral("read more"), QStringLiteral("show more"), QStringLiteral("see all"), QStringLiteral("link"),
    };
    // Never a name: the role alone, or the id of the icon drawn.
    static const QSet<QString> empty = {QStringLiteral("button"), QStringLiteral("icon"), QStringLiteral("image")};
    // Matches "arrow_back" and "fa-home", but not "Home" or "play". It is tried on the name as
    // written, not on the lower-case key, so a capital letter anywhere rules a match out.
    static const QRegularExpression iconId(QStringLiteral("^(?:[a-z0-9]+(?:_[a-z0-9]+)+|fa-[a-z0-9-]+)$"));

    QStringList faults;
    QHash<QString, QList<QQuickItem *>> byName;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item || !itemShown(item)) return;
        if (!ignored(item) && item->activeFocusOnTab() && item->isEnabled()) {
            const QString name = nameOf(item);
            const QString key = name.toLower();
            // A control with an empty name fits neither this test nor the next and adds nothing
            // here.
            if (empty.contains(key) || iconId.match(name).hasMatch())
                faults << QStringLiteral("says nothing: \"%1\" at %2").arg(name, whereIs(item));
            else if (bare.contains(key))
                byName[key] << item;
        }
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(root);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        // A bare word used once under the root is accepted; the second use makes it a fault.
        if (it.value().size() < 2) continue;
        QStringList where;
        for (QQuickItem *item : it.value()) where << whereIs(item);
        where.removeDuplicates();
        // The number counts controls and not places, because equal places were merged above: three
        // "Open" buttons, two of them with the same description of place, read as 3 controls
        // followed by two places. The name is shown as the first control spells it.
        faults << QStringLiteral("%1 controls named \"%2\": %3").arg(it.value().size()).arg(nameOf(it.value().first()), where.join(QStringLiteral("; ")));
    }
    // QHash has no fixed order, so sorting is what makes the result the same from run to run.
    faults.sort();
    return faults;
}

// Stricter than ambiguousNames: any name held by two or more focusable controls is reported, not
// just the bare words. Case is ignored, so "Save" and "save" count as one name. Equal places are
// not merged.
QStringList sameNames(QQuickItem *root) {
    QHash<QString, QList<QQuickItem *>> byName;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item || !itemShown(item)) return;
        if (!ignored(item) && item->activeFocusOnTab() && item->isEnabled())
            if (const QString name = nameOf(item); !name.isEmpty()) byName[name.toLower()] << item;
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(root);
    QStringList faults;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (it.value().size() < 2) continue;
        QStringList where;
        for (QQuickItem *item : it.value()) where << whereIs(item);
        faults << QStringLiteral("%1 controls named \"%2\": %3").arg(it.value().size()).arg(nameOf(it.value().first()), where.join(QStringLiteral("; ")));
    }
    faults.sort();
    return faults;
}

namespace {
// An overlay of the kit's that the keyboard goes round in (ZqTabRound, or a type made of it).
bool tabRound(const QQuickItem *item) {
    // The class name of a QML type carries a generated suffix, so an exact comparison or
    // inherits() would miss it. Going up the superclasses finds types built on it.
    for (const QMetaObject *meta = item->metaObject(); meta; meta = meta->superClass())
        if (QLatin1String(meta->className()).startsWith(QLatin1String("ZqTabRound"))) return true;
    return false;
}
} // namespace

// Returns the innermost popup, starting with the item itself, so a popup is its own answer. A null
// item gives null, which lets callers pass activeFocusItem() directly.
QQuickItem *popupAround(QQuickItem *item) {
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem") || up->objectName() == u"modalFrame" || tabRound(up)) return up;
    return nullptr;
}

namespace {

// An item counts as being within itself.
bool within(const QQuickItem *item, const QQuickItem *area) {
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up == area) return true;
    return false;
}

// Accepts null, so a lost focus can be put straight into a message.
QString stopName(QQuickItem *item) {
    if (!item) return QStringLiteral("(nothing)");
    const QString name = nameOf(item);
    return name.isEmpty() ? whereIs(item) : QStringLiteral("\"%1\"").arg(name);
}

// How many shown controls under `area` Tab can reach.
int controlsIn(QQuickItem *area) {
    int count = 0;
    visit(area, [&](QQuickItem *item) {
        // The area itself is left out, even if it takes the focus.
        if (item != area && item->activeFocusOnTab() && item->isEnabled()) ++count;
        return false;
    });
    return count;
}

// The stops one way round from the keyboard's place; false in `closed` when it never came back.
QList<QQuickItem *> goRound(QQuickWindow *window, QQuickItem *popup, Qt::Key key, int limit, QStringList &faults) {
    QQuickItem *start = window->activeFocusItem();
    const char *way = key == Qt::Key_Tab ? "Tab" : "Shift+Tab";
    // The start is listed once, at the front, and not again on return: a round from A over B and C
    // back to A gives A, B, C. The caller makes sure that the keyboard is in the popup, so start
    // is not null.
    QList<QQuickItem *> stops{start};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(window, key);
        QTest::qWait(30);
        QQuickItem *at = window->activeFocusItem();
        if (!at || !within(at, popup)) {
            faults << QStringLiteral("%1 left the dialog for %2").arg(QLatin1String(way), at ? whereIs(at) : QStringLiteral("nothing"));
            return stops;
        }
        // This has to come before the contains test below, since stops holds start from the
        // beginning. Coming back at once is fine when the popup has a single control, and a fault
        // when it has more.
        if (at == start) {
            // A text that takes the key as a character keeps the keyboard from the rest.
            if (stops.size() == 1 && controlsIn(popup) > 1)
                faults << QStringLiteral("%1 does not leave %2").arg(QLatin1String(way), stopName(start));
            return stops;
        }
        // A stop met twice that is not the start means a smaller loop which leaves the start out,
        // for example A, B, C, B.
        if (stops.contains(at)) {
            faults << QStringLiteral("%1 goes round %2 and never back to %3").arg(QLatin1String(way), stopName(at), stopName(start));
            return stops;
        }
        stops << at;
    }
    faults << QStringLiteral("%1 does not come back to %2 in %3 stops").arg(QLatin1String(way), stopName(start)).arg(limit);
    return stops;
}

QString stopList(const QList<QQuickItem *> &stops) {
    QStringList names;
    for (QQuickItem *stop : stops) names << stopName(stop);
    return names.join(QStringLiteral(" > "));
}

} // namespace

// Goes round with Tab, then with Shift+Tab, and expects the same stops in reverse. Any fault on
// the way forward ends the check before the way back, because the comparison needs a closed first
// round.
QStringList tabRoundFaults(QQuickWindow *window, int limit) {
    QStringList faults;
    QQuickItem *start = window->activeFocusItem();
    QQuickItem *popup = popupAround(start);
    if (!popup) return {QStringLiteral("the keyboard is in no dialog but on ") + stopName(start)};
    if (start == popup) {
        // Nothing is read or answered until a Tab: a fault, and the round starts at that stop.
        faults << QStringLiteral("the keyboard is on the dialog itself, on none of its controls: ") + whereIs(popup);
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::qWait(30);
        start = window->activeFocusItem();
        // If one Tab does not lead to a control of the same popup, there is no place to start a
        // round from.
        if (!start || popupAround(start) != popup || start == popup) return faults;
    }
    const QList<QQuickItem *> forward = goRound(window, popup, Qt::Key_Tab, limit, faults);
    for (QQuickItem *stop : forward)
        if (nameOf(stop).isEmpty()) faults << QStringLiteral("a stop without a name: ") + whereIs(stop);
    if (!faults.isEmpty()) return faults;
    // The forward round closed without a fault, so the keyboard is on its first stop again.
    start = window->activeFocusItem();
    const QList<QQuickItem *> backward = goRound(window, popup, Qt::Key_Backtab, limit, faults);
    QList<QQuickItem *> reversed{start};
    // The start is already in the list, so index 0 is left out: forward A, B, C must come back as
    // A, C, B.
    for (qsizetype i = forward.size() - 1; i > 0; --i) reversed << forward[i];
    if (faults.isEmpty() && backward != reversed)
        faults << QStringLiteral("Shift+Tab goes %1, Tab %2").arg(stopList(backward), stopList(forward));
    return faults;
}

// Compares the accessible rectangles of focusable buttons pair by pair. Disabled buttons are
// included, since only visibility, the Tab stop and the role are asked for.
QStringList overlappingButtons(QQuickItem *root) {
    QList<QPair<QQuickItem *, QRect>> buttons;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item || !itemShown(item)) return;
        if (!ignored(item) && item->activeFocusOnTab())
            if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
                node && node->role() == QAccessible::Button && !node->rect().isEmpty())
                buttons.append({item, node->rect()});
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(root);
    QStringList faults;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        for (qsizetype j = i + 1; j < buttons.size(); ++j) {
            const auto &[a, ra] = buttons[i];
            const auto &[b, rb] = buttons[j];
            // A button nested in another overlaps it by nature and is skipped. Touching edges are
            // no overlap: a button 20 wide at x 0 and one at x 20 pass, while one at x 19 is
            // reported if their heights meet.
            if (within(a, b) || within(b, a) || !ra.intersects(rb)) continue;
            const auto box = [](const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
            faults << QStringLiteral("%1 at %2 lies on %3 at %4 (%5)").arg(stopName(a), box(ra), stopName(b), box(rb), whereIs(a->parentItem()));
        }
    return faults;
}

// Holds the checks that only read the items. Those that press keys are kept out, because they need
// the window and move the keyboard.
QStringList screenFaults(QQuickItem *root) { return unreachableControls(root) + ambiguousNames(root) + overlappingButtons(root); }

bool ringOn(QQuickWindow *window) {
    QQuickItem *focused = window->activeFocusItem();
    bool ring = false;
    visit(focused, [&](QQuickItem *item) {
        if (item->objectName() == u"zqFocusRing") ring = true;
        return ring;
    });
    // Text fields pass without a ring, and a control passes on its visualFocus property, which Qt
    // Quick Controls sets when the focus came by key.
    return ring || (focused && (focused->property("visualFocus").toBool() || focused->inherits("QQuickTextInput") ||
                                focused->inherits("QQuickTextEdit")));
}

namespace {

// The entries of the popup `popup` as the tree lists them: shown, enabled buttons and menu items.
QList<QQuickItem *> menuEntries(const Assistive &tree, QQuickItem *popup) {
    QList<QQuickItem *> out;
    // Plain buttons are listed too, so a menu built of them is still checked for reach;
    // menuArrowFaults then reports the ones it stops at as having the wrong role. Comparing
    // popupAround keeps out what lies behind the menu or in another popup opened over it.
    for (QAccessibleInterface *node : tree.all([&](QAccessibleInterface *node) {
             auto *item = qobject_cast<QQuickItem *>(node->object());
             return item && item->isEnabled() && popupAround(item) == popup &&
                    (node->role() == QAccessible::MenuItem || node->role() == QAccessible::Button);
         }))
        out << qobject_cast<QQuickItem *>(node->object());
    return out;
}

// The stops `key` meets from the keyboard's place, until it comes round, stops or leaves `popup`.
QList<QQuickItem *> arrowStops(QQuickWindow *window, QQuickItem *popup, Qt::Key key, int limit, QStringList &faults) {
    const char *way = key == Qt::Key_Down ? "Down" : "Up";
    QList<QQuickItem *> stops{window->activeFocusItem()};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(window, key);
        QTest::qWait(30);
        QQuickItem *at = window->activeFocusItem();
        // The innermost popup must stay the same, so moving into a nested popup also counts as
        // leaving.
        if (!at || popupAround(at) != popup) {
            faults << QStringLiteral("%1 left the menu for %2").arg(QLatin1String(way), stopName(at));
            return stops;
        }
        // Both styles of menu are accepted: one where the key does nothing at the end, and one
        // that wraps to the start.
        if (at == stops.last() || at == stops.first()) return stops;  // stopped at the end, or came round
        if (stops.contains(at)) {
            faults << QStringLiteral("%1 goes round %2 and never back").arg(QLatin1String(way), stopName(at));
            return stops;
        }
        stops << at;
    }
    faults << QStringLiteral("%1 never comes round in %2 keys").arg(QLatin1String(way)).arg(limit);
    return stops;
}

} // namespace

// Checks the menu's role and name, then that Down reaches every entry and that Up retraces the
// way. The keys start at the entry that holds the keyboard.
QStringList menuArrowFaults(QQuickWindow *window, const Assistive &tree, int limit) {
    QQuickItem *start = window->activeFocusItem();
    QQuickItem *popup = popupAround(start);
    if (!popup) return {QStringLiteral("the keyboard is in no menu but on ") + stopName(start)};
    if (start == popup) return {QStringLiteral("the keyboard is on the menu itself, on none of its entries: ") + whereIs(popup)};
    QStringList faults;
    // What a screen reader says it is: a menu by its name, whose entries are menu items.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(popup);
    if (!node || node->role() != QAccessible::PopupMenu)
        faults << QStringLiteral("the menu reads as %1, not a menu").arg(Assistive::describe(node));
    else if (node->text(QAccessible::Name).trimmed().isEmpty())
        faults << QStringLiteral("a menu without a name: ") + whereIs(popup);
    const QList<QQuickItem *> entries = menuEntries(tree, popup);
    if (!entries.contains(start)) faults << QStringLiteral("the keyboard is on %1, not an entry").arg(stopName(start));
    // In a menu that does not wrap, the keyboard has to begin on the first entry: with A, B, C and
    // a start on B, Down gives B, C, and A is reported as never reached.
    const QList<QQuickItem *> down = arrowStops(window, popup, Qt::Key_Down, limit, faults);
    for (QQuickItem *entry : entries)
        if (!down.contains(entry)) faults << QStringLiteral("Down never reaches ") + stopName(entry);
    for (QQuickItem *stop : down) {
        if (nameOf(stop).isEmpty()) faults << QStringLiteral("an entry without a name: ") + whereIs(stop);
        QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(stop);
        if (!entry || entry->role() != QAccessible::MenuItem)
            faults << QStringLiteral("an entry reads as %1, not a menu item").arg(Assistive::describe(entry));
    }
    // The way back is compared with the way down, so it is tried only when Down gave no fault.
    if (!faults.isEmpty()) return faults;
    // Up from where Down left the keyboard: back the same way.
    QQuickItem *from = window->activeFocusItem();
    QList<QQuickItem *> up = arrowStops(window, popup, Qt::Key_Up, limit, faults);
    QList<QQuickItem *> expected;
    const qsizetype at = down.indexOf(from);
    // Walks down's list backwards from where the keyboard is, then round from its end. After Down
    // over A, B, C, a menu that stopped is on C and expects C, B, A; one that wrapped is on A and
    // expects A, C, B.
    for (qsizetype i = at; i >= 0; --i) expected << down[i];
    for (qsizetype i = down.size() - 1; i > at; --i) expected << down[i];
    up = up.mid(0, expected.size());
    // Only as many stops as Up made are compared, since Up may stop at an end where Down wrapped.
    if (faults.isEmpty() && up != expected.mid(0, up.size()))
        faults << QStringLiteral("Up goes %1, Down %2").arg(stopList(up), stopList(down));
    // A menu with one entry has nowhere to go, so standing still is a fault only when Down found
    // more.
    if (faults.isEmpty() && up.size() < 2 && down.size() > 1) faults << QStringLiteral("Up does not move from ") + stopName(from);
    return faults;
}

// The name is put into the QML text unescaped, so it must not hold a quote or a backslash. The
// space at the end lets several buttons be joined into one scene.
QByteArray sceneButton(const char *name) {
    return QByteArray("Item { width: 20; height: 20; activeFocusOnTab: true; Accessible.role: Accessible.Button; Accessible.name: \"") +
           name + "\" } ";
}

// Builds each case as its own small scene and runs check on its root. An empty fault text expects
// no faults; any other expects exactly one fault that begins with it.
void expectSceneFaults(const char *root, std::initializer_list<SceneCase> cases, const std::function<QStringList(QQuickItem *)> &check) {
    // Declared before the scenes, so it outlives every object made from it.
    QQmlEngine engine;
    for (const SceneCase &c : cases) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\n") + root + " { width: 100; height: 100; " + c.qml + " }", QUrl());
        std::unique_ptr<QObject> made(component.create());
        auto *scene = qobject_cast<QQuickItem *>(made.get());
        // A failed ASSERT returns from this function, so the cases after it are not run.
        ASSERT_TRUE(scene) << c.what << ": " << component.errorString().toStdString();
        const QStringList faults = check(scene);
        if (*c.fault == 0) {
            EXPECT_TRUE(faults.isEmpty()) << c.what << ": " << faults.join(u'\n').toStdString();
        } else {
            // Has to be an ASSERT, because the next line reads the first element.
            ASSERT_EQ(faults.size(), 1) << c.what << ": " << faults.join(u'\n').toStdString();
            EXPECT_TRUE(faults[0].startsWith(QLatin1String(c.fault))) << c.what << ": " << faults[0].toStdString();
        }
    }
}

bool tabTo(Walk &walk, const Assistive &tree, const QString &name, bool prefix, int limit, Qt::Key key) {
    for (int i = 0; i < limit; ++i) {
        // The key is pressed before the first look, so a control that already holds the keyboard
        // is found only when the keyboard comes to it again.
        walk.key(key);
        if (QAccessibleInterface *at = tree.focused()) {
            const QString said = at->text(QAccessible::Name);
            if (prefix ? said.startsWith(name) : said == name) return true;
        }
    }
    return false;
}

// Opens the Companion tab, focuses its message field, types the words and presses Return. True
// means that the keys were sent; whatever comes of them is for the caller to wait for.
bool sayToCompanion(Walk &walk, const Assistive &tree, const QString &words) {
    if (!Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Companion")))) return false;
    QAccessibleInterface *composer = tree.wait(QAccessible::EditableText, QStringLiteral("Message"));
    if (!composer || !Assistive::focus(composer)) return false;
    // Each character goes through Latin-1, so the words must not hold characters outside it:
    // toLatin1() turns those into 0.
    for (const QChar c : words) QTest::keyClick(walk.window(), c.toLatin1());
    walk.key(Qt::Key_Return);
    return true;
}

bool arrowTo(Walk &walk, const Assistive &tree, const QString &name) {
    for (int i = 0; i < 12; ++i) {
        // Looks before it presses, unlike tabTo, so an entry that already has the keyboard is
        // found without a key. With twelve looks the entry may be at most eleven Downs away.
        if (QAccessibleInterface *at = tree.focused(); at && at->text(QAccessible::Name) == name) return true;
        walk.key(Qt::Key_Down);
    }
    return false;
}

// The ASSERTs on the way in end the visit, since nothing after them makes sense without an open
// popup. The EXPECTs let it run on, so one visit can report several faults and still press Escape.
void checkPopupFrom(Walk &walk, const Assistive &tree, const std::function<bool()> &toOpener, const PopupVisit &how) {
    QQuickWindow *window = tree.window();
    const char *what = how.what;
    ASSERT_TRUE(toOpener()) << what << " has no way in from the keyboard; it is on " << Assistive::describe(tree.focused()).toStdString()
                            << "\n" << tree.tree().toStdString();
    QQuickItem *openerItem = window->activeFocusItem();
    // Asked before the popup opens, while the page is still as the opener left it.
    QQuickItem *backOn = how.backOn ? how.backOn() : openerItem;
    walk.key(how.opens);
    QQuickItem *popup = nullptr;
    // The opener may itself sit in a popup. Remembering that one keeps the wait below from taking
    // it for the new popup.
    QQuickItem *under = popupAround(openerItem);
    ASSERT_TRUE(walk.waitFor([&] {
        popup = popupAround(window->activeFocusItem());
        return popup && popup != under;
    }, std::chrono::seconds(10)))
        << what << " holds no keyboard: it is on " << Assistive::describe(tree.focused()).toStdString();
    walk.settle(popup);
    QTest::qWait(250);
    walk.shot(QStringLiteral("dialog-") + QString::fromLatin1(what).replace(u' ', u'-'));
    const QStringList faults = screenFaults(popup);
    EXPECT_TRUE(faults.isEmpty()) << "on " << what << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    if (!how.title.isEmpty()) {
        const bool titled = !tree.all([&](QAccessibleInterface *node) {
                                    auto *item = qobject_cast<QQuickItem *>(node->object());
                                    // The heading must belong to this popup, so a page behind it
                                    // with the same title does not count.
                                    return node->role() == QAccessible::Heading && node->text(QAccessible::Name).startsWith(how.title) &&
                                           item && popupAround(item) == popup;
                                }).isEmpty();
        EXPECT_TRUE(titled) << what << " is not titled \"" << how.title.toStdString() << "\" for a screen reader;\n" << tree.tree().toStdString();
    }
    if (how.menu) {
        // Beside what opened it, where the eye and a magnifier are.
        const QRectF from = openerItem->mapRectToScene(QRectF(0, 0, openerItem->width(), openerItem->height()));
        const QRectF at = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
        // Grown by 48 on each side, the menu must meet the opener: one that starts 40 to the right
        // of it passes, one that starts 60 away does not. Both rectangles are in scene
        // coordinates.
        EXPECT_TRUE(at.adjusted(-48, -48, 48, 48).intersects(from))
            << what << " opens at " << at.x() << "," << at.y() << ", away from " << stopName(openerItem).toStdString() << " at "
            << from.x() << "," << from.y();
    }
    const QStringList round = how.menu ? menuArrowFaults(window, tree) : tabRoundFaults(window, 150);
    EXPECT_TRUE(round.isEmpty()) << what << ":\n  " << round.join(QStringLiteral("\n  ")).toStdString();
    // Comes after the round, so the focus now rests where a key put it.
    EXPECT_TRUE(ringOn(window)) << what << ": the keyboard's place shows no ring";
    // Runs while the popup is open and must leave the keyboard in it, because the Escape below
    // goes to whatever has the focus.
    if (how.inside) how.inside();
    // A sheet in a Loader is deleted once it closes: what is gone is closed.
    const QPointer<QQuickItem> shown(popup);
    walk.key(Qt::Key_Escape);
    EXPECT_TRUE(walk.waitFor([&] { return !shown || !shown->isVisible(); }, std::chrono::seconds(5))) << "Escape leaves " << what << " open";
    // Waited for separately, as the focus may come back later than the popup disappears.
    EXPECT_TRUE(walk.waitFor([&] { return window->activeFocusItem() == backOn; }, std::chrono::seconds(5)))
        << "after " << what << " the keyboard is on " << Assistive::describe(tree.focused()).toStdString() << ", not on "
        << stopName(backOn).toStdString();
}

namespace {
// The update handler is a plain function without user data, so hear finds its recorder through
// this pointer. It holds one recorder, so the lifetimes of two must not overlap.
HeardEvents *g_hearing = nullptr;
} // namespace

// An empty list of kinds records every event. The pointer is set before the handler is installed,
// so the first event already finds it.
HeardEvents::HeardEvents(QList<QAccessible::Event> kinds) : _kinds(std::move(kinds)) {
    g_hearing = this;
    _before = QAccessible::installUpdateHandler(&HeardEvents::hear);
}

// Puts the former handler back before clearing the pointer.
HeardEvents::~HeardEvents() {
    QAccessible::installUpdateHandler(_before);
    g_hearing = nullptr;
}

void HeardEvents::hear(QAccessibleEvent *event) {
    HeardEvents *self = g_hearing;
    if (!self) return;
    if (self->_kinds.isEmpty() || self->_kinds.contains(event->type())) {
        QObject *object = event->object();
        QAccessibleInterface *node = event->accessibleInterface();
        // The type is written in hexadecimal: a focus event on a button "save" named Save reads
        // 8005, then class#save, then "Save". The parts that need an object or a node stay blank
        // or become "?" when there is none.
        self->lines << QStringLiteral("%1 %2#%3 \"%4\"")
                           .arg(int(event->type()), 0, 16)
                           .arg(QString::fromLatin1(object ? object->metaObject()->className() : "?"),
                                object ? object->objectName() : QString(), node ? node->text(QAccessible::Name) : QString());
    }
    // A former handler gets the event, recorded or not, and takes over its delivery.
    if (self->_before) return self->_before(event);
    // With no former handler, the event has to reach Qt's own delivery. updateAccessibility()
    // calls an installed handler first, so ours is taken out for the call; otherwise it would come
    // back here without end. Events raised during that call are not recorded.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

} // namespace qh::test
