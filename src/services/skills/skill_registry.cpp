/*
 * Finds skills on disk, keeps the parsed list in memory and hands it out as Json. load() first
 * writes the bundled skills into the home folder and then scans both skill folders; the tasks that
 * answer with Json wait for ensureLoaded() before they read _skills. advertisedSkills() gives
 * names and descriptions, and readSkill() fetches a skill's full text from disk when asked. Which
 * skills are disabled is kept apart from the list, in KvBox, and looked up each time, so a toggle
 * needs no new scan.
 */
#include "services/skills/skill_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <map>
#include <algorithm>

#include "platform/prefs/kv_box.h"

namespace qh {

namespace {

QString skillHomeFolder() {
    // USERPROFILE wins over HOME when both are set. An empty answer makes scanAll() return nothing
    // and _stageShipped() do nothing.
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString unquoted(const QString &value) {
    // The length test keeps a lone quote from passing as both ends of a pair.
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
        // Held at zero so that a stray ")" does not hide later commas: "a), b" still gives two
        // items.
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
    // The header runs to the next line that starts with three dashes; without one the text is no
    // skill.
    const qsizetype close = body.indexOf(QLatin1String("\n---"), 3);
    if (close < 0) return std::nullopt;
    Skill skill{{}, {}, dir, source, {}};
    QString lastKey;
    for (const QString &line : body.mid(3, close - 3).split(u'\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QString lead = line.trimmed();
        // List items belong to the last key read, so lastKey has to outlive its line. The block
        // form and the inline form add to the same list.
        if (lead.startsWith(QLatin1String("- ")) && lastKey == QLatin1String("allowed-tools")) {
            skill.allowedTools << lead.mid(2).trimmed();
            continue;
        }
        // Only the first colon splits, so "description: Use: x" keeps "Use: x". The search starts
        // at 1 because a key needs at least one character.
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

QList<Skill> SkillRegistry::scan(const QString &root, const QString &source) {
    QList<Skill> skills;
    if (!QFileInfo(root).isDir()) return skills;
    const QDir base(root);
    // Qt matches name filters without regard to letter case unless told otherwise, hence the exact
    // comparison in the loop. The walk has no sorted order; scanAll() sorts by name.
    QDirIterator it(root, {QStringLiteral("SKILL.md")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != QLatin1String("SKILL.md")) continue;
        const QString relative = base.relativeFilePath(path);
        // The count includes the file itself: "a/SKILL.md" has one slash and depth 2.
        if (relative.count(u'/') + 1 > MaxDepth) continue;
        if (source == QLatin1String("claude") && relative.startsWith(QLatin1String("synced/"))) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        if (auto skill = parse(QString::fromUtf8(file.readAll()), QFileInfo(path).absolutePath(), source)) skills << *skill;
    }
    return skills;
}

QList<Skill> SkillRegistry::scanAll() {
    const QString home = skillHomeFolder();
    if (home.isEmpty()) return {};
    const std::pair<QString, QString> roots[] = {{home + QStringLiteral("/.claude/skills"), QStringLiteral("claude")},
                                                 {home + QStringLiteral("/.quarnhold/skills"), QStringLiteral("quarnhold")}};
    // Keyed by name in code-unit order; a later root replaces an earlier one's skill.
    std::map<QString, Skill> byName;
    for (const auto &[root, source] : roots)
        for (Skill &skill : scan(root, source)) byName.insert_or_assign(skill.name, std::move(skill));
    QList<Skill> skills;
    // Name order keeps advertisedSkills() from seeing a change when the same skills, each with its
    // own name, merely turn up in another order.
    for (auto &[name, skill] : byName) skills << std::move(skill);
    return skills;
}

// Does not ask whether the skill is enabled; readSkill() does that first. The files and
// allowed_tools entries are left out when they would be empty.
Json SkillRegistry::read(const Skill &skill) {
    QFile file(skill.skillFile());
    if (!file.open(QIODevice::ReadOnly))
        return Json{{"ok", false}, {"error", toStd(QStringLiteral("Could not read it: ") + file.errorString())}};
    Json result{{"ok", true}, {"name", toStd(skill.name)}, {"source", toStd(skill.source)}, {"dir", toStd(skill.dir)},
                {"content", toStd(QString::fromUtf8(file.readAll()))}};
    Json files = Json::array();
    const QDir base(skill.dir);
    QDirIterator it(skill.dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext() && files.size() < size_t(MaxListedFiles)) {
        const QString path = it.next();
        if (it.fileName() == QLatin1String("SKILL.md")) continue;
        files.push_back(toStd(base.relativeFilePath(path)));
    }
    if (!files.empty()) result["files"] = std::move(files);
    if (!skill.allowedTools.isEmpty()) {
        Json tools = Json::array();
        for (const QString &tool : skill.allowedTools) tools.push_back(toStd(tool));
        result["allowed_tools"] = std::move(tools);
    }
    return result;
}

const QStringList &SkillRegistry::shippedNames() {
    static const QStringList names = {QStringLiteral("avatar-production"), QStringLiteral("video-production"),
                                      QStringLiteral("motion-graphics-video"), QStringLiteral("carousel-design"),
                                      QStringLiteral("life-operations")};
    return names;
}

void SkillRegistry::_stageShipped() {
    const QString home = skillHomeFolder();
    if (home.isEmpty()) return;
    for (const QString &name : shippedNames()) {
        QFile asset(QStringLiteral(":/assets/skills/") + name + QStringLiteral("/SKILL.md"));
        if (!asset.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = asset.readAll();
        const QString target = home + QStringLiteral("/.quarnhold/skills/") + name + QStringLiteral("/SKILL.md");
        QFile current(target);
        // An identical copy is left alone, so its file time does not change. A differing one is
        // replaced, which also undoes local edits to a shipped skill at the next load.
        if (current.open(QIODevice::ReadOnly) && current.readAll() == text) continue;
        // Closed before the replacement because Windows can refuse to replace a file that is still
        // open.
        current.close();
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) continue;
        // QSaveFile writes to a temporary file and renames it on commit(), so a reader finds the
        // old text or the new one, not half of it.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) continue;
        out.write(text);
        out.commit();
    }
}

QCoro::Task<> SkillRegistry::load() {
    // Staging comes first so that the scan finds what it wrote. _loaded is set before the signal
    // so that a slot calling ensureLoaded() does not start a second load.
    _stageShipped();
    _skills = scanAll();
    _loaded = true;
    emit changed();
    co_return;
}

QCoro::Task<> SkillRegistry::ensureLoaded() {
    if (!_loaded) co_await load();
}

bool SkillRegistry::isEnabled(const QString &name) {
    // The stored list holds the disabled names, so a skill seen for the first time is enabled.
    return !platform::prefs::KvBox::instance().getStringList(DisabledKey, {}).contains(name);
}

// The name is taken by value because a coroutine can outlive its caller's argument. It is not
// checked against _skills, so a choice can be stored for a skill that is not installed.
QCoro::Task<> SkillRegistry::setEnabled(QString name, bool enabled) {
    auto &box = platform::prefs::KvBox::instance();
    QStringList disabled = box.getStringList(DisabledKey, {});
    if (enabled) disabled.removeAll(name);
    else if (!disabled.contains(name)) disabled << name;
    box.setStringList(DisabledKey, disabled);
    emit changed();
    co_return;
}

// Disabled skills are listed too, with their flag. The rows come from the list in memory, and the
// key is spelled allowedTools where read() has allowed_tools.
QCoro::Task<Json> SkillRegistry::status() {
    co_await ensureLoaded();
    Json rows = Json::array();
    for (const Skill &skill : _skills) {
        Json tools = Json::array();
        for (const QString &tool : skill.allowedTools) tools.push_back(toStd(tool));
        rows.push_back(Json{{"name", toStd(skill.name)}, {"description", toStd(skill.description)},
                            {"source", toStd(skill.source)}, {"dir", toStd(skill.dir)},
                            {"enabled", isEnabled(skill.name)}, {"allowedTools", std::move(tools)}});
    }
    co_return rows;
}

QCoro::Task<Json> SkillRegistry::readSkill(QString name) {
    co_await ensureLoaded();
    QStringList on;
    for (const Skill &skill : _skills) {
        // A disabled skill is answered like one that does not exist, and it is missing from the
        // names offered in the error.
        if (!isEnabled(skill.name)) continue;
        if (skill.name == name) co_return read(skill);
        on << skill.name;
    }
    co_return Json{{"ok", false},
                   {"error", toStd(QStringLiteral("No skill called \"") + name +
                                   QStringLiteral("\" is installed and enabled. Installed skills: ") +
                                   (on.isEmpty() ? QStringLiteral("none") : on.join(QStringLiteral(", "))) +
                                   QStringLiteral(". Apps such as BrowserOS are not skills: `plugins` lists them, then "
                                                  "`mcp_tools` with the app name."))}};
}

QCoro::Task<Json> SkillRegistry::advertisedSkills() {
    co_await ensureLoaded();
    // What the agent is told follows the folders: a skill added or removed since the last look
    // counts at once.
    if (QList<Skill> now = scanAll(); now != _skills) {
        // Only the folders are read again here; a deleted shipped skill is written back by load().
        _skills = std::move(now);
        emit changed();
    }
    Json rows = Json::array();
    for (const Skill &skill : _skills) {
        if (!isEnabled(skill.name)) continue;
        // A cut description is DescriptionLimit UTF-16 units plus the ellipsis, so one unit longer
        // than the limit.
        const QString description = skill.description.size() > DescriptionLimit
                                        ? skill.description.left(DescriptionLimit) + QStringLiteral("…")
                                        : skill.description;
        rows.push_back(Json{{"name", toStd(skill.name)}, {"description", toStd(description)}});
    }
    co_return rows;
}

} // namespace qh
