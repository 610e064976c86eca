#pragma once
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Whether the person reviews posts before they are published, kept on the user document.
// Reading never fails: anything unreadable means review, so nothing is posted unchecked.
// Still lacks watchReviewRequired and reading from the shared user-document stream's cache.
class PostingReviewPolicyService {
public:
    PostingReviewPolicyService() = delete;

    static QCoro::Task<bool> isReviewRequired();
    // Writes the setting nested and at the top level; throws when the write fails.
    static QCoro::Task<> setReviewRequired(bool required);
    // The reading rule over the user document's data (null for none).
    static bool readRequireReview(const Json &userDoc);
};

} // namespace qh
