#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// Keeps the keyboard where a person can see it and use it, for the window it sits in: the item
// Tab reaches is scrolled into view inside every list or page around it, Page Up and Page Down
// move the page under the keyboard by a screen, and a keyboard left on nothing (its control
// deleted or hidden, the page under it changed) goes to `home`'s keyboard home: the first
// shown item there that declares `keyboardHome: true`, else the first stop of its Tab chain.
// An item that declares `holdsKeyboard: true` (a list whose focused row went away) keeps it.
// With `followsHome`, a new home takes the keyboard from wherever it is outside it (the title
// bar, the rail, the palette), but a popup: every way to another page puts the keyboard there.
// Only while the keyboard is in use (a key came after the last press of the mouse in this
// window, or nothing was pressed there yet): a person using the mouse keeps Space for the player.
// A dialog or sheet that took the keyboard gives it back to the control that had it when the
// dialog opened, once it closes; one that opens on none of its controls puts the keyboard on
// its first.
class ZqKeyboardFocus : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(bool followsHome MEMBER _followsHome NOTIFY followsHomeChanged)
public:
    explicit ZqKeyboardFocus(QQuickItem *parent = nullptr);

    QQuickItem *home() const { return _home; }
    void setHome(QQuickItem *home);

    // Scrolls the flickables around `item` so that it shows, with a small margin; false when
    // nothing had to move.
    Q_INVOKABLE static bool reveal(QQuickItem *item);
    // Scrolls the flickable around `item` by most of its height, down (1) or up (-1); false
    // when there is none or it is at that end.
    Q_INVOKABLE static bool page(QQuickItem *item, int direction);
    // Where the keyboard goes in `area` (see the class); null when nothing there takes it.
    Q_INVOKABLE static QQuickItem *homeStop(QQuickItem *area);
    // Whether the keyboard on `item` is on nothing a person can use.
    static bool lost(const QQuickItem *item);

signals:
    void homeChanged();
    void followsHomeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow(QQuickWindow *window);
    void focusChanged();
    void rescueLater();
    void rescue();
    void popupShown(QQuickItem *popup, QQuickItem *before);
    void giveBack(QQuickItem *popup);

    // A popup that holds or held the keyboard, and the control that had it before.
    struct Opened {
        QPointer<QQuickItem> popup;
        QPointer<QQuickItem> opener;
        // The opener of the popup the opener sat in: a menu's choice that opened a dialog.
        QPointer<QQuickItem> openerBelow;
        QMetaObject::Connection hidden;
        // Frames waited for an opener that is hidden a moment (its row redrawn by the choice).
        int waited = 0;
    };
    // Whether a popup that closed is still to give the keyboard back to a control in `area`.
    bool givingBackInto(const QQuickItem *area) const;
    QList<Opened> _opened;
    QPointer<QQuickItem> _last;

    QPointer<QQuickWindow> _window;
    QPointer<QQuickItem> _home;
    QMetaObject::Connection _watch;
    QMetaObject::Connection _shown;
    QMetaObject::Connection _homeAwaited;
    bool _rescueQueued = false;
    int _homeTries = 0;
    bool _keyboardInUse = false;
    bool _followsHome = false;
    // The home changed and the keyboard is still to go there.
    bool _entering = false;
};

} // namespace qh
