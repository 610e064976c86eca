#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh {

namespace platform::cloud {
class CloudDb;
}

// The two lists kept on both copies of an avatar ("avatars/<id>" and
// "users/<uid>/avatars/<id>"): "contextImages" and "inspirationProfiles". Panels never write
// the list they show: they hand save() a transform, applied inside one transaction to the list
// as stored then, so edits made elsewhere at the same time are merged. Transforms find entries
// by identity (an image by its URL, a link by its text ignoring case), so running one twice
// does no harm; they are pure because a transaction may run them again.
class AvatarListField {
public:
    AvatarListField() = delete;

    using List = platform::cloud::CloudArray;
    using Transform = std::function<List(List)>;

    static constexpr const char *ContextImages = "contextImages";
    static constexpr const char *InspirationProfiles = "inspirationProfiles";

    // The list under field in first when it is a list (empty included), else in second, else
    // empty. Callers pass the owner's copy first.
    static List savedList(const platform::cloud::CloudMap *first, const platform::cloud::CloudMap *second, const QString &field);

    // A text entry trimmed, or a map's first non-blank text of "url", "imageUrl", "image_url",
    // "src", trimmed; else empty.
    static QString imageUrl(const platform::cloud::CloudValue &entry);
    // One map per entry with a URL, "url" set to it; a text entry gets empty name and description.
    static std::vector<platform::cloud::CloudMap> imageMaps(const List &list);
    static Transform addImage(const platform::cloud::CloudMap &image);
    static Transform removeImage(const QString &url);
    static Transform editImage(const QString &url, const QString &name, const QString &description);

    // The text entries trimmed, blank ones left out; order and duplicates kept.
    static QStringList profileLinks(const List &list);
    static Transform addProfile(const QString &link);
    static Transform removeProfile(const QString &link);

    // Deep equality: lists element by element in order, maps key by key in any order.
    static bool sameContent(const platform::cloud::CloudValue &a, const platform::cloud::CloudValue &b);

    // Applies transform to the stored list and writes the result to each copy that exists, in one
    // transaction; gives the list written. Throws "This avatar no longer exists." when neither
    // copy exists, and the database's error unchanged.
    static QCoro::Task<List> save(platform::cloud::CloudDb &db, QString avatarId, Transform transform, QString field, QString userId);
};

} // namespace qh
