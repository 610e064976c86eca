/*
 * Keeps two lists: the one the host handed in and the one on show, which is replaced by the result
 * of each successful write. Both pass through AvatarListField::profileLinks, so the tiles are
 * built from the same kind of list whichever way it came. Adding and removing go through a busy()
 * check, then a coroutine that ends in _persist(), which alone sets and clears _saving. Links are
 * matched against a fixed table of platforms to find their key, icon and colour.
 */
#include "features/avatar_setup/inspiration_profiles_widget_state.h"

#include <QPointer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

struct PlatformRow {
    const char *key;
    const char *domain;
    const char *icon;
    QRgb color;
};

// Searched in this order; the first domain the link contains wins.
const PlatformRow Platforms[] = {
    {"instagram", "instagram.com", "camera_alt_outlined", 0xFFE1306C},
    {"tiktok", "tiktok.com", "music_note_outlined", 0xFF00F2EA},
    {"x", "x.com", "alternate_email", 0xFF1DA1F2},
    {"twitter", "twitter.com", "alternate_email", 0xFF1DA1F2},
    {"youtube", "youtube.com", "play_circle_outline", 0xFFFF0000},
    {"linkedin", "linkedin.com", "business_outlined", 0xFF0077B5},
    {"reddit", "reddit.com", "forum_outlined", 0xFFFF4500},
    {"threads", "threads.net", "chat_bubble_outline", 0xFF6B6B6B},
};

// Looks a row up by its key, not by its domain. Null means the key is not in the table, as with
// "unknown", and callers then use their own fallback.
const PlatformRow *rowOf(const QString &key) {
    for (const PlatformRow &row : Platforms)
        if (key == QLatin1String(row.key)) return &row;
    return nullptr;
}

// Wraps the plain strings in the list type of the stored field so that the host's list gets the
// same treatment as a list returned by a write.
QStringList linksOf(const QStringList &list) {
    AvatarListField::List values;
    for (const QString &link : list) values.emplace_back(link);
    return AvatarListField::profileLinks(values);
}

} // namespace

InspirationProfilesWidgetState::InspirationProfilesWidgetState(QObject *parent) : QObject(parent) {
    // The default dialog. An invalid or null answer becomes no value, while an empty text field
    // comes back as an empty string; _addProfile() ends quietly on both.
    _addDialog = []() -> QCoro::Task<std::optional<QString>> {
        auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(AddSheet)));
        const QVariant answer = co_await std::move(showing);
        if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
        co_return answer.toString().trimmed();
    };
}

void InspirationProfilesWidgetState::setAvatarId(const QString &id) {
    if (id == _avatarId) return;
    _avatarId = id;
    // Goes back to the host's list even if that list has not changed, because _profiles may hold
    // the result of a write for the previous avatar.
    _profiles = linksOf(_hostProfiles);
    emit inputsChanged();
    emit stateChanged();
}

void InspirationProfilesWidgetState::setProfiles(const QStringList &profiles) {
    if (profiles == _hostProfiles) return;
    _hostProfiles = profiles;
    _profiles = linksOf(profiles);
    emit inputsChanged();
    emit stateChanged();
}

QVariantList InspirationProfilesWidgetState::tiles() const {
    QVariantList tiles;
    for (const QString &link : _profiles) {
        const QString key = _detectPlatform(link);
        tiles << QVariantMap{{QStringLiteral("link"), link},
                             {QStringLiteral("label"), _platformLabel(key)},
                             {QStringLiteral("icon"), _platformIcon(key)},
                             {QStringLiteral("key"), key}};
    }
    return tiles;
}

QString InspirationProfilesWidgetState::_detectPlatform(const QString &link) {
    const QString lower = link.toLower();
    for (const PlatformRow &row : Platforms) {
        if (!lower.contains(QLatin1String(row.domain))) continue;
        // The former domain has its own row but is reported as "x", so both domains share one
        // label, icon and colour.
        return row.key == QLatin1String("twitter") ? QStringLiteral("x") : QString::fromLatin1(row.key);
    }
    return QStringLiteral("unknown");
}

QString InspirationProfilesWidgetState::_platformIcon(const QString &key) {
    const PlatformRow *row = rowOf(key);
    return row ? QString::fromLatin1(row->icon) : QStringLiteral("link");
}

QColor InspirationProfilesWidgetState::_platformColor(const QString &key, bool light) {
    // Threads is the one platform whose colour depends on the theme: white at 70 percent opacity
    // when light is false, its table colour otherwise.
    if (key == QLatin1String("threads") && !light) return QColor::fromRgbF(1, 1, 1, 0.7f);
    const PlatformRow *row = rowOf(key);
    return row ? QColor::fromRgba(row->color) : QColor::fromRgba(0xFF9E9E9E);
}

QString InspirationProfilesWidgetState::_platformLabel(const QString &key) {
    // A known key is its own label, so the tile reads "instagram" in lower case just as the table
    // spells it.
    return rowOf(key) ? key : QStringLiteral("Social profile");
}

void InspirationProfilesWidgetState::addProfile() {
    if (busy()) return;
    platform::fireAndForget(_addProfile(), QStringLiteral("[InspirationProfiles] add"));
}

void InspirationProfilesWidgetState::removeProfile(const QString &link) {
    if (busy()) return;
    platform::fireAndForget(_removeProfile(link), QStringLiteral("[InspirationProfiles] remove"));
}

QCoro::Task<> InspirationProfilesWidgetState::_addProfile() {
    QPointer self(this);
    auto asking = _addDialog();
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer || answer->trimmed().isEmpty()) co_return;
    const QString link = answer->trimmed();
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        showErrorToast(QStringLiteral("Please enter a full URL (https://...)"));
        co_return;
    }
    const QString lower = link.toLower();
    for (const QString &shown : _profiles) {
        if (shown.toLower() == lower) {
            showErrorToast(QStringLiteral("This profile is already added"));
            co_return;
        }
    }
    if (busy()) co_return;  // a write started while the sheet was open
    auto saving = _persist(AvatarListField::addProfile(link));
    co_await std::move(saving);
}

// The link is taken by value because the coroutine can outlive the string its caller passed by
// reference.
QCoro::Task<> InspirationProfilesWidgetState::_removeProfile(QString link) {
    auto saving = _persist(AvatarListField::removeProfile(link));
    co_await std::move(saving);
}

QCoro::Task<> InspirationProfilesWidgetState::_persist(AvatarListField::Transform transform) {
    QPointer self(this);
    // Raised before the first wait, which makes busy() hold for the whole write and keeps two
    // writes from this panel from overlapping.
    _saving = true;
    emit stateChanged();
    try {
        const QString uid = SignedInUser::uid();
        // A missing user and a missing database throw the same message, and the handler below
        // turns it into the toast "Failed to save: User not authenticated".
        if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("User not authenticated");
        auto writing = AvatarListField::save(*db, _avatarId, std::move(transform),
                                             QString::fromLatin1(AvatarListField::InspirationProfiles), uid);
        const AvatarListField::List written = co_await std::move(writing);
        if (self) {
            // The shown list is taken from what the write returned, not patched locally, so it
            // also picks up entries that were stored from elsewhere.
            _profiles = AvatarListField::profileLinks(written);
            emit stateChanged();
            emit changed();
        }
    } catch (const std::exception &e) {
        if (self) showErrorToast(QStringLiteral("Failed to save: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // Reached after success and failure alike; without it one failed write would leave the panel
    // busy for good.
    _saving = false;
    emit stateChanged();
}

} // namespace qh
