#pragma once
#include <QList>
#include <QObject>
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

    QString skillFile() const { return dir + QStringLiteral("/SKILL.md"); }
    bool operator==(const Skill &) const = default;
};

// The skills found on this computer. One per process. Every load first puts the skills that
// ship with the app in place (replacing a changed SKILL.md of theirs), then rescans.
class SkillRegistry : public QObject {
    Q_OBJECT
public:
    explicit SkillRegistry(QObject *parent = nullptr) : QObject(parent) {}
    static SkillRegistry &instance();
    static constexpr int MaxDepth = 8;
    static constexpr int MaxListedFiles = 40;

    QCoro::Task<> load();
    QCoro::Task<> ensureLoaded();
    static bool isEnabled(const QString &name);
    QCoro::Task<> setEnabled(QString name, bool enabled);
    // {"name", "description", "source", "dir", "enabled", "allowedTools"} per skill.
    QCoro::Task<Json> status();
    // The skill's whole SKILL.md and its other files, or {"ok": false, "error"} for the model.
    QCoro::Task<Json> readSkill(QString name);
    const QList<Skill> &skills() const { return _skills; }

    // The skills below one root (nested up to MaxDepth path parts).
    static QList<Skill> scan(const QString &root, const QString &source);
    // {"ok": true, "name", "source", "dir", "content"[, "files"][, "allowed_tools"]}.
    static Json read(const Skill &skill);

    static inline const QString DisabledKey = QStringLiteral("zq_skills_disabled");
    static constexpr int DescriptionLimit = 300;

    // The enabled skills sorted by name, as {"name", "description"} with the description cut
    // to DescriptionLimit and "…".
    QCoro::Task<Json> advertisedSkills();

    // The built-in skills, in staging order; each is the asset ":/assets/skills/<name>/SKILL.md".
    static const QStringList &shippedNames();
    // Writes each built-in skill's SKILL.md into ~/.quarnhold/skills/<name>/ unless the file
    // there already holds the same text. Nothing without a home folder; a failure skips one name.
    static void _stageShipped();

    // Every skill below the home folder's ".claude/skills" and ".quarnhold/skills".
    static QList<Skill> scanAll();
    // The skill a SKILL.md text describes, or nullopt.
    static std::optional<Skill> parse(const QString &text, const QString &dir, const QString &source);

signals:
    // After every load and every switch.
    void changed();

private:
    QList<Skill> _skills;
    bool _loaded = false;
};

} // namespace qh
