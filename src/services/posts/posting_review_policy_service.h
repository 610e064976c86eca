#pragma once
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"

#include "platform/async/subscription.h"

namespace qh {

// Whether the person reviews posts before they are published, kept on the user document.
// Reading never fails: anything unreadable means review, so nothing is posted unchecked.
class PostingReviewPolicyService {
public:
    PostingReviewPolicyService() = delete;

    // The shared user-document stream's latest snapshot when it holds the person's own
    // document, else one read.
    static QCoro::Task<bool> isReviewRequired();
    // The setting now and at each change (repeats left out, stream errors dropped); signed out,
    // true once.
    static platform::Subscription watchReviewRequired(std::function<void(bool)> onValue);
    // Writes the setting nested and at the top level; throws when the write fails.
    static QCoro::Task<> setReviewRequired(bool required);
    // The reading rule over the user document's data (null for none).
    static bool readRequireReview(const Json &userDoc);
};

} // namespace qh
