#pragma once
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What one agent may reach on its own: a choice between no limits and chosen tools, MCP apps
// and skills. Nothing is written until save().
class AgentScopeSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY changed)
    Q_PROPERTY(QString agentName READ agentName NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool restricted READ restricted NOTIFY changed)
    Q_PROPERTY(QVariantList toolRows READ toolRows NOTIFY changed)
    Q_PROPERTY(QVariantList appRows READ appRows NOTIFY changed)
    Q_PROPERTY(QVariantList skillRows READ skillRows NOTIFY changed)
    Q_PROPERTY(QString toolsTitle READ toolsTitle NOTIFY changed)
    Q_PROPERTY(QString appsTitle READ appsTitle NOTIFY changed)
    Q_PROPERTY(QString skillsTitle READ skillsTitle NOTIFY changed)
public:
    explicit AgentScopeSheetState(QObject *parent = nullptr);

    QString agentId() const { return _agentId; }
    // Reads the profile and the computer's app and skill rows.
    void setAgentId(const QString &id);
    QString agentName() const { return _agentName; }
    bool loading() const { return _loading; }
    bool restricted() const { return _restricted; }
    QVariantList toolRows() const;
    QVariantList appRows() const;
    QVariantList skillRows() const;
    QString toolsTitle() const;
    QString appsTitle() const;
    QString skillsTitle() const;

    Q_INVOKABLE void limit();
    Q_INVOKABLE void removeLimits();
    Q_INVOKABLE void setTool(const QString &name, bool on);
    Q_INVOKABLE void setApp(const QString &key, bool on);
    Q_INVOKABLE void setSkill(const QString &name, bool on);
    Q_INVOKABLE void save();

    // Seeds the state from a profile's lists and the status rows (what setAgentId loads).
    void seed(const QString &id, const QString &name, const std::optional<QStringList> &tools, const std::optional<QStringList> &apps,
              const std::optional<QStringList> &skills, Json appRows, Json skillRows);
    QCoro::Task<> _save();

    // The first sentence of a tool description's first line, at most 110 characters.
    static QString humanLabel(const QString &description);
    // True only when every tool of the table is in the set: retired names never count.
    static bool everyTool(const QSet<QString> &tools, const QStringList &table);
    static QStringList toolTable();

signals:
    void changed();
    // After save() wrote: the sheet closes.
    void saved();

private:
    QCoro::Task<> load(QString id);

    QString _agentId;
    QString _agentName;
    bool _loading = true;
    bool _restricted = false;
    QSet<QString> _tools, _apps, _skills;
    Json _appRows = Json::array();
    Json _skillRows = Json::array();
};

} // namespace qh
