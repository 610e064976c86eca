#pragma once
// The running application as assistive technology reads it: Qt's accessibility tree of the
// window (what the AT-SPI bridge publishes), found by role and name and pressed by its
// actions, and the check that every clickable item on screen is a named control the keyboard
// can reach.
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace qh::test {

class Assistive {
public:
    explicit Assistive(QQuickWindow *window);

    // The first shown node of `role` whose name is `name` (or starts with it, with `prefix`).
    QAccessibleInterface *find(QAccessible::Role role, const QString &name, bool prefix = false) const;
    QAccessibleInterface *wait(QAccessible::Role role, const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(20),
                               bool prefix = false) const;
    // Every shown node that `keep` accepts, in the tree's reading order.
    QList<QAccessibleInterface *> all(const std::function<bool(QAccessibleInterface *)> &keep) const;
    // The node that holds the keyboard, or null.
    QAccessibleInterface *focused() const;

    // The node's own action, as a screen reader's "activate" or "focus" sends it.
    static bool press(QAccessibleInterface *node);
    static bool focus(QAccessibleInterface *node);
    static bool shown(QAccessibleInterface *node);
    static QString describe(QAccessibleInterface *node);

    // The tree as text, for a failure's message.
    QString tree() const;

private:
    QQuickWindow *_window;
};

// Every shown, enabled clickable item under `root` (a MouseArea or TapHandler that handles a
// click, or a button) that is not a named control the keyboard can reach: the control is the
// item itself or one of its two nearest ancestors, takes focus on Tab and has an accessible
// name. Items hidden from assistive technology (Accessible.ignored, a sheet's scrim) and the
// kit's surfaces that are not actionable now are left out. One line per fault.
QStringList unreachableControls(QQuickItem *root);

// Named controls under `root` whose name says nothing out of context: the role or an icon's id
// anywhere, and a bare action word ("More", "Delete", "Close") that two or more controls on
// the page share, so a screen reader's list of controls cannot tell them apart.
QStringList ambiguousNames(QQuickItem *root);

// The popup (a dialog, a sheet, a menu) that `item` sits in, or null.
QQuickItem *popupAround(QQuickItem *item);

// Tab, then Shift+Tab, from the keyboard's place in a popup, `limit` stops at most each way:
// every stop is inside the popup and named, each way goes round to where it started, and
// Shift+Tab meets the stops in the reverse of Tab's order. One line per fault.
QStringList tabRoundFaults(QQuickWindow *window, int limit = 40);

// Pairs of shown buttons under `root` that lie on one another (neither inside the other), as
// their accessible rectangles tell a screen reader or a magnifier. One line per pair.
QStringList overlappingButtons(QQuickItem *root);

} // namespace qh::test
