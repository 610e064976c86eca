#include <QApplication>
#include <QQmlApplicationEngine>

#include "app/app_entry.h"

int main(int argc, char *argv[]) {
    // QtWidgets only for the tray icon and its menu.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QApplication::setApplicationName(QStringLiteral("Quarnhold"));
    QApplication::setQuitOnLastWindowClosed(true);

    QQmlApplicationEngine engine;
    if (!qh::runApp(engine)) return 1;
    return QApplication::exec();
}
