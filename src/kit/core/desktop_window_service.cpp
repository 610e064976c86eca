/*
 * Moves one application window between its normal, dock, strip, bubble and hidden modes, and
 * remembers where the person left it. Requests go to morphTo, which runs one morph at a time and
 * keeps the latest request made meanwhile. After each morph a delayed reconcile compares the real
 * window size with the mode and repairs a mismatch a limited number of times. Window events feed
 * debounced saves to the settings box, and events caused by a morph are ignored. Timers and
 * coroutines share the _alive flag and test it after waking, before they touch the service.
 */
#include "kit/core/desktop_window_service.h"

#include <QDebug>
#include "platform/async/fire_and_forget.h"
#include "kit/core/qt_window_control.h"
#include "kit/core/zq_window_chrome.h"
#include "platform/prefs/kv_box.h"
#include "platform/json.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

using std::chrono::milliseconds;

// What a failed display query says: Qt reports no screens rather than an error.
const QString NoDisplay = QStringLiteral("no display is connected");
// What a write the box kept in memory says (it tries it again with the next write).
const QString Unsaved = QStringLiteral("the settings file did not take the write");

// Turns a missing key, a non-object or a value of another type into nullopt, so a damaged settings
// entry is treated like an absent one.
std::optional<double> numberIn(const Json &object, const char *key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_number()) return std::nullopt;
    return object[key].get<double>();
}

} // namespace

DesktopWindowService::DesktopWindowService(WindowControl &window, platform::prefs::KeyValueStore &box, QObject *parent)
    : QObject(parent), _window(window), _box(box) {
    // The chrome call sits behind a replaceable function; applyWindowRules skips it when it is
    // empty.
    floatingChrome = [](bool on) { platform::fireAndForget(ZqWindowChrome::setFloating(on), QStringLiteral("[zq-window]")); };
}

// The flag is lowered before anything else because suspended coroutines cannot be cancelled here:
// they hold their own reference to it and return once they see false.
DesktopWindowService::~DesktopWindowService() {
    *_alive = false;
    cancelPendingPersists();
    _reconcileTimer.cancel();
    _readyTimer.cancel();
}

void DesktopWindowService::log(const QString &message) const {
    const QString line = QStringLiteral("[zq-window] ") + message;
    qDebug().noquote() << line;
    windowLog.append(line);
}

void DesktopWindowService::setMode(ZqWindowMode mode) {
    if (mode == _mode) return;
    // The mode is stored before the signal, so a slot that reads it back sees the new one.
    // Repeated values emit nothing.
    _mode = mode;
    emit modeChanged();
}

void DesktopWindowService::setMorphing(bool morphing) {
    if (morphing == _morphing) return;
    _morphing = morphing;
    emit morphingChanged();
}

bool DesktopWindowService::isOutOfSight() const {
    // The existence test comes first, so the window is not asked for its state when there is none.
    return !_window.exists() || _mode == ZqWindowMode::hidden || !_window.isVisible() || _window.isMinimized();
}

QSizeF DesktopWindowService::lastNormalSize() const {
    return _lastNormalBounds ? _lastNormalBounds->size() : WindowGeometry::DefaultNormalSize;
}

WindowRules DesktopWindowService::rulesFor(ZqWindowMode mode, bool floatingOnTop) {
    // The dock lies between the two groups: with the on-top preference set it is resizable, on all
    // desktops and on top, but has no window buttons, floating chrome or transparency. A normal
    // window ignores the preference.
    const bool floating = mode == ZqWindowMode::strip || mode == ZqWindowMode::bubble;
    const bool normal = mode == ZqWindowMode::normal;
    return WindowRules{.floatingChrome = floating,
                       .windowButtons = normal,
                       .resizable = !floating,
                       .onAllDesktops = !normal,
                       .alwaysOnTop = !normal && floatingOnTop,
                       .transparent = floating};
}

// ---- start-up -------------------------------------------------------------------------

