/*
 * Finds the folder that holds the media library, judges folders a person picks, and records the
 * choice in a pointer file. resolveNow reads that file afresh on each call, so what setLocation or
 * resetToDefault writes counts from the next call on. A folder is a library once it has an
 * "_index" subfolder, so a chosen empty folder is not resolved until initialiseEmptyLibrary has
 * prepared it. Catalog reading and media counting run on a worker thread in resolve and inspect.
 * Functions that return an optional string give none on success and otherwise the message to show.
 */
#include "services/media_tools/library_location_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcorofuture.h>
#include <qcoroprocess.h>
#include "core/quarnhold_paths.h"
#include "platform/os/owner_only.h"
#include "platform/os/process_start.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "services/device/channel/mac_permissions.h"

namespace qh {

namespace {

constexpr int kMediaCap = 25;   // no further subfolder once this many media files are counted
constexpr int kEntryCap = 400;  // the 401st entry of the folder is the last one looked at

QString envValue(const char *name) { return QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name)); }

// Entries are lower case and keep their dot, the form isMediaName looks up.
const QSet<QString> &mediaExtensions() {
    static const QSet<QString> set{".wav", ".mp3",  ".flac", ".aif", ".aiff", ".m4a", ".ogg", ".mp4", ".mov", ".webm",
                                   ".mkv", ".avi",  ".png",  ".jpg", ".jpeg", ".webp", ".tif", ".tiff", ".exr", ".gif",
                                   ".fbx", ".obj",  ".glb",  ".gltf", ".blend", ".cube", ".ttf", ".otf"};
    return set;
}

// Only the last extension counts, in any letter case: "Take.WAV" is media, "clips.mp4.zip" is not.
bool isMediaName(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return false; // no dot, or a name whose only dot leads it
    return mediaExtensions().contains(name.mid(dot).toLower());
}

// isFile and isDir follow symbolic links, so links are ruled out separately. Linked files are not
// counted and linked folders are not entered.
bool isRegularFile(const QFileInfo &info) { return info.isFile() && !info.isSymLink(); }
bool isRealFolder(const QFileInfo &info) { return info.isDir() && !info.isSymLink(); }

// Hidden and system entries are listed as well, so a folder holding only dot files is not mistaken
// for an empty one by _countEntries.
constexpr auto kListing = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// Media files at the folder's top level (no cap) and one level below (until the cap).
qint64 countMedia(const QString &folder) {
    // With 30 media files listed before the first subfolder the result is 30 and no subfolder is
    // opened. With 20 at the top, a subfolder adds at most 5. The number is therefore a lower
    // bound for large folders, but zero versus non-zero is what inspect decides on.
    qint64 media = 0;
    int seen = 0;
    QDirIterator top(folder, kListing);
    while (top.hasNext()) {
        top.next();
        const QFileInfo info = top.fileInfo();
        if (isRegularFile(info)) {
            if (isMediaName(info.fileName())) ++media;
        } else if (isRealFolder(info) && media < kMediaCap) {
            QDirIterator sub(info.filePath(), kListing);
            while (sub.hasNext() && media < kMediaCap) {
                sub.next();
                const QFileInfo inner = sub.fileInfo();
                if (isRegularFile(inner) && isMediaName(inner.fileName())) ++media;
            }
        }
        // Counts top-level entries of every kind, not just media, so a huge folder of other files
        // also ends the scan.
        if (++seen > kEntryCap) break;
    }
    return media;
}

// Carries the path as the caller gave it, together with the message to show.
LibraryFolderInspection unusable(const QString &path, const QString &reason) {
    LibraryFolderInspection r;
    r.path = path;
    r.kind = FolderKind::unusable;
    r.reason = reason;
    return r;
}

