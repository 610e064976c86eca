#pragma once
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The app's toasts for QML: every page raises them here, and the overlay above the pages
// draws them (one at a time, the newest replacing the one showing).
class AppToasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static AppToasts *create(QQmlEngine *, QJSEngine *) { return new AppToasts; }

    Q_INVOKABLE static void info(const QString &message);
    Q_INVOKABLE static void error(const QString &message);
    Q_INVOKABLE static void success(const QString &message);
    Q_INVOKABLE static void copied(const QString &message);
    // A toast of the kind ("info", "error", "success"; anything else is info) for its own
    // time; `durationMs` <= 0 keeps the kind's usual time.
    Q_INVOKABLE static void show(const QString &kind, const QString &message, int durationMs);
    // A toast with one action (for example "Undo"); `action` is a QML function run after the
    // toast hid. `durationMs` <= 0 keeps the action toast's own time.
    Q_INVOKABLE static void action(const QString &actionLabel, const QString &message, QJSValue action,
                                   int durationMs = 0);
};

} // namespace qh
