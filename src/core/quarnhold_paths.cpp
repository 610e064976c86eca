/*
 * Works out the paths of the product folder and of the app's private files, and makes, prunes or
 * retires some of them. Paths for use inside the product folder mostly run through resolve, which
 * calls root to make that folder, and then through ensure, which throws on failure. Functions that
 * merely name a place start from _home instead, so asking for it creates nothing. Old files in the
 * agent-writable product folder are handled apart: the library pointer is taken over under strict
 * conditions, and old service files are checked and removed through descriptors.
 */
#include "core/quarnhold_paths.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/os/owner_only.h"
#include "platform/os/unique_fd.h"
#include "platform/registry/process_instance.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace qh {

namespace {

constexpr int kKeptBrowserRuns = 20;
constexpr int kKeptScratchFiles = 10;
constexpr int kMinTokenLength = 32;
constexpr int kMaxSlugLength = 64;

// The folder once made, for the rest of the process.
struct QuarnholdRoot {
    // Empty until root has made the folder once; a failed attempt leaves it empty, so the next
    // call tries again.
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

// mkpath also makes missing parents and succeeds for an existing folder, so this can be called on
// every use.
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
    // Refuses "..", "a/b" and an embedded null, which would end the path early in a system call. A
    // name such as "a..b" passes, as it does not step out of the folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Keeps the newest `keep` entries of dir that pass `filter`; single failures are passed over.
void pruneNewest(const QString &dirPath, QDir::Filters filter, int keep, bool recursive) {
    QDir dir(dirPath);
    if (!dir.exists()) return;
    // Links are left out of the listing, so they neither count towards the number kept nor get
    // removed.
    QFileInfoList entries = dir.entryInfoList(filter | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    if (entries.size() <= keep) return;
    // Newest first, so everything from index keep onwards is surplus: with 23 entries and keep at
    // 20, those at 20, 21 and 22 go.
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

// The folder the old pointer file names, when taking it over is safe: the agent could have
// written that file, so only a folder it could not have made a library of counts (one holding
// "_index", outside the product folder the agent writes). A choice inside the product folder
// is not taken over; the person picks it again in Settings.
std::optional<QString> oldPointerTarget() {
    // Built from _home rather than root, so that looking for an old choice does not create the
    // product folder.
    const QString product = QuarnholdPaths::_home() + QStringLiteral("/Quarnhold");
    const QFileInfo file(QuarnholdPaths::oldLibraryPointer());
    // A link, a folder or a file above 65536 bytes is passed over before anything is read.
    if (file.isSymLink() || !file.isFile() || file.size() > 65536) return std::nullopt;
    QFile f(file.filePath());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(f.readAll());
    // A leading byte order mark would otherwise stand in front of the JSON, or become part of a
    // plain-text path.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const Json j = parseJson(text.toUtf8());
    QString named;
    // Three shapes are accepted: a JSON string, an object with "path", and bare text that does not
    // parse as JSON, such as an unquoted /data/media. Other valid JSON, such as a number, leaves
    // the name empty and gives none.
    if (j.is_string()) named = fromStd(j.get<std::string>());
    else if (j.is_object()) named = json::string(j, "path");
    else if (j.is_discarded()) named = text;
    named = named.trimmed();
    if (named.isEmpty()) return std::nullopt;
    const QString joined = QDir::isRelativePath(named) ? product + QLatin1Char('/') + named : named;
    // Resolving links and ".." first makes the checks below look at the folder really meant. The
    // result is empty when the folder does not exist.
    const QString real = QFileInfo(joined).canonicalFilePath();
    const QString realProduct = QFileInfo(product).canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real + QStringLiteral("/_index")).isDir()) return std::nullopt;
    // The added slash limits the prefix test to real children: /home/u/Quarnhold/x is refused,
    // while /home/u/Quarnhold-media is not taken for a subfolder.
    if (!realProduct.isEmpty() && (real == realProduct || real.startsWith(realProduct + QLatin1Char('/')))) return std::nullopt;
    // The real folder is kept: a link inside the product folder could be pointed elsewhere later.
    return real;
}

} // namespace

QString QuarnholdPaths::_home() {
    // A variable that is set but empty counts as unset, so the next choice is tried.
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
        // NewOnly makes the open fail if the file has appeared since the check, so an existing
        // README is not overwritten. A README that cannot be written does not stop the folder from
        // being used.
        QFile file(readme);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.write(kReadme);
    }
    made = dir;
    return made;
}

// Calls root, so even building a path makes the product folder. The relative part is joined
// unchanged; callers must clean or check outside text before it gets here.
QString QuarnholdPaths::resolve(const QString &relative) { return root() + QLatin1Char('/') + relative; }

// The match is exact, including case. Folder names are not always the plural of the kind: "image"
// goes to "frames".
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

