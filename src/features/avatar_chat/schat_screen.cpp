/*
 * Turns an opening route's untyped argument into a SchatScreen and flattens that value into the
 * property map the screen starts from. Parsing tries one shape after another and returns at the
 * first that fits: plain text, a story target, a full avatar card, then loose avatar keys. Flags
 * and loose texts are checked by type rather than converted, so a value of the wrong type counts
 * as absent. Absence travels as an empty optional until toProperties, where it becomes empty text.
 */
#include "features/avatar_chat/schat_screen.h"

#include <QJsonDocument>
#include <QDebug>
#include "platform/json_fields.h"

namespace qh {

namespace {

// QVariant would convert the number 1 or the text "true" to true; the type check in front lets
// only a real bool through.
bool exactlyTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

bool isNone(const QVariant &value) { return !value.isValid() || value.isNull(); }

// Converts by writing the map as JSON text and parsing it back. The false passed to parse turns
// exceptions off, so bad text gives a value that the is_object check rejects. An empty map is no
// card and therefore cannot trigger the story redirect.
std::optional<Json> cardOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    if (map.isEmpty()) return std::nullopt;
    Json json = Json::parse(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact).toStdString(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    return json;
}

// Unlike _nonEmpty, this keeps an empty text and converts nothing: the number 42 gives none here
// but "42" there.
std::optional<QString> textOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

} // namespace

QString SchatScreen::StoryTarget::storyCharacterId() const {
    // A card whose id reads as empty does not block the loose id: with characterId "c7" the result
    // is still "c7".
    if (character)
        if (const QString id = json::scalarText(*character, "id"); !id.isEmpty()) return id;
    return characterId.value_or(QString());
}

QString SchatScreen::StoryTarget::storyScenarioId() const {
    // Keeps at most one of the two story ids non-empty, whatever the argument contained.
    if (!storyCharacterId().isEmpty()) return {};
    if (scenario)
        if (const QString id = json::scalarText(*scenario, "id"); !id.isEmpty()) return id;
    return scenarioId.value_or(QString());
}

std::optional<QString> SchatScreen::_nonEmpty(const QVariant &value) {
    if (isNone(value)) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

SchatScreen SchatScreen::fromArguments(const QVariant &arguments) {
    SchatScreen screen;
    if (arguments.typeId() == QMetaType::QString) {
        screen.initialMessage = arguments.toString();
        screen.textArgument = true;
        return screen;
    }
    if (arguments.typeId() != QMetaType::QVariantMap) return screen;
    const QVariantMap map = arguments.toMap();

    StoryTarget story{cardOf(map.value(QStringLiteral("character"))), cardOf(map.value(QStringLiteral("scenario"))),
                      _nonEmpty(map.value(QStringLiteral("characterId"))), _nonEmpty(map.value(QStringLiteral("scenarioId"))),
                      _nonEmpty(map.value(QStringLiteral("conversationId")))};
    // The conversation id alone is not enough for a story. When one is found, the early return
    // leaves the screen's own conversationId unset; the id is carried only inside the target.
    if (story.character || story.scenario || story.characterId || story.scenarioId) {
        screen.story = std::move(story);
        return screen;
    }

    if (auto text = textOf(map.value(QStringLiteral("initialMessage")))) screen.initialMessage = *text;
    screen.conversationId = textOf(map.value(QStringLiteral("conversationId")));
    screen.isCharacterOrScenarioMode = exactlyTrue(map.value(QStringLiteral("isCharacterOrScenarioMode")));

    const QVariant avatar = map.value(QStringLiteral("avatar"));
    if (!isNone(avatar)) {
        const std::optional<Json> card = cardOf(avatar);
        if (card) {
            // A card that fromJson refuses is logged and leaves otherAvatar unset, so reading goes
            // on to the loose keys below instead of failing the whole opening.
            try {
                screen.otherAvatar = AvatarCard::fromJson(*card, json::scalarText(*card, "id"));
            } catch (const std::exception &e) {
                qDebug().noquote() << "[chat] the avatar argument is no avatar card:" << e.what();
            }
        }
        if (screen.otherAvatar) {
            screen.startWithAvatar = exactlyTrue(map.value(QStringLiteral("startWithAvatar")));
            screen.isAvatarMode = true;
            return screen;
        }
    }
    if (exactlyTrue(map.value(QStringLiteral("isAvatarMode")))) {
        screen.isAvatarMode = true;
        const std::optional<QString> name = textOf(map.value(QStringLiteral("otherAvatarName")));
        if (name && !name->isEmpty()) {
            AvatarCard other;
            other.name = *name;
            other.imageUrl = textOf(map.value(QStringLiteral("otherAvatarImageUrl")));
            other.userId = textOf(map.value(QStringLiteral("otherUserId"))).value_or(QString());
            // Without an avatar id the conversation id stands in, and then empty text. The
            // fallback covers only an absent or non-text value; an empty otherAvatarId stays
            // empty.
            other.id = textOf(map.value(QStringLiteral("otherAvatarId"))).value_or(screen.conversationId.value_or(QString()));
            screen.otherAvatar = std::move(other);
        }
    }
    return screen;
}

// SchatScreenState::start reads these values back by key, so a renamed key must change on both
// sides.
QVariantMap SchatScreen::toProperties() const {
    return {{QStringLiteral("conversationId"), conversationId.value_or(QString())},
            {QStringLiteral("isAvatarMode"), isAvatarMode},
            {QStringLiteral("isCharacterOrScenarioMode"), isCharacterOrScenarioMode},
            {QStringLiteral("initialMessage"), initialMessage},
            {QStringLiteral("textArgument"), textArgument},
            {QStringLiteral("startWithAvatar"), startWithAvatar},
            {QStringLiteral("otherAvatarId"), otherAvatar ? otherAvatar->id : QString()},
            {QStringLiteral("otherAvatarName"), otherAvatar ? otherAvatar->name : QString()},
            {QStringLiteral("otherAvatarImageUrl"), otherAvatar ? otherAvatar->imageUrl.value_or(QString()) : QString()},
            {QStringLiteral("otherAvatarDescription"), otherAvatar ? otherAvatar->description.value_or(QString()) : QString()},
            {QStringLiteral("otherUserId"), otherAvatar ? otherAvatar->userId : QString()},
            {QStringLiteral("redirectsToStory"), story.has_value()},
            {QStringLiteral("storyCharacterId"), story ? story->storyCharacterId() : QString()},
            {QStringLiteral("storyScenarioId"), story ? story->storyScenarioId() : QString()},
            {QStringLiteral("storyConversationId"), story ? story->conversationId.value_or(QString()) : QString()}};
}

} // namespace qh
