#include <QApplication>
#include <QQmlApplicationEngine>

#include "app/app_entry.h"
#include "native/app_delegate.h"
#include "native/main_window.h"
#include "native/single_instance.h"
#include "platform/channels/messenger.h"

int main(int argc, char *argv[]) {
    // QtWidgets only for the tray icon and its menu.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QApplication::setApplicationName(QStringLiteral("Quarnhold"));
    qh::AppDelegate delegate;
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    // A later launch hands its arguments to the running instance and ends.
    qh::SingleInstance instance;
    if (!instance.listen()) return instance.forward(QApplication::arguments().mid(1)) ? 0 : 1;

    // The process's one messenger, made before the engine so that it outlives every QML
    // object; both sides register their handlers on it before the event loop runs.
    qh::platform::channels::Messenger messenger;
    qh::MainWindow mainWindow(messenger);
    delegate.setMainWindow(&mainWindow);
    QObject::connect(&instance, &qh::SingleInstance::secondLaunch, &delegate, &qh::AppDelegate::handleSecondLaunch);

    QQmlApplicationEngine engine;
    if (!qh::runApp(engine, messenger)) return 1;
    mainWindow.attach(engine);
    return QApplication::exec();
}
