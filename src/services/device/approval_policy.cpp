#include "services/device/approval_policy.h"

#include <QSet>

#include "platform/registry/process_instance.h"
#include "services/device/remembered_answers.h"

namespace qh {

namespace {
struct CreatedInConversation {
    QSet<QString> paths;
};
QSet<QString> &createdPaths() { return platform::processInstance<CreatedInConversation>().paths; }
} // namespace

void ApprovalPolicy::noteCreated(const QString &path) {
    if (!path.trimmed().isEmpty()) createdPaths().insert(RememberedAnswers::_norm(path));
}

bool ApprovalPolicy::madeHere(const QString &path) {
    const QString n = RememberedAnswers::_norm(path);
    for (const QString &made : createdPaths())
        if (n == made || n.startsWith(made + u'/')) return true;
    return false;
}

void ApprovalPolicy::forgetCreated() { createdPaths().clear(); }

} // namespace qh
