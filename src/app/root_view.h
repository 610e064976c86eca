#pragma once
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcorotask.h>

#include "services/theme/app_theme_data.h"

class QQuickWindow;

namespace qh { class ZqNavObserver; }

namespace qh {

// The engine's lifecycle states the root view reacts to.
enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// The root of the view tree (`MyApp` and its state): sets the routes and the first screen,
// starts the desktop services that live as long as the window, runs the work deferred to
// after the first frame, and reacts to lifecycle changes, brightness changes and memory
// pressure. One per process.
class DesktopColorScheme;

class RootView : public QObject {
    Q_OBJECT
public:
    // A service the first state starts (not awaited; a failure is logged and ignored).
    struct Start {
        QString name;
        std::function<void()> work;
    };

    explicit RootView(QObject *parent = nullptr);
    ~RootView() override;

    // The route of the first screen: the workspace after the returning-person fast path,
    // else the splash.
    static QString firstScreenRoute();

    // The build and the first state: routes, the first screen, the window's services.
    void start();
    QList<Start> &firstStateStarts() { return _starts; }

    // The system bar style last applied (first state and every resume), chosen by the theme
    // service's effective brightness.
    const SystemUiOverlayStyle &systemBarStyle() const { return _systemBarStyle; }

    // The window the build lays out: its size feeds the size-adaptation layer (ScreenScaler),
    // and the platform-style theme around the view follows the theme service's brightness
    // and choices.
    void attachWindow(QQuickWindow *window);
    // The platform-style theme's palette for a brightness: the toolkit's defaults, dark or light.
    static QPalette platformPalette(Brightness brightness);
    // The same with the desktop overrides of the theme: the controls the style draws from the
    // palette (tooltips above all) take the desktop's tokens instead of light defaults.
    static QPalette platformPalette(const AppThemeData &theme);
    // The theme the view tree gets now: the service's data for the effective brightness with
    // the desktop overrides.
    static AppThemeData currentThemeData();

    // After the first frame; runs once.
    QCoro::Task<> afterFirstFrame();
    bool postFirstFrameDone() const { return _postFirstFrameDone; }

    // Only after a fast-path start: checks the returning person again and repairs the choice
    // of first screen. Never fails.
    static QCoro::Task<> verifyUserStateInBackground();

    void didChangeAppLifecycleState(AppLifecycleState state);
    // The desktop's application states as lifecycle changes: a desktop application that
    // leaves the front (X11 reports only active and inactive) has gone to the background.
    static QList<AppLifecycleState> lifecycleStatesOf(Qt::ApplicationState state);
    void didChangeApplicationState(Qt::ApplicationState state);
    void didChangePlatformBrightness();
    void didHaveMemoryPressure();
    // Ends the device-entry listener.
    QCoro::Task<> dispose();

    // The deferred steps other than the background check (notifications, app attestation,
    // attribution), replaceable by tests.
    std::function<QCoro::Task<>()> initializeNotifications;
    std::function<QCoro::Task<>()> initializeAppCheck;
    std::function<QCoro::Task<>()> initializeAttribution;

    // Attribution after the first frame (_initializeAttribution).
    static QCoro::Task<> initializeAttributionAfterFirstFrame();

private:
    void buildStarts();
    void applySystemBarStyle();
    void applyPlatformTheme();
    void followWindowSize();
    QCoro::Task<> restartBluetoothConnectionInBackground();

    QList<Start> _starts;
    SystemUiOverlayStyle _systemBarStyle;
    QPointer<QQuickWindow> _window;
    ZqNavObserver *_navObserver = nullptr;
    DesktopColorScheme *_colorScheme = nullptr;
    bool _started = false;
    bool _firstFrameSeen = false;
    bool _postFirstFrameDone = false;
};

} // namespace qh