// For kind "image", project "My Film" and uid "a@b" the folder is
// quarnhold-projects/a-b/my-film/frames.
QString QuarnholdPaths::projectMediaDir(const QString &kind, const QString &projectName, const QString &uid) {
    const auto folder = mediaFolder(kind);
    if (!folder) throw QuarnholdPathsError("unknown media kind: " + kind.toStdString());
    return ensure(resolve(QStringLiteral("quarnhold-projects/") + safeUidSegment(uid) + QLatin1Char('/') +
                          safeSlug(projectName) + QLatin1Char('/') + *folder));
}

// The literal "agent" equals safeSlug("agent"), so the media folders projectMediaDir makes for
// that project lie under this root. Changing one without the other would part the manifest from
// its files.
QString QuarnholdPaths::agentProjectRoot(const QString &uid) {
    return ensure(resolve(QStringLiteral("quarnhold-projects/") + safeUidSegment(uid) + QStringLiteral("/agent")));
}

// Each run of other characters becomes one dash and case is kept. Dots are replaced too, so ".."
// turns into "-" and cannot climb to the parent folder.
QString QuarnholdPaths::safeUidSegment(const QString &text) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]+"));
    return QString(text).replace(other, QStringLiteral("-"));
}

// Lowercasing comes first, or capitals would be replaced by dashes. " My Film: Part 2! " becomes
// "-my-film-part-2-" and then "my-film-part-2". Text without usable characters gives an empty
// slug, which callers must handle: saveRender uses "render" instead and blockDir throws.
QString QuarnholdPaths::safeSlug(const QString &text) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9._-]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    QString slug = text.toLower().replace(other, QStringLiteral("-")).replace(edges, QString());
    // At this point the slug is plain ASCII, so cutting by length cannot split a character.
    if (slug.size() > kMaxSlugLength) slug.truncate(kMaxSlugLength);
    // "." and ".." would name this or the parent folder, not a new one; no name is only dots.
    static const QRegularExpression onlyDots(QStringLiteral("^\\.+$"));
    if (onlyDots.match(slug).hasMatch()) return QString();
    return slug;
}

// Zero padding makes stamps of four-digit years sort by time as text: month 3 becomes "03" and
// 9:05 becomes "0905". Seconds are left out, so two renders with one title in the same minute
// share a stamp and freeTarget numbers the second.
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

QString QuarnholdPaths::localServicePrivateDir() {
    const QString fromEnv = envText("QUARNHOLD_PRIVATE_DIR").trimmed();
    if (!fromEnv.isEmpty()) return fromEnv;
    // The session's own folder, which only this user reaches and the sandbox hides.
    const QString runtime = envText("XDG_RUNTIME_DIR").trimmed();
    // A relative or missing runtime folder is skipped in favour of the data folder. cleanPath
    // drops a trailing slash before the name is added.
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return QDir::cleanPath(runtime) + QStringLiteral("/quarnhold");
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/local-service");
}

// The endpoint and log paths go through here so that their folder exists before a file is opened
// in it. The token is read through localServicePrivateDir instead, which makes nothing.
QString QuarnholdPaths::localServiceDir() {
    const QString dir = localServicePrivateDir();
    if (!platform::os::OwnerOnly::makeFolder(dir)) throw QuarnholdPathsError("could not create " + dir.toStdString());
    return dir;
}

QString QuarnholdPaths::localServiceEndpoint() { return localServiceDir() + QStringLiteral("/endpoint.json"); }

QString QuarnholdPaths::localServiceLog() { return localServiceDir() + QStringLiteral("/service.log"); }

// A missing, unreadable or too short token all give the empty string, so callers have one case to
// test.
QString QuarnholdPaths::localServiceToken() {
    const auto token = readTrimmed(localServicePrivateDir() + QStringLiteral("/token"));
    return token && token->size() >= kMinTokenLength ? *token : QString();
}

QString QuarnholdPaths::oldLocalServiceDir() { return _home() + QStringLiteral("/Quarnhold/.local-service"); }

