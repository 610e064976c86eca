/*
 * Keeps one shared count that the static calls and the QML singleton both reach, and signals its
 * changes.
 */
#include "common/widgets/full_bleed_policy.h"

#include "platform/registry/registry.h"

namespace qh {

FullBleedPolicy &FullBleedPolicy::instance() {
    // A permanent registry entry, kept from QML by the registry.
    return *platform::Registry::instance().obtain<FullBleedPolicy>(
        [] { return std::shared_ptr<FullBleedPolicy>(new FullBleedPolicy); }, platform::PutOptions{.permanent = true});
}

int FullBleedPolicy::enter() {
    auto &p = instance();
    // The postfix form hands back the old count, so the first page to enter gets 0.
    const int before = p._depth++;
    emit p.depthChanged();
    return before;
}

void FullBleedPolicy::exit() {
    auto &p = instance();
    if (p._depth <= 0) return;
    --p._depth;
    emit p.depthChanged();
}

} // namespace qh
