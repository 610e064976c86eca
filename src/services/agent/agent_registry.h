#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "services/agent/agent_profile.h"

// Still to come: loading from the cached identity and the person's agents, refresh, the agent of a thread, and the profile writes.
class QQmlEngine;
class QJSEngine;

namespace qh {

// The person's agent profiles: the loaded ones, the primary, and the one the chat talks to.
// The shared controls read the primary's display name and picture, empty until one is known.
// The agent service fills it.
class AgentRegistry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasPrimary READ hasPrimary NOTIFY primaryChanged)
    Q_PROPERTY(QString primaryName READ primaryName NOTIFY primaryChanged)
    Q_PROPERTY(QUrl primaryImageUrl READ primaryImageUrl NOTIFY primaryChanged)
public:
    // No default constructor: QML would make its own singleton instead of calling create().
    explicit AgentRegistry(QObject *parent);
    ~AgentRegistry() override;

    // The registered instance, registering a permanent one when none is there.
    static AgentRegistry &instance();
    static AgentRegistry *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    bool hasPrimary() const { return _primary.has_value(); }
    QString primaryName() const { return _primary ? _primary->name : QString(); }
    QUrl primaryImageUrl() const { return _primary && _primary->imageUrl ? QUrl(*_primary->imageUrl) : QUrl(); }

    // Sets the primary's name and picture, keeping the rest of a primary already known
    // (a new one gets the default primary's id).
    void setPrimary(const QString &name, const QUrl &imageUrl = {});
    void clearPrimary();
    void setPrimaryProfile(std::optional<AgentProfile> profile);
    const std::optional<AgentProfile> &primaryProfile() const { return _primary; }

    // The person's loaded profiles. A selected profile follows its new version, or is
    // cleared when the new list no longer has its id.
    void setProfiles(QList<AgentProfile> profiles);
    const QList<AgentProfile> &profiles() const { return _profiles; }

    // The agent the chat talks to when it is not the primary.
    AgentProfile talkTo(const AgentProfile &profile);
    void clearSelected();
    const std::optional<AgentProfile> &selected() const { return _selected; }

    // The selected agent, else the primary, else none.
    std::optional<AgentProfile> active() const;
    // The loaded profile with that id, else the primary when its id matches, else none.
    std::optional<AgentProfile> byId(const QString &id) const;

signals:
    void primaryChanged();
    void profilesChanged();
    void selectedChanged();

private:
    std::optional<AgentProfile> _primary;
    QList<AgentProfile> _profiles;
    std::optional<AgentProfile> _selected;
};

} // namespace qh
