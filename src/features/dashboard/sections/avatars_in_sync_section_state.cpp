/*
 * Fills the avatar strip in two passes and opens a profile or a chat from it. componentComplete()
 * first seeds the list from the cache, then starts load(), which asks the service and writes a
 * non-empty answer back under the same key. Both passes store into _avatars and emit changed(),
 * and avatarRows() builds the rows afresh from that list on each read. Descriptions are kept as
 * received and repaired only when rows are built.
 */
#include "features/dashboard/sections/avatars_in_sync_section_state.h"

#include <QDebug>
#include <QPointer>
#include <QStringDecoder>
#include <QVariantMap>
#include "features/home/current_avatar_id.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/cache/snap_cache.h"

namespace qh {

namespace {
void syncLog(const QString &text) { qDebug().noquote() << QStringLiteral("[AvatarsInSync] ") + text; }
} // namespace

AvatarsInSyncSectionState::AvatarsInSyncSectionState(QObject *parent) : QObject(parent) {}

// The flag falls before the QObject base is torn down, which is when a QPointer to this object is
// cleared; load() tests both after its waits.
AvatarsInSyncSectionState::~AvatarsInSyncSectionState() { _shown = false; }

void AvatarsInSyncSectionState::componentComplete() {
    seedFromCache();
    platform::fireAndForget(load(), QStringLiteral("[AvatarsInSync]"));
}

// The key is worked out once and kept, so the entry load() writes is the one seedFromCache() read,
// even if the current avatar changes in between. With avatar "a1" it is "dash:nearby_avatars:a1".
QString AvatarsInSyncSectionState::cacheKey() {
    if (!_cacheKey) {
        auto home = platform::Registry::instance().tryFind<HomeController>();
        const std::optional<QString> id = home ? home->currentAvatarIdSync() : std::nullopt;
        _cacheKey = KeyPrefix + id.value_or(QStringLiteral("null"));
    }
    return *_cacheKey;
}

void AvatarsInSyncSectionState::seedFromCache() {
    const std::optional<QList<Json>> cached = SnapCache::readList(cacheKey());
    // With nothing usable cached, _loading stays true until load() finishes.
    if (!cached || cached->isEmpty()) return;
    // Entries are parsed into a local list, so a failure halfway leaves _avatars and _loading
    // untouched.
    QList<RecommendedAvatar> seeded;
    try {
        for (const Json &item : *cached) seeded << RecommendedAvatar::fromJson(item);
    } catch (const std::exception &) {
        return;  // one unreadable entry: the whole list is ignored
    }
    _avatars = std::move(seeded);
    _loading = false;
    emit changed();
}

QCoro::Task<> AvatarsInSyncSectionState::load() {
    // The object can be destroyed while the coroutine waits. After each wait self is tested first,
    // since _shown may be read only while the object exists.
    QPointer self(this);
    const QString key = cacheKey();
    auto resolving = currentAvatarIdOrNone(QStringLiteral("[AvatarsInSync] Could not get avatar from HomeController: "));
    const std::optional<QString> avatarId = co_await std::move(resolving);
    if (!self || !_shown) co_return;
    try {
        AvatarRecommendationService client;
        auto asking = client.getRecommendations(avatarId, Limit);
        const AvatarRecommendationsResponse answer = co_await std::move(asking);
        if (!self || !_shown) co_return;
        // An empty answer is stored only over an empty list: with 5 cached avatars shown and 0
        // received, the 5 stay.
        if (!answer.avatars.isEmpty() || _avatars.isEmpty()) _avatars = answer.avatars;
        _loading = false;
        emit changed();
        // The test is on the answer, not on _avatars, so rows kept from the cache are not written
        // back as if they were new.
        if (!answer.avatars.isEmpty()) {
            QList<Json> items;
            for (const RecommendedAvatar &a : answer.avatars) items << a.toCacheJson();
            SnapCache::writeList(key, items);
        }
    } catch (const std::exception &e) {
        syncLog(QStringLiteral("Failed to load recommendations: ") + QString::fromUtf8(e.what()));
        // A failure ends the loading state but keeps seeded rows. The exception may also arrive
        // after the object is gone, hence the same test before touching members.
        if (self && _shown) {
            _loading = false;
            emit changed();
        }
    }
}

// A missing score or verified mark becomes an invalid QVariant, which keeps "unknown" apart from a
// real 0 or false.
QVariantList AvatarsInSyncSectionState::avatarRows() const {
    QVariantList out;
    for (const RecommendedAvatar &a : _avatars)
        out << QVariantMap{{QStringLiteral("avatarId"), a.id},
                           {QStringLiteral("name"), a.name},
                           {QStringLiteral("imageUrl"), a.imageUrl},
                           {QStringLiteral("description"), decodeEmotions(a.description)},
                           {QStringLiteral("userId"), a.userId},
                           {QStringLiteral("matchScore"), a.matchScore ? QVariant(*a.matchScore) : QVariant()},
                           {QStringLiteral("verified"), a.verified ? QVariant(*a.verified) : QVariant()}};
    return out;
}

// True means that navigation was started, not that the page has opened; with either id empty
// nothing is pushed.
bool AvatarsInSyncSectionState::openProfile(const QString &avatarId, const QString &userId) {
    if (userId.isEmpty() || avatarId.isEmpty()) {
        qDebug().noquote() << QStringLiteral("❌ [AVATAR DRAWER NAV] Cannot navigate - userId or avatarId is empty");
        return false;
    }
    const QVariantMap arguments{{QStringLiteral("transition"), QStringLiteral("fade")},
                                {QStringLiteral("userId"), userId},
                                {QStringLiteral("avatarId"), avatarId}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), arguments), QStringLiteral("[AvatarsInSync] profile"));
    return true;
}

