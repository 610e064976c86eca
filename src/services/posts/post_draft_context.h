#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What the agent is told of a conversation's post drafts before a turn: each draft's id,
// platforms, state and current text (the person may have edited it in its card, or it may
// have gone out since), so that it changes a draft by its id from the text it really has.
class PostDraftContext {
public:
    PostDraftContext() = delete;

    static constexpr int MaxDrafts = 3;
    static constexpr int MaxText = 1200;
    static constexpr auto Limit = std::chrono::seconds(3);

    // One draft document by its id in the person's drafts: its data, or none when missing.
    using Read = std::function<QCoro::Task<std::optional<Json>>(QString uid, QString draftId)>;

    // The "## POST DRAFTS IN THIS CONVERSATION" block of the first three non-blank ids, read
    // together within 3 s; the empty text when there is nothing to say, no one is signed in,
    // or any read fails or is late (never part of a block). Never throws.
    static QCoro::Task<QString> build(QStringList draftIds);
    // build() for the person `uid` over `read`; an empty uid gives the empty text.
    static QCoro::Task<QString> buildWith(QStringList draftIds, QString uid, Read read);
    // One entry: "- draft_id: <id> · <platforms or Post> · <state word>", then the text with
    // every line indented by two blanks.
    static QString render(const QString &draftId, const Json &data);
    // "Posted", "Scheduled", "Waiting for approval", "Posting…", "Partly posted", "Not posted"
    // or "Draft", for a state key of PostDraftRules::recordState.
    static QString stateWord(const QString &stateKey);
};

} // namespace qh
