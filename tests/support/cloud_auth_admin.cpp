#include "cloud_auth_admin.h"

#include <QUuid>

#include "platform/cloud/auth/password_hasher.h"
#include "platform/cloud/cloud_project.h"
#include "platform/time/clock.h"

namespace qh::test {

using namespace platform::cloud;

CloudAuthAdmin::CloudAuthAdmin(CloudProject &project) : _backend(project.authBackend()) {}

CloudUser CloudAuthAdmin::createUser(const NewUser &spec) {
    CloudUser u;
    u.uid = spec.uid.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128).left(28) : spec.uid;
    u.email = spec.email;
    u.emailVerified = spec.emailVerified;
    u.phoneNumber = spec.phoneNumber;
    u.displayName = spec.displayName;
    if (!spec.password.isEmpty()) u.providerData.push_back({QStringLiteral("password"), u.email.value_or(QString()), u.email});
    if (spec.phoneNumber) u.providerData.push_back({QStringLiteral("phone"), *spec.phoneNumber, std::nullopt});
    for (const QString &p : spec.providers) u.providerData.push_back({p, u.uid, u.email});
    u.creationTime = platform::Clock::current().now();
    _backend.saveUser(u);
    if (!spec.password.isEmpty()) _backend.setPasswordRecord(u.uid, PasswordHasher::hash(spec.password));
    return u;
}

void CloudAuthAdmin::setEmailVerified(const QString &uid, bool verified) {
    auto u = _backend.user(uid);
    if (!u) return;
    u->emailVerified = verified;
    _backend.saveUser(*u);
}

} // namespace qh::test
