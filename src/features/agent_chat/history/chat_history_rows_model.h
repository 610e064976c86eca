#pragma once
#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "platform/models/keyed_list_model.h"
#include "platform/time/timestamp.h"

namespace qh {

// What a history row reads of one thread; the chat controller converts its thread list.
struct ChatHistoryThread {
    QString id;
    QString title;
    std::optional<platform::Timestamp> updatedAt;
    QString preview;
    std::optional<int> messageCount;
    bool isEditorThread = false;
    QString surfaceLabel;
};

struct ChatHistoryRow {
    QString id;  // "hist_" + thread id
    QString threadId;
    QString title;
    QString preview;
    QString surfaceChip;  // empty unless an editor thread
    QString countText;    // "12 messages", or empty
    QString timeAgo;
    bool open = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const ChatHistoryRow &) const = default;
};

// The history sheet's list: keyed rows, what the list area shows, and when to page.
class ChatHistoryRowsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
public:
    explicit ChatHistoryRowsModel(QObject *parent = nullptr);

    QAbstractItemModel *rows() const { return _rows.get(); }
    const platform::KeyedListModel<ChatHistoryRow> &rowList() const { return *_rows; }
    // "loading" (spinner), "empty" ("No conversations yet") or "list".
    QString state() const { return _state; }

    void setThreads(const QList<ChatHistoryThread> &shown, bool anyLoaded, bool loadingFirstPage,
                    const std::optional<QString> &openId, platform::Timestamp now);

    // A further page is asked for within 200 of the end of the list while more exist.
    Q_INVOKABLE static bool shouldLoadMore(bool hasMore, double offset, double maxOffset) {
        return hasMore && offset >= maxOffset - 200;
    }

signals:
    void stateChanged();

private:
    std::unique_ptr<platform::KeyedListModel<ChatHistoryRow>> _rows;
    QString _state = QStringLiteral("empty");
};

} // namespace qh
