/*
 * Turns the chat's messages into keyed rows for a list view, and gives each agent row a
 * TurnBoxModel that holds the body of its turn. setMessages drives it all: it converts stored
 * events through a cache, finds cards that a later message repeats, builds each row and feeds its
 * box, then swaps the rows in and drops boxes and conversions no longer used. Boxes are kept by
 * row id from one call to the next, so a row that stays keeps its box.
 */
#include "base/chat/chat_text_rules.h"
#include "features/agent_chat/markdown/agent_chat_ui_elements.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "features/agent_chat/turn/cards/moment_actions.h"
#include "platform/time/clock.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/chat/failed_reply.h"
#include "services/chat/failure_sentences.h"
#include "features/agent_chat/thread/thread_rows_model.h"

namespace qh {

namespace {

// The author is trimmed first, so " system:x" counts as well.
bool rowsIsSystemAuthor(const ChatRowMessage &m) { return ChatTrim::trim(m.author).startsWith(QLatin1String("system:")); }

// Web addresses with a host only, never a path on this computer (rows do not go through
// MediaUrls::resolveMediaUrl).
bool rowsShowableUrl(const QString &url) {
    const QString t = ChatTrim::trim(url);
    // The slash test comes first and refuses local paths and "//host" forms alike, whatever the
    // link check would say.
    return !t.startsWith(u'/') && AgentChatUIElements::isSafeLinkTarget(t);
}

bool rowsSameText(const QString &a, const QString &b) { return ChatTrim::trim(a) == ChatTrim::trim(b); }

// A failed turn's reply text is the failure itself; its events then hold that text again (the
// final response), the error and the end.
bool rowsRepeatsText(const AnswerEngineEventPtr &e, const QString &text) {
    if (e->as<ErrorEvent>() || e->as<DoneEvent>()) return true;
    if (auto full = e->as<FullResponseEvent>()) return rowsSameText(full->text, text);
    if (auto chunk = e->as<ChunkEvent>()) return rowsSameText(chunk->text, text);
    // Any other kind of event, such as a draft card, is content of its own and keeps the message
    // visible.
    return false;
}

// The error a stored turn ended with; a stop by the person is no failure.
std::optional<QString> rowsStoredFailure(const QList<AnswerEngineEventPtr> &events) {
    // Walks from the end, so the last error decides alone: if it is empty or the stop word, an
    // earlier error is not reported.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const auto *error = (*it)->as<ErrorEvent>();
        if (!error) continue;
        const QString message = ChatTrim::trim(error->message);
        if (message.isEmpty() || message == TurnStopped::word()) return std::nullopt;
        return message;
    }
    return std::nullopt;
}

// The reply without the failure's words, which the pump also streamed as text: what is left is
// what the agent said before the failure, or nothing.
QString rowsWithoutFailure(const QString &text, const QString &failure, const QStringList &sentences) {
    QString kept = ChatTrim::trim(text);
    // With the failure "Timed out", the text "Let me look. Timed out" leaves "Let me look."; a
    // remainder that is itself one of the known failure sentences leaves nothing.
    if (kept.endsWith(failure)) kept.chop(failure.size());
    kept = ChatTrim::trim(kept);
    return sentences.contains(kept) ? QString() : kept;
}

// Events of a failed stored turn that only carry the failure's words as text.
QList<AnswerEngineEventPtr> rowsWithoutFailureText(const QList<AnswerEngineEventPtr> &events, const QString &failure) {
    QList<AnswerEngineEventPtr> out;
    for (const auto &e : events) {
        const auto *chunk = e->as<ChunkEvent>();
        const auto *full = e->as<FullResponseEvent>();
        // Only an event whose whole trimmed text equals the failure is left out; one that says
        // more stays.
        if ((chunk && rowsSameText(chunk->text, failure)) || (full && rowsSameText(full->text, failure))) continue;
        out.append(e);
    }
    return out;
}

} // namespace

