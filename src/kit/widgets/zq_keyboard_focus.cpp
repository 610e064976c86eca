#include "kit/widgets/zq_keyboard_focus.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

namespace qh {

namespace {

constexpr qreal kMargin = 16;
constexpr const char *kKeyboardInUse = "qhKeyboardInUse";
constexpr int kHomeTries = 120;
constexpr int kOpenerFrames = 30;

// A page that a page stack is leaving (fading out under the one pushed over it) is still drawn,
// but nothing on it is where the keyboard goes.
bool leaving(const QQuickItem *page) {
    const QQuickItem *stack = page->parentItem();
    return stack && stack->inherits("QQuickStackView") && stack->property("currentItem").value<QQuickItem *>() != page;
}

bool shownNow(const QQuickItem *item) {
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (!up->isVisible() || up->opacity() <= 0.01 || leaving(up)) return false;
    return item && item->window();
}

// Items the keyboard rests on: a control Tab reaches, a text field, or an area that declares
// `holdsKeyboard: true` (a list whose focused row was let go while the keys scrolled it).
bool takesKeys(const QQuickItem *item) {
    return item->activeFocusOnTab() || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") ||
           item->property("holdsKeyboard").toBool();
}

bool inside(const QQuickItem *item, const QQuickItem *area) {
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up == area) return true;
    return false;
}

// A popup, or an area drawn over the page that holds the keyboard as a popup does (ZqTabRound:
// the navigator's dialogs and sheets, the studio).
bool popupLike(const QQuickItem *item) {
    return item->inherits("QQuickPopupItem") || item->metaObject()->indexOfProperty("keepsKeyboard") >= 0;
}

// The popup (a dialog, a sheet, a menu) that `item` sits in, or null.
QQuickItem *popupAround(QQuickItem *item) {
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (popupLike(up)) return up;
    return nullptr;
}

QQuickItem *flickableAround(QQuickItem *item) {
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
        if (up->inherits("QQuickFlickable")) return up;
    return nullptr;
}

// Moves `flickable` along one axis so that [from, to) (in its content's coordinates) shows.
bool bringIntoView(QQuickItem *flickable, const char *position, const char *origin, const char *extent, qreal viewport,
                   qreal from, qreal to) {
    const qreal at = flickable->property(position).toReal();
    const qreal start = flickable->property(origin).toReal();
    const qreal last = std::max(start, start + flickable->property(extent).toReal() - viewport);
    qreal wanted = at;
    if (to - from + 2 * kMargin >= viewport || from - kMargin < at) wanted = from - kMargin;
    else if (to + kMargin > at + viewport) wanted = to + kMargin - viewport;
    wanted = std::clamp(wanted, start, last);
    if (qFuzzyCompare(wanted + 1, at + 1)) return false;
    flickable->setProperty(position, wanted);
    return true;
}

} // namespace

ZqKeyboardFocus::ZqKeyboardFocus(QQuickItem *parent) : QQuickItem(parent) {}

void ZqKeyboardFocus::setHome(QQuickItem *home) {
    if (_home == home) return;
    const bool another = _home != nullptr;
    _home = home;
    _homeTries = 0;
    emit homeChanged();
    // A new page under the keyboard: the keyboard follows it if it was on the old one, or from
    // wherever it is when the home is followed (not at the first home: the window just opened).
    _entering = _followsHome && another && home;
    if (_keyboardInUse) rescueLater();
}

bool ZqKeyboardFocus::lost(const QQuickItem *item) {
    if (!item || !item->window() || item == item->window()->contentItem()) return true;
    if (!shownNow(item)) return true;
    // A popup holds the keyboard itself while it opens.
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (popupLike(up)) return false;
    return !takesKeys(item);
}

bool ZqKeyboardFocus::reveal(QQuickItem *item) {
    bool moved = false;
    QQuickItem *inner = item;
    for (QQuickItem *flickable = flickableAround(item); flickable; flickable = flickableAround(flickable)) {
        auto *content = flickable->property("contentItem").value<QQuickItem *>();
        if (!content) break;
        const QRectF box = inner->mapRectToItem(content, QRectF(0, 0, inner->width(), inner->height()));
        if (flickable->property("contentHeight").toReal() > flickable->height())
            moved |= bringIntoView(flickable, "contentY", "originY", "contentHeight", flickable->height(), box.top(), box.bottom());
        if (flickable->property("contentWidth").toReal() > flickable->width())
            moved |= bringIntoView(flickable, "contentX", "originX", "contentWidth", flickable->width(), box.left(), box.right());
        inner = flickable;
    }
    return moved;
}

bool ZqKeyboardFocus::page(QQuickItem *item, int direction) {
    for (QQuickItem *flickable = flickableAround(item); flickable; flickable = flickableAround(flickable)) {
        if (flickable->property("contentHeight").toReal() <= flickable->height()) continue;
        const qreal at = flickable->property("contentY").toReal();
        const qreal start = flickable->property("originY").toReal();
        const qreal last = start + flickable->property("contentHeight").toReal() - flickable->height();
        const qreal wanted = std::clamp(at + direction * flickable->height() * 0.9, start, last);
        if (qFuzzyCompare(wanted + 1, at + 1)) return false;
        flickable->setProperty("contentY", wanted);
        return true;
    }
    return false;
}

