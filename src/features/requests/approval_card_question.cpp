#include "features/requests/approval_card_question.h"
#include "services/requests/approval_words.h"

namespace qh {

QString ApprovalCardQuestion::question(const QString &action, const QString &target, const QString &what) const {
    return ApprovalWords::of(action, target, what).question;
}

} // namespace qh
