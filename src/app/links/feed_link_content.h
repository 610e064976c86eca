#pragma once
#include "app/links/app_link_content.h"

namespace qh {

// The records links name, read by the services that own them: a post or journal through the
// journal feed controller (registered for the link when no feed screen did), characters and
// scenes through their services, as the maps the cards write.
class FeedLinkContent : public AppLinkContent {
public:
    QCoro::Task<std::optional<QVariantMap>> fetchJournalEntryById(QString id) override;
    QCoro::Task<std::optional<QVariantMap>> fetchCharacterById(QString id) override;
    QCoro::Task<std::optional<QVariantMap>> fetchScenarioById(QString id) override;
};

} // namespace qh
