#include "services/desktop/desktop_tray_service.h"

#include <QDebug>
#include <QGuiApplication>

#include "platform/registry/process_instance.h"

namespace qh {

DesktopTrayService &DesktopTrayService::instance() { return platform::processInstance<DesktopTrayService>(); }

void DesktopTrayService::init() {
    if (std::exchange(_initialized, true)) return;
    try {
        if (!QGuiApplication::instance()) throw std::runtime_error("no application object");
        QGuiApplication::setQuitOnLastWindowClosed(false);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[tray] init failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
