#include <QApplication>
#include <QQmlApplicationEngine>

#include "app/app_entry.h"
#include "native_handlers.h"
#include "platform/channels/messenger.h"

int main(int argc, char *argv[]) {
    // QtWidgets only for the tray icon and its menu.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QApplication::setApplicationName(QStringLiteral("Quarnhold"));
    QApplication::setQuitOnLastWindowClosed(true);

    // The process's one messenger, made before the engine so that it outlives every QML
    // object; both sides register their handlers on it before the event loop runs.
    qh::platform::channels::Messenger messenger;
    qh::native::registerNativeHandlers(messenger);
    QQmlApplicationEngine engine;
    if (!qh::runApp(engine, messenger)) return 1;
    return QApplication::exec();
}
