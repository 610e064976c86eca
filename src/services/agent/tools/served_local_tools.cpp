/*
 * Narrows a tool table to the tools on offer. Names, definitions and lookups all pass through
 * offers(), so they agree on which tools exist.
 */
#include "services/agent/tools/served_local_tools.h"

#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/served_tools.h"

namespace qh {

const ServedLocalTools &ServedLocalTools::instance() {
    // Made on first use. Only a reference to the table is held, so the table must outlive this
    // object.
    static const ServedLocalTools table(LocalTools::instance());
    return table;
}

bool ServedLocalTools::offers(const QString &name) const {
    return (_served ? *_served : ServedTools::instance()).offers(name);
}

QStringList ServedLocalTools::names() const {
    QStringList names = _table.names();
    names.removeIf([this](const QString &name) { return !offers(name); });
    return names;
}

std::optional<Json> ServedLocalTools::providerJson(const QString &name) const {
    if (!offers(name)) return std::nullopt;
    return _table.providerJson(name);
}

bool ServedLocalTools::holds(const QString &name) const { return offers(name) && _table.holds(name); }

} // namespace qh
