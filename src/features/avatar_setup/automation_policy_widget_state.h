#pragma once
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "features/avatar_setup/automation_policy.h"

namespace qh {

// The automation panel of the avatar detail screen: loads the avatar's policy while shown
// and says what the panel reads. A failed read changes nothing on screen.
class AutomationPolicyWidgetState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    Q_PROPERTY(bool automationEnabled READ automationEnabled WRITE setAutomationEnabled NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
public:
    static inline const QString LoadError = QStringLiteral("Could not load automation settings.");

    explicit AutomationPolicyWidgetState(QObject *parent = nullptr);

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &id);
    bool automationEnabled() const { return _automationEnabled; }
    void setAutomationEnabled(bool on);
    bool loading() const { return _loading; }
    const AutomationPolicy &policy() const { return _policy; }
    const AutomationPolicy &savedPolicy() const { return _saved; }
    const std::optional<QString> &error() const { return _error; }

    // The GET path, with both ids encoded as one segment each.
    static QString policyPath(const QString &uid, const QString &avatarId);
    // The panel's sentence for the avatar's name.
    Q_INVOKABLE static QString sentence(bool enabled, const QString &avatarName);

    QCoro::Task<> _loadPolicy();

    // A panel made in QML gets all its inputs first and then loads once.
    void classBegin() override { _creating = true; }
    void componentComplete() override;

signals:
    void inputsChanged();
    void stateChanged();

private:
    QString _avatarId;
    bool _automationEnabled = false;
    bool _loading = false;
    AutomationPolicy _policy;
    AutomationPolicy _saved;
    std::optional<QString> _error;
    int _generation = 0;
    bool _creating = false;
};

} // namespace qh
