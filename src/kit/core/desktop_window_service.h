#pragma once
#include <QObject>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "kit/core/window_control.h"
#include "kit/core/window_geometry.h"
#include "kit/core/window_log.h"
#include "platform/time/clock.h"

class QQmlEngine;
class QJSEngine;

namespace qh::platform::prefs { class KeyValueStore; }

namespace qh {

// The one window and its modes. Every change of shape goes through morphTo: one morph at a
// time, later requests collapse into one queued target, and a reconcile pass repairs a window
// that others left in the wrong shape (twice at most per mode). Where the floating modes hang
// and the normal bounds are remembered in the key-value box.
//
// Moves and resizes the window manager reports while a morph runs, and for a short settle
// time after it, are the morph's own and never saved as the person's choice: X11 delivers
// them late, after the morph has returned.
class DesktopWindowService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int mode READ modeIndex NOTIFY modeChanged)
    Q_PROPERTY(bool morphing READ morphing NOTIFY morphingChanged)
    Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY windowStateChanged)
    Q_PROPERTY(bool isMinimized READ isMinimized NOTIFY windowStateChanged)
    Q_PROPERTY(bool isFullScreen READ isFullScreen WRITE setFullScreenFlag NOTIFY windowStateChanged)
    Q_PROPERTY(bool floatingOnTop READ floatingOnTop NOTIFY floatingOnTopChanged)
    Q_PROPERTY(QSizeF lastNormalSize READ lastNormalSize NOTIFY lastNormalSizeChanged)
public:
    // The enumeration's indices as QML sees them in `mode`.
    enum Mode { Normal, Dock, Strip, Bubble, Hidden };
    Q_ENUM(Mode)

    static inline const QString BoundsKey = QStringLiteral("zq_desktop_window_bounds");
    static inline const QString MaximizedKey = QStringLiteral("zq_desktop_window_maximized");
    static inline const QString AnchorKey = QStringLiteral("zq_desktop_floating_anchor");
    static inline const QString DockSizeKey = QStringLiteral("zq_desktop_dock_size");
    static inline const QString OnTopKey = QStringLiteral("zq_desktop_floating_on_top");
    // Top-left corners that earlier versions stored; read once to derive the anchor.
    static inline const QString LegacyBubbleKey = QStringLiteral("zq_desktop_bubble_position");
    static inline const QString LegacyPillKey = QStringLiteral("zq_desktop_pill_position");
    static inline const QString LegacyDockKey = QStringLiteral("zq_desktop_dock_position");
    static constexpr platform::Micros SettleAfterMorph = std::chrono::milliseconds(250);

    DesktopWindowService(WindowControl &window, platform::prefs::KeyValueStore &box, QObject *parent = nullptr);
    ~DesktopWindowService() override;

    ZqWindowMode mode() const { return _mode; }
    int modeIndex() const { return static_cast<int>(_mode); }
    bool morphing() const { return _morphing; }
    bool isMaximized() const { return _isMaximized; }
    bool isMinimized() const { return _isMinimized; }
    bool isFullScreen() const { return _isFullScreen; }
    // The players and the remote-screen viewer say when they took the window full screen.
    void setFullScreenFlag(bool fullScreen);
    Q_INVOKABLE bool isHidden() const { return _mode == ZqWindowMode::hidden; }
    // Hidden, minimised or not shown at all: the person cannot see what the window shows.
    bool isOutOfSight() const;
    bool floatingOnTop() const { return _floatingOnTop; }
    bool isBusy() const { return _busy; }
    bool isReady() const { return _ready; }
    std::optional<QRectF> lastNormalBounds() const { return _lastNormalBounds; }
    QSizeF lastNormalSize() const;

    // Start-up: restores the saved bounds (fitted to the screens) and shows the window; ready
    // for reconcile and saving 2 s later.
    void initialize();
    QCoro::Task<> morphTo(ZqWindowMode target);
    QCoro::Task<> reconcile(QString reason);
    Q_INVOKABLE void setFloatingOnTop(bool onTop);
    Q_INVOKABLE void toggleMaximize();
    // Shortcuts of morphTo, started and not awaited.
    Q_INVOKABLE void showFromAnywhere();
    Q_INVOKABLE void enterStripMode();
    Q_INVOKABLE void enterBubbleMode();
    Q_INVOKABLE void hideToTray();
    // QML's form of morphTo, by mode index; started and not awaited.
    Q_INVOKABLE void morphToIndex(int mode);
    // The window into full screen or out of it (the music player's full screen), the flag
    // following; throws when the window refuses.
    void setWindowFullScreen(bool fullScreen);

    // The registered service, or nullptr before the window exists (tests, start-up).
    static DesktopWindowService *registered();
    // The registered service; registers one over no window yet when there is none, so that
    // views can bind to it before the application window exists. The desktop entry later
    // gives it the window.
    static DesktopWindowService &ensureRegistered();
    static DesktopWindowService *create(QQmlEngine *, QJSEngine *) { return &ensureRegistered(); }

    // Sends the floating chrome (strip and bubble) to the executable; tests replace it.
    std::function<void(bool)> floatingChrome;
    // Where the log lines go besides the debug output; tests point it at their folder.
    // Written from const methods too: the log is no part of the window's state.
    mutable WindowLog windowLog;

    // The rectangle a mode is placed at.
    QRectF boundsFor(ZqWindowMode mode);
    static WindowRules rulesFor(ZqWindowMode mode, bool floatingOnTop);

    // Window events, from the window backend.
    void onFocus();
    void onRestore();
    void onMinimize();
    void onMaximizeChanged(bool maximized);
    void onFullScreenChanged(bool fullScreen);
    void onMoved();
    void onResized();
    // The window went away without a morph (its close button with a tray to return to).
    void onHiddenOutsideMorph();

