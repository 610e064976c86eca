#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "services/loops/model/board_filter.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/registry/registry.h"
#include <qcorotask.h>

namespace qh {

enum class AssigneeKind { me, agent, objectAgent, avatar };

// Who a card is for: the person, one of their agents, an editor's agent or one of their avatars.
struct Assignee {
    QString id;
    QString name;
    std::optional<QString> imageUrl;
    AssigneeKind kind = AssigneeKind::me;

    static Assignee me();
    // Video, music, image and board, in that order.
    static const QList<Assignee> &objectAgents();
    // The Material icon drawn when there is no picture.
    QString fallbackIcon() const;

    bool operator==(const Assignee &) const = default;
};

// The one place that turns a card's assignee id, in any of its spellings, into an assignee, the
// canonical id the board compares by, and a name in words.
class AssigneeDirectory : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
public:
    using AgentSource = std::function<QList<Assignee>()>;

    explicit AssigneeDirectory(QObject *parent = nullptr);
    ~AssigneeDirectory() override;

    // Registry start-up: reads the agent registry's profiles and follows the signed-in person.
    void onInit() override;
    void onClose() override;
    // Reads the person's avatars once per person; a failed read lets the next call try again.
    QCoro::Task<> loadAvatars();

    // The registered directory, registered permanently on first use.
    static std::shared_ptr<AssigneeDirectory> to();
    // The registered one, or none.
    static std::shared_ptr<AssigneeDirectory> registered();

    // The person's agent profiles, in the registry's order (set by whoever holds the registry).
    AgentSource agentProfiles;

    const QList<Assignee> &avatars() const { return _avatars; }
    bool loaded() const { return _loaded; }
    QString mePhoto() const { return _mePhoto; }
    QString userId() const { return _userId; }

    // Follows the signed-in person: a change of person forgets the last one's avatars and pictures.
    void setUser(const QString &uid);
    // The person's avatar documents (id, map) as read from users/<uid>/avatars; the one whose id
    // is the person's own gives the "Me" picture instead of an avatar.
    void setAvatarDocuments(const QString &uid, const QList<std::pair<QString, Json>> &docs);
    // The "currentAvatar" map of the person's user document.
    void setCurrentAvatar(const Json &currentAvatar);

    QList<Assignee> agents() const;
    // Me, the agents, then the avatars (never the object agents).
    QList<Assignee> everyone() const;
    std::optional<Assignee> find(const QString &id) const;
    QString canonicalId(const QString &id) const;
    QString nameFor(const std::optional<QString> &id) const;
    bool isAvatar(const QString &id) const;
    // Distinct assignees of those kinds, in the order their ids first appear.
    QList<Assignee> resolveMany(const QStringList &ids, const QSet<AssigneeKind> &kinds) const;
    // Avatars and agents known, for the board's rebuild stamp.
    QString stamp() const;

    static std::optional<Assignee> resolveEntity(const QString &id, const QList<Assignee> &candidates, const QString &userId);
    static QString canonicalAgentId(const QString &id);
    static QString chooseMePhoto(const QString &currentAvatarPhoto, const QString &ownAvatarPhoto);
    static std::optional<QString> _firstUrl(const Json &map);

signals:
    void avatarsChanged();
    void mePhotoChanged();

private:
    void _pickMePhoto();

    QList<Assignee> _avatars;
    bool _loaded = false;
    QString _mePhoto;
    QString _ownAvatarPhoto;
    QString _currentAvatarPhoto;
    QString _userId;
    QString _loadedUser;
    platform::Subscription _signIn;
    platform::Subscription _userDoc;
};

// The board's who-filter menu: what it offers, what its button says, and what a choice sets.
class ActivityWhoFilter {
public:
    ActivityWhoFilter() = delete;

    struct Item {
        QString label;
        QString value;
        bool dividerBefore = false;
        bool operator==(const Item &) const = default;
    };
    static QStringList offeredAgents(const AssigneeDirectory &directory, const QStringList &agentsWithWork);
    static QList<Item> items(const AssigneeDirectory &directory, const QStringList &agentsWithWork);
    // "Everyone", "Me", or the name of the agent or avatar the filter shows.
    static QString label(const AssigneeDirectory &directory, const BoardFilter &filter);
    // Tinted with the accent whenever it narrows the board.
    static bool tinted(const AssigneeDirectory &directory, const BoardFilter &filter) {
        return label(directory, filter) != QLatin1String("Everyone");
    }
    static BoardFilter choose(const QString &value);
};

} // namespace qh
