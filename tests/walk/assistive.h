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
#include <initializer_list>

namespace qh::test {

class Walk;

class Assistive {
public:
    explicit Assistive(QQuickWindow *window);
    QQuickWindow *window() const { return _window; }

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
    // What a reader hears of the control `item` is (or of the press area it holds): its name,
    // then its description if any, then "on" or "off" if it is a toggle, "|" between them.
    static QString spoken(QQuickItem *item);

    // The tree as text, for a failure's message.
    QString tree() const;

private:
    QQuickWindow *_window;
};

// Qt's accessibility events of the kinds asked for (every kind: none) while this lives, each
// as "<event in hex> <class>#<objectName> \"<name>\"". Made before the app starts, it hears
// what the app's own layer passes on to the bridge; after, what Qt hands that layer. One at a time.
class HeardEvents {
public:
    explicit HeardEvents(QList<QAccessible::Event> kinds);
    ~HeardEvents();
    HeardEvents(const HeardEvents &) = delete;
    HeardEvents &operator=(const HeardEvents &) = delete;
    QStringList lines;

private:
    static void hear(QAccessibleEvent *event);
    QList<QAccessible::Event> _kinds;
    QAccessible::UpdateHandler _before;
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

// Controls under `root` that Tab reaches and that share one name with another there, whatever
// the name: a screen reader's list of the page's controls cannot tell them apart.
QStringList sameNames(QQuickItem *root);

// A check of the ones above over a small scene: `qml` made inside a 100 × 100 `root` item, and
// the one fault that starts with `fault` expected of it ("" when the scene is sound).
struct SceneCase {
    const char *what;
    QByteArray qml;
    const char *fault;
};
void expectSceneFaults(const char *root, std::initializer_list<SceneCase> cases, const std::function<QStringList(QQuickItem *)> &check);
// A scene's Tab stop: a 20 × 20 button named `name`.
QByteArray sceneButton(const char *name);

// The popup (a dialog, a sheet, a menu, a dialog of the navigator's over its barrier, or an
// overlay the keyboard goes round in) that `item` sits in, or null.
QQuickItem *popupAround(QQuickItem *item);

// Tab, then Shift+Tab, from the keyboard's place in a popup, `limit` stops at most each way:
// every stop is inside the popup and named, each way goes round to where it started, and
// Shift+Tab meets the stops in the reverse of Tab's order. One line per fault.
QStringList tabRoundFaults(QQuickWindow *window, int limit = 40);

// Pairs of shown buttons under `root` that lie on one another (neither inside the other), as
// their accessible rectangles tell a screen reader or a magnifier. One line per pair.
QStringList overlappingButtons(QQuickItem *root);

// What a keyboard or a screen reader cannot use on `root`: every fault of unreachableControls,
// ambiguousNames and overlappingButtons.
QStringList screenFaults(QQuickItem *root);

// Whether the item holding the keyboard shows it: the kit's ring, or a Qt button's border
// (visualFocus), or a text field's caret.
bool ringOn(QQuickWindow *window);

// From the keyboard's place in an open menu, Down then Up, `limit` keys at most each way: the
// menu reads as a named menu, every entry of it is met, each a named menu item, none outside
// it, and Up meets them in the reverse of Down's order (going round at the ends, or stopping
// there). One line per fault.
QStringList menuArrowFaults(QQuickWindow *window, const Assistive &tree, int limit = 20);

// Tab (or `key`: Shift+Tab) from where the keyboard is to the control named `name` (or named
// starting with it), as a person would go; false when it is not met in `limit` stops.
bool tabTo(Walk &walk, const Assistive &tree, const QString &name, bool prefix = false, int limit = 12, Qt::Key key = Qt::Key_Tab);

// With the keyboard in an open menu, Down until the entry named `name` holds it.
bool arrowTo(Walk &walk, const Assistive &tree, const QString &name);

// The Companion opened from the rail's tab, `words` typed into its composer by key presses and
// sent with Return, as a person on the keyboard does; false when the tab or the composer is not met.
bool sayToCompanion(Walk &walk, const Assistive &tree, const QString &words);

// A popup opened from the keyboard, read as a person with a screen reader meets it: `toOpener`
// puts the keyboard on what opens it, `opens` opens it. Then the popup holds the keyboard, its
// controls are named (screenFaults), its title is a heading that starts with `title` (unless
// empty), Tab goes round inside it both ways in one order (a menu's arrows instead), the
// keyboard's place shows, `inside` runs, and Escape closes it with the keyboard back on what
// opened it, or on `backOn` (a dialog chosen from a menu: the control that opened the menu).
struct PopupVisit {
    QString title;
    const char *what = "";
    bool menu = false;
    Qt::Key opens = Qt::Key_Return;
    std::function<QQuickItem *()> backOn;
    std::function<void()> inside;
};
void checkPopupFrom(Walk &walk, const Assistive &tree, const std::function<bool()> &toOpener, const PopupVisit &how);

} // namespace qh::test
