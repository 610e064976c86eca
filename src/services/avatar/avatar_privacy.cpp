/*
 * Decides from an avatar document who may see its profile, and answers whether the feature is on
 * at all. The profile checks work only on the maps passed in, with null read as no data;
 * privateProfileHiddenFrom builds on isPrivateProfile and avatarOwnerOf. Only
 * privateProfileSupported awaits the database and keeps state, through the FeatureCache in the
 * registry.
 */
#include "services/avatar/avatar_privacy.h"

#include "base/cloud/app_cloud.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

bool AvatarPrivacy::isPrivateProfile(const CloudMap *avatar) {
    if (!avatar) return false;
    const CloudValue *settings = avatar->find(QStringLiteral("profileSettings"));
    if (!settings || !settings->isMap()) return false;
    const CloudValue *flag = settings->toMap().find(QStringLiteral("privateProfile"));
    return flag && *flag == CloudValue(true);
}

QString AvatarPrivacy::avatarOwnerOf(const CloudMap *avatar) { return avatar ? platform::cloud::ownerOf(*avatar) : QString(); }

bool AvatarPrivacy::privateProfileHiddenFrom(const CloudMap *avatar, const std::optional<QString> &viewerId) {
    if (!isPrivateProfile(avatar)) return false;
    const QString owner = avatarOwnerOf(avatar);
    // Unknown on either side means hidden: an avatar without an owner is hidden even from a
    // signed-in viewer.
    if (owner.isEmpty() || !viewerId || viewerId->isEmpty()) return true;
    return *viewerId != owner;
}

bool AvatarPrivacy::isPermissionDenied(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const platform::cloud::CloudException &e) {
        // The same code from a service other than the database gives false.
        return e.service() == platform::cloud::CloudService::Database && e.code() == u"permission-denied";
    } catch (...) {
    }
    return false;
}

bool AvatarPrivacy::privateProfileFlagOn(const CloudMap *features) {
    if (!features) return false;
    const CloudValue *flag = features->find(QStringLiteral("private_profile"));
    return flag && *flag == CloudValue(true);
}

QCoro::Task<bool> AvatarPrivacy::privateProfileSupported() {
    const auto cache = platform::Registry::instance().obtain<FeatureCache>();
    const platform::Timestamp now = platform::now();
    // The age test is strict: an answer 299 s old is reused, one exactly 300 s old is read again.
    if (cache->readAt && now.micros() - cache->readAt->micros() < FeatureCacheMicros) {
        const bool cached = cache->answer;
        co_return cached;
    }
    bool answer = false;
    try {
        if (platform::cloud::CloudDb *db = AppCloud::db()) {
            auto reading = db->doc(QStringLiteral("site_config/app_features")).get();
            const auto doc = co_await std::move(reading);
            const CloudMap data = doc.data();
            answer = privateProfileFlagOn(doc.exists() ? &data : nullptr);
        }
    } catch (...) {
        answer = false;
    }
    // Written after failures too, so one failed read keeps the feature off until the 300 s run
    // out, counted from before the read began.
    cache->readAt = now;
    cache->answer = answer;
    co_return answer;
}

} // namespace qh
