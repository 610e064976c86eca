#include "services/device/coding/codex_event.h"

#include <QRegularExpression>
#include "platform/json_fields.h"

namespace qh {

CommandApprovalRequest CommandApprovalRequest::fromParams(const Json &params) {
    CommandApprovalRequest request;
    request.command = json::text(params, "command").trimmed();
    if (const Json *list = json::array(json::member(params, "proposedExecpolicyAmendment"))) {
        for (const Json &item : *list) request.proposedExecpolicyAmendment << json::text(&item);
    }
    return request;
}

QString CommandApprovalRequest::innerCommand() const { return unwrapShellInvocation(command); }

FileChangeApprovalRequest FileChangeApprovalRequest::fromParams(const Json &params) {
    FileChangeApprovalRequest request;
    request.reason = json::text(params, "reason").trimmed();
    request.grantRoot = json::text(params, "grantRoot").trimmed();
    return request;
}

QString unwrapShellInvocation(const QString &commandLine) {
    static const QRegularExpression wrapper(
        QStringLiteral(R"(^\s*(?:&\s*)?(?:"[^"]*"|'[^']*'|\S+)\s+(?:-Command|-c|-lc|-NoProfile\s+-Command)\s+(.*)$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = wrapper.match(commandLine);
    if (!match.hasMatch()) return commandLine;
    QString rest = match.captured(1).trimmed();
    const auto quotedBy = [&rest](QChar q) { return rest.size() >= 2 && rest.startsWith(q) && rest.endsWith(q); };
    if (quotedBy(u'\'') || quotedBy(u'"')) rest = rest.mid(1, rest.size() - 2);
    rest = rest.replace(QStringLiteral("''"), QStringLiteral("'")).trimmed();
    return rest.isEmpty() ? commandLine : rest;
}

} // namespace qh
