/*
 * Declares the object QML binds to for the skills list: its three properties share one changed
 * signal, and its invokable methods start the coroutines that renew the rows.
 */
#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The skills found on this computer, each switched on or off for the agent.
class SkillsPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    explicit SkillsPanelState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString title() const;
    QVariantList rows() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setEnabled(const QString &name, bool on);
    QCoro::Task<> _refresh();
    // Takes the name by value, so the coroutine frame owns a copy that outlives the caller's
    // string.
    QCoro::Task<> _setEnabled(QString name, bool on);

    static QString titleOf(const Json &rows);

signals:
    void changed();

private:
    Json _rows = Json::array();
    bool _loading = true;
};

} // namespace qh
