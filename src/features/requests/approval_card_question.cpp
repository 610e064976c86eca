/*
 * Both overrides take their text from ApprovalWords::of, so question and answers share one
 * wording; the pair holds the yes label first, then the no label.
 */
#include "features/requests/approval_card_question.h"
#include "services/requests/approval_words.h"

namespace qh {

QString ApprovalCardQuestion::question(const QString &action, const QString &target, const QString &what) const {
    return ApprovalWords::of(action, target, what).question;
}

std::pair<QString, QString> ApprovalCardQuestion::answers(const QString &action, const QString &target,
                                                          const QString &what) const {
    const ApprovalWords words = ApprovalWords::of(action, target, what);
    return {words.yes, words.no};
}

} // namespace qh
