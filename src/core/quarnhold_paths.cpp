#include "core/quarnhold_paths.h"
#include "platform/registry/process_instance.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <unistd.h>

namespace qh {

namespace {

constexpr int kKeptBrowserRuns = 20;
constexpr int kKeptScratchFiles = 10;
constexpr int kMinTokenLength = 32;
constexpr int kMaxSlugLength = 64;

// The folder once made, for the rest of the process.
struct QuarnholdRoot {
    QString path;
};

const char kReadme[] =
    "Quarnhold\n"
    "=========\n"
    "\n"
    "One local folder for everything Quarnhold makes on your computer \u2014 the\n"
    "video editor and your companion both use it. Nothing here is uploaded.\n"
    "\n"
    "  quarnhold-projects/<you>/<project>/   your projects\n"
    "      renders/   finished videos\n"
    "      videos/ frames/ music/ ...        source media\n"
    "      manifest.json                     what is in the project\n"
    "  .agent-cache/                         temporary companion files\n"
    "  .hyperframes/                         the motion-graphics project\n"
    "      compositions/  assets/            installed blocks \u2014 kept\n"
    "      .runs/                            render scratch \u2014 cleaned up\n"
    "\n"
    "Your companion keeps its own renders under the \"agent\" project. You\n"
    "can move, back up, or delete anything in here safely.\n";

QString ensure(const QString &path) {
    if (!QDir().mkpath(path)) throw QuarnholdPathsError("could not create " + path.toStdString());
    return path;
}

QString envText(const char *name) { return qEnvironmentVariable(name); }

// A trimmed file text, or none when the file is missing or unreadable.
std::optional<QString> readTrimmed(const QString &path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

// A single name that stays inside its folder.
bool isPlainName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Keeps the newest `keep` entries of dir that pass `filter`; single failures are passed over.
void pruneNewest(const QString &dirPath, QDir::Filters filter, int keep, bool recursive) {
    QDir dir(dirPath);
    if (!dir.exists()) return;
    QFileInfoList entries = dir.entryInfoList(filter | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    if (entries.size() <= keep) return;
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() > b.lastModified();
    });
    for (qsizetype i = keep; i < entries.size(); ++i) {
        const QString path = entries[i].absoluteFilePath();
        if (recursive)
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

} // namespace

QString QuarnholdPaths::_home() {
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString value = envText(name);
        if (!value.isEmpty()) return value;
    }
    return QDir::currentPath();
}

QString QuarnholdPaths::root() {
    QString &made = platform::processInstance<QuarnholdRoot>().path;
    if (!made.isEmpty()) return made;
    const QString dir = ensure(_home() + QStringLiteral("/Quarnhold"));
    const QString readme = dir + QStringLiteral("/README.txt");
    if (!QFileInfo::exists(readme)) {
        QFile file(readme);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.write(kReadme);
    }
    made = dir;
    return made;
}

QString QuarnholdPaths::resolve(const QString &relative) { return root() + QLatin1Char('/') + relative; }

std::optional<QString> QuarnholdPaths::mediaFolder(const QString &kind) {
    static const QHash<QString, QString> folders = {
        {QStringLiteral("narration"), QStringLiteral("narrations")},
        {QStringLiteral("video"), QStringLiteral("videos")},
        {QStringLiteral("image"), QStringLiteral("frames")},
        {QStringLiteral("music"), QStringLiteral("music")},
        {QStringLiteral("sfx"), QStringLiteral("sfx")},
        {QStringLiteral("render"), QStringLiteral("renders")},
        {QStringLiteral("recording"), QStringLiteral("recordings")},
    };
    const auto it = folders.constFind(kind);
    if (it == folders.constEnd()) return std::nullopt;
    return *it;
}

QString QuarnholdPaths::projectMediaDir(const QString &kind, const QString &projectName, const QString &uid) {
    const auto folder = mediaFolder(kind);
    if (!folder) throw QuarnholdPathsError("unknown media kind: " + kind.toStdString());
    return ensure(resolve(QStringLiteral("quarnhold-projects/") + safeUidSegment(uid) + QLatin1Char('/') +
                          safeSlug(projectName) + QLatin1Char('/') + *folder));
}

QString QuarnholdPaths::agentProjectRoot(const QString &uid) {
    return ensure(resolve(QStringLiteral("quarnhold-projects/") + safeUidSegment(uid) + QStringLiteral("/agent")));
}

QString QuarnholdPaths::safeUidSegment(const QString &text) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]+"));
    return QString(text).replace(other, QStringLiteral("-"));
}

