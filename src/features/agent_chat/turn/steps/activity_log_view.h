#pragma once
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "features/agent_chat/turn/steps/agent_activity_log.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// Everything the activity log view draws, decided here: the header line, the rows with
// their wording and state, each row's detail panel (lines, links, a diff, a screenshot),
// the latest screenshot of a live log and the cost lines.
class ActivityLogView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static ActivityLogView *create(QQmlEngine *, QJSEngine *) { return new ActivityLogView; }

    static QVariantMap viewData(QList<ActivityItem> items, bool live, std::optional<qint64> turnStartedAt,
                                bool showWorkedTime, bool stopped, const QSet<QString> &makingKeys);
    // What a step screenshot loads: a web address as it is, or a file inside the product
    // folder as a file URL; null when the path leaves the folder or is missing.
    Q_INVOKABLE static QVariant shotSource(const QString &source);
};

} // namespace qh
