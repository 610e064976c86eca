/*
 * Feeds application state changes and the reduce-motion flag into one shared object that announces
 * real changes only. C++ reaches it through instance() and QML through create(), and both get the
 * same object.
 */
#include "kit/controls/motion_gates.h"
#include "platform/registry/registry.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace qh {

MotionGates::MotionGates() {
    // Connected once, at the first instance() call; with no QGuiApplication by then, resumed
    // changes only through setResumed().
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setResumed(isResumed(state)); });
    }
}

MotionGates &MotionGates::instance() {
    // A permanent registry entry, kept from QML by the registry.
    return *platform::Registry::instance().obtain<MotionGates>([] { return std::shared_ptr<MotionGates>(new MotionGates); },
                                                                platform::PutOptions{.permanent = true});
}

MotionGates *MotionGates::create(QQmlEngine *, QJSEngine *) {
    // Without this the engine would take ownership of the singleton and delete an object the
    // registry still holds.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void MotionGates::setReduceMotion(bool reduce) {
    if (reduce == _reduceMotion) return;
    _reduceMotion = reduce;
    emit reduceMotionChanged();
}

void MotionGates::setResumed(bool resumed) {
    // Active to inactive is true to true, so losing focus emits nothing.
    if (resumed == _resumed) return;
    _resumed = resumed;
    emit resumedChanged();
}

} // namespace qh
