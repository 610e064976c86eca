/*
 * Holds the process-wide reduced-motion and resumed flags, one object shared by C++ and QML.
 * Setters signal only a real change.
 */
#include "widgets/motion_gates.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace qh {

MotionGates::MotionGates() {
    // The application must exist before the first instance() call: the connection is tried only
    // here.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setResumed(isResumed(state)); });
    }
}

MotionGates &MotionGates::instance() {
    static MotionGates *gates = new MotionGates;  // lives as long as the process
    return *gates;
}

MotionGates *MotionGates::create(QQmlEngine *, QJSEngine *) {
    // Without this the QML engine would own the object and delete it while instance() still hands
    // it out.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void MotionGates::setReduceMotion(bool reduce) {
    if (reduce == _reduceMotion) return;
    _reduceMotion = reduce;
    emit reduceMotionChanged();
}

void MotionGates::setResumed(bool resumed) {
    if (resumed == _resumed) return;
    _resumed = resumed;
    emit resumedChanged();
}

} // namespace qh
