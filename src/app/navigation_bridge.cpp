/*
 * Puts the navigator behind a QObject that QML can bind to and call. Reads and navigation calls go
 * straight to the navigator, and its stackChanged is passed on so that page bindings are read
 * again. The navigator is held by a QPointer, so once it is destroyed reads give empty values and
 * calls still complete.
 */
#include "app/navigation_bridge.h"

#include <QQmlEngine>
#include <mutex>
#include <qcoroqml.h>

#include "platform/registry/navigator.h"

namespace qh {

NavigationBridge::NavigationBridge(platform::Navigator &navigator, QObject *parent)
    : QObject(parent), _navigator(&navigator) {
    connect(&navigator, &platform::Navigator::stackChanged, this, &NavigationBridge::stackChanged);
}

NavigationBridge *NavigationBridge::create(QQmlEngine *, QJSEngine *) {
    // QmlTask is a value type QML must know before a call can hand one back.
    static std::once_flag registered;
    // create() runs once per engine, while the registration is needed once per process.
    std::call_once(registered, [] { QCoro::Qml::registerTypes(); });
    // No parent is given, because the QML engine takes ownership of a singleton it creates this
    // way.
    return new NavigationBridge(platform::Navigator::instance());
}

QVariantList NavigationBridge::pages() const {
    QVariantList list;
    if (!_navigator) return list;
    for (const auto &page : _navigator->pages()) list.append(page.toMap());
    return list;
}

int NavigationBridge::depth() const { return _navigator ? _navigator->depth() : 0; }

QVariantMap NavigationBridge::current() const {
    const platform::Page *top = _navigator ? _navigator->top() : nullptr;
    return top ? top->toMap() : QVariantMap();
}

platform::ModalHost *NavigationBridge::modals() const { return _navigator ? &_navigator->modals() : nullptr; }
platform::MessageHost *NavigationBridge::snackbar() const { return _navigator ? &_navigator->snackbar() : nullptr; }
platform::MessageHost *NavigationBridge::messenger() const { return _navigator ? &_navigator->messenger() : nullptr; }

namespace {
// Used in place of the navigator's task, so a caller's `.then` still runs, with an invalid
// QVariant.
QCoro::Task<QVariant> nothing() { co_return QVariant(); }
}

QCoro::QmlTask NavigationBridge::push(const QString &name, const QVariant &arguments) {
    return _navigator ? _navigator->push(name, arguments) : nothing();
}

QCoro::QmlTask NavigationBridge::replace(const QString &name, const QVariant &arguments) {
    return _navigator ? _navigator->replace(name, arguments) : nothing();
}

QCoro::QmlTask NavigationBridge::replaceAll(const QString &name, const QVariant &arguments) {
    return _navigator ? _navigator->replaceAll(name, arguments) : nothing();
}

bool NavigationBridge::back(const QVariant &result) { return _navigator && _navigator->back(result); }

} // namespace qh
