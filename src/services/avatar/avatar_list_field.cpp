/*
 * Turns list edits into functions and runs them against the stored list. An add, remove or edit
 * call only captures its arguments; the work happens when save reads both copies of the avatar,
 * picks one list through savedList, applies the function and writes the same result to each copy
 * found, which also brings differing copies into line. Images are matched through imageUrl
 * whatever shape they were stored in, profile links by trimmed lower-case text.
 */
#include "services/avatar/avatar_list_field.h"

#include <stdexcept>
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using List = AvatarListField::List;

namespace {

bool isText(const CloudValue &v) { return v.type() == CloudValue::Type::String; }

// The order is the precedence: a map with a blank "url", an "imageUrl" and a "src" gives its
// "imageUrl".
const char *const UrlKeys[] = {"url", "imageUrl", "image_url", "src"};

} // namespace

List AvatarListField::savedList(const CloudMap *first, const CloudMap *second, const QString &field) {
    for (const CloudMap *copy : {first, second}) {
        if (!copy) continue;
        // An empty list ends the search as well; otherwise a list emptied on the first copy would
        // be refilled from the second.
        if (const CloudValue *value = copy->find(field); value && value->isArray()) return value->toArray();
    }
    return {};
}

QString AvatarListField::imageUrl(const CloudValue &entry) {
    if (isText(entry)) return entry.toString().trimmed();
    if (!entry.isMap()) return QString();
    for (const char *key : UrlKeys) {
        const CloudValue *value = entry.toMap().find(QString::fromLatin1(key));
        if (value && isText(*value) && !value->toString().trimmed().isEmpty()) return value->toString().trimmed();
    }
    return QString();
}

// Entries without a URL are dropped, so an index into the result need not be an index into list:
// if the second of three has none, the third lands at index 1.
std::vector<CloudMap> AvatarListField::imageMaps(const List &list) {
    std::vector<CloudMap> maps;
    for (const CloudValue &entry : list) {
        const QString url = imageUrl(entry);
        if (url.isEmpty()) continue;
        if (entry.isMap()) {
            CloudMap copy = entry.toMap();
            // Lets readers of the result look at "url" alone, even for an entry stored with only
            // "src". Its other keys stay, and the stored entry is untouched.
            copy.insert(QStringLiteral("url"), url);
            maps.push_back(std::move(copy));
        } else {
            maps.push_back(CloudMap{{QStringLiteral("url"), url}, {QStringLiteral("name"), QString()}, {QStringLiteral("description"), QString()}});
        }
    }
    return maps;
}

AvatarListField::Transform AvatarListField::addImage(const CloudMap &image) {
    const QString url = imageUrl(CloudValue(image));
    return [image, url](List list) {
        if (url.isEmpty()) return list;
        // An image already listed keeps its entry as it is; a differing name or description in the
        // new one is not merged in.
        for (const CloudValue &entry : list)
            if (imageUrl(entry) == url) return list;
        list.push_back(CloudValue(image));
        return list;
    };
}

// Expects a non-empty URL as imageUrl gives it. Stored URLs are trimmed before the comparison but
// this one is not, and an empty one would match each entry that has no URL.
AvatarListField::Transform AvatarListField::removeImage(const QString &url) {
    return [url](List list) {
        std::erase_if(list, [&](const CloudValue &entry) { return imageUrl(entry) == url; });
        return list;
    };
}

AvatarListField::Transform AvatarListField::editImage(const QString &url, const QString &name, const QString &description) {
    return [url, name, description](List list) {
        // Edits each entry with this URL, so duplicates stay alike. With no match the list comes
        // back unchanged, so an image removed elsewhere in the meantime is not brought back.
        for (CloudValue &entry : list) {
            if (imageUrl(entry) != url) continue;
            // A text entry has no room for a name, so it becomes a map here; a map keeps its other
            // keys.
            CloudMap edited = entry.isMap() ? entry.toMap() : CloudMap{{QStringLiteral("url"), url}};
            edited.insert(QStringLiteral("name"), name);
            edited.insert(QStringLiteral("description"), description);
            entry = CloudValue(std::move(edited));
        }
        return list;
    };
}

