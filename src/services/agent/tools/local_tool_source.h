#pragma once
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// What the tool offering reads of the local tool table: the names in table order (it holds
// `load_tools` too) and each tool's provider entry ({"type": "function", "function": {name,
// description, parameters}}). The table itself belongs to the tool dispatcher.
class LocalToolSource {
public:
    virtual ~LocalToolSource() = default;
    virtual QStringList names() const = 0;
    // None for a name the table does not hold.
    virtual std::optional<Json> providerJson(const QString &name) const = 0;
    // Whether providerJson(name) has an entry, without building it (asked for every tool each round).
    virtual bool holds(const QString &name) const { return providerJson(name).has_value(); }
};

} // namespace qh
