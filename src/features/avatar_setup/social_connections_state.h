#pragma once
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "platform/json.h"

namespace qh {

// The social accounts an avatar's document names, one read-only line each.
class SocialConnectionsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarName MEMBER _avatarName NOTIFY changed)
    Q_PROPERTY(QVariantMap socialHandles MEMBER _socialHandles NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    using QObject::QObject;

    struct Row {
        QString id;
        QString label;
    };
    static QList<Row> accountRows(const Json &handles, const QString &avatarName);
    // Each row as {id, name, label} for the view.
    QVariantList rows() const;

signals:
    void changed();

private:
    QString _avatarName;
    QVariantMap _socialHandles;
};

} // namespace qh
