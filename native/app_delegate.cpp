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
    const bool visible = _mainWindow && _mainWindow->hasVisibleWindows();
    if (!applicationShouldHandleReopen(visible, arguments)) return;
    if (QQuickWindow *window = _mainWindow ? _mainWindow->window() : nullptr; window && window->isVisible()) {
        window->raise();
        window->requestActivate();
    }
}

} // namespace qh
