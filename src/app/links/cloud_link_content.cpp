/*
 * Reads the records that links name from the cloud database and returns each as a plain map. Every
 * fetch refuses an unsuitable id before touching the database, reads the document and converts it
 * with toVariantMap. A missing document and an exception both come back as nullopt, so callers
 * cannot tell them apart except through the log.
 */
#include "app/links/cloud_link_content.h"
#include <QJsonDocument>
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/log/output.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::DocumentSnapshot;

namespace {

// Converts by way of JSON text, which yields ordinary nested Qt maps and lists. The id is inserted
// last, so it replaces any "id" field stored in the document.
QVariantMap toVariantMap(const CloudMap &map, const QString &id) {
    const std::string text = map.toJson().dump();
    QVariantMap out = QJsonDocument::fromJson(QByteArray::fromStdString(text)).toVariant().toMap();
    out.insert(QStringLiteral("id"), id);
    return out;
}

// Ids come from links: one plain document id, never a path.
bool isDocumentId(const QString &id) {
    // A link's id can contain "/" because "%2F" is decoded after the path is split; "a/b" is
    // refused here.
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..");
}

} // namespace

// The uid callback is asked at each check and not stored as a value, so a change of user takes
// effect at once. It may be empty, which counts as no user.
CloudLinkContent::CloudLinkContent(platform::cloud::CloudDb &db, std::function<QString()> uid)
    : _db(db), _uid(std::move(uid)) {}

// Looks among the feed posts first and turns to the journals only when no post has the id. A post
// that exists but may not be shown ends the search with nullopt.
QCoro::Task<std::optional<QVariantMap>> CloudLinkContent::fetchJournalEntryById(QString id) {
    try {
        if (!isDocumentId(id)) co_return std::nullopt;
        const DocumentSnapshot post = co_await _db.collection(QStringLiteral("quarn_feed_posts")).doc(id).get();
        if (post.exists()) {
            const CloudMap &data = post.data();
            const bool removed = data.value(QStringLiteral("removed")).toBool();
            const auto *status = data.find(QStringLiteral("status"));
            // A missing or null status counts as published, and case is ignored, so "Published"
            // passes too.
            const QString state = status && !status->isNull() ? status->toString().toLower() : QStringLiteral("published");
            const QString owner = data.value(QStringLiteral("userId")).toString();
            const QString uid = _uid ? _uid() : QString();
            // A removed or unpublished post is returned to its owner alone. The test for an empty
            // uid matters: without it, a post lacking "userId" would match when nobody is signed
            // in, as both strings would be empty.
            if ((!removed && state == QLatin1String("published")) || (!uid.isEmpty() && owner == uid)) {
                co_return toVariantMap(data, id);
            }
            co_return std::nullopt;
        }
        const DocumentSnapshot journal = co_await _db.collection(QStringLiteral("journals")).doc(id).get();
        if (!journal.exists()) co_return std::nullopt;
        co_return toVariantMap(journal.data(), id);
    } catch (const std::exception &error) {
        platform::log::debugLine(QStringLiteral("Error fetching entry:")) << error.what();
        co_return std::nullopt;
    }
}

// Has a single source and no status check: a document that exists is returned.
QCoro::Task<std::optional<QVariantMap>> CloudLinkContent::fetchCharacterById(QString id) {
    try {
        if (!isDocumentId(id)) co_return std::nullopt;
        const DocumentSnapshot doc = co_await _db.collection(QStringLiteral("characters")).doc(id).get();
        if (!doc.exists()) {
            platform::log::print(QStringLiteral("Character not found with ID: ") + id);
            co_return std::nullopt;
        }
        co_return toVariantMap(doc.data(), id);
    } catch (const std::exception &error) {
        // Catches failures of the read and of the conversion alike, so neither reaches the link
        // handler as an exception.
        platform::log::print(QStringLiteral("Error fetching character by ID %1: %2").arg(id, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QVariantMap>> CloudLinkContent::fetchScenarioById(QString id) {
    try {
        if (!isDocumentId(id)) co_return std::nullopt;
        const DocumentSnapshot doc = co_await _db.collection(QStringLiteral("scenarios")).doc(id).get();
        if (!doc.exists()) {
            platform::log::print(QStringLiteral("Scenario not found with ID: ") + id);
            co_return std::nullopt;
        }
        // Logs the title, not the id; a scenario without one leaves that part of the line to the
        // value's default text.
        platform::log::print(QStringLiteral("Fetched scenario by ID: ") + doc.data().value(QStringLiteral("title")).toString());
        co_return toVariantMap(doc.data(), id);
    } catch (const std::exception &error) {
        platform::log::print(QStringLiteral("Error fetching scenario by ID %1: %2").arg(id, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

} // namespace qh
