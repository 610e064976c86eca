#pragma once
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The avatars found "in sync" with the person, shown as cards inside the avatar chat: the rules
// the cards and their drawer show.
class AvatarResultsWidget {
public:
    AvatarResultsWidget() = delete;

    // One result as the cards read it.
    struct Result {
        QString avatarId, name, imageUrl, description, userId;
        std::optional<int> matchScore;
    };
    static Result read(const Json &result);

    // "Found 1 avatar in sync", "Found 3 avatars in sync".
    static QString headerText(int count);
    // An integer as it is, a fraction rounded half away from zero; anything else is absent.
    static std::optional<int> matchScoreOf(const Json *value);
    static QColor _getMatchScoreColor(int score);
    // Repairs UTF-8 that was read as Latin-1 ("cafÃ©" → "café"); a text that is not such a
    // misreading (a unit above 0xFF, or bytes that are no valid UTF-8) stays as it is.
    static QString _decodeText(const QString &text);

    // The results a message of type "avatar_results" carries as JSON: a list of maps. None, with
    // the log line, when it is not one (the tile then shows an ordinary bubble).
    static std::optional<QList<Json>> payloadOf(const QString &content);
    // The cards as the row draws them: avatarId, name, imageUrl, description (repaired), userId,
    // matchScore (-1 for none), scoreColor, scoreText ("87%"), syncText ("87% in sync").
    static QVariantList cards(const QList<Json> &results);
    // The chat's route arguments for "Start Chat" with one card.
    static QVariantMap startChatArguments(const QVariantMap &card);
    // The profile screen's route arguments (fading in) for an avatar of userId; none unless both
    // ids are given, so a card without them opens nothing.
    static std::optional<QVariantMap> profileArguments(const QString &userId, const QString &avatarId);
};

} // namespace qh
