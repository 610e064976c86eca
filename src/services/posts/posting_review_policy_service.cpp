/*
 * Reads, watches and writes one yes-or-no setting on the user document: whether posts are reviewed
 * before posting. The one-time read and the watcher both pass the document through
 * readRequireReview(), so they follow the same rule and the same default of true. The setter
 * writes both places which that rule looks at.
 */
#include "services/posts/posting_review_policy_service.h"

#include <memory>
#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"

namespace qh {

// The nested value wins over the top-level one. A value that is not a boolean counts as absent: a
// nested "no" with a top-level false gives false, and with neither readable the answer is true.
bool PostingReviewPolicyService::readRequireReview(const Json &userDoc) {
    if (!userDoc.is_object()) return true;
    if (const Json *prefs = json::object(json::member(userDoc, "postingPreferences"))) {
        const Json *nested = json::member(*prefs, "requireReviewBeforePosting");
        if (nested && nested->is_boolean()) return nested->get<bool>();
    }
    const Json *top = json::member(userDoc, "requireReviewBeforePosting");
    if (top && top->is_boolean()) return top->get<bool>();
    return true;
}

QCoro::Task<bool> PostingReviewPolicyService::isReviewRequired() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!auth || !auth->currentUser() || !db) co_return true;
    // The stream's latest data spares a database read when there is some.
    if (const std::optional<platform::cloud::CloudMap> cached = UserDocStream::latestData())
        co_return readRequireReview(platform::cloud::toJson(*cached, platform::cloud::CloudJsonForm{.plain = true}));
    try {
        const platform::cloud::DocumentReference ref = db->doc(QStringLiteral("users/") + auth->currentUser()->uid);
        const platform::cloud::DocumentSnapshot snap = co_await ref.get();
        // A person without a user document has made no choice, so the default holds.
        if (!snap.exists()) co_return true;
        co_return readRequireReview(platform::cloud::toJson(snap.data(), platform::cloud::CloudJsonForm{.plain = true}));
    } catch (const std::exception &) {
        co_return true;
    }
}

platform::Subscription PostingReviewPolicyService::watchReviewRequired(std::function<void(bool)> onValue) {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) {
        // Called before this method returns, so the caller must be ready for a value before it
        // holds the subscription.
        onValue(true);
        return {};
    }
    // Starts empty, so the first snapshot is reported whatever its value. It is shared, so copies
    // of the callback compare with the same last value: true, true, false gives two calls.
    auto last = std::make_shared<std::optional<bool>>();
    return UserDocStream::watch(
        [onValue, last](const UserDocStream::Snapshot &snap) {
            const bool value = snap.exists()
                                   ? readRequireReview(platform::cloud::toJson(snap.data(), platform::cloud::CloudJsonForm{.plain = true}))
                                   : true;
            if (*last == value) return;
            *last = value;
            onValue(value);
        },
        [](std::exception_ptr) {});
}

// Does nothing, and reports nothing, when nobody is signed in or there is no database.
QCoro::Task<> PostingReviewPolicyService::setReviewRequired(bool required) {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!auth || !auth->currentUser() || !db) co_return;
    using platform::cloud::CloudMap;
    using platform::cloud::CloudValue;
    // Both places get the same value; with only the top level written, an older nested value would
    // still win on reading.
    const CloudMap fields{{QStringLiteral("postingPreferences"),
                           CloudMap{{QStringLiteral("requireReviewBeforePosting"), required},
                                    {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}}},
                          {QStringLiteral("requireReviewBeforePosting"), required}};
    const platform::cloud::DocumentReference ref = db->doc(QStringLiteral("users/") + auth->currentUser()->uid);
    // Merging keeps the rest of the user document, which a plain set would replace.
    const platform::cloud::SetOptions merge{.merge = true};
    co_await ref.set(fields, merge);
}

} // namespace qh