QQuickItem *ZqKeyboardFocus::homeStop(QQuickItem *area) {
    if (!area || !shownNow(area)) return nullptr;
    QQuickItem *declared = nullptr;
    QQuickItem *first = nullptr;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (declared || !item->isVisible() || !item->isEnabled()) return;
        if (item->property("keyboardHome").toBool() && shownNow(item)) {
            declared = item;
            return;
        }
        for (QQuickItem *child : item->childItems()) visit(child);
    };
    visit(area);
    if (declared) return declared;
    // The Tab chain from the area's start, the first stop inside it.
    QQuickItem *at = area;
    for (int guard = 0; guard < 2000; ++guard) {
        at = at->nextItemInFocusChain(true);
        if (!at || at == area) break;
        if (inside(at, area) && takesKeys(at) && shownNow(at)) {
            first = at;
            break;
        }
        if (!first && guard > 0 && at == area->nextItemInFocusChain(true)) break;  // went round
    }
    return first;
}

void ZqKeyboardFocus::itemChange(ItemChange change, const ItemChangeData &data) {
    if (change == ItemSceneChange) followWindow(data.window);
    QQuickItem::itemChange(change, data);
}

void ZqKeyboardFocus::followWindow(QQuickWindow *window) {
    if (_window == window) return;
    if (_window) {
        disconnect(_watch);
        _window->removeEventFilter(this);
    }
    _window = window;
    if (!window) return;
    // The window remembers how the person last used it, for a follower made later (the
    // workspace after the first-time flow's last Return); one that nobody touched yet counts
    // as the keyboard's, so that typing in a new window lands on its page.
    const QVariant used = window->property(kKeyboardInUse);
    _keyboardInUse = !used.isValid() || used.toBool();
    _watch = connect(window, &QQuickWindow::activeFocusItemChanged, this, &ZqKeyboardFocus::focusChanged);
    window->installEventFilter(this);
    if (_keyboardInUse && lost(window->activeFocusItem())) rescueLater();
}

void ZqKeyboardFocus::focusChanged() {
    QQuickItem *focused = _window ? _window->activeFocusItem() : nullptr;
    QQuickItem *popup = popupAround(focused);
    if (popup && popup != popupAround(_last)) popupShown(popup, _last);
    _last = focused;
    // A dialog that holds the keyboard itself, on none of its controls: Tab would be needed
    // before anything is read or answered. Its first control takes it.
    if (focused && focused == popup && _keyboardInUse)
        QMetaObject::invokeMethod(this, [this, watched = QPointer<QQuickItem>(popup)] {
            if (!watched || !_window || _window->activeFocusItem() != watched) return;
            // A popup over it closed and gives the keyboard back to its control: not its first.
            if (givingBackInto(watched)) return;
            if (QQuickItem *first = homeStop(watched); first && first != watched) first->forceActiveFocus(Qt::TabFocusReason);
        }, Qt::QueuedConnection);
    // A control hidden under the keyboard keeps it in Qt Quick: its going is a loss too.
    disconnect(_shown);
    if (focused) _shown = connect(focused, &QQuickItem::visibleChanged, this, [this] {
        if (_keyboardInUse && lost(_window ? _window->activeFocusItem() : nullptr)) rescueLater();
    });
    if (!lost(focused)) reveal(focused);
    else if (_keyboardInUse) rescueLater();
}

bool ZqKeyboardFocus::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
        _keyboardInUse = false;
        _window->setProperty(kKeyboardInUse, false);
    }
    // Page Up and Page Down move the page, but in a text area, which pages through itself.
    if (watched == _window && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        _keyboardInUse = true;
        _window->setProperty(kKeyboardInUse, true);
        if ((key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp) && key->modifiers() == Qt::NoModifier) {
            QQuickItem *focused = _window->activeFocusItem();
            if (!focused || !(focused->inherits("QQuickTextEdit"))) {
                const int direction = key->key() == Qt::Key_PageDown ? 1 : -1;
                QQuickItem *from = focused && !lost(focused) ? focused : homeStop(_home);
                if (from && page(from, direction)) return true;
            }
        }
    }
    return QQuickItem::eventFilter(watched, event);
}

