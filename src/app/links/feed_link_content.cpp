/*
 * Reads one record per call through the service that owns it and hands it back as a QVariantMap.
 * Each fetch awaits its service, passes a nullopt on, and otherwise turns the result's JSON into a
 * map. Posts go through one registered feed controller, while characters and scenarios use a
 * service built for the call.
 */
#include "app/links/feed_link_content.h"

#include <QJsonDocument>
#include "features/home/journal_feed_controller.h"
#include "features/characters/store/character_service.h"
#include "features/characters/store/scenario_service.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

// Goes through JSON text; anything but an object ends as an empty map.
QVariantMap variantMapOf(const Json &map) { return QJsonDocument::fromJson(dumpJson(map)).toVariant().toMap(); }

std::shared_ptr<JournalFeedController> feedForLinks() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<JournalFeedController>()) return found;
    return registry.put(std::make_shared<JournalFeedController>());
}

} // namespace

QCoro::Task<std::optional<QVariantMap>> FeedLinkContent::fetchJournalEntryById(QString id) {
    // The shared pointer keeps the controller alive across the await below.
    const std::shared_ptr<JournalFeedController> feed = feedForLinks();
    auto reading = feed->fetchJournalEntryById(id);
    const std::optional<Json> entry = co_await std::move(reading);
    if (!entry) co_return std::nullopt;
    co_return variantMapOf(*entry);
}

QCoro::Task<std::optional<QVariantMap>> FeedLinkContent::fetchCharacterById(QString id) {
    CharacterService service;
    auto reading = service.fetchCharacterById(id);
    const std::optional<CharacterCard> card = co_await std::move(reading);
    if (!card) co_return std::nullopt;
    co_return variantMapOf(card->toCacheJson());
}

QCoro::Task<std::optional<QVariantMap>> FeedLinkContent::fetchScenarioById(QString id) {
    ScenarioService service;
    auto reading = service.fetchScenarioById(id);
    const std::optional<ScenarioCard> card = co_await std::move(reading);
    if (!card) co_return std::nullopt;
    QVariantMap map = variantMapOf(card->toMap());
    // Sets the id explicitly, replacing an "id" toMap() may have written.
    map.insert(QStringLiteral("id"), card->id);
    co_return map;
}

} // namespace qh
