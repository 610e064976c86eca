/*
 * Works out whose avatar a profile page shows, whether the viewer is a guest on it and may see it,
 * then loads its texts, pictures and counts. A load runs in stages from the signed-in user's own
 * avatar to owner, target, privacy, avatar document and counts, as each stage builds on the
 * results before it. Loads may overlap: each takes a generation number and gives up after an await
 * once a newer load, another account or the object's destruction has overtaken it. Two live
 * subscriptions, for followers and follow status, run beside the loads and are kept while the
 * avatar stays the same. The own profile is also seeded from a cache record, which must happen
 * before the first load, and the user's actions start from the fields the load left behind.
 */
#include "features/profile/profile_screen_state.h"

#include "base/state/app_state_service.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "features/home/home_controller.h"
#include "features/music/music_hero_palette.h"
#include "features/music/side_menu_routing.h"
#include "features/settings/account/avatar_detail_controller.h"
#include "features/profile/engagement_totals.h"
#include "platform/os/share_sheet.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "core/cards/avatar_card.h"
#include "services/avatar/avatar_privacy.h"
#include "services/presence/avatar_chat_service.h"
#include "services/avatar/avatar_social_service.h"
#include "services/cache/snap_cache.h"
#include "services/reach/block_service.h"
#include "kit/controls/custom_toast.h"
#include "widgets/zq_toast.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

const QUrl kProfileAskDialog(QStringLiteral("qrc:/Quarnhold/features/characters/StoryAskDialog.qml"));
const QUrl kProfileReasonSheet(QStringLiteral("qrc:/Quarnhold/features/profile/ReportReasonSheet.qml"));

// Without noquote, QDebug would put quotes round every QString in these lines.
QDebug profileLine() { return qDebug().noquote(); }

// Empty when there is no auth service or nobody is signed in. ProfileScreenState::current()
// compares this value, so signing out counts as a change of account.
QString profileSignedInUid() {
    cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// Only builds the query; callers add limit(1).get() or count() to run it.
cloud::Query profileOfAvatar(cloud::CloudDb &db, const QString &collection, const QString &avatarId) {
    return db.collection(collection).where(cloud::FieldPath(QStringLiteral("avatarId")), QStringLiteral("=="), cloud::CloudValue(avatarId));
}

// A missing key and a value that is not a string both give an empty text, so an "id" stored as the
// number 42 reads as no id at all.
QString profileTextOf(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// An absent map counts as having nothing, so callers can pass an optional own avatar without
// testing it first.
bool profileHasNonEmpty(const std::optional<Json> &map, std::string_view key) { return map && !profileTextOf(*map, key).isEmpty(); }

// One decimal, always shown; whole numbers round halves away from zero.
QString profileOneDecimal(double x) { return QString::number(std::round(x * 10) / 10, 'f', 1); }
// Going through qint64 keeps QString::number off its floating-point format, which switches to
// exponents for large values.
QString profileWhole(double x) { return QString::number(static_cast<qint64>(std::round(x))); }

} // namespace

// What a load was started for. It is copied by value into each coroutine, and its share of the
// alive flag outlasts the screen state, so the flag can still be read after the object is gone.
struct ProfileScreenState::Check {
    int generation;
    QString uid;
    std::shared_ptr<bool> alive;
};

ProfileScreenState::ProfileScreenState(QObject *parent) : QObject(parent) {}

// The flag itself lives on in the Check copies held by suspended loads, which read false from here
// on.
ProfileScreenState::~ProfileScreenState() { *_alive = false; }

ProfileScreenState::Check ProfileScreenState::check() const { return Check{_loadGeneration, profileSignedInUid(), _alive}; }

// The flag comes first because the generation is a member and may be read only while the object
// exists. Comparing the uid makes a load stale when the account changes, even if no newer load has
// started.
bool ProfileScreenState::current(const Check &c) const {
    return *c.alive && c.generation == _loadGeneration && c.uid == profileSignedInUid();
}

// Until this runs the setters only store their values, so setting both inputs while QML builds the
// object leads to one load instead of several.
void ProfileScreenState::componentComplete() {
    _started = true;
    // The person's own profile is a main screen: a warm start comes back to it.
    if (ownProfile()) AppStateService::saveLastScreen(QStringLiteral("profile"));
    // Must come before reload(): a cached name is what stops loadProfileData from raising the
    // loading flag over content that can already be shown.
    seedFromCache();
    // Without a registered HomeController the profile still loads, but does not hear of avatar
    // changes. ownProfile() is asked when the signal arrives, so it reflects the inputs of that
    // moment.
    if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
        // The current avatar moved: the own profile follows it.
        connect(home.get(), &HomeController::avatarVersionChanged, this, [this] { if (ownProfile()) reload(); });
    }
    reload();
}

// Setting the same id again does nothing, which spares a needless reload.
void ProfileScreenState::setUserIdInput(const QString &id) {
    if (id == _userIdInput) return;
    _userIdInput = id;
    emit inputsChanged();
    if (_started) {
        profileLine() << QStringLiteral("🔄 [PROFILE] Avatar/User changed, reloading profile data");
        reload();
    }
}

// When both inputs change one after the other, two loads start; the second raises the generation,
// so the first drops out at its next check.
void ProfileScreenState::setAvatarIdInput(const QString &id) {
    if (id == _avatarIdInput) return;
    _avatarIdInput = id;
    emit inputsChanged();
    if (_started) {
        profileLine() << QStringLiteral("🔄 [PROFILE] Avatar/User changed, reloading profile data");
        reload();
    }
}