signals:
    void modeChanged();
    void morphingChanged();
    void windowStateChanged();
    void floatingOnTopChanged();
    void lastNormalSizeChanged();

private:
    QCoro::Task<> applyMorph(ZqWindowMode target);
    QCoro::Task<> leaveMinimized();
    QCoro::Task<> exitFullScreen();
    void failSafeToNormal();
    void reveal(ZqWindowMode target);
    void applyWindowRules(ZqWindowMode target);
    void applySizeLimits(ZqWindowMode mode);
    void setMode(ZqWindowMode mode);
    void setMorphing(bool morphing);
    void log(const QString &message) const;
    void reconcileSoon(const QString &reason);
    void cancelPendingPersists();
    void schedulePersistBounds();
    void persistBounds();
    void saveFloatingPosition(ZqWindowMode mode);
    bool rememberNormalBounds(const QRectF &rect);
    bool eventsAreOurs() const;
    FloatingAnchor resolveAnchor(const QRectF &workArea);
    std::optional<QPointF> anchorPointHint() const;
    std::optional<QPointF> readLegacyPosition(const QString &key) const;
    std::optional<QSizeF> savedDockSize() const;
    QRectF hostWorkArea(std::optional<QPointF> near) const;
    QSizeF sizeFor(ZqWindowMode mode) const;

    WindowControl &_window;
    platform::prefs::KeyValueStore &_box;
    ZqWindowMode _mode = ZqWindowMode::normal;
    bool _morphing = false;
    bool _busy = false;
    bool _ready = false;
    bool _initialized = false;
    bool _reconciling = false;
    bool _isMaximized = false;
    bool _isMinimized = false;
    bool _isFullScreen = false;
    bool _floatingOnTop = true;
    bool _restoreMaximized = false;
    std::optional<ZqWindowMode> _queued;
    std::optional<ZqWindowMode> _lastRepaired;
    int _repairAttempts = 0;
    std::optional<QRectF> _lastNormalBounds;
    std::optional<FloatingAnchor> _anchor;
    platform::Timestamp _settledAt;
    platform::TimerHandle _reconcileTimer;
    platform::TimerHandle _persistTimer;
    platform::TimerHandle _moveTimer;
    platform::TimerHandle _readyTimer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
