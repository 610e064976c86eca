/*
 * Puts the navigator within reach of QML and mirrors its page stack into a list model. A
 * stackChanged from the navigator first rebuilds the rows and is then passed on under the same
 * name. The navigator is held through a QPointer, so once it is gone depth, current and the hosts
 * answer zero, empty or null, and the navigation calls still hand back a task or false.
 */
#include "common/navigation_bridge.h"

#include <QQmlEngine>
#include <mutex>
#include <qcoroqml.h>

#include "platform/registry/navigator.h"

namespace qh {

// The order matches the case numbers in value(): "pattern" stands third here and is case 2 there.
// A new role needs a change in both.
QList<QByteArray> PageRow::roleNames() {
    return {"pageId", "name", "pattern", "source", "params", "arguments", "properties"};
}

QVariant PageRow::value(int role) const {
    switch (role) {
    case 0: return page.id;
    case 1: return page.name;
    case 2: return page.pattern;
    case 3: return page.source;
    case 4: return page.params;
    case 5: return page.arguments;
    default: return page.properties;
    }
}

NavigationBridge::NavigationBridge(platform::Navigator &navigator, QObject *parent)
    : QObject(parent), _navigator(&navigator) {
    // The rows change before stackChanged goes out, so its receivers read the new stack.
    connect(&navigator, &platform::Navigator::stackChanged, this, [this] {
        syncPages();
        emit stackChanged();
    });
    // QObject emits destroyed from its own destructor, when the Navigator part no longer exists,
    // so the rows are emptied without asking it for its pages.
    connect(&navigator, &QObject::destroyed, this, [this] { _pages.clear(); });
    // The signal tells only of later changes; pages already open are picked up here.
    syncPages();
}

void NavigationBridge::syncPages() {
    std::vector<PageRow> rows;
    if (_navigator)
        for (const auto &page : _navigator->pages()) rows.push_back(PageRow{page});
    _pages.replaceAll(std::move(rows));
}

NavigationBridge *NavigationBridge::create(QQmlEngine *, QJSEngine *) {
    // QmlTask is a value type QML must know before a call can hand one back.
    static std::once_flag registered;
    std::call_once(registered, [] { QCoro::Qml::registerTypes(); });
    return new NavigationBridge(platform::Navigator::instance());
}

int NavigationBridge::depth() const { return _navigator ? _navigator->depth() : 0; }

QVariantMap NavigationBridge::current() const {
    const platform::Page *top = _navigator ? _navigator->top() : nullptr;
    return top ? top->toMap() : QVariantMap();
}

platform::ModalHost *NavigationBridge::modals() const { return _navigator ? &_navigator->modals() : nullptr; }
platform::MessageHost *NavigationBridge::snackbar() const { return _navigator ? &_navigator->snackbar() : nullptr; }
platform::MessageHost *NavigationBridge::messenger() const { return _navigator ? &_navigator->messenger() : nullptr; }
platform::Announcer *NavigationBridge::announcer() const { return _navigator ? &_navigator->announcer() : nullptr; }

namespace {
// Lets the calls below return a task that completes with a null result, so `.then` works in QML
// without a navigator too.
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
