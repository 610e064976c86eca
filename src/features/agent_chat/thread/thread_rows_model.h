#pragma once
#include <QStringList>
#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "platform/models/keyed_list_model.h"
#include "features/agent_chat/thread/turn_box_model.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// What a thread row reads of one stored message; the chat controller converts its messages.
struct ChatRowMessage {
    QString id;
    QString role;  // "user" or "assistant"
    QString content;
    QString author;      // metadata "author"
    QString stopReason;  // metadata "stopReason"
    std::optional<platform::Timestamp> timestamp;
    QVariantList attachments;  // maps with "type", "url", "thumbnail_url"
    // An agent message's stored event maps; empty when it kept none. Shared with the message
    // it comes from, not copied: a long reply's events hold its whole text.
    QList<Json> storedEvents;
    // The text its stored turn draws when that differs from the content (a repeated gate
    // brief or script lines taken out).
    std::optional<QString> storedTurnText;
    // The message's metadata (a moment's "moment", "ref" and "actions"); null when none.
    Json metadata;
};

// What the turn boxes of the thread read of the chat controller's running turn.
struct ThreadTurnState {
    bool isLoading = false;
    bool isStreaming = false;
    QList<AnswerEngineEventPtr> liveEvents;
    QString liveText;
    std::optional<QString> turnFailureMessage;
    // The failure a card after the thread already shows: a last agent reply that only
    // repeats it draws nothing, so the person reads it once.
    std::optional<QString> failureShownBelow;
    // The fixed sentences a failed turn's reply is stored as when nothing else was said: such a
    // reply is the failure, not an answer.
    QStringList failureSentences;
    QSet<QString> trackedExecutionIds;
    QSet<QString> musicTakesInFlight;
    platform::Timestamp now;
};

// One drawn row of the thread.
struct ThreadRow {
    QString id;  // the row's key
    QString kind;  // "person", "agent", "brief", "system"
    int index = 0;
    QString content;
    QString shownText;  // the person's bubble: the spoken part of the text
    bool showBubble = false;
    bool showActions = false;
    bool stopped = false;
    bool last = false;
    qint64 timeMs = 0;  // 0 when unknown
    QVariantList tiles;
    double topGap = 0;
    double bottomGap = 0;
    // An agent row's turn box; null for other rows.
    QObject *turn = nullptr;
    bool bodyEmpty = false;
    // The last agent message of a turn draws the turn's device asks and approvals, those
    // raised in [asksAfter, asksBefore) (QDateTime, or null for no bound).
    bool showsAsks = false;
    QVariant asksAfter;
    QVariant asksBefore;
    // An agent message about a moment of the day: its metadata as JSON text, for the row of
    // moment actions under it; empty when it gets none.
    QString moment;
    QString momentKey;  // "moment_" + the message id: its remembered answer

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const ThreadRow &) const = default;
};

// The open thread as keyed rows: a new page, a streamed answer or a stop changes only the
// rows it touches, so every other row keeps its delegate and state.
class ThreadRowsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
public:
    explicit ThreadRowsModel(QObject *parent = nullptr);

    QAbstractItemModel *rows() const { return _rows.get(); }
    const platform::KeyedListModel<ThreadRow> &rowList() const { return *_rows; }
    void setMessages(const QList<ChatRowMessage> &messages, bool hasOlderMessages, const ThreadTurnState &turn = {});
    // How the gate cards of every turn answer.
    void setGateAnswerHandler(TurnBoxModel::GateAnswerHandler handler);
    TurnBoxModel *turnFor(const QString &rowId) const { return _turns.value(rowId); }

    // What the agent message at index draws (its events, text, streaming flag and keys).
    static TurnBoxInput turnInputFor(const QList<ChatRowMessage> &messages, int index, const ThreadTurnState &turn,
                                     const QList<AnswerEngineEventPtr> &storedEvents);
    // Draft or script ids each message's turn leaves to a later turn (the latest occurrence
    // shows the card; earlier ones a stub).
    static QHash<int, QSet<QString>> shownLater(const QList<QList<AnswerEngineEventPtr>> &events, bool liveHolds,
                                                const QList<AnswerEngineEventPtr> &liveEvents, bool drafts);

    // The time of the nearest person message before index: when the turn at index began.
    static std::optional<platform::Timestamp> turnStartFor(const QList<ChatRowMessage> &messages, int index);
    // The time window whose asks are drawn under the message at the index: none unless it is
    // the last agent message of its turn. From the person's message that opened the turn (else
    // the first loaded message when older ones are not loaded, else open) to the next one.
    struct AsksWindow {
        std::optional<platform::Timestamp> start, end;
    };
    static std::optional<AsksWindow> asksWindowFor(const QList<ChatRowMessage> &messages, int index, bool hasOlderMessages);
    static ThreadRow rowFor(const QList<ChatRowMessage> &messages, int index, bool hasOlderMessages);
    // Whether the message at index is the last one, the agent's, and says no more than the
    // failure shown below the thread (its text, and events that only carry that text).
    static bool onlyRepeatsShownFailure(const QList<ChatRowMessage> &messages, int index, const ThreadTurnState &turn,
                                        const QList<AnswerEngineEventPtr> &storedEvents);
    // The tiles of the attachments sent with a person's message: one large, or several small;
    // each a video poster, an image, an image that cannot be shown, or a label.
    static QVariantList sentAttachmentTiles(const QVariantList &attachments);

signals:
    // A failed media card's Retry in any turn.
    void mediaRetryRequested(const QString &executionId, const QString &toolName);

private:
    const QList<AnswerEngineEventPtr> &eventsOf(const ChatRowMessage &m);

    std::unique_ptr<platform::KeyedListModel<ThreadRow>> _rows;
    QHash<QString, QPointer<TurnBoxModel>> _turns;
    // Converted stored events per message id, kept while the stored maps stay the same.
    struct Converted {
        QList<Json> stored;
        QList<AnswerEngineEventPtr> events;
    };
    QHash<QString, Converted> _converted;
    TurnBoxModel::GateAnswerHandler _onGate;
};

} // namespace qh
