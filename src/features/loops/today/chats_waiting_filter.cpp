/*
 * Holds the switch that narrows chat lists to those waiting on the person, and tells lists when to
 * apply it again. C++ and QML share one registered object.
 */
#include "features/loops/today/chats_waiting_filter.h"

#include <QQmlEngine>
#include "features/loops/board/activity_light.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/agent_runs_watcher.h"

namespace qh {

ChatsWaitingFilter::ChatsWaitingFilter(QObject *parent) : QObject(parent) {
    const auto activityMoved = [this] {
        // While off, apply returns its list untouched, so activity changes cannot alter it.
        if (_on) emit listsChanged();
    };
    connect(&ActivityLight::instance(), &ActivityLight::chatsChanged, this, activityMoved);
    connect(&AgentRunsWatcher::instance(), &AgentRunsWatcher::runsChanged, this, activityMoved);
}

ChatsWaitingFilter &ChatsWaitingFilter::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<ChatsWaitingFilter>()) return *found;
    return *registry.put(std::make_shared<ChatsWaitingFilter>(nullptr), {.permanent = true});
}

ChatsWaitingFilter *ChatsWaitingFilter::create(QQmlEngine *, QJSEngine *) {
    ChatsWaitingFilter *filter = &instance();
    // The registry owns the switch; without this the QML engine would take ownership and could
    // delete it.
    QQmlEngine::setObjectOwnership(filter, QQmlEngine::CppOwnership);
    return filter;
}

void ChatsWaitingFilter::setOn(bool on) {
    if (on == _on) return;
    _on = on;
    emit onChanged();
    emit listsChanged();
}

} // namespace qh
