/*
 * Keeps the application running after its last window closes by switching off Qt's quit rule.
 */
#include "app/desktop_tray_service.h"

#include <QDebug>
#include <QGuiApplication>

#include "app/process_service.h"

namespace qh {

DesktopTrayService &DesktopTrayService::instance() { return processInstance<DesktopTrayService>(); }

void DesktopTrayService::init() {
    // The flag is set before the attempt, so a failed init is logged once and not retried.
    if (std::exchange(_initialized, true)) return;
    try {
        if (!QGuiApplication::instance()) throw std::runtime_error("no application object");
        QGuiApplication::setQuitOnLastWindowClosed(false);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] init failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