QString QuarnholdPaths::safeSlug(const QString &text) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9._-]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    QString slug = text.toLower().replace(other, QStringLiteral("-")).replace(edges, QString());
    if (slug.size() > kMaxSlugLength) slug.truncate(kMaxSlugLength);
    // "." and ".." would name this or the parent folder, not a new one; no name is only dots.
    static const QRegularExpression onlyDots(QStringLiteral("^\\.+$"));
    if (onlyDots.match(slug).hasMatch()) return QString();
    return slug;
}

QString QuarnholdPaths::renderStamp(const QDateTime &date) {
    const QDate d = date.date();
    const QTime t = date.time();
    return QStringLiteral("%1-%2-%3-%4%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString QuarnholdPaths::_localServiceDir() { return ensure(resolve(QStringLiteral(".local-service"))); }

QString QuarnholdPaths::localServicePrivateDir() {
    const QString fromEnv = envText("QUARNHOLD_PRIVATE_DIR").trimmed();
    if (!fromEnv.isEmpty()) return fromEnv;
    // The application-support folder of this platform.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/local-service");
}

QString QuarnholdPaths::localServiceEndpoint() { return _localServiceDir() + QStringLiteral("/endpoint.json"); }

QString QuarnholdPaths::localServiceLog() { return _localServiceDir() + QStringLiteral("/service.log"); }

QString QuarnholdPaths::localServiceToken() {
    QStringList candidates{localServicePrivateDir() + QStringLiteral("/token")};
    try {
        candidates << _localServiceDir() + QStringLiteral("/token");
    } catch (const QuarnholdPathsError &) {
        // No product folder: only the private directory can hold the token.
    }
    for (const QString &path : candidates) {
        const auto token = readTrimmed(path);
        if (token && token->size() >= kMinTokenLength) return *token;
    }
    return QString();
}

QString QuarnholdPaths::serverDataDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("server"));
}

QStringList QuarnholdPaths::endpointSettings() {
    const QDir server(serverDataDirectory());
    return {server.filePath(QStringLiteral("model.json")), server.filePath(QStringLiteral("search.json"))};
}

QStringList QuarnholdPaths::privatePlaces() {
    QStringList places;
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation})
        if (const QString dir = QStandardPaths::writableLocation(location); !dir.isEmpty() && !places.contains(dir))
            places << dir;
    places << localServicePrivateDir();
    // Inside the product folder, which the agent may otherwise write: named without making it.
    const QString product = _home() + QStringLiteral("/Quarnhold");
    places << product + QStringLiteral("/.local-service/token") << product + QStringLiteral("/.browser")
           << product + QStringLiteral("/.agent-cache/browser/.worker-auth");
    // The coding agent's own sign-in, kept apart from the person's ~/.codex.
    places << _home() + QStringLiteral("/.quarnhold/codex/auth.json");
    return places;
}

QString QuarnholdPaths::browserRun(const QString &runId) {
    if (!isPlainName(runId)) throw QuarnholdPathsError("browser run id is not a plain folder name");
    return ensure(resolve(QStringLiteral(".agent-cache/browser/") + runId));
}

QString QuarnholdPaths::browserShotRelative(const QString &runId, int step) {
    return QStringLiteral(".agent-cache/browser/%1/step_%2.png").arg(runId).arg(step, 2, 10, QLatin1Char('0'));
}

QString QuarnholdPaths::browserWorkerLog() {
    return ensure(resolve(QStringLiteral(".agent-cache/browser"))) + QStringLiteral("/worker.log");
}

void QuarnholdPaths::pruneBrowserRuns() {
    try {
        pruneNewest(resolve(QStringLiteral(".agent-cache/browser")), QDir::Dirs, kKeptBrowserRuns, true);
    } catch (...) {
    }
}

QString QuarnholdPaths::hyperframesProject() {
    const QString project = ensure(resolve(QStringLiteral(".hyperframes")));
    ensure(project + QStringLiteral("/.runs"));
    return project;
}

QString QuarnholdPaths::hyperframesRuns() { return hyperframesProject() + QStringLiteral("/.runs"); }

void QuarnholdPaths::pruneHyperframesRuns() {
    try {
        pruneNewest(resolve(QStringLiteral(".hyperframes/.runs")), QDir::Files, kKeptScratchFiles, false);
    } catch (...) {
    }
}

QString QuarnholdPaths::blocksDir(const QString &kind) {
    const QString sub = kind == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("starter");
    return ensure(resolve(QStringLiteral(".hyperframes/blocks/") + sub));
}

QString QuarnholdPaths::blockDir(const QString &kind, const QString &name) {
    const QString slug = safeSlug(name);
    if (slug.isEmpty()) throw QuarnholdPathsError("block name is empty after slugging");
    return blocksDir(kind) + QLatin1Char('/') + slug;
}

} // namespace qh
