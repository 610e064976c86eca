#include "server/person_check.h"

#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/db/database_outage.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/server_context.h"
#include "server/verified_tokens.h"

namespace qh::server {

PersonCheck checkPerson(const ServerContext &context, QByteArrayView authorization) {
    PersonCheck check;
    const QByteArray header = authorization.toByteArray().trimmed();
    // The scheme's name is case-insensitive (RFC 9110 §11.1); the token follows one or more spaces.
    const QString token = header.size() > 7 && header.first(6).compare("Bearer", Qt::CaseInsensitive) == 0 && header[6] == ' '
                              ? QString::fromLatin1(header.mid(7).trimmed())
                              : QString();
    if (token.isEmpty() || !context.cloud) return check;
    platform::cloud::AuthBackend &accounts = context.cloud->authBackend();
    VerifiedTokens *const known = context.verifiedTokens.get();
    const std::int64_t now = platform::Clock::current().now().seconds();
    const std::uint64_t accountsVersion = known ? accounts.accountsVersion() : 0;
    if (known) {
        if (const VerifiedTokens::Entry *entry = known->find(token, accounts.signingKey(), accountsVersion, now)) {
            check.result = PersonCheck::Result::Valid;
            check.uid = entry->uid;
            check.claims = entry->claims;
            return check;
        }
    }
    try {
        check.claims = context.cloud->verifyIdToken(token);
    } catch (const std::exception &e) {
        // The accounts' database being away says nothing of the token: the caller answers 503.
        if (platform::cloud::isPassingOutage(e)) throw;
        check.result = PersonCheck::Result::Invalid;
        return check;
    } catch (...) {
        check.result = PersonCheck::Result::Invalid;
        return check;
    }
    const QString uid = json::string(check.claims, "user_id");
    if (uid.isEmpty() || !accounts.user(uid)) {
        check.result = PersonCheck::Result::UnknownAccount;
        return check;
    }
    check.result = PersonCheck::Result::Valid;
    check.uid = uid;
    if (known) {
        known->remember(token, {uid, check.claims, check.claims.value("exp", std::int64_t(0)), accounts.signingKey(), accountsVersion},
                        now);
    }
    return check;
}

} // namespace qh::server