// May be called while another load is running, as the newest one wins. loadProfileData logs its
// own failures, so nobody has to wait for the task.
void ProfileScreenState::reload() { platform::fireAndForget(loadProfileData(), QStringLiteral("[PROFILE] load")); }

// Only the own profile has a key. With nullopt both seedFromCache and writeCache do nothing, which
// keeps other people's profiles out of the own record.
std::optional<QString> ProfileScreenState::cacheKey() const {
    if (ownProfile()) return CacheKey;
    return std::nullopt;
}

// The live count wins once the subscription has delivered one. Before that, or when the document
// has no count, the number from the last load is shown.
QString ProfileScreenState::followersText() const {
    return QString::number(!_avatarId.isEmpty() && _liveFollowers ? *_liveFollowers : _followers);
}

// Empty means no button: while loading, and for a guest as long as the avatar has no name to start
// a chat with.
QString ProfileScreenState::topAction() const {
    if (_isLoading) return {};
    if (!_isGuest) return QStringLiteral("settings");
    return _avatarName.isEmpty() ? QString() : QStringLiteral("chat");
}

// An exception in any stage skips the remaining ones and lands in the catch at the end. A load
// that is still current then clears the loading flag all the same, so a failure does not leave the
// page loading forever.
QCoro::Task<> ProfileScreenState::loadProfileData() {
    ++_loadGeneration;
    // Must follow the increment. If load 4 is waiting when this one makes the generation 5, load 4
    // fails its next check while this Check matches.
    const Check c = check();
    // The inputs as they were when this load started; a change starts a load of its own.
    const QString avatarInput = _avatarIdInput;
    const QString userInput = _userIdInput;
    // Tested before current(c) after each await, because current() is a member and needs a living
    // object.
    QPointer<ProfileScreenState> self(this);
    profileLine() << QStringLiteral("🟦 [PROFILE] Starting profile data load...");
    // The loading state is raised only while there is no name to show; a reload of a filled page
    // keeps its content visible.
    if (_avatarName.isEmpty() && !_isLoading) {
        _isLoading = true;
        emit changed();
    }
    cloud::CloudDb *db = AppCloud::db();
    try {
        // Thrown rather than returned, so that a missing database also passes through the common
        // ending that clears the loading flag.
        if (!db) throw std::runtime_error("no database");
        // The own current avatar.
        QString ownId;
        std::optional<Json> ownMap;
        if (!c.uid.isEmpty()) {
            // Becomes true only when the controller has answered. "No avatar" is an answer too and
            // is not checked again, whereas a missing controller or an exception leads to the read
            // of the user document below.
            bool asked = false;
            if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
                try {
                    QCoro::Task<std::optional<Json>> reading = home->getCurrentAvatar(false);
                    const std::optional<Json> avatar = co_await std::move(reading);
                    asked = true;
                    if (avatar && avatar->is_object()) {
                        ownMap = *avatar;
                        ownId = profileTextOf(*avatar, "id");
                    }
                } catch (const std::exception &) {
                    asked = false;
                }
                if (!self || !current(c)) co_return;
            }
            if (!asked) {
                const cloud::DocumentSnapshot user = co_await db->doc(QStringLiteral("users/") + c.uid).get();
                if (!self || !current(c)) co_return;
                if (user.exists()) {
                    const std::optional<cloud::CloudValue> avatar = user.get(cloud::FieldPath(QStringLiteral("currentAvatar")));
                    if (avatar && avatar->isMap()) {
                        ownMap = cloud::toJson(avatar->toMap());
                        ownId = profileTextOf(*ownMap, "id");
                    }
                }
            }
        }

        // The owner of the target.
        QString target = avatarInput;
        // With only an avatar id given, the owner must be looked up. A given user id is taken as
        // it is, and with neither input the owner is the signed-in user.
        if (!target.isEmpty() && userInput.isEmpty()) {
            try {
                const cloud::DocumentSnapshot doc = co_await db->doc(QStringLiteral("avatars/") + target).get();
                if (!self || !current(c)) co_return;
                if (doc.exists()) {
                    const Json data = cloud::toJson(doc.data());
                    _ownerUserId = json::firstText(data, {"userId", "ownerId"});
                    profileLine() << QStringLiteral("🟦 [PROFILE] Found userId from avatar doc: ") + _ownerUserId;
                }
            } catch (const cloud::CloudException &e) {
                // Only a denied permission is read as a private profile; other cloud errors go
                // straight to the outer catch. The flag is set before rethrowing because that
                // catch uses it to leave an expected refusal out of the log.
                if (e.code() != cloud::codes::PermissionDenied) throw;
                if (!self || !current(c)) co_return;
                _privateHidden = true;
                emit changed();
                throw;
            }
            // Second source for the owner: a journal entry of the avatar carries its "userId", and
            // one entry is enough.
            if (_ownerUserId.isEmpty()) {
                const cloud::QuerySnapshot journals = co_await profileOfAvatar(*db, QStringLiteral("journals"), target).limit(1).get();
                if (!self || !current(c)) co_return;
                if (!journals.docs().empty()) {
                    _ownerUserId = profileTextOf(cloud::toJson(journals.docs().front().data()), "userId");
                    profileLine() << QStringLiteral("🟦 [PROFILE] Found userId from journal: ") + _ownerUserId;
                }
            }
        } else {
            // Signed out with no inputs, this stays empty, and so does the target; the load then
            // skips the avatar and the counts.
            _ownerUserId = !userInput.isEmpty() ? userInput : c.uid;
        }

        // The target of an owner.
        if (target.isEmpty() && !_ownerUserId.isEmpty()) {
            // For the signed-in user the current avatar is already known, which saves reading the
            // user document again.
            if (c.uid == _ownerUserId && ownMap) {
                target = ownId;
            } else {
                const cloud::DocumentSnapshot user = co_await db->doc(QStringLiteral("users/") + _ownerUserId).get();
                if (!self || !current(c)) co_return;
                if (user.exists()) {
                    const std::optional<cloud::CloudValue> avatar = user.get(cloud::FieldPath(QStringLiteral("currentAvatar")));
                    // A missing or null "currentAvatar" is allowed and leaves the target empty. A
                    // value of any other type ends the load as an error.
                    if (avatar && !avatar->isNull() && !avatar->isMap()) throw std::runtime_error("currentAvatar is not a map");
                    if (avatar && avatar->isMap()) target = profileTextOf(cloud::toJson(avatar->toMap()), "id");
                }
            }
        }

        // Guest.
        if (c.uid.isEmpty()) _isGuest = true;
        else if (_ownerUserId != c.uid) _isGuest = true;
        else _isGuest = !target.isEmpty() && target != ownId;
        // The guest state is settled here, and it goes by avatar, not just by account: someone
        // whose current avatar is a1 is a guest on their own a2 as well. Signed out, everyone is a
        // guest.
        profileLine() << QStringLiteral("🟦 [PROFILE] My Avatar: ") + ownId + QStringLiteral(", Target Avatar: ") + target +
                      QStringLiteral(", Is Guest: ") + (_isGuest ? QStringLiteral("true") : QStringLiteral("false"));

        // Privacy.
        if (!target.isEmpty() && _isGuest) {
            // Asked only for guests, and before the page takes over any field of the avatar.
            const bool hidden = co_await privateHiddenFromMe(target, c.uid);
            if (!self || !current(c)) co_return;
            if (hidden != _privateHidden) {
                _privateHidden = hidden;
                emit changed();
            }
            // Skips the avatar and the counts. The catch below recognises the text "private" by
            // comparison, so the two places must change together.
            if (hidden) throw std::runtime_error("private");
        } else if (_privateHidden) {
            // Clears the flag a hidden profile left behind when the page moves on to the own
            // profile or to no target.
            _privateHidden = false;
            emit changed();
        }

        // The avatar.
        if (!target.isEmpty()) {
            // The id stands in for the name until the document arrives. When the same avatar is
            // reloaded its name stays, so it does not flicker to the id.
            if (target != _avatarId || _avatarName.isEmpty()) _avatarName = target;
            _avatarId = target;
            // _avatarId has to be set before anything below starts, since loadAvatarDoc and the
            // counts work on it. Both watch calls return at once for an avatar already watched, so
            // reloads keep their subscriptions.
            watchAvatar(target);
            if (_isGuest) watchFollow(target);
            emit changed();
            // The own map may be passed only when the page shows the user's current avatar;
            // loadAvatarDoc prefers its values and would otherwise put the wrong name and pictures
            // on the page.
            const bool passOwn = c.uid == _ownerUserId && target == ownId;
            const std::optional<Json> passed = passOwn ? ownMap : std::nullopt;
            auto loading = loadAvatarDoc(c, _avatarId, passed);
            co_await std::move(loading);
        } else {
            profileLine() << QStringLiteral("🔴 [PROFILE] No target avatar ID found");
        }

        // Counts.
        if (!self || !current(c)) co_return;
        // The two counts run side by side. Unpublished songs are counted only on the own profile,
        // as they come from the owner's user collection.
        if (!_ownerUserId.isEmpty()) {
            std::vector<QCoro::Task<>> counting;
            counting.push_back(publishedCounts(c));
            if (!_isGuest) counting.push_back(unpublishedCounts(c, _ownerUserId));
            auto both = platform::whenAll(std::move(counting));
            co_await std::move(both);
            if (!self) co_return;
        }
        profileLine() << QStringLiteral("✅ [PROFILE] Profile data loaded successfully") << _publishedSongs << _publishedLoops
               << _unpublishedSongs << 0;
    } catch (const std::exception &e) {
        // Uses the shared flag because the exception may surface after the object has been
        // destroyed.
        if (!*c.alive) co_return;
        if (std::string_view(e.what()) != "private" && !_privateHidden)
            profileLine() << QStringLiteral("🔴 [PROFILE] Error loading profile data: ") + QString::fromUtf8(e.what());
    }
    // A load that was overtaken must leave the loading flag alone, because it now belongs to the
    // newer one.
    if (!*c.alive || !current(c)) co_return;
    _isLoading = false;
    // Also reached after a failed load; writeCache itself refuses a profile without a key or a
    // name.
    writeCache();
    emit changed();
}

