#include "app/auth_wait.h"

#include <QObject>
#include <QPointer>

#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"

namespace qh {

using platform::cloud::CloudAuth;
using platform::cloud::CloudUser;

QCoro::Task<std::optional<CloudUser>> AuthWait::firstUser(CloudAuth *auth, platform::Micros limit) {
    if (!auth) co_return std::nullopt;
    if (auth->currentUser()) co_return auth->currentUser();

    using Slot = platform::ResultSlot<std::optional<CloudUser>>;
    auto slot = std::make_shared<Slot>();
    QPointer<CloudAuth> guard(auth);
    const QMetaObject::Connection changed = QObject::connect(auth, &CloudAuth::currentUserChanged, auth, [slot, guard] {
        if (guard && guard->currentUser()) slot->setValue(guard->currentUser());
    });
    platform::TimerHandle timer = platform::Clock::current().singleShot(limit, [slot, guard] {
        slot->setValue(guard ? guard->currentUser() : std::nullopt);
    });
    std::optional<CloudUser> user = co_await slot->take();
    QObject::disconnect(changed);
    timer.cancel();
    co_return user;
}

} // namespace qh
