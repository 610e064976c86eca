#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include "platform/json.h"

namespace qh {

struct ActionRequiredItem;

// Which media, slides, content type and artwork of a social post under review win, from the
// event, the draft and the generation processes that are still making the media. Pure rules.
class SocialPostMedia {
public:
    SocialPostMedia() = delete;

    struct Resolved {
        QString url;
        QString type;
        bool operator==(const Resolved &) const = default;
    };
    // What a draft document says about the post's media.
    struct DraftMedia {
        QString url;
        QString type;
        QStringList slides;
        QString contentType;
        QString artwork;
        bool operator==(const DraftMedia &) const = default;
    };

    static QString inferContentType(const ActionRequiredItem &item);
    static bool isAudioUrl(const QString &text);
    static bool isValidNetworkUrl(const QString &text);
    static bool isGenericPostTitle(const QString &title);
    // The title is the caption's opening cut short.
    static bool isCaptionStart(const QString &title, const QString &caption);
    // The trimmed text of a non-blank string; else empty.
    static QString urlAt(const Json &map, std::string_view key);
    static QStringList urlsAt(const Json &map, std::string_view key);
    static QString extractPrimaryMediaUrl(const Json &map);
    static QString extractArtworkUrl(const Json &value, int depth = 0);
    static Resolved extractResolvedMedia(const Json &data, const QString &processId, const QString &contentType);
    static bool shouldAcceptResolvedMedia(const QString &contentType, const QString &mediaType, const QString &url,
                                          const QString &processId);
    // `contentType` is the sheet's own (live, else inferred): it decides a music post's artwork.
    static DraftMedia draftMedia(const Json &draft, const QString &liveContentType, const QString &contentType);
    // "pending_execution_ids" as trimmed, non-empty texts.
    static QStringList pendingExecutionIds(const Json &map);
};

} // namespace qh
