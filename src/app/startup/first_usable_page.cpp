#include "app/startup/first_usable_page.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "platform/registry/navigator.h"

namespace qh {

namespace {

constexpr int ImageLoading = 2;  // Image.Loading
constexpr int LoaderLoading = 2; // Loader.Loading

// A picture still being read, or a part still being loaded, anywhere the person can see: the
// first one found, or none.
const QQuickItem *contentPending(const QQuickItem *item) {
    if (!item->isVisible()) return nullptr;
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == ImageLoading) return item;
    if (item->inherits("QQuickLoader") && item->property("status").toInt() == LoaderLoading) return item;
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children)
        if (const QQuickItem *pending = contentPending(child)) return pending;
    return nullptr;
}

// What a pending item is, for the start-up trace: its type, its name and the file it reads.
// Only the file's name: a picture's address may carry a token in its query or a uid in its path.
QString describe(const QQuickItem *item) {
    QString what = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty()) what += u' ' + item->objectName();
    const QUrl source = item->property("source").toUrl();
    if (source.isValid() && !source.isEmpty()) what += u' ' + source.scheme() + QStringLiteral(":…/") + source.fileName();
    return what;
}

// The root stack, wherever the window's items hold it.
QQuickItem *rootStack(QQuickItem *item) {
    if (!item) return nullptr;
    if (item->objectName() == QLatin1String("rootStack")) return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = rootStack(child)) return found;
    return nullptr;
}

QQuickItem *topPage(QQuickWindow *window) {
    QQuickItem *stack = rootStack(window->contentItem());
    if (!stack || stack->property("busy").toBool()) return nullptr;
    return qvariant_cast<QQuickItem *>(stack->property("currentItem"));
}

} // namespace

FirstUsablePage::FirstUsablePage(QQuickWindow *window, std::function<bool(const QString &)> contentMade,
                                 QObject *parent)
    : QObject(parent), _window(window), _contentMade(std::move(contentMade)) {
    if (!window) return;
    _syncs = connect(window, &QQuickWindow::afterSynchronizing, this, [this] {
        if (_armed.load()) _synced.store(true);
    }, Qt::DirectConnection);
    _swaps = connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (!_synced.load() || _told.exchange(true)) return;
        emit drawn(_route);
        QMetaObject::invokeMethod(this, [this] {
            disconnect(_swaps);
            disconnect(_syncs);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    // Every step towards a usable page (a page made, a picture read, a transition's end)
    // is followed by a frame, so the page is looked at again after each one.
    _recheck = connect(window, &QQuickWindow::frameSwapped, this, &FirstUsablePage::check, Qt::QueuedConnection);
    _pages = connect(&platform::Navigator::instance(), &platform::Navigator::stackChanged, this,
                     &FirstUsablePage::check);
    // A transition may end after its last frame, with no frame to follow.
    if (QQuickItem *stack = rootStack(window->contentItem())) _busy = connect(stack, SIGNAL(busyChanged()), this, SLOT(check()));
    check();
}

bool FirstUsablePage::pageReady() const { return pageReady(nullptr); }

bool FirstUsablePage::pageReady(const QQuickItem **pending) const {
    if (!_window || !_window->isExposed()) return false;
    QQuickItem *host = topPage(_window);
    if (!host || !host->isVisible() || !host->isEnabled()) return false;
    const QString route = host->property("routeName").toString();
    if (route.isEmpty() || route == QLatin1String("/splash")) return false;
    auto *page = qvariant_cast<QQuickItem *>(host->property("page"));
    if (!page || !page->isEnabled()) return false;
    if (_contentMade && !_contentMade(route)) return false;
    const QQuickItem *waiting = contentPending(page);
    if (pending) *pending = waiting;
    return !waiting;
}

void FirstUsablePage::check() {
    if (_armed.load()) return;
    if (!_madeTold && _window) {
        QQuickItem *stack = rootStack(_window->contentItem());
        auto *host = stack ? qvariant_cast<QQuickItem *>(stack->property("currentItem")) : nullptr;
        const QString route = host ? host->property("routeName").toString() : QString();
        if (host && !route.isEmpty() && route != QLatin1String("/splash") && host->property("page").value<QObject *>()) {
            _madeTold = true;
            emit made(route);
        }
    }
    const QQuickItem *pending = nullptr;
    if (!pageReady(&pending)) {
        if (pending) {
            const QString what = describe(pending);
            if (what != _waitsFor) emit waitsFor(_waitsFor = what);
        }
        return;
    }
    _route = topPage(_window)->property("routeName").toString();
    // Written before the flag: the render thread reads the route once it sees it set.
    _armed.store(true);
    disconnect(_recheck);
    disconnect(_pages);
    disconnect(_busy);
    _window->update();
}

} // namespace qh