// True means hidden. A missing database, a missing document and errors other than a denied
// permission all answer false. It takes its arguments by value and touches no member, so it can
// finish even when the page is gone.
QCoro::Task<bool> ProfileScreenState::privateHiddenFromMe(QString avatarId, QString viewer) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return false;
    try {
        const cloud::DocumentSnapshot doc = co_await db->doc(QStringLiteral("avatars/") + avatarId).get();
        if (!doc.exists()) co_return false;
        // A signed-out viewer is passed as no viewer, not as one with an empty id.
        const std::optional<QString> who = viewer.isEmpty() ? std::nullopt : std::optional<QString>(viewer);
        const bool hidden = AvatarPrivacy::privateProfileHiddenFrom(&doc.data(), who);
        co_return hidden;
    } catch (const cloud::CloudException &e) {
        // A refused read is itself the answer: the store does not let this viewer see the avatar.
        co_return e.code() == cloud::codes::PermissionDenied;
    } catch (const std::exception &) {
        co_return false;
    }
}

// Fills the avatar's fields from its document, with the own map taking precedence where it is
// given. Errors are logged and not passed on, so the caller goes on to the counts.
QCoro::Task<> ProfileScreenState::loadAvatarDoc(Check c, QString id, std::optional<Json> own) {
    if (id.isEmpty() || id == QLatin1String("User")) co_return;
    QPointer<ProfileScreenState> self(this);
    // Besides the Check, the page must still show the avatar this read was for.
    auto live = [&] { return self && current(c) && _avatarId == id; };
    cloud::CloudDb *db = AppCloud::db();
    try {
        const cloud::DocumentSnapshot doc = co_await db->doc(QStringLiteral("avatars/") + id).get();
        if (!live()) co_return;
        profileLine() << QStringLiteral("🟦 [PROFILE] Avatar doc exists: ") << doc.exists();
        if (doc.exists()) {
            const Json data = cloud::toJson(doc.data());
            // The own value is used only when it is not empty: an own name of "" with "Luna" in
            // the document gives "Luna".
            auto pick = [&](std::string_view key) { return profileHasNonEmpty(own, key) ? profileTextOf(*own, key) : profileTextOf(data, key); };
            _avatarName = pick("name");
            if (_avatarName.isEmpty()) _avatarName = id;
            _avatarImageUrl = pick("imageUrl");
            _coverImageUrl = profileHasNonEmpty(own, "coverImageUrl") ? profileTextOf(*own, "coverImageUrl")
                                                               : json::firstText(data, {"coverImageUrl", "cover_image_url"});
            // Taken from the document alone. A missing or unreadable position gives the fallback,
            // so a previous avatar's position does not carry over.
            _coverPosition = CoverPosition::parse(doc.data().find(QStringLiteral("coverPosition"))).value_or(CoverPosition::fallback());
            // Here the presence of the key decides, not its content: a description the user has
            // emptied stays empty instead of bringing back the document's older text.
            _avatarDescription = own && json::member(*own, "description") ? profileTextOf(*own, "description") : profileTextOf(data, "description");
            // Both picture URLs must be set by now, because the picture tasks compare against them
            // when their downloads finish.
            applyPictures(c);
            // For now the document's figure; publishedCounts runs after this method and replaces
            // it with a counted one.
            _totalSongs = asInt(json::member(data, "totalSongs"));
            _totalPlays = asInt(json::member(data, "totalPlays"));
            _totalLikes = asInt(json::member(data, "totalLikes"));
            _followers = asInt(json::member(data, "followersCount"));
            emit changed();
            profileLine() << QStringLiteral("🔵 [PROFILE] Calculating fresh stats asynchronously in background...");
            // Captures by value because the totals may arrive long after this coroutine and its
            // locals are gone. A result for an avatar no longer shown is dropped.
            auto applyTotals = [self, c, id](const EngagementTotals &t) {
                if (!self || !self->current(c) || self->_avatarId != id) return;
                // "Songs" counts the avatar's songs, as its Music tab lists them, not all its content.
                self->_totalPlays = t.plays;
                self->_totalLikes = t.likes;
                emit self->changed();
            };
            auto stillCurrent = [self, c] { return self && self->current(c); };
            // Not awaited, so the page appears with the document's totals and is updated when the
            // calculated ones are ready.
            platform::fireAndForget(ProfileEngagement::instance().calculate(id, stillCurrent, applyTotals),
                                    QStringLiteral("[PROFILE] totals"));
        } else if (own) {
            // Without a document the own map is the only source, and it is used for names, texts
            // and pictures; the totals and the follower count stay as they were.
            _avatarName = profileTextOf(*own, "name");
            if (_avatarName.isEmpty()) _avatarName = id;
            _avatarImageUrl = profileTextOf(*own, "imageUrl");
            _coverImageUrl = profileTextOf(*own, "coverImageUrl");
            _avatarDescription = profileTextOf(*own, "description");
            applyPictures(c);
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        profileLine() << QStringLiteral("🔴 [PROFILE] Error loading avatar doc: ") + QString::fromUtf8(e.what());
    }
    // Also reached after a failed read, hence the repeated check before any member is used.
    if (!live()) co_return;
    if (!_isGuest) {
        AvatarSocialService social(db);
        // Held in a local first, since the object may be gone or show another avatar by the time
        // the answer comes.
        const int following = co_await social.getFollowingCount();
        if (!live()) co_return;
        _following = following;
    }
    emit changed();
}

// Both tasks run on their own, so a slow picture does not hold up the texts. Each receives its URL
// as a copy and later checks that this URL is still the one shown.
void ProfileScreenState::applyPictures(const Check &c) {
    platform::fireAndForget(paintHalo(c, _avatarImageUrl), QStringLiteral("[PROFILE] halo"));
    platform::fireAndForget(measureCover(_coverImageUrl), QStringLiteral("[PROFILE] cover"));
}

namespace {

// Gives nullopt for an unsuccessful status, an empty body and data that is not a readable image,
// so callers have one failure case to handle.
QCoro::Task<std::optional<QImage>> profilePicture(QString url) {
    auto getting = platform::net::get(QUrl(url), std::chrono::seconds(15));
    const platform::net::Response r = co_await std::move(getting);
    if (!r.isSuccess() || r.body.isEmpty()) co_return std::nullopt;
    QImage image = QImage::fromData(r.body);
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

// Sets the two halo colours. No picture gives the default pair, faded; a readable picture gives
// colours of its own at the same 0.5 and 0.2 opacity.
QCoro::Task<> ProfileScreenState::paintHalo(Check c, QString pictureUrl) {
    const std::pair<QColor, QColor> fallback{QColor::fromRgb(0x7C4DFF), QColor::fromRgb(0x00E5FF)};
    if (pictureUrl.isEmpty()) {
        _halo = std::pair(withAlpha(fallback.first, 0.5), withAlpha(fallback.second, 0.2));
        emit changed();
        co_return;
    }
    QPointer<ProfileScreenState> self(this);
    const std::optional<QImage> image = co_await profilePicture(pictureUrl);
    // Downloads can finish out of order. Comparing the URL keeps a slow older picture from
    // repainting the halo of a newer one.
    if (!self || !current(c) || _avatarImageUrl != pictureUrl) co_return;
    if (!image) {
        _halo = fallback;  // the same halo at full strength says the picture could not be read
        emit changed();
        co_return;
    }
    const MusicHeroPalette::Colours p = MusicHeroPalette::extract(*image, 16);
    // Each colour falls back step by step, here from vibrant to dominant to the default, so the
    // halo has two colours even for a picture with few usable swatches.
    const QColor primary = p.vibrant.value_or(p.dominant.value_or(fallback.first));
    const QColor secondary = p.darkMuted.value_or(p.muted.value_or(fallback.second));
    _halo = std::pair(withAlpha(primary, 0.5), withAlpha(secondary, 0.2));
    emit changed();
}

// Estimates how bright the cover is, for choosing a foreground that reads on it. It takes no
// Check: the comparison of the URL after the download is what discards outdated results.
QCoro::Task<> ProfileScreenState::measureCover(QString coverUrl) {
    if (coverUrl.isEmpty()) {
        // Signals only when there was a value to clear, so pages without a cover cause no needless
        // updates.
        if (_coverLuminance) {
            _coverLuminance.reset();
            emit changed();
        }
        co_return;
    }
    QPointer<ProfileScreenState> self(this);
    const std::optional<QImage> image = co_await profilePicture(coverUrl);
    if (!self || _coverImageUrl != coverUrl) co_return;
    if (!image) {
        profileLine() << QStringLiteral("⚠️ [PROFILE] Failed to analyze cover contrast: the picture could not be read");
        // Unknown again, so that the brightness of an earlier cover does not decide the foreground
        // on this one.
        _coverLuminance.reset();
        emit changed();
        co_return;
    }
    const MusicHeroPalette::Colours p = MusicHeroPalette::extract(*image, 20);
    // A plain mean over the swatches that were found, not weighted by their area: luminances of
    // 0.8, 0.6 and 0.1 give 0.5.
    double sum = 0;
    int n = 0;
    for (const auto &colour : {p.dominant, p.vibrant, p.muted, p.lightVibrant, p.darkVibrant, p.lightMuted, p.darkMuted})
        if (colour) {
            sum += relativeLuminance(*colour);
            ++n;
        }
    // Without a swatch the mean would be a division of zero by zero.
    if (n == 0) co_return;
    _coverLuminance = sum / n;
    emit changed();
}

// Asks the store for the number of matches instead of fetching the documents. A failure is logged
// and leaves the earlier numbers in place.
QCoro::Task<> ProfileScreenState::publishedCounts(Check c) {
    if (_avatarId.isEmpty() || _avatarId == QLatin1String("User")) {
        profileLine() << QStringLiteral("⚠️ [PROFILE] No avatar ID, skipping published counts");
        co_return;
    }
    QPointer<ProfileScreenState> self(this);
    cloud::CloudDb *db = AppCloud::db();
    try {
        std::vector<QCoro::Task<std::int64_t>> counts;
        counts.push_back(profileOfAvatar(*db, QStringLiteral("music"), _avatarId).count());
        counts.push_back(profileOfAvatar(*db, QStringLiteral("videos"), _avatarId).count());
        auto counted = platform::whenAll(std::move(counts));
        const std::vector<std::int64_t> n = co_await std::move(counted);
        if (!self || !current(c)) co_return;
        // The results stand in the order the tasks were pushed: music first, then videos. Adding a
        // count in between shifts these positions.
        _publishedSongs = n.at(0);
        _publishedLoops = n.at(1);
        // Overrides the "totalSongs" that loadAvatarDoc took from the document, so the two figures
        // for songs agree.
        _totalSongs = _publishedSongs;
        emit changed();
    } catch (const std::exception &e) {
        if (!self) co_return;
        profileLine() << QStringLiteral("🔴 [PROFILE] Error loading published counts: ") + QString::fromUtf8(e.what());
    }
}

// The songs sit in a list inside each music document, so the documents have to be read and their
// entries counted here. One with three songs, one of them published, adds two.
QCoro::Task<> ProfileScreenState::unpublishedCounts(Check c, QString owner) {
    QPointer<ProfileScreenState> self(this);
    cloud::CloudDb *db = AppCloud::db();
    try {
        const cloud::QuerySnapshot music = co_await db->collection(QStringLiteral("users/") + owner + QStringLiteral("/music")).get();
        if (!self || !current(c)) co_return;
        qint64 n = 0;
        for (const cloud::DocumentSnapshot &doc : music.docs()) {
            const Json data = cloud::toJson(doc.data());
            const Json *songs = json::member(data, "songs");
            // A document without a proper "songs" list is skipped and does not spoil the count of
            // the others.
            if (!songs || !songs->is_array()) continue;
            for (const Json &song : *songs)
                if (song.is_object() && !json::isTrue(song, "isPublished")) ++n;
        }
        // Assigned only when everything is counted. No signal is sent here, as loadProfileData
        // emits changed when it ends.
        _unpublishedSongs = n;
    } catch (const std::exception &e) {
        if (!self) co_return;
        profileLine() << QStringLiteral("🔴 [PROFILE] Error loading unpublished counts: ") + QString::fromUtf8(e.what());
    }
}

QRectF ProfileScreenState::coverFrame(qreal pictureWidth, qreal pictureHeight, qreal boxWidth, qreal boxHeight) const {
    return _coverPosition.frame(QSizeF(pictureWidth, pictureHeight), QSizeF(boxWidth, boxHeight));
}

// Shows the own profile as it was last stored while the real load is under way. Halo, cover
// position and the play and like totals are not in the record and appear with the load.
void ProfileScreenState::seedFromCache() {
    const std::optional<QString> key = cacheKey();
    if (!key) return;
    const std::optional<Json> record = SnapCache::read(*key);
    if (!record || !record->is_object()) return;
    _avatarId = profileTextOf(*record, "avatarId");
    _avatarName = profileTextOf(*record, "avatarName");
    _avatarImageUrl = profileTextOf(*record, "avatarImageUrl");
    _coverImageUrl = profileTextOf(*record, "coverImageUrl");
    _avatarDescription = profileTextOf(*record, "avatarDescription");
    _followers = asInt(json::member(*record, "followers"));
    _following = asInt(json::member(*record, "following"));
    _publishedSongs = asInt(json::member(*record, "publishedSongs"));
    _publishedLoops = asInt(json::member(*record, "publishedLoops"));
    _unpublishedSongs = asInt(json::member(*record, "unpublishedSongs"));
    // A name is enough to count as loaded, and the load that follows then keeps the loading flag
    // down.
    if (!_avatarName.isEmpty()) _isLoading = false;
    emit changed();
}

// The keys must match those in seedFromCache. Without a name nothing is written, so a first load
// that failed does not replace a good record with an empty one.
void ProfileScreenState::writeCache() {
    const std::optional<QString> key = cacheKey();
    if (!key || _avatarName.isEmpty()) return;
    Json record = Json::object();
    record["avatarId"] = _avatarId.toStdString();
    record["avatarName"] = _avatarName.toStdString();
    record["avatarImageUrl"] = _avatarImageUrl.toStdString();
    record["coverImageUrl"] = _coverImageUrl.toStdString();
    record["avatarDescription"] = _avatarDescription.toStdString();
    record["followers"] = _followers;
    record["following"] = _following;
    record["publishedSongs"] = _publishedSongs;
    record["publishedLoops"] = _publishedLoops;
    record["unpublishedSongs"] = _unpublishedSongs;
    record["unpublishedLoops"] = 0;
    SnapCache::write(*key, record);
}

// Returning early for the same id keeps the subscription and its last count through reloads.
void ProfileScreenState::watchAvatar(const QString &id) {
    if (id == _watchedAvatar) return;
    _watchedAvatar = id;
    // Dropped at once, so the previous avatar's followers are not shown while the first snapshot
    // is on its way.
    _liveFollowers.reset();
    cloud::CloudDb *db = AppCloud::db();
    if (!db || id.isEmpty()) {
        _avatarStream = {};
        return;
    }
    QPointer<ProfileScreenState> self(this);
    _avatarStream = db->doc(QStringLiteral("avatars/") + id).onSnapshot([self, id](const cloud::DocumentSnapshot &doc) {
        // An event of the earlier subscription may still arrive after the avatar has changed; the
        // id captured here tells it apart.
        if (!self || self->_watchedAvatar != id) return;
        const std::optional<cloud::CloudValue> count = doc.exists() ? doc.get(cloud::FieldPath(QStringLiteral("followersCount"))) : std::nullopt;
        // A count that cannot be read as a number falls back to the loaded one, while a missing
        // document or field clears the live count altogether.
        if (count) self->_liveFollowers = asInt(&*count, self->_followers);
        else self->_liveFollowers.reset();
        emit self->changed();
    });
}

// Follows whether the viewer follows this avatar. The status starts as false and becomes true only
// when the stream says so.
void ProfileScreenState::watchFollow(const QString &id) {
    if (id == _followWatched) return;
    _followWatched = id;
    _isFollowing = false;
    QPointer<ProfileScreenState> self(this);
    AvatarSocialService social(AppCloud::db());
    _followStream = social.followStatusStream(id, [self, id](bool following) {
        if (!self || self->_followWatched != id) return;
        self->_isFollowing = following;
        emit self->changed();
    });
}

void ProfileScreenState::toggleDescription() {
    _descriptionExpanded = !_descriptionExpanded;
    emit changed();
}

// The direction is fixed from the status at the moment of the click. The status itself is not
// touched here; the stream from watchFollow changes it.
void ProfileScreenState::toggleFollow() { platform::fireAndForget(follow(!_isFollowing), QStringLiteral("[PROFILE] follow")); }

QCoro::Task<> ProfileScreenState::follow(bool on) {
    const QString id = _avatarId;
    if (id.isEmpty()) co_return;
    QPointer<ProfileScreenState> self(this);
    AvatarSocialService social(AppCloud::db());
    bool done = false;
    if (on) done = co_await social.followAvatar(id);
    else done = co_await social.unfollowAvatar(id);
    // When the service reports failure the count stays as it is.
    if (!self || !done) co_return;
    // Adjusts the loaded count at once. The lower bound keeps an unfollow at 0 from showing -1.
    // Once a live count exists, followersText shows that one instead.
    _followers = on ? _followers + 1 : std::clamp<qint64>(_followers - 1, 0, 999999);
    emit changed();
}

QString ProfileScreenState::shareText() const {
    // The form the app's link service gives profile links; the app layer sits above this one.
    const QString host = QUrl(EnvConfig::websiteOrigin()).host().toLower();
    // Only the host of the configured origin is used, always with https. The id is encoded so that
    // it remains a single path segment: "a b/c" becomes "a%20b%2Fc".
    const QString link = QStringLiteral("https://") + host + QStringLiteral("/profile/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(_avatarId, QByteArrayLiteral("-_.!~*'()")));
    return QStringLiteral("Check out ") + _avatarName + QStringLiteral(" on Quarnhold! ") + link;
}

void ProfileScreenState::shareProfile() {
    // The toast appears only when the share call returns true; otherwise nothing more is shown
    // from here.
    if (!platform::shareText(shareText())) return;
    platform::fireAndForget(ZqToast::show(QStringLiteral("Copied to the clipboard")), QStringLiteral("[PROFILE] share"));
}

// Values other than these two are ignored.
void ProfileScreenState::safetyAction(const QString &value) {
    if (value == QLatin1String("report")) platform::fireAndForget(report(), QStringLiteral("[PROFILE] report"));
    else if (value == QLatin1String("block")) platform::fireAndForget(block(), QStringLiteral("[PROFILE] block"));
}

QCoro::Task<> ProfileScreenState::report() {
    QPointer<ProfileScreenState> self(this);
    std::optional<QString> reason;
    QVariantMap args{{QStringLiteral("title"), QStringLiteral("Report profile")}, {QStringLiteral("reasons"), reportReasons()}};
    auto asking = platform::Navigator::instance().showBottomSheet(kProfileReasonSheet, std::move(args));
    const QVariant answer = co_await std::move(asking);
    // An empty answer means that no reason was chosen, and the report ends there without a
    // message.
    if (!answer.toString().isEmpty()) reason = answer.toString();
    if (!self || !reason) co_return;
    const QString id = _avatarId;
    const bool sent = co_await BlockService::instance().reportProfile(id, *reason);
    if (!self) co_return;
    emit notice(sent ? QStringLiteral("Reported. A person will review it.") : QStringLiteral("Couldn't send the report. Please try again."),
                sent ? QStringLiteral("info") : QStringLiteral("error"));
}

QCoro::Task<> ProfileScreenState::block() {
    QPointer<ProfileScreenState> self(this);
    // Taken before the dialog opens, so that the question and the closing message speak of the
    // same name even if the page changes meanwhile.
    const QString name = nameOrThisPerson();
    QVariantMap ask{{QStringLiteral("title"), BlockService::confirmTitle(name)},
                    {QStringLiteral("message"), BlockService::confirmText()},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Block")},
                    {QStringLiteral("destructive"), true}};
    auto asking = platform::Navigator::instance().showDialog(kProfileAskDialog, std::move(ask));
    const bool confirmed = (co_await std::move(asking)).toBool();
    if (!self || !confirmed) co_return;
    const QString id = _avatarId;
    const std::optional<QString> blocked = co_await BlockService::instance().blockAvatar(id);
    if (!self) co_return;
    // On failure the page stays open, so the user can try again; it asks to be closed only after
    // the block succeeded.
    if (!blocked) {
        emit notice(QStringLiteral("Couldn't block. Please try again."), QStringLiteral("error"));
        co_return;
    }
    emit notice(name + QStringLiteral(" is blocked."), QStringLiteral("info"));
    emit closeRequested();
}

void ProfileScreenState::startChat() { platform::fireAndForget(startChatWithAvatar(), QStringLiteral("[PROFILE] chat")); }

QCoro::Task<> ProfileScreenState::startChatWithAvatar() {
    profileLine() << QStringLiteral("💬 [PROFILE] Starting chat with avatar: ") + _avatarName;
    QPointer<ProfileScreenState> self(this);
    try {
        // The same five fields are needed twice: as a card for the chat service, and as the map
        // that the chat page receives with its arguments. A field added to one probably belongs in
        // the other.
        AvatarCard card;
        card.id = _avatarId;
        card.name = _avatarName;
        card.imageUrl = _avatarImageUrl;
        card.description = _avatarDescription;
        card.userId = _ownerUserId;
        const QVariantMap cardMap{{QStringLiteral("id"), _avatarId},
                                  {QStringLiteral("name"), _avatarName},
                                  {QStringLiteral("imageUrl"), _avatarImageUrl},
                                  {QStringLiteral("description"), _avatarDescription},
                                  {QStringLiteral("userId"), _ownerUserId}};
        const AvatarChatService chats;
        auto asking = chats.getOrCreateConversation(card);
        const QVariantMap answer = co_await std::move(asking);
        if (!self) co_return;
        // The service reports a failed conversation through an "error" entry in its answer, while
        // exceptions end in the catch below. Both lead to the same snackbar.
        if (answer.contains(QStringLiteral("error"))) {
            const QString error = answer.value(QStringLiteral("error")).toString();
            profileLine() << QStringLiteral("🔴 [PROFILE] Error creating conversation: ") + error;
            showChatError(error);
            co_return;
        }
        profileLine() << QStringLiteral("💬 [PROFILE] Conversation created/found: ") + answer.value(QStringLiteral("conversationId")).toString();
        const QVariantMap arguments{{QStringLiteral("avatar"), cardMap}, {QStringLiteral("startWithAvatar"), true}, {QStringLiteral("isAvatarMode"), true}};
        platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"), arguments), QStringLiteral("[PROFILE] chat"));
    } catch (const std::exception &e) {
        profileLine() << QStringLiteral("🔴 [PROFILE] Error starting chat: ") + QString::fromUtf8(e.what());
        if (self) showChatError(QStringLiteral("Failed to start chat. Please try again."));
    }
}

void ProfileScreenState::showChatError(const QString &message) {
    // Red at 80 %; the snackbar picks the ink that reads on it.
    showBottomSnackbar(message, QStringLiteral("Error"), QColor::fromRgbF(0.957, 0.263, 0.212, 0.8));
}

void ProfileScreenState::menuSelected(const QString &item) { SideMenuRouting::open(item); }

void ProfileScreenState::openSettings() {
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/settings")), QStringLiteral("[PROFILE] settings"));
}

void ProfileScreenState::openEdit() { platform::fireAndForget(editCurrentAvatar(), QStringLiteral("[PROFILE] edit")); }

// Starts with the values on the page, so the editor has something to show even when the avatar has
// no document, and then adds the document's fields. If the read throws, the editor does not open.
QCoro::Task<> ProfileScreenState::editCurrentAvatar() {
    if (_avatarId.isEmpty()) co_return;
    QPointer<ProfileScreenState> self(this);
    try {
        auto avatar = std::make_shared<cloud::CloudMap>();
        (*avatar)[QStringLiteral("id")] = cloud::CloudValue(_avatarId);
        (*avatar)[QStringLiteral("name")] = cloud::CloudValue(_avatarName);
        (*avatar)[QStringLiteral("description")] = cloud::CloudValue(_avatarDescription);
        (*avatar)[QStringLiteral("imageUrl")] = cloud::CloudValue(_avatarImageUrl);
        (*avatar)[QStringLiteral("coverImageUrl")] = cloud::CloudValue(_coverImageUrl);
        const cloud::DocumentSnapshot doc = co_await AppCloud::db()->doc(QStringLiteral("avatars/") + _avatarId).get();
        if (!self) co_return;
        if (doc.exists())
            for (const auto &entry : doc.data()) avatar->insert(entry.first, entry.second);
        // Handed over for both callbacks. The editor may outlast this page, so the reload happens
        // only if the page still exists.
        auto again = [self] { if (self) self->reload(); };
        AvatarDetailController::open(avatar, again, again);
    } catch (const std::exception &e) {
        profileLine() << QStringLiteral("Error opening avatar edit screen: ") + QString::fromUtf8(e.what());
    }
}

void ProfileScreenState::goBack() { platform::Navigator::instance().back(); }

// Below ten of a unit one decimal is shown, above that whole numbers: 2500 gives "2.5K", 12500
// gives "13K" and 1500000 gives "1.5M". Counts under 1000, negative ones included, are printed as
// they are.
QString ProfileScreenState::formatCount(qint64 count) {
    const double x = static_cast<double>(count);
    if (count < 1000) return QString::number(count);
    if (count < 10000) return profileOneDecimal(x / 1e3) + u'K';
    if (count < 1000000) return profileWhole(x / 1e3) + u'K';
    if (count < 10000000) return profileOneDecimal(x / 1e6) + u'M';
    if (count < 1000000000) return profileWhole(x / 1e6) + u'M';
    if (count < 10000000000LL) return profileOneDecimal(x / 1e9) + u'B';
    if (count < 1000000000000LL) return profileWhole(x / 1e9) + u'B';
    // Written with <=, but the same kind of limit as above: everything below ten trillion.
    if (count <= 9999999999999LL) return profileOneDecimal(x / 1e12) + u'T';
    return profileWhole(x / 1e12) + u'T';
}

qint64 ProfileScreenState::asInt(const Json *value, qint64 fallback) {
    if (!value) return fallback;
    if (value->is_number_integer()) return value->get<qint64>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // NaN and infinity have no integer value, and converting them would be undefined.
        return std::isfinite(d) ? static_cast<qint64>(std::trunc(d)) : fallback;
    }
    if (value->is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

// Goes through JSON so that cloud values follow the same rules as the overload above.
qint64 ProfileScreenState::asInt(const cloud::CloudValue *value, qint64 fallback) {
    if (!value) return fallback;
    const Json j = value->toJson();
    return asInt(&j, fallback);
}

// Turns the reasons into plain maps that QML can read; report() passes them to the sheet as
// "reasons".
QVariantList ProfileScreenState::reportReasons() {
    QVariantList rows;
    for (const BlockService::Reason &r : BlockService::reportReasons())
        rows << QVariantMap{{QStringLiteral("key"), r.key}, {QStringLiteral("label"), r.label}};
    return rows;
}

// A luminance not yet measured counts as 0, that is, as a dark cover. Without a cover the answer
// is false whatever was measured.
bool ProfileScreenState::coverPrefersDarkForeground(const QString &coverUrl, std::optional<double> luminance) {
    return !coverUrl.isEmpty() && luminance.value_or(0) >= DarkForegroundLuminance;
}

// The WCAG relative luminance: each channel is made linear before weighting, and alpha is ignored.
// White gives 1, black 0 and pure green 0.7152, but a grey at half strength only about 0.21.
double ProfileScreenState::relativeLuminance(const QColor &colour) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace qh