// Tells whether the newest message would merely say again the failure already shown below the
// thread. It must be an idle assistant message without attachments, and both its text and all its
// stored events have to repeat that failure. setMessages then marks the row's body as empty.
bool ThreadRowsModel::onlyRepeatsShownFailure(const QList<ChatRowMessage> &messages, int index, const ThreadTurnState &turn,
                                              const QList<AnswerEngineEventPtr> &storedEvents) {
    // This has to come first, since the optional is dereferenced further down.
    if (!turn.failureShownBelow || ChatTrim::trim(*turn.failureShownBelow).isEmpty()) return false;
    if (index != messages.size() - 1 || turn.isLoading || turn.isStreaming) return false;
    const ChatRowMessage &m = messages.at(index);
    if (m.role != QLatin1String("assistant") || !m.attachments.isEmpty()) return false;
    const QString &failure = *turn.failureShownBelow;
    if (!rowsSameText(m.storedTurnText.value_or(m.content), failure)) return false;
    // With no stored events this is true, so the text comparison above decides alone.
    return std::all_of(storedEvents.begin(), storedEvents.end(),
                       [&](const AnswerEngineEventPtr &e) { return rowsRepeatsText(e, failure); });
}

// The order is a contract with value(): a name's place in this list is the position it is read by,
// from "kind" at 0 to "momentKey" at 18. A new role needs its name and its case at the same
// position.
QList<QByteArray> ThreadRow::roleNames() {
    return {"kind", "index", "content", "shownText", "showBubble", "showActions", "stopped", "last", "timeMs", "tiles",
            "topGap", "bottomGap", "turn", "bodyEmpty", "showsAsks", "asksAfter", "asksBefore", "moment", "momentKey"};
}

QVariant ThreadRow::value(int position) const {
    switch (position) {
    case 0: return kind;
    case 1: return index;
    case 2: return content;
    case 3: return shownText;
    case 4: return showBubble;
    case 5: return showActions;
    case 6: return stopped;
    case 7: return last;
    case 8: return timeMs;
    case 9: return tiles;
    case 10: return topGap;
    case 11: return bottomGap;
    case 12: return QVariant::fromValue(turn);
    case 13: return bodyEmpty;
    case 14: return showsAsks;
    case 15: return asksAfter;
    case 16: return asksBefore;
    case 17: return moment;
    case 18: return momentKey;
    }
    // A position outside the list gives an invalid QVariant.
    return {};
}

ThreadRowsModel::ThreadRowsModel(QObject *parent)
    : QObject(parent), _rows(std::make_unique<platform::KeyedListModel<ThreadRow>>()) {}

// Attachments without a url are dropped before the count that sets the size. Two attachments of
// which one has no url therefore make a single large tile of 264 by 200, while two usable ones
// make tiles of 168 by 128.
QVariantList ThreadRowsModel::sentAttachmentTiles(const QVariantList &attachments) {
    QVariantList shown;
    for (const QVariant &a : attachments)
        if (!a.toMap().value(QStringLiteral("url")).toString().isEmpty()) shown.append(a);
    const bool one = shown.size() == 1;
    QVariantList tiles;
    for (const QVariant &v : shown) {
        const QVariantMap a = v.toMap();
        const QString type = a.value(QStringLiteral("type")).toString().toLower();
        const QString url = a.value(QStringLiteral("url")).toString();
        const QString thumb = a.value(QStringLiteral("thumbnail_url")).toString();
        QVariantMap tile{{QStringLiteral("width"), one ? 264 : 168},
                         {QStringLiteral("height"), one ? 200 : 128},
                         {QStringLiteral("url"), url},
                         {QStringLiteral("label"), type.toUpper()},
                         {QStringLiteral("icon"), type == QLatin1String("video")                                 ? QStringLiteral("film")
                                                  : type == QLatin1String("audio") || type == QLatin1String("music") ? QStringLiteral("music")
                                                                                                                  : QStringLiteral("clip")}};
        // A video whose thumbnail is missing or not showable falls through to the plain label
        // tile, with the film icon.
        if (type == QLatin1String("video") && rowsShowableUrl(thumb)) {
            tile.insert(QStringLiteral("kind"), QStringLiteral("poster"));
            tile.insert(QStringLiteral("poster"), ChatTrim::trim(thumb));
            tile.insert(QStringLiteral("key"), QStringLiteral("sent_video_poster_") + url);
        } else if (type == QLatin1String("image")) {
            // An image that cannot be shown keeps its tile under another kind, so the row still
            // tells that something was sent.
            tile.insert(QStringLiteral("kind"), rowsShowableUrl(url) ? QStringLiteral("image") : QStringLiteral("unsupportedImage"));
        } else {
            tile.insert(QStringLiteral("kind"), QStringLiteral("label"));
        }
        tiles.append(tile);
    }
    return tiles;
}

