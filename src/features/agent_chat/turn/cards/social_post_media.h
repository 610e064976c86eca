#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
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

    // ---- the preview above the caption and the row under it
    struct Preview {
        QString contentType;
        QString effectiveType;  // the resolved type, else the configuration's, else the content type
        QString url;            // the effective media URL
        QStringList urls;       // the effective media URLs
        QString thumbnail;      // the thumbnail in use
        bool generating = false;
    };
    // The resolved list, else the configured one, else the one effective URL.
    static QStringList effectiveMediaUrls(const QStringList &resolved, const QStringList &configured, const QString &url);
    // "music" for songs and for a "video" whose address is a sound file; else the effective type.
    static QString displayTypeForPreview(const QString &effectiveType, const QString &url);
    // Still being made: executions pending, or the item younger than a quarter of an hour.
    static bool mediaIsGenerating(const ActionRequiredItem &item, const QDateTime &now);
    static QString generatingLabel(const QString &kind);
    static bool hasMediaToShow(const Preview &p);
    static bool showVideoThumbFallback(const Preview &p);
    // "carousel", "video", "music", "image", "videoThumb" or "placeholder".
    static QString previewKind(const Preview &p);
    // The slides that can be shown: the web addresses, in order.
    static QStringList carouselSlides(const QStringList &urls);
    static QString carouselHeader(int count) { return QStringLiteral("Carousel (%1 images)").arg(count); }
    static QString editorLabel(const QString &effectiveType);
    struct EditAction {
        QString label;
        bool studio = false;  // the video studio; else the web editor
        bool operator==(const EditAction &) const = default;
    };
    // `hasEditorAddress`: the web editor has an address for this media.
    static std::optional<EditAction> editActionFor(const Preview &p, bool isVideoPost, const QString &reviewId,
                                                   bool hasEditorAddress);
};

} // namespace qh
