/*
 * Derives the board's readings from one set of cards, one filter and one moment: the visible
 * cards, the number waiting and a mark per chat. Results are computed on first request and kept
 * for later calls. The count and the marks rest on _everything(), which ignores the filter, while
 * visible() applies it. The const methods fill these caches without a lock, so they must not run
 * at the same time on one snapshot.
 */
#include "features/loops/model/activity_snapshot.h"

#include "features/loops/model/activity_contract_reader.h"
#include "features/loops/model/card_time.h"
#include "features/loops/model/loop.h"
#include "platform/json_fields.h"

namespace qh {

ActivitySnapshot::ActivitySnapshot(BoardFilter::CanonicalOf canonicalOf, QList<LoopPtr> cards, QList<BoardColumn> columns,
                                   BoardFilter filter, BoardFilter::IsAvatarOf isAvatarOf, platform::Timestamp now,
                                   QSet<QString> offBoardColumnIds, WaitsForComputer waitsForComputer)
    : _canonicalOf(std::move(canonicalOf)), _cards(std::move(cards)), _columns(std::move(columns)),
      _filter(std::move(filter)), _isAvatarOf(std::move(isAvatarOf)), _now(now), _offBoard(std::move(offBoardColumnIds)),
      _waitsFn(std::move(waitsForComputer)) {}

// Remembers each answer, so the resolver runs once per assignee. Without a resolver, an assignee
// stands for itself.
QString ActivitySnapshot::canonical(const QString &assignee) const {
    const auto it = _canonicalMemo.constFind(assignee);
    if (it != _canonicalMemo.constEnd()) return *it;
    const QString id = _canonicalOf ? _canonicalOf(assignee) : assignee;
    _canonicalMemo.insert(assignee, id);
    return id;
}

bool ActivitySnapshot::avatar(const QString &assignee) const {
    const auto it = _avatarMemo.constFind(assignee);
    if (it != _avatarMemo.constEnd()) return *it;
    const bool is = _isAvatarOf && _isAvatarOf(assignee);
    _avatarMemo.insert(assignee, is);
    return is;
}

const QList<LoopPtr> &ActivitySnapshot::visible() const {
    if (!_visible) {
        const BoardFilter::CanonicalOf canonicalOf = [this](const QString &a) { return canonical(a); };
        BoardFilter::IsAvatarOf isAvatarOf;
        // Stays empty when no callback was given, so BoardFilter receives the absence itself and
        // not a function that answers false.
        if (_isAvatarOf) isAvatarOf = [this](const QString &a) { return avatar(a); };
        _visible = BoardFilter::foldDelegatedSteps(BoardFilter::apply(_cards, _filter, canonicalOf, isAvatarOf));
    }
    return *_visible;
}

const QList<LoopPtr> &ActivitySnapshot::_everything() const {
    if (!_all) {
        QList<LoopPtr> folded;
        if (_filter == BoardFilter{}) {
            folded = visible();  // the board already shows everything
        } else {
            const BoardFilter::CanonicalOf canonicalOf = [this](const QString &a) { return canonical(a); };
            BoardFilter::IsAvatarOf isAvatarOf;
            if (_isAvatarOf) isAvatarOf = [this](const QString &a) { return avatar(a); };
            folded = BoardFilter::foldDelegatedSteps(BoardFilter::apply(_cards, BoardFilter{}, canonicalOf, isAvatarOf));
        }
        // A filed card stays only while its run is active or needs a decision.
        QList<LoopPtr> kept;
        for (const LoopPtr &card : folded)
            if (!card->filed || card->runActive() || card->runNeedsDecision()) kept << card;
        _all = std::move(kept);
    }
    return *_all;
}

std::chrono::seconds ActivitySnapshot::quietAfter() {
    // Settled on the first call and kept for the process, so the contract reader must be
    // registered before then to have a say. The fallback of 7 days gives 604,800 seconds.
    static const std::chrono::seconds quiet = [] {
        // The contract holds the number of days; 7 when it cannot be read.
        const auto reader = ActivityContractReader::registered();
        const int days = reader ? reader->limit(QStringLiteral("quietAfterDays")) : 0;
        return std::chrono::seconds(std::int64_t(days > 0 ? days : 7) * 86'400);
    }();
    return quiet;
}

int ActivitySnapshot::waitingCount() const {
    if (!_waiting) {
        // With a limit of 7 days, a card waiting since exactly 7 days ago still counts; one
        // microsecond longer and it drops out.
        const std::int64_t cut = _now.micros() - std::int64_t(quietAfter().count()) * 1'000'000;
        QSet<QString> keys;
        for (const LoopPtr &card : _everything()) {
            const bool candidate = (card->runNeedsDecision() && card->isOpen()) || card->runIsProblem(_now);
            if (!candidate) continue;
            // Zero means no known time. It lies before the cut on any present-day clock, so such a
            // card is not counted.
            std::int64_t waitingAt = 0;
            if (const std::optional<CardSince> since = CardTime::since(*card, _now)) waitingAt = since->at.micros();
            else if (card->createdAt) waitingAt = card->createdAt->micros();
            if (waitingAt < cut) continue;
            // Cards that share an event id count once: three cards on one approval add 1. The
            // card's own id is the last resort, so a card without an event counts by itself.
            QString key = card->approvalEventId().value_or(QString());
            if (key.isEmpty()) key = json::text(json::member(card->runMap(), "needs_event_id")).trimmed();
            if (key.isEmpty()) key = card->id;
            keys.insert(key);
        }
        _waiting = int(keys.size());
    }
    return *_waiting;
}

const QHash<QString, ChatActivity> &ActivitySnapshot::chats() const {
    if (!_chats) {
        QHash<QString, ChatActivity> marks;
        for (const LoopPtr &card : _everything()) {
            std::optional<ChatActivity> mark;
            // The first match decides, so a card that both waits for input and is a problem is
            // marked waiting. An interrupted run skips this branch but can still match the next
            // two.
            if (card->isOpen() && card->runNeedsInput() && !card->runWasInterrupted()) mark = ChatActivity::waiting;
            else if (card->runIsProblem(_now)) mark = ChatActivity::problem;
            else if (card->runWorkingAt(_now)) mark = ChatActivity::working;
            if (!mark) continue;
            // The card's own conversation comes before its run's; with neither, there is no chat
            // to mark.
            QString chat = card->conversationId.value_or(QString());
            if (chat.isEmpty()) chat = card->runConversationId().value_or(QString());
            if (chat.isEmpty()) continue;
            const auto it = marks.constFind(chat);
            // When several cards share a chat, the mark with the lower enum value is kept, so the
            // order of ChatActivity's values sets the priority.
            if (it == marks.constEnd() || int(*it) > int(*mark)) marks.insert(chat, *mark);
        }
        _chats = std::move(marks);
    }
    return *_chats;
}

} // namespace qh