// Builds the parts of a row that follow from the messages alone; setMessages adds the turn box and
// the empty-body flag. The index must be valid. The role is tested first, then the author, so
// everything that is not "user" becomes an agent row.
ThreadRow ThreadRowsModel::rowFor(const QList<ChatRowMessage> &messages, int index, bool hasOlderMessages) {
    const ChatRowMessage &m = messages.at(index);
    ThreadRow r;
    r.index = index;
    r.content = m.content;
    r.last = index == messages.size() - 1;
    // A message without a time reports 0.
    r.timeMs = m.timestamp ? m.timestamp->millis() : 0;
    if (m.role != QLatin1String("user")) {
        r.kind = QStringLiteral("agent");
        r.id = QStringLiteral("msg_") + m.id;
        r.stopped = !ChatTrim::trim(m.stopReason).isEmpty();
        // The time is tested before it is dereferenced, and an agent message with blank text gets
        // no moment.
        if (m.timestamp && !ChatTrim::trim(m.content).isEmpty() && MomentActions::applies(m.metadata, *m.timestamp, platform::now())) {
            r.moment = QString::fromStdString(m.metadata.dump());
            r.momentKey = QStringLiteral("moment_") + m.id;
        }
        if (const auto window = asksWindowFor(messages, index, hasOlderMessages)) {
            r.showsAsks = true;
            if (window->start) r.asksAfter = window->start->toDateTime();
            if (window->end) r.asksBefore = window->end->toDateTime();
        }
        return r;
    }
    // Must precede the general system test, which this author would also match.
    if (m.author == QLatin1String("system:run_brief")) {
        r.kind = QStringLiteral("brief");
        r.id = QStringLiteral("brief_") + m.id;
        return r;
    }
    if (rowsIsSystemAuthor(m)) {
        r.kind = QStringLiteral("system");
        r.id = QStringLiteral("system_") + m.id;
        return r;
    }
    r.kind = QStringLiteral("person");
    r.id = QStringLiteral("msg_") + m.id;
    r.tiles = sentAttachmentTiles(m.attachments);
    // A message with neither text nor a usable tile still gets a bubble, so the row is not blank.
    r.showBubble = !ChatTrim::trim(m.content).isEmpty() || r.tiles.isEmpty();
    r.shownText = spokenText(m.content);
    // The action row belongs to the person's latest message only.
    r.showActions = true;
    for (int j = index + 1; j < messages.size(); ++j) {
        const ChatRowMessage &later = messages.at(j);
        // User-role messages from a system author do not count, so a brief sent after the person's
        // message leaves its actions in place.
        if (later.role == QLatin1String("user") && !rowsIsSystemAuthor(later)) r.showActions = false;
    }
    // Only the true start of the thread gets the gap: while older messages can still be loaded,
    // the first row is not the beginning.
    r.topGap = index == 0 && !hasOlderMessages ? 24 : 0;
    r.bottomGap = r.showActions ? 4 : 24;
    return r;
}

