#pragma once
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh {

// One notification of the coding agent, passed on unread. The client adds "__exited__" when
// the process ends, with "code" and "message".
struct CodexEvent {
    QString method;
    Json params = Json::object();
};

// The coding agent asks to run a command.
struct CommandApprovalRequest {
    QString command;
    QStringList proposedExecpolicyAmendment;

    static CommandApprovalRequest fromParams(const Json &params);
    // The command without its shell wrapper.
    QString innerCommand() const;
};

// The coding agent asks to write outside the project.
struct FileChangeApprovalRequest {
    QString reason;
    // The folder it wants to write to.
    QString grantRoot;

    static FileChangeApprovalRequest fromParams(const Json &params);
};

// "bash -lc 'git status'" gives "git status"; a line without a wrapper comes back as it is.
QString unwrapShellInvocation(const QString &commandLine);

} // namespace qh
