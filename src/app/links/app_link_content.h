#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The records links name, read for the link handler: a feed post or journal entry, a
// character and a scenario, each as a map with "id" set; null when missing or unreadable.
class AppLinkContent {
public:
    virtual ~AppLinkContent() = default;
    virtual QCoro::Task<std::optional<QVariantMap>> fetchJournalEntryById(QString id) = 0;
    virtual QCoro::Task<std::optional<QVariantMap>> fetchCharacterById(QString id) = 0;
    virtual QCoro::Task<std::optional<QVariantMap>> fetchScenarioById(QString id) = 0;
};

} // namespace qh