// Gives the time span of a turn to its last agent message, and nothing to the others. For a person
// at 10:00, two agent messages and a person at 10:05, the second agent message gets 10:00 to 10:05
// and the first gets none. Either end stays unset when no time is known, as the end does for the
// newest message.
std::optional<ThreadRowsModel::AsksWindow> ThreadRowsModel::asksWindowFor(const QList<ChatRowMessage> &messages, int index,
                                                                          bool hasOlderMessages) {
    const auto isPerson = [](const ChatRowMessage &m) { return m.role == QLatin1String("user"); };
    if (index < 0 || index >= messages.size() || isPerson(messages.at(index))) return std::nullopt;
    AsksWindow window;
    if (index + 1 < messages.size()) {
        if (!isPerson(messages.at(index + 1))) return std::nullopt;  // not the last of its turn
        window.end = messages.at(index + 1).timestamp;
    }
    window.start = turnStartFor(messages, index);
    // The message that began this turn is not loaded yet, so the earliest loaded time stands in
    // for it.
    if (!window.start && hasOlderMessages) window.start = messages.first().timestamp;
    return window;
}

std::optional<platform::Timestamp> ThreadRowsModel::turnStartFor(const QList<ChatRowMessage> &messages, int index) {
    // The nearest user-role message before the index settles it, even if it has no time. An index
    // past the end is clamped, which searches the whole list.
    for (int i = std::min<int>(index, int(messages.size())) - 1; i >= 0; --i)
        if (messages.at(i).role == QLatin1String("user")) return messages.at(i).timestamp;
    return std::nullopt;
}

namespace {

// Returns an empty id for every other kind of event, which the callers take as no card.
QString rowsCardId(const AnswerEngineEventPtr &e, bool drafts) {
    if (drafts) {
        const auto *d = e->as<PostDraftEvent>();
        return d ? d->draftId : QString();
    }
    const auto *r = e->as<RecordVideoEvent>();
    return r ? r->scriptId : QString();
}

} // namespace

// Finds, for each message, the cards that a later one shows instead. The first pass records the
// last message holding each id, the second lists the id under every earlier holder. A card in
// messages 1 and 3 is listed for 1 only; if the running turn holds it too and there are five
// messages, the latest becomes 4 and it is listed for both.
QHash<int, QSet<QString>> ThreadRowsModel::shownLater(const QList<QList<AnswerEngineEventPtr>> &events, bool liveHolds,
                                                      const QList<AnswerEngineEventPtr> &liveEvents, bool drafts) {
    QHash<QString, int> latest;
    for (int i = 0; i < events.size(); ++i)
        for (const AnswerEngineEventPtr &e : events[i])
            if (const QString id = rowsCardId(e, drafts); !id.isEmpty()) latest[id] = i;
    // While a turn runs and its events hold the card, the newest message (or the live turn) shows it.
    if (liveHolds)
        for (const AnswerEngineEventPtr &e : liveEvents)
            if (const QString id = rowsCardId(e, drafts); !id.isEmpty()) latest[id] = int(events.size()) - 1;
    QHash<int, QSet<QString>> out;
    for (int i = 0; i < events.size(); ++i)
        for (const AnswerEngineEventPtr &e : events[i])
            if (const QString id = rowsCardId(e, drafts); !id.isEmpty() && latest.value(id) != i) out[i].insert(id);
    return out;
}

