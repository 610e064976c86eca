#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json.h"
#include "services/story/story_service.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// The characters and scenes the signed-in person made with the current avatar: the person's own
// collection (full copies or pointers to the shared documents) merged with the shared
// collections searched by creator. Keeps no state; make one where needed.
class UserCreationsService {
public:
    explicit UserCreationsService(platform::cloud::CloudDb *db = nullptr);

    // At most `limit` cards, newest first; empty when signed out or on any failure. The search
    // by creator runs for the first page only, so later pages do not repeat it.
    QCoro::Task<QList<CharacterCard>> fetchUserCharacters(int limit, std::optional<platform::cloud::DocumentSnapshot> startAfter = {});
    QCoro::Task<QList<ScenarioCard>> fetchUserScenarios(int limit, std::optional<platform::cloud::DocumentSnapshot> startAfter = {});

    // Removes the item from the person's creations. The shared document goes too only when the
    // person created it (its "creator_id" is the uid or starts with uid + "_"). False when
    // signed out, for an empty id, or when a deletion failed.
    QCoro::Task<bool> deleteCharacter(QString id);
    QCoro::Task<bool> deleteScenario(QString id);

    // Sends the changed fields (all but "greeting" and "picture") and a new picture, uploaded
    // first, to the story service. True also when nothing had to be sent; false for an empty id.
    // A refusal reaches the caller as StoryEditError, naming real people when that was why.
    QCoro::Task<bool> updateCharacter(QString id, Json fields, bool confirmPeople = false,
                                      std::optional<QString> pictureFile = std::nullopt);
    QCoro::Task<bool> updateScenario(QString id, Json fields, bool confirmPeople = false,
                                     std::optional<QString> pictureFile = std::nullopt);

    // Whether a creator id names this person (bare uid, or uid + "_" + avatar id).
    static bool isCreatedBy(const QString &creatorId, const QString &uid);
    // The text after the last "_" of the combined id; none without one.
    static std::optional<QString> avatarSuffix(const QString &combinedId);

private:
    static QCoro::Task<bool> updateStory(StoryKind kind, QString id, Json fields, std::optional<QString> pictureFile,
                                         bool confirmPeople);
    QCoro::Task<bool> deleteItem(QString collection, QString id, QString logPrefix);
    platform::cloud::CloudDb &db() const;
    platform::cloud::CloudDb *_db;
};

} // namespace qh
