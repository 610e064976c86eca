#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include "platform/json.h"
#include "platform/models/keyed_list_model.h"

namespace qh {

// One feed item as a list row: the item itself plus the texts the screens draw from it.
struct ReelRow {
    Json item;

    QString key() const;
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const ReelRow &other) const { return item == other.item; }
};

// The rows of a reel list (the feed's pages, a row of tiles on the videos home).
class ReelsListModel : public platform::KeyedListModel<ReelRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reels controllers")
public:
    using KeyedListModel::KeyedListModel;
    // Makes the rows these items, keeping the rows (and their delegates) of unchanged items.
    void setItems(const QList<Json> &items);
};

} // namespace qh
