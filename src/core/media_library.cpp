/*
 * Moves a finished media file into the agent project's folder for its kind and records it in that
 * project's manifest.json. The paths and the base name are worked out first; then a lock for the
 * project is held while a free name is picked, the file is moved on a worker thread and the
 * manifest is rewritten. That lock keeps the name check and the manifest's read and rewrite whole
 * when filings overlap. A failure up to the move gives no item, while a failed manifest update
 * still returns the filed item.
 */
#include "core/media_library.h"
#include "platform/registry/process_instance.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <map>
#include <memory>
#include <qcorofuture.h>
#include "core/quarnhold_paths.h"
#include "platform/async/async_mutex.h"
#include "platform/json.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

constexpr qsizetype kMaxLabelLength = 200;

// One queue per project folder: a filing picks its name, moves its file and rewrites the
// manifest before the next filing of that project starts.
struct ProjectFilingLocks {
    // Keyed by the project root's path text. Nothing here removes an entry, so a reference handed
    // out earlier stays valid while filings wait on it.
    std::map<QString, std::unique_ptr<platform::AsyncMutex>> locks;
};

platform::AsyncMutex &projectLock(const QString &projectRoot) {
    auto &slot = platform::processInstance<ProjectFilingLocks>().locks[projectRoot];
    if (!slot) slot = std::make_unique<platform::AsyncMutex>();
    return *slot;
}

// Dropping everything outside a-z and 0-9 keeps dots and slashes out of the file name: ".MP4"
// becomes "mp4", and "..." becomes empty and falls back to "mp4".
QString cleanExtension(const QString &extension) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]"));
    const QString ext = extension.toLower().remove(other);
    return ext.isEmpty() ? QStringLiteral("mp4") : ext;
}

// Canonical paths see through links but are empty for a missing file, so the empty check keeps two
// missing files from counting as the same one.
bool samePath(const QString &a, const QString &b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// A name in dir for base.ext that no other file holds (the source itself may hold it).
QString freeTarget(const QString &dir, const QString &base, const QString &ext, const QString &source) {
    // For base "clip" and "mp4" this tries clip.mp4, then clip-2.mp4, then clip-3.mp4. The answer
    // holds while the caller keeps the project lock.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base + QLatin1Char('.') + ext : QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(ext);
        const QString path = dir + QLatin1Char('/') + name;
        // Without the second test, a source already filed under the wanted name would be renamed
        // to "-2" because of itself.
        if (!QFileInfo::exists(path) || samePath(path, source)) return path;
    }
}

// Runs on a worker thread: the file may be large. Never replaces an existing file.
bool moveFile(const QString &source, const QString &target) {
    // Both rename and copy refuse an existing target, so a file already in place has to be
    // accepted before they are tried.
    if (samePath(source, target)) return true;
    if (QFile::rename(source, target)) return true;
    // Reached when the rename fails, for example because the source cannot be removed from its
    // folder.
    if (!QFile::copy(source, target)) return false;
    QFile::remove(source);  // a source that cannot be deleted stays behind
    return true;
}

// Reads, changes and rewrites the whole manifest, so the caller must hold the project lock;
// otherwise two filings could start from the same text and one entry would be lost. The entry must
// carry "localPath".
void addManifestEntry(const QString &projectRoot, const Json &entry) {
    const QString path = projectRoot + QStringLiteral("/manifest.json");
    Json manifest;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            manifest = parseJson(text);
        }
    }
    if (!manifest.is_object() || !manifest.contains("entries") || !manifest["entries"].is_array())
        manifest = Json{{"project", "agent"}, {"entries", Json::array()}};

    // An older entry for the same path is dropped, so refiling a file leaves one entry for it, at
    // the end. Entries without a path are carried over unchanged.
    Json kept = Json::array();
    for (const Json &e : manifest["entries"])
        if (!(e.is_object() && e.contains("localPath") && e["localPath"] == entry["localPath"])) kept.push_back(e);
    kept.push_back(entry);
    manifest["entries"] = std::move(kept);

    // Written whole or not at all: a crash mid-write leaves the previous manifest.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QByteArray::fromStdString(manifest.dump(2)));
    out.commit();
}

} // namespace

// The arguments are taken by value because the coroutine suspends at the lock and at the move,
// when references to the caller's strings could already be dangling.
QCoro::Task<std::optional<MediaItem>> MediaLibrary::saveRender(QDateTime createdAt, QString sourcePath,
                                                               QString producer, QString title, QString uid,
                                                               SaveRenderOptions options) {
    if (uid.isEmpty()) co_return std::nullopt;
    try {
        const QString dir = QuarnholdPaths::projectMediaDir(options.kind, QStringLiteral("agent"), uid);
        const QString projectRoot = QuarnholdPaths::agentProjectRoot(uid);
        // The optional can be dereferenced because projectMediaDir above has already thrown for a
        // kind without a folder.
        const QString folder = *QuarnholdPaths::mediaFolder(options.kind);
        const QString slug = QuarnholdPaths::safeSlug(title);
        const QString base = QuarnholdPaths::renderStamp(createdAt) + QLatin1Char('-') +
                             (slug.isEmpty() ? QStringLiteral("render") : slug);
        const QString ext = cleanExtension(options.extension);

        // Held until the coroutine returns, so it covers the name choice, the move and the
        // manifest.
        auto guard = co_await projectLock(projectRoot).lock();
        const QString target = freeTarget(dir, base, ext, sourcePath);
        // A named future: GCC 12 mishandles a capturing lambda made inside the co_await expression.
        QFuture<bool> moving = QtConcurrent::run(moveFile, sourcePath, target);
        const bool moved = co_await moving;
        if (!moved) co_return std::nullopt;
        const QFileInfo filed(target);
        if (!filed.exists()) co_return std::nullopt;

        MediaItem item;
        item.kind = options.kind;
        item.title = title;
        // Mirrors the folder projectMediaDir built, but relative to the product folder. The name
        // comes from the filed file because freeTarget may have added a number.
        item.libraryPath = QStringLiteral("quarnhold-projects/") + QuarnholdPaths::safeUidSegment(uid) +
                           QStringLiteral("/agent/") + folder + QLatin1Char('/') + filed.fileName();
        item.path = target;
        item.bytes = filed.size();
        item.width = options.width;
        item.height = options.height;
        item.durationMs = options.durationMs;

        Json entry = Json::object();
        entry["kind"] = options.kind.toStdString();
        entry["role"] = slug.toStdString();
        entry["label"] = platform::text::cutUtf16(title, kMaxLabelLength).toStdString();
        entry["localPath"] = target.toStdString();
        entry["bytes"] = item.bytes;
        entry["mirroredAt"] = platform::text::isoLocal(platform::now()).toStdString();
        entry["source"] = "agent";
        if (!producer.isEmpty()) entry["model"] = producer.toStdString();
        if (options.width) entry["width"] = *options.width;
        if (options.height) entry["height"] = *options.height;
        if (options.durationMs) entry["durationMs"] = *options.durationMs;
        if (options.prompt) entry["prompt"] = options.prompt->toStdString();
        // A separate try, since the outer catch would report failure for a file that has already
        // been moved.
        try {
            addManifestEntry(projectRoot, entry);
        } catch (...) {
            // The file is filed; a manifest that cannot be updated stays as it was.
        }
        co_return item;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace qh
