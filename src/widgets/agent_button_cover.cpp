/*
 * Adds one to the shared cover count after the item's first frame and takes it off one frame after
 * the item leaves. waitForFirstFrame and goAway both defer through afterFrame, and the _waiting
 * and _counted flags decide whether a deferred step still applies. The wait starts at component
 * completion or on entering a window; leaving the window or destruction ends it.
 */
#include "widgets/agent_button_cover.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <memory>
#include "widgets/floating_assistant_shared.h"

namespace qh {

namespace {
// Runs fn once after the window's next frame, or at once from the event loop when the window
// goes away first (or there is none).
void afterFrame(QQuickWindow *window, std::function<void()> fn) {
    if (!window) {
        QTimer::singleShot(0, qApp, std::move(fn));
        return;
    }
    auto once = std::make_shared<std::function<void()>>(std::move(fn));
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto fire = [once, connections] {
        for (const auto &c : *connections) QObject::disconnect(c);
        // Both signals may already be queued; emptying the function before calling it lets only
        // the first one run it.
        if (*once) std::exchange(*once, nullptr)();
    };
    // The threaded render loop emits frameSwapped off the main thread; queuing through qApp brings
    // fn back to it.
    connections->append(QObject::connect(window, &QQuickWindow::frameSwapped, qApp, fire, Qt::QueuedConnection));
    connections->append(QObject::connect(window, &QObject::destroyed, qApp, fire, Qt::QueuedConnection));
    // An idle window draws nothing by itself, so a frame is requested.
    window->update();
}
} // namespace

AgentButtonCover::AgentButtonCover(QQuickItem *parent) : QQuickItem(parent) {}

AgentButtonCover::~AgentButtonCover() {
    if (!_counted) return;
    afterFrame(_window, [] { FloatingAssistantShared::instance().removeCover(); });
}

void AgentButtonCover::goAway() {
    _waiting = false;
    if (!_counted) return;
    // Cleared now, so the destructor does not take the count off a second time.
    _counted = false;
    afterFrame(_window, [] { FloatingAssistantShared::instance().removeCover(); });
    emit countedChanged();
}

void AgentButtonCover::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange) return;
    if (!value.window) goAway();
    else if (isComponentComplete()) waitForFirstFrame();
}

void AgentButtonCover::componentComplete() {
    QQuickItem::componentComplete();
    waitForFirstFrame();
    if (!window()) connect(this, &QQuickItem::windowChanged, this, &AgentButtonCover::waitForFirstFrame);
}

void AgentButtonCover::waitForFirstFrame() {
    if (_waiting || _counted || !window()) return;
    _waiting = true;
    _window = window();
    QPointer self(this);
    afterFrame(window(), [self] {
        // goAway clears _waiting to cancel this wait; _counted stops a second wait queued by a
        // quick leave and return.
        if (!self || self->_counted || !self->_waiting) return;
        self->_waiting = false;
        // Gone before its first frame ended: it never counted.
        if (!self->window()) return;
        self->_counted = true;
        FloatingAssistantShared::instance().addCover();
        emit self->countedChanged();
    });
}

} // namespace qh