void DesktopWindowService::initialize() {
    // Without a window the flag stays false, so a later call can still do the start-up once a
    // window exists.
    if (_initialized || !_window.exists()) return;
    _initialized = true;
    _floatingOnTop = _box.getBool(OnTopKey, true);
    try {
        _window.applyRules(rulesFor(ZqWindowMode::normal, _floatingOnTop));
        applySizeLimits(ZqWindowMode::normal);
        std::optional<QRectF> saved;
        if (const auto json = _box.getJson(BoundsKey)) {
            const auto x = numberIn(*json, "x"), y = numberIn(*json, "y"), w = numberIn(*json, "w"), h = numberIn(*json, "h");
            // All four numbers must be present and plausible together; otherwise the entry is
            // dropped as a whole and the default rectangle is used.
            if (x && y && w && h && WindowGeometry::isPlausibleNormalRect(QRectF(*x, *y, *w, *h))) saved = QRectF(*x, *y, *w, *h);
        }
        if (saved) {
            const QList<QRectF> areas = _window.workAreas();
            if (areas.isEmpty()) log(QStringLiteral("display query failed, restoring the saved bounds as they are: ") + NoDisplay);
            QRectF placed = WindowGeometry::onScreen(*saved, areas);
            if (!areas.isEmpty()) {
                // Saved on a larger or less scaled screen: shrunk to this one, kept inside it.
                const QRectF area = WindowGeometry::workAreaAt(placed.center(), areas);
                // The clamps below need a fitted size no larger than the work area, because
                // std::clamp requires its lower bound not to exceed its upper one. In an area from
                // 0 to 1280, a window 1200 wide whose left edge was at 200 moves to 80.
                const QSizeF size = WindowGeometry::fitted(placed.size(), area);
                if (size != placed.size())
                    placed = QRectF(std::clamp(placed.left(), area.left(), area.right() - size.width()),
                                    std::clamp(placed.top(), area.top(), area.bottom() - size.height()), size.width(), size.height());
            }
            _lastNormalBounds = placed;
            emit lastNormalSizeChanged();
            _window.setBounds(*_lastNormalBounds);
        } else {
            _window.setBounds(WindowGeometry::defaultNormalRect(hostWorkArea(std::nullopt)));
        }
        // The bounds are already set at this point, and _restoreMaximized makes a later morph back
        // to normal maximize the window again instead of using them.
        if (_box.getBool(MaximizedKey, false)) {
            _restoreMaximized = true;
            _window.setMaximized(true);
        }
        _window.show(true);
        _isMaximized = _window.isMaximized();
        emit windowStateChanged();
    } catch (const std::exception &e) {
        log(QStringLiteral("initialize failed: ") + QString::fromUtf8(e.what()));
        // The timer that normally sets this flag is not started on this path; without it, saves
        // and reconciles would stay blocked for the whole run.
        _ready = true;
        return;
    }
    // Early geometry events (the window manager placing the window) are not the person's.
    _readyTimer = platform::Clock::current().singleShot(std::chrono::seconds(2), [this, alive = _alive] {
        if (!*alive) return;
        // Until now schedulePersistBounds and reconcile have returned early. The window's flags
        // are read afresh here, since they may have changed during the two seconds.
        _ready = true;
        _isMinimized = _window.isMinimized();
        _isFullScreen = _window.isFullScreen();
        // A minimized window's geometry says nothing about its normal place, and a maximized one
        // must not replace the remembered bounds.
        if (!_isMinimized) {
            _isMaximized = _window.isMaximized();
            if (!_isMaximized && _mode == ZqWindowMode::normal) rememberNormalBounds(_window.bounds());
        }
        emit windowStateChanged();
    });
}

// ---- morphs ---------------------------------------------------------------------------

