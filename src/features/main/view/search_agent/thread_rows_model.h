#pragma once
#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "platform/models/keyed_list_model.h"
#include "platform/time/timestamp.h"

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
    void setMessages(const QList<ChatRowMessage> &messages, bool hasOlderMessages);

    // The time of the nearest person message before index: when the turn at index began.
    static std::optional<platform::Timestamp> turnStartFor(const QList<ChatRowMessage> &messages, int index);
    static ThreadRow rowFor(const QList<ChatRowMessage> &messages, int index, bool hasOlderMessages);
    // The tiles of the attachments sent with a person's message: one large, or several small;
    // each a video poster, an image, an image that cannot be shown, or a label.
    static QVariantList sentAttachmentTiles(const QVariantList &attachments);

private:
    std::unique_ptr<platform::KeyedListModel<ThreadRow>> _rows;
};

} // namespace qh
