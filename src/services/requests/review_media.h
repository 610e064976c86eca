#pragma once
#include <QList>
#include <QString>
#include <QUrl>
#include <cstddef>
#include "platform/json.h"

namespace qh {

// A picture or clip from the project's own storage that a request shows for review.
struct ReviewMediaItem {
    QString type;  // "image" or "video"
    QString url;
    QString label;  // cleaned, at most 40 characters
    QString poster; // a clip's poster, ours or empty

    bool operator==(const ReviewMediaItem &) const = default;
    // "ReviewMediaItem(image, Cover)"
    QString toString() const;
};

size_t qHash(const ReviewMediaItem &item, size_t seed = 0);

// Reading and vetting the media that requests carry. Only objects of the configured storage
// are ever shown; any other address is dropped and never fetched.
class ReviewMedia {
public:
    static constexpr int MaxItems = 8;
    static constexpr int MaxLabelChars = 40;

    ReviewMedia() = delete;

    // At most 8 items from a list of media maps; anything else gives none.
    static QList<ReviewMediaItem> reviewMedia(const Json &value);
    // The media of the question a loop run asks now.
    static QList<ReviewMediaItem> runQuestionMedia(const Json *run);

    // The object path an address names in the project's bucket, or the empty text. The one
    // storage test of the app: the storage layer's configured download base and object host
    // decide, so the app's own loopback links pass while user info, "." and ".." segments,
    // backslashes and empty objects are refused.
    static QString ourStoragePath(const QString &url);
    static bool isOurStorageUrl(const QString &url);
    // The same test against explicit storage settings.
    static QString storagePathIn(const QString &url, const QUrl &downloadBase, const QString &objectHost,
                                 const QString &bucket);

    static QString cleanLabel(const QString &label);
};

} // namespace qh
