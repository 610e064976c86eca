/*
 * Turns the JSON of found avatars into the values the cards show and into route arguments.
 * payloadOf checks a message's content, cards runs each object through read and adds score colour,
 * score texts and repaired description, and the argument builders take what a card holds. The
 * functions keep no state, so the key names used in cards and startChatArguments are the contract
 * between them.
 */
#include "features/avatar_chat/chat_components/avatar_results_widget.h"

#include <QDebug>
#include <QStringDecoder>
#include <QVariantMap>
#include <cmath>
#include "platform/json_fields.h"

namespace qh {

namespace {

// The first key present (not null), turned into text; "" when neither is.
QString firstText(const Json &map, std::string_view a, std::string_view b) {
    const Json *v = json::member(map, a);
    // A first key that is present but null counts as absent, so the second spelling still gets its
    // turn.
    if (!v || v->is_null()) v = json::member(map, b);
    return v && !v->is_null() ? json::scalarText(v) : QString();
}

} // namespace

AvatarResultsWidget::Result AvatarResultsWidget::read(const Json &result) {
    Result r;
    r.avatarId = firstText(result, "avatar_id", "id");
    const Json *name = json::member(result, "name");
    r.name = name && !name->is_null() ? json::scalarText(name) : QStringLiteral("Anonymous");
    r.imageUrl = firstText(result, "image_url", "imageUrl");
    r.description = firstText(result, "description", "description");
    r.userId = firstText(result, "user_id", "userId");
    r.matchScore = matchScoreOf(json::member(result, "match_score"));
    // The second spelling is tried whenever the first gave no number, not only when it is missing:
    // a "match_score" of "87" as text with a "matchScore" of 87 gives 87.
    if (!r.matchScore) r.matchScore = matchScoreOf(json::member(result, "matchScore"));
    return r;
}

QString AvatarResultsWidget::headerText(int count) {
    return QStringLiteral("Found ") + QString::number(count) + QStringLiteral(" avatar") + (count == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" in sync");
}

std::optional<int> AvatarResultsWidget::matchScoreOf(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return static_cast<int>(value->get<std::int64_t>());
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Infinity and NaN have no integer value, so they must be sorted out before lround; 86.5
        // then gives 87.
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<int>(std::lround(d));
    }
    return std::nullopt;
}

QColor AvatarResultsWidget::_getMatchScoreColor(int score) {
    // Tested from the top band down, so each limit belongs to the higher band: 80 is in the first,
    // 79 in the second, 39 in the last.
    QColor c(score >= 80 ? 0x4CAF50 : score >= 60 ? 0x9C27B0 : score >= 40 ? 0xE91E63 : 0x607D8B);
    c.setAlphaF(0.9f);
    return c;
}

QString AvatarResultsWidget::_decodeText(const QString &text) {
    if (text.isEmpty()) return text;
    bool high = false;
    for (const QChar c : text) {
        // A misreading as Latin-1 yields only units up to 0xFF, so a higher one proves the text
        // was read properly.
        if (c.unicode() > 0xFF) return text;
        // Multi-byte UTF-8 sequences start with a byte of 0xC0 or more. Without such a unit there
        // is nothing to repair.
        if (c.unicode() >= 0xC0) high = true;
    }
    if (!high) return text;
    // Restores the bytes as they were: "Ã©" becomes C3 A9, which decodes to "é".
    const QByteArray bytes = text.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString makes the conversion happen here; decode returns a lazy
    // proxy, and hasError tells nothing before it has run.
    const QString decoded = utf8.decode(bytes);
    // Only a real misreading is repaired: "café" stored right is no UTF-8 byte sequence.
    if (utf8.hasError()) return text;
    return decoded;
}

std::optional<QList<Json>> AvatarResultsWidget::payloadOf(const QString &content) {
    try {
        const Json list = Json::parse(content.toStdString());
        if (!list.is_array()) throw std::runtime_error("the content is not a list");
        QList<Json> out;
        for (const Json &item : list) {
            // One wrong element rejects the whole list, while an empty list is valid and gives no
            // cards.
            if (!item.is_object()) throw std::runtime_error("an element is not an object");
            out << item;
        }
        return out;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[ChatMessageTile] Error parsing avatar_results: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QVariantList AvatarResultsWidget::cards(const QList<Json> &results) {
    QVariantList out;
    for (const Json &result : results) {
        const Result r = read(result);
        // The -1 is only the number handed to the card. The colour and texts below ask the
        // optional itself, so a real score of 0 still reads "0%".
        const int score = r.matchScore.value_or(-1);
        out << QVariantMap{{QStringLiteral("avatarId"), r.avatarId},
                           {QStringLiteral("name"), r.name},
                           {QStringLiteral("imageUrl"), r.imageUrl},
                           {QStringLiteral("description"), _decodeText(r.description)},
                           {QStringLiteral("userId"), r.userId},
                           {QStringLiteral("matchScore"), score},
                           {QStringLiteral("scoreColor"), r.matchScore ? _getMatchScoreColor(score) : QColor()},
                           {QStringLiteral("scoreText"), r.matchScore ? QString::number(score) + u'%' : QString()},
                           {QStringLiteral("syncText"), r.matchScore ? QString::number(score) + QStringLiteral("% in sync") : QString()}};
    }
    return out;
}

QVariantMap AvatarResultsWidget::startChatArguments(const QVariantMap &card) {
    // Expects a map made by cards; a key it lacks becomes an invalid QVariant.
    const QVariantMap avatar{{QStringLiteral("id"), card.value(QStringLiteral("avatarId"))},
                             {QStringLiteral("name"), card.value(QStringLiteral("name"))},
                             {QStringLiteral("imageUrl"), card.value(QStringLiteral("imageUrl"))},
                             {QStringLiteral("description"), card.value(QStringLiteral("description"))},
                             {QStringLiteral("userId"), card.value(QStringLiteral("userId"))}};
    return {{QStringLiteral("avatar"), avatar}, {QStringLiteral("startWithAvatar"), true}, {QStringLiteral("isAvatarMode"), true}};
}

std::optional<QVariantMap> AvatarResultsWidget::profileArguments(const QString &userId, const QString &avatarId) {
    if (userId.isEmpty() || avatarId.isEmpty()) return std::nullopt;
    return QVariantMap{{QStringLiteral("userId"), userId},
                       {QStringLiteral("avatarId"), avatarId},
                       {QStringLiteral("transition"), QStringLiteral("fade")}};
}

} // namespace qh
