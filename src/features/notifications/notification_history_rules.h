#pragma once
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "services/notification/notification_action_model.h"

namespace qh {

// What the history screen decides about an entry and about the companion's status: pure
// functions, one place each.
class NotificationHistoryRules {
public:
    NotificationHistoryRules() = delete;

    struct StatusInfo {
        QString icon;  // Material Icons name
        QColor color;
        QString label;
    };

    // Entries in the server's order, the first of each title|body|date kept.
    static QList<Json> withoutDuplicates(const QList<Json> &entries);
    static QString duplicateKey(const Json &entry);
    static QString bodyKey(const Json &entry);
    // The buttons an entry offers: its own list, its envelope, its extra data, then the ids it
    // names. Unreadable actions are skipped one by one.
    static QList<NotificationActionModel> extractActions(const Json &entry);
    static std::optional<NotificationActionModel> fallbackActionForId(const QString &id);
    static QString titleCaseFromId(const QString &id);
    static bool isAnswered(const QString &actionId, const QList<NotificationActionModel> &actions);
    static StatusInfo statusMeta(const QString &status, const QString &actionId);
    // "just now", "5m ago", "3h ago", "2d ago", else "M/D" in local time; empty for unreadable text.
    static QString formatTime(const QString &sentAt, const QDateTime &now);
    static QString iconForAction(const NotificationActionModel &action);
    // Whether tapping the action closes a pushed history screen first.
    static bool popsBeforeAction(const NotificationActionModel &action);

    // The companion's status card.
    static QString humanCountdown(qint64 seconds);
    static std::optional<qint64> liveNextCheckSeconds(const std::optional<Json> &status, qint64 elapsedSeconds);

    // The daily limit: slider 1…11, where 11 means no limit (-1).
    static int limitFromSlider(double value);
    static int sliderFromLimit(int limit);
    static int limitFromStored(qint64 stored);
    static QString limitPill(int limit);
};

} // namespace qh
