#include "services/device/approval_policy.h"

#include <QSet>

namespace qh {

namespace {
QSet<QString> &createdInConversation() {
    static QSet<QString> created;
    return created;
}
} // namespace

QString ApprovalPolicy::normalised(const QString &path) {
    QString n = path.toLower();
    n.replace(u'\\', u'/');
    while (n.size() > 1 && n.endsWith(u'/')) n.chop(1);
    return n;
}

void ApprovalPolicy::noteCreated(const QString &path) {
    const QString trimmed = path.trimmed();
    if (!trimmed.isEmpty()) createdInConversation().insert(normalised(trimmed));
}

bool ApprovalPolicy::madeHere(const QString &path) {
    const QString n = normalised(path);
    for (const QString &made : createdInConversation())
        if (n == made || n.startsWith(made + u'/')) return true;
    return false;
}

void ApprovalPolicy::forgetCreated() { createdInConversation().clear(); }

} // namespace qh