// Chooses what a turn's box is built from: the live events, the stored events, or the bare text
// when there are neither. Stored events that end in a failure are reworked, so that the failure
// appears as a card and its words are not repeated as text.
TurnBoxInput ThreadRowsModel::turnInputFor(const QList<ChatRowMessage> &messages, int index, const ThreadTurnState &turn,
                                           const QList<AnswerEngineEventPtr> &storedEvents) {
    const ChatRowMessage &m = messages.at(index);
    const bool last = index == messages.size() - 1;
    const bool busy = turn.isLoading || turn.isStreaming;
    const bool hasStored = !storedEvents.isEmpty();
    TurnBoxInput in;
    in.now = turn.now;
    in.trackedExecutionIds = turn.trackedExecutionIds;
    in.musicTakesInFlight = turn.musicTakesInFlight;
    in.turnStart = turnStartFor(messages, index);
    in.sentAt = m.timestamp;
    const bool lastAgent = last && m.role == QLatin1String("assistant");
    in.isLast = lastAgent;
    if (lastAgent) in.failureMessage = turn.turnFailureMessage;
    in.isStreaming = last && turn.isStreaming;

    // Live events belong to the newest message only. Once the turn is idle and stored events
    // exist, the stored ones take over.
    const bool useLive = last && !turn.liveEvents.isEmpty() && (busy || !hasStored);
    if (useLive || hasStored) {
        in.events = useLive ? turn.liveEvents : storedEvents;
        // While streaming, the content may lag behind, so the live text is used; a stored turn
        // prefers the text saved with it over the message's content.
        in.text = in.isStreaming ? turn.liveText : useLive ? m.content : m.storedTurnText.value_or(m.content);
        in.keyPrefix = QStringLiteral("turn_") + QString::number(index);
        // A turn that failed keeps its card once the live one is gone (the next message, a
        // restart), so neither its error nor a reply cut short reads as a finished answer.
        const bool liveCardCovers = lastAgent && (turn.turnFailureMessage || turn.failureShownBelow);
        // When the live failure is still known for the newest agent message, the stored one is
        // skipped so the failure is not told twice.
        if (!useLive && !liveCardCovers) {
            if (const std::optional<QString> failure = rowsStoredFailure(storedEvents)) {
                // As the live card told it: the sentence, the endpoint's words under it, and a
                // retry while it is still the thread's last turn (after a restart too).
                const QString sentence = failure_sentences::humanizeAgentError(*failure);
                in.failureMessage = sentence;
                // The detail is set only when it adds something to the sentence.
                if (const QString words = FailedReply::readable(*failure); ChatTrim::trim(words) != sentence) in.failureDetail = words;
                in.failureOffersRetry = lastAgent && !busy;
                in.text = rowsWithoutFailure(in.text, *failure, turn.failureSentences);
                in.events = rowsWithoutFailureText(in.events, *failure);
                // The sentence the reply was stored as, as text after the error: the card says it.
                in.events.removeIf([&](const AnswerEngineEventPtr &e) {
                    const auto *full = e->as<FullResponseEvent>();
                    const auto *chunk = e->as<ChunkEvent>();
                    // Events that carry no text give an empty string here, and the test below
                    // keeps them.
                    const QString said = full ? full->text : chunk ? chunk->text : QString();
                    return (full || chunk) && turn.failureSentences.contains(ChatTrim::trim(said));
                });
            }
        }
        return in;
    }
    if (!ChatTrim::trim(m.content).isEmpty()) {
        // Text without any events is wrapped as one full response, so the box receives events here
        // as well.
        auto full = std::make_shared<FullResponseEvent>();
        full->text = m.content;
        in.events = {full};
    }
    in.text = m.content;
    // Undoes the flag set above: a newest message that is streaming but has no events yet is drawn
    // as plain text.
    in.isStreaming = false;
    // The suffix keeps the keys apart from those of an event-built turn in the same place:
    // "turn_3" against "turn_3_fallback".
    in.keyPrefix = QStringLiteral("turn_") + QString::number(index) + QStringLiteral("_fallback");
    return in;
}

// Converts a message's stored events once and reuses the result until those events change.
// Messages that share an id also share the entry, and the comparison makes each convert its own
// again. The reference points into the cache, so callers should copy the list before calling
// again, as setMessages does.
const QList<AnswerEngineEventPtr> &ThreadRowsModel::eventsOf(const ChatRowMessage &m) {
    auto it = _converted.find(m.id);
    if (it == _converted.end() || it->stored != m.storedEvents)
        it = _converted.insert(m.id, Converted{m.storedEvents, SearchAgentDrawerState::convertStoredEvents(m.storedEvents, m.content)});
    return it->events;
}