void QuarnholdPaths::removeOldLocalServiceFiles() {
    // Every step is relative to a descriptor opened without following links: the agent may
    // have made any of these names a link to the person's own files.
    const QByteArray home = QFile::encodeName(_home());
    // The home folder itself may be reached through a link, so O_NOFOLLOW starts with the product
    // folder below it. O_PATH is enough here, as these two descriptors just anchor the later
    // openat and unlinkat calls.
    platform::os::UniqueFd homeFd(::open(home.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!homeFd) return;
    platform::os::UniqueFd product(::openat(homeFd.get(), "Quarnhold", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!product) return;
    platform::os::UniqueFd dir(::openat(product.get(), ".local-service", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return;
    // Removes a file when its contents pass the given test; any failed step leaves it in place.
    const auto removeIf = [&](const char *name, const std::function<bool(const QByteArray &)> &ours) {
        // O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer; the
        // fstat below then turns it away as not a regular file.
        platform::os::UniqueFd file(::openat(dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file) return;
        struct stat st {};
        // Must be a regular file of this user and at most 4096 bytes, which also bounds the buffer
        // read next.
        if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > 4096) return;
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        // A short read counts as a mismatch, so the test never sees half-filled bytes.
        if (::read(file.get(), bytes.data(), size_t(bytes.size())) != bytes.size() || !ours(bytes)) return;
        // The name still names the file read, not one put in its place since.
        struct stat now {};
        // Device and inode together identify a file, so both must match the one that was read.
        if (::fstatat(dir.get(), name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) return;
        ::unlinkat(dir.get(), name, 0);
    };
    removeIf("endpoint.json", [](const QByteArray &bytes) {
        const Json j = parseJson(bytes);
        const Json *port = json::member(j, "port");
        return j.is_object() && port && port->is_number_integer();
    });
    // Accepts 32 to 128 lowercase hex digits; trimming allows for a final line break.
    removeIf("token", [](const QByteArray &bytes) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32,128}$"));
        return hex.match(QString::fromLatin1(bytes.trimmed())).hasMatch();
    });
    // Only an empty folder goes: the person may have put something there.
    ::unlinkat(product.get(), ".local-service", AT_REMOVEDIR);
}

QString QuarnholdPaths::oldLibraryPointer() { return _home() + QStringLiteral("/Quarnhold/library.json"); }

QString QuarnholdPaths::libraryPointer() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString path = data + QStringLiteral("/library.json");
    // exists follows links and is false for a broken one, so the link test is needed to treat that
    // as a choice already made.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return path;
    // The first use takes over the old choice once; the file written says so from then on, so
    // a pointer the agent writes into the product folder later is never read.
    Json pointer{{"path", nullptr}};
    // When there is nothing to take over, the file is still written with a null path, which stops
    // later calls from looking at the old pointer again.
    if (const auto old = oldPointerTarget()) pointer["path"] = toStd(*old);
    // If the folder cannot be made, the path is returned with nothing stored, and the next call
    // tries the takeover again.
    if (!platform::os::OwnerOnly::makeFolder(data)) return path;
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        // Permissions are set before any text is written, so the contents do not first sit in a
        // file open to others.
        out.setPermissions(platform::os::OwnerOnly::kFile);
        out.write(dumpJson(pointer, 2) + '\n');
        out.commit();
    }
    return path;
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
    // An empty location is skipped, and one shared by both kinds is listed once.
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation})
        if (const QString dir = QStandardPaths::writableLocation(location); !dir.isEmpty() && !places.contains(dir))
            places << dir;
    // The settings file (Quarnhold.conf) and its folder.
    places << QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              QStringLiteral("/Quarnhold"));
    // The variant that does not make the folder, since this list must name places without creating
    // them.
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
    // Checked before ensure, so a refused id leaves no folder behind.
    if (!isPlainName(runId)) throw QuarnholdPathsError("browser run id is not a plain folder name");
    return ensure(resolve(QStringLiteral(".agent-cache/browser/") + runId));
}

// Relative to the product folder, for use with resolve. Steps are padded to two digits and simply
// grow beyond that: 3 gives step_03.png and 120 gives step_120.png.
QString QuarnholdPaths::browserShotRelative(const QString &runId, int step) {
    return QStringLiteral(".agent-cache/browser/%1/step_%2.png").arg(runId).arg(step, 2, 10, QLatin1Char('0'));
}

// The log sits beside the run folders; pruneBrowserRuns lists folders alone, so it does not remove
// the log.
QString QuarnholdPaths::browserWorkerLog() {
    return ensure(resolve(QStringLiteral(".agent-cache/browser"))) + QStringLiteral("/worker.log");
}

// Pruning is best effort: resolve can throw when the product folder cannot be made, and that must
// not fail the caller's work.
void QuarnholdPaths::pruneBrowserRuns() {
    try {
        pruneNewest(resolve(QStringLiteral(".agent-cache/browser")), QDir::Dirs, kKeptBrowserRuns, true);
    } catch (...) {
    }
}

QString QuarnholdPaths::hyperframesProject() {
    const QString project = ensure(resolve(QStringLiteral(".hyperframes")));
    // Made together with the project, because hyperframesRuns returns this path without a check of
    // its own.
    ensure(project + QStringLiteral("/.runs"));
    return project;
}

QString QuarnholdPaths::hyperframesRuns() { return hyperframesProject() + QStringLiteral("/.runs"); }

void QuarnholdPaths::pruneHyperframesRuns() {
    try {
        // QDir::Files means that subfolders of .runs are neither counted nor removed.
        pruneNewest(resolve(QStringLiteral(".hyperframes/.runs")), QDir::Files, kKeptScratchFiles, false);
    } catch (...) {
    }
}

QString QuarnholdPaths::blocksDir(const QString &kind) {
    // Every kind other than "user" maps to "starter", without an error.
    const QString sub = kind == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("starter");
    return ensure(resolve(QStringLiteral(".hyperframes/blocks/") + sub));
}

QString QuarnholdPaths::blockDir(const QString &kind, const QString &name) {
    const QString slug = safeSlug(name);
    // An empty slug would name the folder holding all blocks of the kind instead of one block.
    if (slug.isEmpty()) throw QuarnholdPathsError("block name is empty after slugging");
    return blocksDir(kind) + QLatin1Char('/') + slug;
}

} // namespace qh
