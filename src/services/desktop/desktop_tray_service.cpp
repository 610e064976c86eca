#include "services/desktop/desktop_tray_service.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWindow>

#include "platform/registry/process_instance.h"
#include "platform/channels/method_channel.h"

namespace qh {

DesktopTrayService &DesktopTrayService::instance() { return platform::processInstance<DesktopTrayService>(); }

bool DesktopTrayService::showWindow(QWindow *window) {
    if (!window) return false;
    if (window->windowStates() & Qt::WindowMinimized) window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->setVisible(true);
    window->raise();
    window->requestActivate();
    return true;
}

void DesktopTrayService::init(QWindow *mainWindow) {
    if (std::exchange(_initialized, true)) return;
    try {
        if (!QGuiApplication::instance()) throw std::runtime_error("no application object");
        QGuiApplication::setQuitOnLastWindowClosed(quitsOnLastWindowClosed(trayIconShown()));
        // The handler lives in the messenger, past this service: it holds the window weakly.
        platform::channels::MethodChannel(AppChannelName).setMethodCallHandler(
            [window = QPointer<QWindow>(mainWindow)](const QString &method, const QVariant &,
                                                     platform::channels::MethodResult result) {
                if (method != u"reopen") {
                    result.notImplemented();
                    return;
                }
                if (!showWindow(window)) qDebug().noquote() << "[tray] reopen: no window to show";
                result.success();
            });
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] init failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