// Existing boxes get the handler now; it is also kept for the boxes setMessages makes later.
void ThreadRowsModel::setGateAnswerHandler(TurnBoxModel::GateAnswerHandler handler) {
    _onGate = std::move(handler);
    for (const auto &t : std::as_const(_turns))
        if (t) t->setGateAnswerHandler(_onGate);
}

void ThreadRowsModel::setMessages(const QList<ChatRowMessage> &messages, bool hasOlderMessages, const ThreadTurnState &turn) {
    std::vector<ThreadRow> rows;
    rows.reserve(size_t(messages.size()));
    // Counts how often a row id has come up in this pass: the second "msg_" becomes "msg_#2", the
    // third "msg_#3". Keys must differ because both the rows and the boxes are looked up by them.
    QHash<QString, int> seen;
    QList<QList<AnswerEngineEventPtr>> stored;
    stored.reserve(messages.size());
    // User messages add an empty list, so that position i here matches message i in everything
    // that follows.
    for (const ChatRowMessage &m : messages)
        stored << (m.role == QLatin1String("user") ? QList<AnswerEngineEventPtr>{} : eventsOf(m));
    const bool busy = turn.isLoading || turn.isStreaming;
    const QHash<int, QSet<QString>> draftsLater = shownLater(stored, busy, turn.liveEvents, true);
    const QHash<int, QSet<QString>> scriptsLater = shownLater(stored, busy, turn.liveEvents, false);

    QSet<QString> agentRows;
    for (int i = 0; i < messages.size(); ++i) {
        ThreadRow r = rowFor(messages, i, hasOlderMessages);
        // A message stored without an id (or twice) still gets a row of its own.
        if (const int n = ++seen[r.id]; n > 1) r.id += u'#' + QString::number(n);
        if (r.kind == QLatin1String("agent")) {
            const ChatRowMessage &m = messages.at(i);
            const bool last = i == messages.size() - 1;
            // An empty message draws nothing, unless it is the one a reply is streaming into.
            r.bodyEmpty = ((!last || !turn.isStreaming) && ChatTrim::trim(m.content).isEmpty() && m.attachments.isEmpty() &&
                           stored.at(i).isEmpty()) ||
                          onlyRepeatsShownFailure(messages, i, turn, stored.at(i));
            // The lookup creates a null entry for a new row. The pointer also turns null if a box
            // was destroyed elsewhere, and either way a new box is made.
            QPointer<TurnBoxModel> &box = _turns[r.id];
            if (!box) {
                box = new TurnBoxModel(this);
                box->setGateAnswerHandler(_onGate);
                connect(box, &TurnBoxModel::mediaRetryRequested, this, &ThreadRowsModel::mediaRetryRequested);
            }
            TurnBoxInput in = turnInputFor(messages, i, turn, stored.at(i));
            in.draftsShownElsewhere = draftsLater.value(i);
            in.scriptsShownElsewhere = scriptsLater.value(i);
            in.hasApprovals = r.showsAsks;
            // An empty row keeps its box, only cleared, so the same box can fill up once content
            // arrives.
            if (r.bodyEmpty) box->clear();
            else box->setTurn(in);
            r.turn = box;
            agentRows.insert(r.id);
        }
        rows.push_back(std::move(r));
    }
    _rows->replaceAll(std::move(rows));
    // Boxes of rows that left go after their delegates.
    for (auto it = _turns.begin(); it != _turns.end();) {
        if (agentRows.contains(it.key())) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, so the box outlives the current call; the entry
        // itself goes at once.
        if (it.value()) it.value()->deleteLater();
        it = _turns.erase(it);
    }
    // The cache is keyed by message id, not by the prefixed and numbered row id, so it needs a set
    // of its own.
    QSet<QString> ids;
    for (const ChatRowMessage &m : messages) ids.insert(m.id);
    for (auto it = _converted.begin(); it != _converted.end();) it = ids.contains(it.key()) ? std::next(it) : _converted.erase(it);
}

} // namespace qh
