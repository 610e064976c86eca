/*
 * Holds one count in a single registered object and signals only when the number differs.
 */
#include "features/loops/controller/activity_light.h"

#include "platform/registry/registry.h"

namespace qh {

ActivityLight::ActivityLight(QObject *parent) : QObject(parent) {}
ActivityLight::~ActivityLight() = default;

ActivityLight &ActivityLight::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<ActivityLight>()) return *found;
    // The null parent leaves the shared pointer as sole owner; a QObject parent would delete the
    // object too.
    return *registry.put(std::make_shared<ActivityLight>(nullptr), {.permanent = true});
}

void ActivityLight::setCount(int count) {
    if (_count == count) return;
    _count = count;
    emit countChanged();
}

QString ActivityLight::badgeText(int count) {
    if (count < 1) return {};
    return QString::number(count);
}

} // namespace qh
