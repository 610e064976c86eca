#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include "platform/models/keyed_list_model.h"

namespace qh {

// One inbox card as the list shows it.
struct InboxRow {
    QString conversationId;
    QString kind;  // "avatar", "character", "scenario" or "" (untyped)
    QString name;
    QString preview;
    QString time;
    int unread = 0;
    QString badge;
    // A picture to load (a web address or a local file's URL); empty shows the placeholder.
    QString picture;
    QString initial;
    // The placeholder's fill: character and avatar rows differ from scenes.
    QString placeholderColor;

    QString key() const { return conversationId; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const InboxRow &) const = default;
};

// The cards the inbox shows, in list order.
class InboxListModel : public platform::KeyedListModel<InboxRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the inbox")
public:
    using KeyedListModel::KeyedListModel;
};

} // namespace qh
