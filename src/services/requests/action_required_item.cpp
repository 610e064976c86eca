/*
 * Reads an approval event from JSON into an ActionRequiredItem and maps that item to the
 * ApprovalEvent the approval cards use. ActionRequiredItem::fromJson() reads the outer map, cleans
 * the display texts and passes the nested widgetConfig map to ActionWidgetConfig::fromJson().
 * There, many fields accept several key spellings, and two recursive searches collect a thumbnail
 * and the pending execution ids. Some fields are strict and throw ActionRequiredItemError when
 * they hold the wrong kind of value, which abandons the whole event; others fall back to a default
 * or stay unset.
 */
#include "services/requests/action_required_item.h"
#include "services/loops/model/approval_cards.h"
#include "services/loops/model/card_context.h"
#include "platform/json_fields.h"
#include <functional>

namespace qh {

namespace {

// Builds messages such as "options" is not a list, with the field name in quotes. Being noreturn,
// it lets callers use the value right after the check without an else branch.
[[noreturn]] void wrongKind(const char *field, const char *kind) {
    throw ActionRequiredItemError(std::string("\"") + field + "\" is not " + kind);
}

std::optional<QString> optText(const Json &map, const char *key) { return json::optText(json::member(map, key)); }
QString textOrEmpty(const Json &map, const char *key) { return json::optText(json::member(map, key)).value_or(QString()); }

const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys) {
    return json::firstPresent(map, keys);
}

// The key is chosen before its value is turned into text, so if the chosen value yields no text
// the later spellings are not tried.
std::optional<QString> firstText(const Json &map, std::initializer_list<std::string_view> keys) {
    return json::optText(firstPresent(map, keys));
}

std::optional<QString> stringOnly(const Json &map, const char *key) { return json::optString(json::member(map, key)); }

// A list of texts: the value must be a list or nothing; empty texts are dropped.
QStringList textList(const Json *value, const char *field) {
    QStringList out;
    if (!value || value->is_null()) return out;
    if (!value->is_array()) wrongKind(field, "a list");
    for (const Json &v : *value) {
        const QString t = json::text(&v);
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// The lenient reader: besides numbers it takes decimal text, so "12" gives 12. Text such as "12.5"
// or "abc" gives nullopt instead of an error.
std::optional<qint64> wholeNumber(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number()) return json::truncatedInt(value);
    bool ok = false;
    const qint64 n = json::text(value).toLongLong(&ok, 10);
    return ok ? std::optional(n) : std::nullopt;
}

// The strict reader: a missing value gives the fallback, but 500.0 or the text "500" throws,
// because neither is stored as a JSON integer. The error carries the name in field, even when the
// value came from another spelling.
qint64 strictInteger(const Json &map, std::initializer_list<std::string_view> keys, const char *field, qint64 fallback) {
    const Json *v = firstPresent(map, keys);
    if (!v) return fallback;
    if (!v->is_number_integer()) wrongKind(field, "an integer");
    return json::optInt(v).value_or(fallback);
}

std::optional<QDateTime> dateOf(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    // A bare integer is read as milliseconds since the epoch, whereas the __timestamp form below
    // counts microseconds: 1700000000123456 there becomes 1700000000123 ms.
    if (value->is_number_integer()) return QDateTime::fromMSecsSinceEpoch(value->get<std::int64_t>());
    if (const Json *micros = json::member(*value, "__timestamp"); micros && micros->is_number_integer())
        return QDateTime::fromMSecsSinceEpoch(micros->get<std::int64_t>() / 1000);
    // What remains is tried as ISO text. An unparsable date gives nullopt, so a bad createdAt does
    // not reject the event.
    const QDateTime parsed = QDateTime::fromString(json::text(value).trimmed(), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

} // namespace

QString ActionRequiredItem::sanitizeText(const QString &text) {
    if (text.isEmpty()) return text;
    QString t = text;
    // This character lies outside the 16-bit range and takes two QChars, so it is replaced as a
    // string and not as a single QChar.
    t.replace(QString::fromUcs4(U"\U0001D54F"), QStringLiteral("X"));
    // Repairs punctuation whose three UTF-8 bytes were each read as one character. An em dash is
    // the bytes E2 80 94; read that way it shows up as U+00E2 U+0080 U+0094, and the third value
    // picks the mark to restore.
    const std::pair<char16_t, char16_t> misread[] = {{0x94, 0x2014}, {0x93, 0x2013}, {0x99, 0x2019}, {0x98, 0x2018},
                                                     {0x9C, 0x201C}, {0x9D, 0x201D}, {0xA6, 0x2026}, {0xA2, 0x2022}};
    for (const auto &[third, mark] : misread) {
        const QChar seq[] = {QChar(0xE2), QChar(0x80), QChar(third)};
        t.replace(QString(seq, 3), QString(QChar(mark)));
    }
    t.remove(QChar(0xFFFD));
    // Runs after the repair so that restored quotes are straightened too: a misread E2 80 99 first
    // becomes U+2019 and then a plain apostrophe. Dashes and bullets keep their typographic form.
    t.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
    t.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    t.replace(QChar(0x2026), QStringLiteral("..."));
    // Has to come after the repair. The second and, for most marks, third characters of a misread
    // sequence lie in this control range, and removing them earlier would leave a stray U+00E2
    // that no longer matches.
    t.removeIf([](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
    return t;
}

ApprovalEvent ActionRequiredItem::approvalEvent() const {
    ApprovalEvent e;
    e.eventId = eventId;
    e.reviewId = reviewId;
    e.sourceAgent = sourceAgent;
    e.avatarId = avatarId;
    e.avatarName = avatarName;
    e.title = title;
    e.body = body;
    e.description = description;
    e.selectedPlatforms = selectedPlatforms;
    e.status = status;
    // A missing or invalid date leaves the event's own default in place.
    if (createdAt && createdAt->isValid()) e.createdAt = platform::Timestamp::fromDateTime(*createdAt);
    // toString() returns a prefixed name, so "ActionWidgetType.mcq" is cut at the dot and "mcq" is
    // passed on.
    e.widgetType = toString(widgetType).section(QLatin1Char('.'), 1);
    e.agentDecision = isAgentDecision();
    const ActionWidgetConfig &c = widgetConfig;
    e.config.hook = c.hook;
    e.config.angle = c.angle;
    e.config.stage = c.stage;
    e.config.format = c.format;
    e.config.mediaType = c.mediaType;
    e.config.contentType = c.contentType;
    e.config.interactionType = c.interactionType;
    e.config.conversationId = c.conversationId;
    e.config.editorUrl = c.editorUrl;
    e.config.projectId = c.projectId;
    e.config.agentId = c.agentId;
    e.config.approvalKind = c.approvalKind;
    e.lastError = lastError;
    e.cardContext = cardContext;
    return e;
}

bool ActionRequiredItem::isAgentDecision() const {
    // The prefix is matched without regard to case. For approvalKind it is the presence of a value
    // that counts, whatever its text, and either condition decides before the widget type is
    // looked at.
    if (reviewId.toLower().startsWith(QLatin1String("gate-")) || widgetConfig.approvalKind) return true;
    switch (widgetType) {
    case ActionWidgetType::buttons:
    case ActionWidgetType::mcq:
    case ActionWidgetType::textInput:
    case ActionWidgetType::rating:
    case ActionWidgetType::info: return true;
    // approval, contentSuggestion, mediaPreview and interactionApproval end up here and are not
    // agent decisions by type alone.
    default: return false;
    }
}

std::optional<QString> ActionWidgetConfig::thumbnailIn(const Json &v, int depth) {
    // The limit bounds the recursion: the root is depth 0 and values down to depth 5 are examined.
    if (v.is_null() || depth >= 6) return std::nullopt;
    if (v.is_string()) {
        const QString t = json::string(&v).trimmed();
        return depth >= 1 && !t.isEmpty() ? std::optional(t) : std::nullopt;
    }
    if (v.is_array()) {
        for (const Json &e : v)
            if (auto found = thumbnailIn(e, depth + 1)) return found;
        return std::nullopt;
    }
    if (!v.is_object()) return std::nullopt;
    // Keys are tried in this order within one map before going deeper, so image_url wins over
    // thumbnail_url when both are filled. Blank or non-text values are passed over, and the result
    // is trimmed.
    for (const char *key : {"image_url", "cover_url", "artwork_url", "thumbnail_url", "image", "imageUrl", "coverUrl", "artworkUrl",
                            "thumbnailUrl", "generated_image_url", "generatedImageUrl", "temp_image_url", "album_art_url",
                            "albumArtUrl"}) {
        const Json *s = json::member(v, key);
        if (s && s->is_string() && !json::string(s).trimmed().isEmpty()) return json::string(s).trimmed();
    }
    // These containers are searched in the listed order. One may also hold the address directly:
    // with media set to a string, the call runs at depth 1 and returns that string trimmed.
    for (const char *key : {"media", "result", "output", "final_output", "finalOutput", "tool_result", "toolResult", "payload",
                            "widgetConfig", "widget_config", "media_items", "mediaItems", "songs", "tracks", "outputs"})
        if (const Json *nested = json::member(v, key))
            if (auto found = thumbnailIn(*nested, depth + 1)) return found;
    for (const auto &[key, value] : v.items())
        if (auto found = thumbnailIn(value, depth + 1)) return found;
    return std::nullopt;
}

QStringList ActionWidgetConfig::executionIdsIn(const Json &root) {
    QStringList out;
    // A std::function is used because the lambda has to call itself by name. It appends to out
    // through the captured reference.
    const std::function<void(const Json &, int)> walk = [&](const Json &v, int depth) {
        if (v.is_null() || depth >= 6) return;
        if (v.is_array()) {
            for (const Json &e : v) walk(e, depth + 1);
            return;
        }
        if (!v.is_object()) return;
        // Drops empty ids and repeats while keeping the order in which ids were first met.
        const auto add = [&out](const QString &id) {
            if (!id.isEmpty() && !out.contains(id)) out << id;
        };
        // Unlike the alias lookups in fromJson(), this reads all the spellings and merges them:
        // execution_id "a" beside executionIds ["a", "b"] gives a, b.
        for (const char *key : {"pending_execution_ids", "pendingExecutionIds", "execution_ids", "executionIds", "execution_id",
                                "executionId"}) {
            const Json *value = json::member(v, key);
            if (!value) continue;
            if (value->is_array())
                for (const Json &e : *value) add(json::text(&e).trimmed());
            else if (value->is_string())
                add(json::string(value).trimmed());
        }
        // Goes on into the values just read as well. That adds nothing twice, since plain texts
        // stop at the object check and repeats are dropped by add.
        for (const auto &[key, value] : v.items()) walk(value, depth + 1);
    };
    walk(root, 0);
    return out;
}

// Case is folded first, so "contentSuggestion" and "content_suggestion" both match. Missing or
// unknown text becomes approval, not an error.
ActionWidgetType parseWidgetType(const std::optional<QString> &text) {
    if (!text) return ActionWidgetType::approval;
    const QString t = text->toLower();
    if (t == QLatin1String("content_suggestion") || t == QLatin1String("contentsuggestion"))
        return ActionWidgetType::contentSuggestion;
    if (t == QLatin1String("buttons")) return ActionWidgetType::buttons;
    if (t == QLatin1String("mcq")) return ActionWidgetType::mcq;
    if (t == QLatin1String("text_input") || t == QLatin1String("textinput")) return ActionWidgetType::textInput;
    if (t == QLatin1String("rating")) return ActionWidgetType::rating;
    if (t == QLatin1String("media_preview") || t == QLatin1String("mediapreview")) return ActionWidgetType::mediaPreview;
    if (t == QLatin1String("info")) return ActionWidgetType::info;
    if (t == QLatin1String("interaction_approval") || t == QLatin1String("interactionapproval"))
        return ActionWidgetType::interactionApproval;
    return ActionWidgetType::approval;
}

QString toString(ActionWidgetType type) {
    // Indexed by the enum's numeric value, so the order here must match the order of the
    // enumerators; a new one needs its name at the same position.
    static const char *const names[] = {"approval", "contentSuggestion", "buttons",      "mcq",
                                        "textInput", "rating",           "mediaPreview", "info",
                                        "interactionApproval"};
    return QStringLiteral("ActionWidgetType.") + QString::fromLatin1(names[static_cast<int>(type)]);
}

ActionWidgetConfig ActionWidgetConfig::fromJson(const Json &m) {
    ActionWidgetConfig c;
    c.raw = m;
    if (const Json *options = json::member(m, "options"); options && !options->is_null()) {
        if (!options->is_array()) wrongKind("options", "a list");
        // Options that are not maps are skipped, and a missing label or value becomes empty text.
        for (const Json &o : *options)
            if (o.is_object()) c.options << ActionWidgetOption{textOrEmpty(o, "label"), textOrEmpty(o, "value")};
    }
    c.allowMultiple = json::isTrue(m, "allow_multiple") || json::isTrue(m, "allowMultiple");
    c.placeholder = optText(m, "placeholder");
    c.maxLength = strictInteger(m, {"max_length", "maxLength"}, "max_length", 500);
    c.maxRating = strictInteger(m, {"max_rating", "maxRating"}, "max_rating", 5);
    // The order sets the priority between kinds of media: with both video_url and image_url
    // present, the video address is taken.
    c.mediaUrl = firstText(m, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl", "music_url",
                               "musicUrl", "image_url", "imageUrl"});
    c.mediaType = firstText(m, {"media_type", "mediaType"});
    // Only the keys up to the first one present are consulted.
    c.mediaUrls = textList(firstPresent(m, {"media_urls", "mediaUrls", "image_urls", "imageUrls"}), "media_urls");
    c.contentType = firstText(m, {"content_type", "contentType"});
    c.interactionType = firstText(m, {"interaction_type", "interactionType"});
    c.interactionPlatform = firstText(m, {"platform", "interactionPlatform"});
    c.targetAvatarId = firstText(m, {"target_avatar_id", "targetAvatarId"});
    c.targetAvatarName = firstText(m, {"target_avatar_name", "targetAvatarName"});
    c.postId = firstText(m, {"post_id", "postId"});
    c.targetPostUrl = firstText(m, {"target_post_url", "targetPostUrl", "post_url", "postUrl"});
    // Also accepts conversationId, the key read for c.conversationId below, so a map with just
    // that spelling fills both fields. With conversation_id present, this field takes that one.
    c.interactionConversationId = firstText(m, {"conversation_id", "conversationId"});
    c.interactionReason = firstText(m, {"reason", "interactionReason"});
    c.lastError = optText(m, "lastError");
    c.trackTitle = optText(m, "track_title");
    c.coverUrl = optText(m, "cover_url");
    // Read leniently, unlike max_length and max_rating: an unusable slot leaves the field unset
    // and the event still loads.
    c.regenSlot = wholeNumber(json::member(m, "regenSlot"));
    c.userNotes = optText(m, "userNotes");
    c.contentTitle = optText(m, "contentTitle");
    c.script = optText(m, "script");
    c.durationSeconds = wholeNumber(json::member(m, "durationSeconds"));
    c.slideScripts = textList(json::member(m, "slideScripts"), "slideScripts");
    c.lyricsSample = optText(m, "lyricsSample");
    c.musicStyle = optText(m, "musicStyle");
    c.instrumental = json::isTrue(m, "instrumental");
    c.projectId = optText(m, "projectId");
    c.agentId = optText(m, "agentId");
    c.conversationId = optText(m, "conversationId");
    c.approvalKind = optText(m, "approval_kind");
    c.text = stringOnly(m, "text");
    if (const Json *credits = json::present(m, "estimated_credits")) {
        // A cost given as text is rejected here, not parsed.
        if (!credits->is_number()) wrongKind("estimated_credits", "a number");
        c.estimatedCredits = credits->get<double>();
    }
    c.tool = stringOnly(m, "tool");
    c.draftText = stringOnly(m, "draft_text");
    c.hashtags = textList(json::member(m, "hashtags"), "hashtags");
    // Lower-cased so that later comparisons do not depend on how the sender wrote the name.
    for (const QString &p : textList(json::member(m, "platforms"), "platforms")) c.platforms << p.toLower();
    c.slides = wholeNumber(json::member(m, "slides"));
    // Searches the whole config, nested results included, so this can be set when coverUrl and
    // mediaUrl are not.
    c.thumbnailUrl = thumbnailIn(m);
    if (const QStringList ids = executionIdsIn(m); !ids.isEmpty()) c.pendingExecutionIds = ids;
    else c.pendingExecutionIds = QStringList();
    c.postContentPreview = firstText(m, {"post_content_preview", "postContentPreview"});
    c.stage = optText(m, "stage");
    c.editorUrl = optText(m, "editorUrl");
    c.format = optText(m, "format");
    c.hook = optText(m, "hook");
    c.angle = optText(m, "angle");
    c.caption = optText(m, "caption");
    c.referenceImages = textList(json::member(m, "referenceImages"), "referenceImages");
    return c;
}

ActionRequiredItem ActionRequiredItem::fromJson(const Json &m) {
    if (!m.is_object()) throw ActionRequiredItemError("an event is not a map");
    ActionRequiredItem item;
    // The card context is read from the whole event map, not just from widgetConfig.
    item.cardContext = CardContext::read({m});
    item.eventId = textOrEmpty(m, "eventId");
    item.sourceAgent = textOrEmpty(m, "sourceAgent");
    item.reviewId = textOrEmpty(m, "reviewId");
    item.avatarId = textOrEmpty(m, "avatarId");
    item.avatarName = textOrEmpty(m, "avatarName");
    // The default applies when no title text is found, and the result goes through sanitizeText()
    // like the other display texts.
    item.title = sanitizeText(optText(m, "title").value_or(QStringLiteral("Action Required")));
    item.body = sanitizeText(textOrEmpty(m, "body"));
    item.description = sanitizeText(textOrEmpty(m, "description"));
    if (const Json *platforms = json::member(m, "selectedPlatforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_array()) wrongKind("selectedPlatforms", "a list");
        // A null entry is kept as the text "null", so the list has as many entries as the JSON
        // list.
        for (const Json &p : *platforms) item.selectedPlatforms << (p.is_null() ? QStringLiteral("null") : json::text(&p));
    }
    item.status = optText(m, "status").value_or(QStringLiteral("pending"));
    item.createdAt = dateOf(json::member(m, "createdAt"));
    item.widgetType = parseWidgetType(optText(m, "widgetType"));
    // Without a config the item keeps a default-constructed one. An error thrown while reading the
    // config passes through here, so no half-filled item is returned.
    if (const Json *config = json::member(m, "widgetConfig"); config && !config->is_null()) {
        if (!config->is_object()) wrongKind("widgetConfig", "a map");
        item.widgetConfig = ActionWidgetConfig::fromJson(*config);
    }
    item.lastError = sanitizeText(textOrEmpty(m, "lastError"));
    return item;
}

} // namespace qh
