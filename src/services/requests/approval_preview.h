#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "services/requests/request_model.h"
#include "services/requests/review_media.h"
#include "platform/json.h"

namespace qh {

// What a publish step will publish: the video, the caption, where it goes and when.
struct ApprovalPreview {
    static constexpr int MaxCaption = 2200;
    static constexpr int MaxWhere = 160;
    static constexpr int MaxWhen = 80;

    QList<ReviewMediaItem> media;
    QString caption;
    QString where;
    QString when;

    bool operator==(const ApprovalPreview &) const = default;

    // The body items that show the preview; tapWord names the publishing button.
    QList<RequestThing> things(const QString &tapWord) const;

    // Of a "publish" tool call with "action" "publish_video".
    static std::optional<ApprovalPreview> ofToolCall(const QString &tool, const Json &arguments);
    // Of an action-required event's publish fields.
    static std::optional<ApprovalPreview> ofEvent(const QString &draftText, const QString &mediaType, const QString &mediaUrl,
                                                  const QString &thumbnailUrl, const QString &tool);
    // Of a stored preview map.
    static std::optional<ApprovalPreview> clean(const Json &value);
    // The stored form: "media" always, then "caption", "where", "when" when not empty.
    static std::optional<Json> toJson(const std::optional<ApprovalPreview> &preview);

    static QString whereWhenLine(const QString &when, const QString &where, const QString &tapWord);
    // "your Quarnhold feed, Instagram and X"
    static QString whereWords(const Json &platforms);
    // Trimmed when it is a text starting with "https://" in any case, else empty.
    static QString https(const Json *value);
};

} // namespace qh
