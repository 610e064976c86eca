#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "services/agent/delegation/agent_registry.h"

namespace qh {

// The agents panel of the chat settings: the person's agents with their faces and what they
// are for, and the edits made through the agent registry.
class AgentsPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString uploadingId READ uploadingId NOTIFY changed)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(int taglineLimit READ taglineLimit CONSTANT)
public:
    // The longest name and tagline the dialogs take.
    static constexpr int NameLimit = 40;
    static constexpr int TaglineLimit = 80;
    int nameLimit() const { return NameLimit; }
    int taglineLimit() const { return TaglineLimit; }

    explicit AgentsPanelState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString title() const;
    QVariantList rows() const;
    QString uploadingId() const { return _uploadingId; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void addAgent(const QString &name);
    // Asks the platform's file picker for a picture, then uploads it.
    Q_INVOKABLE void pickImage(const QString &agentId);
    Q_INVOKABLE void editBrief(const QString &agentId, const QString &text);
    Q_INVOKABLE void editTagline(const QString &agentId, const QString &text);
    Q_INVOKABLE void remove(const QString &agentId);
    Q_INVOKABLE QString briefOf(const QString &agentId) const;
    Q_INVOKABLE QString taglineOf(const QString &agentId) const;

    // An agent row's options menu, in order: { value, label, icon, danger }. The main agent
    // cannot be removed.
    Q_INVOKABLE static QVariantList menuEntries(bool isPrimary);
    // The line under an agent's name.
    static QString subtitleOf(const AgentProfile &profile, const QStringList &toolTable);

    QCoro::Task<> _refresh();
    QCoro::Task<> _changeImage(QString agentId, QString filePath);

signals:
    void changed();
    // A message for a snackbar, shown for 6 s.
    void message(const QString &text);

private:
    QCoro::Task<> _addAgent(QString name);
    QCoro::Task<> _pickImage(QString agentId);
    QCoro::Task<> _update(QString agentId, AgentRegistry::Changes changes);
    QCoro::Task<> _remove(QString agentId);

    QList<AgentProfile> _profiles;
    bool _loading = true;
    QString _uploadingId;
};

} // namespace qh
