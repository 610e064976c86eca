/*
 * Builds the preview of a post that a person is asked to approve, and turns it into the parts a
 * request card shows. A preview starts from a tool call, from an event's fields or from stored
 * JSON, and each of the three ways yields none when there is neither media nor a caption. toJson
 * writes the form that clean reads back, so their keys must stay in step. things lays the preview
 * out for display, with whereWhenLine wording the destination from the where and when texts.
 */
#include "services/requests/approval_preview.h"
#include <QRegularExpression>
#include <QStringList>
#include "services/requests/request_contract.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString cutTo(const QString &text, int n) { return text.size() > n ? text.left(n) : text; }

// Runs of white space, line breaks included, become one space: "My\n  clip " gives "My clip". The
// copy is needed because replace changes the string it is called on.
QString squeezeSpace(const QString &text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return QString(text).replace(space, QStringLiteral(" ")).trimmed();
}

// Goes through the same reader as stored media in clean, so both follow one set of rules. The list
// may come back empty, which is why callers test the media and not the address.
QList<ReviewMediaItem> oneVideo(const QString &video, const QString &poster, const QString &label) {
    Json entry{{"type", "video"}, {"url", toStd(video)}};
    if (!poster.isEmpty()) entry["poster"] = toStd(poster);
    if (!label.isEmpty()) entry["label"] = toStd(label);
    return ReviewMedia::reviewMedia(Json::array({entry}));
}

} // namespace

// An empty result stands for a missing value, a value that is not text, or an address with another
// scheme; callers treat all three as no address. The scheme is matched in any letter case and the
// address keeps its own spelling.
QString ApprovalPreview::https(const Json *value) {
    if (!value || !value->is_string()) return {};
    const QString t = json::string(value).trimmed();
    return t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ? t : QString();
}

// The order here is the order of the parts on the card. A preview from ofEvent has no destination,
// so it gets no closing note.
QList<RequestThing> ApprovalPreview::things(const QString &tapWord) const {
    QList<RequestThing> out;
    if (!media.isEmpty()) out << RequestMedia{media};
    if (!caption.isEmpty())
        out << RequestWords{.words = caption, .label = QStringLiteral("Caption"), .heading = QStringLiteral("Caption"),
                            .minLines = 3, .readOnly = true};
    if (!where.isEmpty()) out << RequestNote{whereWhenLine(when, where, tapWord)};
    return out;
}

std::optional<ApprovalPreview> ApprovalPreview::ofToolCall(const QString &tool, const Json &args) {
    if (tool != QLatin1String("publish") || !args.is_object() || json::text(args, "action") != QLatin1String("publish_video"))
        return std::nullopt;
    const QString video = https(json::member(args, "video_url"));
    ApprovalPreview p;
    if (!video.isEmpty())
        p.media = oneVideo(video, https(json::member(args, "thumbnail_url")), squeezeSpace(json::text(args, "title")));
    const QString caption = json::text(args, "caption").trimmed();
    // A destination alone is not worth a preview, so it is not considered here.
    if (p.media.isEmpty() && caption.isEmpty()) return std::nullopt;
    p.caption = cutTo(caption, MaxCaption);
    p.where = whereWords(json::valueOf(args, "platforms"));
    // whereWhenLine takes "now" to mean at the moment of the tap, not as a time to print.
    p.when = QStringLiteral("now");
    return p;
}

std::optional<ApprovalPreview> ApprovalPreview::ofEvent(const QString &draftText, const QString &mediaType,
                                                        const QString &mediaUrl, const QString &thumbnailUrl, const QString &tool) {
    if (tool != QLatin1String("publish")) return std::nullopt;
    // Wrapped as JSON because https takes a JSON value.
    const Json url(toStd(mediaUrl));
    const Json thumb(toStd(thumbnailUrl));
    const QString video = https(&url);
    const QString type = mediaType.trimmed().toLower();
    ApprovalPreview p;
    // A blank media type counts as video. With type "image" the media stays empty and the preview
    // rests on the draft text alone.
    if (!video.isEmpty() && (type.isEmpty() || type == QLatin1String("video"))) p.media = oneVideo(video, https(&thumb), {});
    p.caption = cutTo(draftText.trimmed(), MaxCaption);
    if (p.media.isEmpty() && p.caption.isEmpty()) return std::nullopt;
    return p;
}

