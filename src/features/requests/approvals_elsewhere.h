#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <optional>
#include "platform/cloud/db/cloud_map.h"
#include "platform/json.h"

namespace qh {

// The notice of device asks that wait in other threads or outside any thread.
class ApprovalsElsewhere {
public:
    ApprovalsElsewhere() = delete;

    // The waiting asks, in order, that do not belong to the thread on screen.
    static QList<platform::cloud::CloudMap> elsewhere(const QList<platform::cloud::CloudMap> &pending, const QString &threadId,
                                                      bool liveTurnHere, const QDateTime &now);
    // "Nova needs your OK to run a command (and 2 more)"
    static QString noticeText(const Json &first, int more);
    // Where "View" goes: the first ask's thread, or (none) the dialog of the asks without one.
    static std::optional<QString> viewThread(const QList<platform::cloud::CloudMap> &asks);
    static QList<platform::cloud::CloudMap> dialogAsks(const QList<platform::cloud::CloudMap> &asks);
};

// The small time label of an answered approval.
class ApprovalTimestamp {
public:
    ApprovalTimestamp() = delete;
    // "Just now", "5m ago", "3h ago", "6d ago", "Mar 5", "Mar 5, 2025"
    static QString relative(const std::optional<QDateTime> &time, const QDateTime &now);
    // "Mar 5, 2026 • 2:05 PM" in the given locale.
    static QString exact(const std::optional<QDateTime> &time, const QLocale &locale = QLocale());
};

} // namespace qh

namespace qh {

// ApprovalTimestamp for QML: the texts of a time given as a date or nothing.
class ApprovalTimeWords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Relative to the platform clock; "" for nothing.
    Q_INVOKABLE static QString relative(const QVariant &time);
    Q_INVOKABLE static QString exact(const QVariant &time);
};

} // namespace qh
