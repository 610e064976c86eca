/*
 * Saves a person's edit of a social post draft and sends the draft off for approval. saveDraftText
 * looks up the review events that name the draft and hands each one to saveTextEdits, which writes
 * event and draft in one batch. requestApproval posts the draft id to the website with the
 * person's id token and turns the outcome into a message or none. No state is kept between calls;
 * the user and database come from AppCloud each time.
 */
#include "services/posts/draft_edit_service.h"

#include <QDebug>
#include <QUrl>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "base/utils/cloud_sanitize.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"

namespace qh {

namespace {

void draftLog(const QString &line) { qDebug().noquote() << QStringLiteral("[DraftEditService]") + line; }

std::optional<QString> draftUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

Json draftPlatforms(const QStringList &platforms) {
    Json list = Json::array();
    for (const QString &p : platforms) list.push_back(toStd(p));
    return list;
}

// The stamps are inserted after the conversion because serverTimestamp() is a CloudValue and can't
// be carried in the Json argument.
platform::cloud::CloudMap draftFields(Json fields) {
    platform::cloud::CloudMap map = sanitizeMapForFirestore(fields);
    map.insert(QStringLiteral("updated_at"), platform::cloud::CloudValue::serverTimestamp());
    map.insert(QStringLiteral("last_edited_by"), platform::cloud::CloudValue("user"));
    return map;
}

} // namespace

// Parameters are taken by value so that they live in the coroutine's frame; a reference could
// dangle once a co_await suspends.
QCoro::Task<bool> DraftEditService::saveDraftText(QString text, QString draftId, QStringList platforms, QString title) {
    const std::optional<QString> uid = draftUid();
    auto *db = AppCloud::db();
    if (!uid || !db || draftId.trimmed().isEmpty()) co_return false;
    QStringList eventIds;
    const auto events = db->collection(QStringLiteral("users/%1/action_required_events").arg(*uid));
    static const char *const keys[] = {"review_id", "reviewId"};
    // The draft id may be stored under either spelling, so each gets its own query and its own
    // try: if one fails, the other's matches still count. The limit applies per query, so two
    // queries of 5 can give up to 10 ids.
    for (const char *key : keys) {
        try {
            const platform::cloud::QuerySnapshot found =
                co_await events.where(QString::fromLatin1(key), "==", draftId).limit(EventLookupLimit).get();
            // An event that carries both spellings is found twice but must be saved once.
            for (const auto &doc : found.docs())
                if (!eventIds.contains(doc.id())) eventIds << doc.id();
        } catch (const std::exception &e) {
            draftLog(QStringLiteral(" event lookup by %1 failed: %2").arg(QString::fromLatin1(key), QString::fromUtf8(e.what())));
        }
    }
    // With an empty event id, saveTextEdits writes the draft alone.
    if (eventIds.isEmpty()) co_return co_await saveTextEdits(text, QString(), platforms, draftId, title);
    bool all = true;
    // The call stands left of && so that it runs even after an earlier failure. Results of true,
    // false, true still mean three attempts, and the answer is false.
    for (const QString &eventId : eventIds)
        all = co_await saveTextEdits(text, eventId, platforms, draftId, title) && all;
    co_return all;
}

QCoro::Task<bool> DraftEditService::saveTextEdits(QString text, QString eventId, QStringList platforms, QString draftId,
                                                  QString title) {
    const std::optional<QString> uid = draftUid();
    auto *db = AppCloud::db();
    if (!uid || !db) {
        draftLog(QStringLiteral(" aborted: no signed-in user"));
        co_return false;
    }
    if (eventId.isEmpty() && draftId.isEmpty()) {
        draftLog(QStringLiteral(" aborted: both eventId and reviewId empty"));
        co_return false;
    }
    try {
        platform::cloud::WriteBatch batch = db->batch();
        // Merging leaves the document's other fields in place; a plain set would replace the whole
        // document.
        const platform::cloud::SetOptions merge{.merge = true};
        if (!eventId.isEmpty())
            batch.set(db->doc(QStringLiteral("users/%1/action_required_events/%2").arg(*uid, eventId)),
                      draftFields(Json{{"title", toStd(title)}, {"description", toStd(text)}, {"body", toStd(text)},
                                       {"selectedPlatforms", draftPlatforms(platforms)}}),
                      merge);
        // The draft names its fields differently from the event: "content" for "description" and
        // "platforms" for "selectedPlatforms". A change to one set usually needs its counterpart
        // in the other.
        if (!draftId.isEmpty())
            batch.set(db->doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(*uid, draftId)),
                      draftFields(Json{{"title", toStd(title)}, {"content", toStd(text)}, {"body", toStd(text)},
                                       {"platforms", draftPlatforms(platforms)}}),
                      merge);
        co_await batch.commit();
        draftLog(QStringLiteral(" saved event=%1 review=%2 platforms=%3").arg(eventId, draftId).arg(platforms.size()));
        co_return true;
    } catch (const std::exception &e) {
        draftLog(QStringLiteral(" commit failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QString DraftEditService::refusalMessage(const QByteArray &body) {
    // With exceptions turned off, a body that isn't JSON gives a discarded value, which fails
    // is_object() and leads to the general message.
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    if (parsed.is_object()) {
        QString text = json::present(parsed, "statusMessage") ? json::text(parsed, "statusMessage") : json::text(parsed, "message");
        text = text.trimmed();
        // Length is counted after trimming: 159 UTF-16 units are shown as they are, 160 give the
        // general message.
        if (!text.isEmpty() && text.size() < 160) return text;
    }
    return QStringLiteral("Couldn't send it for approval. Try again in a moment.");
}

QCoro::Task<std::optional<QString>> DraftEditService::requestApproval(QString draftId) {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser() || draftId.trimmed().isEmpty())
        co_return QStringLiteral("Sign in again, then try once more.");
    const QString unreachable = QStringLiteral("Couldn't reach Quarnhold. Check your connection and try again.");
    QString token;
    try {
        token = co_await auth->getIdToken(false);
    } catch (const std::exception &e) {
        draftLog(QStringLiteral(" request approval failed: ") + QString::fromUtf8(e.what()));
        co_return unreachable;
    }
    const QUrl url(EnvConfig::websiteOrigin() + QStringLiteral("/api/studio/social-draft/request-approval"));
    platform::net::Headers headers;
    headers.append(platform::net::Header(QByteArray("Content-Type"), QByteArray("application/json")));
    headers.append(platform::net::Header(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
    const Json request = {{"draft_id", toStd(draftId)}};
    const QByteArray body = QByteArray::fromStdString(request.dump());
    const platform::net::Response response = co_await platform::net::request(
        "POST", url, headers,
        body, ApprovalTimeout);
    if (!response.ok()) {
        draftLog(QStringLiteral(" request approval failed: ") + response.errorString);
        co_return unreachable;
    }
    // An empty result means success, so 204 gives none, while 403 with {"message": "Draft is
    // locked"} gives "Draft is locked".
    if (response.status >= 200 && response.status < 300) co_return std::nullopt;
    co_return refusalMessage(response.body);
}

} // namespace qh
