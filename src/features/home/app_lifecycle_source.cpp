/*
 * Keeps a copy of Qt's application state translated into the chat's own states and signals it when
 * the translated value changes; without a QGuiApplication it stays Resumed.
 */
#include "features/home/app_lifecycle_source.h"
#include <QGuiApplication>

namespace qh {

QtAppLifecycleSource::QtAppLifecycleSource(QObject *parent) : AppLifecycleSource(parent) {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) return;
    _state = fromQt(app->applicationState());
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        const State next = fromQt(s);
        // Active and Inactive both translate to Resumed, so a change of focus stops here and
        // listeners hear nothing.
        if (next == _state) return;
        _state = next;
        emit stateChanged(next);
    });
}

AppLifecycleSource::State QtAppLifecycleSource::fromQt(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationHidden: return State::Hidden;
    case Qt::ApplicationSuspended: return State::Paused;
    case Qt::ApplicationInactive:
    case Qt::ApplicationActive: break;
    }
    return State::Resumed;
}

} // namespace qh
