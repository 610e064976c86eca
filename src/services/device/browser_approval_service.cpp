#include "services/device/browser_approval_service.h"

namespace qh {

namespace {
QString canonicalThreadId(const QString &id) {
    static const QString legacy = QStringLiteral("c_legacy_");
    const QString trimmed = id.trimmed();
    return trimmed.startsWith(legacy) ? trimmed.mid(legacy.size()) : trimmed;
}
} // namespace

bool BrowserApprovalService::sameThread(const QString &a, const QString &b) {
    const QString first = canonicalThreadId(a);
    return !first.isEmpty() && first == canonicalThreadId(b);
}

} // namespace qh