QStringList AvatarListField::profileLinks(const List &list) {
    QStringList links;
    for (const CloudValue &entry : list) {
        if (!isText(entry)) continue;
        const QString link = entry.toString().trimmed();
        if (!link.isEmpty()) links << link;
    }
    return links;
}

AvatarListField::Transform AvatarListField::addProfile(const QString &link) {
    const QString trimmed = link.trimmed();
    return [trimmed](List list) {
        if (trimmed.isEmpty()) return list;
        const QString lower = trimmed.toLower();
        // Case is ignored only for the comparison: with "Site/Abc" stored, "site/abc" is not
        // added, and the stored spelling stays.
        for (const QString &stored : profileLinks(list))
            if (stored.toLower() == lower) return list;
        list.push_back(CloudValue(trimmed));
        return list;
    };
}

AvatarListField::Transform AvatarListField::removeProfile(const QString &link) {
    const QString target = link.trimmed().toLower();
    return [target](List list) {
        // The text check leaves entries of other kinds in the list, although profileLinks does not
        // show them.
        std::erase_if(list, [&](const CloudValue &entry) { return isText(entry) && entry.toString().trimmed().toLower() == target; });
        return list;
    };
}

bool AvatarListField::sameContent(const CloudValue &a, const CloudValue &b) {
    // Compared by value, so an integer 1 and a 1.0 are the same content.
    if (a.isNumber() && b.isNumber()) return a.toDouble() == b.toDouble();
    if (a.isArray() && b.isArray()) {
        const List &x = a.toArray();
        const List &y = b.toArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!sameContent(x[i], y[i])) return false;
        return true;
    }
    if (a.isMap() && b.isMap()) {
        const CloudMap &x = a.toMap();
        const CloudMap &y = b.toMap();
        // With equal sizes, finding each key of x in y proves the key sets equal. Without this
        // test, extra keys in y would go unnoticed.
        if (x.size() != y.size()) return false;
        for (const auto &[key, value] : x) {
            const CloudValue *other = y.find(key);
            if (!other || !sameContent(value, *other)) return false;
        }
        return true;
    }
    return a == b;
}

QCoro::Task<List> AvatarListField::save(platform::cloud::CloudDb &db, QString avatarId, Transform transform, QString field, QString userId) {
    // Both ids become path segments.
    if (avatarId.isEmpty() || avatarId.contains(u'/') || userId.isEmpty() || userId.contains(u'/'))
        throw std::invalid_argument("This avatar no longer exists.");
    // Both ids are filled in by a single arg call, so a "%2" inside the user id is not taken for a
    // placeholder.
    const auto owned = db.doc(QStringLiteral("users/%1/avatars/%2").arg(userId, avatarId));
    const auto global = db.doc(QStringLiteral("avatars/") + avatarId);
    auto handler = [owned, global, transform, field](platform::cloud::Transaction &tx) -> QCoro::Task<List> {
        // Both reads come before either write, and the new list is computed only from what they
        // return.
        const auto ownedSnap = co_await tx.get(owned);
        const auto globalSnap = co_await tx.get(global);
        if (!ownedSnap.exists() && !globalSnap.exists()) throw std::runtime_error("This avatar no longer exists.");
        // A missing document is passed as null, which savedList skips; the owner's copy decides
        // whenever it holds a list.
        const List current = savedList(ownedSnap.exists() ? &ownedSnap.data() : nullptr,
                                       globalSnap.exists() ? &globalSnap.data() : nullptr, field);
        const List next = transform(current);
        const CloudMap update{{field, CloudValue(next)}};
        // Writes the one field and leaves the rest of the document alone. A copy that does not
        // exist is skipped, not created.
        if (ownedSnap.exists()) tx.update(owned, update);
        if (globalSnap.exists()) tx.update(global, update);
        co_return next;
    };
    auto running = db.runTransaction(std::move(handler));
    List written = co_await std::move(running);
    co_return written;
}

} // namespace qh
