#include "native/app_delegate.h"

#include <QQuickWindow>

#include "native/main_window.h"
#include "native/quarnhold_app_lifecycle.h"

namespace qh {

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows, const QStringList &arguments) {
    if (_mainWindow && _mainWindow->appLifecycle()) _mainWindow->appLifecycle()->sendReopen(hasVisibleWindows, arguments);
    return true;
}

void AppDelegate::handleSecondLaunch(const QStringList &arguments) {
    QStringList rest = arguments;
    QuarnholdAppLifecycle *lifecycle = _mainWindow ? _mainWindow->appLifecycle() : nullptr;
    const bool settings = rest.removeAll(SettingsArgument) > 0 && lifecycle;
    // The application shows its window for "openSettings" itself; a reopen follows only when
    // the launch also carried something else (a link) for the application to act on.
    if (settings) lifecycle->openSettings();
    if (!settings || !rest.isEmpty()) {
        const bool visible = _mainWindow && _mainWindow->hasVisibleWindows();
        if (!applicationShouldHandleReopen(visible, rest)) return;
    }
    if (QQuickWindow *window = _mainWindow ? _mainWindow->window() : nullptr; window && window->isVisible()) {
        window->raise();
        window->requestActivate();
    }
}

} // namespace qh
