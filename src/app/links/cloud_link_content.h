#pragma once
#include <functional>
#include "app/links/app_link_content.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// Reads the records of links from the cloud database: "quarn_feed_posts"/{id} (published,
// not removed, or the signed-in person's own), else "journals"/{id}; "characters"/{id};
// "scenarios"/{id}.
class CloudLinkContent : public AppLinkContent {
public:
    // `uid` gives the signed-in person's id, "" when nobody is signed in.
    CloudLinkContent(platform::cloud::CloudDb &db, std::function<QString()> uid);

    QCoro::Task<std::optional<QVariantMap>> fetchJournalEntryById(QString id) override;
    QCoro::Task<std::optional<QVariantMap>> fetchCharacterById(QString id) override;
    QCoro::Task<std::optional<QVariantMap>> fetchScenarioById(QString id) override;

private:
    platform::cloud::CloudDb &_db;
    std::function<QString()> _uid;
};

} // namespace qh
