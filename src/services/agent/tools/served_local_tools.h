#pragma once
#include "services/agent/tools/local_tool_source.h"

namespace qh {

class ServedTools;

// The local tool table as the loop offers it: every row but the server-side tools the server
// in use does not serve (ServedTools), so the model is neither offered them nor told of them.
class ServedLocalTools final : public LocalToolSource {
public:
    // Without `served`, the app's ServedTools, looked up on each question (it may be made again).
    explicit ServedLocalTools(const LocalToolSource &table, const ServedTools *served = nullptr)
        : _table(table), _served(served) {}
    // The whole table (LocalTools) through the app's ServedTools.
    static const ServedLocalTools &instance();

    QStringList names() const override;
    std::optional<Json> providerJson(const QString &name) const override;
    bool holds(const QString &name) const override;

private:
    bool offers(const QString &name) const;

    const LocalToolSource &_table;
    const ServedTools *_served;
};

} // namespace qh
