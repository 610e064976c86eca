#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <variant>
#include "platform/json.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// ConversationBlocksAdapter.blocksToEvents and its healing steps: a stored message's blocks
// as the stream event maps the chat shows. Never fails on malformed blocks.
class BlocksToEvents {
public:
    // A live event or a stored event map.
    using CardItem = std::variant<AnswerEngineEventPtr, Json>;

    static Json blocksToEvents(const Json &blocks);
    // The words of every editor-review gate with a video and a brief, joined with " | ".
    static QString videoCardWords(const QList<CardItem> &events);
    static QString videoCardWords(const Json &events);
    // The text without the lines that repeat the card words (list markers ignored).
    static QString withoutScriptLines(const QString &text, const QString &cardWords);

    // Steps, public for their tests.
    static QSet<int> extraTakeBlocks(const Json &blocks);
    static bool looksLikeCallResult(const QString &text, const QString &summary);
    static Json draftFromToolBlock(const Json &tool);  // null when none
    static Json withoutGateEchoes(const Json &events);
    static Json healAnswerFirstOrder(const Json &events);
    static QString squash(const QString &text);
    static QString wordsOf(const QString &text);
    static QStringList reviewGateBriefs(const Json &events);
};

} // namespace qh
