#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/runs/agent_profile.h"

namespace qh {

class AgentRegistry;

// The texts a desktop turn puts around its transcript: the system prompt rebuilt for each
// turn from the tools it offers and the agent it speaks as, and the block naming the files
// attached to the person's message. Building never waits: the agent context and the skill
// index come from memory, filled ahead of time by warmContext().
class SystemPrompt : public QObject {
    Q_OBJECT
public:
    struct Skill {
        QString name;
        QString description;
        bool operator==(const Skill &) const = default;
    };
    // Where the skill index comes from; the skill registry's advertised skills by default.
    using SkillSource = std::function<QCoro::Task<Json>()>;

    // registry: the person's agents (the process registry when null).
    explicit SystemPrompt(AgentRegistry *registry = nullptr, QObject *parent = nullptr);
    ~SystemPrompt() override;

    // The profile this turn speaks as; empty means the chat's selected agent or the primary.
    QString agentId;

    std::optional<AgentProfile> speaker() const;
    // The speaker's id; without one, "primary" for the chat, else agentId.
    QString speakerId() const;

    // The whole prompt for a turn that offers these tools.
    QString build(const QSet<QString> &offeredTools) const;
    // The fixed text for these tools, before the turn's own context.
    static QString basePrompt(const QSet<QString> &offeredTools);
    // Empty without skills.
    QString skillsSection() const;
    // Appended to the person's message: the attached files with real URLs; empty when none has one.
    static QString attachmentBlock(const Json &attachments);

    // Fetches the speaker's agent context, then the skill index.
    QCoro::Task<> warmContext();
    // Keeps the skills the speaker may use; a failing source leaves the previous index.
    QCoro::Task<> loadSkillIndex();
    const QList<Skill> &skillIndex() const { return _skillIndex; }
    // Another person or thread: the next warm-up loads the index again.
    void clearSkillIndex() { _skillIndex.clear(); }
    void setSkillSourceForTesting(SkillSource source) { _listSkills = std::move(source); }

private:
    AgentRegistry &registry() const;

    AgentRegistry *_registry;
    QList<Skill> _skillIndex;
    SkillSource _listSkills;
};

} // namespace qh
