/*
 * Turns the threads given to setThreads into display rows and hands them to the keyed list model
 * in one replacement. The fields of a row are read by position, so roleNames and value form one
 * table and must keep the same order. The list state is worked out from the two loading flags, not
 * from the rows, and its signal goes out after the rows are in place.
 */
#include "features/agent_chat/history/chat_history_dialog_content.h"
#include "features/agent_chat/history/chat_history_rows_model.h"

namespace qh {

QList<QByteArray> ChatHistoryRow::roleNames() {
    return {"threadId", "title", "preview", "surfaceChip", "countText", "timeAgo", "open"};
}

// Position n answers for the nth name in roleNames, so 3 is surfaceChip; outside 0 to 6 the result
// is an invalid QVariant.
QVariant ChatHistoryRow::value(int position) const {
    switch (position) {
    case 0: return threadId;
    case 1: return title;
    case 2: return preview;
    case 3: return surfaceChip;
    case 4: return countText;
    case 5: return timeAgo;
    case 6: return open;
    }
    return {};
}

ChatHistoryRowsModel::ChatHistoryRowsModel(QObject *parent)
    : QObject(parent), _rows(std::make_unique<platform::KeyedListModel<ChatHistoryRow>>()) {}

void ChatHistoryRowsModel::setThreads(const QList<ChatHistoryThread> &shown, bool anyLoaded, bool loadingFirstPage,
                                      const std::optional<QString> &openId, platform::Timestamp now) {
    // With the waiting filter on and nothing waiting, the list is empty without the empty text.
    const QString state = !anyLoaded ? (loadingFirstPage ? QStringLiteral("loading") : QStringLiteral("empty"))
                                     : QStringLiteral("list");
    std::vector<ChatHistoryRow> rows;
    for (const ChatHistoryThread &t : shown) {
        ChatHistoryRow r;
        r.id = QStringLiteral("hist_") + t.id;
        r.threadId = t.id;
        r.title = t.title;
        r.preview = t.preview;
        r.surfaceChip = t.isEditorThread ? t.surfaceLabel : QString();
        // The optional is tested for presence, not for its number, so a count of 0 still reads "0
        // messages".
        r.countText = t.messageCount ? QStringLiteral("%1 messages").arg(*t.messageCount) : QString();
        r.timeAgo = t.updatedAt ? ChatHistoryDialogContent::formatTimeAgo(*t.updatedAt, now) : QString();
        r.open = openId && *openId == t.id;
        rows.push_back(std::move(r));
    }
    _rows->replaceAll(std::move(rows));
    if (state != _state) {
        _state = state;
        emit stateChanged();
    }
}

} // namespace qh
