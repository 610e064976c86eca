/*
 * Keeps a list of code project folders in a JSON file and turns what a person types, a path or
 * part of a name, into one of them. Public operations that touch the list call load() first, which
 * reads the file once, then work on the shared _entries; those that may change it end in save(),
 * which rewrites the whole file and throws on failure. Entries are matched by the text folderKey()
 * makes from a path. scan() fills the list by walking folders for Git repositories and passing
 * each hit to remember().
 */
#include "services/device/coding/project_registry.h"
#include "platform/json_fields.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDebug>
#include <QSaveFile>
#include <QSet>
#include <functional>
#include <stdexcept>
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

// The found list is shared by the roots of one scan, so this limits the whole scan, not each root.
constexpr int kMaxFound = 200;
// A root has depth 0, so a repository up to three folders below it is found.
constexpr int kMaxDepth = 3;

// Expects lowercase text. A run of separators becomes one space: "my--app_v2" gives "my app v2".
QString spacedName(const QString &lower) {
    static const QRegularExpression runs(QStringLiteral("[-_.]+"));
    return QString(lower).replace(runs, QStringLiteral(" "));
}

// "Shop-API" gives "shop-api", "shop api", "shop" and "api", so one word of a name is enough to
// match it. SkipEmptyParts keeps an empty term out when a name starts or ends with a separator.
QSet<QString> projectTerms(const CodeProject &project) {
    static const QRegularExpression splitter(QStringLiteral("[-_. ]+"));
    const QString lower = project.name.toLower();
    QSet<QString> terms{lower, spacedName(lower)};
    for (const QString &piece : lower.split(splitter, Qt::SkipEmptyParts)) terms.insert(piece);
    return terms;
}

// The names are compared case-sensitively. Roots themselves are not tested, just the folders below
// them.
bool skippedFolder(const QString &name) {
    static const QSet<QString> skipped{
        QStringLiteral("node_modules"), QStringLiteral("AppData"), QStringLiteral("Library"),
        QStringLiteral("Applications"), QStringLiteral("Windows"), QStringLiteral("Program Files"),
        QStringLiteral("Program Files (x86)"), QStringLiteral("ProgramData"), QStringLiteral("$Recycle.Bin"),
        QStringLiteral("build"), QStringLiteral("dist"), QStringLiteral("out"), QStringLiteral("target"),
        QStringLiteral("vendor"), QStringLiteral("Pods"), QStringLiteral("venv"), QStringLiteral("__pycache__"),
        QStringLiteral("OneDrive"), QStringLiteral("Dropbox"), QStringLiteral("Google Drive")};
    return name.startsWith(QLatin1Char('.')) || skipped.contains(name);
}

void walkForRepositories(const QString &folder, int depth, QStringList &found) {
    if (found.size() >= kMaxFound || depth > kMaxDepth) return;
    QDir dir(folder);
    // Hidden is needed to see .git where dot names count as hidden; NoSymLinks keeps a link from
    // leading the walk in a circle.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    // The entries are checked for .git before any is entered, because a repository ends the walk
    // there: repositories nested inside it are not listed.
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String(".git")) {
            found << folder;
            return;
        }
    }
    for (const QFileInfo &entry : entries) {
        if (skippedFolder(entry.fileName())) continue;
        walkForRepositories(entry.filePath(), depth + 1, found);
        if (found.size() >= kMaxFound) return;
    }
}

} // namespace

ProjectRegistry::ProjectRegistry(QString file, QStringList roots) : _file(std::move(file)), _roots(std::move(roots)) {}

ProjectRegistry &ProjectRegistry::instance() {
    static ProjectRegistry registry(QDir::homePath() + QStringLiteral("/.quarnhold/code-projects.json"));
    return registry;
}

// Works on the text alone, without looking at the disk: " /work/shop// " becomes "/work/shop", and
// a lone "/" stays. Both sides of a path comparison must have gone through here.
QString ProjectRegistry::folderKey(const QString &path) {
    QString key = path.trimmed();
    while (key.size() > 1 && key.endsWith(QLatin1Char('/'))) key.chop(1);
    return key;
}

// "/work", "C:\work" and "C:/work" count as absolute; "C:work" does not and is treated as a name.
bool ProjectRegistry::_looksAbsolute(const QString &text) {
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    return text.startsWith(QLatin1Char('/')) || drive.match(text).hasMatch();
}

