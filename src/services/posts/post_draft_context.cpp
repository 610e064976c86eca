/*
 * Builds a text block about a conversation's post drafts from their stored documents. build()
 * finds the uid and passes the cloud reader to buildWith(), which picks the ids, reads them all
 * under one time limit and has render() turn each found document into an entry. A missing draft is
 * just left out, while a failed or late read empties the whole block. Nothing is kept between
 * calls.
 */
#include "services/posts/post_draft_context.h"
#include <QDebug>
#include <exception>
#include <stdexcept>
#include <memory>
#include <vector>
#include "base/cloud/app_cloud.h"
#include "core/post_draft_rules.h"
#include "core/signed_in_user.h"
#include "platform/async/when_all.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

namespace cloud = platform::cloud;

// Two outcomes stay apart here: an empty result makes buildWith() skip this one draft, while an
// exception, as for a null database, makes it give up the whole block.
QCoro::Task<std::optional<Json>> pdcReadDraft(QString uid, QString draftId) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("no cloud database");
    // An id is one document of the person's drafts, never a path into another collection.
    if (draftId.contains(QLatin1Char('/'))) co_return std::nullopt;
    const cloud::DocumentReference ref = db->doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId));
    const cloud::DocumentSnapshot snap = co_await ref.get();
    if (!snap.exists()) co_return std::nullopt;
    co_return cloud::toJson(snap.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
}

// Every read, side by side, in the order of the ids.
QCoro::Task<std::vector<std::optional<Json>>> pdcReadAll(QString uid, QStringList ids, PostDraftContext::Read read) {
    std::vector<QCoro::Task<std::optional<Json>>> reads;
    reads.reserve(ids.size());
    // A QCoro task starts running when it is called, so all the reads are under way before the
    // first result is awaited.
    for (const QString &id : ids) reads.push_back(read(uid, id));
    auto all = platform::whenAll(std::move(reads));
    std::vector<std::optional<Json>> docs = co_await std::move(all);
    co_return docs;
}

// A null pointer or a value that is not an array gives an empty list. An item that is not text is
// kept in its JSON form, so the number 7 becomes "7".
QStringList pdcTextList(const Json *list) {
    QStringList out;
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) out << (item.is_string() ? fromStd(item.get<std::string>()) : fromStd(item.dump()));
    return out;
}

} // namespace

QString PostDraftContext::stateWord(const QString &stateKey) {
    if (stateKey == QLatin1String("posted")) return QStringLiteral("Posted");
    if (stateKey == QLatin1String("scheduled")) return QStringLiteral("Scheduled");
    if (stateKey == QLatin1String("approval")) return QStringLiteral("Waiting for approval");
    if (stateKey == QLatin1String("posting")) return QStringLiteral("Posting…");
    if (stateKey == QLatin1String("partial")) return QStringLiteral("Partly posted");
    if (stateKey == QLatin1String("failed")) return QStringLiteral("Not posted");
    if (stateKey == QLatin1String("cancelled")) return QStringLiteral("Cancelled");
    // A key not matched above, the empty one included, reads as a draft.
    return QStringLiteral("Draft");
}

QString PostDraftContext::render(const QString &draftId, const Json &data) {
    const Json *missing = json::member(data, "missingPlatforms");
    if (!missing) missing = json::member(data, "missing_platforms");
    QStringList platforms;
    // A non-empty missing list wins over the full one: with platforms A and B and only B missing,
    // the label is made from B. With an empty missing list it is made from both.
    if (missing && missing->is_array() && !missing->empty()) platforms = pdcTextList(missing);
    else platforms = pdcTextList(json::member(data, "platforms"));
    QString label = PostDraftRules::platformLabel(platforms);
    if (label.isEmpty()) label = QStringLiteral("Post");

    const Json *status = json::member(data, "status");
    QString statusText;
    if (status && status->is_string()) statusText = fromStd(status->get<std::string>());
    else if (status && !status->is_null()) statusText = fromStd(status->dump());
    const QString state = stateWord(PostDraftRules::recordState(statusText));

    QString text = PostDraftRules::textOf(data).trimmed();
    // The cut comes after trimming, so outer blanks do not use up the limit: 1500 characters
    // become the first 1200 and the ellipsis.
    if (text.size() > MaxText) text = text.left(MaxText) + QStringLiteral("…");
    QStringList lines = text.split(QLatin1Char('\n'));
    // With the indent, a text line that itself begins with "- draft_id:" cannot pass for the start
    // of another entry. An empty text still gives one line of two blanks.
    for (QString &line : lines) line.prepend(QStringLiteral("  "));

    return QStringLiteral("- draft_id: ") + draftId + QStringLiteral(" · ") + label + QStringLiteral(" · ") + state +
           QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> PostDraftContext::buildWith(QStringList draftIds, QString uid, Read read) {
    QStringList ids;
    for (const QString &id : draftIds) {
        if (id.trimmed().isEmpty()) continue;
        // The id is kept as given; trimming only tests for blanks. From "", a, b, c, d the ids a,
        // b, c are read. A repeated id counts towards the limit each time.
        ids << id;
        if (ids.size() == MaxDrafts) break;
    }
    if (ids.isEmpty() || uid.isEmpty() || !read) co_return QString();
    std::vector<std::optional<Json>> docs;
    try {
        // One limit covers the whole group of reads, not each read by itself.
        auto reading = platform::withTimeout(pdcReadAll(uid, ids, std::move(read)), Limit);
        docs = co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[PostDraftContext] drafts not read:" << e.what();
        co_return QString();
    }
    QStringList entries;
    // Results stand at the same index as their ids, so each entry carries the id its document was
    // read by.
    for (int i = 0; i < ids.size(); ++i)
        if (docs[std::size_t(i)]) entries << render(ids[i], *docs[std::size_t(i)]);
    if (entries.isEmpty()) co_return QString();
    co_return QStringLiteral("## POST DRAFTS IN THIS CONVERSATION\n") + entries.join(QLatin1Char('\n'));
}

QCoro::Task<QString> PostDraftContext::build(QStringList draftIds) {
    QString uid;
    try {
        // The uid is taken before anything is awaited, so all the reads of one block belong to the
        // same person.
        uid = SignedInUser::uid();
    } catch (const std::exception &) {
        co_return QString();
    }
    auto building = buildWith(std::move(draftIds), uid, pdcReadDraft);
    QString block = co_await std::move(building);
    co_return block;
}

} // namespace qh