// Tries a real write, since permission bits alone do not tell about read-only volumes or system
// restrictions.
bool writeProbe(const QString &folder) {
    QFile probe(folder + QStringLiteral("/.quarnhold-write-test"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = probe.write("ok") == 2 && probe.flush();
    probe.close();
    // The removal comes first in the condition, so the test file is deleted even when writing it
    // failed. A file that cannot be removed also makes the folder count as not writable.
    return probe.remove() && written;
}

// The pointer file, owner-only; nullopt once written, else the message to show.
std::optional<QString> writePointer(const QString &file, const Json &pointer, const QString &prefix) {
    // Writes to a temporary file that replaces the old one on commit, so a failure on the way
    // leaves the previous choice intact.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return prefix + out.errorString();
    // Set before the content is written, so the path is never stored under wider permissions.
    out.setPermissions(platform::os::OwnerOnly::kFile);
    out.write(QByteArray::fromStdString(pointer.dump(2)) + '\n');
    // commit also fails after an earlier write error, so the unchecked write above is covered
    // here.
    if (!out.commit()) return prefix + out.errorString();
    return std::nullopt;
}

} // namespace

// Read from the environment on each call; without HOME there is neither a default library nor a
// pointer file.
std::optional<QString> LibraryLocationService::appHome() {
    const QString home = envValue("HOME");
    if (home.isEmpty()) return std::nullopt;
    return home + QStringLiteral("/Quarnhold");
}

std::optional<QString> LibraryLocationService::pointerFilePath() {
    // In the app's own data folder: the product folder is one the agent may write.
    if (!appHome()) return std::nullopt;
    return QuarnholdPaths::libraryPointer();
}

// Accepts a bare path, a JSON string, or an object with a "path" member. None means that no choice
// was made: no readable file, a missing or null path, or JSON of another kind. The result may
// still be an empty string, which resolveNow tests for.
std::optional<QString> LibraryLocationService::_readPointer() {
    const auto file = pointerFilePath();
    if (!file) return std::nullopt;
    QFile f(*file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(f.readAll());
    // Trimming does not remove a byte order mark, so it is taken out here before it can become
    // part of a bare path.
    const qsizetype bom = text.indexOf(QChar(0xFEFF));
    if (bom >= 0) text.remove(bom, 1);
    const Json j = parseJson(text.toUtf8());
    if (j.is_discarded()) return text.trimmed(); // a bare path written by hand
    if (j.is_string()) return fromStd(j.get<std::string>()).trimmed();
    if (j.is_object()) {
        const Json *path = json::member(j, "path");
        if (!path || path->is_null()) return std::nullopt;
        return (path->is_string() ? fromStd(path->get<std::string>()) : fromStd(path->dump())).trimmed();
    }
    return std::nullopt;
}

// Asks for the "_index" folder only. A library whose catalog file is absent still counts as one,
// with zero assets and bytes.
bool LibraryLocationService::_hasCatalog(const QString &folder) {
    return QFileInfo(folder + QStringLiteral("/_index")).isDir();
}

// Returns the number of entries and the sum of their sizes, reading line by line so that the file
// is never held in memory whole. The lines {"bytes":100}, {"size":50.9} and a broken one give 3
// entries and 150 bytes: a line that cannot be parsed is still an entry, only without a size.
std::pair<qint64, qint64> LibraryLocationService::_catalogStats(const QString &folder) {
    QFile f(folder + QStringLiteral("/_index/catalog.jsonl"));
    qint64 count = 0, bytes = 0;
    if (!f.open(QIODevice::ReadOnly)) return {0, 0};
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        // After a read error the end of the file may never be reached, so the loop has to stop
        // here.
        if (line.isEmpty() && f.error() != QFileDevice::NoError) break;
        if (line.trimmed().isEmpty()) continue;
        ++count;
        const Json j = parseJson(line.trimmed());
        if (!j.is_object()) continue;
        const Json *size = json::member(j, "bytes");
        // "size" is consulted only when "bytes" is missing or null; the two are never added
        // together.
        if (!size || size->is_null()) size = json::member(j, "size");
        if (!size || !size->is_number()) continue;
        bytes += size->is_number_integer() ? size->get<qint64>() : qint64(std::trunc(size->get<double>()));
    }
    return {count, bytes};
}

// Candidates are tried in the order environment variable, pointer file, default folder, and the
// first with an "_index" folder wins. One without it is passed over silently, so a variable naming
// an unprepared folder does not hide the pointer's choice. When none fits, a default-constructed
// location is returned.
LibraryLocation LibraryLocationService::resolveNow() {
    std::vector<std::pair<QString, LibrarySource>> candidates;
    const QString env = envValue("QUARNHOLD_MEDIA_LIBRARY").trimmed();
    if (!env.isEmpty()) candidates.emplace_back(QDir::cleanPath(env), LibrarySource::env);
    if (const auto product = appHome()) {
        if (const auto p = _readPointer(); p && !p->isEmpty()) {
            // A relative choice is taken from the product folder: with HOME "/home/u", "media"
            // becomes "/home/u/Quarnhold/media".
            const QString joined = QDir::isRelativePath(*p) ? *product + QLatin1Char('/') + *p : *p;
            candidates.emplace_back(QDir::cleanPath(joined), LibrarySource::pointer);
        }
        candidates.emplace_back(QDir::cleanPath(*product + QStringLiteral("/library")), LibrarySource::defaultPath);
    }
    for (const auto &[path, source] : candidates) {
        if (!_hasCatalog(path)) continue;
        LibraryLocation loc;
        loc.path = path;
        loc.source = source;
        std::tie(loc.count, loc.bytes) = _catalogStats(path);
        return loc;
    }
    return {};
}

// The catalog has no size bound: it is read off the UI thread.
QCoro::Task<LibraryLocation> LibraryLocationService::resolve() {
    QFuture<LibraryLocation> reading = QtConcurrent::run(&LibraryLocationService::resolveNow);
    co_return co_await std::move(reading);
}

// True for the three folders themselves and whatever is below them, in any letter case. The added
// slash keeps a neighbour such as "Documents-old" out. Without HOME nothing counts as protected.
bool LibraryLocationService::_isProtected(const QString &folder) {
    const QString home = envValue("HOME");
    if (home.isEmpty()) return false;
    const QString path = folder.toLower();
    for (const char *name : {"Desktop", "Documents", "Downloads"}) {
        const QString guarded = (home + QLatin1Char('/') + QLatin1String(name)).toLower();
        if (path == guarded || path.startsWith(guarded + QLatin1Char('/'))) return true;
    }
    return false;
}

// Stops at the first entry: the result is 1 for any folder that is not empty, which is enough for
// the comparison with zero in inspect.
int LibraryLocationService::_countEntries(const QString &folder) {
    QDirIterator it(folder, kListing);
    return it.hasNext() ? 1 : 0;
}

// Reads the fourth field of the last line, the available 1024-byte blocks. A last line of
// "/dev/disk1 1000 400 600 40% /" gives 600 blocks, so 614400 bytes. Fewer than two lines, fewer
// than four fields or a field that is no number gives none.
std::optional<qint64> LibraryLocationService::_parseFreeSpace(const QString &dfOutput) {
    const QStringList lines = dfOutput.trimmed().split(QLatin1Char('\n'));
    if (lines.size() < 2) return std::nullopt;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = lines.last().trimmed().split(blanks, Qt::SkipEmptyParts);
    if (fields.size() < 4) return std::nullopt;
    bool ok = false;
    const qint64 blocks = fields[3].toLongLong(&ok);
    if (!ok) return std::nullopt;
    return blocks * 1024;
}

// The folder is passed as one argument without a shell. None means unknown, which inspect hands on
// without rejecting the folder.
QCoro::Task<std::optional<qint64>> LibraryLocationService::_freeSpace(QString folder) {
    QProcess process;
    auto coro = qCoro(process);
    const QString program = QStringLiteral("df");
    const QStringList arguments{QStringLiteral("-k"), folder};
    const bool started = co_await platform::startProcess(process, program, arguments);
    if (!started) co_return std::nullopt;
    co_await coro.waitForFinished(std::chrono::seconds(10));
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Gives the killed process a moment to end before its QProcess object is destroyed on
        // return.
        process.waitForFinished(1000);
        co_return std::nullopt;
    }
    const std::optional<qint64> free = _parseFreeSpace(QString::fromUtf8(process.readAllStandardOutput()));
    co_return free;
}

