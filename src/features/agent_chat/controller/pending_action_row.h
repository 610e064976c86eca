#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qh {

struct ActionRequiredItem;

// One pending request card as the lists beside the chat draw it, keyed by its event id.
struct PendingActionRow {
    QString eventId;
    QString title;
    QString body;
    QString mediaUrl;
    QString thumbnailUrl;
    QString reviewId;
    QString widgetType;
    qint64 createdAtMs = 0;  // 0 when the card has no date
    bool awaitsMedia = false;

    static PendingActionRow of(const ActionRequiredItem &item);
    QString key() const { return eventId; }
    static QList<QByteArray> roleNames();
    QVariant value(int role) const;
    bool operator==(const PendingActionRow &) const = default;
};

} // namespace qh
