#pragma once
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qh {

// Which computer's screen the viewer page shows over the window, if any: the roster's rows
// and the activity views' "Watch live" open it, the page's Close takes it down.
class CloudScreenLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QVariantMap computer READ computer NOTIFY changed)
public:
    static CloudScreenLauncher &instance();
    static CloudScreenLauncher *create(QQmlEngine *, QJSEngine *);

    bool shown() const { return !_computer.isEmpty(); }
    QVariantMap computer() const { return _computer; }
    // One page at a time: opening another computer replaces the one shown.
    Q_INVOKABLE void open(const QVariantMap &computer);
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    explicit CloudScreenLauncher(QObject *parent = nullptr) : QObject(parent) {}
    QVariantMap _computer;
};

} // namespace qh