std::optional<ApprovalPreview> ApprovalPreview::clean(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    ApprovalPreview p;
    p.media = ReviewMedia::reviewMedia(json::valueOf(value, "media"));
    // The limits are applied again because stored JSON need not have come from toJson.
    p.caption = cutTo(json::string(value, "caption").trimmed(), MaxCaption);
    p.where = cutTo(json::string(value, "where").trimmed(), MaxWhere);
    p.when = cutTo(json::string(value, "when").trimmed(), MaxWhen);
    if (p.media.isEmpty() && p.caption.isEmpty()) return std::nullopt;
    return p;
}

std::optional<Json> ApprovalPreview::toJson(const std::optional<ApprovalPreview> &preview) {
    if (!preview) return std::nullopt;
    Json out = Json::object();
    Json media = Json::array();
    for (const ReviewMediaItem &m : preview->media) {
        Json item{{"type", toStd(m.type)}, {"url", toStd(m.url)}};
        if (!m.poster.isEmpty()) item["poster"] = toStd(m.poster);
        if (!m.label.isEmpty()) item["label"] = toStd(m.label);
        media.push_back(std::move(item));
    }
    // media is written even when empty, while the texts below are left out when blank.
    out["media"] = std::move(media);
    if (!preview->caption.isEmpty()) out["caption"] = toStd(preview->caption);
    if (!preview->where.isEmpty()) out["where"] = toStd(preview->where);
    if (!preview->when.isEmpty()) out["when"] = toStd(preview->when);
    return out;
}

QString ApprovalPreview::whereWhenLine(const QString &when, const QString &whereIn, const QString &tapWordIn) {
    const QString where = whereIn.isEmpty() ? QStringLiteral("your Quarnhold feed") : whereIn;
    const QString tap = tapWordIn.trimmed().isEmpty() ? QStringLiteral("Publish") : tapWordIn.trimmed();
    // With where "your page" and when "tomorrow at 9" this gives "Goes to your page tomorrow at
    // 9." An empty when or "now" gives "Goes to your page as soon as you tap Publish."
    if (!when.isEmpty() && when != QLatin1String("now"))
        return QStringLiteral("Goes to ") + where + QLatin1Char(' ') + when + QLatin1Char('.');
    return QStringLiteral("Goes to ") + where + QStringLiteral(" as soon as you tap ") + tap + QLatin1Char('.');
}

QString ApprovalPreview::whereWords(const Json &platforms) {
    QStringList items;
    if (platforms.is_array()) {
        for (const Json &p : platforms) items << (p.is_null() ? QString() : json::text(&p));
    } else if (!platforms.is_null()) {
        // Anything but an array is read as comma-separated text. Array entries are not split, and
        // a null entry becomes blank and is dropped below.
        items = json::text(&platforms).split(QLatin1Char(','));
    }
    QStringList keys;
    for (const QString &item : items) {
        const QString key = item.trimmed().toLower();
        if (!key.isEmpty() && !keys.contains(key)) keys << key;
    }
    // With no usable platform the app's own feed is the destination, so the result is never empty.
    if (keys.isEmpty()) keys << QStringLiteral("quarnhold");
    // Puts the app's own feed first wherever it was listed. Removing one entry is enough because
    // the keys are already unique.
    if (keys.removeOne(QStringLiteral("quarnhold"))) keys.prepend(QStringLiteral("quarnhold"));
    QStringList words;
    for (const QString &key : keys) {
        if (key == QLatin1String("quarnhold")) {
            words << QStringLiteral("your Quarnhold feed");
            continue;
        }
        const QString label = RequestContract::platformLabel(key);
        // A platform without a label appears under its lower-case key.
        words << (label.isEmpty() ? key : label);
    }
    // Returned early because the joining below needs at least two words. Three words come out as
    // "a, b and c".
    if (words.size() == 1) return words.front();
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace qh
