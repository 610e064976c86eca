#include "server/person_check.h"

#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "server/server_context.h"

namespace qh::server {

PersonCheck checkPerson(const ServerContext &context, QByteArrayView authorization) {
    PersonCheck check;
    const QByteArray header = authorization.toByteArray().trimmed();
    const QString token = header.startsWith("Bearer ") ? QString::fromLatin1(header.mid(7).trimmed()) : QString();
    if (token.isEmpty() || !context.cloud) return check;
    try {
        check.claims = context.cloud->verifyIdToken(token);
    } catch (...) {
        check.result = PersonCheck::Result::Invalid;
        return check;
    }
    const QString uid = json::string(check.claims, "user_id");
    if (uid.isEmpty() || !context.cloud->authBackend().user(uid)) {
        check.result = PersonCheck::Result::UnknownAccount;
        return check;
    }
    check.result = PersonCheck::Result::Valid;
    check.uid = uid;
    return check;
}

} // namespace qh::server
