#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The process-wide count of pages shown full bleed (edge to edge). A page enters when it
// opens and exits when it closes; listeners of depth are told of each change.
class FullBleedPolicy : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depthValue NOTIFY depthChanged)
public:
    static FullBleedPolicy &instance();
    static FullBleedPolicy *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    static int depth() { return instance()._depth; }
    int depthValue() const { return _depth; }

    // Adds 1 and returns the depth before the call.
    Q_INVOKABLE static int enter();
    // Subtracts 1 when above 0; nothing at 0.
    Q_INVOKABLE static void exit();

signals:
    void depthChanged();

private:
    FullBleedPolicy() = default;
    int _depth = 0;
};

} // namespace qh