void ZqKeyboardFocus::popupShown(QQuickItem *popup, QQuickItem *before) {
    for (const Opened &seen : std::as_const(_opened))
        if (seen.popup == popup) return;
    // A popup opened over another keeps the one under it as its opener; what was on nothing
    // has nothing to go back to.
    const QPointer<QQuickItem> watched(popup);
    QPointer<QQuickItem> below;
    if (QQuickItem *under = popupAround(before))
        for (const Opened &seen : std::as_const(_opened))
            if (seen.popup == under) below = seen.opener;
    _opened.append({watched, before && !lost(before) ? before : nullptr, below,
                    connect(popup, &QQuickItem::visibleChanged, this, [this, watched] {
                        // After Qt has put the keyboard where it puts it when a popup closes.
                        if (watched && !watched->isVisible())
                            QMetaObject::invokeMethod(this, [this, watched] { if (watched) giveBack(watched); }, Qt::QueuedConnection);
                    })});
}

bool ZqKeyboardFocus::givingBackInto(const QQuickItem *area) const {
    for (const Opened &seen : _opened)
        if (seen.popup && !seen.popup->isVisible() && seen.opener && inside(seen.opener, area)) return true;
    return false;
}

void ZqKeyboardFocus::giveBack(QQuickItem *popup) {
    _opened.removeIf([](const Opened &seen) { return !seen.popup; });
    const auto at = std::find_if(_opened.begin(), _opened.end(), [&](const Opened &seen) { return seen.popup == popup; });
    if (at == _opened.end() || popup->isVisible()) return;
    const auto usable = [](const QQuickItem *item) { return item && shownNow(item) && item->isEnabled() && takesKeys(item); };
    // The opener sat in a popup that is still open (a sheet under its picker): the way back is
    // that opener, never past the sheet to what opened it. One the choice hid a moment (its row
    // redrawn) is waited for, a few frames.
    QQuickItem *under = at->opener ? popupAround(at->opener) : nullptr;
    const bool underOpen = under && under->isVisible();
    if (underOpen && at->opener && !usable(at->opener) && _window && at->waited++ < kOpenerFrames) {
        // Queued: the frame may be swapped on the render thread.
        connect(_window, &QQuickWindow::frameSwapped, this, [this, watched = QPointer<QQuickItem>(popup)] { if (watched) giveBack(watched); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    QQuickItem *opener = usable(at->opener) ? at->opener.data() : !underOpen && usable(at->openerBelow) ? at->openerBelow.data() : nullptr;
    disconnect(at->hidden);
    _opened.erase(at);
    if (!_window || !_keyboardInUse) return;
    // Qt leaves the keyboard on the window itself when a popup closes, or on the popup under it
    // (on none of its controls); a control the dialog's answer chose (another dialog, a field)
    // keeps it.
    QQuickItem *focused = _window->activeFocusItem();
    const bool onUnder = focused && focused == under;
    if (!lost(focused) && !onUnder) return;
    if (opener)
        opener->forceActiveFocus(Qt::ShortcutFocusReason);  // the ring shows: a key closed it
    else if (onUnder) {
        // Its opener went for good: the popup under it puts the keyboard on its first control.
        if (QQuickItem *first = homeStop(focused); first && first != focused) first->forceActiveFocus(Qt::TabFocusReason);
    } else
        rescueLater();  // the answer left the page: its home takes the keyboard
}

void ZqKeyboardFocus::rescueLater() {
    if (_rescueQueued) return;
    _rescueQueued = true;
    // After the change that lost it has settled: a closing popup gives the keyboard back first.
    QMetaObject::invokeMethod(this, &ZqKeyboardFocus::rescue, Qt::QueuedConnection);
}

void ZqKeyboardFocus::rescue() {
    _rescueQueued = false;
    // A dialog that closed gives the keyboard back to what opened it, before the page's home.
    const QList<Opened> opened = _opened;
    for (const Opened &seen : opened)
        if (seen.popup && !seen.popup->isVisible()) giveBack(seen.popup);
    // One still waits for its opener to show again: the page's home must not take the keyboard
    // from under the sheet meanwhile.
    if (std::any_of(_opened.begin(), _opened.end(), [](const Opened &seen) { return seen.popup && !seen.popup->isVisible(); })) return;
    if (!_window || !_home) return;
    QQuickItem *focused = _window->activeFocusItem();
    // A control of another part of the window (the rail a page was chosen from) keeps it, unless
    // the home is followed there; a popup open over the page keeps it in any case.
    const bool enter = _entering && _keyboardInUse && !inside(focused, _home) && !popupAround(focused);
    if (!enter) _entering = false;
    if (!_keyboardInUse || (!lost(focused) && !enter)) return;
    if (QQuickItem *stop = homeStop(_home)) {
        _homeTries = 0;
        _entering = false;
        stop->forceActiveFocus(enter ? Qt::TabFocusReason : Qt::OtherFocusReason);
        return;
    }
    // The home is not built yet (a page made after the window's first frame): again once the
    // window has drawn something new, for a while (a page with nothing to take keys animates on).
    if (_homeTries >= kHomeTries) _entering = false;
    if (!_homeAwaited && ++_homeTries <= kHomeTries)
        _homeAwaited = connect(_window, &QQuickWindow::frameSwapped, this, [this] {
            disconnect(_homeAwaited);
            _homeAwaited = {};
            rescueLater();
        });
}

} // namespace qh
