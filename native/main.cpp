#include <QApplication>
#include <QQmlApplicationEngine>

#include "app/app_entry.h"
#include "native/app_delegate.h"
#include "native/app_icon.h"
#include "native/command_line.h"
#include "native/main_window.h"
#include "native/single_instance.h"
#include "platform/channels/messenger.h"
#include "platform/log/log_folder.h"
#include "platform/log/startup_trace.h"
#include "platform/os/free_memory.h"
#include "platform/os/session_bus.h"

int main(int argc, char *argv[]) {
    qh::platform::keepLargeBlocksApart();
    // Before the application: these answer without a display and without the running app.
    if (const auto code = qh::answerOnTerminal(argc, argv, stdout, stderr)) return *code;
    qh::platform::log::startupMark(QStringLiteral("main"));
    // Before Qt's first D-Bus use (the application object makes one): a bus launched for us
    // would outlive the app.
    qh::platform::os::SessionBus::keepFromAutolaunching();
    // QtWidgets only for the tray icon and its menu.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QApplication::setApplicationName(QStringLiteral("Quarnhold"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quarnhold"));
    qh::useAppIcon();
    qh::AppDelegate delegate;
    qh::platform::log::startupMark(QStringLiteral("application made"));
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    // A later launch hands its arguments to the running instance and ends.
    qh::SingleInstance instance;
    if (!instance.listen()) return instance.forward(QApplication::arguments().mid(1)) ? 0 : 1;
    // Logs of earlier versions join the one log folder before anything writes a line.
    qh::platform::log::moveOldLogs();
    // While the window and the engine are made here.
    qh::loadGraphicsDriverAhead();

    // The two ends of the channels, made before the engine so that they outlive every QML
    // object. App's end is made last, so it is the process's Messenger::instance().
    qh::platform::channels::Messenger nativeEnd;
    qh::platform::channels::Messenger messenger;
    messenger.pairWith(nativeEnd);
    qh::MainWindow mainWindow(nativeEnd);
    delegate.setMainWindow(&mainWindow);
    QObject::connect(&instance, &qh::SingleInstance::secondLaunch, &delegate, &qh::AppDelegate::handleSecondLaunch);

    auto engine = std::make_unique<QQmlApplicationEngine>();
    qh::platform::log::startupMark(QStringLiteral("engine made"));
    if (!qh::runApp(*engine, messenger)) return 1;
    mainWindow.attach(*engine);
    const int code = QApplication::exec();
    qh::endEngine(engine);
    return code;
}
