#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// Reads characters from the shared "characters" collection and keeps the person's likes on
// them. Holds only the database handle; make one where needed. Never throws: failures are
// logged and give the empty answer.
class CharacterService {
public:
    struct Page {
        QList<CharacterCard> characters;
        std::optional<platform::cloud::DocumentSnapshot> lastDoc;
        bool hasMore = false;
    };

    // The default cloud database when none is given.
    explicit CharacterService(platform::cloud::CloudDb *db = nullptr);

    QCoro::Task<std::optional<CharacterCard>> fetchCharacterById(QString id);
    // Public characters in the database's document order. A document that cannot be read is
    // left out; the others stay, and paging goes on while full pages come back.
    QCoro::Task<Page> fetchCharactersWithPagination(int pageSize, std::optional<platform::cloud::DocumentSnapshot> startAfter = {});
    QCoro::Task<std::optional<bool>> toggleLikeCharacter(QString id);
    QCoro::Task<bool> hasUserLikedCharacter(QString id);

    // Flips the person's like of an item in `collection` and moves its "likes" with it, in one
    // transaction: true when now liked, false when unliked, none when signed out, the item is
    // missing or the write failed.
    static QCoro::Task<std::optional<bool>> toggleStoryLike(platform::cloud::CloudDb &db, QString collection, QString id);
    static QCoro::Task<bool> hasUserLiked(platform::cloud::CloudDb &db, QString collection, QString id);

    // One document id from a link or a list, never a path.
    static bool isItemId(const QString &id);

private:
    platform::cloud::CloudDb &db() const;
    platform::cloud::CloudDb *_db;
};

} // namespace qh
