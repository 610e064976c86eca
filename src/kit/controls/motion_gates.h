#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The process-wide gates of the endless animations: whether the application is in the
// foreground (resumed) and whether the person asked for reduced motion. Linux gives no
// reduce-motion setting, so the flag is set from outside (off by default). A window without
// focus still counts as resumed; a hidden or suspended application does not.
class MotionGates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool resumed READ resumed NOTIFY resumedChanged)
public:
    static MotionGates &instance();
    static MotionGates *create(QQmlEngine *, QJSEngine *);

    bool reduceMotion() const { return _reduceMotion; }
    void setReduceMotion(bool reduce);
    bool resumed() const { return _resumed; }
    // The lifecycle as the platform reports it; tests drive it directly.
    void setResumed(bool resumed);

    static bool isResumed(Qt::ApplicationState state) {
        return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
    }

signals:
    void reduceMotionChanged();
    void resumedChanged();

private:
    MotionGates();
    bool _reduceMotion = false;
    bool _resumed = true;
};

} // namespace qh
