#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <memory>

namespace qh {

class Loop;
using LoopPtr = std::shared_ptr<const Loop>;

enum class BoardFilterMode { mine, agent, everything };

// Whose work the board shows: everything, the person's own, one agent's, or one avatar's.
struct BoardFilter {
    using CanonicalOf = std::function<QString(const QString &)>;
    using IsAvatarOf = std::function<bool(const QString &)>;
    // The canonical id that stands for the person.
    static inline const QString me = QStringLiteral("__me__");

    BoardFilterMode mode = BoardFilterMode::everything;
    std::optional<QString> agentId;
    std::optional<QString> avatarId;

    bool allows(const Loop &card, const CanonicalOf &canonicalOf, const IsAvatarOf &isAvatarOf = {}) const;
    static QList<LoopPtr> apply(const QList<LoopPtr> &cards, const BoardFilter &filter, const CanonicalOf &canonicalOf,
                                const IsAvatarOf &isAvatarOf = {});
    // Without the steps another card on the list delegated, unless a step asks the person itself.
    static QList<LoopPtr> foldDelegatedSteps(const QList<LoopPtr> &cards);
    static bool waitsOnPerson(const Loop &card);
    static bool isOwnCard(const Loop &card, const CanonicalOf &canonicalOf, const IsAvatarOf &isAvatarOf = {});
    // An agent's own housekeeping card.
    static bool isUpkeep(const Loop &card);
    // The distinct non-empty assignees of the cards, ascending.
    static QStringList agentsWithWork(const QList<LoopPtr> &cards);
    bool _avatarAllows(const Loop &card, const CanonicalOf &canonicalOf, const IsAvatarOf &isAvatarOf) const;

    bool operator==(const BoardFilter &) const = default;
};

} // namespace qh
