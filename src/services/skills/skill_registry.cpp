#include "services/skills/skill_registry.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "platform/prefs/kv_box.h"

namespace qh {

namespace {

QString skillHomeFolder() {
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString unquoted(const QString &value) {
    if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                              (value.startsWith(u'\'') && value.endsWith(u'\''))))
        return value.mid(1, value.size() - 2);
    return value;
}

// "[a, b(x, y)]" → a, b(x, y): commas inside parentheses stay in their item.
QStringList inlineToolList(QString value) {
    value = value.trimmed();
    if (value.startsWith(u'[') && value.endsWith(u']')) value = value.mid(1, value.size() - 2);
    QStringList items;
    QString item;
    int depth = 0;
    for (const QChar c : value) {
        if (c == u'(') ++depth;
        if (c == u')') depth = std::max(0, depth - 1);
        if (c == u',' && depth == 0) {
            items << item.trimmed();
            item.clear();
        } else {
            item.append(c);
        }
    }
    items << item.trimmed();
    items.removeAll(QString());
    return items;
}

} // namespace

SkillRegistry &SkillRegistry::instance() {
    static SkillRegistry registry;
    return registry;
}

std::optional<Skill> SkillRegistry::parse(const QString &text, const QString &dir, const QString &source) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) ++start;
    const QString body = text.mid(start);
    if (!body.startsWith(QLatin1String("---"))) return std::nullopt;
    const qsizetype close = body.indexOf(QLatin1String("\n---"), 3);
    if (close < 0) return std::nullopt;
    Skill skill{{}, {}, dir, source, {}};
    QString lastKey;
    for (const QString &line : body.mid(3, close - 3).split(u'\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QString lead = line.trimmed();
        if (lead.startsWith(QLatin1String("- ")) && lastKey == QLatin1String("allowed-tools")) {
            skill.allowedTools << lead.mid(2).trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(u':', 1);
        if (colon < 0) continue;
        lastKey = line.left(colon).trimmed().toLower();
        const QString value = unquoted(line.mid(colon + 1).trimmed());
        if (lastKey == QLatin1String("name")) skill.name = value;
        else if (lastKey == QLatin1String("description")) skill.description = value;
        else if (lastKey == QLatin1String("allowed-tools")) skill.allowedTools << inlineToolList(value);
    }
    skill.allowedTools.removeAll(QString());
    if (skill.name.isEmpty() || skill.description.isEmpty()) return std::nullopt;
    return skill;
}

QList<Skill> SkillRegistry::scanAll() {
    QList<Skill> skills;
    const QString home = skillHomeFolder();
    if (home.isEmpty()) return skills;
    const std::pair<QString, QString> roots[] = {{home + QStringLiteral("/.claude/skills"), QStringLiteral("claude")},
                                                 {home + QStringLiteral("/.quarnhold/skills"), QStringLiteral("quarnhold")}};
    for (const auto &[root, source] : roots) {
        const QDir dir(root);
        for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            QFile file(dir.filePath(folder + QStringLiteral("/SKILL.md")));
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (auto skill = parse(QString::fromUtf8(file.readAll()), dir.filePath(folder), source)) skills << *skill;
        }
    }
    std::stable_sort(skills.begin(), skills.end(), [](const Skill &a, const Skill &b) { return a.name < b.name; });
    return skills;
}

QCoro::Task<Json> SkillRegistry::advertisedSkills() {
    const QStringList disabled = platform::prefs::KvBox::instance().getStringList(DisabledKey, {});
    Json rows = Json::array();
    for (const Skill &skill : scanAll()) {
        if (disabled.contains(skill.name)) continue;
        const QString description = skill.description.size() > DescriptionLimit
                                        ? skill.description.left(DescriptionLimit) + QStringLiteral("…")
                                        : skill.description;
        rows.push_back(Json{{"name", toStd(skill.name)}, {"description", toStd(description)}});
    }
    co_return rows;
}

} // namespace qh