// The checks run from cheap to costly, and the first that fails supplies the message. They use the
// trimmed path, while the result carries the folder as given.
QCoro::Task<LibraryFolderInspection> LibraryLocationService::inspect(QString folder) {
    const QString path = folder.trimmed();
    if (path.isEmpty()) co_return unusable(folder, QStringLiteral("No folder selected."));
    if (!QDir::isAbsolutePath(path)) co_return unusable(folder, QStringLiteral("Please choose a full folder path."));
    if (!QFileInfo(path).isDir()) co_return unusable(folder, QStringLiteral("That folder does not exist."));
    // Has to come before the media count: a folder whose contents the system hides lists as empty
    // and would be reported as an empty folder. Seeing even one entry shows that the contents are
    // readable, so the grant matters only for an empty listing.
    if (_isProtected(path)) {
        const MacGrants grants = co_await MacPermissions::status();
        if (!grants.fullDiskAccess && _countEntries(path) == 0)
            co_return unusable(folder, QString::fromUtf8(
                "macOS is hiding the contents of that folder from Quarnhold. It looks empty here but is not — Desktop, "
                "Documents and Downloads need Full Disk Access, which has no prompt and must be switched on in System "
                "Settings ▸ Privacy & Security ▸ Full Disk Access. Turn it on and reopen Quarnhold, or pick a folder "
                "outside those three."));
    }
    if (!writeProbe(path))
        co_return unusable(folder, QStringLiteral("Quarnhold cannot write to that folder. Pick one you own, such as a "
                                                  "folder in your user directory or on an external drive."));
    LibraryFolderInspection r;
    r.path = folder;
    r.freeBytes = co_await _freeSpace(path);
    // The worker gets its own copies of the result and the path, so it shares nothing with the
    // suspended coroutine.
    QFuture<LibraryFolderInspection> reading = QtConcurrent::run([r, path]() mutable {
        // An existing library is described by its catalog alone; its media files are not counted.
        if (_hasCatalog(path)) {
            r.kind = FolderKind::existingLibrary;
            std::tie(r.assetCount, r.bytes) = _catalogStats(path);
            return r;
        }
        r.mediaFiles = countMedia(path);
        r.kind = r.mediaFiles == 0 ? FolderKind::empty : FolderKind::unindexedMedia;
        return r;
    });
    co_return co_await std::move(reading);
}