QCoro::Task<> DesktopWindowService::morphTo(ZqWindowMode target) {
    if (!_window.exists()) co_return;
    // Only one target is kept while a morph runs: if strip, bubble and hidden are asked for in
    // turn, only hidden follows.
    if (_busy) {
        _queued = target;  // the last request wins
        co_return;
    }
    _busy = true;
    // Repairing the current mode is not announced as morphing, because the mode does not change.
    setMorphing(target != _mode);
    // A save still waiting would otherwise fire later and could store geometry the morph has
    // produced.
    cancelPendingPersists();
    const std::shared_ptr<bool> alive = _alive;
    log(QStringLiteral("morph ") + zqWindowModeName(_mode) + QStringLiteral(" -> ") + zqWindowModeName(target));
    try {
        QCoro::Task<> applying = applyMorph(target);
        co_await std::move(applying);
        if (!*alive) co_return;
        log(QStringLiteral("landed in ") + zqWindowModeName(_mode));
    } catch (const std::exception &e) {
        if (!*alive) co_return;
        log(QStringLiteral("morph to ") + zqWindowModeName(target) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        // The failure ends here: the window falls back to normal, and the lines below still run,
        // so the service accepts requests again.
        failSafeToNormal();
    }
    setMorphing(false);
    _busy = false;
    // Stamped as the morph ends, so eventsAreOurs can go on ignoring the geometry events that
    // trail behind it.
    _settledAt = platform::now();
    // The request is taken out before it is started, and only once _busy is false; otherwise
    // morphTo would just put it back in the queue.
    const std::optional<ZqWindowMode> queued = std::exchange(_queued, std::nullopt);
    if (queued) {
        // The window is already in the wanted mode, so its size is checked and a full morph
        // happens only if that check finds a mismatch.
        if (*queued == _mode) {
            QCoro::Task<> repairing = reconcile(QStringLiteral("queued ") + zqWindowModeName(_mode));
            platform::fireAndForget(std::move(repairing), QStringLiteral("[zq-window]"));
        } else {
            platform::fireAndForget(morphTo(*queued), QStringLiteral("[zq-window]"));
        }
    }
    reconcileSoon(QStringLiteral("after morph to ") + zqWindowModeName(target));
}

QCoro::Task<> DesktopWindowService::leaveMinimized() {
    // Waits for the window system, which restores asynchronously, by polling 40 times at 25 ms,
    // about one second. On a timeout the morph continues with _isMinimized still set.
    if (!_window.isMinimized()) {
        _isMinimized = false;
        co_return;
    }
    log(QStringLiteral("window is minimized — restoring before the morph"));
    _window.restore();
    const std::shared_ptr<bool> alive = _alive;
    for (int i = 0; i < 40; ++i) {
        co_await platform::sleep(milliseconds(25));
        if (!*alive) co_return;
        if (!_window.isMinimized()) {
            _isMinimized = false;
            co_return;
        }
    }
    log(QStringLiteral("window did not un-minimize within 1s — morphing anyway"));
}

QCoro::Task<> DesktopWindowService::exitFullScreen() {
    const std::shared_ptr<bool> alive = _alive;
    try {
        // If the request itself throws, there is nothing to wait for and the morph goes on in full
        // screen. Otherwise the flag is cleared at once and the real state is polled for up to
        // about a second.
        _window.leaveFullScreen();
        setFullScreenFlag(false);
    } catch (const std::exception &e) {
        log(QStringLiteral("could not leave full screen: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    for (int i = 0; i < 40; ++i) {
        co_await platform::sleep(milliseconds(25));
        if (!*alive) co_return;
        if (!_window.isFullScreen()) {
            // The system's own full-screen animation still runs for a moment.
            co_await platform::sleep(milliseconds(120));
            co_return;
        }
    }
    log(QStringLiteral("full screen did not exit within 1s — morphing anyway"));
}

QCoro::Task<> DesktopWindowService::applyMorph(ZqWindowMode target) {
    // Taken before any wait, so the steps below that save the old mode's state refer to the mode
    // the morph began in.
    const ZqWindowMode source = _mode;
    const std::shared_ptr<bool> alive = _alive;
    // Hiding needs no usable geometry, so a minimized or full-screen window is hidden as it is.
    if (target != ZqWindowMode::hidden) {
        QCoro::Task<> restoring = leaveMinimized();
        co_await std::move(restoring);
        if (!*alive) co_return;
        // Going from normal to normal keeps full screen, so merely showing the window does not
        // throw the person out of it.
        if (!(source == ZqWindowMode::normal && target == ZqWindowMode::normal)) {
            bool fullScreen = false;
            try {
                fullScreen = _window.isFullScreen();
            } catch (const std::exception &e) {
                log(QStringLiteral("full-screen check failed: ") + QString::fromUtf8(e.what()));
            }
            if (fullScreen) {
                QCoro::Task<> leaving = exitFullScreen();
                co_await std::move(leaving);
                if (!*alive) co_return;
            }
        }
    }
    if (source == ZqWindowMode::normal && target == ZqWindowMode::normal) {
        const QSizeF size = _window.bounds().size();
        // A window that is large enough is only shown: 1200x800 stops here, while 1200x600 fails
        // the height test and gets its bounds applied again.
        if (size.width() >= 959 && size.height() >= 659) {
            reveal(target);
            co_return;
        }
        log(QStringLiteral("normal window is ") + WindowGeometry::decimalText(size.width()) + u'x' +
            WindowGeometry::decimalText(size.height()) + QStringLiteral(" — re-applying bounds"));
    }
    if (source == ZqWindowMode::normal && target != ZqWindowMode::normal) {
        // Read before the rules and bounds change. When the window is maximized its rectangle is
        // not remembered, so the earlier normal bounds survive for a later un-maximize.
        _restoreMaximized = _window.isMaximized();
        if (!_restoreMaximized) rememberNormalBounds(_window.bounds());
    }
    if (source == ZqWindowMode::dock && target != ZqWindowMode::dock) {
        const QSizeF size = _window.bounds().size();
        // A smaller dock is not saved: at 330x500 the width fails and the previously stored size
        // stays in force. Both steps must come before the window is resized below.
        if (size.width() >= 340 && size.height() >= 420) {
            _box.setJson(DockSizeKey, Json{{"w", size.width()}, {"h", size.height()}});
            if (!_box.isSynced()) log(QStringLiteral("dock size save failed: ") + Unsaved);
        }
    }
    if (target == ZqWindowMode::hidden) {
        // Rules, limits and bounds are left as they are; the next morph to a visible mode sets
        // them.
        setMode(ZqWindowMode::hidden);
        _window.hide();
        co_return;
    }
    const QSizeF current = _window.bounds().size();
    // A window that was maximized when it left normal mode gets no target rectangle, so the size
    // checks below do not apply to it.
    const bool maximizeInstead = target == ZqWindowMode::normal && _restoreMaximized;
    const std::optional<QRectF> rect = maximizeInstead ? std::nullopt : std::optional<QRectF>(boundsFor(target));
    // Compared by area: from 1200x800 to 400x600 is 960000 against 240000, so the mode changes
    // first. When growing, the mode changes only after the window has reached its size, so the
    // large layout is never squeezed into the small window.
    const bool shrinking = rect && rect->width() * rect->height() < current.width() * current.height();
    if (shrinking) {
        // The content lays itself out for the small mode before the window shrinks.
        setMode(target);
        co_await platform::sleep(milliseconds(16));
        if (!*alive) co_return;
    }
    // Bounds are meant for a window in its ordinary state, so the maximized state is dropped
    // before they are set.
    if (!maximizeInstead && _window.isMaximized()) _window.setMaximized(false);
    applyWindowRules(target);
    if (maximizeInstead) {
        setMode(target);
        applySizeLimits(target);
        _window.setMaximized(true);
    } else {
        _window.setBounds(*rect);
        QSizeF got = _window.bounds().size();
        // The window system may apply bounds late or adjust them, so the result is read back and
        // the request repeated once after 80 ms. A second miss throws, which morphTo answers by
        // returning to normal mode.
        if (!WindowGeometry::closeEnough(got, rect->size())) {
            co_await platform::sleep(milliseconds(80));
            if (!*alive) co_return;
            _window.setBounds(*rect);
            got = _window.bounds().size();
        }
        if (!WindowGeometry::closeEnough(got, rect->size()))
            throw std::runtime_error(("window did not reach " + zqWindowModeName(target) + " (wanted " +
                                      WindowGeometry::sizeText(rect->size()) + ", got " + WindowGeometry::sizeText(got) + ")")
                                         .toStdString());
        if (!shrinking) setMode(target);
        // The target's limits replace the relaxed ones only after the bounds were accepted, so
        // they cannot interfere with the resize.
        applySizeLimits(target);
    }
    reveal(target);
}

// The tidy-up steps of a morph log their failure and let the morph go on.
void DesktopWindowService::applyWindowRules(ZqWindowMode target) {
    try {
        // The limits of the old mode could block the new bounds, such as a normal minimum against
        // a bubble, so they are opened wide first. The inner try keeps a failure here from
        // skipping the rules below.
        try {
            _window.setSizeLimits({1, 1}, {100000, 100000});
        } catch (const std::exception &e) {
            log(QStringLiteral("could not relax the size limits: ") + QString::fromUtf8(e.what()));
        }
        if (floatingChrome) floatingChrome(target == ZqWindowMode::strip || target == ZqWindowMode::bubble);
        _window.applyRules(rulesFor(target, _floatingOnTop));
    } catch (const std::exception &e) {
        log(QStringLiteral("window rules for ") + zqWindowModeName(target) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
}

void DesktopWindowService::applySizeLimits(ZqWindowMode mode) {
    try {
        // The normal minimum depends on the work area the window is on; the other modes have a
        // minimum that does not.
        const QSizeF least = mode == ZqWindowMode::normal ? WindowGeometry::minimumSizeIn(mode, hostWorkArea(std::nullopt))
                                                          : WindowGeometry::minimumSize(mode);
        _window.setSizeLimits(least, WindowGeometry::maximumSize(mode));
    } catch (const std::exception &e) {
        log(QStringLiteral("size limits for ") + zqWindowModeName(mode) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
}

// Failures are logged and not passed on, so a window that already has its bounds is not sent
// through the fail-safe just because showing it went wrong.
void DesktopWindowService::reveal(ZqWindowMode target) {
    try {
        if (_window.isMinimized()) _window.restore();
        // The floating surfaces never take the keyboard from the person's current application.
        _window.show(target != ZqWindowMode::strip && target != ZqWindowMode::bubble);
        _isMaximized = _window.isMaximized();
        emit windowStateChanged();
    } catch (const std::exception &e) {
        log(QStringLiteral("reveal for ") + zqWindowModeName(target) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
}

// Runs inside morphTo's error handler, so it must not throw: an escaping exception would leave
// _busy set, and each later request would only be queued. It applies the state directly instead of
// starting another morph, which could fail the same way.
void DesktopWindowService::failSafeToNormal() {
    try {
        if (_window.isMinimized()) {
            _window.restore();
            _isMinimized = false;
        }
        _window.applyRules(rulesFor(ZqWindowMode::normal, _floatingOnTop));
        setMode(ZqWindowMode::normal);
        if (_restoreMaximized) _window.setMaximized(true);
        else _window.setBounds(boundsFor(ZqWindowMode::normal));
        _window.show(true);
    } catch (const std::exception &e) {
        log(QStringLiteral("fail-safe failed: ") + QString::fromUtf8(e.what()));
    }
}

// ---- reconcile ------------------------------------------------------------------------

void DesktopWindowService::reconcileSoon(const QString &reason) {
    // Each call replaces the waiting one, so a burst of focus and restore events leads to one
    // check, 450 ms after the last, carrying the last reason.
    _reconcileTimer.cancel();
    _reconcileTimer = platform::Clock::current().singleShot(milliseconds(450), [this, alive = _alive, reason] {
        if (*alive) platform::fireAndForget(reconcile(reason), QStringLiteral("[zq-window]"));
    });
}

QCoro::Task<> DesktopWindowService::reconcile(QString reason) {
    // A check that falls into a running morph is dropped, not postponed, because the morph
    // schedules its own at the end. _reconciling stays set during a repair, so checks do not
    // overlap.
    if (!_initialized || !_ready || _busy || _reconciling) co_return;
    _reconciling = true;
    const std::shared_ptr<bool> alive = _alive;
    try {
        const QSizeF size = _window.bounds().size();
        if (_mode == ZqWindowMode::hidden) {
            if (_window.isVisible()) {
                // Something else has shown the window, so the mode is judged from its size. It is
                // set at once, and the morph to the same mode then brings rules, limits and bounds
                // into line.
                const ZqWindowMode adopted = WindowGeometry::modeFromGeometry(size);
                log(QStringLiteral("visible while hidden (") + WindowGeometry::sizeText(size) + QStringLiteral(") — adopting ") +
                    zqWindowModeName(adopted) + QStringLiteral(" [") + reason + u']');
                setMode(adopted);
                platform::fireAndForget(morphTo(adopted), QStringLiteral("[zq-window]"));
            }
        } else if (!_window.isMinimized() && !_window.isFullScreen() &&
                   !(_mode == ZqWindowMode::normal && _window.isMaximized())) {
            // Minimized, full-screen and maximized normal windows are left out above, since their
            // size does not tell whether the mode is right. A match clears the count, so a later
            // mismatch gets its full number of attempts.
            if (WindowGeometry::geometryMatchesMode(_mode, size, hostWorkArea(_window.bounds().center()))) {
                _lastRepaired.reset();
                _repairAttempts = 0;
            } else {
                bool giveUp = false;
                // Counts attempts per mode. Each repair is a morph that schedules another check:
                // the first mismatch makes attempt 1, the next attempt 2, and the third finds the
                // count at 2 and stops. This ends the loop when the window system refuses the
                // size; a mismatch in another mode starts again from zero.
                if (_lastRepaired == _mode) {
                    if (_repairAttempts >= 2) {
                        log(QStringLiteral("GIVING UP repairing ") + zqWindowModeName(_mode) + QStringLiteral(" — the window insists on ") +
                            WindowGeometry::sizeText(size) + QStringLiteral(" after ") + QString::number(_repairAttempts) +
                            QStringLiteral(" attempts [") + reason + u']');
                        giveUp = true;
                    }
                } else {
                    _lastRepaired = _mode;
                    _repairAttempts = 0;
                }
                if (!giveUp) {
                    ++_repairAttempts;
                    log(QStringLiteral("MISMATCH: mode is ") + zqWindowModeName(_mode) + QStringLiteral(" but the window is ") +
                        WindowGeometry::sizeText(size) + QStringLiteral(" — repairing, attempt ") +
                        QString::number(_repairAttempts) + QStringLiteral(" [") + reason + u']');
                    QCoro::Task<> repairing = morphTo(_mode);
                    // Awaited, so that _reconciling is held until the repair has finished.
                    co_await std::move(repairing);
                    if (!*alive) co_return;
                }
            }
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("reconcile failed: ") + QString::fromUtf8(e.what()));
    }
    _reconciling = false;
}

// ---- placing --------------------------------------------------------------------------

QRectF DesktopWindowService::hostWorkArea(std::optional<QPointF> near) const {
    // The work area is chosen by the given point, else by the centre of the remembered normal
    // bounds, else it is the first screen's. With no screens a 1920x1080 area at the origin stands
    // in, so callers always have a rectangle to place against.
    const QList<QRectF> areas = _window.workAreas();
    if (areas.isEmpty()) {
        log(QStringLiteral("display query failed, using defaults: ") + NoDisplay);
        return QRectF(0, 0, 1920, 1080);
    }
    if (!near && _lastNormalBounds) near = _lastNormalBounds->center();
    if (!near) return areas.first();
    return WindowGeometry::workAreaAt(*near, areas);
}

std::optional<QSizeF> DesktopWindowService::savedDockSize() const {
    const auto json = _box.getJson(DockSizeKey);
    if (!json) return std::nullopt;
    const auto w = numberIn(*json, "w"), h = numberIn(*json, "h");
    // An unusable stored size counts as none, and callers then take the default dock size.
    if (!w || !h || !WindowGeometry::isUsableDockSize(QSizeF(*w, *h))) return std::nullopt;
    return QSizeF(*w, *h);
}

QSizeF DesktopWindowService::sizeFor(ZqWindowMode mode) const {
    switch (mode) {
    case ZqWindowMode::dock: return savedDockSize().value_or(WindowGeometry::DefaultDockSize);
    case ZqWindowMode::strip: return WindowGeometry::StripSize;
    case ZqWindowMode::bubble: return WindowGeometry::BubbleSize;
    // Normal and hidden both land here and use the remembered normal size or its default.
    default: return lastNormalSize();
    }
}

// Reads any stored x and y pair; anchorPointHint also uses it for the current anchor key. Both
// coordinates must be numbers.
std::optional<QPointF> DesktopWindowService::readLegacyPosition(const QString &key) const {
    const auto json = _box.getJson(key);
    if (!json) return std::nullopt;
    const auto x = numberIn(*json, "x"), y = numberIn(*json, "y");
    if (!x || !y) return std::nullopt;
    return QPointF(*x, *y);
}

std::optional<QPointF> DesktopWindowService::anchorPointHint() const {
    // This point only serves to pick a screen before resolveAnchor runs, which itself needs a work
    // area. That is why a corner position from an old key is good enough here and nothing is
    // stored.
    if (_anchor) return _anchor->point;
    if (const auto point = readLegacyPosition(AnchorKey)) return point;
    for (const QString &key : {LegacyBubbleKey, LegacyPillKey, LegacyDockKey})
        if (const auto point = readLegacyPosition(key)) return point;
    return std::nullopt;
}

FloatingAnchor DesktopWindowService::resolveAnchor(const QRectF &workArea) {
    // Sources are tried in order: memory, the stored anchor, the old per-mode keys, then the
    // default. Whatever is found is kept in _anchor, so the settings are read for it only once.
    if (_anchor) return *_anchor;
    if (const auto json = _box.getJson(AnchorKey)) {
        const auto x = numberIn(*json, "x"), y = numberIn(*json, "y");
        if (x && y) {
            const QString cornerName = json->contains("corner") && (*json)["corner"].is_string()
                                           ? QString::fromStdString((*json)["corner"].get<std::string>())
                                           : QString();
            // A missing or unknown corner name becomes bottomRight, while the stored point is
            // still used.
            _anchor = FloatingAnchor{zqFloatingCornerFromName(cornerName).value_or(ZqFloatingCorner::bottomRight), QPointF(*x, *y)};
            return *_anchor;
        }
    }
    // Earlier versions kept one top-left corner per floating mode; the first one found becomes
    // the shared anchor (the old keys stay where they are).
    const std::pair<QString, QSizeF> legacy[] = {{LegacyBubbleKey, WindowGeometry::BubbleSize},
                                                 {LegacyPillKey, WindowGeometry::StripSize},
                                                 {LegacyDockKey, savedDockSize().value_or(WindowGeometry::DefaultDockSize)}};
    for (const auto &[key, size] : legacy) {
        const auto point = readLegacyPosition(key);
        if (!point) continue;
        // The old entry holds only a top-left corner, so the mode's size is needed to build the
        // rectangle from which the anchor is derived. Writing the result under AnchorKey lets the
        // next start find it there and skip this step.
        _anchor = WindowGeometry::anchorFromRect(QRectF(*point, size), workArea);
        _box.setJson(AnchorKey, Json{{"x", _anchor->point.x()}, {"y", _anchor->point.y()},
                                     {"corner", zqFloatingCornerName(_anchor->corner).toStdString()}});
        if (!_box.isSynced()) log(QStringLiteral("anchor write failed: ") + Unsaved);
        log(QStringLiteral("migrated ") + key + u' ' + WindowGeometry::pointText(*point) + QStringLiteral(" -> ") +
            zqFloatingCornerName(_anchor->corner) + QStringLiteral(" @ ") + WindowGeometry::pointText(_anchor->point));
        return *_anchor;
    }
    // The default is kept in memory only; it reaches the settings when the person moves a floating
    // window or the dock.
    _anchor = WindowGeometry::defaultAnchor(workArea);
    return *_anchor;
}

QRectF DesktopWindowService::boundsFor(ZqWindowMode mode) {
    if (mode != ZqWindowMode::normal) {
        // The same work area is used to resolve the anchor and to place the window, so both steps
        // refer to one screen.
        const QRectF area = hostWorkArea(anchorPointHint());
        return WindowGeometry::placeAtAnchor(sizeFor(mode), resolveAnchor(area), area);
    }
    if (_lastNormalBounds && WindowGeometry::isPlausibleNormalRect(*_lastNormalBounds)) {
        // Kept where it was unless too little of it is on a screen.
        const QRectF r = *_lastNormalBounds;
        const QRectF area = hostWorkArea(r.center());
        const QRectF inside = r.intersected(area);
        // At least 320 by 160 must be visible, or the whole side if the window is smaller. A
        // 1200x800 window with only 300 of its width on a 1920x1080 area at the origin is centred
        // at 360,140.
        if (inside.width() >= std::min(320.0, r.width()) && inside.height() >= std::min(160.0, r.height())) return r;
        // A window wider or taller than the area is aligned to its left or top edge; centring
        // would push that edge off the screen.
        const double left = r.width() <= area.width() ? area.left() + (area.width() - r.width()) / 2 : area.left();
        const double top = r.height() <= area.height() ? area.top() + (area.height() - r.height()) / 2 : area.top();
        log(QStringLiteral("normal bounds were off-screen at ") + WindowGeometry::decimalText(r.left()) + u',' +
            WindowGeometry::decimalText(r.top()) + QStringLiteral(" — recovered to ") + WindowGeometry::decimalText(left) + u',' +
            WindowGeometry::decimalText(top));
        return QRectF(left, top, r.width(), r.height());
    }
    if (_lastNormalBounds)
        log(QStringLiteral("normal bounds ") + WindowGeometry::rectText(_lastNormalBounds) + QStringLiteral(" are not usable — centring"));
    return WindowGeometry::defaultNormalRect(hostWorkArea(std::nullopt));
}

// Guards the remembered bounds: an implausible rectangle returns false and the previous value
// stays. persistBounds relies on this to keep such a rectangle out of the settings.
bool DesktopWindowService::rememberNormalBounds(const QRectF &rect) {
    if (!WindowGeometry::isPlausibleNormalRect(rect)) {
        log(QStringLiteral("refusing implausible normal bounds ") + WindowGeometry::rectText(rect) + QStringLiteral(" (kept ") +
            WindowGeometry::rectText(_lastNormalBounds) + u')');
        return false;
    }
    // The signal concerns the size only, so a plain move updates the bounds silently.
    const bool resized = !_lastNormalBounds || _lastNormalBounds->size() != rect.size();
    _lastNormalBounds = rect;
    if (resized) emit lastNormalSizeChanged();
    return true;
}

// ---- the person's moves ---------------------------------------------------------------

bool DesktopWindowService::eventsAreOurs() const {
    // Tells the service's own geometry changes from the person's. Events count as its own during a
    // morph, for SettleAfterMorph afterwards, and while minimized, when the reported geometry is
    // not worth saving.
    return _busy || _isMinimized || platform::now().micros() - _settledAt.micros() < SettleAfterMorph.count();
}

void DesktopWindowService::cancelPendingPersists() {
    _persistTimer.cancel();
    _moveTimer.cancel();
}

void DesktopWindowService::schedulePersistBounds() {
    // Floating modes and the dock are saved elsewhere, and early events before _ready are not
    // stored.
    if (_mode != ZqWindowMode::normal || _busy || !_ready) return;
    _persistTimer.cancel();
    _persistTimer = platform::Clock::current().singleShot(milliseconds(450), [this, alive = _alive] {
        // Checked again on firing, because a morph may have begun or finished during the 450 ms.
        if (*alive && !_busy && _mode == ZqWindowMode::normal) persistBounds();
    });
}

void DesktopWindowService::persistBounds() {
    if (_window.isMinimized()) return;
    _restoreMaximized = _window.isMaximized();
    _box.setBool(MaximizedKey, _restoreMaximized);
    // For a maximized window only the flag is written; the stored bounds remain those to return to
    // when it is un-maximized.
    if (_restoreMaximized) return;
    const QRectF r = _window.bounds();
    if (!rememberNormalBounds(r)) return;
    _box.setJson(BoundsKey, Json{{"x", r.left()}, {"y", r.top()}, {"w", r.width()}, {"h", r.height()}});
    if (!_box.isSynced()) log(QStringLiteral("persist bounds failed: ") + Unsaved);
}

void DesktopWindowService::saveFloatingPosition(ZqWindowMode mode) {
    if (_window.isMinimized()) return;
    const QRectF bounds = _window.bounds();
    const QRectF area = hostWorkArea(bounds.center());
    // The anchor comes from the snapped rectangle, so the stored place matches where the window is
    // about to be put. The dock size below comes from the actual bounds.
    const QRectF snapped = WindowGeometry::snapToEdges(bounds, area);
    _anchor = WindowGeometry::anchorFromRect(snapped, area);
    _box.setJson(AnchorKey, Json{{"x", _anchor->point.x()}, {"y", _anchor->point.y()},
                                 {"corner", zqFloatingCornerName(_anchor->corner).toStdString()}});
    if (!_box.isSynced()) log(QStringLiteral("anchor write failed: ") + Unsaved);
    if (mode == ZqWindowMode::dock && bounds.width() >= 340 && bounds.height() >= 420) {
        _box.setJson(DockSizeKey, Json{{"w", bounds.width()}, {"h", bounds.height()}});
        if (!_box.isSynced()) log(QStringLiteral("dock size save failed: ") + Unsaved);
    }
    // Moved only if snapping changed something and the mode still holds, so a window already in
    // place gets no further request.
    if (snapped != bounds && !_busy && _mode == mode) _window.setBounds(snapped);
}

void DesktopWindowService::onMoved() {
    if (eventsAreOurs()) return;
    // In hidden mode this call saves nothing, because schedulePersistBounds accepts only normal
    // mode.
    if (_mode == ZqWindowMode::normal || _mode == ZqWindowMode::hidden) {
        schedulePersistBounds();
        return;
    }
    // The mode is captured with the timer, so a drag that ended in strip mode is not saved as a
    // bubble position if the mode changes within the 350 ms.
    const ZqWindowMode at = _mode;
    _moveTimer.cancel();
    _moveTimer = platform::Clock::current().singleShot(milliseconds(350), [this, alive = _alive, at] {
        if (*alive && !_busy && _mode == at) saveFloatingPosition(at);
    });
}

void DesktopWindowService::onResized() {
    if (eventsAreOurs()) return;
    // A resized dock needs its anchor and size stored together, which the move path does. For
    // strip and bubble the call at the end has no effect.
    if (_mode == ZqWindowMode::dock) {
        onMoved();
        return;
    }
    schedulePersistBounds();
}

void DesktopWindowService::onFocus() { reconcileSoon(QStringLiteral("focus")); }

void DesktopWindowService::onRestore() {
    _isMinimized = false;
    reconcileSoon(QStringLiteral("restore"));
}

void DesktopWindowService::onMinimize() {
    // Setting the flag also makes eventsAreOurs true, so moves and resizes reported while
    // minimized are ignored until the window is restored.
    _isMinimized = true;
    cancelPendingPersists();
}

void DesktopWindowService::onMaximizeChanged(bool maximized) {
    // Repeated reports are dropped, which lets toggleMaximize and the window's own event both call
    // this without a second signal or save.
    if (maximized == _isMaximized) return;
    _isMaximized = maximized;
    emit windowStateChanged();
    schedulePersistBounds();
}

void DesktopWindowService::onFullScreenChanged(bool fullScreen) { setFullScreenFlag(fullScreen); }

void DesktopWindowService::setWindowFullScreen(bool fullScreen) {
    // Unlike the morph requests, which quietly do nothing without a window, this throws, so
    // callers must be ready for it.
    if (!_window.exists()) throw std::runtime_error("there is no window yet");
    if (fullScreen) _window.enterFullScreen();
    else _window.leaveFullScreen();
    setFullScreenFlag(fullScreen);
}

void DesktopWindowService::setFullScreenFlag(bool fullScreen) {
    if (fullScreen == _isFullScreen) return;
    _isFullScreen = fullScreen;
    emit windowStateChanged();
}

// Only the mode follows here, since the window is already hidden. During a morph the event is
// ignored because the morph sets the mode itself.
void DesktopWindowService::onHiddenOutsideMorph() {
    if (_busy || _mode == ZqWindowMode::hidden) return;
    setMode(ZqWindowMode::hidden);
}

void DesktopWindowService::showFromAnywhere() { platform::fireAndForget(morphTo(ZqWindowMode::normal), QStringLiteral("[zq-window]")); }

void DesktopWindowService::enterStripMode() { platform::fireAndForget(morphTo(ZqWindowMode::strip), QStringLiteral("[zq-window]")); }

void DesktopWindowService::enterBubbleMode() { platform::fireAndForget(morphTo(ZqWindowMode::bubble), QStringLiteral("[zq-window]")); }

void DesktopWindowService::morphToIndex(int mode) {
    // Takes hidden as the highest enumerator, so a new mode must come before it to be reachable by
    // index. Out-of-range values are ignored.
    if (mode < 0 || mode > static_cast<int>(ZqWindowMode::hidden)) return;
    platform::fireAndForget(morphTo(static_cast<ZqWindowMode>(mode)), QStringLiteral("[zq-window]"));
}

void DesktopWindowService::hideToTray() { platform::fireAndForget(morphTo(ZqWindowMode::hidden), QStringLiteral("[zq-window]")); }

DesktopWindowService *DesktopWindowService::registered() {
    // Gives a borrowed pointer, null when no service is registered; callers must not delete it.
    return platform::Registry::instance().tryFind<DesktopWindowService>().get();
}

DesktopWindowService &DesktopWindowService::ensureRegistered() {
    if (DesktopWindowService *service = registered()) return *service;
    // Over no window until the desktop entry hands it the application window.
    auto *control = new QtWindowControl(nullptr);
    auto service = std::make_shared<DesktopWindowService>(*control, platform::prefs::KvBox::instance());
    // The service holds a reference to the control, so the two must live together. As a QObject
    // child the control is deleted only after the service's own destructor body has run.
    control->setParent(service.get());
    control->setListener(service.get());
    platform::Registry::instance().put(service, {.permanent = true});
    return *service;
}

void DesktopWindowService::setFloatingOnTop(bool onTop) {
    _floatingOnTop = onTop;
    // Saved in each mode, but applied at once only in dock, strip and bubble. From normal or
    // hidden it takes effect with the next morph to one of those.
    _box.setBool(OnTopKey, onTop);
    emit floatingOnTopChanged();
    if (_mode == ZqWindowMode::dock || _mode == ZqWindowMode::strip || _mode == ZqWindowMode::bubble) {
        try {
            _window.applyRules(rulesFor(_mode, onTop));
        } catch (const std::exception &e) {
            log(QStringLiteral("setAlwaysOnTop failed: ") + QString::fromUtf8(e.what()));
        }
    }
}

void DesktopWindowService::toggleMaximize() {
    _window.setMaximized(!_window.isMaximized());
    // Passes on the state the window reports after the request, not the one asked for, so a
    // refused change is not recorded as done.
    onMaximizeChanged(_window.isMaximized());
}

} // namespace qh
