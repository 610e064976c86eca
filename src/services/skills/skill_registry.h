#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// One skill: a folder whose SKILL.md front matter names it and says what it is for.
struct Skill {
    QString name;
    QString description;
    QString dir;
    QString source;  // "claude" or "quarnhold"
    QStringList allowedTools;
};

// The skills found on this computer. One per process.
// Still lacks: the built-in skills, reading a skill, switching skills on and off, change
// events and the settings panel's rows.
class SkillRegistry {
public:
    static SkillRegistry &instance();

    static inline const QString DisabledKey = QStringLiteral("zq_skills_disabled");
    static constexpr int DescriptionLimit = 300;

    // The enabled skills sorted by name, as {"name", "description"} with the description cut
    // to DescriptionLimit and "…".
    QCoro::Task<Json> advertisedSkills();

    // Every skill below the home folder's ".claude/skills" and ".quarnhold/skills".
    static QList<Skill> scanAll();
    // The skill a SKILL.md text describes, or nullopt.
    static std::optional<Skill> parse(const QString &text, const QString &dir, const QString &source);
};

} // namespace qh
