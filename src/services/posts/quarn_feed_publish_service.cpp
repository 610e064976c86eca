/*
 * Builds the JSON for one feed post, sends it to the product server and turns the HTTP answer into
 * an optional post id. A loop enters through crossPostLoop, which fills a Post and hands it to
 * publish; publish serialises it with requestBody and takes the id from a 200, 201 or 409 answer.
 * Other statuses go through refusalFrom, and what that finds is left in lastRefusal. The field
 * belongs to the one shared instance, so it has to be read before another publish starts and
 * clears it.
 */
#include "services/posts/quarn_feed_publish_service.h"

#include <QDebug>
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

// Starting from an array rather than a default Json value makes an empty list go out as [] and not
// as null.
Json textList(const QStringList &texts) {
    Json out = Json::array();
    for (const QString &t : texts) out.push_back(t.toStdString());
    return out;
}

} // namespace

QuarnFeedPublishService &QuarnFeedPublishService::instance() {
    static QuarnFeedPublishService service;
    return service;
}

// Title and mood go out as empty text, and source and status are fixed, whatever the Post holds. A
// mediaItems value that is not an array is replaced by [], so the key holds a list in either case.
Json QuarnFeedPublishService::requestBody(const Post &p) {
    Json body{{"userId", p.userId.toStdString()},
              {"avatarId", p.avatarId.toStdString()},
              {"avatarName", p.avatarName.toStdString()},
              {"contentType", p.contentType.toStdString()},
              {"title", ""},
              {"content", p.content.toStdString()},
              {"mediaItems", p.mediaItems.is_array() ? p.mediaItems : Json::array()},
              {"hashtags", textList(p.hashtags)},
              {"mood", ""},
              {"source", "app"},
              {"status", "published"},
              {"sourceType", p.sourceType.toStdString()},
              {"sourceCollection", p.sourceCollection.toStdString()}};
    // Both tests ask whether the optional is set, not whether it has content: an unset one leaves
    // its key out, while a set but empty sourceId is sent as "" and an empty extra object as {}.
    if (p.sourceId) body["sourceId"] = p.sourceId->toStdString();
    if (p.extra) body["extra"] = *p.extra;
    return body;
}

// The capture group leaves out the "#", and order and repeats are kept: "#sea #sun_1 #sea" gives
// sea, sun_1, sea.
QStringList QuarnFeedPublishService::extractHashtags(const QString &text) {
    static const platform::text::EcmaRegex tag(QStringLiteral("#(\\w+)"));
    QStringList out;
    for (const auto &m : tag.globalMatch(text)) {
        const QString word = m.captured(1);
        if (!word.isEmpty()) out << word;
    }
    return out;
}

std::optional<QString> QuarnFeedPublishService::refusalFrom(int status, const QByteArray &body) {
    if (status != 403 && status != 429) return std::nullopt;
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing, so an unreadable refusal ends as no text.
    const Json reply = Json::parse(body.toStdString(), nullptr, false);
    const Json *detail = json::member(reply, "detail");
    if (!detail || !detail->is_string()) return std::nullopt;
    // A detail of "  Daily limit reached " becomes "Daily limit reached"; one made of blanks alone
    // counts as no refusal, so a caller does not show an empty message.
    const QString text = QString::fromStdString(detail->get<std::string>()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The post is taken by value because it is still needed after the wait, for the log line, when a
// caller's own object may be gone.
QCoro::Task<std::optional<QString>> QuarnFeedPublishService::publish(Post post) {
    lastRefusal.reset();
    try {
        auto sending = ApiClient::post(QStringLiteral("/api/v1/feed/posts"), requestBody(post));
        const ApiClient::Response response = co_await std::move(sending);
        if (response.status == 200 || response.status == 201) {
            // This parse throws on a malformed body, unlike the one for 409; the catch below turns
            // that into no id.
            const Json reply = Json::parse(response.body.toStdString());
            const Json *id = json::member(reply, "postId");
            if (id && !id->is_string()) throw std::runtime_error("postId is not a text");
            // A success without a postId returns a set optional holding an empty string, so
            // callers must test the optional and not the text to tell success from failure.
            const QString postId = id ? QString::fromStdString(id->get<std::string>()) : QString();
            qDebug().noquote() << "[QuarnFeedPublish] published" << post.contentType << post.sourceType << postId;
            co_return postId;
        }
        // A conflict counts as success when the server names the existing post. Without that id
        // the result is empty and lastRefusal stays unset, since refusalFrom is not reached.
        if (response.status == 409) {
            qDebug().noquote() << "[QuarnFeedPublish] already on the feed";
            const Json reply = Json::parse(response.body.toStdString(), nullptr, false);
            const Json *existing = json::member(reply, "existingPostId");
            if (existing && existing->is_string()) co_return QString::fromStdString(existing->get<std::string>());
            co_return std::nullopt;
        }
        // For a status such as 500 this stores nothing, so a missing id with no refusal text means
        // a failure without a reason to show.
        lastRefusal = refusalFrom(response.status, response.body);
        qDebug().noquote() << "[QuarnFeedPublish] refused with status" << response.status;
        co_return std::nullopt;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[QuarnFeedPublish] failed:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> QuarnFeedPublishService::crossPostLoop(QString avatarId, QString avatarName,
                                                                           QString content, QStringList hashtags,
                                                                           QString loopId,
                                                                           std::optional<QString> thumbnailUrl,
                                                                           QString userId,
                                                                           std::optional<QString> videoUrl) {
    const QString thumb = thumbnailUrl.value_or(QString());
    Json items = Json::array();
    // A video and a thumbnail together give two items, video first; a video alone gives one item
    // with an empty thumbnailUrl, and with neither the list stays empty.
    if (videoUrl && !videoUrl->isEmpty())
        items.push_back({{"type", "video"}, {"url", videoUrl->toStdString()}, {"thumbnailUrl", thumb.toStdString()}});
    if (!thumb.isEmpty())
        items.push_back({{"type", "image"}, {"url", thumb.toStdString()}, {"thumbnailUrl", thumb.toStdString()}});
    // Designated initialisers must follow the order in which Post declares its fields, so moving a
    // field there means moving it here. The empty object in extra is a set value and is therefore
    // sent as {}.
    Post post{.avatarId = avatarId,
              .avatarName = avatarName,
              .content = content,
              .contentType = QStringLiteral("loop"),
              .hashtags = hashtags,
              .mediaItems = std::move(items),
              .sourceCollection = QStringLiteral("videos"),
              .sourceType = QStringLiteral("video"),
              .userId = userId,
              .sourceId = loopId,
              .extra = Json::object()};
    auto publishing = publish(std::move(post));
    std::optional<QString> id = co_await std::move(publishing);
    co_return id;
}

} // namespace qh
