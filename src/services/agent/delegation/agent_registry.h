#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "services/agent/runs/agent_profile.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// The person's agent profiles (users/<uid>/agents): the primary, the personal ones, and the
// one the chat talks to, kept for one signed-in person at a time. Everything it holds is
// dropped when the signed-in person changes. Also the writes of the agents settings.
class AgentRegistry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasPrimary READ hasPrimary NOTIFY primaryChanged)
    Q_PROPERTY(QString primaryName READ primaryName NOTIFY primaryChanged)
    Q_PROPERTY(QUrl primaryImageUrl READ primaryImageUrl NOTIFY primaryChanged)
    // The agent the chat talks to now (the selection, else the primary), for faces and titles.
    Q_PROPERTY(QString activeName READ activeName NOTIFY activeChanged)
    Q_PROPERTY(QUrl activeImageUrl READ activeImageUrl NOTIFY activeChanged)
public:
    // Where the primary's identity is cached across restarts (key-value box).
    static constexpr const char *IdentityKey = "zq_agent_identity";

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
    QString activeName() const;
    QUrl activeImageUrl() const;
    // The loaded profile with that id, else the primary when its id matches, else none.
    std::optional<AgentProfile> byId(const QString &id) const;

    // The thread's agent: the primary for no id, else a loaded profile, else the primary
    // when the id is its own or "primary", else a built-in object agent, else none.
    std::optional<AgentProfile> agentForThread(const std::optional<QString> &agentId) const;
    // Selects the agent of an opened thread (none or the primary clears the selection).
    void followConversation(const std::optional<QString> &agentId);

    // Restores the primary from the cached identity of the same person, once per process.
    void bootstrap();
    // Follows the signed-in person's agents and loads the primary once.
    QCoro::Task<> ensureLoaded();
    // Sets the primary from primary(); returns at once while a refresh runs.
    QCoro::Task<> refresh();
    // Every stored profile of the person, sorted; writes the default primary when none.
    QCoro::Task<QList<AgentProfile>> list();
    QCoro::Task<std::optional<AgentProfile>> primary();

    // A new personal agent that may use nothing until its scope is set.
    QCoro::Task<std::optional<AgentProfile>> create(QString name);
    struct Changes {
        std::optional<QString> imageUrl{};
        std::optional<QString> systemPrompt{};
        std::optional<QString> tagline{};
    };
    QCoro::Task<> update(QString agentId, Changes changes);
    // With everyTool the tools field goes (all allowed); else a given tools list is set.
    QCoro::Task<> updateScope(QString agentId, QStringList mcpApps, QStringList skills,
                              std::optional<QStringList> tools, bool everyTool);
    QCoro::Task<> clearScope(QString agentId);
    // Deletes a non-primary agent; false when there is none with that id or it is the primary.
    QCoro::Task<bool> deleteAgent(QString agentId);

    // Exactly one side set: the picture's address, or the text to show.
    struct Upload {
        std::optional<QString> url{};
        std::optional<QString> error{};
    };
    QCoro::Task<Upload> uploadImage(QString agentId, QString filePath);

    // Primary first, then by lower-cased name.
    static QList<AgentProfile> sorted(QList<AgentProfile> profiles);

signals:
    void primaryChanged();
    void profilesChanged();
    void selectedChanged();
    void activeChanged();

private:
    void watchSignIn();
    void onSignedInChanged(const QString &uid);
    void forgetPerson();
    void applySnapshot(const QString &uid, const QList<AgentProfile> &all);

    std::optional<AgentProfile> _primary;
    QList<AgentProfile> _profiles;
    std::optional<AgentProfile> _selected;

    // The person everything above belongs to ("" before any is known).
    QString _personUid;
    QString _boundUid;
    bool _refreshing = false;
    // Set once something asked to follow the person's agents; a new sign-in is then followed too.
    bool _following = false;
    bool _bootstrapped = false;
    platform::Subscription _agentsSub;
    platform::Subscription _authSub;
};

} // namespace qh