void AvatarsInSyncSectionState::startChat(int index) {
    // The index refers to the list as it is now, which load() may have replaced since the rows
    // were read.
    if (index < 0 || index >= _avatars.size()) return;
    const RecommendedAvatar &a = _avatars.at(index);
    // The card carries the description as received, not repaired.
    const QVariantMap card{{QStringLiteral("id"), a.id},
                           {QStringLiteral("name"), a.name},
                           {QStringLiteral("imageUrl"), a.imageUrl},
                           {QStringLiteral("description"), a.description},
                           {QStringLiteral("userId"), a.userId}};
    const QVariantMap arguments{{QStringLiteral("avatar"), card}, {QStringLiteral("startWithAvatar"), true}, {QStringLiteral("isAvatarMode"), true}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"), arguments), QStringLiteral("[AvatarsInSync] chat"));
}

// Turns each character back into one byte and reads the bytes as UTF-8. For example the two
// characters "Ã©" are units 195 and 169, the UTF-8 bytes of "é", so they come back as that one
// letter.
QString AvatarsInSyncSectionState::decodeEmotions(const QString &text) {
    if (text.isEmpty()) return text;
    bool leadByte = false;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar unit : text) {
        // A unit above 255 cannot stand for one byte, so the text was not mangled this way. Emoji
        // that arrived intact end here, as their surrogate units are far above 255.
        if (unit.unicode() > 255) return text;
        // Multi-byte UTF-8 sequences start with a byte of 192 or more; 128 to 191 only continue
        // one. Without a start byte, as in plain ASCII, there is nothing to repair.
        if (unit.unicode() >= 192) leadByte = true;
        bytes.append(static_cast<char>(unit.unicode()));
    }
    if (!leadByte) return text;
    // Only bytes that are valid UTF-8 as a whole were mangled; "Café" as Latin-1 stays as it is.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() converts lazily, when its result is assigned to a QString. The named type matters:
    // hasError() means something only after that conversion has run.
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError()) return text;
    return decoded;
}

} // namespace qh
