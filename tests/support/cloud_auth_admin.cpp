/*
 * Builds account records and stores them through an AuthBackend held by reference, which must
 * outlive this object. The account is saved first; a password goes in separately under the same
 * uid, and only as a hash.
 */
#include "cloud_auth_admin.h"

#include <QUuid>

#include "platform/cloud/auth/password_hasher.h"
#include "platform/cloud/cloud_project.h"
#include "platform/time/clock.h"

namespace qh::test {

using namespace platform::cloud;

CloudAuthAdmin::CloudAuthAdmin(CloudProject &project) : _backend(project.authBackend()) {}

CloudUser CloudAuthAdmin::createUser(const NewUser &newUser) {
    CloudUser u;
    // Id128 gives 32 hex digits, of which the first 28 are kept.
    u.uid = newUser.uid.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128).left(28) : newUser.uid;
    u.email = newUser.email;
    u.emailVerified = newUser.emailVerified;
    u.phoneNumber = newUser.phoneNumber;
    u.displayName = newUser.displayName;
    if (!newUser.password.isEmpty()) u.providerData.push_back({QStringLiteral("password"), u.email.value_or(QString()), u.email});
    if (newUser.phoneNumber) u.providerData.push_back({QStringLiteral("phone"), *newUser.phoneNumber, std::nullopt});
    for (const QString &p : newUser.providers) u.providerData.push_back({p, u.uid, u.email});
    u.creationTime = platform::Clock::current().now();
    _backend.saveUser(u);
    if (!newUser.password.isEmpty()) _backend.setPasswordRecord(u.uid, PasswordHasher::hash(newUser.password));
    return u;
}

void CloudAuthAdmin::setEmailVerified(const QString &uid, bool verified) {
    auto u = _backend.user(uid);
    // An unknown uid is ignored. The user found is a copy, so the change counts only once saved.
    if (!u) return;
    u->emailVerified = verified;
    _backend.saveUser(*u);
}

} // namespace qh::test
