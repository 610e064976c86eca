/*
 * Decides whether the signed-in person may go on or must first make an avatar. ensureAvatar looks
 * for a remembered uid, then reads the user document, then tries to heal the pointer, and
 * redirects if none of these finds an avatar. The remembered uid lives in process-wide state,
 * which invalidate and the sign-in listener clear. A true result means that an avatar was found or
 * that the check itself failed.
 */
#include "services/presence/avatar_gate.h"
#include "platform/registry/registry.h"

#include <QDebug>
#include <optional>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/subscription.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "services/avatar/avatar_text.h"
#include "services/avatar/current_avatar_service.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

const QString kOnboardingComplete = QStringLiteral("onboardingComplete");

struct AvatarGateState {
    // The uid whose avatar was confirmed. It is compared with the current uid, so one person's
    // result does not count for another.
    std::optional<QString> verifiedUid;
    bool listening = false;
    platform::Subscription authSub;
};

AvatarGateState &gateState() { return platform::processInstance<AvatarGateState>(); }

// A map field's value as non-empty text.
bool hasText(const CloudMap &map, const char *key) {
    const CloudValue *v = map.find(QString::fromLatin1(key));
    return v && !v->isNull() && !avatar_text::textForm(*v).isEmpty();
}

} // namespace

bool AvatarGate::isVerified() { return gateState().verifiedUid.has_value(); }

void AvatarGate::_wireAuthListenerOnce() {
    AvatarGateState &state = gateState();
    if (state.listening) return;
    auto *auth = AppCloud::auth();
    if (!auth) return;
    // Set only once auth is available, so a call made too early leaves it false and the next one
    // tries again.
    state.listening = true;
    state.authSub = auth->authStateChanges([](const std::optional<platform::cloud::CloudUser> &user) {
        AvatarGateState &s = gateState();
        // Another event for the same uid keeps the result; a sign-out or a different uid drops it.
        if (!user || user->uid != s.verifiedUid) s.verifiedUid.reset();
    });
}

void AvatarGate::_markVerified(const QString &uid) {
    // Set before the preference is written, so a failed write does not lose the result for this
    // run.
    gateState().verifiedUid = uid;
    try {
        platform::prefs::Prefs::instance().setBool(kOnboardingComplete, true);
    } catch (...) {
    }
}

void AvatarGate::invalidate() {
    gateState().verifiedUid.reset();
    try {
        platform::prefs::Prefs::instance().remove(kOnboardingComplete);
    } catch (...) {
        // The removal's failure is ignored.
    }
}

void AvatarGate::_redirectToAvatarFlow(bool pending) {
    if (const auto redirect = platform::Registry::instance().tryFind<Redirect>()) redirect->toAvatarFlow(pending);
}

QCoro::Task<bool> AvatarGate::ensureAvatar() {
    _wireAuthListenerOnce();
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return false;
    // Spares later calls the server read. After invalidate() the full check runs again.
    if (gateState().verifiedUid == uid) co_return true;
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        const auto ref = db->doc(QStringLiteral("users/") + uid);
        const auto user = co_await ref.get(platform::cloud::Source::Server);
        const CloudMap data = user.data();
        const CloudValue *pointer = data.find(QStringLiteral("currentAvatar"));
        if (pointer && !pointer->isNull()) {
            // Odd data counts as a failed check, not as a missing avatar, so the person is let
            // through and not redirected.
            if (!pointer->isMap()) throw std::runtime_error("\"currentAvatar\" is not a map");
            if (hasText(pointer->toMap(), "id") && hasText(pointer->toMap(), "imageUrl")) {
                _markVerified(uid);
                co_return true;
            }
        }
        // Reached when the pointer is absent, null or lacks an id or image. A positive answer here
        // counts as verified too.
        auto healing = CurrentAvatarService::hasAvatarHealingPointer(uid, data);
        if (co_await std::move(healing)) {
            _markVerified(uid);
            co_return true;
        }
        const CloudValue *task = data.find(QStringLiteral("pendingAvatarTask"));
        // A task map without an "executionId" does not count as pending; the flag only tells the
        // redirect which case it has.
        const bool pending = task && task->isMap() && hasText(task->toMap(), "executionId");
        qDebug().noquote() << QStringLiteral("[AvatarGate] missing avatar for %1 (pendingTask=%2), redirecting to avatar flow")
                                  .arg(uid, pending ? QStringLiteral("true") : QStringLiteral("false"));
        _redirectToAvatarFlow(pending);
        co_return false;
    } catch (const std::exception &e) {
        // Nothing is marked verified here, so the person passes this time and the next call asks
        // the server again.
        qDebug().noquote() << QStringLiteral("[AvatarGate] check failed, allowing through (no cache): ") + QString::fromUtf8(e.what());
    }
    co_return true;
}

} // namespace qh
