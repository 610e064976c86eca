/*
 * Keeps media files in one folder per kind under the application's data directory and rebuilds
 * stored paths against it. Making a folder through dir or warmUp records it in a process-wide
 * table, which the path lookups only read. Until a kind is recorded there, resolve hands its input
 * back unchanged and containedFile returns an empty string.
 */
#include "services/storage/local_media_store.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <stdexcept>

namespace qh {

namespace {

// Process-wide: only ever gains entries, each kind always the same folder.
QHash<QString, QString> &resolvedFolders() {
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

QCoro::Task<QString> LocalMediaStore::dir(QString kind) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kind;
    if (!QDir().mkpath(folder)) throw std::runtime_error(("cannot make " + folder).toStdString());
    resolvedFolders().insert(kind, folder);
    co_return folder;
}

QCoro::Task<> LocalMediaStore::warmUp() {
    for (const QString kind : {QStringLiteral("teleprompter_takes"), QStringLiteral("recordings")}) {
        if (resolvedFolders().contains(kind)) continue;
        // A failed kind stays out of the table, so the other is still tried and a later call
        // retries it.
        try {
            co_await dir(kind);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[local-media] could not resolve " + kind + ": " + QString::fromUtf8(e.what());
        }
    }
}

QString LocalMediaStore::resolve(const QString &stored, const QString &kind) {
    const auto it = resolvedFolders().constFind(kind);
    if (it == resolvedFolders().constEnd() || stored.isEmpty()) return stored;
    // Only the file name survives: "/old/recordings/a.m4a" becomes the current folder plus
    // "/a.m4a", whether or not that file exists.
    const QString name = stored.section(QLatin1Char('/'), -1);
    if (name.isEmpty()) return stored;
    return *it + QLatin1Char('/') + name;
}

std::optional<QString> LocalMediaStore::resolveOrNull(const std::optional<QString> &stored) {
    if (!stored || stored->isEmpty()) return stored;
    return resolve(*stored, QStringLiteral("recordings"));
}

QString LocalMediaStore::containedFile(const QString &path, const QString &kind) {
    const auto it = resolvedFolders().constFind(kind);
    if (it == resolvedFolders().constEnd() || path.isEmpty()) return {};
    // Canonical paths have links and ".." resolved and are empty for a missing file.
    const QString folder = QFileInfo(*it).canonicalFilePath();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The added slash keeps a sibling such as "recordings2" from matching "recordings".
    if (folder.isEmpty() || canonical.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/'))) return {};
    if (!QFileInfo(canonical).isFile()) return {};
    return canonical;
}

} // namespace qh