// Inspects the folder again itself, so an unusable one is never recorded, whatever the caller
// checked before. Saving does not create the library's index.
QCoro::Task<std::optional<QString>> LibraryLocationService::setLocation(QString folder) {
    const LibraryFolderInspection seen = co_await inspect(folder);
    if (seen.kind == FolderKind::unusable) {
        const QString reason = seen.reason.value_or(QStringLiteral("That folder cannot be used."));
        co_return reason;
    }
    const auto file = pointerFilePath();
    if (!file) co_return QStringLiteral("Could not find your Quarnhold home folder.");
    const QString prefix = QStringLiteral("Could not save the location: ");
    // QSaveFile does not create folders, so the pointer's folder has to exist first. mkpath also
    // succeeds when it is already there.
    if (!QDir().mkpath(QFileInfo(*file).absolutePath()))
        co_return prefix + QStringLiteral("the folder %1 could not be made").arg(QFileInfo(*file).absolutePath());
    QString stored = folder;
    stored.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const Json pointer{{"path", stored.toStdString()}};
    co_return writePointer(*file, pointer, prefix);
}

// _readPointer turns the null path into none, so resolveNow goes on to the default folder. A
// library named by the environment variable still comes first.
QCoro::Task<std::optional<QString>> LibraryLocationService::resetToDefault() {
    const auto file = pointerFilePath();
    if (!file) co_return QStringLiteral("Could not find your Quarnhold home folder.");
    // Kept as "no choice" rather than removed: a missing file would take over the old one again.
    const Json pointer{{"path", nullptr}};
    co_return writePointer(*file, pointer, QStringLiteral("Could not reset the location: "));
}

// Makes the folder pass _hasCatalog with a catalog of zero entries. Calling it on an existing
// library changes nothing and reports success.
QCoro::Task<std::optional<QString>> LibraryLocationService::initialiseEmptyLibrary(QString folder) {
    const QString prefix = QStringLiteral("Could not prepare that folder: ");
    const QString index = folder + QStringLiteral("/_index");
    if (!QDir().mkpath(index)) co_return prefix + QStringLiteral("the folder %1 could not be made").arg(index);
    QFile catalog(index + QStringLiteral("/catalog.jsonl"));
    if (catalog.exists()) co_return std::nullopt;
    // NewOnly refuses to open a file that has appeared since the test above, so a catalog is never
    // truncated.
    if (!catalog.open(QIODevice::WriteOnly | QIODevice::NewOnly)) co_return prefix + catalog.errorString();
    if (!catalog.flush()) co_return prefix + catalog.errorString();
    co_return std::nullopt;
}

// Divides by 1024 up to TB and shows one decimal only for values below 10 from KB upwards: 512
// gives "512 B", 1536 gives "1.5 KB" and 10240 gives "10 KB". Zero and negative counts give "0 B".
QString LibraryLocationService::formatBytes(qint64 count) {
    if (count < 1) return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(count);
    int unit = 0;
    // The bound of 4 is the last index of units; larger values stay in TB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const QString number = value < 10 && unit >= 1 ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace qh