void ProjectRegistry::load() {
    if (_loaded) return;
    // Set before reading, so a failed read is not tried again and later edits to the file on disk
    // go unseen.
    _loaded = true;
    QFile file(_file);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file is a normal empty start; one that exists but can't be opened must be kept
        // aside by save().
        _readFailed = file.exists();
        return;
    }
    try {
        const Json whole = parseJsonOrThrow(file.readAll());
        // Reads a bare array as well as the object with "projects" that save() writes.
        const Json list = whole.is_array() ? whole : whole.value("projects", Json::array());
        for (const Json &item : list) {
            if (!item.is_object()) continue;
            // A null or missing text reads as empty; text of another kind spoils the whole file.
            const auto textAt = [&item](const char *key) {
                return json::strictString(json::present(item, key), json::throwWrongKind<std::runtime_error>(key, "text"))
                    .value_or(QString())
                    .trimmed();
            };
            Entry entry;
            entry.project.name = textAt("name");
            entry.project.path = folderKey(textAt("path"));
            entry.project.confirmed = json::isTrue(item, "confirmed");
            entry.project.codexThreadId = textAt("codexThreadId");
            // A value that is not a number is ignored, whereas a number out of range rejects the
            // file.
            if (const Json *at = json::present(item, "lastActiveAt"); at && at->is_number()) {
                const std::optional<qint64> millis = json::truncatedInt(at);
                // Beyond what a date-time holds (±100,000,000 days around 1970) the file is not ours.
                if (!millis || *millis > 8640000000000000LL || *millis < -8640000000000000LL)
                    throw std::runtime_error("\"lastActiveAt\" is out of range");
                entry.lastActiveAt = platform::Timestamp::fromMillis(*millis);
            }
            if (!entry.project.path.isEmpty()) _entries << entry;
        }
    } catch (const std::exception &) {
        // Drops the entries read before the error, so that half a list is not taken for the whole.
        _entries.clear();
        // Read as empty, but the next save must not wipe what the person had: it is kept aside.
        _readFailed = true;
        qDebug().noquote() << "[projects] code-projects.json could not be read; it is kept aside at the next save";
    }
}

