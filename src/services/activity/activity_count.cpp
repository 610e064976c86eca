/*
 * Keeps one count for the whole process in the registry, where C++ and QML reach the same object,
 * and announces it only when it changes.
 */
#include "services/activity/activity_count.h"

#include "platform/registry/registry.h"

namespace qh {

ActivityCount::ActivityCount(QObject *parent) : QObject(parent) {}
ActivityCount::~ActivityCount() = default;

ActivityCount &ActivityCount::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<ActivityCount>()) return *found;
    return *registry.put(std::make_shared<ActivityCount>(nullptr), {.permanent = true});
}

void ActivityCount::setCount(int count) {
    // Repeating the current number emits nothing, so QML bindings are not run again.
    if (_count == count) return;
    _count = count;
    emit countChanged();
}

QString ActivityCount::badgeText(int count) {
    if (count < 1) return {};
    return QString::number(count);
}

} // namespace qh
