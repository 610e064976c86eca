/*
 * Reads scenario documents into cards, singly or in pages, with failures logged and turned into an
 * empty result. Paging hands the last document received back to the caller, who passes it in again
 * to get the next page; nothing is remembered between calls. Likes are not handled here but passed
 * to CharacterService with the "scenarios" collection name, so a change to the like logic there
 * affects both kinds of item.
 */
#include "features/characters/store/scenario_service.h"

#include <QDebug>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "features/characters/store/character_service.h"
#include "platform/async/error_text.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"

namespace qh {

using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;

namespace {

void scenarioLog(const QString &line) { qDebug().noquote() << line; }

} // namespace

ScenarioService::ScenarioService(platform::cloud::CloudDb *db) : _db(db) {}

// The handle from the constructor comes first, then the one AppCloud holds at the moment of the
// call. With neither there is nothing to refer to, so it throws, and the fetches below catch that.
platform::cloud::CloudDb &ScenarioService::db() const {
    if (_db) return *_db;
    if (auto *d = AppCloud::db()) return *d;
    throw std::runtime_error("the cloud database is not open");
}

QCoro::Task<std::optional<ScenarioCard>> ScenarioService::fetchScenarioById(QString id) {
    try {
        // Checked before the path is built, so an id such as "a/b" never reaches the database; the
        // throw lands in the catch below and gives none.
        if (!CharacterService::isItemId(id)) throw std::invalid_argument("not a scenario id");
        const DocumentSnapshot doc = co_await db().collection(QStringLiteral("scenarios")).doc(id).get();
        if (!doc.exists()) {
            scenarioLog(QStringLiteral("Scenario not found with ID: ") + id);
            co_return std::nullopt;
        }
        // The document id is passed beside the fields because it is not part of the document's
        // data. A throw while the card is built also ends in the catch below.
        ScenarioCard card = ScenarioCard::fromMap(platform::cloud::toJson(doc.data()), doc.id());
        scenarioLog(QStringLiteral("Fetched scenario by ID: ") + card.title.value_or(QStringLiteral("null")));
        co_return card;
    } catch (...) {
        scenarioLog(QStringLiteral("Error fetching scenario by ID %1: %2").arg(id, platform::errorText(std::current_exception())));
        co_return std::nullopt;
    }
}

QCoro::Task<ScenarioService::Page> ScenarioService::fetchScenariosWithPagination(int pageSize,
                                                                                std::optional<DocumentSnapshot> startAfter) {
    Page page;
    try {
        // Only documents whose "isPublic" is true match; one without that field is not returned by
        // the equality filter.
        auto query = db().collection(QStringLiteral("scenarios"))
                         .where(QStringLiteral("isPublic"), QStringLiteral("=="), CloudValue(true))
                         .limit(pageSize);
        // Pass the lastDoc of the previous page here; without it the query starts from the
        // beginning again.
        if (startAfter) query = query.startAfter(*startAfter);
        const auto found = co_await query.get();
        if (found.docs().empty()) {
            scenarioLog(QStringLiteral("No scenarios found in Firestore"));
            // The untouched page has no cursor and hasMore false, which tells the caller to stop.
            co_return page;
        }
        for (const DocumentSnapshot &doc : found.docs()) {
            try {
                page.scenarios << ScenarioCard::fromMap(platform::cloud::toJson(doc.data()), doc.id());
            } catch (const std::exception &e) {
                scenarioLog(QStringLiteral("Error processing scenario document %1: %2").arg(doc.id(), QString::fromUtf8(e.what())));
            }
        }
        // Taken from the documents and not from the cards, so a skipped document still moves the
        // cursor forward. With pageSize 10, 10 documents and 1 unreadable, the page holds 9 cards
        // and hasMore is still true.
        page.lastDoc = found.docs().back();
        page.hasMore = int(found.docs().size()) >= pageSize;
    } catch (...) {
        scenarioLog(QStringLiteral("Error fetching scenarios with pagination: ") + platform::errorText(std::current_exception()));
        // A failure hands back no half-filled page.
        page = Page{};
    }
    co_return page;
}

// The database is looked up here, at the call, and a reference to it goes into the shared routine;
// it must stay open until the task ends.
QCoro::Task<std::optional<bool>> ScenarioService::toggleLikeScenario(QString id) {
    return CharacterService::toggleStoryLike(db(), QStringLiteral("scenarios"), std::move(id));
}

QCoro::Task<bool> ScenarioService::hasUserLikedScenario(QString id) {
    return CharacterService::hasUserLiked(db(), QStringLiteral("scenarios"), std::move(id));
}

} // namespace qh