void ProjectRegistry::save() {
    Json list = Json::array();
    for (const Entry &entry : std::as_const(_entries)) {
        Json item{{"name", toStd(entry.project.name)},
                  {"path", toStd(entry.project.path)},
                  {"confirmed", entry.project.confirmed}};
        if (!entry.project.codexThreadId.isEmpty()) item["codexThreadId"] = toStd(entry.project.codexThreadId);
        if (entry.lastActiveAt) item["lastActiveAt"] = entry.lastActiveAt->millis();
        list.push_back(std::move(item));
    }
    // A lost write would forget a project or the session to resume, so it reaches the caller;
    // the list in memory keeps the change either way.
    const auto failed = [this](const QString &why) {
        return std::runtime_error(QStringLiteral("The code projects list could not be saved to %1: %2").arg(_file, why).toStdString());
    };
    const QString folder = QFileInfo(_file).absolutePath();
    if (!QDir().mkpath(folder)) throw failed(QStringLiteral("the folder %1 could not be made").arg(folder));
    if (_readFailed) {
        const QString aside = _file + QStringLiteral(".bad");
        // QFile::rename() does not overwrite, so an earlier .bad file has to go first.
        QFile::remove(aside);
        if (!QFile::rename(_file, aside)) throw failed(QStringLiteral("the unreadable list could not be kept aside"));
        // Cleared after the rename has worked; if it fails, the next save tries again before
        // writing.
        _readFailed = false;
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves no half-written list.
    QSaveFile file(_file);
    if (!file.open(QIODevice::WriteOnly)) throw failed(file.errorString());
    const QByteArray text = dumpJson(Json{{"projects", std::move(list)}});
    if (file.write(text) != text.size()) throw failed(file.errorString());
    if (!file.commit()) throw failed(file.errorString());
}

QList<CodeProject> ProjectRegistry::all() {
    load();
    QList<CodeProject> projects;
    for (const Entry &entry : std::as_const(_entries)) projects << entry.project;
    return projects;
}

CodeProject ProjectRegistry::remember(const QString &folder, bool confirmed) {
    load();
    const QString key = folderKey(folder);
    CodeProject project;
    bool known = false;
    for (Entry &entry : _entries) {
        if (entry.project.path != key) continue;
        // The flag is only ever raised here: passing false leaves a confirmed project confirmed.
        if (confirmed) entry.project.confirmed = true;
        project = entry.project;
        known = true;
        break;
    }
    if (!known) {
        Entry entry;
        entry.project.name = key.section(QLatin1Char('/'), -1).trimmed();
        entry.project.path = key;
        entry.project.confirmed = confirmed;
        _entries << entry;
        project = entry.project;
    }
    save();
    return project;
}

// An unknown folder is not added, though the file is still written.
void ProjectRegistry::confirm(const QString &folder) {
    load();
    const QString key = folderKey(folder);
    for (Entry &entry : _entries)
        if (entry.project.path == key) entry.project.confirmed = true;
    save();
}

void ProjectRegistry::noteSession(const QString &folder, const QString &threadId) {
    load();
    const QString key = folderKey(folder);
    for (Entry &entry : _entries) {
        if (entry.project.path != key) continue;
        // A blank id clears the stored one, and save() then leaves the field out.
        entry.project.codexThreadId = threadId.trimmed();
        entry.lastActiveAt = platform::now();
    }
    save();
}

std::optional<CodeProject> ProjectRegistry::lastActive() {
    load();
    const Entry *latest = nullptr;
    // Projects without a recorded session are passed over; on equal times the earlier entry wins.
    for (const Entry &entry : std::as_const(_entries))
        if (entry.lastActiveAt && (!latest || *entry.lastActiveAt > *latest->lastActiveAt)) latest = &entry;
    if (!latest) return std::nullopt;
    return latest->project;
}

// Blank text means the project last active. An existing absolute folder is remembered as
// confirmed, and anything else that isn't a path is matched by name. When no single project
// results, the trimmed text is returned in match.query.
ProjectMatch ProjectRegistry::resolve(const QString &query) {
    ProjectMatch match;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        match.project = lastActive();
        return match;
    }
    if (_looksAbsolute(trimmed)) {
        if (QFileInfo(trimmed).isDir())
            match.project = remember(trimmed, true);
        else
            match.query = trimmed;
        return match;
    }
    const QList<CodeProject> projects = all();
    const QString lower = trimmed.toLower();
    const QString spaced = spacedName(lower);
    // Ordered from strict to loose; the first stage with a hit decides. With projects "api" and
    // "shop-api", the query "api" gets the first by exact name, though the second stage would
    // accept both.
    const std::function<bool(const CodeProject &)> stages[] = {
        [&](const CodeProject &p) { return p.name.toLower() == lower; },
        [&](const CodeProject &p) {
            const QSet<QString> terms = projectTerms(p);
            return terms.contains(lower) || terms.contains(spaced);
        },
        [&](const CodeProject &p) {
            // Containment is tried both ways, so "the shop api repo" finds "shop-api" through its
            // spaced form "shop api".
            const QString name = p.name.toLower();
            const QString nameSpaced = spacedName(name);
            return name.contains(lower) || nameSpaced.contains(spaced) || spaced.contains(nameSpaced) ||
                lower.contains(name);
        },
    };
    for (const auto &passes : stages) {
        QList<CodeProject> passing;
        for (const CodeProject &project : projects)
            if (passes(project)) passing << project;
        if (passing.size() == 1) {
            match.project = passing.first();
            return match;
        }
        // Several hits are returned as candidates instead of trying a looser stage: "shop" with
        // "shop-api" and "shop-web" offers both.
        if (passing.size() > 1) {
            match.query = trimmed;
            match.candidates = passing;
            return match;
        }
    }
    match.query = trimmed;
    return match;
}

QStringList ProjectRegistry::defaultRoots() const {
    // Roots given to the constructor replace the defaults entirely.
    if (!_roots.isEmpty()) return _roots;
    const QString home = QDir::homePath();
    // Home contains the other folders, yet they reach deeper: code/a/b/c is within range from code
    // but not from home. With home last, their repositories count towards the limit first.
    return {home + QStringLiteral("/Projects"), home + QStringLiteral("/Documents/Projects"),
            home + QStringLiteral("/source/repos"), home + QStringLiteral("/dev"),
            home + QStringLiteral("/code"), home + QStringLiteral("/git"),
            home + QStringLiteral("/Quarnhold"), home};
}

QList<CodeProject> ProjectRegistry::scan() {
    QStringList found;
    for (const QString &root : defaultRoots())
        if (QFileInfo(root).isDir()) walkForRepositories(root, 0, found);
    QList<CodeProject> projects;
    // Overlapping roots can find a folder twice; remember() then returns the existing entry
    // instead of adding another. Each call also saves, so a write error ends the scan with an
    // exception.
    for (const QString &folder : std::as_const(found)) projects << remember(folder);
    return projects;
}

} // namespace qh
