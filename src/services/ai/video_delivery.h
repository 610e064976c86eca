#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>
#include "platform/json.h"

namespace qh {

// A video that a video tool delivered into the product's storage.
struct VideoDelivery {
    QString url;
    QString coverUrl;
    QString projectId;
    QString title;
    std::optional<double> durationSec;
    std::optional<double> costCredits;

    // Reads a finished tool call's output; absent for anything that is no delivery of ours.
    static std::optional<VideoDelivery> ofToolOutput(const Json *output);
    // {"delivery": {"projectId", "costCredits"}}, each only when there is one.
    Json context() const;
    // The cost and project id of a stored video card; absent unless it is a delivered video.
    static std::optional<std::pair<std::optional<double>, QString>> ofMedia(const Json *context, const QString &mediaType,
                                                                           const QString &url);
    // "Cost 1.50 credits"; the empty text without a cost.
    static QString costText(std::optional<double> cost);
    // The in-app editor link of the project; empty for a blank id.
    static QString editorHref(const QString &projectId);

    // Whether an address points at an object in the product's own storage. Start-up registers
    // the requests subsystem's test; the default is storageObjectOf against the cloud
    // project's storage settings (none open: no address is ours).
    class StorageUrls {
    public:
        virtual ~StorageUrls() = default;
        virtual bool isOurs(const QString &url) const = 0;
    };
    static bool isOurStorageUrl(const QString &url);

    // The object path that an address names in a bucket, in any of the three address forms:
    // "<download base>/v0/b/<bucket>/o/<object>", "<object host>/<bucket>/<object>" and
    // "<bucket>.<object host>/<object>", all on the download base's scheme and port and
    // without user information. The object is percent-decoded with its leading slashes
    // dropped; nullopt when it is empty, holds a backslash or a "." or ".." segment, and for
    // any other address.
    static std::optional<QString> storageObjectOf(const QString &url, const QUrl &downloadBase, const QString &objectHost,
                                                  const QString &bucket);
};

} // namespace qh
